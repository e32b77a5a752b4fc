/*
 * Checks the driver that binds an SQLite library at run time: loading and refusing libraries,
 * probing their features, and the state that must follow each load and unload. Most tests use a
 * local driver, bind the system library and compare the answers before and after an unload. The
 * load generation tells whether a library was really opened, and the test extension's run count
 * tells whether a probe really ran. The keyword list, the process driver and the configured
 * library name are shared by the whole program, so the tests that touch them set the state they
 * need first.
 */
#include "Zel.SQLite3.Driver.h"

#include "Zel.SQLite3.Driver.Hack.API.h"
#include "Zel.SQLite3.Keywords.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <functional>

#include <dlfcn.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kSystem = QString::fromLatin1(kSystemSQLiteLibrary);
// A shared object that is surely present and is no SQLite library.
const QString kNotSQLite = u"libz.so.1"_s;

// The connections the test extension's entry points ran for, all told.
int ExtensionRuns()
{
    // Looks only at a library that is already loaded, and gives the reference back at once. It
    // answers 0 if the extension is not in memory and -1 if it has no counter.
    void* lib = dlopen(ZEL_SQLITE_TEST_EXTENSION, RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return 0;
    auto count = reinterpret_cast<int (*)()>(dlsym(lib, "zel_test_ext_count"));
    const int n = count ? count() : -1;
    dlclose(lib);
    return n;
}

// Follows the symbolic links to the real file, so that the links made in a test folder point
// straight at it. The result is empty if the file does not exist.
QString SystemLibraryPath()
{
    return QFileInfo(u"/usr/lib/x86_64-linux-gnu/libsqlite3.so.0"_s).canonicalFilePath();
}

} // namespace

TEST(SQLite3Driver, BindsTheSystemLibrary)
{
    TSQLite3Driver drv;
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_TRUE(drv.DriverLoaded());
    EXPECT_TRUE(drv.sqlite3drv_driver_present());
    EXPECT_EQ(drv.DLLFileName(), kSystem);
    EXPECT_NE(drv.DLLHandle(), 0u);
    // A new driver starts at generation 0, so the first successful load makes it 1.
    EXPECT_EQ(drv.LoadGeneration(), 1u);
    EXPECT_TRUE(drv.sqlite3drv_libversion().startsWith(u"3."_s));
    // The optional groups this build of the engine has.
    EXPECT_TRUE(drv.sqlite3drv_supports_backup());
    EXPECT_TRUE(drv.sqlite3drv_supports_keywords());
    EXPECT_TRUE(drv.sqlite3drv_supports_column_metadata());
    EXPECT_FALSE(drv.sqlite3drv_supports_encryption());
    EXPECT_FALSE(drv.sqlite3drv_supports_encryption_v2());
    EXPECT_NE(drv.sqlite3_error_offset, nullptr);
    EXPECT_NE(drv.sqlite3_txn_state, nullptr);
    // The text is the library's name, its version and, in brackets, the modules that the trial
    // statements found.
    EXPECT_EQ(drv.GetDescription(),
        u"libsqlite3.so.0 "_s + drv.sqlite3drv_libversion() + u" [FTS3 FTS4 FTS5 RTREE]"_s);
}

TEST(SQLite3Driver, TrialStatementProbes)
{
    TSQLite3Driver drv;
    EXPECT_FALSE(drv.sqlite3drv_supports_fts5());   // unbound: nothing runs
    EXPECT_FALSE(drv.sqlite3drv_can_execute(u"select 1"_s));
    EXPECT_EQ(drv.GetDescription(), u""_s);
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_TRUE(drv.sqlite3drv_can_execute(u"select 1"_s));
    // The statement is a syntax error, which shows that the probe reports the engine's answer and
    // not just that a library is bound.
    EXPECT_FALSE(drv.sqlite3drv_can_execute(u"select from"_s));
    EXPECT_TRUE(drv.sqlite3drv_supports_fts5());
    EXPECT_TRUE(drv.sqlite3drv_supports_rtree());
    EXPECT_FALSE(drv.sqlite3drv_supports_icu());
    EXPECT_TRUE(drv.sqlite3drv_supports_table_list());
    EXPECT_TRUE(drv.sqlite3drv_refuses_unsafe_load_extension());
    QString version;
    // Each variable starts with the opposite of what is expected, so a value that GetCapabilities
    // left untouched would fail its check.
    bool fts3 = false, fts4 = false, fts5 = false, rtree = false, icu = true, enc = true, enc2 = true;
    int threadSafe = 0;
    drv.GetCapabilities(version, fts3, fts4, fts5, rtree, icu, enc, enc2, threadSafe);
    EXPECT_EQ(version, drv.sqlite3drv_libversion());
    EXPECT_TRUE(fts3 && fts4 && fts5 && rtree);
    EXPECT_FALSE(icu || enc || enc2);
    EXPECT_NE(threadSafe, 0);
}

