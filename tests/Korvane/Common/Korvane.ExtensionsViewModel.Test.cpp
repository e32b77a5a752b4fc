/*
 * Runs the view model of the extensions list against the system's SQLite library and a small test
 * extension. Its rows join the extensions registered to load automatically with those the open
 * database remembers, and the current row decides which functions and collations the two detail
 * data sets show. SetMetadata ties the model to a database and closing the connection unties it; a
 * change in the database's extensions reaches the rows through the event loop, not at once. The
 * names the connection knows also go to the shared list used by the highlighters.
 */
#include "Korvane.ExtensionsViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLite3.Driver.Hack.Extension.Detail.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// The automatic extension is registered with the driver before the model or a connection exists,
// because SQLite runs automatic extensions when a connection is opened, not on those already open.
class ExtensionsViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        Driver()->sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_register"_s);
        FModel = std::make_unique<TKorvaneExtensionsViewModel>();
        FModel->AddObserver(TPropertyChangedEvent::Of<&ExtensionsViewModelTest::Reported>(this));
    }
    void TearDown() override
    {
        // The model goes before the registration it lists. The reset is needed since the driver
        // outlives the test, and the extension would otherwise load into the connections of later
        // ones.
        FModel.reset();
        Driver()->sqlite3drv_reset_auto_extension();
    }

    void Reported(QObject*, const QString& name) { FReports << name; }

    // The calls for automatic extensions are a second interface of the driver object, reached by a
    // cast across; a driver without it would give null.
    static TSQLite3DriverHackExtensions* Driver()
    {
        return dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    }

    TDLSQLiteMetadata* OpenDatabase()
    {
        const QString file = CreateTestDatabaseFile(FDir.filePath(u"a.db"_s), u"create table t (a)"_s);
        FList.OpenDatabase(file, u"a"_s, false, {}, nullptr);
        return FList.FindAlias(u"a"_s);
    }

    // Each row as "entry point auto loaded with-database".
    QStringList Rows() const
    {
        // The flags print as 1 or 0. "zel_test_ext_init 0 1 1" is an extension that is not
        // automatic, is loaded now, and is loaded again with its database.
        QStringList rows;
        for (const TSQLiteExtensionInfo* e : FModel->Extensions())
            rows << u"%1 %2 %3 %4"_s.arg(e->EntryPoint()).arg(e->Auto()).arg(e->Loaded()).arg(e->LoadWithDatabase());
        return rows;
    }

    // Reads one column from the first record to the last. This moves the data set's cursor, which
    // is put back on the first record and not where it was.
    static QStringList Column(TBaseObjectDataSet* ds, const QString& field)
    {
        QStringList values;
        for (ds->First(); !ds->Eof(); ds->Next())
            values << ds->FieldByName(field)->AsString();
        ds->First();
        return values;
    }

    const QString FLib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    QTemporaryDir FDir;
    TMetadataList FList;
    std::unique_ptr<TKorvaneExtensionsViewModel> FModel;
    // The property names in the order in which the model reported them.
    QStringList FReports;
};

} // namespace

TEST_F(ExtensionsViewModelTest, WithoutADatabaseTheAutomaticExtensionsShowWithTheirRecordsInOrdinalOrder)
{
    FModel->RefreshProfiles();
    // Registered as automatic, but not loaded, since there is no connection it could be loaded
    // into.
    EXPECT_EQ(Rows(), QStringList{u"zel_test_ext_register 1 0 0"_s});
    ASSERT_EQ(FModel->CurrentExtension(), FModel->Extensions()[0]);
    // Upper case sorts before lower case.
    EXPECT_EQ(Column(FModel->FunctionsDataSet(), u"Name"_s),
              (QStringList{u"Zel_utf16"_s, u"zel_deterministic"_s, u"zel_refused"_s, u"zel_variadic"_s,
                           u"zel_window"_s}));
    // In the order of the names above, so zel_refused has 1000 and zel_variadic -1, which in
    // SQLite stands for any number of arguments.
    EXPECT_EQ(Column(FModel->FunctionsDataSet(), u"Args"_s), (QStringList{u"0"_s, u"2"_s, u"1000"_s, u"-1"_s, u"1"_s}));
    EXPECT_EQ(Column(FModel->CollationsDataSet(), u"Name"_s),
              (QStringList{u"zel_coll"_s, u"zel_coll16"_s, u"zel_coll_v2"_s}));
    const QStringList names = FunctionList()->Lines();
    // Indexes 0 to 112 come first and the last three are SQLite's own collations, so a change in
    // the number of names moves both 116 and 113.
    EXPECT_EQ(names.size(), 116);
    EXPECT_EQ(names.first(), u"abs"_s);
    EXPECT_EQ(names.mid(113), (QStringList{u"binary"_s, u"nocase"_s, u"rtrim"_s}));
}

