// Cell texts and text renderings of real query results.
#include "Korvane.DataTools.h"

#include "Zel.Data.DB.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test a database of its own and one query to read it with. Render collects the lines
// of a result as a table or as records, and keeps the progress messages in FProgress.
class DataToolsTest : public ::testing::Test
{
protected:
    // Can be called again in a test to go on with another SQLite library; FDb and the other
    // references keep naming the same members of FFile.
    void Open(const QString& library)
    {
        FFile.Open(library);
    }
    void SetUp() override { Open(QString::fromLatin1(kSystemSQLiteLibrary)); }

    // There is a single query object. A second call ends the result of the first, so a reference
    // from an earlier call then shows the new result.
    TDLQuery& Query(const QString& sql)
    {
        FQuery.Close();
        FQuery.SetDatabase(&FDb);
        FQuery.SetSQLText(sql);
        FQuery.Open();
        return FQuery;
    }
    // Progress is cleared first, so FProgress holds the messages of the latest rendering only. The
    // default limit is 1048576 bytes, far more than the small tables here need.
    QStringList Render(const QString& sql, bool asRecords, std::int64_t limit = 1 << 20)
    {
        QStringList lines;
        FProgress.clear();
        DataSetToText(&Query(sql), lines, limit, [this](const QString& t) { FProgress.append(t); }, asRecords);
        return lines;
    }

    // Comes before the references bound to its members. FQuery is declared after it and so is
    // destroyed while the database still exists.
    ZelTest::TTestDatabase FFile;
    TDLSQLiteDatabase& FDb = FFile.Db;
    TSQLite3Driver& FDriver = FFile.Driver;
    QTemporaryDir& FDir = FFile.Dir;
    TDLQuery FQuery;
    QStringList FProgress;
};

} // namespace

// A column is as wide as its longest text or heading and is followed by one blank. With 'bcd' and
// 123 both columns are three wide, so 'a' is filled up on the right and 5 on the left, and the
// heading n moves right with its numbers.
TEST_F(DataToolsTest, TablePadsColumnsAndRightAlignsNumbers)
{
    FDb.Execute(u"create table t (id integer primary key, x text, n integer)"_s);
    FDb.Execute(u"insert into t (x, n) values ('a', 5), ('bcd', 123)"_s);
    EXPECT_EQ(Render(u"select x from t order by id"_s, false), (QStringList{u"x   "_s, u"--- "_s, u"a   "_s, u"bcd "_s}));
    EXPECT_EQ(Render(u"select x, n from t order by id"_s, false),
        (QStringList{u"x     n "_s, u"--- --- "_s, u"a     5 "_s, u"bcd 123 "_s}));
    EXPECT_EQ(FProgress, (QStringList{u"Generating 0 records..."_s, u"Generated 2 records..."_s}));
    // Reading all the records leaves the cursor on the first one and the controls enabled again.
    EXPECT_EQ(FQuery.RecNo(), 1);
    EXPECT_FALSE(FQuery.ControlsDisabled());
}

TEST_F(DataToolsTest, CellTextsOfNullsTextsAndBlobs)
{
    FDb.Execute(u"create table t (id integer primary key, v blob)"_s);
    // The kind is told from the first bytes of the value, not from the column. x'1F8B' counts as
    // GZIP, while x'1F' alone is too short for that and stays a plain blob. NULL and a blob of 0
    // bytes have different texts.
    FDb.Execute(u"insert into t (v) values (null), (x'1F8B'), (x''), (cast('%PDF-1.4' as blob)), "
                "(x'504B0304'), (x'53514C69746520666F726D6174203300'), (cast('{\\rtf1' as blob)), "
                "(cast('ID3x' as blob)), (x'1F'), (x'0102')"_s);
    const QStringList expected{u"(null)"_s, u"(GZIP, 2 bytes)"_s, u"(blob, 0 bytes)"_s, u"(PDF, 8 bytes)"_s,
        u"(ZIP, 4 bytes)"_s, u"(SQLite database, 16 bytes)"_s, u"(RTF, 6 bytes)"_s, u"(MP3, 4 bytes)"_s,
        u"(blob, 1 bytes)"_s, u"(blob, 2 bytes)"_s};
    TDLQuery& q = Query(u"select v from t order by id"_s);
    QStringList texts;
    for (; !q.Eof(); q.Next())
        texts.append(DataCellText(q.Fields()[0], 0));
    EXPECT_EQ(texts, expected);
    // With false neither the kind nor the size is told, although the same two bytes gave GZIP
    // above.
    EXPECT_EQ(BlobSummaryText(QByteArray("\x1F\x8B", 2), false), u"(blob)"_s);
    EXPECT_EQ(GetBlobKind(QByteArray()), u""_s);
}

