/*
 * Checks a hash container that keeps items with equal keys side by side, and a simple stack. Both
 * come in an owning and a borrowing form, and most of the ownership checks rest on one shared
 * counter of living TKeyed objects. A test that reads the counter sets it to zero first and then
 * compares it after each step that should or should not delete.
 */
#include "Zel.Containers.Hash.h"

#include "Zel.Containers.LIFO.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Raised by the constructor and lowered by the destructor of TKeyed, so a leak or an early
// deletion shows up as a wrong number.
int alive = 0;

class TKeyed : public TIndexableObject
{
public:
    TKeyed(const QString& key, int tag) : Tag(tag), FKey(key) { ++alive; }
    ~TKeyed() override { --alive; }
    QString GetIndexKey() const override { return FKey; }
    int Tag;

private:
    QString FKey;
};

} // namespace

// The slot depends on the level as well as on the key: the shift is 2 at level 0 and 8 at level 3.
// For ab at level 3 the first letter is moved out of the low byte, 0x6100 ^ 0x62 = 0x6162, and the
// slot is 0x62.
TEST(HashContainer, SlotOfAKey)
{
    const struct { QString key; int level; int slot; } cases[] = {
        {QString(), 0, 0},
        {u"a"_s, 0, 0x61},
        {u"ab"_s, 0, ((0x61 << 2) ^ 0x62) & 0xFF},   // 0x186 ^ 0x62
        {u"ab"_s, 3, ((0x61 << 8) ^ 0x62) & 0xFF},
        // A rotation carries the high bits round: 0x8000 rotated by 2 is 0x0002.
        {QString(QChar(0x8000)) + QChar(0x0001), 0, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(THashNode::Slot(c.key, c.level), c.slot);
    }
}

TEST(HashContainer, EqualKeysAreAllKeptInOrder)
{
    THashContainer container;
    auto* first = new TKeyed(u"a"_s, 1);
    auto* other = new TKeyed(u"b"_s, 2);
    auto* second = new TKeyed(u"a"_s, 3);
    container.Add(first);
    // An item of another key is put in between, and GetNext must pass from first to second without
    // meeting it.
    container.Add(other);
    container.Add(second);
    EXPECT_EQ(container.GetCount(), 3);
    EXPECT_EQ(container.GetFirst(u"a"_s), first);
    EXPECT_EQ(container[u"b"_s], other);
    EXPECT_EQ(container.GetNext(first), second);
    EXPECT_EQ(container.GetNext(second), nullptr);
    EXPECT_EQ(container.GetNext(nullptr), nullptr);
    EXPECT_EQ(container.GetFirst(u"A"_s), nullptr);   // letter case counts
}

TEST(HashContainer, LookupOfAnUnknownKeyMakesNoNodes)
{
    THashContainer container;
    container.Add(new TKeyed(u"a"_s, 1));
    // The number of child nodes is compared before and after, because a search that built its path
    // on the way would still return the right answer.
    const int before = container.Root().ChildCount();
    EXPECT_EQ(container.GetFirst(u"zz"_s), nullptr);
    // Lives on the stack and is never added, so Remove must refuse it and must not delete it.
    TKeyed stranger(u"zz"_s, 0);
    EXPECT_FALSE(container.Remove(&stranger));
    EXPECT_EQ(container.GetNext(&stranger), nullptr);
    EXPECT_EQ(container.Root().ChildCount(), before);
    EXPECT_EQ(container.GetCount(), 1);
}

TEST(HashContainer, RemoveAndClearDeleteOwnedItems)
{
    alive = 0;
    {
        THashContainer container;
        auto* a = new TKeyed(u"a"_s, 1);
        container.Add(a);
        container.Add(new TKeyed(u"b"_s, 2));
        container.Add(new TKeyed(u"c"_s, 3));
        EXPECT_TRUE(container.Remove(a));
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(container.GetCount(), 2);
        container.Clear();
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(container.GetCount(), 0);
        EXPECT_EQ(container.GetFirst(u"b"_s), nullptr);
        // Left inside on purpose, so that the destructor has something to free.
        container.Add(new TKeyed(u"d"_s, 4));
    }
    EXPECT_EQ(alive, 0);   // destruction frees the rest

    // With false the container only borrows: neither Remove nor its destruction may delete this
    // local object, so it is still the one alive at the end.
    TKeyed kept(u"k"_s, 5);
    {
        THashContainer borrowing(false);
        borrowing.Add(&kept);
        EXPECT_TRUE(borrowing.Remove(&kept));
        borrowing.Add(&kept);
    }
    EXPECT_EQ(alive, 1);
}

TEST(HashContainer, ForEachVisitsAllUntilTheCallbackStops)
{
    THashContainer container;
    for (int i = 0; i < 20; ++i)
        container.Add(new TKeyed(QString::number(i), i));
    // A stop after 100 is never reached with 20 items, so that case is the full walk.
    const struct { int stopAfter; int visited; } cases[] = {{1, 1}, {5, 5}, {100, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        int visited = 0;
        int sum = 0;
        bool go = true;
        container.ForEach(
            [&](TIndexableObject* item, void* data, bool& cont) {
                ++visited;
                sum += static_cast<TKeyed*>(item)->Tag;
                *static_cast<int*>(data) += 1;
                if (visited == c.stopAfter)
                    cont = false;
            },
            &sum, go);
        EXPECT_EQ(visited, c.visited);
        if (c.visited == 20) {
            // The tags 0 to 19 add up to 190. The data pointer leads to the same sum and adds one
            // per item, which makes 210. The sum of a stopped walk would depend on which items
            // came first, so it is not checked.
            EXPECT_EQ(sum, 190 + 20);   // every tag, and the data counter once per item
        }
    }
}

TEST(LIFO, LastInFirstOut)
{
    alive = 0;
    TLIFO<TKeyed> stack;
    EXPECT_TRUE(stack.Empty());
    // An empty stack answers null to Pop and Peek alike.
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(stack.Peek(), nullptr);
    TKeyed a(u"a"_s, 1), b(u"b"_s, 2);
    stack.Push(&a);
    stack.Push(&b);
    EXPECT_EQ(stack.Count(), 2);
    EXPECT_EQ(stack.Peek(), &b);
    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Pop(), &a);
    EXPECT_TRUE(stack.Empty());

    stack.Push(&a);
    stack.Clear();   // not owning: a stays
    EXPECT_EQ(alive, 2);

    {
        TLIFO<TKeyed> owning(true);
        owning.Push(new TKeyed(u"x"_s, 0));
        owning.Push(new TKeyed(u"y"_s, 0));
        std::unique_ptr<TKeyed> popped(owning.Pop());   // Pop never deletes
        // These are a, b, x and the popped y, which now belongs to the unique_ptr.
        EXPECT_EQ(alive, 4);
        owning.Push(new TKeyed(u"z"_s, 0));
        owning.Clear();
        // Clear deletes x and z, but not y, which had left the stack before.
        EXPECT_EQ(alive, 3);
        owning.Push(new TKeyed(u"w"_s, 0));
    }
    // At the end of the block y goes with its unique_ptr and w with the owning stack; a and b
    // remain.
    EXPECT_EQ(alive, 2);
}
