/*
 * Works out what an SQLite column would store for a text that a user typed, and shows it. The text
 * is parsed once per storage class, the column's strict type or affinity then decides which class
 * results or refuses it, and each distinct result becomes an option. The preview of an option
 * needs the value parsed for that same option from the same text. Further helpers write reals in
 * short form, read numbers as dates and convert control characters and bytes to visible text. The
 * functions share constants but no changing state.
 */
#include "Zel.SQLite3.ValueInfo.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.System.Unicode.Tools.h"

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// 2^63 is exact as a double, while the largest 64-bit integer is not and would round up to it.
// Range checks therefore use "less than" against this value.
constexpr double kTwoPow63 = 9223372036854775808.0;

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Truncation toward zero that never leaves the 64-bit range.
std::int64_t TruncToInt64(double value)
{
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for values outside the integer range.
    if (std::isnan(value))
        return 0;
    if (value >= kTwoPow63)
        return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits into 64 bits, so the comparison is strict.
    if (value < -kTwoPow63)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

// Mantissa digits and decimal point position of x formatted with p
// significant digits in exponent form; none when the formatter gives no
// exponent (infinite, NaN).
struct TDigits
{
    bool Negative = false;
    QString Digits;
    int Point = 0;   // the value is 0.Digits x 10^Point
};

std::optional<TDigits> ExponentDigits(double x, int p)
{
    char buffer[64];
    // Scientific form puts one digit before the point, so a precision of p - 1 gives p significant
    // digits.
    const auto [end, ec] = std::to_chars(buffer, buffer + 63, x, std::chars_format::scientific, p - 1);
    if (ec != std::errc())
        return std::nullopt;
    QString text = QString::fromLatin1(buffer, end - buffer);
    TDigits d;
    if (text.startsWith(u'-')) {
        d.Negative = true;
        text.remove(0, 1);
    }
    // Infinity and NaN are written as words without an "e", which is how they are told apart here.
    const qsizetype e = text.indexOf(u'e', 0, Qt::CaseInsensitive);
    if (e < 0)
        return std::nullopt;
    d.Digits = text.left(e).remove(u'.');
    // One digit is kept so that zero stays "0".
    while (d.Digits.size() > 1 && d.Digits.endsWith(u'0'))
        d.Digits.chop(1);
    bool ok = false;
    const int exponent = text.mid(e + 1).toInt(&ok);
    // The exponent refers to a point behind the first digit, Point to one in front of it, hence
    // the 1. At p = 15, 1234.5 gives 1.23450000000000e+03, so Digits is 12345 and Point is 4.
    d.Point = (ok ? exponent : 0) + 1;
    return d;
}

// Writes the digits as a plain decimal while Point is between -6 and 18, otherwise with an
// exponent. 0.00012 has digits 12 and Point -3 and comes out as "0." + "000" + "12". 1.5e20 has
// Point 21 and becomes 1.5E20.
QString LayOut(const TDigits& d)
{
    const QString sign = d.Negative ? u"-"_s : QString();
    const qsizetype n = d.Digits.size();
    if (d.Point >= -6 && d.Point <= 0)
        return sign + u"0."_s + QString(-d.Point, u'0') + d.Digits;
    if (d.Point >= 1 && d.Point <= 18) {
        if (d.Point < n)
            return sign + d.Digits.left(d.Point) + u'.' + d.Digits.mid(d.Point);
        // A whole number is padded with zeros up to the point and gets no decimal part: digit 5
        // with Point 3 is 500.
        return sign + d.Digits + QString(d.Point - n, u'0');
    }
    const QString exponent = u"E"_s + QString::number(d.Point - 1);
    if (n == 1)
        return sign + d.Digits + exponent;
    return sign + d.Digits.left(1) + u'.' + d.Digits.mid(1) + exponent;
}

// True when the entire text parses to exactly x. NaN never passes, since it is not equal to
// itself.
bool ReadsBackAs(const QString& text, double x)
{
    const QByteArray bytes = text.toLatin1();
    double back = 0.0;
    const auto [ptr, ec] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), back);
    return ec == std::errc() && ptr == bytes.constData() + bytes.size() && back == x;
}

QString GeneralText(double x, int p)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + 63, x, std::chars_format::general, p);
    return ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString();
}

} // namespace

// ------------------------------------------------------------- class sets

TSQLiteStorageClasses::TSQLiteStorageClasses(std::initializer_list<TSQLiteStorageClass> classes)
{
    for (const TSQLiteStorageClass c : classes)
        Include(c);
}