TEST_F(DataToolsTest, OneLineCellsStopAtSixtyCharacters)
{
    FDb.Execute(u"create table t (v text)"_s);
    FDb.Execute(u"insert into t values (?)"_s, QVariantList{QString(70, u'w')});
    TDLQuery& q = Query(u"select v from t"_s);
    const QString one = DataCellText(q.Fields()[0], 0);
    // The dots are part of the sixty characters: 57 letters remain of the 70.
    EXPECT_EQ(one.size(), 60);
    EXPECT_TRUE(one.endsWith(u"..."_s));
    // With 1 as the second argument the text comes back whole; the cut belongs to the one-line
    // form asked for with 0.
    EXPECT_EQ(DataCellText(q.Fields()[0], 1), QString(70, u'w'));
    // Blanks at both ends go, and a run of blanks and control characters inside becomes one blank.
    // Here the five characters between the words, CR, LF, tab and two blanks, shrink to a single
    // one.
    EXPECT_EQ(DataCellText(Query(u"select ' one' || char(13) || char(10) || char(9) || '  two '"_s).Fields()[0], 0),
        u"one two"_s);
}

// Values start two places after the longest field name. That name has four letters here, so
// further lines are indented by six. An empty line inside a value stays empty and gets no indent.
// The heading is filled with dashes up to 60 characters.
TEST_F(DataToolsTest, RecordsPutLabelsBeforeAndIndentFurtherLines)
{
    FDb.Execute(u"create table t (id integer primary key, name text, v)"_s);
    FDb.Execute(u"insert into t (name, v) values ('l1' || char(10) || char(10) || 'l3', null)"_s);
    const QStringList lines = Render(u"select id, name, v from t"_s, true);
    const QStringList expected{u"-[ 1 ]"_s + QString(54, u'-'), u"id    1"_s, u"name  l1"_s, u""_s, u"      l3"_s,
        u"v     (null)"_s};
    EXPECT_EQ(lines, expected);
    // The record form needs no widths of values and so has no separate pass to announce; it
    // reports only the final count.
    EXPECT_EQ(FProgress, QStringList{u"Generated 1 records..."_s});
}

TEST_F(DataToolsTest, MemoryLimitStopsAfterTheRecordThatCrossedIt)
{
    FDb.Execute(u"create table t (id integer primary key, v text)"_s);
    FDb.Execute(u"insert into t (v) values (''), ('a'), ('b')"_s);
    const QString message = u"Could not load all records: memory limit of 0 bytes reached."_s;
    // The table counts cell texts: the empty first record stays under the limit.
    QStringList table = Render(u"select v from t order by id"_s, false, 0);
    // The letter a is the first text to go over 0 bytes. Its record is still written, b is not,
    // and two empty lines set the message apart.
    EXPECT_EQ(table, (QStringList{u"v "_s, u"- "_s, u"  "_s, u"a "_s, u""_s, u""_s, message}));
    QStringList records = Render(u"select v from t order by id"_s, true, 0);
    // The record form stops one record earlier, although its first value is empty as well: more
    // than the cell texts counts there. The label of an empty value has no blanks after it.
    EXPECT_EQ(records, (QStringList{u"-[ 1 ]"_s + QString(54, u'-'), u"v"_s, u""_s, u""_s, message}));
    // Stopping early must restore the cursor and the controls just as a complete run does.
    EXPECT_EQ(FQuery.RecNo(), 1);
    EXPECT_FALSE(FQuery.ControlsDisabled());
}

