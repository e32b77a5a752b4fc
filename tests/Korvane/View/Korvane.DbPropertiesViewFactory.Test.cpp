// The Database tab in the real main window over real files: two schemas and
// their pragmas, the button row (captions, pictures, wrapping), the routine
// pages loading when shown, the stored page, Enter in a pragma grid, and the
// Database menu's commands reaching the tab model. The button arrangement
// is checked alone over a table of panel widths.
#include "Korvane.DbPropertiesViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.Backup.h"
#include "Korvane.DatabaseCheck.h"
#include "Korvane.DbPropertiesView.h"
#include "Korvane.DbPropertiesViewModel.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.Repair.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ZelTest::WhenShown;

// Checks the arrangement as plain arithmetic, without a window. The arguments after the widths are
// the widths of Apply and Cancel, the panel width, margin and spacing of 4 and a button height of
// 20.
TEST(ArrangeButtonRows, BalancesTheButtonsRightAlignedBesideApplyAndCancelWhileTheyFit)
{
    // six buttons of 60, Apply and Cancel of 50, spacing 4, button height 20
    const QList<int> widths(6, 60);
    // One row is 4 + 20 + 4 = 28 high and each further one adds 24, so three rows give 76. Apply
    // and Cancel reach to 4 + 50 + 4 + 50 = 108, and a row beside them has to start right of that.
    // At 260 three buttons would start at 68, so only two fit (132); at 200 even two would start
    // at 72, so Apply and Cancel get a row of their own and three buttons start at 8.
    const struct { int Width; int Rows; bool OwnRow; int Height; int FirstLeft; int FirstTop; } cases[] = {
        {600, 1, false, 28, 600 - 4 - (6 * 60 + 5 * 4), 4},   // one row beside Apply and Cancel
        {400, 2, false, 52, 400 - 4 - (3 * 60 + 2 * 4), 4},   // 3 + 3, the first row still beside them
        {260, 3, false, 76, 260 - 4 - (2 * 60 + 4), 4},       // 2 + 2 + 2, the first row beside them
        {200, 2, true, 76, 200 - 4 - (3 * 60 + 2 * 4), 28},   // 3 + 3 below a row of their own
        {40, 6, true, 172, 4, 28},                            // one a row, never left of the margin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        const TButtonArrangement a = ArrangeButtonRows(widths, 50, 50, c.Width, 4, 4, 20);
        EXPECT_EQ(a.Rows, c.Rows);
        EXPECT_EQ(a.OwnApplyRow, c.OwnRow);
        EXPECT_EQ(a.Height, c.Height);
        EXPECT_EQ(a.Positions[0], QPoint(c.FirstLeft, c.FirstTop));
        EXPECT_EQ(a.ApplyPos, QPoint(4, 4));
        // Cancel stands after the margin, Apply and one spacing: 4 + 50 + 4 = 58.
        EXPECT_EQ(a.CancelPos, QPoint(58, 4));
        // rows are right-aligned, left to right with the spacing between
        for (int i = 1; i < widths.size(); ++i)
            if (a.Positions[i].y() == a.Positions[i - 1].y())
                EXPECT_EQ(a.Positions[i].x(), a.Positions[i - 1].x() + 64);
        const int last = int(widths.size()) - 1;
        // At width 40 the right margin would be at 36, but a button starting at the left margin
        // ends at 64. The larger value wins, so the button runs past the panel's edge instead of
        // starting left of the margin.
        EXPECT_EQ(a.Positions[last].x() + 60, std::max(c.Width - 4, 4 + 60)) << "the last button ends at the margin";
    }
    // without maintenance buttons Apply and Cancel keep one row
    const TButtonArrangement none = ArrangeButtonRows({}, 50, 50, 300, 4, 4, 20);
    EXPECT_EQ(none.Rows, 0);
    EXPECT_EQ(none.Height, 28);
}

