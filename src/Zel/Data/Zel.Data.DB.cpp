/*
 * Implements the dataset layer: typed fields that convert between raw record values and text,
 * numbers, dates or blobs, the dataset state machine, and the links that carry its events. A field
 * keeps no value of its own; reads and writes go through GetData and SetData, or blob streams, to
 * the dataset that owns it, and FState decides whether a write is allowed. Descendants supply the
 * store through the Internal... methods and GetRecord, while this code moves the shown record
 * between FActiveBuffer, FFetchBuffer and FSavedBuffer. Changes leave through DataEvent to each
 * TDataLink, and a TDataSource passes them on to its own links, which is how a detail follows its
 * master. Post, Cancel, scrolling and closing rely on a strict order of state change, cursor
 * positioning and notification.
 */
#include "Zel.Data.DB.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The table is allocated once and not freed, so a reference to it stays good even while static
// objects are being destroyed. Types that are not set below keep a null entry, which CreateFields
// reports as an unknown type.
std::array<TFieldClass, std::size_t(kLastFieldType) + 1>& FieldClassTable()
{
    // Filled on first use, so the system's units can replace entries from
    // their initialisers whatever the order of static construction.
    static auto* table = [] {
        auto* t = new std::array<TFieldClass, std::size_t(kLastFieldType) + 1>{};
        auto set = [t](TFieldType type, TFieldClass cls) { (*t)[std::size_t(type)] = cls; };
        set(ftString, &MakeField<TStringField>);
        set(ftFixedChar, &MakeField<TStringField>);
        set(ftWideString, &MakeField<TWideStringField>);
        set(ftFixedWideChar, &MakeField<TWideStringField>);
        set(ftGuid, &MakeField<TGuidField>);
        set(ftSmallint, &MakeField<TIntegerField>);
        set(ftInteger, &MakeField<TIntegerField>);
        set(ftWord, &MakeField<TIntegerField>);
        set(ftAutoInc, &MakeField<TIntegerField>);
        set(ftShortint, &MakeField<TIntegerField>);
        set(ftByte, &MakeField<TIntegerField>);
        set(ftLongWord, &MakeField<TLargeintField>);
        set(ftLargeint, &MakeField<TLargeintField>);
        set(ftFloat, &MakeField<TFloatField>);
        set(ftSingle, &MakeField<TFloatField>);
        set(ftExtended, &MakeField<TFloatField>);
        set(ftCurrency, &MakeField<TCurrencyField>);
        set(ftBoolean, &MakeField<TBooleanField>);
        set(ftDate, &MakeField<TDateField>);
        set(ftTime, &MakeField<TTimeField>);
        set(ftDateTime, &MakeField<TDateTimeField>);
        set(ftTimeStamp, &MakeField<TDateTimeField>);
        // These types share one class because their values are plain bytes; CreateFields sets the
        // exact type on the field afterwards, so DataType still tells them apart.
        for (TFieldType type : {ftBlob, ftBytes, ftVarBytes, ftFmtMemo, ftParadoxOle, ftDBaseOle,
                                ftTypedBinary, ftOraBlob})
            set(type, &MakeField<TBlobField>);
        set(ftGraphic, &MakeField<TGraphicField>);
        set(ftMemo, &MakeField<TMemoField>);
        set(ftWideMemo, &MakeField<TWideMemoField>);
        set(ftOraClob, &MakeField<TWideMemoField>);
        return t;
    }();
    return *table;
}

// States in which a field may be given a value. SetData refuses a write in the others, and
// DataEvent uses the same test to decide whether a field change marks the record as modified.
// dsOldValue is not among them, so nothing can be written while OldValue reads.
bool IsWriteState(TDataSetState state)
{
    switch (state) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter:
    case dsNewValue: case dsInternalCalc:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void RaiseConvert(const QString& text, const char* kind)
{
    throw EConvertError(LoadResString(u"'%s' is not a valid "_s + QLatin1StringView(kind), {text}));
}

// Blanks around the number are ignored, but the rest must be an integer: " 42 " gives 42, while
// "4.5" and an empty text raise. The message quotes the text as it was given, untrimmed.
qint64 TextToInt64(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        RaiseConvert(text, "integer value");
    return value;
}

double TextToFloat(const QString& text)
{
    const auto value = TextToFloatC(text.trimmed());
    if (!value)
        RaiseConvert(text, "floating point value");
    return *value;
}

// Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3". The decimal sign
// is a point whatever the locale, since QString::number uses the C locale.
QString FloatToText(double value)
{
    return QString::number(value, 'g', 15);
}

} // namespace

EDatabaseError::EDatabaseError(const QString& message, const TDataSet* component)
    : Exception(message), FComponent(component)
{
}

// ---------------------------------------------------------------------------

TFieldDefs::TFieldDefs(const TFieldDefs& other) : FItemClass(other.FItemClass)
{
    // Each definition is cloned, so the two lists share no items and either may be changed or
    // destroyed alone.
    FItems.reserve(other.FItems.size());
    for (const auto& item : other.FItems)
        FItems.push_back(item->Clone());
}

TFieldDefs& TFieldDefs::operator=(const TFieldDefs& other)
{
    if (this != &other) {
        // The clones are made in a temporary first; if one of them raises, the target still holds
        // its old items.
        TFieldDefs copy(other);
        FItems = std::move(copy.FItems);
        FItemClass = copy.FItemClass;
    }
    return *this;
}

// FItemClass makes the item, so the list can hold a descendant of TFieldDef. Items live on the
// heap behind unique_ptr, so the returned reference stays good when later additions make the list
// grow.
TFieldDef& TFieldDefs::Add(const QString& name, TFieldType dataType, int size, bool required)
{
    std::unique_ptr<TFieldDef> def = FItemClass();
    def->Name = name;
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    FItems.push_back(std::move(def));
    return *FItems.back();
}

// Gives the first match when names repeat, and -1 when there is none.
int TFieldDefs::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (UnicodeSameText(FItems[i]->Name, name))
            return int(i);
    return -1;
}

void SetDefaultFieldClass(TFieldType type, TFieldClass fieldClass)
{
    FieldClassTable()[std::size_t(type)] = fieldClass;
}

// A type beyond the table gives null, the same answer as a type without a class, so callers need
// only one test.
TFieldClass DefaultFieldClass(TFieldType type)
{
    return std::size_t(type) < FieldClassTable().size() ? FieldClassTable()[std::size_t(type)] : nullptr;
}

// ---------------------------------------------------------------------------
// TField

TField::~TField() = default;

