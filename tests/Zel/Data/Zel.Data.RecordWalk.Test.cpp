// The forward walk reads records where the store keeps them only when
// nothing can tell: every writer must give the same bytes, progress, errors
// and dataset state through it as through the cursor walk.
#include "Zel.Data.RecordWalk.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DB.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToHTML.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What one export shows: the bytes, the progress calls, the error (if any)
// and where the dataset stands afterwards.
struct TOutcome
{
    QByteArray Bytes;
    QList<qint64> Progress;
    QString Error;
    int RecNo = 0;
    bool Eof = false;
    int RecordCount = 0;
    bool ControlsDisabled = false;
    QStringList Log;
};

bool operator==(const TOutcome& a, const TOutcome& b)
{
    return a.Bytes == b.Bytes && a.Progress == b.Progress && a.Error == b.Error && a.RecNo == b.RecNo
        && a.Eof == b.Eof && a.RecordCount == b.RecordCount && a.ControlsDisabled == b.ControlsDisabled
        && a.Log == b.Log;
}

class RecordWalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFile.Open();
        FSavedMaxBlob = DefaultMaxBlobSize();
        // long values beyond this are loaded in part (with a key to fetch the rest by)
        SetDefaultMaxBlobSize(300);
        // Rows spanning several windows, each kind of value among them: numbers,
        // NULLs, empty texts, texts needing quotes, non-ASCII and long texts,
        // blobs, and values whose storage class differs from the declared type.
        FFile.Db.Execute(u"create table t (id integer primary key, i integer, r float, s text, v varchar(20), "
                         "b blob, d date, m)"_s);
        FFile.Db.Execute(uR"(
            with recursive n(k) as (select 1 union all select k + 1 from n where k < 1300)
            insert into t (i, r, s, v, b, d, m) select
                case k % 13 when 0 then null when 1 then 'text in integer' when 2 then x'00ff' else k * 37 end,
                case k % 11 when 0 then null when 1 then -0.0 when 2 then 1e17 when 3 then 0.1 + 0.2
                    when 4 then 5.0 when 5 then 4.9e-324 when 6 then 'x' else k / 7.0 end,
                case k % 9 when 0 then '' when 1 then null when 2 then 'a,b "c"' || char(13, 10) || 'd'
                    when 3 then 'élan € ' || char(128512) when 4 then char(9) || 'tab'
                    when 5 then printf('%.600c', 'w') else 'name ' || k end,
                case k % 5 when 0 then null else 'v' || k end,
                case k % 7 when 0 then null when 1 then x'' when 2 then randomblob(8) * 0 + x'0102'
                    when 3 then zeroblob(500) else cast('blob ' || k as blob) end,
                case k % 4 when 0 then '2024-01-' || (10 + k % 19) when 1 then 'no date' when 2 then null
                    else 45000 + k end,
                case k % 6 when 0 then null when 1 then 3 when 2 then 2.5 else 'm ' || k end
            from n)"_s);
        // The other declared types, and the values a CSV line renders
        // straight into bytes or must leave to the field's text.
        FFile.Db.Execute(u"create table u (id integer primary key, big integer, flag boolean, g guid, "
                         "dt datetime, n numeric, c char(3), w nvarchar(5), sm smallint, r real, memo text, "
                         "doc blob)"_s);
        FFile.Db.Execute(uR"(
            with recursive n(k) as (select 1 union all select k + 1 from n where k < 1400)
            insert into u (big, flag, g, dt, n, c, w, sm, r, memo, doc) select
                case k % 8 when 0 then 9223372036854775807 when 1 then -9223372036854775808 when 2 then 0
                    when 3 then -1 when 4 then null when 5 then 'x' when 6 then 1.5 else k * 1000003 end,
                case k % 5 when 0 then 0 when 1 then 1 when 2 then 'yes' when 3 then null else 2 end,
                case k % 4 when 0 then '{6F9619FF-8B86-D011-B42D-00C04FC964FF}' when 1 then x'00112233445566778899aabbccddeeff'
                    when 2 then null else 'not a guid' end,
                case k % 4 when 0 then '2024-01-02 03:04:05' when 1 then 45000.5 when 2 then 'bad' else null end,
                case k % 3 when 0 then 12.5 when 1 then 7 else '8,5' end,
                case k % 3 when 0 then 'abcdef' when 1 then 'é€x' else 'ab' end,
                case k % 4 when 0 then 'abcdefgh' when 1 then 'a' || char(0) || 'b' when 2 then '' else 'wé;' end,
                case k % 3 when 0 then 70000 when 1 then -5 else null end,
                case k % 10 when 0 then 1e300 when 1 then -0.0 when 2 then 1234567890123445.0 when 3 then 1e999
                    when 4 then -1e999 when 5 then 0.5 when 6 then 'r' when 7 then x'01' when 8 then null
                    else k / 3.0 end,
                case k % 17 when 0 then '' when 1 then null when 2 then 'semi;colon' when 3 then 'pipe|bar'
                    when 4 then 'tab' || char(9) || 'x' when 5 then 'q"uote' when 6 then 'cr' || char(13) || 'x'
                    when 7 then 'lf' || char(10) when 8 then 'nul' || char(0) || 'x' when 9 then 'lone ' || char(55296)
                    when 10 then 'één ' || char(128512) || ' "q"' when 11 then printf('%.400c', 'z')
                    when 12 then printf('%.200c', 'é') when 13 then '1,5' when 14 then 42 when 15 then x'4142'
                    else 'text ' || k end,
                case k % 4 when 0 then null when 1 then x'' when 2 then x'cafe' else 'not bytes' end
            from n)"_s);
    }
    void TearDown() override { SetDefaultMaxBlobSize(FSavedMaxBlob); }

    // The export of a fresh query; watched adds a scroll handler, so the
    // walk moves the cursor record by record.
    TOutcome Export(TDataSetExporter& exporter, bool watched, const QString& sql = u"select * from t"_s,
        std::function<void(qint64)> onProgress = {}, const TEncoding* encoding = nullptr)
    {
        TDLQuery query;
        query.SetDatabase(&FFile.Db);
        query.SetSQLText(sql);
        query.Open();
        FScrolls = 0;
        if (watched) {
            query.AfterScroll = [this](TDataSet*) { ++FScrolls; };
            query.AfterScrollWhenSettled = FWatchWhenSettled;
        }
        const auto defaultEncoding = TEncoding::Default();
        if (auto* text = dynamic_cast<TTextExporter*>(&exporter))
            text->SetEncoding(encoding ? encoding : defaultEncoding.get());
        exporter.SetDataSet(&query);
        exporter.SetFieldNames({});
        QStringList log;
        exporter.SetErrorLog(&log);
        TOutcome outcome;
        exporter.OnProgress = [&](TBaseDataSetExporter*, qint64 count) {
            outcome.Progress.append(count);
            if (onProgress)
                onProgress(count);
        };
        try {
            exporter.Export(outcome.Bytes);
        } catch (const std::exception& e) {
            outcome.Error = QString::fromUtf8(e.what());
        }
        FScrollsDuringExport = FScrolls;
        outcome.RecNo = query.RecNo();
        outcome.Eof = query.Eof();
        outcome.RecordCount = query.RecordCount();
        outcome.ControlsDisabled = query.ControlsDisabled();
        outcome.Log = log;
        query.Next();
        query.Prior();
        // where the dataset goes from there must match too
        outcome.Log.append(QString::number(query.RecNo()));
        return outcome;
    }

    // A progress handler that stops the export when it reports failAt.
    static std::function<void(qint64)> FailAt(qint64 failAt)
    {
        return [failAt](qint64 count) {
            if (count == failAt)
                throw Exception(u"stopped"_s);
        };
    }

    ZelTest::TTestDatabase FFile;
    int FSavedMaxBlob = 0;
    // With watched: a handler that waits for the cursor to come to rest.
    bool FWatchWhenSettled = false;
    int FScrolls = 0;
    int FScrollsDuringExport = 0;
};