namespace {

// The program keeps the first main view model it meets as the one every tab
// factory binds to, so the suite shares one real main window.
class DatabaseTabTest : public ::testing::Test
{
protected:
    // Builds the two files and the shared main window once for the suite. An ASSERT that fails
    // here leaves only this function, so SetUp checks Main and Form again before using them.
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        // The stored page outlives the test program, so the user's value is kept for
        // TearDownTestSuite, and the tab starts from page 0 whatever was stored.
        SavedPage = new QString(KeyValueSettings()->GetValues(u"DatabasePage_TabIndex"_s));
        KeyValueSettings()->SetValues(u"DatabasePage_TabIndex"_s, u"0"_s);
        // Two tables, an index and a view: the schema list is later expected to count 2 for main,
        // so the view is not counted among the tables.
        File = new QString(ZelTest::CreateTestDatabaseFile(Dir->filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
create index orders_customer on orders(customer_id);
create view big_orders as select * from orders where qty > 10;
pragma user_version = 3;
)"_s));
        // WAL mode is what sets this file apart from the first one: the checkpoint commands are
        // expected to be enabled on its row only.
        Archive = new QString(ZelTest::CreateTestDatabaseFile(
            Dir->filePath(u"archive.db"_s), u"pragma journal_mode = wal; create table old_orders(id, item);"_s));
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        Main = static_cast<TKorvaneMainViewModel*>(vm);
        Form = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(Main && Form);
        Form->show();
        Form->resize(1100, 720);
        auto* panel = Form->findChild<TKorvaneMainViewPanel*>();
        // the rest of the show sequence runs once the window has been painted
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !panel->FirstPaintPending(); }));
        ASSERT_TRUE(Main->OpenDatabase(*File, u"shop"_s, false));
        // The tree fills through events after OpenDatabase has returned, so its single top item is
        // waited for.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return panel->TreeView()->topLevelItemCount() == 1; }));
    }
    static void TearDownTestSuite()
    {
        // The form goes first because its views are bound to the view model. The folder is deleted
        // last, when nothing holds its files open any more.
        delete Form.data();
        delete Main.data();
        KeyValueSettings()->SetValues(u"DatabasePage_TabIndex"_s, *SavedPage);
        delete SavedPage;
        delete File;
        delete Archive;
        delete Dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Main && Form);
        FSavedDialogs = DbPropertiesDialogs();
        // Exceptions that reach the application are collected here, and TearDown fails the test if
        // there were any. The hook captures this fixture, so it has to be cleared before the
        // fixture is destroyed.
        SetApplicationExceptionHook([this](std::exception_ptr error, quintptr) { Errors << ExceptionMessage(error); });
        for (TViewModel* model : *Main->ViewModels())
            if (auto* tab = qobject_cast<TKorvaneDbPropertiesViewModel*>(model))
                Tab = tab;
        ASSERT_NE(Tab, nullptr);
        // The tab's view is looked up only after this action has brought the tab to the front.
        Trigger(u"acViewDatabaseTab"_s);
        View = Form->findChild<TKorvaneDbPropertiesView*>();
        ASSERT_NE(View, nullptr);
        // The window is shared, so an earlier test may have left it narrow or on another page.
        // Size, page and selected row are set back before each test.
        Form->resize(1100, 720);
        View->PageControl()->setCurrentIndex(0);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->isVisible() && Tab->DbItems()->Count() >= 1; }));
        Tab->DbDataSet()->First();
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->DbPropertiesDataSet()->RecordCount() == 15; }));
    }
    void TearDown() override
    {
        DbPropertiesDialogs() = FSavedDialogs;
        SetApplicationExceptionHook(nullptr);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
    }

    static void Trigger(const QString& Action) { ZelTest::TriggerMainAction(Form, Action); }
    void AttachArchive()
    {
        // Nothing detaches the file afterwards, so later tests in the shared window may find it in
        // the list; SetUp therefore waits for at least one schema and not for an exact number. A
        // second call on the same connection would fail, because the schema name is already in
        // use.
        TDLSQLiteDatabase* db = Main->MetadataList()->CurrentMetadata()->Database();
        // as from an SQL tab: the open-database list passes the statement on
        db->Execute(u"attach "_s + SQLStringLiteral(*Archive) + u" as archive"_s);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->DbItems()->Count() >= 2; }));
    }
    // The condition is never true, so this pumps events for the full time. It serves where there
    // is no state to wait for, such as showing that something does not happen.
    static void Settle(int Ms = 100) { ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(Ms)); }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString* File = nullptr;
    static inline QString* Archive = nullptr;
    static inline QString* SavedPage = nullptr;
    // QPointers turn null when their object is destroyed, so the delete calls at the end of the
    // suite do no harm if a window or model has already gone.
    static inline QPointer<TKorvaneMainViewModel> Main;
    static inline QPointer<TViewForm> Form;
    TDbPropertiesDialogs FSavedDialogs;
    QStringList Errors;
    TKorvaneDbPropertiesViewModel* Tab = nullptr;
    TKorvaneDbPropertiesView* View = nullptr;
};

} // namespace