// ftBytes and ftVarBytes get a TBlobField from the class table, yet they do not count as blobs
// here.
bool TField::IsBlob() const
{
    switch (FDataType) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

int TField::DataSize() const
{
    return 0;
}

// The result tells whether there is a value, and a null buffer asks only that, without copying;
// IsNull is built on it. A field without a dataset counts as null. The cast is needed because
// GetFieldData takes a non-const field.
bool TField::GetData(void* buffer) const
{
    if (!FDataSet)
        return false;
    return FDataSet->GetFieldData(const_cast<TField*>(this), buffer);
}

// The common gate for writes that do not go through a blob stream. A null buffer stands for NULL,
// which is how Clear works, so clearing passes the same checks as setting a value.
void TField::SetData(const void* buffer)
{
    if (!FDataSet)
        throw EDatabaseError(LoadResString(u"Field '%s' has no dataset"_s, {DisplayName()}));
    const TDataSetState state = FDataSet->State();
    if (!IsWriteState(state))
        throw EDatabaseError(LoadResString(u"Not editing"_s), FDataSet);
    // Calculation handlers may fill read-only fields: the user must not edit a computed value, but
    // the dataset has to store it.
    if (FReadOnly && state != dsCalcFields && state != dsInternalCalc)
        throw EDatabaseError(LoadResString(u"Field '%s' cannot be modified"_s, {DisplayName()}), FDataSet);
    FDataSet->SetFieldData(this, buffer);
}

bool TField::IsNull() const
{
    return !GetData(nullptr);
}

void TField::Clear()
{
    SetData(nullptr);
}

void TField::RaiseAccessError(const QString& typeName) const
{
    throw EDatabaseError(LoadResString(u"Cannot access field '%s' as type %s"_s, {DisplayName(), typeName}), FDataSet);
}

// The base accessors all refuse. A field class overrides just the conversions it supports, so an
// unsupported one raises with the field's name instead of giving a made-up value.
QString TField::AsString() const { RaiseAccessError(u"String"_s); }
void TField::SetAsString(const QString&) { RaiseAccessError(u"String"_s); }
qint64 TField::AsLargeInt() const { RaiseAccessError(u"Largeint"_s); }
void TField::SetAsLargeInt(qint64) { RaiseAccessError(u"Largeint"_s); }
double TField::AsFloat() const { RaiseAccessError(u"Float"_s); }
void TField::SetAsFloat(double) { RaiseAccessError(u"Float"_s); }
bool TField::AsBoolean() const { RaiseAccessError(u"Boolean"_s); }
void TField::SetAsBoolean(bool) { RaiseAccessError(u"Boolean"_s); }
TDateTime TField::AsDateTime() const { RaiseAccessError(u"DateTime"_s); }
void TField::SetAsDateTime(TDateTime) { RaiseAccessError(u"DateTime"_s); }
QByteArray TField::AsBytes() const { RaiseAccessError(u"Bytes"_s); }
void TField::SetAsBytes(const QByteArray&) { RaiseAccessError(u"Bytes"_s); }

// The null test comes first so that NULL becomes an invalid QVariant and not an empty string,
// which SetAsVariant could not tell from real text.
QVariant TField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsString());
}

// Reads the value with the dataset briefly in dsOldValue, for GetFieldData to see. FState is set
// directly, because SetState would clear FModified and send deUpdateState to the links in the
// middle of an edit. Both ways out put the state back.
QVariant TField::OldValue() const
{
    if (!FDataSet)
        return QVariant();
    const TDataSetState saved = FDataSet->FState;
    FDataSet->FState = dsOldValue;
    try {
        const QVariant v = AsVariant();
        FDataSet->FState = saved;
        return v;
    } catch (...) {
        FDataSet->FState = saved;
        throw;
    }
}

void TField::SetAsVariant(const QVariant& value)
{
    if (value.isNull())
        Clear();
    else
        SetAsString(value.toString());
}

// ---------------------------------------------------------------------------
// Text fields

TStringField::TStringField()
{
    SetDataType(ftString);
    SetSize(20);
}

QString TStringField::AsString() const
{
    // At least one byte is reserved, for fields whose DataSize is 0. The text ends at the first
    // zero byte or at the end of the buffer, so a value that fills the buffer needs no terminator.
    QVarLengthArray<char, 256> buffer(std::max(DataSize(), 1));
    if (!GetData(buffer.data()))
        return QString();
    return QString::fromUtf8(buffer.data(), qsizetype(qstrnlen(buffer.data(), std::size_t(buffer.size()))));
}

void TStringField::SetAsString(const QString& value)
{
    if (value.isEmpty()) {
        Clear();   // an empty text is null here; the system's string fields keep it
        return;
    }
    // Size limits UTF-8 bytes here, not characters: with a Size of 20, twenty ASCII letters fit
    // but only ten letters of two bytes each. A Size of 0 means no limit.
    QByteArray bytes = value.toUtf8();
    if (Size() > 0 && bytes.size() > Size())
        bytes.truncate(Size());
    SetData(bytes.constData());   // QByteArray keeps a terminating zero
}

// NULL reads as 0, while text that is no number raises; a caller who must tell NULL from a real 0
// asks IsNull.
qint64 TStringField::AsLargeInt() const { return IsNull() ? 0 : TextToInt64(AsString()); }
void TStringField::SetAsLargeInt(qint64 value) { SetAsString(QString::number(value)); }
double TStringField::AsFloat() const { return IsNull() ? 0 : TextToFloat(AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }

// Only the first character counts, in either case: "yes", "True" and "1" are true, "on" and "no"
// are false. Nothing raises here, unlike in TBooleanField::SetAsString.
bool TStringField::AsBoolean() const
{
    const QString s = AsString();
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0).toUpper();
    return c == u'T' || c == u'Y' || c == u'1';
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"True"_s : u"False"_s); }

QVariant TStringField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsString());
}

TWideStringField::TWideStringField()
{
    SetDataType(ftWideString);
}

QString TWideStringField::AsString() const
{
    // DataSize is in bytes and the buffer in UTF-16 units, hence the halving: 42 bytes make 21
    // units. The first unit is zeroed so that the scan below ends at once if the dataset reports a
    // value but writes nothing.
    QVarLengthArray<char16_t, 256> buffer(std::max(DataSize() / 2, 1));
    buffer[0] = 0;
    if (!GetData(buffer.data()))
        return QString();
    qsizetype n = 0;
    while (n < buffer.size() && buffer[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(buffer.data()), n);
}

// As in TStringField, empty text is stored as NULL. The text is handed over whole, without a cut
// to Size.
void TWideStringField::SetAsString(const QString& value)
{
    if (value.isEmpty()) {
        Clear();
        return;
    }
    SetData(value.utf16());   // zero-terminated
}

TGuidField::TGuidField()
{
    SetDataType(ftGuid);
    SetSize(38);
}

// ---------------------------------------------------------------------------
// Numbers

QString TNumericField::AsString() const
{
    if (IsNull())
        return QString();
    // These four types are read through AsFloat, the rest through AsLargeInt. The test looks at
    // DataType and not at the class, so a change of the type on an existing field also changes the
    // path taken.
    if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftSingle ||
        DataType() == ftExtended)
        return FloatToText(AsFloat());
    return Int64ToText(AsLargeInt());
}

// Empty text means NULL, but text of blanks alone is passed to the parser and raises.
void TNumericField::SetAsString(const QString& value)
{
    if (value.isEmpty())
        Clear();
    else if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftSingle ||
             DataType() == ftExtended)
        SetAsFloat(TextToFloat(value));
    else
        SetAsLargeInt(TextToInt64(value));
}

QVariant TNumericField::AsVariant() const
{
    if (IsNull())
        return QVariant();
    if (DataType() == ftFloat || DataType() == ftCurrency || DataType() == ftSingle ||
        DataType() == ftExtended)
        return AsFloat();
    return AsLargeInt();
}

