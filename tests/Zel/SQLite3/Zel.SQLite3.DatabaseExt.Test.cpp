/*
 * These tests run the extended SQLite database class against real files in a temporary directory,
 * covering its background query workers, extension loading and record, file watchers and extension
 * profiles. A fixture loads the system's engine once per test and supplies helpers that create a
 * file, open it and count how often the test extension ran. Background work is observed through
 * tasks that bump counters in the test body, while the test thread pumps Qt events until a
 * condition holds. A task handed to RunAsyncTask belongs to the database from then on, so no test
 * deletes one.
 */
#include "Zel.SQLite3.DatabaseExt.h"

#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.QueryQueue.h"
#include "Zel.System.Classes.h"
#include "Zel.System.ThreadQueue.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Pending events are processed before the condition is checked, so a completion delivered through
// the event loop is already counted. A condition that stays false turns this into a fixed pause
// during which events still run; several tests use it to show that something does not happen.
bool WaitWithEvents(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(15))
{
    return WaitFor(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        deadline);
}

// Counts its completions and its deaths, so a task freed unrun shows up.
class TCountingTask : public TQueryTask
{
public:
    TCountingTask(const QString& sql, int& completed, int& freed, QVariant* result = nullptr)
        : TQueryTask(sql, TNotifyEvent::Of<&TCountingTask::Done>(this)), FCompleted(completed), FFreed(freed),
          FResult(result)
    {
    }
    ~TCountingTask() override { ++FFreed; }

private:
    // Copies the result out while the task still exists, because the queue frees the task and the
    // test never holds on to it.
    void Done(QObject*)
    {
        ++FCompleted;
        if (FResult)
            *FResult = Result();
    }
    // These refer to locals of the test body, so every task must be freed before that body ends.
    int& FCompleted;
    int& FFreed;
    QVariant* FResult;
};

class DatabaseExtTest : public ::testing::Test
{
protected:
    // A fatal assertion here keeps the test body from running, so tests may rely on the directory
    // and a loaded engine.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // The default script leaves table t with exactly one row, and later counts build on it: one
    // row here plus one inserted by a test gives 2.
    QString MakeFile(const QString& name, const QString& script = u"create table t(a); insert into t values (1)"_s)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        db.Execute(script);
        return Path(name);
    }

    // Driver and file name are set before connecting, since the connection is opened from them.
    // The caller's pointer is local to the test, so the database goes away before the fixture's
    // driver and directory.
    std::unique_ptr<TDLSQLiteDatabaseExt> Open(const QString& file)
    {
        auto db = std::make_unique<TDLSQLiteDatabaseExt>();
        db->SetSQLite3Driver(&FDriver);
        db->SetFileName(file);
        db->SetConnected(true);
        return db;
    }

    // Counts runs of the test extension's entry point for one connection, so other connections in
    // the same process do not disturb the number.
    int RunsFor(sqlite3* db)
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
        // never loads it. A null handle means no connection has brought it in, which counts as 0
        // runs.
        void* lib = dlopen(ZEL_SQLITE_TEST_EXTENSION, RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return 0;
        auto count = reinterpret_cast<int (*)(const void*)>(dlsym(lib, "zel_test_ext_count_for"));
        const int n = count(db);
        // Gives back only the reference taken by dlopen above; the engine's own reference is
        // untouched.
        dlclose(lib);
        return n;
    }

    const QString FLib = QString::fromUtf8(ZEL_SQLITE_TEST_EXTENSION);
    QTemporaryDir FDir;
    TSQLite3DriverHackExtensions FDriver;
};

} // namespace

TEST_F(DatabaseExtTest, FourWorkersPerFileNoneInMemory)
{
    auto db = Open(MakeFile(u"a.db"_s));
    EXPECT_EQ(db->QueryThreadCount(), TDLSQLiteDatabaseExt::kQueryThreads);
    db->SetConnected(false);
    EXPECT_EQ(db->ThreadPool(), nullptr);

    auto memory = Open(u":memory:"_s);
    EXPECT_EQ(memory->QueryThreadCount(), 0);
    int completed = 0, freed = 0;
    memory->RunAsyncTask(new TCountingTask(u"select 1"_s, completed, freed));
    // Checked straight after the call with no waiting: without workers, the task is freed before
    // RunAsyncTask returns.
    EXPECT_EQ(freed, 1);
    // A closed connection frees the task too.
    db->RunAsyncTask(new TCountingTask(u"select 1"_s, completed, freed));
    EXPECT_EQ(freed, 2);
    // Gives a completion that was posted anyway the chance to arrive, so the zero below means none
    // was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(completed, 0);
}

