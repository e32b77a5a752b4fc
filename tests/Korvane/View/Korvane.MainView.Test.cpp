/*
 * Exercises the application's main window panel: its bars, tree, tabs, status texts, progress,
 * popup menus, looks and saved state. The fixture registers actions, builds menus from them,
 * creates the bars on a form and only then lets the panel arrange them; a metadata list feeds the
 * tree through an adapter. Tests act through the panel's methods, through the shared settings
 * objects or by sending Qt events, and run the event loop until deferred effects arrive. Work that
 * waits for the first paint is observed by a small recorder of events. The progress texts are
 * checked apart, without a window.
 */
#include "Korvane.MainView.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DataPopup.Intf.h"
#include "Korvane.MainDataPopup.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Korvane.TextPopup.Intf.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Korvane.UISettings.Intf.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Splitter.h"
#include "Zel.StatusBar.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.ColorTools.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.Progress.h"
#include "Zel.UI.TextPopup.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtGui/QWindow>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Two tables and a view for the tests that need a filled tree; the others leave the list empty.
const QString kShop = uR"(
create table orders(id integer primary key, item text not null, qty int);
create table customers(id integer primary key, name text);
create view big_orders as select id, qty from orders where qty > 10;
)"_s;

// Owns the model side (list, adapter, actions and menus) as members and the window on the heap.
// TearDown deletes the window first, so the panel never outlives the objects it refers to.
class MainViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The settings are shared by the whole test program, so values other tests may have
        // changed are set again here.
        KorvaneBaseSettings()->SetSortDatabases(false);
        SettingsObject()->SetShowToolbar(true);
        // Menu and toolbar items refer to actions by name, so the actions are registered first.
        FActions.Add(u"acFileOpen"_s, u"&Open database..."_s, u"pngTable"_s);
        FActions.Add(u"acFileAttach"_s, u"&Attach database..."_s, u"pngFileAttach"_s);
        FActions.Add(u"acRefresh"_s, u"&Refresh"_s, u"pngTables"_s);
        FMainMenu.AddSubItem(u"miFile"_s, QString(), u"&File"_s);
        FMainMenu.Add(u"miFileOpen"_s, u"miFile"_s, u"acFileOpen"_s);
        FMainMenu.Add(u"miFileAttach"_s, u"miFile"_s, u"acFileAttach"_s);
        FMainMenu.AddSubItem(u"miView"_s, QString(), u"&View"_s);
        FMainMenu.Add(u"miRefresh"_s, u"miView"_s, u"acRefresh"_s);
        // An entry without a parent becomes a toolbar of its own; this one is later found under
        // the name "bar_Database". The entries that name it as their parent become its buttons.
        FToolbar.Add(u"Database"_s, QString(), QString(), u"Database"_s);
        FToolbar.Add(u"tbOpen"_s, u"Database"_s, u"acFileOpen"_s);
        FToolbar.Add(u"tbAttach"_s, u"Database"_s, u"acFileAttach"_s);
        FToolbar.Add(u"Objects"_s, QString(), QString(), u"Objects"_s);
        FToolbar.Add(u"tbRefresh"_s, u"Objects"_s, u"acRefresh"_s);

        FForm = new TViewForm;
        FForm->setObjectName(u"TKorvaneMainViewModel"_s);
        FPanel = new TKorvaneMainViewPanel(FForm);
        // ArrangeBars places the bars it finds on the form, so they have to exist before it is
        // called.
        CreateBars(&FActions, &FMainMenu, &FToolbar, FForm);
        FPanel->ArrangeBars();
        FAdapter.SetMetadataList(&FList);
        FPanel->SetTreeViewAdapterObject(&FAdapter);
        FForm->resize(1024, 700);
    }
    void TearDown() override
    {
        // A test may have deleted the form already. The guarded pointer is null then, and deleting
        // null does nothing.
        delete FForm.data();
        // The progress sink is global and may be the panel that has just been destroyed.
        SetProgress(nullptr);
    }

    TDLSQLiteMetadata* Open(const QString& script, const QString& alias)
    {
        FList.OpenDatabase(ZelTest::CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s, script), alias, false,
                           {}, nullptr);
        // Looked up by alias after opening; callers assert that the result is not null.
        return FList.FindAlias(alias);
    }

    QTemporaryDir FDir;
    TMetadataList FList;
    TTreeViewAdapterSQLiteMetadata FAdapter;
    TZelActionList FActions;
    TZelMenu FMainMenu;
    TZelMenu FToolbar;
    QPointer<TViewForm> FForm;
    // A child of FForm and a plain pointer: once a test deletes the form, it must not be used
    // again.
    TKorvaneMainViewPanel* FPanel = nullptr;
};

} // namespace

