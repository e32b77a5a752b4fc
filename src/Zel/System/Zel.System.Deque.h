#pragma once
// A doubly linked double-ended queue of objects: the task lists of the
// thread queues, where a task can be put in front of the waiting ones.
// Observers are told after each change; an owning deque frees the items it
// removes (not the ones it hands out by Extract...). Not thread-safe: its
// user locks it.

#include "Zel.System.Collections.Common.h"

#include <QtCore/QObject>

// A QObject only so that observers get it as their sender, like the lists'.
class TDeque : public QObject
{
public:
    explicit TDeque(bool ownsValues = false) : FOwnsValues(ownsValues) {}
    ~TDeque() override;   // Clear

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
    void SetOnValueNotify(TZelCollectionNotifyEvent value) { FOnValueNotify = std::move(value); }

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
    TZelCollectionNotifyEvent FOnValueNotify;
    bool FOwnsValues;
};
