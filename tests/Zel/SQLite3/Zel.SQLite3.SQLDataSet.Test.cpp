// The SQL dataset on real files: the rowid rewrite and what can be edited,
// windows, counting (synchronous and background), writing rows back, large
// values fetched on demand and the stored form of values.
#include "Zel.SQLite3.SQLDataSet.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.RecordCount.h"
#include "Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.System.DataConversion.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>

#include <QtCore/QElapsedTimer>

using namespace Qt::StringLiterals;
using ZelTest::WaitFor;

namespace {

// Shared helpers on top of the fixture. The fixture gives a connected main.db and a loaded driver.
// These add opening a query with the background count switched on or off, building a private
// in-memory connection, and seeing from outside that a count thread has really begun to read.
class SQLDataSetTest : public SQLDataSetFixture
{
protected:
    void Open(TDLQuery& q, const QString& sql, bool count = false)
    {
        q.SetDatabase(&FDb);
        // The counting switch is set before Open because opening is what starts a count. It is off
        // unless a test asks, so a test that expects an unknown record count after opening is not
        // racing a thread.
        q.SetBackgroundRecordCounting(count);
        q.SetSQLText(sql);
        q.Open();
    }
    // An in-memory database on the fixture's library, filled by the script.
    void OpenInMemory(TDLSQLiteDatabase& mem, const QString& script)
    {
        // The driver has to be in place before the connection is made. It is borrowed from the
        // fixture, so the database passed in must be gone before the fixture is; a local in the
        // test body satisfies that.
        mem.SetSQLite3Driver(&FDriver);
        mem.SetFileName(u":memory:"_s);
        mem.SetConnected(true);
        mem.Execute(script);
    }
    // Waits until the background count of main.db holds its read.
    static bool CountHoldSeen()
    {
        // Counting() can already be true while the thread is still getting to its read, so tests
        // that need the count to hold its lock wait here. A new snapshot is taken on each try, and
        // the hold is matched by the bare file name, not the path.
        return WaitFor([] {
            for (const TLockHold& hold : LockWatch().Snapshot())
                if (hold.What == u"counting rows"_s && hold.Owner == u"main.db"_s)
                    return true;
            return false;
        });
    }
};

} // namespace

TEST_F(SQLDataSetTest, ASimpleSelectCarriesItsRowidHiddenAndIsWrittenBack)
{
    // Both columns come from the one bound value: row i is ('r' || i, i), so the rows are (r1, 1),
    // (r2, 2) and (r3, 3).
    Fill(u"create table t(a text, b integer)"_s, u"insert into t values('r' || ?1, ?1)"_s, 3);
    TDLQuery q;
    Open(q, u"select a, b from t"_s);
    // The statement names two columns; the third field is the rowid the dataset adds so that it
    // can find the row again. It sits after the selected ones, which is why index 2 is read next.
    ASSERT_EQ(q.FieldCount(), 3);
    TField* rowid = q.Fields()[2];
    EXPECT_EQ(rowid->FieldName(), u"korvane._t_rowid_0"_s);
    EXPECT_FALSE(rowid->Visible());
    EXPECT_EQ(rowid->DataType(), ftLargeint);
    EXPECT_TRUE(q.CanModify());
    EXPECT_EQ(q.CannotModifyReason(), u""_s);
    // The same key has two names: the one the column carries in the result, used to read its value
    // from the record, and the one the table knows it by, used in the statement that writes back.
    EXPECT_EQ(q.KeyFieldNames(), u"korvane._t_rowid_0"_s);
    EXPECT_EQ(q.OriginKeyFieldNames(), u"rowid"_s);

    // Moves to the row with b = 2. The post leaves the cursor on it, so the later Delete removes
    // that same row and two of the three remain.
    q.Next();
    q.Edit();
    q.FieldByName(u"a"_s)->SetAsString(u"changed"_s);
    q.Post();
    EXPECT_EQ(Value(u"select a from t where b = 2"_s), u"changed"_s);
    EXPECT_EQ(Value(u"select a from t where b = 1"_s), u"r1"_s) << "only the key's row";
    EXPECT_EQ(q.FieldByName(u"a"_s)->AsString(), u"changed"_s);

    q.Delete();
    EXPECT_EQ(Value(u"select count(*) from t"_s), u"2"_s);
}

TEST_F(SQLDataSetTest, ResultsThatCannotBeWrittenSayWhy)
{
    FDb.Execute(u"create table t(a, b); create table u(c); create view v(x) as select a from t;"
                "create view w as select a, b from t; insert into t values(1, 2);"
                "create virtual table docs using fts5(body)"_s);
    // An empty reason means the result can be modified, and the loop checks CanModify against
    // exactly that. The join and the full-text table give two different reasons; the view has none
    // to give.
    const struct { QString sql; QString reason; } cases[] = {
        {u"select a, c from t, u"_s, u"The result draws on more than one table, so there is no single row to update."_s},
        {u"select body from docs"_s, u"The rows cannot be told apart, so there is no way to say which one to update."_s},
        {u"select a, b from w"_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        TDLQuery q;
        Open(q, c.sql);
        EXPECT_EQ(q.CannotModifyReason(), c.reason);
        EXPECT_EQ(q.CanModify(), c.reason.isEmpty());
    }
    // a view keyed by all its columns: no rowid column added
    TDLQuery q;
    // A view has no rowid to add, so both its columns together serve as the key. The names are
    // quoted with the bracket pair set in SetUp and joined by a semicolon.
    Open(q, u"select a, b from w"_s);
    EXPECT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.KeyFieldNames(), u"[a];[b]"_s);
}

TEST_F(SQLDataSetTest, AShadowTableOfTheEngineIsReadOnly)
{
    // FTS5 keeps its index in ordinary-looking tables named after the virtual one, docs_data among
    // them. Writing to such a table by hand could corrupt the index, so the dataset must refuse
    // even though a plain select on it works.
    FDb.Execute(u"create virtual table docs using fts5(body)"_s);
    TDLQuery q;
    Open(q, u"select * from docs_data"_s);
    EXPECT_EQ(q.CannotModifyReason(), u"This is a table SQLite maintains itself."_s);
    EXPECT_FALSE(q.CanModify());
}

TEST_F(SQLDataSetTest, RowsComeInWindowsAndTheCountIsTwiceTheRowsSeenUntilKnown)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 2000);
    TDLQuery q;
    Open(q, u"select * from t"_s);
    EXPECT_FALSE(q.EofReached());
    // The first window holds 512 of the 2000 rows. Until the end is met RecordCount is an
    // estimate, 2 * 512 = 1024, and ValidRecordCount says that it is not to be relied on.
    EXPECT_EQ(q.LastRecNo(), 512);
    EXPECT_EQ(q.RecordCount(), 1024);
    EXPECT_FALSE(q.ValidRecordCount());
    EXPECT_LE(q.Recs()->Count(), 1024);
    // Record 700 lies outside the first window, so this makes the pager read on. The rows were
    // inserted in order, so v equals the record number and shows at once whether the right row was
    // reached.
    q.SetRecNo(700);
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), 700);
    q.Last();
    EXPECT_TRUE(q.EofReached());
    EXPECT_EQ(q.RecordCount(), 2000);
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), 2000);
}

TEST_F(SQLDataSetTest, AnInMemoryDatabaseCountsAtOnce)
{
    TDLSQLiteDatabase mem;
    // The recursive query yields 1 to 1500, more than the 512 rows of one window. If the end is
    // known straight after Open, it was found by counting and not by running out of rows in the
    // first window.
    OpenInMemory(mem, u"create table t(v); with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500)"
                      " insert into t select i from n"_s);
    TDLQuery q;
    q.SetDatabase(&mem);
    q.SetSQLText(u"select v from t"_s);
    q.Open();
    EXPECT_TRUE(q.EofReached());
    EXPECT_EQ(q.RecordCount(), 1500);
    EXPECT_FALSE(q.Counting());
}

