/*
 * Drives the application's main window end to end over temporary SQLite files. The fixture gets
 * the view model and its window from one registry call, and then shows the window and opens a
 * database once the first paint is over. The tests act through the tree, tabs, grids, actions and
 * key presses, and compare the result with the view model, the database, the clipboard or the
 * saved files. Much of the work settles in the event loop, so state is often waited for with
 * PumpUntil instead of being read at once. Answers to modal dialogs have to be prepared before the
 * call that opens them. The settings objects are shared by the whole process, so tests set the
 * values they depend on.
 */
#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.ClipObjects.h"
#include "Zel.ClipTools.h"
#include "Korvane.Folders.h"
#include "Korvane.HelpAboutView.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLView.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.SchemaView.h"
#include "Zel.SynMemo.h"
#include "Korvane.Settings.h"
#include "Korvane.StartupSettings.Intf.h"
#include "Zel.DBGrid.h"
#include "Zel.DataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.StatusBar.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Korvane.Settings.HintPolicy.Vcl.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Dialogs.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The next option dialog is answered with the button of Index; Asked gets
// "caption|prompt|buttons".
void AnswerOption(int Index, QStringList& Asked)
{
    // Call this before the action that opens the dialog, because a modal dialog keeps that action
    // from returning. Asked is captured by reference and has to outlive the dialog; Index is
    // copied.
    ZelTest::WhenShown<TfrmOptionDialog>([Index, &Asked](TfrmOptionDialog* form) {
        QStringList captions;
        for (TZelButton* b : form->Buttons())
            captions << b->text();
        // The texts are recorded before the click, while the form is still open. For the unsaved
        // files question this gives "Unsaved files|Save all modified files?|Save,Discard,Cancel",
        // where Index 0 is Save and 2 is Cancel.
        Asked << form->windowTitle() + u'|' + form->PromptLabel()->text() + u'|' + captions.join(u',');
        form->Buttons().at(Index)->click();
    });
}

// The real main window, built through the registry, over real files.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts without its
        // folder or the SQLite library.
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        // No databases from an earlier run may be reopened, since ShowWithDatabase waits for
        // exactly one top-level node in the tree.
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        // SQLite numbers the rows from 1, so Ann, Bob and Cy get the ids 1, 2 and 3. The orders
        // belong to Ann and Bob, which leaves Cy free to be deleted. Only the ink order, with qty
        // 12, passes the view's qty > 10.
        FFile = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
insert into orders(customer_id, item, qty) values (1, 'pen', 3), (2, 'ink', 12);
create view big_orders as select * from orders where qty > 10;
)"_s);
    }
    void TearDown() override
    {
        // Both pointers are QPointers, so whatever a test's own close has already freed reads as
        // null here, and deleting null does nothing. The view goes first; if that frees the model
        // too, the second delete finds null.
        delete FView.data();
        delete FViewModel.data();
    }

    // Creates the model and view pair without showing it, which is enough for tests that need no
    // painted window. The meta object selects the view model class, and both results come back as
    // base types that are cast here.
    void Build()
    {
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FPanel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(FPanel, nullptr);
    }

    // Opens whatever FFile names under the alias "shop". A test that needs other data replaces
    // FFile before calling this, and still finds its database by that alias.
    void ShowWithDatabase()
    {
        Build();
        FView->show();
        FView->resize(1024, 700);
        // the rest of the show sequence (the view state, the remembered
        // databases) runs once the window has been painted
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FPanel->FirstPaintPending(); }));
        ASSERT_TRUE(FViewModel->OpenDatabase(FFile, u"shop"_s, false));
        // The open returns before the tree is sure to have its node, so the tests may use the tree
        // only after this wait.
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->TreeView()->topLevelItemCount() == 1; }));
    }

    // Finds a tab by the class name of its view model, so the test needs no header for that class.
    // The first match wins; the result is null when no model has the name or its container is not
    // a widget.
    QWidget* TabOf(const char* className) const
    {
        for (TViewModel* model : *FViewModel->ViewModels())
            if (QString::fromLatin1(model->metaObject()->className()) == QLatin1StringView(className))
                return qobject_cast<QWidget*>(model->ViewContainer());
        return nullptr;
    }

    // The folder and its files are removed when the fixture is destroyed, which comes after
    // TearDown has deleted the window and the view model.
    QTemporaryDir FDir;
    QString FFile;
    // QPointers, because closing the window in a test can delete these objects before TearDown
    // runs.
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
    // A plain pointer to a child of FView, valid only as long as that window exists.
    TKorvaneMainViewPanel* FPanel = nullptr;
};

} // namespace