TEST_F(RecordWalkTest, ReadsInPlaceOnlyWhenNothingWatches)
{
    TDLQuery query;
    query.SetDatabase(&FFile.Db);
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    EXPECT_FALSE(TRecordWalk::CanReadInPlace(&query));   // controls on
    TControlsDisabled off(&query);
    EXPECT_TRUE(TRecordWalk::CanReadInPlace(&query));
    query.AfterScroll = [](TDataSet*) {};
    EXPECT_FALSE(TRecordWalk::CanReadInPlace(&query));
    // a handler that cares only where the cursor stops does not hold the walk up
    query.AfterScrollWhenSettled = true;
    EXPECT_TRUE(TRecordWalk::CanReadInPlace(&query));
    query.BeforeScroll = [](TDataSet*) {};
    EXPECT_FALSE(TRecordWalk::CanReadInPlace(&query));
    query.BeforeScroll = nullptr;
    query.AfterScroll = nullptr;
    query.AfterScrollWhenSettled = false;
    query.Edit();
    EXPECT_FALSE(TRecordWalk::CanReadInPlace(&query));
    query.Cancel();
    {
        TRecordWalk walk(&query);
        EXPECT_TRUE(walk.InPlace());
        int records = 0;
        for (; !walk.Eof(); walk.Next()) {
            ++records;
            ASSERT_EQ(walk.RecNo(), records);
            ASSERT_EQ(query.FieldByName(u"id"_s)->AsInteger(), records);
        }
        EXPECT_EQ(records, 1300);
    }
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.RecNo(), 1300);
    EXPECT_EQ(query.FieldByName(u"id"_s)->AsInteger(), 1300);
}

