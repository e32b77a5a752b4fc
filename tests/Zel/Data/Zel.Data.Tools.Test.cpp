/*
 * Runs tables of inputs through functions that read grouped numbers, pick the longest line and
 * squeeze whitespace, and checks a variant-to-array conversion directly. In the number tables an
 * empty optional means the text must be refused. A failed EXPECT lets the loop go on, so
 * SCOPED_TRACE names the input behind each failure.
 */
#include "Zel.Data.Tools.h"

#include "Zel.Test.Support.h"

#include <optional>

using namespace Qt::StringLiterals;

// Each group after the first needs exactly three digits, so 1,234,56 fails on its last group. The
// largest qint64 is read; one more is refused and does not wrap.
TEST(DataTools, TryStrToIntGroupedChecksGroupsAfterTheFirst)
{
    const TFormatSettings fs;   // "," groups, "." decimals
    const struct
    {
        QString Text;
        std::optional<qint64> Value;
    } cases[] = {
        {u"1234567"_s, 1234567},
        {u"-42"_s, -42},
        {u"1,234,567"_s, 1234567},
        {u"1234,567"_s, 1234567},   // the first group is free
        {u"-1,000"_s, -1000},
        {u"1,2345"_s, std::nullopt},
        {u"12,34"_s, std::nullopt},
        {u"1,234,56"_s, std::nullopt},
        {u"1,,234"_s, std::nullopt},
        {u"1,234."_s, std::nullopt},
        {u"9,223,372,036,854,775,807"_s, std::numeric_limits<qint64>::max()},
        {u"9,223,372,036,854,775,808"_s, std::nullopt},
        {u"abc"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // No row expects -7, so a call that returns true without storing a number fails the
        // comparison below.
        qint64 value = -7;
        EXPECT_EQ(TryStrToIntGrouped(c.Text, value, fs), c.Value.has_value());
        if (c.Value) {
            EXPECT_EQ(value, *c.Value);
        }
    }
    TFormatSettings dots;
    // The decimal separator keeps its default, the point, so both separators are now equal and the
    // integer form must take it as a group mark.
    dots.ThousandSeparator = u'.';
    qint64 value = 0;
    EXPECT_TRUE(TryStrToIntGrouped(u"1.234.567"_s, value, dots));
    EXPECT_EQ(value, 1234567);
}

// Parentheses negate, so (1,234.56) gives -1234.56, but they must enclose a number.
TEST(DataTools, TryStrToFloatGroupedReadsGroupsAndAccountingParentheses)
{
    const TFormatSettings fs;
    const struct
    {
        QString Text;
        std::optional<double> Value;
    } cases[] = {
        {u"1234.56"_s, 1234.56},
        {u"1,234.56"_s, 1234.56},
        {u"(1,234.56)"_s, -1234.56},
        {u"(12)"_s, -12.0},
        {u"12,34.5"_s, 1234.5},   // grouping is not checked in the float form
        {u"-1,000.5"_s, -1000.5},
        {u"1E3"_s, 1000.0},
        {u"abc"_s, std::nullopt},
        {u"1,23x"_s, std::nullopt},
        {u"(abc)"_s, std::nullopt},
        {u"()"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        double value = -7;
        EXPECT_EQ(TryStrToFloatGrouped(c.Text, value, fs), c.Value.has_value());
        if (c.Value) {
            EXPECT_DOUBLE_EQ(value, *c.Value);
        }
    }
    TFormatSettings european;
    european.DecimalSeparator = u',';
    european.ThousandSeparator = u'.';
    double value = 0;
    EXPECT_TRUE(TryStrToFloatGrouped(u"1.234,5"_s, value, european));
    EXPECT_DOUBLE_EQ(value, 1234.5);
    EXPECT_FALSE(TryStrToFloatGrouped(u"1234.5x"_s, value, european));
}

// A later line wins only if it is strictly longer, so abc stays ahead of def. Line break
// characters do not count towards the length.
TEST(DataTools, LongestLineIsTheFirstOfTheLongestLines)
{
    const struct
    {
        QString Text, Line;
    } cases[] = {
        {u"one line"_s, u"one line"_s},
        {u""_s, u""_s},
        {u"ab\r\nlongest\r\nxyz"_s, u"longest"_s},
        {u"abc\ndef"_s, u"abc"_s},
        {u"a\rbb\ncc"_s, u"bb"_s},
        {u"\n\n"_s, u""_s},
        {u"x\n"_s, u"x"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(LongestLine(c.Text), c.Line);
    }
}

// Whitespace is squeezed before the length is measured: abcdef, two blanks and ghij shrink from 12
// to 11 characters and fit a limit of 11. The dots count too: a limit of 8 leaves room for five
// characters, and dropping the blank at their end gives seven in all. Zero or less means no limit.
TEST(DataTools, CollapseWhitespaceMakesOneShortLine)
{
    const struct
    {
        QString Text;
        int MaxLength;
        QString Result;
    } cases[] = {
        {u"plain text"_s, 0, u"plain text"_s},
        {u"  a \t b\r\n\r\nc  "_s, 0, u"a b c"_s},
        {u"a  b"_s, -1, u"a b"_s},
        {u"a\tb"_s, 100, u"a b"_s},
        {u"abcdefghijklmnop"_s, 10, u"abcdefg..."_s},
        {u"abc defgh ijklmnop"_s, 10, u"abc def..."_s},
        {u"abcd   efghijklmnop"_s, 8, u"abcd..."_s},   // the blank before the dots goes
        {u"abcdefghij"_s, 10, u"abcdefghij"_s},
        {u"abcdef  ghij"_s, 11, u"abcdef ghij"_s},
        {u"abcdefghijk"_s, 2, u".."_s},
        {u"abcdefghijk"_s, 3, u"..."_s},
        {u"abcdefghijk"_s, 4, u"a..."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Text + u" / "_s + QString::number(c.MaxLength)).toStdString());
        const QString r = CollapseWhitespace(c.Text, c.MaxLength);
        EXPECT_EQ(r, c.Result);
        if (c.MaxLength > 0) {
            EXPECT_LE(r.size(), c.MaxLength);
        }
    }
}

// An invalid variant gives no elements, a single value gives one, and a list keeps its null
// entries in place.
TEST(DataTools, VarToVariantArray)
{
    EXPECT_TRUE(VarToVariantArray(QVariant()).empty());
    EXPECT_EQ(VarToVariantArray(5), TVariantDynArray{QVariant(5)});
    const TVariantDynArray list = VarToVariantArray(QVariantList{1, u"a"_s, QVariant()});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1], QVariant(u"a"_s));
    EXPECT_TRUE(list[2].isNull());
}
