// A test-only SQLite extension that refuses to initialise on a database
// holding a table named "refuse_extensions" and does nothing on any other,
// as an extension does whose set-up needs something a database lacks. It
// reaches the engine only through the routines the engine hands it.

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT1

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

// The entry point the engine derives from the file name libzelrefuseext.so.
ZEL_EXPORT int sqlite3_zelrefuseext_init(sqlite3* db, char** error, const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = 'refuse_extensions'",
                           -1, &stmt, nullptr) != SQLITE_OK)
        return SQLITE_OK;   // an unreadable database is not this extension's to report
    const bool marked = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    if (!marked)
        return SQLITE_OK;
    if (error)
        *error = sqlite3_mprintf("this database refuses the extension");
    return SQLITE_ERROR;
}
