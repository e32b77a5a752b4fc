#include "Zel.Data.BinaryTools.h"

#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.h"

#include "Zel.System.DataConversion.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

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

QString BytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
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
    return u"x'"_s + BytesToHex(bytes) + u'\'';
}

QString GUIDToBlobLiteral(const TGUID& guid)
{
    return BytesToSQLLiteral(GUIDToBytes(guid));
}

QString FloatToSQLLiteral(double value)
{
    if (std::isnan(value))
        return u"null"_s;
    if (std::isinf(value))
        return value > 0 ? u"9.0e+999"_s : u"-9.0e+999"_s;

    // d.dddddddddddddddde±x: seventeen significant digits make every double read back exactly.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                         std::chars_format::scientific, 16);
    const std::string text(buffer, ec == std::errc() ? end : buffer);
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(1, 1);   // the point after the first digit
    int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    if (digits == "0")
        exponent = 0;

    std::string out = negative ? "-" : "";
    if (exponent >= 17 || exponent < -5) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent >= 0) {
        const std::size_t whole = std::size_t(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    } else {
        out += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    if (out.find_first_of(".eE") == std::string::npos)
        out += ".0";
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

namespace {

QString QuotedText(const QString& text)
{
    QString t = text;
    t.replace(u'\'', u"''"_s);
    return u'\'' + t + u'\'';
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

bool MimeBase64ToBytes(QStringView text, QByteArray& bytes)
{
    QByteArray plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n')
            continue;
        const bool letter = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/';
        if (!letter && u != u'=')
            return false;
        if (letter && plain.endsWith('='))
            return false;   // padding only at the end
        plain += char(u);
    }
    if (plain.isEmpty() || plain.size() % 4 != 0 || plain.endsWith("==="))
        return false;
    const auto result = QByteArray::fromBase64Encoding(plain, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes = *result;
    return true;
}