TEST_F(SQLDataSetTest, AFileDatabaseCountsInTheBackgroundOnce)
{
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 3000);
    TDLQuery q;
    int changes = 0;
    q.OnRecordCountChanged = [&](TDataSet*) { ++changes; };
    Open(q, u"select v from t"_s, true);
    // Either state is right here: the thread may still be at work, or the number may already be
    // known.
    EXPECT_TRUE(q.Counting() || q.EofReached());
    ASSERT_TRUE(WaitFor([&] {
        // The thread's result is taken in by the dataset on this thread, while events are
        // processed. A wait that only slept would not see the count arrive.
        QCoreApplication::processEvents();
        return q.EofReached();
    }));
    EXPECT_EQ(q.RecordCount(), 3000);
    EXPECT_EQ(changes, 1);
    // Another round of events gives a second notification, had one been queued, the chance to run.
    // The counter staying at 1 shows that one count is reported once.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
}

TEST_F(SQLDataSetTest, ACountForAnotherTextOrBelowTheRowsSeenIsIgnored)
{
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 1000);
    TDLQuery q;
    Open(q, u"select v from t"_s);
    // The result of a count carries the text it was made for. This one belongs to a different
    // statement, so it must change nothing: the end stays unknown and the last known record stays
    // 512.
    q.CountArrived(u"select 1"_s, 5000);
    EXPECT_FALSE(q.EofReached()) << "not the statement being counted";
    ASSERT_FALSE(q.EofReached());
    EXPECT_EQ(q.LastRecNo(), 512);
    // too large for a row number: the count stays unknown, no recount here
    q.CountArrived(QString(), 5'000'000'000LL);
    EXPECT_FALSE(q.EofReached());
}

TEST_F(SQLDataSetTest, TheCountThreadCountsWithTheSameAttachmentsOnItsOwnConnection)
{
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 10);
    TDLSQLiteDatabase other;
    other.SetSQLite3Driver(&FDriver);
    other.SetFileName(Path(u"other.db"_s));
    other.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    other.SetConnected(true);
    other.Execute(u"create table u(w); insert into u values(1), (2)"_s);
    // The second file is filled and closed through its own connection before it is attached, so
    // from here on it is reached through the attachment alone.
    other.SetConnected(false);
    FDb.Attach(Path(u"other.db"_s), u"o"_s, {});
    // The count thread opens its own connection and knows nothing of what is attached to this one.
    // The list tells it which files to attach under which names; as the broken entry below shows,
    // an item has the form name=path.
    QStringList databases;
    FDb.GetDatabases(databases);

    // No dataset stands behind this mailbox, since the count is called directly and its result is
    // the return value. The join of 10 rows in t with 2 in o.u gives 20, which is possible only if
    // the attachment was made.
    TRecordCountMailbox mailbox(nullptr);
    EXPECT_EQ(TRecordCountThread::Count(mailbox, FDriver, FDb.FileName(), u"select * from t, o.u"_s, databases), 20);
    QStringList broken = databases;
    // The folder does not exist, so SQLite can neither open nor create the file. The statement
    // counted does not use x at all, and the count must fail all the same instead of running with
    // a different set of databases.
    broken.append(u"x="_s + Path(u"missing/none.db"_s));
    EXPECT_EQ(TRecordCountThread::Count(mailbox, FDriver, FDb.FileName(), u"select * from t"_s, broken), kCountFailed)
        << "an attachment that fails fails the count";
    EXPECT_EQ(TRecordCountThread::Count(mailbox, FDriver, FDb.FileName(), u"select * from nowhere"_s, databases),
        kCountFailed);
}

TEST_F(SQLDataSetTest, AFailedBackgroundCountFallsBackToASynchronousOne)
{
    // With 700 rows the first window of 512 stops short of the end, so a known end later in the
    // test can only come from a count.
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 700);
    TDLQuery q;
    Open(q, u"select v from t"_s);
    ASSERT_FALSE(q.EofReached());
    q.CountArrived(u"select 2"_s, kCountFailed);   // no count of this text was started
    EXPECT_FALSE(q.EofReached());
    // a count of the open statement that failed counts on the dataset's own connection
    q.SetBackgroundRecordCounting(true);
    q.Close();
    q.Open();
    q.CountArrived(q.CurrentSQL(), kCountFailed);
    EXPECT_TRUE(q.EofReached());
    EXPECT_EQ(q.RecordCount(), 700);
}

TEST_F(SQLDataSetTest, ClosingDuringACountReturnsAndNoCountFollows)
{
    // a slow statement: the count is still running when the dataset closes
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 2000);
    // The triple join of 2000 rows has 2000 * 2000 * 2000 = 8,000,000,000 rows, far too many to
    // finish within the test.
    TDLQuery q;
    int changes = 0;
    q.OnRecordCountChanged = [&](TDataSet*) { ++changes; };
    Open(q, u"select a.v from t a, t b, t c"_s, true);
    ASSERT_TRUE(q.Counting());
    // Close must meet a count that is already reading, not one that has yet to start; the wait
    // makes sure of it.
    EXPECT_TRUE(CountHoldSeen());
    QElapsedTimer timer;
    // Close has to break the count off, not wait for it to end. The five seconds are a generous
    // limit next to the time the full join would need.
    timer.start();
    q.Close();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(q.Counting());
    // A result posted just before the close would be delivered now. The dataset has to ignore it,
    // so the change counter must stay at 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

TEST_F(SQLDataSetTest, ACountGivesWayToAWriteOnTheConnectionAndStartsAgainAfterIt)
{
    // a slow count: its read lock would hold the write past a short busy timeout
    Fill(u"create table t(v)"_s, u"insert into t values(?1)"_s, 2000);
    TDLQuery q;
    Open(q, u"select a.v from t a, t b, t c"_s, true);
    ASSERT_TRUE(q.Counting());
    ASSERT_TRUE(CountHoldSeen());
    // Should the count keep its read lock, the update would give up after 200 ms with a busy
    // error, and ErrorOf would return that message. The expected "<no error>" therefore shows that
    // the count was stopped before the write.
    FDb.Execute(u"pragma busy_timeout = 200"_s);
    EXPECT_EQ(ErrorOf([&] { FDb.Execute(u"update t set v = -v where rowid = 1"_s); }), u"<no error>"_s);
    EXPECT_EQ(Value(u"select v from t where rowid = 1"_s), u"-1"_s);
    // The order of these checks matters: the restart is left to the event loop, so the count is
    // still stopped right after the write and runs again only once events have been processed.
    EXPECT_FALSE(q.Counting()) << "stopped for the write";
    QCoreApplication::processEvents();
    EXPECT_TRUE(q.Counting()) << "started again after it";
    q.Close();
    EXPECT_FALSE(q.Counting());
}

TEST_F(SQLDataSetTest, InsertNullsNamesTheFieldsSetSinceInsertSoDefaultsStay)
{
    FDb.Execute(u"create table t(id integer primary key, a text not null default 'x', b)"_s);
    TDLQuery q;
    Open(q, u"select id, a, b from t"_s);
    // With this option a field set to null still counts as set. Only b is touched, so the insert
    // names b alone and the engine fills in a with its default 'x'. Naming a with a null would
    // break its not null rule.
    q.SetInsertNulls(true);
    q.Append();
    q.FieldByName(u"b"_s)->Clear();   // set, to null
    q.Post();
    EXPECT_EQ(Value(u"select a || '|' || ifnull(b, 'NULL') from t"_s), u"x|NULL"_s);

    q.SetInsertNulls(false);
    // No field is set this time, so the insert would have no column to name and Post fails. The
    // dataset is still in its insert state afterwards, which is why Cancel follows.
    q.Append();
    EXPECT_EQ(ErrorOf([&] { q.Post(); }), u"Could not insert empty record"_s);
    q.Cancel();
}

