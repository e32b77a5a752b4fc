#include "Korvane.SchemaView.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SchemaViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        KorvaneBaseSettings()->SetSortDatabases(false);
        FPages.resize(800, 500);
        FSheet = FPages.AddTab(QString());
        TViewFactory::InitializeView(&FViewModel, FSheet);
        FView = FSheet->findChild<TKorvaneSchemaView*>();
    }

    TDLSQLiteMetadata* Open(const QString& script, const QString& alias)
    {
        FList.OpenDatabase(ZelTest::CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s, script), alias, false,
                           {}, nullptr);
        return FList.FindAlias(alias);
    }

    QTemporaryDir FDir;
    TMetadataList FList;   // the one instance: the factory binds it
    TKorvaneSchemaViewModel FViewModel;
    TZelPageControl FPages;
    TZelTabSheet* FSheet = nullptr;
    TKorvaneSchemaView* FView = nullptr;
};

} // namespace

TEST_F(SchemaViewTest, ShowsTheReportOfTheCurrentDatabaseReadOnly)
{
    ASSERT_NE(FView, nullptr);
    EXPECT_EQ(FSheet->Tag(), 1);   // reachable while a design is modified
    EXPECT_EQ(FPages.tabText(0), u"Schema"_s);
    TDLSQLiteMetadata* shop = Open(u"create table orders(id integer primary key, item text)"_s, u"shop"_s);
    TDLSQLiteMetadata* archive = Open(u"create table old_orders(id, note)"_s, u"archive"_s);
    ASSERT_TRUE(shop && archive);
    FList.SetCurrentMetadata(shop);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().contains(u"Table [orders]"_s); }));
    EXPECT_EQ(FView->Text(), FViewModel.Schema());
    EXPECT_TRUE(FView->Memo()->isReadOnly());
    EXPECT_EQ(FView->Memo()->marginWidth(0), FView->Memo()->fontMetrics().horizontalAdvance(u"0000000000"_s));
    FPages.show();
    EXPECT_GT(FView->Memo()->height(), 400);   // the memo fills the tab
    FPages.grab().save(ZelTest::ScreenshotPath(u"SchemaView"_s));

    // Another database becomes current without the tab being selected.
    FList.SetCurrentMetadata(archive);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().contains(u"old_orders"_s); }));
    // A refresh of the current database renews the text at once.
    FList.DatabaseOf(archive)->Execute(u"create table added_later(x)"_s);
    archive->Refresh();
    EXPECT_TRUE(FView->Text().contains(u"added_later"_s));
}

TEST_F(SchemaViewTest, TheHeaderFollowsARenameOfTheCurrentDatabase)
{
    TDLSQLiteMetadata* shop = Open(u"create table orders(id integer primary key)"_s, u"shop"_s);
    ASSERT_TRUE(Open(u"create table old_orders(id)"_s, u"archive"_s));
    ASSERT_TRUE(shop);
    // Making shop current again leaves no rebuild waiting once its report shows.
    FList.SetCurrentMetadata(shop);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().startsWith(u"Database: [shop]\r\n"_s); }));
    // what Rename Database Alias does: the connection takes the new alias
    FList.DatabaseOf(shop)->SetAliasName(u"renamed"_s);
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return FView->Text().startsWith(u"Database: [renamed]\r\n"_s); }))
        << FView->Text().left(40).toStdString();
    EXPECT_TRUE(FView->Text().contains(u"Table [orders]"_s));
}

TEST_F(SchemaViewTest, FollowsTheEditorFont)
{
    ASSERT_NE(FView, nullptr);
    TFont font;
    font.SetName(u"DejaVu Sans Mono"_s);
    font.SetSize(15);
    SettingsObject()->SetEditorFont(&font);
    EXPECT_EQ(FView->Memo()->font().pointSize(), 15);
}
