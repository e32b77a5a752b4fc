/*
 * Checks the exact bytes the CSV and TSV exporters write, and that the matching parsers read them
 * back. The fixture's dataset has an id, name, price and data column; a test adds records and
 * configures an exporter, then Run binds the dataset and the UTF-8 encoding and exports into a
 * byte array. ReadBack feeds such bytes to a parser and collects its rows, the header line
 * included. TSuspiciousDataSet overrides two value hooks, so a test can have a column rendered as
 * other bytes or text, or make one chosen record throw in the middle of an export.
 */
#include "Zel.Data.ExportToCSV.h"

#include "Zel.Data.CSVParser.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.Data.TSVParser.h"
#include "Zel.DataSet.ListStore.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::string_literals;

namespace {

// Reports the bytes 01 02 stored in its integer column "odd" and the text
// "twelve" stored in its integer column "word".
class TSuspiciousDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    bool SuspiciousValueAsBytes(TField* Field, QByteArray& Bytes) override
    {
        // Returning false leaves the field to its ordinary rendering. A NULL field is not
        // reported, so it stays an empty cell.
        if (Field->FieldName() != u"odd"_s || Field->IsNull())
            return false;
        Bytes = QByteArray("\x01\x02", 2);
        return true;
    }
    bool SuspiciousValueAsText(TField* Field, QString& Text) override
    {
        if (Field->FieldName() == u"name"_s && FFailAt >= 0 && Field->DataSet()->RecNo() == FFailAt)
            throw Exception(u"cannot render"_s);
        if (Field->FieldName() != u"word"_s || Field->IsNull())
            return false;
        Text = u"twelve"_s;
        return true;
    }
    // The record number whose "name" fails to render (-1: none).
    int FFailAt = -1;
};

class TextExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"id"_s, ftInteger);
        ds.FieldDefs().Add(u"name"_s, ftWideMemo);
        ds.FieldDefs().Add(u"price"_s, ftFloat);
        ds.FieldDefs().Add(u"data"_s, ftBlob);
        ds.Open();
    }
    void Add(const QVariant& id, const QVariant& name, const QVariant& price, const QVariant& data)
    {
        ds.Append();
        // The order must match the field definitions in SetUp. A null variant is skipped and
        // leaves its field NULL, while an empty string is not a null variant and is stored as
        // empty text; the CSV tests depend on that difference.
        const QVariant values[] = {id, name, price, data};
        for (int i = 0; i < 4; ++i)
            if (!values[i].isNull())
                ds.Fields()[i]->SetAsVariant(values[i]);
        ds.Post();
    }
    QByteArray Run(TTextExporter& exporter)
    {
        exporter.SetDataSet(&ds);
        exporter.SetEncoding(encoding.get());
        QByteArray bytes;
        exporter.Export(bytes);
        return bytes;
    }
    QList<TVariantArray> ReadBack(TTextParserClass parserClass, const QByteArray& bytes, QChar delimiter = u',')
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        auto parser = parserClass(&buffer, encoding.get());
        parser->SetDelimiter(delimiter);
        QList<TVariantArray> rows;
        while (!parser->Eof()) {
            // Rows without values are dropped, so they do not count in the sizes the tests
            // compare. Each read must also leave the parser without an error.
            TVariantArray row = parser->ReadValues();
            EXPECT_EQ(parser->LastError(), u""_s);
            if (!row.isEmpty())
                rows << row;
        }
        return rows;
    }

    TSuspiciousDataSet ds;
    std::unique_ptr<TEncoding> encoding = TEncoding::UTF8();
};

} // namespace

