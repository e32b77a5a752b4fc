// The Data tab built by its factory over real files: opening what the
// schema tree selects, following changes made on the same connection,
// schema changes, the active-form rule, text results and names with dots.
#include "Korvane.DataViewFactory.h"

#include "Korvane.DBGrid.h"
#include "Korvane.TabTests.TestSupport.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DataView.h"
#include "Korvane.DataViewModel.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Zel.SQLite3.DbCache.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.Button.h"
#include "Zel.DBNavigator.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Labels.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Support.h"
#include "Zel.System.Application.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs the Data tab end to end: SetUp writes a SQLite file, opens it in a metadata list and lets
// the factory bind a view model to a page. The tests then drive that tab through the list's
// current object, through SQL executed on the same connection, and through shared settings.
// Results arrive through the event loop, so tests wait with Settle for a condition, or with RunFor
// when the point is that nothing happens. Settings and dialog hooks are global, so whatever a test
// changes has to be put back by it or by TearDown.
class DataTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        KorvaneBaseSettings()->SetAutoRefreshData(true);
        UISettings()->SetShowResults(srGrid);
        // Kept for TearDown, because the hook installed next captures this fixture and must not
        // outlive it. An empty form name stands for the main form here, and it counts as active
        // only while FMainActive is true.
        FSavedDialogs = SQLTabDialogs();
        SQLTabDialogs().IsFormActive = [this](const QString& name) { return name.isEmpty() && FMainActive; };
        UxGuide()->SetMainForm(&FMainForm);
        // The recursion runs i from 1 to 2000, so customer id 40 is 'name 40', which the tests
        // rely on. The city follows i % 3: row 1 gets Lyon, row 2 null, row 3 Oslo. The table
        // "a.b" has a dot inside its own name.
        const QString file = CreateTestDatabaseFile(FDir.path() + u"/shop.db"_s,
            u"create table customer (id integer primary key, name text, city text);"
            u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
            u" insert into customer (name, city) select 'name ' || i, case i % 3 when 0 then 'Oslo'"
            u" when 1 then 'Lyon' else null end from n;"
            u"create table \"a.b\" (x); insert into \"a.b\" values ('dotted');"_s);
        FList.OpenDatabase(file, u"shop"_s, false, {}, nullptr);
        FMeta = FList.FindAlias(u"shop"_s);
        FList.SetCurrentMetadata(FMeta);
        FMain = std::make_unique<TTabsMainFixture>(&FList);
        FVM = std::make_unique<TKorvaneDataViewModel>();
        FPages = std::make_unique<TZelPageControl>();
        FPages->resize(900, 560);
        // The caption is a placeholder; binding the view model replaces it, and the first test
        // expects to read "Data".
        TZelTabSheet* page = FPages->AddTab(u"?"_s);
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), FMain.get(), page);
        FView = page->findChild<TKorvaneDataView*>();
        FPages->show();
        QApplication::processEvents();
    }
    // Order matters: the selection is cleared while view and view model still exist, then the
    // pages with the view go, and only then the view model the view was bound to.
    void TearDown() override
    {
        FList.SetCurrentObject(nullptr);
        FPages.reset();
        FVM.reset();
        UxGuide()->SetMainForm(nullptr);
        SQLTabDialogs() = FSavedDialogs;
        UISettings()->SetShowResults(srGrid);
    }

    // A failed lookup is recorded but does not stop the test, and the caller then gets whatever
    // item holds, which starts as null.
    QObject* Item(const QString& name)
    {
        QObject* item = nullptr;
        EXPECT_TRUE(FMeta->FindObject(name, item)) << name.toStdString();
        return item;
    }
    // Waiting for both conditions matters: the data set can be active while a refresh is still
    // due, and that refresh would disturb the counts a test takes next. The assertion leaves only
    // this helper, so a failed wait does not end the calling test.
    void Select(const QString& name)
    {
        FList.SetCurrentObject(Item(name));
        ASSERT_TRUE(Settle([&] { return FVM->DataSet()->Active() && !FVM->RefreshPending(); }));
    }
    // Reads the current record, so a check on a cell also proves which record the data set stands
    // on.
    QString Cell(const QString& field)
    {
        return FVM->DataSet()->FieldByName(field)->AsString();
    }

    // Members are destroyed in reverse order, so declaring the directory first keeps the database
    // file in place until FList is gone.
    QTemporaryDir FDir;
    QWidget FMainForm;
    TMetadataList FList;
    TDLSQLiteMetadata* FMeta = nullptr;
    std::unique_ptr<TTabsMainFixture> FMain;
    std::unique_ptr<TKorvaneDataViewModel> FVM;
    std::unique_ptr<TZelPageControl> FPages;
    TKorvaneDataView* FView = nullptr;
    TSQLTabDialogs FSavedDialogs;
    // Read by the IsFormActive hook at each call, so a test can flip it midway to act as if a
    // dialog had come to the front or closed.
    bool FMainActive = true;
};

