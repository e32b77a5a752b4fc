#include "Korvane.ForeignKeyCheck.h"

#include "Korvane.SchemaCheck.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"

using namespace Qt::StringLiterals;

TForeignKeyProblem::TForeignKeyProblem(TForeignKeyProblemKind AKind, const QString& ADatabaseName,
                                       const QString& ATableName, const QString& ARowId, const QString& AParent,
                                       const QString& ADetail)
    : FKind(AKind), FDatabaseName(ADatabaseName), FTableName(ATableName), FRowId(ARowId), FParent(AParent),
      FDetail(ADetail)
{
}

TForeignKeyChecker::TForeignKeyChecker(TDLSQLiteDatabase* ADatabase) : FDatabase(ADatabase) {}

void TForeignKeyChecker::Execute()
{
    FProblems.clear();
    FCancelled = false;
    const QStringList schemas = SchemaNamesOf(FDatabase);
    for (const QString& schema : std::as_const(schemas)) {
        if (FCancelled)
            break;
        CheckSchema(schema);
    }
}

// Returns whether to go on. Once cancelled, the handler is not called again.
bool TForeignKeyChecker::Progress(const QString& ObjectName)
{
    if (OnProgress && !FCancelled) {
        bool cancel = false;
        OnProgress(this, ObjectName, cancel);
        if (cancel)
            FCancelled = true;
    }
    return !FCancelled;
}

bool TForeignKeyChecker::ParentExists(const QString& Schema, const QString& Parent)
{
    // "Orders" and "orders" share one entry, so each parent is queried once however many rows
    // refer to it.
    const QString key = Parent.toLower();
    const auto found = FParents.constFind(key);
    if (found != FParents.constEnd())
        return *found;
    const bool exists = FDatabase->TableExists(QualifyName(Schema, Parent));
    FParents.insert(key, exists);
    return exists;
}

void TForeignKeyChecker::AddRows(const QString& Schema, const IRecordSetPtr& rs)
{
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        const QString parent = rs->GetValueByName(i, u"parent"_s);
        FProblems.push_back(std::make_unique<TForeignKeyProblem>(
            ParentExists(Schema, parent) ? fkpViolation : fkpParentMissing, Schema, rs->GetValueByName(i, u"table"_s),
            rs->GetValueByName(i, u"rowid"_s), parent, QString()));
    }
}

void TForeignKeyChecker::CheckSchema(const QString& DatabaseName)
{
    if (!Progress(DatabaseName))
        return;
    // The cache keys carry no schema name, so answers from the previous schema would be wrong
    // here.
    FParents.clear();
    const QString schema = QuoteNonEmptyIdentifierIfNeeded(DatabaseName);
    QString schemaError;
    IRecordSetPtr rows;
    try {
        rows = FDatabase->GetRecordSet(u"pragma %1.foreign_key_check"_s.arg(schema));
    } catch (...) {
        schemaError = GetFirstLine(ExceptionMessage(std::current_exception()));
    }
    if (rows) {
        AddRows(DatabaseName, rows);
        return;
    }
    // The engine refused the schema as a whole: table by table, so the error
    // is pinned to the tables that cause it and the others are still checked.
    QStringList tables;
    QList<bool> virtualMarks;
    FDatabase->GetTableNames(DatabaseName, tables, false, false, false, &virtualMarks);
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (!Progress(tables.at(i)))
            return;
        // value gives false where the list has no entry, so a table without a mark is checked.
        if (virtualMarks.value(i))
            continue;
        const QString table = UnquoteIdentifier(tables.at(i));
        IRecordSetPtr tableRows;
        try {
            // Passing both texts to one arg call replaces them in a single pass, so a "%2" inside
            // a schema name is not taken for a placeholder.
            tableRows = FDatabase->GetRecordSet(
                u"pragma %1.foreign_key_check(%2)"_s.arg(schema, ForceQuoteIdentifier(table)));
        } catch (...) {
            FProblems.push_back(std::make_unique<TForeignKeyProblem>(
                fkpNotChecked, DatabaseName, table, QString(), QString(),
                GetFirstLine(ExceptionMessage(std::current_exception()))));
            // This table now carries an error of its own, so the schema-wide one is dropped.
            schemaError.clear();
            continue;
        }
        AddRows(DatabaseName, tableRows);
    }
    // Still set only when no table failed by itself; the error is then reported for the schema,
    // with an empty table name.
    if (!schemaError.isEmpty())
        FProblems.push_back(
            std::make_unique<TForeignKeyProblem>(fkpNotChecked, DatabaseName, QString(), QString(), QString(), schemaError));
}
