/*
 * Tests how float and currency fields turn numbers into text and back, and the formatting
 * functions below them. The fixture opens a list data set with one column of each kind under a
 * fixed US locale, and its tests set values on one appended record. FloatToStrF is tested apart
 * from the fields: FloatTextCases supplies the values, GeneralByRounding works out the expected
 * general form independently, and digests pin the texts of the formats. FormatFloat is tried on
 * number pictures, and the last test sends edit texts back through SetText under a German locale.
 */
#include "Zel.Data.FloatField.h"

#include "Zel.DataSet.ListStore.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Counts deDataSetChange alone, so a test can tell a setter that notifies from one that finds
// nothing to change.
class TChangeCounter : public TDataLink
{
public:
    int Changes = 0;

protected:
    void DataEvent(TDataEvent event, const TDataEventInfo&) override
    {
        if (event == deDataSetChange)
            ++Changes;
    }
};

class FloatFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so it is kept here and put back in
        // TearDown; otherwise later tests would format with whatever a test here left behind.
        FSavedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ds.FieldDefs().Add(u"f"_s, ftFloat);
        ds.FieldDefs().Add(u"c"_s, ftCurrency);
        ds.Open();
        ds.Append();
    }
    void TearDown() override { QLocale::setDefault(FSavedLocale); }

    // The cast gives null if the data set built another field class. The first test asserts that
    // it did not; the others use the pointer unchecked.
    TDLFloatField* F() { return dynamic_cast<TDLFloatField*>(ds.FieldByName(u"f"_s)); }
    TDLCurrencyField* C() { return dynamic_cast<TDLCurrencyField*>(ds.FieldByName(u"c"_s)); }

    QLocale FSavedLocale;
    TDLListDataSet ds;
};

} // namespace

TEST_F(FloatFieldTest, TheProgramsClassesServeFloatAndCurrencyColumns)
{
    ASSERT_NE(F(), nullptr);
    ASSERT_NE(C(), nullptr);
    // -1 is the scale of a field on which none was set.
    EXPECT_EQ(F()->Scale(), -1);
    EXPECT_EQ(C()->Scale(), -1);
    EXPECT_EQ(F()->Precision(), 15);
    EXPECT_FALSE(F()->Currency());
    EXPECT_TRUE(C()->Currency());
    EXPECT_EQ(F()->DisplayText(), u""_s);   // no value
}

TEST_F(FloatFieldTest, ScaleIsClampedForFloatsAndOnlyCappedForCurrency)
{
    TChangeCounter link;
    link.SetDataSet(&ds);
    // The two notices counted below belong to the scale going from -1 to 3 and then from 3 to 0,
    // so setting the precision adds none.
    F()->SetPrecision(3);
    F()->SetScale(5);
    EXPECT_EQ(F()->Scale(), 3);
    F()->SetScale(-2);
    EXPECT_EQ(F()->Scale(), 0);
    EXPECT_EQ(link.Changes, 2);
    F()->SetScale(0);   // no change, no notice
    EXPECT_EQ(link.Changes, 2);

    // For currency the precision is an upper bound alone: 4 becomes 2, but -3 stays as given. Both
    // calls change the scale, which takes the count from 2 to 4.
    C()->SetPrecision(2);
    C()->SetScale(4);
    EXPECT_EQ(C()->Scale(), 2);
    C()->SetScale(-3);
    EXPECT_EQ(C()->Scale(), -3);
    EXPECT_EQ(link.Changes, 4);
}

TEST_F(FloatFieldTest, TextFollowsTheFormatElseTheScale)
{
    F()->SetAsFloat(1234.5);
    C()->SetAsFloat(1234.5);
    // Never set: the general format, as a plain float field shows it.
    EXPECT_EQ(F()->DisplayText(), u"1234.5"_s);
    EXPECT_EQ(F()->Text(), u"1234.5"_s);
    // Without a scale, currency shows two decimals. The display text carries the symbol and the
    // grouping, and the edit text leaves both out.
    EXPECT_EQ(C()->DisplayText(), u"$1,234.50"_s);
    EXPECT_EQ(C()->Text(), u"1234.50"_s);
    C()->SetScale(3);
    EXPECT_EQ(C()->DisplayText(), u"$1,234.500"_s);
    EXPECT_EQ(C()->Text(), u"1234.500"_s);
    // Going back to -1 drops the three decimals and restores the default two.
    C()->SetScale(-1);
    EXPECT_EQ(C()->Text(), u"1234.50"_s);

    // A picture always wins over the scale; the edit text takes EditFormat when there is one.
    F()->SetScale(1);
    F()->SetDisplayFormat(u"#,##0.00"_s);
    EXPECT_EQ(F()->DisplayText(), u"1,234.50"_s);
    // With no EditFormat the edit text uses the display picture, grouping included, so SetText has
    // to accept grouped digits as well.
    EXPECT_EQ(F()->Text(), u"1,234.50"_s);
    F()->SetEditFormat(u"0.000"_s);
    EXPECT_EQ(F()->Text(), u"1234.500"_s);
    EXPECT_EQ(F()->DisplayText(), u"1,234.50"_s);
    F()->SetAsFloat(-0.5);
    EXPECT_EQ(F()->DisplayText(), u"-0.50"_s);

    // The general format keeps the significant digits; the scale only widens an exponent.
    F()->SetDisplayFormat(QString());
    F()->SetEditFormat(QString());
    F()->SetAsFloat(1.5e-7);
    F()->SetScale(3);
    EXPECT_EQ(F()->DisplayText(), u"1.5E-007"_s);
    // This sum is 0.30000000000000004 as a double; rounding to the field's 15 digits gives 0.3.
    F()->SetAsFloat(0.1 + 0.2);
    EXPECT_EQ(F()->DisplayText(), u"0.3"_s);
    // AsString stays in C notation.
    EXPECT_EQ(F()->AsString(), u"0.3"_s);
}

