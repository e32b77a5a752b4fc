// The query builder commands through the real main window over a real file:
// View > SQL Builder tab, Load into SQL builder from an SQL tab, Build SQL
// into an SQL tab, Build and Execute SQL running it, and the layout commands.
#include "Korvane.MainViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.MetadataList.h"
#include "Korvane.QueryBuilderView.h"
#include "Korvane.QueryBuilderViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Zel.Data.DB.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.QueryBuilder.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Drives the query builder through a real main window opened on a fresh temporary database for
// each test. A test fires a main window action or its handler, waits with Settle until the view
// model has caught up with the widget, then compares the builder's SQL or layout with what a tab
// or file received. The first test goes from builder to SQL tab, the second from SQL tab to
// builder, and the third takes a layout to disk and back. The waits matter because the builder's
// text follows its widget with a delay.
class MainWindowQueryBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        // The reference from orders to customers is what lets the builder link the two tables
        // without help. Each of the three orders names an existing customer, and Cy has none,
        // which makes the joined row count telling.
        FFile = CreateTestDatabaseFile(FDir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
insert into orders(customer_id, item, qty) values (1, 'pen', 3), (2, 'ink', 12), (1, 'cap', 5);
)"_s);
        // The factory returns base pointers through its reference arguments, so both are cast to
        // the types the tests use and checked before the window is shown.
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FView->show();
        FView->resize(1100, 720);
        ASSERT_TRUE(FViewModel->OpenDatabase(FFile, u"shop"_s, false));
        auto* panel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(panel, nullptr);
        // The schema tree fills after OpenDatabase returns; one top-level node means the single
        // database has arrived.
        ASSERT_TRUE(Settle([&] { return panel->TreeView()->topLevelItemCount() == 1; }));
    }
    void TearDown() override
    {
        // The view goes before the view model it shows. TearDown runs before the fixture's members
        // are destroyed, so the window is gone when FDir removes the database file. A QPointer
        // whose object has already been destroyed gives null, and deleting null does nothing.
        delete FView.data();
        delete FViewModel.data();
    }

    TKorvaneQueryBuilderViewModel* Builder() const
    {
        // Searches the open view models on every call, so a test can ask before and after a
        // command creates the builder. The result is null while no builder is open.
        for (TViewModel* model : *FViewModel->ViewModels())
            if (auto* b = qobject_cast<TKorvaneQueryBuilderViewModel*>(model))
                return b;
        return nullptr;
    }
    TKorvaneQueryBuilderView* BuilderView() const
    {
        // The view is looked up below the tab's container widget; a missing builder or container
        // gives null instead of a crash.
        auto* container = Builder() ? qobject_cast<QWidget*>(Builder()->ViewContainer()) : nullptr;
        return container ? container->findChild<TKorvaneQueryBuilderView*>() : nullptr;
    }
    TKorvaneSQLViewModel* SelectedSQLTab() const
    {
        return qobject_cast<TKorvaneSQLViewModel*>(FViewModel->SelectedViewModel());
    }

    QTemporaryDir FDir;
    QString FFile;
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
};

} // namespace

TEST_F(MainWindowQueryBuilderTest, BuildSQLPutsTheBuildersTextInAnSQLTabAndBuildAndExecuteRunsIt)
{
    TriggerMainAction(FView, u"acViewSQLBuilderTab"_s);
    ASSERT_NE(Builder(), nullptr);
    EXPECT_EQ(FViewModel->SelectedViewModel(), Builder());
    TKorvaneQueryBuilderView* view = BuilderView();
    ASSERT_NE(view, nullptr);
    // Objects are added after the stored layout has been restored, so a late restore cannot
    // replace them.
    ASSERT_TRUE(Settle([&] { return view->LayoutRestored(); }));
    TZelQueryBuilder* qb = view->QueryBuilder();
    qb->AddObject(QString(), u"customers"_s);
    qb->AddObject(QString(), u"orders"_s);
    EXPECT_EQ(qb->ActivePartModel().Links.size(), 1);   // from the foreign key
    // The number is the source's place in the order of adding: customers is 1 and orders is 2. In
    // the layout test orders is added alone and is therefore 1.
    qb->SetColumnChecked(1, u"name"_s, true);
    qb->SetColumnChecked(2, u"item"_s, true);
    // Waiting for item, the column ticked last, makes sure the SQL kept for the comparisons below
    // holds both columns.
    ASSERT_TRUE(Settle([&] { return Builder()->SQL().contains(u"item"_s); }));
    const QString sql = Builder()->SQL();
    FView->grab().save(ScreenshotPath(u"QueryBuilderMainWindow"_s));

    TriggerMainAction(FView, u"acBuildSQL"_s);
    TKorvaneSQLViewModel* tab = SelectedSQLTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->SQL(), sql);
    // the builder again; the tab now holds text, so the run goes to a new one
    TriggerMainAction(FView, u"acViewSQLBuilderTab"_s);
    TriggerMainAction(FView, u"acBuildAndExecuteSQL"_s);
    TKorvaneSQLViewModel* run = SelectedSQLTab();
    ASSERT_NE(run, nullptr);
    EXPECT_NE(run, tab);
    EXPECT_EQ(run->SQL(), sql);
    // The join gives Ann with pen, Bob with ink and Ann with cap, so 3 rows. Without the link it
    // would be 3 x 3 = 9, and keeping customers without orders would add Cy for 4.
    ASSERT_TRUE(Settle([&] { return run->DataSet()->Active() && run->DataSet()->RecordCount() == 3; }));
    // with another tab selected Build SQL does nothing
    const qsizetype tabs = FViewModel->ViewModels()->Count();
    TriggerMainAction(FView, u"acBuildSQL"_s);
    EXPECT_EQ(FViewModel->ViewModels()->Count(), tabs);
    EXPECT_EQ(SelectedSQLTab(), run);
}

