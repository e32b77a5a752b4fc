#include "Zel.System.HandOver.h"

#ifdef ZEL_THREAD_SANITIZER
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_write1(void* addr);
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

#ifdef ZEL_THREAD_SANITIZER
void MarkExclusiveUse(const void* probe)
{
    __tsan_write1(const_cast<void*>(probe));
}
#endif
