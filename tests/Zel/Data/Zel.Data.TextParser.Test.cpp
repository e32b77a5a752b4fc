#include "Zel.Data.CSVParser.h"
#include "Zel.Data.TSVParser.h"

#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Every call's row, values in brackets, NULL as NULL, a refused row as
// "ERR:" and its message, an empty row as "()".
QStringList ReadAll(TTextParserClass parserClass, const QByteArray& bytes, QChar delimiter = u',')
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto encoding = TEncoding::UTF8();
    std::unique_ptr<TTextParser> parser = parserClass(&buffer, encoding.get());
    if (delimiter != u',')
        parser->SetDelimiter(delimiter);
    QStringList rows;
    for (int guard = 0; !parser->Eof() && guard < 100; ++guard) {
        const TVariantArray values = parser->ReadValues();
        if (!parser->LastError().isEmpty()) {
            EXPECT_TRUE(values.isEmpty());
            rows << u"ERR:"_s + parser->LastError();
            continue;
        }
        if (values.isEmpty()) {
            rows << u"()"_s;
            continue;
        }
        QString row;
        for (const QVariant& v : values)
            row += v.isNull() ? u"NULL"_s : u'[' + v.toString() + u']';
        rows << row;
    }
    return rows;
}

const QString kQuoteError = u"ERR:CSV parser error: unexpected double-quote character."_s;

} // namespace

TEST(CSVParser, ReadsRowsByItsStateTable)
{
    const struct { QByteArray in; QStringList rows; } cases[] = {
        {"a,b\r\nc,d\r\n", {u"[a][b]"_s, u"[c][d]"_s, u"()"_s}},
        {"a,b", {u"[a][b]"_s}},
        {"a,,\n", {u"[a]NULLNULL"_s, u"()"_s}},                 // a trailing delimiter gives a last NULL
        {",\n", {u"NULLNULL"_s, u"()"_s}},
        {"\n", {u"NULL"_s, u"()"_s}},                            // an empty line: one NULL
        {"\r\n", {u"NULL"_s, u"()"_s}},
        {"\"\",x\n", {u"[][x]"_s, u"()"_s}},                     // quoted empty is the empty string
        {"\"a,b\",\"say \"\"hi\"\"\"\n", {u"[a,b][say \"hi\"]"_s, u"()"_s}},
        {"\"ab\"c,d", {u"[ab][d]"_s}},                           // after the closing quote: ignored
        {"\"a\r\nb\"\r\n", {u"[a\r\nb]"_s, u"()"_s}},            // a line break inside quotes is data
        {"\"unclosed", {u"ERR:CSV parser error: the quoted value that begins on line 1 is not closed."_s}},
        {"\"\"\"\"", {u"[\"]"_s}},
        {"a\rb\rc", {u"[a][b][c]"_s}},                           // a lone CR ends a value, not a row
        {"a\r", {u"[a]"_s}},
        {"a\r\r\nb\n", {u"[a]"_s, u"[b]"_s, u"()"_s}},
        {"\"q\"\r,x\n", {u"[q]NULL[x]"_s, u"()"_s}},
        {"", {u"()"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, c.in), c.rows);
    }
}

TEST(CSVParser, AQuoteInsideAnUnquotedValueRefusesTheRowAndReadingGoesOn)
{
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "ab\"c,d\nnext,row\n"),
        (QStringList{kQuoteError, u"[next][row]"_s, u"()"_s}));
    // On the last line without a line break the fault still comes with the end of the text.
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "ok\nab\"c"), (QStringList{u"[ok]"_s, kQuoteError}));
}

TEST(CSVParser, AQuoteStillOpenAtTheEndRefusesItsRowAndNamesTheLineItBeganOn)
{
    const auto unclosed = [](int line) {
        return u"ERR:CSV parser error: the quoted value that begins on line %1 is not closed."_s.arg(line);
    };
    const struct { QByteArray in; QStringList rows; } cases[] = {
        {"a,b\nc,\"open\nd,e\nf,g\n", {u"[a][b]"_s, unclosed(2)}},
        // lines inside an earlier quoted value count, CR LF as one line, a lone CR as none
        {"\"x\r\ny\",1\r\nz\r2,\"open", {u"[x\r\ny][1]"_s, unclosed(3)}},
        {"a,\"b\"\"\nc", {unclosed(1)}},                         // a doubled quote does not close it
        {"a,\"closed at the end\"", {u"[a][closed at the end]"_s}},
        {"a,\"closed\"\n\"", {u"[a][closed]"_s, unclosed(2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, c.in), c.rows);
    }
    // However long the rest of the file, it is not read as one value.
    QByteArray big = "id,v\n1,\"one\"\n2,\"two\n";
    for (int i = 0; i < 200000; ++i)
        big += "3,three\n";
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, big), (QStringList{u"[id][v]"_s, u"[1][one]"_s, unclosed(3)}));
}

