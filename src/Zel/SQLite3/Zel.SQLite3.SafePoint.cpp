#include "Zel.SQLite3.SafePoint.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

struct TServed
{
    const TDLSQLiteDatabase* Database;
    std::function<void()> Serve;
};

// A read nests at most a few deep (an open that opens another), so a short
// list does.
thread_local std::vector<TServed> tServed;

} // namespace

TSafePointScope::TSafePointScope(const TDLSQLiteDatabase* Database, std::function<void()> Serve)
    : FDatabase(Database)
{
    tServed.push_back({Database, std::move(Serve)});
}

TSafePointScope::~TSafePointScope()
{
    const auto it = std::find_if(tServed.rbegin(), tServed.rend(),
                                 [this](const TServed& s) { return s.Database == FDatabase; });
    if (it != tServed.rend())
        tServed.erase(std::next(it).base());
}

void SafePoint(const TDLSQLiteDatabase* Database)
{
    if (tServed.empty() || !Database)
        return;
    const auto it = std::find_if(tServed.rbegin(), tServed.rend(),
                                 [Database](const TServed& s) { return s.Database == Database; });
    if (it == tServed.rend() || !it->Serve)
        return;
    // A copy: what it runs may open a scope of its own, which moves the list.
    const std::function<void()> serve = it->Serve;
    serve();
}
