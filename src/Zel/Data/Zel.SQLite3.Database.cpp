/*
 * Holds one process-wide mapping table, filled when the unit registers, and an atomic BLOB limit.
 */
#include "Zel.SQLite3.Database.h"

#include "Zel.System.Initialization.h"

#include <atomic>

namespace {

// Null until Init has run, so DefaultTypeMappings gives null to code that asks before this unit is
// initialised.
TDLTypeMappings*& Mappings()
{
    static TDLTypeMappings* mappings = nullptr;
    return mappings;
}

// Read by datasets on worker threads too.
std::atomic<int> MaxBlobSize {100000};

void Init()
{
    if (!Mappings())
        Mappings() = new TDLTypeMappings();   // lives for the whole run
    AddDefaultTypeMappings(*Mappings());
}

const TUnitRegistration unitReg("Zel.SQLite3.Database", uoRegistrations, &Init);

} // namespace

TDLTypeMappings* DefaultTypeMappings()
{
    return Mappings();
}

int DefaultMaxBlobSize()
{
    return MaxBlobSize.load();
}

void SetDefaultMaxBlobSize(int Value)
{
    MaxBlobSize.store(Value);
}
