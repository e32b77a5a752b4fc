/*
 * Keeps, beside the raw bytes of each field of a record, one byte with the SQLite storage class
 * those bytes have, because SQLite may store any class in a column whatever its declared type.
 * Loading and editing write bytes and class together; GetField then picks the conversion from the
 * pair of field type and class. A change to one without the other makes later reads misinterpret
 * the bytes. Values whose class was not recorded are left to the base class. Date and GUID forms
 * follow the shared storage settings, which are read at each call.
 */
#include "Zel.SQLite3.DataSetData.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Interfaces.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QLocale>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

// 2^63 as a double: the first value beyond the 64-bit range.
constexpr double kTwo63 = 9223372036854775808.0;

QString IntegerText(std::int64_t v)
{
    return Int64ToText(v);
}

// The shortest C-notation text that reads back as the same double.
QString FloatText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

double TextAsFloat(const QString& text)
{
    return TextToFloatC(text.trimmed()).value_or(0.0);
}

// The whole trimmed text must be an integer within 64 bits: " 42 " gives 42, while "4.5" gives 0.
std::int64_t TextAsInt64(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The
// range test comes before the cast because casting a double outside the range is undefined; NaN
// fails both comparisons and gives 0. The upper bound is exclusive since 2^63 itself no longer
// fits.
std::int64_t RoundedInt64(double v)
{
    const double r = std::nearbyint(v);
    return r >= -kTwo63 && r < kTwo63 ? std::int64_t(r) : 0;
}

// The amount in ten-thousandths; 0 beyond the 64-bit range.
std::int64_t FloatToCurrency(double v)
{
    return RoundedInt64(v * 10000.0);
}

// A GUID text; a 36-character one is read in braces.
std::optional<TGUID> TextAsGUID(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    TGUID guid;
    if (TryStringToGUID(text.size() == 36 ? u'{' + text + u'}' : text, guid))
        return guid;
    return std::nullopt;
}

// Failure is an empty result rather than 0, so that IsSuspicious can tell an unreadable text from
// a real day 0.
std::optional<TDateTime> TextAsDateTime(const QString& text)
{
    try {
        return TextToDateTime(text, SQLiteStorageSettings()->NumTimeType.load());
    } catch (const Exception&) {
        return std::nullopt;
    }
}

// The date-time of a stored value; 0 when it does not convert.
TDateTime StoredDateTime(TSQLiteStorageClass c, const QByteArray& bytes)
{
    // The same stored number means different moments under different NumTimeType settings, so a
    // changed setting also changes how records already loaded read.
    const TNumTimeType kind = SQLiteStorageSettings()->NumTimeType.load();
    try {
        switch (c) {
        case scInteger: return Int64ToDateTime(BytesToInt64(bytes), kind);
        case scFloat: return NumericToDateTime(BytesToDouble(bytes), kind);
        case scText:
        case scBlob: return TextAsDateTime(BytesToString(bytes)).value_or(0.0);
        default: return 0;
        }
    } catch (const Exception&) {
        return 0;
    }
}

// A stored number as text; text and blob bytes as UTF-16 text.
QString StoredText(TSQLiteStorageClass c, const QByteArray& bytes)
{
    switch (c) {
    case scInteger: return IntegerText(BytesToInt64(bytes));
    case scFloat: return FloatText(BytesToDouble(bytes));
    case scText:
    case scBlob: return BytesToString(bytes);
    default: return QString();
    }
}

// Text is parsed as a number, but a blob's bytes are taken as the double itself.
double StoredFloat(TSQLiteStorageClass c, const QByteArray& bytes)
{
    switch (c) {
    case scInteger: return double(BytesToInt64(bytes));
    case scFloat: return BytesToDouble(bytes);
    case scText: return TextAsFloat(BytesToString(bytes));
    case scBlob: return BytesToDouble(bytes);
    default: return 0;
    }
}

// The demangled name is allocated with malloc, hence std::free after the copy into the QString;
// freeing the null pointer of a failed call does nothing.
QString ClassNameOf(const TField* field)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(*field).name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(*field).name());
    std::free(demangled);
    return name;
}

template <class T>
void Put(void* buffer, const T& value)
{
    std::memcpy(buffer, &value, sizeof value);
}

} // namespace

