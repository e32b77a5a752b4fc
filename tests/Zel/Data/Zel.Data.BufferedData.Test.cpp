#include "Zel.Data.BufferedData.h"

#include "Zel.DataSet.h"
#include "Zel.Test.Support.h"

#include <QtCore/QtEndian>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A dataset over a buffered store whose result is a list of keys: it
// answers the count itself (the store asks it) and loads every window the
// store asks for, as an SQL dataset does from its pager.
template <class Store>
class TWindowDataSet : public TDLDataSet
{
public:
    explicit TWindowDataSet(qint64 rows, bool smart = false) : FSmart(smart)
    {
        for (qint64 i = 0; i < rows; ++i)
            Keys.push_back(i * 10);
        FieldDefs().Add(u"id"_s, ftLargeint);
        SetKeyFieldNames(u"id"_s);
    }
    ~TWindowDataSet() override { Close(); }

    Store* Buffered() const { return static_cast<Store*>(Recs()); }
    int GetUnfilteredCount() override { return int(Keys.size()); }

    std::vector<qint64> Keys;                           // the result
    std::vector<std::pair<qint64, qint64>> Loads;       // (offset, limit) asked for
    std::function<void()> DuringLoad;                   // runs while a window is being read

    // Appends a record of key to the store as the loader does.
    void Load(qint64 key)
    {
        auto r = NewRecData();
        const std::int64_t v = key;
        r->SetField(FieldByName(u"id"_s), &v);
        Buffered()->Append(r);
    }

protected:
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override
    {
        auto store = std::make_unique<Store>(this);
        store->SetSmartBuffering(FSmart);
        store->OnLoadRecords = [this](TDLBufferedData* sender, qint64 offset, qint64 limit) {
            if (FLoading)
                return;   // as the SQL dataset: no read starts inside a read
            FLoading = true;
            Loads.emplace_back(offset, limit);
            for (qint64 i = offset; i < std::min<qint64>(offset + limit, qint64(Keys.size())); ++i) {
                Load(Keys[std::size_t(i)]);
                if (i == offset && DuringLoad)
                    DuringLoad();
            }
            FLoading = false;
            (void)sender;
        };
        return store;
    }

private:
    bool FSmart;
    bool FLoading = false;
};

using TReadOnlyDataSet = TWindowDataSet<TDLBufferedReadOnlyData>;
using TEditableDataSet = TWindowDataSet<TDLBufferedEditableData>;

qint64 KeyOf(const TDLRecData* r, TField* f)
{
    std::int64_t v = -1;
    r->GetField(f, &v);
    return v;
}

TEST(BufferedData, TheWindowMovesInStepsWithSmartBufferingAndCentresWithout)
{
    // Opening fetches the first record, which loads the first window.
    const struct { bool smart; std::vector<int> reads; std::vector<std::pair<qint64, qint64>> loads; } cases[] = {
        // forward past the window, half a window back, then clamped at 0
        {true, {0, 600, 300, 20}, {{0, 512}, {512, 512}, {44, 512}, {0, 512}}},
        // a jump forward lands on the index itself; whole windows back after two backward moves
        {true, {5000, 4990, 4500, 3000}, {{0, 512}, {5000, 512}, {4734, 512}, {3989, 512}, {2489, 512}}},
        {false, {1000}, {{0, 512}, {744, 512}}},
        {false, {10, 9990}, {{0, 512}, {9734, 512}}},   // not clamped at the result's end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reads));
        TReadOnlyDataSet ds(10000, c.smart);
        ds.Open();
        qint64 highest = 0;
        for (int index : c.reads) {
            const TDLRecData* r = ds.Buffered()->GetItems(index);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(KeyOf(r, ds.FieldByName(u"id"_s)), index * 10);
            EXPECT_EQ(r->Index(), index + 1);
            highest = std::max(highest, std::min<qint64>(ds.Buffered()->Offset() + 512, 10000));
        }
        EXPECT_EQ(ds.Loads, c.loads);
        EXPECT_EQ(ds.Buffered()->LastRecNo(), highest);
    }
}

