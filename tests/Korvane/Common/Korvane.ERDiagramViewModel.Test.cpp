// The Diagram tab's view model over the open-database list of real files:
// the title, the layout kept per database in the layout cache.
#include "Korvane.ERDiagramViewModel.h"

#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.Binding.Events.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Opens two real databases, shop and crm, each with one table t. The view model is declared after
// the list and so destroyed first, while the metadata it points to still exists.
class ERDiagramViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The SQLite library has to be loaded before the loop below creates and opens files with
        // it.
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        for (const QString& alias : {u"shop"_s, u"crm"_s}) {
            const QString file = ZelTest::CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s,
                                                                 u"create table t (id integer primary key)"_s);
            FList.OpenDatabase(file, alias, false, {}, nullptr);
        }
    }
    TDLSQLiteMetadata* Db(const QString& alias) { return FList.FindAlias(alias); }

    QTemporaryDir FDir;
    TMetadataList FList;
    TKorvaneERDiagramViewModel FVM;
};

} // namespace

TEST_F(ERDiagramViewModelTest, EachDatabaseKeepsItsOwnLayoutInTheCache)
{
    EXPECT_EQ(FVM.Title(), u"Diagram"_s);
    // without a database nothing is cached
    FVM.SetLayout(u"Z\t100\r\n"_s);
    EXPECT_EQ(LayoutCache()->GetLayout(ErDiagramLayoutKey(QString())), QString());

    // Selecting a database makes its alias the key: from here on SetLayout writes to shop's entry
    // and Layout reads from it.
    FVM.SetCurrentMetadata(Db(u"shop"_s));
    EXPECT_EQ(FVM.Layout(), QString());   // nothing cached for shop yet
    FVM.SetLayout(u"E\t1\t40\t40\tt\r\n"_s);
    EXPECT_EQ(LayoutCache()->GetLayout(ErDiagramLayoutKey(u"shop"_s)), u"E\t1\t40\t40\tt\r\n"_s);
    EXPECT_EQ(LayoutCache()->GetLayout(u"shop"_s), QString());   // the query builder's key stays apart

    FVM.SetCurrentMetadata(Db(u"crm"_s));
    EXPECT_EQ(FVM.Layout(), QString());
    FVM.SetLayout(u"E\t1\t90\t90\tt\r\n"_s);
    // Coming back to shop must show its own text, untouched by what was set while crm was
    // selected.
    FVM.SetCurrentMetadata(Db(u"shop"_s));
    EXPECT_EQ(FVM.Layout(), u"E\t1\t40\t40\tt\r\n"_s);
    FVM.SetCurrentMetadata(nullptr);
    EXPECT_EQ(FVM.Layout(), QString());
    // Deselecting empties the view model's layout but leaves the cached entry alone.
    EXPECT_EQ(LayoutCache()->GetLayout(ErDiagramLayoutKey(u"crm"_s)), u"E\t1\t90\t90\tt\r\n"_s);
}

TEST_F(ERDiagramViewModelTest, ChangesAreAnnouncedLayoutBeforeTheDatabase)
{
    // Cached before crm is selected, so the view model has a text to load when it switches.
    LayoutCache()->SetLayout(ErDiagramLayoutKey(u"crm"_s), u"D\t2\r\n"_s);
    QStringList notices;
    struct TSink : QObject
    {
        QStringList* Notices;
        TKorvaneERDiagramViewModel* VM;
        // Notes the layout at the moment of the notice, which shows that the new text is already
        // in place when the first one arrives.
        void Changed(QObject*, const QString& name) { Notices->append(name + u'=' + VM->Layout()); }
        void MetadataChanged(QObject*) { Notices->append(u"OnMetadataChange"_s); }
    } sink;
    // Both pointers must be set before subscribing, because Changed uses them on the first notice.
    sink.Notices = &notices;
    sink.VM = &FVM;
    FVM.AddObserver(TPropertyChangedEvent::Of<&TSink::Changed>(&sink));
    FVM.OnMetadataChange = TNotifyEvent::Of<&TSink::MetadataChanged>(&sink);
    FVM.SetCurrentMetadata(Db(u"crm"_s));
    EXPECT_EQ(notices, (QStringList{u"Layout=D\t2\r\n"_s, u"CurrentMetadata=D\t2\r\n"_s, u"OnMetadataChange"_s}));
    notices.clear();
    FVM.SetCurrentMetadata(Db(u"crm"_s));   // the same: nothing
    // The text equals the current one, so it is not announced either.
    FVM.SetLayout(u"D\t2\r\n"_s);
    EXPECT_TRUE(notices.isEmpty());
    // The sink is a local and the view model outlives it, so both handlers are removed before it
    // goes.
    FVM.RemoveObserver(TPropertyChangedEvent::Of<&TSink::Changed>(&sink));
    FVM.OnMetadataChange = {};
}