TEST(CSVParser, CharacterZeroIsDataUnlessOnlyZerosFollow)
{
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, QByteArray("a\0b,\0\nnext\n", 11)),
        (QStringList{QString::fromUtf16(u"[a\0b][\0]", 8), u"[next]"_s, u"()"_s}));
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, QByteArray("\"x\0\0\"\n", 7)),
        (QStringList{QString::fromUtf16(u"[x\0\0]", 5), u"()"_s}));
    // Zero padding at the end of a clipboard block ends the text.
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, QByteArray("a,b\n\0\0\0", 7)),
        (QStringList{u"[a][b]"_s, u"()"_s}));
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, QByteArray("a,b\0\0", 5)), (QStringList{u"[a][b]"_s}));
}

TEST(CSVParser, TheDelimiterIsTestedAfterLineBreaksAndQuotes)
{
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "a,b;c\n", u';'), (QStringList{u"[a,b][c]"_s, u"()"_s}));
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "a\rb\n", u'\r'), (QStringList{u"[a][b]"_s, u"()"_s}));
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "a|\"x|y\"|\n", u'|'), (QStringList{u"[a][x|y]NULL"_s, u"()"_s}));
}

TEST(CSVParser, AByteOrderMarkIsNotPartOfTheFirstValue)
{
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "\xEF\xBB\xBFid,name\n"), (QStringList{u"[id][name]"_s, u"()"_s}));
    EXPECT_EQ(ReadAll(&CreateTextParser<TTSVParser>, "\xEF\xBB\xBFid\tname"), (QStringList{u"[id][name]"_s}));
}

TEST(CSVParser, LongValuesGrowTheBuilderAndStayWhole)
{
    const QByteArray longValue(5000, 'x');
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, longValue + ",\"" + longValue + "\"\nb\n"),
        (QStringList{u'[' + QString::fromLatin1(longValue) + u"]["_s + QString::fromLatin1(longValue) + u']',
            u"[b]"_s, u"()"_s}));
}

TEST(CSVParser, RowsAndTextsTheCallerKeepsStayUnchanged)
{
    // The parser refills its last row in place once the caller let go of
    // it; rows and texts still held must not change under the caller.
    QBuffer buffer;
    buffer.setData("abc,def,ghi\nx,,\n\"a longer value\",y\nq\nlast,one,two,three\n");
    buffer.open(QIODevice::ReadOnly);
    const auto encoding = TEncoding::UTF8();
    TCSVParser parser(&buffer, encoding.get());
    QList<TVariantArray> kept;
    QStringList texts;
    while (!parser.Eof()) {
        const TVariantArray row = parser.ReadValues();
        if (kept.size() % 2 == 0)
            kept.append(row);
        else
            kept.append(TVariantArray());
        texts << (row.isEmpty() || row[0].isNull() ? u"NULL"_s : row[0].toString());
    }
    ASSERT_EQ(kept.size(), 6);
    EXPECT_EQ(kept[0], (TVariantArray{u"abc"_s, u"def"_s, u"ghi"_s}));
    EXPECT_EQ(kept[2], (TVariantArray{u"a longer value"_s, u"y"_s}));
    EXPECT_EQ(kept[4], (TVariantArray{u"last"_s, u"one"_s, u"two"_s, u"three"_s}));
    EXPECT_EQ(texts, (QStringList{u"abc"_s, u"x"_s, u"a longer value"_s, u"q"_s, u"last"_s, u"NULL"_s}));
    // A NULL where a text stood, and a shorter row after a longer one.
    EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "ab,cd,ef\n,cd\n\"\",x,y,z\n"),
        (QStringList{u"[ab][cd][ef]"_s, u"NULL[cd]"_s, u"[][x][y][z]"_s, u"()"_s}));
}

