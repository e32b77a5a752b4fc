// A test-only SQLite library with key functions: every entry point jumps to
// the system's libsqlite3 (loaded at run time), and sqlite3_key, _rekey,
// _key_v2 and _rekey_v2 record what they were given per connection instead
// of encrypting. The tests load it through the driver like any library and
// read back, with zel_keyshim_log, which key calls the connection made and
// in what order, while a real engine runs every statement.
//
// Built with ZEL_KEY_SHIM_CIPHER it also encrypts, so that a key fits or
// does not: a file system layer of its own (the default one while the
// library is loaded) XORs the bytes of every main database file with the
// key its connection was given (none: plain). A wrong or missing key then
// reads noise, which the engine reports as code 26 like a real cipher's;
// a rekey rewrites the file under the new key. Journals stay plain: they
// hold the pages as the engine sees them. Not for anything but tests.

#include "Zel.SQLite3.ShimForward.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <map>
#include <mutex>
#include <string>

#ifdef ZEL_KEY_SHIM_CIPHER
#include "Zel.SQLite3.CipherVfs.h"
#endif

namespace {

std::mutex gLock;
std::map<const void*, std::string> gLog;

void Record(const char* call, sqlite3* db, const char* schema, const void* key, int length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = std::string(call) + ' ' + (schema ? schema : "-") + ' ';
    const auto* bytes = static_cast<const unsigned char*>(key);
    for (int i = 0; bytes && i < length; ++i) {
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
    }
    std::scoped_lock lock(gLock);
    gLog[db] += line + '\n';
}

#ifdef ZEL_KEY_SHIM_CIPHER

void SetKey(sqlite3* db, const char* schema, const void* key, int length, bool rekey)
{
    CipherSetKey(db, schema, key, length, rekey);
}

#else

void SetKey(sqlite3*, const char*, const void*, int, bool) {}

#endif

} // namespace

extern "C" {

int ShimRecord_key(sqlite3* db, const void* key, int length)
{
    Record("key", db, nullptr, key, length);
    SetKey(db, nullptr, key, length, false);
    return SQLITE_OK;
}

int ShimRecord_rekey(sqlite3* db, const void* key, int length)
{
    Record("rekey", db, nullptr, key, length);
    SetKey(db, nullptr, key, length, true);
    return SQLITE_OK;
}

int ShimRecord_key_v2(sqlite3* db, const char* schema, const void* key, int length)
{
    Record("key_v2", db, schema, key, length);
    SetKey(db, schema, key, length, false);
    return SQLITE_OK;
}

int ShimRecord_rekey_v2(sqlite3* db, const char* schema, const void* key, int length)
{
    Record("rekey_v2", db, schema, key, length);
    SetKey(db, schema, key, length, true);
    return SQLITE_OK;
}

// The calls recorded for one connection, one line each ("key_v2 aux 6B6579"),
// copied into buffer; the answer is the full length.
__attribute__((visibility("default"))) int zel_keyshim_log(const void* db, char* buffer, int size)
{
    std::scoped_lock lock(gLock);
    const std::string& text = gLog[db];
    if (buffer && size > 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), std::size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return int(text.size());
}

}   // extern "C"


namespace {

__attribute__((constructor)) void BindSystemLibrary()
{
    if (!BindSystemLibraryToSlots())
        return;
    // The system library has none of these: they are the shim's own.
    zel_slot_sqlite3_key = reinterpret_cast<void*>(&ShimRecord_key);
    zel_slot_sqlite3_rekey = reinterpret_cast<void*>(&ShimRecord_rekey);
    zel_slot_sqlite3_key_v2 = reinterpret_cast<void*>(&ShimRecord_key_v2);
    zel_slot_sqlite3_rekey_v2 = reinterpret_cast<void*>(&ShimRecord_rekey_v2);
#ifdef ZEL_KEY_SHIM_CIPHER
    CipherInstall();
#endif
}

} // namespace
