#pragma once
// The object dataset over one of the program's observable object lists.
// The dataset follows the list's notices: an item's change (vnModified, or
// its own property notice) reads that record again while browsing; other
// changes read every record; what arrives while a record is edited waits
// until the edit is posted or cancelled. Inside the list's update bracket
// the controls stay disabled and additions and removals cause nothing by
// themselves. The dataset never owns the list or its items; a list that is
// destroyed while set is forgotten (the dataset closes first).
// The dataset's thread (the UI thread).

#include "Zel.ObjectDataSet.h"
#include "Zel.System.Collections.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

class TDLObjectListDataSet : public TBaseObjectDataSet
{
    Q_OBJECT

public:
    explicit TDLObjectListDataSet(QObject* owner = nullptr);
    ~TDLObjectListDataSet() override;

    TZelObjectListBase* Items() const { return FItems; }

    QObject* GetCurrent() override;
    TClass GetItemClass() const override;
    // The list decides the item class: nothing.
    void SetItemClass(TClass) override {}
    void AddItem(QObject* Item) override;
    void InsertItem(int Index, QObject* Item) override;
    void DeleteItem(int Index) override;
    QObject* GetItem(int Index) override;
    int GetItemCount() override;
    // Only while closed; nothing for the current list.
    void SetItems(TZelObjectListBase* Value) override;
    TZelObjectListBase* GetItems() const override { return FItems; }
    // Swaps the objects of two records (1-based) and shows them swapped.
    void Exchange(int RecNo1, int RecNo2) override;

    // Open update brackets of the list (each disabled the controls once).
    int UpdateDepth() const { return FUpdateDepth; }

protected:
    void InternalOpen() override;
    void InternalClose() override;

private:
    class TStateLink;
    void CheckItems() const;
    void EndAllUpdates();
    void ItemsChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void ItemPropertyChanged(QObject* Sender, const QString& PropertyName);
    void ItemsDestroyed(QObject* Obj);
    void StateChanged();
    void Subscribe(QObject* Item);
    void Unsubscribe(QObject* Item);
    void UnsubscribeAll();

    TZelObjectListBase* FItems = nullptr;
    bool FLocked = false;
    bool FRefreshPending = false;
    int FUpdateDepth = 0;
    // The items whose property notices the dataset observes.
    QHash<QObject*, QPointer<QObject>> FObserved;
    std::unique_ptr<TStateLink> FStateLink;
};

// The dataset over a list of T (T a QObject descendant).
template<class T>
class TDLObjectDataSet : public TDLObjectListDataSet
{
public:
    using TDLObjectListDataSet::TDLObjectListDataSet;

    TZelObjectList<T>* TypedItems() const { return static_cast<TZelObjectList<T>*>(Items()); }
    using TDLObjectListDataSet::SetItems;
    T* Current() { return static_cast<T*>(GetCurrent()); }
};
