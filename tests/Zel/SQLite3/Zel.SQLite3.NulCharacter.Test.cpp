// Where the first NUL character of an SQL text stands, whole or in pieces.
#include "Zel.SQLite3.NulCharacter.h"

#include "Zel.SQLite3.Types.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qt::StringLiterals;

TEST(NulCharacterScan, LineAndColumnOfTheFirstNulWholeOrInPieces)
{
    const QChar nul(0);
    const struct { QString text; bool found; int line; int column; } cases[] = {
        {u"select 1;"_s, false, 0, 0},
        {u""_s, false, 0, 0},
        {QString(nul), true, 1, 1},
        {u"delete from t "_s + nul + u"where id = 5;"_s, true, 1, 15},
        {u"select 1;\n"_s + nul + u"select 2;"_s, true, 2, 1},
        {u"select 1;\r\nselect 2;\r\n  "_s + nul, true, 3, 3},         // CR LF is one break
        {u"a\rb\r\rc"_s + nul, true, 4, 2},                            // a lone CR is one too
        {u"a\n\rb"_s + nul + u"\n"_s + nul, true, 3, 2},                // the first NUL counts
        {u"x\r\n\n"_s + nul, true, 3, 1},
        // breaks on either side of eight-character blocks, a CR in a later one
        {u"select 1;\nselect 2;\n\nselect 3;\r\nselect 4;\n\n  "_s + nul, true, 7, 3},
        {u"1234567\n12345678\n\n1234567"_s + nul, true, 4, 8},
        {u"1234567\n12345678\n\n1234567\n"_s, false, 0, 0},
    };
    for (const auto& c : cases) {
        for (const int pieceSize : {0, 1, 2, 3, 7, 8, 9}) {   // 0: the text whole
            SCOPED_TRACE(c.text.toStdString() + " in pieces of " + std::to_string(pieceSize));
            TNulCharacterScan scan;
            if (pieceSize == 0) {
                EXPECT_EQ(scan.Feed(c.text), c.found);
            } else {
                for (qsizetype at = 0; at < c.text.size(); at += pieceSize)
                    scan.Feed(QStringView(c.text).mid(at, pieceSize));
            }
            ASSERT_EQ(scan.Found(), c.found);
            if (!c.found)
                continue;
            EXPECT_EQ(scan.Line(), c.line);
            EXPECT_EQ(scan.Column(), c.column);
            EXPECT_EQ(scan.Offset(), c.text.indexOf(nul));
            EXPECT_EQ(scan.Message(), u"The SQL text contains a NUL character at line %1, column %2."_s.arg(c.line).arg(c.column));
        }
    }
}

TEST(NulCharacterScan, LineFeedsAnywhereInLongRunsAreCounted)
{
    // One or two line feeds at every place of a run of 48 characters (three
    // blocks of sixteen), then a NUL at its end or a CR before it: the line
    // is one more than the feeds, the column counts from the last one.
    constexpr qsizetype kSize = 48;
    for (qsizetype first = 0; first < kSize - 1; ++first) {
        for (qsizetype second = first; second < kSize - 1; ++second) {
            QString text(kSize, u'x');
            text[first] = u'\n';
            text[second] = u'\n';
            text[kSize - 1] = QChar(0);
            const int feeds = first == second ? 1 : 2;
            SCOPED_TRACE(std::to_string(first) + ", " + std::to_string(second));
            TNulCharacterScan scan;
            ASSERT_TRUE(scan.Feed(text));
            EXPECT_EQ(scan.Line(), 1 + feeds);
            EXPECT_EQ(scan.Column(), int(kSize - 1 - second));
            // a CR after the feeds: one more break, counted on the slow walk
            if (second < kSize - 2) {
                QString withCR = text;
                withCR[kSize - 2] = u'\r';
                TNulCharacterScan scanCR;
                ASSERT_TRUE(scanCR.Feed(withCR));
                EXPECT_EQ(scanCR.Line(), 2 + feeds);
                EXPECT_EQ(scanCR.Column(), 1);
            }
            // fed in two pieces, the feeds counted in the first, the NUL found in the second
            TNulCharacterScan pieces;
            EXPECT_FALSE(pieces.Feed(QStringView(text).first(kSize - 1)));
            EXPECT_TRUE(pieces.Feed(QStringView(text).sliced(kSize - 1)));
            EXPECT_EQ(pieces.Line(), 1 + feeds);
            EXPECT_EQ(pieces.Column(), int(kSize - 1 - second));
        }
    }
}

TEST(NulCharacterScan, LinesOfPiecesWithoutANulCountPastSixteenBits)
{
    // Pieces of more than 65,535 line breaks (and runs cut anywhere in them)
    // before the NUL of a later piece.
    for (const qsizetype breaks : {qsizetype(65535), qsizetype(65536), qsizetype(200001)}) {
        SCOPED_TRACE(breaks);
        QString piece;
        for (qsizetype i = 0; i < breaks; ++i)
            piece += i % 3 ? u"\n"_s : u"x\n"_s;
        TNulCharacterScan scan;
        EXPECT_FALSE(scan.Feed(piece));
        EXPECT_FALSE(scan.Feed(piece));
        EXPECT_TRUE(scan.Feed(u"ab"_s + QChar(0)));
        EXPECT_EQ(scan.Line(), int(2 * breaks + 1));
        EXPECT_EQ(scan.Column(), 3);
    }
}

TEST(NulCharacterScan, TheCheckRaisesTheEnginesExceptionOnlyForANul)
{
    EXPECT_NO_THROW(CheckNoNulCharacter(u"select 1;\nselect 2;"_s));
    try {
        CheckNoNulCharacter(u"select 1;\nselect "_s + QChar(0) + u"2;"_s);
        ADD_FAILURE() << "no error";
    } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), u"The SQL text contains a NUL character at line 2, column 8."_s);
    }
}
