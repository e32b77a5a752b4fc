#include "Zel.Data.DelimitedDetect.h"

#include "Zel.System.TextEncoding.h"
#include "Zel.Test.Support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class DelimitedDetectTest : public ::testing::Test
{
protected:
    QChar Delimiter(const QByteArray& text)
    {
        QBuffer b;
        b.setData(text);
        b.open(QIODevice::ReadOnly);
        return DetectDelimiter(&b, utf8.get());
    }
    bool HasNames(const QByteArray& text, QChar delimiter)
    {
        QBuffer b;
        b.setData(text);
        b.open(QIODevice::ReadOnly);
        return DetectHasFieldNames(&b, utf8.get(), delimiter);
    }
    QChar Decimal(const QByteArray& text, QChar delimiter, bool hasNames)
    {
        QBuffer b;
        b.setData(text);
        b.open(QIODevice::ReadOnly);
        return DetectDecimalSeparator(&b, utf8.get(), delimiter, hasNames);
    }

    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
};

} // namespace

TEST_F(DelimitedDetectTest, DelimiterIsTheCandidateWithTheMostRegularRows)
{
    const struct { QByteArray text; QChar expected; } cases[] = {
        {"\"a,1\";\"b,2\";c\n\"d,3\";\"e,4\";f\n\"g,5\";\"h,6\";i\n", u';'},   // commas only inside quotes
        {"a,\"x;y;z\",c\nd,\"p;q\",f\ng,\"u;v;w\",i\n", u','},                   // semicolons only in quoted text
        {"id|name|price\n1|apple|1.5\n2|pear|2\n", u'|'},
        {"id\tname\n1\tx\n2\ty\n", u'\t'},
        {"one\ntwo\nthree\n", u','},                                             // one column: the first candidate
        {"a:b:c\n\n1:2:3\n4:5:6\n", u':'},                                       // blank lines do not count
        {"a b\nc d\n", u','},                                                    // blanks are never candidates
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Delimiter(c.text), c.expected);
    }
}

TEST_F(DelimitedDetectTest, RowsThatVaryTooMuchRejectACandidate)
{
    // With ";" the rows hold 6, 2 and 6 values: the fewest are below half the
    // most, so ";" loses to "," and its single value per row.
    EXPECT_EQ(Delimiter("a;b;c;d;e;f\ng;h\ni;j;k;l;m;n\nlast"), u',');
    EXPECT_EQ(Delimiter("a;b;c;d;e\ng;h\ni;j;k;l;m\nlast"), u';');   // 2 is half of 5
}

TEST_F(DelimitedDetectTest, ALargeUtf8SampleCutInsideACharacterDetects)
{
    QByteArray text;
    const QByteArray line = "\xC5\xBC\xC3\xB3\xC5\x82w;\xC4\x87ma;\xE2\x82\xAC\r\n";
    while (text.size() < 200001)
        text += line;
    // Make the sample's last byte the first of a three-byte character.
    while (quint8(text[199999]) != 0xE2)
        text.prepend('x');
    ASSERT_EQ(quint8(text[199999]), 0xE2);
    EXPECT_EQ(Delimiter(text), u';');
}

TEST_F(DelimitedDetectTest, MissingFilesAndNoEncodingGiveTheUnknownAnswer)
{
    const QString missing = QDir(ProcessTempFolder()).filePath(u"no such file.csv"_s);
    EXPECT_EQ(DetectFileDelimiter(missing, utf8.get()), QChar(0));
    EXPECT_FALSE(DetectFileHasFieldNames(missing, utf8.get(), u','));
    EXPECT_EQ(DetectFileDecimalSeparator(missing, utf8.get(), u';', false), QChar(0));
    const QString present = QDir(ProcessTempFolder()).filePath(u"present.csv"_s);
    WriteFile(present, "name;price\nx;1,5\n");
    EXPECT_EQ(DetectFileDelimiter(present, nullptr), QChar(0));
    EXPECT_EQ(DetectFileDelimiter(present, utf8.get()), u';');
    EXPECT_TRUE(DetectFileHasFieldNames(present, utf8.get(), u';'));
    EXPECT_EQ(DetectFileDecimalSeparator(present, utf8.get(), u';', true), u',');
    EXPECT_EQ(Delimiter(""), QChar(0));
}

TEST_F(DelimitedDetectTest, FieldNamesAreAFirstRowWithoutNumbersDatesOrLeadingDigits)
{
    const struct { QByteArray text; QChar delimiter; bool expected; } cases[] = {
        {"id;name;price\n1;a;2\n", u';', true},
        {"1;name;price\n", u';', false},
        {"id;2nd;price\n", u';', false},          // a name that begins with a digit
        {"id;-5;x\n", u';', false},
        {"id;(1,234.50);x\n", u';', false},       // an accounting number
        {"id;2024-01-31;x\n", u';', false},       // a date
        {"id;12:30;x\n", u';', false},            // a time
        {"a\tb\n", u'\t', true},
        {"id|name\n", u'|', false},               // only TAB, "," and ";" are examined
        {"", u',', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(HasNames(c.text, c.delimiter), c.expected);
    }
}

TEST_F(DelimitedDetectTest, DecimalSeparatorCountsTheNumbersOfEachKind)
{
    const struct { QByteArray text; QChar delimiter; bool hasNames; QChar expected; } cases[] = {
        {"1.234,56;x\n7,5;y\n", u';', false, u','},
        {"1,234.56;x\n7.5;y\n", u';', false, u'.'},
        {"1,5;x\n2.5;y\n", u';', false, u','},           // a tie gives ","
        {"a;b\nc;d\n", u';', false, u','},               // no numbers
        {"1.5\t2.5\n3,5\t\n", u'\t', false, u'.'},
        {"x,y\n1,5\n", u',', false, u'.'},               // comma files use "." at once
        // The header row counts only when it is data.
        {"1.5;2.5;3.5\n1,5;x\n", u';', true, u','},
        {"1.5;2.5;3.5\n1,5;x\n", u';', false, u'.'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Decimal(c.text, c.delimiter, c.hasNames), c.expected);
    }
}
