/*
 * While armed, gives each queued closure a counted wrapper and tells, when it runs, whether one of
 * its references has already gone. WrapQueuedProc sets up two references, one for the returned
 * function and one for a ring slot, and notes the caller's stack; copies of the function add and
 * drop references through the handle they hold. The first releases before the run leave their
 * stacks in the wrapper. Invoke compares the count with the expected two, reports when it is short
 * and then runs the closure. A null ring pointer means unarmed.
 */
#include "Zel.System.QueueGuard.h"

#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QString>

#include <atomic>
#include <cstring>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kDefaultEntries = 4096;
constexpr std::int64_t kMostEntries = std::int64_t{1} << 20;
constexpr int kFrames = 8;
constexpr int kRecordedReleases = 4;
constexpr int kMaxAnomalies = 50;
// One reference held by the ring, one by the queued copy being run.
constexpr int kExpectedRefs = 2;

std::atomic<int> anomalyCount{0};

struct TRing;
// A disarmed ring is emptied but never freed: a wrap on another thread may
// still be putting a wrapper into it.
std::atomic<TRing*> currentRing{nullptr};

// Up to max return addresses of the current stack, starting at caller.
void CaptureFrom(std::uintptr_t* out, int max, void* caller)
{
    void* frames[32];
    const int count = backtrace(frames, 32);
    int start = 0;
    for (int i = 0; i < count; ++i)
        if (frames[i] == caller) {
            start = i;
            break;
        }
    int n = 0;
    for (int i = start; i < count && n < max; ++i)
        out[n++] = reinterpret_cast<std::uintptr_t>(frames[i]);
    for (int i = n; i < max; ++i)
        out[i] = 0;
}

void AddAddresses(TDiagnosticsText& text, const std::uintptr_t* addresses)
{
    for (int i = 0; i < kFrames; ++i)
        if (addresses[i])
            text.Add("    ").AddHex(addresses[i], 16, true).AddLineEnd();
}

// The reference-counted wrapper of one queued closure.
class TGuardedProc
{
public:
    TGuardedProc(TThreadProcedure inner, const TRing* ring) : FInner(std::move(inner)), FRing(ring) {}

    void AddRef() { FRefs.fetch_add(1, std::memory_order_relaxed); }