// The kind of the variant picks the route, and the virtual setters then fit the value to the
// field: a double of 2.5 put into an integer field goes through SetAsFloat and is stored as 3. A
// string is parsed strictly, so "abc" raises instead of becoming 0.
void TNumericField::SetAsVariant(const QVariant& value)
{
    if (value.isNull())
        Clear();
    else if (value.typeId() == QMetaType::QString)
        SetAsString(value.toString());
    else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        SetAsFloat(value.toDouble());
    else
        SetAsLargeInt(value.toLongLong());
}

TIntegerField::TIntegerField() { SetDataType(ftInteger); }

// The value is exchanged with the dataset as 32 bits for each type this class serves, ftSmallint,
// ftWord and ftByte included, so GetFieldData and SetFieldData must use that width for them too.
qint64 TIntegerField::AsLargeInt() const
{
    std::int32_t v = 0;
    return GetData(&v) ? v : 0;
}

void TIntegerField::SetAsLargeInt(qint64 value)
{
    // The check comes before the narrowing cast, which would otherwise wrap: 2147483648 raises
    // instead of being stored as -2147483648. Only the 32-bit range is tested, also when the
    // field's type is a narrower one.
    if (value < INT32_MIN || value > INT32_MAX)
        throw EDatabaseError(LoadResString(u"%s is not a valid value for field '%s'"_s, {QString::number(value), DisplayName()}), DataSet());
    const std::int32_t v = std::int32_t(value);
    SetData(&v);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3; the range check follows in
// SetAsLargeInt.
void TIntegerField::SetAsFloat(double value) { SetAsLargeInt(qint64(std::llround(value))); }

TLargeintField::TLargeintField() { SetDataType(ftLargeint); }

qint64 TLargeintField::AsLargeInt() const
{
    std::int64_t v = 0;
    return GetData(&v) ? v : 0;
}

void TLargeintField::SetAsLargeInt(qint64 value)
{
    const std::int64_t v = value;
    SetData(&v);
}

void TLargeintField::SetAsFloat(double value) { SetAsLargeInt(qint64(std::llround(value))); }

TFloatField::TFloatField() { SetDataType(ftFloat); }

// Rounds to the nearest integer instead of cutting off: 1.7 reads as 2.
qint64 TFloatField::AsLargeInt() const { return qint64(std::llround(AsFloat())); }

double TFloatField::AsFloat() const
{
    double v = 0;
    return GetData(&v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

// The value travels as a 64-bit integer counting ten-thousandths, so four decimals are kept
// exactly in the store: 12.34 is held as 123400.
TCurrencyField::TCurrencyField()
{
    SetDataType(ftCurrency);
    SetCurrency(true);
}

qint64 TCurrencyField::AsLargeInt() const { return qint64(std::llround(AsFloat())); }

double TCurrencyField::AsFloat() const
{
    std::int64_t v = 0;
    return GetData(&v) ? double(v) / 10000.0 : 0;
}

// Further decimals are rounded away: 1.23456 becomes 12345.6, is stored as 12346 and reads back as
// 1.2346.
void TCurrencyField::SetAsFloat(double value)
{
    const std::int64_t v = std::llround(value * 10000.0);
    SetData(&v);
}

TBooleanField::TBooleanField() { SetDataType(ftBoolean); }

// Exchanged as 16 bits; any value other than zero is true, though SetAsBoolean writes only 0 and
// 1. NULL reads as false.
bool TBooleanField::AsBoolean() const
{
    std::uint16_t v = 0;
    return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBoolean(bool value)
{
    const std::uint16_t v = value ? 1 : 0;
    SetData(&v);
}

QString TBooleanField::AsString() const
{
    if (IsNull())
        return QString();
    return AsBoolean() ? u"True"_s : u"False"_s;
}

// Accepts what AsString writes, plus 1 and 0, and raises on anything else, so "yes" is refused.
// Blank text clears the field.
void TBooleanField::SetAsString(const QString& value)
{
    const QString t = value.trimmed();
    if (t.isEmpty())
        Clear();
    else if (UnicodeSameText(t, u"True") || t == u"1")
        SetAsBoolean(true);
    else if (UnicodeSameText(t, u"False") || t == u"0")
        SetAsBoolean(false);
    else
        RaiseConvert(value, "boolean value");
}

QVariant TBooleanField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsBoolean());
}

void TBooleanField::SetAsVariant(const QVariant& value)
{
    if (value.isNull())
        Clear();
    else if (value.typeId() == QMetaType::QString)
        SetAsString(value.toString());
    else
        SetAsBoolean(value.toBool());
}

// ---------------------------------------------------------------------------
// Dates and times

TDateTimeField::TDateTimeField() { SetDataType(ftDateTime); }

// NULL reads as 0, which is also a real moment, midnight of 30 December 1899; only IsNull tells
// the two apart.
TDateTime TDateTimeField::AsDateTime() const
{
    TDateTime v = 0;
    return GetData(&v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value); }

// The ISO forms do not depend on the locale, so this text suits storage and exchange; DisplayText
// gives the form meant for the user.
QString TDateTimeField::AsString() const
{
    if (IsNull())
        return QString();
    const TDateTime v = AsDateTime();
    switch (DataType()) {
    case ftDate: return DateToISOStr(v);
    case ftTime: return TimeToISOStr(v);
    default: return DateTimeToISOStr(v);
    }
}

void TDateTimeField::SetAsString(const QString& value)
{
    if (value.isEmpty()) {
        Clear();
        return;
    }
    // The setting is loaded on each call, so a change of it affects the next text that is set.
    const auto v = TextToDateTime(value, SQLiteStorageSettings()->NumTimeType.load());
    if (!v)
        RaiseConvert(value, "date and time");
    SetAsDateTime(*v);
}

QVariant TDateTimeField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsDateTime());
}

// A variant that is not a string is read as a number of days, so a QDateTime has to be converted
// by the caller first.
void TDateTimeField::SetAsVariant(const QVariant& value)
{
    if (value.isNull())
        Clear();
    else if (value.typeId() == QMetaType::QString)
        SetAsString(value.toString());
    else
        SetAsDateTime(value.toDouble());
}

// Splits the day count into a date and a time of day. For 2.75 the floor is 2, giving 1 January
// 1900, and 0.75 * 86400000 is 64800000 ms, giving 18:00. A custom format wins over the system
// locale, whatever the field's type.
QString TDateTimeField::DisplayText() const
{
    if (IsNull())
        return QString();
    const TDateTime v = AsDateTime();
    // Infinity and NaN cannot be turned into a day number, so they show as empty text.
    if (!std::isfinite(v))
        return QString();
    const double day = std::floor(v);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
    // Rounding may reach 86400000, a full day, which QTime does not accept; the clamp holds it at
    // 23:59:59.999.
    const QTime time = QTime::fromMSecsSinceStartOfDay(
        int(std::clamp<double>(std::round((v - day) * 86400000.0), 0, 86399999)));
    const QLocale locale = QLocale::system();
    if (!FDisplayFormat.isEmpty())
        return QDateTime(date, time).toString(FDisplayFormat);
    switch (DataType()) {
    case ftDate: return locale.toString(date, QLocale::ShortFormat);
    case ftTime: return locale.toString(time, QLocale::ShortFormat);
    default: return locale.toString(QDateTime(date, time), QLocale::ShortFormat);
    }
}

