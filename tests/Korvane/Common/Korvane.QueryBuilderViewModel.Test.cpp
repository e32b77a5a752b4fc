// The SQL builder tab's view model over the open-database list of real
// files: the title, the layout kept per database, and layout files written
// and read back (folders made, a folder that cannot be made named).
#include "Korvane.QueryBuilderViewModel.h"

#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class QueryBuilderViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        for (const QString& alias : {u"shop"_s, u"crm"_s}) {
            const QString file = CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s,
                                                        u"create table t (id integer primary key)"_s);
            FList.OpenDatabase(file, alias, false, {}, nullptr);
        }
    }
    // Gives the open database's metadata by alias; SetUp has opened "shop" and "crm", each from
    // its own file.
    TDLSQLiteMetadata* Db(const QString& alias) { return FList.FindAlias(alias); }

    // Members are destroyed in reverse order, so the folder declared first is removed only after
    // the view model and the database list are gone.
    QTemporaryDir FDir;
    TMetadataList FList;
    TKorvaneQueryBuilderViewModel FVM;
};

} // namespace

TEST_F(QueryBuilderViewModelTest, EachDatabaseKeepsItsLayoutUnderItsAlias)
{
    EXPECT_EQ(FVM.Title(), u"SQL builder"_s);
    FVM.SetCurrentMetadata(Db(u"shop"_s));
    FVM.SetLayout(u"<shop/>"_s);
    // Setting a layout puts it in the shared cache at once, yet Saved turns false: Saved speaks of
    // the layout file, not of the cache.
    EXPECT_FALSE(FVM.Saved());
    EXPECT_EQ(LayoutCache()->GetLayout(u"shop"_s), u"<shop/>"_s);
    EXPECT_EQ(LayoutCache()->GetLayout(ErDiagramLayoutKey(u"shop"_s)), QString());   // the diagram's key stays apart
    FVM.SetCurrentMetadata(Db(u"crm"_s));
    EXPECT_EQ(FVM.Layout(), QString());
    FVM.SetCurrentMetadata(Db(u"shop"_s));
    EXPECT_EQ(FVM.Layout(), u"<shop/>"_s);
    // Without a current database the view model shows an empty layout, but that must not write an
    // empty text over shop's cache entry, which is read again below.
    FVM.SetCurrentMetadata(nullptr);
    EXPECT_EQ(FVM.Layout(), QString());
    EXPECT_EQ(LayoutCache()->GetLayout(u"shop"_s), u"<shop/>"_s);
}

TEST_F(QueryBuilderViewModelTest, SavedLayoutsReadBackAndAFolderThatCannotBeMadeIsNamed)
{
    FVM.SetCurrentMetadata(Db(u"shop"_s));
    // The line break and the letters beyond ASCII make the comparison after Load sensitive to
    // changed line ends and to a wrong encoding.
    const QString layout = u"<QueryBuilderLayout version=\"1\"><Part operator=\"\" distinct=\"0\"/></QueryBuilderLayout>\n"
                           u"<!-- \u00e5\u00e6\u00f8 -->"_s;
    FVM.SetLayout(layout);
    // Neither a nor b exists yet, so Save has to make both levels of folders.
    const QString file = FDir.path() + u"/a/b/shop.xml"_s;
    EXPECT_TRUE(FVM.Save(file));
    EXPECT_TRUE(FVM.Saved());
    const QByteArray bytes = ReadFile(file);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<QueryBuilderLayout"));
    // The layout is emptied first, so the text that is compared after Load can have come only from
    // the file.
    FVM.SetLayout(QString());
    EXPECT_FALSE(FVM.Saved());
    FVM.Load(file);
    EXPECT_EQ(FVM.Layout(), layout);
    EXPECT_TRUE(FVM.Saved());
    EXPECT_EQ(LayoutCache()->GetLayout(u"shop"_s), layout);

    // a plain file where the folder should be: nothing written, Saved as it was
    WriteFile(FDir.path() + u"/plain"_s, "x");
    FVM.SetLayout(u"<changed/>"_s);
    // The path uses the plain file as a folder. The message names that folder and not the target
    // file, and since SetLayout above had made the layout unsaved, Saved must still be false
    // afterwards.
    EXPECT_EQ(RaisedMessage([&] { FVM.Save(FDir.path() + u"/plain/shop.xml"_s); }),
              u"Failed to create folder: "_s + FDir.path() + u"/plain"_s);
    EXPECT_FALSE(FVM.Saved());
    EXPECT_EQ(ReadFile(file), bytes);
}
