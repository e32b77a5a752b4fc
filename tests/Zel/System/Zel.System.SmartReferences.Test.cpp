/*
 * Checks the broadcast that tells subscribers an object is being destroyed. An object takes part
 * once it is registered, either directly or because a subscription or query names it; its end then
 * reaches the general handlers and those that watch this object. A handler is identified by its
 * method and receiver, so an equal TNotifyEvent can be built again later to query or remove it.
 * Subscriptions are shared by the whole process, so the tests take theirs out again, and the
 * shutdown test runs in a child process.
 */
#include "Zel.System.SmartReferences.h"

#include "Zel.Test.Support.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A subscriber that records which objects it was told about.
class TWatcher : public QObject
{
public:
    // Keeps the address for comparison only; the object is being destroyed and must not be used
    // through it later.
    void OnDestroyed(QObject* obj) { Told.append(obj); }
    QList<QObject*> Told;
};

// Drops another subscriber when it is told first.
class TDropper : public QObject
{
public:
    // Changes the subscriptions while the broadcast is still running, so the broadcast has to
    // notice that a handler still waiting for its turn has been removed.
    void OnDestroyed(QObject*)
    {
        ++Calls;
        if (Other)
            RemoveSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(Other));
    }
    TDropper* Other = nullptr;
    int Calls = 0;
};

// Raises the broadcast as the first step of its destruction.
class TEarlyComponent : public QObject
{
public:
    ~TEarlyComponent() override
    {
        // At this point FState is still 7 and the object is complete, so handlers may read it. The
        // base destructor that runs afterwards must not announce the object a second time.
        BroadcastDestruction(this);
        StateSeenAfterBroadcast = FState;
        FState = 0;
    }
    int FState = 7;
    // Static because it is read after the object is gone; -1 differs from both values FState can
    // have, so it means the destructor has not run.
    static inline int StateSeenAfterBroadcast = -1;
};

class TStateReader : public QObject
{
public:
    // The cast to the derived type holds only because the broadcast starts inside
    // ~TEarlyComponent. From the QObject destructor the derived part, and FState with it, would
    // already be gone.
    void OnDestroyed(QObject* obj) { Seen.append(static_cast<TEarlyComponent*>(obj)->FState); }
    QList<int> Seen;
};

} // namespace

TEST(SmartReferences, UnregisteredObjectRaisesNoBroadcast)
{
    TWatcher watcher;
    const auto h = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&watcher);
    AddSmartReferenceObserver(h);
    // Never registered, so its end stays silent even though a general handler is subscribed.
    delete new QObject();
    EXPECT_TRUE(watcher.Told.isEmpty());
    RemoveSmartReferenceObserver(h);
}

TEST(SmartReferences, RegisteredObjectIsAnnouncedOnceAndLeavesTheRegistry)
{
    TWatcher first;
    TWatcher second;
    AddSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&first));
    AddSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&second));

    // This object plays both roles: it is registered for the broadcast and is also the receiver of
    // a subscription.
    auto* component = new TWatcher();
    const auto own = TNotifyEvent::Of<&TWatcher::OnDestroyed>(component);
    AddSmartReferenceObserver(own);
    RegisterSmartReference(component);
    RegisterSmartReference(component);   // no second announcement
    EXPECT_TRUE(IsSmartReference(component));
    delete component;

    // The object is deleted by now; from here on only its address is compared and looked up.
    EXPECT_EQ(first.Told, QList<QObject*> {component});
    EXPECT_EQ(second.Told, QList<QObject*> {component});
    EXPECT_FALSE(IsSmartReference(component));
    EXPECT_FALSE(IsSmartReferenceObserver(own));   // its own subscription went with it
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&first));
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&second));
}

TEST(SmartReferences, HandlerDroppedDuringTheBroadcastIsNotCalled)
{
    TDropper a;
    TDropper b;
    // Each one names the other, so the test holds for either calling order: the first one called
    // counts 1 and removes the second, which stays at 0.
    a.Other = &b;
    b.Other = &a;
    AddSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&a));
    AddSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&b));
    auto* component = new QObject();
    RegisterSmartReference(component);
    delete component;
    // Whichever was told first dropped the other.
    EXPECT_EQ(a.Calls + b.Calls, 1);
    // One of these two subscriptions is already gone, removed by the other handler.
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&a));
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&b));
}

