#pragma once
// Asynchronous calls: delayed, repeated and deferred work that runs on the
// main thread. Each owner holds an IAsync handle from CreateAsync; all work
// scheduled through one handle shares one state, so stopping the handle (or
// releasing its last reference with its owner) cancels all its pending work
// at once. Delays are waited on the task pool, repetitions are timed by one
// scheduler thread; the callables themselves always run on the main thread,
// handed over through QueueOnMainThread. ZEL_ASYNC_FAST, a whole number
// above 1, divides every delay (at least 1 ms remains).
// IAsync operations may be called from any thread.

#include "Zel.System.Interfaces.h"
#include "Zel.System.QueueGuard.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

class QThread;

enum TTaskOption { toAlways, toIfNotQueued };

using TThreadBoolFunction = std::function<bool()>;

// A method: a routine and its object. Two methods are the same when object
// and routine are the same; two closures never are, so only methods can be
// kept from being queued twice (toIfNotQueued). When the object is a
// QObject, a call that comes due after the object was destroyed is skipped.
template<class R>
class TMethodRef
{
public:
    TMethodRef() = default;

    template<class C, class M>
    TMethodRef(C* object, R (M::*method)())
    {
        Init<C, M>(object, method);
    }
    template<class C, class M>
    TMethodRef(C* object, R (M::*method)() const)
    {
        Init<C, M>(object, method);
    }

    R operator()() const { return FCall(); }
    explicit operator bool() const { return static_cast<bool>(FCall); }
    // False once a QObject it belongs to was destroyed.
    bool Alive() const { return FCall && (!FGuarded || !FGuard.isNull()); }

    friend bool operator==(const TMethodRef& a, const TMethodRef& b)
    {
        return a.FObject == b.FObject && a.FClass && b.FClass && *a.FClass == *b.FClass
            && std::memcmp(a.FRoutine, b.FRoutine, sizeof(a.FRoutine)) == 0;
    }

private:
    template<class C, class M, class P>
    void Init(C* object, P method)
    {
        static_assert(std::is_base_of_v<M, C>, "the routine must belong to the object's class");
        static_assert(sizeof(P) <= sizeof(FRoutine));
        FObject = static_cast<const void*>(object);
        FClass = &typeid(M);
        std::memcpy(FRoutine, &method, sizeof(P));
        FCall = [object, method]() -> R { return (object->*method)(); };
        if constexpr (std::is_base_of_v<QObject, C>) {
            FGuard = object;
            FGuarded = true;
        }
    }

    const void* FObject = nullptr;
    const std::type_info* FClass = nullptr;
    unsigned char FRoutine[2 * sizeof(void*)] = {};
    std::function<R()> FCall;
    QPointer<QObject> FGuard;
    bool FGuarded = false;
};

using TThreadMethod = TMethodRef<void>;
using TThreadBoolMethod = TMethodRef<bool>;

// The state that all work of one handle shares.
class IAsyncState : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{091A6FF7-A9AE-4CC7-A043-E270401E9DC5}")
    // Active and the process not shut down.
    virtual bool IsActive() const = 0;
    // False ends the waits of pending calls at once and forgets pending methods.
    virtual void SetActive(bool value) = 0;
    // Waits up to delay milliseconds in slices of 250 ms; returns early when
    // the state stops (or the process shuts down: within one slice).
    virtual void Wait(quint32 delay) = 0;
};

class IAsync : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{3303AE54-FD1C-4DC2-81BB-78AA42E6AFCD}")

    // Runs the callable once on the main thread, after delay milliseconds
    // (DoLater: as soon as possible). toIfNotQueued: nothing happens while the
    // same method is still pending on this handle. thread: when given, the
    // call is dropped if that thread is destroyed before it runs. Errors
    // raised by the callable are swallowed.
    virtual void DoLater(const TThreadProcedure& proc, TTaskOption option = toAlways, QThread* thread = nullptr) = 0;
    virtual void DoLater(const TThreadMethod& method, TTaskOption option = toAlways, QThread* thread = nullptr) = 0;
    virtual void DoAfter(const TThreadProcedure& proc, quint32 delay, TTaskOption option = toAlways,
                         QThread* thread = nullptr) = 0;
    virtual void DoAfter(const TThreadMethod& method, quint32 delay, TTaskOption option = toAlways,
                         QThread* thread = nullptr) = 0;
    // Calls the function on the main thread about every delay milliseconds (0
    // counts as 1) while it answers true and the handle is active; false or
    // an error ends the repetition.
    virtual void DoEvery(const TThreadBoolFunction& func, quint32 delay, QThread* thread = nullptr) = 0;
    virtual void DoEvery(const TThreadBoolMethod& method, quint32 delay, QThread* thread = nullptr) = 0;
    // Active := false.
    virtual void StopAllTasks() = 0;
    virtual bool Active() const = 0;
    // Back to true: calls that have not reached the main thread yet still run.
    virtual void SetActive(bool value) = 0;

    virtual std::shared_ptr<IAsyncState> State() const = 0;
};

// A new handle with a new active state. Releasing the last reference stops it.
std::shared_ptr<IAsync> CreateAsync();

// delay / divisor (at least 1) when the divisor is above 1 and delay above 0.
quint32 ScaleDelay(quint32 delay);
int AsyncDelayDivisor();
// Reads ZEL_ASYNC_FAST again (what the unit's initialisation does): trimmed,
// as a whole number; 1 when empty or not a number.
void ReadAsyncDelayDivisor();

// Hands proc to the main thread's event loop (through WrapQueuedProc). When
// thread is given, the call is dropped if that thread is destroyed first. An
// error raised by proc goes to HandleApplicationException. Any thread.
// Nothing is queued once the application object is being destroyed.
void QueueOnMainThread(TThreadProcedure proc, QThread* thread = nullptr);

// The process-wide shut-down (what the unit's finalisation does): every state
// then reads as not active and the repeat scheduler is stopped and freed.
void ShutDownAsync();
bool AsyncShutDown();
