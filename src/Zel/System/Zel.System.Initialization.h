#pragma once
// Unit initialisation: every unit that must set something up before the main
// routine (folders, diagnostics, registrations of services, factories,
// editors, converters) registers an initialiser here from a static object.
// Registering only records the call; InitializeUnits, the first thing the
// main routine and every test program do, runs them in a fixed order, so the
// order never depends on how the linker or loader arranged static objects.
// Main thread; not thread-safe (static initialisation and start-up only).

#include <cstdint>

// Order numbers of the units whose place matters. Units that only register
// something use uoRegistrations; units that read the settings come after
// uoSettings. Equal numbers run in order of registration.
enum TUnitOrder : int {
    uoAppFolders = 100,       // Zel.AppFolders: the default folder service
    uoProductFolders = 110,   // Korvane.Folders: portable switch, product folders
    uoDebugSwitches = 200,    // debug level, run log name, crash guard
    uoHeapProbe = 300,
    uoAddressToText = 310,
    uoQueueGuard = 400,
    uoLogging = 500,
    uoLogFile = 510,          // writes "Program started"
    uoTaskPool = 550,         // the worker threads of the asynchronous calls
    uoAsync = 560,            // delay divisor; its finaliser stops the scheduler before the pool
    uoServices = 600,
    uoRegistrations = 1000,
    uoSettings = 2000,
    uoAfterSettings = 2100,
};

using TUnitProc = void (*)();

// Records a unit's initialiser (and optional finaliser). Use one static
// instance per unit in its .cpp:
//   const TUnitRegistration unitReg("Zel.System.Logging", uoLogging, &Init);
class TUnitRegistration
{
public:
    TUnitRegistration(const char* unitName, int order, TUnitProc init, TUnitProc fini = nullptr);
};

// Runs every registered initialiser once, by order number, then by order of
// registration. A second call does nothing.
void InitializeUnits();

// Runs the finalisers of the initialised units in reverse order. Only an
// orderly halt calls this; a normal exit ends the process without it.
void FinalizeUnits();

// True once InitializeUnits has finished.
bool UnitsInitialized();
