#pragma once
// The SQLite engine bound at run time: one driver object loads an SQLite
// library with dlopen and holds one function pointer per entry point, named
// exactly as the C function. Nothing in the program links the engine; every
// connection, statement and probe calls through the fields of the process
// driver (SQLite3Drivers().SQLite3Driver()). The C types the program needs
// are declared here, from the engine's documented interface.
// Load and unload run on the main thread while no connection is open; the
// fields are read from any thread.

#include "Zel.SQLite3.Api.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class TSQLite3Driver;
using TSQLite3DriverClass = std::unique_ptr<TSQLite3Driver> (*)();

template <class T>
std::unique_ptr<TSQLite3Driver> CreateDriverOfClass()
{
    return std::make_unique<T>();
}

class TSQLite3Driver
{
public:
    TSQLite3Driver();
    virtual ~TSQLite3Driver();
    TSQLite3Driver(const TSQLite3Driver&) = delete;
    TSQLite3Driver& operator=(const TSQLite3Driver&) = delete;

    static constexpr int kRequiredEntryPoints = 102;
    static constexpr int kOptionalEntryPoints = 40;

    // Fired after the set of automatic extensions changed.
    std::function<void(TSQLite3Driver* sender)> OnAutoExtensionsChanged;

    const QString& DLLFileName() const { return FDLLFileName; }
    bool DriverLoaded() const { return FDriverLoaded; }
    quint32 LoadGeneration() const { return FLoadGeneration; }
    quintptr DLLHandle() const { return quintptr(FHandle); }

    // Binds the library; false (nothing raised) when it cannot be opened or
    // lacks a required entry point, the driver then being unbound.
    virtual bool sqlite3drv_load_library(const QString& libraryName);
    virtual void sqlite3drv_unload_library();
    QString sqlite3drv_filename() const { return FDLLFileName; }
    QString sqlite3drv_libversion() const;
    bool sqlite3drv_driver_present() const;

    bool sqlite3drv_supports_backup() const;
    bool sqlite3drv_supports_recover() const;
    bool sqlite3drv_supports_column_metadata() const;
    bool sqlite3drv_supports_encryption() const;
    bool sqlite3drv_supports_encryption_v2() const;
    bool sqlite3drv_supports_profile() const;
    bool sqlite3drv_supports_keywords() const;
    // Runs sql (as UTF-8) on a private in-memory database: whether it returned SQLITE_OK.
    bool sqlite3drv_can_execute(const QString& sql) const;
    bool sqlite3drv_supports_fts3() const;
    bool sqlite3drv_supports_fts4() const;
    bool sqlite3drv_supports_fts5() const;
    bool sqlite3drv_supports_rtree() const;
    bool sqlite3drv_supports_icu() const;
    bool sqlite3drv_supports_table_list() const;
    // Whether the library itself refuses load_extension() inside a view (and
    // so inside any schema object): only then may a connection switch the SQL
    // function on without a stored view being able to load a library.
    bool sqlite3drv_refuses_unsafe_load_extension() const;
    // Whether the library knows JSONB (json_valid with the JSONB flag 8):
    // probed once per load generation; false while no library is bound.
    bool sqlite3drv_supports_jsonb() const;

    void GetCapabilities(QString& version, bool& fts3, bool& fts4, bool& fts5, bool& rtree, bool& icu,
        bool& encryption, bool& encryptionV2, int& threadSafe) const;
    // "<file name> <version> [<features>]".
    QString GetDescription() const;
    bool GetKeywords(QStringList& keywords) const;

    QString sqlite3drv_get_error_msg(sqlite3* db, int errorCode) const;
    int sqlite3drv_get_extended_error_code(sqlite3* db, int errorCode) const;
    int sqlite3drv_get_error_byte_offset(sqlite3* db) const;
    // Raises ESQLiteException unless the code is 0, 100 or 101. An engine
    // message passed in is freed with sqlite3_free.
    void sqlite3drv_check_error_msg(sqlite3* db, int errorCode, char* errorMessage = nullptr) const;
    qint64 sqlite3drv_changes(sqlite3* db) const;
    qint64 sqlite3drv_total_changes(sqlite3* db) const;

