/*
 * Keeps a registry of auto extensions beside the engine's own list, which cannot be read back.
 * Loading one opens its library, records it and registers its entry point. Suspending empties only
 * the engine's list, and resuming refills it from the registry. Clearing the registry retires the
 * library handles, which stay open until the base class has unloaded the engine.
 */
#include "Zel.SQLite3.Driver.Hack.Extensions.h"

#include "Zel.SQLite3.Extensions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"

#include <QtCore/QFileInfo>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

void InitExtensionsUnit()
{
    SQLite3Drivers().SetDriverClass(&CreateDriverOfClass<TSQLite3DriverHackExtensions>);
}

// After the extension-routine driver class, which this one replaces.
const TUnitRegistration gUnit("Zel.SQLite3.Driver.Hack.Extensions", uoRegistrations + 11, &InitExtensionsUnit);

} // namespace

TSQLite3DriverHackExtensions::TSQLite3DriverHackExtensions() : FAutoExtensions(std::make_unique<TExtensionList>()) {}

TSQLite3DriverHackExtensions::~TSQLite3DriverHackExtensions()
{
    // Clearing the registry announces a change, so the handler is detached before the unload
    // below.
    OnAutoExtensionsChanged = nullptr;
    // The base destructor's unload would no longer reach this class's override.
    sqlite3drv_unload_library();
    FAutoExtensions.reset();
    FreeRetiredLibraries();
}

void TSQLite3DriverHackExtensions::sqlite3drv_unload_library()
{
    TSQLite3DriverHack::sqlite3drv_unload_library();
    FreeRetiredLibraries();
}

void TSQLite3DriverHackExtensions::DoBeforeUnload()
{
    ClearAutoExtensions();
    TSQLite3DriverHack::DoBeforeUnload();
}

void TSQLite3DriverHackExtensions::sqlite3drv_auto_load_extension(const QString& fileName, const QString& entryPoint)
{
    // One library under a second entry point is a separate item and opens the library again.
    for (const TSQLiteExtension* item : *FAutoExtensions)
        if (item->EntryPoint() == entryPoint && SameLibraryFile(item->FileName(), fileName))
            return;
    RequireAutoExtensionRoutines();
    void* library = nullptr;
    void* entry = OpenExtensionLibrary(fileName, entryPoint, library);
    auto* item = new TSQLiteExtension;
    item->SetFileName(fileName);
    item->SetEntryPoint(entryPoint);
    item->SetAuto(true);
    item->ExtensionHandle = library;
    item->EntryPointAddr = entry;
    // Appended directly: the duplicate test above is the registry's own (exact entry point).
    FAutoExtensions->TZelObjectListBase::Add(item);
    // During a suspension the item is only recorded, and the resume registers it with the others.
    if (!FSuspended && sqlite3_auto_extension)
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(entry));
    TLogging::Log(u"auto extension registered: "_s + QFileInfo(fileName).fileName() + u" ("_s + entryPoint + u")"_s);
    DoAutoExtensionsChanged();
}

void TSQLite3DriverHackExtensions::sqlite3drv_reset_auto_extension()
{
    TSQLite3DriverHack::sqlite3drv_reset_auto_extension();
    ClearAutoExtensions();
}

void TSQLite3DriverHackExtensions::sqlite3drv_suspend_auto_extensions()
{
    // Suspensions nest, and only the step from 0 to 1 touches the engine. The count rises even
    // without the reset routine, so that each resume still has its partner.
    if (++FSuspendCount != 1 || !sqlite3_reset_auto_extension)
        return;
    sqlite3_reset_auto_extension();
    FSuspended = true;
    if (!FAutoExtensions->IsEmpty())
        TLogging::Log(u"auto extensions suspended: "_s + QString::number(FAutoExtensions->Count()));
}

void TSQLite3DriverHackExtensions::sqlite3drv_resume_auto_extensions()
{
    if (FSuspendCount > 0)
        --FSuspendCount;
    // After two suspends the first resume lowers the count to 1 and stops here, and the second
    // reaches 0 and registers the entries again. A surplus resume leaves the count at 0 and finds
    // FSuspended false.
    if (FSuspendCount >= 1 || !FSuspended)
        return;
    FSuspended = false;
    if (!sqlite3_auto_extension)
        return;
    for (const TSQLiteExtension* item : *FAutoExtensions)
        if (item->EntryPointAddr)
            sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(item->EntryPointAddr));
    if (!FAutoExtensions->IsEmpty())
        TLogging::Log(u"auto extensions resumed: "_s + QString::number(FAutoExtensions->Count()));
}

void TSQLite3DriverHackExtensions::ClearAutoExtensions()
{
    if (!FAutoExtensions)
        return;
    if (!FAutoExtensions->IsEmpty())
        TLogging::Log(u"auto extensions cleared: "_s + QString::number(FAutoExtensions->Count()));
    // Every registration opened the library once: each reference is kept
    // (one library under two entry points is two), so all are closed later.
    for (const TSQLiteExtension* item : *FAutoExtensions)
        if (item->ExtensionHandle)
            FRetiredHandles.push_back(item->ExtensionHandle);
    FAutoExtensions->Clear();
    // FSuspendCount is left alone, so resumes still outstanding count down normally but find
    // nothing to restore.
    FSuspended = false;
    DoAutoExtensionsChanged();
}

void TSQLite3DriverHackExtensions::FreeRetiredLibraries()
{
    // Only once the engine is gone: no connection can still call into them.
    for (void* handle : FRetiredHandles)
        dlclose(handle);
    // The destructor comes through here twice, and emptying the list keeps a handle from being
    // closed a second time.
    FRetiredHandles.clear();
}
