// The Design tab in the real main window over a real file: a table chosen
// in the tree opens in the table designer; while its edit is pending the
// status asks for Apply and the tree refuses; Apply writes the file and
// frees the window again.
#include "Korvane.MainViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.ObjectDesignView.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.Settings.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds the real window and its view model through the factory and opens a small two-table file
// in them. Everything that follows from an event is waited for with PumpUntil, since the tree and
// the current object catch up only once events are served.
class MainWindowDesignTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // Both settings are changed before the window exists. A remembered database opened beside
        // shop would add a top-level node, and the wait for exactly one at the end of SetUp would
        // fail.
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        FFile = ZelTest::CreateTestDatabaseFile(FDir.filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text not null, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
create table orders(id integer primary key, customer_id int references customers(id), item text, qty int);
create index orders_item on orders(item);
insert into orders(customer_id, item, qty) values (1, 'pen', 3), (2, 'ink', 12);
create view big_orders as select * from orders where qty > 10;
)"_s);
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FViewModel = static_cast<TKorvaneMainViewModel*>(vm);
        FView = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FViewModel && FView);
        FPanel = FView->findChild<TKorvaneMainViewPanel*>();
        ASSERT_NE(FPanel, nullptr);
        FView->show();
        FView->resize(1100, 720);
        ASSERT_TRUE(FViewModel->OpenDatabase(FFile, u"shop"_s, false));
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return FPanel->TreeView()->topLevelItemCount() == 1; }));
    }
    void TearDown() override
    {
        // The view goes before the view model it shows. Both are QPointers, so if one is already
        // gone its pointer is null and the delete does nothing.
        delete FView.data();
        delete FViewModel.data();
    }

    QTemporaryDir FDir;
    QString FFile;
    QPointer<TKorvaneMainViewModel> FViewModel;
    QPointer<TViewForm> FView;
    // A child of FView, so it is destroyed with the window and not deleted here.
    TKorvaneMainViewPanel* FPanel = nullptr;
};

TEST_F(MainWindowDesignTest, APendingDesignHoldsTheWindowUntilApplied)
{
    TDLSQLiteMetadata* shop = FViewModel->MetadataList()->FindAlias(u"shop"_s);
    QObject* orders = nullptr;
    ASSERT_TRUE(shop->FindObject(u"orders"_s, orders));
    FPanel->TreeView()->setCurrentItem(FPanel->TreeView()->FindNode(orders));
    // Selecting the node reaches the view model through events, so the design tab is opened only
    // once orders is the current object.
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->CurrentObject() == orders; }));
    FViewModel->acViewDesignTabExecute(nullptr);
    TKorvaneObjectDesignView* designer = nullptr;
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        // The window may hold more than one design view, so the visible one is taken, and the wait
        // goes on until it has loaded orders.
        for (TKorvaneObjectDesignView* view : FView->findChildren<TKorvaneObjectDesignView*>())
            if (view->isVisible())
                designer = view;
        return designer && designer->Source() == orders;
    }));
    EXPECT_EQ(designer->Identifier(), u"TableDesign"_s);

    // The tree rebuilt while the designer is open (the rest of the window's
    // show sequence, another database opened) keeps the designer's copy:
    // the current object never passes through none on the way.
    QObject* target = designer->Target();
    // Target is the copy being edited, while Source stays the table in the schema; the pointer is
    // kept to see whether the rebuild replaces that copy.
    ASSERT_NE(target, nullptr);
    FPanel->TreeView()->RefreshTree();
    // The condition is never true, so this serves events for the full 100 ms and gives late
    // reactions to the rebuild time to arrive before the pointers are compared.
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(designer->Target(), target);
    EXPECT_EQ(FViewModel->CurrentObject(), orders);

    auto* copy = qobject_cast<TSQLiteTableInfo*>(designer->Target());
    ASSERT_NE(copy, nullptr);
    // Changes the copy directly instead of typing in the designer; the view model notices it only
    // while events are served, hence the wait below.
    static_cast<TSQLiteFieldInfo*>(copy->FieldByName(u"qty"_s))->SetSQLType(u"real"_s);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FViewModel->DesignModified(); }));
    EXPECT_EQ(FViewModel->QueryStatus(), u"Modified - click apply to save changes."_s);
    EXPECT_FALSE(FPanel->TreeView()->isEnabled());
    designer->Helper()->setProperty("TabIndex", 1);
    ZelTest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    FView->grab().save(ZelTest::ScreenshotPath(u"MainWindowDesign"_s));

    // Apply is followed by a wait for the modified state to clear, and only then are the tree and
    // the file examined.
    designer->Helper()->Apply();
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !FViewModel->DesignModified(); }));
    EXPECT_TRUE(FPanel->TreeView()->isEnabled());
    TDLSQLiteDatabase* db = shop->Database();
    EXPECT_EQ(db->QueryFirstValue(u"select type from pragma_table_info('orders') where name = 'qty'"_s).toLower(), u"real"_s);
    // The stored integers 3 and 12 now read as 3.0 and 12.0, which shows that the rows survived
    // and took on the new column type.
    EXPECT_EQ(db->QueryFirstValue(u"select group_concat(item || qty) from orders"_s), u"pen3.0,ink12.0"_s);
    // SQLite drops a table's indexes together with the table, so a change that rebuilds orders has
    // to create this one again; a count of 1 shows it is there.
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from sqlite_master where name = 'orders_item'"_s), u"1"_s);
    EXPECT_EQ(db->QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
}

} // namespace