TEST(MainViewProgress, TextsWithAndWithoutAMaximum)
{
    // Without a maximum only the position is shown, and a position of 0 is left out as well. With
    // one, the percentage has two decimals: 2 of 3 is 66.666..., shown as 66.67.
    const struct { int position, max; QString text; } cases[] = {
        {5, 0, u"Reading 5"_s}, {0, 0, u"Reading"_s}, {1, 4, u"Reading 1 of 4, 25.00%"_s},
        {2, 3, u"Reading 2 of 3, 66.67%"_s}, {0, 7, u"Reading 0 of 7, 0.00%"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ProgressText(u"Reading"_s, c.position, c.max), c.text);
    }
}

// The texts read as QString::asprintf wrote them, over every position of
// small maximums (ties at .125/.375/.625/.875 among them, negatives, a
// position past the maximum), the open's own counts and the ends of int.
TEST(MainViewProgress, TextsReadAsThePrintfFormatWroteThem)
{
    // The reference text, built with the printf format. The branches mirror the two forms: a
    // maximum other than zero gives the percentage, and zero gives the bare position.
    const auto expected = [](int position, int max) {
        if (max != 0)
            return u"Reading"_s
                + QString::asprintf(" %d of %d, %.2f%%", position, max, double(position) * 100.0 / double(max));
        return position != 0 ? u"Reading"_s + QString::asprintf(" %d", position) : u"Reading"_s;
    };
    int differ = 0;
    const auto check = [&](int position, int max) {
        const QString text = ProgressText(u"Reading"_s, position, max);
        // The counter rises only on a difference, and just the first five are reported in full, so
        // a broken format does not flood the output. The total is checked at the end.
        if (text != expected(position, max) && ++differ <= 5)
            ADD_FAILURE() << position << " of " << max << ": " << text.toStdString() << " instead of "
                          << expected(position, max).toStdString();
    };
    for (int max = -40; max <= 400; ++max)
        for (int position = -max - 3; position <= 2 * max + 3; ++position)
            check(position, max);
    for (int max : {10001, 30001})
        for (int position = -2; position <= max; ++position)
            check(position, max);
    // At the ends of int, position times 100 does not fit an int, so the calculation has to go
    // through a wider type, as the reference does with double.
    for (int position : {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX})
        for (int max : {INT_MIN, -7, -1, 0, 1, 3, 800, INT_MAX})
            check(position, max);
    EXPECT_EQ(differ, 0);
    // The ties themselves, spelled out: away from zero.
    EXPECT_EQ(ProgressText(u"Reading"_s, 97, 800), u"Reading 97 of 800, 12.13%"_s);
    // 97 * 100 / 800 is 12.125, which binary floating point holds exactly, so it is a true tie. It
    // goes to 12.13, and the negative one goes to -12.13.
    EXPECT_EQ(ProgressText(u"Reading"_s, -97, 800), u"Reading -97 of 800, -12.13%"_s);
    // In floating point 0 * 100 / -5 is negative zero, which has to print without a minus. A
    // negative maximum still counts as a maximum.
    EXPECT_EQ(ProgressText(u"Reading"_s, 0, -5), u"Reading 0 of -5, 0.00%"_s);
}

