/*
 * Measures elapsed milliseconds from steady clock counts and a frequency set at unit
 * initialisation. Start clears the total while Resume keeps it, and both take a new starting
 * count, from which Elapsed measures. The frequency is one atomic shared by all stopwatches.
 */
#include "Zel.System.Timers.h"

#include "Zel.System.Initialization.h"

#include <atomic>
#include <chrono>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

std::atomic<std::int64_t> GFrequency{0};

void InitTimers()
{
    using period = std::chrono::steady_clock::period;
    GFrequency.store(std::int64_t(period::den / period::num));
}

const TUnitRegistration unitReg("Zel.System.Timers", uoAppFolders, &InitTimers);

} // namespace

std::int64_t HiresTimerFrequency()
{
    return GFrequency.load(std::memory_order_relaxed);
}

void SetHiresTimerFrequency(std::int64_t value)
{
    GFrequency.store(value);
}

std::int64_t HiresTimerCounter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void THiresTimer::Start()
{
    FTotal = 0;
    FStart = HiresTimerCounter();
}

void THiresTimer::Resume()
{
    FStart = HiresTimerCounter();
}

std::int64_t THiresTimer::Elapsed()
{
    FStop = HiresTimerCounter();
    const std::int64_t frequency = HiresTimerFrequency();
    // Also covers the initial 0 before InitTimers has run, and keeps the division below from
    // dividing by zero.
    if (frequency < 1)
        return 0;
    // Nanosecond ticks times 1000 leave 64 bits after 106 days; the product
    // is taken in 128 bits and only a millisecond count beyond 64 bits raises.
    const __int128 ms = (__int128(FStop) - __int128(FStart)) * 1000 / frequency;
    if (ms > std::numeric_limits<std::int64_t>::max() || ms < std::numeric_limits<std::int64_t>::min())
        throw EIntOverflow();
    // The division drops the fraction: 2,500,000 counts at 1,000,000,000 per second give 2.
    return std::int64_t(ms);
}

QString FormatMilliseconds(std::int64_t value)
{
    return QString::number(value) + u" ms"_s;
}
