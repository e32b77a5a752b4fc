/*
 * Keeps an open dataset in step with an observable object list. SetItems attaches to the list
 * while the dataset is closed, and InternalOpen observes the items once their records are loaded.
 * List notices end in ItemsChanged, which may reread one record, reread them all, or set
 * FRefreshPending for StateChanged to act on when browsing resumes. FLocked marks changes the
 * dataset makes to the list itself, and FUpdateDepth counts the DisableControls calls still to be
 * undone.
 */
#include "Zel.ObjectDataSet.Generic.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.SmartReferences.h"

#include <QtCore/QScopedValueRollback>

using namespace Qt::StringLiterals;

// Tells the dataset of its state changes (a pending refresh runs once it
// browses again).
class TDLObjectListDataSet::TStateLink : public TDataLink
{
public:
    explicit TStateLink(TDLObjectListDataSet* owner) : FOwner(owner) {}

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo&) override
    {
        if (event == deUpdateState)
            FOwner->StateChanged();
    }

private:
    TDLObjectListDataSet* FOwner;
};

TDLObjectListDataSet::TDLObjectListDataSet(QObject* owner)
    : TBaseObjectDataSet(owner), FStateLink(std::make_unique<TStateLink>(this))
{
    FStateLink->SetDataSet(this);
}

TDLObjectListDataSet::~TDLObjectListDataSet()
{
    // No exception may leave a destructor, so a failing Close is retried after the edit is
    // dropped. Closing here still reaches this class's InternalClose, which a call from the base
    // destructor would not.
    try {
        Close();
    } catch (...) {
        CancelSilently();
        try {
            Close();
        } catch (...) {
        }
    }
    UnsubscribeAll();
    if (FItems) {
        FItems->RemoveObserver(TZelCollectionNotifyEvent::Of<&TDLObjectListDataSet::ItemsChanged>(this));
        RemoveSmartReferenceObserver(TNotifyEvent::Of<&TDLObjectListDataSet::ItemsDestroyed>(this), FItems);
    }
    FStateLink.reset();
}

void TDLObjectListDataSet::CheckItems() const
{
    if (!FItems)
        throw Exception(LoadResString(u"Unassigned Items property of TDLObjectDataSet"_s));
}

TClass TDLObjectListDataSet::GetItemClass() const
{
    return FItems ? FItems->GetItemClass() : nullptr;
}

QObject* TDLObjectListDataSet::GetCurrent()
{
    if (!FItems || FItems->IsEmpty() || !Active())
        return nullptr;
    // RecNo is 1-based: record 3 is item 2. The list can be shorter than the loaded records until
    // a refresh, hence the upper bound.
    const int recNo = RecNo();
    return recNo >= 1 && recNo <= FItems->Count() ? FItems->Items(recNo - 1) : nullptr;
}

void TDLObjectListDataSet::AddItem(QObject* Item)
{
    CheckItems();
    // InternalPost stores the record itself, so the notice from this Add must not ask for a
    // refresh as well. The rollback restores the former value even if Add throws.
    const QScopedValueRollback<bool> locked(FLocked, true);
    FItems->Add(Item);
}

void TDLObjectListDataSet::InsertItem(int Index, QObject* Item)
{
    CheckItems();
    const QScopedValueRollback<bool> locked(FLocked, true);
    FItems->Insert(Index, Item);
}

void TDLObjectListDataSet::DeleteItem(int Index)
{
    CheckItems();
    const QScopedValueRollback<bool> locked(FLocked, true);
    FItems->Delete(Index);
}

QObject* TDLObjectListDataSet::GetItem(int Index)
{
    CheckItems();
    return FItems->Items(Index);
}

int TDLObjectListDataSet::GetItemCount()
{
    CheckItems();
    return int(FItems->Count());
}

void TDLObjectListDataSet::SetItems(TZelObjectListBase* Value)
{
    if (Value == FItems)
        return;
    if (Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), this);
    // The old list's vnEndUpdate will not be received once its observer is gone, so brackets still
    // open are undone now.
    EndAllUpdates();
    // Taken before FItems changes. Without a list it is nullptr, so a first list clears the fields
    // too, while setting nullptr keeps them.
    const TClass oldClass = GetItemClass();
    if (FItems) {
        FItems->RemoveObserver(TZelCollectionNotifyEvent::Of<&TDLObjectListDataSet::ItemsChanged>(this));
        RemoveSmartReferenceObserver(TNotifyEvent::Of<&TDLObjectListDataSet::ItemsDestroyed>(this), FItems);
    }
    FItems = Value;
    if (FItems) {
        FItems->AddObserver(TZelCollectionNotifyEvent::Of<&TDLObjectListDataSet::ItemsChanged>(this));
        AddSmartReferenceObserver(TNotifyEvent::Of<&TDLObjectListDataSet::ItemsDestroyed>(this), FItems);
    }
    // Fields made for another item class do not fit this one.
    if (FItems && GetItemClass() != oldClass) {
        ClearFields();
        FieldDefs().Clear();
    }
}