// A watched walk moves the cursor record by record; its store recycles the
// windows it leaves only while the walk runs, and each record it reads is
// its own row's.
TEST_F(RecordWalkTest, AWatchedWalkRecyclesOnlyWhileItRuns)
{
    TDLQuery query;
    query.SetDatabase(&FFile.Db);
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    auto* store = dynamic_cast<TDLBufferedData*>(query.Recs());
    ASSERT_NE(store, nullptr);
    ASSERT_LT(store->Limit(), 1300);
    TControlsDisabled off(&query);
    int recycledSteps = 0;
    query.AfterScroll = [&](TDataSet*) { recycledSteps += store->RecycleRecords() ? 1 : 0; };
    {
        TRecordWalk walk(&query);
        EXPECT_FALSE(walk.InPlace());
        int records = 0;
        for (; !walk.Eof(); walk.Next()) {
            ++records;
            ASSERT_EQ(query.FieldByName(u"id"_s)->AsInteger(), records);
        }
        EXPECT_EQ(records, 1300);
    }
    EXPECT_GE(recycledSteps, 1299);
    EXPECT_FALSE(store->RecycleRecords());
    query.AfterScroll = nullptr;
    query.SetRecNo(2);
    EXPECT_EQ(query.FieldByName(u"id"_s)->AsInteger(), 2);
}

TEST_F(RecordWalkTest, WritersGiveTheSameOutcomeThroughBothWalks)
{
    const struct {
        const char* Name;
        std::function<std::unique_ptr<TTextExporter>()> Make;
    } writers[] = {
        {"csv", [] { auto e = std::make_unique<TCSVExporter>(); e->SetDelimiter(u','); return e; }},
        {"csv without blobs, quoted", [] {
             auto e = std::make_unique<TCSVExporter>();
             e->SetDelimiter(u';');
             e->SetIncludeBlobs(false);
             e->SetAlwaysQuoteTextValues(true);
             return std::unique_ptr<TTextExporter>(std::move(e));
         }},
        {"tsv", [] { return std::unique_ptr<TTextExporter>(std::make_unique<TTSVExporter>()); }},
    };
    const QString queries[] = {u"select * from t"_s, u"select * from t where id <= 673"_s,
        u"select * from t where id = 2"_s, u"select * from t where id < 0"_s, u"select i, m, s from t"_s};
    for (const auto& w : writers)
        for (const QString& sql : queries) {
            SCOPED_TRACE(std::string(w.Name) + " " + sql.toStdString());
            auto plain = w.Make();
            auto fast = w.Make();
            const TOutcome a = Export(*plain, true, sql);
            const int walkedScrolls = FScrollsDuringExport;
            const TOutcome b = Export(*fast, false, sql);
            // watched by a handler that waits for the rest: read in place
            // (the cursor visits only records holding part of a value, and
            // the end), and left where the cursor walk leaves it
            FWatchWhenSettled = true;
            auto settled = w.Make();
            const TOutcome c = Export(*settled, true, sql);
            FWatchWhenSettled = false;
            if (walkedScrolls > 2)
                EXPECT_LT(FScrollsDuringExport, walkedScrolls / 2);
            EXPECT_TRUE(a == c);
            EXPECT_EQ(a.Bytes, c.Bytes);
            EXPECT_EQ(a.RecNo, c.RecNo);
            EXPECT_TRUE(a == b);
            EXPECT_EQ(a.Bytes, b.Bytes);
            EXPECT_EQ(a.Progress, b.Progress);
            EXPECT_EQ(a.Log, b.Log);
            EXPECT_EQ(a.RecNo, b.RecNo);
            EXPECT_FALSE(a.Bytes.isEmpty());
        }
}