TEST_F(DatabaseTabTest, ShowsTheSchemasAndThePragmasOfTheSelectedOne)
{
    AttachArchive();
    TZelDBGrid* grid = View->DbGrid();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return grid->DataSource()->DataSet()->RecordCount() >= 2; }));
    QStringList schemas;
    // Each schema becomes one text of name, table count and status. The temp schema is left out,
    // so the result does not depend on whether the engine lists it.
    for (KorvaneDbProperties::TDbItem* item : *Tab->DbItems())
        if (item->Database() != u"temp"_s)
            schemas << item->Database() + u'=' + QString::number(item->Tables()) + u'=' + item->Status();
    EXPECT_EQ(schemas, (QStringList{u"main=2=Connected (read-write)"_s, u"archive=1=Connected (read-write)"_s}));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->DbPropertiesGrid()->DataSource()->DataSet()->RecordCount() == 15; }));
    EXPECT_EQ(View->LibPropertiesDataSet()->RecordCount(), 27);
    EXPECT_EQ(View->IntegrityCheckButton()->text(), u"Check"_s);
    EXPECT_EQ(View->ReindexButton()->text(), u"Reindex"_s);
    // they keep their captions when their actions change
    for (const char16_t* name : {u"acIntegrityCheck", u"acReindexAllTables"}) {
        // Toggling the action makes it notify its button. The button must keep its short caption
        // "Check" then and not take over "Integrity Check", which belongs in the tooltip.
        TZelAction* action = Main->Actions()->GetItemByName(QString::fromUtf16(name));
        action->SetEnabled(false);
        action->SetEnabled(true);
    }
    EXPECT_EQ(View->IntegrityCheckButton()->text(), u"Check"_s);
    EXPECT_EQ(View->ReindexButton()->text(), u"Reindex"_s);
    EXPECT_TRUE(View->IntegrityCheckButton()->isEnabled());
    EXPECT_TRUE(View->IntegrityCheckButton()->toolTip().startsWith(u"Integrity Check"_s))
        << View->IntegrityCheckButton()->toolTip().toStdString();
    EXPECT_TRUE(View->ReindexButton()->toolTip().startsWith(u"Reindex All Tables"_s));
    EXPECT_EQ(View->VacuumButton()->text(), u"Vacuum"_s);
    EXPECT_EQ(View->VacuumIntoItem()->text(), u"Vacuum Into..."_s);
    EXPECT_EQ(View->RecoverItem()->text(), u"Recover"_s);
    for (TZelButton* b : {View->IntegrityCheckButton(), View->VacuumButton(), View->ReindexButton(),
                          View->RepairButton(), View->BackupButton(), View->RefreshButton(), View->ApplyButton(),
                          View->CancelButton()})
        EXPECT_TRUE(b->icon().isNull()) << b->text().toStdString();
    EXPECT_FALSE(View->ApplyButton()->isEnabled());
    EXPECT_FALSE(View->CancelButton()->isEnabled());
    EXPECT_TRUE(View->VacuumButton()->isEnabled());
    // the buttons stand right-aligned in one row beside Apply and Cancel
    const int right = View->BackupButton()->geometry().right();
    // The tolerance of 20 pixels leaves room for the margin. Together with the equal tops below,
    // it shows one right-aligned row that Apply and Cancel share.
    EXPECT_GT(right, View->BottomPanel()->width() - 20);
    EXPECT_EQ(View->BackupButton()->y(), View->ApplyButton()->y());
    Form->grab().save(ZelTest::ScreenshotPath(u"DatabaseTab"_s));

    // The archive row: its own pragmas, and WAL enables the checkpoints.
    auto* actions = Form->findChild<TPlatformActionList*>();
    EXPECT_FALSE(actions->Find(u"acCheckpointPassive"_s)->isEnabled());
    // Moving the data set to its last row selects archive, which was attached last. The model
    // learns of it first and the action follows, so the two are waited for in that order.
    grid->DataSource()->DataSet()->Last();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->CanCheckpoint(); }));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return actions->Find(u"acCheckpointPassive"_s)->isEnabled(); }));

    // An edit enables Apply and Cancel.
    Tab->SetModified(true);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->ApplyButton()->isEnabled(); }));
    EXPECT_TRUE(View->CancelButton()->isEnabled());
    // Cancel has to clear the modified state again; otherwise the tab would stay in editing for
    // the tests that follow.
    View->CancelButton()->click();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !View->ApplyButton()->isEnabled(); }));
}

