/*
 * Converts date-time values, doubles that count days from 30 December 1899, to and from stored
 * numbers and ISO text, and gives the date and time fields their text. Before day zero the whole
 * part is negative while the size of the fraction is still the time of day; SplitDateTime and
 * ComposeDateTime keep this rule on the two sides. TextToDateTime tries a plain number first, then
 * the ISO forms, and turns an EIntOverflow of the number conversions into an empty result. The ISO
 * writers share SplitDateTime, so they round alike.
 */
#include "Zel.Data.DateTime.h"

#include "Zel.Data.StorageSettings.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <QtCore/QDate>

#include <charconv>
#include <cmath>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Calendar date of value 0.0; SplitDateTime adds days to it and ParseDateTimeText counts days from
// it.
const QDate kDayZero(1899, 12, 30);
constexpr std::int64_t kMSecsPerDay = 86400000;

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Rounded and checked: a value outside the 64-bit range (or NaN) overflows.
std::int64_t RoundToInt64(double value)
{
    // NaN makes both comparisons below false, so the negated test sends it to the throw as well.
    const double r = RoundHalfEven(value);
    // 2^63 is exact as a double; every double below it converts safely.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EIntOverflow();
    return std::int64_t(r);
}

// Half a day after the epoch, 43200 seconds, gives 25569.5.
TDateTime UnixSecondsToDateTime(std::int64_t seconds)
{
    return kUnixEpochDay + double(seconds) / 86400.0;
}

struct TParts
{
    QDate Date;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Calendar day and time of day, rounded to the millisecond first; a time
// that rounds up to 24:00 moves to the next calendar day.
std::optional<TParts> SplitDateTime(TDateTime value)
{
    // The limit keeps the conversion of the day count to an integer well inside its range; isValid
    // below then rejects days the calendar cannot hold.
    if (!std::isfinite(value) || std::abs(value) > 1e9)
        return std::nullopt;
    // trunc goes toward zero and the fraction loses its sign, so -1.25 splits into day -1 and
    // 0.25, which is 29 December 1899 06:00.
    const double days = std::trunc(value);
    std::int64_t ms = std::int64_t(RoundHalfEven(std::abs(value - days) * double(kMSecsPerDay)));
    std::int64_t day = std::int64_t(days);
    // 2.999999999 rounds to 86400000 ms and becomes day 3 at 00:00. Adding one is right for
    // negative days too, because the day number still grows with the calendar.
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        ++day;
    }
    TParts p;
    p.Date = kDayZero.addDays(day);
    if (!p.Date.isValid())
        return std::nullopt;
    // 49530250 ms gives 13, 45, 30 and 250, that is 13:45:30.250.
    p.Hour = int(ms / 3600000);
    p.Minute = int(ms / 60000 % 60);
    p.Second = int(ms / 1000 % 60);
    p.Millisecond = int(ms % 1000);
    return p;
}

QString Padded(int value, int width)
{
    return QString::number(value).rightJustified(width, u'0');
}

// value (0 .. 10^width - 1) in width digits at out: Padded's text without
// its allocations, for the texts every bound date and time is made of.
void PutDigits(char16_t* out, int value, int width)
{
    // Fills from the right, so 45 in width 3 writes 5, then 4, then the leading 0. A value too
    // large for the width would lose its upper digits.
    for (int i = width; i-- > 0; value /= 10)
        out[i] = char16_t(u'0' + value % 10);
}

QString FormatDate(const TParts& p)
{
    int year = 0, month = 0, day = 0;
    p.Date.getDate(&year, &month, &day);
    // Such years do not fit the fixed ten characters below, so they take the slower path, which
    // lets the text grow: year 12345 keeps its five digits.
    if (year < 0 || year > 9999)
        return Padded(year, 4) + u'-' + Padded(month, 2) + u'-' + Padded(day, 2);
    // The buffer starts uninitialized, so the writes below must cover all ten positions: 0-3, 4,
    // 5-6, 7 and 8-9.
    QString text(10, Qt::Uninitialized);
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    PutDigits(c, year, 4);
    c[4] = u'-';
    PutDigits(c + 5, month, 2);
    c[7] = u'-';
    PutDigits(c + 8, day, 2);
    return text;
}

// The parts of a day (hour below 24) always fit their widths.
QString FormatTime(const TParts& p)
{
    QString text(12, Qt::Uninitialized);
    char16_t* c = reinterpret_cast<char16_t*>(text.data());
    PutDigits(c, p.Hour, 2);
    c[2] = u':';
    PutDigits(c + 3, p.Minute, 2);
    c[5] = u':';
    PutDigits(c + 6, p.Second, 2);
    c[8] = u'.';
    PutDigits(c + 9, p.Millisecond, 3);
    return text;
}

