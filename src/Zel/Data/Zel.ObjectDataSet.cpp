/*
 * Turns the published properties of an item class into dataset fields and copies values between
 * objects and records in both directions. Opening loads one record per item in list order and then
 * numbers them, so a record's index is also its item's index, which editing, deleting and
 * refreshing rely on. FieldMaps pairs fields with properties, and ObjectToRecord and
 * RecordToObject both walk that pairing. Posting writes the object first, reads it back, and only
 * then lets TDLDataSet store the record.
 */
#include "Zel.ObjectDataSet.h"

#include "Zel.ObjectDataSet.Data.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QMetaEnum>
#include <QtCore/QTime>

#include <cmath>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

enum TMapKind : std::uint8_t {
    mkNone,   // no field ("RecNo", single-precision numbers)
    mkInteger,
    mkLargeInt,
    mkBoolean,
    mkFloat,
    mkDate,
    mkTime,
    mkDateTime,
    mkChar,
    mkString,
    mkEnumeration,
    mkSet,
    mkObject,
    mkUnsupported,
};

// Enumerations, flags and object pointers are settled before the switch because no case lists
// their type ids. UInt goes to mkLargeInt since 4294967295 does not fit a 32-bit integer field,
// while the largest UShort, 65535, does.
TMapKind MapKindOf(const QMetaProperty& p)
{
    const QMetaType t = p.metaType();
    if (t.id() == QMetaType::Bool)
        return mkBoolean;
    if (p.isEnumType())
        return p.isFlagType() ? mkSet : mkEnumeration;
    if (t.flags() & QMetaType::PointerToQObject)
        return mkObject;
    switch (t.id()) {
    case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort: case QMetaType::SChar:
    case QMetaType::UChar:
        return mkInteger;
    case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long:
    case QMetaType::ULong:
        return mkLargeInt;
    case QMetaType::Double:
        return mkFloat;
    case QMetaType::Float:
        return mkNone;
    case QMetaType::QDate:
        return mkDate;
    case QMetaType::QTime:
        return mkTime;
    case QMetaType::QDateTime:
        return mkDateTime;
    case QMetaType::QChar: case QMetaType::Char: case QMetaType::Char16:
        return mkChar;
    case QMetaType::QString:
        return mkString;
    default:
        return IsJSONTextType(t) ? mkString : mkUnsupported;
    }
}

[[noreturn]] void RaiseUnsupported(const QMetaProperty& p)
{
    throw Exception(LoadResString(u"TDLObjectDataSet: Unsupported property type "_s) + QString::fromLatin1(p.name())
                    + u": "_s + TypeKindName(p));
}

// TDateTime counts days from 30 December 1899, the time as the fraction.
const QDate kDateTimeEpoch(1899, 12, 30);
constexpr double kMSecsPerDay = 86400000.0;

TDateTime ToDateTime(const QDate& d)
{
    return d.isValid() ? double(kDateTimeEpoch.daysTo(d)) : 0.0;
}
// The part of the day gone by: 18:00 is 64800000 of 86400000 milliseconds, or 0.75.
TDateTime ToDateTime(const QTime& t)
{
    return t.isValid() ? t.msecsSinceStartOfDay() / kMSecsPerDay : 0.0;
}
// Rounding down, not towards zero, keeps the split right before the epoch: -0.25 is day -1, 29
// December 1899, and TimeOf gives the remaining 0.75 as 18:00.
QDate DateOf(TDateTime v)
{
    return kDateTimeEpoch.addDays(qint64(std::floor(v)));
}
QTime TimeOf(TDateTime v)
{
    const double fraction = v - std::floor(v);
    // A fraction that rounds up to 86400000 wraps to 0, because a QTime made from that number
    // would be invalid.
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * kMSecsPerDay)) % 86400000);
}

} // namespace

// One field with the property of the same name. Property stays invalid and Kind stays mkNone for a
// field the class has no property for.
struct TBaseObjectDataSet::TFieldMap
{
    TField* Field = nullptr;
    QMetaProperty Property;
    TMapKind Kind = mkNone;
};

TBaseObjectDataSet::TBaseObjectDataSet(QObject* owner) : TDLDataSet(owner)
{
}

TBaseObjectDataSet::~TBaseObjectDataSet() = default;

