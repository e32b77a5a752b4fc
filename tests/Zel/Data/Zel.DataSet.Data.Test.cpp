#include "Zel.DataSet.Data.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.DataConversion.h"
#include "Zel.Test.Records.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>

#include <atomic>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

template <class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(nothing raised)"_s;
}

// An open in-memory dataset whose records the tests make by hand.
class RecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
        ds.AddField(std::make_unique<TWideStringField>(), u"w"_s, 4);   // buffer of 10 bytes
        ds.AddField(std::make_unique<TStringField>(), u"s"_s, 20);
        ds.AddField(std::make_unique<TBlobField>(), u"b"_s);
        ds.AddField(std::make_unique<TLargeintField>(), u"n"_s);
        ds.Open();
        fi = ds.FieldByName(u"i"_s);
        fw = ds.FieldByName(u"w"_s);
        fs = ds.FieldByName(u"s"_s);
        fb = ds.FieldByName(u"b"_s);
        fn = ds.FieldByName(u"n"_s);
    }
    std::unique_ptr<TDLRecData> NewRecord() { return ds.NewRecData(); }

    TDLListDataSet ds;
    TField* fi = nullptr;
    TField* fw = nullptr;
    TField* fs = nullptr;
    TField* fb = nullptr;
    TField* fn = nullptr;
};

void SetInt(TDLRecData& r, const TField* f, std::int32_t v)
{
    r.SetField(f, &v);
}

} // namespace

TEST_F(RecordTest, NewRecordIsNullNotFullNotModified)
{
    auto r = NewRecord();
    for (const TField* f : {fi, fw, fs, fb, fn}) {
        SCOPED_TRACE(f->FieldName().toStdString());
        EXPECT_FALSE(r->GetHasData(f));
        EXPECT_FALSE(r->GetFullData(f));
        EXPECT_FALSE(r->GetModified(f));
        EXPECT_TRUE(r->GetRawData(f).isEmpty());
    }
    EXPECT_EQ(r->Index(), -1);
}

TEST_F(RecordTest, SetFieldWithoutBufferStoresAModifiedFullNull)
{
    auto r = NewRecord();
    SetInt(*r, fi, 7);
    r->ClearModifiedFlag();
    r->SetField(fi, nullptr);
    EXPECT_FALSE(r->GetHasData(fi));
    EXPECT_TRUE(r->GetModified(fi));
    EXPECT_TRUE(r->GetFullData(fi));
    EXPECT_TRUE(r->GetRawData(fi).isEmpty());
}

TEST_F(RecordTest, AssignSharesTheValueArraysAndMarksModified)
{
    auto a = NewRecord();
    auto b = NewRecord();
    SetInt(*a, fi, 42);
    a->ClearModifiedFlag();
    b->Assign(a.get());
    EXPECT_EQ(b->GetRawData(fi).constData(), a->GetRawData(fi).constData());   // same array
    EXPECT_TRUE(b->GetHasData(fi));
    EXPECT_TRUE(b->GetModified(fi));
    // a null field stays null, marked modified
    EXPECT_FALSE(b->GetHasData(fn));
    EXPECT_TRUE(b->GetModified(fn));
    // writing one record never changes the array the other shares
    SetInt(*b, fi, 5);
    std::int32_t v = 0;
    a->GetField(fi, &v);
    EXPECT_EQ(v, 42);
}

