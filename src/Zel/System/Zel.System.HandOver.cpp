#include "Zel.System.HandOver.h"

#if defined(__SANITIZE_THREAD__)
#define ZEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZEL_THREAD_SANITIZER
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_acquire(void* addr);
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
    __tsan_acquire(const_cast<void*>(channel));
#endif
}
