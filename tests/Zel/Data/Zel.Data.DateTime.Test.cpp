/*
 * Checks the conversions between day-number date-times, texts and stored numbers, then the dataset
 * fields built on them. A date-time is a double that counts days from 1899-12-30, with the time of
 * day as its fraction. The text tests feed strings in and compare the fixed ISO form that comes
 * out; the numeric tests do the same for each TNumTimeType, including rounding and overflow. The
 * field tests at the end write text to an appended record and read it back, so they rest on the
 * parsing checked before them.
 */
#include "Zel.Data.DateTime.h"
#include "Zel.DataSet.ListStore.h"

#include "Zel.Test.Support.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>

#include <clocale>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A comma decimal separator for Qt and, where the locale is installed, for the C library.
class GermanLocale
{
public:
    GermanLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Copied into a string because the C library may overwrite the returned text at the next
        // setlocale call.
        FOld = std::setlocale(LC_ALL, nullptr);
        // Stops at the first name the system knows. If none is installed the C library keeps its
        // locale, and the test still runs with Qt's comma.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_ALL, name))
                break;
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, FOld.c_str());
        QLocale::setDefault(QLocale::c());
    }

private:
    std::string FOld;
};

QString Iso(std::optional<TDateTime> value)
{
    // Gives a missing value its own text, so that a failed parse shows up as a plain mismatch and
    // an empty optional is never dereferenced.
    return value ? DateTimeToISOStr(*value) : u"(none)"_s;
}

} // namespace

TEST(DateTimeText, AcceptsTheIso8601Forms)
{
    // A text without a date falls on day zero, 1899-12-30. Digits beyond the millisecond are cut,
    // not rounded: 45.1239 s gives .123.
    const struct
    {
        QString Text, Expected;
    } cases[] = {
        {u"2024-01-15"_s, u"2024-01-15 00:00:00.000"_s},
        {u"2024-01-15 10:30"_s, u"2024-01-15 10:30:00.000"_s},
        {u"2024-01-15T10:30:45.123Z"_s, u"2024-01-15 10:30:45.123"_s},
        {u"2024-01-15T10:30:45+02:00"_s, u"2024-01-15 10:30:45.000"_s},   // clock time kept
        {u"2024-01-15 10:30:45 -05:30"_s, u"2024-01-15 10:30:45.000"_s},
        {u"2024-01-15+02:00"_s, u"2024-01-15 00:00:00.000"_s},
        {u"20240115T10:30:45"_s, u"2024-01-15 10:30:45.000"_s},
        {u"20240115 10:30"_s, u"2024-01-15 10:30:00.000"_s},
        {u"2024-01-15t10:30"_s, u"2024-01-15 10:30:00.000"_s},
        {u"  2024-02-29 23:59:59.999\r\n"_s, u"2024-02-29 23:59:59.999"_s},
        {u"10:30"_s, u"1899-12-30 10:30:00.000"_s},
        {u"10:30:45.5"_s, u"1899-12-30 10:30:45.500"_s},
        {u"10:30:45.12"_s, u"1899-12-30 10:30:45.120"_s},
        {u"10:30:45.1239"_s, u"1899-12-30 10:30:45.123"_s},
        {u"10:30:45123"_s, u"1899-12-30 10:30:45.123"_s},   // decimal point supplied
        {u"1899-12-29 06:00"_s, u"1899-12-29 06:00:00.000"_s},
        {u"0001-01-01"_s, u"0001-01-01 00:00:00.000"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // The kind matters for plain numbers alone; these texts must all be recognized as dates or
        // times before it comes into play.
        EXPECT_EQ(Iso(TextToDateTime(c.Text, ntJulianDay)), c.Expected);
    }
    // Compared as doubles, without going through text: the time is 37845123 ms over the 86400000
    // ms of a day, added to day 45306.
    EXPECT_EQ(TextToDateTime(u"2024-01-15 10:30:45.123"_s, ntJulianDay),
              45306.0 + (10 * 3600000 + 30 * 60000 + 45 * 1000 + 123) / 86400000.0);
    // Before day zero the whole part counts days backwards while the fraction still counts the
    // time forwards: -1 is 1899-12-29 and .25 is 06:00, which gives -1.25 and not -0.75.
    EXPECT_EQ(TextToDateTime(u"1899-12-29 06:00"_s, ntJulianDay), -1.25);
}

TEST(DateTimeText, RejectsWhatIsNoDateTimeInsteadOfGivingDayZero)
{
    // Near misses of the accepted forms: single-digit parts, a compact time after a compact date,
    // days the calendar lacks, hour 24, and number texts with a comma, a bare exponent or a value
    // too large for a double.
    const QString rejected[] = {
        u"2024-1-5"_s,   u"15.01.2024"_s,  u"20240115T103045"_s, u"9:30"_s,
        u""_s,           u" \t "_s,        u"2024-13-01"_s,      u"2024-04-31"_s,
        u"2023-02-29"_s, u"0000-01-01"_s,  u"24:00"_s,           u"10:60"_s,
        u"10:30:60"_s,   u"2024-01-5"_s,   u"2024/01/15"_s,      u"2024-01-15 10:30 PM"_s,
        u"10:30:45.x"_s, u"abc"_s,         u"nan"_s,             u"inf"_s,
        u"0x10"_s,       u"1e"_s,          u"45306,5"_s,         u"1e400"_s,
        u"Z"_s,
    };
    for (const QString& text : rejected) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(TextToDateTime(text, ntBorland), std::nullopt);
        // The second function turns the same failure into 0.0, which is also the valid date
        // 1899-12-30; a caller that must tell them apart needs the optional.
        EXPECT_EQ(TextToDateTimeOrZero(text, ntBorland), 0.0);
    }
    // Ticks beyond the 64-bit range overflow; the reader reports it as no date.
    EXPECT_EQ(TextToDateTime(u"9.3e18"_s, ntMicrosoftTicks), std::nullopt);
}

