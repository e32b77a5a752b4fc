#include "Zel.System.HandOver.h"

#ifdef ZEL_THREAD_SANITIZER
#include <cstdint>
#include <mutex>

extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_write1(void* addr);

namespace {

// The locks that order a post with its receiver, shared by channels that
// hash alike (a receiver may then wait on an unrelated post, which is short).
// Recursive: code run while a post is being made may post again on its way.
constexpr std::size_t postLockCount = 31;

std::recursive_mutex& PostLock(const void* channel)
{
    static auto* locks = new std::recursive_mutex[postLockCount];
    return locks[(reinterpret_cast<std::uintptr_t>(channel) >> 4) % postLockCount];
}

} // namespace
#endif

void HandOverSent([[maybe_unused]] const void* channel)
{
#ifdef ZEL_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(channel));
#endif
}

void HandOverTaken([[maybe_unused]] const void* channel)
{
#ifdef ZEL_THREAD_SANITIZER
    {
        std::scoped_lock wait(PostLock(channel));
    }
    __tsan_acquire(const_cast<void*>(channel));
#endif
}

#ifdef ZEL_THREAD_SANITIZER
THandOverScope::THandOverScope(const void* channel) : FChannel(channel)
{
    PostLock(FChannel).lock();
}

THandOverScope::~THandOverScope()
{
    PostLock(FChannel).unlock();
}

void MarkExclusiveUse(const void* probe)
{
    __tsan_write1(const_cast<void*>(probe));
}
#endif