TEST_F(MainViewTest, ComponentsCarryTheirNames)
{
    EXPECT_NE(FForm->findChild<TBarManager*>(u"BarManager"_s), nullptr);
    EXPECT_NE(FForm->findChild<QMenuBar*>(u"bar_MainMenu"_s), nullptr);
    EXPECT_NE(FForm->findChild<QToolBar*>(u"bar_Database"_s), nullptr);
    auto* header = FForm->findChild<QToolBar*>(u"HeaderPanel"_s);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->windowTitle(), u"Header panel"_s);
    for (const QString& name : {u"TreePopupMenu"_s, u"TextPopupMenu"_s, u"MainDataPopupMenu"_s, u"DataPopupMenu"_s,
                                u"SQLTabPopupMenu"_s, u"LogTabPopupMenu"_s})
        EXPECT_NE(FForm->findChild<QMenu*>(name), nullptr) << qPrintable(name);
    EXPECT_EQ(FPanel->StatusBar()->PanelCount(), 3);

    // Shown first, since the positions and widths compared below come from the layout of a visible
    // window.
    FForm->show();
    // Toolbars side by side, the theme box at the right end of the last one.
    auto* database = FForm->findChild<QToolBar*>(u"bar_Database"_s);
    auto* objects = FForm->findChild<QToolBar*>(u"bar_Objects"_s);
    EXPECT_EQ(database->y(), objects->y());
    EXPECT_LT(database->x(), objects->x());
    ASSERT_NE(FPanel->StylesCombo(), nullptr);
    EXPECT_EQ(FPanel->StylesCombo()->parentWidget(), objects);
    EXPECT_EQ(FPanel->StylesCombo()->count(), 3);
    EXPECT_EQ(FPanel->StylesCombo()->itemText(2), u"System"_s);
    // Three status panels of equal width.
    const int w = FPanel->StatusBar()->Panel(0)->width();
    // Rules out three panels that are equal only because none has a width.
    EXPECT_GT(w, 0);
    EXPECT_EQ(FPanel->StatusBar()->Panel(1)->width(), w);
    EXPECT_EQ(FPanel->StatusBar()->Panel(2)->width(), w);
    // The driver label sits at the right end.
    FPanel->SetDriverLabelCaption(u"SQLite 3.40.1"_s);
    FPanel->SetDatabaseLabelCaption(u"shop"_s);
    EXPECT_GT(FPanel->DriverLabel()->x(), FForm->width() / 2);

    // Switching the toolbars off moves the theme box onto the menu bar.
    SettingsObject()->SetShowToolbar(false);
    EXPECT_FALSE(objects->isVisible());
    EXPECT_EQ(FForm->findChild<QMenuBar*>(u"bar_MainMenu"_s)->cornerWidget(), FPanel->StylesCombo());
    SettingsObject()->SetShowToolbar(true);
    EXPECT_EQ(FPanel->StylesCombo()->parentWidget(), objects);
}

TEST_F(MainViewTest, FileLabelIsShortenedToWhatTheOtherLabelsLeave)
{
    FForm->show();
    // 458 characters, far too wide for a window of 1024 pixels beside the two other labels.
    const QString longPath = u"/home/user/"_s + QString(u"very-long-folder-name/"_s).repeated(20) + u"shop.db"_s;
    FPanel->SetDatabaseLabelCaption(u"shop"_s);
    FPanel->SetDriverLabelCaption(u"SQLite 3.40.1"_s);
    FPanel->SetFileDescription(longPath);
    // The label is cut but keeps the file name at the end, and the tooltip has the whole path.
    EXPECT_EQ(FPanel->FileLabel()->toolTip(), longPath);
    EXPECT_NE(FPanel->FileLabel()->text(), longPath);
    EXPECT_TRUE(FPanel->FileLabel()->text().endsWith(u"shop.db"_s));
    const int used = FPanel->DatabaseLabel()->sizeHint().width() + FPanel->DriverLabel()->sizeHint().width()
        + FPanel->FileLabel()->sizeHint().width();
    EXPECT_LE(used, FForm->width());
    // A short path appears in full again, so nothing of the earlier shortening is carried over.
    FPanel->SetFileDescription(u"/tmp/a.db"_s);
    EXPECT_EQ(FPanel->FileLabel()->text(), u"/tmp/a.db"_s);
    EXPECT_EQ(FPanel->FileLabel()->toolTip(), u"/tmp/a.db"_s);
}

TEST_F(MainViewTest, ProgressIsThrottledAndFallsBackToReady)
{
    // A clock the test moves by hand, so the limits of 100 ms and one second are tested exactly
    // and without waiting.
    quint32 now = 5000;
    FPanel->SetTickSource([&] { return now; });
    FForm->show();   // the tree's rebuild reports too
    // The start of the window reports progress too; waiting for its end keeps those reports out of
    // the checks below.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FPanel->FirstPaintPending(); }));
    // Steps past the throttle, so the first report is shown whatever was reported during the
    // start.
    now += 200;
    EXPECT_EQ(Progress().get(), static_cast<IProgress*>(FPanel));
    Progress()->DoProgress(u"Counting"_s, 1, 4);
    EXPECT_EQ(FPanel->ProgressMessage(), u"Counting 1 of 4, 25.00%"_s);
    now += 50;
    Progress()->DoProgress(u"Counting"_s, 2, 4);   // within 100 ms: not shown
    EXPECT_EQ(FPanel->ProgressMessage(), u"Counting 1 of 4, 25.00%"_s);
    Progress()->DoProgress(u"Step"_s, 9, 0);   // no maximum: always shown
    EXPECT_EQ(FPanel->ProgressMessage(), u"Step 9"_s);
    // 101 ms after the "Step" report, and longer after the others, so the limit has passed
    // whichever of them it is counted from.
    now += 101;
    Progress()->DoProgress(u"Counting"_s, 3, 4);
    EXPECT_EQ(FPanel->ProgressMessage(), u"Counting 3 of 4, 75.00%"_s);
    now += 1000;
    FPanel->StatusTimerTimer();
    EXPECT_EQ(FPanel->ProgressMessage(), u"Counting 3 of 4, 75.00%"_s);   // not more than a second yet
    // One more millisecond makes 1001 since the last report, and now the timer may replace the
    // text.
    now += 1;
    FPanel->StatusTimerTimer();
    EXPECT_EQ(FPanel->ProgressMessage(), u"Ready!"_s);
    // The bound status texts come back once "Ready!" has been read.
    FPanel->SetQueryStatus(u"Ready"_s);
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FPanel->ProgressMessage().isEmpty(); }));
    EXPECT_TRUE(FPanel->StatusBar()->Panel(0)->isVisible());
    EXPECT_EQ(FPanel->QueryStatus(), u"Ready"_s);
}

