/*
 * Checks the conversions between bytes, numbers, dataset fields and their text forms: hex, SQL
 * literals, quoted and UTF-8 text, decimal texts and base64. The tests work in two ways. Tables of
 * fixed cases pin down the exact text or bytes, while larger sets of generated values are compared
 * with what Qt or the text encoding gives for the same input. The random generators have fixed
 * seeds, so a failing value comes back on the next run. Where a function appends to its output,
 * the test starts from a short prefix, which must still be there afterwards.
 */
#include "Zel.Data.BinaryTools.h"

#include "Zel.Data.DateTime.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.TextEncoding.h"

#include "Zel.Test.Support.h"

#include <QtCore/QLocale>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The message of the Exception that body raises; empty when it raises none.
template<class F>
QString RaisedMessage(F body)
{
    // Only Exception and classes derived from it are turned into text; anything else passes
    // through to the test framework. A body that raises nothing gives an empty text, so a caller
    // must expect a non-empty message for the check to mean anything.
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
    // Digits are read in either case but written in upper case, so "0a1B" becomes the bytes 0A 1B
    // and comes back as "0A1B". The entry that begins with a zero byte gives its length of 4,
    // because QByteArray would otherwise stop at that byte and hold nothing.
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

    // Each text breaks one rule: an odd number of digits, a letter past F, a leading space, a 0x
    // prefix, and two Arabic-Indic digits. The last are digits to Unicode and even in number, so
    // only a check for the plain characters 0-9, A-F and a-f turns them away.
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
    // Three forms are told apart. An x or X with a quoted rest is decoded as hex, a quoted text
    // loses its outer quotes and becomes UTF-8, and anything else is taken as it stands. A lone
    // quote cannot be both the opening and the closing one, so it stays a one-byte text.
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
    // Once a text has the blob form, bad digits in it raise the hex error; it does not fall back
    // to being read as plain text.
    EXPECT_EQ(RaisedMessage([] { SQLLiteralToBytes(u"x'ABC'"_s); }),
              u"Conversion error hex to string"_s);

    // X'' is the shortest blob literal. In x' the single quote would have to open and close at
    // once, so it does not count.
    EXPECT_TRUE(IsBlobLiteral(u"X''"_s));
    EXPECT_FALSE(IsBlobLiteral(u"x'"_s));
    EXPECT_FALSE(IsBlobLiteral(u"'x'"_s));

    // The two writers differ on empty input: BytesToSQLLiteral gives the empty text '',
    // BytesToBlobLiteral the empty blob x''. For the non-empty bytes below they agree.
    EXPECT_EQ(BytesToSQLLiteral(QByteArray()), u"''"_s);
    EXPECT_EQ(BytesToBlobLiteral(QByteArray()), u"x''"_s);
    EXPECT_EQ(BytesToSQLLiteral(QByteArray("\x01\xab")), u"x'01AB'"_s);
    EXPECT_EQ(BytesToBlobLiteral(QByteArray("\x01\xab")), u"x'01AB'"_s);
    // The first three groups of a GUID are written with their bytes reversed, as they lie in
    // memory on a little-endian machine: 00112233 becomes 33221100, 4455 becomes 5544 and 6677
    // becomes 7766. The last eight bytes keep their order.
    EXPECT_EQ(GUIDToBlobLiteral(StringToGUID(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"_s)),
              u"x'33221100554477668899AABBCCDDEEFF'"_s);
    // The way there and back has to keep a zero byte and a byte above 0x7F. The explicit length of
    // 3 is needed because the data starts with the zero byte.
    EXPECT_EQ(SQLLiteralToBytes(BytesToSQLLiteral(QByteArray("\x00\x7f\x80", 3))),
              QByteArray("\x00\x7f\x80", 3));
}

TEST(BinaryTools, FloatLiteralsHaveSeventeenDigitsAndAPoint)
{
    // Fixed form is used from the decimal exponent -5 up to 17 digits before the point, and it
    // ends in ".0" for whole numbers. Outside that range an E form is written, without a plus sign
    // and without a point when one digit is enough, as in 1E20. Rounding happens at the 17th
    // digit: 3 * 2^-24 is 1.78813934326171875E-7 in full, 18 digits, and so ends in 88. NaN
    // becomes null, and the infinities become numbers beyond the range of a double.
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
        {1e-5, u"0.000010000000000000001"_s},               // the last exponent written fixed
        {9.9999999999999984e16, u"99999999999999984.0"_s},  // 17 digits before the point
        {-0.0, u"-0.0"_s},
        {5e-324, u"4.9406564584124654E-324"_s},
        {std::numeric_limits<double>::max(), u"1.7976931348623157E308"_s},
        {123.0, u"123.0"_s},
        {-1e-6, u"-9.9999999999999995E-7"_s},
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
    // German writes a comma as the decimal separator and a point between groups, so a conversion
    // that followed the default locale would give "0,5" here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FloatToSQLLiteral(0.5), u"0.5"_s);
    EXPECT_EQ(FloatToSQLLiteral(1234567.25), u"1234567.25"_s);   // no group separator

    std::mt19937_64 random(20240115);
    // The low end reaches into the subnormal doubles. The high end stays finite, since the largest
    // product is about 10 * 10^300.
    std::uniform_int_distribution<int> exponent(-320, 300);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    for (int i = 0; i < 2000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const QString literal = FloatToSQLLiteral(value);
        SCOPED_TRACE(literal.toStdString());
        // The comparison is exact, without a tolerance: 17 significant digits are enough to tell
        // any two doubles apart, so reading the literal has to give back the same value.
        EXPECT_EQ(TextToFloatC(literal), value);
    }
    // The default locale belongs to the whole process and would otherwise stay German for later
    // tests. The checks above are EXPECT and not ASSERT, so a failed one does not return before
    // this line.
    QLocale::setDefault(QLocale::c());
}

// ---------------------------------------------------------------------------
// Field literals

#include "Zel.DataSet.ListStore.h"

namespace {

// A dataset that answers a stored text in its integer column with a literal of its own.
class TSuspiciousDataSet : public TDLListDataSet
{
public:
    using TDLListDataSet::TDLListDataSet;
    bool SuspiciousValueAsSQL(TField* Field, QString& Literal) override
    {
        // Every other column goes to the base class, so the remaining fields of the test get their
        // ordinary literals.
        if (Field->FieldName() != u"odd"_s)
            return TDLListDataSet::SuspiciousValueAsSQL(Field, Literal);
        // Returning true makes this text the field's literal. The test stores 12 in the column and
        // expects 'twelve', which shows that the answer given here wins over the stored value.
        Literal = u"'twelve'"_s;
        return true;
    }
};

} // namespace

TEST(FieldToSQLLiteral, WritesEachTypesLiteral)
{
    TSuspiciousDataSet ds;
    ds.FieldDefs().Add(u"s"_s, ftString, 20);
    ds.FieldDefs().Add(u"w"_s, ftWideString, 20);
    ds.FieldDefs().Add(u"i"_s, ftInteger);
    ds.FieldDefs().Add(u"big"_s, ftLargeint);
    ds.FieldDefs().Add(u"b"_s, ftBoolean);
    ds.FieldDefs().Add(u"f"_s, ftFloat);
    ds.FieldDefs().Add(u"d"_s, ftDate);
    ds.FieldDefs().Add(u"t"_s, ftTime);
    ds.FieldDefs().Add(u"dt"_s, ftDateTime);
    ds.FieldDefs().Add(u"blob"_s, ftBlob);
    ds.FieldDefs().Add(u"empty"_s, ftBlob);
    ds.FieldDefs().Add(u"g"_s, ftGuid, 38);
    ds.FieldDefs().Add(u"odd"_s, ftInteger);
    // Never given a value below, so it stays null and must be written as null.
    ds.FieldDefs().Add(u"none"_s, ftInteger);
    ds.Open();
    ds.Append();
    ds.FieldByName(u"s"_s)->SetAsString(u"O'Brien"_s);
    ds.FieldByName(u"w"_s)->SetAsString(u"it's \u00E9"_s);
    ds.FieldByName(u"i"_s)->SetAsInteger(-42);
    // This is 2^53 + 1, the first whole number a double cannot hold. Going through a double would
    // turn the last digit into 2.
    ds.FieldByName(u"big"_s)->SetAsLargeInt(9007199254740993LL);
    ds.FieldByName(u"b"_s)->SetAsBoolean(true);
    ds.FieldByName(u"f"_s)->SetAsFloat(3);
    ds.FieldByName(u"d"_s)->SetAsDateTime(45322);            // 2024-01-31
    // The fraction is the part of the day that has passed: 0.5 is 12:00, and the .25 of the next
    // value is 06:00.
    ds.FieldByName(u"t"_s)->SetAsDateTime(0.5);
    ds.FieldByName(u"dt"_s)->SetAsDateTime(45322.25);
    ds.FieldByName(u"blob"_s)->SetAsBytes(QByteArray("\x0a\xff", 2));
    ds.FieldByName(u"empty"_s)->SetAsBytes(QByteArray(""));
    ds.FieldByName(u"g"_s)->SetAsString(u"{0B1E6F8A-1F52-4DB5-8A3C-6B0D9C1E2F30}"_s);
    ds.FieldByName(u"odd"_s)->SetAsInteger(12);
    ds.Post();

    const struct
    {
        QString Field;
        QString Literal;
    } cases[] = {
        {u"s"_s, u"'O''Brien'"_s},
        {u"w"_s, u"'it''s \u00E9'"_s},
        {u"i"_s, u"-42"_s},
        {u"big"_s, u"9007199254740993"_s},
        {u"b"_s, u"1"_s},
        {u"f"_s, u"3.0"_s},
        {u"d"_s, u"'2024-01-31'"_s},
        {u"t"_s, u"'12:00:00.000'"_s},
        {u"dt"_s, u"'2024-01-31 06:00:00.000'"_s},
        {u"blob"_s, u"x'0AFF'"_s},
        {u"g"_s, u"'{0B1E6F8A-1F52-4DB5-8A3C-6B0D9C1E2F30}'"_s},
        {u"odd"_s, u"'twelve'"_s},
        {u"none"_s, u"null"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field.toStdString());
        // The text starts with old content, so a call that appended to it, or returned true
        // without setting it, would fail the comparison.
        QString text = u"stale"_s;
        EXPECT_TRUE(FieldToSQLLiteral(ds.FieldByName(c.Field), text));
        EXPECT_EQ(text, c.Literal);
    }
    // An empty blob that holds data is x'', not null.
    QString text;
    // Secures the premise first: if the field were null, the check of the literal would be testing
    // the wrong case.
    ASSERT_FALSE(ds.FieldByName(u"empty"_s)->IsNull());
    EXPECT_TRUE(FieldToSQLLiteral(ds.FieldByName(u"empty"_s), text));
    EXPECT_EQ(text, u"x''"_s);
}

TEST(BinaryTools, QuotedTextDoublesEveryQuoteWherever)
{
    // A text with n quotes grows by n + 2 characters, the doubled quotes plus the two around it:
    // a''b'c has three quotes and goes from 6 to 11 characters. Double quotes are left alone,
    // because only the quote character passed in is doubled.
    const struct { QString in, out; } cases[] = {
        {u""_s, u"''"_s}, {u"'"_s, u"''''"_s}, {u"''"_s, u"''''''"_s}, {u"'a"_s, u"'''a'"_s},
        {u"a'"_s, u"'a'''"_s}, {u"a''b'c"_s, u"'a''''b''c'"_s}, {u"plain \"x\""_s, u"'plain \"x\"'"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        QString out = u"<"_s;
        AppendQuotedText(out, c.in, u'\'');
        EXPECT_EQ(out, u"<"_s + c.out);
    }
}

// Integer texts are built by hand for speed; they must stay QString::number's.
// The UTF-8 writers give the bytes of the text encoding or of QString's own
// conversion, which part only on lone surrogates; quoted, the bytes of the
// quoted text.
TEST(BinaryTools, Utf8TextsAreTheEncodersBytes)
{
    const auto encoding = TEncoding::Default();
    const QString texts[] = {u""_s, u"plain"_s, u"it's"_s, u"''"_s, u"caf\u00e9 \u20ac 'q'"_s,
        u"\U0001F600 pair"_s, QString(QChar(0xD800)) + u"a"_s, u"b"_s + QChar(0xDC00), QString(QChar(0xD800)),
        QString(QChar(0xDBFF)) + QChar(0xDBFF) + QChar(0xDFFF) + u"'"_s, u"\u0000nul"_s};
    // ASCII runs around the eight characters taken at once, each ended or
    // broken at every place by a character beyond ASCII or a lone surrogate
    std::vector<QString> all(std::begin(texts), std::end(texts));
    // The lengths lie just below, at and just above multiples of eight, so the inserted character
    // falls inside a group, on its edge and in the remainder. The four characters stand for two
    // bytes, three bytes, a lone surrogate, and 0x7F, the highest code that still takes one byte.
    // The run of 33 is the one long enough to take in a quote as well.
    for (const int n : {7, 8, 9, 15, 16, 17, 33})
        for (const QChar other : {QChar(0xE9), QChar(0x20AC), QChar(0xD800), QChar(0x7F)})
            for (int at = 0; at <= n; ++at) {
                QString run = u"INSERT INTO t VALUES(1, 'abcdefgh')"_s.left(n);
                all.push_back(run.insert(at, other));
            }
    for (const QString& text : all) {
        SCOPED_TRACE(text.toStdString());
        QString quoted;
        AppendQuotedText(quoted, text, u'\'');
        // Each form has its own reference: lsQuestionMark is measured against QString's
        // conversion, lsReplacementCharacter against the encoding. The quoted writer must give the
        // same bytes as quoting the text first and encoding the result.
        for (const TLoneSurrogateForm form : {lsQuestionMark, lsReplacementCharacter}) {
            const auto bytes = [&](QStringView t) { return form == lsQuestionMark ? t.toUtf8() : encoding->GetBytes(t); };
            QByteArray out("x");
            AppendUtf8Text(out, text, form);
            EXPECT_EQ(out, "x" + bytes(text));
            out = "x";
            AppendUtf8QuotedText(out, text, '\'', form);
            EXPECT_EQ(out, "x" + bytes(quoted));
        }
    }
}

TEST(BinaryTools, IntegerTextsAreQtsTexts)
{
    // The smallest qint64 is listed because it has no positive counterpart: a writer that simply
    // negated it before taking digits would overflow.
    std::vector<qint64> values{0, 1, -1, 9, 10, -10, 99, 100, 1234567890, -987654321,
        std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::min() + 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    // The number of digits changes at powers of ten, as with 99, 100 and 101, so both neighbours
    // and the negatives are taken as well. The bound keeps p *= 10 from overflowing: the last
    // power used is 10^17, and 10^18 ends the loop.
    for (qint64 p = 1; p > 0 && p <= std::numeric_limits<qint64>::max() / 10; p *= 10)
        for (const qint64 v : {p - 1, p, p + 1, -p + 1, -p, -p - 1})
            values.push_back(v);
    std::mt19937_64 random(24);
    for (int i = 0; i < 2000; ++i)
        values.push_back(qint64(random()));
    for (const qint64 v : values) {
        SCOPED_TRACE(v);
        // ASSERT ends the test at the first wrong value instead of reporting thousands.
        ASSERT_EQ(Int64ToText(v), QString::number(v));
        QByteArray bytes = "x";
        AppendInt64Text(bytes, v);
        ASSERT_EQ(bytes, "x" + QString::number(v).toLatin1());
    }
}

// Float texts composed from the shortest digits, or from 17 digits rounded
// to 15 where the shortest are longer, must stay the field's
// QString::number(v, 'g', 15): ties (16-digit whole numbers ending in 5,
// which the library rounds up), carries into a new power of ten, -0, both
// form switches, subnormals, infinities and NaN, decimal-looking values
// and random bit patterns.
TEST(BinaryTools, FloatTextsAreQtsTexts)
{
    // Two examples of what the list covers. 1234567890123445 lies halfway between two 15-digit
    // values and goes up to 1.23456789012345e+15, where rounding to even would end in 44.
    // 999999999999999.5 carries through all its digits into 1e+15 and so changes from fixed to
    // exponent form as well.
    std::vector<double> values{0.0, -0.0, 1.0, -1.0, 0.1, 0.2, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 5.0, 2.5, 1e15, 1e14,
        999999999999999.0, 1e15 - 1, 1e15 + 1, 123456789012345.0, 1234567890123456.0, 1234567890123445.0,
        1234567890123455.0, 0.0001, 0.00001, 0.000123456789012345, 1e-5, 9.99999999999999e-5, 1e16, 1e17, 1e21,
        1e22, 1e100, 1e300, 1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 1e-310,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), 0.5, 0.05, 0.005, 1.5e-7, 12.345, 1234.56, 100.0, 1e5, 1e6,
        4.35, 0.000015, 8.5, 9007199254740993.0, 1e23, 5e-324, 1000000000000005.0, -1000000000000005.0,
        9999999999999995.0, 999999999999999.5, 0.9999999999999995, 9.999999999999995e22, 9.9999999999999995e-5,
        1.0000000000000005, 123456789012345.65, 8999999999999995.0};
    // Each step adds a multiple of ten, so every value has 16 digits and ends in 5. They all lie
    // below 2^53, so the double holds them exactly and each is a true tie at the 15th digit.
    for (qint64 k = 0; k < 2000; ++k)
        values.push_back(double(1000000000000005 + k * 10 * 7919 % 8000000000000000));   // ties
    std::mt19937_64 random(28);
    for (int i = 0; i < 20000; ++i) {
        const quint64 bits = random();
        double v;
        // Copying the bits reaches every kind of double, NaN and subnormals included, and avoids
        // the undefined behaviour of reading an integer through a double pointer.
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        // Amounts with two decimals, up to ten million either way. The cast comes before the
        // subtraction because random() is unsigned and would wrap below zero.
        values.push_back(double(qint64(random() % 2000000000) - 1000000000) / 100.0);
        values.push_back(double(random() % 100000) * std::pow(10.0, int(random() % 40) - 20));
        values.push_back(double(i * 7919 % 10000) + (i % 89 + 10) / 100.0);
        values.push_back(i / 7.0);
        // The + 1 keeps the divisor from being zero.
        values.push_back(double(random() % 1000000) / double(random() % 999983 + 1));
        // Shifting by 11 leaves 53 bits, as many as a double's mantissa holds, so neither the
        // conversion nor the scaling by a power of two rounds.
        values.push_back(std::ldexp(double(random() >> 11), int(random() % 120) - 100));
        // whole numbers of 10^-k, at and around the 15-digit limit, and their neighbours
        const double scaled = double(random() % 1000000000000000) / std::pow(10.0, int(random() % 12));
        values.push_back(scaled);
        values.push_back(-scaled);
        // The neighbours are one unit in the last place away. They usually need more than 15
        // digits and have to round back to the short text. 2e15 lies above any scaled value, so
        // the second call steps upwards.
        values.push_back(std::nextafter(scaled, 0.0));
        values.push_back(std::nextafter(scaled, 2e15));
    }
    for (int e = 0; e <= 16; ++e)
        for (const double v : {std::pow(10.0, e), std::pow(10.0, e) - 1, std::pow(10.0, e) - 0.5,
                 std::pow(10.0, e) - 0.01, std::pow(10.0, -e) * 9.99999999999999, 999999999999999.0 / std::pow(10.0, e)})
            for (const double u : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)})
                values.push_back(u);
    for (const double v : values) {
        // Shown with 17 digits, since 15 would not say which of several neighbouring doubles
        // failed.
        SCOPED_TRACE(QString::number(v, 'g', 17).toStdString());
        QByteArray bytes = "x";
        AppendFloatText(bytes, v);
        // Comparing texts lets NaN take part, which would not equal itself as a number.
        ASSERT_EQ(bytes, "x" + QString::number(v, 'g', 15).toLatin1());
    }
}

namespace {

// The reader as it was before it decoded in one pass: the plain letters
// gathered, then Qt's strict decoder. The one-pass reader must answer alike.
bool MimeBase64ToBytesThroughQt(QStringView text, QByteArray& bytes)
{
    QByteArray plain;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line ends are skipped wherever they stand, even within a group of four or between two
        // padding signs.
        if (u == u'\r' || u == u'\n')
            continue;
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/';
        // Has to come before the narrowing to char below: U+0141 would lose its high byte there
        // and pass as the letter A.
        if (!letter && u != u'=')
            return false;
        // Padding may only stand at the end, so a letter after an equals sign, as in "QQ=A", is
        // refused.
        if (letter && plain.endsWith('='))
            return false;
        plain += char(u);
    }
    // An empty text counts as a failure, and a last group must keep at least two letters, so at
    // most two padding signs are allowed.
    if (plain.isEmpty() || plain.size() % 4 != 0 || plain.endsWith("==="))
        return false;
    const auto result = QByteArray::fromBase64Encoding(plain, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    // Written only on success. The test relies on this: after a refusal both outputs must still
    // read "untouched".
    bytes = *result;
    return true;
}

} // namespace

TEST(BinaryTools, MimeBase64ReadsAsQtsStrictDecoder)
{
    const auto same = [](const QString& text) {
        QByteArray ours = "untouched", qts = "untouched";
        const bool ok = MimeBase64ToBytes(text, ours);
        EXPECT_EQ(ok, MimeBase64ToBytesThroughQt(text, qts)) << text.toStdString();
        EXPECT_EQ(ours, qts) << text.toStdString();
        return ok;
    };
    const QString fixed[] = {u""_s, u"\r\n"_s, u"QQ=="_s, u"QR=="_s, u"QUI="_s, u"QUJD"_s, u"Q==="_s, u"===="_s,
        u"QQ=A"_s, u"Q=Q="_s, u"QQ==QQ=="_s, u"QQ\r\n=="_s, u"QU\nJD\r\n"_s, u"QUJ"_s, u"QUJDR"_s, u"QU D"_s,
        u"QU-D"_s, u"QU_D"_s, u"QU\u00e9D"_s, u"QU\u0141D"_s, u"////"_s, u"++++"_s, u"AAAA"_s, u"\nQQ=\n="_s};
    int accepted = 0;
    for (const QString& text : fixed)
        accepted += same(text) ? 1 : 0;
    // Agreement alone would also hold if both readers refused everything, so a minimum of accepted
    // texts is required.
    EXPECT_GE(accepted, 8);

    // What the writer makes of every length up to three lines' worth.
    std::mt19937 random(76);
    for (int size = 0; size < 200; ++size) {
        QByteArray value(size, Qt::Uninitialized);
        for (char& c : value)
            c = char(random());
        QByteArray back;
        // Zero bytes are the one size that does not make the round trip: the reader refuses the
        // text and leaves the output empty.
        ASSERT_EQ(MimeBase64ToBytes(BytesToMimeBase64(value), back), size > 0);
        EXPECT_EQ(back, size > 0 ? value : QByteArray());
    }

    // Texts near the form: letters, padding, line ends and strangers mixed.
    const char16_t alphabet[] = u"AQgw+/09=\r\n=-_ \u00e9";
    // The subtraction leaves out the terminating zero of the array, which std::size counts.
    const int letters = int(std::size(alphabet)) - 1;
    for (int i = 0; i < 20000; ++i) {
        QString text;
        const int length = int(random() % 14);
        // Two times out of three the character comes from the first eight, all of them base64
        // letters; otherwise it comes from the whole alphabet. Without this weighting too few
        // texts would be well formed to reach the count required below.
        for (int j = 0; j < length; ++j)
            text += QChar(alphabet[random() % (random() % 3 == 0 ? letters : 8)]);
        SCOPED_TRACE(i);
        accepted += same(text) ? 1 : 0;
    }
    EXPECT_GT(accepted, 1000);
}
