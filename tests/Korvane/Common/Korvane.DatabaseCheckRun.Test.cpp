// A run of the database checks without a window: a real worker thread over
// files made in the test (clean, with problems of all four kinds, with a
// zeroed table page, attached, in memory), the check connection of its own,
// the results and log as the window shows them, stopping, a check
// connection that cannot be opened, and the log limit.
#include "Korvane.DatabaseCheckRun.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The complete log of a run with all four checks and no problem, in order. Problem lines fall
// between these, so a test on a damaged file has to look for each line separately.
const QStringList kAllSteps = {u"Starting: Integrity"_s, u"Finished: Integrity"_s,   u"Starting: Foreign keys"_s,
                               u"Finished: Foreign keys"_s, u"Starting: Schema"_s, u"Finished: Schema"_s,
                               u"Starting: Indexes"_s,     u"Finished: Indexes"_s};

class DatabaseCheckRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quote pair is global and appears in the object names of the results. The expected
        // texts here are written with brackets, as in [main].[child], and TearDown puts the old
        // pair back.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
        T.Open();
        Run.SetDatabase(&T.Db);
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }
    void Exec(const QString& sql) { T.Db.Execute(sql); }
    // Starts the chosen checks and delivers events until the run finished.
    void Check(bool integrity = true, bool foreignKeys = true, bool schema = true, bool indexes = true)
    {
        Run.Start(integrity, foreignKeys, schema, indexes);
        // Must hold as soon as Start returns, however quickly the worker gets through a small
        // file. Otherwise the wait below could end before the run had begun.
        ASSERT_TRUE(Run.Running());
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return !Run.Running(); }, std::chrono::seconds(60)));
    }

    // Check|Object|Detail of every result row, in order.
    QStringList Rows()
    {
        // Rows without a check or an object keep their separators, so a failure outside any step
        // reads "||" followed by the message. The walk leaves the data set at its end.
        QStringList rows;
        TDLMemDataSet* ds = Run.DataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << ds->FieldByName(u"Check"_s)->AsString() + u'|' + ds->FieldByName(u"Object"_s)->AsString() + u'|'
                        + ds->FieldByName(u"Detail"_s)->AsString();
        return rows;
    }

    // The tests rely on what this leaves behind: row 1 of child without its parent, view v without
    // its table, and index ia without an entry for rowid 11.
    void MakeProblems() { ZelTest::TDamagedFile::MakeCheckProblems(T.Db); }

    // Declared before Run, which holds a pointer to T.Db, so that Run is destroyed first.
    ZelTest::TTestDatabase T;
    TDatabaseCheckRun Run;
    QString FOldPair;
};

} // namespace

TEST_F(DatabaseCheckRunTest, ACleanFileGivesEveryStepsLogLinesAndNoProblems)
{
    Exec(u"create table parent(id integer primary key); create table child(pid references parent(id));"
         u" create index ic on child(pid); create view v as select * from child;"
         u" insert into parent values (1); insert into child values (1)"_s);
    int sourceProgress = 0;
    // Counts progress calls on the source connection. It is set after the tables are filled, so a
    // count above zero could come only from the run, and doContinue lets the statement go on.
    T.Db.OnProgress = [&](QObject*, bool& doContinue) {
        ++sourceProgress;
        doContinue = true;
    };
    bool finished = false;
    Run.OnFinished = [&] { finished = true; };
    Check();
    EXPECT_TRUE(finished);
    EXPECT_EQ(Run.LogLines(), kAllSteps);
    EXPECT_EQ(Rows(), QStringList());
    // Only the beginning is compared, since the rest of the time differs from run to run.
    EXPECT_TRUE(Run.StatusShown().startsWith(u"No problems found  --  Total time: 0:0"_s)) << Run.StatusShown().toStdString();
    EXPECT_EQ(Run.ProblemCount(), 0);
    EXPECT_FALSE(Run.LastRunStopped());
    // a file database is checked on a connection of the run's own
    EXPECT_EQ(sourceProgress, 0);
    // Asking for the flag also clears it, so the second call returns false until the log grows
    // again.
    EXPECT_TRUE(Run.TakeLogChanged());
    EXPECT_FALSE(Run.TakeLogChanged());
}

