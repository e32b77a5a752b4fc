/*
 * Puts a layer between the SQLite engine and its default file system that XORs main database files
 * with a key held per open file. CipherInstall looks up the engine's functions at run time, copies
 * the default VFS and registers the copy as the new default. From then on each file opened through
 * it is a CipherFile header with the real file's block behind it, and calls pass on to that real
 * file. CipherSetKey finds the header through the connection and sets its key; until then the key
 * is empty and bytes pass unchanged.
 */
#include "Zel.SQLite3.CipherVfs.h"

#include <sqlite3.h>

#include <dlfcn.h>

#include <algorithm>
#include <new>
#include <string>

namespace {

sqlite3_vfs* (*gVfsFind)(const char*) = nullptr;
int (*gVfsRegister)(sqlite3_vfs*, int) = nullptr;
int (*gFileControl)(sqlite3*, const char*, int, void*) = nullptr;
int (*gVfsUnregister)(sqlite3_vfs*) = nullptr;

struct CipherFile
{
    // Must stay the first member: the engine holds a sqlite3_file pointer, and Cipher casts that
    // same address back to the header.
    sqlite3_file Base;
    sqlite3_file* Real;   // the wrapped file, right behind this header
    bool MainDb;
    std::string Key;
};

sqlite3_vfs* gRealVfs = nullptr;
sqlite3_vfs gCipherVfs;
sqlite3_io_methods gCipherMethods;

CipherFile* Cipher(sqlite3_file* f)
{
    return reinterpret_cast<CipherFile*>(f);
}

// XOR undoes itself, so one function both encrypts and decrypts. The key byte follows the position
// in the file, not in the buffer, so any part can be read alone: with a three-byte key, offset
// 4096 starts at key byte 1 (4096 % 3).
void Scramble(const std::string& key, sqlite3_int64 offset, unsigned char* bytes, int n)
{
    if (key.empty())
        return;
    for (int i = 0; i < n; ++i)
        bytes[i] ^= static_cast<unsigned char>(key[std::size_t((offset + i) % sqlite3_int64(key.size()))]);
}

int CipherClose(sqlite3_file* f)
{
    CipherFile* c = Cipher(f);
    // The real file has no methods when its own open failed, and then there is nothing to close.
    const int rc = c->Real->pMethods ? c->Real->pMethods->xClose(c->Real) : SQLITE_OK;
    // The engine releases the block as raw memory, so the string built in CipherOpen has to be
    // destroyed by hand.
    c->Key.~basic_string();
    return rc;
}

int CipherRead(sqlite3_file* f, void* buffer, int n, sqlite3_int64 offset)
{
    CipherFile* c = Cipher(f);
    const int rc = c->Real->pMethods->xRead(c->Real, buffer, n, offset);
    if (!c->MainDb || (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ))
        return rc;
    int valid = n;
    if (rc == SQLITE_IOERR_SHORT_READ) {   // the tail the engine zero-filled stays zero
        sqlite3_int64 size = 0;
        c->Real->pMethods->xFileSize(c->Real, &size);
        // With 50 bytes in the file, a read of 100 at offset 0 has 50 to decode. An offset past
        // the end gives a negative difference, which becomes 0.
        valid = int(std::max<sqlite3_int64>(0, std::min<sqlite3_int64>(n, size - offset)));
    }
    Scramble(c->Key, offset, static_cast<unsigned char*>(buffer), valid);
    return rc;
}

int CipherWrite(sqlite3_file* f, const void* buffer, int n, sqlite3_int64 offset)
{
    CipherFile* c = Cipher(f);
    if (!c->MainDb || c->Key.empty())
        return c->Real->pMethods->xWrite(c->Real, buffer, n, offset);
    // The buffer is const and still in use by the engine, so the scrambling is done on a copy.
    std::string copy(static_cast<const char*>(buffer), std::size_t(n));
    Scramble(c->Key, offset, reinterpret_cast<unsigned char*>(copy.data()), n);
    return c->Real->pMethods->xWrite(c->Real, copy.data(), n, offset);
}

#define ZEL_CIPHER_FORWARD(name, params, args) \
    int Cipher##name params { return Cipher(f)->Real->pMethods->x##name args; }
ZEL_CIPHER_FORWARD(Truncate, (sqlite3_file* f, sqlite3_int64 size), (Cipher(f)->Real, size))
ZEL_CIPHER_FORWARD(Sync, (sqlite3_file* f, int flags), (Cipher(f)->Real, flags))
ZEL_CIPHER_FORWARD(FileSize, (sqlite3_file* f, sqlite3_int64* size), (Cipher(f)->Real, size))
ZEL_CIPHER_FORWARD(Lock, (sqlite3_file* f, int level), (Cipher(f)->Real, level))
ZEL_CIPHER_FORWARD(Unlock, (sqlite3_file* f, int level), (Cipher(f)->Real, level))
ZEL_CIPHER_FORWARD(CheckReservedLock, (sqlite3_file* f, int* out), (Cipher(f)->Real, out))
ZEL_CIPHER_FORWARD(FileControl, (sqlite3_file* f, int op, void* arg), (Cipher(f)->Real, op, arg))
ZEL_CIPHER_FORWARD(SectorSize, (sqlite3_file* f), (Cipher(f)->Real))
ZEL_CIPHER_FORWARD(DeviceCharacteristics, (sqlite3_file* f), (Cipher(f)->Real))
ZEL_CIPHER_FORWARD(ShmMap, (sqlite3_file* f, int page, int size, int extend, void volatile** out),
                   (Cipher(f)->Real, page, size, extend, out))
ZEL_CIPHER_FORWARD(ShmLock, (sqlite3_file* f, int offset, int n, int flags), (Cipher(f)->Real, offset, n, flags))
ZEL_CIPHER_FORWARD(ShmUnmap, (sqlite3_file* f, int deleteFlag), (Cipher(f)->Real, deleteFlag))
#undef ZEL_CIPHER_FORWARD

void CipherShmBarrier(sqlite3_file* f)
{
    Cipher(f)->Real->pMethods->xShmBarrier(Cipher(f)->Real);
}

int CipherOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    CipherFile* c = Cipher(f);
    c->Real = reinterpret_cast<sqlite3_file*>(c + 1);
    c->MainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    // The engine hands over raw memory, so the string is constructed in place; CipherClose relies
    // on it even after a failed open.
    new (&c->Key) std::string();
    const int rc = gRealVfs->xOpen(gRealVfs, name, c->Real, flags, outFlags);
    // The engine closes a file whose methods are set, also after a failed open.
    c->Base.pMethods = &gCipherMethods;
    return rc;
}