TEST_F(RecordTest, WideTextIsCutToTheBufferAndAtAZeroCodeUnit)
{
    auto r = NewRecord();
    ASSERT_EQ(fw->DataSize(), 10);
    const struct { QString stored; QString read; } cases[] = {
        {u"abcdefghij"_s, u"abcd"_s},
        {u"ab"_s, u"ab"_s},
        {QString(reinterpret_cast<const QChar*>(u"a\0bc"), 4), u"a"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        r->SetRawData(fw, StringToBytes(c.stored));
        r->SetHasData(fw, true);
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        ASSERT_TRUE(r->GetField(fw, buffer));
        EXPECT_EQ(QString(reinterpret_cast<const QChar*>(buffer)), c.read);
    }
}

TEST_F(RecordTest, ValuesOfTheWrongLengthReadAsZero)
{
    auto r = NewRecord();
    r->SetRawData(fi, QByteArray(5, '\x01'));
    r->SetHasData(fi, true);
    std::int32_t v = -1;
    EXPECT_TRUE(r->GetField(fi, &v));
    EXPECT_EQ(v, 0);
}

TEST_F(RecordTest, EightBitTextRoundTripsThroughTheBufferAndReadsAsText)
{
    auto r = NewRecord();
    const QByteArray utf8 = u"Grüße"_s.toUtf8();
    r->SetField(fs, utf8.constData());
    EXPECT_EQ(r->GetAsString(fs), u"Grüße"_s);
    char buffer[32] = {};
    ASSERT_TRUE(r->GetField(fs, buffer));
    EXPECT_EQ(QString::fromUtf8(buffer), u"Grüße"_s);
}

TEST_F(RecordTest, CompareToPutsNullFirstAndComparesTypedValues)
{
    auto a = NewRecord();
    auto b = NewRecord();
    struct Case { const char* name; std::function<void()> setA, setB; const TField* field; int sign; };
    const Case cases[] = {
        {"null before 0", [&] { a->SetField(fi, nullptr); }, [&] { SetInt(*b, fi, 0); }, fi, -1},
        {"two nulls equal", [&] { a->SetField(fi, nullptr); }, [&] { b->SetField(fi, nullptr); }, fi, 0},
        // bytewise the little-endian -1 would sort after 2
        {"negative before positive", [&] { SetInt(*a, fi, -1); }, [&] { SetInt(*b, fi, 2); }, fi, -1},
        {"null before empty text", [&] { a->SetField(fs, nullptr); }, [&] { b->SetField(fs, ""); }, fs, -1},
        {"text by bytes", [&] { b->SetField(fs, "a"); }, [&] { a->SetField(fs, "b"); }, fs, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->Init();
        b->Init();
        c.setA();
        c.setB();
        const int r = a->CompareTo(b.get(), c.field);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST_F(RecordTest, DiscardDataKeepsHasDataAndClearsFullData)
{
    auto r = NewRecord();
    SetInt(*r, fi, 9);
    r->DiscardData(fi);
    EXPECT_TRUE(r->GetHasData(fi));
    EXPECT_FALSE(r->GetFullData(fi));
    EXPECT_TRUE(r->GetRawData(fi).isEmpty());
}

TEST_F(RecordTest, StreamFormIsFlagLengthAndBytesPerField)
{
    auto r = NewRecord();
    SetInt(*r, fi, 0x01020304);
    r->SetAsString(fw, u"x"_s);
    r->SetHasData(fw, true);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    r->SaveToStream(out);
    const QByteArray expected = QByteArray("\x07\x04\x00\x00\x00\x04\x03\x02\x01", 9)   // i: data, full, modified
                                + QByteArray("\x03\x02\x00\x00\x00x\x00", 7)             // w: data, full
                                + QByteArray(5, '\0')                                    // s, b, n: nothing
                                + QByteArray(5, '\0') + QByteArray(5, '\0');
    EXPECT_EQ(out.data().toHex(), expected.toHex());

    auto copy = NewRecord();
    QBuffer in;
    in.setData(out.data());
    in.open(QIODevice::ReadOnly);
    copy->LoadFromStream(in);
    for (int slot = 0; slot < ds.FieldCount(); ++slot) {
        SCOPED_TRACE(slot);
        const TField* f = ds.Fields()[slot];
        EXPECT_EQ(copy->Flags(slot), r->Flags(slot));
        EXPECT_EQ(copy->GetRawData(f), r->GetRawData(f));
    }
}

TEST_F(RecordTest, ATruncatedStreamIsAnError)
{
    auto r = NewRecord();
    QBuffer in;
    in.setData(QByteArray("\x01\x04\x00\x00\x00\x01", 6));
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(ErrorText([&] { r->LoadFromStream(in); }), u"Stream read error"_s);
}

TEST_F(RecordTest, UnknownFieldIsARangeErrorBeforeAnythingChanges)
{
    TIntegerField stranger;
    stranger.SetFieldName(u"nope"_s);
    auto r = NewRecord();
    EXPECT_EQ(ErrorText([&] { SetInt(*r, &stranger, 1); }), u"Range check error"_s);
    EXPECT_EQ(ErrorText([&] { r->GetHasData(&stranger); }), u"Range check error"_s);
}

TEST(RecordLiveness, AHandleAnswersDeadOnceItsRecordIsFreedOrRenewed)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    const TRecordHandle none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.Alive());
    EXPECT_EQ(ErrorText([&] { none.Checked(); }), u"Error 225. Accessing uninitialized object."_s);

    TDLRecData* r = ds.NewRecData().release();
    const TRecordHandle h(r);
    TRecordHandle copy = h;
    EXPECT_TRUE(h.Alive());
    EXPECT_EQ(h.Record(), r);
    EXPECT_EQ(copy.Checked(), r);
    const std::uint32_t place = r->BookPlace();
    delete r;
    for (const TRecordHandle* handle : {&h, static_cast<const TRecordHandle*>(&copy)}) {
        EXPECT_FALSE(handle->Alive());
        EXPECT_EQ(handle->Record(), nullptr);
        EXPECT_EQ(ErrorText([&] { handle->Checked(); }), u"Error 223. Accessing destroyed object."_s);
    }

    // The next record takes the freed place (and, as the allocator goes,
    // mostly the freed address too): the old handles stay dead.
    std::unique_ptr<TDLRecData> next = ds.NewRecData();
    ASSERT_EQ(next->BookPlace(), place);
    const TRecordHandle fresh(next.get());
    EXPECT_TRUE(fresh.Alive());
    EXPECT_FALSE(h.Alive());
    EXPECT_FALSE(copy.Alive());
    TRecordHandle moved = std::move(copy);
    EXPECT_FALSE(moved.Alive());
    EXPECT_TRUE(copy.IsEmpty());

    // A renewed record stands for another row: a handle of its old row is dead.
    next->Renew(&MakeBookmarkData<TDLListBookmarkData>);
    EXPECT_FALSE(fresh.Alive());
    EXPECT_EQ(TRecordHandle(next.get()).Record(), next.get());
}

// A handle outlives its record's store: it answers dead after the dataset
// closes instead of reading what the store freed.
TEST(RecordLiveness, AHandleOutlivesTheStore)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    std::unique_ptr<TDLRecData> r = ds.NewRecData();
    ds.Store()->Append(r);
    const TRecordHandle stored(ds.Store()->GetItems(0));
    EXPECT_TRUE(stored.Alive());
    ds.Close();
    EXPECT_FALSE(stored.Alive());
    EXPECT_EQ(ErrorText([&] { stored.Checked(); }), u"Error 223. Accessing destroyed object."_s);
}

// Enough records that the book grows several times while some are released
// and their places are taken again: every handle still answers as its own
// record is.
TEST(RecordLiveness, ManyRecordsKeepTheirStateAcrossTheBooksGrowthAndReuse)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    std::vector<std::unique_ptr<TDLRecData>> owned;
    std::vector<TRecordHandle> handles;
    for (int i = 0; i < 100000; ++i) {
        owned.push_back(ds.NewRecData());
        handles.emplace_back(owned.back().get());
    }
    std::set<std::uint32_t> released;
    for (std::size_t i = 1; i < owned.size(); i += 2) {
        released.insert(owned[i]->BookPlace());
        owned[i].reset();
    }
    // new records take the released places
    std::vector<std::unique_ptr<TDLRecData>> later;
    std::vector<TRecordHandle> laterHandles;
    std::set<std::uint32_t> reused;
    for (int i = 0; i < 50000; ++i) {
        later.push_back(ds.NewRecData());
        laterHandles.emplace_back(later.back().get());
        reused.insert(later.back()->BookPlace());
    }
    int wrong = 0;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const QString expected = i % 2 == 0 ? u"(nothing raised)"_s : u"Error 223. Accessing destroyed object."_s;
        if (ErrorText([&] { handles[i].Checked(); }) != expected)
            ++wrong;
    }
    for (std::size_t i = 0; i < later.size(); ++i)
        if (laterHandles[i].Record() != later[i].get())
            ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(reused, released);   // every released place was taken again
}

