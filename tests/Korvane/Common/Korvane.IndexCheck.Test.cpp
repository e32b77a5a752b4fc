// The index check on small databases whose indexes are put out of step with
// their tables through writable_schema (the index is hidden from the engine
// while rows change, then put back): row identities, tables without row
// ids, partial and expression indexes, the limits, the reasons an index is
// not checked, progress and cancelling.
#include "Korvane.IndexCheck.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Each test fills a fresh database in T, changes rows behind an index where it needs a difference,
// and compares the lines from Run with the full expected list, so an extra problem fails it as
// surely as a missing one.
class IndexCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quote pair is shared by the whole process, so the old one is kept for TearDown.
        // Expected object names such as [main].[ib] depend on the square brackets set here.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
        T.Open();
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }
    void Exec(const QString& sql) { T.Db.Execute(sql); }
    // The index keeps the entries it had before the change. A row deleted this way therefore shows
    // up as missing from the table, an inserted row as missing from the index, and an updated row
    // can give both.
    void BehindTheIndex(const QString& index, const QString& change)
    {
        ZelTest::TDamagedFile::ChangeBehindIndex(T.Db, index, change);
    }

    // Kind|table|index|detail, one line per problem.
    QStringList Run(TIndexChecker& checker)
    {
        // Execute starts from an empty problem list, so one checker can be run again with other
        // limits.
        checker.Execute();
        QStringList lines;
        for (const auto& p : checker.Problems()) {
            // The texts are picked by the numeric value of Kind(), so their order must follow that
            // enumeration, and a new kind needs its own text here.
            static const char* const kinds[] = {"missing from table", "missing from index", "not checked"};
            lines << u"%1|%2|%3|%4"_s.arg(QString::fromLatin1(kinds[p->Kind()]), p->TableName(), p->IndexName(),
                                          p->Detail());
            // The database name is checked here because it is not part of the returned line; the
            // tests of this fixture work on main only.
            EXPECT_EQ(p->DatabaseName(), u"main"_s);
        }
        return lines;
    }

    ZelTest::TTestDatabase T;
    QString FOldPair;
};

} // namespace

TEST_F(IndexCheckTest, ConsistentIndexesOfEveryKindGiveNoProblems)
{
    Exec(u"create table t(id integer primary key, a, b text, c);"
         u" create index ia on t(a); create unique index ib on t(b collate nocase desc);"
         u" create index ip on t(a) where a > 5;"
         u" create table w(k text primary key, v) without rowid; create index wv on w(v);"
         u" create table n(x text primary key, y unique);"
         u" create virtual table f using fts5(z)"_s);
    // The partial index ip holds just the 15 rows with a from 6 to 20. The values B1 to B20 stay
    // distinct without regard to letter case, as the unique index ib demands.
    for (int i = 1; i <= 20; ++i)
        Exec(u"insert into t(a, b, c) values (%1, 'B%1', %1); insert into w values ('k%1', %1);"
             u" insert into n values ('x%1', %1)"_s.arg(i));
    TIndexChecker checker(&T.Db);
    QStringList objects;
    checker.OnProgress = [&](TIndexChecker*, const QString& object, int position, int total, bool&) {
        objects << u"%1 %2/%3"_s.arg(object).arg(position).arg(total);
    };
    EXPECT_EQ(Run(checker), QStringList());
    // w's own key index is reached and passed over without a problem; the
    // virtual table is left out, its shadow tables are ordinary tables
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const QString& o) {
        // The space at the end closes the object name, so an index whose name merely begins the
        // same way would not count.
        return o.startsWith(u"[main].[sqlite_autoindex_w_1] "_s);
    }));
    // the last index reached is the last one counted
    ASSERT_FALSE(objects.isEmpty());
    // A report such as "[main].[x] 7/7" is cut after the space and then at the slash, and both
    // halves must be equal. This relies on object names without spaces.
    EXPECT_EQ(objects.last().section(u' ', 1).section(u'/', 0, 0), objects.last().section(u'/', 1));
}