// Values whose shortest digits fit the precision and values that must be
// rounded to it give the same general form.
TEST(FloatToStrF, GeneralFormRoundsToThePrecision)
{
    // The value is rounded before the notation is chosen. 999999999999999.9 becomes 1E+15 at 15
    // digits, and since an exponent of 15 reaches the precision, it is written with an exponent.
    // At the small end -0.00001 still stays in fixed notation, while 1e-7 does not. 0.125 at 2
    // digits is an exact tie and goes up to 0.13.
    const struct { double value; int precision; QString text; } cases[] = {
        {1234.5, 15, u"1234.5"_s}, {100, 15, u"100"_s}, {-2.5, 15, u"-2.5"_s}, {0.000123, 15, u"0.000123"_s},
        {-0.00001, 15, u"-0.00001"_s}, {123456789012345.0, 15, u"123456789012345"_s},
        {0.1 + 0.2, 15, u"0.3"_s}, {1.0 / 3, 15, u"0.333333333333333"_s}, {2.0 / 3, 4, u"0.6667"_s},
        {0.125, 2, u"0.13"_s}, {1.5, 1, u"2"_s}, {0.30000000000000004, 17, u"0.30000000000000004"_s},
        {1e15, 15, u"1E+15"_s}, {999999999999999.9, 15, u"1E+15"_s}, {12345.678, 3, u"1.23E+4"_s},
        {1e-7, 15, u"1E-7"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FloatToStrF(c.value, ffGeneral, c.precision, 0, QLocale::c()), c.text);
    }
    // The locale changes the decimal point, but the general form adds no group separators: 1234,5
    // and not 1.234,5.
    EXPECT_EQ(FloatToStrF(1234.5, ffGeneral, 15, 0, QLocale(QLocale::German)), u"1234,5"_s);
    EXPECT_EQ(FloatToStrF(-0.25, ffGeneral, 15, 0, QLocale(QLocale::German)), u"-0,25"_s);
}

namespace {

// The values the texts of floats are tried on: whole numbers over powers of
// ten and their neighbours, 0.1-like sums, negative zero, denormals, the
// largest and the smallest normal, inf and NaN, the 1e15 and 1e16
// boundaries, and a fixed draw of hundredths, halves and arbitrary doubles.
std::vector<double> FloatTextCases()
{
    // 9.999999999999999e-6 and 1.0000000000000001e-5 lie on either side of the limit where fixed
    // notation begins. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is stored
    // as its even neighbour.
    std::vector<double> values{0.0, -0.0, 0.1, 0.2, 0.3, 0.1 + 0.2, 0.7, 1.1, 2.675, 1.005, 4.35, 0.125, 1.0 / 3,
        2.0 / 3, -2.5, 1e-5, -1e-5, 9.999999999999999e-6, 1.0000000000000001e-5, 1.5e-7, 5e-324, -5e-324,
        2.2250738585072014e-308, 2.225073858507201e-308, 1.7976931348623157e308, -1e300, 1e-300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), 1e15 - 1, 1e15 - 0.5, 999999999999999.9, 1e15 + 1, 1e16 - 2,
        1e16 + 2, 9007199254740993.0, 123456789012345.6, 12345678901234.56, 0.30000000000000004, 1e21, 1e22};
    for (int e = -10; e <= 17; ++e) {
        const double power = std::pow(10.0, e);
        for (const double m : {1.0, 5.0, 12.0, 125.0, 99999.0, 123456789.0, 999999999999999.0})
            for (const double v : {m * power, -m * power}) {
                values.push_back(v);
                // The first step goes towards zero. v * 2 has the sign of v and a greater
                // magnitude, so the second step goes away from zero for negative values too.
                values.push_back(std::nextafter(v, 0.0));
                values.push_back(std::nextafter(v, v * 2));
            }
    }
    // The fixed seed repeats the same draw on each run with the same standard library. The pinned
    // digests cover these values, so the seed, the number of draws and their order must not
    // change.
    std::mt19937_64 random(20261218);
    std::uniform_int_distribution<std::int64_t> whole(-99999999999, 99999999999);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t m = whole(random);
        values.push_back(double(m) / 100);
        values.push_back(double(m % 1000000) * 0.5);
        values.push_back(double(m) / std::pow(10.0, int(i % 9)));
        // The distribution spans all 64-bit patterns, so a draw may also be a denormal, an
        // infinity or a NaN.
        const double any = std::bit_cast<double>(bits(random));
        values.push_back(any);
    }
    return values;
}