// A record asked for while a window is being read (a repaint that the read's
// progress lets through) must not move the window: the read goes on storing
// its rows, which would then be dropped or filed under the other offset.
TEST(BufferedData, ARequestDuringAReadLeavesTheWindowBeingRead)
{
    for (bool smart : {false, true}) {
        SCOPED_TRACE(smart);
        TReadOnlyDataSet ds(100000, smart);
        ds.Open();
        bool asked = false;
        ds.DuringLoad = [&] {
            if (asked)
                return;
            asked = true;
            EXPECT_EQ(ds.Buffered()->GetItems(60000), nullptr);   // not there yet, and not read now
        };
        const TDLRecData* r = ds.Buffered()->GetItems(52000);
        ASSERT_TRUE(asked);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(KeyOf(r, ds.FieldByName(u"id"_s)), 520000);
        EXPECT_EQ(r->Index(), 52001);
        ds.DuringLoad = nullptr;
        const TDLRecData* later = ds.Buffered()->GetItems(60000);   // asked again once the read is over
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(KeyOf(later, ds.FieldByName(u"id"_s)), 600000);
    }
}

TEST(BufferedData, AppendNumbersFromTheOffsetAndNeverHoldsMoreThanTwoWindows)
{
    TReadOnlyDataSet ds(0);
    ds.Open();
    TDLBufferedData* store = ds.Buffered();
    for (int i = 0; i < 1024; ++i)
        ds.Load(i);
    EXPECT_EQ(store->StoredRecords(), 1024);
    // A stored record read while the dataset counts none has the owner load everything.
    ds.Loads.clear();
    EXPECT_NE(store->GetItems(0), nullptr);
    EXPECT_EQ(ds.Loads, (std::vector<std::pair<qint64, qint64>>{{0, 2147483647}}));
    auto r = ds.NewRecData();
    TDLRecData* last = r.get();
    EXPECT_EQ(store->Append(r), 1);   // emptied first, offset kept at 0
    EXPECT_EQ(store->StoredRecords(), 1);
    EXPECT_EQ(last->Index(), 1);
    EXPECT_EQ(static_cast<TBufferedReadOnlyBookmarkData*>(last->BookmarkData())->Number(), 1u);

    store->SetOffset(100);
    EXPECT_EQ(store->StoredRecords(), 0);
    auto s = ds.NewRecData();
    EXPECT_EQ(store->Append(s), 101);
    store->SetLimit(512);   // the same limit keeps the records
    EXPECT_EQ(store->StoredRecords(), 1);
    store->SetLimit(64);
    EXPECT_EQ(store->StoredRecords(), 0);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { store->SetOffset(-1); }), u"Invalid offset"_s);
}

TEST(BufferedData, OnlyAStoreHoldingEveryRecordSorts)
{
    TReadOnlyDataSet ds(600);
    ds.Open();
    TField* id = ds.FieldByName(u"id"_s);
    ds.Buffered()->GetItems(0);
    EXPECT_FALSE(ds.Buffered()->AllRecordsLoaded());
    EXPECT_FALSE(ds.Buffered()->Sortable());
    EXPECT_THROW(ds.Buffered()->Sort(id, false), EAssertionFailed);

    TReadOnlyDataSet small(5);
    small.Open();
    TField* sid = small.FieldByName(u"id"_s);
    small.Buffered()->GetItems(0);
    EXPECT_TRUE(small.Buffered()->Sortable());
    small.Buffered()->Sort(sid, false);
    EXPECT_EQ(KeyOf(small.Buffered()->GetItems(0), sid), 40);
    EXPECT_EQ(KeyOf(small.Buffered()->GetItems(4), sid), 0);
}

// A dataset that leaves the count to its base.
class TUncountedDataSet : public TDLDataSet
{
public:
    TUncountedDataSet() { FieldDefs().Add(u"id"_s, ftLargeint); }
    ~TUncountedDataSet() override { Close(); }

protected:
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override
    {
        return std::make_unique<TDLBufferedReadOnlyData>(this);
    }
};

TEST(BufferedData, ADatasetThatDoesNotAnswerTheCountFailsAnAssertion)
{
    TUncountedDataSet ds;
    EXPECT_THROW(ds.Open(), EAssertionFailed);
}

