#pragma once
// Date-time values and their stored forms: the numeric kinds (Julian day,
// Unix seconds, milliseconds and microseconds, days since 30 December 1899,
// .NET ticks), the fixed ISO text forms written whatever the user's locale,
// and the tolerant reader of ISO 8601 text found in databases, files and the
// clipboard. Rounding to a whole number is to the nearest, halves to even.
// Re-entrant, any thread.

#include "Zel.Data.DB.h"
#include "Zel.Data.FieldTypes.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <cstdint>
#include <optional>

constexpr double kJulianDayOfDayZero = 2415018.5;            // 30 December 1899 00:00
constexpr double kUnixEpochDay = 25569.0;                    // 1 January 1970 00:00
constexpr std::int64_t kTicksOfDayZero = 599264352000000000; // .NET ticks of day 0
constexpr std::int64_t kTicksPerDay = 864000000000;
constexpr double kOneMillisecond = 1.0 / 86400000.0;
constexpr double kOneMicrosecond = 1.0 / 86400000000.0;

// Nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

TDateTime DateTimeToJulianDay(TDateTime value);
TDateTime JulianDayToDateTime(double value);
// Raise EIntOverflow when the ticks leave the 64-bit range.
TDateTime MicrosoftTicksToDateTime(std::int64_t ticks);
std::int64_t DateTimeToMicrosoftTicks(TDateTime value);

// A number stored as REAL: the Unix kinds are rounded to whole seconds.
TDateTime NumericToDateTime(double value, TNumTimeType kind);
// A number stored as INTEGER: sub-second parts of the Unix kinds survive.
TDateTime Int64ToDateTime(std::int64_t value, TNumTimeType kind);
// The number to store for a kind: a double for the Julian and 1899 day
// counts, a 64-bit integer for the others (the Unix kinds in whole seconds,
// scaled to milliseconds or microseconds).
QVariant DateTimeToNumeric(TDateTime value, TNumTimeType kind);

// "yyyy-mm-dd", "hh:nn:ss.zzz", "yyyy-mm-dd hh:nn:ss.zzz" and the same with
// the letter T; the value is first rounded to the millisecond. Empty for a
// value that is no date (not finite, or beyond the calendar).
QString DateToISOStr(TDateTime value);
QString TimeToISOStr(TDateTime value);
QString DateTimeToISOStr(TDateTime value);
QString DateTimeToISO8601Str(TDateTime value);

// Reads a stored text: a plain number (C notation) by the numeric kind, else
// the ISO 8601 forms (date, date and time, time alone; a zone offset is
// dropped and the clock time kept). None when the text is no date-time, so a
// failure is never mistaken for 30 December 1899 00:00.
std::optional<TDateTime> TextToDateTime(QStringView text, TNumTimeType kind);
// The same for callers that store 0 (30 December 1899 00:00) on failure.
TDateTime TextToDateTimeOrZero(QStringView text, TNumTimeType kind);

// A number in C notation (sign, digits, one ".", exponent), whatever the
// user's locale; none for anything else, also for blanks around it.
std::optional<double> TextToFloatC(QStringView text);

// ---------------------------------------------------------------- fields

// The date, time and date-time fields of every dataset of the system. Their
// text is the fixed ISO form ("yyyy-mm-dd", "hh:nn:ss.zzz",
// "yyyy-mm-dd hh:nn:ss.zzz"); a text given to them is read by the tolerant
// ISO 8601 reader with the stored numeric kind of the storage settings. A
// text that is no date raises EConvertError and stores nothing. The display
// and edit texts stay those of the base date-time field.

class TDLDateTimeField : public TDateTimeField
{
public:
    QString AsString() const override;
    void SetAsString(const QString& value) override;
};

class TDLDateField : public TDLDateTimeField
{
public:
    TDLDateField();
};

class TDLTimeField : public TDLDateTimeField
{
public:
    TDLTimeField();
};
