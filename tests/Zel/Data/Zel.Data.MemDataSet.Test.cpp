/*
 * Tests the in-memory data set, whose records carry a 32-bit creation serial as their bookmark.
 * Records are added through Append and Post, and Order then walks the data set and prints id and
 * serial together, so one comparison covers both list order and bookmark identity. Serial and
 * BookmarkOf convert between numbers and the four bookmark bytes. A derived store that starts near
 * the top of the range makes the overflow reachable with two records.
 */
#include "Zel.Data.MemDataSet.h"

#include "Zel.Data.DateTime.h"
#include "Zel.Data.WideStringField.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <cstring>
#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

std::uint32_t Serial(const TBookmark& bookmark)
{
    std::uint32_t value = 0;
    // Any other size reads as 0, a value the store does not hand out in these tests, where
    // numbering starts at 1. The copy avoids reading an integer through a possibly unaligned
    // pointer.
    if (bookmark.size() == 4)
        std::memcpy(&value, bookmark.constData(), 4);
    return value;
}

TBookmark BookmarkOf(std::uint32_t value)
{
    // The bytes are in the machine's own order, the same that Serial reads, so the two are
    // inverses.
    return TBookmark(reinterpret_cast<const char*>(&value), 4);
}

class MemDataSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"name"_s, ftWideString, 20);
        ds.Open();
    }
    void Add(const QVariant& id, const QVariant& name = QVariant())
    {
        ds.Append();
        // A null variant leaves the field untouched, so Add(QVariant(), name) posts a record whose
        // id is null.
        if (!id.isNull())
            ds.FieldByName(u"id"_s)->SetAsInteger(id.toInt());
        if (!name.isNull())
            ds.FieldByName(u"name"_s)->SetAsString(name.toString());
        ds.Post();
    }
    // "id:serial" of every record in list order.
    QStringList Order()
    {
        QStringList order;
        // The walk moves the cursor to the end. A test that needs a certain current record must
        // position it after calling Order.
        for (ds.First(); !ds.Eof(); ds.Next())
            order << (ds.FieldByName(u"id"_s)->IsNull() ? u"-"_s : ds.FieldByName(u"id"_s)->AsString()) + u':'
                    + QString::number(Serial(ds.GetBookmark()));
        return order;
    }

    TDLMemDataSet ds;
};

// A store whose numbering starts just below the end of the 32-bit range.
class TNearlyFullDataSet : public TDLMemDataSet
{
public:
    using TDLMemDataSet::TDLMemDataSet;

protected:
    class TNearlyFull : public TDLMemDataSetData
    {
    public:
        explicit TNearlyFull(TDataSet* ds) : TDLMemDataSetData(ds)
        {
            // The member holds the last number given, so the first record gets 4294967295 and the
            // second has none left.
            FLastBookmark = std::numeric_limits<std::uint32_t>::max() - 1;
        }
    };
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override { return std::make_unique<TNearlyFull>(this); }
};

} // namespace

TEST(MemDataSet, DefinitionsComeFromTheFieldsOnlyWhenThereAreNone)
{
    TDLMemDataSet fromFields;
    // The size 12 and the required flag must both reach the derived definition, as the checks
    // after Open show.
    fromFields.AddField(std::make_unique<TDLWideStringField>(), u"name"_s, 12)->SetRequired(true);
    fromFields.AddField(MakeField<TIntegerField>(), u"qty"_s);
    fromFields.Open();
    ASSERT_EQ(fromFields.FieldDefs().Count(), 2);
    EXPECT_EQ(fromFields.FieldDefs()[0].Name, u"name"_s);
    EXPECT_EQ(fromFields.FieldDefs()[0].DataType, ftWideString);
    EXPECT_EQ(fromFields.FieldDefs()[0].Size, 12);
    EXPECT_TRUE(fromFields.FieldDefs()[0].Required);
    EXPECT_EQ(fromFields.FieldDefs()[1].DataType, ftInteger);
    fromFields.Close();
    fromFields.Open();
    EXPECT_EQ(fromFields.FieldDefs().Count(), 2);   // kept, not added again

    TDLMemDataSet fromDefs;
    fromDefs.FieldDefs().Add(u"a"_s, ftLargeint);
    fromDefs.AddField(MakeField<TLargeintField>(), u"a"_s);
    fromDefs.AddField(MakeField<TIntegerField>(), u"b"_s);
    // Field b has no definition and gets none, because one existing definition is enough to stop
    // them being derived from the fields.
    fromDefs.Open();
    EXPECT_EQ(fromDefs.FieldDefs().Count(), 1);   // definitions there stay as they are
    EXPECT_TRUE(fromDefs.Sortable());
}

