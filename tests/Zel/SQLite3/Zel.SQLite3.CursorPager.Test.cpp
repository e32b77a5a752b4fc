// Cursor pagers over real database files through Debian's library.
#include "Zel.SQLite3.CursorPager.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own fixture and so a new database file, with tables chosen for their keys:
// without gaps, with gaps, without an integer key, without a rowid, and empty. A test may
// therefore write rows or change the driver without touching the others.
class PagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // directory or a loaded library.
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The expected texts below quote names as [id], which depends on this pair.
        SetIdentifierQuotePair(u"[]"_s);
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(FDir.path() + u"/main.db"_s);
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!FDb.Connected())
            FDb.SetConnected(true);
        // t: ids 1..1000; g: ids 2, 4, .. 2000 (gaps); u: no integer key
        FDb.Execute(u"create table t (id integer primary key, name text)"_s);
        // Row r, counted from 0, gets id 2 * (r + 1); the expected keys for this table follow from
        // that, for example row 655 has id 1312.
        FDb.Execute(u"create table g (id integer primary key, name text)"_s);
        FDb.Execute(u"create table u (a text, b int)"_s);
        // Without a rowid the integer primary key is an ordinary column, so the pager is expected
        // to find no key here.
        FDb.Execute(u"create table w (id integer primary key, x) without rowid"_s);
        FDb.Execute(u"create table e (id integer primary key)"_s);
        // One transaction around the inserts, so that they are committed to the file once.
        FDb.Execute(u"begin"_s);
        FDb.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                    "insert into t select i, 'name ' || i from n"_s);
        FDb.Execute(u"insert into g select id * 2, name from t"_s);
        FDb.Execute(u"insert into u select name, id from t where id <= 50"_s);
        FDb.Execute(u"commit"_s);
    }

    // The pager is returned unopened. Tests that need its verdict or its SQL first call Open
    // themselves; the others let the first load open it.
    template <class P>
    std::unique_ptr<P> Pager(const QString& sql, int window = 10)
    {
        return std::make_unique<P>(&FDb, sql, window);
    }
    // The first column of the first stored row, which is the id for a select * on the keyed
    // tables; a dash when no row is stored.
    static QString FirstId(const TCursorPager& p) { return p.Rows().StoredRows() ? p.Rows().GetRow(0)[0] : u"-"_s; }

    // Members are destroyed in reverse order: the database goes before the driver it points to,
    // and both before the directory with the file.
    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
};

TEST_F(PagerTest, RouteTextsDisplayNamesAndFailures)
{
    const std::pair<TPagerRoute, QString> routes[] = {
        {prNone, u"-"_s}, {prCacheHit, u"cache"_s}, {prStepForward, u"step-forward"_s},
        {prRewindAndScan, u"REWIND+SCAN"_s}, {prKeysetSeek, u"keyset-seek"_s}, {prKeysetLast, u"keyset-last"_s},
        {prKeysetAnchor, u"keyset-anchor"_s}, {prKeysetRowExact, u"keyset-row"_s},
        {prKeysetRowNear, u"keyset-row (approx)"_s},
    };
    for (const auto& [route, text] : routes)
        EXPECT_EQ(PagerRouteText(route), text);
    EXPECT_EQ(TSteppingCursorPager::ClassDisplayName(), u"stepping (6.0.1 behaviour)"_s);
    EXPECT_EQ(TKeysetCursorPager::ClassDisplayName(), u"keyset + cache (proposed)"_s);

    // The missing database is reported by the constructor, a closed one only by Open.
    EXPECT_EQ(ZelTest::RaisedMessage([] { TSteppingCursorPager p(nullptr, u"select 1"_s, 10); }), u"A pager needs a database"_s);
    TDLSQLiteDatabase closed;
    TSteppingCursorPager offline(&closed, u"select 1"_s, 10);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { offline.Open(); }), u"The database is not connected"_s);
    auto p = Pager<TSteppingCursorPager>(u"select * from t"_s);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { p->LoadWindow(-1); }), u"Negative offset"_s);
    auto bad = Pager<TSteppingCursorPager>(u"select * from nowhere"_s);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { bad->LoadFirstWindow(); }), u"Could not prepare: no such table: nowhere\r\nselect * from nowhere"_s);
    // The smallest 64-bit integer has no positive counterpart, so this statement prepares well and
    // fails at its first step. It is written as a subtraction because the literal itself would be
    // read as a floating point number.
    auto overflow = Pager<TSteppingCursorPager>(u"select abs(-9223372036854775807 - 1)"_s);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { overflow->LoadFirstWindow(); }), u"Step failed: integer overflow"_s);
    EXPECT_FALSE(FDb.OnProgress) << "the hook goes also when a load raises";
}

