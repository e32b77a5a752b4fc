/*
 * Builds a main window's menus and toolbars from named actions and menu items, and checks the
 * resulting Qt objects. CreateBars turns the declarations into a menu bar, toolbars and an action
 * list below the window; the tests then find each part by its composed object name. Later changes
 * to an action or a setting must reach the parts already built. The settings object is shared
 * through SetBarSettingsObject, so it has to be set before the bars are created and cleared before
 * it is destroyed.
 */
#include "Zel.UI.DX.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.h"
#include "Zel.UI.Themes.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.Scaling.h"
#include "Zel.UI.SkinPainters.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The two settings the bars follow, and a recent list.
class TBarTestSettings : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(bool ShowToolbar READ ShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(bool LargeToolbarIcons READ LargeToolbarIcons WRITE SetLargeToolbarIcons)
    Q_PROPERTY(TStringList* RecentDatabases READ RecentDatabases)

public:
    TBarTestSettings() : FRecent(new TStringList(this))
    {
        // The property's pointer stays the same when the list changes, so a change of the contents
        // is reported as a change of the property.
        FRecent->SetOnChange([this] { NotifyPropertyChanged(u"RecentDatabases"_s); });
    }
    bool ShowToolbar() const { return FShowToolbar; }
    void SetShowToolbar(bool v)
    {
        // Listeners are told only about a real change, and after the new value is stored, so they
        // read the new state.
        if (v != FShowToolbar) {
            FShowToolbar = v;
            NotifyPropertyChanged(u"ShowToolbar"_s);
        }
    }
    bool LargeToolbarIcons() const { return FLarge; }
    // No notification is sent here, so a test that wants large icons sets this before it calls
    // CreateBars.
    void SetLargeToolbarIcons(bool v) { FLarge = v; }
    TStringList* RecentDatabases() const { return FRecent; }

private:
    bool FShowToolbar = true;
    bool FLarge = false;
    TStringList* FRecent;
};

namespace {

class TCounter : public QObject
{
public:
    void Run(QObject*) { ++Count; }
    int Count = 0;
};

// A main window as the program's main view builds it.
class BarsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetBarSettingsObject(&Settings);
        // Only this action has both a handler and a shortcut. Its handler counts calls, which lets
        // a test tell one firing from two.
        Open = Actions.Add(u"actOpen"_s, u"&Open database..."_s, u"pngOpen"_s,
                           TNotifyEvent::Of<&TCounter::Run>(&Opened), (Qt::CTRL | Qt::Key_O).toCombined());
        Open->SetHint(u"Open a database file"_s);
        Save = Actions.Add(u"actSave"_s, u"&Save"_s, u"pngSave"_s);
        Lock = Actions.Add(u"actLock"_s, u"&Lock"_s, u"Lock"_s);
        Actions.Add(u"actClose"_s, u"&Close"_s, QString());
        // Items are tied together by name alone: the second argument names the parent, and an
        // empty one puts the item at the top level.
        MainMenu.AddSubItem(u"miFile"_s, QString(), u"&File"_s);
        MainMenu.Add(u"miOpen"_s, u"miFile"_s, u"actOpen"_s);
        MainMenu.Add(u"miSave"_s, u"miFile"_s, u"actSave"_s);
        // Left without entries on purpose of the recent list, which fills this sub-menu later.
        MainMenu.AddSubItem(u"miFileReopen"_s, u"miFile"_s, u"&Reopen"_s);
        MainMenu.AddSeparator(u"miFile"_s);
        MainMenu.Add(u"miClose"_s, u"miFile"_s, u"actClose"_s);
        MainMenu.AddSubItem(u"miTools"_s, QString(), u"&Tools"_s);
        MainMenu.Add(u"miLock"_s, u"miTools"_s, u"actLock"_s);
        auto* orphan = new TZelMenuItem();   // its parent link is missing: skipped
        orphan->SetName(u"miOrphan"_s);
        orphan->SetParentName(u"miNowhere"_s);
        orphan->SetActionName(u"actLock"_s);
        MainMenu.Add(orphan);
        // An item with neither parent nor action stands for a toolbar; the items naming it as
        // their parent become its buttons.
        Toolbar.Add(u"Standard"_s, QString(), QString(), u"Standard"_s);
        Toolbar.Add(u"tbOpen"_s, u"Standard"_s, u"actOpen"_s);
        Toolbar.Add(u"tbSave"_s, u"Standard"_s, u"actSave"_s);
        Toolbar.AddSeparator(u"Standard"_s);
        Toolbar.Add(u"tbLock"_s, u"Standard"_s, u"actLock"_s);
        Window.setCentralWidget(new QPlainTextEdit(u"SELECT name FROM sqlite_schema;"_s));
        Window.resize(520, 260);
    }
    void TearDown() override { SetBarSettingsObject(nullptr); }

    template<class T = QAction>
    T* Named(const QString& name)
    {
        // The search covers all descendants and needs the full composed name, such as
        // bar_MainMenu_miSave. The result is null if nothing of that type has the name.
        return Window.findChild<T*>(name);
    }
    QToolButton* ButtonOf(const QString& name)
    {
        return qobject_cast<QToolButton*>(Named<QToolBar>(u"bar_Standard"_s)->widgetForAction(Named(name)));
    }

    TBarTestSettings Settings;
    TCounter Opened;
    TZelActionList Actions;
    TZelMenu MainMenu;
    TZelMenu Toolbar;
    TZelAction* Open = nullptr;
    TZelAction* Save = nullptr;
    TZelAction* Lock = nullptr;
    // Declared last and so destroyed first: the bars disappear while the actions, menus and
    // settings they were built from still exist.
    QMainWindow Window;
};

