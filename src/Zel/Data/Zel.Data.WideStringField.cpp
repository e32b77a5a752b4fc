/*
 * Makes two string field classes the defaults for ftString and ftWideString and gives both the
 * same rules for reading and writing text. A read asks the active record of a TDLDataSet and falls
 * back to the platform field when there is none. A write goes through the platform setter first
 * and then marks an empty text as data.
 */
#include "Zel.Data.WideStringField.h"

#include "Zel.DataSet.h"
#include "Zel.System.Initialization.h"

#include <algorithm>

namespace {

void RegisterFieldClasses()
{
    SetDefaultFieldClass(ftString, &MakeField<TDLStringField>);
    SetDefaultFieldClass(ftWideString, &MakeField<TDLWideStringField>);
}

const TUnitRegistration unitReg("Zel.Data.WideStringField", uoRegistrations, &RegisterFieldClasses);

// The active record of the field's dataset when that is a TDLDataSet.
TDLRecData* ActiveRecordOf(const TField* field)
{
    const auto* ds = qobject_cast<const TDLDataSet*>(field->DataSet());
    return ds ? ds->GetActiveRecData() : nullptr;
}

struct TTextRead
{
    bool HasData;
    QString Text;
};

template <class Platform>
TTextRead ReadText(const Platform* field)
{
    if (const TDLRecData* record = ActiveRecordOf(field)) {
        if (!record->GetHasData(field))
            return {false, QString()};
        return {true, record->GetAsString(field)};
    }
    // The qualified calls skip virtual dispatch; a plain AsString() would come back to the
    // override that called this template.
    if (field->Platform::IsNull())
        return {false, QString()};
    return {true, field->Platform::AsString()};
}

int GrownDataSize(const TField* field, int platformSize)
{
    // With a platform size of 22 and 40 stored bytes this gives 42; the two extra bytes are one
    // more UTF-16 unit.
    if (const TDLRecData* record = ActiveRecordOf(field))
        return int(std::max<qsizetype>(platformSize, record->GetRawData(field).size())) + 2;
    return platformSize;
}

// Has to run after the platform setter, so that the flag set here is the last word.
void KeepEmptyNotNull(TField* field, bool emptyNow)
{
    if (!emptyNow)
        return;
    if (TDLRecData* record = ActiveRecordOf(field))
        record->SetHasData(field, true);
}

} // namespace

QString TDLStringField::AsString() const
{
    return ReadText<TStringField>(this).Text;
}

QVariant TDLStringField::AsVariant() const
{
    const TTextRead r = ReadText<TStringField>(this);
    return r.HasData ? QVariant(r.Text) : QVariant();
}

int TDLStringField::DataSize() const
{
    return GrownDataSize(this, TStringField::DataSize());
}

void TDLStringField::SetAsString(const QString& value)
{
    TStringField::SetAsString(value);
    KeepEmptyNotNull(this, value.isEmpty());
}

QString TDLWideStringField::AsString() const
{
    return ReadText<TWideStringField>(this).Text;
}

QVariant TDLWideStringField::AsVariant() const
{
    const TTextRead r = ReadText<TWideStringField>(this);
    return r.HasData ? QVariant(r.Text) : QVariant();
}

int TDLWideStringField::DataSize() const
{
    return GrownDataSize(this, TWideStringField::DataSize());
}

void TDLWideStringField::SetAsString(const QString& value)
{
    // With Size 5 "abcdefg" is stored as "abcde"; emptiness is then judged by the text read back,
    // not by the argument.
    TWideStringField::SetAsString(Size() != 0 ? value.left(Size()) : value);
    KeepEmptyNotNull(this, AsString().isEmpty());
}