TEST_F(IndexCheckTest, WithoutIndexesThereIsNothingToCount)
{
    Exec(u"create table t(a, b)"_s);
    TIndexChecker checker(&T.Db);
    int calls = 0;
    checker.OnProgress = [&](TIndexChecker*, const QString&, int, int, bool&) { ++calls; };
    EXPECT_EQ(Run(checker), QStringList());
    // The handler is not called even once, so a caller cannot count on a progress report from
    // every run.
    EXPECT_EQ(calls, 0);
}

TEST_F(IndexCheckTest, EntriesAndRowsOutOfStepAreReportedByRowId)
{
    Exec(u"create table t(id integer primary key, a); create index ia on t(a)"_s);
    for (int i = 1; i <= 10; ++i)
        Exec(u"insert into t(a) values (%1)"_s.arg(i * 10));
    // Row 3 held the value 30, and its entry stays behind in ia without a row. Row 11 exists in
    // the table but has no entry.
    BehindTheIndex(u"ia"_s, u"delete from t where id = 3; insert into t(id, a) values (11, 110)"_s);
    TIndexChecker checker(&T.Db);
    // Entries without a row are listed before rows without an entry.
    EXPECT_EQ(Run(checker), (QStringList{u"missing from table|t|ia|rowid = 3"_s, u"missing from index|t|ia|rowid = 11"_s}));
}

