/*
 * Checks the order, the notifications and the ownership rules of the double-ended queue. TItems
 * makes objects that note their own destruction, and TObserver logs each notification with the
 * count at that moment. Together they show the difference between extracting, which hands an item
 * over, and removing, which frees it if the deque owns its items. Items that are extracted or held
 * by a non-owning deque must be deleted by the test itself.
 */
#include "Zel.System.Deque.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TSeen
{
    QObject* Item;
    TZelCollectionNotification Action;
    // Lets EXPECT_EQ compare whole event lists, including their order.
    bool operator==(const TSeen&) const = default;
};

// GoogleTest finds this by its name and parameter type and uses it to print events when a
// comparison fails.
void PrintTo(const TSeen& e, std::ostream* os)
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
            // The lambda keeps the address of this object, so it must neither move nor be
            // destroyed while one of its items is alive.
            QObject::connect(item, &QObject::destroyed, [this, i] { Freed[i] = true; });
            Items.push_back(item);
            Freed.push_back(false);
        }
    }
    // Plain pointers that are not freed here; after a deletion the entry still holds the old
    // address and may be compared but not followed.
    std::vector<QObject*> Items;
    std::vector<bool> Freed;
};

// Records what the deque tells its observer.
struct TObserver
{
    std::vector<TSeen> Events;
    std::vector<int> CountsSeen;
    const TDeque* Expected = nullptr;
    bool SenderRight = true;

    void Notify(QObject* sender, QObject* item, TZelCollectionNotification action)
    {
        // Stays false after one wrong sender, so a single check at the end covers the whole run.
        SenderRight = SenderRight && sender == Expected;
        Events.push_back({item, action});
        // Read inside the callback, which shows whether the deque had already changed when it told
        // its observer.
        CountsSeen.push_back(static_cast<TDeque*>(sender)->Count());
    }

    void Watch(TDeque& deque)
    {
        Expected = &deque;
        // The observer is bound by its address and has to stay in place for as long as the deque
        // can notify it.
        deque.SetOnValueNotify(TZelCollectionNotifyEvent::Of<&TObserver::Notify>(this));
    }
};

} // namespace

TEST(Deque, BothEndsInOrderWithNotificationsAfterEachChange)
{
    TItems t(3);
    QObject* a = t.Items[0];
    QObject* b = t.Items[1];
    QObject* c = t.Items[2];
    TDeque deque(false);
    TObserver observer;
    observer.Watch(deque);
    deque.PushBack(b);
    deque.PushFront(a);
    deque.PushBack(c);
    EXPECT_EQ(deque.Count(), 3);
    EXPECT_EQ(deque.ExtractBack(), c);
    EXPECT_EQ(deque.ExtractFront(), a);
    // Removing from a non-owning deque reports vnRemoved but leaves the object alive, which the
    // Freed flags confirm below.
    EXPECT_EQ(deque.RemoveFront(), b);
    EXPECT_TRUE(deque.IsEmpty());
    EXPECT_EQ(observer.Events, (std::vector<TSeen>{{b, vnAdded}, {a, vnAdded}, {c, vnAdded},
                                                    {c, vnExtracted}, {a, vnExtracted}, {b, vnRemoved}}));
    // Told after the change: the count already holds it.
    EXPECT_EQ(observer.CountsSeen, (std::vector<int>{1, 2, 3, 2, 1, 0}));
    EXPECT_TRUE(observer.SenderRight);
    EXPECT_EQ(t.Freed, (std::vector<bool>{false, false, false}));
    for (QObject* item : t.Items)
        delete item;
}

TEST(Deque, EmptyEndsAnswerNull)
{
    TDeque deque(true);
    TObserver observer;
    observer.Watch(deque);
    EXPECT_EQ(deque.ExtractFront(), nullptr);
    EXPECT_EQ(deque.ExtractBack(), nullptr);
    EXPECT_EQ(deque.RemoveFront(), nullptr);
    EXPECT_EQ(deque.RemoveBack(), nullptr);
    deque.Clear();
    EXPECT_TRUE(observer.Events.empty());
    // Emptied by taking from the other end, both ends are consistent again.
    QObject a, b;
    TDeque plain(false);
    plain.PushBack(&a);
    plain.PushBack(&b);
    EXPECT_EQ(plain.ExtractFront(), &a);
    EXPECT_EQ(plain.ExtractBack(), &b);
    // One item was taken from each end, so both ends must now know that the deque is empty. If one
    // still pointed at an old item, this call or the push after it would reach that item.
    EXPECT_EQ(plain.ExtractFront(), nullptr);
    plain.PushFront(&a);
    EXPECT_EQ(plain.ExtractBack(), &a);
}

TEST(Deque, AnOwningDequeFreesWhatItRemovesButNotWhatItHandsOut)
{
    TItems t(4);
    // Declared outside the block because the item must outlive the deque it came from.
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
    // The deque gave this item up when it was extracted, so deleting it here frees it once.
    delete extracted;
}

TEST(Deque, ClearRemovesFromTheFront)
{
    TItems t(3);
    TDeque deque(false);
    for (QObject* item : t.Items)
        deque.PushBack(item);
    // Attached after the pushes, so the list holds nothing but the removals made by Clear.
    TObserver observer;
    observer.Watch(deque);
    deque.Clear();
    EXPECT_EQ(observer.Events, (std::vector<TSeen>{{t.Items[0], vnRemoved}, {t.Items[1], vnRemoved}, {t.Items[2], vnRemoved}}));
    for (QObject* item : t.Items)
        delete item;
}