// The class for a value written in the field type's own form when nothing more exact is known.
// Types not listed, memo and string types among them, count as text.
TSQLiteStorageClass DefaultStorageClass(TFieldType type)
{
    switch (type) {
    case ftBoolean: case ftLargeint: return scInteger;
    case ftFloat: case ftCurrency: return scFloat;
    case ftBlob: case ftGraphic: case ftGuid: return scBlob;
    default: return scText;
    }
}

// Copies at most count units and then writes the terminator, so dest needs room for count + 1. A
// zero unit inside the source ends the copy early.
void StrLCopyW(char16_t* dest, const char16_t* source, qsizetype count)
{
    qsizetype i = 0;
    for (; i < count && source[i] != 0; ++i)
        dest[i] = source[i];
    dest[i] = 0;
}

// The exact type comparison settles the usual case without the slower dynamic_cast, which remains
// for derived classes. Null, or a record of another kind, gives nullptr.
const TDLSQLiteRecData* AsSQLiteRecData(const TDLRecData* record)
{
    if (record && typeid(*record) == typeid(TDLSQLiteRecData))
        return static_cast<const TDLSQLiteRecData*>(record);
    return dynamic_cast<const TDLSQLiteRecData*>(record);
}

TDLSQLiteRecData* AsSQLiteRecData(TDLRecData* record)
{
    return const_cast<TDLSQLiteRecData*>(AsSQLiteRecData(static_cast<const TDLRecData*>(record)));
}

// The classes live in the extra bytes the base class reserves per slot, so they need no allocation
// of their own. They must be filled here, since a virtual call made in the base constructor does
// not reach this class's Init.
TDLSQLiteRecData::TDLSQLiteRecData(TDLDataSetData* store, TBookmarkDataClass bookmarkClass)
    : TDLRecData(store, bookmarkClass, kExtraPerSlot), FStorageClass(SlotExtra())
{
    // The base constructor ran its own Init only.
    std::memset(FStorageClass, scNull, std::size_t(FieldCount()));
}

// Throws for a field without a slot, so callers can index FStorageClass with the result unchecked.
int TDLSQLiteRecData::Slot(const TField* field) const
{
    const int slot = FieldIndex(field);
    if (slot < 0)
        throw ERangeError();
    return slot;
}

// The record index is an integer whatever was in the slot before; without this class GetField
// would read it as null. A negative slot means that there is no such field.
void TDLSQLiteRecData::SetIndex(qint64 value)
{
    TDLRecData::SetIndex(value);
    if (const int slot = DataSetData()->RecordIndexSlot(); slot >= 0)
        FStorageClass[std::size_t(slot)] = scInteger;
}

// The two fields may sit in different slots, so each record looks up its own. A source that keeps
// no classes gives scNotRecorded, which sends later GetField calls to the base class.
void TDLSQLiteRecData::CopyField(const TDLRecData* source, const TField* destField, const TField* sourceField)
{
    TDLRecData::CopyField(source, destField, sourceField);
    const auto* own = AsSQLiteRecData(source);
    FStorageClass[std::size_t(Slot(destField))] =
        own ? own->FStorageClass[std::size_t(own->Slot(sourceField))] : std::uint8_t(scNotRecorded);
}

void TDLSQLiteRecData::Init()
{
    TDLRecData::Init();
    if (FStorageClass)
        std::memset(FStorageClass, scNull, std::size_t(FieldCount()));
}

// A reused record must drop the encoding too, or the text of its next use would be converted with
// that of its last.
void TDLSQLiteRecData::Renew(TBookmarkDataClass bookmarkClass)
{
    TDLRecData::Renew(bookmarkClass);
    std::memset(FStorageClass, scNull, std::size_t(FieldCount()));
    FEncoding.reset();
}

void TDLSQLiteRecData::Assign(const TDLRecData* buffer)
{
    TDLRecData::Assign(buffer);
    if (const auto* own = AsSQLiteRecData(buffer)) {
        // The smaller of the two field counts limits the copy, so neither array is overrun when
        // the layouts differ.
        std::memcpy(FStorageClass, own->FStorageClass,
                    std::size_t(std::min(FieldCount(), own->FieldCount())));
        FEncoding = own->FEncoding;
    }
}