TEST(BufferedData, IntegerColumnsBecomeLargeIntegerFields)
{
    EXPECT_FALSE(TDLBufferedData::SupportedTypes().Contains(ftInteger));
    EXPECT_TRUE(TDLBufferedData::SupportedTypes().Contains(ftLargeint));
    EXPECT_EQ(TDLDataSetData::DataTypeToSupportedDataType(ftInteger, TDLBufferedData::SupportedTypes()), ftLargeint);
}

TEST(BufferedData, ReadOnlyBookmarksAreTheRecordNumber)
{
    TReadOnlyDataSet ds(2000);
    ds.Open();
    TDLBufferedReadOnlyData* store = ds.Buffered();
    const TBookmark b = store->GetItems(9)->BookmarkData()->GetBookmark();
    ASSERT_EQ(b.size(), 4);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(b.constData()), 10u);
    EXPECT_EQ(store->GetBookmarkIndex(b.constData()), 9);
    EXPECT_EQ(store->GetBookmarkSize(), 4);

    auto number = [](std::uint32_t n) {
        QByteArray out(4, '\0');
        qToLittleEndian(n, out.data());
        return out;
    };
    EXPECT_TRUE(store->BookmarkValid(number(2000)));
    EXPECT_FALSE(store->BookmarkValid(number(2001)));
    EXPECT_FALSE(store->BookmarkValid(number(0)));
    EXPECT_FALSE(store->BookmarkValid(QByteArray(8, '\1')));
    EXPECT_EQ(store->CompareBookmarks(b, b), 0);
    EXPECT_EQ(store->CompareBookmarks(QByteArray(), b), -1);
    EXPECT_EQ(store->CompareBookmarks(b, QByteArray()), 1);
    EXPECT_EQ(store->CompareBookmarks(number(3), number(0x80000000u)), -1) << "numbers compare without sign";
    EXPECT_EQ(ZelTest::RaisedMessage([&] { store->Delete(0); }), u"Dataset is read-only"_s);
    EXPECT_THROW(store->GetItems(0)->BookmarkData()->SetBookmark(QByteArray(3, '\0')), EAssertionFailed);
    char raw[16];
    EXPECT_THROW(store->GetItems(0)->BookmarkData()->GetBookmarkData(raw), EAssertionFailed);

    // Through the dataset: a bookmark far away loads its window again.
    ds.First();
    ds.MoveBy(1500);
    const TBookmark far = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(far);
    EXPECT_EQ(ds.FieldByName(u"id"_s)->AsLargeInt(), 15000);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { ds.GotoBookmark(QByteArray(3, 'x')); }), u"Bookmark not found"_s);
    EXPECT_EQ(ZelTest::RaisedMessage([&] { ds.GotoBookmark(number(2001)); }), u"Bookmark not found"_s);
}

class EditableBookmarks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.Open();
        id = ds.FieldByName(u"id"_s);
        store = ds.Buffered();
    }
    TBookmark BookmarkOf(int index) { return store->GetItems(index)->BookmarkData()->GetBookmark(); }

    TEditableDataSet ds{2000};
    TField* id = nullptr;
    TDLBufferedEditableData* store = nullptr;
};