TEST_F(MainViewTest, PopupServicesAnswerThePanelWhileItExists)
{
    EXPECT_EQ(FindService<IKorvaneTextPopup>().get(), static_cast<IKorvaneTextPopup*>(FPanel));
    EXPECT_EQ(ZelTextPopup().get(), static_cast<IZelTextPopup*>(FPanel));
    EXPECT_EQ(KorvaneDataPopup()->GetPopupMenu(), FPanel->DataPopupMenu());
    EXPECT_EQ(KorvaneMainDataPopup()->GetPopupMenu(), FPanel->MainDataPopupMenu());
    // The panel has to withdraw from the service registry when it is destroyed; a later lookup
    // would otherwise hand out a dangling pointer.
    delete FForm.data();
    EXPECT_EQ(FindService<IKorvaneTextPopup>(), nullptr);
    EXPECT_EQ(FindService<IKorvaneDataPopup>(), nullptr);
    EXPECT_EQ(FindService<IKorvaneMainDataPopup>(), nullptr);
    EXPECT_EQ(ZelTextPopup(), nullptr);
    // The progress sink is the do-nothing one again.
    EXPECT_NE(dynamic_cast<TProgress*>(Progress().get()), nullptr);
}

TEST_F(MainViewTest, SQLTabsShareOneMainTabOtherViewsGetTabsOfTheirOwn)
{
    TZelTabSheet* data = FPanel->CreateViewContainer();
    data->SetCaption(u"Data"_s);
    // The three captions differ only in case and must land on the same main tab, which keeps the
    // spelling of the first. The outer control therefore counts two tabs, Data and SQL, and the
    // nested one counts three.
    TZelTabSheet* first = FPanel->CreateViewSubContainer(u"SQL"_s);
    TZelTabSheet* second = FPanel->CreateViewSubContainer(u"sql"_s);
    TZelTabSheet* third = FPanel->CreateViewSubContainer(u"Sql"_s);
    EXPECT_EQ(FPanel->PageControl()->count(), 2);
    EXPECT_EQ(FPanel->PageControl()->tabText(1), u"SQL"_s);
    EXPECT_EQ(first->PageControl(), second->PageControl());
    EXPECT_EQ(third->PageControl()->count(), 3);
    EXPECT_NE(first->PageControl(), FPanel->PageControl());
    FForm->show();
    FPanel->PageControl()->setCurrentIndex(1);
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return first->PageControl()->height() > 300; }));   // the nested tabs fill the main tab
    EXPECT_EQ(data->Caption(), u"Data"_s);
    // Removing one sub tab shrinks the nested control only; the main tab stays while others are
    // left on it.
    delete second;
    EXPECT_EQ(third->PageControl()->count(), 2);
    EXPECT_EQ(FPanel->PageControl()->count(), 2);
}

TEST_F(MainViewTest, DisabledUIKeepsToTabsMarkedOne)
{
    TZelTabSheet* schema = FPanel->CreateViewContainer();
    // Tag 1 marks a tab that can still be chosen while the UI is disabled; the data tab keeps its
    // default tag and is refused.
    schema->SetTag(1);
    TZelTabSheet* data = FPanel->CreateViewContainer();
    TZelTabSheet* design = FPanel->CreateViewContainer();
    design->SetTag(1);
    FPanel->PageControl()->setCurrentWidget(design);
    FPanel->SetDisableUI(true);
    // The attempt is turned back to the tab that was current before, here the design tab.
    FPanel->PageControl()->setCurrentWidget(data);
    EXPECT_EQ(FPanel->PageControl()->currentWidget(), design);
    FPanel->PageControl()->setCurrentWidget(schema);
    EXPECT_EQ(FPanel->PageControl()->currentWidget(), schema);
    FPanel->SetDisableUI(false);
    FPanel->PageControl()->setCurrentWidget(data);
    EXPECT_EQ(FPanel->PageControl()->currentWidget(), data);
}

