#pragma once
// Libraries loaded at their first call. A C library that only one feature
// uses (downloads, workbooks, ODBC, the diagram's layout, ...) is not linked:
// the units keep including its headers and calling its functions by name,
// and those names are defined, inside our own shared library, by generated
// trampolines (cmake/LazyLibrary.cmake, one list of names per library in
// cmake/lazy/). A trampoline jumps through its slot; each slot first points
// at a thunk that calls ZelLazyResolve, which opens the library, fills every
// slot with the real address and answers the one asked for, so that the
// first call, and every later one, runs the library's own function.
// The process start then maps and relocates none of those libraries.
// Any thread; the first calls of several threads meet at one mutex.

#include <QtCore/QString>

#include <cstdint>

// One library reached through trampolines; written by the generator, one
// per library, and never changed but for its slots and Handle.
struct TZelLazyLibrary
{
    const char* SoName;          // as the found library's SONAME said at configure time
    const char* const* Names;    // the function names, in slot order
    void** Slots;                // the trampolines' jump targets, in slot order
    std::uint32_t Count;
    void* Handle;                // the dlopen() handle once loaded (under the mutex)
};

extern "C" {
// The address of function `index` of `library`, loading the library and
// filling all its slots on the first call. A library or a function that
// cannot be had ends the process with one line on stderr naming the library
// (and the function) with dlerror()'s text: linked at the start, as it was
// before, the process would not have started at all, and a caller has no way
// to go on without the function it called. Called by the generated thunks
// with the argument registers saved; exported so that every library of ours
// with trampolines reaches the one mutex.
void* ZelLazyResolve(TZelLazyLibrary* library, std::uint32_t index) noexcept;
}

// True when the library and all its functions can be had, loading it (and
// filling its slots) if not yet done; false, with dlerror()'s text in error
// (when given), otherwise. For a feature that reports a missing library as
// an error of its own instead of ending the process at its first call.
bool LazyLibraryAvailable(TZelLazyLibrary& library, QString* error = nullptr);

// The record of the library generated under NAME (the NAME of its
// korvane_lazy_library line); usable only inside the shared library that
// holds its trampolines.
#define ZEL_LAZY_LIBRARY(name) (ZelLazyLibraryRecord_##name)
#define ZEL_DECLARE_LAZY_LIBRARY(name) \
    extern "C" __attribute__((visibility("hidden"))) TZelLazyLibrary ZelLazyLibraryRecord_##name