TEST_F(EditableBookmarks, CarryTheUpdateCountTheNumberAndTheKeyValue)
{
    const TBookmark b = BookmarkOf(5);
    ASSERT_EQ(b.size(), 16 + 4 + 1 + 8);
    const char* p = b.constData();
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p), 0x083DA4E6u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 4), 0u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 8), 6u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 12), 13u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 16), 0x083DA4E6u);
    EXPECT_EQ(p[20], 1);
    EXPECT_EQ(qFromLittleEndian<std::int64_t>(p + 21), 50);
    EXPECT_EQ(store->GetBookmarkIndex(p), 5);
    EXPECT_TRUE(store->BookmarkValid(b));
    EXPECT_FALSE(store->BookmarkValid(b.left(15)));
    EXPECT_FALSE(store->BookmarkValid(QByteArray(4, '\1')));
    EXPECT_EQ(store->GetBookmarkSize(), 4);

    // A record without a key value writes 0 for it.
    auto r = ds.NewRecData();
    const TBookmark none = r->BookmarkData()->GetBookmark();
    EXPECT_EQ(none.size(), 16 + 4 + 1);
    EXPECT_EQ(none.back(), '\0');

    // The raw form is taken only with the magic and a key.
    auto copy = ds.NewRecData();
    copy->BookmarkData()->SetBookmarkData(b.constData());
    EXPECT_EQ(static_cast<TBufferedEditableBookmarkData*>(copy->BookmarkData())->RecNo(), 6u);
    QByteArray broken = b;
    broken[0] = 0;
    copy->BookmarkData()->SetBookmarkData(broken.constData());
    EXPECT_EQ(static_cast<TBufferedEditableBookmarkData*>(copy->BookmarkData())->RecNo(), 0u);
}

TEST_F(EditableBookmarks, AfterAChangeTheyAreFoundByKeyAndADeletedRecordGivesMinusOne)
{
    const TBookmark b = BookmarkOf(5);
    const TBookmark far = BookmarkOf(1800);   // the window now holds 1544..2000
    store->GetItems(0);
    // an insert above the record moves it one down
    ds.Keys.insert(ds.Keys.begin() + 2, 15);
    auto r = ds.NewRecData();
    const std::int64_t v = 15;
    r->SetField(id, &v);
    TDLRecData* inserted = r.get();
    store->Insert(2, r);
    store->RecordUpdated();
    EXPECT_EQ(static_cast<TBufferedEditableBookmarkData*>(inserted->BookmarkData())->RecNo(), 3u);
    EXPECT_EQ(store->GetItems(6)->Index(), 7);
    EXPECT_EQ(store->UpdateCount(), 1u);
    EXPECT_EQ(store->GetBookmarkIndex(b.constData()), 6);
    EXPECT_EQ(store->LastBookmarkIndex(), 6);
    // outside the window the search goes on through every record
    EXPECT_EQ(store->GetBookmarkIndex(far.constData()), 1801);
    // a bookmark built since the change is taken by its number
    EXPECT_EQ(store->GetBookmarkIndex(BookmarkOf(6).constData()), 6);

    ds.Keys.erase(ds.Keys.begin() + 6);
    store->Delete(6);
    store->RecordUpdated();
    EXPECT_EQ(store->GetBookmarkIndex(b.constData()), -1);
    EXPECT_EQ(store->LastBookmarkIndex(), -1);
}

TEST_F(EditableBookmarks, CompareByNumberAtOneUpdateCountElseByKeyBytes)
{
    const TBookmark a = BookmarkOf(1);
    const TBookmark b = BookmarkOf(300);
    EXPECT_EQ(store->CompareBookmarks(a, b), -1);
    EXPECT_EQ(store->CompareBookmarks(b, a), 1);
    EXPECT_EQ(store->CompareBookmarks(a, a), 0);
    EXPECT_EQ(store->CompareBookmarks(QByteArray(), a), -1);
    store->RecordUpdated();
    const TBookmark c = BookmarkOf(2);   // built at update count 1; key 20 > key 10 at the first differing byte
    EXPECT_EQ(store->CompareBookmarks(a, c), -1);
    EXPECT_EQ(store->CompareBookmarks(c, a), 1);
}