TEST_F(SQLDataSetTest, AnInsertedRowIsReadBackThroughTheLastInsertRowid)
{
    FDb.Execute(u"create table t(id integer primary key, a text default 'dflt', b integer)"_s);
    TDLQuery q;
    Open(q, u"select id, a, b from t"_s);
    q.Append();
    q.FieldByName(u"b"_s)->SetAsInteger(5);
    // Only b was given a value. That id shows 1 and a shows 'dflt' after the post proves that the
    // row was read back from the table, since both values were made by the engine.
    q.Post();
    EXPECT_EQ(q.FieldByName(u"a"_s)->AsString(), u"dflt"_s);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 1);
    EXPECT_EQ(q.LastRecNo(), 1);
}

TEST_F(SQLDataSetTest, WithAKeysetPagerTheCursorLandsOnTheNewRow)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 1500);
    TDLQuery q;
    q.SetKeysetPaging(true);
    Open(q, u"select id, v from t"_s);
    ASSERT_EQ(q.ScrollStrategy(), ssKeyset);
    q.First();
    // Record 100 lies within the first window, so the position changes but the rows known stay at
    // 512. The new row gets id 1501 at the far end, and reaching it from here has to cross rows
    // not yet read.
    q.SetRecNo(100);
    const int before = q.LastRecNo();
    q.Append();
    q.FieldByName(u"v"_s)->SetAsInteger(-1);
    q.Post();
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), -1);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 1501);
    EXPECT_EQ(q.RecNo(), 1501);
    EXPECT_TRUE(q.EofReached()) << "finding the row made the count known";
    EXPECT_EQ(q.LastRecNo(), 1501);
    EXPECT_EQ(before, 512);
}

TEST_F(SQLDataSetTest, AnInsertPostedFarBeyondTheWindowIsCurrentWhateverTheCountIsKnownBy)
{
    // More rows than a nearby search reaches: only the pager finds the row.
    FDb.Execute(u"create table t(id integer primary key, v integer);"
                u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000)"
                u" insert into t(v) select i from n"_s);
    const struct {
        const char* what;
        bool backgroundCount;
    } cases[] = {
        {"count from the background thread", true},
        {"count not known", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDLQuery q;
        q.SetKeysetPaging(true);
        Open(q, u"select id, v from t"_s, c.backgroundCount);
        ASSERT_EQ(q.ScrollStrategy(), ssKeyset);
        if (c.backgroundCount) {
            ASSERT_TRUE(WaitFor([&] {
                QCoreApplication::processEvents();
                return q.EofReached();
            }));
        }
        q.SetRecNo(3);
        // Minus one marks a count that was not known before the insert. With a known count the
        // test can also ask that it grew by exactly one.
        const int rows = q.EofReached() ? q.RecordCount() : -1;
        // Insert, not Append: the new record starts out next to record 3, while its key 20001 puts
        // it behind the other rows. After the post the cursor must be at that real place.
        q.Insert();
        q.FieldByName(u"v"_s)->SetAsInteger(-1);
        q.Post();
        EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), -1) << "record " << q.RecNo();
        EXPECT_EQ(q.RecNo(), q.RecordCount()) << "the largest key is the last row";
        if (rows >= 0) {
            EXPECT_EQ(q.RecordCount(), rows + 1);
        }
        // Restores the 20000 rows for the next case. Without autoincrement the next id is the
        // largest one plus one, so the following insert gets 20001 again.
        FDb.Execute(u"delete from t where v = -1"_s);
    }
}

TEST_F(SQLDataSetTest, LastWithAKeysetPagerTakesTheRunningCountButNotInsideATransaction)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 3000);
    // inside a transaction no count runs on another connection
    auto last = [&] {
        TDLQuery q;
        q.SetKeysetPaging(true);
        Open(q, u"select id, v from t"_s, true);
        EXPECT_EQ(q.ScrollStrategy(), ssKeyset);
        EXPECT_EQ(q.Counting(), !FDb.InTransaction());
        q.Last();
        EXPECT_TRUE(q.EofReached());
        EXPECT_EQ(q.RecordCount(), q.RecNo());
        return std::pair(q.RecNo(), q.FieldByName(u"id"_s)->AsInteger());
    };
    EXPECT_EQ(last(), std::pair(3000, 3000));
    // The counting thread's connection would see 3000: the rows come from this one's.
    FDb.Execute(u"begin"_s);
    // Ten uncommitted rows take the ids 3001 to 3010. Another connection still sees 3000, so an
    // end taken from a count made there would leave the cursor ten rows short.
    FDb.Execute(u"insert into t(v) select v from t limit 10"_s);
    EXPECT_EQ(last(), std::pair(3010, 3010));
    FDb.Execute(u"rollback"_s);
}

// The count of a query with parameters binds the values the query was opened
// with: counted without them, "x > :p" would count every row.
TEST_F(SQLDataSetTest, AQueryWithParametersIsCountedWithItsValues)
{
    Fill(u"create table big(id integer primary key, x integer)"_s, u"insert into big(x) values(?1)"_s, 2000);
    TDLSQLiteDatabase mem;
    OpenInMemory(mem, u"create table big(id integer primary key, x integer); with recursive n(i) as (select 1"
                      " union all select i + 1 from n where i < 2000) insert into big(x) select i from n"_s);
    // The in-memory case asks for a background count too, but a second connection to ":memory:"
    // would open an empty database of its own. The count has to come from the connection that
    // holds the rows.
    const struct { const char* what; TDLSQLiteDatabase* db; bool background; bool synchronous; } cases[] = {
        {"background count of a file", &FDb, true, false},
        {"synchronous count", &FDb, false, true},
        {"in-memory database", &mem, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDLQuery q;
        q.SetDatabase(c.db);
        q.SetBackgroundRecordCounting(c.background);
        q.SetRecordCounting(c.synchronous);
        // The parameter occurs twice and is set once. If it were left unbound it would be NULL,
        // ":p is null" would hold for each row and the count would come out as 2000 instead of
        // 1900.
        q.SetSQLText(u"select * from big where :p is null or x > :p"_s);
        q.ParamByName(u":p"_s).SetAsInteger(100);
        q.Open();
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            // Checked on each turn of the wait, not just at the end, so a wrong total of 2000 that
            // is corrected a moment later is caught as well.
            EXPECT_NE(q.ValidRecordCount() ? q.RecordCount() : 0, 2000);
            return q.ValidRecordCount();
        }));
        EXPECT_EQ(q.RecordCount(), 1900);
        q.Last();
        EXPECT_EQ(q.RecNo(), 1900);
        EXPECT_EQ(q.FieldByName(u"x"_s)->AsInteger(), 2000);

        // a new value reopens the query and counts again with it
        q.Close();
        // Now x > 1500 leaves 2000 - 1500 = 500 rows. The old total of 1900 must not survive the
        // close.
        q.ParamByName(u":p"_s).SetAsInteger(1500);
        q.Open();
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return q.ValidRecordCount();
        }));
        EXPECT_EQ(q.RecordCount(), 500);
    }
}