TEST_F(MainViewTest, APressOnTheTabRowSetsLastPopupTabAndTheMenuNeedsCanCloseTabFromTab)
{
    FPanel->CreateViewContainer()->SetCaption(u"Schema"_s);
    TZelTabSheet* log = FPanel->CreateViewContainer();
    log->SetCaption(u"Log"_s);
    FForm->show();
    QTabBar* bar = FPanel->PageControl()->tabBar();
    // Index 1 is the Log tab, the second one created.
    const QPoint at = bar->tabRect(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    EXPECT_EQ(FPanel->LastPopupTab(), log);
    FPanel->LogTabPopupMenu()->addAction(u"Close tab"_s);
    // Sending a press does not make Qt produce a context menu event, so that one is sent
    // separately.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &menu);
    // The first attempt comes before the permission is given, to prove that the menu stays closed
    // without it.
    EXPECT_FALSE(FPanel->LogTabPopupMenu()->isVisible());
    FPanel->SetCanCloseTabFromTab(true);
    QApplication::sendEvent(bar, &menu);
    EXPECT_TRUE(FPanel->LogTabPopupMenu()->isVisible());
    FPanel->LogTabPopupMenu()->hide();
}

TEST_F(MainViewTest, UIUpdatesNestAndTreePanelWidens)
{
    FForm->show();
    // An end without a begin must not take the counter below zero, or the next begin would fail to
    // freeze the window.
    FPanel->EndUIUpdate(nullptr);
    EXPECT_EQ(FPanel->UIUpdateCount(), 0);
    // Three begins need three ends: after two the controls are still frozen, and the third
    // releases them.
    for (int i = 0; i < 3; ++i)
        FPanel->BeginUIUpdate(nullptr);
    EXPECT_FALSE(FPanel->TreeView()->updatesEnabled());
    FPanel->EndUIUpdate(nullptr);
    FPanel->EndUIUpdate(nullptr);
    EXPECT_FALSE(FPanel->PageControl()->updatesEnabled());
    FPanel->EndUIUpdate(nullptr);
    EXPECT_TRUE(FPanel->PageControl()->updatesEnabled());
    EXPECT_TRUE(FPanel->TreeView()->updatesEnabled());

    // A tree of 120 pixels is narrower than the panel accepts, so it is brought to 200 and the
    // splitter moves along with its right edge.
    FPanel->TreeView()->resize(120, FPanel->TreeView()->height());
    FPanel->ViewTreePanel(nullptr);
    EXPECT_EQ(FPanel->TreeView()->width(), 200);
    EXPECT_EQ(FPanel->LeftSplitter()->x(), FPanel->TreeView()->x() + 200);
}

// Records the show sequence's events with what the window had been through by then.
class TShowSequenceWatch : public QObject
{
public:
    struct TSeen { QString Event; bool Exposed; bool Painted; };
    explicit TShowSequenceWatch(QWidget* form) : FForm(form) {}
    void Initialized(QObject*) { Record(u"AfterInitialization"_s); }
    void SettingsLoaded(QObject*) { Record(u"AfterLoadSettings"_s); }
    // Remembers that a paint has gone by. Returning false lets the event continue to the watched
    // widget.
    bool eventFilter(QObject*, QEvent* e) override
    {
        Painted = Painted || e->type() == QEvent::Paint;
        return false;
    }
    std::vector<TSeen> Seen;
    bool Painted = false;

private:
    void Record(const QString& name)
    {
        // The window handle is null until the native window exists, so it is tested before its
        // exposed state.
        Seen.push_back({name, FForm->windowHandle() && FForm->windowHandle()->isExposed(), Painted});
    }
    QWidget* FForm;
};

TEST_F(MainViewTest, TheShowSequenceRunsOnceTheWindowHasBeenPainted)
{
    // the databases of the last run and of the command line open from these events
    TShowSequenceWatch watch(FForm);
    // The filter sits on the status bar, so a paint of that bar is taken as the sign that the
    // window has been drawn.
    FPanel->StatusBar()->installEventFilter(&watch);
    FPanel->AfterInitialization = TNotifyEvent::Of<&TShowSequenceWatch::Initialized>(&watch);
    FPanel->AfterLoadSettings = TNotifyEvent::Of<&TShowSequenceWatch::SettingsLoaded>(&watch);
    FForm->show();
    EXPECT_TRUE(watch.Seen.empty());   // show() returns before any database is opened
    EXPECT_TRUE(FPanel->FirstPaintPending());
    // Both events come from the event loop after the paint, the initialization first and the
    // settings second.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return watch.Seen.size() == 2; }));
    EXPECT_EQ(watch.Seen[0].Event, u"AfterInitialization"_s);
    EXPECT_EQ(watch.Seen[1].Event, u"AfterLoadSettings"_s);
    for (const auto& seen : watch.Seen) {
        SCOPED_TRACE(seen.Event.toStdString());
        EXPECT_TRUE(seen.Exposed);
        EXPECT_TRUE(seen.Painted);
    }
    // once only: a second show starts nothing
    FForm->hide();
    FForm->show();
    // The condition is never true, so this runs events for the full 50 ms and gives an unwanted
    // second sequence time to appear.
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(watch.Seen.size(), 2u);
    EXPECT_FALSE(FPanel->FirstPaintPending());
    // The handlers are bound to the address of the local recorder, while the form lives on until
    // TearDown. They are cleared so that nothing calls into a destroyed object.
    FPanel->AfterInitialization = {};
    FPanel->AfterLoadSettings = {};
}

TEST_F(MainViewTest, AWindowClosedBeforeItsFirstPaintRunsTheShowSequenceFirst)
{
    // a stop right at the start: the remembered set is opened (and so saved
    // again at the end) before the window's state is saved
    TShowSequenceWatch watch(FForm);
    FPanel->AfterInitialization = TNotifyEvent::Of<&TShowSequenceWatch::Initialized>(&watch);
    FPanel->AfterLoadSettings = TNotifyEvent::Of<&TShowSequenceWatch::SettingsLoaded>(&watch);
    FForm->show();
    // The test has a point only if the close comes before the first paint, so this is asserted and
    // not merely expected.
    ASSERT_TRUE(FPanel->FirstPaintPending());
    FForm->close();
    // No events are run between the close and this check: closing has to run both steps itself
    // before it returns.
    ASSERT_EQ(watch.Seen.size(), 2u);
    EXPECT_EQ(watch.Seen[0].Event, u"AfterInitialization"_s);
    EXPECT_FALSE(FPanel->FirstPaintPending());
    // A start that was already scheduled by show() may still arrive now and must find the work
    // done.
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(watch.Seen.size(), 2u);
    FPanel->AfterInitialization = {};
    FPanel->AfterLoadSettings = {};
}

TEST_F(MainViewTest, ViewStateIsSavedOnCloseAndRestoredOnFirstShow)
{
    ASSERT_TRUE(Open(kShop, u"shop"_s));
    const auto values = KeyValueSettings();
    const auto kui = KorvaneUISettings();
    // The values go in before the first show, since that is when the panel reads them. Tab 7 does
    // not exist among the three created here, so the last one, index 2, is expected.
    values->SetValues(u"TreeWidth"_s, u"310"_s);
    values->SetValues(u"SelectedTab"_s, u"7"_s);
    kui->GetHiddenToolbars()->Clear();
    kui->GetHiddenToolbars()->Add(u"bar_Objects"_s);
    // The header panel is listed as hidden to show that the entry is ignored; after the close it
    // is no longer in the saved list.
    kui->GetHiddenToolbars()->Add(u"HeaderPanel"_s);
    for (int i = 0; i < 3; ++i)
        FPanel->CreateViewContainer();
    FPanel->RefreshTree();
    FForm->show();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FPanel->FirstPaintPending(); }));
    EXPECT_EQ(FPanel->TreeView()->width(), 310);
    EXPECT_EQ(FPanel->PageControl()->currentIndex(), 2);   // clamped to the tabs
    EXPECT_TRUE(FForm->findChild<QToolBar*>(u"bar_Objects"_s)->isHidden());
    EXPECT_TRUE(FPanel->HeaderPanel()->isVisible());   // always shown

    FPanel->PageControl()->setCurrentIndex(1);
    FPanel->TreeView()->topLevelItem(0)->setExpanded(true);
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->topLevelItem(0));
    // Closing writes the state back: tab 1, the unchanged width, and the selected and expanded
    // node under the alias "shop".
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(values->GetValues(u"SelectedTab"_s), u"1"_s);
    EXPECT_EQ(values->GetValues(u"TreeWidth"_s), u"310"_s);
    EXPECT_EQ(values->GetValues(u"SelectedNode"_s), u"shop"_s);
    EXPECT_EQ(kui->GetExpandedNodes()->Text().trimmed(), u"shop"_s);
    EXPECT_EQ(kui->GetHiddenToolbars()->Text().trimmed(), u"bar_Objects"_s);

    // A width that is not a number keeps the tree as wide as it is; a negative tab is the first.
    values->SetValues(u"TreeWidth"_s, u"wide"_s);
    values->SetValues(u"SelectedTab"_s, u"-3"_s);
    // Called directly, because the automatic restore belongs to the first show, which is over.
    FPanel->RestoreViewState();
    EXPECT_EQ(FPanel->TreeView()->width(), 310);
    EXPECT_EQ(FPanel->PageControl()->currentIndex(), 0);
}

