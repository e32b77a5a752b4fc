// Given first to every unit of a thread-sanitized tree (-include), whether
// the unit is instrumented or not.
//
// A tree that instruments only some units still shares the inline functions
// of the standard library between all of them, and the linker keeps one copy
// of each: often an uninstrumented one (the test program's copy also takes
// precedence over the library's). The atomic decrement that orders a
// shared_ptr's last release after every other owner's use then happens in
// code the sanitizer cannot see, and it reports the object's destruction as
// a race with whatever another owner did before letting go. The standard
// library marks those reference counts for race detectors through these two
// macros (empty by default); defined here they tell the sanitizer the order
// the count gives, in every copy.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
#ifdef __cplusplus
}
#endif

#define _GLIBCXX_SYNCHRONIZATION_HAPPENS_BEFORE(A) __tsan_release((void*)(A))
#define _GLIBCXX_SYNCHRONIZATION_HAPPENS_AFTER(A) __tsan_acquire((void*)(A))
