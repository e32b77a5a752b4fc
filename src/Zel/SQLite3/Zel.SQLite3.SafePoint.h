#pragma once
// The points of a long schema read at which the thread that reads may serve
// its event loop: between two steps of a statement or between two objects,
// never from inside a step. The engine's progress handler runs inside a
// step, where no statement may be prepared or stepped on that connection,
// and a posted call or a timer may do exactly that; a safe point is outside
// every step, so whatever it runs may use the connection. Kept per thread:
// a read runs on the thread that uses its connection.

#include <functional>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;

// While the scope lives, SafePoint(Database) on this thread calls Serve,
// which may raise to end the read (a Stop), and RunServed(Database, ...)
// calls Wait, which must not raise. Scopes nest; the innermost one for a
// connection serves it.
class TSafePointScope
{
public:
    TSafePointScope(const TDLSQLiteDatabase* Database, std::function<void()> Serve,
                    std::function<void()> Wait = {});
    ~TSafePointScope();
    TSafePointScope(const TSafePointScope&) = delete;
    TSafePointScope& operator=(const TSafePointScope&) = delete;

private:
    const TDLSQLiteDatabase* FDatabase;
};

// Calls the serving function of Database's scope, if any; cheap without one.
void SafePoint(const TDLSQLiteDatabase* Database);

// Work that holds the engine in one long step this thread cannot cut (the
// engine's own read of the schema at a connect): when Database's scope has a
// Wait, Work runs on a thread of its own while this thread calls Wait every
// few milliseconds, and the answer is true once Work has ended. Without one
// nothing runs and the answer is false. Work must not raise, and nothing on
// this thread may use the connection meanwhile (a serialized connection
// would make such a use wait for Work).
bool RunServed(const TDLSQLiteDatabase* Database, const std::function<void()>& Work);

// Work of RunServed runs for Database on another thread now: whoever asks
// on this thread whether the connection is busy gets yes without touching
// the engine (which would wait for the work).
bool ServedWorkRuns(const TDLSQLiteDatabase* Database);

// The schema models inside a refresh (main thread, as the models are), each while its scope lives:
// their objects are half rebuilt, and what a safe point of that refresh
// serves (a posted call, a timer) must read none of them.
class TModelRefreshScope
{
public:
    explicit TModelRefreshScope(const TDLSQLiteMetadata* Model);
    ~TModelRefreshScope();
    TModelRefreshScope(const TModelRefreshScope&) = delete;
    TModelRefreshScope& operator=(const TModelRefreshScope&) = delete;

private:
    const TDLSQLiteMetadata* FModel;
};

bool ModelRefreshing(const TDLSQLiteMetadata* Model);