TEST(SQLite3Driver, JsonbProbeFollowsTheBoundLibrary)
{
    TSQLite3Driver drv;
    EXPECT_FALSE(drv.sqlite3drv_supports_jsonb());   // unbound
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    // JSONB came with 3.45.0; the answer is the library's own.
    const QStringList parts = drv.sqlite3drv_libversion().split(u'.');
    // The parts are compared as numbers: 3.45.0 and 3.46.1 give true, 3.40.1 gives false. As text,
    // "9" would sort after "45".
    const bool knowsJsonb = parts.value(0).toInt() > 3 || (parts.value(0).toInt() == 3 && parts.value(1).toInt() >= 45);
    // The second argument of json_valid came with the same release, so an older library cannot
    // prepare this statement.
    EXPECT_EQ(drv.sqlite3drv_can_execute(u"select json_valid(x'', 8)"_s), knowsJsonb);
    EXPECT_EQ(drv.sqlite3drv_supports_jsonb(), knowsJsonb);
    EXPECT_EQ(drv.sqlite3drv_supports_jsonb(), knowsJsonb);   // the cached answer
    // Unloading must drop the cached answer as well, for the next library may be another version.
    drv.sqlite3drv_unload_library();
    EXPECT_FALSE(drv.sqlite3drv_supports_jsonb());
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_EQ(drv.sqlite3drv_supports_jsonb(), knowsJsonb);   // asked again for the new load
}

TEST(SQLite3Driver, TheDescriptionIsProbedAgainOnlyForANewLoadOrExtensionSet)
{
    // Each trial statement opens a connection, and every registered
    // automatic extension runs for it: its count shows what was probed.
    TSQLite3Driver drv;
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    const QString described = u"libsqlite3.so.0 "_s + drv.sqlite3drv_libversion() + u" [FTS3 FTS4 FTS5 RTREE]"_s;
    EXPECT_EQ(drv.GetDescription(), described);
    // Automatic extensions belong to the engine and not to one driver, so one left behind would
    // run in later tests too. The guard clears them even when an ASSERT ends the test early. It
    // first asks for a bound library, because the reset raises an error without one.
    const auto reset = qScopeGuard([&] {
        if (drv.DriverLoaded())
            drv.sqlite3drv_reset_auto_extension();
    });
    const QString extension = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    struct TStep
    {
        const char* Name;
        std::function<void()> Change;
        int Probes;   // connections opened by the next two descriptions
    };
    // With one entry point the two descriptions together cause 5 runs, all from the first. With
    // two entry points the same 5 connections cause 10 runs. After the reset no extension is left
    // to count, so 0 says nothing about whether probes ran.
    const TStep steps[] = {
        {"an extension registered", [&] { drv.sqlite3drv_auto_load_extension(extension, u"zel_test_ext_init"_s); }, 5},
        {"nothing changed", [] {}, 0},
        {"a second entry point", [&] { drv.sqlite3drv_auto_load_extension(extension, u"sqlite3_zeltestext_init"_s); }, 10},
        {"the extensions reset", [&] { drv.sqlite3drv_reset_auto_extension(); }, 0},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        // Taken after the change, so that runs caused by the registration or the reset itself are
        // not counted as probes.
        const int before = ExtensionRuns();
        EXPECT_EQ(drv.GetDescription(), described);
        // The second call must be answered from the kept text; probing again would double the
        // number of runs.
        EXPECT_EQ(drv.GetDescription(), described);
        EXPECT_EQ(ExtensionRuns() - before, step.Probes);
    }
    // unbound, then bound again: described anew
    drv.sqlite3drv_unload_library();
    EXPECT_EQ(drv.GetDescription(), u""_s);
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_EQ(drv.GetDescription(), described);
}

