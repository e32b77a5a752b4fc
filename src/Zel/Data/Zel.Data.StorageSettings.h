#pragma once
// The storage conventions for values SQLite has no fixed form for (dates and
// times, GUIDs, booleans): one process-wide record, written field by field on
// the main thread by the main view model and read at the moment of use by
// every place that converts stored values, on any thread. The enumerations
// are atomic; the two texts are replaced and read as whole values under a
// lock, so a reader sees either the old or the new value of each field.

#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <mutex>

// Published as options of the main view model, so the meta-object system
// knows their member names; the members are lifted into the global namespace.
namespace ZelDataStorageSettings {
Q_NAMESPACE

enum TTimeType : std::uint8_t { ttTextISO8601, ttText, ttNumeric };
Q_ENUM_NS(TTimeType)

enum TNumTimeType : std::uint8_t {
    ntJulianDay,
    ntUnixTimeSec,
    ntUnixTimeMilliSec,
    ntUnixTimeMicroSec,
    ntBorland,
    ntMicrosoftTicks,
};
Q_ENUM_NS(TNumTimeType)

enum TGuidType : std::uint8_t { gtBlob, gtText, gtTextWithBraces };
Q_ENUM_NS(TGuidType)

} // namespace ZelDataStorageSettings

using ZelDataStorageSettings::TTimeType;
using ZelDataStorageSettings::TNumTimeType;
using ZelDataStorageSettings::TGuidType;
using enum ZelDataStorageSettings::TTimeType;
using enum ZelDataStorageSettings::TNumTimeType;
using enum ZelDataStorageSettings::TGuidType;

// A text field that is replaced and read as a whole under its own lock;
// assignment and conversion keep the field syntax of a plain record.
class TLockedString
{
public:
    explicit TLockedString(const QString& value) : FValue(value) {}
    TLockedString(const TLockedString&) = delete;
    TLockedString& operator=(const TLockedString&) = delete;

    TLockedString& operator=(const QString& value);
    operator QString() const { return Get(); }
    QString Get() const;

private:
    mutable std::mutex FLock;   // guards the swap and the copy, nothing else
    QString FValue;
};

struct TSQLiteStorageSettings
{
    std::atomic<TNumTimeType> NumTimeType{ntJulianDay};
    std::atomic<TTimeType> TimeType{ttText};
    std::atomic<TGuidType> GuidType{gtBlob};
    TLockedString BooleanTrueValues{QStringLiteral("1;true;t")};
    TLockedString BooleanFalseValues{QStringLiteral("0;false;f")};
};

// The one instance, with the defaults until the main view model sets it.
TSQLiteStorageSettings* SQLiteStorageSettings();

// Value is set to false first. The trimmed text is looked up among the true
// texts, then the false texts; an empty text or one in neither list gives false.
bool TryTextToBoolean(const QString& text, bool& value);

// True when text equals one of the ";"-separated items of list, ignoring
// letter case. Items are not trimmed; an empty item matches the empty text.
bool TextInValueList(const QString& list, const QString& text);

// True within -2^53 .. 2^53, where a double holds the integer exactly.
bool IsSafeInteger(std::int64_t value);
