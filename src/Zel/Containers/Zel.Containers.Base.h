#pragma once
// The abstract keyed container and its item: items are found by a text key
// that each item gives itself.

#include <QtCore/QString>

#include <functional>

class TIndexableObject
{
public:
    virtual ~TIndexableObject() = default;
    virtual QString GetIndexKey() const = 0;
};

// The callback of ForEach: the item, the caller's data, and a flag the
// callback clears to stop the walk. Member functions are bound by the caller
// (std::bind_front(&TFoo::Visit, this)).
using TIndexedForEachProc = std::function<void(TIndexableObject* Item, void* Data, bool& Continue)>;

class TIndexedContainer
{
public:
    virtual ~TIndexedContainer() = default;

    virtual int GetCount() const = 0;
    virtual void Add(TIndexableObject* Item) = 0;
    // Whether the item was found (and removed).
    virtual bool Remove(TIndexableObject* Item) = 0;
    virtual void Clear() = 0;
    // The first item added with exactly that key, or nullptr.
    virtual TIndexableObject* GetFirst(const QString& Key) const = 0;
    // The next item after Item with the same key, or nullptr.
    virtual TIndexableObject* GetNext(const TIndexableObject* Item) const = 0;
    // Visits every item; stops after the item (or slot) at which Continue is false.
    virtual void ForEach(const TIndexedForEachProc& Proc, void* Data, bool& Continue) const = 0;

    TIndexableObject* GetItem(const QString& Key) const { return GetFirst(Key); }
    TIndexableObject* operator[](const QString& Key) const { return GetFirst(Key); }
};