// The count thread binds each kind of value on its own connection.
TEST_F(SQLDataSetTest, TheCountThreadBindsTheValuesItIsGiven)
{
    FDb.Execute(u"create table t(i integer, f real, s text, b blob);"
                u"insert into t values (1, 1.5, 'a', x'01'), (2, 2.5, 'b', x'02'), (3, null, '', x'03')"_s);
    QStringList databases;
    FDb.GetDatabases(databases);
    // Follows the path of a real count: the parameters are first captured as plain bound values,
    // and the counting connection binds those. The where clause is the only part that varies, over
    // the same three rows.
    const auto count = [&](const QString& where, const std::function<void(TParams&)>& fill) {
        TParams params;
        fill(params);
        TBoundParams bound;
        EXPECT_TRUE(CaptureBoundParams(params, bound));
        TRecordCountMailbox mailbox(nullptr);
        return CountOnOwnConnection(mailbox, FDriver, FDb.FileName(), u"select * from t where "_s + where, databases,
            bound);
    };
    // Rows 2 and 3 pass, giving 2. In the next check only 1.5 is below 2.0, because the null in
    // the third row compares as neither true nor false and is left out.
    EXPECT_EQ(count(u"i >= :n"_s, [](TParams& p) { p.Add(u":n"_s).SetAsLargeInt(2); }), 2);
    EXPECT_EQ(count(u"f < ?"_s, [](TParams& p) { p.Add().SetAsFloat(2.0); }), 1);
    // A default QString holds no text, yet it has to be bound as ''. Bound as NULL, the comparison
    // s = NULL would match nothing and the count would be 0 instead of the one row with the empty
    // text.
    EXPECT_EQ(count(u"s = @s"_s, [](TParams& p) { p.Add(u"@s"_s).SetAsString(QString()); }), 1)
        << "an empty text is a text, not NULL";
    EXPECT_EQ(count(u"b = $b"_s, [](TParams& p) { p.Add(u"$b"_s).SetAsBytes(QByteArray("\x02", 1)); }), 1);
    // The first parameter is added without a value and binds NULL. "is" matches NULL where "="
    // would not, so the third row passes through f and the first through i = 1, two in all.
    EXPECT_EQ(count(u"f is ?1 or i = ?2"_s, [](TParams& p) {
        p.Add(u"?1"_s);   // NULL
        p.Add(u"?2"_s).SetAsInteger(1);
    }), 2);
}

// Inside a transaction of the dataset's connection only that connection sees
// its rows: a count from another one would be the committed rows alone.
TEST_F(SQLDataSetTest, InsideATransactionTheCountIsOfTheRowsTheDatasetShows)
{
    // ids 1..600 and 601..1000 dense; the sparse table's key span is above a million
    const struct { const char* what; QString table; bool keyset; bool background; } cases[] = {
        {"stepping pager", u"dense"_s, false, true},
        {"keyset pager", u"dense"_s, true, true},
        {"keyset pager, background count", u"sparse"_s, true, true},
        {"keyset pager with its own count above its key span", u"sparse"_s, true, false},
    };
    // The dense table gets the ids 1 to 600. The sparse one multiplies them by 5000, giving 5000
    // to 3,000,000 for the same 600 rows, so its span of keys says very little about how many rows
    // it has.
    FDb.Execute(u"create table dense(id integer primary key, v integer);"
                u"create table sparse(id integer primary key, v integer);"
                u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 600)"
                u" insert into dense select i, i from n;"
                u"insert into sparse select id * 5000, v from dense"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FDb.Execute(u"begin"_s);
        // Adds 400 uncommitted rows behind the existing ones: ids 601 to 1000 in dense, 3,005,000
        // to 5,000,000 in sparse. In both tables v runs from 1 to 1000 in key order, so v equals
        // the expected record number.
        FDb.Execute(u"insert into %1 select id + %2, v + 600 from %1 where v <= 400"_s.arg(c.table,
            c.table == u"sparse"_s ? u"3000000"_s : u"600"_s));
        ASSERT_TRUE(FDb.InTransaction());
        {
            TDLQuery q;
            q.SetKeysetPaging(c.keyset);
            Open(q, u"select id, v from "_s + c.table, c.background);
            ASSERT_EQ(q.ScrollStrategy(), c.keyset ? ssKeyset : ssSequential);
            // Gives a count from another connection the time to arrive and do harm. An unknown
            // count is accepted on any turn; a known one must be 1000, not the 600 committed rows.
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                EXPECT_FALSE(q.ValidRecordCount() && q.RecordCount() != 1000) << q.RecordCount();
            }
            q.Last();
            EXPECT_EQ(q.RecNo(), 1000);
            EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), 1000);
            EXPECT_EQ(q.RecordCount(), 1000);
            EXPECT_EQ(Ids(q).size(), 1000);
        }
        // The query above lives in an inner block, so its statements are gone before the rollback.
        // A fresh query must then see 600 rows again, with nothing carried over from the
        // transaction.
        FDb.Execute(u"rollback"_s);
        TDLQuery q;
        q.SetKeysetPaging(c.keyset);
        Open(q, u"select id, v from "_s + c.table, c.background);
        q.Last();
        EXPECT_EQ(q.RecNo(), 600);
        EXPECT_EQ(q.RecordCount(), 600);
    }
}

// A count taken on another connection before this one opened a transaction
// and wrote in it arrives too late to be true: it is dropped, and the walk
// finds the rows.
TEST_F(SQLDataSetTest, ACountFromBeforeATransactionThatArrivesInsideItIsDropped)
{
    // 600 rows are more than one window, so the end is unknown after opening and a count of 600
    // would be news to the dataset. Accepting it after the 400 added rows would cut off the
    // records 601 to 1000.
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 600);
    TDLQuery q;
    Open(q, u"select id, v from t"_s, true);
    ASSERT_TRUE(q.Counting());
    ASSERT_FALSE(q.EofReached());
    // Straight through the engine: the connection's own bookkeeping, which
    // stops a running count for a write, never hears of it.
    ASSERT_EQ(FDriver.sqlite3_exec(FDb.Handle(), "begin; insert into t(v) select v + 600 from t where v <= 400",
                  nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(FDb.InTransaction());
    // Ends in either of two ways: the count is over, or its number was taken. The check after it
    // tells them apart, and only the first is right.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !q.Counting() || q.EofReached();
    }));
    EXPECT_FALSE(q.EofReached()) << "counted " << q.RecordCount();
    q.Last();
    EXPECT_EQ(q.RecNo(), 1000);
    EXPECT_EQ(q.RecordCount(), 1000);
    FDb.Execute(u"rollback"_s);
}

TEST_F(SQLDataSetTest, WaitingForTheRunningCountCanBeCancelledByTheLoadProgress)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 6000);
    TDLQuery q;
    q.SetKeysetPaging(true);
    // Every row formats 40,000 characters: the count takes a while.
    Open(q, u"select id, v from t where length(printf('%.*c', 40000 + v % 2, 'x')) > 0"_s, true);
    ASSERT_EQ(q.ScrollStrategy(), ssKeyset);
    ASSERT_TRUE(q.Counting());
    int asked = 0;
    // Last has to wait for the running count, and while it waits it asks here whether to go on.
    // The first answer is to cancel, so the wait ends early and the record count stays unknown.
    q.OnLoadProgress = [&](QObject*, qint64, bool& cancel) {
        ++asked;
        cancel = true;
    };
    q.Last();
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(q.LoadCancelled());
    EXPECT_FALSE(q.EofReached());
    EXPECT_EQ(q.RecNo(), q.LastRecNo());                        // the last row read so far
    EXPECT_LT(q.LastRecNo(), 6000);
}

TEST_F(SQLDataSetTest, ARefreshAfterRowsMovedCountsOnlyToReachARecordBeyondTheFirstWindow)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 3000);
    // The first window ends at record 512, so 20 and 512 lie inside it and 1500 does not. Only the
    // last needs to know about rows further on. Each case changes a different row, so v still
    // equals the record number before the update.
    const struct { int recNo; bool counted; } cases[] = {{20, false}, {512, false}, {1500, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recNo);
        TDLQuery q;
        q.SetKeysetPaging(true);
        Open(q, u"select id, v from t"_s);
        q.Last();
        ASSERT_TRUE(q.ValidRecordCount());
        q.SetRecNo(c.recNo);
        FDb.Execute(u"update t set v = -v where id = ?1"_s, QVariantList{c.recNo});
        // The update went past the dataset, so it has to be told that what it knows of positions
        // and counts may be out of date. Refresh then starts from the first window again and
        // returns to the same record number.
        q.RowsMayHaveMoved();
        q.Refresh();
        EXPECT_EQ(q.RecNo(), c.recNo);
        EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), -c.recNo);
        // a record of the window just read is reached without counting every row
        EXPECT_EQ(q.EofReached(), c.counted);
    }
}