TEST(CSVParser, ValuesAcrossBlockBoundariesStayWhole)
{
    // Rows of every length and of characters of one to four bytes, past a
    // few 1 MiB blocks, so that plain and quoted runs meet block ends.
    const QString pieces[] = {u"plain"_s, u"caf\u00e9"_s, u"\u20ac\u20ac"_s, u"\U0001D11E clef"_s,
        u"a \"quoted\", b"_s, u"line\r\nbreak"_s};
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; bytes.size() < 3 * TBuffer::BlockSize; ++i) {
        const QString& piece = pieces[i % 6];
        const QString value = piece.repeated(1 + i % 7) + QString::number(i);
        const bool quoted = i % 6 >= 4 || i % 3 == 0;
        QString quotedValue = value;
        quotedValue.replace(u'"', u"\"\""_s);
        bytes += (quoted ? u'"' + quotedValue + u'"' : value).toUtf8() + ',' + QByteArray::number(i) + "\r\n";
        expected << u'[' + value + u"]["_s + QString::number(i) + u']';
    }
    expected << u"()"_s;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const auto encoding = TEncoding::UTF8();
    TCSVParser parser(&buffer, encoding.get());
    QStringList rows;
    while (!parser.Eof()) {
        const TVariantArray values = parser.ReadValues();
        QString row;
        for (const QVariant& v : values)
            row += u'[' + v.toString() + u']';
        rows << (values.isEmpty() ? u"()"_s : row);
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i], expected[i]) << "row " << i;
}

// Runs of plain characters are passed in blocks: a character that ends the
// run, or that is data the run leaves to the character reader (a zero),
// ends it at whatever place of a block it stands, and the LFs inside a
// quoted run are all counted.
TEST(CSVParser, ACharacterEndsARunAtAnyPlaceOfALongValue)
{
    const auto a = [](int n) { return QByteArray(n, 'a'); };
    const auto text = [](const QByteArray& b) { return QString::fromLatin1(b); };
    for (int k = 0; k <= 20; ++k) {
        SCOPED_TRACE(k);
        const QByteArray rest = a(20 - k) + "b";
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "x" + a(k) + "," + rest),
            QStringList{u'[' + text("x" + a(k)) + u"]["_s + text(rest) + u']'});
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "x" + a(k) + "\n" + rest + "y"),
            (QStringList{u'[' + text("x" + a(k)) + u']', u'[' + text(rest + "y") + u']'}));
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "x" + a(k) + "\"" + rest + "\nz"),
            (QStringList{kQuoteError, u"[z]"_s}));
        const QByteArray zero = "x" + a(k) + QByteArray(1, '\0') + rest + "y";
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, zero), QStringList{u'[' + QString::fromLatin1(zero) + u']'});
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "\"" + zero + "\""),
            QStringList{u'[' + QString::fromLatin1(zero) + u']'});
        // The LFs of the quoted value are lines 1 to 3; the open quote begins on line 4.
        const QByteArray quoted = a(k) + "\n" + rest + ",\r\n" + a(k) + "\"\"" + rest;
        EXPECT_EQ(ReadAll(&CreateTextParser<TCSVParser>, "\"" + quoted + "\"\n\"open"),
            (QStringList{u'[' + text(a(k) + "\n" + rest + ",\r\n" + a(k) + "\"" + rest) + u']',
                u"ERR:CSV parser error: the quoted value that begins on line 4 is not closed."_s}));
    }
}

TEST(TSVParser, ReadsRowsByItsStateTable)
{
    const struct { QByteArray in; QStringList rows; } cases[] = {
        {"a\tb\r\n\nc", {u"[a][b]"_s, u"[c]"_s}},                // a blank LF line is skipped
        {"\r\n", {u"[]"_s, u"()"_s}},                            // a blank CR LF line: one empty string
        {"\n\nx\n", {u"[x]"_s, u"()"_s}},
        {"a\t", {u"[a][]"_s}},
        {"\t\t\n", {u"[][][]"_s, u"()"_s}},
        {"\"q\"\t,z", {u"[\"q\"][,z]"_s}},                       // no quoting, no other delimiter
        {QByteArray("a\0b", 3), {QString::fromUtf16(u"[a\0b]", 5)}},         // character 0 is data
        {"a\rb", {u"[a][b]"_s}},
        {"", {u"()"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(ReadAll(&CreateTextParser<TTSVParser>, c.in, u';'), c.rows);
    }
}