TDateField::TDateField() { SetDataType(ftDate); }
TTimeField::TTimeField() { SetDataType(ftTime); }

// ---------------------------------------------------------------------------
// Blobs

TBlobField::TBlobField() { SetDataType(ftBlob); }

// Blob values do not fit the fixed buffer that GetData fills, so they are read through a stream
// made by the dataset. Without a dataset the result is empty, whereas SetAsBytes raises.
QByteArray TBlobField::AsBytes() const
{
    if (!DataSet())
        return QByteArray();
    return DataSet()->ReadBlobValue(const_cast<TBlobField*>(this));
}

void TBlobField::SetAsBytes(const QByteArray& value)
{
    if (!DataSet())
        throw EDatabaseError(LoadResString(u"Field '%s' has no dataset"_s, {DisplayName()}));
    DataSet()->WriteBlobValue(this, value);
}

// Latin-1 maps each byte to the character with the same code, 0 to 255, so bytes of any kind
// survive being read as text here and set back through SetAsString.
QString TBlobField::AsString() const
{
    return QString::fromLatin1(AsBytes());
}

void TBlobField::SetAsString(const QString& value)
{
    SetAsBytes(value.toLatin1());
}

QVariant TBlobField::AsVariant() const
{
    return IsNull() ? QVariant() : QVariant(AsBytes());
}

void TBlobField::SetAsVariant(const QVariant& value)
{
    if (value.isNull())
        Clear();
    else if (value.typeId() == QMetaType::QString)
        SetAsString(value.toString());
    else
        SetAsBytes(value.toByteArray());
}

// Opening the stream for writing and letting it go with nothing written stores an empty value,
// since the stream writes back when it is destroyed. Without a dataset this does nothing, where
// TField::Clear would raise.
void TBlobField::Clear()
{
    if (!DataSet())
        return;
    auto stream = DataSet()->CreateBlobStream(this, bmWrite);
    stream.reset();
}

// Shows a fixed mark without reading the content, so drawing a grid does not load the blobs.
QString TBlobField::DisplayText() const
{
    return DataType() == ftGraphic ? u"(GRAPHIC)"_s : u"(BLOB)"_s;
}

TMemoField::TMemoField() { SetDataType(ftMemo); }

// Memo values are stored as UTF-16 code units, like every text of the system.
QString TMemoField::AsString() const
{
    const QByteArray bytes = AsBytes();
    // The length is in bytes, two to a character; an odd last byte is dropped, so 5 bytes give 2
    // characters.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

// No terminating zero is stored: "abc" takes 6 bytes.
void TMemoField::SetAsString(const QString& value)
{
    SetAsBytes(QByteArray(reinterpret_cast<const char*>(value.utf16()), value.size() * 2));
}

QString TMemoField::DisplayText() const
{
    return DataType() == ftWideMemo ? u"(WIDEMEMO)"_s : u"(MEMO)"_s;
}

TWideMemoField::TWideMemoField() { SetDataType(ftWideMemo); }

TGraphicField::TGraphicField() { SetDataType(ftGraphic); }

// ---------------------------------------------------------------------------
// TFields

TField* TFields::FindField(const QString& name) const
{
    // A missing name gives null here; FieldByName is the variant that raises.
    for (const auto& f : FItems)
        if (UnicodeSameText(f->FieldName(), name))
            return f.get();
    return nullptr;
}

int TFields::IndexOf(const TField* field) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == field)
            return int(i);
    return -1;
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    // Both lists must forget this link, or the next notification would call a destroyed object.
    // The derived part is already gone, so the ActiveChanged calls that the setters make no longer
    // reach an override of a descendant.
    SetDataSource(nullptr);
    SetDataSet(nullptr);
}

// The link leaves the old dataset before it joins the new one and reports last, so ActiveChanged
// sees the new dataset. Setting the same dataset again does nothing, which keeps the link from
// being listed twice.
void TDataLink::SetDataSet(TDataSet* dataSet)
{
    if (FDataSet == dataSet)
        return;
    if (FDataSet)
        FDataSet->DetachLink(this);
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->FLinks.push_back(this);
    ActiveChanged();
}

// A data source takes precedence: while one is set, a directly assigned dataset is ignored, even
// if the source has none.
TDataSet* TDataLink::DataSet() const
{
    return FDataSource ? FDataSource->DataSet() : FDataSet;
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (FDataSource == source)
        return;
    if (FDataSource)
        FDataSource->Detach(this);
    FDataSource = source;
    if (FDataSource)
        FDataSource->FLinks.push_back(this);
    ActiveChanged();
}

bool TDataLink::Active() const
{
    const TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active();
}

void TDataLink::DataEvent(TDataEvent, const TDataEventInfo&)
{
}

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* owner) : QObject(owner)
{
}

TDataSource::~TDataSource()
{
    // Letting go of the dataset first tells the links that it went away while the source is still
    // whole. The loop below then clears their pointers, so a link destroyed later does not call
    // Detach on a dead source.
    FLink.SetDataSet(nullptr);
    ForEachLink([](TDataLink* link) {
        link->FDataSource = nullptr;
        link->ActiveChanged();
    });
}

void TDataSource::SetDataSet(TDataSet* value)
{
    FLink.SetDataSet(value);   // its ActiveChanged tells the links
}

TDataSetState TDataSource::State() const
{
    const TDataSet* dataSet = DataSet();
    return dataSet ? dataSet->State() : dsInactive;
}

// Walks from the dataset up through its masters looking for this source, which shows whether
// linking the two would close a circle. The limit of 1000 steps ends the walk if a circle already
// exists elsewhere in the chain; the answer is then false.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const
{
    for (int guard = 0; dataSet && guard < 1000; ++guard) {
        const TDataSource* source = dataSet->GetDataSource();
        if (!source)
            break;
        if (source == this)
            return true;
        dataSet = source->DataSet();
    }
    return false;
}

// Links may leave while they are notified; the gaps are dropped afterwards.
template <class F>
void TDataSource::ForEachLink(F&& call)
{
    // The depth counts nested notifications, since a called link may set off another event. Only
    // the outermost loop removes the gaps; doing it in an inner one would shift entries under the
    // index of the outer and make it skip links.
    ++FNotifyDepth;
    try {
        for (std::size_t i = 0; i < FLinks.size(); ++i)
            if (TDataLink* link = FLinks[i])
                call(link);
    } catch (...) {
        if (--FNotifyDepth == 0)
            std::erase(FLinks, nullptr);
        throw;
    }
    if (--FNotifyDepth == 0)
        std::erase(FLinks, nullptr);
}

void TDataSource::Detach(TDataLink* link)
{
    const auto it = std::find(FLinks.begin(), FLinks.end(), link);
    if (it == FLinks.end())
        return;
    // During a notification the entry is only set to null, which keeps the positions of the
    // others; ForEachLink removes it later.
    if (FNotifyDepth > 0)
        *it = nullptr;
    else
        FLinks.erase(it);
}

void TDataSource::TSourceLink::DataEvent(TDataEvent event, const TDataEventInfo& info)
{
    FOwner->ForEachLink([&](TDataLink* link) { link->DataEvent(event, info); });
}

