#pragma once
// Liveness-tested objects. Model objects are referenced from bindings,
// designers, view models and lists, and some of those references outlive the
// object; clean-up code asks IsValidObject first and skips its work for an
// object that is gone. The test reads only a process-wide table of object
// identities (under its own lock), never the object, so it is safe on a
// released object and from any thread.
// TValidObject descendants are owned (QObject parent, owning list,
// std::unique_ptr), never reference-counted; interface pointers to them
// neither hold nor free them.

#include "Zel.System.Interfaces.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IValidObject : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{422017DB-4E5C-4548-813B-C84D33E242E4}")
    // True with an empty reason when the object is alive.
    virtual bool CheckValid(const QString& ExpectedClassName, const QString& Context,
                            QString& Reason) const = 0;
};

class TValidObject : public QObject, public IValidObject
{
    Q_OBJECT

public:
    explicit TValidObject(QObject* parent = nullptr);
    ~TValidObject() override;

    bool CheckValid(const QString& ExpectedClassName, const QString& Context,
                    QString& Reason) const final;

    // Allocation enters the identity as "not initialised" before any
    // constructor runs, so a test made during construction sees that state.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    // Construction in place (the meta-type system, containers) enters the
    // identity from the constructor.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

// The state of an identity in the liveness table. Untracked identities
// (never a TValidObject, or a nil reference) are not in the table.
enum class TLivenessState { lsUntracked, lsNotInitialized, lsAlive, lsDestroyed };

TLivenessState LivenessState(const void* obj);

// The test behind CheckValid, for any identity: a nil reference gives
// "Error 100223. Accessing nil object."; a destroyed or not initialised object
// gives the 100224 or 100225 text followed by " [ExpectedClassName] [Context]".
// Untracked objects are valid.
bool CheckValid(const void* obj, const QString& ExpectedClassName, const QString& Context,
                QString& Reason);

// True when obj is alive, nil, or not a liveness-tested object at all; false
// for a destroyed or not initialised one. Nothing is raised or logged.
// Pass the object as its own class (or TValidObject*); converting a pointer to
// a base class only adjusts the address, it never reads the object.
bool IsValidObject(const TValidObject* obj, const QString& ExpectedClassName, const QString& Context);
bool IsValidObject(const void* obj, const QString& ExpectedClassName, const QString& Context);

// A check point on every object the binding framework binds; it has no effect.
inline void AssertValidObject(const void* /*obj*/, const QString& /*ExpectedClassName*/) {}

// (address, state) pairs in one open-addressing array, at most half full, so
// a look-up is one probe run and recording a state allocates nothing until
// the table grows. Entries are never removed (a released address keeps its
// last state until it is reused), so no probe run is ever broken. Start maps
// an address to the start of its probe run (masked to the table's size).
// Unlocked: its owner guards it. A missing address reads TState{}.
template <typename TState, std::size_t (*Start)(const void*), std::size_t MinSize>
class TAddressStateTable
{
public:
    void Set(const void* Key, TState State)
    {
        if ((FUsed + 1) * 2 > FSlots.size())
            Grow();
        TSlot& slot = FSlots[IndexOf(FSlots, Key)];
        if (!slot.Key) {
            slot.Key = Key;
            ++FUsed;
        }
        slot.State = State;
    }

    TState Get(const void* Key) const
    {
        if (FSlots.empty())
            return TState{};
        const TSlot& slot = FSlots[IndexOf(FSlots, Key)];
        return slot.Key ? slot.State : TState{};
    }

private:
    struct TSlot
    {
        const void* Key = nullptr;
        TState State{};
    };

    // The slot holding Key, else the empty slot where it belongs.
    static std::size_t IndexOf(const std::vector<TSlot>& Table, const void* Key)
    {
        const std::size_t mask = Table.size() - 1;
        for (std::size_t i = Start(Key) & mask;; i = (i + 1) & mask)
            if (Table[i].Key == Key || !Table[i].Key)
                return i;
    }

    void Grow()
    {
        std::vector<TSlot> grown(FSlots.empty() ? MinSize : FSlots.size() * 2);
        for (const TSlot& slot : FSlots)
            if (slot.Key)
                grown[IndexOf(grown, slot.Key)] = slot;
        FSlots.swap(grown);
    }

