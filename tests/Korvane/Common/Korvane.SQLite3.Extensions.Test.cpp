/*
 * Tests how the driver records the functions and collations that a SQLite extension registers, and
 * how the extension list merges automatic extensions with those of one database. A probe fills a
 * TSQLiteExtensionInfo by running the named entry point through the driver; helpers flatten the
 * result into tuples that are compared with fixed tables. The engine's automatic extensions belong
 * to the whole process, so each fixture test clears them at its end. Tests check a probe's side
 * effects by opening a fresh connection and asking which functions it knows. The last test runs a
 * probe and another thread's connection at the same time.
 */
#include "Korvane.SQLite3.Extensions.h"

#include "Korvane.SQLite3.Driver.Hack.Extension.Detail.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>

#include <dlfcn.h>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;
using namespace ZelTest;
using TTabExtensions = KorvaneExtensions::TExtensionList;

namespace {

using TRecord = std::tuple<QString, QString, QString, int>;   // name, routine, encoding, args

// Copies the entries in list order, so comparing two vectors also checks the order of
// registration, the letter case of names and the absence of extra entries.
std::vector<TRecord> Functions(const TSQLiteExtensionInfo& info)
{
    std::vector<TRecord> out;
    for (qsizetype i = 0; i < info.Functions()->Count(); ++i) {
        const TSQLiteFunction* f = (*info.Functions())[i];
        out.emplace_back(f->Name(), f->InstallFunction(), f->Encoding(), f->Args());
    }
    return out;
}

// Collations have no argument count, so the last field is a constant 0, matched by the 0 in
// kCollations.
std::vector<TRecord> Collations(const TSQLiteExtensionInfo& info)
{
    std::vector<TRecord> out;
    for (qsizetype i = 0; i < info.Collations()->Count(); ++i) {
        const TSQLiteCollation* c = (*info.Collations())[i];
        out.emplace_back(c->Name(), c->InstallFunction(), c->Encoding(), 0);
    }
    return out;
}

class ExtensionDetailTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))); }
    // The engine's list of automatic extensions is the process's: leave it empty.
    void TearDown() override { FDriver.sqlite3drv_reset_auto_extension(); }

    // The functions a fresh connection of the driver knows, by name.
    QStringList KnownFunctions(const QStringList& names)
    {
        sqlite3* raw = nullptr;
        FDriver.sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
        // Owns the connection and closes it through the same driver when the function returns;
        // each statement is finalized inside the loop, before that happens.
        TSQLiteDB db(raw, TSQLiteDBCloser{&FDriver});
        QStringList known;
        for (const QString& name : names) {
            // The name is spliced in unescaped, so it must not contain a single quote. Results
            // keep the order of the names asked for, not the engine's order.
            const QByteArray sql = "select 1 from pragma_function_list where name = '" + name.toUtf8() + "'";
            sqlite3_stmt* stmt = nullptr;
            FDriver.sqlite3_prepare_v2(raw, sql.constData(), -1, &stmt, nullptr);
            if (FDriver.sqlite3_step(stmt) == SQLITE_ROW)
                known << name;
            FDriver.sqlite3_finalize(stmt);
        }
        return known;
    }

    const QString FLib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    // Declared in the base fixture, so it outlives the members of derived fixtures that keep a
    // pointer to it.
    TSQLite3DriverHackExtensionDetail FDriver;
};

const std::vector<TRecord> kRegistered{
    {u"zel_variadic"_s, u"sqlite3_create_function_v2"_s, u"UTF-8"_s, -1},
    {u"zel_window"_s, u"sqlite3_create_window_function"_s, u"UTF-8"_s, 1},
    // Flag bits are part of the stored value: no encoding name.
    {u"zel_deterministic"_s, u"sqlite3_create_function"_s, QString(), 2},
    {u"Zel_utf16"_s, u"sqlite3_create_function16"_s, u"UTF-16"_s, 0},
    // Refused by the engine, recorded all the same.
    {u"zel_refused"_s, u"sqlite3_create_function"_s, u"UTF-8"_s, 1000},
};
const std::vector<TRecord> kCollations{
    {u"zel_coll"_s, u"sqlite3_create_collation"_s, u"UTF-8"_s, 0},
    {u"zel_coll_v2"_s, u"sqlite3_create_collation_v2"_s, u"UTF16-LE"_s, 0},
    {u"zel_coll16"_s, u"sqlite3_create_collation16"_s, u"UTF16-BE"_s, 0},
};

} // namespace

TEST_F(ExtensionDetailTest, RecordsEveryRegistrationCallTheSameOnEachProbe)
{
    TSQLiteExtensionInfo info(FLib, u"zel_test_ext_register"_s, false, false);
    // The second round shows that a probe replaces the lists: appending would give ten functions
    // and six collations instead of five and three.
    for (int probe = 0; probe < 2; ++probe) {
        FDriver.UpdateExtensionInfo(&info);
        EXPECT_EQ(Functions(info), kRegistered) << "probe " << probe;
        EXPECT_EQ(Collations(info), kCollations) << "probe " << probe;
    }
    // The probe's connection was a scratch one: a new connection knows nothing of the library.
    EXPECT_TRUE(KnownFunctions({u"zel_variadic"_s}).isEmpty());
}