// A record handed out again by a recycling store keeps its bookmark holder
// and the holder answers as a new record's does: no number, no key, no
// bytes of the row it held. Asked of both stores' holders.
template <class DataSet>
void ExpectRecycledBookmarkIsNew()
{
    DataSet ds(2000);
    ds.Open();
    auto* store = ds.Buffered();
    TDLRecData* used = store->GetItems(9);
    ASSERT_TRUE(used);
    TBookmarkData* holder = used->BookmarkData();
    const TBookmark before = holder->GetBookmark();
    ASSERT_FALSE(before.isEmpty());
    store->SetRecycleRecords(true);
    store->Clear();
    std::unique_ptr<TDLRecData> recycled;
    for (int i = 0; i < 2 * kRecordsPerWindow && recycled.get() != used; ++i)
        recycled = ds.NewRecData();
    ASSERT_EQ(recycled.get(), used);
    store->SetRecycleRecords(false);
    EXPECT_EQ(recycled->BookmarkData(), holder) << "the holder starts again in place";
    const std::unique_ptr<TDLRecData> made = ds.NewRecData();
    EXPECT_EQ(recycled->BookmarkData()->GetBookmark(), made->BookmarkData()->GetBookmark());
    EXPECT_NE(recycled->BookmarkData()->GetBookmark(), before);
    EXPECT_EQ(QByteArray(static_cast<const char*>(recycled->BookmarkData()->GetBookmarkPtr()),
                  made->BookmarkData()->GetBookmark().size()),
        made->BookmarkData()->GetBookmark());
    EXPECT_EQ(typeid(*recycled->BookmarkData()), typeid(*made->BookmarkData()));

    // Filled and stored again, it is numbered as a new record would be.
    const std::int64_t key = 77;
    recycled->SetField(ds.FieldByName(u"id"_s), &key);
    made->SetField(ds.FieldByName(u"id"_s), &key);
    const TBookmark fresh = made->BookmarkData()->GetBookmark();
    EXPECT_EQ(recycled->BookmarkData()->GetBookmark(), fresh);
    store->Append(recycled);
    EXPECT_EQ(store->GetBookmarkIndex(store->GetItems(store->Offset())->BookmarkData()->GetBookmarkPtr()),
        store->Offset());
}

TEST(BufferedData, ARecycledRecordsBookmarkIsANewOnesInBothStores)
{
    {
        SCOPED_TRACE("read-only");
        ExpectRecycledBookmarkIsNew<TReadOnlyDataSet>();
    }
    {
        SCOPED_TRACE("editable");
        ExpectRecycledBookmarkIsNew<TEditableDataSet>();
    }
}

// A holder of a descendant class (state of its own) or of another class
// than the one asked for is not started again: the record makes the one
// asked for.
class TTaggedBookmarkData : public TBufferedEditableBookmarkData
{
public:
    using TBufferedEditableBookmarkData::TBufferedEditableBookmarkData;
    int Tag = 5;
};

TEST(BufferedData, ARenewMakesTheHolderAskedForWhenTheKeptOneIsAnother)
{
    TEditableDataSet ds(10);
    ds.Open();
    auto* store = ds.Buffered();
    const auto editable = &MakeBookmarkData<TBufferedEditableBookmarkData>;
    const auto readOnly = &MakeBookmarkData<TBufferedReadOnlyBookmarkData>;
    const auto tagged = &MakeBookmarkData<TTaggedBookmarkData>;
    const struct
    {
        const char* Name;
        TBookmarkDataClass Made;
        TBookmarkDataClass Asked;
        bool Kept;
    } cases[] = {
        {"editable again", editable, editable, true},
        {"read-only again", readOnly, readOnly, true},
        {"editable for read-only", editable, readOnly, false},
        {"read-only for editable", readOnly, editable, false},
        {"descendant for editable", tagged, editable, false},
        {"descendant again", tagged, tagged, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TDLRecData> r = MakeRecData<TDLRecData>(store, c.Made);
        r->BookmarkData()->UpdateBookmark(41);
        TBookmarkData* was = r->BookmarkData();
        if (auto* own = dynamic_cast<TTaggedBookmarkData*>(was))
            own->Tag = 9;
        r->Renew(c.Asked);
        const std::unique_ptr<TDLRecData> made = MakeRecData<TDLRecData>(store, c.Asked);
        EXPECT_EQ(typeid(*r->BookmarkData()), typeid(*made->BookmarkData()));
        EXPECT_EQ(r->BookmarkData()->GetBookmark(), made->BookmarkData()->GetBookmark());
        if (c.Kept)
            EXPECT_EQ(r->BookmarkData(), was);
        if (auto* own = dynamic_cast<TTaggedBookmarkData*>(r->BookmarkData()))
            EXPECT_EQ(own->Tag, 5) << "made anew, nothing of the old holder kept";
    }
}

} // namespace
