#include "Zel.Data.FloatField.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.Tools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <charconv>
#include <cmath>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

void RegisterFieldClasses()
{
    SetDefaultFieldClass(ftFloat, &MakeField<TDLFloatField>);
    SetDefaultFieldClass(ftCurrency, &MakeField<TDLCurrencyField>);
}

const TUnitRegistration unitReg("Zel.Data.FloatField", uoRegistrations, &RegisterFieldClasses);

QChar DecimalPoint(const QLocale& locale)
{
    const QString p = locale.decimalPoint();
    return p.isEmpty() ? u'.' : p.front();
}

QChar GroupSeparator(const QLocale& locale)
{
    const QString g = locale.groupSeparator();
    return g.isEmpty() ? u',' : g.front();
}

// The value rounded to precision significant digits.
double RoundToPrecision(double value, int precision)
{
    if (value == 0 || !std::isfinite(value) || precision <= 0 || precision > 17)
        return value;
    return QString::number(value, 'e', precision - 1).toDouble();
}

// "1.500" -> "1.5", "2.000" -> "2"; a text without a point stays.
QString WithoutTrailingZeros(QString text)
{
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString WithDecimalPoint(QString text, const QLocale& locale)
{
    return text.replace(u'.', DecimalPoint(locale));
}

// How many decimals the locale gives amounts of money.
int CurrencyDecimals(const QLocale& locale)
{
    const QString text = locale.toCurrencyString(1.0, u"#"_s);
    const qsizetype dot = text.indexOf(DecimalPoint(locale));
    if (dot < 0)
        return 0;
    int n = 0;
    for (qsizetype i = dot + 1; i < text.size() && text[i].isDigit(); ++i)
        ++n;
    return n;
}

QString ScientificText(double value, int precision, int digits, const QLocale& locale)
{
    QString mantissa = QString::number(value, 'e', std::max(0, precision - 1));
    const qsizetype e = mantissa.indexOf(u'e');
    const QString exponent = mantissa.mid(e + 1);
    mantissa = WithoutTrailingZeros(mantissa.left(e));
    const QChar sign = exponent.front() == u'-' ? u'-' : u'+';
    QString expDigits = QString::number(std::abs(exponent.toInt()));
    while (expDigits.size() < digits)
        expDigits.prepend(u'0');
    return WithDecimalPoint(mantissa, locale) + u'E' + sign + expDigits;
}

int DecimalExponent(double value, int precision)
{
    const QString text = QString::number(value, 'e', std::max(0, precision - 1));
    return text.mid(text.indexOf(u'e') + 1).toInt();
}

// The shortest digits that read back as the value and the exponent of the
// first; false where the library gives none.
bool ShortestDigitsOf(double value, char* digits, int& count, int& exponent)
{
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return false;
    const char* p = buffer;
    if (*p == '-')
        ++p;
    count = 0;
    for (; p < end && *p != 'e' && count < 17; ++p)
        if (*p != '.')
            digits[count++] = *p;
    return p < end && *p == 'e' && std::from_chars(p + 1 + (p[1] == '+'), end, exponent).ec == std::errc();
}

bool ShortGeneralText(double value, int precision, const QLocale& locale, QString& text)
{
    char16_t units[kGeneralFloatChars];
    const char16_t* end = GeneralFloatChars(value, precision, FloatDecimalPoint(locale), units);
    if (!end)
        return false;
    text = QString(reinterpret_cast<const QChar*>(units), end - units);
    return true;
}

// One section of a number picture applied to a value that is not negative.
QString FormatSection(const QString& picture, double value, const QLocale& locale)
{
    QString prefix, suffix;
    bool seenPlaceholder = false, grouping = false, inFraction = false;
    int minInt = 0, minFrac = 0, maxFrac = 0;
    QString* literal = &prefix;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        const QChar c = picture[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = picture.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? picture.size() : end;
            *literal += picture.mid(i + 1, stop - i - 1);
            i = stop;
            continue;
        }
        if (c == u'0' || c == u'#') {
            seenPlaceholder = true;
            literal = &suffix;
            suffix.clear();   // text between placeholders is not kept
            if (inFraction) {
                ++maxFrac;
                if (c == u'0')
                    minFrac = maxFrac;
            } else if (c == u'0') {
                ++minInt;
            }
            continue;
        }
        if (c == u'.' && !inFraction) {
            inFraction = true;
            if (!seenPlaceholder)
                literal = &prefix;
            continue;
        }
        if (c == u',' && !inFraction) {
            grouping = true;
            continue;
        }
        *literal += c;
    }
    QString digits = QString::number(value, 'f', maxFrac);
    QString whole = digits, fraction;
    if (const qsizetype dot = digits.indexOf(u'.'); dot >= 0) {
        whole = digits.left(dot);
        fraction = digits.mid(dot + 1);
    }
    while (fraction.size() > minFrac && fraction.endsWith(u'0'))
        fraction.chop(1);
    if (whole == u"0"_s && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(u'0');
    if (grouping) {
        const QChar sep = GroupSeparator(locale);
        for (qsizetype pos = whole.size() - 3; pos > 0; pos -= 3)
            whole.insert(pos, sep);
    }
    QString number = whole;
    if (!fraction.isEmpty())
        number += DecimalPoint(locale) + fraction;
    return prefix + number + suffix;
}

QStringList Sections(const QString& format)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            sections.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.append(current);
    return sections;
}

