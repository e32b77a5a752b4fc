#pragma once
// The process driver class with the registry of automatic extensions: each
// registered library is loaded once, its entry point handed to the engine so
// that it runs for every connection opened afterwards, on any thread. The
// registry can be suspended (nested) so that a tool opens a database without
// them. Libraries that left the registry stay loaded until the engine itself
// is unloaded: a connection may still run their code. Main thread.

#include "Zel.SQLite3.Driver.Hack.API.h"

#include <memory>
#include <vector>

class TExtensionList;

class TSQLite3DriverHackExtensions : public TSQLite3DriverHack
{
public:
    TSQLite3DriverHackExtensions();
    ~TSQLite3DriverHackExtensions() override;

    void sqlite3drv_unload_library() override;
    // Registers once per library and entry point (the entry point compared
    // exactly); logs and raises OnAutoExtensionsChanged.
    void sqlite3drv_auto_load_extension(const QString& fileName, const QString& entryPoint) override;
    void sqlite3drv_reset_auto_extension() override;
    void sqlite3drv_suspend_auto_extensions() override;
    void sqlite3drv_resume_auto_extensions() override;
    // Empties the registry without telling the engine; the libraries retire.
    void ClearAutoExtensions();

    // The registry: one item per registered extension, Auto set.
    const TExtensionList& AutoExtensions() const { return *FAutoExtensions; }
    bool Suspended() const { return FSuspended; }
    int SuspendCount() const { return FSuspendCount; }
    int RetiredHandleCount() const { return int(FRetiredHandles.size()); }

protected:
    void DoBeforeUnload() override;

private:
    void FreeRetiredLibraries();

    std::unique_ptr<TExtensionList> FAutoExtensions;
    bool FSuspended = false;
    int FSuspendCount = 0;
    std::vector<void*> FRetiredHandles;
};