// A store told of the records to come makes room in its book at once; the
// places already handed out, freed or taken again answer as before.
TEST(RecordLiveness, RoomMadeInTheBookKeepsEveryHandlesAnswer)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    std::vector<std::unique_ptr<TDLRecData>> owned;
    std::vector<TRecordHandle> handles;
    for (int i = 0; i < 10; ++i) {
        owned.push_back(ds.NewRecData());
        handles.emplace_back(owned.back().get());
    }
    const std::uint32_t freed = owned[3]->BookPlace();
    owned[3].reset();
    ds.Store()->Reserve(5000);
    std::unique_ptr<TDLRecData> again = ds.NewRecData();
    EXPECT_EQ(again->BookPlace(), freed);   // a freed place still goes first
    for (int i = 0; i < 5000; ++i) {
        std::unique_ptr<TDLRecData> r = ds.NewRecData();
        ds.Store()->Append(r);
    }
    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(handles[i].Record(), i == 3 ? nullptr : owned[i].get()) << i;
    EXPECT_TRUE(TRecordHandle(again.get()).Alive());
    EXPECT_EQ(TRecordHandle(ds.Store()->GetItems(4999)).Record(), ds.Store()->GetItems(4999));
}

TEST(RecordIndexField, AlwaysHasDataAndIsWrittenOnlyBySetIndex)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TLargeintField>(), u"{57b7525e-9944-428e-a7b5-2c932f2035e7}"_s, 0, fkCalculated);
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    TField* idx = ds.Fields()[0];
    EXPECT_TRUE(IsRecordIndexField(idx));   // letter case does not matter
    auto r = ds.NewRecData();
    EXPECT_TRUE(r->GetHasData(idx));
    const std::int64_t other = 99;
    r->SetField(idx, &other);
    r->SetModified(idx, true);
    EXPECT_TRUE(r->GetRawData(idx).isEmpty());
    EXPECT_FALSE(r->GetModified(idx));
    r->SetIndex(3);
    EXPECT_EQ(r->Index(), 3);
    EXPECT_EQ(r->GetRawData(idx), Int64ToBytes(3));

    TDLListDataSet plain;
    plain.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    plain.Open();
    auto p = plain.NewRecData();
    p->SetIndex(5);
    EXPECT_EQ(p->Index(), 5);
    EXPECT_FALSE(p->GetHasData(plain.Fields()[0]));
}

TEST(RecordIndexField, ShowsEachStoredRecordsNumberLabelledRecNo)
{
    TDLListDataSet ds;
    TField* idx = AddRecordIndexField(ds);
    ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
    ds.Open();
    EXPECT_EQ(idx->DisplayLabel(), u"RecNo"_s);
    EXPECT_TRUE(idx->ReadOnly());
    EXPECT_EQ(idx->FieldKind(), fkCalculated);
    for (int n = 1; n <= 3; ++n) {
        ds.Append();
        ds.Fields()[1]->SetAsInteger(n);
        ds.Post();
        ds.Recs()->GetItems(n - 1)->SetIndex(n);
    }
    ds.First();
    ds.Next();
    EXPECT_EQ(idx->AsLargeInt(), 2);
    EXPECT_THROW(idx->SetAsLargeInt(5), EDatabaseError);   // read-only outside calculation
}