TEST_F(BarsTest, MenusAndToolbarsCarryTheDeclaredNamesAndGroups)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    QMenuBar* bar = Named<QMenuBar>(u"bar_MainMenu"_s);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->windowTitle(), u"Main Menu"_s);
    ASSERT_EQ(bar->actions().size(), 2);
    QAction* file = bar->actions()[0];
    EXPECT_EQ(file->objectName(), u"bar_MainMenu_miFile"_s);
    QStringList entries;
    for (QAction* a : file->menu()->actions())
        entries << (a->isSeparator() ? u"-"_s : a->objectName());
    EXPECT_EQ(entries, (QStringList {u"bar_MainMenu_miOpen"_s, u"bar_MainMenu_miSave"_s,
                                     u"bar_MainMenu_miFileReopen"_s, u"-"_s, u"bar_MainMenu_miClose"_s}));
    EXPECT_EQ(Named(u"bar_MainMenu_miOrphan"_s), nullptr);
    // A QMenu draws the part after the tab in its shortcut column. The expected key text is
    // computed, because its native form differs between platforms.
    EXPECT_EQ(Named(u"bar_MainMenu_miOpen"_s)->text(), u"&Open database...\t"_s
                                                           + QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText));
    QToolBar* standard = Named<QToolBar>(u"bar_Standard"_s);
    ASSERT_TRUE(standard);
    QStringList buttons;
    for (QAction* a : standard->actions())
        buttons << (a->isSeparator() ? u"-"_s : a->objectName());
    EXPECT_EQ(buttons, (QStringList {u"tbitem_tbOpen"_s, u"tbitem_tbSave"_s, u"-"_s, u"tbitem_tbLock"_s}));
    EXPECT_EQ(ButtonOf(u"tbitem_tbOpen"_s)->toolTip(), u"Open a database file"_s);
    EXPECT_TRUE(Window.findChild<TBarManager*>(u"BarManager"_s));
    ASSERT_TRUE(Window.findChild<TPlatformActionList*>(u"MainActions"_s));
    // All four actions are in the list, including actClose, which has a menu entry but no toolbar
    // button.
    EXPECT_EQ(Window.findChild<TPlatformActionList*>(u"MainActions"_s)->Actions().size(), 4);

    Window.show();
    file->menu()->popup(Window.mapToGlobal(QPoint(0, bar->height())));
    QCoreApplication::processEvents();
    // An open menu is a window of its own and does not appear when the main window is rendered, so
    // both are painted into one image. The fill is needed because a new QImage starts with
    // undefined contents.
    QImage shot(Window.size().expandedTo(QSize(520, 260)), QImage::Format_ARGB32);
    shot.fill(Qt::white);
    QPainter p(&shot);
    Window.render(&p);
    file->menu()->render(&p, QPoint(4, bar->height() + standard->height()));
    p.end();
    shot.save(ZelTest::ScreenshotPath(u"BarsMainWindow"_s));
    file->menu()->hide();
}