TEST_F(MainWindowTest, ShowsTheOpenedFileItsTreeTheSchemaTabAndTheBars)
{
    ShowWithDatabase();
    EXPECT_EQ(FPanel->TreeView()->topLevelItem(0)->text(0), u"shop"_s);
    EXPECT_NE(FView->findChild<QMenuBar*>(u"bar_MainMenu"_s), nullptr);
    EXPECT_FALSE(FView->findChildren<QToolBar*>().isEmpty());
    EXPECT_NE(FPanel->StylesCombo(), nullptr);
    EXPECT_EQ(FPanel->DatabaseLabelCaption(), FViewModel->DatabaseDescription());
    EXPECT_EQ(FView->windowTitle(), FViewModel->Title());
    // The Schema tab shows the report of the opened file.
    QWidget* schema = TabOf("TKorvaneSchemaViewModel");
    ASSERT_NE(schema, nullptr);
    auto* view = schema->findChild<TKorvaneSchemaView*>();
    ASSERT_NE(view, nullptr);
    // The text may arrive after the open has returned, so the test waits until the table name
    // turns up in it.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return view->Text().contains(u"customers"_s); }));
    FPanel->PageControl()->setCurrentWidget(schema);
    // The header names the current database and its file.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FPanel->DatabaseLabelCaption().contains(u"shop"_s); }));
    EXPECT_EQ(FPanel->FileLabel()->toolTip(), FViewModel->FileDescription());
    EXPECT_TRUE(FPanel->FileLabel()->toolTip().endsWith(u"shop.db"_s));
    // the report's document is built apart and swapped into the memo
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return !view->Memo()->Loading(); }));
    // Lets pending layout and paint events run, so the screenshot shows the finished report.
    QCoreApplication::processEvents();
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindow"_s));
    // A right click on the report opens the main window's text menu; the report stays read-only.
    QWidget* memo = view->Memo()->viewport();
    // The event goes straight to the viewport, the widget that receives mouse input in a scroll
    // area. It carries both the local point and the same point in screen coordinates. Only a press
    // is sent, so the menu has to open without a release.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), memo->mapToGlobal(QPointF(20, 20)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &press);
    EXPECT_TRUE(FPanel->TextPopupMenu()->isVisible());
    // An open popup would keep taking the mouse and keyboard input, so it is closed before the
    // test ends.
    FPanel->TextPopupMenu()->hide();
    EXPECT_TRUE(view->Memo()->isReadOnly());
}

TEST_F(MainWindowTest, ATableInTheDataTabAndAQueryInAnSQLTab)
{
    ShowWithDatabase();
    TDLSQLiteMetadata* shop = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    QObject* customers = shop->GetUserTables()->Items(0);
    // Selecting the node is all the test does. The view model's current object has to follow from
    // the tree, and the wait below checks that.
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(customers));
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentObject() == customers; }));
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    // The data source, the data set and its rows can each still be missing while the table loads.
    // They are tested in this order so that a null is never followed; 3 is the number of
    // customers.
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        return grid->DataSource() && grid->DataSource()->DataSet() && grid->DataSource()->DataSet()->Active()
            && grid->DataSource()->DataSet()->RecordCount() == 3;
    }));
    EXPECT_EQ(FPanel->CurrentGrid(), grid);   // the shown tab's grid is the current one
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FPanel->ItemLabelCaption().contains(u"customers"_s); }));
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowData"_s));

    TKorvaneSQLViewModel* sql = FViewModel->GetEmptySQLTab();
    sql->SetSQL(u"select item, qty from orders order by qty desc"_s);
    sql->ExecuteSQL();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return sql->DataSet()->Active() && sql->DataSet()->RecordCount() == 2; }));
    auto* sqlTab = qobject_cast<TZelTabSheet*>(sql->ViewContainer());
    ASSERT_NE(sqlTab, nullptr);
    // SQL tabs sit in a page control of their own, nested inside one page of the main one. Two
    // parents up from the inner control is that main page. Both levels have to be selected, or the
    // grab below would show another tab.
    FPanel->PageControl()->setCurrentWidget(sqlTab->PageControl()->parentWidget()->parentWidget());
    sqlTab->PageControl()->setCurrentWidget(sqlTab);
    QCoreApplication::processEvents();
    // Descending qty puts ink (12) ahead of pen (3), so the current record after the query is the
    // ink row.
    EXPECT_EQ(sql->DataSet()->FieldByName(u"item"_s)->AsString(), u"ink"_s);
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowSQL"_s));
}

