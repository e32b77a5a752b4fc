/*
 * Keeps a per-thread stack of connections with their waits and hands a connection's innermost
 * entry to its engine handle whenever a scope begins or ends.
 */
#include "Zel.SQLite3.BusyTimeout.h"

#include "Zel.SQLite3.Database.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A handful at most: the opens in progress on this thread.
thread_local std::vector<std::pair<const TDLSQLiteDatabase*, int>> tWaits;

} // namespace

TBusyTimeoutScope::TBusyTimeoutScope(TDLSQLiteDatabase* Database, int Milliseconds) : FDatabase(Database)
{
    tWaits.emplace_back(Database, std::max(0, Milliseconds));
    ApplyBusyTimeout(FDatabase);
}

TBusyTimeoutScope::~TBusyTimeoutScope()
{
    const auto it = std::find_if(tWaits.rbegin(), tWaits.rend(), [this](const auto& w) { return w.first == FDatabase; });
    // std::next(it).base() is the forward iterator to the element the reverse one points at, so
    // the innermost entry goes and outer scopes of the same connection keep theirs.
    if (it != tWaits.rend())
        tWaits.erase(std::next(it).base());
    ApplyBusyTimeout(FDatabase);
}

int BusyTimeoutOf(const TDLSQLiteDatabase* Database)
{
    const auto it = std::find_if(tWaits.rbegin(), tWaits.rend(), [Database](const auto& w) { return w.first == Database; });
    return it != tWaits.rend() ? it->second : kDefaultBusyTimeoutMs;
}

void ApplyBusyTimeout(TDLSQLiteDatabase* Database)
{
    if (Database && Database->Connected() && Database->SQLite3Driver())
        Database->SQLite3Driver()->sqlite3_busy_timeout(Database->Handle(), BusyTimeoutOf(Database));
}