void TDataSource::TSourceLink::ActiveChanged()
{
    FOwner->ForEachLink([](TDataLink* link) { link->ActiveChanged(); });
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const QString& value)
{
    if (FFieldNames == value)
        return;
    FFieldNames = value;
    ActiveChanged();
}

// Looks up the master fields anew, as closing the master may have destroyed the old ones. An
// active detail is then told either to follow the master or, when the master is closed or no field
// names are set, to drop the link.
void TMasterDataLink::ActiveChanged()
{
    FFields.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(FFields, FFieldNames);
        } catch (...) {
            // GetFieldList adds fields one by one and raises at the first unknown name; clearing
            // drops the partial list, so the detail is not tied to only some of its master fields.
            FFields.clear();
            throw;
        }
    }
    if (!FDetail || !FDetail->Active())
        return;
    if (Active() && !FFields.empty()) {
        if (OnMasterChange)
            OnMasterChange();
    } else if (OnMasterDisable) {
        OnMasterDisable();
    }
}

void TMasterDataLink::DataEvent(TDataEvent event, const TDataEventInfo& info)
{
    switch (event) {
    case deFieldChange:
        RecordChanged(info.Field);
        break;
    case deRecordChange: case deDataSetChange: case deDataSetScroll:
        RecordChanged(nullptr);
        break;
    case deLayoutChange:
        // A new layout may have replaced the field objects, so the stored pointers are looked up
        // again.
        ActiveChanged();
        break;
    case deCheckBrowseMode:
        // The master is about to leave its record, so a pending edit in the detail is posted or
        // cancelled first, while it still belongs to that master record.
        if (FDetail && FDetail->Active())
            FDetail->CheckBrowseMode();
        break;
    default:
        break;
    }
}

// A null field stands for the whole record. A change of a single field matters only if the detail
// is linked by it, so typing in other master fields does not reload the detail. Key values being
// entered in dsSetKey are no record to follow.
void TMasterDataLink::RecordChanged(TField* field)
{
    const TDataSet* master = DataSet();
    if (!master || master->State() == dsSetKey || !FDetail || !FDetail->Active() || FFields.empty())
        return;
    if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end())
        return;
    if (OnMasterChange)
        OnMasterChange();
}

// ---------------------------------------------------------------------------
// TIndexDefs

TIndexDef& TIndexDefs::Add(const QString& name, const QString& fields, TIndexOptions options)
{
    FItems.push_back(TIndexDef{name, fields, {}, {}, options});
    return FItems.back();
}

int TIndexDefs::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (UnicodeSameText(FItems[i].Name, name))
            return int(i);
    return -1;
}

const TIndexDef& TIndexDefs::Find(const QString& name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        throw EDatabaseError(LoadResString(u"Index '%s' not found"_s, {name}), FDataSet);
    return FItems[std::size_t(i)];
}

// Compares the whole list as one text, so the order of the fields counts: "A;B" does not find an
// index on "B;A".
const TIndexDef* TIndexDefs::FindIndexForFields(const QString& fields) const
{
    for (const TIndexDef& def : FItems)
        if (UnicodeSameText(def.Fields, fields))
            return &def;
    return nullptr;
}

QStringList TIndexDefs::Names() const
{
    QStringList names;
    for (const TIndexDef& def : FItems)
        names.append(def.Name);
    return names;
}

void TIndexDefs::Update()
{
    if (FDataSet)
        FDataSet->UpdateIndexDefs();
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject* owner) : QObject(owner)
{
}

TDataSet::~TDataSet()
{
    // Each pointer is cleared before ActiveChanged, so a link that asks for its dataset gets null
    // and not this half-destroyed object. The cursor is not closed here: virtual calls no longer
    // reach the descendant by now, so it has to close in its own destructor.
    ForEachLink([](TDataLink* link) {
        link->FDataSet = nullptr;
        link->ActiveChanged();
    });
}

void TDataSet::DetachLink(TDataLink* link)
{
    const auto it = std::find(FLinks.begin(), FLinks.end(), link);
    if (it == FLinks.end())
        return;
    if (FNotifyDepth > 0) {
        *it = nullptr;   // the loop over the links is running: compacted after it
        FLinksDirty = true;
    } else {
        FLinks.erase(it);
    }
}

// Links may come and go while they are notified (a view closing on an
// event); the loop skips the gaps and sees links added meanwhile. No copy of
// the list is made, so an event costs no allocation.
template <class F>
void TDataSet::ForEachLink(F&& call)
{
    // Runs by index because a link added during a call may reallocate the list and invalidate
    // iterators. The size is read anew on each pass, which is how such links are reached.
    ++FNotifyDepth;
    try {
        for (std::size_t i = 0; i < FLinks.size(); ++i)
            if (TDataLink* link = FLinks[i])
                call(link);
    } catch (...) {
        EndNotify();
        throw;
    }
    EndNotify();
}

void TDataSet::EndNotify()
{
    // Only the outermost notification compacts, and only if a link left meanwhile, so the usual
    // event does not scan the list a second time.
    if (--FNotifyDepth == 0 && FLinksDirty) {
        std::erase(FLinks, nullptr);
        FLinksDirty = false;
    }
}

// Takes ownership; the returned pointer is good until the field is removed or the fields are
// destroyed. A size of 0 keeps the one set by the field's constructor. Fields added before Open
// make it keep them instead of building its own.
TField* TDataSet::AddField(std::unique_ptr<TField> field, const QString& name, int size, TFieldKind kind)
{
    if (Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), this);
    field->SetFieldName(name);
    if (size > 0)
        field->SetSize(size);
    field->SetFieldKind(kind);
    field->FDataSet = this;
    FFields.FItems.push_back(std::move(field));
    return FFields.FItems.back().get();
}

void TDataSet::ClearFields()
{
    if (Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), this);
    DestroyFields();
}

TField* TDataSet::InsertField(std::unique_ptr<TField> field, const QString& name, int index)
{
    field->SetFieldName(name);
    field->FDataSet = this;
    // An index out of range is moved to the nearest end: with 3 fields, 99 appends and -1 inserts
    // in front. Unlike AddField, this does not ask for a closed dataset.
    index = std::clamp(index, 0, FFields.Count());
    FFields.FItems.insert(FFields.FItems.begin() + index, std::move(field));
    return FFields.FItems[std::size_t(index)].get();
}

// Destroys the field, so pointers to it must not be used afterwards. A field of another dataset is
// ignored.
void TDataSet::RemoveField(TField* field)
{
    const int i = FFields.IndexOf(field);
    if (i >= 0)
        FFields.FItems.erase(FFields.FItems.begin() + i);
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f)
        throw EDatabaseError(LoadResString(u"Field '%s' not found"_s, {name}), this);
    return f;
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const QString& fieldNames) const
{
    // The position counts from 1 and ExtractListItem moves it past each name, so "ID;Name" gives
    // two fields. Fields are appended to the list, which is not cleared first, and an empty text
    // adds none.
    qsizetype index = 1;
    while (index <= fieldNames.size())
        list.push_back(FieldByName(ExtractListItem(fieldNames, index, u';')));
}

