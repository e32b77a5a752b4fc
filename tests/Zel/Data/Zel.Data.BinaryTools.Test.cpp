#include "Zel.Data.BinaryTools.h"

#include "Zel.Data.DateTime.h"
#include "Zel.System.Exceptions.h"

#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <cmath>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The message of the Exception that body raises; empty when it raises none.
template<class F>
QString RaisedMessage(F body)
{
    try {
        body();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(BinaryTools, HexTextBothWays)
{
    const struct
    {
        QString Text;
        QByteArray Bytes;
    } good[] = {
        {u""_s, QByteArray()},
        {u"0a1B"_s, QByteArray("\x0a\x1b")},
        {u"00FFff7f"_s, QByteArray("\x00\xff\xff\x7f", 4)},
        {u"9aBc"_s, QByteArray("\x9a\xbc")},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(HexToBytes(c.Text), c.Bytes);
        EXPECT_EQ(BytesToHex(c.Bytes), c.Text.toUpper());
    }

    for (const QString& bad : {u"ABC"_s, u"0G"_s, u" 0a"_s, u"0x"_s, u"\u0660\u0661"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(RaisedMessage([&] { HexToBytes(bad); }), u"Conversion error hex to string"_s);
    }
    EXPECT_EQ(HexCharToNibble(u'0'), 0);
    EXPECT_EQ(HexCharToNibble(u'9'), 9);
    EXPECT_EQ(HexCharToNibble(u'a'), 10);
    EXPECT_EQ(HexCharToNibble(u'F'), 15);
    EXPECT_EQ(RaisedMessage([] { HexCharToNibble(u'g'); }), u"Conversion error hex to string"_s);
}

TEST(BinaryTools, LiteralsToBytesAndBack)
{
    const struct
    {
        QString Literal;
        QByteArray Bytes;
    } cases[] = {
        {u"X'0a1B'"_s, QByteArray("\x0a\x1b")},
        {u"x''"_s, QByteArray()},
        {u"'héllo'"_s, QByteArray("h\xc3\xa9llo")},
        {u"'it''s'"_s, QByteArray("it''s")},   // doubled quotes are kept as they stand
        {u"'x'"_s, QByteArray("x")},
        {u"''"_s, QByteArray()},
        {u"'"_s, QByteArray("'")},
        {u"plain"_s, QByteArray("plain")},
        {u"x'41"_s, QByteArray("x'41")},        // no closing quote: no blob literal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Literal.toStdString());
        EXPECT_EQ(SQLLiteralToBytes(c.Literal), c.Bytes);
    }
    EXPECT_EQ(RaisedMessage([] { SQLLiteralToBytes(u"x'ABC'"_s); }),
              u"Conversion error hex to string"_s);

    EXPECT_TRUE(IsBlobLiteral(u"X''"_s));
    EXPECT_FALSE(IsBlobLiteral(u"x'"_s));
    EXPECT_FALSE(IsBlobLiteral(u"'x'"_s));

    EXPECT_EQ(BytesToSQLLiteral(QByteArray()), u"''"_s);
    EXPECT_EQ(BytesToBlobLiteral(QByteArray()), u"x''"_s);
    EXPECT_EQ(BytesToSQLLiteral(QByteArray("\x01\xab")), u"x'01AB'"_s);
    EXPECT_EQ(BytesToBlobLiteral(QByteArray("\x01\xab")), u"x'01AB'"_s);
    EXPECT_EQ(GUIDToBlobLiteral(StringToGUID(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"_s)),
              u"x'33221100554477668899AABBCCDDEEFF'"_s);
    EXPECT_EQ(SQLLiteralToBytes(BytesToSQLLiteral(QByteArray("\x00\x7f\x80", 3))),
              QByteArray("\x00\x7f\x80", 3));
}

TEST(BinaryTools, FloatLiteralsHaveSeventeenDigitsAndAPoint)
{
    const struct
    {
        double Value;
        QString Literal;
    } cases[] = {
        {3.0, u"3.0"_s},
        {0.1, u"0.10000000000000001"_s},
        {1e20, u"1E20"_s},
        {1.5e-7, u"1.4999999999999999E-7"_s},   // the nearest double, to 17 digits
        {std::ldexp(3.0, -24), u"1.7881393432617188E-7"_s},
        {-0.5, u"-0.5"_s},
        {0.0, u"0.0"_s},
        {0.25, u"0.25"_s},
        {1234.5, u"1234.5"_s},
        {-42.0, u"-42.0"_s},
        {1e16, u"10000000000000000.0"_s},
        {1e17, u"1E17"_s},                                  // 18 digits before the point
        {123456789012345678.0, u"1.2345678901234568E17"_s},
        {std::ldexp(1.0, -16), u"0.0000152587890625"_s},    // just above 0.00001: fixed
        {std::ldexp(1.0, -20), u"9.5367431640625E-7"_s},
        {-1.5e-300, u"-1.5000000000000001E-300"_s},
        {std::ldexp(1.0, 60), u"1.152921504606847E18"_s},
        {std::numeric_limits<double>::quiet_NaN(), u"null"_s},
        {std::numeric_limits<double>::infinity(), u"9.0e+999"_s},
        {-std::numeric_limits<double>::infinity(), u"-9.0e+999"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Literal.toStdString());
        EXPECT_EQ(FloatToSQLLiteral(c.Value), c.Literal);
    }
}

TEST(BinaryTools, FloatLiteralsReadBackExactlyInAnyLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FloatToSQLLiteral(0.5), u"0.5"_s);
    EXPECT_EQ(FloatToSQLLiteral(1234567.25), u"1234567.25"_s);   // no group separator

    std::mt19937_64 random(20240115);
    std::uniform_int_distribution<int> exponent(-320, 300);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 2000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const QString literal = FloatToSQLLiteral(value);
        SCOPED_TRACE(literal.toStdString());
        EXPECT_EQ(TextToFloatC(literal), value);
    }
    QLocale::setDefault(QLocale::c());
}