void TBaseObjectDataSet::SetMaxStringSize(int Value)
{
    if (Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), this);
    if (FMaxStringSize == Value)
        return;
    FMaxStringSize = Value;
    // Text fields take their type and size from this value, and InternalInitFieldDefs keeps
    // definitions it finds, so the old ones must go.
    FieldDefs().Clear();
}

std::unique_ptr<TDLDataSetData> TBaseObjectDataSet::CreateDataSetData()
{
    return std::make_unique<TDLObjectDataSetData>(this);
}

void TBaseObjectDataSet::InternalInitFieldDefs()
{
    const TClass cls = GetItemClass();
    if (!cls)
        throw Exception(LoadResString(u"Unassigned object class"_s));
    TDLDataSet::InternalInitFieldDefs();
    if (FieldDefs().Count() > 0)
        return;
    // A size of 50 gives ftWideString fields of 50; a size of 0 gives ftWideMemo fields.
    const auto textType = [this] { return FMaxStringSize != 0 ? ftWideString : ftWideMemo; };
    const int textSize = FMaxStringSize;
    try {
        if (FShowRecNo)
            FieldDefs().Add(u"RecNo"_s, ftInteger);
        for (const QMetaProperty& p : PublishedProperties(cls)) {
            const QString name = QString::fromLatin1(p.name());
            switch (MapKindOf(p)) {
            case mkInteger: FieldDefs().Add(name, ftInteger); break;
            case mkLargeInt: FieldDefs().Add(name, ftLargeint); break;
            case mkBoolean: FieldDefs().Add(name, ftBoolean); break;
            case mkFloat: FieldDefs().Add(name, ftFloat); break;
            case mkDate: FieldDefs().Add(name, ftDate); break;
            case mkTime: FieldDefs().Add(name, ftTime); break;
            case mkDateTime: FieldDefs().Add(name, ftDateTime); break;
            case mkChar: FieldDefs().Add(name, ftWideString, 1); break;
            case mkString: case mkEnumeration: case mkSet: case mkObject:
                FieldDefs().Add(name, textType(), textType() == ftWideString ? textSize : 0);
                break;
            case mkNone: break;
            case mkUnsupported: RaiseUnsupported(p);
            }
        }
    } catch (...) {
        // A partly filled set would pass the Count test on the next call and be taken as complete.
        FieldDefs().Clear();
        throw;
    }
}

// Builds the pairing on first use after FMapsValid was cleared and returns the kept one later. An
// unsupported property throws before the flag is set, so the next call starts again. The entries
// hold TField pointers, so the flag must be cleared before the map is used with new fields.
const std::vector<TBaseObjectDataSet::TFieldMap>& TBaseObjectDataSet::FieldMaps()
{
    if (FMapsValid)
        return FMaps;
    FMaps.clear();
    const TClass cls = GetItemClass();
    for (int i = 0; i < FieldCount(); ++i) {
        TFieldMap m;
        m.Field = Fields()[i];
        if (cls)
            m.Property = FindPublishedProperty(cls, m.Field->FieldName());
        if (m.Property.isValid()) {
            m.Kind = MapKindOf(m.Property);
            if (m.Kind == mkUnsupported)
                RaiseUnsupported(m.Property);
        }
        FMaps.push_back(m);
    }
    FMapsValid = true;
    return FMaps;
}

