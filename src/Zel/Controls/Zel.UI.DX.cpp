/*
 * Turns declarative action lists and menus into Qt actions, menu bars, toolbars, popup menus and
 * recent lists. CreateBars first refills the form's platform actions, because the menu and toolbar
 * builders look them up by name and fail on an unknown one. Each entry then becomes a TBarItem
 * that copies its action's state and passes clicks back to it. The bar manager and the action list
 * are children of the form found by object name, so separate calls share them. Pictures go into
 * five parallel lists of the manager under one common index.
 */
#include "Zel.UI.DX.h"

#include "Zel.Binding.Events.h"

#include "Zel.Binding.Properties.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.SkinPainters.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.UI.DX";

[[noreturn]] void Fail(const QString& text)
{
    throw EAssertionFailed(text, kUnit);
}

// Keeps the names of repeated fills apart: for a popup "pm", the first two fills name an entry
// "Copy" as "pm_101_Copy" and "pm_102_Copy".
int& PopupCounter()
{
    static int counter = 100;
    return counter;
}

QPointer<QObject>& SettingsOverride()
{
    static auto* settings = new QPointer<QObject>();   // lives for the whole run
    return *settings;
}

// Kept apart from the pointer because a QPointer turns null when its object dies. While this is
// set, a destroyed override yields nullptr instead of falling back to the service.
bool SettingsOverridden = false;

// The entry named Name (letter case ignored) among the actions of
// Container, searched into sub-menus.
QAction* FindLink(const QList<QAction*>& Links, const QString& Name)
{
    for (QAction* a : Links) {
        if (a->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return a;
        if (QMenu* sub = a->menu())
            if (QAction* found = FindLink(sub->actions(), Name))
                return found;
    }
    return nullptr;
}

// An empty name is allowed and gives nullptr, meaning an entry without action; a name that is
// given but not in the list is a building error.
TPlatformAction* RequireAction(TPlatformActionList* List, const QString& ActionName)
{
    if (ActionName.isEmpty())
        return nullptr;
    TPlatformAction* action = List->Find(ActionName);
    if (!action)
        Fail(LoadResString(u"Action not found: "_s) + ActionName);
    return action;
}

// The item's own image name wins; otherwise the name comes from the declared action, since the
// platform action holds only an index. An item with neither gets an empty string, which
// LoadBarItemImage skips.
QString ItemImageName(TZelActionList* Actions, const TZelMenuItem* Item, const TPlatformAction* Action)
{
    if (!Item->ImageName().isEmpty() || !Action)
        return Item->ImageName();
    const TZelAction* source = Actions->GetItemByName(Item->ActionName());
    return source ? source->ImageName() : QString();
}

void RequireName(const TZelMenuItem* Item)
{
    if (Item->Name().isEmpty())
        Fail(LoadResString(u"Menu item without a name"_s));
}

// Every item but the separators, in list order, each required to have a
// name; startsGroup is set for the item right after a separator.
void ForEachItem(TZelMenu* Menu, const std::function<void(TZelMenuItem*, bool)>& Body)
{
    bool afterSeparator = false;
    for (TZelMenuItem* item : *Menu) {
        if (item->IsSeparator()) {
            afterSeparator = true;
            continue;
        }
        RequireName(item);
        // The flag is cleared as it is handed over, so it reaches one item only. Several
        // separators in a row count as one, and a separator at the end of the list has no effect.
        Body(item, std::exchange(afterSeparator, false));
    }
}

QPixmap ListPixmap(const TImageList& List, int Index)
{
    return QPixmap::fromImage(List.GetBitmap(Index));
}

} // namespace

// --- TPlatformAction ---------------------------------------------------------------

TPlatformAction::TPlatformAction(QObject* parent) : QAction(parent)
{
    // OnExecute is tested when the action fires, not here, so it can be assigned after
    // construction, as FillActionList does.
    connect(this, &QAction::triggered, this, [this] {
        if (OnExecute)
            OnExecute(this);
    });
}

int TPlatformAction::ShortCut() const
{
    // Only the first key combination of a sequence is returned, as key and modifiers in one int:
    // Ctrl+O is 0x04000000 + 0x4F = 0x0400004F. 0 stands for no shortcut, in SetShortCut too.
    return shortcut().isEmpty() ? 0 : shortcut()[0].toCombined();
}

void TPlatformAction::SetShortCut(int Value)
{
    setShortcut(Value ? QKeySequence(QKeyCombination::fromCombined(Value)) : QKeySequence());
}

