#pragma once
// The table change-script editor: compares a table as stored (the source)
// with an edited copy (the destination) and writes the script that turns the
// one into the other, choosing the lightest form that does it: nothing, a
// rename, an index and trigger script, ALTER TABLE statements in place, or a
// rebuild through a temporary table. The designer keeps one per design tab
// and shows the script it recomputes after each edit; the STRICT conversion
// and the compare migration set a source, a changed clone of it as the
// destination, and call GetSQL.
// Also the two process-wide switches the main view model writes from the
// user's options: whether the quoting of a renamed name is restored in the
// stored CREATE texts, and whether tables are always rebuilt instead of
// altered in place. Written on the main thread, read from any thread.
// The editor itself lives on the main thread.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Editor.Base.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>
#include <memory>

class TSQLiteDependencyMap;

// Default false.
bool RestoreQuotingStyle();
void SetRestoreQuotingStyle(bool Value);
// Default false.
bool AlwaysRebuildTables();
void SetAlwaysRebuildTables(bool Value);

enum TTableChange { tcNew, tcRename, tcIndexes, tcTriggers, tcStructure };
using TTableChanges = QSet<TTableChange>;

class TSQLiteTableEditor : public TSQLiteBaseEditor
{
    Q_OBJECT
    Q_PROPERTY(TSQLiteTableInfo* DestTableInfo READ DestTableInfo WRITE SetDestTableInfo)
    Q_PROPERTY(TSQLiteTableInfo* SourceTableInfo READ SourceTableInfo WRITE SetSourceTableInfo)

public:
    Q_INVOKABLE explicit TSQLiteTableEditor(QObject* parent = nullptr);
    ~TSQLiteTableEditor() override;

    // Not owned. Setting it (also to the same value) rebuilds the column
    // mapping and asks for a deferred update.
    TSQLiteTableInfo* DestTableInfo() const { return FDestTableInfo; }
    void SetDestTableInfo(TSQLiteTableInfo* value);
    // Not owned; nil for a new table. A table of a schema model: the
    // connection is its model's. Set it before the destination.
    TSQLiteTableInfo* SourceTableInfo() const { return FSourceTableInfo; }
    void SetSourceTableInfo(TSQLiteTableInfo* value);

    void GetSQL(QStringList& SQL) override;
    void Refresh() override;
    // The quoting restoration to run once the change script is committed;
    // nothing when there is none to make.
    void GetPostApplySQL(QStringList& SQL);
    // One line per view or trigger that uses a column the change drops, or
    // that a rebuild renames without carrying the name into it.
    QString DependencyWarnings();
    // The last GetSQL wrote the rebuild.
    bool ScriptRebuildsTable() const { return FScriptRebuildsTable; }

    // Source column to destination column; a source column without a
    // non-rowid entry is dropped, a destination column no entry names is new.
    const TColumnMappings& ColumnMapping() const { return FColumnMapping; }
    void ResetColumnMapping();
    TTableChanges GetChangeKinds() const;

    // The in-place attempt: false, SQL unchanged, when the change cannot be
    // made with ALTER TABLE statements the loaded library understands.
    bool TryBuildAlterScript(QStringList& SQL);

    // Whether the loaded library refuses a statement's syntax; the
    // connection's answer unless a caller (a test) sets its own.
    std::function<bool(const QString&)> UnsupportedSyntaxProbe;

    // "rowid", "_rowid_" or "oid", the first no column bears; empty for a
    // WITHOUT ROWID table or when every one is a column name.
    static QString RowIdAlias(const TSQLiteTableInfo* Table);
    // Word found outside longer identifiers, letter case ignored.
    static bool ContainsWord(const QString& Text, const QString& Word);
    // The lines of the comment that ends a rename script when the quoting is
    // to be restored afterwards.
    static QString QuotingRestoreComment();

protected:
    void UpdateScript() override;
    void ObjectDestroyed(QObject* Obj) override;

private:
    TDLSQLiteDatabase* Connection() const;
    QString DestSchema() const;
    void FieldRenamed(QObject* Sender, const QString& OldName, const QString& NewName);
    void FieldDeleted(QObject* Sender, const QString& Name);
    void DetachDest();

    void BuildRenameScript(QStringList& SQL);
    void BuildIndexTriggerScript(QStringList& SQL, const TTableChanges& Changes);
    void BuildRebuildScript(QStringList& SQL);
    bool BuildColumnAlterStatements(QStringList& Statements, TSQLiteTableInfo* WorkingCopy);
    bool BuildCheckConstraintStatements(QStringList& Statements, TSQLiteTableInfo* WorkingCopy);
    bool CanDropColumn(const QString& ColumnName) const;
    void FixAddedColumnPosition(QStringList& SQL);
    static void AddWritableSchemaBlock(QStringList& SQL, const QStringList& Statements);
    void CapturePreImages();
    TSQLiteDependencyMap* DependencyMapFor();
    bool IsUnsupported(const QString& Statement);

    TColumnMappings FColumnMapping;
    TSQLiteTableInfo* FDestTableInfo = nullptr;
    TSQLiteTableInfo* FSourceTableInfo = nullptr;
    QString FAddedColumnDef;
    QString FRenamedFrom;
    QString FRenamedTo;
    bool FRenamedIsTable = false;
    QStringList FPreImageKeys;
    QStringList FPreImageTexts;
    // The connection the pre-images were read from: the restoration runs
    // after the apply, when the schema model may have let go of the source.
    QPointer<TDLSQLiteDatabase> FPreImageConnection;
    bool FScriptRebuildsTable = false;
    std::unique_ptr<TSQLiteDependencyMap> FDependencyMap;
};