// Reads each mapped property into the record. Fields of kind mkNone are not touched, so a number
// put in RecNo survives a reread of the object.
void TBaseObjectDataSet::ObjectToRecord(TDLRecData* Record, const QObject* Obj)
{
    for (const TFieldMap& m : FieldMaps()) {
        if (m.Kind == mkNone)
            continue;
        const QVariant v = m.Property.read(Obj);
        switch (m.Kind) {
        case mkInteger: {
            const std::int32_t n = v.toInt();
            Record->SetField(m.Field, &n);
            break;
        }
        case mkLargeInt: {
            const std::int64_t n = v.toLongLong();
            Record->SetField(m.Field, &n);
            break;
        }
        case mkBoolean: {
            const std::uint8_t b = v.toBool() ? 1 : 0;
            Record->SetField(m.Field, &b);
            break;
        }
        case mkFloat: {
            const double d = v.toDouble();
            Record->SetField(m.Field, &d);
            break;
        }
        case mkDate: case mkTime: case mkDateTime: {
            TDateTime d = 0;
            if (m.Kind == mkDate)
                d = ToDateTime(v.toDate());
            else if (m.Kind == mkTime)
                d = ToDateTime(v.toTime());
            else {
                const QDateTime dt = v.toDateTime();
                // An invalid date-time is passed as a null pointer, not as a number; 0 would stand
                // for midnight of 30 December 1899.
                if (!dt.isValid()) {
                    Record->SetField(m.Field, nullptr);
                    break;
                }
                d = ToDateTime(dt.date()) + ToDateTime(dt.time());
            }
            Record->SetField(m.Field, &d);
            break;
        }
        case mkChar: case mkString: case mkEnumeration: case mkSet: case mkObject: {
            QString text;
            if (m.Kind == mkEnumeration) {
                const QMetaEnum e = m.Property.enumerator();
                // valueToKey returns nullptr for a value without a key; the text is then empty,
                // and RecordToObject leaves the property alone.
                text = QString::fromLatin1(e.valueToKey(v.toInt()));
            } else if (m.Kind == mkSet) {
                text = SetToText(m.Property.enumerator(), v.toInt());
            } else if (m.Kind == mkObject) {
                text = ObjectToJSONString(v.value<QObject*>());
            } else if (m.Kind == mkChar) {
                const QChar c = v.toChar();
                text = c.isNull() ? QString() : QString(c);
            } else {
                text = v.toString();
            }
            Record->SetField(m.Field, text.utf16());
            break;
        }
        case mkNone: case mkUnsupported:
            break;
        }
    }
}

// Writes the record's values to the object in field order, skipping read-only properties. A number
// without data becomes 0, a boolean false, a text empty and a date or time invalid, but an
// enumeration keeps the object's value.
void TBaseObjectDataSet::RecordToObject(const TDLRecData* Record, QObject* Obj)
{
    for (const TFieldMap& m : FieldMaps()) {
        if (m.Kind == mkNone || !m.Property.isWritable())
            continue;
        const bool hasData = Record->GetHasData(m.Field);
        QVariant value;
        switch (m.Kind) {
        case mkInteger: {
            std::int32_t n = 0;
            if (hasData)
                Record->GetField(m.Field, &n);
            value = n;
            break;
        }
        case mkLargeInt: {
            std::int64_t n = 0;
            if (hasData)
                Record->GetField(m.Field, &n);
            value = qlonglong(n);
            break;
        }
        case mkBoolean:
            value = hasData && Record->GetAsBoolean(m.Field);
            break;
        case mkFloat: {
            double d = 0;
            if (hasData)
                Record->GetField(m.Field, &d);
            value = d;
            break;
        }
        case mkDate: case mkTime: case mkDateTime: {
            double d = 0;
            if (hasData)
                Record->GetField(m.Field, &d);
            if (m.Kind == mkDate)
                value = hasData ? DateOf(d) : QDate();
            else if (m.Kind == mkTime)
                value = hasData ? TimeOf(d) : QTime();
            else
                value = hasData ? QDateTime(DateOf(d), TimeOf(d)) : QDateTime();
            break;
        }
        case mkChar: {
            const QString text = hasData ? Record->GetAsString(m.Field) : QString();
            value = text.isEmpty() ? QChar() : text.at(0);
            break;
        }
        case mkString:
            value = hasData ? Record->GetAsString(m.Field) : QString();
            break;
        case mkEnumeration: {
            const QString text = hasData ? Record->GetAsString(m.Field) : QString();
            if (text.isEmpty())
                continue;
            bool ok = false;
            // An unknown name makes keyToValue return -1, so ok is tested to keep that number out
            // of the property.
            const int n = m.Property.enumerator().keyToValue(text.toLatin1().constData(), &ok);
            if (!ok)
                throw EPropertyConvertError(LoadResString(u"Invalid property element: %s"_s, {text}));
            value = n;
            break;
        }
        case mkSet:
            value = TextToSet(m.Property.enumerator(), hasData ? Record->GetAsString(m.Field) : QString());
            break;
        case mkObject:
            // The nested object is filled in place and the pointer property itself is not written;
            // without a nested object the text is ignored.
            if (auto* nested = m.Property.read(Obj).value<QObject*>())
                JSONStringToObject(hasData ? Record->GetAsString(m.Field) : QString(), nested);
            continue;
        case mkNone: case mkUnsupported:
            continue;
        }
        // The cases above produce a few wide types; a Short or an enumeration property needs its
        // own type before the write.
        if (m.Property.metaType() != value.metaType())
            value.convert(m.Property.metaType());
        m.Property.write(Obj, value);
    }
}

