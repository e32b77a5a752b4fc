#include "Zel.SQLite3.Types.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ResultCodeText, PrimaryExtendedAndUnknownCodes)
{
    const struct { int code; QString text; } cases[] = {
        {0, u""_s},
        {1, u"SQL error or missing database"_s},
        {9, u"Operation terminated by sqlite_interrupt()"_s},
        {26, u"File is encrypted or not a database"_s},
        {27, u"Unknown error, code 27"_s},
        {100, u"Unknown error, code 100"_s},
        {255, u"Unknown error, code 255"_s},
        {2067, u"A UNIQUE constraint was violated"_s},
        {1555, u"A PRIMARY KEY constraint was violated"_s},
        {3091, u"A value does not fit the column type of a STRICT table"_s},
        {522, u"Some kind of disk I/O error occurred"_s},     // no text of its own: its low byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ResultCodeText(c.code), c.text);
    }
}

TEST(ByteOffsetToCharPos, CountsCharactersOfTheUtf8Prefix)
{
    const struct { QString text; int bytes; int pos; } cases[] = {
        {u"a\u00e9 b"_s, 3, 3},   // "a" and the two bytes of the accented letter
        {u"abc"_s, 3, 4},
        {u"abc"_s, 4, 0},        // beyond the text
        {u"abc"_s, -1, 0},
        {u""_s, 0, 0},
        {u"\u20ac x"_s, 4, 3},   // a three-byte character, then the blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.bytes));
        EXPECT_EQ(ByteOffsetToCharPos(c.text, c.bytes), c.pos);
    }
}

TEST(TokenLengthAt, QuotedWordsSignsAndOutOfRange)
{
    const struct { QString text; int pos; int length; } cases[] = {
        {u"select [my col] from"_s, 8, 8},
        {u"x \"a b\" y"_s, 3, 5},
        {u"'abc"_s, 1, 4},             // no closing quote: to the end
        {u"a+b"_s, 2, 1},
        {u"abc.def x"_s, 1, 7},        // dots belong to a word
        {u"$x1 "_s, 1, 3},
        {u"\u00e4bc"_s, 1, 1},         // below U+0100 but not a word character
        {u"\u0400bc"_s, 1, 1},
        {u"\u20acuro"_s, 1, 4},
        {u"abc"_s, 0, 0},
        {u"abc"_s, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.pos));
        EXPECT_EQ(TokenLengthAt(c.text, c.pos), c.length);
    }
}

TEST(ErrorPositionText, LineColumnAndExcerpt)
{
    const struct { QString text; int pos; QString result; } cases[] = {
        {u"select * form t"_s, 10, u"Error at line 1, column 10 of the statement:\r\n    select * form t"_s},
        // CR LF counts once, a lone LF once; the column counts within the line.
        {u"select 1,\r\n  2,\n  x y"_s, 21, u"Error at line 3, column 5 of the statement:\r\n    x y"_s},
        {u"a\rb c"_s, 5, u"Error at line 2, column 3 of the statement:\r\n    b c"_s},
        // Cut more than 16 characters before the error at a word start, and
        // after 40 characters at a blank.
        {u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn"_s, 31,
            u"Error at line 1, column 31 of the statement:\r\n    ...dddd eeee ffff gggg hhhh iiii jjjj kkkk..."_s},
        {u"a\tb"_s, 3, u"Error at line 1, column 3 of the statement:\r\n    a b"_s},
        {u"abc"_s, 4, u""_s},
        {u"abc"_s, 0, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ErrorPositionText(c.text, c.pos), c.result);
    }
}

TEST(LimitSQLLines, KeepsFiveLinesAndMarksTheCut)
{
    EXPECT_EQ(LimitSQLLines(u"1\r\n2\n3\r4\n5\n6\n7"_s), u"1\r\n2\r\n3\r\n4\r\n5..."_s);
    EXPECT_EQ(LimitSQLLines(u"  select 1  "_s), u"select 1"_s);
    EXPECT_EQ(LimitSQLLines(u"a\nb\nc\nd\ne\n"_s), u"a\r\nb\r\nc\r\nd\r\ne"_s);   // trailing break trimmed first
}
