#pragma once
// Time spent inside the SQLite library: every public entry point of a driver
// (the variadic ones excepted) is replaced by a stand-in that calls the
// library's own function and adds the time the outermost call took to a
// process-wide clock. What the engine calls back into (collations, progress
// handlers) counts as the engine's. Install once, after loading and before
// any connection opens; main thread only.
// A schema refresh makes some hundred thousand calls, most of a few dozen
// instructions: the stand-ins read the processor's time-stamp counter (a
// few cycles) rather than the system clock, and a span measured with both
// (TSpan) turns the engine's ticks into seconds.

#include "Zel.SQLite3.Driver.h"

#include <chrono>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace BenchEngine {

// The time-stamp counter; elsewhere the steady clock's nanoseconds.
inline std::uint64_t Stamp()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

inline int Depth = 0;
inline std::uint64_t Ticks = 0;
inline std::int64_t Calls = 0;

struct TScope
{
    std::uint64_t Start = 0;
    TScope()
    {
        if (Depth++ == 0)
            Start = Stamp();
    }
    ~TScope()
    {
        if (--Depth == 0) {
            Ticks += Stamp() - Start;
            ++Calls;
        }
    }
};

// A span of wall time, started at construction: Seconds() of it, and
// EngineSeconds(), the engine's ticks counted since it started, in seconds.
class TSpan
{
public:
    TSpan() : FStartTicks(Ticks), FStartCalls(Calls), FStartClock(Stamp()), FStart(std::chrono::steady_clock::now()) {}
    // Ends the span (the first call fixes its end).
    void Stop()
    {
        if (FStopped)
            return;
        FSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
        const std::uint64_t clock = Stamp() - FStartClock;
        FEngineSeconds = clock ? FSeconds * double(Ticks - FStartTicks) / double(clock) : 0.0;
        FCalls = Calls - FStartCalls;
        FStopped = true;
    }
    double Seconds() const { return FSeconds; }
    double EngineSeconds() const { return FEngineSeconds; }
    std::int64_t EngineCalls() const { return FCalls; }

private:
    std::uint64_t FStartTicks;
    std::int64_t FStartCalls;
    std::uint64_t FStartClock;
    std::chrono::steady_clock::time_point FStart;
    bool FStopped = false;
    double FSeconds = 0;
    double FEngineSeconds = 0;
    std::int64_t FCalls = 0;
};

// The primary form leaves an entry point alone (a variadic one cannot be
// forwarded).
template <auto Field, class F>
struct TTimed
{
    static void Install(TSQLite3Driver&) {}
};

template <auto Field, class R, class... A>
struct TTimed<Field, R (*)(A...)>
{
    static inline R (*Original)(A...) = nullptr;
    static R Call(A... args)
    {
        const TScope scope;
        return Original(args...);
    }
    static void Install(TSQLite3Driver& driver)
    {
        if (!(driver.*Field) || driver.*Field == &Call)
            return;
        Original = driver.*Field;
        driver.*Field = &Call;
    }
};

inline void Install(TSQLite3Driver& driver)
{
#define ZEL_BENCH_TIME_ENTRY(group, ret, name, params) \
    TTimed<&TSQLite3Driver::name, decltype(TSQLite3Driver::name)>::Install(driver);
    ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_BENCH_TIME_ENTRY)
#undef ZEL_BENCH_TIME_ENTRY
}

} // namespace BenchEngine