// The counterpart of TDataSource::IsLinkedTo: starts at a source and climbs through the masters
// until it meets this dataset, with the same limit against circles.
bool TDataSet::IsLinkedTo(const TDataSource* source) const
{
    for (int guard = 0; source && guard < 1000; ++guard) {
        const TDataSet* dataSet = source->DataSet();
        if (!dataSet)
            break;
        if (dataSet == this)
            return true;
        source = dataSet->GetDataSource();
    }
    return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields)
{
    masterFields.clear();
    detailFields.clear();
}

void TDataSet::DoOnNewRecord()
{
    if (OnNewRecord)
        OnNewRecord(this);
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TFieldDef& def = FFieldDefs[i];
        const TFieldClass cls = GetFieldClass(def.DataType);
        if (!cls)
            throw EDatabaseError(LoadResString(u"Field '%s' is of an unknown type"_s, {def.Name}), this);
        std::unique_ptr<TField> field = cls();
        // One class serves several types, so the constructor's type is replaced by the exact one;
        // a TIntegerField made for ftWord would otherwise claim ftInteger.
        field->SetDataType(def.DataType);
        field->SetFieldName(def.Name);
        // Text fields take the defined size even when it is 0, because 0 means unlimited there and
        // the constructor's 20 would cut values. Other types keep their own default when no size
        // is given.
        if (def.Size > 0 || field->DataType() == ftWideString || field->DataType() == ftString)
            field->SetSize(def.Size);
        field->SetRequired(def.Required || (def.Attributes & faRequired) != 0);
        if (def.Attributes & faReadonly)
            field->SetReadOnly(true);
        if (def.Attributes & faHiddenCol)
            field->SetVisible(false);
        field->FDataSet = this;
        FFields.FItems.push_back(std::move(field));
    }
}

void TDataSet::DestroyFields()
{
    FFields.Clear();
}

TFieldClass TDataSet::GetFieldClass(TFieldType fieldType)
{
    return DefaultFieldClass(fieldType);
}

