#include "Zel.Data.BinaryTools.h"

#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.h"

#include "Zel.System.DataConversion.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"


#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void RaiseHexError()
{
    throw Exception(LoadResString(u"Conversion error hex to string"_s));
}

} // namespace

int HexCharToNibble(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    RaiseHexError();
}

QByteArray HexToBytes(const QString& text)
{
    if (text.size() % 2 != 0)
        RaiseHexError();
    QByteArray result(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i] = char(HexCharToNibble(text[2 * i]) << 4 | HexCharToNibble(text[2 * i + 1]));
    return result;
}

namespace {

// Two upper-case hexadecimal digits per byte from out on; answers the end.
template <class C>
C* AppendHexUnits(const QByteArray& bytes, C* out)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = C(kDigits[b >> 4]);
        *out++ = C(kDigits[b & 15]);
    }
    return out;
}

} // namespace

void AppendQuotedText(QString& Out, QStringView Text, QChar Quote)
{
    // runs between quotes in one piece, each quote doubled
    Out += Quote;
    qsizetype from = 0;
    for (qsizetype at = Text.indexOf(Quote); at >= 0; at = Text.indexOf(Quote, from)) {
        Out += Text.sliced(from, at + 1 - from);
        Out += Quote;
        from = at + 1;
    }
    Out += Text.sliced(from);
    Out += Quote;
}

QString BytesToHex(const QByteArray& bytes)
{
    QString out(bytes.size() * 2, Qt::Uninitialized);
    AppendHexUnits(bytes, out.data());
    return out;
}

bool IsBlobLiteral(const QString& text)
{
    return text.size() >= 3 && (text[0] == u'x' || text[0] == u'X') && text[1] == u'\''
        && text.back() == u'\'';
}

QByteArray SQLLiteralToBytes(const QString& text)
{
    if (IsBlobLiteral(text))
        return HexToBytes(text.mid(2, text.size() - 3));
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        return text.mid(1, text.size() - 2).toUtf8();
    return text.toUtf8();
}

QString BytesToSQLLiteral(const QByteArray& bytes)
{
    return bytes.isEmpty() ? u"''"_s : BytesToBlobLiteral(bytes);
}

QString BytesToBlobLiteral(const QByteArray& bytes)
{
    // written in place: scripts and CSV files hold one per BLOB value
    QString out(bytes.size() * 2 + 3, Qt::Uninitialized);
    QChar* at = out.data();
    *at++ = u'x';
    *at++ = u'\'';
    *AppendHexUnits(bytes, at) = u'\'';
    return out;
}

void AppendBlobLiteral(QByteArray& Out, const QByteArray& Bytes)
{
    const qsizetype at = Out.size();
    Out.resize(at + Bytes.size() * 2 + 3);
    char* p = Out.data() + at;
    *p++ = 'x';
    *p++ = '\'';
    *AppendHexUnits(Bytes, p) = '\'';
}

QString GUIDToBlobLiteral(const TGUID& guid)
{
    return BytesToSQLLiteral(GUIDToBytes(guid));
}