TEST_F(DatabaseCheckRunTest, ProblemsOfAllFourKindsBecomeResultRowsAndLogLines)
{
    MakeProblems();
    Check();
    const QStringList rows = Rows();
    EXPECT_TRUE(rows.contains(u"Foreign keys|[main].[child]|Row 1 references a missing row in \"parent\""_s));
    EXPECT_TRUE(rows.contains(u"Schema|[main].[v]|no such table: main.gone"_s));
    EXPECT_TRUE(rows.contains(u"Indexes|[main].[ia] on t|Row is missing from the index: rowid = 11"_s));
    // The wording of these rows is not fixed here, so any row of the integrity check on main will
    // do. The other three kinds are compared in full.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith(u"Integrity|main|"_s); }))
        << rows.join(u'\n').toStdString();
    // The log puts the same three parts on one line as check, object, colon and detail, where the
    // result row has them in separate fields.
    EXPECT_TRUE(Run.LogLines().contains(u"Foreign keys [main].[child]: Row 1 references a missing row in \"parent\""_s));
    EXPECT_EQ(Run.ProblemCount(), rows.size());
    EXPECT_TRUE(Run.StatusShown().startsWith(u"Problems found: %1  --  Total time: "_s.arg(rows.size())))
        << Run.StatusShown().toStdString();
    EXPECT_EQ(Run.DataSet()->FieldByName(u"Check"_s)->DisplayLabel(), u"Check"_s);
}

TEST_F(DatabaseCheckRunTest, OnlyTheChosenChecksRun)
{
    MakeProblems();
    Check(false, true, false, false);
    EXPECT_EQ(Run.LogLines().first(), u"Starting: Foreign keys"_s);
    EXPECT_EQ(Run.LogLines().last(), u"Finished: Foreign keys"_s);
    // The file has all four kinds of problem, so comparing the whole list also shows that the
    // three checks not chosen reported nothing.
    EXPECT_EQ(Rows(), QStringList{u"Foreign keys|[main].[child]|Row 1 references a missing row in \"parent\""_s});
}

TEST_F(DatabaseCheckRunTest, AttachedDatabasesAreCheckedUnderTheirAliasesAndTempIsNeverListed)
{
    ZelTest::TTestDatabase other;
    other.Open();
    // Dropping the table after the view was created leaves exactly one schema problem, and it lies
    // in the attached file. A check that looked only at main would find nothing.
    other.Db.Execute(u"create table x(a); create view xv as select a from x; drop table x"_s);
    const QString file = other.Db.FileName();
    other.Db.SetConnected(false);
    T.Db.Attach(file, u"aux"_s, {});
    // Gives the source connection a temp schema with something in it, which must not turn up as a
    // third entry in Schemas.
    Exec(u"create temp table scratch(a)"_s);
    Check();
    ASSERT_EQ(Run.Schemas().size(), 2u);
    EXPECT_EQ(Run.Schemas()[0].Alias, u"main"_s);
    EXPECT_EQ(Run.Schemas()[1].Alias, u"aux"_s);
    EXPECT_EQ(Run.Schemas()[1].FileName, file);
    EXPECT_EQ(Rows(), QStringList{u"Schema|[aux].[xv]|no such table: aux.x"_s});
}

TEST_F(DatabaseCheckRunTest, AnInMemoryDatabaseIsCheckedOnItsOwnConnection)
{
    TDLSQLiteDatabase memory;
    memory.SetSQLite3Driver(&T.Driver);
    // Such a database exists only inside the connection that created it, so the run has to work on
    // this connection instead of opening another.
    memory.SetFileName(u":memory:"_s);
    memory.SetConnected(true);
    memory.Execute(u"create table gone(x); create view v as select x from gone; drop table gone"_s);
    int sourceProgress = 0;
    memory.OnProgress = [&](QObject*, bool& doContinue) {
        ++sourceProgress;
        doContinue = true;
    };
    Run.SetDatabase(&memory);
    Check();
    // a connection of its own to ":memory:" would have found an empty database
    EXPECT_EQ(Rows(), QStringList{u"Schema|[main].[v]|no such table: main.gone"_s});
    EXPECT_EQ(sourceProgress, 0);   // the run's handler stood in for the source's meanwhile
    // A thousand steps of recursion are work enough for the progress handler to be called at least
    // once.
    memory.GetRecordSet(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) select count(*) from n"_s);
    EXPECT_GT(sourceProgress, 0);   // and it is back
}