// Only plain digits count as a part of a date or a time.
std::optional<int> DigitsValue(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // There is no overflow check here; the callers pass at most four characters.
    int value = 0;
    for (QChar c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Exactly width digits at the start of text.
std::optional<int> FixedDigits(QStringView text, qsizetype width)
{
    if (text.size() < width)
        return std::nullopt;
    return DigitsValue(text.left(width));
}

// Tests only the first eight characters, and only the range of each digit; a month such as 19
// passes here and is rejected later by QDate.
bool IsCompactDate(const QString& s)
{
    if (s.size() < 8)
        return false;
    const auto in = [&](qsizetype i, char16_t lo, char16_t hi) {
        return s[i].unicode() >= lo && s[i].unicode() <= hi;
    };
    return in(0, u'1', u'2') && IsDigit(s[1]) && IsDigit(s[2]) && IsDigit(s[3])
        && in(4, u'0', u'1') && IsDigit(s[5]) && in(6, u'0', u'3') && IsDigit(s[7]);
}

// Date -1 with time 0.25 gives -1.25, which SplitDateTime takes apart into the same day and 06:00.
TDateTime ComposeDateTime(double date, double time)
{
    // Before day 0 the whole part counts back while the fraction stays the time of day.
    return date >= 0 ? date + time : date - time;
}

std::optional<TDateTime> ParseDateTimeText(QStringView input, TNumTimeType kind)
{
    QString s = TrimBlanks(input);
    if (s.isEmpty())
        return std::nullopt;

    // Numbers come first, so eight plain digits such as 20240115 are read by the numeric kind and
    // not as a compact date. They take the REAL route, which rounds the Unix kinds to whole
    // seconds.
    if (const std::optional<double> number = TextToFloatC(s))
        return NumericToDateTime(*number, kind);

    if (s.back() == u'Z' || s.back() == u'z')
        s.chop(1);

    if (IsCompactDate(s)) {
        // The later position goes first, so that the earlier one is still correct: 20240115T10:30
        // becomes 2024-01-15T10:30.
        s.insert(6, u'-');
        s.insert(4, u'-');
    }

    // A zone offset starts after the date; it is dropped, keeping the clock time.
    qsizetype pos = s.size();   // 1-based position of the character looked at
    // Walks back over digits and colons to a possible sign. In 2024-01-15T10:30:00+02:00 it stops
    // at position 20, the plus, and 19 characters are kept. Stopping at position 10 protects the
    // dashes of the date itself.
    while (pos >= 11 && (IsDigit(s[pos - 1]) || s[pos - 1] == u':'))
        --pos;
    if (pos > 10 && (s[pos - 1] == u'+' || s[pos - 1] == u'-'))
        s.truncate(pos - 1);

    // hh:nn:ssfff becomes hh:nn:ss.fff
    const qsizetype lastColon = s.lastIndexOf(u':');
    // More than two characters must follow the last colon before the third is looked at, which
    // keeps the index in range.
    if (lastColon >= 0 && s.size() - lastColon - 1 > 2 && IsDigit(s[lastColon + 3]))
        s.insert(lastColon + 3, u'.');

    s.replace(u'T', u' ');

    std::optional<QDate> date;
    if (s.contains(u'-')) {
        // From here the text is consumed from the front: each part is checked by the position of
        // its separator, read, then removed together with that separator.
        if (s.indexOf(u'-') != 4)
            return std::nullopt;
        const std::optional<int> year = FixedDigits(s, 4);
        s.remove(0, 5);
        if (s.indexOf(u'-') != 2)
            return std::nullopt;
        const std::optional<int> month = FixedDigits(s, 2);
        s.remove(0, 3);
        const std::optional<int> day = FixedDigits(s, 2);
        if (!year || !month || !day)
            return std::nullopt;
        s.remove(0, 3);   // the day and one separator, whatever it is
        date = QDate(*year, *month, *day);
        if (*year < 1 || !date->isValid())
            return std::nullopt;
    }

    int hour = 0, minute = 0, second = 0, msec = 0;
    s = TrimBlanks(s);
    if (!date && s.isEmpty())
        return std::nullopt;   // a lone "Z" holds neither a date nor a time
    if (!s.isEmpty()) {
        if (s.indexOf(u':') != 2)
            return std::nullopt;
        const std::optional<int> h = FixedDigits(s, 2);
        s.remove(0, 3);
        // Seconds are optional, so no further colon is fine; if there is one, it must follow
        // exactly two minute digits.
        const qsizetype colon = s.indexOf(u':');
        if (colon != -1 && colon != 2)
            return std::nullopt;
        const std::optional<int> n = FixedDigits(s, 2);
        if (!h || !n)
            return std::nullopt;
        hour = *h;
        minute = *n;
        s.remove(0, 2);
        if (s.startsWith(u':'))
            s.remove(0, 1);
        s = TrimBlanks(s);
        if (!s.isEmpty()) {
            const qsizetype dot = s.indexOf(u'.');
            if (dot != -1 && dot != 2)
                return std::nullopt;
            const std::optional<int> sec = FixedDigits(s, 2);
            if (!sec)
                return std::nullopt;
            second = *sec;
            s.remove(0, 2);
            if (s.startsWith(u'.'))
                s.remove(0, 1);
            s = TrimBlanks(s);
            if (!s.isEmpty()) {
                // Milliseconds; a shorter fraction is tenths or hundredths.
                const QStringView digits = QStringView(s).left(3);
                const std::optional<int> f = DigitsValue(digits);
                if (!f)
                    return std::nullopt;
                // A fraction of 5 gives 500, 25 gives 250 and 1239 gives 123, because what follows
                // the third digit is cut off without rounding.
                msec = *f * (digits.size() == 1 ? 100 : digits.size() == 2 ? 10 : 1);
            }
        }
        // Neither 24:00 nor a leap second 60 is accepted.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }

    // The largest sum is 86399999, which fits an int, so the result stays below one day.
    const double time = double(hour * 3600000 + minute * 60000 + second * 1000 + msec)
        / double(kMSecsPerDay);
    if (!date)
        return time;
    return ComposeDateTime(double(kDayZero.daysTo(*date)), time);
}

} // namespace

double RoundHalfEven(double value)
{
    // For 2.5 this gives 3, and the tie branch gives 2 * round(1.25) = 2; 3.5 gives 2 *
    // round(1.75) = 4. NaN and infinities fail the tie test and come back unchanged.
    const double r = std::round(value);   // halves away from zero
    if (std::abs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return r;
}

TDateTime DateTimeToJulianDay(TDateTime value)
{
    return value + kJulianDayOfDayZero;
}

TDateTime JulianDayToDateTime(double value)
{
    return value - kJulianDayOfDayZero;
}

TDateTime MicrosoftTicksToDateTime(std::int64_t ticks)
{
    // Subtracted as integers before the conversion, because a double cannot hold every tick count
    // of this size exactly.
    std::int64_t sinceDayZero = 0;
    if (__builtin_sub_overflow(ticks, kTicksOfDayZero, &sinceDayZero))
        throw EIntOverflow();
    return double(sinceDayZero) / double(kTicksPerDay);
}

std::int64_t DateTimeToMicrosoftTicks(TDateTime value)
{
    // Noon on day 1, 1.5, gives 1296000000000 ticks since day zero, to which the offset is added.
    // NaN raises EIntOverflow here.
    const std::int64_t sinceDayZero = RoundToInt64(value * double(kTicksPerDay));
    std::int64_t ticks = 0;
    if (__builtin_add_overflow(sinceDayZero, kTicksOfDayZero, &ticks))
        throw EIntOverflow();
    return ticks;
}

// 1500 under ntUnixTimeMilliSec becomes 1.5 and rounds to 2 seconds, whereas Int64ToDateTime keeps
// the half second.
TDateTime NumericToDateTime(double value, TNumTimeType kind)
{
    switch (kind) {
    case ntJulianDay:
        return JulianDayToDateTime(value);
    case ntUnixTimeSec:
        return UnixSecondsToDateTime(RoundToInt64(value));
    case ntUnixTimeMilliSec:
        return UnixSecondsToDateTime(RoundToInt64(value / 1000.0));
    case ntUnixTimeMicroSec:
        return UnixSecondsToDateTime(RoundToInt64(value / 1000000.0));
    case ntBorland:
        return value;
    case ntMicrosoftTicks:
        return MicrosoftTicksToDateTime(RoundToInt64(value));
    }
    return value;
}

// Whole units and remainder are converted apart: -1500 ms is -1 second and -500 ms, which add up
// to 1.5 seconds before the epoch.
TDateTime Int64ToDateTime(std::int64_t value, TNumTimeType kind)
{
    switch (kind) {
    case ntJulianDay:
        return JulianDayToDateTime(double(value));
    case ntUnixTimeSec:
        return UnixSecondsToDateTime(value);
    case ntUnixTimeMilliSec:
        // The remainder keeps the sign of value, so times before 1970 count back.
        return UnixSecondsToDateTime(value / 1000) + double(value % 1000) * kOneMillisecond;
    case ntUnixTimeMicroSec:
        return UnixSecondsToDateTime(value / 1000000) + double(value % 1000000) * kOneMicrosecond;
    case ntBorland:
        return double(value);
    case ntMicrosoftTicks:
        return MicrosoftTicksToDateTime(value);
    }
    return double(value);
}

QVariant DateTimeToNumeric(TDateTime value, TNumTimeType kind)
{
    // A lambda, so the rounding and its possible EIntOverflow concern only the Unix kinds. 25569.5
    // gives 43200, which the millisecond kind stores as 43200000.
    const auto unixSeconds = [&] { return RoundToInt64((value - kUnixEpochDay) * 86400.0); };
    std::int64_t scaled = 0;
    switch (kind) {
    case ntJulianDay:
        return DateTimeToJulianDay(value);
    case ntBorland:
        return value;
    case ntUnixTimeSec:
        return QVariant::fromValue<qint64>(unixSeconds());
    case ntUnixTimeMilliSec:
        if (__builtin_mul_overflow(unixSeconds(), std::int64_t(1000), &scaled))
            throw EIntOverflow();
        return QVariant::fromValue<qint64>(scaled);
    case ntUnixTimeMicroSec:
        if (__builtin_mul_overflow(unixSeconds(), std::int64_t(1000000), &scaled))
            throw EIntOverflow();
        return QVariant::fromValue<qint64>(scaled);
    case ntMicrosoftTicks:
        return QVariant::fromValue<qint64>(DateTimeToMicrosoftTicks(value));
    }
    return value;
}

// Rounding can change the day: 2.999999999 gives the date of day 3, and TimeToISOStr gives
// 00:00:00.000 for it.
QString DateToISOStr(TDateTime value)
{
    const std::optional<TParts> p = SplitDateTime(value);
    return p ? FormatDate(*p) : QString();
}

QString TimeToISOStr(TDateTime value)
{
    const std::optional<TParts> p = SplitDateTime(value);
    return p ? FormatTime(*p) : QString();
}

QString DateTimeToISOStr(TDateTime value)
{
    const std::optional<TParts> p = SplitDateTime(value);
    return p ? FormatDate(*p) + u' ' + FormatTime(*p) : QString();
}

QString DateTimeToISO8601Str(TDateTime value)
{
    const std::optional<TParts> p = SplitDateTime(value);
    return p ? FormatDate(*p) + u'T' + FormatTime(*p) : QString();
}

// Only EIntOverflow is turned into an empty result; other exceptions pass through.
std::optional<TDateTime> TextToDateTime(QStringView text, TNumTimeType kind)
{
    try {
        return ParseDateTimeText(text, kind);
    } catch (const EIntOverflow&) {
        return std::nullopt;   // a number beyond the tick or second range is no date
    }
}

TDateTime TextToDateTimeOrZero(QStringView text, TNumTimeType kind)
{
    return TextToDateTime(text, kind).value_or(0.0);
}

std::optional<double> TextToFloatC(QStringView text)
{
    // Checked by hand first: the standard reader would also take "inf",
    // "nan" and hexadecimal forms.
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." alone
    // does not.
    qsizetype digits = 0;
    while (i < n && IsDigit(text[i]))
        ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && IsDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && IsDigit(text[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    // The checks above let only ASCII through, so the Latin-1 conversion loses nothing, and at
    // least one digit makes ascii[0] valid.
    std::string ascii = text.toLatin1().toStdString();
    // std::from_chars accepts a leading minus but no plus.
    if (ascii[0] == '+')
        ascii.erase(0, 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A number beyond the range of a double, such as 1e999, also ends here.
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

// ---------------------------------------------------------------- fields

namespace {

void RegisterFieldClasses()
{
    SetDefaultFieldClass(ftDateTime, &MakeField<TDLDateTimeField>);
    SetDefaultFieldClass(ftDate, &MakeField<TDLDateField>);
    SetDefaultFieldClass(ftTime, &MakeField<TDLTimeField>);
}

// Constructed during static initialization; it passes on the function that ties the three field
// types to their classes.
const TUnitRegistration unitReg("Zel.Data.DateTime", uoRegistrations, &RegisterFieldClasses);

} // namespace

QString TDLDateTimeField::AsString() const
{
    if (IsNull())
        return QString();
    const TDateTime value = AsDateTime();
    // One class serves the three types, so the data type picks the form; the date and time
    // subclasses set theirs in the constructor.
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
    if (value.isEmpty()) {
        Clear();
        return;
    }
    // Parsed in full before SetAsDateTime, so a rejected text leaves the field's value alone. The
    // numeric kind is loaded anew on each call, so a changed setting applies to the next text.
    const auto parsed = TextToDateTime(value, SQLiteStorageSettings()->NumTimeType.load());
    // A text that is no date is an error, never 30 December 1899.
    if (!parsed)
        throw EConvertError(LoadResString(u"'%s' is not a valid date and time"_s, {value}));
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
