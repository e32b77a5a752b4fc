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
        {"\"unclosed", {u"[unclosed]"_s}},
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