TEST(SQLite3Driver, LoadGenerationFollowsLoadsAndUnloads)
{
    TSQLite3Driver drv;
    // A name the loader cannot open changes nothing on an unbound driver.
    EXPECT_FALSE(drv.sqlite3drv_load_library(u"/nonexistent/libsqlite3.so"_s));
    EXPECT_EQ(drv.LoadGeneration(), 0u);
    // A shared object without the entry points: opened, refused, unbound.
    EXPECT_FALSE(drv.sqlite3drv_load_library(kNotSQLite));
    // The generation moves because the module was opened, even though the load failed. So a
    // changed generation does not mean that a library is bound; DriverLoaded tells that.
    EXPECT_EQ(drv.LoadGeneration(), 1u);
    EXPECT_FALSE(drv.DriverLoaded());
    EXPECT_EQ(drv.DLLHandle(), 0u);
    // The routine pointers are null after a refusal, and none is left pointing into the module
    // that was closed again.
    EXPECT_EQ(drv.sqlite3_step, nullptr);
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_EQ(drv.LoadGeneration(), 2u);
    // The same name again (any letter case) keeps the library.
    EXPECT_TRUE(drv.sqlite3drv_load_library(kSystem.toUpper()));
    EXPECT_EQ(drv.LoadGeneration(), 2u);
    // A failed load of another name unbinds; the previous name loads again.
    EXPECT_FALSE(drv.sqlite3drv_load_library(kNotSQLite));
    EXPECT_FALSE(drv.DriverLoaded());
    EXPECT_EQ(drv.LoadGeneration(), 4u);   // the unload and the refused module
    // The failed attempt does not block the earlier name: the driver is unbound, so the name is
    // loaded afresh and not taken for the library already in use.
    EXPECT_TRUE(drv.sqlite3drv_load_library(kSystem));
    EXPECT_EQ(drv.LoadGeneration(), 5u);
    drv.sqlite3drv_unload_library();
    EXPECT_EQ(drv.LoadGeneration(), 6u);
    EXPECT_EQ(drv.DLLFileName(), kSystem);   // kept until the next load
    EXPECT_EQ(drv.sqlite3_libversion, nullptr);
    EXPECT_FALSE(drv.sqlite3drv_driver_present());
}

TEST(SQLite3Driver, RefusesTheOldKeyCapableLibrary)
{
    // Debian's SQLCipher is built on an SQLite without window functions.
    TSQLite3Driver drv;
    EXPECT_FALSE(drv.sqlite3drv_load_library(u"libsqlcipher.so.0"_s));
    EXPECT_FALSE(drv.DriverLoaded());
    // A missing file would have left 0, so the 1 shows that the library was found and then turned
    // down.
    EXPECT_EQ(drv.LoadGeneration(), 1u);   // opened, then refused
    EXPECT_EQ(drv.sqlite3_key, nullptr);
    EXPECT_FALSE(drv.sqlite3drv_supports_encryption());
}

TEST(SQLite3Driver, KeywordListFollowsTheProcessDriverOnly)
{
    // The made-up word marks the list: it stays while nobody touches the list and is gone once a
    // driver replaces it.
    SQLKeywords().Assign({u"ZZZONLYHERE"_s});
    {
        TSQLite3Driver temporary;
        // This must come before the load, since the load is what replaces the keyword list.
        temporary.SetOwnsKeywordList(false);
        ASSERT_TRUE(temporary.sqlite3drv_load_library(kSystem));
        EXPECT_TRUE(SQLKeywords().Contains(u"ZZZONLYHERE"_s));
    }
    // Checked again after the block, because the destructor of the temporary driver must leave the
    // list alone too.
    EXPECT_TRUE(SQLKeywords().Contains(u"ZZZONLYHERE"_s));
    TSQLite3Driver drv;
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    QStringList names;
    ASSERT_TRUE(drv.GetKeywords(names));
    EXPECT_EQ(names.size(), drv.sqlite3_keyword_count());
    EXPECT_FALSE(SQLKeywords().Contains(u"ZZZONLYHERE"_s));
    EXPECT_TRUE(SQLKeywords().Contains(u"WINDOW"_s));
    // Equal sizes show that the engine's words replaced the old list and were not merged into it.
    EXPECT_EQ(SQLKeywords().Count(), names.size());
    // Marked once more, so that the comparison below proves that the unload itself put the default
    // words back.
    SQLKeywords().Assign({u"ZZZONLYHERE"_s});
    drv.sqlite3drv_unload_library();
    EXPECT_EQ(SQLKeywords().Words(), DefaultSQLKeywords());
}