namespace {

// The sign and digits of value, ending just before End (19 digits and the
// sign at most); answers where they start.
template <class C>
C* Int64Digits(qint64 value, C* End)
{
    C* p = End;
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--p = C('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = C('-');
    return p;
}

// A normal value's 15 significant digits as the library's 'g' form rounds
// them (half up: a remainder of half a unit or more rounds up, a tie
// included), trailing zeros dropped, into digits, count and exponent; false
// where that is not certain. The 17 digits to_chars gives are rounded at
// the 17th; unless that rounding carried (the 17th came out 0), the first 16
// are the value's own, and the 16th alone decides.
bool RoundTo15Digits(double value, char* digits, int& count, int& exponent)
{
    char sci[40];
    const auto [end, error] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 16);
    if (error != std::errc())
        return false;
    char seventeen[17];
    int n = 0;
    const char* p = sci + (sci[0] == '-' ? 1 : 0);
    for (; p < end && *p != 'e' && n < 17; ++p)
        if (*p != '.')
            seventeen[n++] = *p;
    if (n != 17 || p >= end || *p != 'e' || seventeen[16] == '0')
        return false;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    std::memcpy(digits, seventeen, 15);
    count = 15;
    if (seventeen[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    while (count > 1 && digits[count - 1] == '0')
        --count;
    return true;
}

} // namespace

QString Int64ToText(qint64 value)
{
    char16_t units[20];
    const char16_t* p = Int64Digits(value, units + 20);
    return QString(reinterpret_cast<const QChar*>(p), units + 20 - p);
}

void AppendInt64Text(QByteArray& Out, qint64 value)
{
    char digits[20];
    const char* p = Int64Digits(value, digits + 20);
    AppendBytes(Out, QByteArrayView(p, digits + 20 - p));
}

char16_t* Int64TextChars(qint64 value, char16_t* End)
{
    return Int64Digits(value, End);
}

// The 15-digit decimal of a value that is a whole number of hundredths (of
// thousandths, ... up to 10^-8) below 10^15, found without the shortest-digit
// search: when value * 10^k comes out a whole number m, the product's one
// rounding puts m within 2^-53 of m of the exact product, so m * 10^-k lies
// within 1.2e-16 of the value, and the 15-digit steps (at least 1e-15 of
// the value apart) have m * 10^-k, itself on the grid, as the nearest one.
// Digits of m without trailing zeros and the exponent of the first.
bool ScaledWholeDigits(double value, char* digits, int& count, int& exponent)
{
    static constexpr double kScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e15) || !std::isnormal(value))
        return false;
    for (int k = 0; k < int(std::size(kScales)); ++k) {
        const double scaled = magnitude * kScales[k];
        if (scaled >= 1e15)
            return false;
        if (scaled != std::trunc(scaled))
            continue;
        char text[20];
        const auto whole = std::int64_t(scaled);
        count = int(std::to_chars(text, text + sizeof text, whole).ptr - text);
        exponent = count - 1 - k;
        while (count > 1 && text[count - 1] == '0')
            --count;
        std::memcpy(digits, text, std::size_t(count));
        return true;
    }
    return false;
}

namespace {

// The shortest digits d1.d2..dn with exponent e. Within 15 digits they
// are the nearest 15-digit decimal as well: they lie within half a unit
// of the double's last place (below 1.2e-16 of the value), the 15-digit
// steps are at least 1e-15 of it apart, so no other step is as near.
// (Not so for subnormals, whose last place is far coarser.) Beyond 15
// digits, rounded to 15; false where neither answers.
bool ShortestDigits(double value, char* digits, int& count, int& exponent)
{
    char sci[32];
    const auto [end, error] = std::isnormal(value)
        ? std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific)
        : std::to_chars_result{sci, std::errc::invalid_argument};
    if (error != std::errc())
        return false;
    const char* p = sci + (*sci == '-' ? 1 : 0);
    while (p < end && *p != 'e' && count < 17) {
        if (*p != '.')
            digits[count++] = *p;
        ++p;
    }
    if (p >= end || *p != 'e')
        return false;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    return count <= 15 || RoundTo15Digits(value, digits, count, exponent);
}

} // namespace

void AppendFloatText(QByteArray& Out, double value)
{
    char digits[17];
    int count = 0;
    int exponent = 0;
    if (!ScaledWholeDigits(value, digits, count, exponent) && !ShortestDigits(value, digits, count, exponent)) {
        Out += QString::number(value, 'g', 15).toLatin1();
        return;
    }
    const bool negative = value < 0;
    // composed here, appended once
    char text[32];
    char* t = text;
    if (negative)
        *t++ = '-';
    const auto put = [&t](const char* from, int n) {
        std::memcpy(t, from, std::size_t(n));
        t += n;
    };
    if (exponent < -4 || exponent >= 15) {
        // d[.ddd]e±XX, the exponent of at least two digits
        *t++ = digits[0];
        if (count > 1) {
            *t++ = '.';
            put(digits + 1, count - 1);
        }
        *t++ = 'e';
        *t++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100)
            *t++ = char('0' + magnitude / 100);
        *t++ = char('0' + magnitude / 10 % 10);
        *t++ = char('0' + magnitude % 10);
    } else if (exponent < 0) {
        *t++ = '0';
        *t++ = '.';
        for (int i = -exponent - 1; i > 0; --i)
            *t++ = '0';
        put(digits, count);
    } else if (count <= exponent + 1) {
        put(digits, count);
        for (int i = exponent + 1 - count; i > 0; --i)
            *t++ = '0';
    } else {
        put(digits, exponent + 1);
        *t++ = '.';
        put(digits + exponent + 1, count - exponent - 1);
    }
    AppendBytes(Out, QByteArrayView(text, t - text));
}