TEST_F(PagerTest, SteppingKeepsItsStatementOnlyForTheNextWindow)
{
    auto p = Pager<TSteppingCursorPager>(u"select * from t"_s);
    // Three windows that follow each other share one statement: nothing is prepared again and no
    // row is read in vain.
    EXPECT_EQ(p->LoadWindow(0), 10);
    EXPECT_EQ(p->LoadWindow(10), 10);
    EXPECT_EQ(p->LoadWindow(20), 10);
    EXPECT_EQ(FirstId(*p), u"21"_s);
    EXPECT_EQ(p->Stats().StatementsPrepared, 1);
    EXPECT_EQ(p->Stats().RowsDiscarded, 0);
    EXPECT_NE(p->StatementHandle(), nullptr);
    EXPECT_EQ(p->RouteDescription(), u"REWIND+SCAN"_s);
    const int rewinds = p->Stats().Rewinds;
    // Going back from row 30 to row 10 starts over with a second statement and steps past rows 0
    // to 9, hence the 10 discarded rows.
    EXPECT_EQ(p->LoadWindow(10), 10);
    EXPECT_EQ(p->Stats().Rewinds, rewinds + 1);
    EXPECT_EQ(p->Stats().RowsDiscarded, 10);
    EXPECT_EQ(p->Stats().StatementsPrepared, 2);
    EXPECT_EQ(p->Stats().Windows, 4);
    // -1 stands for an end not met yet. The window at 995 finds only 5 rows, which places the end
    // at 995 + 5 = 1000.
    EXPECT_EQ(p->EofRow(), -1);
    EXPECT_EQ(p->LoadWindow(995), 5);
    EXPECT_EQ(p->EofRow(), 1000);
    EXPECT_EQ(p->Rows().Offset(), 995);
    // The signature joins the row count with the first and the last row, so one comparison checks
    // both edges of the window.
    EXPECT_EQ(p->Rows().Signature(), u"5|996|name 996 .. |1000|name 1000"_s);
    EXPECT_EQ(p->StrategyDescription(),
              u"stepping (6.0.1 behaviour) -- one statement, kept only when the request continues where the last stopped"_s);
    p->Close();
    EXPECT_EQ(p->StatementHandle(), nullptr);
    p->Open();
    EXPECT_EQ(p->Stats().Windows, 0) << "statistics start at zero at every open";
    EXPECT_EQ(p->EofRow(), -1);

    auto empty = Pager<TSteppingCursorPager>(u"select * from e"_s);
    // An empty result is a known end at row 0, not an unknown one.
    EXPECT_EQ(empty->LoadFirstWindow(), 0);
    EXPECT_EQ(empty->EofRow(), 0);
}

TEST_F(PagerTest, TheBaseLastWindowKeepsTheLastRowsAndCountsEveryRow)
{
    auto p = Pager<TSteppingCursorPager>(u"select * from t"_s);
    EXPECT_EQ(p->LoadLastWindow(), 10);
    EXPECT_EQ(p->Rows().Offset(), 990);
    EXPECT_EQ(FirstId(*p), u"991"_s);
    EXPECT_EQ(p->EofRow(), 1000);
    EXPECT_EQ(p->RouteDescription(), u"REWIND+SCAN"_s);
    // Every row is stepped once, and the last ten are kept on the way. Their offset of 990 is the
    // count of 1000 less the window.
    EXPECT_EQ(p->Stats().EngineSteps, 1000);
    EXPECT_EQ(p->Stats().RowsDiscarded, 0);
    EXPECT_EQ(p->Stats().Windows, 1);
    EXPECT_EQ(p->Stats().Rewinds, 1);
}

TEST_F(PagerTest, TheEngineHookChainsToThePreviousHandlerAndCountsSunkRows)
{
    int previous = 0;
    std::vector<qint64> reported;
    // Installed before the pager exists, so the pager's hook has to call it and later put it back.
    FDb.OnProgress = [&](QObject*, bool& doContinue) { ++previous; doContinue = true; };
    auto p = Pager<TSteppingCursorPager>(u"select * from t"_s, 500);
    p->OnProgress = [&](TCursorPager* sender, qint64 rows, bool& cancel) {
        EXPECT_EQ(sender, p.get());
        reported.push_back(rows);
        cancel = false;
    };
    // With a window of 500 rows an interval of 200 falls due twice, at rows 200 and 400.
    p->SetProgressInterval(200);
    p->LoadFirstWindow();
    EXPECT_GT(previous, 0) << "the connection's own handler still sees every call";
    ASSERT_FALSE(reported.empty());
    // engine calls without a sink report -1; the step counter reports 200 and 400
    EXPECT_NE(std::find(reported.begin(), reported.end(), -1), reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), 200), reported.end());
    EXPECT_NE(std::find(reported.begin(), reported.end(), 400), reported.end());
    EXPECT_FALSE(p->EngineProgressHooked()) << "the previous handler is back";
    EXPECT_TRUE(FDb.OnProgress);

    // With a row sink the window only counts, and the engine calls report the rows sunk.
    reported.clear();
    qint64 sum = 0;
    p->OnRow = [&](TCursorPager*, sqlite3_stmt* stmt) { sum += FDriver.sqlite3_column_int64(stmt, 0); };
    // Turns the reports by row interval off, so what arrives now comes from the engine's own
    // progress calls.
    p->SetProgressInterval(0);
    EXPECT_EQ(p->LoadWindow(500), 500);
    EXPECT_EQ(p->Rows().StoredRows(), 0);
    // The window at 500 holds ids 501 to 1000: 500 numbers with a mean of 750.5, together 375250.
    EXPECT_EQ(sum, (501 + 1000) * 500 / 2);
    ASSERT_FALSE(reported.empty());
    EXPECT_GT(reported.back(), 0);
    // Equal neighbours are allowed: the engine may call twice before another row is sunk, but the
    // count must not go back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

TEST_F(PagerTest, AnInterruptedStepCancelsTheLoadKeepingTheRowsRead)
{
    int calls = 0;
    // Lets 19 engine calls pass and stops at the 20th, which falls after the first rows but before
    // the thousandth.
    FDb.OnProgress = [&](QObject*, bool& doContinue) { doContinue = ++calls < 20; };
    auto p = Pager<TSteppingCursorPager>(u"select * from t"_s, 1000);
    const int n = p->LoadFirstWindow();
    EXPECT_TRUE(p->Cancelled());
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 1000);
    // A cancelled load has fewer rows than asked for, as a load at the end has, but it must not
    // take that for the end of the result.
    EXPECT_EQ(p->EofRow(), -1);
    // a pager's own callback cancels the same way
    FDb.OnProgress = nullptr;
    auto q = Pager<TKeysetCursorPager>(u"select * from t"_s, 1000);
    q->OnProgress = [](TCursorPager*, qint64, bool& cancel) { cancel = true; };
    q->SetProgressInterval(0);
    EXPECT_LT(q->LoadFirstWindow(), 1000);
    EXPECT_TRUE(q->Cancelled());
    EXPECT_EQ(q->EofRow(), -1);
    // There was no handler before this load, so the event has to be empty again afterwards.
    EXPECT_FALSE(FDb.OnProgress);
}