TEST(SQLite3Driver, TrialStatementsReachTheEngineAsUtf8)
{
    TSQLite3Driver drv;
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    // abs() of the smallest integer overflows: the statement fails unless the
    // letters arrive as the code points written here.
    const auto probe = [](const QString& text, int codePoint) {
        return u"select case when unicode('%1') = %2 then 1 else abs(-9223372036854775808) end"_s.arg(text).arg(codePoint);
    };
    // The letter a has code point 97, so the comparison with 98 takes the else branch and the
    // overflow makes the statement fail.
    EXPECT_FALSE(drv.sqlite3drv_can_execute(probe(u"a"_s, 98)));   // the probe can fail
    EXPECT_TRUE(drv.sqlite3drv_can_execute(probe(u"\u017C"_s, 0x17C)));
    // In UTF-8 this letter is the two bytes C3 A9. If they were taken for single characters,
    // unicode() would answer 0xC3 and not 0xE9, and the probe would fail.
    EXPECT_TRUE(drv.sqlite3drv_can_execute(probe(u"\u00E9"_s, 0xE9)));
    // The text holds two statements and the second needs the table made by the first, so success
    // means that both ran, on one connection, with the same name in each.
    EXPECT_TRUE(drv.sqlite3drv_can_execute(u"create table \u017Au\u0142\u0107(a); select * from \u017Au\u0142\u0107"_s));
}

TEST(SQLite3Driver, AutoExtensionRoutinesNeedALibrary)
{
    TSQLite3Driver drv;
    int changed = 0;
    drv.OnAutoExtensionsChanged = [&](TSQLite3Driver*) { ++changed; };
    const std::function<void()> calls[] = {
        [&] { drv.sqlite3drv_auto_load_extension(u"/nonexistent/ext.so"_s, u"init"_s); },
        [&] { drv.sqlite3drv_reset_auto_extension(); },
    };
    for (const auto& call : calls) {
        // The error must be the same whether no library was ever bound or one has been unloaded,
        // so each call is tried in both states.
        for (int round = 0; round < 2; ++round) {   // never bound, then unloaded
            try {
                call();
                // Unlike FAIL, this records the failure and goes on, so the remaining rounds and
                // calls are still tried.
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), u"SQLite Library not loaded"_s);
            }
            if (round == 0) {
                // Loads and unloads between the rounds, which leaves the driver unbound again but
                // no longer new.
                ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
                drv.sqlite3drv_unload_library();
            }
        }
    }
    EXPECT_EQ(changed, 0);
}

TEST(SQLite3Driver, AutoExtensionLoadErrors)
{
    TSQLite3Driver drv;
    ASSERT_TRUE(drv.sqlite3drv_load_library(kSystem));
    try {
        drv.sqlite3drv_auto_load_extension(u"/nonexistent/ext.so"_s, u"init"_s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(u"Could not load library: /nonexistent/ext.so\r\n"_s)) << e.Message().toStdString();
    }
    try {
        // This library can be opened, so the error comes from the second step, the search for the
        // entry point, and names both.
        drv.sqlite3drv_auto_load_extension(kNotSQLite, u"zel_no_such_entry"_s);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Entry point zel_no_such_entry not found in library: libz.so.1"_s);
    }
    int changed = 0;
    // A call with any other sender adds 100, so a total of 1 proves one single call that carried
    // this very driver.
    drv.OnAutoExtensionsChanged = [&](TSQLite3Driver* sender) { changed += sender == &drv ? 1 : 100; };
    // Nothing was registered, since both attempts above failed, and yet the reset still sends its
    // notification.
    drv.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(changed, 1);
}

