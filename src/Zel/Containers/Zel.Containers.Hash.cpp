/*
 * Stores objects and finds them by text key. The container passes the key down with each keyed
 * call; every hash node works out its own slot from the whole key and hands the call to that
 * child, until a list node compares full keys, since different keys can share all four slots. Add
 * is the one call that makes nodes, so a lookup that meets an empty slot ends there. An item must
 * keep its key while it is held, because Remove and GetNext find its slots from the key it gives
 * at that moment.
 */
#include "Zel.Containers.Hash.h"

#include <algorithm>

// --- list node -----------------------------------------------------------------

TIndexableObject* TListNode::GetFirst(const QString& Key) const
{
    for (TIndexableObject* item : FList)
        if (item->GetIndexKey() == Key)
            return item;
    return nullptr;
}

TIndexableObject* TListNode::GetNext(const QString& Key, const TIndexableObject* Item) const
{
    // The search resumes behind Item, so items with equal keys come out in the order they were
    // added. An Item that is not in this list makes it start at the front.
    const auto at = std::find(FList.begin(), FList.end(), Item);
    for (auto it = at == FList.end() ? FList.begin() : at + 1; it != FList.end(); ++it)
        if ((*it)->GetIndexKey() == Key)
            return *it;
    return nullptr;
}

void TListNode::Add(TIndexableObject* Item, const QString& /*Key*/)
{
    FList.push_back(Item);
}

bool TListNode::Remove(TIndexableObject* Item, const QString& /*Key*/)
{
    const auto it = std::find(FList.begin(), FList.end(), Item);
    if (it == FList.end())
        return false;
    FList.erase(it);
    if (FOwnsObjects)
        delete Item;
    return true;
}

void TListNode::Clear()
{
    // The list is emptied before the first delete, so an item's destructor that reaches back into
    // this node finds none of the items being deleted.
    std::vector<TIndexableObject*> items;
    items.swap(FList);
    if (FOwnsObjects)
        for (TIndexableObject* item : items)
            delete item;
}

void TListNode::ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const
{
    // Proc must not add or remove items of this list, as that would invalidate the running loop.
    // Continue is tested only after a call, so the first item is visited even when it comes in
    // false.
    for (TIndexableObject* item : FList) {
        Proc(item, Data, Continue);
        if (!Continue)
            return;
    }
}

// --- hash node -----------------------------------------------------------------

int THashNode::Slot(const QString& key, int level)
{
    // For "AB" (0x41, 0x42) level 0 rotates by 2: 0x41 becomes 0x104, and exclusive or with 0x42
    // gives 0x146, so slot 0x46. Level 1 rotates by 4, giving 0x452 and slot 0x52. A one-character
    // key has the same slot at every level.
    const int shift = 2 * (level + 1);
    uint16_t v = 0;
    for (const QChar c : key) {
        v = static_cast<uint16_t>((v << shift) | (v >> (16 - shift)));
        v ^= c.unicode();
    }
    return v & 0xFF;
}

TIndexableObject* THashNode::GetFirst(const QString& Key) const
{
    const auto& child = FItemLists[Slot(Key, FLevel)];
    return child ? child->GetFirst(Key) : nullptr;
}

TIndexableObject* THashNode::GetNext(const QString& Key, const TIndexableObject* Item) const
{
    const auto& child = FItemLists[Slot(Key, FLevel)];
    return child ? child->GetNext(Key, Item) : nullptr;
}

void THashNode::Add(TIndexableObject* Item, const QString& Key)
{
    auto& child = FItemLists[Slot(Key, FLevel)];
    if (!child) {
        if (FLevel < 3)
            child = std::make_unique<THashNode>(FLevel + 1, FOwnsObjects);
        else
            child = std::make_unique<TListNode>(FOwnsObjects);
    }
    child->Add(Item, Key);
}

bool THashNode::Remove(TIndexableObject* Item, const QString& Key)
{
    const auto& child = FItemLists[Slot(Key, FLevel)];
    return child && child->Remove(Item, Key);
}

void THashNode::Clear()
{
    // Dropping a child runs its destructor, and the list nodes at the bottom delete their items
    // there if they own them.
    for (auto& child : FItemLists)
        child.reset();
}

void THashNode::ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const
{
    // Items come in slot order, so only those in the same list node keep the order in which they
    // were added.
    for (const auto& child : FItemLists) {
        if (!child)
            continue;
        child->ForEach(Proc, Data, Continue);
        if (!Continue)
            return;
    }
}

int THashNode::ChildCount() const
{
    return static_cast<int>(std::count_if(FItemLists.begin(), FItemLists.end(),
                                          [](const auto& c) { return c != nullptr; }));
}

// --- container -----------------------------------------------------------------

THashContainer::THashContainer(bool ownsObjects) : FHashList(std::make_unique<THashNode>(0, ownsObjects)) {}

THashContainer::~THashContainer()
{
    FHashList->Clear();
}

void THashContainer::Add(TIndexableObject* Item)
{
    // Item must not be null, since its key is read here without a test.
    FHashList->Add(Item, Item->GetIndexKey());
    ++FCount;
}

bool THashContainer::Remove(TIndexableObject* Item)
{
    if (!Item)
        return false;
    // The key is read before the item may be deleted.
    const QString key = Item->GetIndexKey();
    if (!FHashList->Remove(Item, key))
        return false;
    --FCount;
    return true;
}

void THashContainer::Clear()
{
    FHashList->Clear();
    FCount = 0;
}

TIndexableObject* THashContainer::GetFirst(const QString& Key) const
{
    return FHashList->GetFirst(Key);
}

TIndexableObject* THashContainer::GetNext(const TIndexableObject* Item) const
{
    return Item ? FHashList->GetNext(Item->GetIndexKey(), Item) : nullptr;
}

void THashContainer::ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const
{
    FHashList->ForEach(Proc, Data, Continue);
}
