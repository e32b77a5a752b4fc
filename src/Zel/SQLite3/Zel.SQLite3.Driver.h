#pragma once
// The SQLite engine bound at run time: one driver object loads an SQLite
// library with dlopen and holds one function pointer per entry point, named
// exactly as the C function. Nothing in the program links the engine; every
// connection, statement and probe calls through the fields of the process
// driver (SQLite3Drivers().SQLite3Driver()). The C types the program needs
// are declared here, from the engine's documented interface.
// Load and unload run on the main thread while no connection is open; the
// fields are read from any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// ---------------------------------------------------------------- C types

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;
struct sqlite3_value;
struct sqlite3_context;
struct sqlite3_module;
struct sqlite3_recover;
struct sqlite3_api_routines;
using sqlite3_int64 = long long;
using sqlite3_uint64 = unsigned long long;
using sqlite3_destructor_type = void (*)(void*);

// The engine's result codes and flags the program uses.
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_ERROR = 1;
constexpr int SQLITE_ABORT = 4;
constexpr int SQLITE_BUSY = 5;
constexpr int SQLITE_LOCKED = 6;
constexpr int SQLITE_READONLY = 8;
constexpr int SQLITE_INTERRUPT = 9;
constexpr int SQLITE_NOTADB = 26;
constexpr int SQLITE_ROW = 100;
constexpr int SQLITE_DONE = 101;
constexpr int SQLITE_OPEN_READONLY = 0x1;
constexpr int SQLITE_OPEN_READWRITE = 0x2;
constexpr int SQLITE_OPEN_CREATE = 0x4;
constexpr int SQLITE_OPEN_FULLMUTEX = 0x10000;
constexpr int SQLITE_UTF16_ALIGNED = 8;
constexpr int SQLITE_NULL = 5;
constexpr int SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION = 1005;
constexpr int SQLITE_DBCONFIG_DEFENSIVE = 1010;
constexpr int SQLITE_TXN_NONE = 0;
// The engine copies a value bound or returned with this destructor.
inline const sqlite3_destructor_type SQLITE_TRANSIENT = reinterpret_cast<sqlite3_destructor_type>(-1);

// ---------------------------------------------------------------- entry points

