/*
 * Helpers that read field values and variants into arrays, parse number texts and shorten texts to
 * one line. The two grouped number readers try the strict reader first and deal with thousands
 * separators only when it refuses. The strict readers take the whole text or nothing, and the
 * caller's value is written only on success. No state is kept between calls.
 */
#include "Zel.Data.Tools.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"

#include <QtCore/QStringList>

#include <charconv>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The platform's integer reading: optional blanks before, a sign, decimal digits.
bool TryStrToInt64(const QString& text, qint64& value)
{
    QString t = text;
    qsizetype start = 0;
    while (start < t.size() && t[start] == u' ')
        ++start;
    t = t.mid(start);
    // from_chars accepts a minus but no plus, so the plus has to go first.
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (c.unicode() > 127)
            return false;
    const QByteArray latin = t.toLatin1();
    qint64 v = 0;
    const auto [end, ec] = std::from_chars(latin.data(), latin.data() + latin.size(), v);
    // An end short of the text means trailing characters, so "12 " is refused; a number beyond 64
    // bits fails through ec.
    if (ec != std::errc() || end != latin.data() + latin.size())
        return false;
    value = v;
    return true;
}

// A float in the given separators: sign, digits with one decimal separator,
// an optional exponent; blanks around it are allowed.
bool TryStrToFloatWith(const QString& text, double& value, const TFormatSettings& fs)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    QByteArray latin;
    latin.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // With "," as decimal separator "1,5" becomes "1.5" for from_chars, while a literal "." is
        // refused rather than taken as a decimal point.
        if (c == fs.DecimalSeparator) {
            latin.append('.');
        } else if (c == u'.' || c.unicode() > 127) {
            return false;
        } else {
            latin.append(char(c.unicode()));
        }
    }
    const char* b = latin.constData();
    const char* e = b + latin.size();
    if (*b == '+')
        ++b;
    double v = 0;
    const auto [end, ec] = std::from_chars(b, e, v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; the finite test keeps them out.
    if (ec != std::errc() || end != e || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

QString WithoutThousands(const QString& text, QChar separator)
{
    QString t = text;
    t.remove(separator);
    return t;
}

bool IsWhite(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

} // namespace

TVariantDynArray GetFieldValues(TDataSet* DataSet, const QString& FieldNames)
{
    QStringList names;
    SplitIdentifierList(FieldNames, names, u';');
    TVariantDynArray values;
    values.reserve(std::size_t(names.size()));
    for (const QString& name : std::as_const(names))
        values.push_back(DataSet->FieldByName(name)->AsVariant());
    return values;
}

// Null gives an empty array, a list its elements, and a single value an array of one.
TVariantDynArray VarToVariantArray(const QVariant& Value)
{
    if (Value.isNull())
        return {};
    if (Value.typeId() == QMetaType::QVariantList) {
        const QVariantList list = Value.toList();
        return TVariantDynArray(list.begin(), list.end());
    }
    return {Value};
}

bool TryStrToIntGrouped(const QString& Text, qint64& Value, const TFormatSettings& FormatSettings)
{
    if (TryStrToInt64(Text, Value))
        return true;
    const QChar sep = FormatSettings.ThousandSeparator;
    qsizetype last = -1;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != sep)
            continue;
        // Neighbouring separators must stand 4 apart, which is three digits between them.
        // "1,234,567" has them at 1 and 5, and the check after the loop finds 9 - 5 - 1 = 3
        // characters behind the last.
        if (last >= 0 && i - last != 4)
            return false;
        last = i;
    }
    if (last >= 0 && Text.size() - last - 1 != 3)
        return false;
    return TryStrToInt64(WithoutThousands(Text, sep), Value);
}

// Brackets mean a negative number: "(1,234.50)" fails the strict reading, its whole part 1234
// passes as an integer, and the inner 1234.50 is returned as -1234.5. On this path the whole part
// must fit 64 bits.
bool TryStrToFloatGrouped(const QString& Text, double& Value, const TFormatSettings& FormatSettings)
{
    if (TryStrToFloatWith(Text, Value, FormatSettings))
        return true;
    const QChar sep = FormatSettings.ThousandSeparator;
    QString whole = Text;
    if (whole.startsWith(u'(') && whole.endsWith(u')'))
        whole = whole.mid(1, whole.size() - 2);
    const qsizetype dec = whole.indexOf(FormatSettings.DecimalSeparator);
    if (dec >= 0)
        whole.truncate(dec);
    qint64 integer = 0;
    if (!TryStrToIntGrouped(WithoutThousands(whole, sep), integer, FormatSettings))
        return false;
    const QString plain = WithoutThousands(Text, sep);
    if (TryStrToFloatWith(plain, Value, FormatSettings))
        return true;
    if (plain.startsWith(u'(') && plain.endsWith(u')')) {
        double inner = 0;
        if (!TryStrToFloatWith(plain.mid(1, plain.size() - 2), inner, FormatSettings))
            return false;
        Value = -inner;
        return true;
    }
    return false;
}

QString LongestLine(const QString& Text)
{
    qsizetype bestStart = 0;
    qsizetype bestLen = -1;
    qsizetype start = 0;
    bool broken = false;
    // Runs one step past the end so that the last line is measured too. CR LF just adds an empty
    // line between, and of equally long lines the first wins.
    for (qsizetype i = 0; i <= Text.size(); ++i) {
        if (i < Text.size() && Text[i] != u'\r' && Text[i] != u'\n')
            continue;
        if (i < Text.size())
            broken = true;
        if (i - start > bestLen) {
            bestStart = start;
            bestLen = i - start;
        }
        start = i + 1;
    }
    if (!broken)
        return Text;
    return Text.mid(bestStart, bestLen);
}

// One pass, as every cell of a table text asks.
bool IsCollapsed(QStringView Text)
{
    if (Text.startsWith(u' ') || Text.endsWith(u' '))
        return false;
    bool blank = false;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\r' || u == u'\n' || (blank && u == u' '))
            return false;
        blank = u == u' ';
    }
    return true;
}

QString CollapseWhitespace(const QString& Text, int MaxLength)
{
    const bool limited = MaxLength > 0 && MaxLength < Text.size();
    // Text that is already collapsed and within the limit is returned without building a new
    // string.
    if (!limited && IsCollapsed(Text))
        return Text;
    QString result;
    result.reserve(limited ? MaxLength : Text.size());
    bool pending = false;
    bool cut = false;
    for (QChar c : Text) {
        if (IsWhite(c)) {
            // A run of white characters is only remembered, and becomes one blank when another
            // character follows; leading and trailing runs therefore vanish.
            if (!result.isEmpty())
                pending = true;
            continue;
        }
        // Counts the pending blank as well, so the result never outgrows MaxLength. Trailing white
        // characters alone don't cause a cut.
        if (MaxLength > 0 && result.size() + (pending ? 1 : 0) >= MaxLength) {
            cut = true;
            break;
        }
        if (pending)
            result += u' ';
        pending = false;
        result += c;
    }
    if (!cut)
        return result;
    // Too short for text plus dots: a limit of 2 gives "..".
    if (MaxLength < 4)
        return u"..."_s.left(MaxLength);
    result.truncate(MaxLength - 3);
    // "hello  world" limited to 9 is cut at "hello wor", truncated to "hello " and ends as
    // "hello...", with no blank before the dots.
    while (result.endsWith(u' '))
        result.chop(1);
    return result + u"..."_s;
}