TEST_F(MainViewTest, LooksByName)
{
    // The cases build on each other in this order, as they use one panel. "Native" keeps the kind
    // that "Office" set, "DeepBlack" keeps the kind from "Ultra Flat", and the empty name keeps
    // everything from the case before it.
    const struct { QString look; bool native; QString skin, kind; } cases[] = {
        {u"Office"_s, false, QString(), u"office"_s},
        {u"Native"_s, true, QString(), u"office"_s},   // native leaves skin and kind alone
        {u"Ultra Flat"_s, false, QString(), u"ultraflat"_s},
        {u"DeepBlack"_s, false, u"DeepBlack"_s, u"ultraflat"_s},
        {QString(), false, u"DeepBlack"_s, u"ultraflat"_s},   // an empty name changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look.toStdString());
        FPanel->SetLookAndFeel(c.look);
        // The result of the wait is not checked; the expectations below tell which of the three
        // values differs.
        ZelTest::PumpUntil([&] {   // later applications are deferred
            return FPanel->NativeStyle() == c.native && FPanel->SkinName() == c.skin
                && FPanel->LookAndFeelKind() == c.kind;
        }, std::chrono::milliseconds(500));
        EXPECT_EQ(FPanel->NativeStyle(), c.native);
        EXPECT_EQ(FPanel->SkinName(), c.skin);
        EXPECT_EQ(FPanel->LookAndFeelKind(), c.kind);
        if (c.skin == u"DeepBlack"_s && c.look == u"DeepBlack"_s) {
            FForm->show();
            FForm->grab().save(ZelTest::ScreenshotPath(u"MainViewDark"_s));
        }
        // Only the dark skin darkens the windows.
        EXPECT_EQ(IsDarkColor(ColorToRGB(QColorToColor(QApplication::palette().color(QPalette::Window)))),
                  c.skin == u"DeepBlack"_s);
    }
}

