#pragma once
// What a tree view asks of the objects it shows: the root, each node's
// children, text, name and icon name, the selection, and notices of changes.
// The schema tree's adapter implements it over the schema model.

#include "Zel.System.Collections.Common.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

class QObject;
class TZelObjectListBase;

// (Sender, Item): a node whose caption changed, or that must be painted now,
// or whose children are known ahead of the rest of its model.
using TTextChangeEvent = TEvent<QObject*, QObject*>;

class ITreeViewAdapter : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{BF55511F-FF60-4DC9-984D-7A6D7C99296C}")
    virtual QObject* GetRoot() const = 0;
    virtual void SetRoot(QObject* Value) = 0;
    virtual QString GetText(QObject* Item) const = 0;
    virtual QString GetName(QObject* Item) const = 0;
    virtual QString GetIconName(QObject* Item) const = 0;
    virtual QObject* GetItem(QObject* Parent, int Index) const = 0;
    virtual int GetItemCount(QObject* Parent) const = 0;
    virtual TZelObjectListBase* GetSelection() const = 0;
    virtual void AddObserver(const TZelCollectionNotifyEvent& Event) = 0;
    virtual void RemoveObserver(const TZelCollectionNotifyEvent& Event) = 0;
    virtual TTextChangeEvent GetOnTextChange() const = 0;
    virtual void SetOnTextChange(const TTextChangeEvent& Value) = 0;
    virtual TTextChangeEvent GetOnPaintNow() const = 0;
    virtual void SetOnPaintNow(const TTextChangeEvent& Value) = 0;
    // Item's children can be shown while the model behind them is still
    // being read; the full change notice follows when it is done. A view
    // shows them where they stand, moving no focus, selection or scroll.
    virtual TTextChangeEvent GetOnChildrenListed() const = 0;
    virtual void SetOnChildrenListed(const TTextChangeEvent& Value) = 0;
};