TEST_F(DataTabTest, ASchemaItemOpensNothingClosesAndAnotherObjectKeepsTheRows)
{
    EXPECT_EQ(FPages->tabText(0), u"Data"_s);
    Select(u"customer"_s);
    EXPECT_EQ(FVM->DataSet()->TableName(), u"\"customer\""_s);
    EXPECT_EQ(FView->DataSet(), FVM->DataSet());
    ASSERT_TRUE(Settle([&] { return FView->Grid()->VisibleRowCount() > 0; }));
    EXPECT_EQ(Cell(u"name"_s), u"name 1"_s);
    FList.SetCurrentObject(FMeta);   // a database node: what is shown stays
    EXPECT_TRUE(FVM->DataSet()->Active());
    // Checked without any wait, so the rows must be closed by the time this call returns.
    FList.SetCurrentObject(nullptr);
    EXPECT_FALSE(FVM->DataSet()->Active());
}

TEST_F(DataTabTest, ATableWhoseNameHoldsADotOpens)
{
    // The quotes make the dot part of the table name; without them it would separate a schema from
    // a table.
    Select(u"\"a.b\""_s);
    EXPECT_EQ(Cell(u"x"_s), u"dotted"_s);
    // an attached schema whose alias holds a dot
    const QString other = CreateTestDatabaseFile(FDir.path() + u"/other.db"_s,
                                                 u"create table t (y); insert into t values ('attached');"_s);
    FMeta->Database()->Execute(u"attach database '"_s + other + u"' as \"x.y\""_s);
    // The attach went straight to the connection, so the metadata is read again before the new
    // schema is looked up.
    FMeta->Refresh();
    Select(u"\"x.y\".t"_s);
    EXPECT_EQ(Cell(u"y"_s), u"attached"_s);
}