TEST_F(MainWindowTest, SQLTabsShareTheSQLMainTabAndARemovedTabTakesItsTab)
{
    Build();
    TKorvaneSQLViewModel* second = FViewModel->NewSQLTab();
    TKorvaneSQLViewModel* third = FViewModel->NewSQLTab();
    auto* secondTab = qobject_cast<TZelTabSheet*>(second->ViewContainer());
    auto* thirdTab = qobject_cast<TZelTabSheet*>(third->ViewContainer());
    ASSERT_TRUE(secondTab && thirdTab);
    // Both SQL tabs share one inner page control, and that control is not the main one.
    EXPECT_EQ(secondTab->PageControl(), thirdTab->PageControl());
    EXPECT_NE(secondTab->PageControl(), FPanel->PageControl());
    // Counts the main tabs captioned "SQL" in any letter case. Two view models must still give one
    // such tab.
    int sqlMainTabs = 0;
    for (int i = 0; i < FPanel->PageControl()->count(); ++i)
        sqlMainTabs += FPanel->PageControl()->tabText(i).compare(u"SQL"_s, Qt::CaseInsensitive) == 0 ? 1 : 0;
    EXPECT_EQ(sqlMainTabs, 1);
    // The count is taken before the removal and compared relatively, so the test does not depend
    // on how many SQL tabs the window starts with.
    const int pages = thirdTab->PageControl()->count();
    // The QPointer turns null when the tab sheet is destroyed, which shows that the sheet was
    // deleted and not merely hidden.
    QPointer<TZelTabSheet> gone = secondTab;
    FViewModel->ViewModels()->Remove(second);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(thirdTab->PageControl()->count(), pages - 1);
    QPointer<TZelTabSheet> extracted = thirdTab;
    // Extract takes the tab away as Remove does but leaves the model alive in the caller's hands,
    // hence the delete at the end.
    FViewModel->ViewModels()->Extract(third);
    EXPECT_TRUE(extracted.isNull());
    delete third;
}

TEST_F(MainWindowTest, SettingsReachTheProcessWideValuesAndCellSelectSettlesBothWays)
{
    // These values are set before Build, so the checks below show that a new window picks up
    // settings that already exist.
    KorvaneBaseSettings()->SetQuoteChars(qcDoubleQuotes);
    SettingsObject()->SetTabWidth(3);
    SettingsObject()->SetMaxBlobSize(5000);
    Build();
    // The pair holds the opening and the closing quote character: two double quotes here, and [
    // with ] after the change.
    EXPECT_EQ(IdentifierQuotePair(), u"\"\""_s);
    EXPECT_EQ(FViewModel->TabWidth(), 3);
    EXPECT_EQ(FViewModel->MaxBlobSize(), 5000);
    // A later change follows at once.
    KorvaneBaseSettings()->SetQuoteChars(qcBrackets);
    EXPECT_EQ(IdentifierQuotePair(), u"[]"_s);

    // The setting is written first and read from the view model, then the other way round, so a
    // link in one direction only would fail.
    SettingsObject()->SetCellSelect(true);
    EXPECT_TRUE(FViewModel->CellSelect());
    FViewModel->SetCellSelect(false);
    EXPECT_FALSE(SettingsObject()->GetCellSelect());
}

TEST_F(MainWindowTest, TheCurrentItemFollowsTheTreeAndBack)
{
    ShowWithDatabase();
    TMetadataList* list = FViewModel->MetadataList();
    TDLSQLiteMetadata* shop = list->FindAlias(u"shop"_s);
    ASSERT_NE(shop, nullptr);
    // Items(0) is customers and Items(1) is orders, following the two tables made in SetUp.
    QObject* orders = shop->GetUserTables()->Items(1);
    // From the list to the tree the change has to be immediate, so it is checked without pumping.
    // The opposite direction, further down, is given time in the event loop.
    list->SetCurrentItem(orders);
    EXPECT_EQ(FPanel->CurrentItem(), orders);
    ASSERT_NE(FPanel->TreeView()->currentItem(), nullptr);
    EXPECT_EQ(TKorvaneSchemaTree::NodeData(FPanel->TreeView()->currentItem()), orders);
    QObject* customers = shop->GetUserTables()->Items(0);
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(customers));
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return list->CurrentItem() == customers; }));
}

TEST_F(MainWindowTest, AClickOnADataCellAfterTheTreeLetsTypingEditTheCell)
{
    ShowWithDatabase();
    // Keyboard focus is only given to a widget in the active window, so the focus checks below
    // mean nothing until activation has happened.
    FView->activateWindow();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->isActiveWindow(); }));
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    QObject* customers = FViewModel->MetadataList()->FindAlias(u"shop"_s)->GetUserTables()->Items(0);
    // The focus starts in the tree on purpose: the later click on a cell has to take it away from
    // there.
    tree->setFocus();
    // Item rectangles are in viewport coordinates, so the click is sent to the viewport and not to
    // the tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->FindNode(customers)).center());
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        return grid->DataSource() && grid->DataSource()->DataSet() && grid->DataSource()->DataSet()->Active();
    }));
    TDataSet* ds = grid->DataSource()->DataSet();
    QTableView* view = grid->View();
    // Model indexes count from 0, so (1, 1) is the second row and the column after id: the name
    // Bob.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 1)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view) << "the tab gives the focus to its first control instead";
    EXPECT_EQ(ds->FieldByName(u"name"_s)->AsString(), u"Bob"_s);
    // The keys go to whichever widget has the focus, as real typing would. Sending them to the
    // grid directly would hide a lost focus.
    QTest::keyClicks(QApplication::focusWidget(), u"Rob"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(ds->State(), dsEdit) << "typing opened the cell";
    // Drops the half-typed value, so no edit is pending when the window is torn down.
    ds->Cancel();
}

