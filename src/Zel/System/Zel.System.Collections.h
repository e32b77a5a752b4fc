#pragma once
// Owning object lists with observers: the collection type of every model.
// A list owns its items by default (deletes them when they are deleted,
// removed, replaced, cleared or when the list goes; never when extracted);
// items of an owning list have no QObject parent. Observers are told of every
// change with a change kind; changes between BeginUpdate and EndUpdate are
// batched into one vnListModified; property changes of owned
// TNotifyPropertyChanged items arrive as vnModified.
// One thread at a time (not locked), in practice the main thread.

#include "Zel.System.Classes.h"
#include "Zel.System.Cloneable.h"
#include "Zel.System.Collections.Common.h"
#include "Zel.System.ObjectList.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <iterator>

class TZelObjectListBase : public QObject, public IObjectList, public ICopyProperties
{
    Q_OBJECT

public:
    explicit TZelObjectListBase(QObject* parent = nullptr);
    explicit TZelObjectListBase(bool AOwnsObjects, QObject* parent = nullptr);
    // Deletes owned items from the last to the first; no observer is told.
    ~TZelObjectListBase() override;

    bool OwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }

    qsizetype Count() const { return FItems.size(); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    QObject* Items(qsizetype index) const { return FItems.at(index); }
    // Replaces the reference (deleting the replaced item when owning); no
    // observer is told.
    void SetItems(qsizetype index, QObject* item);
    qsizetype IndexOf(const QObject* item) const;
    bool Contains(const QObject* item) const { return IndexOf(item) >= 0; }
    QList<QObject*>::const_iterator begin() const { return FItems.cbegin(); }
    QList<QObject*>::const_iterator end() const { return FItems.cend(); }

    void AddObserver(const TZelCollectionNotifyEvent& Observer);
    void RemoveObserver(const TZelCollectionNotifyEvent& Observer);

    // vnAdded after appending; returns the new index.
    qsizetype Add(QObject* Item) override;
    void Insert(qsizetype Index, QObject* Item);
    // vnExtracted first, then takes the first occurrence out without deleting
    // it; nullptr when absent.
    QObject* Extract(QObject* Item);
    // vnRemoved first (also when Item is absent), then removes the first
    // occurrence (deleting it when owning); its former index, or -1.
    qsizetype Remove(QObject* Item);
    // vnRemoved, delete, then vnListModified.
    void Delete(qsizetype Index) override;
    // Above zero on this thread while a list tells that an item is about to
    // leave it (vnRemoved, vnExtracted): the item is still in the list then,
    // so what is made from the list's items is not what will stay.
    static int ItemsLeaving() { return FItemsLeaving; }
    // Swaps two items, then vnListModified.
    void Exchange(qsizetype Index1, qsizetype Index2);
    // Inside one update: Delete from the last item to the first.
    void Clear() override;
    // Clear, take Source's OwnsObjects, then add clones of Source's items
    // (CloneObject) when owning, else the same objects; one update.
    void CopyFrom(const TZelObjectListBase& Source);

    void BeginUpdate();
    // Without an open update nothing happens; the outermost one sends
    // vnListModified when anything changed, then vnEndUpdate.
    void EndUpdate();
    int UpdateLock() const { return FUpdateLock; }

    // The class of the items (QObject unless set): tools that make new items
    // for the list create instances of it.
    virtual TClass GetItemClass() const { return FItemClass; }
    virtual void SetItemClass(TClass value) { FItemClass = value; }

    // CopyFrom of Source, which must be a TZelObjectListBase (EInvalidCast otherwise).
    void CopyProperties(const QObject* Source) override;

    // A new empty list of the same C++ type (a typed list gives a typed list),
    // for cloning a list whose class has no registered meta-object of its own.
    virtual TZelObjectListBase* NewEmptyList() const;

    // IObjectList
    void SetItem(qsizetype Index, QObject* Item) override { SetItems(Index, Item); }
    QObject* GetItem(qsizetype Index) const override { return Items(Index); }
    qsizetype GetCount() const override { return Count(); }

protected:
    virtual void CollectionChanged(QObject* Item, TZelCollectionNotification Action);
    virtual void ItemPropertyChanged(QObject* Sender, const QString& PropertyName);

    TClass FItemClass;

private:
    void DeleteItem(QObject* item) const;

    QList<QObject*> FItems;
    bool FOwnsObjects = true;
    bool FObservesItems = false;   // some item was observed as owned
    QList<TZelCollectionNotifyEvent> FObservers;
    static inline thread_local int FItemsLeaving = 0;
    // Tells that Item is about to leave the list.
    void ItemLeaving(QObject* Item, TZelCollectionNotification Action);
    int FUpdateLock = 0;
    int FUpdateCount = 0;
};

// Opens an update bracket and closes it however the scope is left.
class TListUpdateScope
{
public:
    explicit TListUpdateScope(TZelObjectListBase& list) : FList(list) { FList.BeginUpdate(); }
    ~TListUpdateScope() { FList.EndUpdate(); }
    TListUpdateScope(const TListUpdateScope&) = delete;
    TListUpdateScope& operator=(const TListUpdateScope&) = delete;

private:
    TZelObjectListBase& FList;
};

// The typed list. Its item class is T unless set to a class derived from T;
// any other class is ignored.
template<class T>
class TZelObjectList : public TZelObjectListBase
{
public:
    explicit TZelObjectList(QObject* parent = nullptr) : TZelObjectListBase(parent)
    {
        FItemClass = &T::staticMetaObject;
    }
    explicit TZelObjectList(bool AOwnsObjects, QObject* parent = nullptr)
        : TZelObjectListBase(AOwnsObjects, parent)
    {
        FItemClass = &T::staticMetaObject;
    }

    T* Items(qsizetype index) const { return static_cast<T*>(TZelObjectListBase::Items(index)); }
    T* operator[](qsizetype index) const { return Items(index); }
    void SetItems(qsizetype index, T* item) { TZelObjectListBase::SetItems(index, item); }
    qsizetype Add(T* item) { return TZelObjectListBase::Add(item); }
    void Insert(qsizetype index, T* item) { TZelObjectListBase::Insert(index, item); }
    T* Extract(T* item) { return static_cast<T*>(TZelObjectListBase::Extract(item)); }
    qsizetype Remove(T* item) { return TZelObjectListBase::Remove(item); }

    void SetItemClass(TClass value) override
    {
        if (InheritsFrom(value, &T::staticMetaObject))
            TZelObjectListBase::SetItemClass(value);
    }

    TZelObjectListBase* NewEmptyList() const override { return new TZelObjectList<T>(); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T**;
        using reference = T*;
        explicit const_iterator(QList<QObject*>::const_iterator it) : FIt(it) {}
        T* operator*() const { return static_cast<T*>(*FIt); }
        const_iterator& operator++() { ++FIt; return *this; }
        const_iterator operator++(int) { const_iterator c = *this; ++FIt; return c; }
        bool operator==(const const_iterator& o) const { return FIt == o.FIt; }
    private:
        QList<QObject*>::const_iterator FIt;
    };
    const_iterator begin() const { return const_iterator(TZelObjectListBase::begin()); }
    const_iterator end() const { return const_iterator(TZelObjectListBase::end()); }
};