TEST_F(IndexCheckTest, TheRowIdTakesTheFirstNameNoColumnHas)
{
    // SQLite knows the row id as rowid, _rowid_ and oid, but a declared column of such a name
    // hides that meaning. In each case the row with a = 2 is inserted second, so its row id is 2
    // whatever name is used.
    const struct { QString table, detail; } cases[] = {
        {u"create table t(a)"_s, u"rowid = 2"_s},
        {u"create table t(rowid text, a)"_s, u"_rowid_ = 2"_s},
        {u"create table t(rowid, _rowid_, a)"_s, u"oid = 2"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        // Opening again gives an empty database; otherwise the next case could not create its own
        // table t.
        T.Open();
        Exec(c.table + u"; create index ia on t(a); insert into t(a) values (1), (2), (3)"_s);
        BehindTheIndex(u"ia"_s, u"delete from t where a = 2"_s);
        TIndexChecker checker(&T.Db);
        EXPECT_EQ(Run(checker), QStringList{u"missing from table|t|ia|"_s + c.detail});
    }
    T.Open();
    // With all three names taken by columns there is no way left to ask for the row id, so the
    // index is reported as not checked instead of being compared by a wrong column.
    Exec(u"create table t(rowid, _rowid_, oid, a); create index ia on t(a)"_s);
    TIndexChecker checker(&T.Db);
    EXPECT_EQ(Run(checker), QStringList{u"not checked|t|ia|The table declares columns called rowid, _rowid_ and oid, "
                                        u"so its row identity cannot be named in SQL."_s});
}

TEST_F(IndexCheckTest, ATableWithoutRowIdsIsIdentifiedByItsPrimaryKey)
{
    Exec(u"create table w(k1 text, k2 int, v, primary key(k1, k2)) without rowid; create index wv on w(v);"
         u" insert into w values ('a', 1, 10), ('b', 2, 20)"_s);
    BehindTheIndex(u"wv"_s, u"insert into w values ('c', 3, 30)"_s);
    TIndexChecker checker(&T.Db);
    // The detail names every primary key column in key order, because a single one of them need
    // not be unique in a composite key.
    EXPECT_EQ(Run(checker), QStringList{u"missing from index|w|wv|k1 = c, k2 = 3"_s});
}

TEST_F(IndexCheckTest, APartialIndexComparesOnlyTheRowsItCovers)
{
    Exec(u"create table t(id integer primary key, a, b); create index ip on t(a) where a > 5;"
         u" insert into t(a) values (1), (6)"_s);
    // Row 10 has a = 2 and fails the index's condition a > 5, so its absence from ip is correct.
    // Row 11 has a = 7 and belongs there.
    BehindTheIndex(u"ip"_s, u"insert into t(id, a) values (10, 2), (11, 7)"_s);
    TIndexChecker checker(&T.Db);
    EXPECT_EQ(Run(checker), QStringList{u"missing from index|t|ip|rowid = 11"_s});
}

TEST_F(IndexCheckTest, AnExpressionIndexSelectsItsExpressions)
{
    Exec(u"create table t(id integer primary key, b text); create index ie on t(lower(b), length(b));"
         u" insert into t(b) values ('Alpha'), ('Beta')"_s);
    // The index still holds ('beta', 4) for row 2 while the table now yields ('gamma', 5). The one
    // update therefore gives two problems with the same row id.
    BehindTheIndex(u"ie"_s, u"update t set b = 'Gamma' where id = 2"_s);
    TIndexChecker checker(&T.Db);
    // Whether the engine reads an index on expressions alone depends on the
    // library (3.40 does not); the checker's query is the one asked here.
    const IRecordSetPtr plan = T.Db.GetRecordSet(
        u"explain query plan select rowid, (lower(b)), (length(b)) from [main].[t] indexed by [ie]"_s);
    // The last column of the plan holds its description. COVERING INDEX in it means that the
    // values come from the index alone, which a comparison with the table needs.
    if (plan->GetValue(0, plan->GetNames().size() - 1).contains(u"COVERING INDEX"_s))
        EXPECT_EQ(Run(checker), (QStringList{u"missing from table|t|ie|rowid = 2"_s, u"missing from index|t|ie|rowid = 2"_s}));
    else
        EXPECT_EQ(Run(checker), QStringList{u"not checked|t|ie|The engine will not read this index without also "
                                            u"reading the table, so comparing the two would prove nothing."_s});
}

TEST_F(IndexCheckTest, TheExpressionsOfTheIndexMustMatchItsStatement)
{
    Exec(u"create table t(id integer primary key, b text); create index ie on t(lower(b))"_s);
    // the stored statement no longer says what the index holds
    Exec(u"pragma writable_schema = on; update sqlite_master set sql = 'CREATE INDEX ie ON t(b)' where name = 'ie';"
         u" pragma writable_schema = off"_s);
    TIndexChecker checker(&T.Db);
    // The open connection still knows ie as an index on lower(b), one expression, while the stored
    // text now names the plain column b and gives none. The counts 1 and 0 differ, so no query can
    // be built from the text.
    EXPECT_EQ(Run(checker), QStringList{u"not checked|t|ie|The index uses 1 expression column(s), but its CREATE "
                                        u"INDEX statement yields 0."_s});
}

TEST_F(IndexCheckTest, IndexesTheEngineCannotCompareAreNotCheckedWithTheirReason)
{
    // the partial WHERE reads a column the index does not hold: the plan reads the table too
    Exec(u"create table t(id integer primary key, a, b); create index ip on t(a) where b > 0"_s);
    // The table is empty, so it is the query plan and not any row that decides this result.
    TIndexChecker checker(&T.Db);
    EXPECT_EQ(Run(checker), QStringList{u"not checked|t|ip|The engine will not read this index without also reading "
                                        u"the table, so comparing the two would prove nothing."_s});
}

TEST_F(IndexCheckTest, OnlyTheFirstDifferencesOfAnIndexAreListed)
{
    Exec(u"create table t(id integer primary key, a); create index ia on t(a)"_s);
    // The recursive query counts from 1 to 150 and gives the rows exactly these ids, which makes
    // the listed row ids predictable.
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 150)"
         u" insert into t(id, a) select i, i from n"_s);
    BehindTheIndex(u"ia"_s, u"delete from t"_s);
    TIndexChecker checker(&T.Db);
    const QStringList lines = Run(checker);
    // Of the 150 leftover entries 100 are listed, and one closing line says that there are more,
    // which makes 101.
    ASSERT_EQ(lines.size(), 101);
    EXPECT_EQ(lines[0], u"missing from table|t|ia|rowid = 1"_s);
    EXPECT_EQ(lines[99], u"missing from table|t|ia|rowid = 100"_s);
    EXPECT_EQ(lines[100], u"missing from table|t|ia|... and more; only the first 100 are listed for this index."_s);

    // The limit applies to the next run: three entries and the closing line make four. Problems
    // kept from the first run would raise that count.
    checker.SetMaxProblemsPerIndex(3);
    const QStringList few = Run(checker);
    ASSERT_EQ(few.size(), 4);
    EXPECT_EQ(few[3], u"missing from table|t|ia|... and more; only the first 3 are listed for this index."_s);
}