int TDLSQLiteRecData::GetStorageClass(const TField* field) const
{
    return ClassOf(Slot(field));
}

void TDLSQLiteRecData::SetStorageClass(const TField* field, int value)
{
    FStorageClass[std::size_t(Slot(field))] = std::uint8_t(value);
}

// LoadData returns the slot it filled, so the class is set without a second lookup. The caller
// must pass the class that matches the bytes in buffer.
void TDLSQLiteRecData::LoadValue(const TField* field, int storageClass, const void* buffer, int size, bool hasData,
    bool deferred)
{
    const int slot = LoadData(field, buffer, size, hasData, deferred);
    FStorageClass[std::size_t(slot)] = std::uint8_t(storageClass);
}

// The common end of the converting branches of SetField. Without rfHasData, GetField would report
// the new value as null.
void TDLSQLiteRecData::StoreValue(const TField* field, const QByteArray& bytes, TSQLiteStorageClass storageClass)
{
    const int slot = Slot(field);
    SetRawData(field, bytes);
    SetFlag(slot, rfHasData, true);
    SetFlag(slot, rfModified, true);
    FStorageClass[std::size_t(slot)] = storageClass;
}

// Returns false for null and leaves the buffer untouched. A null buffer only asks whether there is
// a value, which is why that test precedes the memo error: memo fields can be asked too.
bool TDLSQLiteRecData::GetField(const TField* field, void* buffer) const
{
    const int slot = Slot(field);
    if (slot >= FieldCount())
        throw ERangeError();
    // GetHasData(field), from the slot already found
    const bool result = SlotIsRecordIndex(slot) || (Flags(slot) & rfHasData);
    if (!result || !buffer)
        return result;
    const TFieldType type = field->DataType();
    if (type == ftMemo || type == ftWideMemo)
        throw EDatabaseError(LoadResString(
            u"Field %s is a %s: blob data is not kept in the record buffer and cannot be read through "
            u"GetFieldData. Read it with CreateBlobStream."_s,
            {field->FieldName(), ClassNameOf(field)}));
    const TSQLiteStorageClass c = ClassOf(slot);
    if (c == scNotRecorded)
        return TDLRecData::GetField(field, buffer);
    const QByteArray bytes = SlotValue(slot);
    switch (type) {
    case ftString: {
        const QByteArray utf8 = StoredText(c, bytes).toUtf8();
        // DataSize counts the terminator: a size of 21 leaves room for 20 bytes of UTF-8 and the
        // closing zero.
        const qsizetype n = Utf8Cut(utf8, std::max(field->DataSize() - 1, 0));
        std::memcpy(buffer, utf8.constData(), std::size_t(n));
        static_cast<char*>(buffer)[n] = 0;
        break;
    }
    case ftWideString: {
        const QString text = c == scInteger || c == scFloat ? StoredText(c, bytes) : BytesToString(bytes);
        // DataSize is in bytes here, and a unit takes two: 42 bytes give 42 / 2 - 1 = 20 units
        // plus the terminator.
        StrLCopyW(static_cast<char16_t*>(buffer), reinterpret_cast<const char16_t*>(text.utf16()),
                  std::max(field->DataSize() / 2 - 1, 0));
        break;
    }
    case ftBoolean: {
        bool v = false;
        switch (c) {
        case scInteger: v = BytesToInt64(bytes) != 0; break;
        // Rounded before the test, so 0.4 reads as false and 0.6 as true.
        case scFloat: v = std::nearbyint(BytesToDouble(bytes)) != 0; break;
        case scText: TryTextToBoolean(BytesToString(bytes), v); break;
        case scBlob: v = BytesToInt64(bytes) != 0; break;
        default: break;
        }
        *static_cast<std::uint8_t*>(buffer) = v ? 1 : 0;
        break;
    }
    case ftFloat:
        Put(buffer, StoredFloat(c, bytes));
        break;
    case ftCurrency:
        // The buffer receives ten-thousandths as a 64-bit integer: a stored 2.5 is handed out as
        // 25000.
        Put(buffer, FloatToCurrency(StoredFloat(c, bytes)));
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
        // A value that does not convert arrives as 0, the same as day 0; IsSuspicious tells the
        // two apart for text.
        Put(buffer, StoredDateTime(c, bytes));
        break;
    case ftLargeint: {
        std::int64_t v = 0;
        switch (c) {
        case scInteger: case scBlob: v = BytesToInt64(bytes); break;
        case scFloat: v = RoundedInt64(BytesToDouble(bytes)); break;
        case scText: v = TextAsInt64(BytesToString(bytes)); break;
        default: break;
        }
        Put(buffer, v);
        break;
    }
    case ftGuid: {
        TGUID v;
        if (c == scText)
            v = TextAsGUID(BytesToString(bytes)).value_or(TGUID());
        else if (c == scBlob)
            v = BytesToGUID(bytes);
        Put(buffer, v);
        break;
    }
    default:
        return TDLRecData::GetField(field, buffer);
    }
    return result;
}

