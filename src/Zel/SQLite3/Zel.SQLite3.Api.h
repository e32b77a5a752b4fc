/*
 * Gives the program one table of SQLite names from which declarations, lookups and pointers can be
 * generated by a macro. A user defines a macro of four arguments and passes it to a list, which
 * applies it to each entry in turn. The parameter list travels in its own parentheses, so its
 * commas do not split the argument. Handles stay incomplete types and are passed only by pointer.
 * A typical path runs from an open call to a prepared statement, through stepping and column
 * reads, to finalize and close, with each int result compared with the constants.
 */
#pragma once
// The C interface of the SQLite engine as the program binds it at run time:
// the opaque types, the result codes and flags it uses, and the list of every
// entry point with its prototype, written from the engine's documented
// interface. Only the driver (Zel.SQLite3.Driver) turns the list into its
// function table; nothing here links or loads anything.

#include <cstdint>

// ---------------------------------------------------------------- C types

struct sqlite3;
// One compiled SQL statement. Bind indexes start at 1 and column indexes at 0. Text and blob
// pointers read from a column last only until the next step, reset, finalize or type conversion of
// that column, so copy what must outlive the row.
struct sqlite3_stmt;
// A running copy between two connections. The init call takes the destination first and the source
// second, and returns null on failure with the error left in the destination. Finish must be
// called even after a failed step, because it releases the handle.
struct sqlite3_backup;
// A value from sqlite3_column_value is unprotected: hand it only to sqlite3_bind_value or
// sqlite3_result_value. The arguments a function callback receives are protected and may be read
// with the sqlite3_value_ calls.
struct sqlite3_value;
// Passed to an SQL function's callbacks; the sqlite3_result_ calls store the answer in it, and
// sqlite3_user_data returns the pointer given at registration.
struct sqlite3_context;
// The method table of a virtual table. The engine keeps the pointer instead of copying the table,
// so it must outlive the registration.
struct sqlite3_module;
// Errors stay in this handle: after one, further steps do nothing, and the code and message can be
// read until finish frees it.
struct sqlite3_recover;
// The function table the engine passes to an extension's entry point. The auto-extension prototype
// below takes a plain void function, so an entry point with its real parameters has to be cast.
struct sqlite3_api_routines;
using sqlite3_int64 = long long;
using sqlite3_uint64 = unsigned long long;
using sqlite3_destructor_type = void (*)(void*);

