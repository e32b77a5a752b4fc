#pragma once
// A doubly linked double-ended queue of objects: the task lists of the
// thread queues, where a task can be put in front of the waiting ones.
// Observers are told after each change; an owning deque frees the items it
// removes (not the ones it hands out by Extract...). Not thread-safe: its
// user locks it.

#include <QtCore/QObject>

#include <functional>

// SEAM until the object lists are merged: then these come from
// Zel.System.Collections.Common.
enum TZelCollectionNotification { vnAdded, vnRemoved, vnExtracted, vnModified, vnListModified, vnBeginUpdate, vnEndUpdate };

class TDeque;
using TDequeNotifyEvent = std::function<void(TDeque* sender, QObject* item, TZelCollectionNotification action)>;

class TDeque
{
public:
    explicit TDeque(bool ownsValues = false) : FOwnsValues(ownsValues) {}
    virtual ~TDeque();   // Clear

    TDeque(const TDeque&) = delete;
    TDeque& operator=(const TDeque&) = delete;

    void PushBack(QObject* item);
    void PushFront(QObject* item);
    // Null when empty; the item is handed out (never freed).
    QObject* ExtractFront();
    QObject* ExtractBack();
    // Null when empty; an owning deque frees the item, so the answer may be
    // used only when the deque does not own its values.
    QObject* RemoveFront();
    QObject* RemoveBack();
    void Clear();

    int Count() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    bool OwnsValues() const { return FOwnsValues; }
    void SetOnValueNotify(TDequeNotifyEvent value) { FOnValueNotify = std::move(value); }

protected:
    virtual void ValueNotify(QObject* item, TZelCollectionNotification action);

private:
    struct TDequeItem
    {
        TDequeItem* FNext = nullptr;
        TDequeItem* FPrev = nullptr;
        QObject* FData = nullptr;
    };

    QObject* UnlinkFront();
    QObject* UnlinkBack();

    TDequeItem* FFront = nullptr;
    TDequeItem* FBack = nullptr;
    int FCount = 0;
    TDequeNotifyEvent FOnValueNotify;
    bool FOwnsValues;
};