TEST_F(SQLDataSetTest, AViewWhoseKeyMatchesSeveralRowsWritesNothing)
{
    // Two rows are equal in both columns, and the view's key is made of those columns, so one key
    // names two rows. The triggers would change or delete both.
    FDb.Execute(u"create table t(a integer, b integer); insert into t values(1, 1), (1, 1), (2, 2);"
                "create view v as select a, b from t;"
                "create trigger v_upd instead of update on v begin update t set a = new.a where a = old.a and b = old.b; end;"
                "create trigger v_del instead of delete on v begin delete from t where a = old.a and b = old.b; end"_s);
    TDLQuery q;
    Open(q, u"select a, b from v"_s);
    // The view counts as modifiable, since its columns form a key and triggers carry out the
    // writes. That this key is not unique shows only when a row is written, so the check has to be
    // made at Post and Delete.
    ASSERT_TRUE(q.CanModify());
    q.Edit();
    q.FieldByName(u"a"_s)->SetAsInteger(9);
    EXPECT_EQ(ErrorOf([&] { q.Post(); }),
        u"The rows cannot be told apart, so there is no way to say which one to update."_s);
    q.Cancel();
    EXPECT_EQ(ErrorOf([&] { q.Delete(); }),
        u"The rows cannot be told apart, so there is no way to say which one to update."_s);
    EXPECT_EQ(Value(u"select count(*) from t where a = 1"_s), u"2"_s);
    // Row (2, 2) has no twin. The same edit goes through here, which shows that the refusal
    // depends on the row and not on the view.
    q.Last();
    q.Edit();
    q.FieldByName(u"a"_s)->SetAsInteger(7);
    q.Post();   // a row the key names alone
    EXPECT_EQ(Value(u"select count(*) from t where a = 7"_s), u"1"_s);
}

TEST_F(SQLDataSetTest, LargeValuesWaitForTheirFieldAndKeepAPreviewWithoutACutCharacter)
{
    FDb.Execute(u"create table t(id integer primary key, memo text, data blob, small blob)"_s);
    // The 301 single-byte letters put the two-byte characters at odd offsets. The limit of 512
    // leaves 211 bytes for them, room for 105 whole characters and half of another. Dropping the
    // half gives 301 + 210 = 511 bytes.
    const QString big = QString(301, u'a') + QString(400000, QChar(0x00E9));   // two bytes each in UTF-8
    FDb.Execute(u"insert into t values(1, ?, randomblob(200000), randomblob(255))"_s, QVariantList{big});
    TDLQuery q;
    Open(q, u"select id, memo, data, small from t"_s);
    TDLRecData* rec = q.ActiveRecData();
    TField* memo = q.FieldByName(u"memo"_s);
    TField* data = q.FieldByName(u"data"_s);
    TField* small = q.FieldByName(u"small"_s);
    EXPECT_FALSE(rec->GetFullData(memo));
    const QString preview = BytesToString(rec->GetRawData(memo));
    EXPECT_LE(preview.toUtf8().size(), 512);
    EXPECT_EQ(preview.toUtf8().size(), 301 + 210) << "the cut moved back off a continuation byte";
    EXPECT_FALSE(rec->GetFullData(data));
    EXPECT_TRUE(rec->GetFullData(small));
    EXPECT_EQ(rec->GetRawData(small).size(), 255);

    // Reading the field, not the record, is what fetches the whole value. The record takes it in
    // as well, as the check on data two lines on shows.
    EXPECT_TRUE(memo->AsString() == big) << "the whole text, fetched by its key";
    EXPECT_EQ(data->AsBytes().size(), 200000);
    EXPECT_TRUE(q.ActiveRecData()->GetFullData(data));

    // without origin keys nothing is deferred
    TDLQuery grouped;
    // A grouped row no longer belongs to one row of the table, so there is no key to fetch a value
    // with later. It has to be read whole at once.
    Open(grouped, u"select memo from t group by id"_s);
    EXPECT_TRUE(grouped.ActiveRecData()->GetFullData(grouped.FieldByName(u"memo"_s)));

    const int oldMax = DefaultMaxBlobSize();
    // With the setting at 0, a blob of 256 bytes is already held back. The setting is shared by
    // all datasets, so the old value is put back at the end.
    SetDefaultMaxBlobSize(0);
    FDb.Execute(u"update t set small = randomblob(256)"_s);
    TDLQuery zero;
    Open(zero, u"select id, small from t"_s);
    EXPECT_FALSE(zero.ActiveRecData()->GetFullData(zero.FieldByName(u"small"_s)));
    SetDefaultMaxBlobSize(oldMax);
}