// The engine's result codes and flags the program uses.
constexpr int SQLITE_OK = 0;
// The general failure, such as a syntax error; the detail is in the connection's message, which
// the next call on that connection may replace.
constexpr int SQLITE_ERROR = 1;
// Also what sqlite3_exec returns when its row callback returns nonzero.
constexpr int SQLITE_ABORT = 4;
// Another connection holds the lock. A busy timeout and a busy handler share one slot, so setting
// either replaces the other. Extended codes keep the primary code in the low byte: 261 is 5 + 256,
// and 261 & 255 gives 5 again.
constexpr int SQLITE_BUSY = 5;
// A conflict inside the same connection or a shared cache, so waiting in a busy handler does not
// help as it can with SQLITE_BUSY.
constexpr int SQLITE_LOCKED = 6;
// When an open call cannot allocate the connection it leaves a null handle; other open failures
// normally leave a handle that still has to be closed.
constexpr int SQLITE_NOMEM = 7;
constexpr int SQLITE_READONLY = 8;
// Follows sqlite3_interrupt or a nonzero return from the progress handler. Interrupting a write
// inside an explicit transaction rolls the whole transaction back, so check sqlite3_get_autocommit
// before going on.
constexpr int SQLITE_INTERRUPT = 9;
constexpr int SQLITE_CORRUPT = 11;
// Also the result for a missing file when SQLITE_OPEN_CREATE was not given.
constexpr int SQLITE_CANTOPEN = 14;
constexpr int SQLITE_TOOBIG = 18;
// Opening does not read the file's header, so this tends to appear at the first statement that
// touches the database, not at the open call.
constexpr int SQLITE_NOTADB = 26;
// Success, like SQLITE_DONE: a test of a step against SQLITE_OK alone would take every row for a
// failure.
constexpr int SQLITE_ROW = 100;
// The statement has finished and holds no row. Backup and recover steps also end with this code,
// while SQLITE_OK from them means more work remains.
constexpr int SQLITE_DONE = 101;
constexpr int SQLITE_OPEN_READONLY = 0x1;
constexpr int SQLITE_OPEN_READWRITE = 0x2;
// Valid only together with SQLITE_OPEN_READWRITE: 0x2 | 0x4 = 0x6 opens the file and makes it if
// absent.
constexpr int SQLITE_OPEN_CREATE = 0x4;
// The connection gets no mutex of its own, so two threads must not use it at the same time.
constexpr int SQLITE_OPEN_NOMUTEX = 0x8000;
// Calls on the connection are serialized one by one, but a call and the later read of its error
// message are not one unit; another thread can come between them.
constexpr int SQLITE_OPEN_FULLMUTEX = 0x10000;
// An encoding for registering collations only, not functions. The comparison then receives
// native-order UTF-16 at even addresses, with lengths in bytes.
constexpr int SQLITE_UTF16_ALIGNED = 8;
// Ask for a column's type before reading it in another type, since a conversion leaves the
// reported type undefined.
constexpr int SQLITE_INTEGER = 1;
constexpr int SQLITE_FLOAT = 2;
// Read the text first and its byte count second, in the same encoding: "abc" counts 3 bytes in
// UTF-8 and 6 in UTF-16.
constexpr int SQLITE_TEXT = 3;
// Number reads of a NULL give 0, so only the type tells it from a stored zero.
constexpr int SQLITE_NULL = 5;
// The switches take an int and an int pointer through variadic arguments, which the compiler
// cannot check. 1 turns on, 0 turns off, and a negative value only reports the state.
constexpr int SQLITE_DBCONFIG_ENABLE_TRIGGER = 1003;
// Governs the C call alone, whereas sqlite3_enable_load_extension also opens the SQL function
// load_extension().
constexpr int SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION = 1005;
constexpr int SQLITE_DBCONFIG_DEFENSIVE = 1010;
// After a plain BEGIN the state is still this one although autocommit is already off, because no
// lock is taken until the first read or write.
constexpr int SQLITE_TXN_NONE = 0;
// Counts automatic recompilations, as after a schema change. A nonzero last argument of
// sqlite3_stmt_status resets the counter once it is read.
constexpr int SQLITE_STMTSTATUS_REPREPARE = 5;
// The engine copies a value bound or returned with this destructor.
inline const sqlite3_destructor_type SQLITE_TRANSIENT = reinterpret_cast<sqlite3_destructor_type>(-1);
// The engine uses a value bound or returned with this one in place: it must
// stay unchanged for as long as the engine may read it.
inline const sqlite3_destructor_type SQLITE_STATIC = nullptr;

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
    X(E, int, sqlite3_limit, (sqlite3*, int, int)) \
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
    X(R, sqlite3_value*, sqlite3_column_value, (sqlite3_stmt*, int)) \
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
    X(R, int, sqlite3_bind_value, (sqlite3_stmt*, int, const sqlite3_value*)) \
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
    X(O, const void*, sqlite3_column_origin_name16, (sqlite3_stmt*, int)) \
    X(O, int, sqlite3_clear_bindings, (sqlite3_stmt*)) \
    X(O, int, sqlite3_stmt_status, (sqlite3_stmt*, int, int))

// The two automatic-extension entry points come first and are kept for the
// driver classes themselves.
#define ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(X) \
    X(R, int, sqlite3_auto_extension, (void (*)(void))) \
    X(R, void, sqlite3_reset_auto_extension, (void))

