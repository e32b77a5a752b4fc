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

#include <cstddef>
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