void TDataSet::SetActive(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TDataSet::Open()
{
    if (Active())
        return;
    // Runs before the state changes, so an error here or in BeforeOpen leaves the dataset closed
    // with nothing to undo.
    PrepareOpen();
    if (BeforeOpen)
        BeforeOpen(this);
    FState = dsOpening;
    try {
        OpenCursor();
    } catch (...) {
        // OpenCursor may have failed halfway; CloseCursor frees only what exists, so a later Open
        // starts afresh.
        CloseCursor();
        FState = dsInactive;
        throw;
    }
    FState = dsBrowse;
    // The first record is read before the links are told, so they find a current record when they
    // react.
    FetchFirst();
    NotifyLinksActive();
    DoAfterOpen();
}

void TDataSet::OpenCursor()
{
    // Must be noted before InternalOpen, which may create fields. CloseCursor destroys the fields
    // only if there were none at this point, so those added by hand survive closing.
    FDefaultFields = FFields.Count() == 0;
    InternalOpen();
    // The active buffer holds the record shown. The fetch buffer receives each read and is swapped
    // in only on success, so a failed read leaves the shown record intact. The saved buffer keeps
    // that record during an insert.
    FActiveBuffer = AllocRecBuf();
    FFetchBuffer = AllocRecBuf();
    FSavedBuffer = AllocRecBuf();
}

void TDataSet::CloseCursor()
{
    for (TDLRecData** b : {&FActiveBuffer, &FFetchBuffer, &FSavedBuffer})
        if (*b)
            FreeRecBuf(*b);
    FCalcBuffer = nullptr;
    FRecordFetched = false;
    FBOF = FEOF = true;
    if (IsCursorOpen())
        InternalClose();
    if (FDefaultFields)
        DestroyFields();
}

void TDataSet::Close()
{
    if (!Active())
        return;
    DoBeforeClose();   // may raise: a pending edit that cannot be posted keeps the dataset open
    // The state changes before the cursor goes, so code called while it is being closed already
    // finds the dataset inactive.
    FState = dsInactive;
    CloseCursor();
    FModified = false;
    NotifyLinksActive();
    if (AfterClose)
        AfterClose(this);
}

// A pending edit is posted even if nothing was changed, unlike in CheckBrowseMode, which cancels
// an untouched one.
void TDataSet::DoBeforeClose()
{
    if (BeforeClose)
        BeforeClose(this);
    if (FState == dsEdit || FState == dsInsert)
        Post();
}

void TDataSet::DoAfterOpen()
{
    if (AfterOpen)
        AfterOpen(this);
}

void TDataSet::DoBeforeScroll()
{
    if (BeforeScroll)
        BeforeScroll(this);
}

void TDataSet::DoAfterScroll()
{
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::NotifyLinksActive()
{
    ForEachLink([](TDataLink* link) { link->ActiveChanged(); });
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on a closed dataset"_s), this);
}

// Each real change of state starts with FModified false; DataEvent sets it again at the first
// field change. Setting the same state again keeps the flag and sends no event.
void TDataSet::SetState(TDataSetState value)
{
    if (FState == value)
        return;
    FState = value;
    FModified = false;
    DataEvent(deUpdateState);
}

// Where the record being inserted will appear, counted from 0, or -1 when none is. With 5 records,
// Append gives 5, and Insert at the third record gives 2. The maximum guards against a store that
// reports a negative count.
qint64 TDataSet::InsertingRow()
{
    if (FState != dsInsert)
        return -1;
    return FInsertBefore >= 0 ? FInsertBefore : std::max(0, RecordCount());
}

// RecNo counts from 1 and rows from 0, so record 1 is row 0; -1 means that no record is shown.
qint64 TDataSet::ActiveRow()
{
    return FRecordFetched ? qint64(RecNo()) - 1 : -1;
}

// The state of an empty dataset: begin and end at once, with a blank record. The cursor counts as
// placed, since there is no record to return to.
void TDataSet::ClearBuffers()
{
    InternalInitRecord(FActiveBuffer);
    FRecordFetched = false;
    FBOF = FEOF = true;
    FCursorOnActive = true;
}

bool TDataSet::HasCalcFields() const
{
    for (int i = 0; i < FFields.Count(); ++i)
        if (FFields[i]->FieldKind() == fkCalculated)
            return true;
    return false;
}

// The state does two jobs: SetData lets read-only fields be filled, and DataEvent drops the field
// changes, so calculating does not mark the record as modified. The old buffer and state are
// restored even on an error, so a nested call returns to the outer record.
void TDataSet::GetCalcFields(TDLRecData* buffer)
{
    if (!OnCalcFields || !HasCalcFields())
        return;
    const TDataSetState saved = FState;
    TDLRecData* savedCalc = FCalcBuffer;
    FCalcBuffer = buffer;
    FState = dsCalcFields;
    try {
        OnCalcFields(this);
    } catch (...) {
        FState = saved;
        FCalcBuffer = savedCalc;
        throw;
    }
    FState = saved;
    FCalcBuffer = savedCalc;
}

void TDataSet::FetchFirst()
{
    InternalFirst();
    // InternalFirst leaves the cursor before the first record, so the read asks for the next one.
    // FEOF stays false even with a single record; it turns true only when a move runs past the
    // end.
    if (GetRecord(FFetchBuffer, gmNext, false) == grOK) {
        std::swap(FFetchBuffer, FActiveBuffer);
        FRecordFetched = true;
        FBOF = true;
        FEOF = false;
        FCursorOnActive = true;
    } else {
        ClearBuffers();
    }
}

// Brings the store's cursor back to the record shown. Fetching and inserting may leave it
// elsewhere, so each step that works relative to the current record calls this first.
void TDataSet::UpdateCursorPos()
{
    if (!FCursorOnActive && FRecordFetched)
        InternalSetToRecord(FActiveBuffer);
    FCursorOnActive = true;
}

void TDataSet::RequireBrowse()
{
    CheckActive();
    CheckBrowseMode();
}

void TDataSet::First()
{
    RequireBrowse();
    DoBeforeScroll();
    FetchFirst();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
}

void TDataSet::Last()
{
    RequireBrowse();
    DoBeforeScroll();
    InternalLast();
    TGetResult r = GetRecord(FFetchBuffer, gmPrior, false);
    // A store that did not know its count has now found its end: one more step back.
    if (r == grEOF)
        r = GetRecord(FFetchBuffer, gmPrior, false);
    if (r == grOK) {
        std::swap(FFetchBuffer, FActiveBuffer);
        FRecordFetched = true;
        FBOF = false;
        FEOF = true;
        FCursorOnActive = true;
    } else {
        ClearBuffers();
    }
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// Returns the records actually moved, negative when going back. From record 8 of 10, MoveBy(5)
// reads 9 and 10, fails on the third step, sets FEOF and returns 2, with record 10 still shown.
// Hence Next on the last record returns to the caller with FEOF true, which ends a loop over the
// records.
int TDataSet::MoveBy(int distance)
{
    RequireBrowse();
    if (distance == 0 || (distance > 0 && FEOF) || (distance < 0 && FBOF) || !FRecordFetched)
        return 0;
    DoBeforeScroll();
    UpdateCursorPos();
    int moved = 0;
    const TGetMode mode = distance > 0 ? gmNext : gmPrior;
    int steps = distance > 0 ? distance : -distance;
    if (distance > 0)
        FBOF = false;
    else
        FEOF = false;
    while (steps-- > 0) {
        if (GetRecord(FFetchBuffer, mode, false) != grOK) {
            // the store's cursor now stands beyond the record shown
            CursorPosChanged();
            (distance > 0 ? FEOF : FBOF) = true;
            break;
        }
        std::swap(FFetchBuffer, FActiveBuffer);
        ++moved;
    }
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
    return distance > 0 ? moved : -moved;
}

// A new record under insertion counts as content even though nothing is stored yet.
bool TDataSet::IsEmpty() const
{
    return !Active() || (!FRecordFetched && FState != dsInsert);
}

bool TDataSet::BookmarkAvailable() const
{
    return Active() && FState == dsBrowse && FRecordFetched && FActiveBuffer &&
           GetBookmarkFlag(FActiveBuffer) == bfCurrent;
}

TBookmark TDataSet::GetBookmark()
{
    return BookmarkAvailable() ? GetBufferBookmark(FActiveBuffer) : TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.isEmpty())
        return;
    RequireBrowse();
    DoBeforeScroll();
    // Only the store's cursor moves here; Resync then reads the record into the active buffer, or
    // a neighbour if that record cannot be read.
    InternalGotoBookmark(bookmark);
    Resync();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
}

// Rereads the current record. If it is gone, as after a delete, the following one is tried and
// then the one before; when all fail, the dataset is shown as empty. FBOF and FEOF become false
// even on the first or last record.
void TDataSet::Resync()
{
    TGetResult r = GetRecord(FFetchBuffer, gmCurrent, false);
    if (r != grOK)
        r = GetRecord(FFetchBuffer, gmNext, false);
    if (r != grOK)
        r = GetRecord(FFetchBuffer, gmPrior, false);
    if (r == grOK) {
        std::swap(FFetchBuffer, FActiveBuffer);
        FRecordFetched = true;
        FBOF = FEOF = false;
        FCursorOnActive = true;
    } else {
        ClearBuffers();
    }
}

void TDataSet::Refresh()
{
    RequireBrowse();
    // The cursor must stand on the shown record before the refresh, so that Resync can stay there.
    UpdateCursorPos();
    InternalRefresh();
    Resync();
    DataEvent(deDataSetChange);
}

// Ends an edit or insert before the dataset leaves the record. Details settle first, through
// deCheckBrowseMode. Then deUpdateRecord lets the links hand in text still being typed, which may
// set FModified, so the flag is tested only after it.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode);
    if (FState == dsEdit || FState == dsInsert) {
        DataEvent(deUpdateRecord);
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == dsSetKey) {
        Post();
    }
}

// With no record to edit, this starts an insert instead; callers should read State and not assume
// dsEdit.
void TDataSet::Edit()
{
    if (FState == dsEdit || FState == dsInsert)
        return;
    RequireBrowse();
    if (!FRecordFetched) {
        Insert();
        return;
    }
    if (!GetCanModify())
        throw EDatabaseError(LoadResString(u"Cannot modify a read-only dataset"_s), this);
    if (BeforeEdit)
        BeforeEdit(this);
    UpdateCursorPos();
    InternalEdit();
    SetState(dsEdit);
    if (AfterEdit)
        AfterEdit(this);
}

void TDataSet::Insert()
{
    StartInsert(false);
}

void TDataSet::Append()
{
    StartInsert(true);
}

// Insert puts the new record before the current one; Append puts it after
// the last and marks it as lying at the end.
void TDataSet::StartInsert(bool atEnd)
{
    RequireBrowse();
    if (!GetCanModify())
        throw EDatabaseError(LoadResString(u"Cannot modify a read-only dataset"_s), this);
    if (BeforeInsert)
        BeforeInsert(this);
    UpdateCursorPos();
    // Taken while the old record is still active. -1 means at the end, which also holds for an
    // insert into an empty dataset.
    FInsertBefore = atEnd ? -1 : ActiveRow();
    // The shown record is set aside, not copied, so that Cancel can swap it back without reading
    // the store.
    std::swap(FSavedBuffer, FActiveBuffer);
    FSavedFetched = FRecordFetched;
    if (atEnd) {
        InternalLast();
        CursorPosChanged();
    }
    InternalInitRecord(FActiveBuffer);
    SetBookmarkFlag(FActiveBuffer, atEnd ? bfEOF : bfInserted);
    InternalInsert();
    SetState(dsInsert);
    DoOnNewRecord();
    // Defaults filled in by OnNewRecord are no input of the user. With the flag cleared,
    // CheckBrowseMode drops a new record that nobody touched instead of posting it.
    FModified = false;
    if (AfterInsert)
        AfterInsert(this);
}

void TDataSet::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    // The links deliver their pending input first, then BeforePost may fill or change values, and
    // only then are the required fields checked. An error up to and including InternalPost leaves
    // the dataset in its edit state, so the user can correct the record.
    DataEvent(deUpdateRecord);
    if (BeforePost)
        BeforePost(this);
    CheckRequiredFields();
    const bool inserting = FState == dsInsert;
    if (inserting)
        FCursorOnActive = true;   // an insert posts at the cursor as it stands
    else
        UpdateCursorPos();
    InternalPost();
    for (int i = 0; i < FFields.Count(); ++i)
        FFields[i]->SetModified(false);
    SetState(dsBrowse);
    // The store may have changed or moved the record, so it is read again before the links are
    // told its row.
    Resync();
    DataEvent(inserting ? deRecordInserted : deRecordChange, {nullptr, ActiveRow()});
    DoAfterPost();
}

