#pragma once
// The process driver class that finds out what an extension library
// registers: it runs the library's entry routine on a scratch in-memory
// connection with a copy of the engine's extension routine table whose
// registration entries record each call made for that connection. Other
// connections, on any thread, keep the engine's own table and automatic
// extensions. Main thread.

#include "Zel.SQLite3.Driver.Hack.Extensions.h"

class TSQLiteExtensionInfo;

class TSQLite3DriverHackExtensionDetail : public TSQLite3DriverHackExtensions
{
public:
    // Refills Info's function and collation records from its FileName and
    // EntryPoint. A library that cannot be loaded, an entry point it does not
    // export or an engine without a captured table leaves both empty.
    void UpdateExtensionInfo(TSQLiteExtensionInfo* Info);
};

// How many entries the engine's extension routine table of that version
// (3040001 for 3.40.1) holds; 0 for a version the program does not know.
int SQLiteApiRoutineCount(int VersionNumber);