// Each change is made once on the action and then read from the menu entry and the button, with no
// rebuild and no event processing between.
TEST_F(BarsTest, ActionChangesReachEntriesAndButtonsAtOnce)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    QAction* entry = Named(u"bar_MainMenu_miSave"_s);
    QAction* button = Named(u"tbitem_tbSave"_s);
    Save->SetEnabled(false);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_FALSE(button->isEnabled());
    Save->SetEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    Save->SetCaption(u"Save &all"_s);
    EXPECT_EQ(entry->text(), u"Save &all"_s);
    Save->SetHint(u"Write every change"_s);
    EXPECT_EQ(button->toolTip(), u"Write every change"_s);
    Save->SetVisible(false);
    EXPECT_FALSE(entry->isVisible());
    EXPECT_FALSE(button->isVisible());
}

TEST_F(BarsTest, ShortcutFiresTheActionOnceAndEntriesTriggerIt)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    Window.show();
    // Qt delivers a shortcut only in the active window, so the window is activated and its editor
    // focused before the key is sent.
    QApplication::setActiveWindow(&Window);
    Window.centralWidget()->setFocus();
    QTest::keyClick(Window.centralWidget(), Qt::Key_O, Qt::ControlModifier);
    // The action has a menu entry and a button. If both held the same shortcut, Qt would treat the
    // key as ambiguous, so exactly one call is expected.
    EXPECT_EQ(Opened.Count, 1);
    Named(u"bar_MainMenu_miOpen"_s)->trigger();
    Named(u"tbitem_tbOpen"_s)->trigger();
    EXPECT_EQ(Opened.Count, 3);
    // The new key has to work on bars that already exist. Together with the one key press and two
    // triggers before, the count becomes 4.
    Open->SetShortcut((Qt::CTRL | Qt::Key_D).toCombined());
    QTest::keyClick(Window.centralWidget(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Opened.Count, 4);
}

TEST_F(BarsTest, ShowToolbarHidesEveryToolbarButNotTheMainMenu)
{
    Toolbar.Add(u"Edit"_s, QString(), QString(), u"Edit"_s);
    Toolbar.Add(u"tbLock2"_s, u"Edit"_s, u"actLock"_s);
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    // A child of a hidden window is never visible, so the window must be shown for the visibility
    // checks to mean anything.
    Window.show();
    Settings.SetShowToolbar(false);
    EXPECT_FALSE(Named<QToolBar>(u"bar_Standard"_s)->isVisible());
    EXPECT_FALSE(Named<QToolBar>(u"bar_Edit"_s)->isVisible());
    EXPECT_TRUE(Named<QMenuBar>(u"bar_MainMenu"_s)->isVisible());
    Settings.SetShowToolbar(true);
    EXPECT_TRUE(Named<QToolBar>(u"bar_Standard"_s)->isVisible());
    EXPECT_TRUE(Named<QToolBar>(u"bar_Edit"_s)->isVisible());
}