TEST_F(RecordWalkTest, AnErrorLeavesTheDatasetWhereTheCursorWalkLeavesIt)
{
    for (const qint64 failAt : {673, 1300}) {
        SCOPED_TRACE(failAt);
        const auto fail = FailAt(failAt);
        TCSVExporter plain, fast;
        plain.SetDelimiter(u',');
        fast.SetDelimiter(u',');
        const TOutcome a = Export(plain, true, u"select * from t"_s, fail);
        const TOutcome b = Export(fast, false, u"select * from t"_s, fail);
        EXPECT_EQ(a.Error, u"stopped"_s);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.RecNo, b.RecNo);
        EXPECT_EQ(a.Eof, b.Eof);
        EXPECT_FALSE(b.ControlsDisabled);
    }
}

// A CSV line of UTF-8 output is rendered straight from the stored values
// into bytes where it can; every other line (and any other encoding) goes
// through the text line. An encoding named "utf-8" gives the same bytes
// through the text line only, so both routes run over one table of cases.
TEST_F(RecordWalkTest, CsvLinesAsBytesEqualTheTextLines)
{
    const auto utf8 = TEncoding::Default();
    const auto utf8Marked = TEncoding::UTF8();
    const TEncoding textUtf8(0, "utf-8", QByteArray(), 1);
    const TEncoding textUtf8Marked(65001, "utf-8", "\xEF\xBB\xBF", 1);
    const auto latin = TEncoding::GetEncoding(1252);
    ASSERT_TRUE(latin);
    const struct {
        const char* Name;
        QChar Delimiter;
        bool Blobs, Quoted, Mark;
        const TEncoding* Fast;
        const TEncoding* Plain;
        bool AsBytes;
    } writers[] = {
        {"comma", u',', true, false, false, utf8.get(), &textUtf8, true},
        {"comma, quoted, no blobs", u',', false, true, false, utf8.get(), &textUtf8, true},
        {"semicolon, marked", u';', true, false, true, utf8Marked.get(), &textUtf8Marked, true},
        {"pipe, quoted", u'|', true, true, false, utf8.get(), &textUtf8, true},
        {"tab", u'\t', false, false, false, utf8.get(), &textUtf8, true},
        {"dot", u'.', true, false, false, utf8.get(), &textUtf8, true},
        {"e", u'e', true, false, false, utf8.get(), &textUtf8, true},
        {"digit", u'1', true, false, false, utf8.get(), &textUtf8, false},
        {"non-ASCII delimiter", QChar(0x00A7), true, false, false, utf8.get(), &textUtf8, false},
        {"windows-1252", u',', true, false, false, latin.get(), latin.get(), false},
    };
    // Lines holding a date, GUID or boolean go through the text line whole,
    // lines holding a BLOB unless BLOBs are written.
    enum { kTextLines, kBytes, kBytesWithBlobs };
    const struct {
        QString Sql;
        int AsBytes;
    } queries[] = {{u"select * from u"_s, kTextLines}, {u"select * from t"_s, kTextLines},
        {u"select memo, w, c, big from u"_s, kBytes}, {u"select id, r, big, n, sm from u where id <= 673"_s, kBytes},
        {u"select * from u where id < 0"_s, kTextLines},
        {u"select big + 0 as e, r * 2 as f, memo || '' as g from u"_s, kBytes},
        {u"select id, doc, memo from u"_s, kBytesWithBlobs}, {u"select id, b, s from t"_s, kBytesWithBlobs}};
    for (const auto& w : writers)
        for (const auto& [sql, mode] : queries)
            for (const bool watched : {false, true}) {
                const bool asBytes = mode == kBytes || (mode == kBytesWithBlobs && w.Blobs);
                SCOPED_TRACE(std::string(w.Name) + " " + sql.toStdString() + (watched ? " watched" : ""));
                const auto make = [&] {
                    auto e = std::make_unique<TCSVExporter>();
                    e->SetDelimiter(w.Delimiter);
                    e->SetIncludeBlobs(w.Blobs);
                    e->SetAlwaysQuoteTextValues(w.Quoted);
                    e->SetWriteEncodingPreamble(w.Mark);
                    return e;
                };
                auto plain = make();
                auto fast = make();
                const TOutcome a = Export(*plain, watched, sql, {}, w.Plain);
                const TOutcome b = Export(*fast, watched, sql, {}, w.Fast);
                EXPECT_TRUE(a == b);
                EXPECT_EQ(a.Bytes, b.Bytes);
                EXPECT_EQ(a.Progress, b.Progress);
                EXPECT_EQ(plain->RecordsAsBytes(), 0);
                if (w.AsBytes && asBytes) {
                    EXPECT_GT(fast->RecordsAsBytes(), 0);
                } else if (!w.AsBytes) {
                    EXPECT_EQ(fast->RecordsAsBytes(), 0);
                }
            }
}

