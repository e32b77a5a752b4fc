#pragma once
// The base of the kinds that offer choices: Items are the choices (for an
// enumeration its value names in order, for a text property the texts
// written into it), DisplayValues the texts shown for them position by
// position (it may be shorter than Items). An item made from an enumeration
// or a set keeps its ordinal (ItemValue). OnRefreshItems, when set, reloads
// Items on demand. It claims no property itself.

#include "Zel.ObjectEditor.ViewModel.h"

class TStringList;

// Reloads the entry's Items.
using TRefreshItemsEvent = TEvent<TProperty*>;

class TBaseListProperty : public TProperty
{
    Q_OBJECT
    Q_PROPERTY(TStringList* DisplayValues READ DisplayValues WRITE SetDisplayValues)
    Q_PROPERTY(TStringList* Items READ Items WRITE SetItems)

public:
    Q_INVOKABLE TBaseListProperty();
    static bool HandlesProperty(const QMetaProperty&) { return false; }

    TStringList* DisplayValues() const { return FDisplayValues; }
    // Copies the lines of Value.
    void SetDisplayValues(TStringList* Value);
    TStringList* Items() const { return FItems; }
    void SetItems(TStringList* Value);
    // The display value at Index when there is one, else the item.
    QString GetDisplayValue(qsizetype Index) const;
    // The ordinal kept for the item at Index (its position when none was kept).
    qint64 ItemValue(qsizetype Index) const;

    TRefreshItemsEvent OnRefreshItems;

protected:
    // Clears Items and their ordinals.
    void ClearItems();
    void AddItem(const QString& Name, qint64 Value);

private:
    TStringList* FDisplayValues;
    TStringList* FItems;
    QList<qint64> FItemValues;
};
