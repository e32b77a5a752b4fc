#pragma once
// The migration script: the statements that make the structure of the right
// database match the left one. Objects only on the right are dropped, objects
// only on the left created from their stored CREATE statements, changed
// views, virtual tables and triggers dropped and created again, and changed
// tables altered or rebuilt by the table change-script editor, so that their
// rows stay. It reads no database and runs nothing; statements that would
// fail on the right (a view whose tables are missing) are written all the
// same. Errors of the models or of the editor pass to the caller.

#include "Korvane.Compare.Model.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

class TDLSQLiteMetadata;
class TSQLiteTableInfo;

// The whole databases, in eight passes over a structure compare of its own.
void GenerateMigrationScript(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel, QStringList& Statements);
// One entry of a compare of two chosen objects; nothing for a nil entry.
void GenerateObjectMigration(TDLSQLiteMetadata* LeftModel, TDLSQLiteMetadata* RightModel,
                             const TComparedObject* Entry, QStringList& Statements);
// Trailing white space off; nothing for an empty text; ";" appended when missing.
void AddStatement(QStringList& Statements, const QString& Text);
// The table's CREATE, its stored index CREATEs and its triggers' CREATEs.
void AddCreateWithIndexesAndTriggers(const TSQLiteTableInfo* Table, QStringList& Statements);
// The editor's change of the right table into the left one's shape, without
// its foreign-key switching and its direct edits of the schema table.
void AddTableChangeScript(const TSQLiteTableInfo* LeftTable, TSQLiteTableInfo* RightTable, QStringList& Statements);
// The target's columns become the source's (kept ones in the target's
// order, new ones after them), and its keys, constraints, indexes and
// options the source's; its name and triggers stay.
void ShapeTableLike(TSQLiteTableInfo* Target, const TSQLiteTableInfo* Source);
// The tables the whole-database script drops and creates again: changed
// virtual tables, and names that are a table on one side and a virtual
// table on the other. They are empty when the row statements run, so the
// data comparer is to treat them as missing on the right.
QStringList RecreatedTables(const TComparison& Comparison);
bool IsSchemaWriteStatement(const QString& Text);
bool IsForeignKeysPragma(const QString& Text);