TSQLiteStorageClasses TSQLiteStorageClasses::All()
{
    return {scInteger, scFloat, scText, scBlob, scNull};
}

// Code 5, SQLite's own code for NULL, takes the default branch together with unknown codes.
TSQLiteStorageClass StorageClassFromTypeCode(int code)
{
    switch (code) {
    case 1: return scInteger;
    case 2: return scFloat;
    case 3: return scText;
    case 4: return scBlob;
    default: return scNull;
    }
}

QString StorageClassName(TSQLiteStorageClass c)
{
    switch (c) {
    case scInteger: return u"INTEGER"_s;
    case scFloat: return u"REAL"_s;
    case scText: return u"TEXT"_s;
    case scBlob: return u"BLOB"_s;
    default: return u"NULL"_s;
    }
}

// The first match wins, so the order of the tests is part of the rule. "FLOATING POINT" gets
// integer affinity because POINT contains INT, and "DATETIME" matches nothing and is numeric. A
// column without a declared type gets blob affinity.
TSQLiteAffinity DeclaredTypeAffinity(QStringView declaredType)
{
    const QString t = UpperCaseAZ(declaredType);
    if (t.contains(u"INT"))
        return TSQLiteAffinity::afInteger;
    if (t.contains(u"CHAR") || t.contains(u"CLOB") || t.contains(u"TEXT"))
        return TSQLiteAffinity::afText;
    if (t.isEmpty() || t.contains(u"BLOB"))
        return TSQLiteAffinity::afBlob;
    if (t.contains(u"REAL") || t.contains(u"FLOA") || t.contains(u"DOUB"))
        return TSQLiteAffinity::afReal;
    return TSQLiteAffinity::afNumeric;
}

QString AffinityName(TSQLiteAffinity a)
{
    switch (a) {
    case TSQLiteAffinity::afText: return u"TEXT"_s;
    case TSQLiteAffinity::afNumeric: return u"NUMERIC"_s;
    case TSQLiteAffinity::afInteger: return u"INTEGER"_s;
    case TSQLiteAffinity::afReal: return u"REAL"_s;
    default: return u"BLOB"_s;
    }
}

// Strict types must match a whole name, unlike the substring search for affinity. Any other name
// gives stNone, which makes the column follow its affinity.
TSQLiteStrictType StrictTypeFromName(QStringView name)
{
    const QString t = UpperCaseAZ(TrimBlanks(name));
    if (t == u"INT" || t == u"INTEGER")
        return TSQLiteStrictType::stInt;
    if (t == u"REAL")
        return TSQLiteStrictType::stReal;
    if (t == u"TEXT")
        return TSQLiteStrictType::stText;
    if (t == u"BLOB")
        return TSQLiteStrictType::stBlob;
    if (t == u"ANY")
        return TSQLiteStrictType::stAny;
    return TSQLiteStrictType::stNone;
}

TSQLiteColumnType ColumnTypeOf(QStringView declaredType, bool strictTable)
{
    return {DeclaredTypeAffinity(declaredType),
            strictTable ? StrictTypeFromName(declaredType) : TSQLiteStrictType::stNone};
}

// The classes that can end up in the column, not those that may be bound to it. A strict type
// takes precedence over the affinity.
TSQLiteStorageClasses AllowedStorageClasses(const TSQLiteColumnType& column)
{
    switch (column.Strict) {
    case TSQLiteStrictType::stInt: return {scNull, scInteger};
    case TSQLiteStrictType::stReal: return {scNull, scFloat};
    case TSQLiteStrictType::stText: return {scNull, scText};
    case TSQLiteStrictType::stBlob: return {scNull, scBlob};
    case TSQLiteStrictType::stAny: return TSQLiteStorageClasses::All();
    case TSQLiteStrictType::stNone: break;
    }
    // Text affinity turns numbers into text, and real affinity turns integers into reals, so those
    // classes are missing from the two sets.
    if (column.Affinity == TSQLiteAffinity::afText)
        return {scNull, scText, scBlob};
    if (column.Affinity == TSQLiteAffinity::afReal)
        return {scNull, scFloat, scText, scBlob};
    return TSQLiteStorageClasses::All();
}

QString StorageClassSetText(const TSQLiteStorageClasses& classes)
{
    QStringList names;
    // The fixed list sets the order of the names, whatever order the classes were included in.
    for (const TSQLiteStorageClass c : {scInteger, scFloat, scText, scBlob, scNull})
        if (classes.Contains(c))
            names << StorageClassName(c);
    return names.join(u", "_s);
}

