#pragma once
// The process driver class: after every load it captures the library's
// extension routine table (what an extension receives when a database opens),
// so that code recording what extensions register can reach the engine the
// same way they do. One lock per process serialises the capture with such code.

#include "Zel.SQLite3.Driver.h"

class TSQLite3DriverHack : public TSQLite3Driver
{
public:
    // Null while no table was captured.
    const struct sqlite3_api_routines* sqlite3_api_routines = nullptr;

    static void Lock();
    static void Unlock();

protected:
    void DoAfterLoad() override;
    void DoBeforeUnload() override;
    void CaptureApiRoutines();
};
