/*
 * Turns the system's file associations into a list of ticked and unticked extensions and writes
 * the user's changes back. Refresh stores what the system maps in FFileExtensions and builds the
 * items from it and the default extensions. Apply compares each item with that stored state, so a
 * Refresh has to come first: without it every ticked item counts as new and no unticked one is
 * dropped.
 */
#include "Korvane.FileAssociations.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileTypes.h"
#include "Korvane.Tools.h"
#include "Zel.AppFolders.h"
#include "Zel.System.Classes.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TFileAssociation::TFileAssociation(QObject* parent) : TNotifyPropertyChanged(parent) {}

void TFileAssociation::SetSelected(bool value)
{
    SetPropertyValue(FSelected, value, u"Selected"_s);
}

void TFileAssociation::SetExtension(const QString& value)
{
    SetPropertyValue(FExtension, value, u"Extension"_s);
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
    // With ownership on, overwriting a slot would free an item that still has to be placed further
    // down, so it stays off until every slot is set.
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
    // Differing counts have returned already, leaving both orders alone; from here on both lists
    // are reordered, whatever the answer.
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

void TFileAssociationList::Refresh()
{
    GetAssociatedExtensions(FFileExtensions, FileAssociationProgID, GetProgramPath());
    TStringList candidates;
    candidates.SetSorted(true);
    // Letter case is ignored here too, so a mapped ".DB" and a default ".db" give one item, not
    // two.
    candidates.SetIgnoreDuplicates(true);
    candidates.SetCaseSensitive(false);
    for (const QString& extension : std::as_const(FFileExtensions))
        candidates.Add(extension);
    if (const TStringList* defaults = KorvaneBaseSettings()->GetDefaultDBExtensions())
        for (const QString& extension : defaults->Lines())
            candidates.Add(extension);
    BeginUpdate();
    Clear();
    for (const QString& extension : candidates.Lines()) {
        auto* item = new TFileAssociation();
        item->SetExtension(extension);
        item->SetSelected(FFileExtensions.contains(extension, Qt::CaseInsensitive));
        Add(item);
    }
    EndUpdate();
}

void TFileAssociationList::Apply()
{
    const QString program = GetProgramPath();
    bool anySelected = false;
    TFileTypeBatch batch;   // the system's caches are refreshed once
    for (const TFileAssociation* item : *this) {
        // Only a difference leads to a write: ticked but not known is registered, unticked but
        // known is dropped.
        const bool known = FFileExtensions.contains(item->Extension(), Qt::CaseInsensitive);
        if (item->Selected()) {
            anySelected = true;
            if (!known)
                RegisterFileType(item->Extension(), FileAssociationProgID, u"SQLite Database"_s,
                                 u"korvane"_s, QuoteExecArgument(program));
        } else if (known) {
            UnregisterFileType(item->Extension(), FileAssociationProgID);
        }
    }
    if (!anySelected)
        DeleteFileType(FileAssociationProgID);
    // Reads the state back, so that a second Apply compares with what is mapped now.
    Refresh();
}

ZEL_REGISTER_CLASS(TFileAssociation)
ZEL_REGISTER_CLASS(TFileAssociationList)