    // Must stay out of line: its return address names the code that dropped the reference, and an
    // inlined copy would give the address of some outer caller.
    [[gnu::noinline]] void Release()
    {
        if (!FRan.load(std::memory_order_relaxed)) {
            // Not synchronised: an early release is itself the fault being diagnosed.
            const int index = FReleaseCount.fetch_add(1, std::memory_order_relaxed);
            if (index < kRecordedReleases)
                CaptureFrom(FReleases[index], kFrames, __builtin_return_address(0));
        }
        // The release that brings the count from 1 to 0 deletes the wrapper, so no member may be
        // touched after this.
        if (FRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    void Invoke()
    {
        // Set before the closure runs, so releases made during or after the run are not recorded
        // as early ones.
        FRan.store(true, std::memory_order_relaxed);
        const int refs = FRefs.load(std::memory_order_acquire);
        // Once its ring was emptied by disarming, a wrapper is one reference
        // short by design.
        if (refs < kExpectedRefs && currentRing.load(std::memory_order_acquire) == FRing)
            ReportLostReference(refs);
        if (FInner)
            FInner();
    }

    std::uintptr_t FQueued[kFrames] = {};

private:
    void ReportLostReference(int refs) const
    {
        // The first anomaly gets number 1. Numbers 1 to 50 write a full report, 51 writes the
        // closing line, and from 52 on nothing is written.
        const int number = anomalyCount.fetch_add(1) + 1;
        TDiagnosticsText text;
        if (number > kMaxAnomalies) {
            if (number == kMaxAnomalies + 1) {
                text.AddLineEnd().AddTimestamp().Add("=== that is ").AddDec(kMaxAnomalies)
                    .Add(" anomalies; the rest of this run is not being written down ===").AddLineEnd();
                text.Write();
            }
            return;
        }
        const int releases = FReleaseCount.load(std::memory_order_relaxed);
        text.AddLineEnd().AddTimestamp().Add("=== queued closure lost a reference ===").AddLineEnd();
        text.Add("  thread        : ").AddHex(static_cast<std::uint32_t>(syscall(SYS_gettid)), 8, true).AddLineEnd();
        text.Add("  refcount now  : ").AddDec(refs).Add("  (expected ").AddDec(kExpectedRefs).Add(")").AddLineEnd();
        text.Add("  releases seen : ").AddDec(releases).AddLineEnd();
        text.Add("  queued at:").AddLineEnd();
        AddAddresses(text, FQueued);
        text.Add("  releases below, in order. One of them is legitimate -- the by-value").AddLineEnd();
        text.Add("  parameter of TThread.Queue, released as it returns. The others are").AddLineEnd();
        text.Add("  the bug.").AddLineEnd();
        // The count goes on past the four stacks kept: after six releases the report says 6 and
        // shows four.
        for (int i = 0; i < releases && i < kRecordedReleases; ++i) {
            text.Add("  release ").AddDec(i + 1).Add(":").AddLineEnd();
            AddAddresses(text, FReleases[i]);
        }
        text.Write();
    }

    std::atomic<int> FRefs{0};
    TThreadProcedure FInner;
    // Only compared, not followed. A ring is not freed, so a later ring has another address and a
    // wrapper from a disarmed one cannot match it.
    const TRing* FRing;
    std::uintptr_t FReleases[kRecordedReleases][kFrames] = {};
    std::atomic<int> FReleaseCount{0};
    std::atomic<bool> FRan{false};
};

// The handle a std::function holds: copying it adds a reference, destroying
// it releases one.
class TGuardedProcRef
{
public:
    explicit TGuardedProcRef(TGuardedProc* proc) : FProc(proc) { FProc->AddRef(); }
    TGuardedProcRef(const TGuardedProcRef& other) : FProc(other.FProc)
    {
        if (FProc)
            FProc->AddRef();
    }
    // Takes over the reference without touching the count; the emptied source then releases
    // nothing.
    TGuardedProcRef(TGuardedProcRef&& other) noexcept : FProc(other.FProc) { other.FProc = nullptr; }
    TGuardedProcRef& operator=(const TGuardedProcRef&) = delete;
    ~TGuardedProcRef()
    {
        if (FProc)
            FProc->Release();
    }
    void operator()() const { FProc->Invoke(); }

private:
    TGuardedProc* FProc;
};

struct TRing
{
    std::uint64_t Mask;
    std::atomic<std::int64_t> Counter{-1};
    std::atomic<TGuardedProc*>* Slots;
};

void InitQueueGuard()
{
    ArmQueueGuardFromEnvironment();
}

const TUnitRegistration unitReg("Zel.System.QueueGuard", uoQueueGuard, &InitQueueGuard, &DisarmQueueGuard);

} // namespace

std::int64_t QueueGuardEntriesFor(std::int64_t requested)
{
    return DiagnosticsRingSize(requested, kDefaultEntries, kMostEntries);
}

void ArmQueueGuard(std::int64_t requestedEntries)
{
    if (currentRing.load())
        return;
    const std::int64_t entries = QueueGuardEntriesFor(requestedEntries);
    auto* ring = new TRing;
    // The mask picks a slot correctly only when the size is a power of two: 4,096 entries give
    // mask 4,095, and wrap number 4,096 lands in slot 0 again.
    ring->Mask = static_cast<std::uint64_t>(entries) - 1;
    ring->Slots = new std::atomic<TGuardedProc*>[static_cast<std::size_t>(entries)];
    for (std::int64_t i = 0; i < entries; ++i)
        ring->Slots[i].store(nullptr, std::memory_order_relaxed);
    // Published last, so a thread that loads the pointer finds all slots set to null.
    currentRing.store(ring);
    WriteDiagnosticsLine(DiagnosticsTimestamp() + QStringLiteral("queue guard armed: ring %1 entries").arg(entries));
}

void ArmQueueGuardFromEnvironment()
{
    const QString value = QString::fromLocal8Bit(qgetenv("ZEL_QUEUE_GUARD")).trimmed();
    if (value.isEmpty())
        return;
    bool ok = false;
    const qlonglong requested = value.toLongLong(&ok);
    // A value that is not a number arms with the default size, and so does 0: only an unset or
    // blank variable leaves the guard off.
    ArmQueueGuard(ok ? requested : 1);
}

void DisarmQueueGuard()
{
    // Cleared before the slots are emptied: Invoke then sees a different ring and does not report
    // the reference that the loop takes away.
    TRing* ring = currentRing.exchange(nullptr);
    if (!ring)
        return;
    for (std::uint64_t i = 0; i <= ring->Mask; ++i)
        if (TGuardedProc* proc = ring->Slots[i].exchange(nullptr))
            proc->Release();
}

bool QueueGuardArmed()
{
    return currentRing.load() != nullptr;
}

[[gnu::noinline]] TThreadProcedure WrapQueuedProc(TThreadProcedure proc)
{
    TRing* ring = currentRing.load(std::memory_order_acquire);
    if (!ring)
        return proc;
    auto* guarded = new TGuardedProc(std::move(proc), ring);
    CaptureFrom(guarded->FQueued, kFrames, __builtin_return_address(0));
    TGuardedProcRef handle(guarded);
    guarded->AddRef();   // the ring's reference
    const std::int64_t number = ring->Counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Reusing a slot releases the wrapper written into it N wraps ago.
    if (TGuardedProc* older = ring->Slots[static_cast<std::uint64_t>(number) & ring->Mask].exchange(guarded))
        older->Release();
    // Moved, not copied: after a copy, destroying the local handle would be recorded as an early
    // release before the closure is even queued.
    return TThreadProcedure(std::move(handle));
}
