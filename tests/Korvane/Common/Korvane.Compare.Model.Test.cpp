// The compare model: display names, the derived Differs and the four
// counts, which are independent of each other.
#include "Korvane.Compare.Model.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// An entry shows one name when both sides agree apart from letter case, and then in the left
// spelling. Names that differ are joined with " / ", and an empty side leaves the other name
// alone.
TEST(CompareModel, DisplayNameJoinsNamesThatDifferOtherThanInLetterCase)
{
    const struct { QString left, right, shown; } cases[] = {
        {u"Users"_s, u"users"_s, u"Users"_s},
        {u"a"_s, u"b"_s, u"a / b"_s},
        {QString(), u"x"_s, u"x"_s},
        {u"y"_s, QString(), u"y"_s},
    };
    for (const auto& c : cases) {
        // The pair is traced as left|right, so a failure names its case.
        SCOPED_TRACE((c.left + u'|' + c.right).toStdString());
        EXPECT_EQ(TComparedObject(cokTable, c.left, c.right).DisplayName(), c.shown);
    }
}

// In each case exactly one of the four counts is 1 for the lone entry. Unreadable rows outweigh
// two equal verdicts: the fourth case counts as unreadable, not identical, and still differs. One
// equal verdict is enough for identical when the other part was not compared.
TEST(CompareModel, EachEntryCountsWhereItsStateSays)
{
    // presence, structure, data, unreadable -> differs, identical, differing, not compared, unreadable
    const struct {
        TComparePresence presence;
        TCompareVerdict structure, data;
        bool unreadable;
        bool differs;
        int identical, differing, notCompared, unreadableCount;
    } cases[] = {
        {cpBoth, cvNotCompared, cvNotCompared, false, true, 0, 0, 1, 0},
        {cpBoth, cvSame, cvNotCompared, false, false, 1, 0, 0, 0},
        {cpBoth, cvNotCompared, cvSame, false, false, 1, 0, 0, 0},
        {cpBoth, cvSame, cvSame, true, true, 0, 0, 0, 1},
        {cpBoth, cvDiffers, cvSame, false, true, 0, 1, 0, 0},
        {cpBoth, cvSame, cvDiffers, false, true, 0, 1, 0, 0},
        {cpLeftOnly, cvNotCompared, cvNotCompared, false, true, 0, 1, 0, 0},
        {cpRightOnly, cvNotCompared, cvNotCompared, false, true, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        TComparison comparison;
        TComparedObject* entry = comparison.Add(cokTable, u"t"_s, u"t"_s);
        // The states are set after Add, so the counts below have to follow the entry's present
        // state, not the one it was added with.
        entry->SetPresence(c.presence);
        entry->SetStructure(c.structure);
        entry->SetData(c.data);
        entry->SetRowsUnreadable(c.unreadable);
        EXPECT_EQ(entry->Differs(), c.differs);
        EXPECT_EQ(comparison.TotalCount(), 1);
        EXPECT_EQ(comparison.IdenticalCount(), c.identical);
        EXPECT_EQ(comparison.DifferingCount(), c.differing);
        EXPECT_EQ(comparison.NotComparedCount(), c.notCompared);
        EXPECT_EQ(comparison.UnreadableCount(), c.unreadableCount);
    }
}

// The search goes by the left name, which a right-only entry does not have.
TEST(CompareModel, FindIgnoresLetterCaseAndNeverFindsRightOnlyEntries)
{
    TComparison comparison;
    TComparedObject* users = comparison.Add(cokTable, u"Users"_s, u"Users"_s);
    comparison.Add(cokTable, QString(), u"extra"_s)->SetPresence(cpRightOnly);
    EXPECT_EQ(comparison.Find(u"USERS"_s), users);
    EXPECT_EQ(comparison.Find(u"extra"_s), nullptr);
    // The right-only entry's left name is empty, so a plain text comparison would return it for an
    // empty search.
    EXPECT_EQ(comparison.Find(QString()), nullptr);
}

TEST(CompareModel, AddDifferenceKeepsOrderAndLeavesTheVerdict)
{
    TComparedObject entry(cokTable, u"t"_s, u"t"_s);
    entry.AddDifference(dkAdded, dcColumn, u"b"_s, u"TEXT"_s, QString());
    entry.AddDifference(dkRemoved, dcIndex, u"i"_s, QString(), u"(a)"_s);
    // The size is asserted because the lines below index the list.
    ASSERT_EQ(entry.Differences().size(), 2u);
    EXPECT_EQ(entry.Differences()[0]->Name(), u"b"_s);
    EXPECT_EQ(entry.Differences()[1]->Kind(), dkRemoved);
    EXPECT_EQ(entry.Differences()[1]->RightText(), u"(a)"_s);
    // Adding differences does not set the verdict; the caller has to call SetStructure as well.
    EXPECT_EQ(entry.Structure(), cvNotCompared);
}

TEST(CompareModel, ClearResetsTheRunButKeepsTheSides)
{
    TComparison comparison;
    comparison.Left().Alias = u"a"_s;
    comparison.Right().FileName = u"/x/b.db"_s;
    comparison.Right().ObjectName = u"t"_s;
    comparison.Add(cokView, u"v"_s, u"v"_s);
    comparison.SetCompared(true);
    comparison.SetCancelled(true);
    comparison.Clear();
    EXPECT_EQ(comparison.TotalCount(), 0);
    EXPECT_FALSE(comparison.Compared());
    EXPECT_FALSE(comparison.Cancelled());
    EXPECT_EQ(comparison.Left().Alias, u"a"_s);
    EXPECT_EQ(comparison.Right().FileName, u"/x/b.db"_s);
    // A side stands for the whole database as long as its ObjectName is empty: the left got just
    // an alias, the right names t.
    EXPECT_TRUE(comparison.Left().IsWholeDatabase());
    EXPECT_FALSE(comparison.Right().IsWholeDatabase());
    TCompareSide copy;
    copy.Assign(comparison.Right());
    EXPECT_EQ(copy.ObjectName, u"t"_s);
    // Clearing a side empties the object name too, which turns it back into a whole database.
    copy.Clear();
    EXPECT_TRUE(copy.FileName.isEmpty() && copy.IsWholeDatabase());
}