    // Opens the extension library and registers its entry point as an
    // automatic extension; the library stays loaded. Both raise "SQLite
    // Library not loaded" while no engine is bound.
    virtual void sqlite3drv_auto_load_extension(const QString& fileName, const QString& entryPoint);
    virtual void sqlite3drv_reset_auto_extension();
    virtual void sqlite3drv_suspend_auto_extensions() {}
    virtual void sqlite3drv_resume_auto_extensions() {}

    // The process-wide keyword list follows only the process driver; the
    // temporary drivers of a folder scan leave it alone.
    void SetOwnsKeywordList(bool value) { FOwnsKeywordList = value; }

#define ZEL_SQLITE3_DECLARE_FIELD(group, ret, name, params) ret(*name) params = nullptr;
    ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_SQLITE3_DECLARE_FIELD)

protected:
    ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_SQLITE3_DECLARE_FIELD)
#undef ZEL_SQLITE3_DECLARE_FIELD

    virtual void DoAfterLoad();
    virtual void DoBeforeUnload();
    void DoAutoExtensionsChanged();
    // Raises "SQLite Library not loaded" while the automatic-extension entry points are unbound.
    void RequireAutoExtensionRoutines() const;
    // dlopen of the library and dlsym of the entry point (UTF-8): the entry
    // point's address, the library's handle in library. Raises "Could not
    // load library: " or the entry-point message, the library closed again.
    static void* OpenExtensionLibrary(const QString& fileName, const QString& entryPoint, void*& library);

private:
    void ClearEntryPoints();

    bool FDriverLoaded = false;
    quint32 FLoadGeneration = 0;
    QString FDLLFileName;
    void* FHandle = nullptr;
    bool FOwnsKeywordList = true;
    // The unsafe-use probe's answer for the bound library; -1 until asked.
    mutable int FRefusesUnsafeLoadExtension = -1;
    // The JSONB probe's answer and the load generation it belongs to (-1: not asked).
    mutable bool FSupportsJsonb = false;
    mutable qint64 FJsonbGeneration = -1;
};

// Owner of the one process driver.
class TSQLite3DriverList
{
public:
    // The instance, made from the registered class on the first call.
    TSQLite3Driver* SQLite3Driver();
    // Raises EAssertionFailed once an instance exists.
    void SetDriverClass(TSQLite3DriverClass value);
    bool HasInstance() const { return FInstance != nullptr; }

private:
    TSQLite3DriverClass FDriverClass = &CreateDriverOfClass<TSQLite3Driver>;
    std::unique_ptr<TSQLite3Driver> FInstance;
};

TSQLite3DriverList& SQLite3Drivers();

// Names every SQLite library of a folder (libsqlite3*.so*, libsqlcipher*.so*)
// that loads, with its description when descriptions is given. An empty
// folder is the program's folder. The loaded library is listed under the
// process driver's name and never loaded a second time.
void ScanSQLiteLibraries(const QString& folder, QStringList& names, QStringList* descriptions);

// The library to load: the configured name (the settings set it), else the
// first SQLite library in the program's folder, else the system's.
void SetSQLiteLibraryName(const QString& name);
QString SQLiteLibraryName();
QString ResolveSQLiteLibraryName();
constexpr const char* kSystemSQLiteLibrary = "libsqlite3.so.0";

// ---------------------------------------------------------------- handles

// Engine handles owned the usual way: the deleter calls the driver that made them.
// A connection's own handle is counted (Counted): the library may not be
// swapped while any is open, since unloading it would pull the code from
// under them.
struct TSQLiteDBCloser
{
    const TSQLite3Driver* Driver = nullptr;
    bool Counted = false;
    void operator()(sqlite3* db) const;
};
using TSQLiteDB = std::unique_ptr<sqlite3, TSQLiteDBCloser>;

// A connection handle, counted until its closer runs.
TSQLiteDB AdoptConnectionHandle(sqlite3* db, const TSQLite3Driver* driver);
// The connection handles of the process that are open now (any thread).
int OpenConnectionCount();

struct TSQLiteStmtFinalizer
{
    const TSQLite3Driver* Driver = nullptr;
    void operator()(sqlite3_stmt* stmt) const;
};
using TSQLiteStmt = std::unique_ptr<sqlite3_stmt, TSQLiteStmtFinalizer>;

// UTF-16 text handed out by the engine (null gives the empty text).
QString SQLiteText16(const void* text);
QString SQLiteText16(const void* text, int bytes);