// The text of a float or currency field; both classes share it.
QString FieldText(const TFloatField& field, int scale, bool display)
{
    if (field.IsNull())
        return QString();
    const QLocale locale;
    const QString& format = display || field.EditFormat().isEmpty() ? field.DisplayFormat() : field.EditFormat();
    const double value = field.AsFloat();
    if (!format.isEmpty())
        return FormatFloat(format, value, locale);
    if (field.Currency())
        return FloatToStrF(value, display ? ffCurrency : ffFixed, field.Precision(),
            scale >= 0 ? scale : CurrencyDecimals(locale), locale);
    return FloatToStrF(value, ffGeneral, field.Precision(), scale >= 0 ? scale : 0, locale);
}

// Thousand separators, when there are any, stand between groups of three
// digits; so "1234.5" in a locale that groups with "." is not 12345.
bool GroupedWell(const QString& text, QChar decimal, QChar group)
{
    QString whole = text;
    if (whole.startsWith(u'(') && whole.endsWith(u')'))
        whole = whole.mid(1, whole.size() - 2);
    if (const qsizetype d = whole.indexOf(decimal); d >= 0)
        whole.truncate(d);
    if (whole.startsWith(u'-') || whole.startsWith(u'+'))
        whole.remove(0, 1);
    if (!whole.contains(group))
        return true;
    const QStringList groups = whole.split(group);
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const qsizetype n = groups[i].size();
        if (i == 0 ? (n < 1 || n > 3) : n != 3)
            return false;
    }
    return true;
}

// An edit text in the user's form (grouping included), else in C notation.
void SetFieldText(TFloatField& field, const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        field.Clear();
        return;
    }
    const QLocale locale;
    TFormatSettings settings;
    settings.DecimalSeparator = DecimalPoint(locale);
    settings.ThousandSeparator = GroupSeparator(locale);
    double number = 0;
    if (GroupedWell(text, settings.DecimalSeparator, settings.ThousandSeparator)
        && TryStrToFloatGrouped(text, number, settings)) {
        field.SetAsFloat(number);
        return;
    }
    if (const auto c = TextToFloatC(text)) {
        field.SetAsFloat(*c);
        return;
    }
    throw EConvertError(LoadResString(u"'%s' is not a valid floating point value"_s, {value}));
}

// A new scale redraws the dataset's controls; nothing of the layout changes.
void ScaleChanged(const TField& field)
{
    if (TDataSet* ds = field.DataSet(); ds && ds->Active())
        ds->DataEvent(deDataSetChange);
}

} // namespace

