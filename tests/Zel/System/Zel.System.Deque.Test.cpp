#include "Zel.System.Deque.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TEvent
{
    QObject* Item;
    TZelCollectionNotification Action;
    bool operator==(const TEvent&) const = default;
};

void PrintTo(const TEvent& e, std::ostream* os)
{
    *os << '{' << e.Item << ", " << e.Action << '}';
}

// Items that record their own destruction.
struct TItems
{
    explicit TItems(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* item = new QObject();
            QObject::connect(item, &QObject::destroyed, [this, i] { Freed[i] = true; });
            Items.push_back(item);
            Freed.push_back(false);
        }
    }
    std::vector<QObject*> Items;
    std::vector<bool> Freed;
};

} // namespace

TEST(Deque, BothEndsInOrderWithNotificationsAfterEachChange)
{
    TItems t(3);
    QObject* a = t.Items[0];
    QObject* b = t.Items[1];
    QObject* c = t.Items[2];
    TDeque deque(false);
    std::vector<TEvent> events;
    std::vector<int> countsSeen;
    deque.SetOnValueNotify([&](TDeque* sender, QObject* item, TZelCollectionNotification action) {
        EXPECT_EQ(sender, &deque);
        events.push_back({item, action});
        countsSeen.push_back(sender->Count());
    });
    deque.PushBack(b);
    deque.PushFront(a);
    deque.PushBack(c);
    EXPECT_EQ(deque.Count(), 3);
    EXPECT_EQ(deque.ExtractBack(), c);
    EXPECT_EQ(deque.ExtractFront(), a);
    EXPECT_EQ(deque.RemoveFront(), b);
    EXPECT_TRUE(deque.IsEmpty());
    EXPECT_EQ(events, (std::vector<TEvent>{{b, vnAdded}, {a, vnAdded}, {c, vnAdded},
                                           {c, vnExtracted}, {a, vnExtracted}, {b, vnRemoved}}));
    // Told after the change: the count already holds it.
    EXPECT_EQ(countsSeen, (std::vector<int>{1, 2, 3, 2, 1, 0}));
    EXPECT_EQ(t.Freed, (std::vector<bool>{false, false, false}));
    for (QObject* item : t.Items)
        delete item;
}

TEST(Deque, EmptyEndsAnswerNull)
{
    TDeque deque(true);
    int events = 0;
    deque.SetOnValueNotify([&](TDeque*, QObject*, TZelCollectionNotification) { ++events; });
    EXPECT_EQ(deque.ExtractFront(), nullptr);
    EXPECT_EQ(deque.ExtractBack(), nullptr);
    EXPECT_EQ(deque.RemoveFront(), nullptr);
    EXPECT_EQ(deque.RemoveBack(), nullptr);
    deque.Clear();
    EXPECT_EQ(events, 0);
    // Emptied by taking from the other end, both ends are consistent again.
    QObject a, b;
    TDeque plain(false);
    plain.PushBack(&a);
    plain.PushBack(&b);
    EXPECT_EQ(plain.ExtractFront(), &a);
    EXPECT_EQ(plain.ExtractBack(), &b);
    EXPECT_EQ(plain.ExtractFront(), nullptr);
    plain.PushFront(&a);
    EXPECT_EQ(plain.ExtractBack(), &a);
}

TEST(Deque, AnOwningDequeFreesWhatItRemovesButNotWhatItHandsOut)
{
    TItems t(4);
    QObject* extracted = nullptr;
    {
        TDeque deque(true);
        for (QObject* item : t.Items)
            deque.PushBack(item);
        deque.RemoveBack();                  // item 3
        extracted = deque.ExtractFront();    // item 0
        EXPECT_EQ(t.Freed, (std::vector<bool>{false, false, false, true}));
    }   // destruction clears: items 1 and 2
    EXPECT_EQ(t.Freed, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(extracted, t.Items[0]);
    delete extracted;
}

TEST(Deque, ClearRemovesFromTheFront)
{
    TItems t(3);
    TDeque deque(false);
    for (QObject* item : t.Items)
        deque.PushBack(item);
    std::vector<TEvent> events;
    deque.SetOnValueNotify([&](TDeque*, QObject* item, TZelCollectionNotification action) {
        events.push_back({item, action});
    });
    deque.Clear();
    EXPECT_EQ(events, (std::vector<TEvent>{{t.Items[0], vnRemoved}, {t.Items[1], vnRemoved}, {t.Items[2], vnRemoved}}));
    for (QObject* item : t.Items)
        delete item;
}