TEST(RecordCopyFrom, CopiesSameNamedFieldsOfAnotherDataset)
{
    TDLListDataSet a, b;
    a.AddField(std::make_unique<TIntegerField>(), u"x"_s);
    a.AddField(std::make_unique<TIntegerField>(), u"only_a"_s);
    b.AddField(std::make_unique<TIntegerField>(), u"only_b"_s);
    b.AddField(std::make_unique<TIntegerField>(), u"X"_s);
    a.Open();
    b.Open();
    auto ra = a.NewRecData();
    auto rb = b.NewRecData();
    const std::int32_t seven = 7, one = 1;
    ra->SetField(a.Fields()[0], &seven);
    ra->SetField(a.Fields()[1], &seven);
    rb->SetField(b.Fields()[0], &one);
    rb->ClearModifiedFlag();
    rb->CopyFrom(ra.get());
    std::int32_t v = 0;
    EXPECT_TRUE(rb->GetField(b.Fields()[1], &v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(rb->GetModified(b.Fields()[1]));
    EXPECT_TRUE(rb->GetField(b.Fields()[0], &v));   // no namesake: unchanged
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(rb->GetModified(b.Fields()[0]));
}

// ---------------------------------------------------------------------------
// Store

TEST(RecordStore, DataTypesMapToWhatAStoreHolds)
{
    TDataTypes withoutInteger = TDLDataSetData::SupportedTypes();
    withoutInteger.Exclude(ftInteger);
    const struct { TFieldType in, out; bool baseSet; } cases[] = {
        {ftSmallint, ftLargeint, true}, {ftInteger, ftInteger, true}, {ftInteger, ftLargeint, false},
        {ftWord, ftLargeint, true}, {ftAutoInc, ftLargeint, true}, {ftBCD, ftFloat, true},
        {ftFMTBcd, ftFloat, true}, {ftBytes, ftBlob, true}, {ftVariant, ftBlob, true},
        {ftFmtMemo, ftBlob, true}, {ftDataSet, ftUnknown, true}, {ftInterface, ftUnknown, true},
        {ftOraClob, ftMemo, true}, {ftFixedChar, ftWideString, true}, {ftTimeStamp, ftWideString, true},
        {ftExtended, ftWideString, true}, {ftGuid, ftGuid, true}, {ftWideMemo, ftWideMemo, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.in).toStdString());
        EXPECT_EQ(TDLDataSetData::DataTypeToSupportedDataType(
                      c.in, c.baseSet ? TDLDataSetData::SupportedTypes() : withoutInteger),
                  c.out);
    }
}

TEST(RecordStore, FieldIndexIsCaseSensitiveAndBaseAppendKeepsTheRecord)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"Name"_s);
    ds.Open();
    TIntegerField other;
    other.SetFieldName(u"NAME"_s);
    EXPECT_EQ(ds.Recs()->GetFieldIndex(ds.Fields()[0]), 0);
    EXPECT_EQ(ds.Recs()->GetFieldIndex(&other), -1);

    TDLDataSetData base(&ds);
    std::unique_ptr<TDLRecData> item = ds.NewRecData();
    EXPECT_EQ(base.Append(item), -1);
    EXPECT_NE(item, nullptr);
    EXPECT_THROW(base.GetCount(), EAbstractError);
}

TEST(RecordStore, DuplicateFieldNamesAreRefused)
{
    TDLListDataSet ds;
    ds.AddField(std::make_unique<TIntegerField>(), u"a"_s);
    ds.AddField(std::make_unique<TIntegerField>(), u"a"_s);
    EXPECT_EQ(ErrorText([&] { ds.Open(); }), u"Duplicates not allowed"_s);
    EXPECT_FALSE(ds.Active());
}

// ---------------------------------------------------------------------------
// Blob cache

namespace {

class BlobCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedLimit = BlobCacheLimit.load();
        BlobCacheLimit = 250;
        ds.AddField(std::make_unique<TBlobField>(), u"b"_s);
        ds.AddField(std::make_unique<TIntegerField>(), u"i"_s);
        ds.AddField(std::make_unique<TMemoField>(), u"m"_s);
        ds.Open();
        fb = ds.Fields()[0];
        fm = ds.Fields()[2];
        cache = TBlobCache::Instance();
        ASSERT_NE(cache, nullptr);
        baseCount = cache->Count();
    }
    void TearDown() override
    {
        records.clear();
        BlobCacheLimit = savedLimit;
        BlobCacheEnabled = true;
    }
    TDLRecData* Record(int blobBytes)
    {
        records.push_back(ds.NewRecData());
        TDLRecData* r = records.back().get();
        if (blobBytes >= 0) {
            r->SetHasData(fb, true);
            r->SetRawData(fb, QByteArray(blobBytes, 'x'));
        }
        return r;
    }

    std::int64_t savedLimit = 0;
    TDLListDataSet ds;
    TField* fb = nullptr;
    TField* fm = nullptr;
    TBlobCache* cache = nullptr;
    int baseCount = 0;
    std::vector<std::unique_ptr<TDLRecData>> records;
};

} // namespace

