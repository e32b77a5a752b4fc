// The forward walk reads records where the store keeps them only when
// nothing can tell: every writer must give the same bytes, progress, errors
// and dataset state through it as through the cursor walk.
#include "Zel.Data.RecordWalk.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DB.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToTSV.h"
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
    }
    void TearDown() override { SetDefaultMaxBlobSize(FSavedMaxBlob); }

    // The export of a fresh query; watched adds a scroll handler, so the
    // walk moves the cursor record by record.
    TOutcome Export(TTextExporter& exporter, bool watched, const QString& sql = u"select * from t"_s,
        std::function<void(qint64)> onProgress = {})
    {
        TDLQuery query;
        query.SetDatabase(&FFile.Db);
        query.SetSQLText(sql);
        query.Open();
        if (watched)
            query.AfterScroll = [](TDataSet*) {};
        const auto encoding = TEncoding::Default();
        exporter.SetEncoding(encoding.get());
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

    ZelTest::TTestDatabase FFile;
    int FSavedMaxBlob = 0;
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
    query.AfterScroll = nullptr;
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
            const TOutcome b = Export(*fast, false, sql);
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
        const auto fail = [failAt](qint64 count) {
            if (count == failAt)
                throw Exception(u"stopped"_s);
        };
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