TEST(SmartReferences, SubscribingTwiceKeepsOneSubscription)
{
    TWatcher watcher;
    const auto h = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&watcher);
    AddSmartReferenceObserver(h);
    AddSmartReferenceObserver(h);
    auto* component = new QObject();
    RegisterSmartReference(component);
    delete component;
    EXPECT_EQ(watcher.Told.size(), 1);
    RemoveSmartReferenceObserver(h);
    // One removal is enough although the handler was added twice.
    EXPECT_FALSE(IsSmartReferenceObserver(h));
}

TEST(SmartReferences, EarlyBroadcastComesBeforeTheDestructorsOwnSteps)
{
    TStateReader reader;
    AddSmartReferenceObserver(TNotifyEvent::Of<&TStateReader::OnDestroyed>(&reader));
    auto* component = new TEarlyComponent();
    RegisterSmartReference(component);
    delete component;
    EXPECT_EQ(reader.Seen, QList<int> {7});   // told once, before the state was cleared
    EXPECT_EQ(TEarlyComponent::StateSeenAfterBroadcast, 7);
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TStateReader::OnDestroyed>(&reader));
}

TEST(SmartReferences, NothingHappensAfterShutDown)
{
    // Shutdown acts on the whole process and would silence the tests that follow, so it happens in
    // a child.
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        TWatcher watcher;
        const auto h = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&watcher);
        AddSmartReferenceObserver(h);
        auto* component = new QObject();
        RegisterSmartReference(component);
        ShutDownSmartReferences();
        delete component;
        // A subscription made after shutdown must not be kept, which the query below confirms.
        AddSmartReferenceObserver(h);
        // Leaves the child at once, without going back into the test framework; 0 means nothing
        // was heard or kept, 3 means something was.
        _exit(watcher.Told.isEmpty() && !IsSmartReferenceObserver(h) ? 0 : 3);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}

TEST(SmartReferences, ObjectSubscriptionHearsOnlyItsObjectAndEndsWithIt)
{
    // Many subscribers, each asking about its own object: one end reaches one of them.
    std::vector<std::unique_ptr<TWatcher>> watchers;
    // Held by unique_ptr so that a single object can be ended with reset() at a chosen moment.
    std::vector<std::unique_ptr<QObject>> watched;
    for (int i = 0; i < 200; ++i) {
        watchers.push_back(std::make_unique<TWatcher>());
        watched.push_back(std::make_unique<QObject>());
        // The second argument limits the subscription to that one object.
        AddSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(watchers.back().get()), watched.back().get());
    }
    TWatcher everyone;
    const auto all = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&everyone);
    AddSmartReferenceObserver(all);
    // The address is saved first, because reset() clears the pointer that the later comparisons
    // need.
    QObject* const gone = watched[7].get();
    EXPECT_TRUE(IsSmartReference(gone));   // asking about an object registers it
    watched[7].reset();
    EXPECT_EQ(everyone.Told, QList<QObject*> {gone});
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(watchers[std::size_t(i)]->Told, i == 7 ? QList<QObject*> {gone} : QList<QObject*> {}) << i;
    const auto seventh = TNotifyEvent::Of<&TWatcher::OnDestroyed>(watchers[7].get());
    EXPECT_FALSE(IsSmartReferenceObserver(seventh));   // the watch ended with the object
    RemoveSmartReferenceObserver(all);

    // Ending a watch by hand, and by ending the whole handler.
    const auto first = TNotifyEvent::Of<&TWatcher::OnDestroyed>(watchers[0].get());
    RemoveSmartReferenceObserver(first, watched[0].get());
    EXPECT_FALSE(IsSmartReferenceObserver(first, watched[0].get()));
    const auto second = TNotifyEvent::Of<&TWatcher::OnDestroyed>(watchers[1].get());
    // This handler now watches objects 1 and 2. Removing it without naming an object has to end
    // both watches.
    AddSmartReferenceObserver(second, watched[2].get());
    AddSmartReferenceObserver(second, watched[2].get());   // once
    RemoveSmartReferenceObserver(second);
    EXPECT_FALSE(IsSmartReferenceObserver(second));
    watched[0].reset();
    watched[1].reset();
    watched[2].reset();
    EXPECT_TRUE(watchers[0]->Told.isEmpty());
    EXPECT_TRUE(watchers[1]->Told.isEmpty());
    // Watcher 2 still hears about object 2, so removing the other handler from the same object
    // left this watch alone.
    EXPECT_EQ(watchers[2]->Told.size(), 1);
    // Most of the other watches are still active and end here, before the vectors are destroyed.
    for (std::size_t i = 0; i < watchers.size(); ++i)
        RemoveSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(watchers[i].get()));
}