TEST_F(MainWindowQueryBuilderTest, LoadIntoSQLBuilderTakesTheSelectUnderTheCaretAndRefusesOthers)
{
    TKorvaneSQLViewModel* tab = FViewModel->GetEmptySQLTab();
    tab->SetSQL(u"select `name`, city from `customers` where city <> 'Rome'"_s);
    TriggerEnabledMainAction(FView, u"acLoadIntoSQLBuilder"_s);
    EXPECT_EQ(FViewModel->SelectedViewModel(), Builder());
    TKorvaneQueryBuilderView* view = BuilderView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Settle([&] { return view->QueryBuilder()->ActivePartModel().Sources.size() == 1; }));
    ASSERT_TRUE(Settle([&] { return Builder()->SQL().contains(u"[customers]"_s) || Builder()->SQL().contains(u"customers"_s); }));
    // Finding the literal shows that the where condition was carried over along with the table.
    EXPECT_TRUE(Builder()->SQL().contains(u"'Rome'"_s));

    tab->SetSelected(true);
    // Kept before the refused loads; the comparison after the loop shows that none of them changed
    // the builder.
    const QString built = Builder()->SQL();
    // The second statement is valid SQLite but begins with a common table expression, and it is
    // refused like the update. The third is a plain select, so it gets past that check and fails
    // on the unknown column, with a message that names it.
    const struct { QString sql, error; } cases[] = {
        {u"update customers set city = 'x'"_s, u"Not a valid SELECT SQL"_s},
        {u"with c as (select 1) select * from c"_s, u"Not a valid SELECT SQL"_s},
        {u"select missing_col from customers"_s, u"no such column: missing_col"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        tab->SetSQL(c.sql);
        QApplication::processEvents();
        const QString raised = RaisedMessage([&] { FViewModel->acLoadIntoSQLBuilderExecute(nullptr); });
        EXPECT_TRUE(raised.contains(c.error)) << raised.toStdString();
        // A refused load leaves the user on the SQL tab, where the statement can be corrected.
        EXPECT_EQ(FViewModel->SelectedViewModel(), tab);
    }
    EXPECT_EQ(Builder()->SQL(), built);
    // blank: nothing happens
    tab->SetSQL(u"   "_s);
    // This text is what RaisedMessage returns when the call ends without an exception.
    EXPECT_EQ(RaisedMessage([&] { FViewModel->acLoadIntoSQLBuilderExecute(nullptr); }), u"(nothing raised)"_s);
}

TEST_F(MainWindowQueryBuilderTest, SaveAndLoadLayoutAskForAFileAndShowTheBuilder)
{
    TriggerMainAction(FView, u"acViewSQLBuilderTab"_s);
    TKorvaneQueryBuilderView* view = BuilderView();
    ASSERT_TRUE(view && Settle([&] { return view->LayoutRestored(); }));
    view->QueryBuilder()->AddObject(QString(), u"orders"_s);
    view->QueryBuilder()->SetColumnChecked(1, u"qty"_s, true);
    // The layout must have taken the ticked column before it is saved, or the file could lack qty.
    ASSERT_TRUE(Settle([&] { return Builder()->Layout().contains(u"qty"_s); }));
    const QString file = FDir.filePath(u"orders.xml"_s);
    // typed without the extension: the dialog appends it
    WhenShown<QFileDialog>([&](QFileDialog* d) { AcceptFileIn(d, FDir.filePath(u"orders"_s)); });
    TriggerMainAction(FView, u"acSaveLayout"_s);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(Builder()->Saved());
    const QString sql = Builder()->SQL();
    view->QueryBuilder()->Clear();
    // the cleared builder's layout is taken (the 50 ms tick) before a file is loaded over it
    ASSERT_TRUE(Settle([&] { return Builder()->SQL().isEmpty() && !Builder()->Saved(); }));
    // Moves away from the builder, so the later check on the selected tab proves that loading a
    // layout brings it back.
    FViewModel->acViewSchemaTabExecute(nullptr);
    QString openedIn;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        // Read before AcceptFileIn enters a full path, which could move the dialog to another
        // folder.
        openedIn = d->directory().absolutePath();
        AcceptFileIn(d, file);
    });
    TriggerMainAction(FView, u"acLoadLayout"_s);
    // the folder the layout was saved to is where the dialog opens
    EXPECT_EQ(openedIn, QFileInfo(file).absolutePath());
    EXPECT_EQ(FViewModel->SelectedViewModel(), Builder());
    // The builder was emptied after saving, so equal SQL can come from the loaded file alone.
    ASSERT_TRUE(Settle([&] { return Builder()->SQL() == sql; }));
}