TEST_F(TextExportTest, CSVQuotesOnlyWhatNeedsItAndEndsEveryLine)
{
    Add(1, u"plain"_s, 1.5, QVariant());
    // Empty text is written as a pair of quotes and NULL as nothing at all, which is how the two
    // stay apart in the file.
    Add(2, u""_s, QVariant(), QVariant());
    Add(3, u"a,b"_s, -2, QVariant());
    Add(4, u"say \"hi\""_s, QVariant(), QVariant());
    Add(5, u"line\r\nbreak"_s, QVariant(), QVariant());
    // The length is given because the text holds a NUL character that would otherwise end it: 3 +
    // 1 + 6 = 10. The expected bytes use a std::string literal for the same reason.
    Add(6, QString::fromUtf16(u"nul\0inside", 10), QVariant(), QVariant());
    Add(QVariant(), QVariant(), QVariant(), QVariant());
    TCSVExporter exporter;
    exporter.SetDelimiter(u',');
    EXPECT_EQ(Run(exporter), QByteArray::fromStdString("id,name,price,data\r\n"
                                                       "1,plain,1.5,\r\n"
                                                       "2,\"\",,\r\n"
                                                       "3,\"a,b\",-2,\r\n"
                                                       "4,\"say \"\"hi\"\"\",,\r\n"
                                                       "5,\"line\r\nbreak\",,\r\n"
                                                       "6,\"nul\0inside\",,\r\n"
                                                       ",,,\r\n"s));
}

TEST_F(TextExportTest, CSVQuotesDoubleEveryQuoteWhateverTheDelimiter)
{
    // Inner quotes are doubled and the whole is then enclosed, so a single quote becomes four.
    // Only the delimiter in use forces quoting: a,b stays bare when the delimiter is a semicolon,
    // and axb is quoted when it is the letter x.
    const struct { QChar delimiter; QString value, written; } cases[] = {
        {u',', u"\""_s, u"\"\"\"\""_s}, {u',', u"\"\"x"_s, u"\"\"\"\"\"x\""_s},
        {u',', u"x\""_s, u"\"x\"\"\""_s}, {u',', u"a\"b\"c"_s, u"\"a\"\"b\"\"c\""_s},
        {u';', u"a;b"_s, u"\"a;b\""_s}, {u';', u"a,b"_s, u"a,b"_s}, {u'!', u"a!b"_s, u"\"a!b\""_s},
        {u'\t', u"a\tb"_s, u"\"a\tb\""_s}, {u'x', u"axb"_s, u"\"axb\""_s}, {u';', u"caf\u00e9 ~"_s, u"caf\u00e9 ~"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString() + " delimiter " + QString(c.delimiter).toStdString());
        // Reopening starts the list dataset without records, so each export holds just the row of
        // its own case.
        ds.Close();
        ds.Open();
        Add(1, c.value, QVariant(), QVariant());
        TCSVExporter exporter;
        exporter.SetDelimiter(c.delimiter);
        exporter.SetFieldNames({u"name"_s});
        EXPECT_EQ(QString::fromUtf8(Run(exporter)), u"name\r\n"_s + c.written + u"\r\n"_s);
    }
}

// Lines are written in pieces; the bytes are those of line after line, and a
// record that fails keeps every line before it and nothing of its own.
TEST_F(TextExportTest, CSVWritesManyLinesAsLineByLineAndStopsCleanlyAtAFailure)
{
    QString expected = u"id,name\r\n"_s;
    QString beforeFailure;
    for (int i = 1; i <= 3000; ++i) {
        const QString name = u"row %1, with \"quotes\" \u00e9"_s.arg(i);
        Add(i, name, QVariant(), QVariant());
        if (i == 2500)
            beforeFailure = expected;
        expected += QString::number(i) + u",\""_s + QString(name).replace(u"\""_s, u"\"\""_s) + u"\"\r\n"_s;
    }
    // The text has to span more than three chunks, or the test would not cover output that is
    // written in several pieces.
    ASSERT_GT(expected.size(), 3 * TTextExporter::kWriteChunk);
    TCSVExporter exporter;
    exporter.SetDelimiter(u',');
    exporter.SetFieldNames({u"id"_s, u"name"_s});
    EXPECT_EQ(QString::fromUtf8(Run(exporter)), expected);

    // The id comes before the name that throws, so an unfinished "2500," would show up at the end
    // of the bytes if it were not discarded. The exporter still has its dataset and encoding from
    // Run.
    ds.FFailAt = 2500;
    QByteArray bytes;
    EXPECT_THROW(exporter.Export(bytes), Exception);
    EXPECT_EQ(QString::fromUtf8(bytes), beforeFailure);
}