// The table form passes over the records twice, and each pass reports at 314 and 628. With 630
// records the final count differs from the last multiple, so it can be told from a regular report.
TEST_F(DataToolsTest, ProgressEvery314Records)
{
    FDb.Execute(u"create table t (v integer)"_s);
    FDb.Execute(u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 630) "
                "insert into t select i from c"_s);
    Render(u"select v from t"_s, false);
    EXPECT_EQ(FProgress, (QStringList{u"Scanning 314 records..."_s, u"Scanning 628 records..."_s,
        u"Generating 0 records..."_s, u"Generating 314 records..."_s, u"Generating 628 records..."_s,
        u"Generated 630 records..."_s}));
}

TEST_F(DataToolsTest, MissingOrClosedDataSetGivesNoText)
{
    QStringList lines{u"old"_s};
    // The list is emptied even when there is nothing to read, so the caller never keeps lines of
    // an earlier result. The progress callback may be an empty function.
    DataSetToText(nullptr, lines, 100, {}, false);
    EXPECT_TRUE(lines.isEmpty());
    lines.append(u"old"_s);
    // This query was never opened and has no database set, which counts as a closed data set.
    DataSetToText(&FQuery, lines, 100, {}, true);
    EXPECT_TRUE(lines.isEmpty());
}

// Arguments are column, then row. The number of columns is fixed by the constructor, while rows
// are added by writing; reading past the last row adds none and raises.
TEST(DataSetData, WritesGrowRowsAndBadIndexesAreAssertions)
{
    TDataSetData data(2);
    data.SetValues(1, 2, u"x"_s);
    EXPECT_EQ(data.RowCount(), 3);
    EXPECT_EQ(data.GetValues(0, 1), u""_s);
    EXPECT_EQ(data.GetValues(1, 2), u"x"_s);
    // Only the assertion type is caught. Another exception leaves the lambda and fails the test,
    // and a call that raises nothing gives a text without the unit's name.
    const auto message = [](auto&& f) {
        try {
            f();
        } catch (const EAssertionFailed& e) {
            return e.Message();
        }
        return u"<none>"_s;
    };
    // With two columns and three rows, column 2 and row 3 are the first indexes out of range. The
    // last call passes three cells for two columns.
    for (auto f : std::initializer_list<std::function<void()>>{[&] { data.GetValues(2, 0); },
             [&] { data.GetValues(0, 3); }, [&] { data.GetValues(-1, 0); }, [&] { data.SetValues(2, 0, {}); },
             [&] { data.SetValues(0, -1, {}); }, [&] { data.SetRow(-1, {}); },
             [&] { data.SetRow(0, {u"a"_s, u"b"_s, u"c"_s}); }})
        EXPECT_TRUE(message(f).contains(u"Korvane.DataTools"_s));
    // a whole row leaves what writing its cells one by one leaves
    data.SetRow(5, {u"a"_s});
    // Row 2 held x in its second column, so this also shows that SetRow overwrites. It lies below
    // the last row, 5, and must not shorten the data.
    data.SetRow(2, {u"p"_s, u"q"_s});
    EXPECT_EQ(data.RowCount(), 6);
    // Row 4 was never written: it came into being when row 5 was, and reads as empty texts.
    EXPECT_EQ(data.GetValues(0, 4), u""_s);
    EXPECT_EQ(data.GetValues(1, 4), u""_s);
    EXPECT_EQ(data.GetValues(0, 5), u"a"_s);
    // A row with fewer cells than there are columns leaves the rest empty.
    EXPECT_EQ(data.GetValues(1, 5), u""_s);
    EXPECT_EQ(data.GetValues(0, 2), u"p"_s);
    EXPECT_EQ(data.GetValues(1, 2), u"q"_s);
}