    std::vector<TSlot> FSlots;   // a power of two in size
    std::size_t FUsed = 0;
};

// A 64-bit mix of a number, for the start of a probe run.
inline std::size_t MixedProbeStart(std::uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return std::size_t(value);
}

// What TAddressStateTable answers, for states of two bits and addresses that
// mostly come from the allocator (16-byte aligned) in runs of neighbours:
// each 4 KiB stretch of addresses has a cache line holding the states of its
// 256 aligned addresses, so objects made or freed one after another touch the
// same line instead of one line each anywhere in a large array. The lines of
// a 4 MiB region lie in one array, made when the region is first written and
// found through a small table of regions (the last one used is remembered),
// so a look-up touches one line of states and nothing else that is not
// already in the cache. Any other address is kept exactly in a
// TAddressStateTable beside it. A missing address reads TState{}; a state is
// never removed. Unlocked: its owner guards it.
template <typename TState, std::size_t MinRegions>
class TGranuleStateTable
{
public:
    void Set(const void* Key, TState State)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(Key);
        if (address % kGranule) {
            FOdd.Set(Key, State);
            return;
        }
        TBlock* blocks = FindOrMake(address / kRegion + 1);
        const std::size_t bit = (address % kStretch) / kGranule * 2;
        std::uint64_t& word = blocks[(address % kRegion) / kStretch].Bits[bit / 64];
        word = (word & ~(std::uint64_t(3) << (bit % 64))) | (std::uint64_t(State) & 3) << (bit % 64);
    }

    TState Get(const void* Key) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(Key);
        if (address % kGranule)
            return FOdd.Get(Key);
        const TBlock* blocks = Find(address / kRegion + 1);
        if (!blocks)
            return TState{};
        const std::size_t bit = (address % kStretch) / kGranule * 2;
        return TState((blocks[(address % kRegion) / kStretch].Bits[bit / 64] >> (bit % 64)) & 3);
    }

private:
    static constexpr std::uintptr_t kGranule = 16;
    static constexpr std::uintptr_t kStretch = 4096;
    static constexpr std::uintptr_t kRegion = std::uintptr_t(1) << 22;

    struct alignas(64) TBlock
    {
        std::array<std::uint64_t, kStretch / kGranule * 2 / 64> Bits {};
    };

    struct TRegion
    {
        std::uintptr_t Number = 0;   // region number + 1; 0 is an empty slot
        std::unique_ptr<TBlock[]> Blocks;
    };

    static std::size_t OddStart(const void* Key)
    {
        return MixedProbeStart(std::uint64_t(reinterpret_cast<std::uintptr_t>(Key)));
    }

    // The slot of the region, else the empty slot where it belongs; the
    // table is not empty.
    static std::size_t Slot(const std::vector<TRegion>& Table, std::uintptr_t Number)
    {
        const std::size_t mask = Table.size() - 1;
        for (std::size_t i = MixedProbeStart(Number) & mask;; i = (i + 1) & mask)
            if (Table[i].Number == Number || !Table[i].Number)
                return i;
    }

    // The lines of the region numbered Number (region + 1), or nullptr.
    TBlock* Find(std::uintptr_t Number) const
    {
        if (FLastNumber == Number)
            return FLastBlocks;
        if (FRegions.empty())
            return nullptr;
        const TRegion& slot = FRegions[Slot(FRegions, Number)];
        if (!slot.Number)
            return nullptr;
        FLastNumber = Number;
        FLastBlocks = slot.Blocks.get();
        return FLastBlocks;
    }

    // The same, made (all states empty) when missing.
    TBlock* FindOrMake(std::uintptr_t Number)
    {
        if (TBlock* blocks = Find(Number))
            return blocks;
        if ((FUsed + 1) * 2 > FRegions.size())
            Grow();
        TRegion& slot = FRegions[Slot(FRegions, Number)];
        slot.Number = Number;
        slot.Blocks = std::make_unique<TBlock[]>(kRegion / kStretch);
        ++FUsed;
        FLastNumber = Number;
        FLastBlocks = slot.Blocks.get();
        return FLastBlocks;
    }

    void Grow()
    {
        std::vector<TRegion> grown(FRegions.empty() ? MinRegions : FRegions.size() * 2);
        for (TRegion& region : FRegions)
            if (region.Number)
                grown[Slot(grown, region.Number)] = std::move(region);
        FRegions.swap(grown);   // the regions' lines stay where they are
    }

    std::vector<TRegion> FRegions;   // a power of two in size, at most half full
    std::size_t FUsed = 0;
    mutable std::uintptr_t FLastNumber = 0;   // the region last used
    mutable TBlock* FLastBlocks = nullptr;
    TAddressStateTable<TState, &OddStart, 64> FOdd;
};
