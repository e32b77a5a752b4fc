#pragma once
// Declarative actions and menus (Zel.UI.Actions, Zel.UI.Menus) on screen.
// A form with bars holds a "BarManager" (the five image lists, the main
// menu bar and the toolbars) and "MainActions" (one QAction per TZelAction,
// added to the form and bound to the action by the property binding, so
// that later changes of caption, tooltip, enabling, visibility and shortcut
// reach the screen). Every menu entry and toolbar button is a QAction of its
// own, named as below, with its own caption and icon, that follows its
// MainActions action (enabling, visibility, text and tooltip where it takes
// them from the action) and triggers it; only the MainActions action holds
// the shortcut, since two actions of one window with one shortcut fire
// neither; entries show it after a tab.
// Names: "bar_MainMenu" (the menu bar), "bar_" + toolbar name, "tbitem_" +
// button name, "bar_MainMenu_" + entry name, popup name + "_" + counter +
// "_" + entry name (the counter is process-wide and the first fill uses 101).
// Icons: small normal, disabled and hot (QIcon::Active), large normal and
// disabled, the large normal again as Active (there is no large hot image;
// QIcon picks the mode before the size). Building errors are assertion
// failures naming Zel.UI.DX. Main thread; everything is owned by the form.

#include "Zel.System.Classes.h"
#include "Zel.UI.Graphics.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <functional>

class QMenu;
class QWidget;
class TZelAction;
class TZelActionList;
class TZelMenu;

// The action of MainActions that shows one TZelAction; its published
// Caption, Hint and ShortCut are the binding's targets.
class TPlatformAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
    Q_PROPERTY(int ShortCut READ ShortCut WRITE SetShortCut)

public:
    explicit TPlatformAction(QObject* parent = nullptr);
    int ShortCut() const;
    void SetShortCut(int Value);
    int ImageIndex = -1;
    TNotifyEvent OnExecute;
};

// "MainActions": the form's platform actions and their small images.
class TPlatformActionList : public QObject
{
    Q_OBJECT

public:
    explicit TPlatformActionList(QObject* parent = nullptr);
    TImageList& Images() { return FImages; }
    QList<TPlatformAction*> Actions() const;
    // By name without regard to letter case; nullptr when none.
    TPlatformAction* Find(const QString& Name) const;
    void Clear();

private:
    TImageList FImages;
};

// A menu entry or toolbar button.
class TBarItem : public QAction
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)

public:
    explicit TBarItem(QObject* parent = nullptr);
    // Follows Action from now on; nullptr for an item without action.
    void SetAction(TPlatformAction* Action, bool TakesHint, bool InMenu);
    TPlatformAction* Action() const { return FAction; }
    QString Caption() const { return FCaption; }
    // An own caption: the action's text no longer reaches the item.
    void SetCaption(const QString& Value);
    int ImageIndex = -1;

private:
    void Follow();
    void ShowText();

    QPointer<TPlatformAction> FAction;
    QString FCaption;
    bool FOwnCaption = false;
    bool FTakesHint = false;
    bool FInMenu = true;
};

// "BarManager": the five image lists, the bars it made, the hint switch.
class TBarManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)
    // OnLargeIconsChange fires at once when it changes.
    Q_PROPERTY(bool LargeIcons READ LargeIcons WRITE SetLargeIcons)

public:
    explicit TBarManager(QWidget* Owner);

    TImageList& Images() { return FImages; }
    TImageList& DisabledImages() { return FDisabledImages; }
    TImageList& HotImages() { return FHotImages; }
    TImageList& LargeImages() { return FLargeImages; }
    TImageList& LargeDisabledImages() { return FLargeDisabledImages; }
    // Sizes the lists: small and large icon sizes of the screen.
    void SizeImageLists(int Small, int Large);
    // The icon of an image index of the five lists.
    QIcon Icon(int ImageIndex) const;

    bool LargeIcons() const { return FLargeIcons; }
    void SetLargeIcons(bool Value);
    // Every menu of the form shows its entries' tooltips.
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool Value);

    QMenuBar* MainMenuBar() const { return FMainMenu; }
    void SetMainMenuBar(QMenuBar* Bar) { FMainMenu = Bar; }
    const QList<QPointer<QToolBar>>& Bars() const { return FBars; }
    void AddBar(QToolBar* Bar);
    QWidget* Owner() const { return FOwner; }
    TNotifyEvent OnLargeIconsChange;

    // Repainting of the form is held while building.
    void BeginUpdate();
    void EndUpdate();

