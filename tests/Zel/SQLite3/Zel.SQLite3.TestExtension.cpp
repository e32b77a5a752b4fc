// A test-only SQLite extension library. Its entry points record the
// connection handle they run for; tests read the record through the plain C
// functions below (opened with dlopen, like the engine does). It needs
// nothing of the engine, so it includes no SQLite header.

#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex gLock;
std::vector<const void*> gConnections;

int Record(const void* db)
{
    std::scoped_lock lock(gLock);
    gConnections.push_back(db);
    return 0;
}

} // namespace

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

// The default entry point the engine derives from the file name libzeltestext.so.
ZEL_EXPORT int sqlite3_zeltestext_init(void* db, char**, const void*)
{
    return Record(db);
}

ZEL_EXPORT int zel_test_ext_init(void* db, char**, const void*)
{
    return Record(db);
}

// Fails as an extension does whose set-up went wrong (SQLITE_ERROR), recording nothing.
ZEL_EXPORT int zel_test_ext_fail(void*, char**, const void*)
{
    return 1;
}

ZEL_EXPORT int zel_test_ext_count()
{
    std::scoped_lock lock(gLock);
    return int(gConnections.size());
}

ZEL_EXPORT int zel_test_ext_count_for(const void* db)
{
    std::scoped_lock lock(gLock);
    int n = 0;
    for (const void* c : gConnections)
        n += c == db ? 1 : 0;
    return n;
}

// Registration through the engine's extension routine table, reached by the
// entries' positions in its published layout.
namespace {

using TFn = void (*)(void*, int, void**);
using TFinal = void (*)(void*);
using TCmp = int (*)(void*, int, const void*, int, const void*);

constexpr int kUtf8 = 1;
constexpr int kUtf16 = 4;
constexpr int kDeterministic = 0x800;

void Noop(void*, int, void**) {}
void NoopFinal(void*) {}
int Compare(void*, int, const void*, int, const void*)
{
    return 0;
}

template<class F>
F At(const void* api, int position)
{
    return reinterpret_cast<F>(static_cast<void* const*>(api)[position]);
}

int CreateFunction(void* db, const void* api, const char* name, int args, int rep)
{
    return At<int (*)(void*, const char*, int, int, void*, TFn, TFn, TFinal)>(api, 45)(db, name, args, rep, nullptr,
                                                                                     &Noop, nullptr, nullptr);
}

} // namespace

// Two functions through the newer routines (a variadic one, a window
// function), a deterministic UTF-8 function, a UTF-16 one, three collations,
// and one function the engine refuses (too many arguments).
ZEL_EXPORT int zel_test_ext_register(void* db, char**, const void* api)
{
    Record(db);
    At<int (*)(void*, const char*, int, int, void*, TFn, TFn, TFinal, TFinal)>(api, 162)(
        db, "zel_variadic", -1, kUtf8, nullptr, &Noop, nullptr, nullptr, nullptr);
    At<int (*)(void*, const char*, int, int, void*, TFn, TFinal, TFinal, TFn, TFinal)>(api, 239)(
        db, "zel_window", 1, kUtf8, nullptr, &Noop, &NoopFinal, &NoopFinal, &Noop, nullptr);
    CreateFunction(db, api, "zel_deterministic", 2, kUtf8 | kDeterministic);
    const char16_t utf16Name[] = u"Zel_utf16";
    At<int (*)(void*, const void*, int, int, void*, TFn, TFn, TFinal)>(api, 46)(db, utf16Name, 0, kUtf16, nullptr,
                                                                              &Noop, nullptr, nullptr);
    At<int (*)(void*, const char*, int, void*, TCmp)>(api, 43)(db, "zel_coll", kUtf8, nullptr, &Compare);
    At<int (*)(void*, const char*, int, void*, TCmp, TFinal)>(api, 126)(db, "zel_coll_v2", 2, nullptr, &Compare,
                                                                        nullptr);
    At<int (*)(void*, const void*, int, void*, TCmp)>(api, 44)(db, u"zel_coll16", 3, nullptr, &Compare);
    CreateFunction(db, api, "zel_refused", 1000, kUtf8);
    return 0;
}

// Registers one function, then fails as a broken set-up does.
ZEL_EXPORT int zel_test_ext_fail_after_one(void* db, char**, const void* api)
{
    CreateFunction(db, api, "zel_before_failure", 1, kUtf8);
    return 1;
}

namespace {

std::atomic<bool> gWaiting{false};
std::atomic<bool> gReleased{false};

} // namespace

// Registers one function, then waits (at most five seconds) until another
// thread calls zel_test_ext_release: a probe of it runs while that thread
// opens its own connections.
ZEL_EXPORT int zel_test_ext_wait(void* db, char**, const void* api)
{
    CreateFunction(db, api, "zel_waited", 0, kUtf8);
    gWaiting = true;
    for (int i = 0; i < 500 && !gReleased; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gWaiting = false;
    return 0;
}

ZEL_EXPORT int zel_test_ext_waiting()
{
    return gWaiting ? 1 : 0;
}

ZEL_EXPORT void zel_test_ext_release()
{
    gReleased = true;
}

// 1,000 functions and 100 collations, for the timing of the Extensions tab.
ZEL_EXPORT int zel_test_ext_many(void* db, char**, const void* api)
{
    char name[32];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "zel_many_%04d", i);
        CreateFunction(db, api, name, 1, kUtf8);
    }
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "zel_many_coll_%03d", i);
        At<int (*)(void*, const char*, int, void*, TCmp)>(api, 43)(db, name, kUtf8, nullptr, &Compare);
    }
    return 0;
}
