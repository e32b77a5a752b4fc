#pragma once
// How long a connection's statements wait for a lock another connection
// holds before the engine answers "database is locked": the default, or
// what a scope of that connection sets while it lives (also at its
// connect). Kept per thread: a connection connects and reads on the thread
// that uses it.

class TDLSQLiteDatabase;

inline constexpr int kDefaultBusyTimeoutMs = 3000;

// The wait of a read that shows what can be read now (an open's schema read,
// the database list): long enough to pass another writer's commit, short
// enough that a lock held longer does not stand the window still.
inline constexpr int kReadNowBusyTimeoutMs = 250;

// Database waits at most Milliseconds while the scope lives; the wait before
// it comes back at its end. Database must outlive the scope.
class TBusyTimeoutScope
{
public:
    TBusyTimeoutScope(TDLSQLiteDatabase* Database, int Milliseconds);
    ~TBusyTimeoutScope();
    TBusyTimeoutScope(const TBusyTimeoutScope&) = delete;
    TBusyTimeoutScope& operator=(const TBusyTimeoutScope&) = delete;

private:
    TDLSQLiteDatabase* FDatabase;
};

// The wait of Database's statements now: its innermost scope's, else the default.
int BusyTimeoutOf(const TDLSQLiteDatabase* Database);

// Hands Database's wait to its engine handle (nothing while it is closed).
void ApplyBusyTimeout(TDLSQLiteDatabase* Database);