// --- TPlatformActionList ---------------------------------------------------------------

TPlatformActionList::TPlatformActionList(QObject* parent)
    : QObject(parent), FImages(SmallIconSize(), SmallIconSize())
{
}

QList<TPlatformAction*> TPlatformActionList::Actions() const
{
    return findChildren<TPlatformAction*>(QString(), Qt::FindDirectChildrenOnly);
}

TPlatformAction* TPlatformActionList::Find(const QString& Name) const
{
    for (TPlatformAction* a : Actions())
        if (a->objectName().compare(Name, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void TPlatformActionList::Clear()
{
    qDeleteAll(Actions());
    FImages.Clear();
}

// --- TBarItem ---------------------------------------------------------------

TBarItem::TBarItem(QObject* parent) : QAction(parent) {}

void TBarItem::SetAction(TPlatformAction* Action, bool TakesHint, bool InMenu)
{
    FAction = Action;
    FTakesHint = TakesHint;
    FInMenu = InMenu;
    if (!Action)
        return;
    // QAction emits changed for text, enabling, visibility, tool tip and shortcut alike, so one
    // slot copies them all. The direct call to Follow below takes over the state the action
    // already has.
    connect(Action, &QAction::changed, this, &TBarItem::Follow);
    connect(this, &QAction::triggered, Action, [a = QPointer(Action)] {
        if (a)
            a->trigger();
    });
    Follow();
}

void TBarItem::SetCaption(const QString& Value)
{
    // Nothing resets this flag, so from here on the action's text is ignored, even when the
    // caption given is empty. Enabling, visibility and the tool tip still follow the action.
    FOwnCaption = true;
    FCaption = Value;
    ShowText();
}

void TBarItem::Follow()
{
    if (!FAction)
        return;
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    if (FTakesHint)
        setToolTip(FAction->toolTip());
    ShowText();
}

void TBarItem::ShowText()
{
    QString text = FOwnCaption || !FAction ? FCaption : FAction->text();
    // Qt menus show what follows a tab in the shortcut column, so "Open" becomes "Open", a tab and
    // "Ctrl+O". The tab is added to an own caption too, and FCaption itself stays without it.
    // Toolbar buttons pass InMenu as false and get the bare text.
    if (FInMenu && FAction && !FAction->shortcut().isEmpty())
        text += u'\t' + FAction->shortcut().toString(QKeySequence::NativeText);
    setText(text);
}

// --- TBarManager ---------------------------------------------------------------

TBarManager::TBarManager(QWidget* Owner) : QObject(Owner), FOwner(Owner)
{
    setObjectName(u"BarManager"_s);
    SizeImageLists(SmallIconSize(), LargeIconSize());
}

void TBarManager::SizeImageLists(int Small, int Large)
{
    // The lists are replaced, not resized, so this belongs before any image is loaded; an
    // ImageIndex handed out earlier would no longer match them.
    FImages = TImageList(Small, Small);
    FDisabledImages = TImageList(Small, Small);
    FHotImages = TImageList(Small, Small);
    FLargeImages = TImageList(Large, Large);
    FLargeDisabledImages = TImageList(Large, Large);
}

QIcon TBarManager::Icon(int ImageIndex) const
{
    QIcon icon;
    // Only the small normal list is checked, which relies on the five lists growing together. An
    // ImageIndex of -1, the default of an item without picture, gives an empty icon.
    if (ImageIndex < 0 || ImageIndex >= FImages.Count())
        return icon;
    icon.addPixmap(ListPixmap(FImages, ImageIndex), QIcon::Normal);
    icon.addPixmap(ListPixmap(FDisabledImages, ImageIndex), QIcon::Disabled);
    icon.addPixmap(ListPixmap(FHotImages, ImageIndex), QIcon::Active);
    const QPixmap large = ListPixmap(FLargeImages, ImageIndex);
    icon.addPixmap(large, QIcon::Normal);
    icon.addPixmap(ListPixmap(FLargeDisabledImages, ImageIndex), QIcon::Disabled);
    icon.addPixmap(large, QIcon::Active);
    return icon;
}

void TBarManager::SetLargeIcons(bool Value)
{
    // Compared before the member is overwritten. The bars get their size even when the value is
    // the same, but the event fires only on a real change and after the bars are resized, so its
    // handler sees the finished state.
    const bool changed = FLargeIcons != Value;
    FLargeIcons = Value;
    const int size = Value ? FLargeImages.Width() : FImages.Width();
    for (const QPointer<QToolBar>& bar : std::as_const(FBars))
        if (bar)
            bar->setIconSize(QSize(size, size));
    if (changed && OnLargeIconsChange)
        OnLargeIconsChange(this);
}

void TBarManager::SetShowHint(bool Value)
{
    FShowHint = Value;
    // Reaches the menus that exist now, at any depth; menus built later read ShowHint when they
    // are made.
    for (QMenu* menu : FOwner->findChildren<QMenu*>())
        menu->setToolTipsVisible(Value);
}

void TBarManager::AddBar(QToolBar* Bar)
{
    FBars.append(Bar);
    const int size = FLargeIcons ? FLargeImages.Width() : FImages.Width();
    Bar->setIconSize(QSize(size, size));
}

void TBarManager::BeginUpdate()
{
    // Calls may nest: only the outermost pair switches repainting, so each BeginUpdate needs its
    // EndUpdate or the form stays frozen.
    if (FUpdateCount++ == 0)
        FOwner->setUpdatesEnabled(false);
}

void TBarManager::EndUpdate()
{
    if (--FUpdateCount == 0)
        FOwner->setUpdatesEnabled(true);
}

namespace {

// Ends the update in its destructor, because the builders can throw through Fail halfway and the
// form must repaint again even then.
struct TUpdateBracket
{
    TBarManager* Manager;
    explicit TUpdateBracket(TBarManager* m) : Manager(m) { m->BeginUpdate(); }
    ~TUpdateBracket() { Manager->EndUpdate(); }
};

} // namespace

TBarManager* GetOrCreateBarManager(QWidget* Owner)
{
    // Searches direct children only, so a manager that belongs to a form nested inside Owner is
    // not taken for this one. The constructor sets the name that this search depends on.
    if (auto* m = Owner->findChild<TBarManager*>(u"BarManager"_s, Qt::FindDirectChildrenOnly))
        return m;
    return new TBarManager(Owner);
}

TPlatformActionList* GetOrCreateActionList(QWidget* Owner)
{
    if (auto* l = Owner->findChild<TPlatformActionList*>(u"MainActions"_s, Qt::FindDirectChildrenOnly))
        return l;
    auto* list = new TPlatformActionList(Owner);
    list->setObjectName(u"MainActions"_s);
    return list;
}

void SetBarSettingsObject(QObject* Settings)
{
    // Passing nullptr clears the override as well, and BarSettingsObject asks the service again.
    SettingsOverride() = Settings;
    SettingsOverridden = Settings != nullptr;
}

QObject* BarSettingsObject()
{
    if (SettingsOverridden)
        return SettingsOverride();
    // A cross-cast from the interface to the QObject side of the same object; the result is
    // nullptr when there is no service or it is not a QObject, and callers test for that.
    return dynamic_cast<QObject*>(FindService<IUISettings>().get());
}

// --- building ---------------------------------------------------------------

void FillActionList(TZelActionList* Actions, TPlatformActionList* List, QWidget* Owner)
{
    // Bindings go before Clear frees the actions, so that none is left pointing at a deleted
    // target. Bar items made for the old actions hold them through QPointer and simply stop
    // following.
    for (TPlatformAction* old : List->Actions())
        PropertyBinding().RemoveBindingsForObject(old);
    List->Clear();
    TImageTools tools;
    for (TZelAction* source : *Actions) {
        auto* action = new TPlatformAction(List);
        action->setObjectName(source->Name());
        if (!source->ImageName().isEmpty()) {
            action->ImageIndex = tools.AddImageToImageList(List->Images(), source->ImageName(), itNormal);
            action->setIcon(QIcon(ListPixmap(List->Images(), action->ImageIndex)));
        }
        // The event is assigned once, whereas the five properties below are bound and keep
        // following the source.
        action->OnExecute = source->OnExecute();
        // the shortcut works while the form is shown, wherever the focus is
        action->setShortcutContext(Qt::WindowShortcut);
        // A shortcut is only active while its action belongs to a widget of the window, so the
        // action is added to the form itself and works without any menu or toolbar showing it.
        Owner->addAction(action);
        PropertyBinding().Add(source, u"Caption"_s, action, u"Caption"_s);
        PropertyBinding().Add(source, u"ToolTip"_s, action, u"Hint"_s);
        PropertyBinding().Add(source, u"Enabled"_s, action, u"enabled"_s);
        PropertyBinding().Add(source, u"Visible"_s, action, u"visible"_s);
        PropertyBinding().Add(source, u"Shortcut"_s, action, u"ShortCut"_s);
    }
}

void CreateBars(TZelActionList* Actions, TZelMenu* MainMenu, TZelMenu* ToolbarMenu, QWidget* Owner)
{
    TBarManager* manager = GetOrCreateBarManager(Owner);
    auto settings = FindService<IUISettings>();
    QObject* source = BarSettingsObject();
    const QVariant large = source ? source->property("LargeToolbarIcons") : QVariant();
    // The settings object's property is preferred. Without such an object or property the variant
    // is invalid and the service is asked instead; with no service either, the icons are small.
    manager->SetLargeIcons(large.isValid() ? large.toBool() : settings && settings->GetLargeToolbarIcons());
    FillActionList(Actions, GetOrCreateActionList(Owner), Owner);
    CreateMainMenuBar(Actions, MainMenu, Owner);
    CreateToolbars(Actions, ToolbarMenu, Owner);
}

void CreateMainMenuBar(TZelActionList* Actions, TZelMenu* MainMenu, QWidget* Owner)
{
    TBarManager* manager = GetOrCreateBarManager(Owner);
    TUpdateBracket bracket(manager);
    auto* bar = new QMenuBar(Owner);
    bar->setObjectName(u"bar_MainMenu"_s);
    bar->setWindowTitle(LoadResString(u"Main Menu"_s));
    // Keeps the bar inside the window on platforms that would otherwise move it to the system's
    // menu bar.
    bar->setNativeMenuBar(false);
    // A main window has its own place for the bar and other forms take it through their layout;
    // with neither, it stays a plain child of Owner.
    if (auto* window = qobject_cast<QMainWindow*>(Owner))
        window->setMenuBar(bar);
    else if (QLayout* layout = Owner->layout())
        layout->setMenuBar(bar);
    manager->SetMainMenuBar(bar);
    AddMenuItems(Actions, MainMenu, bar, Owner, u"bar_MainMenu"_s);
}

void AddMenuItems(TZelActionList* Actions, TZelMenu* Menu, QWidget* Container, QWidget* Owner, const QString& Prefix)
{
    TBarManager* manager = GetOrCreateBarManager(Owner);
    TPlatformActionList* list = GetOrCreateActionList(Owner);
    // Entries are built in list order, and a child finds its parent by the name built from Prefix:
    // for "bar_MainMenu" and parent "File" it looks for "bar_MainMenu_File". A parent must
    // therefore come before its children. An item whose parent is not found, or has no sub-menu,
    // is left out without an error.
    ForEachItem(Menu, [&](TZelMenuItem* item, bool startsGroup) {
        QWidget* parent = Container;
        if (!item->ParentName().isEmpty()) {
            QAction* link = FindLink(Container->actions(), Prefix + u'_' + item->ParentName());
            if (!link || !link->menu())
                return;
            parent = link->menu();
        }
        // Having children is enough to become a sub-menu, even when the item is not declared as
        // one. The menu must exist now, because the children are attached to it later in the same
        // loop.
        const bool isSub = item->IsSubItem() || Menu->ChildCount(item->Name()) > 0;
        TPlatformAction* action = RequireAction(list, item->ActionName());
        auto* entry = new TBarItem(parent);
        entry->setObjectName(Prefix + u'_' + item->Name());
        if (isSub) {
            // QAction::setMenu does not take ownership, so the sub-menu is given the containing
            // widget as its parent.
            auto* sub = new QMenu(parent);
            sub->setObjectName(entry->objectName() + u"_menu"_s);
            sub->setToolTipsVisible(manager->ShowHint());
            entry->setMenu(sub);
        }
        entry->SetAction(action, true, true);   // a menu shows its entries' tool tips as its buttons do
        // Runs after SetAction, replacing the action's text with the item's own. An item without
        // action has its caption bound instead, so later changes of the item reach the entry.
        if (!item->Caption().isEmpty() && action)
            entry->SetCaption(item->Caption());
        if (!action)
            PropertyBinding().Add(item, u"Caption"_s, entry, u"Caption"_s);
        LoadBarItemImage(*manager, entry, ItemImageName(Actions, item, action));
        // The separator goes into the same container as the entry, directly before it, and is
        // dropped when that container is still empty, so no menu opens with a line.
        if (startsGroup && !parent->actions().isEmpty())
        {
            auto* separator = new QAction(parent);
            separator->setSeparator(true);
            parent->addAction(separator);
        }
        parent->addAction(entry);
    });
}

void CreateToolbars(TZelActionList* Actions, TZelMenu* ToolbarMenu, QWidget* Owner)
{
    TBarManager* manager = GetOrCreateBarManager(Owner);
    TPlatformActionList* list = GetOrCreateActionList(Owner);
    TUpdateBracket bracket(manager);
    QObject* settings = BarSettingsObject();
    ForEachItem(ToolbarMenu, [&](TZelMenuItem* item, bool startsGroup) {
        // An item without parent declares a toolbar and the others are its buttons. The bar has to
        // come first in the list: unlike a menu entry with a missing parent, a button without its
        // bar is a building error.
        if (item->ParentName().isEmpty()) {
            auto* bar = new QToolBar(item->Caption(), Owner);
            bar->setObjectName(u"bar_"_s + item->Name());
            bar->setMovable(false);
            bar->setFloatable(false);
            bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
            if (auto* window = qobject_cast<QMainWindow*>(Owner))
                window->addToolBar(Qt::TopToolBarArea, bar);
            else if (auto* box = qobject_cast<QBoxLayout*>(Owner->layout()))
                box->insertWidget(int(manager->Bars().size()), bar);
            manager->AddBar(bar);
            if (settings)
                PropertyBinding().Add(settings, u"ShowToolbar"_s, bar, u"visible"_s);
            return;
        }
        auto* bar = Owner->findChild<QToolBar*>(u"bar_"_s + item->ParentName());
        if (!bar)
            Fail(LoadResString(u"Bar not found: "_s) + item->ParentName());
        TPlatformAction* action = RequireAction(list, item->ActionName());
        auto* button = new TBarItem(bar);
        button->setObjectName(u"tbitem_"_s + item->Name());
        button->SetAction(action, true, false);
        if (!item->Caption().isEmpty() && action)
            button->SetCaption(item->Caption());
        // With no action to supply a tool tip, the caption serves as the hint too; the buttons
        // show icons only, so the hint is where the user can read it.
        if (!action) {
            PropertyBinding().Add(item, u"Caption"_s, button, u"Caption"_s);
            PropertyBinding().Add(item, u"Caption"_s, button, u"Hint"_s);
        }
        LoadBarItemImage(*manager, button, ItemImageName(Actions, item, action));
        if (startsGroup && !bar->actions().isEmpty())
            bar->addSeparator();
        bar->addAction(button);
    });
}

void FillPopupMenu(TZelActionList* Actions, TZelMenu* Menu, QMenu* PopupMenu, QWidget* Owner)
{
    TBarManager* manager = GetOrCreateBarManager(Owner);
    TUpdateBracket bracket(manager);
    PopupMenu->setToolTipsVisible(manager->ShowHint());
    // Taken anew for each fill and made part of the prefix, so the parent search in AddMenuItems
    // cannot match entries left in the menu by an earlier fill.
    const int counter = ++PopupCounter();
    AddMenuItems(Actions, Menu, PopupMenu, Owner, PopupMenu->objectName() + u'_' + QString::number(counter));
}

void LoadBarItemImage(TBarManager& Manager, TBarItem* Item, const QString& ImageName)
{
    if (ImageName.isEmpty())
        return;
    TImageTools tools;
    // Pictures are stored per size, with the list's width at the end of the name: "Open" in lists
    // 16 and 32 wide loads "Open_16" and "Open_32". The disabled and hot variants come from the
    // same names.
    const QString smallName = ImageName + u'_' + QString::number(Manager.Images().Width());
    const QString largeName = ImageName + u'_' + QString::number(Manager.LargeImages().Width());
    QImage small, large, smallDisabled, smallHot, largeDisabled;
    tools.LoadBitmapFromRCData(small, smallName);
    tools.LoadBitmapFromRCData(large, largeName);
    tools.LoadBitmapFromRCData(smallDisabled, smallName, itDisabled);
    tools.LoadBitmapFromRCData(smallHot, smallName, itHot);
    tools.LoadBitmapFromRCData(largeDisabled, largeName, itDisabled);
    // an 8- or 24-bit picture's transparent colour becomes alpha before the
    // lists (which keep alpha) take it
    for (QImage* image : {&small, &large, &smallDisabled, &smallHot, &largeDisabled})
        *image = TransparentColorToAlpha(*image);
    // One image is added to each list for every item, keeping the lists in step so that the index
    // from the first is valid in all five. Skipping one of them would shift the pictures of every
    // later item.
    Item->ImageIndex = Manager.Images().Add(small);
    Manager.DisabledImages().Add(smallDisabled);
    Manager.HotImages().Add(smallHot);
    Manager.LargeImages().Add(large);
    Manager.LargeDisabledImages().Add(largeDisabled);
    Item->setIcon(Manager.Icon(Item->ImageIndex));
}

// --- recent lists ---------------------------------------------------------------

void TRecentFilesHandler::Click(const QString& Text) const
{
    if (!Text.isEmpty() && Proc)
        Proc(Text);
}

TRecentListItem::TRecentListItem(QMenu* Menu, QObject* parent)
    : QObject(parent), FMenu(Menu), FItems(new TStringList(this)), FHandler(new TRecentFilesHandler(this))
{
    FAfter = Menu->actions().isEmpty() ? nullptr : Menu->actions().constLast();
    // The entries are rebuilt from the list's change event, so SetItems only has to assign into
    // FItems, which stays the same object with its event attached.
    FItems->SetOnChange([this] { Rebuild(); });
}

void TRecentListItem::SetItems(TStringList* Value)
{
    FItems->Assign(Value);
}

void TRecentListItem::Rebuild()
{
    // Deleting an action also removes it from its menu. FEntries is emptied in the same step, so
    // it never keeps freed pointers, even when the method returns early.
    qDeleteAll(std::exchange(FEntries, {}));
    if (!FMenu)
        return;
    // Only the head of the list is shown: with 12 items the entries run from "_0" to "_9" and the
    // last two are left out.
    const qsizetype n = std::min<qsizetype>(FItems->Count(), MaxItemCount);
    for (qsizetype i = 0; i < n; ++i) {
        const QString text = (*FItems)[i];
        auto* entry = new QAction(text, FMenu);
        entry->setObjectName(objectName() + u'_' + QString::number(i));
        // The text is captured by value, so a click passes on the string this entry was made for,
        // without looking it up in the list by position.
        connect(entry, &QAction::triggered, FHandler, [h = FHandler, text] { h->Click(text); });
        FMenu->addAction(entry);
        FEntries.append(entry);
    }
}

namespace {

void CollectLinks(const QList<QAction*>& Links, const QString& Suffix, QList<QAction*>& Found)
{
    // Collects every match, where FindLink stops at the first. The comparison is with the end of
    // the name, so "Recent" finds "bar_MainMenu_Recent" whatever the prefix.
    for (QAction* a : Links) {
        if (a->objectName().endsWith(Suffix, Qt::CaseInsensitive) && !a->isSeparator())
            Found.append(a);
        if (QMenu* sub = a->menu())
            CollectLinks(sub->actions(), Suffix, Found);
    }
}

} // namespace

void AddRecentFilesList(QObject* Container, const QString& NameSuffix, TFileNameProc Proc, QObject* Source,
                        const QString& SourcePropertyName)
{
    // All links are gathered before any list is attached, as the lists add entries to the very
    // menus being searched. A Container that is neither a bar manager nor a menu leaves this empty
    // and fails below.
    QList<QAction*> links;
    if (auto* manager = qobject_cast<TBarManager*>(Container)) {
        if (QMenuBar* bar = manager->MainMenuBar())
            CollectLinks(bar->actions(), NameSuffix, links);
        for (const QPointer<QToolBar>& bar : manager->Bars())
            if (bar)
                CollectLinks(bar->actions(), NameSuffix, links);
    } else if (auto* menu = qobject_cast<QMenu*>(Container)) {
        CollectLinks(menu->actions(), NameSuffix, links);
    }
    if (links.isEmpty())
        Fail(LoadResString(u"Recent list link not found: "_s) + NameSuffix);
    for (QAction* link : std::as_const(links)) {
        QMenu* sub = link->menu();
        // The link must own a sub-menu, which AddMenuItems gives to items declared as sub-items or
        // having children.
        if (!sub)
            throw EInvalidCast();
        auto* recent = new TRecentListItem(sub, sub);
        // Name and Proc are set before the binding, because Rebuild derives the entry names from
        // objectName: a link "bar_MainMenu_Recent" leads to "bar_MainMenu_Recent_recent_0". The
        // list is a child of the sub-menu and is freed with it.
        recent->setObjectName(link->objectName() + u"_recent"_s);
        recent->Handler()->Proc = Proc;
        PropertyBinding().Add(Source, SourcePropertyName, recent, u"Items"_s);
    }
}

ZEL_REGISTER_EVENTS(TBarManager, ZEL_EVENT(TBarManager, OnLargeIconsChange))
