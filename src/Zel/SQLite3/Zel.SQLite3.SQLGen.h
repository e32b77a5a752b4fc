#pragma once
// SQL text from schema items: CREATE, DROP and ALTER statements for tables,
// indexes, triggers, views and virtual tables, DELETE of all rows, PRAGMA,
// transaction and savepoint statements, the INSERT ... SELECT of a row copy,
// and three text operations on stored CREATE statements. Most routines fill
// a statement object of the statement model, whose writer decides layout,
// keyword case and quoting; the ALTER fragments are fixed texts. Nothing
// here ends a statement with ";" except the whole-object DDL routines.
// No state: any thread, while the quoting options stay unchanged.
// Also the nesting wait cursor of long operations on the main thread.

#include "Zel.System.Collections.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class TBaseIndexInfo;
class TBaseTableInfo;
class TSQLiteCheckConstraintInfo;
class TSQLiteFieldInfo;
class TSQLiteIndexInfo;
class TSQLiteTableInfo;
class TSQLiteTriggerInfo;
class TSQLiteViewInfo;
class TSQLiteVirtualTableInfo;

// One source-to-target column pair of a row copy. IsRowID is the caller's
// (the generator does not read it).
class TColumnMapping : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool IsRowID MEMBER IsRowID)
    Q_PROPERTY(QString SourceField MEMBER SourceField)
    Q_PROPERTY(QString DestField MEMBER DestField)

public:
    explicit TColumnMapping(QObject* parent = nullptr) : QObject(parent) {}
    bool IsRowID = false;
    QString SourceField;
    QString DestField;
};

using TColumnMappings = TZelObjectList<TColumnMapping>;

// --- statement-model routines ---------------------------------------------------

QString BuildCreateTableSQL(const TSQLiteTableInfo* Table, bool OmitConstraints);
QString BuildBaseCreateTableSQL(const TBaseTableInfo* Table, bool OmitConstraints, const QString& NewName);
QString BuildColumnDefSQL(const TSQLiteTableInfo* Table, const TSQLiteFieldInfo* Column);
QString BuildCreateIndexSQL(const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index);
QString BuildBaseCreateIndexSQL(const TBaseTableInfo* Table, const TBaseIndexInfo* Index, const QString& NewTableName);
QString BuildCreateTriggerSQL(const QString& ObjectName, const TSQLiteTriggerInfo* Trigger);
QString BuildTableTriggerSQL(const TSQLiteTableInfo* Table, const TSQLiteTriggerInfo* Trigger);
QString BuildViewTriggerSQL(const TSQLiteViewInfo* View, const TSQLiteTriggerInfo* Trigger);
QString BuildCreateViewSQL(const TSQLiteViewInfo* View);
QString BuildCreateVirtualTableSQL(const TSQLiteVirtualTableInfo* Table);
QString BuildDeleteAllSQL(const QString& Schema, const QString& TableName);
QString BuildTableDeleteAllSQL(const TSQLiteTableInfo* Table);
QString BuildVirtualTableDeleteAllSQL(const TSQLiteVirtualTableInfo* Table);
QString BuildDropTableSQL(const QString& Schema, const QString& TableName);
QString BuildTableDropSQL(const TSQLiteTableInfo* Table);
QString BuildVirtualTableDropSQL(const TSQLiteVirtualTableInfo* Table);
QString BuildDropIndexSQL(const TSQLiteTableInfo* Table, const TSQLiteIndexInfo* Index);
QString BuildDropTriggerSQL(const QString& Schema, const TSQLiteTriggerInfo* Trigger);
QString BuildTableTriggerDropSQL(const TSQLiteTableInfo* Table, const TSQLiteTriggerInfo* Trigger);
QString BuildDropViewSQL(const TSQLiteViewInfo* View);
// A schema in NewFullName is ignored.
QString BuildRenameTableSQL(const QString& OldFullName, const QString& NewFullName);
QString BuildTableRenameSQL(const TSQLiteTableInfo* Table, const QString& NewName);
QString BuildVirtualTableRenameSQL(const TSQLiteVirtualTableInfo* Table, const QString& NewName);
QString BuildAddColumnSQL(const TSQLiteTableInfo* Table, const TSQLiteFieldInfo* Column);
QString BuildBeginSQL();
QString BuildCommitSQL();
QString BuildSavepointSQL(const QString& SavepointName);
QString BuildRollbackToSQL(const QString& SavepointName);
QString BuildReleaseSQL(const QString& SavepointName);
// The schema exactly as given (no main default).
QString PragmaText(const QString& Schema, const QString& PragmaName, const QString& Value);
QString PragmaTextInt(const QString& Schema, const QString& PragmaName, qint64 Value);

// --- fixed fragments ----------------------------------------------------------

// "ALTER TABLE " and the table's name with its schema (main when none).
QString BuildAlterTablePrefix(const TSQLiteTableInfo* Table);
QString BuildDropColumnSQL(const TSQLiteTableInfo* Table, const QString& ColumnName);
QString BuildRenameColumnSQL(const TSQLiteTableInfo* Table, const QString& OldColumnName, const QString& NewColumnName);
QString BuildAlterColumnNotNullSQL(const TSQLiteTableInfo* Table, const QString& ColumnName, bool SetNotNull,
                                   const QString& ConflictClause);
QString BuildAddCheckConstraintSQL(const TSQLiteTableInfo* Table, const TSQLiteCheckConstraintInfo* Constraint);
QString BuildDropConstraintSQL(const TSQLiteTableInfo* Table, const QString& ConstraintName);

// --- SQL builder routines -----------------------------------------------------

// INSERT INTO target(dest, ...) SELECT source, ... FROM source, pairs in order.
QString BuildCopyTableSQL(const QString& SourceTableName, const QString& TargetTableName,
                          const TColumnMappings& Mappings);
// The UPDATE of one schema row's sql (sqlite_temp_master for temp).
QString BuildUpdateMasterSQLText(const QString& Schema, const QString& ObjectType, const QString& ObjectName,
                                 const QString& SQL);

// --- whole-object DDL ---------------------------------------------------------

// Each statement ended by ";", statements separated by an empty line.
QString BuildTableDDL(const TSQLiteTableInfo* Table);
QString BuildViewDDL(const TSQLiteViewInfo* View);

// --- text operations (false with an empty result; never raise) ----------------

// A new column line after the last column definition of a CREATE TABLE text
// written one column per line, with that line's indentation; the result
// must parse as one statement.
bool InsertColumnIntoCreateSQL(const QString& CreateSQL, const QString& ColumnDefinition, QString& NewSQL);
// After the engine's own rename wrote NewName in double quotes wherever
// OldName stood, puts the program's quoting of NewName in those places.
bool RestoreRenamedIdentifierQuoting(const QString& OldSQL, const QString& NewSQL, const QString& OldName,
                                     const QString& NewName, QString& ResultSQL);

// The first index marked primary that has a column; nullptr when none.
TBaseIndexInfo* FindPrimaryKeyIndex(const TBaseTableInfo* Table);

// The text as an SQL string literal: single quotes, inner quotes doubled.
QString QuotedStr(const QString& text);

// --- wait cursor --------------------------------------------------------------

// Nesting: the outermost Begin shows the busy cursor, the matching End puts
// the earlier one back; an End without a Begin does nothing. Main thread.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorDepth();

// The display of the busy cursor, installed by the widget side: Show on the
// outermost Begin, Restore on the matching End. Without one only the depth counts.
struct TWaitCursorDisplay
{
    std::function<void()> Show;
    std::function<void()> Restore;
};
void SetWaitCursorDisplay(TWaitCursorDisplay display);