TEST_F(DatabaseExtTest, TasksAnswerTheFirstValueInItsStorageClass)
{
    auto db = Open(MakeFile(u"a.db"_s));
    // The large integer is 2^53 + 1, which a double cannot hold; a detour through double would
    // come back as 9007199254740992. NULL, a blob, a failed statement and a refused write all
    // answer with the same invalid variant, so a caller cannot tell them apart by value.
    const struct { QString sql; QVariant expected; } cases[] = {
        {u"select 'abc'"_s, QVariant(u"abc"_s)},
        {u"select 1.5"_s, QVariant(1.5)},
        {u"select 9007199254740993"_s, QVariant::fromValue<qint64>(9007199254740993LL)},
        {u"select count(*) from t"_s, QVariant::fromValue<qint64>(1)},
        {u"select null"_s, QVariant()},
        {u"select x'0102'"_s, QVariant()},
        {u"select * from no_such_table"_s, QVariant()},
        {u"insert into t values (2)"_s, QVariant()},   // read-only workers
    };
    int completed = 0, freed = 0;
    // Filled with a string first, so a slot that was never written differs from a null answer. The
    // vector has its full size before tasks take pointers into it, as growing would move the
    // slots.
    std::vector<QVariant> results(std::size(cases), QVariant(u"unset"_s));
    for (size_t i = 0; i < std::size(cases); ++i)
        db->RunAsyncTask(new TCountingTask(cases[i].sql, completed, freed, &results[i]));
    ASSERT_TRUE(WaitWithEvents([&] { return completed == int(std::size(cases)); }));
    EXPECT_EQ(freed, completed);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].sql.toStdString());
        // The type is compared separately because QVariant equality converts between numeric
        // types: an int 1 would equal a qint64 1.
        EXPECT_EQ(results[i].metaType(), cases[i].expected.metaType());
        EXPECT_EQ(results[i], cases[i].expected);
    }
    // Still one row, so the insert among the cases changed nothing.
    EXPECT_EQ(db->QueryFirstValue(u"select count(*) from t"_s), u"1"_s);
}

TEST_F(DatabaseExtTest, ATaskWaitsOutAWriteLockInSteps)
{
    auto db = Open(MakeFile(u"a.db"_s));
    // The exclusive transaction on the main connection shuts out the workers' reading connections
    // until the commit.
    db->Execute(u"begin exclusive"_s);
    db->Execute(u"insert into t values (2)"_s);
    int completed = 0, freed = 0;
    QVariant result;
    db->RunAsyncTask(new TCountingTask(u"select count(*) from t"_s, completed, freed, &result));
    WaitWithEvents([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(completed, 0);   // still retrying
    // The waiting task is listed as holding the file.
    const auto holds = LockWatch().Snapshot();
    EXPECT_TRUE(std::any_of(holds.begin(), holds.end(), [](const TLockHold& h) {
        return h.Owner == u"a.db"_s && h.What == u"select count(*) from t"_s;
    }));
    db->Execute(u"commit"_s);
    ASSERT_TRUE(WaitWithEvents([&] { return completed == 1; }, std::chrono::seconds(5)));
    // The created row plus the one committed above: the task read after the lock was gone, not
    // before.
    EXPECT_EQ(result, QVariant::fromValue<qint64>(2));
}

TEST_F(DatabaseExtTest, ClosingFreesWaitingTasksWithoutCompletion)
{
    auto db = Open(MakeFile(u"a.db"_s));
    db->Execute(u"begin exclusive"_s);
    db->Execute(u"insert into t values (2)"_s);
    int completed = 0, freed = 0;
    // More tasks than workers, so closing has to deal with both kinds: with four workers, four
    // tasks are retrying and eight are still queued.
    constexpr int kTasks = 12;
    for (int i = 0; i < kTasks; ++i)
        db->RunAsyncTask(new TCountingTask(u"select count(*) from t"_s, completed, freed));
    WaitWithEvents([] { return false; }, std::chrono::milliseconds(200));
    QElapsedTimer timer;
    timer.start();
    db->SetConnected(false);
    EXPECT_LT(timer.elapsed(), 2000);   // a retrying task stops at its next attempt
    QCoreApplication::processEvents();
    EXPECT_EQ(freed, kTasks);
    EXPECT_EQ(completed, 0);
}

// Does not use the fixture, because it needs a driver loaded with a different library. The driver
// is declared first and so outlives both databases.
TEST(DatabaseExtKeys, OnlyAChangedKeyRestartsTheWorkers)
{
    // The key shim: the system's engine with key functions that record their calls.
    TSQLite3DriverHackExtensions driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromUtf8(ZEL_SQLITE_KEY_SHIM)));
    QTemporaryDir dir;
    const QString file = dir.path() + u"/k.db"_s;
    {
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(&driver);
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    }
    TDLSQLiteDatabaseExt db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.SetEncryptionKeys(u"main"_s, "k1");   // closed: stored only
    db.SetConnected(true);
    // Later generations are compared with this one, so the test does not depend on where counting
    // starts.
    const int opened = db.QueryQueueGeneration();
    EXPECT_EQ(db.QueryThreadCount(), TDLSQLiteDatabaseExt::kQueryThreads);
    db.SetEncryptionKeys(u"main"_s, "k1");
    EXPECT_EQ(db.QueryQueueGeneration(), opened);
    db.SetEncryptionKeys(u"main"_s, "k2");
    // Exactly one step: a changed key rebuilds the queue once, and the pool is back at full size
    // afterwards.
    EXPECT_EQ(db.QueryQueueGeneration(), opened + 1);
    EXPECT_EQ(db.QueryThreadCount(), TDLSQLiteDatabaseExt::kQueryThreads);
}