TEST_F(DatabaseCheckRunTest, ACheckConnectionThatCannotBeOpenedGivesOneRowAndNoStep)
{
    ZelTest::TTestDatabase other;
    other.Open();
    const QString file = other.Db.FileName();
    other.Db.SetConnected(false);
    T.Db.Attach(file, u"aux"_s, {});
    // The file is overwritten only after the source has attached it, so the source is set up
    // without an error and the failure appears when the run opens its own connection. A database
    // file has to begin with SQLite's header, and these bytes do not.
    ZelTest::WriteFile(file, QByteArray(8192, 'x'));   // no longer a database
    Check();
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    // Check and Object are empty because the failure came before any step, which is also why the
    // log has no "Starting:" line.
    EXPECT_TRUE(rows[0].startsWith(u"||file is not a database"_s)) << rows[0].toStdString();
    EXPECT_EQ(Run.LogLines().filter(u"Starting:"_s), QStringList());
    EXPECT_TRUE(Run.StatusShown().startsWith(u"Problems found: 1  --  Total time: "_s)) << Run.StatusShown().toStdString();
}

TEST_F(DatabaseCheckRunTest, AKeyThatNoLongerFitsIsNeverShown)
{
    // Opens the test database again with a library that supports keys. Run still points to the
    // same T.Db object, so it needs no new SetDatabase.
    T.Open(QString::fromLatin1(ZEL_SQLITE_CIPHER_SHIM));
    const QString file = T.Path(u"secret.db"_s);
    T.Db.Attach(file, u"aux"_s, QByteArray("hushhush"));
    Exec(u"create table aux.x(a); insert into aux.x values (1)"_s);
    // Makes sure the source really hands out the key. Without that, its absence from the texts
    // below would prove nothing.
    ASSERT_EQ(T.Db.GetEncryptionKeys(u"aux"_s), QByteArray("hushhush"));
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(5);
    QByteArray noise(8192, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random() & 0xff);
    ZelTest::WriteFile(file, noise);
    // the worker took a status before the end; the message is in the row and the log
    Run.Start(true, false, false, false);
    // Keeps the first status that is not empty, because the one at the end replaces it. It stays
    // empty if no status was seen in time, and the checks below then pass for it.
    QString midStatus;
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        Run.Drain();
        if (!Run.StatusShown().isEmpty() && midStatus.isEmpty())
            midStatus = Run.StatusShown();
        return !Run.Running();
    }));
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    for (const QString& text : {rows[0], midStatus, Run.LogLines().join(u'\n')}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(u"hushhush"_s));
        // A key can also be passed in SQL as hex digits, so an error text that quotes the
        // statement could show it in that form, in either case.
        EXPECT_FALSE(text.contains(QString::fromLatin1(QByteArray("hushhush").toHex()), Qt::CaseInsensitive));
    }
    EXPECT_TRUE(rows[0].startsWith(u"||"_s));
}

TEST_F(DatabaseCheckRunTest, AZeroedTablePageShowsInTheIntegrityCheckAndTheOtherStepsStillRun)
{
    Exec(u"create table big(id integer primary key, a text); create index ba on big(a)"_s);
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
         u" insert into big(a) select printf('row %08d with some text', i) from n"_s);
    // The page list and the page size are asked for while the database is still open, since both
    // need the connection.
    const QList<int> leaves = ZelTest::TDamagedFile::PagesOf(T.Db, u"big"_s, u"leaf"_s);
    ASSERT_GT(leaves.size(), 4);
    const int pageSize = T.Db.PageSize();
    // Closed while the file is changed and opened again afterwards, so that no page cached by the
    // connection hides the damage.
    T.Db.SetConnected(false);
    // With more than four leaves the middle one is neither the first nor the last: of five it is
    // index 2. The pages above it stay whole, so the table can still be opened.
    ZelTest::TDamagedFile::ZeroPage(T.Db.FileName(), leaves[leaves.size() / 2], pageSize);
    T.Db.SetConnected(true);
    Check();
    const QStringList rows = Rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const QString& r) { return r.startsWith(u"Integrity|main|"_s); }))
        << rows.join(u'\n').toStdString();
    for (const QString& line : kAllSteps)
        EXPECT_TRUE(Run.LogLines().contains(line)) << line.toStdString();
    EXPECT_GT(Run.ProblemCount(), 0);
}