// Turns the native value into the form the storage settings ask for and records the class of that
// form, so that GetField can read it back even after the settings change between text and number,
// or between GUID forms.
void TDLSQLiteRecData::SetField(const TField* field, const void* buffer)
{
    const int slot = Slot(field);
    // The record index is set through SetIndex only; a write through the field is ignored.
    if (SlotIsRecordIndex(slot))
        return;
    if (!buffer) {
        TDLRecData::SetField(field, nullptr);
        FStorageClass[std::size_t(slot)] = scNull;
        return;
    }
    const TSQLiteStorageSettings& settings = *SQLiteStorageSettings();
    switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
        TDateTime value;
        std::memcpy(&value, buffer, sizeof value);
        const TTimeType timeType = settings.TimeType.load();
        if (timeType == ttNumeric) {
            const QVariant n = DateTimeToNumeric(value, settings.NumTimeType.load());
            // The type of the returned variant, not the setting, decides between float and
            // integer, so the class always matches the bytes stored.
            if (n.metaType().id() == QMetaType::Double) {
                const double d = n.toDouble();
                StoreValue(field, PackedValue(&d, sizeof d), scFloat);
            } else {
                const std::int64_t i = n.toLongLong();
                StoreValue(field, PackedValue(&i, sizeof i), scInteger);
            }
            return;
        }
        QString text;
        // The choice between the two ISO forms concerns ftDateTime only; dates and times have one
        // text form each.
        switch (field->DataType()) {
        case ftDate: text = DateToISOStr(value); break;
        case ftTime: text = TimeToISOStr(value); break;
        default: text = timeType == ttTextISO8601 ? DateTimeToISO8601Str(value) : DateTimeToISOStr(value); break;
        }
        // Text is held as UTF-16, two bytes per unit, so a text of 10 characters is stored as 20
        // bytes.
        StoreValue(field, PackedValue(text.utf16(), 2 * text.size()), scText);
        return;
    }
    case ftGuid: {
        TGUID value;
        std::memcpy(&value, buffer, sizeof value);
        const TGuidType guidType = settings.GuidType.load();
        if (guidType == gtBlob) {
            const std::array<std::uint8_t, 16> bytes = value.Bytes();
            StoreValue(field, PackedValue(bytes.data(), 16), scBlob);
        } else {
            // The text form has 38 characters with its braces; gtText keeps the 36 between them.
            // TextAsGUID reads either form.
            QString text = GUIDToString(value);
            if (guidType == gtText)
                text = text.mid(1, 36);
            StoreValue(field, PackedValue(text.utf16(), 2 * text.size()), scText);
        }
        return;
    }
    case ftCurrency: {
        // Stored as the float SQLite keeps, so it reads back by its class.
        std::int64_t amount;
        // Undoes the scaling of GetField: an amount of 25000 is stored as 2.5.
        std::memcpy(&amount, buffer, sizeof amount);
        const double d = double(amount) / 10000.0;
        StoreValue(field, PackedValue(&d, sizeof d), scFloat);
        return;
    }
    default:
        FStorageClass[std::size_t(slot)] = DefaultStorageClass(field->DataType());
        TDLRecData::SetField(field, buffer);
        return;
    }
}

// A memo column may hold a number, whose raw bytes are not text. It is written out first, so an
// integer 42 gives the text "42" rather than its eight bytes.
QByteArray TDLSQLiteRecData::GetBlobData(const TField* field) const
{
    const TFieldType type = field->DataType();
    if (type != ftMemo && type != ftWideMemo)
        return TDLRecData::GetBlobData(field);
    const TSQLiteStorageClass c = ClassOf(Slot(field));
    switch (c) {
    case scInteger:
    case scFloat:
        return StringToBytes(StoredText(c, GetRawData(field)));
    case scNull:
        return QByteArray();
    default:
        return TDLRecData::GetBlobData(field);
    }
}