TEST_F(PagerTest, ADestroyedPagerPutsThePreviousHandlerBack)
{
    bool called = false;
    FDb.OnProgress = [&](QObject*, bool&) { called = true; };
    {
        auto p = Pager<TSteppingCursorPager>(u"select * from t"_s);
        // a row sink that frees nothing but looks at the connection's event mid-load
        p->OnRow = [&](TCursorPager*, sqlite3_stmt*) {
            // The sink runs in the middle of the load, the one time the hook can be seen in place.
            EXPECT_TRUE(p->EngineProgressHooked());
        };
        p->LoadFirstWindow();
    }
    ASSERT_TRUE(FDb.OnProgress);
    bool c = true;
    FDb.OnProgress(&FDb, c);
    EXPECT_TRUE(called);
}

TEST_F(PagerTest, KeysetVerdictsAndTheirReasons)
{
    FDb.Execute(u"create table k (\"k]x\" integer, v text)"_s);
    // The index lets the planner seek on a column that is not the primary key, which the keyed
    // cases below need.
    FDb.Execute(u"create index k_x on k (\"k]x\")"_s);
    // An empty key leaves the choice to the pager. The reasons are compared in full, and the last
    // two include the engine's own plan text, so a different engine version may word them
    // differently.
    const struct { QString sql; QString key; QString reason; } cases[] = {
        {u"select * from t join u"_s, {}, u"the statement joins more than one table"_s},
        {u"select id from t union select b from u"_s, {}, u"not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"_s},
        {u"select distinct name from t"_s, {}, u"not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"_s},
        {u"select b from u group by b"_s, {}, u"not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"_s},
        {u"select * from t limit 5"_s, {}, u"the statement carries its own LIMIT"_s},
        {u"select * from t order by name"_s, {}, u"the statement has an ORDER BY the pager was not told about"_s},
        {u"selec * from t"_s, {}, u"the statement is not one the parser recognises"_s},
        {u"select * from u"_s, {}, u"no rowid or INTEGER PRIMARY KEY column in the result"_s},
        {u"select * from w"_s, {}, u"no rowid or INTEGER PRIMARY KEY column in the result"_s},
        {u"select id, name as id from t"_s, {}, u"the name [id] appears more than once in the result and refers to different columns"_s},
        {u"select * from t"_s, u"zz"_s, u"[zz] is not one of the result columns"_s},
        {u"select * from u"_s, u"b"_s, u"the planner will not seek on the key (SCAN u | USE TEMP B-TREE FOR ORDER BY)"_s},
        // the engine names the column "rowid", which the outer query does not seek on
        {u"select a, oid from u"_s, {}, u"the planner will not seek on the key (SCAN u | USE TEMP B-TREE FOR ORDER BY)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto p = Pager<TKeysetCursorPager>(c.sql);
        // The direction is of no account here, since these cases must end without a keyset.
        p->SetKeyColumn(c.key, false);
        p->Open();
        EXPECT_FALSE(p->KeysetAvailable());
        EXPECT_EQ(p->KeysetReason(), c.reason);
        EXPECT_EQ(p->StrategyDescription(),
                  u"keyset + cache (proposed) -- NO KEYSET ("_s + c.reason + u"); cache 4 windows + forward reuse only"_s);
    }
    // The last entry has an ORDER BY and is still accepted, because its key and direction are
    // named; the unnamed ORDER BY above is refused.
    const struct { QString sql; QString key; QString column; } keyed[] = {
        {u"select * from t"_s, {}, u"id"_s},
        {u"select rowid, * from u"_s, {}, u"rowid"_s},
        {u"select * from k"_s, u"k]x"_s, u"k]x"_s},
        {u"select * from t order by id desc"_s, u"id"_s, u"id"_s},
    };
    for (const auto& c : keyed) {
        SCOPED_TRACE(c.sql.toStdString());
        auto p = Pager<TKeysetCursorPager>(c.sql);
        // Each named key is taken as descending, each key the pager finds itself as ascending.
        p->SetKeyColumn(c.key, !c.key.isEmpty());
        p->Open();
        EXPECT_TRUE(p->KeysetAvailable()) << p->KeysetReason().toStdString();
        EXPECT_TRUE(p->KeysetReason().startsWith(u"plan: "_s));
        // The plan must seek on the key. A plan that scans would read the rows before the window
        // as stepping does.
        EXPECT_TRUE(p->KeysetReason().contains(u"SEARCH"_s));
        EXPECT_EQ(p->KeyColumn(), c.column);
    }
}

TEST_F(PagerTest, ALibraryWithoutColumnMetadataGivesNoKeyset)
{
    // Clears the two entry points in this fixture's driver, which then looks like a library built
    // without column metadata. It has to happen before the pager opens and looks for its key.
    FDriver.sqlite3_column_table_name16 = nullptr;
    FDriver.sqlite3_column_origin_name16 = nullptr;
    auto p = Pager<TKeysetCursorPager>(u"select * from t"_s);
    p->Open();
    EXPECT_FALSE(p->KeysetAvailable());
    EXPECT_EQ(p->KeysetReason(), u"the library exports no column metadata"_s);
    // a named key needs no metadata
    auto q = Pager<TKeysetCursorPager>(u"select * from t"_s);
    q->SetKeyColumn(u"id"_s, false);
    q->Open();
    EXPECT_TRUE(q->KeysetAvailable());
}

TEST_F(PagerTest, KeyedQueriesWrapTheBaseStatement)
{
    FDb.Execute(u"create table k (\"k]x\" integer, v text)"_s);
    FDb.Execute(u"create index k_x on k (\"k]x\")"_s);
    // Blanks and semicolons around the statement have to go, since it is placed in parentheses as
    // a subquery.
    auto p = Pager<TKeysetCursorPager>(u"  select * from t ; ;  "_s);
    p->Open();
    // The seek includes its key, so a window can start at a known first key. The query for the
    // keys before excludes it and reads away from it, nearest key first; its last row is then the
    // start of the window before.
    EXPECT_EQ(p->SeekSQL(), u"select * from (select * from t) where [id] >= ? order by [id] asc limit ?"_s);
    EXPECT_EQ(p->KeyBeforeSQL(), u"select [id] from (select * from t) where [id] < ? order by [id] desc limit ?"_s);
    EXPECT_EQ(p->KeyLastSQL(), u"select [id] from (select * from t) order by [id] desc limit ?"_s);
    auto d = Pager<TKeysetCursorPager>(u"select * from k;"_s);
    // A descending key turns each comparison and each sort order around, while the shape of the
    // three queries stays the same.
    d->SetKeyColumn(u"k]x"_s, true);
    d->Open();
    // the engine reads no doubled "]" inside brackets: such a name goes in double quotes
    EXPECT_EQ(d->SeekSQL(), u"select * from (select * from k) where \"k]x\" <= ? order by \"k]x\" desc limit ?"_s);
    EXPECT_EQ(d->KeyBeforeSQL(), u"select \"k]x\" from (select * from k) where \"k]x\" > ? order by \"k]x\" asc limit ?"_s);
    EXPECT_EQ(d->KeyLastSQL(), u"select \"k]x\" from (select * from k) order by \"k]x\" asc limit ?"_s);
    EXPECT_TRUE(d->KeysetAvailable()) << d->KeysetReason().toStdString();
    // The table is empty, but a load from row 0 still goes through the plain statement and not
    // through a seek.
    d->LoadWindow(0);
    EXPECT_EQ(d->RouteDescription(), u"REWIND+SCAN"_s);
}

TEST_F(PagerTest, KeysetWindowsComeFromTheCheapestRoute)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from t"_s);
    // The order matters, as each route depends on the windows before it. After the window at 10
    // the statement stands at row 20, so 50 is a walk of 30 rows; from 60 to 500 would be 440,
    // over the limit of 80. Row 470 lies 30 rows before the known row 500, and 482 lies 12 rows
    // after the known row 470.
    const struct { qint64 offset; QString route; QString first; } steps[] = {
        {0, u"REWIND+SCAN"_s, u"1"_s},
        {10, u"step-forward"_s, u"11"_s},
        {0, u"cache"_s, u"1"_s},
        {50, u"step-forward"_s, u"51"_s},
        {500, u"REWIND+SCAN"_s, u"501"_s},   // no anchor within the walk limit of 80
        {470, u"keyset-anchor"_s, u"471"_s},
        {482, u"keyset-seek"_s, u"483"_s},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.offset);
        EXPECT_EQ(p->LoadWindow(s.offset), 10);
        EXPECT_EQ(p->RouteDescription(), s.route);
        EXPECT_EQ(FirstId(*p), s.first);
        EXPECT_EQ(p->Rows().Offset(), s.offset);
        EXPECT_TRUE(p->Rows().HasKeys());
        // Table t has no gaps and starts at 1, so the key of a row is its offset plus one.
        EXPECT_EQ(p->Rows().FirstKey(), s.first.toLongLong());
    }
    EXPECT_EQ(p->Stats().CacheHits, 1);
    EXPECT_EQ(p->Stats().KeysetSeeks, 3);   // key before and seek for the anchor, one seek
    // Six different windows were loaded, but the cache keeps four.
    EXPECT_EQ(p->CachedWindows(), 4);
    EXPECT_EQ(p->StrategyDescription(),
              u"keyset + cache (proposed) -- key [id], cache 4 windows, walk limit 80 rows"_s);

    qint64 total = 0;
    EXPECT_TRUE(p->PrepareRandomAccess(total));
    EXPECT_EQ(total, 1000);
    // 1000 rows with keys from 1 to 1000 leave no gap, so the key of a row can be computed: row
    // 900 has key 1 + 900 = 901.
    EXPECT_TRUE(p->KeyDense());
    EXPECT_TRUE(p->RandomAccessReady());
    EXPECT_EQ(p->LoadWindow(900), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    EXPECT_EQ(FirstId(*p), u"901"_s);
    const int seeks = p->Stats().KeysetSeeks;
    EXPECT_EQ(p->LoadWindow(890), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s) << "back from an anchor: no keys stepped before it";
    EXPECT_EQ(FirstId(*p), u"891"_s);
    // One seek is enough, where reaching row 470 above took two.
    EXPECT_EQ(p->Stats().KeysetSeeks, seeks + 1);
    qint64 row = 0;
    EXPECT_TRUE(p->RowOfKey(901, row));
    EXPECT_EQ(row, 900);
    // 5000 lies beyond the largest key and has no row.
    EXPECT_FALSE(p->RowOfKey(5000, row));

    const int prepared = p->Stats().StatementsPrepared;
    EXPECT_EQ(p->LoadWindow(1000), 0);
    EXPECT_EQ(p->RouteDescription(), u"cache"_s);
    EXPECT_EQ(p->Stats().StatementsPrepared, prepared) << "a known end runs no statement";
    EXPECT_EQ(p->LoadLastWindow(), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-last"_s);
    // The offset is known here because the rows were counted before; without a count it would be
    // -1.
    EXPECT_EQ(p->Rows().Offset(), 990);
    EXPECT_EQ(FirstId(*p), u"991"_s);
    EXPECT_EQ(p->StrategyDescription(),
              u"keyset + cache (proposed) -- key [id], no gaps so row jumps are exact, cache 4 windows, walk limit 80 rows"_s);

    // A row sink: nothing cached and nothing served from the cache.
    auto s = Pager<TKeysetCursorPager>(u"select * from t"_s);
    s->OnRow = [](TCursorPager*, sqlite3_stmt*) {};
    // The second load of the same window shows it: with a sink the rows have to be delivered
    // again, so it reads them by key.
    s->LoadWindow(0);
    s->LoadWindow(0);
    EXPECT_EQ(s->RouteDescription(), u"keyset-seek"_s);
    EXPECT_EQ(s->CachedWindows(), 0);
}

// The keyed window query is prepared once and rebound per window, with the
// parameters' values of the moment; between loads it holds no read lock.
TEST_F(PagerTest, TheKeyedQueryIsPreparedOnceAndIdleBetweenWindows)
{
    TParams params;
    params.Add().SetAsLargeInt(100);
    auto p = Pager<TKeysetCursorPager>(u"select * from t where id > ?"_s);
    p->SetParams(&params);
    // Walks through the connection's statements and counts those stepped but neither finished nor
    // reset. Such a statement would keep its read transaction open.
    const auto busyStatements = [this] {
        int busy = 0;
        for (sqlite3_stmt* s = FDriver.sqlite3_next_stmt(FDb.Handle(), nullptr); s;
             s = FDriver.sqlite3_next_stmt(FDb.Handle(), s))
            busy += FDriver.sqlite3_stmt_busy(s) ? 1 : 0;
        return busy;
    };
    EXPECT_EQ(p->LoadLastWindow(), 10);
    EXPECT_EQ(FirstId(*p), u"991"_s);
    // moving back prepares the key-before query once (the connection keeps
    // it for the next move), moving on nothing
    const struct { bool back; QString first; int prepared; } steps[] = {
        {true, u"981"_s, 1}, {true, u"971"_s, 0}, {false, u"981"_s, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.first.toStdString());
        // The counter grows over the whole test, so each step is judged by its difference.
        const int before = p->Stats().StatementsPrepared;
        EXPECT_EQ(s.back ? p->LoadPrevWindow() : p->LoadNextWindow(), 10);
        EXPECT_EQ(FirstId(*p), s.first);
        EXPECT_EQ(p->Stats().StatementsPrepared - before, s.prepared);
        EXPECT_EQ(busyStatements(), 0);
    }
    // The pager holds a pointer to these parameters. With 100 still bound the next window would
    // have ten rows from 991; with 995 the statement has just ids 996 to 1000, so a count of 4
    // shows that the prepared query got the new value.
    params[0].SetAsLargeInt(995);
    EXPECT_EQ(p->LoadNextWindow(), 4);
    EXPECT_EQ(FirstId(*p), u"997"_s) << "the parameter's new value is bound";
}

TEST_F(PagerTest, KeysWithGapsLandExactlyThroughTheLadder)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from g"_s);
    // One rung per 100 rows, which gives ten rungs for the 1000 rows, at rows 0, 100 and so on up
    // to 900.
    p->SetLadderSpacing(100);
    qint64 total = 0;
    p->Open();
    EXPECT_TRUE(p->PrepareRandomAccess(total));
    EXPECT_EQ(total, 1000);
    // 1000 rows over the keys 2 to 2000 leave gaps, so a key computed from a row number is no more
    // than an estimate until the ladder exists.
    EXPECT_FALSE(p->KeyDense());
    EXPECT_FALSE(p->RandomAccessReady());
    EXPECT_EQ(p->StrategyDescription(),
              u"keyset + cache (proposed) -- key [id], row jumps land near, cache 4 windows, walk limit 80 rows"_s);
    // The first jump builds the ladder. From the rung at row 600 there are 55 rows to go, to id 2
    // * 656 = 1312.
    EXPECT_EQ(p->LoadWindow(655), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    EXPECT_EQ(FirstId(*p), u"1312"_s);
    EXPECT_TRUE(p->LadderBuilt());
    EXPECT_FALSE(p->EngineProgressHooked()) << "the ladder's hook nested in the load's";
    EXPECT_FALSE(FDb.OnProgress);
    ASSERT_EQ(p->Ladder().size(), 10u);
    // Row 600 has id 2 * 601 = 1202.
    EXPECT_EQ(p->Ladder()[6], (TKeyAnchor{600, 1202}));
    EXPECT_TRUE(p->RandomAccessReady());
    EXPECT_EQ(p->StrategyDescription(),
              u"keyset + cache (proposed) -- key [id], 10 ladder rungs so row jumps are exact, cache 4 windows, walk limit 80 rows"_s);
    qint64 row = 0;
    EXPECT_TRUE(p->RowOfKey(1313, row)) << "a key between two rows counts the rows before it";
    // The ids 2 to 1312 come before 1313, which makes 656 rows.
    EXPECT_EQ(row, 656);

    // An estimate between the ends, and a ladder built while the total is unknown.
    auto q = Pager<TKeysetCursorPager>(u"select * from g"_s);
    q->Open();
    // A total learnt from outside also places the last window: it starts at row 1000 - 10 = 990,
    // with id 1982, and becomes the one anchor.
    q->NoteTotalRows(1000);
    EXPECT_EQ(q->EofRow(), 1000);
    ASSERT_EQ(q->Anchors().size(), 1u);
    EXPECT_EQ(q->Anchors()[0], (TKeyAnchor{990, 1982}));
    qint64 key = 0, skip = 0;
    bool exact = true;
    EXPECT_TRUE(q->KeyForRow(500, key, skip, exact));
    // The estimate happens to hit the true key, as the ids of g are evenly spaced, but the pager
    // cannot know that and reports it as not exact.
    EXPECT_FALSE(exact);
    EXPECT_EQ(key, 1002);   // 2 + 1980 * 500 / 990, rounded
    EXPECT_EQ(skip, 0);
    EXPECT_FALSE(q->KeyForRow(1000, key, skip, exact));
    auto r = Pager<TKeysetCursorPager>(u"select * from g"_s);
    // The spacing is larger than the table, so just the rung at row 0 remains. The scan still
    // learns the total and both end keys.
    r->SetLadderSpacing(4096);
    r->Open();
    EXPECT_TRUE(r->BuildLadder());
    EXPECT_EQ(r->TotalRows(), 1000);
    EXPECT_EQ(r->MinKey(), 2);
    EXPECT_EQ(r->MaxKey(), 2000);
    EXPECT_EQ(r->Ladder(), (std::vector<TKeyAnchor>{{0, 2}}));
}

TEST_F(PagerTest, WithoutAKnownRangeNoWindowIsPlacedByRowNumber)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from g"_s);
    p->SetLadderSpacing(100);
    qint64 total = 0;
    p->Open();
    ASSERT_TRUE(p->PrepareRandomAccess(total));
    p->LoadWindow(655);
    ASSERT_TRUE(p->LadderBuilt());
    FDb.Execute(u"delete from g where id = 2"_s);   // the smallest key
    // Tells the pager of a write it did not make: the key, whether that key is known, and the
    // change in the number of rows.
    p->NoteRowWritten(2, true, -1);
    EXPECT_FALSE(p->RangeKnown());
    EXPECT_TRUE(p->LadderBuilt());
    ASSERT_EQ(p->Ladder().size(), 9u);   // the rung of the deleted key went, the others moved up
    // This rung was number 6 at row 600. Its key stays, its row number drops by one with the row
    // deleted before it.
    EXPECT_EQ(p->Ladder()[5], (TKeyAnchor{599, 1202}));
    // The ids now start at 4, so row r has id 2 * (r + 2), and row 300 has 604. Without a known
    // range the pager has to count its way there from the start.
    EXPECT_EQ(p->LoadWindow(300), 10);
    EXPECT_EQ(p->RouteDescription(), u"REWIND+SCAN"_s);
    EXPECT_EQ(FirstId(*p), u"604"_s);
    qint64 row = 0;
    ASSERT_TRUE(p->RowOfKey(1000, row));   // reads the range again
    // The ids 4 to 998 come before 1000: 498 rows.
    EXPECT_EQ(row, 498);
    EXPECT_TRUE(p->RangeKnown());
    EXPECT_EQ(p->LoadWindow(900), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    EXPECT_EQ(FirstId(*p), u"1804"_s);
}

TEST_F(PagerTest, AnchorsAreBoundedAndTheOldestGoFirst)
{
    // Windows of one row make every load add an anchor of its own, 1000 in all.
    auto p = Pager<TKeysetCursorPager>(u"select * from t"_s, 1);
    for (int i = 0; i < 1000; ++i)
        p->LoadWindow(i);
    EXPECT_EQ(p->RouteDescription(), u"step-forward"_s);
    ASSERT_EQ(p->Anchors().size(), 512u);
    // 512 of the 1000 anchors stay, so the first 488 are gone and the oldest left is row 488 with
    // key 489.
    EXPECT_EQ(p->Anchors().front(), (TKeyAnchor{488, 489}));
    EXPECT_EQ(p->Anchors().back(), (TKeyAnchor{999, 1000}));
    EXPECT_EQ(p->CachedWindows(), 4);
}

TEST_F(PagerTest, AWideKeyRangeIsCountedAndNotDense)
{
    FDb.Execute(u"create table s (id integer primary key, v)"_s);
    // Three rows spread over nine million keys: the total must come from counting, since the
    // distance between the end keys says nothing about it.
    FDb.Execute(u"insert into s values (1, 'a'), (5000000, 'b'), (9000000, 'c')"_s);
    auto p = Pager<TKeysetCursorPager>(u"select * from s"_s);
    p->Open();
    qint64 total = 0;
    EXPECT_TRUE(p->PrepareRandomAccess(total));
    EXPECT_EQ(total, 3);
    EXPECT_EQ(p->EofRow(), 3);
    EXPECT_FALSE(p->KeyDense());
    EXPECT_EQ(p->LoadWindow(1), 2);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    EXPECT_EQ(FirstId(*p), u"5000000"_s);
}

TEST_F(PagerTest, ADescendingNamedKeyReadsTheResultBackwards)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from t order by id desc"_s);
    // The pager refuses an ORDER BY it was not told about, so the key and its direction have to be
    // named before the first load.
    p->SetKeyColumn(u"id"_s, true);
    EXPECT_EQ(p->LoadWindow(0), 10);
    EXPECT_EQ(FirstId(*p), u"1000"_s);
    qint64 total = 0;
    ASSERT_TRUE(p->PrepareRandomAccess(total));
    EXPECT_TRUE(p->KeyDense());
    // Row r has id 1000 - r here, so row 500 has id 500, key 1000 is row 0 and key 1 is row 999.
    EXPECT_EQ(p->LoadWindow(500), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    EXPECT_EQ(FirstId(*p), u"500"_s);
    qint64 row = -1;
    EXPECT_TRUE(p->RowOfKey(1000, row));
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(p->RowOfKey(1, row));
    EXPECT_EQ(row, 999);
    EXPECT_EQ(p->LoadLastWindow(), 10);
    EXPECT_EQ(FirstId(*p), u"10"_s);
}

TEST_F(PagerTest, MovesByKeyFromAWindowOfUnknownOffset)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from t"_s);
    EXPECT_EQ(p->LoadLastWindow(), 10);
    // The last window is read backwards by key, so nothing says how many rows come before it: the
    // offset stays unknown, and the moves that follow go from key to key.
    EXPECT_EQ(p->Rows().Offset(), -1);
    EXPECT_EQ(FirstId(*p), u"991"_s);
    EXPECT_EQ(p->LoadPrevWindow(), 10);
    EXPECT_EQ(FirstId(*p), u"981"_s);
    EXPECT_EQ(p->RouteDescription(), u"keyset-seek"_s);
    EXPECT_EQ(p->Rows().Offset(), -1);
    EXPECT_EQ(p->LoadNextWindow(), 10);
    EXPECT_EQ(FirstId(*p), u"991"_s);
    EXPECT_EQ(p->Stats().Windows, 3);

    auto empty = Pager<TKeysetCursorPager>(u"select * from e"_s);
    EXPECT_EQ(empty->LoadLastWindow(), 0);
    // With no rows at all the place is certain, so both the offset and the end are 0 and not -1.
    EXPECT_EQ(empty->Rows().Offset(), 0);
    EXPECT_EQ(empty->EofRow(), 0);
}