TEST_F(ExtensionDetailTest, RegistrationsBeforeAFailingSetUpRemain)
{
    TSQLiteExtensionInfo info(FLib, u"zel_test_ext_fail_after_one"_s, false, false);
    FDriver.UpdateExtensionInfo(&info);
    EXPECT_EQ(Functions(info), (std::vector<TRecord>{{u"zel_before_failure"_s, u"sqlite3_create_function"_s,
                                                      u"UTF-8"_s, 1}}));
    EXPECT_EQ(info.Collations()->Count(), 0);
}

TEST_F(ExtensionDetailTest, WhatCannotBeProbedLeavesEmptyListsAndTheAutomaticExtensionsAsTheyWere)
{
    QTemporaryDir dir;
    const QString notALibrary = dir.filePath(u"plain.so"_s);
    WriteFile(notALibrary, "not a library");
    // Registered before the failing probes, so the checks after the loop can tell whether one of
    // them dropped or duplicated it.
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_register"_s);
    const struct
    {
        QString File;
        QString EntryPoint;
    } cases[] = {
        {FLib, u"no_such_entry"_s},
        {FLib, QString()},
        {dir.filePath(u"missing.so"_s), u"zel_test_ext_register"_s},
        {notALibrary, u"zel_test_ext_register"_s},
    };
    for (const auto& c : cases) {
        TSQLiteExtensionInfo info(c.File, c.EntryPoint, false, false);
        // A leftover entry proves that a failed probe still clears the list; without it, an
        // untouched list would pass as empty too.
        info.Functions()->Add(new TSQLiteFunction(u"stale"_s, u"x"_s, 1, 1));
        FDriver.UpdateExtensionInfo(&info);
        EXPECT_EQ(info.Functions()->Count(), 0) << c.File.toStdString() << " " << c.EntryPoint.toStdString();
        EXPECT_EQ(info.Collations()->Count(), 0);
    }
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 1);
    // The count alone would not show that the entry still works, so a new connection must really
    // receive its functions.
    EXPECT_EQ(KnownFunctions({u"zel_variadic"_s, u"zel_window"_s}), (QStringList{u"zel_variadic"_s, u"zel_window"_s}));
}

TEST_F(ExtensionDetailTest, AProbeLeavesTheAutomaticExtensionsToEveryNewConnection)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_register"_s);
    TSQLiteExtensionInfo info(FLib, u"zel_test_ext_fail_after_one"_s, false, false);
    // The probed entry point differs from the automatic one, so the next check separates them:
    // zel_variadic must reach a new connection, zel_before_failure must not.
    FDriver.UpdateExtensionInfo(&info);
    EXPECT_EQ(KnownFunctions({u"zel_variadic"_s, u"zel_before_failure"_s}), QStringList{u"zel_variadic"_s});
}

TEST(ExtensionDetail, TheRoutineTableLengthFollowsTheEngineVersion)
{
    // Versions use SQLite's numeric form, major * 1000000 + minor * 1000 + patch, so 3007016 is
    // 3.7.16. The first and last rows lie just outside the supported range and give 0; 3024000 and
    // 3025000 straddle a step from 239 to 240.
    const struct
    {
        int Version;
        int Count;
    } cases[] = {{3007015, 0}, {3007016, 192}, {3024000, 239}, {3025000, 240}, {3040001, 266}, {3044002, 270},
                 {3045000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SQLiteApiRoutineCount(c.Version), c.Count) << c.Version;
}

namespace {

class ExtensionListTest : public ExtensionDetailTest
{
protected:
    void SetUp() override
    {
        // The engine library must be loaded before FDb makes its first call through the driver.
        ExtensionDetailTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(FDir.filePath(u"a.db"_s));
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Left closed so that a test can register automatic extensions first; a connection
        // receives them only when it is opened.
        FDb.SetConnected(false);
    }
    void TearDown() override
    {
        FDb.SetConnected(false);
        ExtensionDetailTest::TearDown();
    }

    void Load(const QString& file, const QString& entryPoint)
    {
        FDb.LoadExtension(file, entryPoint);
        FDb.RememberExtension(file, entryPoint, false);
    }

    // Each entry as "entry point auto loaded functions".
    QStringList Rows() const
    {
        QStringList rows;
        for (qsizetype i = 0; i < FList.Count(); ++i) {
            const TSQLiteExtensionInfo* e = FList[i];
            // The flags print as 1 or 0: "zel_test_ext_register 1 0 5" is automatic, not loaded,
            // with five functions.
            rows << u"%1 %2 %3 %4"_s.arg(e->EntryPoint()).arg(e->Auto()).arg(e->Loaded()).arg(e->Functions()->Count());
        }
        return rows;
    }

    // Declared before FDb, so it is destroyed after it and the directory outlasts the database
    // object.
    QTemporaryDir FDir;
    TDLSQLiteDatabaseExt FDb;
    TTabExtensions FList;
};

} // namespace

TEST_F(ExtensionListTest, ListsTheAutomaticExtensionsThenTheDatabasesOnceEach)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_register"_s);
    FDb.SetConnected(true);
    Load(FLib, u"zel_test_ext_init"_s);
    EXPECT_TRUE(FList.Update(&FDb));
    // The automatic one the connection received shows once, both automatic and loaded.
    EXPECT_EQ(Rows(), (QStringList{u"zel_test_ext_register 1 1 5"_s, u"zel_test_ext_init 0 1 0"_s}));

    TSQLiteExtensionInfo* first = FList[0];
    // Update returns whether the list changed, and entries that still apply keep their object,
    // which is why the pointer can be compared here and after the close.
    EXPECT_FALSE(FList.Update(&FDb)) << "nothing changed";
    EXPECT_EQ(FList[0], first) << "kept, not probed again";

    // Letter case of the entry point does not make another entry.
    EXPECT_EQ(FList.Find(FLib, u"ZEL_TEST_EXT_REGISTER"_s), first);
    // The file is part of the key as well, so the same entry point in another file is not found.
    EXPECT_EQ(FList.Find(FLib + u"x"_s, u"zel_test_ext_register"_s), nullptr);

    // Closed: the automatic extension stays, no longer loaded.
    FDb.SetConnected(false);
    EXPECT_TRUE(FList.Update(&FDb));
    EXPECT_EQ(Rows(), QStringList{u"zel_test_ext_register 1 0 5"_s});
    EXPECT_EQ(FList[0], first);

    // Without a database the process's driver answers, and it has none.
    ASSERT_NE(dynamic_cast<TSQLite3DriverHackExtensionDetail*>(SQLite3Drivers().SQLite3Driver()), nullptr);
    // FDriver still holds its automatic extension here, so the list empties only because another
    // driver is asked.
    EXPECT_TRUE(FList.Update(nullptr));
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_FALSE(FList.Update(nullptr));
}