TEST_F(MainWindowTest, ClosingAsksAboutUnsavedTabsAndCancelKeepsTheWindow)
{
    // With automatic saving on, the tabs would be saved without a question and the prepared answer
    // would find no dialog.
    SettingsObject()->SetAutoSaveFiles(false);
    QStringList asked;
    ShowWithDatabase();
    TKorvaneSQLViewModel* tab = FViewModel->GetEmptySQLTab();
    tab->SetSQL(u"select * from orders"_s);
    ASSERT_FALSE(tab->Saved());
    // Button 2 is Cancel. The window has to stay visible and the tab unsaved, so that the second
    // close meets the same question again.
    AnswerOption(2, asked);
    FView->close();
    EXPECT_TRUE(FView->isVisible());
    EXPECT_EQ(asked, QStringList {u"Unsaved files|Save all modified files?|Save,Discard,Cancel"_s});
    EXPECT_FALSE(tab->Saved());

    asked.clear();
    AnswerOption(0, asked);
    FView->close();
    EXPECT_FALSE(FView->isVisible());
    // value(0) gives an empty string when the list has no lines, so a missing entry fails the
    // check below instead of reading past the end.
    const QString query = KorvaneStartupSettings()->GetSQLFiles()->Lines().value(0);
    EXPECT_TRUE(query.endsWith(u"Settings/Query_1.sql"_s)) << qPrintable(query);
    EXPECT_EQ(QString::fromUtf8(ZelTest::ReadFile(query)), u"select * from orders"_s);
    // The closed window frees its view model.
    EXPECT_TRUE(ZelTest::PumpUntil([&] { return FViewModel.isNull(); }));
}

TEST_F(MainWindowTest, ClosingSavesAnUntitledScriptIntoTheSettingsFolderAndRemembersItsLanguage)
{
    SettingsObject()->SetAutoSaveFiles(false);
    QStringList asked;
    ShowWithDatabase();
    TViewModel* scripting = nullptr;
    for (TViewModel* model : *FViewModel->ViewModels())
        if (QString::fromLatin1(model->metaObject()->className()) == u"TKorvaneScriptingViewModel"_s)
            scripting = model;
    ASSERT_NE(scripting, nullptr);
    // The scripting model is known here only as a TViewModel, so its method and properties are
    // reached by name through the meta object.
    QMetaObject::invokeMethod(scripting, "New");
    scripting->setProperty("Script", u"print('kept')"_s);
    // New followed by a script text has to leave the model modified; otherwise closing would have
    // nothing to ask about.
    ASSERT_FALSE(scripting->property("Saved").toBool());
    AnswerOption(0, asked);
    FView->close();
    EXPECT_FALSE(FView->isVisible());
    EXPECT_EQ(asked, QStringList {u"Unsaved files|Save all modified files?|Save,Discard,Cancel"_s});
    EXPECT_EQ(QString::fromUtf8(ZelTest::ReadFile(GetUserDataFolder() + u"Settings/Script.script"_s)),
              u"print('kept')"_s);
    EXPECT_EQ(KorvaneStartupSettings()->GetScriptLanguage(), u"Lua"_s);
    EXPECT_TRUE(KorvaneStartupSettings()->GetScriptFile().isEmpty()) << "the script stays untitled";
}

TEST_F(MainWindowTest, HelpAboutShowsTheAboutBoxModally)
{
    Build();
    bool shown = false;
    // The main window is a TViewForm as well, so the about box is recognized by the view inside it
    // and other forms are left alone. Closing it here lets the modal call below return.
    ZelTest::WhenShown<TViewForm>([&](TViewForm* form) {
        if (!form->findChild<TKorvaneHelpAboutView*>())
            return;
        shown = form->isModal() || form->windowModality() != Qt::NonModal;
        form->close();
    });
    TZelAction* about = FViewModel->Actions()->GetItemByName(u"acHelpAbout"_s);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->OnExecute());
    // A modal box keeps this call from returning until the prepared callback has closed it, so
    // shown already has its final value on the next line.
    about->OnExecute()(about);
    EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, ClosingAsksAboutAnOpenTransactionAndRollsItBack)
{
    SettingsObject()->SetAutoSaveFiles(true);   // the tabs save without a question
    ShowWithDatabase();
    TMetadataList* list = FViewModel->MetadataList();
    TDLSQLiteDatabase* db = list->DatabaseOf(list->FindAlias(u"shop"_s));
    ASSERT_NE(db, nullptr);
    // The transaction is opened on the window's own connection, the one its closing question is
    // about. The added row Dee makes the outcome visible: 4 customers after a commit, 3 after a
    // rollback.
    db->Execute(u"begin"_s);
    db->Execute(u"insert into customers(name, city) values ('Dee', 'Bern')"_s);
    ASSERT_TRUE(db->InTransaction());
    QStringList asked;
    AnswerOption(2, asked);   // Cancel changes nothing
    FView->close();
    EXPECT_TRUE(FView->isVisible());
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(asked, QStringList {u"Active transaction|Commit or rollback active transactions?|Commit,Rollback,Cancel"_s});
    AnswerOption(1, asked);
    FView->close();
    EXPECT_FALSE(FView->isVisible());
    EXPECT_EQ(asked.size(), 2);
    // Do not pump events between the close and these reads: a closed window also gives up its view
    // model, and db comes from there.
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from customers"_s), u"3"_s);   // rolled back
}

