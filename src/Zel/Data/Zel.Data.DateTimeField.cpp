/*
 * Gives date, time and date-time fields fixed ISO text and reads text back through TextToDateTime.
 * The namespace-scope unitReg passes on the function that registers the field classes, and the
 * DataType set by the subclass constructors selects the text form in AsString.
 */
#include "Zel.Data.DateTimeField.h"

#include "Zel.Data.DateTime.h"
#include "Zel.SQLite3.DataTypes.Storage.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

namespace {

void RegisterFieldClasses()
{
    SetDefaultFieldClass(ftDateTime, &MakeField<TDLDateTimeField>);
    SetDefaultFieldClass(ftDate, &MakeField<TDLDateField>);
    SetDefaultFieldClass(ftTime, &MakeField<TDLTimeField>);
}

const TUnitRegistration unitReg("Zel.Data.DateTimeField", uoRegistrations, &RegisterFieldClasses);

} // namespace

QString TDLDateTimeField::AsString() const
{
    if (IsNull())
        return QString();
    const TDateTime value = AsDateTime();
    switch (DataType()) {
    case ftDate:
        return DateToISOStr(value);
    case ftTime:
        return TimeToISOStr(value);
    default:
        return DateTimeToISOStr(value);
    }
}

void TDLDateTimeField::SetAsString(const QString& value)
{
    // Empty text means null, so it never reaches the parser, which would give no value for it.
    if (value.isEmpty()) {
        Clear();
        return;
    }
    // Checked before SetAsDateTime, so the throw leaves the field unchanged.
    const auto parsed = TextToDateTime(value, SQLiteStorageSettings()->NumTimeType.load());
    // A text that is no date is an error, never 30 December 1899.
    if (!parsed)
        throw EConvertError(u"'%1' is not a valid date and time"_s.arg(value));
    SetAsDateTime(*parsed);
}

TDLDateField::TDLDateField()
{
    SetDataType(ftDate);
}

TDLTimeField::TDLTimeField()
{
    SetDataType(ftTime);
}