// A value is looked at several units at a time: each unit that asks for
// quotes or is beyond ASCII, alone in an ASCII value at every place of a run
// and of its tail, gives the text line's bytes with every delimiter,
// including one that is a letter of the runs.
TEST_F(RecordWalkTest, CsvValuesAsBytesQuoteForEveryUnitAtEveryPlace)
{
    FFile.Db.Execute(u"create table w (id integer primary key, s text)"_s);
    const QList<QChar> units = {u'\r', u'\n', QChar(0), u'"', u',', u';', u'\t', u'a', QChar(0xE9), QChar(0x20AC),
        QChar(0xD800), QChar(0x7F), QChar(0x80)};
    FFile.Db.Execute(u"begin"_s);
    int id = 0;
    for (const QChar unit : units)
        for (int at = 0; at < 19; ++at)
            for (const int after : {0, 1, 6, 7, 8, 9, 17}) {
                TParams params;
                params.Add().SetAsInteger(++id);
                params.Add().SetAsString(QString(at, u'x') + unit + QString(after, u'y'));
                FFile.Db.Execute(u"insert into w values (?, ?)"_s, &params);
            }
    FFile.Db.Execute(u"insert into w values (-1, 'plain values of every length')"_s);
    for (int length = 1; length < 34; ++length)
        FFile.Db.Execute(u"insert into w values (%1, '%2')"_s.arg(-1 - length).arg(QString(length, u'z')));
    FFile.Db.Execute(u"commit"_s);
    const auto utf8 = TEncoding::Default();
    const TEncoding textUtf8(0, "utf-8", QByteArray(), 1);
    for (const QChar delimiter : {u',', u';', u'\t', u'a', u'y'})
        for (const bool quoted : {false, true}) {
            SCOPED_TRACE(QString(delimiter).toStdString() + (quoted ? " quoted" : ""));
            const auto make = [&] {
                auto e = std::make_unique<TCSVExporter>();
                e->SetDelimiter(delimiter);
                e->SetAlwaysQuoteTextValues(quoted);
                return e;
            };
            auto plain = make();
            auto fast = make();
            const TOutcome a = Export(*plain, false, u"select * from w"_s, {}, &textUtf8);
            const TOutcome b = Export(*fast, false, u"select * from w"_s, {}, utf8.get());
            EXPECT_EQ(a.Bytes, b.Bytes);
            EXPECT_EQ(plain->RecordsAsBytes(), 0);
            EXPECT_EQ(fast->RecordsAsBytes(), id + 34);
        }
}

TEST_F(RecordWalkTest, CsvLinesAsBytesStopWhereTheTextLinesStop)
{
    const TEncoding textUtf8(0, "utf-8", QByteArray(), 1);
    // at a progress call and at the last one (1400 rows)
    for (const qint64 failAt : {673, 1400})
        for (const bool watched : {false, true}) {
            SCOPED_TRACE(failAt);
            const auto fail = FailAt(failAt);
            TCSVExporter plain, fast;
            plain.SetDelimiter(u',');
            fast.SetDelimiter(u',');
            const QString sql = u"select id, memo, big, r from u"_s;
            const TOutcome a = Export(plain, watched, sql, fail, &textUtf8);
            const TOutcome b = Export(fast, watched, sql, fail);
            EXPECT_EQ(a.Error, u"stopped"_s);
            EXPECT_TRUE(a == b);
            EXPECT_EQ(a.Bytes, b.Bytes);
            EXPECT_GT(fast.RecordsAsBytes(), 0);
            EXPECT_FALSE(b.ControlsDisabled);
        }
}