// The filter box's caption describes the filter of the grid it stands over:
// switching objects in the Data tab drops the filter, and the filter row,
// the rows and the caption say so together.
TEST_F(MainWindowTest, AFilterCaptionBelongsToTheGridItFilters)
{
    // Replaces the fixture's file before the window opens it. Of the five names only kappa348 and
    // kappa3480 start with kappa348, so the filter leaves 2 rows.
    FFile = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"filter.db"_s), uR"(
create table t(id integer primary key, name text);
insert into t(name) values ('kappa1'), ('kappa2'), ('kappa348'), ('kappa3480'), ('lambda');
create table u(id integer primary key, qty int);
insert into u(qty) values (1), (2);
create view same as select * from t;
)"_s);
    ShowWithDatabase();
    TDLSQLiteMetadata* db = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    // Selects an object in the tree and waits until its rows are in the grid. The current object
    // is checked along with the row count, because t and same both have 5 rows. Returns false when
    // the wait runs out.
    const auto show = [&](QObject* item, int rows) {
        FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(item));
        return ZelTest::PumpUntil([&] {
            TDataSet* ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
            return FViewModel->CurrentObject() == item && ds && ds->Active() && ds->RecordCount() == rows;
        });
    };
    // Joins the texts of the filter row, stopping at the first column without an edit. Two empty
    // cells give "|", which is what each step below expects.
    const auto filterCells = [&] {
        QStringList texts;
        for (int c = 0; grid->FilterEdit(c); ++c)
            texts << grid->FilterEdit(c)->text();
        return texts.join(u'|');
    };
    // Looks an object up by name in either the table or the view list, so the test does not rely
    // on their order. Gives null when the name is absent.
    const auto find = [](const auto* list, const QString& itemName) -> QObject* {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->Name() == itemName)
                return list->Items(i);
        return nullptr;
    };
    QObject* t = find(db->GetUserTables(), u"t"_s);
    QObject* u = find(db->GetUserTables(), u"u"_s);
    QObject* same = find(db->GetViews(), u"same"_s);
    ASSERT_TRUE(t && u && same);
    ASSERT_TRUE(show(t, 5));
    QLineEdit* name = grid->FilterEdit(1);
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, u"kappa348"_s);
    // Return applies the typed text as a prefix match on the name column, which is column 1 after
    // id.
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_EQ(grid->DataSource()->DataSet()->RecordCount(), 2);
    EXPECT_EQ(grid->FilterBoxLabel()->text(), u"(name like 'kappa348%')"_s);
    // The condition never becomes true, so this simply runs the event loop for 300 milliseconds;
    // its result is ignored.
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));   // the status bar follows on idle
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowDataFilter"_s));

    const struct
    {
        const char* Name;
        QObject* Item;
        int Rows;
        const char16_t* Cells;
    } steps[] = {
        {"a table without the filtered column", u, 2, u"|"},
        {"back on the filtered table", t, 5, u"|"},
        {"a view with the same columns", same, 5, u"|"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // The earlier steps have dropped the filter, so it is applied to t again first. The view
        // has the same columns, so a filter left over from t would still fit it and show 2 rows
        // instead of 5.
        if (step.Item == same) {
            ASSERT_TRUE(show(t, 5));
            // The edit is fetched anew instead of reusing the earlier pointer, since the grid has
            // shown other objects in the meantime.
            QTest::keyClicks(grid->FilterEdit(1), u"kappa348"_s);
            QTest::keyClick(grid->FilterEdit(1), Qt::Key_Return);
            ASSERT_EQ(grid->DataSource()->DataSet()->RecordCount(), 2);
        }
        ASSERT_TRUE(show(step.Item, step.Rows));
        EXPECT_EQ(filterCells(), QString::fromUtf16(step.Cells));
        EXPECT_EQ(grid->FilterBoxLabel()->text(), QString()) << "the caption of another grid's filter";
        EXPECT_FALSE(grid->DLDataSet()->Filtered());
    }
}