TEST_F(IndexCheckTest, TheIndexesOfATableAboveTheRowLimitAreLeftUnchecked)
{
    Exec(u"create table t(id integer primary key, a, b); create index ia on t(a); create index ib on t(b)"_s);
    // 1001 rows are one more than the limit of 1000 set below.
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 1001)"
         u" insert into t(a, b) select i, i from n"_s);
    TIndexChecker checker(&T.Db);
    checker.SetMaxTableRows(1000);
    const QString reason = u"The table holds 1,001 rows; this check reads at most 1,000 in one pass. "
                           u"Its indexes were left unchecked."_s;
    // index_list names the newest index first
    EXPECT_EQ(Run(checker), (QStringList{u"not checked|t|ib|"_s + reason, u"not checked|t|ia|"_s + reason}));
    // Zero means no limit, not a limit of no rows, so both indexes are compared and found in step.
    checker.SetMaxTableRows(0);
    EXPECT_EQ(Run(checker), QStringList());
    // The limit itself is still allowed: 1001 rows with a limit of 1001 are checked.
    checker.SetMaxTableRows(1001);
    EXPECT_EQ(Run(checker), QStringList());
}

TEST_F(IndexCheckTest, CancellingBeforeTheFirstIndexStopsAtOnce)
{
    Exec(u"create table t(a, b); create index ia on t(a); create index ib on t(b)"_s);
    TIndexChecker checker(&T.Db);
    int calls = 0;
    checker.OnProgress = [&](TIndexChecker*, const QString&, int, int, bool& cancel) {
        ++calls;
        cancel = true;
    };
    // A cancel at the first report leaves no entry at all, not even a not-checked one, because no
    // comparison had begun.
    EXPECT_EQ(Run(checker), QStringList());
    // The second index is not announced any more.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(checker.Cancelled());
}

TEST_F(IndexCheckTest, CancellingDuringAComparisonEndsItAsTheLastNotCheckedIndex)
{
    Exec(u"create table t(id integer primary key, a); create index ia on t(a); create index ib on t(id, a)"_s);
    // The many rows keep the comparison running long enough for the engine's progress callback to
    // come several times within one index.
    Exec(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000)"
         u" insert into t(a) select i % 977 from n"_s);
    int previousCalls = 0;
    // This handler is set before the checker runs and always asks to continue, so the interruption
    // can only come from the checker's own cancel flag.
    T.Db.OnProgress = [&](QObject*, bool& doContinue) {
        ++previousCalls;
        doContinue = true;
    };
    TIndexChecker checker(&T.Db);
    QStringList reports;
    checker.OnProgress = [&](TIndexChecker*, const QString& object, int position, int total, bool& cancel) {
        reports << u"%1 %2/%3"_s.arg(object).arg(position).arg(total);
        cancel = reports.size() == 3;   // the second repetition while ib's queries run (ib comes first)
    };
    const QStringList lines = Run(checker);
    EXPECT_TRUE(checker.Cancelled());
    // Only ib is listed; ia, which would have come next, is dropped without a not-checked line of
    // its own.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"not checked|t|ib|interrupted"_s)) << lines[0].toStdString();
    // Reports repeated during a query keep the same object and position, so the count does not
    // move until the next index.
    EXPECT_EQ(reports, (QStringList{u"[main].[ib] 1/2"_s, u"[main].[ib] 1/2"_s, u"[main].[ib] 1/2"_s}));
    // the handler that was there was called along and is back afterwards
    EXPECT_GT(previousCalls, 0);
    const int before = previousCalls;
    // This query scans enough rows to trigger the progress callback again, which shows that the
    // old handler is still connected.
    T.Db.GetRecordSet(u"select count(*) from t where a > 5"_s);
    EXPECT_GT(previousCalls, before);
}
