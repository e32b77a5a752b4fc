// A test-only SQLite library that knows JSONB the way 3.45 and later do,
// for tests on a system library that does not: every entry point forwards
// to the system's libsqlite3, and every connection it opens gets stand-ins
// for json_valid(X, flags), json(X) and jsonb(X). The stand-in "JSONB" is
// the bytes FF 4A 42 followed by the minified JSON text (json_remove of the
// system library minifies and validates), so a text's own bytes are never
// JSONB, and the drivers' probes (json_valid(x'', 8), jsonb('1')) succeed.

#include "Zel.SQLite3.ShimForward.h"

#include <cstring>
#include <string>

namespace {

constexpr int kText = 3;
constexpr int kBlob = 4;
constexpr int kUtf8 = 1;
constexpr int kDeterministic = 0x800;
constexpr char kMagic[] = "\xFF\x4A\x42";
constexpr int kMagicSize = 3;

bool IsStandInJsonb(sqlite3_value* v)
{
    return ZEL_SHIM_REAL(sqlite3_value_type)(v) == kBlob && ZEL_SHIM_REAL(sqlite3_value_bytes)(v) >= kMagicSize
        && std::memcmp(ZEL_SHIM_REAL(sqlite3_value_blob)(v), kMagic, kMagicSize) == 0;
}

// The system library's answer for a text: 1 valid (minified is filled), 0 not.
int MinifyJson(sqlite3* db, const char* text, int length, std::string& minified, std::string& error)
{
    sqlite3_stmt* stmt = nullptr;
    if (ZEL_SHIM_REAL(sqlite3_prepare_v2)(db, "select json_valid(?1), json_remove(?1)", -1, &stmt, nullptr)
        != SQLITE_OK) {
        error = ZEL_SHIM_REAL(sqlite3_errmsg)(db);
        return -1;
    }
    ZEL_SHIM_REAL(sqlite3_bind_text)(stmt, 1, text, length, SQLITE_TRANSIENT);
    int answer = 0;
    if (ZEL_SHIM_REAL(sqlite3_step)(stmt) == SQLITE_ROW && ZEL_SHIM_REAL(sqlite3_column_int)(stmt, 0) == 1) {
        answer = 1;
        const auto* out = reinterpret_cast<const char*>(ZEL_SHIM_REAL(sqlite3_column_text)(stmt, 1));
        minified.assign(out ? out : "", std::size_t(ZEL_SHIM_REAL(sqlite3_column_bytes)(stmt, 1)));
    }
    ZEL_SHIM_REAL(sqlite3_finalize)(stmt);
    return answer;
}

// The JSON text of an argument: the stand-in JSONB's text, or the text itself.
int ArgumentJson(sqlite3_context* ctx, sqlite3_value* v, std::string& minified, std::string& error)
{
    // Each connection registered its stand-ins with itself as the user data.
    auto* db = static_cast<sqlite3*>(ZEL_SHIM_REAL(sqlite3_user_data)(ctx));
    if (IsStandInJsonb(v)) {
        const char* bytes = static_cast<const char*>(ZEL_SHIM_REAL(sqlite3_value_blob)(v));
        return MinifyJson(db, bytes + kMagicSize, ZEL_SHIM_REAL(sqlite3_value_bytes)(v) - kMagicSize, minified,
            error);
    }
    const auto* text = reinterpret_cast<const char*>(ZEL_SHIM_REAL(sqlite3_value_text)(v));
    return MinifyJson(db, text ? text : "", ZEL_SHIM_REAL(sqlite3_value_bytes)(v), minified, error);
}

void JsonValid2(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int flags = ZEL_SHIM_REAL(sqlite3_value_int)(argv[1]);
    const int type = ZEL_SHIM_REAL(sqlite3_value_type)(argv[0]);
    if (type == 5) {   // NULL in, NULL out
        ZEL_SHIM_REAL(sqlite3_result_null)(ctx);
        return;
    }
    std::string minified, error;
    int answer = 0;
    if (type == kBlob)
        answer = (flags & 8) && IsStandInJsonb(argv[0]) && ArgumentJson(ctx, argv[0], minified, error) == 1;
    else if (type == kText)
        answer = (flags & 3) && ArgumentJson(ctx, argv[0], minified, error) == 1;
    ZEL_SHIM_REAL(sqlite3_result_int)(ctx, answer);
}

void Json1(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (ZEL_SHIM_REAL(sqlite3_value_type)(argv[0]) == 5) {
        ZEL_SHIM_REAL(sqlite3_result_null)(ctx);
        return;
    }
    std::string minified, error;
    if (ArgumentJson(ctx, argv[0], minified, error) != 1) {
        ZEL_SHIM_REAL(sqlite3_result_error)(ctx, error.empty() ? "malformed JSON" : error.c_str(), -1);
        return;
    }
    ZEL_SHIM_REAL(sqlite3_result_text)(ctx, minified.data(), int(minified.size()), SQLITE_TRANSIENT);
}

void Jsonb1(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (ZEL_SHIM_REAL(sqlite3_value_type)(argv[0]) == 5) {
        ZEL_SHIM_REAL(sqlite3_result_null)(ctx);
        return;
    }
    std::string minified, error;
    if (ArgumentJson(ctx, argv[0], minified, error) != 1) {
        ZEL_SHIM_REAL(sqlite3_result_error)(ctx, error.empty() ? "malformed JSON" : error.c_str(), -1);
        return;
    }
    const std::string bytes = std::string(kMagic, kMagicSize) + minified;
    ZEL_SHIM_REAL(sqlite3_result_blob)(ctx, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

void RegisterStandIns(sqlite3* db)
{
    if (!db)
        return;
    const auto create = ZEL_SHIM_REAL(sqlite3_create_function_v2);
    create(db, "json_valid", 2, kUtf8 | kDeterministic, db, &JsonValid2, nullptr, nullptr, nullptr);
    create(db, "json", 1, kUtf8 | kDeterministic, db, &Json1, nullptr, nullptr, nullptr);
    create(db, "jsonb", 1, kUtf8 | kDeterministic, db, &Jsonb1, nullptr, nullptr, nullptr);
}

// The system library's open calls, kept before the slots point at ours.
void* gRealOpen = nullptr;
void* gRealOpen16 = nullptr;
void* gRealOpenV2 = nullptr;

__attribute__((constructor)) void BindSystemLibrary()
{
    if (!BindSystemLibraryToSlots())
        return;
    gRealOpen = zel_slot_sqlite3_open;
    gRealOpen16 = zel_slot_sqlite3_open16;
    gRealOpenV2 = zel_slot_sqlite3_open_v2;
    zel_slot_sqlite3_open = reinterpret_cast<void*>(+[](const char* name, sqlite3** db) {
        const int rc = reinterpret_cast<zel_fn_sqlite3_open>(gRealOpen)(name, db);
        RegisterStandIns(rc == SQLITE_OK ? *db : nullptr);
        return rc;
    });
    zel_slot_sqlite3_open16 = reinterpret_cast<void*>(+[](const void* name, sqlite3** db) {
        const int rc = reinterpret_cast<zel_fn_sqlite3_open16>(gRealOpen16)(name, db);
        RegisterStandIns(rc == SQLITE_OK ? *db : nullptr);
        return rc;
    });
    zel_slot_sqlite3_open_v2 = reinterpret_cast<void*>(+[](const char* name, sqlite3** db, int flags, const char* vfs) {
        const int rc = reinterpret_cast<zel_fn_sqlite3_open_v2>(gRealOpenV2)(name, db, flags, vfs);
        RegisterStandIns(rc == SQLITE_OK ? *db : nullptr);
        return rc;
    });
}

} // namespace