TEST_F(SQLDataSetTest, KeysetWindowsReadLargeValuesAsPreviewsWhileFieldsAndScansGetThemWhole)
{
    // Row 1 holds a text and a BLOB above the size setting, the others every
    // other kind a memo or blob column may hold; more rows than one window.
    // MEMO: a memo field over a column without text affinity, which keeps 42 an integer
    FDb.Execute(u"create table t(id integer primary key, memo MEMO, data blob)"_s);
    const QString big = QString(300000, QChar(0x00E9));   // two bytes each in UTF-8
    FDb.Execute(u"insert into t values(1, ?, randomblob(300000))"_s, QVariantList{big});
    FDb.Execute(u"insert into t values(2, 42, x'0a0b'), (3, null, null), (4, 'short', x'0102');"
                "with recursive n(i) as (select 5 union all select i + 1 from n where i < 700) "
                "insert into t select i, 'm' || i, x'00' from n"_s);
    // Fetched as hex because the helper returns text; the random bytes are needed later to compare
    // with what the field delivers.
    const QByteArray blob = QByteArray::fromHex(Value(u"select hex(data) from t where id = 1"_s).toLatin1());
    const int oldMax = DefaultMaxBlobSize();
    // A guard and not a plain line at the end, because a failing ASSERT leaves the test early and
    // the changed setting would spill over into later tests.
    const auto restore = qScopeGuard([&] { SetDefaultMaxBlobSize(oldMax); });

    TDLQuery q;
    q.SetKeysetPaging(true);
    Open(q, u"select * from t"_s);
    const auto* pager = dynamic_cast<const TKeysetCursorPager*>(q.Pager());
    ASSERT_NE(pager, nullptr);
    ASSERT_TRUE(pager->KeysetAvailable());
    EXPECT_TRUE(pager->WindowSeekSQL().contains(u"substr("_s)) << pager->WindowSeekSQL().toStdString();
    EXPECT_GT(q.PreviewCut(), 0);
    TField* memo = q.FieldByName(u"memo"_s);
    TField* data = q.FieldByName(u"data"_s);
    TDLRecData* rec = q.ActiveRecData();
    EXPECT_FALSE(rec->GetFullData(memo));
    EXPECT_FALSE(rec->GetFullData(data));
    EXPECT_LE(rec->GetRawData(memo).size(), 2 * 512) << "a preview, not the whole text";

    // Values the previews leave as they are, by their storage class.
    const struct { int id; QString memo; QByteArray data; bool memoNull; } rows[] = {
        {2, u"42"_s, QByteArray("\x0a\x0b", 2), false}, {3, QString(), QByteArray(), true}, {4, u"short"_s, QByteArray("\x01\x02", 2), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        q.SetRecNo(r.id);
        EXPECT_EQ(memo->IsNull(), r.memoNull);
        EXPECT_EQ(memo->AsString(), r.memo);
        EXPECT_EQ(data->AsBytes(), r.data);
        EXPECT_TRUE(q.ActiveRecData()->GetFullData(memo));
    }
    q.SetRecNo(2);
    // Class 1 is SQLite's integer. Cutting a value with substr turns a number into text, so small
    // values have to pass through the window's statement untouched for this to hold.
    EXPECT_EQ(AsSQLiteRecData(q.ActiveRecData())->GetStorageClass(memo), 1) << "42 stays an integer";

    // A setting raised after the open: a value that came cut is still held
    // back and read whole, never stored as if it were the whole value.
    SetDefaultMaxBlobSize(1000000);
    // Going to the end and back makes the first row come from a window again. Its text has 600,000
    // bytes and its blob 300,000, both below the new setting, yet the window's statement still
    // cuts them; size alone must not make them pass for whole.
    q.Last();
    q.First();
    EXPECT_FALSE(q.ActiveRecData()->GetFullData(memo));
    // The editor and a copy read the field: the whole value, by its key.
    EXPECT_TRUE(memo->AsString() == big);
    EXPECT_EQ(data->AsBytes(), blob);

    // A scan reads the statement's own columns: whole values there too.
    qint64 memoBytes = -1, dataBytes = -1;
    // The sink sees the live statement for each row scanned, so the sizes are taken inside it.
    // They start at -1, which would show if row 1 had not been met.
    const std::function<void(sqlite3_stmt*)> sink = [&](sqlite3_stmt* stmt) {
        if (FDriver.sqlite3_column_int64(stmt, 0) == 1) {
            memoBytes = FDriver.sqlite3_column_bytes(stmt, 1);
            dataBytes = FDriver.sqlite3_column_bytes(stmt, 2);
        }
    };
    q.ScanRecords(0, 10, sink);
    EXPECT_EQ(memoBytes, big.toUtf8().size());
    EXPECT_EQ(dataBytes, 300000);
}

TEST_F(SQLDataSetTest, TheDeclaredTypeFollowsTheStatementAcrossReopens)
{
    // the same column name declared differently by each statement: a type
    // remembered from the first opening must not answer for the second
    FDb.Execute(u"create table t(a integer, b text, c)"_s);
    // Column affinity decides what is stored: 'x' cannot become a number and stays text in a, 5
    // becomes the text '5' in b, and 7 stays an integer in c, which has no type. The checks below
    // rest on these three outcomes.
    FDb.Execute(u"insert into t values('x', 5, 7)"_s);
    TDLQuery q;
    Open(q, u"select a as v from t"_s);
    EXPECT_EQ(q.GetDeclaredType(q.FieldByName(u"v"_s)), u"INTEGER"_s);
    EXPECT_TRUE(q.IsSuspiciousValue(q.FieldByName(u"v"_s))) << "text in an integer column";
    q.Close();
    q.SetSQLText(u"select b as v from t"_s);
    q.Open();
    EXPECT_EQ(q.GetDeclaredType(q.FieldByName(u"v"_s)), u"TEXT"_s);
    EXPECT_FALSE(q.IsSuspiciousValue(q.FieldByName(u"v"_s))) << "text in a text column";
    q.Close();
    q.SetSQLText(u"select c as v from t"_s);
    q.Open();
    EXPECT_EQ(q.GetDeclaredType(q.FieldByName(u"v"_s)), u""_s);
    EXPECT_FALSE(q.IsSuspiciousValue(q.FieldByName(u"v"_s))) << "no declared type";
    EXPECT_TRUE(q.RenderFromStorageClass(q.FieldByName(u"v"_s))) << "an integer in a column without a type";
}

TEST_F(SQLDataSetTest, StoredValuesAreShownAndCopiedInTheirStorageClass)
{
    FDb.Execute(u"create table t(id integer primary key, n integer, free, g guid, d date, f float)"_s);
    // Each value is chosen against its column: 'twelve' stays text in an integer column, 42 stays
    // an integer without a type, the GUID is a 16-byte blob, and 7 in the float column is stored
    // as a real number but shown without decimals.
    FDb.Execute(u"insert into t values(1, 'twelve', 42, x'00112233445566778899AABBCCDDEEFF', 86400, 7)"_s);
    auto* settings = SQLiteStorageSettings();
    const TNumTimeType oldKind = settings->NumTimeType.load();
    // The 86400 in the date column has a meaning only under this setting. As seconds since
    // 1970-01-01 it is exactly one day, so the field shows 1970-01-02.
    settings->NumTimeType = ntUnixTimeSec;
    TDLQuery q;
    Open(q, u"select id, n, free, g, d, f from t"_s);
    TField* n = q.FieldByName(u"n"_s);
    TField* free = q.FieldByName(u"free"_s);
    TField* g = q.FieldByName(u"g"_s);
    EXPECT_TRUE(q.IsSuspiciousValue(n));
    QString literal;
    ASSERT_TRUE(q.SuspiciousValueAsSQL(n, literal));
    EXPECT_EQ(literal, u"'twelve'"_s);
    EXPECT_EQ(q.GetDeclaredType(free), u""_s);
    EXPECT_TRUE(q.RenderFromStorageClass(free)) << "an integer in a column without a declared type";
    ASSERT_TRUE(q.SuspiciousValueAsSQL(free, literal));
    EXPECT_EQ(literal, u"42"_s);
    // The first three groups are stored with their low byte first, so 00112233 reads as 33221100,
    // 4455 as 5544 and 6677 as 7766. The last eight bytes keep their order. The SQL form below
    // shows the bytes as they are stored.
    EXPECT_EQ(q.GetActualDisplayValue(g), u"{33221100-5544-7766-8899-AABBCCDDEEFF}"_s);
    EXPECT_EQ(q.GetGUIDFieldAsString(g, true), u"x'00112233445566778899AABBCCDDEEFF'"_s);
    EXPECT_EQ(q.GetActualDisplayValue(q.FieldByName(u"d"_s)), u"1970-01-02"_s);
    EXPECT_EQ(q.GetActualDisplayValue(q.FieldByName(u"f"_s)), u"7"_s);
    QString text;
    EXPECT_FALSE(q.TryGetFieldAsStoredText(g, text)) << "a blob";
    EXPECT_TRUE(q.TryGetFieldAsStoredText(n, text));
    EXPECT_EQ(text, u"twelve"_s);
    settings->NumTimeType = oldKind;

    q.Edit();
    // The text must reach the table as typed. Converted to a number it would lose its leading
    // zeros; the column has no type, so SQLite does not convert it either.
    q.SetFieldAsStoredText(free, u"0042"_s);
    q.Post();
    EXPECT_EQ(Value(u"select typeof(free) || ':' || free from t"_s), u"text:0042"_s);
}

TEST_F(SQLDataSetTest, LikeInAFilterIsSQLitesOwn)
{
    TDLQuery q;
    q.SetDatabase(&FDb);
    bool matches = false;
    // The text comes first, then the pattern. SQLite's LIKE ignores case for ASCII letters, so
    // "aB%" matches "Abc", while "b%" has to match from the first character and fails on "abc".
    q.DoCustomLike(u"Abc"_s, u"aB%"_s, matches);
    EXPECT_TRUE(matches);
    q.DoCustomLike(u"abc"_s, u"b%"_s, matches);
    EXPECT_FALSE(matches);
}

TEST_F(SQLDataSetTest, AWindowLoadErrorClosesTheDataset)
{
    FDb.Execute(u"create table t(v); insert into t values(1)"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    // The smallest 64-bit integer has no positive counterpart, so abs fails on it. The term v * 0
    // adds nothing to the value but ties it to a row, so the statement can be prepared and the
    // error comes while the window is being read.
    q.SetSQLText(u"select abs(-9223372036854775807 - 1 + v * 0) from t"_s);   // integer overflow at the step
    EXPECT_THROW(q.Open(), Exception);
    EXPECT_FALSE(q.Active());
}

TEST_F(SQLDataSetTest, WithoutAConnectionNothingOpens)
{
    TDLQuery q;
    q.SetSQLText(u"select 1"_s);
    EXPECT_EQ(ErrorOf([&] { q.Open(); }), u"Database not assigned."_s);
}

TEST_F(SQLDataSetTest, AConnectionThatGoesLeavesTheDatasetClosedWithoutOne)
{
    // A second connection to the same file, held by pointer so that the test can destroy it while
    // the query is open. The table is made through FDb and is visible here because both use one
    // file.
    auto db = std::make_unique<TDLSQLiteDatabase>();
    db->SetSQLite3Driver(&FDriver);
    db->SetFileName(FDb.FileName());
    db->SetConnected(true);
    FDb.Execute(u"create table t(v integer); insert into t values(1)"_s);
    TDLQuery q;
    q.SetDatabase(db.get());
    q.SetSQLText(u"select v from t"_s);
    q.Open();
    // The dataset must let go of the connection as it is destroyed: it closes and clears its
    // pointer, so nothing later reaches an object that no longer exists.
    db.reset();
    EXPECT_EQ(q.Database(), nullptr);
    EXPECT_FALSE(q.Active());
}

TEST_F(SQLDataSetTest, ACancelledLoadBlocksLoadsBrieflyUntilTheFilterOrOrderChanges)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 20000);
    TDLQuery q;
    bool cancel = true;
    int begins = 0, ends = 0;
    q.OnLoadProgress = [&](QObject*, qint64, bool& c) { c = cancel; };
    q.OnLoadBegin = [&](QObject*) { ++begins; };
    // Begin and end calls must pair up even when a load is cancelled, or a caller that shows a
    // busy state at the one would not leave it at the other.
    q.OnLoadEnd = [&](QObject*) { ++ends; };
    // Sorting by random() means all 20000 rows are gone through before the first comes out. The
    // progress callback therefore cancels before any row is stored, which is why the last known
    // record is 0 further down.
    Open(q, u"select id, v from t order by random()"_s);   // the sort runs before the first row
    EXPECT_TRUE(q.LoadCancelled());
    EXPECT_TRUE(q.Aborted());
    EXPECT_EQ(begins, ends);
    // From here the callback would let a load run, so what stops the next one is the short pause
    // after the cancel, not a second cancel.
    cancel = false;
    q.LoadRecords(0, kRecordsPerWindow);
    EXPECT_TRUE(q.LoadCancelled()) << "within 500 ms of the cancel nothing loads";
    EXPECT_EQ(q.LastRecNo(), 0);
    q.SetFiltered(true);   // a filter change loads at once
    EXPECT_FALSE(q.LoadCancelled());
    EXPECT_EQ(q.LastRecNo(), kRecordsPerWindow);
}