private:
    QWidget* FOwner;
    TImageList FImages, FDisabledImages, FHotImages, FLargeImages, FLargeDisabledImages;
    bool FLargeIcons = false;
    bool FShowHint = true;
    QPointer<QMenuBar> FMainMenu;
    QList<QPointer<QToolBar>> FBars;
    int FUpdateCount = 0;
};

TBarManager* GetOrCreateBarManager(QWidget* Owner);
TPlatformActionList* GetOrCreateActionList(QWidget* Owner);

// The object whose ShowToolbar and LargeToolbarIcons the bars follow: the
// UI settings service's object unless one is set here (tests set their own).
void SetBarSettingsObject(QObject* Settings);
QObject* BarSettingsObject();

// Builds a form's bars: the bar manager with its lists (large icons from
// LargeToolbarIcons, read once), MainActions refilled, the main menu bar and
// the toolbars.
void CreateBars(TZelActionList* Actions, TZelMenu* MainMenu, TZelMenu* ToolbarMenu, QWidget* Owner);
// Frees the old platform actions and makes one per TZelAction, in order.
void FillActionList(TZelActionList* Actions, TPlatformActionList* List, QWidget* Owner);
void CreateMainMenuBar(TZelActionList* Actions, TZelMenu* MainMenu, QWidget* Owner);
void CreateToolbars(TZelActionList* Actions, TZelMenu* ToolbarMenu, QWidget* Owner);
// Adds the menu's entries under Container (a QMenuBar or a QMenu).
void AddMenuItems(TZelActionList* Actions, TZelMenu* Menu, QWidget* Container, QWidget* Owner, const QString& Prefix);
// The entries of Menu into PopupMenu, named PopupMenu's name + "_" + the
// next counter + "_" + entry name. The form's actions must exist already.
void FillPopupMenu(TZelActionList* Actions, TZelMenu* Menu, QMenu* PopupMenu, QWidget* Owner);

// The image of the name in all five lists; the item's ImageIndex and icon.
void LoadBarItemImage(TBarManager& Manager, TBarItem* Item, const QString& ImageName);

// The handler of a recent list: Proc gets the text of the clicked entry
// when it is not empty.
using TFileNameProc = std::function<void(const QString& FileName)>;
class TRecentFilesHandler : public QObject
{
    Q_OBJECT

public:
    explicit TRecentFilesHandler(QObject* parent = nullptr) : QObject(parent) {}
    TFileNameProc Proc;
    void Click(const QString& Text) const;
};

// Up to MaxItemCount entries inside a sub-menu that mirror Items.
class TRecentListItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TStringList* Items READ Items WRITE SetItems)

public:
    static constexpr int MaxItemCount = 10;
    TRecentListItem(QMenu* Menu, QObject* parent);
    TStringList* Items() const { return FItems; }
    void SetItems(TStringList* Value);
    TRecentFilesHandler* Handler() const { return FHandler; }
    QList<QAction*> Entries() const { return FEntries; }

private:
    void Rebuild();

    QPointer<QMenu> FMenu;
    TStringList* FItems;
    TRecentFilesHandler* FHandler;
    QList<QAction*> FEntries;
    QAction* FAfter = nullptr;
};

// Every entry whose name ends with NameSuffix (letter case ignored; sub-menus
// searched) under Container (a bar manager: all its bars; or a QMenu) gets a
// recent list inside it, whose Items mirror Source's SourcePropertyName.
void AddRecentFilesList(QObject* Container, const QString& NameSuffix, TFileNameProc Proc, QObject* Source,
                        const QString& SourcePropertyName);