TEST_F(DatabaseExtTest, ExtensionsLoadOncePerConnection)
{
    auto db = Open(u":memory:"_s);
    int loads = 0;
    db->OnLoadExtension = [&](QObject* sender) {
        EXPECT_EQ(sender, db.get());
        ++loads;
    };
    db->LoadExtension(FLib, u"zel_test_ext_init"_s);
    db->LoadExtension(FLib, u"ZEL_TEST_EXT_INIT"_s);   // found: entry points ignore letter case
    EXPECT_EQ(RunsFor(db->Handle()), 1);
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_FALSE(db->Extensions()->Items(0)->Auto());
    EXPECT_EQ(loads, 1);
    // Recording an entry that is already present adds no second one but still fires the event,
    // unlike the repeated LoadExtension above, which left the count at 1.
    db->RememberExtension(FLib, u"zel_test_ext_init"_s, false);
    EXPECT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(loads, 2);   // announced every time

    // A failing entry point and a missing library: the engine's message, nothing recorded.
    const QString failed = RaisedMessage([&] { db->LoadExtension(FLib, u"zel_test_ext_fail"_s); });
    EXPECT_FALSE(failed.isEmpty());
    EXPECT_NE(failed, u"(nothing raised)"_s);
    const QString missing = RaisedMessage([&] { db->LoadExtension(Path(u"none.so"_s), QString()); });
    EXPECT_TRUE(missing.contains(Path(u"none.so"_s))) << missing.toStdString();
    EXPECT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(db->Connected());

    db->SetConnected(false);
    EXPECT_EQ(db->Extensions()->Count(), 0);
}

TEST_F(DatabaseExtTest, AutomaticExtensionsAreRecordedAtConnect)
{
    // Registered before Open, because the record under test is made while connecting.
    FDriver.sqlite3drv_auto_load_extension(FLib, u"zel_test_ext_init"_s);
    auto db = Open(u":memory:"_s);
    EXPECT_EQ(RunsFor(db->Handle()), 1);
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_TRUE(db->Extensions()->Items(0)->Auto());
    // Already present through the registry: not loaded a second time.
    db->LoadExtension(FLib, u"zel_test_ext_init"_s);
    EXPECT_EQ(RunsFor(db->Handle()), 1);
    EXPECT_EQ(db->Extensions()->Count(), 1);
}

TEST_F(DatabaseExtTest, SelectsThatLoadExtensionsAreRecorded)
{
    auto db = Open(u":memory:"_s);
    int loads = 0;
    db->OnLoadExtension = [&](QObject*) { ++loads; };
    ASSERT_TRUE(FDriver.sqlite3drv_refuses_unsafe_load_extension());   // so SQL may call it here
    const QString sql = u"select load_extension('%1', 'zel_test_ext_init')"_s.arg(FLib);
    db->Execute(sql);
    // A direct SQL call does not go through the check that makes LoadExtension skip a present
    // extension, so the entry point runs again and the event fires for each statement.
    db->Execute(sql);
    EXPECT_EQ(RunsFor(db->Handle()), 2);   // the engine ran it twice; the record holds it once
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(db->Extensions()->Items(0)->FileName(), FLib);
    EXPECT_EQ(db->Extensions()->Items(0)->EntryPoint(), u"zel_test_ext_init"_s);
    EXPECT_FALSE(db->Extensions()->Items(0)->Auto());
    EXPECT_EQ(loads, 2);
}