// Ctrl+C and Delete work on the control that has the focus, with a table
// chosen in the tree all along.
TEST_F(MainWindowTest, CopyCutAndDeleteFollowTheFocus)
{
    ShowWithDatabase();
    FView->activateWindow();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->isActiveWindow(); }));
    TDLSQLiteMetadata* shop = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    TDLSQLiteDatabase* db = shop->Database();
    QObject* customers = shop->GetUserTables()->Items(0);
    QObject* bigOrders = shop->GetViews()->Items(0);
    QWidget* dataTab = TabOf("TKorvaneDataViewModel");
    ASSERT_NE(dataTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(dataTab);
    TKorvaneSchemaTree* tree = FPanel->TreeView();
    tree->setFocus();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->FindNode(customers)).center());
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentObject() == customers; }));
    auto* grid = dataTab->findChild<TZelDBGrid*>();
    ASSERT_NE(grid, nullptr);
    // Gives -1 while no data set is open, so an unloaded grid cannot be mistaken for an empty
    // table.
    const auto rows = [&] {
        TDataSet* ds = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        return ds && ds->Active() ? ds->RecordCount() : -1;
    };
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return rows() == 3; }));
    TZelAction* copyItem = FViewModel->Actions()->GetItemByName(u"acCopyItem"_s);
    TZelAction* copyRecords = FViewModel->Actions()->GetItemByName(u"acCopyRecords"_s);
    TZelAction* copyText = FViewModel->Actions()->GetItemByName(u"acCopyText"_s);
    TZelAction* cut = FViewModel->Actions()->GetItemByName(u"acCutText"_s);
    ASSERT_TRUE(copyItem && copyRecords && copyText && cut);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The key pressed in the focused control, once the action that should
    // take it holds it (and is enabled); the clipboard's text afterwards.
    const auto press = [&](Qt::Key key, TZelAction* holder) {
        // Modifier and key are merged into one integer, the form in which Shortcut() holds them.
        const int combined = QKeyCombination(Qt::ControlModifier, key).toCombined();
        // The shortcut moves between actions as the focus changes, so the key is sent only after
        // the expected action has taken it.
        EXPECT_TRUE(ZelTest::PumpUntil([&] { return holder->Shortcut() == combined && holder->Enabled(); }))
            << holder->Name().toStdString();
        // A known text goes in first. If the key copies nothing, the result is "before" and not
        // the leftovers of an earlier copy.
        clipboard->setText(u"before"_s);
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
        return clipboard->text();
    };
    QStringList asked;
    int answer = mrNo;
    // Stands in for the message dialogs and records each question. It holds asked and answer by
    // reference: changing answer later changes the reply, and the previous handler has to be put
    // back while both still exist.
    auto previous = SetMessageDlgProc([&](const QString& text, TMsgDlgType, TMsgDlgButtons, int, auto) {
        asked << text;
        return answer;
    });
    // Looks for the table itself in the schema, so a dropped table is told apart from one that has
    // only lost its rows.
    const auto tableExists = [&] {
        return db->QueryFirstValue(u"select count(*) from sqlite_master where name = 'customers'"_s) == u"1"_s;
    };

    // The grid: its selected cells, not the tree's table.
    QTableView* view = grid->View();
    // Row index 2 is the third customer, Cy. Although one cell is clicked, the copy holds the
    // whole record under a header line, with tabs between fields and CR LF after each line.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 1)).center());
    ASSERT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(press(Qt::Key_C, copyRecords), u"id\tname\tcity\r\n3\tCy\tLima\r\n"_s);
    EXPECT_FALSE(copyItem->Enabled()) << "the tree's Copy waits while the grid has the focus";
    // Two enabled actions with the same shortcut are ambiguous to Qt and neither would be
    // triggered, so an action that waits has to give its shortcut up.
    EXPECT_EQ(copyItem->Shortcut(), 0);

    // Delete in the grid asks about its row, never about the table chosen
    // in the tree; No keeps both.
    QTest::keyClick(view, Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, QStringList{u"Delete record?"_s});
    EXPECT_TRUE(tableExists());
    EXPECT_EQ(rows(), 3);

    // Cut in the grid: the row on the clipboard, then deleted once confirmed
    // (Cy has no orders); the table stays.
    asked.clear();
    answer = mrYes;
    EXPECT_EQ(press(Qt::Key_X, cut), u"id\tname\tcity\r\n3\tCy\tLima\r\n"_s);
    EXPECT_EQ(asked, QStringList{u"Delete record?"_s});
    EXPECT_TRUE(tableExists());
    EXPECT_EQ(db->QueryFirstValue(u"select group_concat(name) from customers"_s), u"Ann,Bob"_s);
    // The handler is restored here, since the SQL editor and tree parts below expect no question.
    SetMessageDlgProc(previous);

    // An SQL editor: its text, copied and cut.
    TKorvaneSQLViewModel* sql = FViewModel->GetEmptySQLTab();
    sql->SetSQL(u"select 42"_s);
    auto* sqlTab = qobject_cast<TZelTabSheet*>(sql->ViewContainer());
    ASSERT_NE(sqlTab, nullptr);
    FPanel->PageControl()->setCurrentWidget(sqlTab->PageControl()->parentWidget()->parentWidget());
    sqlTab->PageControl()->setCurrentWidget(sqlTab);
    auto* sqlView = sqlTab->findChild<TKorvaneSQLView*>();
    ASSERT_NE(sqlView, nullptr);
    TZelSynMemo* memo = sqlView->SynMemo();
    memo->setFocus();
    memo->selectAll();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return QApplication::focusWidget() == memo; }));
    EXPECT_EQ(press(Qt::Key_C, copyText), u"select 42"_s);
    EXPECT_EQ(press(Qt::Key_X, cut), u"select 42"_s);
    EXPECT_EQ(memo->text(), QString());
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from customers"_s), u"2"_s);

    // The tree: the chosen objects' DDL as text, in the order chosen, and
    // their names under the objects' own format.
    tree->setFocus();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return QApplication::focusWidget() == tree; }));
    tree->scrollToItem(tree->FindNode(bigOrders));   // its folder opened
    // The Ctrl click adds the view to the selection that still holds customers from the first
    // click, which gives the two objects the wait below looks for.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      tree->visualItemRect(tree->FindNode(bigOrders)).center());
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->Selection() && FViewModel->Selection()->Count() == 2; }));
    // Builds the expected text from the stored schema: each statement gets a semicolon, a blank
    // line (CR LF twice) stands between the two, and one CR LF ends the text.
    const QString ddl = db->QueryFirstValue(
        u"select group_concat(sql || ';', char(13, 10, 13, 10)) || char(13, 10) from"
        " (select sql from sqlite_master where name = 'customers' union all"
        "  select sql from sqlite_master where name = 'big_orders')"_s);
    EXPECT_EQ(press(Qt::Key_C, copyItem), ddl);
    EXPECT_EQ(copyRecords->Shortcut(), 0);
    EXPECT_EQ(copyText->Shortcut(), 0);
    // Receives the object rebuilt from the clipboard's own format and owns it until the test ends.
    std::unique_ptr<QObject> pasted;
    ASSERT_TRUE(PasteComponentFromClipboard(QString::fromLatin1(kKorvaneObjectsMimeType), pasted));
    auto* objects = qobject_cast<TClipObjects*>(pasted.get());
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->DatabaseAlias(), u"shop"_s);
    ASSERT_EQ(objects->Items()->Count(), 2);
    EXPECT_EQ((*objects->Items())[0], u"customers"_s);
    EXPECT_EQ((*objects->Items())[1], u"big_orders"_s);
}