// X(group, return type, name, parameter list). Groups: R required; E optional,
// looked up even when a required one is missing; O optional, looked up after
// the required ones were all found. The order is the declaration order.
#define ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(X) \
    X(R, int, sqlite3_initialize, (void)) \
    X(R, int, sqlite3_shutdown, (void)) \
    X(R, int, sqlite3_open, (const char*, sqlite3**)) \
    X(R, int, sqlite3_open16, (const void*, sqlite3**)) \
    X(R, int, sqlite3_open_v2, (const char*, sqlite3**, int, const char*)) \
    X(R, int, sqlite3_close, (sqlite3*)) \
    X(E, int, sqlite3_close_v2, (sqlite3*)) \
    X(E, int, sqlite3_error_offset, (sqlite3*)) \
    X(E, int, sqlite3_set_authorizer, (sqlite3*, int (*)(void*, int, const char*, const char*, const char*, const char*), void*)) \
    X(E, int, sqlite3_extended_errcode, (sqlite3*)) \
    X(E, sqlite3_int64, sqlite3_changes64, (sqlite3*)) \
    X(E, sqlite3_int64, sqlite3_total_changes64, (sqlite3*)) \
    X(R, int, sqlite3_get_autocommit, (sqlite3*)) \
    X(O, sqlite3_backup*, sqlite3_backup_init, (sqlite3*, const char*, sqlite3*, const char*)) \
    X(O, int, sqlite3_backup_step, (sqlite3_backup*, int)) \
    X(O, int, sqlite3_backup_finish, (sqlite3_backup*)) \
    X(O, int, sqlite3_backup_remaining, (sqlite3_backup*)) \
    X(O, int, sqlite3_backup_pagecount, (sqlite3_backup*)) \
    X(R, int, sqlite3_bind_parameter_count, (sqlite3_stmt*)) \
    X(R, const char*, sqlite3_bind_parameter_name, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_bind_parameter_index, (sqlite3_stmt*, const char*)) \
    X(R, int, sqlite3_busy_handler, (sqlite3*, int (*)(void*, int), void*)) \
    X(R, int, sqlite3_busy_timeout, (sqlite3*, int)) \
    X(R, int, sqlite3_changes, (sqlite3*)) \
    X(R, int, sqlite3_collation_needed, (sqlite3*, void*, void (*)(void*, sqlite3*, int, const char*))) \
    X(R, int, sqlite3_collation_needed16, (sqlite3*, void*, void (*)(void*, sqlite3*, int, const void*))) \
    X(R, const void*, sqlite3_column_blob, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_column_bytes, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_column_bytes16, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_column_count, (sqlite3_stmt*)) \
    X(R, double, sqlite3_column_double, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_column_int, (sqlite3_stmt*, int)) \
    X(R, sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt*, int)) \
    X(R, const unsigned char*, sqlite3_column_text, (sqlite3_stmt*, int)) \
    X(R, const void*, sqlite3_column_text16, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_column_type, (sqlite3_stmt*, int)) \
    X(R, const char*, sqlite3_column_decltype, (sqlite3_stmt*, int)) \
    X(R, const void*, sqlite3_column_decltype16, (sqlite3_stmt*, int)) \
    X(R, const char*, sqlite3_column_name, (sqlite3_stmt*, int)) \
    X(R, const void*, sqlite3_column_name16, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_complete, (const char*)) \
    X(R, int, sqlite3_complete16, (const void*)) \
    X(R, int, sqlite3_data_count, (sqlite3_stmt*)) \
    X(R, int, sqlite3_errcode, (sqlite3*)) \
    X(R, const char*, sqlite3_errmsg, (sqlite3*)) \
    X(R, const void*, sqlite3_errmsg16, (sqlite3*)) \
    X(R, int, sqlite3_exec, (sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**)) \
    X(R, int, sqlite3_finalize, (sqlite3_stmt*)) \
    X(R, void, sqlite3_free, (void*)) \
    X(R, int, sqlite3_get_table, (sqlite3*, const char*, char***, int*, int*, char**)) \
    X(R, void, sqlite3_free_table, (char**)) \
    X(R, void, sqlite3_interrupt, (sqlite3*)) \
    X(R, sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3*)) \
    X(R, const char*, sqlite3_libversion, (void)) \
    X(R, int, sqlite3_prepare, (sqlite3*, const char*, int, sqlite3_stmt**, const char**)) \
    X(R, int, sqlite3_prepare16, (sqlite3*, const void*, int, sqlite3_stmt**, const void**)) \
    X(R, int, sqlite3_prepare_v2, (sqlite3*, const char*, int, sqlite3_stmt**, const char**)) \
    X(R, int, sqlite3_prepare16_v2, (sqlite3*, const void*, int, sqlite3_stmt**, const void**)) \
    X(R, int, sqlite3_reset, (sqlite3_stmt*)) \
    X(R, int, sqlite3_step, (sqlite3_stmt*)) \
    X(R, int, sqlite3_total_changes, (sqlite3*)) \
    X(R, int, sqlite3_bind_blob, (sqlite3_stmt*, int, const void*, int, sqlite3_destructor_type)) \
    X(R, int, sqlite3_bind_double, (sqlite3_stmt*, int, double)) \
    X(R, int, sqlite3_bind_int, (sqlite3_stmt*, int, int)) \
    X(R, int, sqlite3_bind_int64, (sqlite3_stmt*, int, sqlite3_int64)) \
    X(R, int, sqlite3_bind_null, (sqlite3_stmt*, int)) \
    X(R, int, sqlite3_bind_text, (sqlite3_stmt*, int, const char*, int, sqlite3_destructor_type)) \
    X(R, int, sqlite3_bind_text16, (sqlite3_stmt*, int, const void*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_progress_handler, (sqlite3*, int, int (*)(void*), void*)) \
    X(E, sqlite3_stmt*, sqlite3_next_stmt, (sqlite3*, sqlite3_stmt*)) \
    X(E, const char*, sqlite3_sql, (sqlite3_stmt*)) \
    X(E, int, sqlite3_stmt_busy, (sqlite3_stmt*)) \
    X(O, int, sqlite3_txn_state, (sqlite3*, const char*)) \
    X(R, int, sqlite3_enable_load_extension, (sqlite3*, int)) \
    X(R, int, sqlite3_load_extension, (sqlite3*, const char*, const char*, char**)) \
    X(R, void, sqlite3_result_blob, (sqlite3_context*, const void*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_result_double, (sqlite3_context*, double)) \
    X(R, void, sqlite3_result_error, (sqlite3_context*, const char*, int)) \
    X(R, void, sqlite3_result_error16, (sqlite3_context*, const void*, int)) \
    X(R, void, sqlite3_result_int, (sqlite3_context*, int)) \
    X(R, void, sqlite3_result_int64, (sqlite3_context*, sqlite3_int64)) \
    X(R, void, sqlite3_result_null, (sqlite3_context*)) \
    X(R, void, sqlite3_result_text, (sqlite3_context*, const char*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_result_text16, (sqlite3_context*, const void*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_result_text16be, (sqlite3_context*, const void*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_result_text16le, (sqlite3_context*, const void*, int, sqlite3_destructor_type)) \
    X(R, void, sqlite3_result_value, (sqlite3_context*, sqlite3_value*)) \
    X(R, const void*, sqlite3_value_blob, (sqlite3_value*)) \
    X(R, int, sqlite3_value_bytes, (sqlite3_value*)) \
    X(R, int, sqlite3_value_bytes16, (sqlite3_value*)) \
    X(R, double, sqlite3_value_double, (sqlite3_value*)) \
    X(R, int, sqlite3_value_int, (sqlite3_value*)) \
    X(R, sqlite3_int64, sqlite3_value_int64, (sqlite3_value*)) \
    X(R, const unsigned char*, sqlite3_value_text, (sqlite3_value*)) \
    X(R, const void*, sqlite3_value_text16, (sqlite3_value*)) \
    X(R, const void*, sqlite3_value_text16be, (sqlite3_value*)) \
    X(R, const void*, sqlite3_value_text16le, (sqlite3_value*)) \
    X(R, int, sqlite3_value_type, (sqlite3_value*)) \
    X(R, int, sqlite3_db_config, (sqlite3*, int, ...)) \
    X(R, char*, sqlite3_mprintf, (const char*, ...)) \
    X(R, int, sqlite3_create_module, (sqlite3*, const char*, const sqlite3_module*, void*)) \
    X(R, int, sqlite3_create_module_v2, (sqlite3*, const char*, const sqlite3_module*, void*, void (*)(void*))) \
    X(R, int, sqlite3_declare_vtab, (sqlite3*, const char*)) \
    X(R, void*, sqlite3_user_data, (sqlite3_context*)) \
    X(R, int, sqlite3_create_collation, (sqlite3*, const char*, int, void*, int (*)(void*, int, const void*, int, const void*))) \
    X(R, int, sqlite3_create_collation_v2, (sqlite3*, const char*, int, void*, int (*)(void*, int, const void*, int, const void*), void (*)(void*))) \
    X(R, int, sqlite3_create_collation16, (sqlite3*, const void*, int, void*, int (*)(void*, int, const void*, int, const void*))) \
    X(R, int, sqlite3_create_function, (sqlite3*, const char*, int, int, void*, void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*))) \
    X(R, int, sqlite3_create_function16, (sqlite3*, const void*, int, int, void*, void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*))) \
    X(R, int, sqlite3_create_function_v2, (sqlite3*, const char*, int, int, void*, void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*), void (*)(void*))) \
    X(R, int, sqlite3_create_window_function, (sqlite3*, const char*, int, int, void*, void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(sqlite3_context*), void (*)(sqlite3_context*), void (*)(sqlite3_context*, int, sqlite3_value**), void (*)(void*))) \
    X(O, int, sqlite3_key, (sqlite3*, const void*, int)) \
    X(O, int, sqlite3_rekey, (sqlite3*, const void*, int)) \
    X(O, int, sqlite3_key_v2, (sqlite3*, const char*, const void*, int)) \
    X(O, int, sqlite3_rekey_v2, (sqlite3*, const char*, const void*, int)) \
    X(O, void*, sqlite3_profile, (sqlite3*, void (*)(void*, const char*, sqlite3_uint64), void*)) \
    X(R, int, sqlite3_threadsafe, (void)) \
    X(R, int, sqlite3_db_readonly, (sqlite3*, const char*)) \
    X(O, int, sqlite3_keyword_count, (void)) \
    X(O, int, sqlite3_keyword_name, (int, const char**, int*)) \
    X(O, int, sqlite3_keyword_check, (const char*, int)) \
    X(O, sqlite3_recover*, sqlite3_recover_init, (sqlite3*, const char*, const char*)) \
    X(O, sqlite3_recover*, sqlite3_recover_init_sql, (sqlite3*, const char*, int (*)(void*, const char*), void*)) \
    X(O, int, sqlite3_recover_config, (sqlite3_recover*, int, void*)) \
    X(O, int, sqlite3_recover_step, (sqlite3_recover*)) \
    X(O, int, sqlite3_recover_run, (sqlite3_recover*)) \
    X(O, const char*, sqlite3_recover_errmsg, (sqlite3_recover*)) \
    X(O, int, sqlite3_recover_errcode, (sqlite3_recover*)) \
    X(O, int, sqlite3_recover_finish, (sqlite3_recover*)) \
    X(O, const char*, sqlite3_column_database_name, (sqlite3_stmt*, int)) \
    X(O, const void*, sqlite3_column_database_name16, (sqlite3_stmt*, int)) \
    X(O, const char*, sqlite3_column_table_name, (sqlite3_stmt*, int)) \
    X(O, const void*, sqlite3_column_table_name16, (sqlite3_stmt*, int)) \
    X(O, const char*, sqlite3_column_origin_name, (sqlite3_stmt*, int)) \
    X(O, const void*, sqlite3_column_origin_name16, (sqlite3_stmt*, int))

// The two automatic-extension entry points come first and are kept for the
// driver classes themselves.
#define ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(X) \
    X(R, int, sqlite3_auto_extension, (void (*)(void))) \
    X(R, void, sqlite3_reset_auto_extension, (void))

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

    static constexpr int kRequiredEntryPoints = 100;
    static constexpr int kOptionalEntryPoints = 37;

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
    // Runs sql on a private in-memory database: whether it returned SQLITE_OK.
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
    // automatic extension; the library stays loaded.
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

private:
    void ClearEntryPoints();

    bool FDriverLoaded = false;
    quint32 FLoadGeneration = 0;
    QString FDLLFileName;
    void* FHandle = nullptr;
    bool FOwnsKeywordList = true;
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
struct TSQLiteDBCloser
{
    const TSQLite3Driver* Driver = nullptr;
    void operator()(sqlite3* db) const;
};
using TSQLiteDB = std::unique_ptr<sqlite3, TSQLiteDBCloser>;

struct TSQLiteStmtFinalizer
{
    const TSQLite3Driver* Driver = nullptr;
    void operator()(sqlite3_stmt* stmt) const;
};
using TSQLiteStmt = std::unique_ptr<sqlite3_stmt, TSQLiteStmtFinalizer>;

// UTF-16 text handed out by the engine (null gives the empty text).
QString SQLiteText16(const void* text);
QString SQLiteText16(const void* text, int bytes);
