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

// While the scope lives, SafePoint(Database) on this thread calls Serve,
// which may raise to end the read (a Stop). Scopes nest; the innermost one
// for a connection serves it.
class TSafePointScope
{
public:
    TSafePointScope(const TDLSQLiteDatabase* Database, std::function<void()> Serve);
    ~TSafePointScope();
    TSafePointScope(const TSafePointScope&) = delete;
    TSafePointScope& operator=(const TSafePointScope&) = delete;

private:
    const TDLSQLiteDatabase* FDatabase;
};

// Calls the serving function of Database's scope, if any; cheap without one.
void SafePoint(const TDLSQLiteDatabase* Database);