TEST_F(DatabaseTabTest, ANarrowTabWrapsTheButtonsAndAWideOneBringsThemBack)
{
    // The height with a single row is the measure for both directions: the narrow panel must
    // exceed it and the widened one must return to exactly this value.
    const int oneRow = View->BottomPanel()->height();
    Form->resize(430, 720);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->BottomPanel()->height() > oneRow; }));
    // The panel may already be taller while the buttons are still being placed, so further events
    // are let through before their positions are read.
    Settle();
    EXPECT_NE(View->BackupButton()->y(), View->RefreshButton()->y());
    EXPECT_LE(View->BackupButton()->geometry().right(), View->BottomPanel()->width());
    Form->grab().save(ZelTest::ScreenshotPath(u"DatabaseTabNarrow"_s));
    Form->resize(1100, 720);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->BottomPanel()->height() == oneRow; }));
    EXPECT_EQ(View->BackupButton()->y(), View->RefreshButton()->y());
}

TEST_F(DatabaseTabTest, TheRoutinePagesLoadWhenShownAndTheActivePageIsKept)
{
    View->PageControl()->setCurrentIndex(1);
    // There is no event to wait for when nothing should load, so a wrong load is given time to
    // show itself.
    Settle();
    // Holds only while no earlier test has opened a routine page, as the tab and its data sets are
    // shared by the suite.
    EXPECT_FALSE(Tab->FunctionsDataSet()->Active()) << "the Connection page loads no routines";
    View->PageControl()->setCurrentIndex(2);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return Tab->FunctionsDataSet()->Active(); }));
    EXPECT_GT(View->FunctionsGrid()->DataSource()->DataSet()->RecordCount(), 50);
    View->PageControl()->setCurrentIndex(4);
    // Stores the index of the page as text, which the next test relies on as the form in which it
    // is read back.
    View->SaveActivePage();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"DatabasePage_TabIndex"_s), u"4"_s);
}

