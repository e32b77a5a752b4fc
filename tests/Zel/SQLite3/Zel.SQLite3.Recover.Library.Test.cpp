// The recover engine for real: a test library built from SQLite's own
// sources with the page table and the recover extension, loaded through the
// program's own library choice, run on the damaged-file corpus. Skipped,
// saying why, when the sources could not be had at configure time.
#include "Zel.SQLite3.Recover.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.Test.RebuildCorpus.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;
using ZelTest::TRebuildCorpus;

namespace {

// Each test gets its own folder, driver and engine. The parameter is the kind of damage done to
// src.db before recovery.
class RecoverLibraryTest : public ::testing::TestWithParam<ZelTest::TDamage>
{
protected:
    void SetUp() override
    {
#ifdef ZEL_SQLITE_RECOVER_LIBRARY_MISSING
        GTEST_SKIP() << "no SQLite library with the recover extension could be built: "
                     << ZEL_SQLITE_RECOVER_LIBRARY_MISSING;
#else
        ASSERT_TRUE(FDir.isValid());
        // The chosen library name outlasts the fixture, so the old one is saved before it is
        // replaced and TearDown puts it back for later tests.
        FOldName = SQLiteLibraryName();
        SetSQLiteLibraryName(QString::fromUtf8(ZEL_SQLITE_RECOVER_LIBRARY));
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(ResolveSQLiteLibraryName()));
        ASSERT_TRUE(FDriver.sqlite3drv_supports_recover());
#endif
    }
    void TearDown() override { SetSQLiteLibraryName(FOldName); }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // Runs the engine on src.db and gathers its log in Screen, which the tests print when a check
    // fails. With inPlace set, dest is ignored and an empty destination is passed.
    void Recover(const QString& dest, bool inPlace)
    {
        Engine.Callback = [this](const QString& text, bool&) { ApplyRebuildLogLine(Screen, text); };
        Engine.OnTotal = [](qint64) {};
        Engine.LostAndFound = u"lost_and_found"_s;
        Engine.SQLiteRecover(&FDriver, Path(u"src.db"_s), inPlace ? QString() : Path(dest), {}, inPlace);
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    QString FOldName;
    TSQLiteRecover Engine;
    QStringList Screen;
};

} // namespace

TEST_P(RecoverLibraryTest, TheSourceStaysAsItWasAndTheCopyHoldsOnlyWrittenRowsAndAtLeastWhatTheShellDumps)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    TRebuildCorpus::Damage(FDriver, Path(u"src.db"_s), GetParam());
    // Taken after the damage but before the shell or the engine reads the file, so a change made
    // by either would show in the comparison below.
    const QStringList digests = TRebuildCorpus::Digests(Path(u"src.db"_s));
    const std::map<QString, int> dumped = TRebuildCorpus::DumpedRows(Path(u"src.db"_s));
    ASSERT_FALSE(dumped.empty()) << "the sqlite3 shell did not run";

    Recover(u"dst.db"_s, false);
    SCOPED_TRACE(Screen.join(u'\n').toStdString());
    EXPECT_EQ(TRebuildCorpus::Digests(Path(u"src.db"_s)), digests);
    std::map<QString, int> rows;
    TRebuildCorpus::CheckCopy(FDriver, Path(u"dst.db"_s), rows);
    // Indexing the map yields 0 for a table the copy lacks, so a table lost entirely fails here as
    // soon as the shell dumped one row of it.
    for (const auto& [table, count] : dumped)
        EXPECT_GE(rows[table], count) << table.toStdString();
    EXPECT_EQ(Engine.Failed(), 0);
    // These four kinds must give back every row of t1 and t2; for the others the shell's count is
    // the lower bound.
    if (GetParam() == ZelTest::dmNone || GetParam() == ZelTest::dmBrokenFreelist
        || GetParam() == ZelTest::dmZeroedIndexPage || GetParam() == ZelTest::dmHotJournal) {
        EXPECT_EQ(rows[u"t1"_s], TRebuildCorpus::kRows);
        EXPECT_EQ(rows[u"t2"_s], TRebuildCorpus::kKeys);
    }
    // Here t1 must hold 100 rows more than kRows, so matching the shell's count is not enough.
    if (GetParam() == ZelTest::dmWalOfKilledWriter)
        EXPECT_EQ(rows[u"t1"_s], TRebuildCorpus::kRows + 100);
}

// The last argument names each case after its damage. GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Damage, RecoverLibraryTest,
    ::testing::Values(ZelTest::dmNone, ZelTest::dmTruncated, ZelTest::dmZeroedTablePage, ZelTest::dmNoiseTablePage,
                      ZelTest::dmBrokenFreelist, ZelTest::dmZeroedIndexPage, ZelTest::dmWalOfKilledWriter,
                      ZelTest::dmHotJournal),
    [](const auto& info) { return std::string(ZelTest::DamageName(info.param)); });

// Runs once, outside the list of damages, so GetParam must not be called here. The source is
// intact, and the folder check proves that no working file stays beside the replaced database.
TEST_F(RecoverLibraryTest, InPlaceACleanRunReplacesTheSource)
{
    TRebuildCorpus::Make(FDriver, Path(u"src.db"_s));
    Recover(QString(), true);
    EXPECT_EQ(Screen.constLast(), u"Recovery successful!"_s) << Screen.join(u'\n').toStdString();
    EXPECT_EQ(ZelTest::FolderEntries(FDir.path()), QStringList{u"src.db"_s});
    std::map<QString, int> rows;
    TRebuildCorpus::CheckCopy(FDriver, Path(u"src.db"_s), rows);
    EXPECT_EQ(rows[u"t1"_s], TRebuildCorpus::kRows);
}
