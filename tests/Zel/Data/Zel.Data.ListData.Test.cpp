/*
 * Exercises a list-backed record store through a small data set with two integer fields:
 * appending, inserting, deleting, replacing and sorting records. TPlainListDataSet creates a
 * TPlainListData as its store, and the fixture opens the data set and then works on the store
 * directly. Each record carries a tag, so a test can read the resulting order back with Tags
 * whatever the n values are.
 */
#include "Zel.Data.ListData.h"

#include "Zel.DataSet.h"
#include "Zel.Test.Support.h"

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A list store with the simplest bookmarks (the base's), enough to make records.
class TPlainListData : public TDLListData
{
public:
    using TDLListData::TDLListData;
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override
    {
        // The class passed in is a factory: it gets this store as the owner argument and the
        // function that makes the record's bookmark.
        return recDataClass(this, &MakeBookmarkData<TBookmarkData>);
    }
};

class TPlainListDataSet : public TDLDataSet
{
public:
    using TDLDataSet::TDLDataSet;
    // The downcast relies on CreateDataSetData below making a TPlainListData; change both
    // together.
    TPlainListData* Store() const { return static_cast<TPlainListData*>(Recs()); }

protected:
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override { return std::make_unique<TPlainListData>(this); }
};

class ListDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The definitions must be there before Open, and the fields are looked up after it, since
        // no field is added by hand.
        ds.FieldDefs().Add(u"n"_s, ftInteger);
        ds.FieldDefs().Add(u"tag"_s, ftInteger);
        ds.Open();
        fn = ds.FieldByName(u"n"_s);
        ftag = ds.FieldByName(u"tag"_s);
    }
    // Appends a record with n (null when std::nullopt) and a tag naming it.
    int Add(std::optional<std::int32_t> n, std::int32_t tag)
    {
        auto r = ds.NewRecData();
        // A field that is not set stays null, which is how the sort test gets its null record.
        if (n)
            r->SetField(fn, &*n);
        r->SetField(ftag, &tag);
        return ds.Store()->Append(r);
    }
    std::vector<std::int32_t> Tags() const
    {
        std::vector<std::int32_t> out;
        for (int i = 0; i < ds.Store()->Count(); ++i) {
            std::int32_t t = 0;
            ds.Store()->GetItems(i)->GetField(ftag, &t);
            out.push_back(t);
        }
        return out;
    }

    TPlainListDataSet ds;
    TField* fn = nullptr;
    TField* ftag = nullptr;
};

TEST_F(ListDataTest, AppendAnswersTheCountAndInsertPlacesBeforeTheIndex)
{
    EXPECT_EQ(Add(5, 1), 1);
    EXPECT_EQ(Add(6, 2), 2);
    auto r = ds.NewRecData();
    std::int32_t tag = 3;
    r->SetField(ftag, &tag);
    // Index 1 is the place the new record takes, so the record with tag 2 moves from 1 to 2.
    ds.Store()->Insert(1, r);
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{1, 3, 2}));
    ds.Store()->Delete(0);
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{3, 2}));
    // Two records remain at 0 and 1. Reading just past the end gives null, whereas SetItems at
    // such an index raises ERangeError.
    EXPECT_EQ(ds.Store()->GetItems(2), nullptr);
    // Sortable answers false here even though calling Sort directly on the store works, as the
    // next test shows.
    EXPECT_FALSE(ds.Store()->Sortable());
}

TEST_F(ListDataTest, SortOrdersByTheRecordComparisonNullsFirstAndReversesWhenDescending)
{
    Add(30, 1);
    Add(std::nullopt, 2);
    Add(10, 3);
    Add(20, 4);
    // Ascending, n runs null, 10, 20, 30, which are the tags 2, 3, 4, 1.
    ds.Store()->Sort(fn, true);
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{2, 3, 4, 1}));
    EXPECT_EQ(ds.Store()->SortField(), fn);
    EXPECT_TRUE(ds.Store()->SortAscending());
    ds.Store()->Sort(fn, false);
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{1, 4, 3, 2}));
    EXPECT_FALSE(ds.Store()->SortAscending());
    // Without a field nothing moves and the last sort is kept.
    ds.Store()->Sort(nullptr, true);
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{1, 4, 3, 2}));
    EXPECT_EQ(ds.Store()->SortField(), fn);
}

TEST_F(ListDataTest, ARecordMustBeGivenToReplaceOne)
{
    Add(1, 1);
    EXPECT_THROW(ds.Store()->SetItems(0, nullptr), EAssertionFailed);
    auto r = ds.NewRecData();
    // With one record, index 1 equals the count and is out of range: SetItems replaces and does
    // not append.
    EXPECT_THROW(ds.Store()->SetItems(1, std::move(r)), ERangeError);
    auto s = ds.NewRecData();
    std::int32_t tag = 9;
    s->SetField(ftag, &tag);
    ds.Store()->SetItems(0, std::move(s));
    EXPECT_EQ(Tags(), (std::vector<std::int32_t>{9}));
    ds.Store()->Clear();
    EXPECT_EQ(ds.Store()->Count(), 0);
}

} // namespace
