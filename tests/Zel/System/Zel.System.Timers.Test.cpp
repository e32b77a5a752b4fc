/*
 * Checks THiresTimer and FormatMilliseconds against the real clock: short sleeps stand in for work
 * and the bounds leave room for scheduling delays. Spans too long to wait for are faked by writing
 * FStart directly, so Elapsed sees a start far in the past. The counter frequency is shared by all
 * timers, so tests that change it do so under a guard that restores it.
 */
#include "Zel.System.Timers.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

void Work(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Must be declared before the test's first SetHiresTimerFrequency call, because the constructor
// saves whatever value is then in force. The destructor puts it back even when a check or an
// exception leaves the test early.
class FrequencyGuard
{
public:
    FrequencyGuard() : FSaved(HiresTimerFrequency()) {}
    ~FrequencyGuard() { SetHiresTimerFrequency(FSaved); }

private:
    std::int64_t FSaved;
};

} // namespace

TEST(HiresTimer, StartThenTotalIsNearZero)
{
    THiresTimer t;
    t.Start();
    EXPECT_GE(t.Total(), 0);
    EXPECT_LT(t.Total(), 50);
}

TEST(HiresTimer, APausedSpanAddsNothing)
{
    THiresTimer t;
    t.Start();
    Work(60);
    t.Pause();
    Work(300);
    t.Resume();
    Work(60);
    // Two 60 ms spans count, so at least 120; with the pause included the total would be at least
    // 420.
    const std::int64_t total = t.Total();
    EXPECT_GE(total, 120);
    EXPECT_LT(total, 300);   // the 300 ms pause is not counted
}

TEST(HiresTimer, StartForgetsEarlierPauses)
{
    THiresTimer t;
    t.Start();
    Work(30);
    t.Pause();
    t.Resume();
    t.Start();
    // The first run alone lasted at least 30 ms, so any carried-over time would break this bound.
    EXPECT_LT(t.Total(), 30);
}

TEST(HiresTimer, WithoutUsableCounterEveryReadingIsZero)
{
    FrequencyGuard guard;
    for (std::int64_t frequency : {std::int64_t(0), std::int64_t(-5)}) {
        SetHiresTimerFrequency(frequency);
        THiresTimer t;
        t.Start();
        Work(5);
        EXPECT_EQ(t.Elapsed(), 0);
        EXPECT_EQ(FormatMilliseconds(t.Total()), u"0 ms"_s);
    }
}

TEST(HiresTimer, MillisecondsBeyond64BitsRaiseOverflow)
{
    FrequencyGuard guard;
    SetHiresTimerFrequency(1);   // one count a second: counter values read as seconds
    THiresTimer t;
    // Half the minimum keeps the subtraction itself in range: the span is about 2^62 seconds, and
    // only its conversion to milliseconds, times 1000, leaves 64 bits.
    t.FStart = std::numeric_limits<std::int64_t>::min() / 2;
    try {
        t.Elapsed();
        FAIL() << "no overflow";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message(), u"Integer overflow"_s);
    }
}

TEST(HiresTimer, SpansPastThe64BitProductStillRead)
{
    // 200 days of nanosecond ticks: ticks times 1000 no longer fit in 64 bits.
    THiresTimer t;
    // 1.728e16 ticks; times 1000 gives 1.728e19, above the 64-bit limit of about 9.22e18, while
    // the result, 1.728e10 ms, fits easily. The cast on the first factor makes the whole product
    // 64-bit.
    const std::int64_t ticks = std::int64_t(200) * 86400 * 1000000000;
    t.FStart = HiresTimerCounter() - ticks;
    EXPECT_NEAR(double(t.Elapsed()), double(ticks / 1000000), 1000.0);
}

TEST(FormatMilliseconds, PlainCountAndUnit)
{
    EXPECT_EQ(FormatMilliseconds(1234), u"1234 ms"_s);
    EXPECT_EQ(FormatMilliseconds(0), u"0 ms"_s);
    EXPECT_EQ(FormatMilliseconds(12345678901LL), u"12345678901 ms"_s);
}
