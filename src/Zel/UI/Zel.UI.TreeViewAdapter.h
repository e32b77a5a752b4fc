#pragma once
// The base of tree-view adapters: the selection (a list that does not own
// the model's objects), the collection observers and the three node events.
// Navigation and texts are the subclass's, over its own model; it passes its
// model's changes on with NotifyObservers, DoTextChange, DoPaintNow and
// DoChildrenListed.
// A change of the selection's items notifies "Selection" (the update bracket
// itself notifies nothing). Owned by its view; main thread.

#include "Zel.System.Collections.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.UI.TreeViewAdapter.Intf.h"

#include <QtCore/QList>

class TTreeViewAdapter : public TNotifyPropertyChanged, public ITreeViewAdapter
{
    Q_OBJECT
    Q_PROPERTY(QObject* Root READ GetRoot WRITE SetRoot)
    Q_PROPERTY(TZelObjectListBase* Selection READ GetSelection)

public:
    explicit TTreeViewAdapter(QObject* parent = nullptr);
    ~TTreeViewAdapter() override;

    TZelObjectListBase* GetSelection() const override { return FSelection; }
    // The same observer may be added twice and is then called twice.
    void AddObserver(const TZelCollectionNotifyEvent& Event) override;
    // Removes the first equal registration.
    void RemoveObserver(const TZelCollectionNotifyEvent& Event) override;
    using TNotifyPropertyChanged::AddObserver;
    using TNotifyPropertyChanged::RemoveObserver;
    // Every observer in registration order, with the adapter as sender.
    void NotifyObservers(QObject* Item, TZelCollectionNotification Action);

    TTextChangeEvent GetOnTextChange() const override { return FOnTextChange; }
    void SetOnTextChange(const TTextChangeEvent& Value) override { FOnTextChange = Value; }
    TTextChangeEvent GetOnPaintNow() const override { return FOnPaintNow; }
    void SetOnPaintNow(const TTextChangeEvent& Value) override { FOnPaintNow = Value; }
    TTextChangeEvent GetOnChildrenListed() const override { return FOnChildrenListed; }
    void SetOnChildrenListed(const TTextChangeEvent& Value) override { FOnChildrenListed = Value; }

    virtual void DoTextChange(QObject* Item);
    virtual void DoPaintNow(QObject* Item);
    virtual void DoChildrenListed(QObject* Item);

private:
    void SelectionChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);

    TZelObjectList<QObject>* FSelection;
    QList<TZelCollectionNotifyEvent> FObservers;
    TTextChangeEvent FOnTextChange;
    TTextChangeEvent FOnPaintNow;
    TTextChangeEvent FOnChildrenListed;
};