// ---------------------------------------------------------------- literals

TSQLiteStorageClass LiteralStorageClass(QStringView text)
{
    // Classifies the text as a numeric literal: optional sign, digits with an optional point,
    // optional exponent. ".5", "5." and "1e3" are real, "12" is an integer, and "1e", "." and
    // "12abc" remain text, as does a blank input.
    const QString s = TrimBlanks(text);
    if (s.isEmpty())
        return scText;
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (s[i] == u'+' || s[i] == u'-')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    while (i < n && IsDigit(s[i]))
        ++i, ++digits;
    if (i < n && s[i] == u'.') {
        point = true;
        ++i;
        while (i < n && IsDigit(s[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so one on either side is enough.
    if (digits == 0)
        return scText;
    bool exponent = false;
    if (i < n && (s[i] == u'E' || s[i] == u'e')) {
        exponent = true;
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && IsDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return scText;
    }
    if (i < n)
        return scText;
    if (point || exponent)
        return scFloat;
    bool ok = false;
    // Digits alone are not yet an integer: 9223372036854775808 exceeds 64 bits and is classed as
    // real.
    s.toLongLong(&ok, 10);
    return ok ? scInteger : scFloat;
}

// NaN and the infinities fail the range test. A value that passes can be cast to a 64-bit integer
// without loss.
bool IsIntegralReal(double value)
{
    return value >= -kTwoPow63 && value < kTwoPow63 && std::trunc(value) == value;
}

std::optional<double> TryTextToReal(QStringView text)
{
    return TextToFloatC(text);
}

// Reads an optional sign, then decimal digits or hexadecimal ones after 0x, x or $, so "-$10" is
// -16. Blanks are not accepted, which is why callers trim first.
std::optional<std::int64_t> TryTextToInt64(QStringView text)
{
    QStringView s = text;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    } else if (s.startsWith(u'$') || s.startsWith(u'x', Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(1);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Checked before Qt converts, because its parser would also accept surrounding blanks and a
    // second sign.
    for (const QChar c : s)
        if (!(IsDigit(c) || (base == 16 && IsHexDigit(c))))
            return std::nullopt;
    bool ok = false;
    if (base == 16) {
        // Up to sixteen digits; the top bit gives a negative number, as the
        // engine's own hexadecimal literals do.
        const qulonglong u = s.toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        const std::int64_t v = static_cast<std::int64_t>(u);
        // The negation is done unsigned, where it wraps. Negating the smallest signed value would
        // overflow.
        return negative ? static_cast<std::int64_t>(0 - u) : v;
    }
    // The sign goes back on before the conversion, since 9223372036854775808 is too large without
    // its minus and valid with it.
    const QString whole = (negative ? u"-"_s : QString()) + s.toString();
    const qlonglong v = whole.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// The class stored by a column that isn't strict. NULL and blobs stay as they are, and text
// affinity makes text of numbers. The remaining affinities convert text only if it reads as a
// number: in a numeric column "3.0" becomes an integer, "3.5" a real, and "abc" stays text.
TSQLiteStorageClass AffinityStorageClass(TSQLiteAffinity affinity, TSQLiteStorageClass bound,
                                         QStringView text, double value)
{
    if (bound == scNull || bound == scBlob || affinity == TSQLiteAffinity::afBlob)
        return bound;
    if (affinity == TSQLiteAffinity::afText)
        return scText;
    TSQLiteStorageClass c = bound;
    double v = value;
    if (bound == scText) {
        c = LiteralStorageClass(text);
        if (c == scText)
            return scText;
        const std::optional<double> read = TryTextToReal(TrimBlanks(text));
        if (!read)
            return scFloat;
        v = *read;
    }
    // Must come before the integer test, or 7 would be reported as an integer in a real column.
    if (affinity == TSQLiteAffinity::afReal)
        return scFloat;
    if (c == scInteger)
        return scInteger;
    return IsIntegralReal(v) ? scInteger : scFloat;
}

// An empty result means that the column refuses the value, which happens only with strict types.
// value matters only when a real is bound, because text is read again from text.
std::optional<TSQLiteStorageClass> ResolveStorage(const TSQLiteColumnType& column,
                                                  TSQLiteStorageClass bound, QStringView text,
                                                  double value)
{
    if (column.Strict == TSQLiteStrictType::stNone)
        return AffinityStorageClass(column.Affinity, bound, text, value);
    if (bound == scNull)
        return scNull;
    switch (column.Strict) {
    case TSQLiteStrictType::stAny:
        // No conversion takes place here: the text "12" remains text, where numeric affinity would
        // make it an integer.
        return bound;
    // Reals and numeric texts are accepted if they are whole and fit 64 bits: "4.0" is stored as
    // 4, "4.5" is refused.
    case TSQLiteStrictType::stInt: {
        bool accepted = bound == scInteger || (bound == scFloat && IsIntegralReal(value));
        if (bound == scText) {
            const TSQLiteStorageClass literal = LiteralStorageClass(text);
            if (literal == scInteger)
                accepted = true;
            else if (literal == scFloat) {
                const std::optional<double> read = TryTextToReal(TrimBlanks(text));
                accepted = read && IsIntegralReal(*read);
            }
        }
        return accepted ? std::optional(scInteger) : std::nullopt;
    }
    case TSQLiteStrictType::stReal: {
        const bool accepted = bound == scInteger || bound == scFloat
                              || (bound == scText && LiteralStorageClass(text) != scText);
        return accepted ? std::optional(scFloat) : std::nullopt;
    }
    case TSQLiteStrictType::stText:
        return bound != scBlob ? std::optional(scText) : std::nullopt;
    case TSQLiteStrictType::stBlob:
        return bound == scBlob ? std::optional(scBlob) : std::nullopt;
    case TSQLiteStrictType::stNone:
        break;
    }
    return std::nullopt;
}

// Fills the one field that belongs to c, or sets Problem if the text can't be read that way. Text
// and NULL need no parsing and can't fail here. Callers take a text value from the original
// string.
TSQLiteValue ParseValueAs(TSQLiteStorageClass c, QStringView text)
{
    TSQLiteValue v;
    switch (c) {
    case scInteger:
        if (const std::optional<std::int64_t> i = TryTextToInt64(TrimBlanks(text)))
            v.AsInt = *i;
        else
            v.Problem = TValueProblem::vpNotAnInteger;
        break;
    case scFloat:
        if (const std::optional<double> d = TryTextToReal(TrimBlanks(text)))
            v.AsFloat = *d;
        else
            v.Problem = TValueProblem::vpNotAReal;
        break;
    case scBlob: {
        // Blanks may stand anywhere between the digits. An empty text passes the hex test and
        // gives an empty blob.
        const QString hex = StripBlanks(text);
        if (IsHexText(hex))
            v.AsBytes = HexTextToBytes(hex);
        else
            v.Problem = TValueProblem::vpNotHexBytes;
        break;
    }
    default:
        break;
    }
    return v;
}

// Tries each class as the bound one and keeps the first that leads to a given stored class. For
// "12" in an integer column, the real and the text binding also end as integers and are dropped,
// leaving integer, blob and NULL.
QList<TSQLiteStorageOption> ListStorageOptions(const TSQLiteColumnType& column, QStringView text)
{
    QList<TSQLiteStorageOption> options;
    TSQLiteStorageClasses stored;
    for (const TSQLiteStorageClass bound : {scInteger, scFloat, scText, scBlob, scNull}) {
        const TSQLiteValue value = ParseValueAs(bound, text);
        if (!value.Ok())
            continue;
        const std::optional<TSQLiteStorageClass> s = ResolveStorage(column, bound, text, value.AsFloat);
        if (!s || stored.Contains(*s))
            continue;
        stored.Include(*s);
        options.append({bound, *s});
    }
    return options;
}

// value must be the result of ParseValueAs for option.Bound and this text, since only the field of
// that class is filled.
QString StoredValuePreview(const TSQLiteStorageOption& option, QStringView text,
                           const TSQLiteValue& value)
{
    const QString trimmed = TrimBlanks(text);
    switch (option.Stored) {
    case scInteger: {
        std::int64_t i = 0;
        if (option.Bound == scInteger)
            i = value.AsInt;
        else if (option.Bound == scFloat)
            i = TruncToInt64(value.AsFloat);
        else if (const std::optional<std::int64_t> read = TryTextToInt64(trimmed))
            i = *read;
        else if (const std::optional<double> real = TryTextToReal(trimmed))
            i = TruncToInt64(*real);
        return QString::number(i);
    }
    case scFloat: {
        double d = 0.0;
        if (option.Bound == scFloat)
            d = value.AsFloat;
        else if (option.Bound == scInteger)
            d = static_cast<double>(value.AsInt);
        else
            d = TryTextToReal(trimmed).value_or(0.0);
        return ShortestRealText(d);
    }
    case scText:
        return EscapeAndTruncate(text, 60);
    case scBlob:
        return BytesToHexText(value.AsBytes, 32);
    default:
        return QString();
    }
}

// ------------------------------------------------------------- real texts

QString ShortestRealText(double value)
{
    // Takes the first of 15, 16 and 17 digits that reads back as the same double, and 17 digits
    // are enough for any finite one. 0.1 is done at 15, whereas the sum of 0.1 and 0.2 needs all
    // 17 and shows as 0.30000000000000004.
    for (int p = 15; p <= 17; ++p) {
        const std::optional<TDigits> d = ExponentDigits(value, p);
        if (!d)
            break;
        const QString text = LayOut(*d);
        if (p == 17 || ReadsBackAs(text, value))
            return text;
    }
    // Infinity and NaN have no digits to lay out and end up here. NaN never reads back as equal,
    // so its loop simply runs out and returns the last text.
    QString text;
    for (int p = 15; p <= 17; ++p) {
        text = GeneralText(value, p);
        if (ReadsBackAs(text, value))
            break;
    }
    return text;
}

TDateReadings ReadAsDates(double value, bool isWholeNumber)
{
    // Indexed by the value of TNumTimeType, so the names must keep the order of that enumeration.
    static const char16_t* const kNames[] = {
        u"Julian Day", u"Unix seconds", u"Unix milliseconds",
        u"Unix microseconds", u"Borland TDateTime", u"Microsoft Ticks",
    };
    TDateReadings readings;
    for (int k = ntJulianDay; k <= ntMicrosoftTicks; ++k) {
        const auto kind = static_cast<TNumTimeType>(k);
        TDateReading r;
        r.Name = QString::fromUtf16(kNames[k]);
        // The handler sits inside the loop, so a number that is out of range for one kind marks
        // that reading invalid and the others still follow. The list gets an entry for every kind.
        try {
            TDateTime dt = 0.0;
            if (isWholeNumber) {
                // The range must be tested before the cast below, which is undefined for a double
                // outside 64 bits.
                if (!IsIntegralReal(value))
                    throw EIntOverflow();
                dt = Int64ToDateTime(static_cast<std::int64_t>(value), kind);
            } else {
                dt = NumericToDateTime(value, kind);
            }
            r.Text = DateTimeToISOStr(dt);
            r.Valid = !r.Text.isEmpty();
        } catch (const Exception&) {
            r.Text.clear();
            r.Valid = false;
        }
        readings.append(r);
    }
    return readings;
}

// --------------------------------------------------------- escapes, bytes

QString EscapeControlChars(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0: out += u"<NUL>"_s; break;
        case 9: out += u"<TAB>"_s; break;
        case 10: out += u"<LF>"_s; break;
        case 13: out += u"<CR>"_s; break;
        default: out += c; break;
        }
    }
    return out;
}

QString EscapeAndTruncate(QStringView text, qsizetype limit)
{
    const QString escaped = EscapeControlChars(text);
    // The limit counts characters after escaping, so a tab uses five of them, and the dots come on
    // top of it.
    if (escaped.size() > limit)
        return escaped.left(limit) + u"..."_s;
    return escaped;
}

// Returns the line break itself if the text uses a single kind, and an empty string if it has none
// or mixes them.
QString LineEndingKind(QStringView text)
{
    bool crlf = false, cr = false, lf = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                crlf = true;
                // Skips the LF of a pair, which would otherwise count as a second kind.
                ++i;
            } else {
                cr = true;
            }
        } else if (text[i] == u'\n') {
            lf = true;
        }
    }
    if (int(crlf) + int(cr) + int(lf) != 1)
        return QString();
    return crlf ? u"\r\n"_s : cr ? u"\r"_s : u"\n"_s;
}

// A limit of 0 means all bytes. Three bytes 0A 1F 20 with limit 2 give "0A 1F ...".
QString BytesToHexText(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.isEmpty())
        return QString();
    const qsizetype shown = (limit == 0 || limit >= bytes.size()) ? bytes.size() : limit;
    QString out = QString::fromLatin1(bytes.left(shown).toHex(' ').toUpper());
    if (shown < bytes.size())
        out += u" ..."_s;
    return out;
}

QString StripBlanks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ')
            out += c;
    return out;
}

// Two digits make a byte, so an odd count is refused. Empty text counts as valid.
bool IsHexText(QStringView text)
{
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text)
        if (!IsHexDigit(c))
            return false;
    return true;
}

// Does no checking of its own. ParseValueAs calls it after StripBlanks and IsHexText, and other
// callers should keep that order.
QByteArray HexTextToBytes(QStringView text)
{
    return HexToBytes(text.toString());
}