TEST(SQLite3DriverList, LastClassBeforeTheInstanceWins)
{
    TSQLite3DriverList list;
    // Setting a class creates no driver yet, so it can still be replaced. The instance is made on
    // the first request and returned again on later ones.
    list.SetDriverClass(&CreateDriverOfClass<TSQLite3Driver>);
    list.SetDriverClass(&CreateDriverOfClass<TSQLite3DriverHack>);
    TSQLite3Driver* drv = list.SQLite3Driver();
    EXPECT_NE(dynamic_cast<TSQLite3DriverHack*>(drv), nullptr);
    EXPECT_EQ(list.SQLite3Driver(), drv);
    try {
        // Once the instance exists a new class could no longer affect it, so the list raises an
        // error and does not ignore the call.
        list.SetDriverClass(&CreateDriverOfClass<TSQLite3Driver>);
        FAIL() << "no error";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
            u"Cannot change driver class: at least one driver is already loaded (Zel.SQLite3.Driver)"_s);
    }
}

TEST(SQLite3DriverHack, TheProcessDriverCapturesTheRoutineTable)
{
    auto* drv = dynamic_cast<TSQLite3DriverHack*>(SQLite3Drivers().SQLite3Driver());
    ASSERT_NE(drv, nullptr);
    ASSERT_TRUE(drv->sqlite3drv_load_library(kSystem));
    EXPECT_NE(drv->sqlite3_api_routines, nullptr);
    drv->sqlite3drv_unload_library();
    // The table lies in the library's memory, so the pointer must not outlive the unload.
    EXPECT_EQ(drv->sqlite3_api_routines, nullptr);
}

TEST(ScanSQLiteLibraries, ListsOnlyLoadableSQLiteLibraries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    // The folder gets one candidate for each outcome: a real SQLite library, a shared object that
    // is not SQLite under a matching name, and a text file under the other matching name. Only the
    // first may be listed.
    ASSERT_TRUE(QFile::link(SystemLibraryPath(), folder + u"libsqlite3.so.0"_s));
    ASSERT_TRUE(QFile::link(QFileInfo(u"/usr/lib/x86_64-linux-gnu/"_s + kNotSQLite).canonicalFilePath(),
        folder + u"libsqlite3-notreally.so"_s));
    ZelTest::WriteFile(folder + u"libsqlcipher.so.0"_s, "not a library");
    // Any other shared object is never opened, SQLite or not.
    ASSERT_TRUE(QFile::link(SystemLibraryPath(), folder + u"libother.so"_s));

    TSQLite3Driver* process = SQLite3Drivers().SQLite3Driver();
    // With the process driver unbound, the scan has to open the candidates itself and lists the
    // match under its file name.
    process->sqlite3drv_unload_library();
    QStringList names, descriptions;
    ScanSQLiteLibraries(folder, names, &descriptions);
    EXPECT_EQ(names, QStringList{u"libsqlite3.so.0"_s});
    ASSERT_EQ(descriptions.size(), 1);
    EXPECT_TRUE(descriptions[0].startsWith(u"libsqlite3.so.0 3."_s));

    // The loaded library is listed under the process driver's own name and not loaded again.
    ASSERT_TRUE(process->sqlite3drv_load_library(kSystem));
    const quint32 generation = process->LoadGeneration();
    // The names from the first scan are still in the list, and one entry is expected afterwards,
    // so the scan replaces the content. The descriptions are optional and may be null.
    ScanSQLiteLibraries(folder, names, nullptr);
    EXPECT_EQ(names, QStringList{kSystem});
    // An unchanged generation shows that the scan neither unloaded nor reloaded the library that
    // the process is using.
    EXPECT_EQ(process->LoadGeneration(), generation);
    EXPECT_TRUE(process->sqlite3drv_driver_present());
}

TEST(SQLiteLibraryName, ConfiguredNameElseTheSystemLibrary)
{
    // An empty name means that none is configured, which makes the search fall back to the system
    // library.
    SetSQLiteLibraryName(QString());
    EXPECT_EQ(ResolveSQLiteLibraryName(), kSystem);   // the test program's folder holds none
    SetSQLiteLibraryName(u"/opt/lib/libsqlite3.so"_s);
    EXPECT_EQ(ResolveSQLiteLibraryName(), u"/opt/lib/libsqlite3.so"_s);
    // The name holds for the whole program, so it is cleared again for the tests that run later.
    SetSQLiteLibraryName(QString());
}

