#pragma once
// The heap probe: a support tool for finding use of released objects. While
// armed, the global operator new and delete of the process (replaced in this
// library) remember blocks of 8 to 1,024 bytes; released ones are poisoned
// and kept in a quarantine ring instead of being freed at once. When the
// program then faults by following a poisoned pointer, or while a register or
// a stack word points into a quarantined block, the probe's fault handler
// writes a report into the run log naming the block, its class and where it
// was released and used, and lets the fault take its normal course.
// Armed on request only (ZEL_HEAP_PROBE, read at unit initialisation). The
// wrappers run on every thread; unarmed they cost one relaxed atomic load.

#include <cstddef>
#include <cstdint>

// Arms the probe with a quarantine of RequestedEntries rounded up to a power
// of two (16,384 when 1 or less, at most 2^24). Does nothing when armed; stays
// unarmed when the memory for the map or the ring cannot be had.
void ArmHeapProbe(std::int64_t requestedEntries);
// What the unit's initialisation does: when ZEL_HEAP_PROBE (trimmed) is not
// empty, arms the probe with its value read as an integer (0 when it is not one).
void ArmHeapProbeFromEnvironment();
// Releases every quarantined block and the probe's memory, and removes the
// fault handler. Reached only by an orderly halt.
void DisarmHeapProbe();
bool HeapProbeArmed();
// The quarantine size that ArmHeapProbe uses for a request.
std::int64_t HeapProbeEntriesFor(std::int64_t requestedEntries);
// The ring size of the armed probe; 0 when unarmed.
std::int64_t HeapProbeEntries();

// Turns a code address into a one-line text (module, routine, offset) in
// buffer; returns its length, 0 when the address is unknown. Must neither
// allocate nor lock anything a faulting thread may hold.
using TAddressToTextProc = std::size_t (*)(std::uintptr_t address, char* buffer, std::size_t size);
void SetAddressToTextProc(TAddressToTextProc proc);

// What the quarantine holds for a released block; for diagnostics and tests.
struct THeapProbeEntry
{
    std::size_t Size = 0;
    std::uint64_t FirstWord = 0;   // before poisoning
    char ClassName[64] = {};       // empty when the block held no recognisable object
};
// True (and *entry filled when given) while block sits in the quarantine.
bool HeapProbeQuarantined(const void* block, THeapProbeEntry* entry = nullptr);

// The sample object of the self-test.
class TProbeSample
{
public:
    virtual ~TProbeSample();
    virtual void Touch();

private:
    std::uint64_t FPayload[3] = {};
};

// Proves that a report is written: releases sample objects and touches one
// of them again, which faults and ends the process when the probe is armed.
// Unarmed it touches nothing and returns.
void HeapProbeSelfTest();