TEST_F(DatabaseCheckRunTest, AStoppedRunSaysSoAndSavesNoMeasurements)
{
    // Two indexes over 300000 rows give the integrity check enough work to be still running when
    // Stop is called.
    Exec(u"create table big(id integer primary key, a, b); create index ba on big(a); create index bb on big(b, a)"_s);
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000)"
         u" insert into big(a, b) select i % 1013, printf('%06d', i) from n"_s);
    // Emptied first, so that a value found at the end can only come from this run.
    KeyValueSettings()->SetValues(u"ProgressEstimate.IntegrityCheck"_s, QString());
    Run.Start(true, true, true, true);
    // Stop should arrive inside the first step, so the wait ends as soon as its start line is in
    // the log. The second condition keeps the loop from waiting for a line that can no longer
    // come.
    ASSERT_TRUE(ZelTest::PumpUntil([&] {
        Run.Drain();
        return Run.LogLines().contains(u"Starting: Integrity"_s) || !Run.Running();
    }));
    Run.Stop();
    // Processing ends with the call to Stop itself, while Running may stay true until the worker
    // has finished, which is what the next wait is for.
    EXPECT_FALSE(Run.Processing());
    ASSERT_TRUE(ZelTest::PumpUntil([&] { return !Run.Running(); }));
    EXPECT_TRUE(Run.LastRunStopped());
    EXPECT_EQ(Run.LogLines().last(), u"Stopped by the user"_s);
    EXPECT_EQ(Run.LogLines().filter(u"Starting: Foreign keys"_s), QStringList());
    EXPECT_TRUE(Run.StatusShown().startsWith(u"Stopped -- Problems found: %1  --  Total time: "_s.arg(Run.ProblemCount())))
        << Run.StatusShown().toStdString();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"ProgressEstimate.IntegrityCheck"_s), QString());
}

TEST_F(DatabaseCheckRunTest, AFinishedRunSavesItsMeasurements)
{
    Exec(u"create table big(id integer primary key, a); create index ba on big(a)"_s);
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000)"
         u" insert into big(a) select i from n"_s);
    KeyValueSettings()->SetValues(u"ProgressEstimate.IntegrityCheck"_s, QString());
    Check(true, false, false, false);
    // The measurements depend on the machine, so the test asks only that something was saved where
    // there was an empty text before.
    EXPECT_NE(KeyValueSettings()->GetValues(u"ProgressEstimate.IntegrityCheck"_s), QString());
}

TEST_F(DatabaseCheckRunTest, TheLogStopsAtItsLimitWhileTheResultsKeepEveryRow)
{
    // Enforcement is off so that the rows without a parent can be inserted at all. The parent
    // table is empty, so each of the 6000 rows is one problem.
    Exec(u"pragma foreign_keys = off; create table parent(id integer primary key);"
         u" create table child(pid references parent(id));"
         u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000)"
         u" insert into child select i from n"_s);
    Check(false, true, false, false);
    EXPECT_EQ(Rows().size(), 6000);
    // The limit plus the closing notice. At 5000 that is the start line, 4999 further lines and
    // the notice, 5001 in all, while the data set still gets all 6000 rows. The notice names the
    // limit, so the two have to change together.
    ASSERT_EQ(Run.LogLines().size(), TDatabaseCheckRun::kMaxLogLines + 1);
    EXPECT_EQ(Run.LogLines().first(), u"Starting: Foreign keys"_s);
    EXPECT_EQ(Run.LogLines().last(), u"-- the log stops at 5000 lines; the Result tab has them all --"_s);
    EXPECT_EQ(Run.ProblemCount(), 6000);
}

// Problems that arrive faster than a tick can show them wait for the next
// tick: every one reaches the result rows once, in the order found, and a
// tick that ran out of time leaves the rest waiting rather than dropping it.
TEST_F(DatabaseCheckRunTest, ManyProblemsAreShownOverSeveralDrainsOnceEachAndInOrder)
{
    constexpr int kOrphans = 100000;
    Exec(u"pragma foreign_keys = off; create table parent(id integer primary key); create table child(pid references parent(id));"
         u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
         u" insert into child select i from n"_s.arg(kOrphans));
    Run.Start(false, true, false, false);
    // Drained on a 200 ms timer as the window does: the problems that arrive
    // in between are more than one tick's time can show.
    int drainsLeavingWork = 0;
    QElapsedTimer deadline;
    deadline.start();
    while (Run.Running() && deadline.elapsed() < 60000) {
        // No events are processed during the sleep, so the problems pile up as they would between
        // two ticks of the window's timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Drain returns true when its time ran out with problems still waiting.
        if (Run.Drain())
            ++drainsLeavingWork;
        // Lets the end of the run be delivered. Without it the loop could go on until its
        // deadline.
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(Run.Running());
    EXPECT_GT(drainsLeavingWork, 0) << "every problem fit in one drain's time: the test proves nothing";
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), kOrphans);
    // The rows were inserted in order with rowids from 1, so index i must show row i + 1: index
    // 50000 shows row 50001. Together with the exact row count, these samples would reveal a lost,
    // repeated or misplaced batch before them.
    for (int i : {0, 1, kOrphans / 2, kOrphans - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i], u"Foreign keys|[main].[child]|Row %1 references a missing row in \"parent\""_s.arg(i + 1));
    }
    EXPECT_EQ(Run.ProblemCount(), kOrphans);
}