QString FormatFloat(const QString& format, double value, const QLocale& locale)
{
    const QStringList sections = Sections(format);
    const double rounded = std::abs(value);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return FormatSection(sections[2], 0, locale);
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return FormatSection(sections[1], rounded, locale);
    const QString text = FormatSection(sections[0], rounded, locale);
    // A negative value that shows no digit but zeros shows no sign.
    const bool allZero = std::none_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c != u'0'; });
    return value < 0 && !allZero ? u'-' + text : text;
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const QLocale& locale)
{
    if (std::isnan(value))
        return u"NAN"_s;
    if (std::isinf(value))
        return value > 0 ? u"INF"_s : u"-INF"_s;
    precision = std::clamp(precision, 1, 17);
    if (format == ffGeneral && value != 0)
        if (QString text; ShortGeneralText(value, precision, locale, text))
            return text;
    const double v = RoundToPrecision(value, precision);
    switch (format) {
    case ffExponent:
        return ScientificText(v, precision, digits, locale);
    case ffGeneral: {
        if (v == 0)
            return u"0"_s;
        const int exponent = DecimalExponent(v, precision);
        if (exponent >= precision || std::abs(v) < 0.00001)
            return ScientificText(v, precision, std::clamp(digits, 0, 4), locale);
        return WithDecimalPoint(WithoutTrailingZeros(QString::number(v, 'f', std::max(0, precision - 1 - exponent))),
            locale);
    }
    case ffFixed:
    case ffNumber: {
        if (v != 0 && DecimalExponent(v, precision) >= precision)
            return ScientificText(v, precision, 0, locale);
        QLocale plain = locale;
        plain.setNumberOptions(format == ffFixed ? QLocale::OmitGroupSeparator : QLocale::NumberOptions());
        return plain.toString(v, 'f', std::max(0, digits));
    }
    case ffCurrency:
        return locale.toCurrencyString(v, locale.currencySymbol(), digits >= 0 ? digits : CurrencyDecimals(locale));
    }
    return QString();
}

// The general form straight from the shortest digits that read back as the
// value, when it is written without an exponent. Rounding to precision
// significant digits gives those same digits when there are at most
// precision of them and precision is at most 15: the value lies within half
// a unit in the last place of them, less than half the step between
// decimals of that many digits. So rounding, reading back and formatting
// again (FloatToStrF's longer road, three conversions for every grid cell)
// would give this text. A value that is a whole number of hundredths (or of
// another power of ten down to 10^-8) has those digits as its 15-digit
// rounding, found without the search; rounded to fewer digits it stays
// itself as long as it has no more than that many, so the same holds.
char16_t* GeneralFloatChars(double value, int precision, char16_t point, char16_t* out)
{
    precision = std::clamp(precision, 1, 17);
    if (precision > 15 || !std::isfinite(value) || std::abs(value) < 0.00001)
        return nullptr;
    char digits[20];
    int count = 0;
    int exponent = 0;
    if (!ScaledWholeDigits(value, digits, count, exponent) && !ShortestDigitsOf(value, digits, count, exponent))
        return nullptr;
    if (count > precision || exponent >= precision)
        return nullptr;
    char16_t* p = out;
    if (value < 0)
        *p++ = u'-';
    if (exponent < 0) {
        *p++ = u'0';
        *p++ = point;
        for (int i = -exponent - 1; i > 0; --i)
            *p++ = u'0';
        for (int i = 0; i < count; ++i)
            *p++ = char16_t(digits[i]);
        return p;
    }
    for (int i = 0; i <= exponent; ++i)
        *p++ = i < count ? char16_t(digits[i]) : u'0';
    if (count > exponent + 1) {
        *p++ = point;
        for (int i = exponent + 1; i < count; ++i)
            *p++ = char16_t(digits[i]);
    }
    return p;
}

char16_t FloatDecimalPoint(const QLocale& locale)
{
    return DecimalPoint(locale).unicode();
}

bool ShowsGeneralFloatText(const TField* field)
{
    const auto* f = dynamic_cast<const TDLFloatField*>(field);
    return f && typeid(*field) == typeid(TDLFloatField) && f->DisplayFormat().isEmpty() && !f->Currency();
}

template <class Base>
void TDLScaledFloatField<Base>::StoreScale(int value)
{
    if (value == FScale)
        return;
    FScale = value;
    ScaleChanged(*this);
}

template <class Base>
QString TDLScaledFloatField<Base>::DisplayText() const
{
    return FieldText(*this, FScale, true);
}

template <class Base>
QString TDLScaledFloatField<Base>::Text() const
{
    return FieldText(*this, FScale, false);
}

template <class Base>
void TDLScaledFloatField<Base>::SetText(const QString& value)
{
    SetFieldText(*this, value);
}

template class TDLScaledFloatField<TFloatField>;
template class TDLScaledFloatField<TCurrencyField>;

void TDLFloatField::SetScale(int value)
{
    StoreScale(std::clamp(value, 0, std::max(0, Precision())));
}

void TDLCurrencyField::SetScale(int value)
{
    StoreScale(std::min(value, Precision()));
}
