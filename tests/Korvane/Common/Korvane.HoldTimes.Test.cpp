// Hold times with a clock of the test's own: how long a statement has held
// its database, kept while every refresh finds it holding and forgotten by a
// refresh that does not.
#include "Korvane.HoldTimes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr TDateTime kSecond = 1.0 / 86400.0;
constexpr TDateTime kStart = 46000.5;   // a day in 2025, noon

// One refresh that sees the statements of Busy (key, holding) at Now.
QStringList Pass(TStatementHoldTimes& times, const std::vector<std::pair<QString, bool>>& seen, TDateTime now)
{
    QStringList texts;
    times.BeginPass();
    for (const auto& [key, holding] : seen)
        texts << HeldText(times, key, holding, now);
    times.EndPass();
    return texts;
}

} // namespace

TEST(StatementHoldTimes, KeyHoldsAliasHandleInHexAndSQL)
{
    const void* handle = reinterpret_cast<const void*>(quintptr(0xABC123));
    EXPECT_EQ(TStatementHoldTimes::KeyFor(u"main db"_s, handle, u"select 1"_s), u"main db|ABC123|select 1"_s);
    EXPECT_NE(TStatementHoldTimes::KeyFor(u"a"_s, handle, u"select 1"_s),
              TStatementHoldTimes::KeyFor(u"a"_s, handle, u"select 2"_s));
}

TEST(StatementHoldTimes, AClockRunsWhileEveryRefreshFindsTheStatementHolding)
{
    TStatementHoldTimes times;
    // The first refresh that finds it holding shows nothing: 0 seconds.
    EXPECT_EQ(Pass(times, {{u"k"_s, true}}, kStart), QStringList{QString()});
    EXPECT_EQ(Pass(times, {{u"k"_s, true}}, kStart + 1 * kSecond), QStringList{u"1s"_s});
    EXPECT_EQ(Pass(times, {{u"k"_s, true}}, kStart + 2 * kSecond), QStringList{u"2s"_s});
    EXPECT_EQ(times.TrackedCount(), 1);
    // Idle once: forgotten, and the next hold starts from nothing again.
    EXPECT_EQ(Pass(times, {{u"k"_s, false}}, kStart + 3 * kSecond), QStringList{QString()});
    EXPECT_EQ(times.TrackedCount(), 0);
    EXPECT_EQ(Pass(times, {{u"k"_s, true}}, kStart + 4 * kSecond), QStringList{QString()});
    EXPECT_EQ(Pass(times, {{u"k"_s, true}}, kStart + 9 * kSecond), QStringList{u"5s"_s});
}

TEST(StatementHoldTimes, ARefreshThatDoesNotSeeAStatementForgetsIt)
{
    TStatementHoldTimes times;
    Pass(times, {{u"a"_s, true}, {u"b"_s, true}}, kStart);
    EXPECT_EQ(Pass(times, {{u"b"_s, true}}, kStart + 3 * kSecond), QStringList{u"3s"_s});
    EXPECT_EQ(times.TrackedCount(), 1);
    EXPECT_EQ(Pass(times, {{u"a"_s, true}, {u"b"_s, true}}, kStart + 4 * kSecond),
              (QStringList{QString(), u"4s"_s}));
}

TEST(StatementHoldTimes, StartOfHoldAnswersTheKnownStartOrNowAndZeroWhenIdle)
{
    TStatementHoldTimes times;
    times.BeginPass();
    EXPECT_EQ(times.StartOfHold(u"k"_s, true, kStart), kStart);
    EXPECT_EQ(times.StartOfHold(u"idle"_s, false, kStart), 0);
    times.EndPass();
    times.BeginPass();
    EXPECT_EQ(times.StartOfHold(u"k"_s, true, kStart + 10 * kSecond), kStart);
    times.EndPass();
    EXPECT_EQ(times.TrackedCount(), 1);
}

TEST(StatementHoldTimes, AGivenStartIsUsedAsItIsAndRoundsToWholeSeconds)
{
    TStatementHoldTimes times;
    const struct
    {
        TDateTime Elapsed;
        QString Expected;
    } cases[] = {
        {0, QString()},
        {0.4 * kSecond, QString()},
        {0.6 * kSecond, u"1s"_s},
        {61.49 * kSecond, u"61s"_s},
        {3600 * kSecond, u"3600s"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeldText(times, u"token"_s, true, kStart + c.Elapsed, kStart), c.Expected) << c.Elapsed / kSecond;
    // A hold with its own start does not go through the tracker.
    EXPECT_EQ(times.TrackedCount(), 0);
}