TEST_F(SQLDataSetTest, AnOrderByTheKeyAlonePagesByTheKeyWithoutRewritingTheStatement)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 1200);
    TDLQuery q;
    q.SetKeysetPaging(true);
    q.SetRecordCounting(true);
    Open(q, u"select id, v from t"_s);
    ASSERT_EQ(q.KeyFieldNames(), u"korvane._t_rowid_0"_s);
    // Ordering by the hidden key is done by the pager walking its key downwards. Record 1 is then
    // id 1200, and record 1100 is 1200 - 1100 + 1 = 101.
    q.SetOrderClause(u"order by [korvane._t_rowid_0] desc"_s);
    ASSERT_NE(q.Pager(), nullptr);
    EXPECT_EQ(q.Pager()->Statement(), q.CurrentSQL()) << "the order comes from the key, not the text";
    EXPECT_EQ(q.ScrollStrategy(), ssKeyset);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 1200);
    q.SetRecNo(1100);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 101);
    q.Last();
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 1);
}

TEST_F(SQLDataSetTest, TheConnectionSeesThePagersStatementAndLetsItGo)
{
    Fill(u"create table t(id integer primary key, v integer)"_s, u"insert into t(v) values(?1)"_s, 2000);
    TDLQuery q;
    Open(q, u"select id, v from t"_s);
    ASSERT_NE(q.CursorStatement(), nullptr) << "the window's statement is kept for the next one";
    EXPECT_TRUE(FDb.IsOwnStatement(q.CursorStatement()));
    EXPECT_FALSE(q.IsReading());
    // A statement kept for the next window can stand in the way of other work on the connection,
    // so the connection may ask for it back. The dataset stays open and keeps its rows; it merely
    // has no statement until it needs one.
    FDb.ReleaseCursors();
    EXPECT_EQ(q.CursorStatement(), nullptr);
    // Record 600 is past the 512 of the first window, so rows must be read after the statement was
    // given up. The pager has to pick up where it left off.
    q.SetRecNo(600);   // a new statement serves the next window
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsInteger(), 600);
}

TEST_F(SQLDataSetTest, AKeyValueIsNeverDeferred)
{
    FDb.Execute(u"create table k(name text primary key, note text) without rowid"_s);
    // A blob of this length is held back in a test above. A key cut to a preview would match no
    // row in the table, so key fields must be read whole whatever their size.
    const QString key = QString(200000, u'k');
    FDb.Execute(u"insert into k values(?, 'n')"_s, QVariantList{key});
    TDLQuery q;
    Open(q, u"select name, note from k"_s);
    ASSERT_EQ(q.KeyFieldNames(), u"[name]"_s);
    EXPECT_TRUE(q.ActiveRecData()->GetFullData(q.FieldByName(u"name"_s)));
    q.Edit();
    q.FieldByName(u"note"_s)->SetAsString(u"changed"_s);
    q.Post();
    EXPECT_EQ(Value(u"select note from k"_s), u"changed"_s) << "the whole key found the row";
}

TEST_F(SQLDataSetTest, TheCurrentRowIsReadAgainFromItsTable)
{
    FDb.Execute(u"create table t(id integer primary key, v text); insert into t values(1, 'old'), (2, 'two')"_s);
    TDLQuery q;
    Open(q, u"select id, v from t"_s);
    // Changed past the dataset, which goes on showing the old value until it is told to read the
    // row again.
    FDb.Execute(u"update t set v = 'new' where id = 1"_s);
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsString(), u"old"_s);
    EXPECT_TRUE(q.RefreshCurrentRow());
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsString(), u"new"_s);
    // Leaving the row and coming back shows the value from the stored record. Had the refresh
    // changed only what is on display, the old text would be back.
    q.Next();
    q.Prior();
    EXPECT_EQ(q.FieldByName(u"v"_s)->AsString(), u"new"_s) << "the stored record took the values";
    FDb.Execute(u"delete from t where id = 1"_s);
    // The row is gone from the table, and the result reports it without raising an error.
    EXPECT_FALSE(q.RefreshCurrentRow());
}