// Rewrites the whole file from one key to the other through the real file.
int Rekey(CipherFile* c, const std::string& key)
{
    sqlite3_int64 size = 0;
    int rc = c->Real->pMethods->xFileSize(c->Real, &size);
    if (rc != SQLITE_OK)
        return rc;
    std::string bytes(std::size_t(size), '\0');
    if (size > 0) {
        rc = c->Real->pMethods->xRead(c->Real, bytes.data(), int(size), 0);
        if (rc != SQLITE_OK)
            return rc;
        auto* raw = reinterpret_cast<unsigned char*>(bytes.data());
        // Takes the old key off, then puts the new one on. An empty key changes nothing, so the
        // same two steps also encrypt a plain file or decrypt one for good.
        Scramble(c->Key, 0, raw, int(size));
        Scramble(key, 0, raw, int(size));
        rc = c->Real->pMethods->xWrite(c->Real, bytes.data(), int(size), 0);
    }
    c->Key = key;
    return rc;
}

CipherFile* FileOf(sqlite3* db, const char* schema)
{
    sqlite3_file* f = nullptr;
    gFileControl(db, schema ? schema : "main", SQLITE_FCNTL_FILE_POINTER, &f);
    // The methods pointer tells whether the file went through this layer; a file of another VFS
    // must not be cast.
    return f && f->pMethods == &gCipherMethods ? Cipher(f) : nullptr;
}

} // namespace

void CipherSetKey(sqlite3* db, const char* schema, const void* key, int length, bool rekey)
{
    CipherFile* c = FileOf(db, schema);
    if (!c)
        return;
    // A null key becomes the empty string whatever the length says, which turns the scrambling
    // off.
    std::string k(static_cast<const char*>(key), key ? std::size_t(length) : 0);
    if (rekey)
        Rekey(c, k);
    else
        c->Key = k;
}

void CipherInstall()
{
    void* system = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!system)
        return;
    gVfsFind = reinterpret_cast<decltype(gVfsFind)>(dlsym(system, "sqlite3_vfs_find"));
    gVfsRegister = reinterpret_cast<decltype(gVfsRegister)>(dlsym(system, "sqlite3_vfs_register"));
    gFileControl = reinterpret_cast<decltype(gFileControl)>(dlsym(system, "sqlite3_file_control"));
    gVfsUnregister = reinterpret_cast<decltype(gVfsUnregister)>(dlsym(system, "sqlite3_vfs_unregister"));
    if (!gVfsFind || !gVfsRegister || !gFileControl || !gVfsUnregister)
        return;
    gRealVfs = gVfsFind(nullptr);
    if (!gRealVfs)
        return;
    gCipherMethods = {};
    // Version 2 covers the shared memory methods but not the memory-mapped access of version 3,
    // which would give the engine file pages without passing CipherRead.
    gCipherMethods.iVersion = 2;
    gCipherMethods.xClose = CipherClose;
    gCipherMethods.xRead = CipherRead;
    gCipherMethods.xWrite = CipherWrite;
    gCipherMethods.xTruncate = CipherTruncate;
    gCipherMethods.xSync = CipherSync;
    gCipherMethods.xFileSize = CipherFileSize;
    gCipherMethods.xLock = CipherLock;
    gCipherMethods.xUnlock = CipherUnlock;
    gCipherMethods.xCheckReservedLock = CipherCheckReservedLock;
    gCipherMethods.xFileControl = CipherFileControl;
    gCipherMethods.xSectorSize = CipherSectorSize;
    gCipherMethods.xDeviceCharacteristics = CipherDeviceCharacteristics;
    gCipherMethods.xShmMap = CipherShmMap;
    gCipherMethods.xShmLock = CipherShmLock;
    gCipherMethods.xShmBarrier = CipherShmBarrier;
    gCipherMethods.xShmUnmap = CipherShmUnmap;
    gCipherVfs = *gRealVfs;
    // Room for the header and the real file behind it, matching the c + 1 in CipherOpen.
    gCipherVfs.szOsFile = int(sizeof(CipherFile)) + gRealVfs->szOsFile;
    gCipherVfs.zName = "zelcipher";
    gCipherVfs.pNext = nullptr;
    gCipherVfs.xOpen = CipherOpen;
    gVfsRegister(&gCipherVfs, 1);
}


namespace {

// The engine outlives this library in the process: its layer must not.
__attribute__((destructor)) void UninstallCipher()
{
    // gRealVfs is still null when the installation stopped early, and then nothing was registered.
    if (gRealVfs && gVfsUnregister)
        gVfsUnregister(&gCipherVfs);
}

} // namespace