void TBaseObjectDataSet::InternalOpen()
{
    FMapsValid = false;
    TDLDataSet::InternalOpen();
    LoadRecords();
    NumberRecords();
}

void TBaseObjectDataSet::LoadRecords()
{
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TDLRecData> record = NewRecData();
        ObjectToRecord(record.get(), GetItem(i));
        record->ClearModifiedFlag();
        FRecs->Append(record);
    }
}

void TBaseObjectDataSet::NumberRecords()
{
    for (int i = 0; i < FRecs->Count(); ++i)
        NumberRecord(FRecs->GetItems(i), i + 1);
}

void TBaseObjectDataSet::NumberRecord(TDLRecData* Record, int RecNo)
{
    if (!FShowRecNo)
        return;
    if (TField* recNo = FindField(u"RecNo"_s)) {
        const std::int32_t n = RecNo;
        Record->SetField(recNo, &n);
    }
}

void TBaseObjectDataSet::InternalEdit()
{
    TDLDataSet::InternalEdit();
    // Remembered as an object, since its index may change while the record is edited. It is
    // nullptr when the cursor is outside the list.
    FEditingObject = (FCurRec >= 0 && FCurRec < GetItemCount()) ? GetItem(FCurRec) : nullptr;
}

void TBaseObjectDataSet::InternalInsert()
{
    TDLDataSet::InternalInsert();
    // A throwaway instance supplies the class's default values for the new row; InternalPost makes
    // the one that is kept.
    std::unique_ptr<QObject> fresh = CreateInstance(GetItemClass());
    ObjectToRecord(ActiveBuffer(), fresh.get());
}

// Brings the edit into the object and the list before the base stores the record, so an exception
// on the way keeps the base post from running. ObjectToRecord follows RecordToObject so that the
// record shows what the setters made of the values.
void TBaseObjectDataSet::InternalPost()
{
    CheckEditState();
    TDLRecData* active = GetActiveRecData();
    if (State() == dsEdit) {
        QObject* obj = nullptr;
        // IndexOfObject compares addresses only, so an object destroyed during the edit is not
        // read here.
        if (FEditingObject && IndexOfObject(FEditingObject) >= 0)
            obj = FEditingObject;
        else if (FCurRec >= 0 && FCurRec < GetItemCount())
            obj = GetItem(FCurRec);
        if (obj) {
            RecordToObject(active, obj);
            ObjectToRecord(active, obj);
        }
    } else {
        std::unique_ptr<QObject> obj = CreateInstance(GetItemClass());
        RecordToObject(active, obj.get());
        ObjectToRecord(active, obj.get());
        const bool appended = active->BookmarkFlag() == bfEOF;
        // The store inserts before the cursor as TDLDataSet does; the list follows it.
        const int at = FCurRec < 1 ? 0 : FCurRec;
        // With FCurRec 2 of five rows the object goes in at index 2, before the third item; a row
        // appended at the end, or one without a cursor, goes to AddItem. Calling release() gives
        // up ownership here.
        if (!appended && FCurRec >= 0 && GetItemCount() >= at)
            InsertItem(at, obj.release());
        else
            AddItem(obj.release());
    }
    TDLDataSet::InternalPost();
}

void TBaseObjectDataSet::InternalDelete()
{
    // The object goes first, while FCurRec still names the row that the base then deletes.
    if (FCurRec >= 0 && FCurRec < GetItemCount())
        DeleteItem(FCurRec);
    TDLDataSet::InternalDelete();
}

int TBaseObjectDataSet::IndexOfObject(const QObject* Obj)
{
    // Positions are remembered; a remembered one is trusted only while the
    // object still stands there, otherwise they are all taken again.
    const auto it = FPositions.constFind(Obj);
    const int count = GetItemCount();
    if (it != FPositions.constEnd() && it.value() < count && GetItem(it.value()) == Obj)
        return it.value();
    // The scan runs backwards so that the first of several equal entries wins: in A, B, A the
    // object A gets 0. An object not in the list gives -1 after a full scan.
    FPositions.clear();
    int found = -1;
    for (int i = count - 1; i >= 0; --i) {
        const QObject* item = GetItem(i);
        FPositions.insert(item, i);
        if (item == Obj)
            found = i;
    }
    return found;
}