namespace {

// Told about one object, destroys another subscriber, subscribes a newcomer
// and destroys a second registered object from inside the broadcast.
class TVictim : public QObject
{
public:
    void OnDestroyed(QObject*) { ++Calls; }
    // Static so that the count can be read after the victim has been deleted.
    static inline int Calls = 0;
};

// Makes the changes that are hardest on a running broadcast, all from within one handler call. The
// pointers are set by the test, and each deleted one is cleared so that a second call would not
// delete it again.
class TBusyWatcher : public QObject
{
public:
    void OnDestroyed(QObject* obj)
    {
        Told.append(obj);
        delete Victim;   // a subscriber whose end drops its own subscriptions
        Victim = nullptr;
        // Subscribes to the object whose broadcast is already under way, so the newcomer must not
        // be told in this round.
        if (Newcomer)
            AddSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(Newcomer), obj);
        // Starts a second broadcast inside the first, which has to finish without disturbing the
        // outer one.
        delete Other;
        Other = nullptr;
    }
    QList<QObject*> Told;
    TVictim* Victim = nullptr;
    TWatcher* Newcomer = nullptr;
    QObject* Other = nullptr;
};

} // namespace

TEST(SmartReferences, HandlerMayDestroySubscribeAndEndOthersDuringTheBroadcast)
{
    // Both are deleted by hand, the second one from inside the handler, so neither may live on the
    // stack.
    auto* component = new QObject();
    auto* other = new QObject();
    TBusyWatcher busy;
    auto* victim = new TVictim();
    TWatcher newcomer;
    TWatcher otherWatcher;
    busy.Victim = victim;
    busy.Newcomer = &newcomer;
    busy.Other = other;
    // busy is subscribed before the victim, so the victim is still waiting for its turn when busy
    // deletes it.
    AddSmartReferenceObserver(TNotifyEvent::Of<&TBusyWatcher::OnDestroyed>(&busy), component);
    AddSmartReferenceObserver(TNotifyEvent::Of<&TVictim::OnDestroyed>(victim), component);   // after busy
    AddSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&otherWatcher), other);
    // Registered so that its destruction is noticed and its own subscriptions are dropped with it.
    RegisterSmartReference(victim);

    delete component;

    EXPECT_EQ(busy.Told, QList<QObject*> {component});
    EXPECT_EQ(otherWatcher.Told, QList<QObject*> {other});   // the nested broadcast ran
    EXPECT_TRUE(newcomer.Told.isEmpty());                      // came after the snapshot
    EXPECT_EQ(busy.Victim, nullptr);
    EXPECT_EQ(TVictim::Calls, 0);                              // destroyed before its turn, so never called
    RemoveSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&newcomer));
    // These watches were never removed by hand; they ended together with the objects they named.
    EXPECT_FALSE(IsSmartReferenceObserver(TNotifyEvent::Of<&TBusyWatcher::OnDestroyed>(&busy)));
    EXPECT_FALSE(IsSmartReferenceObserver(TNotifyEvent::Of<&TWatcher::OnDestroyed>(&otherWatcher)));
}