TEST_F(BlobCacheTest, CrossingTheBudgetDropsThatRecordAndAllOlderOnes)
{
    TDLRecData* a = Record(100);
    TDLRecData* b = Record(100);
    EXPECT_EQ(cache->Count(), baseCount + 2);
    TDLRecData* c = Record(100);
    EXPECT_FALSE(cache->Contains(a));
    EXPECT_TRUE(a->GetRawData(fb).isEmpty());
    EXPECT_TRUE(a->GetHasData(fb));   // not null, only not loaded
    EXPECT_FALSE(a->GetFullData(fb));
    EXPECT_TRUE(cache->Contains(b));
    EXPECT_TRUE(cache->Contains(c));
    EXPECT_EQ(b->GetRawData(fb).size(), 100);
    EXPECT_EQ(cache->TotalBytes(), 200);
    // a dropped record comes back at the newest end when it gets bytes again
    a->SetRawData(fb, QByteArray(100, 'y'));
    EXPECT_TRUE(cache->Contains(a));
    EXPECT_FALSE(cache->Contains(b));
    EXPECT_TRUE(cache->Contains(c));
}

TEST_F(BlobCacheTest, ARecordAboveTheBudgetLosesItsOwnBlobs)
{
    TDLRecData* big = Record(300);
    EXPECT_FALSE(cache->Contains(big));
    EXPECT_TRUE(big->GetRawData(fb).isEmpty());
    EXPECT_EQ(cache->TotalBytes(), 0);
}

TEST_F(BlobCacheTest, AFurtherValueKeepsTheRecordsPlace)
{
    TDLRecData* a = Record(100);
    TDLRecData* b = Record(100);
    a->SetRawData(fb, QByteArray(120, 'z'));   // still the oldest
    EXPECT_EQ(cache->TotalBytes(), 220);
    Record(100);
    EXPECT_FALSE(cache->Contains(a));
    EXPECT_TRUE(cache->Contains(b));
}

TEST_F(BlobCacheTest, TheRunningTotalFollowsValuesThatShrink)
{
    TDLRecData* a = Record(200);
    a->SetRawData(fb, QByteArray(10, 'z'));
    EXPECT_EQ(cache->TotalBytes(), 10);
    Record(200);   // 210 in all: within the budget
    EXPECT_TRUE(cache->Contains(a));
    EXPECT_EQ(a->GetRawData(fb).size(), 10);
}

TEST_F(BlobCacheTest, OnlyNonEmptyBlobValuesRegister)
{
    TDLRecData* empty = Record(0);
    EXPECT_FALSE(cache->Contains(empty));
    TDLRecData* memo = Record(-1);
    memo->SetRawData(fm, QByteArray(1000, 'm'));   // memos do not count
    EXPECT_FALSE(cache->Contains(memo));
    EXPECT_EQ(cache->Count(), baseCount);
}

TEST_F(BlobCacheTest, ADestroyedRecordLeavesTheCache)
{
    Record(100);
    EXPECT_EQ(cache->Count(), baseCount + 1);
    records.clear();
    EXPECT_EQ(cache->Count(), baseCount);
    EXPECT_EQ(cache->TotalBytes(), 0);
}

TEST_F(BlobCacheTest, DisabledCacheRegistersAndDropsNothing)
{
    BlobCacheEnabled = false;
    TDLRecData* a = Record(300);
    EXPECT_FALSE(cache->Contains(a));
    EXPECT_EQ(a->GetRawData(fb).size(), 300);
}

TEST_F(BlobCacheTest, APendingBlobChangeSurvivesTheTrim)
{
    TDLRecData* edited = Record(100);
    edited->SetModified(fb, true);   // written by an edit, not yet posted
    Record(100);
    Record(100);
    EXPECT_FALSE(cache->Contains(edited));   // it leaves the cache all the same
    EXPECT_EQ(edited->GetRawData(fb), QByteArray(100, 'x'));
    EXPECT_TRUE(edited->GetFullData(fb));
    EXPECT_EQ(cache->TotalBytes(), 200);
}

TEST_F(BlobCacheTest, AReaderOnAnotherThreadKeepsTheValueItTook)
{
    TDLRecData* a = Record(100);
    const QByteArray held = a->GetBlobData(fb);
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!stop) {
            const qsizetype n = a->GetBlobData(fb).size();
            if (n != 0 && n != 100)
                ++badReads;
        }
    });
    for (int i = 0; i < 200; ++i) {
        a->SetRawData(fb, QByteArray(100, 'q'));   // registers a again
        Record(200);                               // and pushes it out
    }
    stop = true;
    reader.join();
    EXPECT_EQ(badReads, 0);
    EXPECT_EQ(held, QByteArray(100, 'x'));
}

// ---------------------------------------------------------------------------
// Booleans: one byte, 0 or 1, in the stored form and in the record's buffer
// form; only the field buffer of TBooleanField is 16 bits wide.