TEST_F(MainViewTest, ScreenshotWithOneDatabaseOpen)
{
    ASSERT_TRUE(Open(kShop, u"shop"_s));
    FPanel->CreateViewContainer()->SetCaption(u"Schema"_s);
    FPanel->CreateViewSubContainer(u"SQL"_s)->SetCaption(u"SQL 1"_s);
    FPanel->SetDatabaseLabelCaption(u"shop"_s);
    FPanel->SetItemLabelCaption(u"orders"_s);
    FPanel->SetFileDescription(FDir.path() + u"/shop.db"_s);
    FPanel->SetDriverLabelCaption(u"SQLite 3.40.1"_s);
    FPanel->SetQueryStatus(u"Ready"_s);
    FPanel->SetRecordNumberStatus(u"Record 1 of 3"_s);
    FPanel->SetRowsAffectedStatus(u"0 rows affected"_s);
    FPanel->RefreshTree();
    FForm->show();
    FForm->resize(1024, 700);
    FPanel->TreeView()->expandAll();
    // Lets the status texts and the layout settle before the picture is taken.
    ZelTest::PumpUntil([&] { return FPanel->ItemLabelCaption() == u"orders"_s; });
    FForm->grab().save(ZelTest::ScreenshotPath(u"MainView"_s));
    EXPECT_EQ(FPanel->TreeView()->topLevelItem(0)->text(0), u"shop"_s);
}

TEST_F(MainViewTest, FocusFollowsTheGridAndItsInPlaceEditors)
{
    TZelTabSheet* sheet = FPanel->CreateViewContainer();
    auto* grid = new TZelDBGrid(sheet);
    SetControlAlign(grid, alClient);
    // A child of the grid that takes the focus counts as editing in that grid, so a plain line
    // edit is enough.
    auto* editor = new QLineEdit(grid);   // what an in-place editor is to the panel
    FForm->show();
    // Qt gives the keyboard focus only within the active window, so the focus changes below would
    // not happen without this.
    QApplication::setActiveWindow(FForm);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FForm->isActiveWindow(); }));
    grid->View()->setFocus();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->CurrentGrid() == grid; }));
    EXPECT_FALSE(FPanel->IsGridEditing());
    editor->setFocus();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->IsGridEditing(); }));
    FPanel->TreeView()->setFocus();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->ActiveControl() == FPanel->TreeView(); }));
    EXPECT_FALSE(FPanel->IsGridEditing());
    EXPECT_EQ(FPanel->CurrentGrid(), grid);   // focus outside a grid keeps the current grid
    delete grid;
    // The panel must forget a destroyed grid, because CurrentGrid otherwise keeps its last value.
    EXPECT_EQ(FPanel->CurrentGrid(), nullptr);
}