TEST_F(DataTabTest, AChangeOnTheConnectionRefreshesAndKeepsTheRecordAndTheScrollPosition)
{
    Select(u"customer"_s);
    FVM->DataSet()->LocateWithin(u"id"_s, 40, {}, 5000);
    RunFor(50);   // the grid lays out the located row first
    FView->Grid()->SetTopRow(30);
    RunFor(50);
    const qint64 top = FView->Grid()->TopRow();
    ASSERT_EQ(top, 30);
    // Taken before the update, so the wait below is met only by a refresh that came after it.
    int refreshes = FVM->RefreshCount();
    FMeta->Database()->Execute(u"update customer set name = 'changed' where id = 40"_s);
    ASSERT_TRUE(Settle([&] { return FVM->RefreshCount() > refreshes; }));
    EXPECT_EQ(Cell(u"name"_s), u"changed"_s);
    EXPECT_EQ(Cell(u"id"_s), u"40"_s);
    // The refresh count alone does not show that the view has put its scroll position back. A
    // negative saved position means none is waiting to be restored, and only then is the top row
    // compared.
    ASSERT_TRUE(Settle([&] { return FView->SavedScrollPosition() < 0; }));
    EXPECT_EQ(FView->Grid()->TopRow(), top);
    FPages->grab().save(ScreenshotPath(u"DataTab"_s));
    EXPECT_TRUE(FView->RefreshButton()->isVisible());
    EXPECT_EQ(FView->RefreshButton()->text(), u"Refresh"_s);
    EXPECT_TRUE(FView->StateLabel()->text().contains(u"fast scrolling"_s)) << FView->StateLabel()->text().toStdString();
    EXPECT_TRUE(FView->StateLabel()->isVisible());
    FPages->resize(420, 560);   // no room beside the navigator and Refresh
    QApplication::processEvents();
    EXPECT_FALSE(FView->StateLabel()->isVisible());
    FPages->resize(900, 560);
    QApplication::processEvents();
    EXPECT_TRUE(FView->StateLabel()->isVisible());

    // with the setting off nothing follows until Refresh is pressed
    KorvaneBaseSettings()->SetAutoRefreshData(false);
    refreshes = FVM->RefreshCount();
    FMeta->Database()->Execute(u"update customer set name = 'again' where id = 40"_s);
    // An absent refresh cannot be waited for, so the event loop runs for a while and the count
    // must not have moved.
    RunFor(300);
    EXPECT_EQ(FVM->RefreshCount(), refreshes);
    FView->RefreshButton()->click();
    // The button refreshes within the click, and exactly once, so no wait is needed here.
    EXPECT_EQ(FVM->RefreshCount(), refreshes + 1);
    EXPECT_EQ(Cell(u"name"_s), u"again"_s);
    EXPECT_EQ(Cell(u"id"_s), u"40"_s);
    KorvaneBaseSettings()->SetAutoRefreshData(true);
}

TEST_F(DataTabTest, TheNavigatorsInsertShowsTheNewRowWhereItIsTypedAndPosted)
{
    Select(u"customer"_s);
    FVM->DataSet()->LocateWithin(u"id"_s, 5, {}, 5000);
    RunFor(50);
    TSQLiteDBGrid* grid = FView->Grid();
    auto* model = grid->DataController();
    QTableView* view = grid->View();
    FView->Navigator()->ClickButton(nbInsert);
    QApplication::processEvents();
    ASSERT_EQ(FVM->DataSet()->State(), dsInsert);
    // Rows count from zero, so id 5 stands at 4. The new row takes that place and pushes id 5 down
    // to 5, which the check on the following row confirms.
    EXPECT_EQ(model->NewRow(), 4);
    // The model numbers its rows from Base, so a data set row has to be reduced by it before it
    // can be used as a model index.
    const int row = int(model->NewRow() - model->Base());
    EXPECT_EQ(model->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(), u"*"_s);
    EXPECT_EQ(model->index(row, 1).data().toString(), QString());
    EXPECT_EQ(model->index(row + 1, 1).data().toString(), u"name 5"_s);
    EXPECT_EQ(view->currentIndex().row(), row);
    // Maximum plus page step is the scroll bar's whole range in rows: the 2000 records and the one
    // being typed.
    EXPECT_EQ(grid->VertScrollBar()->maximum() + grid->VertScrollBar()->pageStep(), 2001);

    view->setCurrentIndex(model->index(row, 1));
    // The first key goes to the grid and opens the cell editor, which takes the focus. The
    // remaining keys must go to that editor, and together they spell 'New customer'.
    QTest::keyClicks(view, u"N"_s);
    QApplication::processEvents();
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, view);
    QTest::keyClicks(editor, u"ew customer"_s);
    FPages->grab().save(ScreenshotPath(u"DataTabNewRecord"_s));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(FVM->DataSet()->State(), dsBrowse);
    EXPECT_EQ(FMeta->Database()->QueryFirstValue(u"select count(*) from customer where name = 'New customer'"_s), u"1"_s);
    // Posting is itself a change on the connection, so the refresh it causes has to finish before
    // the positions are read.
    ASSERT_TRUE(Settle([&] { return !FVM->RefreshPending(); }));
    EXPECT_EQ(model->NewRow(), -1);
    EXPECT_EQ(Cell(u"name"_s), u"New customer"_s);
    const qint64 current = FVM->DataSet()->CurrentRow();
    EXPECT_EQ(model->Base() + view->currentIndex().row(), current);
    EXPECT_EQ(view->currentIndex().siblingAtColumn(1).data().toString(), u"New customer"_s);
    // Still 2001: the row being typed is gone, but the posted record now counts among the real
    // ones.
    EXPECT_EQ(grid->VertScrollBar()->maximum() + grid->VertScrollBar()->pageStep(), 2001);
}