TEST(RecordBoolean, EveryPathStoresOneByteZeroOrOne)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"flag"_s, ftBoolean);
    ds.Open();
    TField* flag = ds.FieldByName(u"flag"_s);
    ASSERT_EQ(flag->DataSize(), 2);   // the field's own buffer

    auto viaBuffer = ds.NewRecData();
    const std::uint8_t two = 2;
    viaBuffer->SetField(flag, &two);
    auto viaSetter = ds.NewRecData();
    viaSetter->SetAsBoolean(flag, true);
    viaSetter->SetHasData(flag, true);   // the typed setter leaves the flags alone
    ds.Append();
    flag->SetAsBoolean(true);
    const TDLRecData* viaField = ds.ActiveBuffer();

    for (const TDLRecData* r : std::initializer_list<const TDLRecData*>{viaBuffer.get(), viaSetter.get(), viaField}) {
        EXPECT_EQ(r->GetRawData(flag), ByteToBytes(1));
        std::uint8_t out[2] = {0xEE, 0xEE};
        ASSERT_TRUE(r->GetField(flag, out));
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 0xEE);   // the record's buffer form is one byte
        EXPECT_TRUE(r->GetAsBoolean(flag));
    }
    // two true values are equal whichever way they were written
    EXPECT_EQ(viaBuffer->CompareTo(viaSetter.get(), flag), 0);
    EXPECT_EQ(viaBuffer->CompareTo(viaField, flag), 0);
    auto falseRecord = ds.NewRecData();
    falseRecord->SetAsBoolean(flag, false);
    falseRecord->SetHasData(flag, true);
    EXPECT_LT(falseRecord->CompareTo(viaBuffer.get(), flag), 0);
    EXPECT_FALSE(flag->AsString().isEmpty());
}

// ---------------------------------------------------------------------------
// Small values are packed into blocks shared by the store's records.

namespace {

const void* BlockOf(const QByteArray& value)
{
    return const_cast<QByteArray&>(value).data_ptr().d_ptr();
}

} // namespace

TEST_F(RecordTest, FilledRecordsShareAFewBlocksInsteadOfAnArrayPerValue)
{
    std::vector<std::unique_ptr<TDLRecData>> records;
    std::set<const void*> blocks;
    for (int i = 0; i < 200; ++i) {
        auto r = NewRecord();
        SetInt(*r, fi, i);
        const std::int64_t n = 1000000007LL * i;
        r->SetField(fn, &n);
        const QString w = QString::number(i % 100);
        r->SetField(fw, w.utf16());
        for (const TField* f : {fi, fn, fw})
            blocks.insert(BlockOf(r->GetRawData(f)));
        records.push_back(std::move(r));
    }
    // 600 values of 2 to 8 bytes fit in a block or two
    EXPECT_LE(blocks.size(), 2u);
    // and each still reads as its own value, zero-terminated like any array
    for (int i = 0; i < 200; ++i) {
        std::int32_t v = -1;
        records[std::size_t(i)]->GetField(fi, &v);
        EXPECT_EQ(v, i);
        EXPECT_EQ(records[std::size_t(i)]->GetAsString(fw), QString::number(i % 100));
        const QByteArray raw = records[std::size_t(i)]->GetRawData(fn);
        EXPECT_EQ(raw, Int64ToBytes(1000000007LL * i));
        EXPECT_EQ(raw.constData()[raw.size()], '\0');
    }
}

TEST_F(RecordTest, PackedValuesLiveOnAfterTheirRecordAndAreNeverWrittenThrough)
{
    auto a = NewRecord();
    auto b = NewRecord();
    SetInt(*a, fi, 42);
    SetInt(*b, fi, 43);
    QByteArray kept = a->GetRawData(fi);
    auto buffer = NewRecord();
    buffer->Assign(a.get());
    a.reset();   // the value outlives the record that wrote it
    EXPECT_EQ(kept, IntegerToBytes(42));
    EXPECT_EQ(buffer->GetRawData(fi), IntegerToBytes(42));
    // changing a copy of a packed value changes neither the records nor the
    // neighbour in the same block
    kept[0] = 'x';
    kept.append("more");
    EXPECT_EQ(buffer->GetRawData(fi), IntegerToBytes(42));
    EXPECT_EQ(b->GetRawData(fi), IntegerToBytes(43));
    // a value of its own: a long text and a blob are never packed
    const QString longText(400, u'z');
    auto c = NewRecord();
    c->SetField(fw, longText.utf16());
    c->SetData(fb, "blob", 4);
    EXPECT_NE(BlockOf(c->GetRawData(fw)), BlockOf(b->GetRawData(fi)));
    EXPECT_NE(BlockOf(c->GetRawData(fb)), BlockOf(b->GetRawData(fi)));
    EXPECT_EQ(c->GetAsString(fw), longText);
}