TEST_F(MainViewTest, ACurrentGridKeepsItsOwnContextMenuAndOnlyAGridWithoutOneGetsTheDataPopup)
{
    TZelTabSheet* sheet = FPanel->CreateViewContainer();
    auto* own = new TZelDBGrid(sheet);   // as a document tab builds its grid
    // With this policy the grid emits a signal for a context menu request, and the connected
    // handler opens the grid's own menu.
    own->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(own, &QWidget::customContextMenuRequested, FForm,
            [this](const QPoint&) { FPanel->MainDataPopupMenu()->popup(QCursor::pos()); });
    auto* plain = new TZelDBGrid(sheet);
    FForm->show();
    QApplication::setActiveWindow(FForm);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FForm->isActiveWindow(); }));
    FPanel->MainDataPopupMenu()->addAction(u"Record Editor"_s);
    FPanel->DataPopupMenu()->addAction(u"Copy Records"_s);

    // Each case names the menu that must open and the one that must not, so a panel that opened
    // its popup on top of the grid's own would fail.
    const struct { TZelDBGrid* grid; QMenu* shown; QMenu* hidden; const char* name; } cases[] = {
        {own, FPanel->MainDataPopupMenu(), FPanel->DataPopupMenu(), "own menu"},
        {plain, FPanel->DataPopupMenu(), FPanel->MainDataPopupMenu(), "no menu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.grid->View()->setFocus();
        // The panel deals with the grid that is current, so the focus has to have arrived before
        // the menu is asked for.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->CurrentGrid() == c.grid; }));
        QWidget* viewport = c.grid->View()->viewport();
        QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        // Sent to the viewport, the widget that receives the mouse over the rows.
        QApplication::sendEvent(viewport, &press);
        EXPECT_TRUE(ZelTest::PumpUntil([&] { return c.shown->isVisible(); }));
        EXPECT_FALSE(c.hidden->isVisible());
        // Both menus are closed, so that one left open cannot influence the next case.
        c.shown->hide();
        c.hidden->hide();
    }
}

TEST_F(MainViewTest, LargeIconsFollowTheSettingsBothWays)
{
    SettingsObject()->SetLargeToolbarIcons(true);
    EXPECT_TRUE(FPanel->BarManager()->LargeIcons());
    auto* database = FForm->findChild<QToolBar*>(u"bar_Database"_s);
    EXPECT_EQ(database->iconSize().width(), FPanel->BarManager()->LargeImages().Width());
    // The other direction: a change made on the bar manager has to be stored in the settings. It
    // also returns the shared setting to small icons.
    FPanel->BarManager()->SetLargeIcons(false);   // as the bar customisation would
    EXPECT_FALSE(SettingsObject()->GetLargeToolbarIcons());
    EXPECT_EQ(database->iconSize().width(), FPanel->BarManager()->Images().Width());
}

TEST_F(MainViewTest, TheMinimumClientWidthKeepsTheTreeAndTheMenu)
{
    FForm->show();
    const int base = UxGuide()->GetHorzBaseUnits();
    // The width has to hold the tree, the splitter and 68 horizontal base units beside them. The
    // height has no minimum.
    const int needed = FPanel->TreeView()->width() + FPanel->LeftSplitter()->width() + 68 * base;
    EXPECT_EQ(FForm->GetMinimumClientSize().height(), 0);
    EXPECT_GE(FForm->GetMinimumClientSize().width(), needed);
    FPanel->TreeView()->resize(400, FPanel->TreeView()->height());
    // Lines the splitter up with the new tree width of 400, which is above the panel's lower limit
    // of 200 and so is kept.
    FPanel->ViewTreePanel(nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // The form's minimum is expected to follow the tree once the mouse is released on the
    // splitter, so the release is sent by hand.
    QApplication::sendEvent(FPanel->LeftSplitter(), &release);   // the splitter moved
    EXPECT_GE(FForm->GetMinimumClientSize().width(), 400 + FPanel->LeftSplitter()->width() + 68 * base);
}
