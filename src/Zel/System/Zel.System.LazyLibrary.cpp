#include "Zel.System.LazyLibrary.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// Trivially destroyed, so no static destructor runs at the end.
constinit std::mutex LoadMutex;

std::string LastLoaderError()
{
    const char* text = dlerror();
    return text ? std::string(text) : std::string("unknown reason");
}

// Opens the library and fills every slot; on failure answers the reason and
// leaves the slots on their thunks. Under LoadMutex.
bool Load(TZelLazyLibrary& library, std::string& reason)
{
    if (library.Handle)
        return true;
    dlerror();
    // RTLD_LOCAL: the library's names serve only our trampolines and never
    // stand in front of another library's in the global scope.
    void* handle = dlopen(library.SoName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        reason = std::string("cannot load ") + library.SoName + ": " + LastLoaderError();
        return false;
    }
    std::vector<void*> found(library.Count);
    for (std::uint32_t i = 0; i < library.Count; ++i) {
        dlerror();
        found[i] = dlsym(handle, library.Names[i]);
        if (!found[i]) {
            reason = std::string(library.SoName) + " has no function " + library.Names[i] + ": "
                + LastLoaderError();
            dlclose(handle);
            return false;
        }
    }
    // A trampoline of another thread reads its slot without the mutex: each
    // store is one aligned word, so it sees the thunk or the real address.
    for (std::uint32_t i = 0; i < library.Count; ++i)
        std::atomic_ref<void*>(library.Slots[i]).store(found[i], std::memory_order_release);
    library.Handle = handle;
    return true;
}

} // namespace

extern "C" void* ZelLazyResolve(TZelLazyLibrary* library, std::uint32_t index) noexcept
{
    std::string reason;
    {
        const std::lock_guard lock(LoadMutex);
        if (Load(*library, reason))
            return std::atomic_ref<void*>(library->Slots[index]).load(std::memory_order_acquire);
    }
    // The same end as the dynamic loader's for a library missing at the start.
    const std::string line = std::string(program_invocation_short_name) + ": " + reason
        + " (at the first call of " + library->Names[index] + ")\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    _exit(127);
}

bool LazyLibraryAvailable(TZelLazyLibrary& library, QString* error)
{
    std::string reason;
    const std::lock_guard lock(LoadMutex);
    if (Load(library, reason))
        return true;
    if (error)
        *error = QString::fromLocal8Bit(reason.data(), qsizetype(reason.size()));
    return false;
}