TEST_F(BarsTest, IconsHaveComputedDisabledAndHotVariantsInBothSizes)
{
    Settings.SetLargeToolbarIcons(true);
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    auto* manager = Window.findChild<TBarManager*>(u"BarManager"_s);
    EXPECT_TRUE(manager->LargeIcons());
    EXPECT_EQ(Named<QToolBar>(u"bar_Standard"_s)->iconSize(), QSize(LargeIconSize(), LargeIconSize()));
    // one image per loaded item in every list
    const int n = manager->Images().Count();
    // The lists run in parallel: one ImageIndex picks the same item's picture in each of them. A
    // list of a different length would shift the pictures.
    for (TImageList* list : {&manager->DisabledImages(), &manager->HotImages(), &manager->LargeImages(),
                             &manager->LargeDisabledImages()})
        EXPECT_EQ(list->Count(), n);
    auto* save = qobject_cast<TBarItem*>(Named(u"tbitem_tbSave"_s));
    const int i = save->ImageIndex;
    ASSERT_GE(i, 0);
    // pngSave has no "_d" and no "_h" resource: both are computed from the normal image
    EXPECT_NE(manager->DisabledImages().GetBitmap(i), manager->Images().GetBitmap(i));
    EXPECT_NE(manager->HotImages().GetBitmap(i), manager->Images().GetBitmap(i));
    EXPECT_NE(manager->LargeDisabledImages().GetBitmap(i), manager->LargeImages().GetBitmap(i));
    const QIcon icon = save->icon();
    const QSize small(SmallIconSize(), SmallIconSize()), large(LargeIconSize(), LargeIconSize());
    // Both sides are brought to one pixel format first, since QImage compares images of different
    // formats as unequal.
    EXPECT_EQ(icon.pixmap(small, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32),
              manager->DisabledImages().GetBitmap(i).convertToFormat(QImage::Format_ARGB32));
    // Large icons have no hot picture of their own here: under the mouse the normal large image is
    // expected.
    EXPECT_EQ(icon.pixmap(large, QIcon::Active).toImage().convertToFormat(QImage::Format_ARGB32),
              manager->LargeImages().GetBitmap(i).convertToFormat(QImage::Format_ARGB32));
    // a 24-bit picture's transparent colour (fuchsia) becomes alpha
    auto* lock = qobject_cast<TBarItem*>(Named(u"tbitem_tbLock"_s));
    const QImage lockImage = lock->icon().pixmap(small).toImage();
    // The corner must be fully transparent, while a point at half the width and two thirds of the
    // height, (8, 10) for a 16-pixel icon, must be fully opaque.
    EXPECT_EQ(qAlpha(lockImage.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(lockImage.pixel(small.width() / 2, small.height() * 2 / 3)), 255);
}

// The sizes move in whole steps instead of in proportion: 144 is one and a half times 96, yet 16
// becomes 32 and 24 becomes 48.
TEST(BarIconSizes, FollowTheScreenResolution)
{
    EXPECT_EQ(SmallIconSizeFor(96), 16);
    EXPECT_EQ(LargeIconSizeFor(96), 24);
    EXPECT_EQ(SmallIconSizeFor(144), 32);
    EXPECT_EQ(LargeIconSizeFor(144), 48);
}

// Both menus have the same object name and the same items, so only the counter in the middle keeps
// their entries' names apart.
TEST_F(BarsTest, PopupFillsGetConsecutiveCounters)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    TZelMenu popup;
    popup.Add(u"pmOpen"_s, QString(), u"actOpen"_s);
    popup.AddSeparator();
    popup.Add(u"pmLock"_s, QString(), u"actLock"_s, u"Lock the file"_s);
    auto* first = new QMenu(&Window);
    first->setObjectName(u"pmTree"_s);
    auto* second = new QMenu(&Window);
    second->setObjectName(u"pmTree"_s);
    FillPopupMenu(&Actions, &popup, first, &Window);
    FillPopupMenu(&Actions, &popup, second, &Window);
    const QString a = first->actions().constFirst()->objectName();
    const QString b = second->actions().constFirst()->objectName();
    ASSERT_TRUE(a.startsWith(u"pmTree_"_s) && a.endsWith(u"_pmOpen"_s));
    // Splitting at the underscores, "pmTree_101_pmOpen" yields "101". The test accepts any start
    // from 101 upwards and then requires the second fill to use the next number.
    const int n = a.section(u'_', 1, 1).toInt();
    EXPECT_GE(n, 101);
    EXPECT_EQ(b, u"pmTree_"_s + QString::number(n + 1) + u"_pmOpen"_s);
    EXPECT_TRUE(first->actions()[1]->isSeparator());
    EXPECT_EQ(first->actions()[2]->text(), u"Lock the file"_s);   // own caption over the action's
    EXPECT_TRUE(first->toolTipsVisible());
}

TEST_F(BarsTest, RecentListMirrorsTheSettingAndCallsTheHandler)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    QStringList opened;
    // The link is given as the tail of the entry's name: "_miFileReopen" leads to
    // bar_MainMenu_miFileReopen.
    AddRecentFilesList(Window.findChild<TBarManager*>(u"BarManager"_s), u"_miFileReopen"_s,
                       [&](const QString& f) { opened << f; }, &Settings, u"RecentDatabases"_s);
    QMenu* reopen = Named(u"bar_MainMenu_miFileReopen"_s)->menu();
    for (int i = 0; i < 12; ++i)
        Settings.RecentDatabases()->Add(u"/data/db"_s + QString::number(i) + u".sqlite"_s);
    // Twelve files are added but the menu stops at its maximum. The entries keep the order of the
    // list, so index 2 opens db2.
    ASSERT_EQ(reopen->actions().size(), TRecentListItem::MaxItemCount);
    reopen->actions()[2]->trigger();
    EXPECT_EQ(opened, QStringList {u"/data/db2.sqlite"_s});
    auto* recent = reopen->findChild<TRecentListItem*>();
    // A click that carries no file name must not reach the handler, so the number of opened files
    // stays at 1.
    recent->Handler()->Click(QString());
    EXPECT_EQ(opened.size(), 1);
    Settings.RecentDatabases()->Clear();
    EXPECT_TRUE(reopen->actions().isEmpty());
}