void TBaseObjectDataSet::ReloadItems()
{
    if (!Active())
        return;
    Cancel();
    RefreshRecords();
}

void TBaseObjectDataSet::RefreshRecords()
{
    if (!Active())
        return;
    const int recNo = RecNo();
    Refresh();
    // The position is restored by number, not by object. If record 5 was current and only 3
    // remain, the cursor stays where Refresh left it.
    if (recNo >= 1 && recNo <= RecordCount())
        SetRecNo(recNo);
}

void TBaseObjectDataSet::RefreshItem(QObject* Obj)
{
    if (!Active() || !FRecs)
        return;
    const int index = IndexOfObject(Obj);
    // The list may hold an item that has no record yet, as after an addition still waiting to be
    // read.
    if (index < 0 || index >= FRecs->Count())
        return;
    TDLRecData* stored = FRecs->GetItems(index);
    ObjectToRecord(stored, Obj);
    stored->ClearModifiedFlag();
    // The current record's buffer is a copy of the stored one: read it
    // again; any other row is read by the controls when told.
    if (State() == dsBrowse && index == FCurRec)
        Resync();
    DataEvent(deRecordChange, {nullptr, index});
}

// Copies the active record to a new object that the caller owns and that is not put in the list.
// With no active record it keeps the class's defaults.
std::unique_ptr<QObject> TBaseObjectDataSet::ActiveRecordToObject()
{
    std::unique_ptr<QObject> obj = CreateInstance(GetItemClass());
    if (TDLRecData* active = GetActiveRecData())
        RecordToObject(active, obj.get());
    return obj;
}

void TBaseObjectDataSet::RecreateFields()
{
    if (Active())
        throw EDatabaseError(LoadResString(u"Cannot perform this operation on an open dataset"_s), this);
    // InternalInitFieldDefs fills only an empty set, so the definitions are cleared before it.
    // CreateFields then works from the new ones, and the map is dropped because it points at the
    // former fields.
    ClearFields();
    FieldDefs().Clear();
    InternalInitFieldDefs();
    CreateFields();
    FMapsValid = false;
}

// Read-only properties are left out, as RecordToObject does not touch them either.
QStringList TBaseObjectDataSet::GetObjectFieldNames() const
{
    QStringList names;
    if (const TClass cls = GetItemClass())
        for (const QMetaProperty& p : PublishedProperties(cls))
            if (MapKindOf(p) == mkObject && p.isWritable())
                names.append(QString::fromLatin1(p.name()));
    return names;
}

void ApplyColumnAttributes(TBaseObjectDataSet* DataSet, const IObjectEditorContextPtr& Context)
{
    if (!DataSet || !DataSet->ItemClass())
        return;
    std::unique_ptr<TObjectViewModel> viewModel = ObjectEditor()->CreateViewModel(DataSet->ItemClass(), Context);
    if (!viewModel)
        return;
    // An undeclared item class is described by its published properties, as
    // the object editor describes it.
    if (viewModel->Properties().IsEmpty() && viewModel->SourceClass() == &QObject::staticMetaObject) {
        for (const QMetaProperty& p : PublishedProperties(DataSet->ItemClass())) {
            std::unique_ptr<TProperty> entry = TObjectEditor::CreatePropertyFor(p);
            viewModel->Properties().Add(entry.release());
        }
    }
    // Throws on an open dataset. It comes before the loop because it replaces the fields whose
    // labels and visibility are set there.
    DataSet->RecreateFields();
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
        TField* field = DataSet->Fields()[i];
        const TProperty* entry = viewModel->GetPropertyByName(field->FieldName());
        // A field the view model does not know is hidden, which takes in RecNo unless an entry has
        // that name.
        if (!entry) {
            field->SetVisible(false);
            continue;
        }
        const QString title = entry->GetValue(ZelAttributeKeys::ColumnTitle);
        if (!title.isEmpty())
            field->SetDisplayLabel(title);
        field->SetVisible(entry->IsNotFalse(ZelAttributeKeys::ColumnVisible));
    }
}
