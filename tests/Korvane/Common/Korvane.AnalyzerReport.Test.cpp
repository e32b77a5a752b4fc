// The disk-space report without its window: the real sqlite3_analyzer run on
// generated files, its script loaded into a private in-memory connection
// under the authorizer, hostile and broken scripts, the chart's slices and
// their colours.
#include "Korvane.AnalyzerReport.h"

#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Columns of the hand-made space_used table. FillSpaceUsed sets only name, payload and depth; the
// others stay NULL.
const QString kColumns =
    u"name clob, tblname clob, is_index boolean, is_without_rowid boolean, nentry int, leaf_entries int,"
    u" depth int, payload int, ovfl_payload int, ovfl_cnt int, mx_payload int, int_pages int, leaf_pages int,"
    u" ovfl_pages int, int_unused int, leaf_unused int, ovfl_unused int, gap_cnt int, compressed_size int"_s;

// Fixture with two databases: Source is a real file to be measured, Memory the in-memory
// connection that receives the analyzer's table. Memory keeps a pointer to Source's driver, so
// Source has to be opened first and declared first; members are destroyed in reverse order, which
// ends Memory while the driver still exists.
class AnalyzerReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Source.Open();
        ASSERT_TRUE(Source.Driver.DriverLoaded());
        Memory.SetSQLite3Driver(&Source.Driver);
        Memory.SetFileName(u":memory:"_s);
        Memory.SetConnected(true);
        Analyzer = AnalyzerProgramPath();
    }
    // A file of Tables tables, each with an index and Rows rows of growing
    // text; each call adds tables to the same file.
    QString MakeFile(int tables, int rows)
    {
        // One transaction around the whole script spares a commit per statement. Numbering
        // continues from FTables, so a second MakeFile(2, 50) adds t2 and t3 instead of failing on
        // an existing t0.
        QString script = u"begin;"_s;
        for (int t = FTables; t < FTables + tables; ++t) {
            script += u"create table t%1(a integer primary key, b text); create index t%1_b on t%1(b);"_s.arg(t);
            // %1 is the row count, %2 the table number and %3 that number plus one; "%.*c" and "%
            // 500" are no markers for arg and pass through. SQLite's printf repeats the 'x' as
            // often as the precision says. In t0 row 1 gets 2 characters and row 499 gets 500,
            // then row 500 starts again at 1; in t1 the length grows by two per row.
            script += u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                      u" insert into t%2(b) select printf('%.*c', i * %3 % 500 + 1, 'x') from n;"_s.arg(rows)
                          .arg(t)
                          .arg(t + 1);
        }
        script += u"commit;"_s;
        FTables += tables;
        Source.Db.Execute(script);
        return Source.Db.FileName();
    }
    // A "space_used" of Count rows whose payload is 1000, 999 ...
    void FillSpaceUsed(int count)
    {
        // Dropping first lets one test call this repeatedly with different counts, as the chart
        // test does.
        Memory.Execute(u"drop table if exists space_used; create table space_used("_s + kColumns + u')');
        // Payloads fall by one per row, so obj0 is the largest and the order by payload is
        // unambiguous. Depth cycles through 0, 1, 2 and 3 and therefore has many ties.
        for (int i = 0; i < count; ++i)
            Memory.Execute(u"insert into space_used(name, payload, depth) values ('obj%1', %2, %3)"_s.arg(i)
                               .arg(1000 - i)
                               .arg(i % 4));
    }
    // Text that is no number gives 0, so a check that expects 0 here would not notice a wrong
    // query.
    qint64 Rows(const QString& sql) { return Memory.GetStringValue(sql).toLongLong(); }

    ZelTest::TTestDatabase Source;
    TDLSQLiteDatabase Memory;
    QString Analyzer;
    TAnalyzerRun Run;
    int FTables = 0;
};

} // namespace

TEST_F(AnalyzerReportTest, TheAnalyzerIsFoundOnThePathWhenNotBesideTheProgram)
{
    ASSERT_TRUE(QFileInfo(Analyzer).isFile()) << Analyzer.toStdString();
    EXPECT_EQ(QFileInfo(Analyzer).fileName(), u"sqlite3_analyzer"_s);
    EXPECT_NO_THROW(CheckAnalyzerInputs(Analyzer, MakeFile(1, 1)));
}