TEST_F(DataToolsTest, JsonbShowsAsJsonOneLineInTablesIndentedInRecords)
{
    FQuery.Close();
    // SetUp has already opened the database with the system library; from here on the test uses
    // this one.
    Open(QString::fromUtf8(ZEL_SQLITE_JSONB_SHIM));
    FDb.Execute(u"create table t (v blob)"_s);
    TParams params;
    params.Add().SetAsBytes(TextToJsonb(&FDb, u"{\"a\": [1, 2]}"_s));
    FDb.Execute(u"insert into t values (?)"_s, &params);
    EXPECT_EQ(Render(u"select v from t"_s, false)[2].trimmed(), u"{\"a\":[1,2]}"_s);
    // The label v and two blanks make an indent of three, to which the JSON adds two for each
    // level: the numbers stand at 3 + 4 = 7. The first line is the record's heading and is left
    // out of the comparison.
    const QStringList records = Render(u"select v from t"_s, true);
    EXPECT_EQ(records.mid(1), (QStringList{u"v  {"_s, u"     \"a\": ["_s, u"       1,"_s, u"       2"_s,
        u"     ]"_s, u"   }"_s}));
}

// With nothing watching the dataset the scan reads records where they are
// stored; a scroll handler makes it move the cursor. Both give the same
// lines, progress and final position, truncated or not.
TEST_F(DataToolsTest, TextsAreAlikeWhetherTheScanMovesTheCursorOrReadsTheStore)
{
    FDb.Execute(u"create table t (id integer primary key, n integer, r float, s text, b blob, m)"_s);
    // The columns change kind with different periods, so that a kind in one column meets changing
    // neighbours. 'text' stays a text in the integer column, because SQLite converts only what
    // looks like a number. 1100 rows are enough for several progress reports.
    FDb.Execute(uR"(
        with recursive c(k) as (select 1 union all select k + 1 from c where k < 1100)
        insert into t (n, r, s, b, m) select
            case k % 7 when 0 then null when 1 then 'text' else k end,
            case k % 5 when 0 then -0.0 when 1 then 1e16 when 2 then 0.1 + 0.2 else k / 3.0 end,
            case k % 6 when 0 then '' when 1 then null when 2 then 'two' || char(13, 10) || 'lines'
                when 3 then 'élan ' || char(128512) else printf('%.90c', 'x') end,
            case k % 4 when 0 then null when 1 then x'89504E470D0A1A0A' else x'0001' end,
            case k % 3 when 0 then 2.5 else 'm' || k end
        from c)"_s);
    for (const bool asRecords : {false, true})
        for (const std::int64_t limit : {std::int64_t(256) << 20, std::int64_t(40000)}) {
            SCOPED_TRACE(std::to_string(asRecords) + " " + std::to_string(limit));
            // Indexed by the bool below: 0 is the run without a handler, 1 the run with one.
            QStringList lines[2], progress[2];
            int recNo[2] = {0, 0};
            for (const bool watched : {true, false}) {
                TDLQuery& q = Query(u"select * from t"_s);
                // An empty handler is enough, since its presence alone decides how the scan reads.
                if (watched)
                    q.AfterScroll = [](TDataSet*) {};
                FProgress.clear();
                DataSetToText(&q, lines[watched], limit, [this](const QString& t) { FProgress.append(t); },
                    asRecords);
                progress[watched] = FProgress;
                recNo[watched] = q.RecNo();
                EXPECT_FALSE(q.ControlsDisabled());
                // The next run uses the same query object and must start without the handler.
                q.AfterScroll = nullptr;
            }
            EXPECT_EQ(lines[0], lines[1]);
            EXPECT_EQ(progress[0], progress[1]);
            EXPECT_EQ(recNo[0], 1);
            EXPECT_EQ(recNo[1], 1);
            // Keeps the comparison from passing on two nearly empty lists, also when the limit of
            // 40000 bytes cuts the text.
            EXPECT_GT(lines[0].size(), 100);
        }
}

