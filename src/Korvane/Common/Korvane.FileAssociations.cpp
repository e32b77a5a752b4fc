#include "Korvane.FileAssociations.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TFileAssociation::TFileAssociation(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TFileAssociation::SetSelected(bool value)
{
    if (FSelected == value)
        return;
    FSelected = value;
    NotifyPropertyChanged(u"Selected"_s);
}

void TFileAssociation::SetExtension(const QString& value)
{
    if (FExtension == value)
        return;
    FExtension = value;
    NotifyPropertyChanged(u"Extension"_s);
}

TFileAssociationList::TFileAssociationList(QObject* parent) : TZelObjectList<TFileAssociation>(parent) {}

void TFileAssociationList::Sort()
{
    QList<TFileAssociation*> items;
    for (TFileAssociation* a : *this)
        items.append(a);
    std::stable_sort(items.begin(), items.end(), [](const TFileAssociation* a, const TFileAssociation* b) {
        const int c = a->Extension().compare(b->Extension(), Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return a->Selected() && !b->Selected();
    });
    // Re-seat the references in the new order without deleting any item.
    const bool owns = OwnsObjects();
    SetOwnsObjects(false);
    BeginUpdate();
    for (qsizetype i = 0; i < items.size(); ++i)
        SetItems(i, items[i]);
    SetOwnsObjects(owns);
    EndUpdate();
}

bool TFileAssociationList::SameAs(TFileAssociationList* Source)
{
    if (!Source || Count() != Source->Count())
        return false;
    Sort();
    Source->Sort();
    for (qsizetype i = 0; i < Count(); ++i) {
        const TFileAssociation* a = Items(i);
        const TFileAssociation* b = Source->Items(i);
        if (a->Extension().compare(b->Extension(), Qt::CaseInsensitive) != 0 || a->Selected() != b->Selected())
            return false;
    }
    return true;
}

ZEL_REGISTER_CLASS(TFileAssociation)
ZEL_REGISTER_CLASS(TFileAssociationList)