TEST_F(AnalyzerReportTest, MissingProgramOrFileIsReportedWithItsPath)
{
    const QString missing = Source.Path(u"gone.db"_s);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { CheckAnalyzerInputs(Analyzer, missing); }), u"File not found: "_s + missing);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { CheckAnalyzerInputs(Source.Path(u"nothere"_s), MakeFile(1, 1)); }),
              u"File not found: "_s + Source.Path(u"nothere"_s));
    // A folder is not a program.
    EXPECT_EQ(ZelTest::RaisedMessage([&] { CheckAnalyzerInputs(Source.Dir.path(), MakeFile(1, 1)); }),
              u"File not found: "_s + Source.Dir.path());
}

TEST_F(AnalyzerReportTest, ARealRunLoadsOneRowPerObjectOfTheFile)
{
    const QString file = MakeFile(3, 400);
    // Taken after MakeFile has committed, so any later difference comes from the measuring.
    const QByteArray before = ZelTest::ReadFile(file);
    const TAnalyzerMeasurement m = Run.Measure(Analyzer, file, Memory);
    ASSERT_FALSE(m.Stopped);
    ASSERT_TRUE(m.Load.Loaded) << m.Load.Error.toStdString() << m.Output.left(300).toStdString();
    EXPECT_TRUE(m.Output.contains(u"Disk-Space Utilization Report"_s));
    // sqlite_schema, three tables and their three indexes.
    EXPECT_EQ(Rows(u"select count(*) from space_used"_s), 7);
    EXPECT_EQ(Rows(u"select count(*) from space_used where is_index"_s), 3);
    // A rowid table keeps one leaf entry per row, so this equals the 400 rows inserted.
    EXPECT_EQ(Rows(u"select leaf_entries from space_used where name = 't1'"_s), 400);
    // The pages the report counts are the file's pages.
    EXPECT_EQ(Rows(u"select sum(int_pages + leaf_pages + ovfl_pages) from space_used"_s), Source.Db.PageCount());
    EXPECT_FALSE(Memory.InTransaction());
    // Measuring only reads the file.
    EXPECT_EQ(ZelTest::ReadFile(file), before);
}

TEST_F(AnalyzerReportTest, AFileThatIsNotADatabaseGivesTheProgramsTextAndNoTable)
{
    const QString file = Source.Path(u"notes.txt"_s);
    ZelTest::WriteFile(file, "hello\n");
    const TAnalyzerMeasurement m = Run.Measure(Analyzer, file, Memory);
    EXPECT_FALSE(m.Load.Loaded);
    // The two texts have separate places: Load.Error holds the fixed message of the loader, Output
    // what the program itself printed.
    EXPECT_EQ(m.Load.Error, u"the analyzer did not return a script that could be run"_s);
    EXPECT_TRUE(m.Output.contains(u"Empty or malformed database"_s)) << m.Output.toStdString();
    EXPECT_FALSE(Memory.TableExists(u"space_used"_s));
}

TEST_F(AnalyzerReportTest, StopBeforeTheEndLoadsNothing)
{
    // These three rows are the witness: were the stopped run to load anything, the count would
    // change.
    FillSpaceUsed(3);
    // Stop comes before Measure, so the request has to be remembered rather than only end a
    // running program. It stays in force until Reset; without that call the second Measure would
    // stop as well.
    Run.Stop();
    const TAnalyzerMeasurement m = Run.Measure(Analyzer, MakeFile(2, 50), Memory);
    EXPECT_TRUE(m.Stopped);
    EXPECT_FALSE(m.Load.Loaded);
    // The previous table is left alone, the window shows "Stopped." instead.
    EXPECT_EQ(Rows(u"select count(*) from space_used"_s), 3);
    Run.Reset();
    EXPECT_TRUE(Run.Measure(Analyzer, MakeFile(2, 50), Memory).Load.Loaded);
}

TEST_F(AnalyzerReportTest, AWindowGoneBeforeTheEndLoadsNothing)
{
    // The callback answers whether the result is still wanted. The program has run by then, as the
    // output shows, but false keeps its script from being loaded. This is not reported as Stopped,
    // which is kept for Stop.
    const TAnalyzerMeasurement m = Run.Measure(Analyzer, MakeFile(1, 10), Memory, [] { return false; });
    EXPECT_FALSE(m.Stopped);
    EXPECT_FALSE(m.Output.isEmpty());
    EXPECT_FALSE(m.Load.Loaded);
    EXPECT_FALSE(Memory.TableExists(u"space_used"_s));
}

