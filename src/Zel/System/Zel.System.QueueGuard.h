#pragma once
// The queue guard catches closures queued to the main thread that lose a
// reference before they run (and would then run freed memory). While armed,
// WrapQueuedProc wraps each closure in a counted guard object, keeps one
// extra reference to it in a ring and records the call stacks of its first
// releases; when the wrapper runs and finds a reference missing it writes a
// report into the run log, and runs the closure all the same.
// Every closure queued to the main thread goes through WrapQueuedProc.
// Armed on request (ZEL_QUEUE_GUARD, read at unit initialisation).
// WrapQueuedProc may be called on any thread; the wrapper runs on the main thread.

#include <cstdint>
#include <functional>

using TThreadProcedure = std::function<void()>;

// Unarmed: proc itself. Armed: a wrapper around proc, also held by the ring,
// to be queued in place of proc.
TThreadProcedure WrapQueuedProc(TThreadProcedure proc);

// Arms the guard with a ring of requestedEntries rounded up to a power of
// two (4,096 when 1 or less, at most 2^20). Does nothing when armed.
void ArmQueueGuard(std::int64_t requestedEntries);
// What the unit's initialisation does: when ZEL_QUEUE_GUARD (trimmed) is not
// empty, arms the guard with its value read as an integer (1 when it is not one).
void ArmQueueGuardFromEnvironment();
// Empties the ring, releasing the wrappers it held. Reached only by an orderly halt.
void DisarmQueueGuard();
bool QueueGuardArmed();
// The ring size that ArmQueueGuard uses for a request.
std::int64_t QueueGuardEntriesFor(std::int64_t requestedEntries);
