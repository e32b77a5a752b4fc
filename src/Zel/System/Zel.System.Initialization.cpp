/*
 * Collects unit registrations during static initialisation and later runs them in a fixed order.
 * InitializeUnits sorts a copy of the registrations and pushes each unit onto a second list, which
 * FinalizeUnits empties from the back.
 */
#include "Zel.System.Initialization.h"

#include <algorithm>
#include <vector>

namespace {

struct TUnitEntry
{
    const char* Name;
    int Order;
    int Sequence;
    TUnitProc Init;
    TUnitProc Fini;
};

// A function-local static so that registrations from other libraries' static
// objects find it constructed whatever the load order.
std::vector<TUnitEntry>& Entries()
{
    static std::vector<TUnitEntry>* entries = new std::vector<TUnitEntry>();   // never destroyed
    return *entries;
}

std::vector<TUnitEntry>& Initialized()
{
    static std::vector<TUnitEntry>* done = new std::vector<TUnitEntry>();
    return *done;
}

// The first flag stops a nested InitializeUnits call from within an initialiser; UnitsInitialized
// still reports false at that point.
bool initializing = false;
bool initialized = false;

} // namespace

TUnitRegistration::TUnitRegistration(const char* unitName, int order, TUnitProc init, TUnitProc fini)
{
    auto& entries = Entries();
    entries.push_back({unitName, order, static_cast<int>(entries.size()), init, fini});
}

void InitializeUnits()
{
    if (initializing || initialized)
        return;
    initializing = true;
    // Sorting a copy leaves the loop undisturbed if an initialiser registers another unit.
    std::vector<TUnitEntry> order = Entries();
    std::stable_sort(order.begin(), order.end(), [](const TUnitEntry& a, const TUnitEntry& b) {
        return a.Order != b.Order ? a.Order < b.Order : a.Sequence < b.Sequence;
    });
    for (const TUnitEntry& e : order) {
        Initialized().push_back(e);
        if (e.Init)
            e.Init();
    }
    initializing = false;
    initialized = true;
}

void FinalizeUnits()
{
    auto& done = Initialized();
    while (!done.empty()) {
        TUnitEntry e = done.back();
        // Removed before its finaliser runs, so a nested FinalizeUnits call cannot run it twice.
        done.pop_back();
        if (e.Fini)
            e.Fini();
    }
    initialized = false;
}

bool UnitsInitialized()
{
    return initialized;
}