// The general form by the long road: the value rounded to precision
// significant digits and read back, written with an exponent (of digits
// figures at least, 4 at most) when the exponent reaches the precision or
// the value is below 1e-5, else in fixed notation without trailing zeros.
// Every quicker route of FloatToStrF must give this text.
QString GeneralByRounding(double value, int precision, int digits, QChar point)
{
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value > 0 ? u"INF"_s : u"-INF"_s;
    // Callers go up to 18, which therefore has to give the same text as 17.
    precision = std::clamp(precision, 1, 17);
    // Reading the rounded text back lets a carry reach the exponent: 999999999999999.9 at 15
    // digits becomes 1e15 here, so the test of the exponent below sees 15 and not 14.
    const double v = value == 0 ? value : QString::number(value, 'e', precision - 1).toDouble();
    // Negative zero compares equal to zero and loses its sign here.
    if (v == 0)
        return u"0"_s;
    const QString sci = QString::number(v, 'e', precision - 1);
    const qsizetype e = sci.indexOf(u'e');
    const int exponent = sci.mid(e + 1).toInt();
    // Zeros are cut only behind a decimal point, so 100 keeps its own; a point left bare goes too.
    const auto trimmed = [](QString text) {
        if (text.contains(u'.')) {
            while (text.endsWith(u'0'))
                text.chop(1);
            if (text.endsWith(u'.'))
                text.chop(1);
        }
        return text;
    };
    // Both limits are tested on the rounded value v. For 12345.678 at 3 digits the exponent 4
    // reaches the precision, and the result is 1.23E+4.
    if (exponent >= precision || std::abs(v) < 0.00001) {
        QString expDigits = QString::number(std::abs(exponent));
        // digits is a minimum: with 4 an exponent of 7 becomes 0007, while 308 is not shortened
        // when digits is 2.
        while (expDigits.size() < std::clamp(digits, 0, 4))
            expDigits.prepend(u'0');
        return trimmed(sci.left(e)).replace(u'.', point) + u'E' + (exponent < 0 ? u'-' : u'+') + expDigits;
    }
    // The decimals fill up the precision: 1234.5 at 15 digits has exponent 3, so it is written
    // with 15 - 1 - 3 = 11 decimals and then trimmed to 1234.5.
    return trimmed(QString::number(v, 'f', std::max(0, precision - 1 - exponent))).replace(u'.', point);
}

} // namespace

TEST(FloatToStrF, GeneralFormIsTheRoundedValuesText)
{
    const std::vector<double> values = FloatTextCases();
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)};
    int failures = 0;
    for (const QLocale& locale : locales)
        for (const double value : values)
            for (int precision = 1; precision <= 18; ++precision)
                for (const int digits : {0, 2, 4}) {
                    const QString expected = GeneralByRounding(value, precision, digits, locale.decimalPoint().front());
                    const QString text = FloatToStrF(value, ffGeneral, precision, digits, locale);
                    // The counter rises only on a mismatch and goes on past 20, so the log stays
                    // short while the final check still reports the full number.
                    if (text != expected && ++failures <= 20)
                        ADD_FAILURE() << QString::number(value, 'g', 17).toStdString() << " precision " << precision
                                      << " digits " << digits << " " << locale.name().toStdString() << ": "
                                      << text.toStdString() << " instead of " << expected.toStdString();
                }
    EXPECT_EQ(failures, 0);
}

