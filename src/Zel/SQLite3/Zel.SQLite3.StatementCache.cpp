#include "Zel.SQLite3.StatementCache.h"

#include <QtCore/QHashFunctions>

#include <algorithm>

int TSQLiteStatementCache::Find(const QString& sql) const
{
    const std::size_t hash = qHash(sql);
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Hash == hash && FEntries[i].SQL == sql)
            return int(i);
    return -1;
}

TSQLiteStmt TSQLiteStatementCache::Take(const QString& sql)
{
    const int at = Find(sql);
    if (at < 0)
        return TSQLiteStmt();
    TSQLiteStmt stmt = std::move(FEntries[std::size_t(at)].Stmt);
    FEntries.erase(FEntries.begin() + at);
    return stmt;
}

void TSQLiteStatementCache::Give(const QString& sql, TSQLiteStmt stmt, std::uint64_t takenInGeneration)
{
    if (!stmt)
        return;
    const TSQLite3Driver* driver = stmt.get_deleter().Driver;
    if (!driver || takenInGeneration != FGeneration || FCapacity <= 0 || Contains(sql))
        return;   // the handle's deleter finalises it
    // A statement whose last step failed (the schema changed beyond the
    // engine's re-prepare, an interrupt, a lock) is not run again; neither is
    // one whose bindings cannot be cleared.
    if (driver->sqlite3_reset(stmt.get()) != SQLITE_OK || !driver->sqlite3_clear_bindings)
        return;
    driver->sqlite3_clear_bindings(stmt.get());
    // A statement the engine had to compile again was prepared for a schema
    // that is gone: the next use prepares it afresh.
    if (driver->sqlite3_stmt_status && driver->sqlite3_stmt_status(stmt.get(), SQLITE_STMTSTATUS_REPREPARE, 0) > 0)
        return;
    FEntries.push_back({sql, qHash(sql), std::move(stmt)});
    Trim();
}

void TSQLiteStatementCache::Remove(const QString& sql)
{
    const int at = Find(sql);
    if (at >= 0)
        FEntries.erase(FEntries.begin() + at);
}

void TSQLiteStatementCache::Clear()
{
    ++FGeneration;
    // Moved out first: a finaliser never finds the list half emptied.
    std::vector<TEntry> entries = std::move(FEntries);
    FEntries.clear();
}

void TSQLiteStatementCache::SetCapacity(int value)
{
    FCapacity = std::max(0, value);
    Trim();
}

void TSQLiteStatementCache::Trim()
{
    const auto excess = qsizetype(FEntries.size()) - FCapacity;
    if (excess > 0)
        FEntries.erase(FEntries.begin(), FEntries.begin() + excess);
}

TCachedStatement::TCachedStatement(TSQLiteStatementCache& cache, const QString& sql)
    : FCache(cache), FSQL(sql), FStmt(cache.Take(sql)), FGeneration(cache.Generation())
{
    FReused = FStmt != nullptr;
}

TCachedStatement::~TCachedStatement()
{
    FCache.Give(FSQL, std::move(FStmt), FGeneration);
}
