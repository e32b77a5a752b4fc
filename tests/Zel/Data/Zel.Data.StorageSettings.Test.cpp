/*
 * Checks the process-wide storage settings for SQLite and the helpers that read a text as a
 * boolean, search a semicolon-separated list and judge whether an integer fits a double. The tests
 * work on one shared record, for which SQLiteStorageSettings() returns the same pointer on
 * repeated calls. What a test writes there is seen by TryTextToBoolean, so the fixture restores
 * the boolean texts after each test. The last test writes the record in one thread while another
 * reads it.
 */
#include "Zel.Data.StorageSettings.h"

#include "Zel.Test.Support.h"

#include <QtCore/QMetaEnum>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Tests change the process-wide record; each one puts the defaults back.
class StorageSettingsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Only the two boolean lists are put back, as no test here writes the type settings. A
        // test that changes NumTimeType, TimeType or GuidType has to restore it as well.
        TSQLiteStorageSettings* s = SQLiteStorageSettings();
        s->BooleanTrueValues = u"1;true;t"_s;
        s->BooleanFalseValues = u"0;false;f"_s;
    }
};

} // namespace

TEST_F(StorageSettingsTest, StartsWithTheDefaults)
{
    const TSQLiteStorageSettings* s = SQLiteStorageSettings();
    EXPECT_EQ(s->NumTimeType.load(), ntJulianDay);
    EXPECT_EQ(s->TimeType.load(), ttText);
    EXPECT_EQ(s->GuidType.load(), gtBlob);
    EXPECT_EQ(QString(s->BooleanTrueValues), u"1;true;t"_s);
    EXPECT_EQ(QString(s->BooleanFalseValues), u"0;false;f"_s);
    EXPECT_EQ(SQLiteStorageSettings(), s);
    // Options store the members by name.
    EXPECT_STREQ(QMetaEnum::fromType<TNumTimeType>().valueToKey(ntMicrosoftTicks), "ntMicrosoftTicks");
    EXPECT_STREQ(QMetaEnum::fromType<TTimeType>().valueToKey(ttTextISO8601), "ttTextISO8601");
    EXPECT_STREQ(QMetaEnum::fromType<TGuidType>().valueToKey(gtTextWithBraces), "gtTextWithBraces");
}

TEST_F(StorageSettingsTest, TextToBooleanMatchesTheConfiguredTexts)
{
    const struct
    {
        QString Text;
        bool Ok, Value;
    } cases[] = {
        {u"TRUE"_s, true, true}, {u" t "_s, true, true},   {u"1"_s, true, true},
        {u"False"_s, true, false}, {u"0"_s, true, false},  {u"\tF\r\n"_s, true, false},
        {u"yes"_s, false, false}, {u""_s, false, false},   {u"  "_s, false, false},
        {u"tru"_s, false, false}, {u"1;true"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // Starting from the opposite of the expected value proves that the out parameter is
        // written even on failure: for "yes" it starts as true and must come back false.
        bool value = !c.Value;
        EXPECT_EQ(TryTextToBoolean(c.Text, value), c.Ok);
        EXPECT_EQ(value, c.Value);
    }

    // A trailing separator adds an empty item, yet the empty text is still no boolean.
    SQLiteStorageSettings()->BooleanTrueValues = u"1;true;t;"_s;
    // This replaces the default list instead of extending it, so "0" is no boolean in the last
    // check, while "aus" still matches "Aus" without regard to letter case.
    SQLiteStorageSettings()->BooleanFalseValues = u"nein;Aus"_s;
    bool value = true;
    EXPECT_FALSE(TryTextToBoolean(u" "_s, value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(TryTextToBoolean(u"aus"_s, value));
    EXPECT_FALSE(value);
    EXPECT_FALSE(TryTextToBoolean(u"0"_s, value));
}

TEST_F(StorageSettingsTest, TextInValueListComparesWholeUntrimmedItems)
{
    const struct
    {
        QString List, Text;
        bool In;
    } cases[] = {
        {u"1;true;t"_s, u"TRUE"_s, true},
        {u"1;true;t"_s, u"T"_s, true},
        {u"1;true;t"_s, u"tr"_s, false},
        {u"a; b"_s, u"b"_s, false},        // items are not trimmed
        {u"a; b"_s, u" b"_s, true},
        {u"a;;b"_s, u""_s, true},
        {u";a"_s, u""_s, true},
        {u"a;"_s, u""_s, true},
        {u""_s, u""_s, true},              // an empty list is one empty item
        {u"a;b"_s, u""_s, false},
        {u"ÄRGER"_s, u"ärger"_s, true},    // letter case beyond A to Z is ignored too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.List + u" / "_s + c.Text).toStdString());
        EXPECT_EQ(TextInValueList(c.List, c.Text), c.In);
    }
}

TEST_F(StorageSettingsTest, SafeIntegersAreThoseADoubleHoldsExactly)
{
    // From 2^53 on, doubles are 2 apart: 9007199254740993 would round to 9007199254740992.
    constexpr std::int64_t two53 = std::int64_t(1) << 53;
    EXPECT_TRUE(IsSafeInteger(two53));
    EXPECT_TRUE(IsSafeInteger(-two53));
    EXPECT_TRUE(IsSafeInteger(0));
    EXPECT_FALSE(IsSafeInteger(two53 + 1));
    EXPECT_FALSE(IsSafeInteger(-two53 - 1));
    // The minimum is a power of two that a double could hold, yet it lies outside the range. It
    // has no positive counterpart either, so a check that negates its argument would overflow
    // here.
    EXPECT_FALSE(IsSafeInteger(std::numeric_limits<std::int64_t>::min()));
}

TEST_F(StorageSettingsTest, ReadersSeeWholeTexts)
{
    TSQLiteStorageSettings* s = SQLiteStorageSettings();
    // The texts differ in length and content, so a mixture of the two equals neither and counts as
    // torn.
    const QString a = u"1;true;t"_s, b = u"ja;wahr;an;eingeschaltet"_s;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const QString v = s->BooleanTrueValues;
            if (v != a && v != b)
                ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i)
        s->BooleanTrueValues = i % 2 ? b : a;
    // The flag must be set before the join, or the reader would never leave its loop. The join in
    // turn must come before the locals that the thread refers to go away.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