// Every format's texts of the same values at every precision, pinned by
// digest: a quicker route for one format leaves all texts as they were.
TEST(FloatToStrF, TextsOfEveryFormatKeepTheirPinnedBytes)
{
    const std::vector<double> values = FloatTextCases();
    // Each digest covers all values at precisions 1 to 18 with digits 0, 2 and 4. Adding a value
    // to FloatTextCases or reordering the loops changes every digest, even if no text changes.
    const struct { TFloatFormat format; QLocale locale; const char* sha256; } cases[] = {
        {ffGeneral, QLocale::c(), "6ad4708689b0aaadcf2f1ac5efde9ac3dae430f89b2bacd645fb67a59e8471dd"},
        {ffGeneral, QLocale(QLocale::German, QLocale::Germany), "f436294f663e3f8ffdeda245e6622ac0dc4a83ae2bc9a33c5d98b6600b9a0f3c"},
        {ffExponent, QLocale::c(), "838773268c68ca1b5c382ad45bec7da58ed6c3ad7b0378c34ffb126bc2d1d6cf"},
        {ffFixed, QLocale::c(), "9737c58ee2621fef4e85edf3cdba117b6f40ae44756b6f69fa672bdf1f0b02ea"},
        {ffNumber, QLocale(QLocale::German, QLocale::Germany), "3a8574dd82b45f6c1f3bccb0e3cdb0cf36737b8ab36afe4b2e9e3a232af44b04"},
        {ffCurrency, QLocale(QLocale::English, QLocale::UnitedStates), "a4101adec156f0a147a17f89952a1a53de823646491560aea5d2a3a1b8136482"},
    };
    for (const auto& c : cases) {
        // A newline goes in after each text, so a character moving from one text to the next also
        // changes the digest.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const double value : values)
            for (int precision = 1; precision <= 18; ++precision)
                for (const int digits : {0, 2, 4})
                    hash.addData((FloatToStrF(value, c.format, precision, digits, c.locale) + u'\n').toUtf8());
        EXPECT_EQ(hash.result().toHex(), QByteArray(c.sha256))
            << int(c.format) << " " << c.locale.name().toStdString() << " " << hash.result().toHex().constData();
    }
}

TEST_F(FloatFieldTest, NumberPictures)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany);
    // Sections split by semicolons serve positive, negative and zero values. A negative section
    // brings its own sign, so -2.25 gives (2.3) without a minus. A value that rounds to zero loses
    // its sign: -0.01 gives 0.0.
    const struct { QString format; double value; QLocale locale; QString text; } cases[] = {
        {u"0.00"_s, 1234.567, en, u"1234.57"_s},
        {u"#,##0.00"_s, 1234567.5, en, u"1,234,567.50"_s},
        {u"#,##0.00"_s, 1234567.5, de, u"1.234.567,50"_s},
        {u"0.##"_s, 2.5, en, u"2.5"_s},
        {u"#.##"_s, 0.25, en, u".25"_s},
        {u"000"_s, 7, en, u"007"_s},
        {u"0.00 'kg'"_s, 3, en, u"3.00 kg"_s},
        {u"0.0;(0.0)"_s, -2.25, en, u"(2.3)"_s},
        {u"0.0;(0.0);'nil'"_s, 0, en, u"nil"_s},
        {u"0.0"_s, -0.01, en, u"0.0"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.toStdString());
        EXPECT_EQ(FormatFloat(c.format, c.value, c.locale), c.text);
    }
}

TEST_F(FloatFieldTest, AnEditTextReadsBackInTheUsersLocaleAndInCNotation)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    C()->SetAsFloat(1234.5);
    EXPECT_EQ(C()->DisplayText(), u"1.234,50\u00a0€"_s);
    EXPECT_EQ(C()->Text(), u"1234,50"_s);
    // The user's locale is tried first, so 1.234 is read as 1234 with a German group separator.
    // 1234.5 is no valid German grouping and falls back to C notation.
    const struct { QString text; double value; } cases[] = {
        {u"1234,50"_s, 1234.5}, {u"1.234,5"_s, 1234.5}, {u"1234.5"_s, 1234.5},
        {u"-0,25"_s, -0.25}, {u"1.234"_s, 1234}, {u"2e3"_s, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        F()->SetText(c.text);
        EXPECT_DOUBLE_EQ(F()->AsFloat(), c.value);
        C()->SetText(c.text);
        EXPECT_DOUBLE_EQ(C()->AsFloat(), c.value);
    }
    F()->SetDisplayFormat(u"#,##0.00"_s);
    F()->SetAsFloat(98765.4);
    // The edit text here is grouped, 98.765,40, and must read back as the same value.
    F()->SetText(F()->Text());
    EXPECT_DOUBLE_EQ(F()->AsFloat(), 98765.4);
    // Empty text clears the field to null, while text that is no number throws.
    F()->SetText(QString());
    EXPECT_TRUE(F()->IsNull());
    EXPECT_THROW(F()->SetText(u"abc"_s), EConvertError);
}