TEST_F(DatabaseTabTest, AStoredRoutinePageOpensWithItsListsAndAStrayIndexOpensTheFirstPage)
{
    // A tab made and bound anew, as at the next start, over the same open database.
    KeyValueSettings()->SetValues(u"DatabasePage_TabIndex"_s, u"4"_s);
    const QString savedHeight = KeyValueSettings()->GetValues(u"DbPropertiesGridHeight"_s);
    KeyValueSettings()->SetValues(u"DbPropertiesGridHeight"_s, u"150"_s);
    TKorvaneDbPropertiesViewModel vm;
    // Takes the metadata list of the real main window, so the new tab sees the database that is
    // already open without opening it again.
    TTabsMainFixture main(Main->MetadataList());
    QWidget container;
    container.resize(800, 500);
    TKorvaneDbPropertiesViewFactory::BindViewModelToView(&vm, &main, &container);
    // Binding creates the view inside the container, so it is found as a child there.
    auto* view = container.findChild<TKorvaneDbPropertiesView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->PageControl()->currentIndex(), 4);
    // Page 4 is active from the start and nobody switches to it, so its list has to load as part
    // of the binding.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return vm.ModulesDataSet()->Active() && !vm.ModuleItems()->IsEmpty(); }));
    EXPECT_EQ(view->ModulesDataSet(), vm.ModulesDataSet());
    // the schema grid takes its stored height, and a move of the splitter stores the new one
    container.show();
    // The schema grid is on the first page, and its height can be measured only once that page is
    // visible and laid out.
    view->PageControl()->setCurrentIndex(0);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return view->DbGrid()->height() == 150; }))
        << view->DbGrid()->height();
    const QList<int> sizes = view->HorzSplitter()->sizes();
    // The new sizes keep the total, so 150 and 300 would become 120 and 330. Qt emits
    // splitterMoved for moves by the user and not for setSizes, so the signal is sent by hand to
    // have the height stored.
    view->HorzSplitter()->setSizes({120, sizes[0] + sizes[1] - 120});
    emit view->HorzSplitter()->splitterMoved(120, 1);
    EXPECT_EQ(KeyValueSettings()->GetValues(u"DbPropertiesGridHeight"_s), u"120"_s);
    KeyValueSettings()->SetValues(u"DbPropertiesGridHeight"_s, savedHeight);
    for (const char16_t* stray : {u"7", u"-1"}) {
        // One index past the last page and one below zero: neither may open another page.
        KeyValueSettings()->SetValues(u"DatabasePage_TabIndex"_s, QString::fromUtf16(stray));
        view->PageControl()->setCurrentIndex(0);
        view->RestoreActivePage();
        EXPECT_EQ(view->PageControl()->currentIndex(), 0);
    }
    // Deleting the view stores its page. The setting was last written as the stray -1, so the 0
    // expected next is the page that was really shown.
    delete view;
    EXPECT_EQ(KeyValueSettings()->GetValues(u"DatabasePage_TabIndex"_s), u"0"_s) << "kept when the view goes";
}

