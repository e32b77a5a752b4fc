#pragma once
// The encrypting half of the cipher key library (tests only): a file system
// layer that XORs main database files with their connection's key. Kept
// apart from the forwarding half because it needs the engine's own header.

struct sqlite3;

// Registers the layer as the default one.
__attribute__((visibility("hidden"))) void CipherInstall();
// Gives the schema's file the key (a rekey first rewrites the file).
__attribute__((visibility("hidden"))) void CipherSetKey(sqlite3* db, const char* schema, const void* key, int length,
                                                         bool rekey);