// Each case pairs one faulty menu with a sound counterpart, so only the intended error can be
// raised.
TEST_F(BarsTest, BuildingErrorsAreAssertionsNamingTheUnit)
{
    TZelMenu badAction;
    badAction.Add(u"miX"_s, QString(), u"actMissing"_s);
    TZelMenu badBar;
    auto* button = new TZelMenuItem();
    button->SetName(u"tbX"_s);
    button->SetParentName(u"NoSuchBar"_s);
    button->SetActionName(u"actOpen"_s);
    badBar.Add(button);
    TZelMenu nameless;
    nameless.Add(QString(), QString(), u"actOpen"_s);
    const struct { TZelMenu* Main; TZelMenu* Bars; QString Text; } cases[] = {
        {&badAction, &Toolbar, u"Action not found: actMissing (Zel.UI.DX)"_s},
        {&MainMenu, &badBar, u"Bar not found: NoSuchBar (Zel.UI.DX)"_s},
        {&nameless, &Toolbar, u"Menu item without a name (Zel.UI.DX)"_s},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps whatever was built before the error out of the next
        // one.
        QMainWindow window;
        EXPECT_EQ(ZelTest::RaisedMessage([&] { CreateBars(&Actions, c.Main, c.Bars, &window); }), c.Text);
    }
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    EXPECT_EQ(ZelTest::RaisedMessage([&] {
                  AddRecentFilesList(Window.findChild<TBarManager*>(), u"_miNone"_s, {}, &Settings, u"RecentDatabases"_s);
              }),
              u"Recent list link not found: _miNone (Zel.UI.DX)"_s);
    bool invalidCast = false;
    // "_miOpen" does find an entry, but one without a sub-menu. The kind of exception matters
    // here, not its text, hence the explicit catch.
    try {   // the entry found is no sub-menu
        AddRecentFilesList(Window.findChild<TBarManager*>(), u"_miOpen"_s, {}, &Settings, u"RecentDatabases"_s);
    } catch (const EInvalidCast&) {
        invalidCast = true;
    }
    EXPECT_TRUE(invalidCast);
}

TEST_F(BarsTest, RefillingTheActionListFreesTheOldActions)
{
    CreateBars(&Actions, &MainMenu, &Toolbar, &Window);
    auto* list = Window.findChild<TPlatformActionList*>(u"MainActions"_s);
    // A QPointer becomes null when its object is deleted, so it can show that refilling really
    // frees the old action.
    const QPointer<TPlatformAction> old = list->Find(u"ACTOPEN"_s);   // found without regard to case
    ASSERT_TRUE(old);
    FillActionList(&Actions, list, &Window);
    EXPECT_TRUE(old.isNull());
    // The count still matches the source list, so the refill replaced the actions instead of
    // adding a second set.
    EXPECT_EQ(list->Actions().size(), Actions.Count());
    // The new set has to be connected to the source actions as well, which the changed caption
    // proves.
    Open->SetCaption(u"Open again"_s);
    EXPECT_EQ(list->Find(u"actOpen"_s)->text(), u"Open again"_s);
}

TEST(FillLookAndFeelNames, FixedNamesThenSkinsSortedIgnoringCase)
{
    // Only the name matters for this test; the colours are there because the interface demands
    // them.
    struct TPainter : ISkinPainter
    {
        QString Name;
        explicit TPainter(QString n) : Name(std::move(n)) {}
        QString SkinName() const override { return Name; }
        TColor DefaultContentColor() const override { return 0; }
        TColor DefaultContentTextColor() const override { return 0; }
        TColor DefaultHeaderColor() const override { return 0; }
        TColor DefaultGridLineColor() const override { return 0; }
    };
    RegisterSkinPainter(std::make_shared<TPainter>(u"zircon"_s));
    RegisterSkinPainter(std::make_shared<TPainter>(u"Basalt"_s));
    // Names differing only in case are one skin, and the later registration wins: the list shows
    // "ZIRCON" once and no "zircon".
    RegisterSkinPainter(std::make_shared<TPainter>(u"ZIRCON"_s));   // same skin
    QStringList names {u"old"_s};
    FillLookAndFeelNames(names);
    // The previous content "old" is gone. The five fixed names keep their own order, and only the
    // skins after them are sorted.
    EXPECT_EQ(names, (QStringList {u"Flat"_s, u"Standard"_s, u"Ultra Flat"_s, u"Office"_s, u"Native"_s,
                                   u"Basalt"_s, u"ZIRCON"_s}));
}

} // namespace

#include "Zel.UI.DX.Test.moc"
