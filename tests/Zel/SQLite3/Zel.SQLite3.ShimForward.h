#pragma once
// The forwarding half of the test-only SQLite libraries: every entry point
// of the binding's table is a jump through a slot that BindSystemLibrary
// fills from the system's libsqlite3 (loaded at run time), so the tests load
// such a library through the driver like any other while a real engine
// runs every statement. A library includes this in one source file and
// then points the slots it stands in for at its own functions.

#include "Zel.SQLite3.Api.h"

#include <dlfcn.h>

#include <cstdio>

// Each forwarded name is a jump through its slot, so any prototype
// (the variadic ones too) passes its arguments untouched.
#define ZEL_SHIM_FORWARD(group, ret, name, params) \
    extern "C" { __attribute__((visibility("hidden"))) void* zel_slot_##name = nullptr; } \
    asm(".pushsection .text\n.globl " #name "\n.type " #name ",@function\n" #name ":\n" \
        "    jmp *zel_slot_" #name "(%rip)\n.size " #name ", .-" #name "\n.popsection\n");
ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_SHIM_FORWARD)
ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_SHIM_FORWARD)

// The system library's entry point behind a slot, typed: ZEL_SHIM_REAL(sqlite3_step)(stmt).
#define ZEL_SHIM_TYPE(group, ret, name, params) using zel_fn_##name = ret(*) params;
ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_SHIM_TYPE)
ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_SHIM_TYPE)
#undef ZEL_SHIM_TYPE
#define ZEL_SHIM_REAL(name) reinterpret_cast<zel_fn_##name>(zel_slot_##name)

namespace {

// Fills every slot from the system library; false (with a line on stderr)
// when it cannot be loaded.
inline bool BindSystemLibraryToSlots()
{
    void* system = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!system) {
        std::fprintf(stderr, "sqlite shim: %s\n", dlerror());
        return false;
    }
#define ZEL_SHIM_BIND(group, ret, name, params) zel_slot_##name = dlsym(system, #name);
    ZEL_SQLITE3_PROTECTED_ENTRY_POINTS(ZEL_SHIM_BIND)
    ZEL_SQLITE3_PUBLIC_ENTRY_POINTS(ZEL_SHIM_BIND)
#undef ZEL_SHIM_BIND
    return true;
}

} // namespace
