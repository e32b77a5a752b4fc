// The test library (Zel.System.LazyLibrary.TestLibrary.c) is not linked into
// this program: its functions are trampolines generated from lazy/*.symbols,
// and the library is opened at the first call. Each case runs where nothing
// has called the library yet (a test program per test under ctest, a forked
// child per case below), so each first call is the thunk's.

#include "Zel.System.LazyLibrary.h"
#include "Zel.System.LazyLibrary.TestLibrary.h"

#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <dlfcn.h>

using namespace Qt::StringLiterals;
using ZelTest::RunInChild;
using ZelTest::TChildResult;

// Named in lists of their own: the one the library lacks, and the one of a
// library that cannot be opened.
extern "C" {
int zel_lazytest_absent(int value);
int zel_lazytest_unloadable(int value);
}

ZEL_DECLARE_LAZY_LIBRARY(lazytest);
ZEL_DECLARE_LAZY_LIBRARY(lazytest_absent);
ZEL_DECLARE_LAZY_LIBRARY(lazytest_unloadable);

namespace {

constexpr const char* kSoName = "libzellazytest.so";

bool LibraryMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(kSoName);
}

struct TCallCase
{
    const char* Name;
    std::function<bool()> Call;   // true when the answer is the real function's
};

// Argument values that floats and doubles hold exactly, so that the sums do
// not depend on the order of rounding.
const TCallCase kCallCases[] = {
    {"ints", [] { return zel_lazytest_add(40, 2) == 42 && zel_lazytest_add(-7, 3) == -4; }},
    {"doubles", [] { return zel_lazytest_scale(2.5, -4.0) == -10.0; }},
    {"variadic with doubles", [] {
         char text[64] = {};
         const int n = zel_lazytest_format(text, sizeof text, "%d|%.2f|%s|%.1f|%ld", 7, 3.25, "x", -0.5, 1L << 40);
         return n == int(std::strlen(text)) && std::strcmp(text, "7|3.25|x|-0.5|1099511627776") == 0;
     }},
    {"struct by pointer", [] {
         zel_lazytest_point point{3, 1.5, {}};
         zel_lazytest_move(&point, 4, 0.25, "moved");
         return point.x == 7 && point.y == 1.75 && std::strcmp(point.name, "moved") == 0;
     }},
    {"twelve integers, six on the stack", [] {
         long expected = 0;
         for (long i = 1; i <= 12; ++i)
             expected += i * (i * 1000 + 1);
         return zel_lazytest_weighted12(1001, 2001, 3001, 4001, 5001, 6001,
                                        7001, 8001, 9001, 10001, 11001, 12001) == expected;
     }},
    {"floats, doubles and integers mixed", [] {
         const double expected = 0.5 * 1 + 1.25 * 2 + 3 * 3 + 2.0 * 4 + -1.5 * 5 + 6 * 6 + 0.25 * 7
             + 8.5 * 8 + 9.0 * 9 + 10.75 * 10 + 11 * 11 + -12.0 * 12 + 13.5 * 13;
         return zel_lazytest_mix(0.5f, 1.25, 3, 2.0f, -1.5, 6, 0.25f, 8.5, 9.0f, 10.75, 11, -12.0f, 13.5)
             == expected;
     }},
    {"struct returned through a hidden pointer", [] {
         const zel_lazytest_triple t = zel_lazytest_make_triple(10, 5);
         return t.a == 10 && t.b == 15 && t.c == 20;
     }},
};

} // namespace

// Each kind of call is the first one of its process, so its arguments pass
// through the thunk and the resolver before they reach the function.
TEST(LazyLibrary, FirstCallOfEachKindGetsTheRealFunctionsAnswer)
{
    ASSERT_FALSE(LibraryMapped()) << "the test library was loaded before any call";
    for (const TCallCase& c : kCallCases) {
        const TChildResult first = RunInChild([&c] {
            if (LibraryMapped())
                _exit(3);
            const bool right = c.Call();
            if (!LibraryMapped())
                _exit(4);
            // A second call goes straight through the filled slot.
            _exit(right && c.Call() ? 0 : 5);
        });
        EXPECT_TRUE(first.Exited) << c.Name;
        EXPECT_EQ(first.ExitCode, 0) << c.Name << " (3: loaded before the call, 4: not loaded after it, "
                                     << "5: a wrong answer)";
    }
    EXPECT_FALSE(LibraryMapped()) << "the children's calls loaded the library here";
}