TEST_F(AnalyzerReportTest, AScriptMayOnlyCreateFillAndDropTablesOfMain)
{
    const QString other = Source.Path(u"other.db"_s);
    const struct
    {
        QString Script;
        QString Forbidden;
    } cases[] = {
        {u"attach '%1' as x; create table x.space_used(name);"_s.arg(other), u"attach"_s},
        {u"create table space_used(name); pragma writable_schema = 1;"_s, u"pragma"_s},
        {u"create temp table space_used(name);"_s, u"temp table"_s},
        {u"create table space_used(name); create trigger tr after insert on space_used begin select 1; end;"_s,
         u"trigger"_s},
        {u"create table space_used(name); create view v as select 1;"_s, u"view"_s},
        {u"create table space_used(name); insert into space_used values (load_extension('x'));"_s, u"function"_s},
        {u"vacuum into '%1';"_s.arg(other), u"vacuum"_s},
        {u"begin; create table space_used(name); insert into space_used values ('a'); detach main; commit;"_s,
         u"detach half way"_s},
    };
    // Each script breaks one rule, several of them after a valid create table, so a refusal has to
    // come from the statement named in Forbidden. The last one is refused inside an open
    // transaction, which the loader must close itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Forbidden.toStdString());
        const TAnalyzerLoad load = LoadAnalyzerScript(Memory, c.Script);
        EXPECT_FALSE(load.Loaded);
        EXPECT_TRUE(load.Error.startsWith(u"ESQLiteException: "_s)) << load.Error.toStdString();
        EXPECT_FALSE(Memory.InTransaction());
        // Neither attach nor vacuum into may have got as far as creating the file.
        EXPECT_FALSE(QFileInfo::exists(other));
        // Scripts without a begin may already have created the table before the refused statement;
        // dropping it keeps the cases independent.
        Memory.Execute(u"drop table if exists space_used"_s);
    }
    // What the analyser itself writes passes.
    const TAnalyzerLoad good = LoadAnalyzerScript(
        Memory, u"/* report */ BEGIN; CREATE TABLE space_used(name clob, payload int);"
                u" INSERT INTO space_used VALUES('it''s', 5); COMMIT;"_s);
    EXPECT_TRUE(good.Loaded) << good.Error.toStdString();
    // The doubled quote in the script is SQL's escape, so the stored name has a single one.
    EXPECT_EQ(Memory.GetStringValue(u"select name from space_used"_s), u"it's"_s);
}

TEST_F(AnalyzerReportTest, AScriptFailingHalfWayLeavesNoTableAndNoOpenTransaction)
{
    // The second insert supplies one value for two columns, which SQLite rejects. By then the
    // table and its first row exist inside the transaction, so only a rollback can remove them.
    const TAnalyzerLoad load = LoadAnalyzerScript(
        Memory, u"BEGIN; CREATE TABLE space_used(name, payload); INSERT INTO space_used VALUES('a', 1);"
                u" INSERT INTO space_used VALUES('b'); COMMIT;"_s);
    EXPECT_FALSE(load.Loaded);
    EXPECT_TRUE(load.Error.contains(u"values"_s, Qt::CaseInsensitive)) << load.Error.toStdString();
    EXPECT_FALSE(Memory.InTransaction());
    EXPECT_FALSE(Memory.TableExists(u"space_used"_s));
    // A script that runs but makes no report table is no report either.
    EXPECT_EQ(LoadAnalyzerScript(Memory, u"BEGIN; COMMIT;"_s).Error,
              u"the analyzer did not return a script that could be run"_s);
}