TEST_F(PagerTest, WrittenRowsAdjustWhatThePagerLearnt)
{
    auto p = Pager<TKeysetCursorPager>(u"select * from t"_s);
    qint64 total = 0;
    p->LoadWindow(0);
    p->LoadWindow(500);
    ASSERT_TRUE(p->PrepareRandomAccess(total));
    ASSERT_TRUE(p->KeyDense());
    // an insert of key 1001 at the end: counts grow, the range widens
    FDb.Execute(u"insert into t values (1001, 'x')"_s);
    p->NoteRowWritten(1001, true, 1);
    EXPECT_EQ(p->TotalRows(), 1001);
    EXPECT_EQ(p->EofRow(), 1001);
    EXPECT_EQ(p->MaxKey(), 1001);
    EXPECT_TRUE(p->KeyDense());
    // The cached windows were read before the write, so they are dropped.
    EXPECT_EQ(p->CachedWindows(), 0);
    // deleting key 500 moves the anchors after it up by one row and removes its own
    FDb.Execute(u"delete from t where id = 500"_s);
    p->NoteRowWritten(500, true, -1);
    EXPECT_FALSE(p->KeyDense());
    for (const TKeyAnchor& a : p->Anchors()) {
        EXPECT_NE(a.Key, 500);
        // Keys below 500 keep their row. Those above lost one row before them: key 501 was row 500
        // and is now row 499.
        EXPECT_EQ(a.Row, a.Key < 500 ? a.Key - 1 : a.Key - 2);
    }
    // deleting the smallest key makes the range unknown until the ladder scan reads it again
    FDb.Execute(u"delete from t where id = 1"_s);
    p->NoteRowWritten(1, true, -1);
    EXPECT_FALSE(p->RangeKnown());
    // 1000 rows, one inserted and two deleted.
    EXPECT_EQ(p->TotalRows(), 999);
    EXPECT_EQ(p->LoadWindow(700), 10);
    EXPECT_EQ(p->RouteDescription(), u"keyset-row"_s);
    // Of the keys below 703, 1 and 500 are gone, which leaves 700 rows before it.
    EXPECT_EQ(FirstId(*p), u"703"_s);
    EXPECT_TRUE(p->RangeKnown());
    EXPECT_EQ(p->MinKey(), 2);
    // an unknown key forgets everything
    p->NoteRowWritten(0, false, 0);
    EXPECT_EQ(p->TotalRows(), -1);
    EXPECT_EQ(p->EofRow(), -1);
    EXPECT_TRUE(p->Anchors().empty());
}

} // namespace

