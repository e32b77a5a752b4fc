#include "Zel.System.SmartReferences.h"

#include "Zel.System.Initialization.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Destruction handlers told about every registered object, by the identity of
// the object they belong to.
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

// Destruction handlers that asked about one object each, indexed both ways:
// by the watched object (in order of subscription, for the broadcast) and by
// the handler's own object (to drop a handler's or a dying subscriber's
// watches without looking at anybody else's). A broadcast so reaches only the
// handlers that asked about the object that goes.
class TWatchList
{
public:
    using TWatchers = std::vector<std::pair<uint64_t, TNotifyEvent>>;   // sequence number, handler

    void Add(const TNotifyEvent& handler, const void* watched)
    {
        TSubscriber& sub = Subscriber(handler);
        if (sub.Find(watched) != sub.Watched.end())
            return;
        const uint64_t seq = ++FSequence;
        sub.Watched.emplace_back(watched, seq);
        // The newest watch has the highest number: it goes last, with no
        // search down the tree of an object that many observe (a list
        // observing every one of its items).
        auto& watchers = FByWatched[watched];
        watchers.emplace_hint(watchers.end(), seq, handler);
    }

    void Remove(const TNotifyEvent& handler, const void* watched)
    {
        TSubscriber* sub = Find(handler);
        if (!sub)
            return;
        const auto it = sub->Find(watched);
        if (it == sub->Watched.end())
            return;
        DropWatcher(watched, it->second);
        sub->Watched.erase(it);
        if (sub->Watched.empty())
            DropSubscriber(handler);
    }

    // Every watch of the handler.
    void Remove(const TNotifyEvent& handler)
    {
        if (TSubscriber* sub = Find(handler)) {
            for (const auto& [watched, seq] : sub->Watched)
                DropWatcher(watched, seq);
            DropSubscriber(handler);
        }
    }

    // Every watch of every handler that belongs to obj.
    void Remove(const void* obj)
    {
        const auto it = FBySubscriber.find(obj);
        if (it == FBySubscriber.end())
            return;
        for (const TSubscriber& sub : it.value())
            for (const auto& [watched, seq] : sub.Watched)
                DropWatcher(watched, seq);
        FBySubscriber.erase(it);
    }

    bool Contains(const TNotifyEvent& handler) const { return Find(handler) != nullptr; }

    bool Contains(const TNotifyEvent& handler, const void* watched) const
    {
        const TSubscriber* sub = Find(handler);
        return sub && sub->Find(watched) != sub->Watched.end();
    }

    TWatchers Watchers(const void* watched) const
    {
        TWatchers out;
        const auto it = FByWatched.find(watched);
        if (it != FByWatched.end())
            out.assign(it.value().begin(), it.value().end());
        return out;
    }

    // Ends the watch with that sequence number on watched; false when it has
    // already ended (the handler unsubscribed meanwhile).
    bool Take(const void* watched, uint64_t seq, const TNotifyEvent& handler)
    {
        const auto it = FByWatched.find(watched);
        if (it == FByWatched.end() || !it.value().contains(seq))
            return false;
        Remove(handler, watched);
        return true;
    }

private:
    struct TSubscriber
    {
        // Watched object and sequence number. An observable watches one
        // entry per object holding its handlers, a few as a rule; adding a
        // handler already walks its own list of them.
        using TWatched = std::vector<std::pair<const void*, uint64_t>>;

        TNotifyEvent Handler;
        TWatched Watched;

        TWatched::iterator Find(const void* watched)
        {
            return std::ranges::find(Watched, watched, &TWatched::value_type::first);
        }
        TWatched::const_iterator Find(const void* watched) const
        {
            return std::ranges::find(Watched, watched, &TWatched::value_type::first);
        }
    };

    TSubscriber& Subscriber(const TNotifyEvent& handler)
    {
        auto& list = FBySubscriber[handler.Object()];
        for (TSubscriber& sub : list)
            if (sub.Handler == handler)
                return sub;
        return list.emplace_back(TSubscriber {handler, {}});
    }

    TSubscriber* Find(const TNotifyEvent& handler)
    {
        return const_cast<TSubscriber*>(std::as_const(*this).Find(handler));
    }

    const TSubscriber* Find(const TNotifyEvent& handler) const
    {
        const auto it = FBySubscriber.find(handler.Object());
        if (it == FBySubscriber.end())
            return nullptr;
        for (const TSubscriber& sub : it.value())
            if (sub.Handler == handler)
                return &sub;
        return nullptr;
    }

