/*
 * Describes a menu as a flat list of items, where the tree exists only through each item's
 * ParentName. The public add methods go through AddItem, which insists that a named parent is
 * already in the list, so menus are declared from the top down. Names are looked up without regard
 * to letter case.
 */
#include "Zel.UI.Menus.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

TZelMenuItem::TZelMenuItem(QObject* parent) : TNotifyPropertyChanged(parent)
{
}

void TZelMenuItem::SetName(const QString& Value)
{
    SetPropertyValue(FName, Value, u"Name"_s);
}

void TZelMenuItem::SetParentName(const QString& Value)
{
    SetPropertyValue(FParentName, Value, u"ParentName"_s);
}

void TZelMenuItem::SetActionName(const QString& Value)
{
    SetPropertyValue(FActionName, Value, u"ActionName"_s);
}

void TZelMenuItem::SetDefaultCaption(const QString& Value)
{
    SetPropertyValue(FDefaultCaption, Value, u"DefaultCaption"_s);
    // Replaces any caption set earlier, so a caption of its own has to be set after the default
    // one.
    SetCaption(Value);
}

void TZelMenuItem::SetImageName(const QString& Value)
{
    SetPropertyValue(FImageName, Value, u"ImageName"_s);
}

void TZelMenuItem::SetCaption(const QString& Value)
{
    SetPropertyValue(FCaption, Value, u"Caption"_s);
}

void TZelMenuItem::SetIsSeparator(bool Value)
{
    SetPropertyValue(FIsSeparator, Value, u"IsSeparator"_s);
}

void TZelMenuItem::SetIsSubItem(bool Value)
{
    SetPropertyValue(FIsSubItem, Value, u"IsSubItem"_s);
}

TZelMenu::TZelMenu(QObject* parent) : TZelObjectList<TZelMenuItem>(parent)
{
}

void TZelMenu::CheckParent(const QString& ParentName) const
{
    // An empty parent name means the top level. It is tested first because a lookup of the empty
    // name would find a separator, if there is one.
    if (!ParentName.isEmpty() && !GetItemByName(ParentName))
        throw EAssertionFailed(LoadResString(u"Menu parent not declared: "_s) + ParentName, "Zel.UI.Menus");
}

TZelMenuItem* TZelMenu::AddItem(const QString& Name, const QString& ParentName, const QString& ActionName,
                                const QString& DefaultCaption, const QString& ImageName, bool IsSeparator, bool IsSubItem)
{
    // Checked before the item is created, so a missing parent throws with nothing allocated and
    // the list unchanged.
    CheckParent(ParentName);
    auto* item = new TZelMenuItem;
    item->SetName(Name);
    item->SetParentName(ParentName);
    item->SetActionName(ActionName);
    item->SetDefaultCaption(DefaultCaption);
    item->SetImageName(ImageName);
    item->SetIsSeparator(IsSeparator);
    item->SetIsSubItem(IsSubItem);
    // Names the base class to reach its Add; the Add of this class takes the texts of an item. The
    // item is complete by now, so the list receives it with its properties set.
    TZelObjectList<TZelMenuItem>::Add(item);
    return item;
}

TZelMenuItem* TZelMenu::Add(const QString& Name, const QString& ParentName, const QString& ActionName,
                            const QString& DefaultCaption, const QString& ImageName)
{
    return AddItem(Name, ParentName, ActionName, DefaultCaption, ImageName, false, false);
}

TZelMenuItem* TZelMenu::AddSeparator(const QString& ParentName)
{
    // Separators have no name, so no item can name one as its parent.
    return AddItem(QString(), ParentName, QString(), QString(), QString(), true, false);
}

TZelMenuItem* TZelMenu::AddSubItem(const QString& Name, const QString& ParentName, const QString& DefaultCaption,
                                   const QString& ImageName)
{
    // A sub item carries no action name, as it stands for a nested menu.
    return AddItem(Name, ParentName, QString(), DefaultCaption, ImageName, false, true);
}

// Counts direct children only, separators included. If File holds Open, a separator and Recent,
// and Recent holds one item, File has 3. An empty name counts the top level.
int TZelMenu::ChildCount(const QString& Name) const
{
    int n = 0;
    for (const TZelMenuItem* item : *this)
        if (item->ParentName().compare(Name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

TZelMenuItem* TZelMenu::GetItemByName(const QString& Name) const
{
    // Adding does not check for duplicate names; the first item in list order wins.
    for (TZelMenuItem* item : *this)
        if (item->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

ZEL_REGISTER_CLASS(TZelMenuItem)
ZEL_REGISTER_CLASS(TZelMenu)
