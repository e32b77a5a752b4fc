/*
 * Pins down text helpers that treat only the letters A to Z as having case. Comparison folds to
 * upper case and otherwise orders by code unit, so accented letters stay distinct and characters
 * between "Z" and "a" sort after letters.
 */
#include "Zel.System.Unicode.Tools.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

TEST(UnicodeTools, ComparisonsFoldOnlyAToZ)
{
    const struct
    {
        QString A, B;
        int Order;   // sign of CompareTextAZ(A, B)
    } cases[] = {
        {u"abc"_s, u"ABC"_s, 0},
        {u"Zebra"_s, u"zebra"_s, 0},
        {u"Ä"_s, u"ä"_s, -1},          // U+00C4 before U+00E4, not folded
        {u"É"_s, u"é"_s, -1},
        {u"a"_s, u"ab"_s, -1},
        {u"b"_s, u"A"_s, 1},
        {u"_"_s, u"a"_s, 1},            // a folds to A, which sorts before "_"
        {u"["_s, u"z"_s, 1},
        {u""_s, u""_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.A + u" / "_s + c.B).toStdString());
        EXPECT_EQ(UnicodeSameText(c.A, c.B), c.Order == 0);
        EXPECT_EQ(CompareTextAZ(c.A, c.B), c.Order);
        // Swapping the operands must negate the result exactly, so the function has to return -1,
        // 0 or 1, not just a value of the right sign.
        EXPECT_EQ(CompareTextAZ(c.B, c.A), -c.Order);
    }
}

TEST(UnicodeTools, CaseChangesAndTrimmingTouchOnlyTheirCharacters)
{
    EXPECT_EQ(UpperCaseAZ(u"varchar(10) größe_x"_s), u"VARCHAR(10) GRößE_X"_s);
    EXPECT_EQ(LowerCaseAZ(u"ÄBC"_s), u"Äbc"_s);
    // Control characters such as U+0001 and U+001F are trimmed like blanks, but the blank between
    // the letters stays.
    EXPECT_EQ(TrimBlanks(u"\t\r\n a b \x01\x1f "_s), u"a b"_s);
    EXPECT_EQ(TrimBlanks(u"\u00A0x\u00A0"_s), u"\u00A0x\u00A0"_s);   // no-break space is not a blank here
    EXPECT_EQ(TrimBlanks(u" \t "_s), QString());
}
