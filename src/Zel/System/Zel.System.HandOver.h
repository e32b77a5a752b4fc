#pragma once

// The build defines ZEL_THREAD_SANITIZER for every unit of a tree whose
// programs link the thread sanitizer, instrumented or not, so that the
// inline forms in the header agree across units. The sanitizer's own macro
// covers a unit compiled with it outside such a tree.
#if !defined(ZEL_THREAD_SANITIZER) && defined(__SANITIZE_THREAD__)
#define ZEL_THREAD_SANITIZER 1
#elif !defined(ZEL_THREAD_SANITIZER) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_THREAD_SANITIZER 1
#endif
#endif

// A call handed from one thread to another through Qt's event queue is
// ordered by the queue's lock, but Qt's mutexes wait on futexes the thread
// sanitizer cannot see, so a sanitized build reports every such hand-over as a
// race. The sender marks the hand-over on a channel before posting and the
// receiver marks it taken before it reads what was handed over; this tells
// the sanitizer the order the queue already gives and does nothing in other
// builds. A channel is any address both sides agree on (the receiving
// object, for instance).

void HandOverSent(const void* channel);
void HandOverTaken(const void* channel);

// A hand-over made inside a call that orders it with a lock of its own the
// sanitizer cannot see. Qt's posts are the common case: invokeMethod and
// postEvent allocate the event (and the call's closure) and write it inside
// the call, after any mark made before it, and the receiver frees it. So the
// sender holds a THandOverScope on the channel around the whole call, and in
// a sanitized build the receiver's HandOverTaken waits until every scope on
// the channel begun before it has ended: a real order the sanitizer sees. Two
// scopes on one channel are ordered the same way, which marks calls into a
// library that serialises them itself (the C library's time zone state).
// Never around a blocking queued call (the receiver would wait for the
// sender waiting for it). Nothing in other builds.
class THandOverScope
{
public:
#ifdef ZEL_THREAD_SANITIZER
    explicit THandOverScope(const void* channel);
    ~THandOverScope();
#else
    explicit THandOverScope(const void*) {}
#endif
    THandOverScope(const THandOverScope&) = delete;
    THandOverScope& operator=(const THandOverScope&) = delete;

#ifdef ZEL_THREAD_SANITIZER
private:
    const void* FChannel;
#endif
};

// A resource that the design lets only one thread use at a time (a
// connection opened without the engine's mutex) marks each use as a write
// of its own probe byte. Two uses from two threads that nothing orders are
// then reported by the sanitizer as a race on the probe, although the code
// that races runs in a library the sanitizer cannot see. A use ordered by a
// lock, a join or a hand-over is no race. Nothing in other builds.
#ifdef ZEL_THREAD_SANITIZER
void MarkExclusiveUse(const void* probe);
#else
inline void MarkExclusiveUse(const void*) {}
#endif