TEST(DateTimeText, PlainNumbersGoThroughTheNumericKind)
{
    // Worked values: Julian day 2460000.5 - 2415018.5 = 44982, and 25569 is the day number of
    // 1970-01-01. The ticks value lies 864000000000, one day of ticks, above day zero and so gives
    // 1.0.
    const struct
    {
        QString Text;
        TNumTimeType Kind;
        double Expected;
    } cases[] = {
        {u"20240115"_s, ntBorland, 20240115.0},   // eight digits are a number, not a compact date
        {u"20240115"_s, ntJulianDay, 20240115.0 - 2415018.5},
        {u"45306.5"_s, ntBorland, 45306.5},
        {u"+4.53065e4"_s, ntBorland, 45306.5},
        {u"2460000.5"_s, ntJulianDay, 44982.0},
        {u"1705314645"_s, ntUnixTimeSec, 25569.0 + 1705314645 / 86400.0},
        {u"-1.5e3"_s, ntUnixTimeMilliSec, 25569.0 - 2 / 86400.0},   // -1.5 s rounds to -2 s
        {u"599265216000000000"_s, ntMicrosoftTicks, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(TextToDateTime(c.Text, c.Kind), c.Expected);
    }
}

TEST(DateTimeText, NumbersAndTextsIgnoreTheUserLocale)
{
    // Must stay alive to the end of the test; its destructor puts the locales back.
    const GermanLocale german;
    // Makes sure the comma is really in force, since the checks below would prove nothing under a
    // point locale.
    ASSERT_EQ(QLocale().decimalPoint(), u","_s);
    EXPECT_EQ(TextToDateTime(u"45306.5"_s, ntBorland), 45306.5);
    EXPECT_EQ(TextToDateTime(u"45306,5"_s, ntBorland), std::nullopt);
    EXPECT_EQ(TextToFloatC(u"1.5e-3"_s), 0.0015);
    EXPECT_EQ(TextToFloatC(u"1,5"_s), std::nullopt);
    // .4375 of a day is 10.5 hours, so the text has a time to show as well as a point before the
    // milliseconds.
    EXPECT_EQ(DateTimeToISOStr(45306.4375), u"2024-01-15 10:30:00.000"_s);
    EXPECT_EQ(Iso(TextToDateTime(u"2024-01-15T10:30:45.250"_s, ntJulianDay)),
              u"2024-01-15 10:30:45.250"_s);
}

TEST(DateTimeText, IsoTextsAreTheCalendarsPartsZeroPaddedOverTheWholeRange)
{
    // Days and times of day that need no rounding, years of one to six
    // digits, before year 1 too: each text is the calendar's own parts,
    // padded as QString::rightJustified pads them.
    const double days[] = {-1e8, -800000.0, -693594.0, -693593.0, -657435.0, -1.0, 0.0, 1.0, 45306.0,
                           2958465.0, 2958466.0, 3e6, 1e8};
    // The edges of a day and one mixed value: 45296789 ms is 12:34:56.789.
    const int millis[] = {0, 1, 999, 45296789, 86399999};
    auto padded = [](int value, int width) { return QString::number(value).rightJustified(width, u'0'); };
    for (double day : days)
        for (int ms : millis) {
            // For negative days the time is subtracted, since the fraction counts by its size: day
            // -1 with 21600000 ms would be -1.25, that is 06:00 on 1899-12-29.
            const double value = day < 0 ? day - ms / 86400000.0 : day + ms / 86400000.0;
            SCOPED_TRACE(value);
            // At 1e8 days neighbouring doubles are more than a millisecond apart. This checks that
            // the chosen time survived in the double, so that a failure further down comes from
            // the formatting and not from the input.
            const qint64 wholeMs = std::llround(std::abs(value - std::trunc(value)) * 86400000.0);
            ASSERT_EQ(wholeMs, ms);
            // QDate does the calendar work independently of the functions under test, counting
            // from day zero.
            const QDate date = QDate(1899, 12, 30).addDays(qint64(day));
            const QString dateText = padded(date.year(), 4) + u'-' + padded(date.month(), 2) + u'-'
                + padded(date.day(), 2);
            const QString timeText = padded(ms / 3600000, 2) + u':' + padded(ms / 60000 % 60, 2) + u':'
                + padded(ms / 1000 % 60, 2) + u'.' + padded(ms % 1000, 3);
            EXPECT_EQ(DateToISOStr(value), dateText);
            EXPECT_EQ(TimeToISOStr(value), timeText);
            EXPECT_EQ(DateTimeToISOStr(value), dateText + u' ' + timeText);
            EXPECT_EQ(DateTimeToISO8601Str(value), dateText + u'T' + timeText);
        }
}

TEST(DateTimeText, FixedFormatsRoundToTheMillisecondFirst)
{
    // Rounding has to come before the split into day and time. 45001.0 less 0.4 ms has the whole
    // part 45000, which is 2023-03-15, yet even the date-only text must say 2023-03-16. NaN and
    // infinity give empty texts.
    const struct
    {
        double Value;
        QString Date, Time, DateTime, Iso8601;
    } cases[] = {
        {45306.4375, u"2024-01-15"_s, u"10:30:00.000"_s, u"2024-01-15 10:30:00.000"_s,
         u"2024-01-15T10:30:00.000"_s},
        // 0.4 ms before midnight is midnight of the next day.
        {45001.0 - 0.4 * kOneMillisecond, u"2023-03-16"_s, u"00:00:00.000"_s,
         u"2023-03-16 00:00:00.000"_s, u"2023-03-16T00:00:00.000"_s},
        {45000.0 + 0.6 * kOneMillisecond, u"2023-03-15"_s, u"00:00:00.001"_s,
         u"2023-03-15 00:00:00.001"_s, u"2023-03-15T00:00:00.001"_s},
        {0.0, u"1899-12-30"_s, u"00:00:00.000"_s, u"1899-12-30 00:00:00.000"_s,
         u"1899-12-30T00:00:00.000"_s},
        {-1.25, u"1899-12-29"_s, u"06:00:00.000"_s, u"1899-12-29 06:00:00.000"_s,
         u"1899-12-29T06:00:00.000"_s},
        {-693593.0, u"0001-01-01"_s, u"00:00:00.000"_s, u"0001-01-01 00:00:00.000"_s,
         u"0001-01-01T00:00:00.000"_s},
        {std::nan(""), QString(), QString(), QString(), QString()},
        {std::numeric_limits<double>::infinity(), QString(), QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        // All four functions get the same value, so they must agree on the rounded moment.
        EXPECT_EQ(DateToISOStr(c.Value), c.Date);
        EXPECT_EQ(TimeToISOStr(c.Value), c.Time);
        EXPECT_EQ(DateTimeToISOStr(c.Value), c.DateTime);
        EXPECT_EQ(DateTimeToISO8601Str(c.Value), c.Iso8601);
    }
}

TEST(DateTimeNumeric, StoredNumbersConvertBothWays)
{
    // Stored as REAL: the Unix kinds lose their fraction of a second, halves to even.
    const struct
    {
        double Value;
        TNumTimeType Kind;
        QString Expected;
    } reals[] = {
        {2460000.5, ntJulianDay, u"2023-02-25 00:00:00.000"_s},
        {1705314645.7, ntUnixTimeSec, u"2024-01-15 10:30:46.000"_s},
        {0.5, ntUnixTimeSec, u"1970-01-01 00:00:00.000"_s},
        {1.5, ntUnixTimeSec, u"1970-01-01 00:00:02.000"_s},
        {2.5, ntUnixTimeSec, u"1970-01-01 00:00:02.000"_s},
        {-0.5, ntUnixTimeSec, u"1970-01-01 00:00:00.000"_s},
        {2500.0, ntUnixTimeMilliSec, u"1970-01-01 00:00:02.000"_s},
        {3500.0, ntUnixTimeMilliSec, u"1970-01-01 00:00:04.000"_s},
        {2500000.0, ntUnixTimeMicroSec, u"1970-01-01 00:00:02.000"_s},
        {45306.4375, ntBorland, u"2024-01-15 10:30:00.000"_s},
        {599265216000000000.0, ntMicrosoftTicks, u"1899-12-31 00:00:00.000"_s},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(c.Value);
        // The Unix kinds are brought to seconds first and then rounded: 2500 ms is 2.5 s and
        // becomes 2, 3500 ms is 3.5 s and becomes 4. Julian day and Borland values keep their
        // fraction.
        EXPECT_EQ(DateTimeToISOStr(NumericToDateTime(c.Value, c.Kind)), c.Expected);
    }
    // This value must come back exactly, with no tolerance, after a subtraction and an addition of
    // the same offset.
    EXPECT_EQ(DateTimeToJulianDay(NumericToDateTime(2460000.5, ntJulianDay)), 2460000.5);

    // Stored as INTEGER: the sub-second part survives, also before 1970.
    const struct
    {
        std::int64_t Value;
        TNumTimeType Kind;
        QString Expected;
    } integers[] = {
        {1705314645700, ntUnixTimeMilliSec, u"2024-01-15 10:30:45.700"_s},
        {-1500, ntUnixTimeMilliSec, u"1969-12-31 23:59:58.500"_s},
        {-1500000, ntUnixTimeMicroSec, u"1969-12-31 23:59:58.500"_s},
        {1705314645123456, ntUnixTimeMicroSec, u"2024-01-15 10:30:45.123"_s},
        {1705314645, ntUnixTimeSec, u"2024-01-15 10:30:45.000"_s},
        {2460000, ntJulianDay, u"2023-02-24 12:00:00.000"_s},
        {45306, ntBorland, u"2024-01-15 00:00:00.000"_s},
        {599264352000000000, ntMicrosoftTicks, u"1899-12-30 00:00:00.000"_s},
        {0, ntMicrosoftTicks, u"0001-01-01 00:00:00.000"_s},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.Value);
        // -1500 ms stays 1.5 s before 1970, so 23:59:58.500, where the REAL path would round to -2
        // s. Julian days begin at noon, so the whole number 2460000 is day 44981.5 and shows
        // 12:00.
        EXPECT_EQ(DateTimeToISOStr(Int64ToDateTime(c.Value, c.Kind)), c.Expected);
    }

    // Ticks: the product is rounded half to even before the offset is added.
    const struct
    {
        // 2^-15 of a day is 26367187.5 ticks and goes up to the even ...188, while three times
        // that is 79101562.5 and goes down to the even ...562. Doubles near 6e17 lie 128 apart, so
        // adding the offset before rounding would lose these last digits.
        double Value;
        std::int64_t Ticks;
    } ticks[] = {
        {0.0, 599264352000000000},
        {1.0, 599264352000000000 + 864000000000},
        {std::ldexp(1.0, -15), 599264352000000000 + 26367188},       // 26367187.5
        {3 * std::ldexp(1.0, -15), 599264352000000000 + 79101562},   // 79101562.5
        {-693593.0, 0},
    };
    for (const auto& c : ticks) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(DateTimeToMicrosoftTicks(c.Value), c.Ticks);
    }
    // A quarter of a day in ticks above the offset must give exactly 0.25.
    EXPECT_EQ(MicrosoftTicksToDateTime(599264352000000000 + 864000000000 / 4), 0.25);

    // 1e9 days times 864000000000 ticks is 8.64e20, far above the 64-bit limit of about 9.22e18.
    // In the other direction, taking the offset from the smallest 64-bit integer leaves the range
    // too.
    EXPECT_THROW(DateTimeToMicrosoftTicks(1e9), EIntOverflow);
    EXPECT_THROW(DateTimeToMicrosoftTicks(std::nan("")), EIntOverflow);
    EXPECT_THROW(MicrosoftTicksToDateTime(std::numeric_limits<std::int64_t>::min()), EIntOverflow);
    EXPECT_THROW(NumericToDateTime(1e300, ntUnixTimeSec), EIntOverflow);
    // The call is repeated in a try block because EXPECT_THROW gives no access to the exception
    // and its message.
    try {
        DateTimeToMicrosoftTicks(1e9);
        ADD_FAILURE() << "no overflow raised";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message(), u"Integer overflow"_s);
    }
}

