/*
 * Supplies completion with names read from a live SQLite connection. Assign binds the handlers to
 * this object, and completion later calls them with a list to fill. They reach the database
 * through Connected, so with no connection, or a closed one, they add no names and report no
 * error. Names are fetched again at each call, so schema changes show up at the next request.
 * Clear resets the same ten events.
 */
#include "Korvane.CompletionProviders.h"

#include "Zel.SQLite3.Database.h"

using namespace Qt::StringLiterals;

TDLSQLiteDatabase* TCompletionDatabaseProviders::Connected() const
{
    // Folds "no database" and "database closed" into one null result, so that callers need a
    // single test before they query.
    TDLSQLiteDatabase* db = FDatabase;
    return db && db->Connected() ? db : nullptr;
}

void TCompletionDatabaseProviders::Assign(TCompletionProposal* Target)
{
    using P = TCompletionDatabaseProviders;
    // The handlers are bound to this object and not to the connection. Connected reads FDatabase
    // at each call, so a later SetDatabase takes effect without another Assign.
    Target->OnGetDatabases = TStringsEvent::Of<&P::GetDatabases>(this);
    Target->OnGetSavepoints = TStringsEvent::Of<&P::GetSavepoints>(this);
    Target->OnGetCollations = TStringsEvent::Of<&P::GetCollations>(this);
    Target->OnGetFunctions = TStringsEvent::Of<&P::GetFunctions>(this);
    Target->OnGetPragmas = TStringsEvent::Of<&P::GetPragmas>(this);
    Target->OnGetTableNames = TStringsEvent::Of<&P::GetTableNames>(this);
    Target->OnGetViewNames = TStringsEvent::Of<&P::GetViewNames>(this);
    Target->OnGetIndexNames = TStringsEvent::Of<&P::GetIndexNames>(this);
    Target->OnGetTriggerNames = TStringsEvent::Of<&P::GetTriggerNames>(this);
    Target->OnGetFieldNames = TGetFieldNamesEvent::Of<&P::GetFieldNames>(this);
}

void TCompletionDatabaseProviders::Clear(TCompletionProposal* Target)
{
    // These nine events share one type, so a single empty value can run through the chain.
    // OnGetFieldNames has a different signature and needs its own reset.
    Target->OnGetDatabases = Target->OnGetSavepoints = Target->OnGetCollations = Target->OnGetFunctions =
        Target->OnGetPragmas = Target->OnGetTableNames = Target->OnGetViewNames = Target->OnGetIndexNames =
            Target->OnGetTriggerNames = {};
    Target->OnGetFieldNames = {};
}

void TCompletionDatabaseProviders::GetDatabases(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        // Fetched into a list of its own, so that entries already in Values survive whatever the
        // getter does with its argument. The handlers below that use a local list follow the same
        // pattern.
        QStringList names;
        db->GetDatabaseNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetSavepoints(QObject*, QStringList& Values)
{
    Values.clear();
    if (TDLSQLiteDatabase* db = Connected())
        for (int i = 0; i < db->SavepointCount(); ++i)
            Values.append(db->GetSavepoint(i));
}

void TCompletionDatabaseProviders::GetCollations(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetCollationNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetFunctions(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetFunctionNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetPragmas(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetPragmaNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetTableNames(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetTableNames(names, false);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetViewNames(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetViewNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetIndexNames(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetIndexNames(names, false);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetTriggerNames(QObject*, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        db->GetTriggerNames(names);
        Values += names;
    }
}

void TCompletionDatabaseProviders::GetFieldNames(QObject*, const QString& TableName, QStringList& Values)
{
    if (TDLSQLiteDatabase* db = Connected()) {
        QStringList names;
        // Columns come from a query's result and not from table metadata, so a view name works as
        // well as a table name: orders becomes "select * from orders".
        db->GetFieldNamesFromSQL(u"select * from "_s + TableName, names);
        Values += names;
    }
}

