// Transactions and savepoints: the connection's list of open savepoints,
// BEGIN, COMMIT and ROLLBACK, and the scope objects that roll back unless
// committed.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- savepoints

int TSavepointList::LastIndexOf(const QString& name) const
{
    // SQLite lets a savepoint name repeat and takes the newest match, ignoring case, so the search
    // runs from the end; -1 means no match.
    for (qsizetype i = FNames.size() - 1; i >= 0; --i) {
        if (FNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Releasing a savepoint also ends those opened after it: with a, b, c open, releasing b leaves a.
// An unknown name changes nothing.
void TSavepointList::Release(const QString& name)
{
    const int i = LastIndexOf(name);
    if (i >= 0)
        FNames.erase(FNames.begin() + i, FNames.end());
}

// Unlike Release, the named savepoint stays open: with a, b, c, rolling back to b leaves a and b.
// An empty name drops the whole list.
void TSavepointList::Rollback(const QString& name)
{
    if (name.isEmpty()) {
        FNames.clear();
        return;
    }
    const int i = LastIndexOf(name);
    if (i >= 0)
        FNames.erase(FNames.begin() + i + 1, FNames.end());
}

// ---------------------------------------------------------------- transactions

bool TDLSQLiteDatabase::GetInTransaction()
{
    // Autocommit is off inside a transaction, including one that a SAVEPOINT opened, so the
    // engine's own state is asked and no flag is kept here.
    return FDB && Drv().sqlite3_get_autocommit(FDB.get()) == 0;
}

void TDLSQLiteDatabase::BeginTransaction()
{
    CheckConnected();
    if (GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"Transaction already open"_s), false);
    Execute(u"BEGIN TRANSACTION"_s);
}

void TDLSQLiteDatabase::Commit()
{
    CheckConnected();
    if (!GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"No open transaction"_s), false);
    Execute(u"COMMIT"_s);
}

void TDLSQLiteDatabase::Rollback()
{
    CheckConnected();
    if (!GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"No open transaction"_s), false);
    Execute(u"ROLLBACK"_s);
}

TTransactionScope::TTransactionScope(TDLSQLiteDatabase& db) : FDb(db)
{
    FDb.BeginTransaction();
}

TTransactionScope::~TTransactionScope()
{
    if (FDone)
        return;
    try {
        // The engine may already have ended the transaction after an error, and Rollback would
        // then throw.
        if (FDb.GetInTransaction())
            FDb.Rollback();
    } catch (...) {
        TLogging::Log(u"rollback of an unfinished transaction failed"_s);
    }
}

void TTransactionScope::Commit()
{
    FDb.Commit();
    // Reached only if the commit succeeded; after a failed one the destructor still rolls back.
    FDone = true;
}

TSavepointScope::TSavepointScope(TDLSQLiteDatabase& db, const QString& name) : FDb(db), FName(name)
{
    FDb.Execute(u"SAVEPOINT "_s + QuoteIdentifier(FName));
}

TSavepointScope::~TSavepointScope()
{
    if (FDone)
        return;
    try {
        if (FDb.Connected()) {
            // ROLLBACK TO undoes the work but keeps the savepoint open, so the RELEASE must follow
            // to remove it.
            FDb.Execute(u"ROLLBACK TO "_s + QuoteIdentifier(FName));
            FDb.Execute(u"RELEASE "_s + QuoteIdentifier(FName));
        }
    } catch (...) {
        TLogging::Log(u"rollback of an unfinished savepoint failed"_s);
    }
}

void TSavepointScope::Release()
{
    FDb.Execute(u"RELEASE "_s + QuoteIdentifier(FName));
    FDone = true;
}