// Every toolbar button shows its action's tool tip on hover, and follows it
// when it changes; a menu entry carries the same tip.
TEST_F(MainWindowTest, EveryToolbarButtonShowsItsActionsToolTip)
{
    ShowWithDatabase();
    // The tips are shown with this policy in place. The test takes it off the application again
    // and deletes it at the end.
    THintPolicy* policy = InstallHintPolicy(qApp);
    int buttons = 0;
    // Mismatches are collected instead of failing at the first, so one run names every button that
    // is wrong.
    QStringList wrong;
    for (QToolBar* bar : FView->findChildren<QToolBar*>()) {
        if (!bar->isVisible())
            continue;
        for (QAction* item : bar->actions()) {
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(item));
            // Strips the prefix for the report: "tbitem_acFileOpen" becomes "acFileOpen".
            const QString name = item->objectName().mid(int(qstrlen("tbitem_")));
            if (!button || item->isSeparator() || !button->isVisible())
                continue;
            // Only buttons whose item leads to an action of the view model are compared;
            // separators, hidden buttons and items without such an action are skipped.
            TZelAction* action = nullptr;
            if (auto* platform = qobject_cast<TBarItem*>(item); platform && platform->Action())
                action = FViewModel->Actions()->GetItemByName(platform->Action()->objectName());
            if (!action)
                continue;
            ++buttons;
            QToolTip::hideText();
            // Sends the tool tip event directly, so the test needs neither a moving mouse nor the
            // delay before a tip appears.
            QHelpEvent hover(QEvent::ToolTip, button->rect().center(), button->mapToGlobal(button->rect().center()));
            QApplication::sendEvent(button, &hover);
            if (!QToolTip::isVisible() || QToolTip::text() != action->ToolTip())
                wrong << name + u": \""_s + QToolTip::text() + u"\" instead of \""_s + action->ToolTip() + u'"';
        }
    }
    // Without this lower bound the test would also pass if the loop had skipped every button.
    EXPECT_GT(buttons, 10);
    EXPECT_EQ(wrong, QStringList());

    // A changed hint reaches the button and the menu entry.
    TZelAction* open = FViewModel->Actions()->GetItemByName(u"acFileOpen"_s);
    ASSERT_NE(open, nullptr);
    open->SetHint(u"Open a database file"_s);
    QCoreApplication::processEvents();
    TBarItem* button = nullptr;
    TBarItem* entry = nullptr;
    for (TBarItem* item : FView->findChildren<TBarItem*>())
        if (item->Action() && item->Action()->objectName() == u"acFileOpen"_s)
            (item->objectName().startsWith(u"tbitem_"_s) ? button : entry) = item;
    ASSERT_TRUE(button && entry);
    EXPECT_EQ(button->toolTip(), open->ToolTip());
    EXPECT_EQ(entry->toolTip(), open->ToolTip());
    // Only the beginning is compared, so the tip may carry more text after the hint.
    EXPECT_TRUE(open->ToolTip().startsWith(u"Open a database file"_s));
    QToolTip::hideText();
    // The filter is taken off the application before the policy is deleted.
    qApp->removeEventFilter(policy);
    delete policy;
}

