/*
 * Holds the state that tree-view adapters share and passes changes on by three routes: collection
 * notices go to the observer list, node events to one handler each, and selection changes become a
 * property notice. An event without a handler is silently dropped.
 */
#include "Zel.UI.TreeViewAdapter.h"

using namespace Qt::StringLiterals;

TTreeViewAdapter::TTreeViewAdapter(QObject* parent)
    : TNotifyPropertyChanged(parent), FSelection(new TZelObjectList<QObject>(false, this))
{
    FSelection->AddObserver(TZelCollectionNotifyEvent::Of<&TTreeViewAdapter::SelectionChanged>(this));
}

TTreeViewAdapter::~TTreeViewAdapter()
{
    // Detached before the list is deleted, so nothing it announces while going away can reach this
    // half-destroyed adapter.
    FSelection->RemoveObserver(TZelCollectionNotifyEvent::Of<&TTreeViewAdapter::SelectionChanged>(this));
    delete FSelection;   // the selected objects belong to the model
}

void TTreeViewAdapter::AddObserver(const TZelCollectionNotifyEvent& Event)
{
    FObservers.append(Event);
}

void TTreeViewAdapter::RemoveObserver(const TZelCollectionNotifyEvent& Event)
{
    FObservers.removeOne(Event);
}

void TTreeViewAdapter::NotifyObservers(QObject* Item, TZelCollectionNotification Action)
{
    // Walks a copy, because an observer may add or remove registrations while it is called; such
    // changes count from the next notice on.
    const QList<TZelCollectionNotifyEvent> observers = FObservers;
    for (const TZelCollectionNotifyEvent& observer : observers)
        observer(this, Item, Action);
}

void TTreeViewAdapter::DoTextChange(QObject* Item)
{
    if (FOnTextChange)
        FOnTextChange(this, Item);
}

void TTreeViewAdapter::DoPaintNow(QObject* Item)
{
    if (FOnPaintNow)
        FOnPaintNow(this, Item);
}

void TTreeViewAdapter::DoChildrenListed(QObject* Item)
{
    if (FOnChildrenListed)
        FOnChildrenListed(this, Item);
}

void TTreeViewAdapter::SelectionChanged(QObject*, QObject*, TZelCollectionNotification Action)
{
    if (Action != vnBeginUpdate && Action != vnEndUpdate)
        NotifyPropertyChanged(u"Selection"_s);
}

ZEL_REGISTER_CLASS(TTreeViewAdapter, ITreeViewAdapter)