    void DropSubscriber(const TNotifyEvent& handler)
    {
        const auto it = FBySubscriber.find(handler.Object());
        std::erase_if(it.value(), [&](const TSubscriber& sub) { return sub.Handler == handler; });
        if (it.value().empty())
            FBySubscriber.erase(it);
    }

    void DropWatcher(const void* watched, uint64_t seq)
    {
        const auto it = FByWatched.find(watched);
        it.value().erase(seq);
        if (it.value().empty())
            FByWatched.erase(it);
    }

    // Open hash tables (no node allocated per entry): every observable
    // object that is observed has an entry, a large schema's items included.
    QHash<const void*, std::vector<TSubscriber>> FBySubscriber;
    QHash<const void*, std::map<uint64_t, TNotifyEvent>> FByWatched;
    uint64_t FSequence = 0;
};

struct TBroadcastState
{
    std::mutex Lock;
    QSet<const QObject*> Registry;
    TObserverList Observers;
    TWatchList Watches;
    std::atomic<bool> ShutDown = false;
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

// Under the lock: adds obj to the registry; true when it was not there.
bool Register(TBroadcastState& s, QObject* obj)
{
    if (s.ShutDown || s.Registry.contains(obj))
        return false;
    s.Registry.insert(obj);
    return true;
}

// Outside the lock, for an object that has just entered the registry: its own
// end raises the broadcast; the connection dies with it.
void ConnectDestroyed(QObject* obj)
{
    QObject::connect(obj, &QObject::destroyed, [](QObject* o) { BroadcastDestruction(o); });
}

} // namespace

void RegisterSmartReference(QObject* Obj)
{
    if (!Obj)
        return;
    TBroadcastState& s = State();
    {
        std::scoped_lock lock(s.Lock);
        if (!Register(s, Obj))
            return;
    }
    ConnectDestroyed(Obj);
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

void AddSmartReferenceObserver(const TNotifyEvent& Handler, QObject* Obj)
{
    if (!Obj)
        return;
    TBroadcastState& s = State();
    bool registered = false;
    {
        std::scoped_lock lock(s.Lock);
        if (s.ShutDown)
            return;
        s.Watches.Add(Handler, Obj);
        registered = Register(s, Obj);
    }
    if (registered)
        ConnectDestroyed(Obj);
}

void RemoveSmartReferenceObserver(const TNotifyEvent& Handler)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    if (!s.ShutDown) {
        s.Observers.Remove(Handler);
        s.Watches.Remove(Handler);
    }
}

void RemoveSmartReferenceObserver(const TNotifyEvent& Handler, const QObject* Obj)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    if (!s.ShutDown)
        s.Watches.Remove(Handler, Obj);
}

bool IsSmartReferenceObserver(const TNotifyEvent& Handler)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    return !s.ShutDown && (s.Observers.Contains(Handler) || s.Watches.Contains(Handler));
}

bool IsSmartReferenceObserver(const TNotifyEvent& Handler, const QObject* Obj)
{
    TBroadcastState& s = State();
    std::scoped_lock lock(s.Lock);
    return !s.ShutDown && s.Watches.Contains(Handler, Obj);
}

void BroadcastDestruction(QObject* Obj)
{
    TBroadcastState& s = State();
    std::vector<TNotifyEvent> everyone;
    TWatchList::TWatchers watchers;
    {
        std::scoped_lock lock(s.Lock);
        if (s.ShutDown || !s.Registry.remove(Obj))
            return;
        // The object's own subscriptions go first, so it is never told about its own end.
        s.Observers.Remove(static_cast<const void*>(Obj));
        s.Watches.Remove(static_cast<const void*>(Obj));
        everyone = s.Observers.Snapshot();
        watchers = s.Watches.Watchers(Obj);
    }
    std::vector<TNotifyEvent> told;
    const auto deliver = [&](const TNotifyEvent& handler) {
        ++s.Deliveries;
        handler(Obj);
    };
    for (const TNotifyEvent& handler : everyone) {
        {
            std::scoped_lock lock(s.Lock);
            if (s.ShutDown)
                return;
            if (!s.Observers.Contains(handler))
                continue;
        }
        told.push_back(handler);
        deliver(handler);
    }
    for (const auto& [seq, handler] : watchers) {
        {
            std::scoped_lock lock(s.Lock);
            if (s.ShutDown)
                return;
            // The watch ends here, called or not: a handler that was told
            // already as one of everyone's is told once.
            if (!s.Watches.Take(Obj, seq, handler) || std::ranges::find(told, handler) != told.end())
                continue;
        }
        deliver(handler);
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
    s.Watches = TWatchList();
}
