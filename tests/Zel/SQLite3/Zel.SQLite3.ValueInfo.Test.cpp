/*
 * Exercises the chain that turns a column's declared type and a typed text into what SQLite will
 * store. A type name becomes an affinity or a strict type, the two together limit the storage
 * classes, and a text is classed, parsed and previewed against that. The later tests cover the
 * display side: shortest real texts, date readings, escapes and hex. The tests call free functions
 * on fixed cases and share no state, except that one of them changes the process-wide default
 * locale and must put it back.
 */
#include "Zel.SQLite3.ValueInfo.h"

#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using A = TSQLiteAffinity;
using S = TSQLiteStrictType;

// A column of an ordinary table: with stNone as the strict type, the affinity alone decides what
// is stored.
TSQLiteColumnType Plain(A affinity)
{
    return {affinity, S::stNone};
}

// The affinity is afNumeric for every strict type, so differing results must come from the strict
// type. Strict(stInt) allows INTEGER and NULL, while Plain(afNumeric) allows all five classes.
TSQLiteColumnType Strict(S strict)
{
    return {A::afNumeric, strict};
}

} // namespace

TEST(ValueInfo, DeclaredTypesGiveSQLitesAffinities)
{
    // The rule for INT is tried before the others: "FLOATING POINT" is an integer type through the
    // INT in POINT, and CHARINT is not text in spite of CHAR. A missing type gives BLOB, but three
    // blanks count as a type that matches no rule and give NUMERIC.
    const struct { QString type; A affinity; } cases[] = {
        {u"VARCHAR(10)"_s, A::afText},     {u"FLOATING POINT"_s, A::afInteger},
        {u"CHARINT"_s, A::afInteger},      {u"DECIMAL(10,5)"_s, A::afNumeric},
        {QString(), A::afBlob},            {u"   "_s, A::afNumeric},
        {u"blob"_s, A::afBlob},            {u"double precision"_s, A::afReal},
        {u"clob"_s, A::afText},            {u"int"_s, A::afInteger},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeclaredTypeAffinity(c.type), c.affinity) << c.type.toStdString();
    EXPECT_EQ(AffinityName(A::afNumeric), u"NUMERIC"_s);
    // A number forced into the enum still yields a name, BLOB, instead of an empty text.
    EXPECT_EQ(AffinityName(static_cast<A>(9)), u"BLOB"_s);
}

TEST(ValueInfo, StrictTypesAndColumnTypes)
{
    // Blanks around the name and its letter case are ignored, and "integer" shares stInt. A type
    // name that strict tables do not know gives stNone.
    EXPECT_EQ(StrictTypeFromName(u"  integer "_s), S::stInt);
    EXPECT_EQ(StrictTypeFromName(u"Any"_s), S::stAny);
    EXPECT_EQ(StrictTypeFromName(u"VARCHAR"_s), S::stNone);
    EXPECT_EQ(StrictTypeFromName(QString()), S::stNone);
    // The affinity is derived from the name either way; the strict type is filled in when the flag
    // says the table is strict and stays stNone otherwise.
    const TSQLiteColumnType strict = ColumnTypeOf(u"REAL"_s, true);
    EXPECT_EQ(strict.Affinity, A::afReal);
    EXPECT_EQ(strict.Strict, S::stReal);
    EXPECT_EQ(ColumnTypeOf(u"REAL"_s, false).Strict, S::stNone);
}

TEST(ValueInfo, StorageClassNamesCodesAndAllowedSets)
{
    EXPECT_EQ(StorageClassFromTypeCode(1), scInteger);
    EXPECT_EQ(StorageClassFromTypeCode(2), scFloat);
    EXPECT_EQ(StorageClassFromTypeCode(4), scBlob);
    EXPECT_EQ(StorageClassFromTypeCode(5), scNull);
    // Code 0 is not one of SQLite's type codes, which start at 1, and falls back to NULL.
    EXPECT_EQ(StorageClassFromTypeCode(0), scNull);
    EXPECT_EQ(StorageClassName(scFloat), u"REAL"_s);
    EXPECT_EQ(StorageClassName(scNotRecorded), u"NULL"_s);

    // A REAL column lacks INTEGER in its set because whole numbers are converted to floating point
    // on the way in; a TEXT column likewise turns both kinds of number into text.
    EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(Plain(A::afReal))), u"REAL, TEXT, BLOB, NULL"_s);
    EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(Plain(A::afText))), u"TEXT, BLOB, NULL"_s);
    EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(Strict(S::stInt))), u"INTEGER, NULL"_s);
    EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(Plain(A::afNumeric))),
              u"INTEGER, REAL, TEXT, BLOB, NULL"_s);
    // ANY is a strict type that still restricts nothing, so its set equals the one of a plain
    // numeric column.
    EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(Strict(S::stAny))),
              u"INTEGER, REAL, TEXT, BLOB, NULL"_s);
}