// An HTML cell is rendered from the value its record stores where the
// field's text would be that value's; both routes over the same tables of
// cases (values of other classes, held back, NULLs, entities, line breaks,
// non-ASCII, lone surrogates, BLOBs with and without their contents) give
// the same page, progress and dataset state, also where an export stops.
TEST_F(RecordWalkTest, HtmlCellsFromStoredValuesEqualTheFieldsCells)
{
    const QString queries[] = {u"select * from t"_s, u"select * from u"_s, u"select id, memo, r, big from u where id <= 673"_s,
        u"select big + 0 as e, r * 2 as f, memo || '' as g, doc from u"_s, u"select * from u where id < 0"_s};
    for (const QString& sql : queries)
        for (const bool blobs : {true, false})
            for (const bool watched : {false, true}) {
                SCOPED_TRACE(sql.toStdString() + (blobs ? " blobs" : "") + (watched ? " watched" : ""));
                THTMLExporter plain, fast;
                for (THTMLExporter* e : {&plain, &fast}) {
                    e->SetIncludeBlobs(blobs);
                    e->SetTitle(u"caf\u00e9 <t>"_s);
                    e->SetRowsPerPage(500);
                }
                plain.SetStoredValues(false);
                const TOutcome a = Export(plain, watched, sql);
                const TOutcome b = Export(fast, watched, sql);
                EXPECT_TRUE(a == b);
                EXPECT_EQ(a.Bytes, b.Bytes);
                EXPECT_EQ(plain.StoredCells(), 0);
                if (a.RecordCount > 0) {
                    EXPECT_GT(fast.StoredCells(), 0);
                }
            }
    // a page cut short by an error: the same rows, the same closing part
    for (const qint64 failAt : {673, 1346}) {
        SCOPED_TRACE(failAt);
        THTMLExporter plain, fast;
        plain.SetStoredValues(false);
        const TOutcome a = Export(plain, false, u"select * from u"_s, FailAt(failAt));
        const TOutcome b = Export(fast, false, u"select * from u"_s, FailAt(failAt));
        EXPECT_EQ(a.Error, u"stopped"_s);
        EXPECT_TRUE(a == b);
        EXPECT_EQ(a.Bytes, b.Bytes);
        EXPECT_GT(fast.StoredCells(), 0);
    }
}

// A record a window move dropped comes back as a new one: nothing of its
// row (values, flags, storage classes, number, bookmark, cache entry) stays.
TEST_F(RecordWalkTest, ARecycledRecordIsANewOne)
{
    TDLQuery query;
    query.SetDatabase(&FFile.Db);
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    auto* store = dynamic_cast<TDLBufferedData*>(query.Recs());
    ASSERT_TRUE(store);
    // row 4 (k = 4) holds a blob, which puts its record into the blob cache
    TDLRecData* used = query.RowRecData(3);
    ASSERT_TRUE(used);
    ASSERT_GT(used->TotalBlobSize(), 0);
    ASSERT_TRUE(TBlobCache::Instance()->Contains(used));
    store->SetRecycleRecords(true);
    store->Clear();
    std::unique_ptr<TDLRecData> recycled;
    for (int i = 0; i < kRecordsPerWindow * 2 && recycled.get() != used; ++i)
        recycled = store->CreateRecData(TDLSQLiteDatabase::RecDataClass());
    ASSERT_EQ(recycled.get(), used);
    store->SetRecycleRecords(false);
    const std::unique_ptr<TDLRecData> made = store->CreateRecData(TDLSQLiteDatabase::RecDataClass());
    EXPECT_FALSE(TBlobCache::Instance()->Contains(recycled.get()));
    EXPECT_EQ(recycled->TotalBlobSize(), 0);
    EXPECT_EQ(recycled->Index(), made->Index());
    EXPECT_EQ(recycled->BookmarkFlag(), made->BookmarkFlag());
    EXPECT_EQ(recycled->BookmarkData()->GetBookmark(), made->BookmarkData()->GetBookmark());
    auto* a = dynamic_cast<TDLSQLiteRecData*>(recycled.get());
    auto* b = dynamic_cast<TDLSQLiteRecData*>(made.get());
    ASSERT_TRUE(a && b);
    for (int i = 0; i < query.FieldCount(); ++i) {
        TField* field = query.Fields()[i];
        SCOPED_TRACE(field->FieldName().toStdString());
        EXPECT_EQ(recycled->Flags(i), made->Flags(i));
        EXPECT_EQ(recycled->GetRawData(field), made->GetRawData(field));
        EXPECT_TRUE(recycled->GetRawData(field).isNull());
        EXPECT_EQ(a->GetStorageClass(field), b->GetStorageClass(field));
    }
    query.Close();
}

} // namespace
