#include "Zel.System.Collections.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.System.Rtti.h"

TZelObjectListBase::TZelObjectListBase(QObject* parent)
    : QObject(parent), FItemClass(&QObject::staticMetaObject)
{
}

TZelObjectListBase::TZelObjectListBase(bool AOwnsObjects, QObject* parent)
    : TZelObjectListBase(parent)
{
    FOwnsObjects = AOwnsObjects;
}

TZelObjectListBase::~TZelObjectListBase()
{
    FObservers.clear();
    // The items keep no destruction watch on the list (it observes them as
    // their owner): one that outlives it, because the list let go of its
    // items for a moment, loses the list's handler here.
    if (FObservesItems && !FOwnsObjects) {
        const auto handler = TPropertyChangedEvent::Of<&TZelObjectListBase::ItemPropertyChanged>(this);
        for (QObject* item : std::as_const(FItems))
            if (LivenessState(item) == TLivenessState::lsAlive)
                if (auto* observable = qobject_cast<TNotifyPropertyChanged*>(item))
                    observable->RemoveObserver(handler);
    }
    while (!FItems.isEmpty())
        DeleteItem(FItems.takeLast());
}

void TZelObjectListBase::DeleteItem(QObject* item) const
{
    if (FOwnsObjects)
        delete item;
}

void TZelObjectListBase::SetItems(qsizetype index, QObject* item)
{
    QObject* old = FItems.at(index);
    FItems[index] = item;
    if (old != item)
        DeleteItem(old);
}

qsizetype TZelObjectListBase::IndexOf(const QObject* item) const
{
    return FItems.indexOf(const_cast<QObject*>(item));
}

void TZelObjectListBase::AddObserver(const TZelCollectionNotifyEvent& Observer)
{
    if (Observer && !FObservers.contains(Observer))
        FObservers.append(Observer);
}

void TZelObjectListBase::RemoveObserver(const TZelCollectionNotifyEvent& Observer)
{
    FObservers.removeAll(Observer);
}

qsizetype TZelObjectListBase::Add(QObject* Item)
{
    FItems.append(Item);
    const qsizetype index = FItems.size() - 1;
    CollectionChanged(Item, vnAdded);
    return index;
}

void TZelObjectListBase::Insert(qsizetype Index, QObject* Item)
{
    FItems.insert(Index, Item);
    CollectionChanged(Item, vnAdded);
}

void TZelObjectListBase::ItemLeaving(QObject* Item, TZelCollectionNotification Action)
{
    struct TLeaving
    {
        TLeaving() { ++FItemsLeaving; }
        ~TLeaving() { --FItemsLeaving; }
    } leaving;
    CollectionChanged(Item, Action);
}

QObject* TZelObjectListBase::Extract(QObject* Item)
{
    ItemLeaving(Item, vnExtracted);
    const qsizetype i = IndexOf(Item);
    if (i < 0)
        return nullptr;
    FItems.removeAt(i);
    return Item;
}

qsizetype TZelObjectListBase::Remove(QObject* Item)
{
    ItemLeaving(Item, vnRemoved);
    const qsizetype i = IndexOf(Item);
    if (i >= 0) {
        FItems.removeAt(i);
        DeleteItem(Item);
    }
    return i;
}

void TZelObjectListBase::Delete(qsizetype Index)
{
    QObject* item = FItems.at(Index);
    ItemLeaving(item, vnRemoved);
    FItems.removeAt(Index);
    DeleteItem(item);
    CollectionChanged(nullptr, vnListModified);
}

void TZelObjectListBase::Exchange(qsizetype Index1, qsizetype Index2)
{
    FItems.swapItemsAt(Index1, Index2);
    CollectionChanged(nullptr, vnListModified);
}

void TZelObjectListBase::Clear()
{
    TListUpdateScope update(*this);
    while (!FItems.isEmpty())
        Delete(FItems.size() - 1);
}

void TZelObjectListBase::CopyFrom(const TZelObjectListBase& Source)
{
    if (&Source == this)   // clearing first would lose every item
        return;
    TListUpdateScope update(*this);
    Clear();
    FOwnsObjects = Source.FOwnsObjects;
    for (QObject* item : Source.FItems) {
        if (FOwnsObjects && item) {
            // A list that refuses an item (a duplicate) leaves it with the
            // caller; once added, the list owns it even if an observer throws.
            QObject* clone = CloneObject(item).release();
            if (Add(clone) < 0)
                delete clone;
        } else
            Add(item);
    }
}

void TZelObjectListBase::CopyProperties(const QObject* Source)
{
    const auto* list = qobject_cast<const TZelObjectListBase*>(Source);
    if (!list)
        throw EInvalidCast();
    CopyFrom(*list);
}

TZelObjectListBase* TZelObjectListBase::NewEmptyList() const
{
    return new TZelObjectListBase();
}

void TZelObjectListBase::BeginUpdate()
{
    if (FUpdateLock == 0) {
        FUpdateCount = 0;
        CollectionChanged(nullptr, vnBeginUpdate);
    }
    ++FUpdateLock;
}

void TZelObjectListBase::EndUpdate()
{
    if (FUpdateLock < 1)
        return;
    if (--FUpdateLock > 0)
        return;
    if (FUpdateCount > 0) {
        CollectionChanged(nullptr, vnListModified);
        FUpdateCount = 0;
    }
    CollectionChanged(nullptr, vnEndUpdate);
}

void TZelObjectListBase::CollectionChanged(QObject* Item, TZelCollectionNotification Action)
{
    // An item leaving the list is no longer observed, also while the list
    // does not own its items for a moment: no handler of the list outlives
    // it on an item (they keep no destruction watch on it).
    const bool leaving = Action == vnRemoved || Action == vnExtracted;
    if ((FOwnsObjects && Action == vnAdded) || (FObservesItems && leaving)) {
        if (auto* observable = qobject_cast<TNotifyPropertyChanged*>(Item)) {
            const auto handler = TPropertyChangedEvent::Of<&TZelObjectListBase::ItemPropertyChanged>(this);
            if (Action == vnAdded) {
                // The list frees its items before it goes, or lets go of
                // them first: no destruction watch on it is needed.
                FObservesItems = true;
                observable->AddOwnerObserver(handler);
            } else {
                observable->RemoveObserver(handler);
            }
        }
    }
    if (FUpdateLock == 0 || Action == vnAdded || Action == vnRemoved || Action == vnExtracted) {
        // Observers added during the walk wait for the next change; one
        // removed during it is not called, since each call reads the live list.
        const qsizetype count = FObservers.size();
        for (qsizetype i = 0; i < count && i < FObservers.size(); ++i) {
            const TZelCollectionNotifyEvent observer = FObservers.at(i);
            observer(this, Item, Action);
        }
    }
    if (FUpdateLock > 0)
        ++FUpdateCount;
}

void TZelObjectListBase::ItemPropertyChanged(QObject* Sender, const QString& PropertyName)
{
    CollectionChanged(Sender, vnModified);
}

ZEL_REGISTER_CLASS(TZelObjectListBase, IObjectList, ICopyProperties)