// Packed values of every length start at an even address, so a stored
// UTF-16 text is read in place as aligned QChars, and keep their bytes and
// the zero after them.
TEST(ValueArena, EveryValueStartsEvenAndKeepsItsBytes)
{
    TDLValueArena arena;
    std::vector<QByteArray> values;
    std::vector<QByteArray> expected;
    for (int round = 0; round < 200; ++round)
        // each side of every width the copy moves in registers, and beyond
        for (int n : {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 255, 256}) {
            QByteArray bytes(n, Qt::Uninitialized);
            for (int i = 0; i < n; ++i)
                bytes[i] = char('a' + (round + i) % 26);
            values.push_back(arena.Value(bytes.constData(), bytes.size()));
            expected.push_back(bytes);
        }
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<quintptr>(values[i].constData()) % 2, 0u) << i;
        EXPECT_EQ(values[i], expected[i]) << i;
        EXPECT_EQ(values[i].constData()[values[i].size()], '\0') << i;
    }
}

namespace {

// A field buffer (nullptr for NULL) and the byte form a record must hold
// for it, worked out here without the record's own code.
struct TFillCase
{
    const char16_t* Field;
    QByteArray Buffer;   // null: SetField(field, nullptr)
    QByteArray Expected;
};

template <class T>
QByteArray BufferOf(const T& v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

QByteArray WideBuffer(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), 2 * text.size()) + QByteArray(2, '\0');
}

std::vector<TFillCase> FillCases()
{
    std::vector<TFillCase> cases;
    for (std::int32_t v : {0, -1, std::numeric_limits<std::int32_t>::min(), 123456})
        cases.push_back({u"i", BufferOf(v), IntegerToBytes(v)});
    for (std::uint8_t v : {0, 1, 7, 255})
        cases.push_back({u"b", BufferOf(v), ByteToBytes(v != 0 ? 1 : 0)});
    for (const char16_t* name : {u"f", u"d", u"t", u"dt"})
        for (double v : {0.0, -0.0, 1.5, 45000.25, std::numeric_limits<double>::quiet_NaN()})
            cases.push_back({name, BufferOf(v), DoubleToBytes(v)});
    for (const char16_t* name : {u"c", u"n"})
        for (std::int64_t v : {std::int64_t(0), std::numeric_limits<std::int64_t>::min(), std::int64_t(1) << 40})
            cases.push_back({name, BufferOf(v), Int64ToBytes(v)});
    // texts of every length around the packed limit (256 bytes) and the
    // small-copy steps, a leading byte-order mark, the empty text
    for (const char16_t* name : {u"w", u"wm"})
        for (int length : {0, 1, 2, 3, 4, 7, 8, 9, 127, 128, 129, 300}) {
            QString text;
            for (int k = 0; k < length; ++k)
                text += QChar(char16_t(k == 0 && length == 9 ? 0xFEFF : u'a' + (k * 7 + length) % 26));
            cases.push_back({name, WideBuffer(text), StringToBytes(text)});
        }
    for (const QString& text : {QString(), u"Grüße"_s, QString(200, u'ß')})
        cases.push_back({u"s", text.toUtf8() + '\0', StringToBytes(text)});
    const TGUID guid = StringToGUID(u"{6DF9189A-F474-4132-B69C-AABDA03A3DBF}"_s);
    cases.push_back({u"g", BufferOf(guid), GUIDToBytes(guid)});
    cases.push_back({u"g", BufferOf(TGUID()), GUIDToBytes(TGUID())});
    for (const char16_t* name : {u"i", u"b", u"f", u"d", u"t", u"dt", u"c", u"n", u"w", u"wm", u"s", u"g"})
        cases.push_back({name, QByteArray(), QByteArray()});
    return cases;
}

} // namespace