TEST(DateTimeNumeric, NumbersToStoreFollowTheKind)
{
    // The 45.6 s show the loss: the Unix kinds store whole seconds, so all three hold second 46,
    // and the milli- and microsecond values end in zeros. Julian day and Borland stay doubles with
    // the full fraction.
    const TDateTime value = 45306.0 + (10 * 3600 + 30 * 60 + 45.6) / 86400.0;   // 10:30:45.600
    const struct
    {
        TNumTimeType Kind;
        QVariant Expected;
    } cases[] = {
        {ntJulianDay, QVariant(value + 2415018.5)},
        {ntBorland, QVariant(value)},
        {ntUnixTimeSec, QVariant::fromValue<qint64>(1705314646)},
        {ntUnixTimeMilliSec, QVariant::fromValue<qint64>(1705314646000)},
        {ntUnixTimeMicroSec, QVariant::fromValue<qint64>(1705314646000000)},
        {ntMicrosoftTicks, QVariant::fromValue<qint64>(DateTimeToMicrosoftTicks(value))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        const QVariant got = DateTimeToNumeric(value, c.Kind);
        // The type is checked on its own because QVariant can compare numbers of different types
        // as equal, which would hide a double where an integer belongs.
        EXPECT_EQ(got.metaType(), c.Expected.metaType());
        EXPECT_EQ(got, c.Expected);
    }
    // A whole-second value read back through the same kind gives the same moment.
    const TDateTime whole = 45306.0 + (10 * 3600 + 30 * 60 + 45) / 86400.0;
    for (TNumTimeType kind : {ntUnixTimeSec, ntUnixTimeMilliSec, ntUnixTimeMicroSec}) {
        SCOPED_TRACE(int(kind));
        const qint64 stored = DateTimeToNumeric(whole, kind).toLongLong();
        EXPECT_EQ(DateTimeToISOStr(Int64ToDateTime(stored, kind)), u"2024-01-15 10:30:45.000"_s);
    }
    // 1e15 days are 8.64e25 microseconds, beyond the 64-bit range.
    EXPECT_THROW(DateTimeToNumeric(1e15, ntUnixTimeMicroSec), EIntOverflow);
}



namespace {

class DateTimeFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ds.FieldDefs().Add(u"d"_s, ftDate);
        ds.FieldDefs().Add(u"t"_s, ftTime);
        ds.FieldDefs().Add(u"dt"_s, ftDateTime);
        ds.Open();
        // The record is appended but never posted; the tests write to its fields and read them
        // back while it is still being edited.
        ds.Append();
    }
    // Takes a plain char16_t literal, so that tests can write F(u"d"); the text must end in a zero
    // character.
    TField* F(const char16_t* name) { return ds.FieldByName(QString::fromUtf16(name)); }

    TDLListDataSet ds;
};

} // namespace

