#pragma once
// Turns code addresses into text for the heap probe's reports: the module's
// path, the nearest exported symbol (mangled; demangling would allocate) and
// the offset from it, or from the module's load address when no symbol is
// known. Installed into the heap probe at unit initialisation.

#include <cstddef>
#include <cstdint>

// Writes "module(symbol+0xoffset)" or "module+0xoffset" into buffer (cut to
// size-1 characters, NUL-terminated); returns the length, 0 when the address
// lies in no loaded module. Allocates nothing.
std::size_t AddressToText(std::uintptr_t address, char* buffer, std::size_t size);