void TDLObjectListDataSet::Exchange(int RecNo1, int RecNo2)
{
    CheckItems();
    {
        const QScopedValueRollback<bool> locked(FLocked, true);
        FItems->Exchange(RecNo1 - 1, RecNo2 - 1);
    }
    if (!Active())
        return;
    // Both records are read again where they stand; the controls are told
    // once (a move of many rows with the controls disabled re-reads the
    // rows once when they are enabled).
    for (const int recNo : {RecNo1, RecNo2})
        if (recNo >= 1 && recNo <= Recs()->Count() && recNo <= FItems->Count()) {
            TDLRecData* stored = Recs()->GetItems(recNo - 1);
            ObjectToRecord(stored, FItems->Items(recNo - 1));
            NumberRecord(stored, recNo);
            stored->ClearModifiedFlag();
        }
    if (State() == dsBrowse)
        Resync();
    DataEvent(deDataSetChange);
}

void TDLObjectListDataSet::InternalOpen()
{
    CheckItems();
    FRefreshPending = false;
    TBaseObjectDataSet::InternalOpen();
    for (QObject* item : *FItems)
        Subscribe(item);
}

void TDLObjectListDataSet::InternalClose()
{
    UnsubscribeAll();
    TBaseObjectDataSet::InternalClose();
}

void TDLObjectListDataSet::EndAllUpdates()
{
    while (FUpdateDepth > 0) {
        --FUpdateDepth;
        EnableControls();
    }
}

void TDLObjectListDataSet::Subscribe(QObject* Item)
{
    // An item listed twice is observed once. One without INotifyPropertyChanged is followed
    // through the list's own notices alone.
    if (!Item || FObserved.contains(Item))
        return;
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(Item)) {
        notify->AddObserver(TPropertyChangedEvent::Of<&TDLObjectListDataSet::ItemPropertyChanged>(this));
        FObserved.insert(Item, QPointer<QObject>(Item));
    }
}

void TDLObjectListDataSet::Unsubscribe(QObject* Item)
{
    const auto it = FObserved.find(Item);
    if (it == FObserved.end())
        return;
    // The key may be the address of a destroyed object; the QPointer is then null and only the
    // entry is erased.
    if (QObject* alive = it.value().data())
        if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(alive))
            notify->RemoveObserver(TPropertyChangedEvent::Of<&TDLObjectListDataSet::ItemPropertyChanged>(this));
    FObserved.erase(it);
}

void TDLObjectListDataSet::UnsubscribeAll()
{
    // A copy of the keys, since Unsubscribe erases from FObserved during the loop.
    const QList<QObject*> items = FObserved.keys();
    for (QObject* item : items)
        Unsubscribe(item);
}

void TDLObjectListDataSet::ItemsChanged(QObject*, QObject* Item, TZelCollectionNotification Action)
{
    // Subscriptions and depth are updated before the FLocked test below, so they stay right for
    // changes the dataset makes itself.
    switch (Action) {
    case vnAdded:
        if (Active())
            Subscribe(Item);
        break;
    case vnRemoved: case vnExtracted:
        Unsubscribe(Item);
        break;
    case vnBeginUpdate:
        ++FUpdateDepth;
        DisableControls();
        break;
    case vnEndUpdate:
        // An end without a counted begin, as when the list was set inside a bracket, must not
        // enable the controls.
        if (FUpdateDepth > 0) {
            --FUpdateDepth;
            EnableControls();
        }
        break;
    default:
        break;
    }
    if (FLocked || !Active())
        return;
    // A hundred additions in a bracket read nothing here; vnEndUpdate passes this test and, while
    // browsing, rereads the records.
    if (FUpdateDepth > 0 && (Action == vnAdded || Action == vnRemoved || Action == vnExtracted))
        return;
    if (State() != dsBrowse)
        FRefreshPending = true;
    else if (Action == vnModified && Item)
        RefreshItem(Item);
    else
        RefreshRecords();
}

void TDLObjectListDataSet::ItemPropertyChanged(QObject* Sender, const QString&)
{
    // RecordToObject's writes to an observed item can arrive here too, but State() is still dsEdit
    // then, so they cause no reread.
    if (Active() && State() == dsBrowse)
        RefreshItem(Sender);
}

void TDLObjectListDataSet::StateChanged()
{
    if (!FRefreshPending || FLocked || !Active() || State() != dsBrowse)
        return;
    // Cleared first, so a state change during the refresh does not start another.
    FRefreshPending = false;
    RefreshRecords();
}

void TDLObjectListDataSet::ItemsDestroyed(QObject* Obj)
{
    if (Obj != FItems || !FItems)
        return;
    EndAllUpdates();
    // Its items are gone with it: nothing of them is read or unsubscribed.
    FObserved.clear();
    // The edit has no object left to go to. FItems is cleared before Close so that closing does
    // not reach the dying list.
    CancelSilently();
    FItems = nullptr;
    Close();
}