TEST_F(TextExportTest, CSVReadsBackToTheSameValuesWithNullApartFromEmpty)
{
    const QVariant names[] = {QVariant(), u""_s, u"a,b"_s, u"say \"hi\""_s, u"line\r\nbreak"_s,
        QString::fromUtf16(u"nul\0inside", 10), u" blanks "_s};
    for (const QVariant& name : names)
        Add(7, name, QVariant(), QVariant());
    TCSVExporter exporter;
    exporter.SetDelimiter(u';');
    const QByteArray bytes = Run(exporter);
    const QList<TVariantArray> rows = ReadBack(&CreateTextParser<TCSVParser>, bytes, u';');
    // Seven records and the header line make eight rows, so names[i] is found in rows[i + 1].
    ASSERT_EQ(rows.size(), 8) << bytes.toStdString();
    EXPECT_EQ(rows[0], (TVariantArray{u"id"_s, u"name"_s, u"price"_s, u"data"_s}));
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows[i + 1].size(), 4);
        // Nullness needs its own check, because a null and an empty value both give an empty
        // string and the text comparison below would accept either.
        EXPECT_EQ(rows[i + 1][1].isNull(), names[i].isNull());
        EXPECT_EQ(rows[i + 1][1].toString(), names[i].toString());
        EXPECT_TRUE(rows[i + 1][2].isNull());
    }
}

TEST_F(TextExportTest, CSVAlwaysQuotedTextsLeaveOtherValuesAlone)
{
    Add(10, u"x"_s, 2.25, QByteArray("\xAB", 1));
    TCSVExporter exporter;
    exporter.SetDelimiter(u',');
    exporter.SetAlwaysQuoteTextValues(true);
    // The quotes go to the column names and the text value. The integer, the float and the blob
    // literal stay bare.
    EXPECT_EQ(Run(exporter), "\"id\",\"name\",\"price\",\"data\"\r\n10,\"x\",2.25,x'AB'\r\n");
}

TEST_F(TextExportTest, CSVBlobsAreLiteralsOrPlaceholders)
{
    TSuspiciousDataSet odd;
    odd.FieldDefs().Add(u"odd"_s, ftInteger);
    odd.FieldDefs().Add(u"word"_s, ftInteger);
    odd.FieldDefs().Add(u"data"_s, ftBlob);
    odd.Open();
    odd.Append();
    // The stored numbers 5 and 12 must not appear in the output; the hooks' answers, x'0102' and
    // twelve, take their place.
    odd.FieldByName(u"odd"_s)->SetAsInteger(5);
    odd.FieldByName(u"word"_s)->SetAsInteger(12);
    odd.FieldByName(u"data"_s)->SetAsBytes(QByteArray("\x00\xFF", 2));
    odd.Post();
    odd.Append();
    // An empty byte array still counts as a blob value and not as NULL, so it is written as x'' or
    // as the placeholder. The two integers of this record stay NULL.
    odd.FieldByName(u"data"_s)->SetAsBytes(QByteArray());
    odd.Post();
    for (const bool include : {true, false}) {
        SCOPED_TRACE(include);
        TCSVExporter exporter;
        exporter.SetDataSet(&odd);
        exporter.SetEncoding(encoding.get());
        exporter.SetDelimiter(u',');
        // Without blobs the placeholder also replaces the bytes reported for the integer column,
        // not just the real blob column.
        exporter.SetIncludeBlobs(include);
        QByteArray bytes;
        exporter.Export(bytes);
        // No JSONB without a library that knows it: the placeholder stands.
        EXPECT_EQ(bytes, include ? QByteArray("odd,word,data\r\nx'0102',twelve,x'00FF'\r\n,,x''\r\n")
                                 : QByteArray("odd,word,data\r\n(BLOB),twelve,(BLOB)\r\n,,(BLOB)\r\n"));
    }
}

