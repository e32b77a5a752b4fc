#include "Zel.System.SmartReferences.h"

#include "Zel.System.Initialization.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// Destruction handlers by the identity of the object they belong to.
class TObserverList
{
public:
    void Add(const TNotifyEvent& handler)
    {
        auto& list = FLists[handler.Object()];
        for (const TNotifyEvent& h : list)
            if (h == handler)
                return;
        list.push_back(handler);
    }

    void Remove(const TNotifyEvent& handler)
    {
        const auto it = FLists.find(handler.Object());
        if (it == FLists.end())
            return;
        auto& list = it->second;
        std::erase(list, handler);
        if (list.empty())
            FLists.erase(it);
    }

    void Remove(const void* obj) { FLists.erase(obj); }

    bool Contains(const TNotifyEvent& handler) const
    {
        const auto it = FLists.find(handler.Object());
        if (it == FLists.end())
            return false;
        for (const TNotifyEvent& h : it->second)
            if (h == handler)
                return true;
        return false;
    }

    std::vector<TNotifyEvent> Snapshot() const
    {
        std::vector<TNotifyEvent> all;
        for (const auto& [key, list] : FLists)
            all.insert(all.end(), list.begin(), list.end());
        return all;
    }

private:
    std::unordered_map<const void*, std::vector<TNotifyEvent>> FLists;
};

struct TBroadcastState
{
    std::mutex Lock;
    std::unordered_set<const QObject*> Registry;
    TObserverList Observers;
    std::atomic<bool> ShutDown = false;
    // Counts unsubscriptions: while it is unchanged since a broadcast took its
    // snapshot, every handler of the snapshot is still subscribed, and the
    // broadcast skips the look-up (a model with thousands of observable items
    // otherwise pays it per item for every list destroyed).
    std::atomic<uint64_t> Removals = 0;
    std::atomic<uint64_t> Deliveries = 0;
};

TBroadcastState& State()
{
    static TBroadcastState* state = new TBroadcastState();   // lives for the whole run
    return *state;
}

void FinalizeSmartReferences()
{
    ShutDownSmartReferences();
}

const TUnitRegistration unitReg("Zel.System.SmartReferences", uoServices, nullptr, &FinalizeSmartReferences);

} // namespace

void RegisterSmartReference(QObject* Obj)
{
    if (!Obj)
        return;
    TBroadcastState& s = State();
    {
        std::scoped_lock lock(s.Lock);
        if (s.ShutDown || !s.Registry.insert(Obj).second)
            return;
    }
    // The object's own end raises the broadcast; the connection dies with it.
    QObject::connect(Obj, &QObject::destroyed, [](QObject* o) { BroadcastDestruction(o); });
}

bool IsSmartReference(const QObject* Obj)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    return !s.ShutDown && s.Registry.contains(Obj);
}

void AddSmartReferenceObserver(const TNotifyEvent& Handler)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    if (!s.ShutDown)
        s.Observers.Add(Handler);
}

void RemoveSmartReferenceObserver(const TNotifyEvent& Handler)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    if (!s.ShutDown) {
        s.Observers.Remove(Handler);
        ++s.Removals;
    }
}

bool IsSmartReferenceObserver(const TNotifyEvent& Handler)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    return !s.ShutDown && s.Observers.Contains(Handler);
}

void BroadcastDestruction(QObject* Obj)
{
    TBroadcastState& s = State();
    std::vector<TNotifyEvent> snapshot;
    uint64_t generation = 0;
    {
        std::scoped_lock lock(s.Lock);
        if (s.ShutDown || !s.Registry.erase(Obj))
            return;
        // The object's own subscriptions go first, so it is never told about its own end.
        s.Observers.Remove(static_cast<const void*>(Obj));
        ++s.Removals;
        snapshot = s.Observers.Snapshot();
        generation = s.Removals;
    }
    for (const TNotifyEvent& handler : snapshot) {
        if (s.ShutDown)
            return;
        if (s.Removals != generation) {
            std::scoped_lock lock(s.Lock);
            if (s.ShutDown || !s.Observers.Contains(handler))
                continue;
        }
        ++s.Deliveries;
        handler(Obj);
    }
}

uint64_t SmartReferenceDeliveries()
{
    return State().Deliveries;
}

void ShutDownSmartReferences()
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    s.ShutDown = true;
    s.Registry.clear();
    s.Observers = TObserverList();
}
