#pragma once
// Time spent inside the SQLite library: every public entry point of a driver
// (the variadic ones excepted) is replaced by a stand-in that calls the
// library's own function and adds the time the outermost call took to a
// process-wide clock. What the engine calls back into (collations, progress
// handlers) counts as the engine's. Install once, after loading and before
// any connection opens; main thread only.

#include "Zel.SQLite3.Driver.h"

#include <chrono>
#include <cstdint>

namespace BenchEngine {

inline int Depth = 0;
inline std::int64_t Nanoseconds = 0;
inline std::int64_t Calls = 0;

struct TScope
{
    std::chrono::steady_clock::time_point Start;
    TScope()
    {
        if (Depth++ == 0)
            Start = std::chrono::steady_clock::now();
    }
    ~TScope()
    {
        if (--Depth == 0) {
            Nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start)
                               .count();
            ++Calls;
        }
    }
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

inline double Seconds()
{
    return double(Nanoseconds) / 1e9;
}

} // namespace BenchEngine