void TDLSQLiteRecData::SetBlobData(const TField* field, const QByteArray& value)
{
    TDLRecData::SetBlobData(field, value);
    const int slot = Slot(field);
    // The record index slot keeps its integer class.
    if (!SlotIsRecordIndex(slot))
        FStorageClass[std::size_t(slot)] = DefaultStorageClass(field->DataType());
}

// Text is kept as UTF-16 in the record; when an encoding is set, it is converted to that encoding
// on the way out, and SetNativeData decodes it on the way in. Other classes pass unchanged.
QByteArray TDLSQLiteRecData::GetNativeData(const TField* field) const
{
    QByteArray bytes = TDLRecData::GetNativeData(field);
    if (FEncoding && ClassOf(Slot(field)) == scText) {
        QStringEncoder encode(*FEncoding);
        bytes = encode(BytesToString(bytes));
    }
    return bytes;
}

void TDLSQLiteRecData::SetNativeData(const TField* field, const QByteArray& value)
{
    const int slot = Slot(field);
    // A null slot has no class to interpret the bytes by, so it takes the type's default before
    // the text test below reads it. An empty value leaves the slot's class at null.
    if (ClassOf(slot) == scNull && !value.isEmpty())
        FStorageClass[std::size_t(slot)] = DefaultStorageClass(field->DataType());
    if (FEncoding && ClassOf(slot) == scText) {
        QStringDecoder decode(*FEncoding);
        TDLRecData::SetNativeData(field, StringToBytes(decode(value)));
        return;
    }
    TDLRecData::SetNativeData(field, value);
}

// Gives the value as it is stored, whatever the field's type: a text in an integer field comes
// back as text. Null and unrecorded classes give an invalid QVariant.
QVariant TDLSQLiteRecData::GetActualValue(const TField* field) const
{
    const int slot = Slot(field);
    const QByteArray bytes = SlotValue(slot);
    switch (ClassOf(slot)) {
    case scInteger: return QVariant::fromValue<qint64>(BytesToInt64(bytes));
    case scFloat: return BytesToDouble(bytes);
    case scText: return BytesToString(bytes);
    case scBlob: return bytes;
    default: return QVariant();
    }
}

// Tells whether the stored class is a poor fit for the field's type, so that GetField may show
// something other than what is stored. Null is not suspicious.
bool TDLSQLiteRecData::IsSuspicious(const TField* field) const
{
    const int slot = Slot(field);
    if (!GetHasData(field))
        return false;
    const TSQLiteStorageClass c = ClassOf(slot);
    switch (field->DataType()) {
    case ftString: case ftMemo: case ftWideString: case ftWideMemo:
        return c == scInteger || c == scFloat || c == scBlob;
    case ftBoolean: {
        // Text is accepted when it reads as a boolean; an integer passes whatever its value.
        if (c == scText) {
            bool v = false;
            return !TryTextToBoolean(BytesToString(SlotValue(slot)), v);
        }
        return c == scFloat || c == scBlob;
    }
    case ftFloat: case ftCurrency:
        // Integers are normal in a float field unless too large for a double to hold exactly;
        // 9007199254740993, which is 2^53 + 1, is one that it cannot.
        return (c == scInteger && !IsSafeInteger(BytesToInt64(SlotValue(slot)))) || c == scText || c == scBlob;
    case ftDate: case ftTime: case ftDateTime:
        // a text that reads as day 0 ("1899-12-30") is a date all the same
        return (c == scText && !TextAsDateTime(BytesToString(SlotValue(slot)))) || c == scBlob;
    case ftBlob: case ftGraphic:
        return c == scInteger || c == scFloat || c == scText;
    case ftLargeint:
        return c == scFloat || c == scText || c == scBlob;
    case ftGuid:
        // A blob passes without a look at its length; text passes only if it parses as a GUID.
        return c == scInteger || c == scFloat || (c == scText && !TextAsGUID(BytesToString(SlotValue(slot))));
    default:
        return false;
    }
}