// The table text reads whole numbers, wide memo texts and floats of the
// general form straight from the stored record; each such cell must be
// DataCellText's, in every kind of value around them (NULLs, other storage
// classes, long, blank and non-ASCII texts, values held back, floats of
// every length and magnitude, numbers with a decimal comma).
TEST_F(DataToolsTest, StoredCellTextsAreTheFieldsCellTexts)
{
    const int savedMaxBlob = DefaultMaxBlobSize();
    const QLocale savedLocale;
    // Both settings hold for the whole program. The guard puts them back even when an ASSERT
    // leaves the test early, so that later tests are not affected.
    const auto restore = qScopeGuard([savedMaxBlob, savedLocale] {
        SetDefaultMaxBlobSize(savedMaxBlob);
        QLocale::setDefault(savedLocale);
    });
    // longer values are loaded in part, with a key to fetch the rest by
    SetDefaultMaxBlobSize(300);
    FDb.Execute(u"create table t (id integer primary key, big integer, r real, memo text, m, v varchar(4), "
                "h double)"_s);
    // Values that do not fit their column are meant: 'x', 1.5 and x'01' keep their own storage
    // class in the integer column. The memo of 400 letters is over the limit of 300 and so is held
    // back in part. The longest text for varchar(4) is 'v600', which just fits.
    FDb.Execute(uR"(
        with recursive n(k) as (select 1 union all select k + 1 from n where k < 600)
        insert into t (big, r, memo, m, v, h) select
            case k % 7 when 0 then 9223372036854775807 when 1 then -9223372036854775808 when 2 then null
                when 3 then 'x' when 4 then 1.5 when 5 then x'01' else k * 1000003 end,
            k / 3.0,
            case k % 11 when 0 then '' when 1 then null when 2 then '  two' || char(13, 10, 9) || ' words  '
                when 3 then printf('%.400c', 'z') when 4 then printf('%.70c', 'é') when 5 then 42
                when 6 then x'4142' when 7 then 'élan ' || char(128512) when 8 then 'nul' || char(0) || 'x'
                else 'text ' || k end,
            case k % 3 when 0 then 7 when 1 then 'seven' else null end,
            'v' || k,
            case k % 8 when 0 then null when 1 then 'text' when 2 then (k - 300) * 0.25
                when 3 then k * 1e-7 when 4 then k * 1e13 when 5 then -k / 7.0 when 6 then k * 123456.789
                else k * 0.001 end
        from n)"_s);
    // German writes a decimal comma, so a float text taken from the record must follow the locale
    // as the field's text does.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        TDLQuery& q = Query(u"select * from t"_s);
        int stored = 0;
        int cells = 0;
        int floats = 0;
        for (q.First(); !q.Eof(); q.Next())
            for (int i = 0; i < q.FieldCount(); ++i) {
                TField* field = q.Fields()[i];
                SCOPED_TRACE(field->FieldName().toStdString() + " " + std::to_string(q.RecNo()));
                ++cells;
                QString text;
                // False means that this cell is not read from the record, and text is then not
                // looked at. The counts after the loop make sure that this does not happen for
                // nearly all cells.
                if (StoredCellText(field, text)) {
                    ++stored;
                    floats += field->DataType() == ftFloat;
                    // ASSERT ends the test at the first difference, which the trace names by field
                    // and record.
                    ASSERT_EQ(text, DataCellText(field, 0));
                }
            }
        EXPECT_EQ(cells, 600 * q.FieldCount());
        // Seven fields make 4200 cells for each locale. More than 600 stored texts cannot come
        // from one column alone.
        EXPECT_GT(stored, 600);
        EXPECT_GT(floats, 300);
    }
}