// SetField writes a packed value straight into its slot; the record must
// hold what the checked route that stores a given array (SetRawData and the
// flags) holds: the same bytes, flags, zero after the value and an even
// start. Enough records are filled, with the cases turned round from record
// to record, that the store's blocks roll over at every kind of offset, and
// every record is compared only once all are filled.
TEST(RecordFill, SetFieldHoldsWhatTheCheckedRouteHolds)
{
    TDLListDataSet ds;
    auto& defs = ds.FieldDefs();
    defs.Add(u"i"_s, ftInteger);
    defs.Add(u"b"_s, ftBoolean);
    defs.Add(u"f"_s, ftFloat);
    defs.Add(u"d"_s, ftDate);
    defs.Add(u"t"_s, ftTime);
    defs.Add(u"dt"_s, ftDateTime);
    defs.Add(u"c"_s, ftCurrency);
    defs.Add(u"n"_s, ftLargeint);
    defs.Add(u"w"_s, ftWideString, 400);
    defs.Add(u"wm"_s, ftWideMemo);
    defs.Add(u"s"_s, ftString, 500);
    defs.Add(u"g"_s, ftGuid);
    ds.Open();
    const std::vector<TFillCase> cases = FillCases();
    constexpr int kRecords = 700;
    std::vector<std::unique_ptr<TDLRecData>> filled, checked;
    std::vector<std::vector<std::size_t>> used;
    for (int r = 0; r < kRecords; ++r) {
        filled.push_back(ds.NewRecData());
        checked.push_back(ds.NewRecData());
        used.emplace_back();
        // a few cases per record, a different run each time
        for (std::size_t k = 0; k < 5; ++k) {
            const std::size_t c = (std::size_t(r) * 5 + k * 13) % cases.size();
            const TFillCase& fc = cases[c];
            const TField* f = ds.FieldByName(QString::fromUtf16(fc.Field));
            filled.back()->SetField(f, fc.Buffer.isNull() ? nullptr : fc.Buffer.constData());
            checked.back()->SetRawData(f, fc.Expected);
            checked.back()->SetHasData(f, !fc.Buffer.isNull());
            checked.back()->SetModified(f, true);
            used.back().push_back(c);
        }
    }
    int wrong = 0;
    for (int r = 0; r < kRecords; ++r)
        for (int slot = 0; slot < ds.FieldCount(); ++slot) {
            const std::string difference =
                SlotDifference(*filled[std::size_t(r)], *checked[std::size_t(r)], ds.Fields()[slot]);
            if (!difference.empty() && ++wrong <= 5)
                ADD_FAILURE() << "record " << r << ", " << difference;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(DistinctCases(used), cases.size());   // every case was written at least once
}

namespace {

int RefCount(const QByteArray& value)
{
    return const_cast<QByteArray&>(value).data_ptr().d_ptr()->ref_.loadRelaxed();
}

} // namespace

// A field written again replaces its value; the first value is let go of
// (its block counts one slice fewer), while a copy taken of it keeps its
// bytes. Each type that SetField packs itself is written twice, the second
// time into a slot that already holds a value, and a field of another
// dataset of the same name reaches the same slot.
TEST(RecordFill, AValueWrittenAgainReplacesAndReleasesTheOldOne)
{
    TDLListDataSet ds;
    ds.FieldDefs().Add(u"i"_s, ftInteger);
    ds.FieldDefs().Add(u"b"_s, ftBoolean);
    ds.FieldDefs().Add(u"dt"_s, ftDateTime);
    ds.FieldDefs().Add(u"w"_s, ftWideString, 40);
    ds.Open();
    TDLListDataSet other;
    other.FieldDefs().Add(u"dt"_s, ftDateTime);
    other.Open();
    const std::int32_t i1 = 7, i2 = -9;
    const std::uint8_t b1 = 1, b2 = 0;
    const double d1 = 45000.5, d2 = 12.25;
    const struct
    {
        const TField* Field;
        const void* First;
        const void* Second;
        QByteArray FirstBytes, SecondBytes;
    } cases[] = {
        {ds.FieldByName(u"i"_s), &i1, &i2, IntegerToBytes(i1), IntegerToBytes(i2)},
        {ds.FieldByName(u"b"_s), &b1, &b2, QByteArray(1, '\1'), QByteArray(1, '\0')},
        {ds.FieldByName(u"dt"_s), &d1, &d2, DoubleToBytes(d1), DoubleToBytes(d2)},
        {other.FieldByName(u"dt"_s), &d1, &d2, DoubleToBytes(d1), DoubleToBytes(d2)},
        {ds.FieldByName(u"w"_s), u"first", u"second", StringToBytes(u"first"_s), StringToBytes(u"second"_s)},
    };
    for (const auto& c : cases) {
        const QString name = c.Field->FieldName();
        std::unique_ptr<TDLRecData> r = ds.NewRecData();
        // once through the look-up by name, once more through the slot the field remembers
        r->SetField(c.Field, c.First);
        QByteArray kept = r->GetRawData(c.Field);
        ASSERT_EQ(kept, c.FirstBytes) << name.toStdString();
        const int before = RefCount(kept);
        r->SetField(c.Field, c.Second);
        EXPECT_EQ(r->GetRawData(c.Field), c.SecondBytes) << name.toStdString();
        EXPECT_EQ(RefCount(kept), before - 1) << name.toStdString();
        EXPECT_EQ(kept, c.FirstBytes) << name.toStdString();
        EXPECT_EQ(r->Flags(ds.Store()->GetFieldIndex(c.Field)), rfHasData | rfFullData | rfModified)
            << name.toStdString();
    }
}

// A block's count takes references ahead for the slices it will hand out;
// once the arena has let go of a block (rolled over, or gone with its
// store), the count must be exactly the values still alive in it: one more
// and the block leaks, one fewer and it is freed under a live value.
TEST(ValueArena, ABlockCountsItsLiveValuesOnceTheArenaLetsGo)
{
    std::vector<QByteArray> kept;
    {
        TDLValueArena arena;
        for (int i = 0; i < 3000; ++i) {
            const std::int64_t v = i;
            QByteArray value = arena.Value(&v, sizeof v);
            if (i % 7 == 0)
                kept.push_back(value);
        }
        // the last block is still the arena's: more than its values hold it
        ASSERT_GT(RefCount(kept.back()), 1);
    }
    std::map<const void*, int> live;
    for (const QByteArray& v : kept)
        ++live[BlockOf(v)];
    ASSERT_GE(live.size(), 3u);   // 3,000 values of 8 bytes fill more than three blocks
    for (const QByteArray& v : kept)
        EXPECT_EQ(RefCount(v), live[BlockOf(v)]);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i], Int64ToBytes(std::int64_t(i) * 7)) << i;
}