TEST_F(AnalyzerReportTest, ChartSlicesAreTheTopTwentyAndTheRest)
{
    const struct
    {
        int Objects;
        int Slices;
        QString Last;
    } cases[] = {{5, 5, u"obj4"_s}, {20, 20, u"obj19"_s}, {21, 21, u"Everything else (1 objects)"_s},
                 {25, 21, u"Everything else (5 objects)"_s}};
    // The counts surround the limit of twenty: 20 objects need no remainder slice, 21 give one
    // that stands for a single object, and 25 one that stands for five.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Objects);
        FillSpaceUsed(c.Objects);
        const std::vector<TChartSlice> slices = AnalyzerChartSlices(Memory, u"payload"_s);
        ASSERT_EQ(int(slices.size()), c.Slices);
        EXPECT_EQ(slices.front().Name, u"obj0"_s);
        EXPECT_EQ(slices.front().Value, 1000);
        EXPECT_EQ(slices.back().Name, c.Last);
        const double total = std::accumulate(slices.begin(), slices.end(), 0.0,
                                             [](double sum, const TChartSlice& s) { return sum + s.Value; });
        // The slices must add up to the whole column. Exact comparison of doubles works because
        // the values are small whole numbers.
        EXPECT_EQ(total, double(Rows(u"select sum(payload) from space_used"_s)));
    }
    // 25 objects: the rest holds obj20 .. obj24.
    EXPECT_EQ(AnalyzerChartSlices(Memory, u"payload"_s).back().Value, 980 + 979 + 978 + 977 + 976);
    // Another column orders by its own values.
    const std::vector<TChartSlice> depth = AnalyzerChartSlices(Memory, u"depth"_s, 3);
    // Three named slices and the remainder. With 25 objects, depth 3 occurs six times (obj3, obj7
    // up to obj23), so all three named slices have the value 3 and 25 - 3 = 22 objects are left.
    // Which of the tied objects are named is not checked.
    ASSERT_EQ(depth.size(), 4u);
    EXPECT_EQ(depth[0].Value, 3);
    EXPECT_EQ(depth[3].Name, u"Everything else (22 objects)"_s);
}

TEST_F(AnalyzerReportTest, ChartQueriesFailOnAMissingTableOrAColumnNotOffered)
{
    // A fresh fixture has no space_used yet, so this call fails on the table and not on the
    // column.
    EXPECT_THROW(AnalyzerChartSlices(Memory, u"payload"_s), Exception);
    FillSpaceUsed(2);
    // The column name must be one of those offered: name and tblname exist in the table but hold
    // text, and the middle one would end a bracketed identifier and add a statement of its own.
    for (const QString& column : {u"name"_s, u"payload]; drop table space_used; --"_s, u"tblname"_s})
        EXPECT_THROW(AnalyzerChartSlices(Memory, column), Exception) << column.toStdString();
    EXPECT_TRUE(Memory.TableExists(u"space_used"_s));
    EXPECT_EQ(AnalyzerChartColumns().size(), 16);
    EXPECT_EQ(AnalyzerChartColumns()[kAnalyzerFirstChartColumn + 1], u"payload"_s);
}

TEST(AnalyzerSliceColours, OneBrightChannelTurningRedGreenBlueAndTheSameForTheSameCount)
{
    for (int count : {1, 3, 21}) {
        SCOPED_TRACE(count);
        const std::vector<TSliceColour> colours = SliceColours(count);
        ASSERT_EQ(int(colours.size()), count);
        EXPECT_EQ(SliceColours(count), colours);
        for (int i = 0; i < count; ++i) {
            const TSliceColour& c = colours[i];
            // The bright channel follows the index: slice 0 is red, 1 green, 2 blue, and slice 3
            // is red again. The other two channels together stay below 256.
            const int bright = i % 3 == 0 ? c.Red : i % 3 == 1 ? c.Green : c.Blue;
            const int dimSum = c.Red + c.Green + c.Blue - bright;
            EXPECT_GE(bright, 192);
            EXPECT_LT(bright, 256);
            EXPECT_LT(dimSum, 256);
        }
    }
    // The generator: seed := seed * 134775813 + 1 (mod 2^32), a draw below n
    // is (seed * n) >> 32; worked out by hand for seeds 3142 and 3144.
    EXPECT_EQ(SliceColours(1)[0], (TSliceColour{230, 122, 108}));
    EXPECT_EQ(SliceColours(3), (std::vector<TSliceColour>{{234, 81, 65}, {113, 214, 122}, {47, 101, 194}}));
    // The colours depend on the number of slices, so the first colour of four slices differs from
    // the first of three.
    EXPECT_NE(SliceColours(4)[0], SliceColours(3)[0]);
}
