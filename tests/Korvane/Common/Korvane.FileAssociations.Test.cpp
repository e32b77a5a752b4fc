#include "Korvane.FileAssociations.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void Fill(TFileAssociationList& list, const QList<QPair<QString, bool>>& items)
{
    for (const auto& [ext, selected] : items) {
        auto* a = new TFileAssociation;
        a->SetExtension(ext);
        a->SetSelected(selected);
        list.Add(a);
    }
}

} // namespace

TEST(TFileAssociationList, SameAsIgnoresOrderAndLetterCaseButNotCheckMarks)
{
    const struct { QList<QPair<QString, bool>> a, b; bool same; } cases[] = {
        {{{u".db"_s, true}, {u".sqlite"_s, false}}, {{u".SQLITE"_s, false}, {u".DB"_s, true}}, true},
        {{{u".db"_s, true}, {u".sqlite"_s, false}}, {{u".sqlite"_s, true}, {u".db"_s, true}}, false},
        {{{u".db"_s, true}}, {{u".db"_s, true}, {u".db3"_s, true}}, false},
        {{{u".db"_s, false}, {u".db"_s, true}}, {{u".db"_s, true}, {u".DB"_s, false}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.same);
        TFileAssociationList a, b;
        Fill(a, c.a);
        Fill(b, c.b);
        EXPECT_EQ(a.SameAs(&b), c.same);
    }
}

TEST(TFileAssociationList, SortPutsSelectedFirstAmongEqualExtensions)
{
    TFileAssociationList list;
    Fill(list, {{u".sqlite"_s, true}, {u".DB"_s, false}, {u".db"_s, true}});
    list.Sort();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->Extension(), u".db"_s);
    EXPECT_TRUE(list[0]->Selected());
    EXPECT_EQ(list[1]->Extension(), u".DB"_s);
    EXPECT_EQ(list[2]->Extension(), u".sqlite"_s);
    EXPECT_TRUE(TFileAssociation().Selected());
}