char* Utf16ToUtf8Chars(QStringView Text, char* Out, TLoneSurrogateForm Form)
{
    const char16_t* p = Text.utf16();
    const char16_t* const end = p + Text.size();
    while (p < end) {
        const char32_t u = *p++;
        if (u < 0x80) {
            *Out++ = char(u);
#if defined(__SSE2__)
            // After an ASCII character, eight at a time while all eight are
            // ASCII: the run of a statement or of a plain value. A text of
            // other letters never comes here, so it pays nothing for it.
            while (end - p >= 8) {
                const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i high = _mm_and_si128(chars, _mm_set1_epi16(short(0xFF80)));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
                    break;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), _mm_packus_epi16(chars, chars));
                p += 8;
                Out += 8;
            }
#endif
        } else if (u < 0x800) {
            *Out++ = char(0xC0 | u >> 6);
            *Out++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *Out++ = char(0xE0 | u >> 12);
            *Out++ = char(0x80 | (u >> 6 & 0x3F));
            *Out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(char16_t(u), *p++);
            *Out++ = char(0xF0 | c >> 18);
            *Out++ = char(0x80 | (c >> 12 & 0x3F));
            *Out++ = char(0x80 | (c >> 6 & 0x3F));
            *Out++ = char(0x80 | (c & 0x3F));
        } else if (Form == lsQuestionMark) {
            *Out++ = '?';
        } else {
            *Out++ = char(0xEF);   // U+FFFD
            *Out++ = char(0xBF);
            *Out++ = char(0xBD);
        }
    }
    return Out;
}

void AppendUtf8Text(QByteArray& Out, QStringView Text, TLoneSurrogateForm Form)
{
    CutBytes(Out, Utf16ToUtf8Chars(Text, ExtendBytes(Out, Text.size() * 3), Form));
}

void AppendUtf8QuotedText(QByteArray& Out, QStringView Text, char Quote, TLoneSurrogateForm Form)
{
    const char16_t* p = Text.utf16();
    const char16_t* const end = p + Text.size();
    char* at = ExtendBytes(Out, Text.size() * 3 + 2);   // a quote doubled or a unit as three bytes
    *at++ = Quote;
    while (p < end) {
        const char16_t* run = p;
        char16_t wide = 0;   // >= 0x80: the run is not ASCII
        while (p < end && *p != char16_t(Quote))
            wide |= *p++;
        if (wide < 0x80) {
            for (const char16_t* q = run; q < p; ++q)
                *at++ = char(*q);
        } else {
            at = Utf16ToUtf8Chars(QStringView(run, p), at, Form);
        }
        if (p < end) {
            *at++ = Quote;
            *at++ = Quote;
            ++p;
        }
    }
    *at++ = Quote;
    CutBytes(Out, at);
}

QString FloatToSQLLiteral(double value)
{
    if (std::isnan(value))
        return u"null"_s;
    if (std::isinf(value))
        return value > 0 ? u"9.0e+999"_s : u"-9.0e+999"_s;

    // d.dddddddddddddddde±x: seventeen significant digits make every double read back exactly.
    // Composed in a char buffer: a script holds one literal per REAL value.
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16).ptr;
    const bool negative = text[0] == '-';
    const char* mantissa = text + (negative ? 1 : 0);
    const char* e = std::find(mantissa, end, 'e');
    char digits[32];
    int count = 0;
    digits[count++] = mantissa[0];
    for (const char* p = mantissa + 2; p < e; ++p)   // past the point after the first digit
        digits[count++] = *p;
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (count == 1 && digits[0] == '0')
        exponent = 0;

    char out[64];
    char* at = out;
    const auto put = [&](const char* from, int n) { at = std::copy(from, from + n, at); };
    const auto zeros = [&](int n) { at = std::fill_n(at, n, '0'); };
    if (negative)
        *at++ = '-';
    bool point = false;
    if (exponent >= 17 || exponent < -5) {
        *at++ = digits[0];
        if (count > 1) {
            *at++ = '.';
            put(digits + 1, count - 1);
        }
        *at++ = 'E';
        at = std::to_chars(at, out + sizeof out, exponent).ptr;
        point = true;
    } else if (exponent >= 0) {
        const int whole = exponent + 1;
        if (count <= whole) {
            put(digits, count);
            zeros(whole - count);
        } else {
            put(digits, whole);
            *at++ = '.';
            put(digits + whole, count - whole);
            point = true;
        }
    } else {
        put("0.", 2);
        zeros(-exponent - 1);
        put(digits, count);
        point = true;
    }
    if (!point)
        put(".0", 2);
    return QString::fromLatin1(out, at - out);
}