TEST_F(TextExportTest, CSVWritesTheMarkOnlyWhenAsked)
{
    TCSVExporter exporter;
    exporter.SetDelimiter(u',');
    exporter.SetWriteEncodingPreamble(true);
    // The dataset has no records here, so the output is the mark and the header line.
    EXPECT_EQ(Run(exporter), "\xEF\xBB\xBFid,name,price,data\r\n");
    // This exporter does not ask for the mark, so its UTF-16 output must be the encoded header
    // line and nothing before it.
    const auto utf16 = TEncoding::Unicode();
    TCSVExporter wide;
    wide.SetDelimiter(u',');
    wide.SetDataSet(&ds);
    wide.SetEncoding(utf16.get());
    QByteArray bytes;
    wide.Export(bytes);
    EXPECT_EQ(bytes, utf16->GetBytes(u"id,name,price,data\r\n"_s));
}

TEST_F(TextExportTest, TSVReplacesWhatItCannotHoldAndSaysSoOnce)
{
    Add(1, u"tab\there"_s, QVariant(), QByteArray("\x01", 1));
    Add(2, u"cr\rhere"_s, QVariant(), QVariant());
    Add(3, u""_s, 0.5, QByteArray());
    Add(QVariant(), u"ok"_s, QVariant(), QVariant());
    // The entry already in the log shows that the exporter appends its messages and does not clear
    // the list. Two texts and two blobs are replaced below, yet each kind is reported once.
    QStringList log{u"earlier"_s};
    TTSVExporter exporter;
    exporter.SetErrorLog(&log);
    exporter.SetDelimiter(u',');   // ignored
    exporter.SetIncludeBlobs(true);   // ignored
    EXPECT_EQ(Run(exporter), "id\tname\tprice\tdata\r\n"
                             "1\t[INVALID_DATA]\t\t[BLOB_DATA]\r\n"
                             "2\t[INVALID_DATA]\t\t\r\n"
                             "3\t\t0.5\t[BLOB_DATA]\r\n"
                             "\tok\t\t\r\n");
    EXPECT_EQ(log, (QStringList{u"earlier"_s,
                       u"Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"_s,
                       u"Columns containing BLOB data have been saved as [BLOB_DATA]"_s}));
    // A second export starts with clean flags.
    log.clear();
    // Deleting from the first record until Eof empties the dataset before the same exporter runs
    // again. Flags left over from the first run would log messages although the one new record has
    // nothing to replace.
    ds.First();
    while (!ds.Eof())
        ds.Delete();
    Add(1, u"fine"_s, QVariant(), QVariant());
    Run(exporter);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(TextExportTest, TSVReadsBackWithNullAndEmptyAlike)
{
    Add(1, QVariant(), QVariant(), QVariant());
    Add(2, u""_s, 3.0, QVariant());
    Add(3, u"a \"b\", c"_s, QVariant(), QVariant());
    TTSVExporter exporter;
    const QList<TVariantArray> rows = ReadBack(&CreateTextParser<TTSVParser>, Run(exporter));
    ASSERT_EQ(rows.size(), 4);
    // The NULL name comes back as empty text, just like the stored empty name in the next row.
    EXPECT_EQ(rows[1], (TVariantArray{u"1"_s, u""_s, u""_s, u""_s}));
    EXPECT_EQ(rows[2], (TVariantArray{u"2"_s, u""_s, u"3"_s, u""_s}));
    // Quotes and commas have no special meaning in TSV, so they pass through unchanged.
    EXPECT_EQ(rows[3], (TVariantArray{u"3"_s, u"a \"b\", c"_s, u""_s, u""_s}));
}
