#pragma once
// A connection's prepared statements for texts the program itself runs again
// and again (the pager's keyed window queries, a record's refresh and value
// fetch, the change check's pragma reads), keyed by the exact text. A user's
// own SQL never goes in. A statement is taken out while it runs and given
// back afterwards, reset and with its bindings cleared; the oldest beyond the
// bound is finalised, and so is every statement when the connection closes
// or its schema changes. Owned by its connection, used on the connection's
// thread.

#include "Zel.SQLite3.Driver.h"

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <vector>

class TSQLiteStatementCache
{
public:
    static constexpr int kDefaultCapacity = 16;

    explicit TSQLiteStatementCache(int capacity = kDefaultCapacity) : FCapacity(capacity) {}
    ~TSQLiteStatementCache() { Clear(); }
    TSQLiteStatementCache(const TSQLiteStatementCache&) = delete;
    TSQLiteStatementCache& operator=(const TSQLiteStatementCache&) = delete;

    // The statement kept for exactly this text, taken out of the cache; an
    // empty handle when none is kept (also while it is taken already).
    TSQLiteStmt Take(const QString& sql);
    // Back into the cache as its newest entry, reset and its bindings
    // cleared. Finalised instead when it was taken before the last Clear,
    // when its last step failed, when the engine had to prepare it again
    // (the schema moved under it), or when the text is kept already.
    void Give(const QString& sql, TSQLiteStmt stmt, std::uint64_t takenInGeneration);
    // Finalises the statement of that text, if one is kept.
    void Remove(const QString& sql);
    // Finalises every kept statement; statements taken now are finalised
    // when they come back.
    void Clear();

    bool Contains(const QString& sql) const { return Find(sql) >= 0; }
    int Count() const { return int(FEntries.size()); }
    int Capacity() const { return FCapacity; }
    // Down to the new bound at once, oldest first.
    void SetCapacity(int value);
    std::uint64_t Generation() const { return FGeneration; }

private:
    struct TEntry
    {
        QString SQL;
        std::size_t Hash = 0;
        TSQLiteStmt Stmt;
    };
    int Find(const QString& sql) const;
    void Trim();

    std::vector<TEntry> FEntries;   // oldest first
    int FCapacity;
    std::uint64_t FGeneration = 0;
};

// One use of a cached statement: taken from the cache when it is made,
// given back when it ends. When the cache held none, the caller prepares the
// statement itself (with its own errors and events) and hands it over with
// Adopt; Discard drops a statement that must not run again (a failed step).
class TCachedStatement
{
public:
    TCachedStatement(TSQLiteStatementCache& cache, const QString& sql);
    ~TCachedStatement();
    TCachedStatement(const TCachedStatement&) = delete;
    TCachedStatement& operator=(const TCachedStatement&) = delete;

    sqlite3_stmt* get() const { return FStmt.get(); }
    explicit operator bool() const { return FStmt != nullptr; }
    // Whether the statement came out of the cache (false: the caller prepared it).
    bool Reused() const { return FReused; }
    void Adopt(TSQLiteStmt stmt) { FStmt = std::move(stmt); FReused = false; }
    void Discard() { FStmt.reset(); }

private:
    TSQLiteStatementCache& FCache;
    QString FSQL;
    TSQLiteStmt FStmt;
    std::uint64_t FGeneration;
    bool FReused = false;
};
