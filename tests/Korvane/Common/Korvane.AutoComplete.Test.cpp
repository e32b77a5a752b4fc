/*
 * Checks how the code template text becomes a list of shortcuts, and how a typed word becomes
 * inserted text with a caret position. Parsing is tried on the built-in text alone, then lookup
 * and expansion on local TAutoComplete objects, where SetText and SetEnabled change what the
 * object offers.
 */
#include "Korvane.AutoComplete.h"

#include "Korvane.BaseSettings.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(AutoComplete, TheBuiltInTemplatesParse)
{
    const QList<TCodeTemplate> t = ParseCodeTemplates(DefaultCodeTemplates());
    ASSERT_EQ(t.size(), 46);
    EXPECT_EQ(t[0].Shortcut, u"atr"_s);
    EXPECT_EQ(t[0].Description, u"ALTER TABLE RENAME"_s);
    // The blank line between two entries leaves one line break at the end of the body; Expand
    // drops it, as the crt case in the next test shows.
    EXPECT_EQ(t[0].Body, u"ALTER TABLE | RENAME TO ;\r\n"_s);
    const auto insert = std::find_if(t.begin(), t.end(), [](const TCodeTemplate& x) { return x.Shortcut == u"i"_s; });
    ASSERT_NE(insert, t.end());
    EXPECT_EQ(insert->Description, u"INSERT"_s);
    EXPECT_EQ(insert->Body, u"INSERT INTO\r\n  | ( )\r\nVALUES\r\n  ( );\r\n"_s);
    EXPECT_EQ(t.last().Shortcut, u"vc"_s);
    EXPECT_EQ(t.last().Body, u"VACUUM;"_s);
}

TEST(AutoComplete, LookupAndExpansion)
{
    TAutoComplete a;
    // Columns count from 1, so df at column 5 gets four blanks before its second line. The caret
    // offset is where the | stood: 12 for df, the length of "DELETE FROM ".
    const struct { QString word; int column; QString text; int caret; } cases[] = {
        {u"crt"_s, 1, u"CREATE TABLE  ( );"_s, 13},
        {u"CRT"_s, 1, u"CREATE TABLE  ( );"_s, 13},
        {u"df"_s, 5, u"DELETE FROM \r\n    WHERE ;"_s, 12},
        {u"vc"_s, 1, u"VACUUM;"_s, 7},   // no caret mark: after the text
        {u"ctt"_s, 1, u"CREATE TEMPORARY TABLE  ( );"_s, 23},   // equal wins over ctta
        {u"ssf"_s, 1, u"SELECT * FROM  ;"_s, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        const auto e = a.Expand(c.word, c.column);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Text, c.text);
        EXPECT_EQ(e->CaretOffset, c.caret);
    }
    EXPECT_FALSE(a.Expand(u"ctb"_s, 1));   // three shortcuts begin so, none equals it
    EXPECT_FALSE(a.Expand(u"zz"_s, 1));
    EXPECT_EQ(a.FindTemplate(u"scf"_s)->Description, u"SELECT COUNT FROM"_s);

    // the last of two equal shortcuts wins
    a.SetText(u"[x | first]\r\nA\r\n\r\n[X | second]\r\nB"_s);
    EXPECT_EQ(a.Expand(u"x"_s, 1)->Text, u"B"_s);
}

TEST(AutoComplete, DisabledEmptiesTheListAndKeepsTheText)
{
    TAutoComplete a;
    a.SetText(u"[my | mine]\r\nMINE|;"_s);
    a.SetEnabled(false);
    EXPECT_TRUE(a.Templates().isEmpty());
    EXPECT_FALSE(a.Expand(u"my"_s, 1));
    EXPECT_EQ(a.Text(), u"[my | mine]\r\nMINE|;"_s);
    a.SetEnabled(true);
    EXPECT_EQ(a.Expand(u"my"_s, 1)->Text, u"MINE;"_s);
    // The object behind AutoComplete() still has the built-in text; the edits above touched only
    // a.
    ASSERT_TRUE(AutoComplete());
    EXPECT_EQ(AutoComplete()->Text(), DefaultCodeTemplates());
}
