#include "Zel.SQLite3.SafePoint.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TServed
{
    const TDLSQLiteDatabase* Database;
    std::function<void()> Serve;
    std::function<void()> Wait;
};

// A read nests at most a few deep (an open that opens another), so a short
// list does.
thread_local std::vector<TServed> tServed;
// The connections whose served work runs, as this thread waits for it.
thread_local std::vector<const TDLSQLiteDatabase*> tWorking;
// The models inside a refresh (main thread, as the models are); a handful at most.
std::vector<const TDLSQLiteMetadata*> gRefreshing;

} // namespace

TModelRefreshScope::TModelRefreshScope(const TDLSQLiteMetadata* Model) : FModel(Model)
{
    gRefreshing.push_back(Model);
}

TModelRefreshScope::~TModelRefreshScope()
{
    const auto it = std::find(gRefreshing.rbegin(), gRefreshing.rend(), FModel);
    if (it != gRefreshing.rend())
        gRefreshing.erase(std::next(it).base());
}

bool ModelRefreshing(const TDLSQLiteMetadata* Model)
{
    return std::find(gRefreshing.begin(), gRefreshing.end(), Model) != gRefreshing.end();
}

TSafePointScope::TSafePointScope(const TDLSQLiteDatabase* Database, std::function<void()> Serve,
                                 std::function<void()> Wait)
    : FDatabase(Database)
{
    tServed.push_back({Database, std::move(Serve), std::move(Wait)});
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

bool RunServed(const TDLSQLiteDatabase* Database, const std::function<void()>& Work)
{
    if (tServed.empty() || !Database)
        return false;
    const auto it = std::find_if(tServed.rbegin(), tServed.rend(),
                                 [Database](const TServed& s) { return s.Database == Database; });
    if (it == tServed.rend() || !it->Wait)
        return false;
    const std::function<void()> wait = it->Wait;
    std::atomic<bool> done {false};
    std::thread worker([&] {
        Work();
        done.store(true, std::memory_order_release);
    });
    // The worker is joined however the waiting ends.
    tWorking.push_back(Database);
    struct TJoin
    {
        std::thread& Worker;
        ~TJoin()
        {
            Worker.join();
            tWorking.pop_back();
        }
    } join {worker};
    while (!done.load(std::memory_order_acquire)) {
        try {
            wait();
        } catch (...) {
            // a wait that fails serves nothing more; the work still ends
        }
        if (!done.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool ServedWorkRuns(const TDLSQLiteDatabase* Database)
{
    return !tWorking.empty() && std::find(tWorking.begin(), tWorking.end(), Database) != tWorking.end();
}