// Last reads the last rows by key from the end, without a count first; the
// walk back and First meet every row of the plain select, and the count that
// comes later is the true one.
TEST_F(SQLDataSetTest, LastThenPriorThenFirstMeetEveryRowWithoutACountFirst)
{
    // The gap table has the multiples of 7 up to 21000, less the 286 between 7000 and 9000, so
    // 2714 rows remain. Its keys say little about positions, and the copies in wr and vw hold the
    // same rows.
    FDb.Execute(u"create table t(id integer primary key, v integer);"
                u"create table gap(id integer primary key, v integer);"
                u"create table wr(id integer primary key, v integer) without rowid;"
                u"create table empty(id integer primary key, v integer);"
                u"create table single(id integer primary key, v integer);"
                u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                u" insert into t select i, i from n;"
                u"insert into gap select id * 7, v from t; delete from gap where id between 7000 and 9000;"
                u"insert into wr select id, v from gap;"
                u"insert into single values(42, 1);"
                u"create view vw as select id, v from gap"_s);
    const struct {
        const char* what;
        QString sql, filter;
        bool fromEnd;   // the end placed by key, not counted
    } cases[] = {
        {"rowid table", u"select id, v from t"_s, {}, true},
        {"rowid table with gaps", u"select id, v from gap"_s, {}, true},
        {"WITHOUT ROWID table", u"select id, v from wr"_s, {}, false},
        {"a view over one table", u"select id, v from vw"_s, {}, true},
        {"a sort on a column with ties", u"select id, v from t order by v % 10"_s, {}, false},
        {"a filter", u"select id, v from gap"_s, u"v >= 200"_s, true},
        {"an empty table", u"select id, v from empty"_s, {}, false},
        {"one row", u"select id, v from single"_s, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString plainSQL = c.filter.isEmpty() ? c.sql : c.sql + u" where "_s + c.filter;
        // the plain select's ids, read straight through
        QStringList plain;
        {
            // The reference list comes from the simple pager with a window large enough for all
            // rows, so it involves neither keys nor a jump to the end.
            TSteppingCursorPager straight(&FDb, plainSQL, 1000000);
            straight.LoadWindow(0);
            for (int i = 0; i < straight.Rows().StoredRows(); ++i)
                plain << straight.Rows().GetRow(i)[0];
        }
        TDLQuery q;
        q.SetKeysetPaging(true);
        if (!c.filter.isEmpty()) {
            q.SetFilter(c.filter);
            q.SetFiltered(true);
        }
        Open(q, c.sql, true);
        if (auto* pager = dynamic_cast<TKeysetCursorPager*>(q.Pager()))
            pager->SetEndProbeRows(600);   // beyond it the end is placed by key
        q.Last();
        // A provisional end means the last rows are there but their record numbers are not yet
        // certain. In these cases exactly one of the two holds after Last: the end is provisional,
        // or it is known.
        EXPECT_EQ(q.EndProvisional(), c.fromEnd);
        EXPECT_EQ(q.EofReached(), !c.fromEnd);
        if (!plain.isEmpty()) {
            EXPECT_EQ(q.FieldByName(u"id"_s)->AsString(), plain.last());
        }
        QStringList walked;
        // The guard allows one step more than there are rows, so a walk that repeats rows or
        // misses the start ends in a failed comparison and not in an endless loop. Ids are put in
        // front because the walk runs backwards.
        for (int guard = 0; !q.Bof() && guard <= plain.size(); ++guard) {
            if (!q.IsEmpty())
                walked.prepend(q.FieldByName(u"id"_s)->AsString());
            q.Prior();
        }
        EXPECT_EQ(walked, plain);
        EXPECT_EQ(q.RecNo(), plain.isEmpty() ? 0 : 1);
        EXPECT_FALSE(q.EndProvisional()) << "the walk met the first row";
        q.First();
        if (!plain.isEmpty()) {
            EXPECT_EQ(q.FieldByName(u"id"_s)->AsString(), plain.first());
        }
        ASSERT_TRUE(WaitFor([&] {
            QCoreApplication::processEvents();
            return q.ValidRecordCount();
        }));
        EXPECT_EQ(q.RecordCount(), plain.size());
        EXPECT_EQ(Value(u"select count(*) from ("_s + plainSQL + u')').toInt(), plain.size());
    }
}

// The numbers of the rows placed from the end are the highest the keys allow;
// the count, when it comes, gives every record its true number at once.
TEST_F(SQLDataSetTest, TheCountArrivingAfterAJumpToTheEndRenumbersTheRecords)
{
    // The keys are 3, 6, up to 12000 for 4000 rows, so a row's true number is its id divided by 3.
    // That makes the renumbering below easy to check.
    FDb.Execute(u"create table gap(id integer primary key, v integer);"
                u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 4000)"
                u" insert into gap select i * 3, i from n"_s);
    TDLQuery q;
    q.SetKeysetPaging(true);
    int told = 0;
    q.OnRecordCountChanged = [&](TDataSet*) { ++told; };
    Open(q, u"select id, v from gap"_s, true);
    auto* pager = dynamic_cast<TKeysetCursorPager*>(q.Pager());
    ASSERT_NE(pager, nullptr);
    pager->SetEndProbeRows(600);
    q.Last();
    ASSERT_TRUE(q.EndProvisional());
    EXPECT_FALSE(q.ValidRecordCount());
    // The open read rows 1..512 (keys up to 1536); the last window starts at
    // key 10467: at most one row per whole number between, then its 512.
    const int placed = 512 + (10467 - 1536 - 1) + 512;
    EXPECT_EQ(q.RecNo(), placed);
    EXPECT_EQ(q.RecordCount(), placed);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 12000);
    q.Prior();
    EXPECT_EQ(q.RecNo(), placed - 1);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 11997);
    // a glance at the first row (a grid measuring it) would wait for the count: not read yet
    ASSERT_TRUE(q.Counting());
    EXPECT_EQ(q.RowRecData(0), nullptr);
    EXPECT_TRUE(q.EndProvisional());
    // Once the count arrives, the cursor must stay on id 11997 while its number drops from 9953 to
    // 3999. Only the numbering changes, not the row shown.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return q.ValidRecordCount();
    }));
    EXPECT_FALSE(q.EndProvisional());
    EXPECT_EQ(q.RecordCount(), 4000);
    EXPECT_EQ(q.RecNo(), 3999);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 11997);
    EXPECT_GE(told, 1);
    // With true numbers known the first row can be read on request. The argument counts rows from
    // 0, while the record's own index counts from 1.
    ASSERT_NE(q.RowRecData(0), nullptr);
    EXPECT_EQ(q.RowRecData(0)->Index(), 1);
    q.Next();
    EXPECT_EQ(q.RecNo(), 4000);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 12000);
    q.SetRecNo(1000);
    EXPECT_EQ(q.FieldByName(u"id"_s)->AsInteger(), 3000);
}

// A write after a jump to the end first learns the true numbers; it changes
// the one row and nothing else.
TEST_F(SQLDataSetTest, AWriteAfterAJumpToTheEndTouchesOnlyItsRow)
{
    FDb.Execute(u"create table gap(id integer primary key, v integer, name text);"
                u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000)"
                u" insert into gap select i * 5, i, 'row ' || i from n"_s);
    // A fingerprint of all rows but one: their number, the sum of v and the names strung together.
    // Leaving out the row being written makes it comparable before the edit, after it and after
    // the delete, so a write that strayed would show.
    const auto digest = [&](const QString& except) {
        return Value(u"select count(*) || ':' || total(v) || ':' || group_concat(name, '') from gap where id <> "_s
                     + except);
    };
    const QString before = digest(u"15000"_s);
    TDLQuery q;
    q.SetKeysetPaging(true);
    Open(q, u"select id, v, name from gap"_s, false);
    // The cast to a reference throws if the pager is of another kind, so the test cannot quietly
    // go on without the lowered limit.
    dynamic_cast<TKeysetCursorPager&>(*q.Pager()).SetEndProbeRows(600);
    q.Last();
    ASSERT_TRUE(q.EndProvisional());
    q.Edit();
    q.FieldByName(u"name"_s)->SetAsString(u"changed"_s);
    q.Post();
    EXPECT_FALSE(q.EndProvisional());
    EXPECT_EQ(q.RecNo(), 3000);
    EXPECT_EQ(q.RecordCount(), 3000);
    EXPECT_EQ(Value(u"select name from gap where id = 15000"_s), u"changed"_s);
    EXPECT_EQ(digest(u"15000"_s), before);
    // Goes to the end again, now with known numbers, so that Delete has the row with id 15000 as
    // its current record. After it 2999 rows remain and the fingerprint is still the first one.
    q.Last();
    q.Delete();
    EXPECT_EQ(Value(u"select count(*) from gap"_s), u"2999"_s);
    EXPECT_EQ(Value(u"select count(*) from gap where id = 15000"_s), u"0"_s);
    EXPECT_EQ(digest(u"15000"_s), before);
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
}