// The last window read by key from the end: its place comes from the keys
// (exact without gaps), or from counting the few keys before it.
TEST_F(PagerTest, TheEndWindowIsPlacedFromTheKeysWithoutACount)
{
    // A single row whose key is not 1, so that its place 0 cannot come from the key value itself.
    FDb.Execute(u"create table one (id integer primary key, name text); insert into one values (7, 'seven')"_s);
    // Where no count is taken, the place is the distance between the window's first key and the
    // smallest one: 1982 - 2 = 1980 for g. With rows 0 to 9 read before, row 9 is known to have
    // key 20, so the place is at most 9 + (1982 - 20) = 1971. A probe of 2000 reaches the first
    // row and counts the 990 rows before the window.
    const struct {
        const char* what;
        QString sql;
        bool descending;   // a named descending key
        qint64 firstWindowAt;   // a window read from the first row before, -1 none
        int probe;
        int count;
        qint64 offset, eof;
        bool provisional;
        QString first;
    } cases[] = {
        {"no gaps: the place is the true one", u"select * from t"_s, false, -1, 100, 10, 990, 1000, true, u"991"_s},
        {"gaps: the highest place the keys allow", u"select * from g"_s, false, -1, 100, 10, 1980, 1990, true, u"1982"_s},
        {"gaps, a window read before narrows it", u"select * from g"_s, false, 0, 100, 10, 1971, 1981, true, u"1982"_s},
        {"few rows before: counted, exact", u"select * from g"_s, false, -1, 2000, 10, 990, 1000, false, u"1982"_s},
        {"descending key", u"select * from t order by id desc"_s, true, -1, 100, 10, 990, 1000, true, u"10"_s},
        {"a filter in the statement", u"select * from t where id % 3 <> 0"_s, false, -1, 100, 10, 985, 995, true,
         u"986"_s},
        {"one window only", u"select * from t where id <= 4"_s, false, -1, 100, 4, 0, 4, false, u"1"_s},
        {"one row", u"select * from one"_s, false, -1, 100, 1, 0, 1, false, u"7"_s},
        {"empty", u"select * from e"_s, false, -1, 100, 0, 0, 0, false, u"-"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = Pager<TKeysetCursorPager>(c.sql);
        if (c.descending)
            p->SetKeyColumn(u"id"_s, true);
        // The probe is the number of keys the pager may step before the window to find its place
        // by counting.
        p->SetEndProbeRows(c.probe);
        p->Open();
        ASSERT_TRUE(p->KeysetAvailable()) << p->KeysetReason().toStdString();
        // The window read first stays known to the pager and gives it a second fixed point besides
        // the smallest key.
        if (c.firstWindowAt >= 0)
            p->LoadWindow(c.firstWindowAt);
        EXPECT_EQ(p->LoadEndWindow(std::numeric_limits<int>::max()), c.count);
        EXPECT_EQ(p->Rows().Offset(), c.offset);
        EXPECT_EQ(p->EofRow(), c.eof);
        EXPECT_EQ(p->EndProvisional(), c.provisional);
        EXPECT_EQ(p->TotalRows(), c.provisional ? -1 : c.eof) << "no count taken for a provisional end";
        EXPECT_EQ(FirstId(*p), c.first);
        // A result shorter than the window costs just its own rows. Otherwise it is the ten keys
        // of the window plus the probe, 110 for t, or fewer if the first row comes sooner.
        EXPECT_EQ(p->Stats().RowsDiscarded, qint64(c.count < 10 ? c.count : 10 + std::min<qint64>(c.probe, c.offset)))
            << "keys stepped: the window's from the end and the probe before it, never the whole result";
    }
    // No place to give: nothing read, nothing changed.
    auto w = Pager<TKeysetCursorPager>(u"select * from w"_s);
    w->Open();
    EXPECT_FALSE(w->KeysetAvailable());
    EXPECT_EQ(w->LoadEndWindow(std::numeric_limits<int>::max()), -1);
    auto g = Pager<TKeysetCursorPager>(u"select * from g"_s);
    g->SetEndProbeRows(100);
    // The argument is the highest row count the caller can take. The keys would place the end at
    // 1990, so the load is refused and leaves no trace in the pager.
    EXPECT_EQ(g->LoadEndWindow(1000), -1) << "1990 rows would not fit";
    EXPECT_FALSE(g->EndProvisional());
    EXPECT_EQ(g->EofRow(), -1);
}

// From a provisional end every window is read by walking keys back from the
// windows placed so; meeting the first row, or the count, renumbers them all.
TEST_F(PagerTest, AWalkBackFromTheEndReadsEveryRowAndLearnsTheNumbering)
{
    const struct { const char* what; QString sql; bool descending; bool countMidway; } cases[] = {
        {"no gaps", u"select * from t"_s, false, false},
        {"gaps", u"select * from g"_s, false, false},
        {"descending key with gaps", u"select * from g order by id desc"_s, true, false},
        {"a filter", u"select * from t where id % 3 <> 0"_s, false, false},
        {"gaps, the count arriving midway", u"select * from g"_s, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // the plain select read straight through, last row first
        QStringList expected;
        // The window is larger than any of these results, so one load reads the whole of it.
        auto plain = Pager<TSteppingCursorPager>(c.sql, 100000);
        plain->LoadWindow(0);
        for (int i = plain->Rows().StoredRows() - 1; i >= 0; --i)
            expected << plain->Rows().GetRow(i)[0];
        ASSERT_GT(expected.size(), 100);
        auto p = Pager<TKeysetCursorPager>(c.sql);
        if (c.descending)
            p->SetKeyColumn(u"id"_s, true);
        // Far fewer than the rows before the last window in each case, so the end stays
        // provisional and the walk has something to learn.
        p->SetEndProbeRows(50);
        std::vector<qint64> renumbered;
        p->OnRenumber = [&](qint64 delta) { renumbered.push_back(delta); };
        ASSERT_GT(p->LoadEndWindow(std::numeric_limits<int>::max()), 0);
        ASSERT_TRUE(p->EndProvisional());
        const qint64 placedEnd = p->EofRow();
        QStringList seen;
        qint64 offset = p->Rows().Offset();
        // A thousand rows take about a hundred windows; the guard ends the loop if the offset
        // should stop falling.
        for (int guard = 0; guard < 300 && offset >= 0; ++guard) {
            const int n = p->Rows().StoredRows();
            // Rows are gathered from the last to the first, the order in which the expected list
            // was built.
            for (int i = n - 1; i >= 0; --i)
                seen << p->Rows().GetRow(i)[0];
            if (offset == 0)
                break;
            // After twenty more windows, in the middle of the walk, the true count arrives from
            // outside and the numbering changes under way.
            if (c.countMidway && guard == 20)
                p->NoteTotalRows(qint64(expected.size()));
            // the window just before the one read, in the numbering of the moment
            p->LoadWindow(std::max<qint64>(0, p->Rows().Offset() - 10));
            ASSERT_GE(p->Rows().Offset(), 0);
            offset = p->Rows().Offset();
            // met the first row: the window there overlaps the rows read already
            seen.removeDuplicates();
        }
        // Needed once more, as the loop is left at row 0 before its own call. The first of two
        // equal entries stays, so the order holds.
        seen.removeDuplicates();
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(p->EndProvisional());
        EXPECT_EQ(p->TotalRows(), expected.size());
        EXPECT_EQ(p->EofRow(), expected.size());
        ASSERT_EQ(renumbered.size(), 1u) << "renumbered once, when the true numbers were learnt";
        // For g the end was placed at 1990 and is really 1000, a change of -990. For t the guess
        // was right, and the change of 0 is still reported.
        EXPECT_EQ(renumbered[0], expected.size() - placedEnd);
        EXPECT_EQ(p->Rows().Offset(), 0);
        // The list runs from the last row to the first, so its final entry is the first row of the
        // result.
        EXPECT_EQ(FirstId(*p), expected.last());
    }
}