// The table and record texts of a table of every storage class (NULLs,
// empty texts, values outside their column's type, 0-byte and 1 MB BLOBs, a
// 1 MB text) and of the export bench's table, pinned by digest: however the
// text is read from the rows, these lines are what the user gets.
TEST_F(DataToolsTest, TableAndRecordTextsKeepTheirPinnedBytes)
{
    FDb.Execute(u"create table c(id integer primary key, i integer, r real, t text, b blob, u, d date, m memo)"_s);
    // Record 2 is NULL in all columns but the id, record 4 has values of other types than
    // declared, and records 5 and 6 hold the largest and smallest 64-bit integers. char(55357) is
    // one half of a surrogate pair without the other.
    FDb.Execute(u"insert into c values (1, 42, 1.5, 'plain', x'00ff', 7, '2024-02-29', 'memo text'),"
                "(2, null, null, null, null, null, null, null), (3, 0, 0.0, '', x'', '', '', ''),"
                "(4, 'text', 'abc', 123, 'text in blob', 2.5, 2460000.5, 3.25),"
                "(5, 9223372036854775807, -0.0, 'comma, \"quote\"' || char(13, 10) || 'tab' || char(9), x'0102', "
                "x'7b7d', '1999-12-31T23:59:59', 'caf' || char(233) || ' ' || char(119070)),"
                "(6, -9223372036854775808, 5e-324, ' blank ', zeroblob(3), -1, 'no date', char(55357) || 'lone')"_s);
    TParams big;
    big.Add().SetAsInteger(7);
    // 1048576 bytes, bound as a parameter like the text below, so the SQL itself stays short.
    big.Add().SetAsBytes(QByteArray(1 << 20, 'b'));
    big.Add().SetAsString(QString(1 << 20, u'w'));
    FDb.Execute(u"insert into c (id, b, m) values (?, ?, ?)"_s, &big);
    // Every tenth comment has a second line. Months run from 10 to 12 and days from 10 to 28, so
    // each day text is a valid date.
    FDb.Execute(u"create table bench(id integer, price float, name text, comment text, day text, blank text);"
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
                "insert into bench select i, (i * 7919 % 10000) + (i % 89 + 10) / 100.0, 'item ' || (i % 5000), "
                "'note ' || i || ', with \"quotes\"' || case when i % 10 = 0 then char(13, 10) || 'and a second line' "
                "else '' end, printf('%04d-%02d-%02d', 2000 + i % 25, 10 + i % 3, 10 + i % 19), null from n"_s);
    // The line counts can be worked out. As a table: two heading lines and one for each record, 7
    // + 2 and 2500 + 2. As records: one heading and a line for each field, 2500 * 7 = 17500 plus
    // 250 second lines for bench, and 7 * 9 = 63 plus one line break for c.
    const struct { const char* table; bool asRecords; qsizetype lines; const char* sha256; } cases[] = {
        {"c", false, 9, "ac682a24f590f5342a37f37f406f52063c1bdabf0f69fa958cfb9cac24642b54"},
        {"c", true, 64, "e498da5a4fbf4494b446b3e9036f50a6823a0f5f15184a4a1db9118b9f612add"},
        {"bench", false, 2502, "56e549d696758adb389e1fa99db15947196e2d518c40cf7ee67625bb5efdc226"},
        {"bench", true, 17750, "b6341d2fdc26a496dfd11da3fb586834f99856a41a91433754f76382b8c1f55d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.asRecords ? " as records" : " as a table"));
        // The limit is 268435456 bytes, far above the two values of 1 MB, so nothing is cut.
        const QStringList lines = Render(u"select * from "_s + QString::fromLatin1(c.table), c.asRecords, 256 << 20);
        const QByteArray digest =
            QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(lines.size(), c.lines);
        // On a failure the actual values are printed in the form of a row of the table above.
        EXPECT_EQ(digest, QByteArray(c.sha256)) << "{\"" << c.table << "\", " << (c.asRecords ? "true" : "false")
                                                << ", " << lines.size() << ", \"" << digest.constData() << "\"},";
    }
}

// Floats of every kind in declared and undeclared columns (whole numbers
// over powers of ten and their neighbours, 0.1-like sums, negative zero,
// denormals, the 1e15 and 1e16 boundaries, huge and tiny values), beside
// integers, texts around the 60-character cut and the blanks it collapses,
// NULLs and BLOBs; as a table whole, cut by the memory limit, and with a
// picture on the float column. Pinned by digest: however the cells are
// read and the lines composed, these bytes are what the user gets.
TEST_F(DataToolsTest, TableTextsOfFloatsAndCutTextsKeepTheirPinnedBytes)
{
    FDb.Execute(u"create table f(id integer primary key, r real, u, d decimal(10,2), n integer, t text)"_s);
    std::vector<double> values{0.0, -0.0, 0.5, -0.5, 0.1, 0.2, 0.1 + 0.2, 1.0 / 3, -2.0 / 3, 2.5, 12345.5,
        12345.678, 1e-5, -1e-5, 9.99999e-6, 1.5e-7, 1.25e-8, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300,
        1e300, -1e300, 1.7976931348623157e308, 999999999999999.9, 123456789012345.6, 99999999999999.99,
        0.30000000000000004, 4.35, 1.005, -1234.5678};
    // Six values for each power from 1 to 1e17: the power, the nearest doubles below and above it,
    // its negative, the power over 1e8, and half of it plus a quarter. For e = 0 the last two are
    // 1e-8 and 0.75.
    for (int e = 0; e <= 17; ++e) {
        const double whole = std::pow(10.0, e);
        for (const double v : {whole, std::nextafter(whole, 0.0), std::nextafter(whole, 1e300), -whole,
                 whole / 1e8, whole * 0.5 + 0.25})
            values.push_back(v);
    }
    for (int i = 1; i <= 40; ++i)
        values.push_back(i * 0.5 + i * 1e-3);
    int id = 0;
    for (const double v : values) {
        // Bound as parameters, the doubles arrive bit by bit; written into the SQL they would go
        // through a decimal text first.
        TParams params;
        params.Add().SetAsInteger(++id);
        // The same number goes into r, u and d. They differ in affinity: u keeps the float as it
        // is, while SQLite stores a whole number such as 1.0 as an integer in the decimal column.
        for (int k = 0; k < 3; ++k)
            params.Add().SetAsFloat(v);
        FDb.Execute(u"insert into f (id, r, u, d) values (?, ?, ?, ?)"_s, &params);
    }
    // The update runs before the two extra rows exist, so their values stay as written. The texts
    // of 60 and 61 letters lie on either side of the cut: the first fits, the second is shortened.
    FDb.Execute(uR"(
        update f set
            n = case id % 5 when 0 then null when 1 then -id * 1000003 when 2 then 9223372036854775807 else id end,
            t = case id % 9 when 0 then null when 1 then '' when 2 then printf('%.60c', 'a')
                when 3 then printf('%.61c', 'b') when 4 then ' lead' when 5 then 'tail ' || char(9)
                when 6 then 'two  blanks' || char(10) || 'line' when 7 then x'00ff' else 'plain ' || id end;
        insert into f (id, r, u, d, n, t) values (1000, null, 'text', 'abc', 'text', 2.5),
            (1001, 7, 7, 7, 7.5, x'')
    )"_s);
    const auto digest = [](const QStringList& lines) {
        return QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
    };
    // 31 listed values, 18 * 6 = 108 around the powers and 40 sums make 179 rows; with the two
    // extra rows and two heading lines that is 183. The cut text has 39 records between its two
    // heading lines and the two empty lines and message at its end.
    const struct { std::int64_t limit; qsizetype lines; const char* sha256; } cases[] = {
        {256 << 20, 183, "b217fa97041626223402398fe715d91191ed6ca35fe7ac9a9a9fc67ba464a8e6"},
        {2000, 44, "1a0680f179e0dfc35ef8be5838521b38dcdc3bb429cd082476a9965a8bda3dd9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const QStringList lines = Render(u"select * from f order by id"_s, false, c.limit);
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(digest(lines), QByteArray(c.sha256)) << lines.size() << " " << digest(lines).constData();
    }
    // a picture is the field's to apply
    TDLQuery& q = Query(u"select r, d from f order by id"_s);
    // Only the first field gets the picture; d keeps its usual text beside it.
    auto* r = dynamic_cast<TFloatField*>(q.Fields()[0]);
    ASSERT_NE(r, nullptr);
    r->SetDisplayFormat(u"#,##0.000"_s);
    QStringList lines;
    DataSetToText(&q, lines, 256 << 20, {}, false);
    // The number is 12345.5 from the list. The blank before it is padding, as numbers are aligned
    // to the right, and the one after it closes the column.
    EXPECT_TRUE(lines.join(u'\n').contains(u" 12,345.500 "_s));
    EXPECT_EQ(digest(lines), QByteArray("d8067497f88ebe6093f77121156e05ea762befdffa65e6926f6f37adf7158480")) << lines.size() << " " << digest(lines).constData();
}