// Actions with images of their own look different at every size; only
// actions that name the same image share it.
TEST_F(MainWindowTest, NoTwoActionImagesLookAlike)
{
    Build();
    for (int size : {16, 24, 32}) {
        SCOPED_TRACE(size);
        // The raw pixels are the key, so image names whose pictures are identical end up in one
        // list.
        QHash<QByteArray, QStringList> byPixels;
        QStringList seen;
        TImageTools tools;
        TImageList images(size, size);
        for (TZelAction* action : *FViewModel->Actions()) {
            const QString name = action->ImageName();
            // Each image name is handled once. Actions that share a name therefore never count as
            // two images that look alike.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen << name;
            // One fixed 32-bit format makes the bytes comparable whatever the source format was; a
            // 16 by 16 image gives 16 * 16 * 4 = 1024 bytes.
            const QImage image = images.GetBitmap(tools.AddImageToImageList(images, name, itNormal))
                                     .convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(image.size(), QSize(size, size)) << name.toStdString();
            // QByteArray copies the bytes, so the key stays valid after image is gone.
            byPixels[QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())] << name;
        }
        QStringList alike;
        for (const QStringList& names : std::as_const(byPixels))
            if (names.size() > 1)
                alike << names.join(u" = "_s);
        // Guards against an empty comparison: with few or no images loaded, the check for
        // duplicates would pass without proving anything.
        EXPECT_GT(seen.size(), 50);
        EXPECT_EQ(alike, QStringList());
    }
}

// Objects dropped on another database in the tree reach the view model's
// copy, which asks and copies them with their rows.
TEST_F(MainWindowTest, ObjectsDroppedOnAnotherDatabaseAreCopiedThere)
{
    ShowWithDatabase();
    // The target gets a table of its own without rows, so the last check can show that the copy
    // left it alone.
    const QString other = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"other.db"_s), u"create table mine(m)"_s);
    ASSERT_TRUE(FViewModel->OpenDatabase(other, u"other"_s, false));
    TDLSQLiteMetadata* shop = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    TDLSQLiteMetadata* target = FViewModel->MetadataList()->FindAlias(u"other"_s);
    ASSERT_TRUE(shop && target);
    QObject* customers = nullptr;
    // FindObject hands the object back through its second argument; customers is used only after
    // the call has reported success.
    ASSERT_TRUE(shop->FindObject(u"customers"_s, customers));
    QStringList asked;
    auto previous = SetMessageDlgProc([&](const QString& text, TMsgDlgType, TMsgDlgButtons, int, auto) {
        asked << text;
        return int(mrYes);
    });
    ASSERT_TRUE(static_cast<bool>(FPanel->OnCopyObjects));
    // Calls the panel's handler directly with source and target instead of simulating a drag. The
    // handler asks first, and the prepared reply is Yes.
    FPanel->OnCopyObjects(FPanel, TObjectArray{customers}, shop, target);
    SetMessageDlgProc(previous);
    EXPECT_EQ(asked, QStringList{u"Copy selected objects from [shop] to [other]?"_s});
    // Joins all fields of all rows, as in "1AnnOslo,2BobRome,3CyLima", so ids and contents have to
    // match and not just the number of rows.
    EXPECT_EQ(target->Database()->QueryFirstValue(u"select group_concat(id || name || city) from customers"_s),
              shop->Database()->QueryFirstValue(u"select group_concat(id || name || city) from customers"_s));
    EXPECT_EQ(target->Database()->QueryFirstValue(u"select count(*) from mine"_s), u"0"_s);
}