TEST_F(DataTabTest, ARefreshWaitsWhileAnotherFormIsActiveAndComesAfterwards)
{
    Select(u"customer"_s);
    FMainActive = false;
    const int refreshes = FVM->RefreshCount();
    FMeta->Database()->Execute(u"update customer set name = 'later' where id = 1"_s);
    FVM->Refresh(nullptr);   // an explicit refresh meets the dialog too
    RunFor(300);
    EXPECT_EQ(FVM->RefreshCount(), refreshes);
    EXPECT_TRUE(FVM->RefreshPending());
    // Nothing announces the change, so the pending refresh has to notice by itself that the main
    // form is active again.
    FMainActive = true;
    ASSERT_TRUE(Settle([&] { return FVM->RefreshCount() > refreshes; }));
    EXPECT_EQ(Cell(u"name"_s), u"later"_s);
}

TEST_F(DataTabTest, ASavedColumnListNamingAGoneColumnStillOpensTheRows)
{
    TColumnsCache* cache = DbCacheSettings()->GetColumnsCache();
    // The cache is keyed by alias and quoted table name, which every test here shares, so the
    // entry is emptied again at the end.
    cache->SetColumns(u"shop"_s, u"\"customer\""_s, {u"gone"_s, u"name"_s});
    Select(u"customer"_s);
    EXPECT_EQ(Cell(u"name"_s), u"name 1"_s);
    cache->SetColumns(u"shop"_s, u"\"customer\""_s, {});
}

TEST_F(DataTabTest, AnAlterTableRebuildsTheFieldsAndReturnsToTheRecord)
{
    Select(u"customer"_s);
    FVM->DataSet()->LocateWithin(u"id"_s, 42, {}, 5000);
    FMeta->Database()->Execute(u"alter table customer add column rating integer default 5"_s);
    // Waits for the field rather than a refresh count, since the rows could be read again before
    // the field list is rebuilt.
    ASSERT_TRUE(Settle([&] { return FVM->DataSet()->FindField(u"rating"_s) != nullptr; }));
    EXPECT_EQ(Cell(u"id"_s), u"42"_s);
    EXPECT_EQ(Cell(u"rating"_s), u"5"_s);
}

TEST_F(DataTabTest, ATableDroppedWhileShownClosesItsRowsWithoutAnError)
{
    QStringList shown;
    // The hook captures the local list by reference, so it has to be removed before this test
    // returns.
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) { shown.append(ExceptionMessage(error)); });
    FMeta->Database()->Execute(u"create table gone(x); insert into gone values (1)"_s);
    FMeta->Refresh();
    Select(u"gone"_s);
    const int refreshes = FVM->RefreshCount();
    FMeta->Database()->Execute(u"drop table gone"_s);
    ASSERT_TRUE(Settle([&] { return FVM->RefreshCount() > refreshes; }));
    EXPECT_FALSE(FVM->DataSet()->Active());
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    // a table that is there but cannot be read still says why
    FMeta->Database()->Execute(u"create table base(y); create view broken as select * from base; drop table base"_s);
    FMeta->Refresh();
    // Select would not do here: it waits for an active data set, and this view never opens.
    FList.SetCurrentObject(Item(u"broken"_s));
    ASSERT_TRUE(Settle([&] { return !FVM->RefreshPending(); }));
    // One message in all: the dropped table added none and the broken view exactly one.
    EXPECT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    SetApplicationExceptionHook(nullptr);
}

