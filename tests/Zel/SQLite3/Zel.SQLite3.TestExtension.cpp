// A test-only SQLite extension library. Its entry points record the
// connection handle they run for; tests read the record through the plain C
// functions below (opened with dlopen, like the engine does). It needs
// nothing of the engine, so it includes no SQLite header.

#include <mutex>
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
