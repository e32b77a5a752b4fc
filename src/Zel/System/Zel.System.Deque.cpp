/*
 * Keeps QObject pointers in a chain of heap nodes with a pointer to each end. The Unlink methods
 * only repair the chain and the count; the public methods add the empty check and then report
 * through ValueNotify, where owned items are also freed. Both end pointers are null exactly when
 * the deque is empty.
 */
#include "Zel.System.Deque.h"

TDeque::~TDeque()
{
    // Not virtual dispatch here: a descendant's ValueNotify is gone already.
    Clear();
}

void TDeque::PushBack(QObject* item)
{
    auto* node = new TDequeItem{nullptr, FBack, item};
    if (FBack)
        FBack->FNext = node;
    else
        FFront = node;
    FBack = node;
    ++FCount;
    // Told last, so an observer sees the new item already linked and counted.
    ValueNotify(item, vnAdded);
}

void TDeque::PushFront(QObject* item)
{
    auto* node = new TDequeItem{FFront, nullptr, item};
    if (FFront)
        FFront->FPrev = node;
    else
        FBack = node;
    FFront = node;
    ++FCount;
    ValueNotify(item, vnAdded);
}

// The deque must not be empty; callers check that first.
QObject* TDeque::UnlinkFront()
{
    TDequeItem* node = FFront;
    FFront = node->FNext;
    if (FFront)
        FFront->FPrev = nullptr;
    else
        FBack = nullptr;
    QObject* item = node->FData;
    delete node;
    --FCount;
    return item;
}

QObject* TDeque::UnlinkBack()
{
    TDequeItem* node = FBack;
    FBack = node->FPrev;
    if (FBack)
        FBack->FNext = nullptr;
    else
        FFront = nullptr;
    QObject* item = node->FData;
    delete node;
    --FCount;
    return item;
}

QObject* TDeque::ExtractFront()
{
    if (!FFront)
        return nullptr;
    QObject* item = UnlinkFront();
    ValueNotify(item, vnExtracted);
    return item;
}

QObject* TDeque::ExtractBack()
{
    if (!FBack)
        return nullptr;
    QObject* item = UnlinkBack();
    ValueNotify(item, vnExtracted);
    return item;
}

QObject* TDeque::RemoveFront()
{
    if (!FFront)
        return nullptr;
    QObject* item = UnlinkFront();
    ValueNotify(item, vnRemoved);
    return item;
}

QObject* TDeque::RemoveBack()
{
    if (!FBack)
        return nullptr;
    QObject* item = UnlinkBack();
    ValueNotify(item, vnRemoved);
    return item;
}

void TDeque::Clear()
{
    // Looks at the front anew each round, so items an observer pushes meanwhile are removed too.
    while (FFront)
        RemoveFront();
}

void TDeque::ValueNotify(QObject* item, TZelCollectionNotification action)
{
    if (FOnValueNotify)
        FOnValueNotify(this, item, action);
    // Freed only after the observer has run, so the observer still gets a live object. Extracted
    // items are left to the caller.
    if (action == vnRemoved && FOwnsValues)
        delete item;
}
