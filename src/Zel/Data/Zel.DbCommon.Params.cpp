/*
 * Stores the value of a statement parameter in one variant and converts it to whichever type the
 * caller asks for. AsString and AsLargeInt visit each alternative, while the other conversions
 * pick out the kinds they treat specially and send the rest to one of those two. No conversion
 * changes the stored value. The parameter list at the end keeps its items in a vector, in the
 * order they were added.
 */
#include "Zel.DbCommon.Params.h"

#include "Zel.Data.DateTime.h"

#include <QtCore/QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

// Rounds to the nearest ten-thousandth, halves away from zero: 2.34567 is stored as 23457. The
// scaled value must fit in 64 bits, as llround has no defined result beyond that.
void TParam::SetAsCurrency(double value)
{
    Set(ftCurrency, TCurrencyValue{std::int64_t(std::llround(value * 10000.0))});
}

// Storing std::monostate here gives a bound null, whereas Clear leaves the bound flag as it was.
void TParam::SetValue(const TParamValue& value)
{
    FValue = value;
    FBound = true;
}

QString TParam::AsString() const
{
    struct
    {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(std::int32_t v) const { return QString::number(v); }
        QString operator()(std::int64_t v) const { return QString::number(v); }
        // The shortest text that reads back as the same double.
        QString operator()(double v) const { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
        // Exact: the whole part and up to four decimals, trailing zeros dropped.
        QString operator()(TCurrencyValue v) const
        {
            // Negating in unsigned arithmetic also works for the smallest 64-bit amount, whose
            // magnitude no int64 can hold.
            const std::uint64_t magnitude = v.Amount < 0 ? 0 - std::uint64_t(v.Amount) : std::uint64_t(v.Amount);
            QString text = QString::number(magnitude / 10000);
            // The padding keeps zeros after the point: 10500 leaves 500, which becomes "0500",
            // then "05", giving 1.05. A whole amount ends with an empty fraction and no point.
            QString fraction = u"%1"_s.arg(magnitude % 10000, 4, 10, QChar(u'0'));
            while (fraction.endsWith(u'0'))
                fraction.chop(1);
            if (!fraction.isEmpty())
                text += u'.' + fraction;
            return v.Amount < 0 ? u'-' + text : text;
        }
        QString operator()(const QString& v) const { return v; }
        QString operator()(const QByteArray& v) const { return QString::fromUtf8(v); }
        QString operator()(TDateValue v) const { return DateToISOStr(v.Value); }
        QString operator()(TTimeValue v) const { return TimeToISOStr(v.Value); }
        QString operator()(TDateTimeValue v) const { return DateTimeToISOStr(v.Value); }
        QString operator()(bool v) const { return v ? u"1"_s : u"0"_s; }
        QString operator()(const TGUID& v) const { return GUIDToString(v); }
    } visitor;
    return std::visit(visitor, FValue);
}

std::int64_t TParam::AsLargeInt() const
{
    struct
    {
        std::int64_t operator()(std::monostate) const { return 0; }
        std::int64_t operator()(std::int32_t v) const { return v; }
        std::int64_t operator()(std::int64_t v) const { return v; }
        std::int64_t operator()(double v) const { return std::int64_t(std::llround(v)); }
        std::int64_t operator()(TCurrencyValue v) const { return std::int64_t(std::llround(double(v.Amount) / 10000.0)); }
        // Text that is not a whole number gives 0, so "12.5" is 0 here but 12.5 in AsFloat.
        std::int64_t operator()(const QString& v) const { return v.trimmed().toLongLong(); }
        std::int64_t operator()(const QByteArray& v) const { return v.trimmed().toLongLong(); }
        // Date and time kinds drop their fraction, so 2.75 gives 2, while a plain double of 2.75
        // rounds to 3.
        std::int64_t operator()(TDateValue v) const { return std::int64_t(v.Value); }
        std::int64_t operator()(TTimeValue v) const { return std::int64_t(v.Value); }
        std::int64_t operator()(TDateTimeValue v) const { return std::int64_t(v.Value); }
        std::int64_t operator()(bool v) const { return v ? 1 : 0; }
        std::int64_t operator()(const TGUID&) const { return 0; }
    } visitor;
    return std::visit(visitor, FValue);
}

double TParam::AsFloat() const
{
    if (const auto* d = std::get_if<double>(&FValue))
        return *d;
    if (const auto* c = std::get_if<TCurrencyValue>(&FValue))
        return double(c->Amount) / 10000.0;
    if (const auto* s = std::get_if<QString>(&FValue))
        return s->trimmed().toDouble();
    // Must come before the AsLargeInt fallback, which would cut a time of 0.5 down to 0.
    if (std::holds_alternative<TDateValue>(FValue) || std::holds_alternative<TTimeValue>(FValue)
        || std::holds_alternative<TDateTimeValue>(FValue))
        return AsDateTime();
    return double(AsLargeInt());
}

bool TParam::AsBoolean() const
{
    if (const auto* b = std::get_if<bool>(&FValue))
        return *b;
    // Text is true when it reads "true" in any letter case or holds a whole number other than 0.
    if (const auto* s = std::get_if<QString>(&FValue))
        return s->compare(u"true"_s, Qt::CaseInsensitive) == 0 || s->trimmed().toLongLong() != 0;
    return AsFloat() != 0.0;
}

QByteArray TParam::AsBytes() const
{
    if (const auto* b = std::get_if<QByteArray>(&FValue))
        return *b;
    if (IsNull())
        return {};
    // A GUID gives its raw bytes, not its text. Other kinds end as UTF-8 text, so the integer 42
    // becomes the two characters "42".
    if (const auto* g = std::get_if<TGUID>(&FValue)) {
        const auto bytes = g->Bytes();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    return AsString().toUtf8();
}

TDateTime TParam::AsDateTime() const
{
    if (const auto* d = std::get_if<TDateValue>(&FValue))
        return d->Value;
    if (const auto* t = std::get_if<TTimeValue>(&FValue))
        return t->Value;
    if (const auto* dt = std::get_if<TDateTimeValue>(&FValue))
        return dt->Value;
    if (const auto* s = std::get_if<QString>(&FValue))
        return TextToDateTimeOrZero(*s, ntBorland);
    // Returned as it is, because AsLargeInt would round 1.75 to 2 and lose the time of day.
    if (const auto* d = std::get_if<double>(&FValue))
        return *d;
    return double(AsLargeInt());
}

// The reference points into the vector, so a later Add may invalidate it, as it may a pointer from
// FindParam. Names are not checked for duplicates; FindParam returns the first match.
TParam& TParams::Add(const QString& name)
{
    FItems.emplace_back(name);
    return FItems.back();
}

TParam* TParams::FindParam(const QString& name)
{
    for (TParam& p : FItems) {
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}
