#include "Zel.System.SmartReferences.h"

#include "Zel.Test.Support.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A subscriber that records which objects it was told about.
class TWatcher : public QObject
{
public:
    void OnDestroyed(QObject* obj) { Told.append(obj); }
    QList<QObject*> Told;
};

// Drops another subscriber when it is told first.
class TDropper : public QObject
{
public:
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
        BroadcastDestruction(this);
        StateSeenAfterBroadcast = FState;
        FState = 0;
    }
    int FState = 7;
    static inline int StateSeenAfterBroadcast = -1;
};

class TStateReader : public QObject
{
public:
    void OnDestroyed(QObject* obj) { Seen.append(static_cast<TEarlyComponent*>(obj)->FState); }
    QList<int> Seen;
};

} // namespace

TEST(SmartReferences, UnregisteredObjectRaisesNoBroadcast)
{
    TWatcher watcher;
    const auto h = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&watcher);
    AddSmartReferenceObserver(h);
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

    auto* component = new TWatcher();
    const auto own = TNotifyEvent::Of<&TWatcher::OnDestroyed>(component);
    AddSmartReferenceObserver(own);
    RegisterSmartReference(component);
    RegisterSmartReference(component);   // no second announcement
    EXPECT_TRUE(IsSmartReference(component));
    delete component;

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
    a.Other = &b;
    b.Other = &a;
    AddSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&a));
    AddSmartReferenceObserver(TNotifyEvent::Of<&TDropper::OnDestroyed>(&b));
    auto* component = new QObject();
    RegisterSmartReference(component);
    delete component;
    // Whichever was told first dropped the other.
    EXPECT_EQ(a.Calls + b.Calls, 1);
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
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        TWatcher watcher;
        const auto h = TNotifyEvent::Of<&TWatcher::OnDestroyed>(&watcher);
        AddSmartReferenceObserver(h);
        auto* component = new QObject();
        RegisterSmartReference(component);
        ShutDownSmartReferences();
        delete component;
        AddSmartReferenceObserver(h);
        _exit(watcher.Told.isEmpty() && !IsSmartReferenceObserver(h) ? 0 : 3);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}