TEST_F(MemDataSetTest, BookmarksAreCreationSerialsNeverGivenTwice)
{
    Add(1);
    Add(2);
    Add(3);
    EXPECT_EQ(Order(), (QStringList{u"1:1"_s, u"2:2"_s, u"3:3"_s}));
    EXPECT_EQ(ds.GetBookmark().size(), 4);
    // Record numbers count from 1, so this is the record with serial 2. After its deletion the
    // next record gets 4, and the old bookmark cannot come to mean another record.
    ds.SetRecNo(2);
    const TBookmark second = ds.GetBookmark();
    ds.Delete();
    Add(4);
    EXPECT_EQ(Order(), (QStringList{u"1:1"_s, u"3:3"_s, u"4:4"_s}));
    EXPECT_FALSE(ds.BookmarkValid(second));
    EXPECT_TRUE(ds.BookmarkValid(BookmarkOf(4)));
    // Validity depends on the length too: neither an empty bookmark nor one of eight bytes is
    // accepted.
    EXPECT_FALSE(ds.BookmarkValid(TBookmark()));
    EXPECT_FALSE(ds.BookmarkValid(QByteArray(8, '\0')));
    ds.GotoBookmark(BookmarkOf(3));
    EXPECT_EQ(ds.FieldByName(u"id"_s)->AsInteger(), 3);

    // Closing frees the records; the next open numbers from 1 again.
    ds.Close();
    ds.Open();
    Add(9);
    EXPECT_EQ(Order(), QStringList{u"9:1"_s});
}

TEST_F(MemDataSetTest, BookmarkOrderIsCreationOrderWhateverTheListOrder)
{
    Add(1);
    Add(2);
    // Insert on the first record places the new one ahead of it, so the record with the highest
    // serial stands first in the list.
    ds.First();
    ds.Insert();
    ds.FieldByName(u"id"_s)->SetAsInteger(3);
    ds.Post();
    EXPECT_EQ(Order(), (QStringList{u"3:3"_s, u"1:1"_s, u"2:2"_s}));
    EXPECT_EQ(ds.CompareBookmarks(BookmarkOf(3), BookmarkOf(1)), 1);
    EXPECT_EQ(ds.CompareBookmarks(BookmarkOf(1), BookmarkOf(2)), -1);
    EXPECT_EQ(ds.CompareBookmarks(BookmarkOf(2), BookmarkOf(2)), 0);
    // An empty bookmark equals another empty one and comes before any serial compared with it
    // here.
    EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
    EXPECT_EQ(ds.CompareBookmarks(TBookmark(), BookmarkOf(1)), -1);
    EXPECT_EQ(ds.CompareBookmarks(BookmarkOf(1), TBookmark()), 1);
    // Read as a signed number, 0x80000000 would be negative and come out below 1.
    EXPECT_EQ(ds.CompareBookmarks(BookmarkOf(0x80000000u), BookmarkOf(1)), 1);   // compared unsigned
}

TEST_F(MemDataSetTest, SortingPutsNullsFirstAscendingAndKeepsBookmarks)
{
    Add(2, u"b"_s);
    Add(QVariant(), u"n"_s);
    Add(1, u"a"_s);
    Add(3, u"c"_s);
    TField* id = ds.FieldByName(u"id"_s);
    ds.Store()->Sort(id, true);
    // Sorting moves the records but not their serials: id 1 was added third and is still 3 in its
    // new place.
    EXPECT_EQ(Order(), (QStringList{u"-:2"_s, u"1:3"_s, u"2:1"_s, u"3:4"_s}));
    ds.Store()->Sort(id, false);
    EXPECT_EQ(Order(), (QStringList{u"3:4"_s, u"2:1"_s, u"1:3"_s, u"-:2"_s}));
    // After two sorts bookmark 3 still leads to the record with id 1 and name a.
    ds.GotoBookmark(BookmarkOf(3));
    EXPECT_EQ(ds.FieldByName(u"name"_s)->AsString(), u"a"_s);
}

TEST(MemDataSet, TheCounterEndsWithAnIntegerOverflow)
{
    TNearlyFullDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.Open();
    ds.Append();
    ds.Post();
    EXPECT_EQ(Serial(ds.GetBookmark()), std::numeric_limits<std::uint32_t>::max());
    // Append succeeds even with the numbers used up; the exception is expected from Post, which is
    // why only Post stands in the try block.
    ds.Append();
    try {
        ds.Post();
        ADD_FAILURE() << "nothing raised";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message(), u"Integer overflow"_s);
    }
    // The failed record is still being edited. Cancel drops it, and the count shows that nothing
    // of it was stored.
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 1);
}

TEST(MemDataSet, ABookmarkHolderTakesOnlyFourBytes)
{
    TMemBookmarkData holder(nullptr);
    holder.SetBookmark(BookmarkOf(7));
    EXPECT_EQ(holder.Value(), 7u);
    EXPECT_EQ(holder.GetBookmark(), BookmarkOf(7));
    // The holder insists on exactly four bytes, so an empty bookmark is refused as well and does
    // not reset the value.
    EXPECT_THROW(holder.SetBookmark(QByteArray(3, '\1')), EAssertionFailed);
    EXPECT_THROW(holder.SetBookmark(TBookmark()), EAssertionFailed);
}