namespace {

QString QuotedText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    AppendQuotedText(out, text, u'\'');
    return out;
}

} // namespace

bool FieldToSQLLiteral(TField* Field, QString& Text)
{
    Text.clear();
    if (Field->IsNull()) {
        Text = u"null"_s;
        return true;
    }
    if (FieldSuspiciousValueAsSQL(Field, Text))
        return true;
    Text.clear();
    switch (Field->DataType()) {
    case ftString: case ftMemo: case ftFixedChar:
        Text = QuotedText(Field->AsString());
        return true;
    case ftWideString: case ftWideMemo: case ftFixedWideChar:
        Text = QuotedText(Field->AsWideString());
        return true;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        Text = QString::number(Field->AsLargeInt());
        return true;
    case ftBoolean:
        Text = Field->AsBoolean() ? u"1"_s : u"0"_s;
        return true;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        Text = FloatToSQLLiteral(Field->AsFloat());
        return true;
    case ftDate:
        Text = u'\'' + DateToISOStr(Field->AsDateTime()) + u'\'';
        return true;
    case ftTime:
        Text = u'\'' + TimeToISOStr(Field->AsDateTime()) + u'\'';
        return true;
    case ftDateTime: case ftTimeStamp:
        Text = u'\'' + DateTimeToISOStr(Field->AsDateTime()) + u'\'';
        return true;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic:
        Text = BytesToBlobLiteral(Field->AsBytes());
        return true;
    case ftGuid:
        Text = GUIDFieldAsString(Field, true);
        return true;
    default:
        return false;
    }
}

QString BytesToMimeBase64(const QByteArray& bytes)
{
    const QByteArray plain = bytes.toBase64();
    QString text;
    text.reserve(plain.size() + plain.size() / 76 * 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0)
            text += u"\r\n";
        text += QLatin1StringView(plain.constData() + i, std::min<qsizetype>(76, plain.size() - i));
    }
    return text;
}

namespace {

// The value of a letter of the standard Base64 alphabet, -1 for any other
// character.
constexpr std::array<signed char, 128> kBase64Digits = [] {
    std::array<signed char, 128> digits{};
    for (signed char& d : digits)
        d = -1;
    for (int i = 0; i < 26; ++i) {
        digits[std::size_t('A' + i)] = static_cast<signed char>(i);
        digits[std::size_t('a' + i)] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        digits[std::size_t('0' + i)] = static_cast<signed char>(52 + i);
    digits['+'] = 62;
    digits['/'] = 63;
    return digits;
}();

} // namespace

// Decodes as it checks, in one pass and one allocation: the rules leave
// nothing for a decoder to refuse, and the bits of an incomplete last byte
// are dropped as Qt's decoder drops them.
bool MimeBase64ToBytes(QStringView text, QByteArray& bytes)
{
    QByteArray out(text.size() / 4 * 3 + 3, Qt::Uninitialized);
    char* const begin = out.data();
    char* o = begin;
    quint32 buffer = 0;
    int bits = 0;
    qsizetype letters = 0;
    qsizetype pads = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int d = u < 128 ? kBase64Digits[u] : -1;
        if (d >= 0) {
            if (pads > 0)
                return false;   // padding only at the end
            ++letters;
            buffer = (buffer << 6) | quint32(d);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                *o++ = char(buffer >> bits);
                buffer &= (1u << bits) - 1;
            }
        } else if (u == u'=') {
            ++pads;
        } else if (u != u'\r' && u != u'\n') {
            return false;
        }
    }
    const qsizetype plain = letters + pads;
    if (plain == 0 || plain % 4 != 0 || pads >= 3)
        return false;
    out.truncate(o - begin);
    bytes = std::move(out);
    return true;
}
