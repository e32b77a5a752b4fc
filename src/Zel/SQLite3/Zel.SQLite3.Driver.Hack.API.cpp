/*
 * Obtains the extension routine table by registering CaptureRoutine as an auto extension and
 * opening a short-lived in-memory database, at which the engine calls it with the table. This
 * happens under the process lock after the base class has finished loading. The pointer is dropped
 * before unloading, since it refers to the library's memory.
 */
#include "Zel.SQLite3.Driver.Hack.API.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.ResourceStrings.h"

#include <atomic>
#include <mutex>

namespace {

std::recursive_mutex* gLock = nullptr;
// Written by the capture routine while the probe database opens.
std::atomic<const sqlite3_api_routines*> gCaptured{nullptr};

int CaptureRoutine(sqlite3*, char**, const sqlite3_api_routines* api)
{
    gCaptured.store(api);
    return 0;
}

void InitHackUnit()
{
    gLock = new std::recursive_mutex;
    SQLite3Drivers().SetDriverClass(&CreateDriverOfClass<TSQLite3DriverHack>);
}

// After the driver unit, so that the list exists; later driver classes register after this one.
const TUnitRegistration gUnit("Zel.SQLite3.Driver.Hack.API", uoRegistrations + 10, &InitHackUnit);

} // namespace

void TSQLite3DriverHack::Lock()
{
    if (gLock)
        gLock->lock();
}

void TSQLite3DriverHack::Unlock()
{
    if (gLock)
        gLock->unlock();
}

void TSQLite3DriverHack::DoAfterLoad()
{
    TSQLite3Driver::DoAfterLoad();
    Lock();
    try {
        CaptureApiRoutines();
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
}

void TSQLite3DriverHack::DoBeforeUnload()
{
    sqlite3_api_routines = nullptr;
    TSQLite3Driver::DoBeforeUnload();
}

void TSQLite3DriverHack::CaptureApiRoutines()
{
    sqlite3_api_routines = nullptr;
    struct TResetOnExit
    {
        TSQLite3DriverHack* Self;
        // Runs on a throw too, so the engine does not call CaptureRoutine for later connections.
        // It empties the engine's whole auto extension list.
        ~TResetOnExit() { Self->sqlite3_reset_auto_extension(); }
    } reset{this};
    sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&CaptureRoutine));
    // Cleared first, so a pointer from an earlier load cannot pass for a new capture.
    gCaptured.store(nullptr);
    sqlite3* raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    TSQLiteDB db(raw, TSQLiteDBCloser{this});
    sqlite3_api_routines = gCaptured.load();
    db.reset();
    if (!sqlite3_api_routines)
        throw EAssertionFailed(LoadResString(QStringLiteral("Assertion failure")), "Zel.SQLite3.Driver.Hack.API");
}