TEST_F(DatabaseExtTest, WatchersFollowTheSchemaFiles)
{
    const QString a = MakeFile(u"a.db"_s);
    const QString b = MakeFile(u"b.db"_s);
    auto db = Open(a);
    EXPECT_EQ(db->WatchedFiles(), QStringList{a});
    db->Execute(u"attach '%1' as other"_s.arg(b));
    // An in-memory schema has no file behind it, so it adds nothing to the watched list.
    db->Execute(u"attach ':memory:' as mem"_s);
    EXPECT_EQ(db->WatchedFiles(), (QStringList{a, b}));
    db->Execute(u"detach other"_s);
    EXPECT_EQ(db->WatchedFiles(), QStringList{a});
    db->SetConnected(false);
    EXPECT_TRUE(db->WatchedFiles().isEmpty());
    EXPECT_TRUE(Open(u":memory:"_s)->WatchedFiles().isEmpty());
}

TEST_F(DatabaseExtTest, AnOutsideWriteRunsOneChangeCheck)
{
    const QString file = MakeFile(u"a.db"_s);
    auto db = Open(file);
    int changes = 0;
    db->OnChange = [&](QObject*) { ++changes; };
    // Lets events left over from opening pass before the outside write begins.
    WaitWithEvents([] { return false; }, std::chrono::milliseconds(100));
    // Started by the tests' own fork and exec, not QProcess (see RunProgram).
    const TChildResult writer = RunProgram(u"sqlite3"_s,
        {file, u"insert into t values (2); insert into t values (3); create table u(b);"_s});
    ASSERT_TRUE(writer.Exited);
    ASSERT_EQ(writer.ExitCode, 0);
    ASSERT_TRUE(WaitWithEvents([&] { return changes > 0; }, std::chrono::seconds(5)));
    // The wait above ends at the first notification; this pause gives a second one time to show
    // up.
    WaitWithEvents([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(changes, 1);
}

TEST_F(DatabaseExtTest, AProfileLoadsItsExtensionsAndReportsEachFailure)
{
    const QString file = MakeFile(u"a.db"_s);
    TExtensionProfileList profiles;
    // The missing library comes first on purpose: the second entry must still load after the
    // failure.
    profiles.Remember(file, Path(u"missing.so"_s), QString());
    profiles.Remember(file, FLib, u"zel_test_ext_init"_s);
    // The name differs only in letter case. If it matched, a second extension would be recorded
    // and the count below would be 2.
    profiles.Remember(Path(u"A.db"_s), FLib, u"sqlite3_zeltestext_init"_s);   // another file
    auto db = Open(Path(u"./a.db"_s));   // the same file, spelled otherwise
    TStringList failures;
    profiles.Apply(db.get(), &failures);
    ASSERT_EQ(failures.Count(), 1);
    EXPECT_TRUE(failures[0].startsWith(Path(u"missing.so"_s) + u" could not be loaded for this database: "_s))
        << failures[0].toStdString();
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(db->Extensions()->Items(0)->EntryPoint(), u"zel_test_ext_init"_s);
    EXPECT_EQ(RunsFor(db->Handle()), 1);
    profiles.Apply(db.get(), nullptr);   // present already: nothing loads twice, nothing raised
    EXPECT_EQ(RunsFor(db->Handle()), 1);
    profiles.Apply(nullptr, &failures);
    // The temporary database lives until the end of this statement, so the raw pointer is valid
    // throughout Apply. Neither a null database nor one without a file adds a failure, so the list
    // keeps its single entry.
    profiles.Apply(Open(u":memory:"_s).get(), &failures);
    EXPECT_EQ(failures.Count(), 1);
}

TEST_F(DatabaseExtTest, AWorkerThatCannotReadItsFileAnswersNull)
{
    const QString file = MakeFile(u"a.db"_s);
    auto db = Open(file);
    // The file is replaced under the open connection by one that is no database.
    ASSERT_TRUE(QFile::rename(file, Path(u"moved.db"_s)));
    WriteFile(file, QByteArray(8192, 'x'));
    // Rebuilds the workers so that they open the path again and meet the replaced file.
    db->InitializeQueryQueue();
    ASSERT_EQ(db->QueryThreadCount(), TDLSQLiteDatabaseExt::kQueryThreads);
    int completed = 0, freed = 0;
    QVariant result(u"unset"_s);
    db->RunAsyncTask(new TCountingTask(u"select count(*) from t"_s, completed, freed, &result));
    // The task must complete even though its query cannot run; otherwise a caller would wait
    // forever. The failure shows only as a null answer in place of the preset string.
    ASSERT_TRUE(WaitWithEvents([&] { return completed == 1; }));
    EXPECT_FALSE(result.isValid());
}