TEST(LazyLibrary, LibraryIsMappedOnlyFromTheFirstCall)
{
    EXPECT_FALSE(LibraryMapped());
    EXPECT_EQ(ZEL_LAZY_LIBRARY(lazytest).Handle, nullptr);
    EXPECT_EQ(zel_lazytest_add(1, 2), 3);
    EXPECT_TRUE(LibraryMapped());
    EXPECT_NE(ZEL_LAZY_LIBRARY(lazytest).Handle, nullptr);
    // Every slot now holds the library's own function, not a thunk.
    for (std::uint32_t i = 0; i < ZEL_LAZY_LIBRARY(lazytest).Count; ++i)
        EXPECT_EQ(ZEL_LAZY_LIBRARY(lazytest).Slots[i],
                  dlsym(ZEL_LAZY_LIBRARY(lazytest).Handle, ZEL_LAZY_LIBRARY(lazytest).Names[i]))
            << ZEL_LAZY_LIBRARY(lazytest).Names[i];
}

// Two threads whose first calls meet: one loads, the other waits at the
// mutex, and both get their own right answers.
TEST(LazyLibrary, TwoThreadsMakingTheFirstCallAtOnceBothGetRightAnswers)
{
    for (int round = 0; round < 20; ++round) {
        const TChildResult child = RunInChild([] {
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            long sums[2] = {};
            double scaled[2] = {};
            auto body = [&](int k) {
                ready.fetch_add(1);
                while (!go.load())
                    ;
                if (k == 0)
                    sums[k] = zel_lazytest_weighted12(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
                else
                    scaled[k] = zel_lazytest_scale(1.5, 4.0);
                // and each the other function too, after the load
                if (k == 0)
                    scaled[k] = zel_lazytest_scale(1.5, 4.0);
                else
                    sums[k] = zel_lazytest_weighted12(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
            };
            std::thread a(body, 0);
            std::thread b(body, 1);
            while (ready.load() < 2)
                ;
            go.store(true);
            a.join();
            b.join();
            _exit(sums[0] == 78 && sums[1] == 78 && scaled[0] == 6.0 && scaled[1] == 6.0 ? 0 : 1);
        });
        ASSERT_TRUE(child.Exited) << "round " << round;
        ASSERT_EQ(child.ExitCode, 0) << "round " << round;
    }
}

// The process could not have started with a library or a function missing;
// now it ends at the first call, naming both, as the dynamic loader would.
TEST(LazyLibraryDeathTest, MissingFunctionOrLibraryEndsTheProcessNamingIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(zel_lazytest_absent(1), testing::ExitedWithCode(127),
                "libzellazytest.so has no function zel_lazytest_absent");
    EXPECT_EXIT(zel_lazytest_unloadable(1), testing::ExitedWithCode(127),
                "cannot load libzelnosuchlibrary.so: .*No such file");
}

// A feature with an error path of its own asks first and gets the reason.
TEST(LazyLibrary, AvailabilityAnswersWithoutEndingTheProcess)
{
    QString error;
    EXPECT_FALSE(LazyLibraryAvailable(ZEL_LAZY_LIBRARY(lazytest_absent), &error));
    EXPECT_TRUE(error.contains(u"zel_lazytest_absent"_s)) << error.toStdString();
    EXPECT_EQ(ZEL_LAZY_LIBRARY(lazytest_absent).Handle, nullptr);
    EXPECT_FALSE(LazyLibraryAvailable(ZEL_LAZY_LIBRARY(lazytest_unloadable), &error));
    EXPECT_TRUE(error.contains(u"libzelnosuchlibrary.so"_s)) << error.toStdString();

    EXPECT_TRUE(LazyLibraryAvailable(ZEL_LAZY_LIBRARY(lazytest), &error));
    EXPECT_TRUE(LibraryMapped());
    EXPECT_EQ(zel_lazytest_add(20, 22), 42);
}