TEST(ValueInfo, LiteralClassesReadAsTheEngineDoes)
{
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, so it reads as a
    // real, while -2^63 still fits. An exponent needs digits after it: "1e" and "1e+" are text, as
    // are a lone point, a lone sign and hexadecimal.
    const struct { QString text; TSQLiteStorageClass c; } cases[] = {
        {u" 42 "_s, scInteger}, {u"-0"_s, scInteger},   {u"+7"_s, scInteger},
        {u"1e5"_s, scFloat},    {u".5"_s, scFloat},     {u"5."_s, scFloat},
        {u"9223372036854775808"_s, scFloat},            {u"-9223372036854775808"_s, scInteger},
        {u"1e"_s, scText},      {u"1e+"_s, scText},     {u"0x10"_s, scText},
        {u"12abc"_s, scText},   {QString(), scText},    {u"."_s, scText}, {u"-"_s, scText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiteralStorageClass(c.text), c.c) << c.text.toStdString();
}

TEST(ValueInfo, WholeNumbers)
{
    // Being whole is not enough, the value must also fit a 64-bit integer. -2^63 does, 2^63 does
    // not, although neither has a fraction.
    EXPECT_TRUE(IsIntegralReal(-9223372036854775808.0));
    EXPECT_FALSE(IsIntegralReal(9223372036854775808.0));
    EXPECT_FALSE(IsIntegralReal(2.5));
    EXPECT_FALSE(IsIntegralReal(std::nan("")));
    EXPECT_TRUE(IsIntegralReal(-0.0));
}

TEST(ValueInfo, ParseValueAsEachClass)
{
    // Integers may be typed in hexadecimal with "$" or "0x" in front: $FF is 15 * 16 + 15 = 255.
    // LiteralStorageClass takes the same "0x10" for text, so the two functions must not be
    // swapped.
    TSQLiteValue v = ParseValueAs(scInteger, u"$FF"_s);
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ(v.AsInt, 255);
    EXPECT_EQ(ParseValueAs(scInteger, u" 0x10 "_s).AsInt, 16);
    EXPECT_EQ(ParseValueAs(scInteger, u"-9223372036854775808"_s).AsInt,
              std::numeric_limits<std::int64_t>::min());
    // One past the largest integer is reported as a problem; it neither wraps round nor becomes a
    // real.
    EXPECT_EQ(ParseValueAs(scInteger, u"9223372036854775808"_s).Problem, TValueProblem::vpNotAnInteger);
    EXPECT_EQ(ParseValueAs(scInteger, u"1.5"_s).Problem, TValueProblem::vpNotAnInteger);
    EXPECT_EQ(ParseValueAs(scInteger, u"$"_s).Problem, TValueProblem::vpNotAnInteger);

    EXPECT_DOUBLE_EQ(ParseValueAs(scFloat, u" 2.5 "_s).AsFloat, 2.5);
    EXPECT_EQ(ParseValueAs(scFloat, u"2,5"_s).Problem, TValueProblem::vpNotAReal);

    EXPECT_EQ(ParseValueAs(scBlob, u"48 65 6C"_s).AsBytes, QByteArray("\x48\x65\x6C"));
    // Blanks are dropped before the digits are paired, so "4 8" is the single byte 48. "486"
    // leaves a digit without a partner and fails.
    EXPECT_EQ(ParseValueAs(scBlob, u"4 8"_s).AsBytes, QByteArray("\x48"));
    EXPECT_EQ(ParseValueAs(scBlob, u"486"_s).Problem, TValueProblem::vpNotHexBytes);
    EXPECT_EQ(ParseValueAs(scBlob, u"4g"_s).Problem, TValueProblem::vpNotHexBytes);
    // No text at all is a valid blob of zero bytes.
    EXPECT_TRUE(ParseValueAs(scBlob, QString()).Ok());
    EXPECT_TRUE(ParseValueAs(scText, u"anything"_s).Ok());
    EXPECT_TRUE(ParseValueAs(scNull, u"anything"_s).Ok());
}

// A user's locale with a decimal comma must not change how numbers read.
TEST(ValueInfo, RealsReadInTheCFormUnderAnyLocale)
{
    // The default locale belongs to the whole process, so it is saved here and restored in the
    // last line. The checks between are EXPECT ones, which let the test run on to that line even
    // when they fail.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TryTextToReal(u"2.5"_s), 2.5);
    EXPECT_FALSE(TryTextToReal(u"2,5"_s).has_value());
    EXPECT_EQ(ShortestRealText(2.5), u"2.5"_s);
    QLocale::setDefault(before);
}

TEST(ValueInfo, StorageOptionsForTypedTexts)
{
    using O = TSQLiteStorageOption;
    // An option pairs the class the value is given as with the class the table then holds. Options
    // ending in the same stored class are listed once: "123" given as text to a numeric column
    // would become an integer too, so that entry is absent. BLOB needs whole pairs of hex digits,
    // which "abcd" and "12" have and "123" has not. A strict INT column takes "2.0" as 2 but
    // refuses "1.5", leaving NULL.
    const struct { TSQLiteColumnType column; QString text; QList<O> options; } cases[] = {
        {Plain(A::afNumeric), u"123"_s, {{scInteger, scInteger}, {scNull, scNull}}},
        {Plain(A::afText), u"abcd"_s, {{scText, scText}, {scBlob, scBlob}, {scNull, scNull}}},
        {Strict(S::stInt), u"2.0"_s, {{scFloat, scInteger}, {scNull, scNull}}},
        {Strict(S::stInt), u"1.5"_s, {{scNull, scNull}}},
        // under REAL affinity the text "12" is read as a number too
        {Plain(A::afReal), u"12"_s, {{scInteger, scFloat}, {scBlob, scBlob}, {scNull, scNull}}},
        {Plain(A::afBlob), u"12"_s, {{scInteger, scInteger}, {scFloat, scFloat}, {scText, scText},
                                    {scBlob, scBlob}, {scNull, scNull}}},
        {Strict(S::stBlob), u"zz"_s, {{scNull, scNull}}},
        {Strict(S::stText), u"12"_s, {{scInteger, scText}, {scNull, scNull}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListStorageOptions(c.column, c.text), c.options) << c.text.toStdString();
    // a text column given "12" as TEXT that a numeric column reads as a number
    EXPECT_EQ(AffinityStorageClass(A::afNumeric, scText, u" 3.0 "_s, 0), scInteger);
    // The exponent is beyond the range of a double, yet the text counts as a number and is stored
    // as a real, not as text or an integer.
    EXPECT_EQ(AffinityStorageClass(A::afNumeric, scText, u"1e999"_s, 0), scFloat);
    // Turning 2.5 into an integer would lose the fraction, so INTEGER affinity leaves it a real.
    EXPECT_EQ(AffinityStorageClass(A::afInteger, scFloat, QString(), 2.5), scFloat);
    // An empty result means that the strict column refuses the value; NULL passes whatever the
    // strict type.
    EXPECT_FALSE(ResolveStorage(Strict(S::stReal), scText, u"x"_s, 0).has_value());
    EXPECT_EQ(ResolveStorage(Strict(S::stReal), scNull, u"x"_s, 0), scNull);
}

TEST(ValueInfo, PreviewOfWhatTheTableHolds)
{
    const QString text = u"  2.75 "_s;
    // Going to an integer cuts the fraction off instead of rounding: 2.75 shows as 2.
    EXPECT_EQ(StoredValuePreview({scFloat, scInteger}, text, ParseValueAs(scFloat, text)), u"2"_s);
    // For a value given as text the preview reads the text itself, so an empty parsed value is
    // enough here.
    EXPECT_EQ(StoredValuePreview({scText, scInteger}, text, {}), u"2"_s);
    EXPECT_EQ(StoredValuePreview({scText, scFloat}, text, {}), u"2.75"_s);
    EXPECT_EQ(StoredValuePreview({scInteger, scFloat}, u"7"_s, ParseValueAs(scInteger, u"7"_s)), u"7"_s);
    // Text that starts with no number converts to 0.
    EXPECT_EQ(StoredValuePreview({scText, scInteger}, u"junk"_s, {}), u"0"_s);
    EXPECT_EQ(StoredValuePreview({scNull, scNull}, text, {}), QString());
    EXPECT_EQ(StoredValuePreview({scText, scText}, u"a\tb"_s, {}), u"a<TAB>b"_s);
    // Forty bytes are cut to 32; chopped(1) takes off the blank after the last pair, since the
    // mark brings its own.
    const QString hex = QString(u"00 "_s).repeated(40);
    EXPECT_EQ(StoredValuePreview({scBlob, scBlob}, hex, ParseValueAs(scBlob, hex)),
              QString(u"00 "_s).repeated(32).chopped(1) + u" ..."_s);
}

TEST(ValueInfo, ShortestRealTexts)
{
    // The digits are the fewest that read back to the same double, which is why 0.1 + 0.2 needs
    // seventeen. 1e17 and 1e-7 are written out, 1e18 and 1.5e-8 take an exponent. Negative zero
    // keeps its sign.
    const struct { double value; QString text; } cases[] = {
        {0.1, u"0.1"_s},
        {123.0, u"123"_s},
        {1.0 / 3.0, u"0.3333333333333333"_s},
        {9223372036854775808.0, u"9.223372036854776E18"_s},
        {-2.5, u"-2.5"_s},
        {-0.0, u"-0"_s},
        {0.0, u"0"_s},
        {0.00123, u"0.00123"_s},
        {1e-7, u"0.0000001"_s},
        {1e17, u"100000000000000000"_s},
        {1e18, u"1E18"_s},
        {1.5e-8, u"1.5E-8"_s},
        {0.1 + 0.2, u"0.30000000000000004"_s},
        {std::numeric_limits<double>::max(), u"1.7976931348623157E308"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortestRealText(c.value), c.text) << c.text.toStdString();
    // every finite double reads back exactly
    for (const double x : {5e-324, 2.2250738585072014e-308, 123456789.123456789, -1e-300})
        EXPECT_EQ(TryTextToReal(ShortestRealText(x)), x) << x;
    EXPECT_EQ(ShortestRealText(std::numeric_limits<double>::infinity()), u"inf"_s);
    EXPECT_FALSE(ShortestRealText(std::nan("")).isEmpty());
}

TEST(ValueInfo, DateReadingsInSixConventions)
{
    const TDateReadings whole = ReadAsDates(1700000000123.0, true);
    // The size is asserted because the entries are read by index below.
    ASSERT_EQ(whole.size(), 6);
    const QStringList names = {u"Julian Day"_s, u"Unix seconds"_s, u"Unix milliseconds"_s,
                               u"Unix microseconds"_s, u"Borland TDateTime"_s, u"Microsoft Ticks"_s};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(whole[i].Name, names[i]);
    EXPECT_EQ(whole[2].Text, u"2023-11-14 22:13:20.123"_s);
    EXPECT_TRUE(whole[2].Valid);
    EXPECT_FALSE(whole[0].Valid);   // far beyond the calendar as a Julian day
    EXPECT_TRUE(whole[0].Text.isEmpty());

    // a real is rounded to whole seconds for the millisecond kind
    const TDateReadings real = ReadAsDates(1700000000123.4, false);
    EXPECT_EQ(real[2].Text, u"2023-11-14 22:13:20.000"_s);
    // Julian days begin at noon, so the half in 2460000.5 is midnight.
    EXPECT_EQ(ReadAsDates(2460000.5, false)[0].Text, u"2023-02-25 00:00:00.000"_s);

    // the largest ticks leave the range of the others; every entry is still there
    const TDateReadings big = ReadAsDates(-9223372036854775808.0, true);
    ASSERT_EQ(big.size(), 6);
    EXPECT_FALSE(big[5].Valid);
}

TEST(ValueInfo, EscapesLineEndingsAndHex)
{
    // The literal carries its own length, so the NUL in the middle stays part of the text.
    EXPECT_EQ(EscapeControlChars(QString(u"a\0b\t\n\r"_s)), u"a<NUL>b<TAB><LF><CR>"_s);
    // Escaping comes before cutting: "a<TAB>b" is cut after four characters, even inside the name
    // of the control character. A text of exactly four is left whole.
    EXPECT_EQ(EscapeAndTruncate(u"a\tb"_s, 4), u"a<TA..."_s);
    EXPECT_EQ(EscapeAndTruncate(u"abcd"_s, 4), u"abcd"_s);

    // A kind is given when all line ends agree. Mixed ends and no ends both give an empty text;
    // "\r\r\n" is mixed, being a lone CR followed by CR LF.
    const struct { QString text; QString kind; } endings[] = {
        {u"a\r\nb\r\n"_s, u"\r\n"_s}, {u"a\nb\r\nc"_s, QString()}, {u"ab\r"_s, u"\r"_s},
        {u"a\nb"_s, u"\n"_s},         {u"abc"_s, QString()},        {u"\r\r\n"_s, QString()},
    };
    for (const auto& e : endings)
        EXPECT_EQ(LineEndingKind(e.text), e.kind);

    EXPECT_EQ(BytesToHexText(QByteArray(), 32), QString());
    // A limit of 0 means no limit; with 32, forty bytes get the mark and exactly 32 do not.
    EXPECT_EQ(BytesToHexText(QByteArray("\x0a\xff", 2), 0), u"0A FF"_s);
    EXPECT_TRUE(BytesToHexText(QByteArray(40, 'x'), 32).endsWith(u"78 ..."_s));
    EXPECT_TRUE(BytesToHexText(QByteArray(32, 'x'), 32).endsWith(u"78"_s));
}