TEST_F(DataTabTest, RecordNumbersSwitchedWhileClosedRebuildAtTheNextRefresh)
{
    FVM->SetShowRecordNumbers(true);   // nothing shown: only noted
    Select(u"customer"_s);
    bool hasRecNo = false;
    const TFields& fields = FVM->DataSet()->Fields();
    // The record number column is known only by the start of its field name, compared without
    // regard to case.
    for (int i = 0; i < fields.Count(); ++i)
        hasRecNo = hasRecNo || fields[i]->FieldName().startsWith(u"{57B7525E"_s, Qt::CaseInsensitive);
    EXPECT_TRUE(hasRecNo);
}

TEST_F(DataTabTest, TheStateLabelShowsOnATabFirstShownAfterItsRowsLoaded)
{
    // The usual way in: a table picked in the tree while another tab is in
    // front, then the Data tab brought forward. Its row of buttons gets its
    // width only then, after the rows (and the label's fit) came.
    TZelPageControl pages;
    pages.resize(900, 560);
    pages.AddTab(u"Other"_s);
    TZelTabSheet* page = pages.AddTab(u"?"_s);
    TKorvaneDataViewModel vm;
    TViewFactory::GetViewFactoryClass(vm.metaObject())->BindViewModelToView(&vm, FMain.get(), page);
    auto* view = page->findChild<TKorvaneDataView*>();
    ASSERT_NE(view, nullptr);
    pages.show();
    QApplication::processEvents();
    FList.SetCurrentObject(Item(u"customer"_s));
    // Select watches the fixture's own view model, so the wait is written out for this second one,
    // which follows the same list.
    ASSERT_TRUE(Settle([&] { return vm.DataSet()->Active() && !vm.RefreshPending(); }));
    pages.SetActivePage(page);
    ASSERT_TRUE(Settle([&] { return view->Grid()->VisibleRowCount() > 0; }));
    pages.grab().save(ScreenshotPath(u"DataTabFirstShown"_s));
    EXPECT_TRUE(view->StateLabel()->text().contains(u"fast scrolling"_s)) << view->StateLabel()->text().toStdString();
    EXPECT_TRUE(view->StateLabel()->isVisible());
    // Clears the selection while the local view model and pages are still alive.
    FList.SetCurrentObject(nullptr);
}

TEST_F(DataTabTest, TextRecordsFollowEveryStateChange)
{
    Select(u"customer"_s);
    UISettings()->SetShowResults(srTextRecords);
    // Both checks follow at once, so the switch between grid and text must happen within the
    // settings call, with the rows already open.
    EXPECT_TRUE(FView->TextResults()->isVisible());
    EXPECT_FALSE(FView->Grid()->isVisible());
    EXPECT_TRUE(FView->TextResults()->toPlainText().contains(u"name 1"_s));
    FMeta->Database()->Execute(u"update customer set name = 'as text' where id = 1"_s);
    ASSERT_TRUE(Settle([&] { return FView->TextResults()->toPlainText().contains(u"as text"_s); }));
}

} // namespace

TEST_F(DataTabTest, TheGridFollowsTheEditButtonAndAlignmentSettingsAndKnowsTheDatabases)
{
    EXPECT_EQ(FView->Grid()->MetadataList(), &FList);
    const bool buttons = UISettings()->GetShowEditButtons();
    // Starting with the opposite value makes both passes a real change and leaves the shared
    // setting as it was found.
    for (const bool on : {!buttons, buttons}) {
        UISettings()->SetShowEditButtons(on);
        EXPECT_EQ(FView->Grid()->ShowEditButtons(), on);
    }
    UISettings()->SetHorzAlignment(taCenter);
    UISettings()->SetVertAlignment(taTopJustify);
    EXPECT_EQ(FView->Grid()->HorzAlignment(), taCenter);
    EXPECT_EQ(FView->Grid()->VertAlignment(), taTopJustify);
    UISettings()->SetHorzAlignment(taDefault);
    UISettings()->SetVertAlignment(taVDefault);
    EXPECT_EQ(FView->Grid()->HorzAlignment(), taDefault);
}