TEST_F(DateTimeFieldTest, TextsAreTheFixedIsoForms)
{
    // The field types named in SetUp must lead to these classes.
    EXPECT_NE(dynamic_cast<TDLDateField*>(F(u"d")), nullptr);
    EXPECT_NE(dynamic_cast<TDLTimeField*>(F(u"t")), nullptr);
    EXPECT_NE(dynamic_cast<TDLDateTimeField*>(F(u"dt")), nullptr);
    const struct { const char16_t* field; QString in, out; } cases[] = {
        {u"d", u"2024-01-15"_s, u"2024-01-15"_s},
        {u"t", u"10:30:45.5"_s, u"10:30:45.500"_s},
        {u"dt", u"2024-01-15T10:30:45.123Z"_s, u"2024-01-15 10:30:45.123"_s},
        {u"dt", u"2024-01-15T10:30:45+02:00"_s, u"2024-01-15 10:30:45.000"_s},
        {u"dt", u"20240115T10:30:45"_s, u"2024-01-15 10:30:45.000"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        // The passes share one record, so each "dt" case overwrites the value of the one before.
        // The offset +02:00 is dropped without shifting the clock time.
        F(c.field)->SetAsString(c.in);
        EXPECT_EQ(F(c.field)->AsString(), c.out);
    }
}

TEST_F(DateTimeFieldTest, TextThatIsNoDateRaisesAndStoresNothing)
{
    TField* dt = F(u"dt");
    for (const QString& bad : {u"2024-1-5"_s, u"15.01.2024"_s, u"9:30"_s, u"tomorrow"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(dt->SetAsString(bad), EConvertError);
        EXPECT_TRUE(dt->IsNull());
    }
    // Second half of the rule: once a good value is stored, a rejected text must leave that value
    // in place and not clear it. 2024-02-30 has a valid shape but is no calendar day.
    dt->SetAsString(u"2024-02-29 12:00"_s);
    EXPECT_THROW(dt->SetAsString(u"2024-02-30"_s), EConvertError);
    EXPECT_EQ(dt->AsString(), u"2024-02-29 12:00:00.000"_s);
}

TEST_F(DateTimeFieldTest, EmptyTextClearsAndNullReadsEmpty)
{
    TField* d = F(u"d");
    d->SetAsString(u"2000-01-01"_s);
    // Empty text clears the field and raises nothing, although TextToDateTime gives no value for
    // it, as it does for the texts that raise above.
    d->SetAsString(QString());
    EXPECT_TRUE(d->IsNull());
    EXPECT_EQ(d->AsString(), QString());
}

TEST_F(DateTimeFieldTest, DisplayTextFollowsTheDisplayFormat)
{
    auto* dt = static_cast<TDateTimeField*>(F(u"dt"));
    dt->SetAsString(u"2024-01-15 10:30:00"_s);
    // The format leaves out the seconds and turns the order of the date round, so the expected
    // text cannot be mistaken for the ISO form.
    dt->SetDisplayFormat(u"dd.MM.yyyy HH:mm"_s);
    EXPECT_EQ(dt->DisplayText(), u"15.01.2024 10:30"_s);
}
