#include "Zel.System.SmartReferences.h"

#include "Zel.System.Initialization.h"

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
    bool ShutDown = false;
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
    if (!s.ShutDown)
        s.Observers.Remove(Handler);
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
    {
        std::scoped_lock lock(s.Lock);
        if (s.ShutDown || !s.Registry.erase(Obj))
            return;
        snapshot = s.Observers.Snapshot();
        s.Observers.Remove(static_cast<const void*>(Obj));
    }
    for (const TNotifyEvent& handler : snapshot) {
        // The object's own handlers were in the snapshot but are no longer
        // subscribed, so they are never told about their own end.
        {
            std::scoped_lock lock(s.Lock);
            if (s.ShutDown || !s.Observers.Contains(handler))
                continue;
        }
        handler(Obj);
    }
}

void ShutDownSmartReferences()
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    s.ShutDown = true;
    s.Registry.clear();
    s.Observers = TObserverList();
}