TEST_F(ExtensionListTest, AnExtensionOfTheDatabaseAloneIsNotAutomatic)
{
    FDb.SetConnected(true);
    EXPECT_FALSE(FList.Update(&FDb)) << "an empty list stays empty";
    Load(FLib, u"zel_test_ext_register"_s);
    EXPECT_TRUE(FList.Update(&FDb));
    EXPECT_EQ(Rows(), QStringList{u"zel_test_ext_register 0 1 5"_s});
    FDb.SetConnected(false);
    EXPECT_TRUE(FList.Update(&FDb));
    // Nothing but the open connection kept this entry, so closing removes it, whereas an automatic
    // one would stay with its loaded flag at 0.
    EXPECT_EQ(FList.Count(), 0);
}

TEST_F(ExtensionDetailTest, AConnectionOpenedOnAnotherThreadDuringAProbeGetsTheAutomaticExtensionsAndIsNotRecorded)
{
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_register"_s);
    // Opening the same file again yields the copy the driver loads, so these functions see the
    // state the probe changes. The handle also keeps the code mapped while the pointers are in
    // use.
    void* lib = dlopen(ZEL_SQLITE_TEST_EXTENSION, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto waiting = reinterpret_cast<int (*)()>(dlsym(lib, "zel_test_ext_waiting"));
    auto release = reinterpret_cast<void (*)()>(dlsym(lib, "zel_test_ext_release"));
    auto count = reinterpret_cast<int (*)()>(dlsym(lib, "zel_test_ext_count"));
    ASSERT_TRUE(waiting && release && count);

    // Starts at -1 so that "not measured" differs from 0, which would mean the connection opened
    // without the automatic extension running.
    std::atomic<int> runsOnOther{-1};
    std::thread other([&] {
        // Waits at most 500 * 10 ms, about five seconds, for the probe to be inside its entry
        // point. The thread then goes on either way, so release() is still reached and the join
        // below can finish.
        for (int i = 0; i < 500 && !waiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Only this thread opens connections now: the runs it adds are its connection's.
        const int before = count();
        sqlite3* raw = nullptr;
        FDriver.sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        runsOnOther = count() - before;
        FDriver.sqlite3_close(raw);
        release();
    });
    TSQLiteExtensionInfo info(FLib, u"zel_test_ext_wait"_s, false, false);
    // Runs on the main thread and overlaps with the open above, which completes before release()
    // is called.
    FDriver.UpdateExtensionInfo(&info);
    // Must come before dlclose, because the thread calls through pointers into the library.
    other.join();
    dlclose(lib);
    EXPECT_EQ(runsOnOther, 1) << "the automatic extension ran for the other thread's connection";
    // The other connection registered the five functions of zel_test_ext_register during the
    // probe; a recorder that ignored which connection is calling would list them here too.
    EXPECT_EQ(Functions(info), (std::vector<TRecord>{{u"zel_waited"_s, u"sqlite3_create_function"_s, u"UTF-8"_s, 0}}));
    EXPECT_EQ(info.Collations()->Count(), 0);
}