TEST_F(DatabaseTabTest, EnterInAPragmaGridOpensThePromptAndTheMenuCommandsReachTheTab)
{
    QStringList asked;
    DbPropertiesDialogs().TextInput = [&](const QString& caption, const QString&, const QStringList&, QString&) {
        asked << caption;
        return false;
    };
    DbPropertiesDialogs().RunTask = [&](TDLSQLiteDatabase*, const QString& caption, const QString&, const QString&,
                                        const QString&, const QString& sql) {
        asked << caption + u'|' + sql;
        // Reports success without running the SQL, so the command takes its normal path and the
        // file stays as it is.
        return TTaskResult{toDone, {}, {}};
    };
    DbPropertiesDialogs().IntegrityCheck = [&](TDLSQLiteDatabase* db) { asked << u"check "_s + db->FileName(); };
    DbPropertiesDialogs().Repair = [&](TDLSQLiteDatabase*, const QStringList& files, const std::function<void()>&,
                                       const std::function<void()>&) { asked << u"repair "_s + files.join(u','); };
    TZelDBGrid* grid = View->DbPropertiesGrid();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return grid->DataSource()->DataSet()->RecordCount() == 15; }));
    TDataSet* ds = grid->DataSource()->DataSet();
    ds->First();
    const int recNo = ds->RecNo();
    grid->View()->setFocus();
    QTest::keyClick(grid->View(), Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{u"Modify application_id"_s});
    EXPECT_EQ(ds->RecNo(), recNo) << "Enter does not move to the next row";
    // a double click on a row edits that row's pragma
    QAbstractItemView* cells = grid->View();
    const QModelIndex second = cells->model()->index(1, 1);
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cells->visualRect(second).center());
    QTest::mouseDClick(cells->viewport(), Qt::LeftButton, {}, cells->visualRect(second).center());
    ASSERT_EQ(asked.size(), 2);
    // takeLast removes the entry again, which leaves only the first prompt at index 0. The four
    // commands below then take indexes 1 to 4, five entries in all.
    EXPECT_EQ(asked.takeLast(), u"Modify auto_vacuum"_s);
    Trigger(u"acVacuum"_s);
    Trigger(u"acReindexAllTables"_s);
    Trigger(u"acIntegrityCheck"_s);
    Trigger(u"acRepair"_s);
    ASSERT_EQ(asked.size(), 5);
    // Repair is compared separately, because its entry joins several files while these three texts
    // are fixed.
    EXPECT_EQ(asked.mid(1, 3), (QStringList{u"Vacuum|VACUUM"_s, u"Reindex All Tables|REINDEX"_s, u"check "_s + *File}));
    EXPECT_TRUE(asked[4].startsWith(u"repair "_s + *File)) << "with every open file: " << asked[4].toStdString();
    View->VacuumButton()->click();
    EXPECT_EQ(asked.size(), 6);
    EXPECT_EQ(asked.last(), u"Vacuum|VACUUM"_s) << "the button follows the menu's action";
    // its arrow opens the drop-down instead
    auto* menu = qobject_cast<QMenu*>(View->VacuumIntoItem()->parent());
    ASSERT_NE(menu, nullptr);
    TZelButton* vacuum = View->VacuumButton();
    // Four pixels from the right edge lies on the arrow part of the button. The count of six must
    // not change, as the main part would have run the vacuum and added an entry.
    QTest::mouseClick(vacuum, Qt::LeftButton, {}, QPoint(vacuum->width() - 4, vacuum->height() / 2));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(asked.size(), 6);
    // Declining the file name ends Vacuum Into before any file is written; the recorded title
    // shows that the question was asked.
    DbPropertiesDialogs().SelectSaveFile = [&](const QString& title, const QString&, QString&) {
        asked << title;
        return false;
    };
    View->VacuumIntoItem()->trigger();
    menu->close();
    EXPECT_EQ(asked.last(), u"Enter the file name for the compacted database"_s);
}

TEST_F(DatabaseTabTest, TheMenuOpensTheCheckRepairRecoverAndBackupWindowsOnTheCurrentDatabase)
{
    TDLSQLiteDatabase* db = Main->MetadataList()->CurrentMetadata()->Database();
    QStringList shown;
    // Here the real windows open, since SetUp and TearDown keep the dialogs as installed. Each
    // handler has to be registered before its Trigger, which returns only after the window is
    // closed. Comparing the database pointers shows that the window works on the tab's own
    // connection.
    WhenShown<TfrmDatabaseCheck>([&](TfrmDatabaseCheck* f) {
        shown << f->windowTitle() + (f->Database() == db ? u" on the database"_s : u" elsewhere"_s);
        f->CloseButton()->click();
    });
    Trigger(u"acIntegrityCheck"_s);
    WhenShown<TfrmRepair>([&](TfrmRepair* f) {
        shown << f->windowTitle() + (f->Database() == db ? u" on the database"_s : u" elsewhere"_s);
        f->CloseButton()->click();
    });
    Trigger(u"acRepair"_s);
    WhenShown<TfrmBackupDatabase>([&](TfrmBackupDatabase* f) {
        shown << f->windowTitle() + (f->FDatabase == db ? u" on the database"_s : u" elsewhere"_s);
        // The title is added only if the dialog object exists. The expected list contains it, so a
        // window without one fails the comparison without a null pointer being used.
        if (f->odOpenDB)
            shown << f->odOpenDB->GetTitle();
        f->CloseButton()->click();
    });
    Trigger(u"acBackup"_s);
    EXPECT_EQ(shown, (QStringList{u"Check database on the database"_s, u"Repair database on the database"_s,
                                  u"Backup database on the database"_s,
                                  u"Enter the filename for the backup database"_s}));
}