// Only stored fields that the user can fill are checked; a read-only one may get its value from
// the store.
void TDataSet::CheckRequiredFields()
{
    for (int i = 0; i < FFields.Count(); ++i) {
        TField* f = FFields[i];
        if (f->Required() && f->FieldKind() == fkData && !f->ReadOnly() && f->IsNull())
            throw EDatabaseError(LoadResString(u"Field '%s' must have a value"_s, {f->DisplayName()}), this);
    }
}

// Begins another blank record without leaving dsInsert. BeforeInsert, AfterInsert and the state
// event do not fire. FSavedBuffer is left alone, so Cancel still returns to the record shown
// before the first insert.
void TDataSet::RestartInsert()
{
    if (FState != dsInsert)
        throw EAssertionFailed(LoadResString(u"Not inserting"_s), "Zel.Data.DB");
    InternalInitRecord(FActiveBuffer);
    SetBookmarkFlag(FActiveBuffer, FInsertBefore < 0 ? bfEOF : bfInserted);
    InternalInsert();
    for (int i = 0; i < FFields.Count(); ++i)
        FFields[i]->SetModified(false);
    DoOnNewRecord();
    FModified = false;
}

std::unique_ptr<TRecordAppender> TDataSet::MakeRecordAppender()
{
    return std::make_unique<TRecordAppender>(this);
}

// The general way adds each record through Append and Post, with all their events and checks; a
// dataset can return a faster appender from MakeRecordAppender.
void TRecordAppender::BeginRecord()
{
    FDataSet->Append();
}

void TRecordAppender::WriteRecord()
{
    FDataSet->Post();
}

void TRecordAppender::CancelRecord()
{
    const TDataSetState state = FDataSet->State();
    if (state == dsEdit || state == dsInsert || state == dsSetKey)
        FDataSet->Cancel();
}

// Drops a record that was begun but not written; after WriteRecord there is nothing left to
// cancel.
void TRecordAppender::Finish()
{
    CancelRecord();
}

// This class has no bulk copy: it reports 0 records and false, and never calls the progress
// function.
bool TRecordAppender::CopyRecords(TDataSet*, qint64& Copied, const std::function<bool(qint64)>&)
{
    Copied = 0;
    return false;
}

void TDataSet::DoAfterPost()
{
    if (AfterPost)
        AfterPost(this);
}

void TDataSet::Cancel()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    if (BeforeCancel)
        BeforeCancel(this);
    const bool inserting = FState == dsInsert;
    InternalCancel();
    for (int i = 0; i < FFields.Count(); ++i)
        FFields[i]->SetModified(false);
    if (inserting) {
        // Undoes the swap made by StartInsert. The insert may have moved the store's cursor, so
        // UpdateCursorPos has to place it on the restored record again.
        std::swap(FSavedBuffer, FActiveBuffer);
        FRecordFetched = FSavedFetched;
        CursorPosChanged();
        SetState(dsBrowse);
        if (!FRecordFetched)
            ClearBuffers();
        UpdateCursorPos();
        // The record shown before the insert is current again.
        DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    } else {
        SetState(dsBrowse);
        // The active buffer still holds the edited values; reading the record again replaces them
        // with the stored ones.
        Resync();
        DataEvent(deRecordChange, {nullptr, ActiveRow()});
    }
    if (AfterCancel)
        AfterCancel(this);
}

// Drops an edit without events or errors. FState is set directly to keep SetState from notifying
// the links, and a failing InternalCancel is ignored so that the buffers and the state are still
// restored.
void TDataSet::CancelSilently()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    const bool inserting = FState == dsInsert;
    try {
        InternalCancel();
    } catch (...) {
    }
    if (inserting) {
        std::swap(FSavedBuffer, FActiveBuffer);
        FRecordFetched = FSavedFetched;
        CursorPosChanged();
    }
    FState = dsBrowse;
    FModified = false;
}

void TDataSet::Delete()
{
    CheckActive();
    // The new record is not stored yet, so deleting it amounts to cancelling the insert.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (!FRecordFetched)
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an empty dataset"_s), this);
    if (!GetCanModify())
        throw EDatabaseError(LoadResString(u"Cannot modify a read-only dataset"_s), this);
    DataEvent(deCheckBrowseMode);
    if (BeforeDelete)
        BeforeDelete(this);
    DoBeforeScroll();
    if (FState == dsEdit) {
        // the edit is dropped with the record
        InternalCancel();
        SetState(dsBrowse);
    }
    UpdateCursorPos();
    // Noted before the delete, because Resync then shows a neighbour; the links need the row that
    // disappeared.
    const qint64 row = ActiveRow();
    InternalDelete();
    Resync();
    DataEvent(deRecordDeleted, {nullptr, row});
    if (AfterDelete)
        AfterDelete(this);
    DoAfterScroll();
}

bool TDataSet::FieldIsNull(TField* field)
{
    return !GetFieldData(field, nullptr);
}

// A dataset with blob fields must override this, as ReadBlobValue, WriteBlobValue and
// TBlobField::Clear all depend on it.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode)
{
    throw EAbstractError();
}

void TDataSet::WriteBlobValue(TField* field, const QByteArray& value)
{
    auto stream = CreateBlobStream(field, bmWrite);
    stream->write(value);
    stream.reset();   // the stream writes the value back when it goes
}

QByteArray TDataSet::ReadBlobValue(TField* field)
{
    const auto stream = CreateBlobStream(field, bmRead);
    return stream ? stream->readAll() : QByteArray();
}

void TDataSet::InternalHandleException()
{
    HandleApplicationException();
}

// Calls nest: each needs its own EnableControls, and only the last one lets events through again.
void TDataSet::DisableControls()
{
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    if (FDisableCount == 0)
        return;
    // However many events were held back, the links get one deDataSetChange, and none if nothing
    // happened.
    if (--FDisableCount == 0 && FPendingChange) {
        FPendingChange = false;
        DataEvent(deDataSetChange);
    }
}

void TDataSet::DataEvent(TDataEvent event, const TDataEventInfo& info)
{
    if (event == deFieldChange) {
        // values computed for a record under calculation or test are no change of data
        if (FState == dsCalcFields || FState == dsFilter || FState == dsInternalCalc || FState == dsNewValue)
            return;
        // Done before the check for disabled controls, so edits made while the links are silent
        // still count and CheckBrowseMode posts them.
        if (IsWriteState(FState))
            FModified = true;
    }
    // The two exceptions settle pending input rather than redraw, so they must get through for an
    // edit not to be lost. Detail datasets listen through links as well and follow the master only
    // after EnableControls. ActiveChanged does not come this way and is not held back.
    if (FDisableCount > 0 && event != deUpdateRecord && event != deCheckBrowseMode) {
        FPendingChange = true;
        return;
    }
    ForEachLink([&](TDataLink* link) { link->DataEvent(event, info); });
}