TEST_F(ExtensionsViewModelTest, FollowsTheDatabaseItsLoadedExtensionsAndItsProfile)
{
    TDLSQLiteMetadata* md = OpenDatabase();
    ASSERT_NE(md, nullptr);
    auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(md->Database());
    FModel->SetMetadata(md);
    // The connection was opened after the registration, so the same row now counts as loaded.
    EXPECT_EQ(Rows(), QStringList{u"zel_test_ext_register 1 1 0"_s});
    // The connection's own names reach the highlighters, the extension's included.
    EXPECT_TRUE(FunctionList()->Lines().contains(u"zel_variadic"_s));
    EXPECT_TRUE(FunctionList()->Lines().contains(u"zel_coll"_s));

    // Loading and remembering are separate steps: the first runs the extension in the connection,
    // the second puts it on the list the model reads. Remembering it twice must still give one
    // row.
    db->LoadExtension(FLib, u"zel_test_ext_init"_s);
    db->RememberExtension(FLib, u"zel_test_ext_init"_s, false);
    db->RememberExtension(FLib, u"zel_test_ext_init"_s, false);
    EXPECT_EQ(FModel->Extensions().Count(), 1) << "queued, not at once";
    // The queued refresh needs the event loop, so the events are processed until the second row
    // appears.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return FModel->Extensions().Count() == 2;
    }));
    EXPECT_EQ(Rows(), (QStringList{u"zel_test_ext_register 1 1 0"_s, u"zel_test_ext_init 0 1 0"_s}));

    // A profile naming both marks only the one that is not automatic.
    TExtensionProfileList* profiles = DbCacheSettings()->GetExtensionProfiles();
    // Profiles are kept by database file and name the extensions to load with it. The automatic
    // one loads anyway, so its last flag stays 0 although the profile names it.
    profiles->Remember(db->FileName(), FLib, u"zel_test_ext_init"_s);
    profiles->Remember(db->FileName(), FLib, u"zel_test_ext_register"_s);
    FModel->RefreshProfiles();
    EXPECT_EQ(Rows(), (QStringList{u"zel_test_ext_register 1 1 0"_s, u"zel_test_ext_init 0 1 1"_s}));
    // The settings are not part of the fixture, so the entries are taken out again by hand.
    profiles->Forget(db->FileName(), FLib, u"zel_test_ext_init"_s);
    profiles->Forget(db->FileName(), FLib, u"zel_test_ext_register"_s);

    // Closing the connection lets the database go.
    db->SetConnected(false);
    EXPECT_EQ(FModel->Metadata(), nullptr);
    // Only the automatic extension remains, no longer loaded; the other row belonged to the
    // connection.
    EXPECT_EQ(Rows(), QStringList{u"zel_test_ext_register 1 0 0"_s});
}

TEST_F(ExtensionsViewModelTest, SelectingARowShowsItsRecordsAndTheSameRowAgainReloadsNothing)
{
    TDLSQLiteMetadata* md = OpenDatabase();
    auto* db = qobject_cast<TDLSQLiteDatabaseExt*>(md->Database());
    // Loaded and remembered before the model knows the database, so both rows are there as soon as
    // it is set and nothing has to be waited for.
    db->LoadExtension(FLib, u"zel_test_ext_init"_s);
    db->RememberExtension(FLib, u"zel_test_ext_init"_s, false);
    FModel->SetMetadata(md);
    ASSERT_EQ(FModel->Extensions().Count(), 2);

    FReports.clear();
    // Record numbers start at 1, so record 2 is the extension at index 1.
    FModel->ExtensionsDataSet()->SetRecNo(2);
    EXPECT_EQ(FModel->CurrentExtension(), FModel->Extensions()[1]);
    EXPECT_EQ(FReports, QStringList{u"CurrentExtension"_s});
    // This entry point adds no functions, so the records of the first row must be gone.
    EXPECT_EQ(FModel->FunctionsDataSet()->RecordCount(), 0);

    FModel->ExtensionsDataSet()->SetRecNo(1);
    // The third record serves as a marker: it stays current only if the functions are not loaded
    // again.
    FModel->FunctionsDataSet()->SetRecNo(3);
    FReports.clear();
    FModel->ExtensionsDataSet()->SetRecNo(1);
    EXPECT_TRUE(FReports.isEmpty());
    EXPECT_EQ(FModel->FunctionsDataSet()->RecNo(), 3) << "a reload would start at the first record";
}
