#include "Zel.System.Async.h"

#include "Zel.System.Application.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.HandOver.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TaskPool.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 waitSlice = 250;
constexpr qint64 longestSchedulerWait = 1000;

std::atomic<int> delayDivisor{1};
std::atomic<bool> shutDown{false};
// Set at start-up on the main thread, read by the worker threads that hand
// calls to it.
std::atomic<QObject*> mainReceiver {nullptr};
// Set while the application object is destroyed: calls queued from then on
// would never run.
std::atomic<bool> queueClosed {false};

qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The association of a call with a thread: the call is dropped when the
// thread it names is gone by the time it would run.
struct TThreadLink
{
    explicit TThreadLink(QThread* thread) : Thread(thread), Given(thread != nullptr) {}
    bool Gone() const { return Given && Thread.isNull(); }

    QPointer<QThread> Thread;
    bool Given;
};

void QueueLinked(TThreadProcedure proc, const TThreadLink& link)
{
    QObject* receiver = mainReceiver.load(std::memory_order_acquire);
    if (!receiver)
        return;
    // Qt makes the call's closure and its event inside invokeMethod, so the
    // whole call is the hand-over; the receiver takes it on a channel it
    // knows without reading the closure first.
    const THandOverScope post(&mainReceiver);
    if (queueClosed)
        return;
    QMetaObject::invokeMethod(
        receiver,
        [proc = WrapQueuedProc(std::move(proc)), link]() {
            HandOverTaken(&mainReceiver);
            if (link.Gone())
                return;
            try {
                proc();
            } catch (...) {
                // An error never crosses the event loop.
                HandleApplicationException();
            }
        },
        Qt::QueuedConnection);
}

class TAsyncState : public IAsyncState
{
public:
    bool IsActive() const override
    {
        std::scoped_lock lock(FLock);
        return ActiveLocked();
    }

    void SetActive(bool value) override
    {
        {
            std::scoped_lock lock(FLock);
            FActive = value;
            FStopped = !value;
            if (!value)
                FMethods.clear();
        }
        if (!value)
            FStoppedSignal.notify_all();
    }

    void Wait(quint32 delay) override
    {
        std::unique_lock lock(FLock);
        while (delay > 0 && ActiveLocked()) {
            const quint32 slice = std::min(delay, waitSlice);
            if (FStoppedSignal.wait_for(lock, std::chrono::milliseconds(slice), [this] { return FStopped; }))
                return;
            delay -= slice;
        }
    }

    // Appends method unless the state is stopped or (toIfNotQueued) the
    // method is already pending; tells whether it was appended.
    bool AddMethod(const TThreadMethod& method, TTaskOption option)
    {
        std::scoped_lock lock(FLock);
        if (!ActiveLocked())
            return false;
        if (option == toIfNotQueued && std::find(FMethods.begin(), FMethods.end(), method) != FMethods.end())
            return false;
        FMethods.push_back(method);
        return true;
    }

    // Removes one occurrence of method; answers whether the state is active.
    bool TakeMethod(const TThreadMethod& method)
    {
        std::scoped_lock lock(FLock);
        const auto it = std::find(FMethods.begin(), FMethods.end(), method);
        if (it != FMethods.end())
            FMethods.erase(it);
        return ActiveLocked();
    }

private:
    bool ActiveLocked() const { return FActive && !shutDown; }

    mutable std::mutex FLock;
    std::condition_variable FStoppedSignal;
    bool FActive = true;
    bool FStopped = false;   // the manual-reset event that ends waits
    std::vector<TThreadMethod> FMethods;
};

struct TRepeatEntry
{
    TRepeatEntry(std::shared_ptr<TAsyncState> state, QThread* thread, quint32 delay)
        : State(std::move(state)), Link(thread), Delay(std::max<quint32>(delay, 1))
    {
    }

    // On the main thread: runs the function once; false (or an error) ends
    // the repetition.
    void Fire()
    {
        bool result = false;
        if (State && State->IsActive() && !Link.Gone()) {
            try {
                result = BoolFunc ? BoolFunc() : (BoolMethod.Alive() && BoolMethod());
            } catch (...) {
                result = false;
            }
        }
        if (!result)
            Keep = 0;
        InFlight = 0;   // last: the scheduler may retire the entry from here on
    }

    void Retire()
    {
        BoolFunc = nullptr;
        BoolMethod = {};
        State.reset();
    }

    std::shared_ptr<TAsyncState> State;
    TThreadBoolFunction BoolFunc;
    TThreadBoolMethod BoolMethod;
    TThreadLink Link;
    quint32 Delay;
    qint64 NextDue = 0;   // scheduler lock
    std::atomic<int> Keep{1};
    std::atomic<int> InFlight{0};
};

class TZelRepeatScheduler
{
public:
    TZelRepeatScheduler() : FThread([this] { Execute(); }) {}

    ~TZelRepeatScheduler()
    {
        {
            std::scoped_lock lock(FLock);
            FTerminated = true;
            FWake = true;
        }
        FWakeSignal.notify_one();
        FThread.join();
        for (const auto& entry : FEntries)
            if (entry->InFlight == 0)
                entry->Retire();
    }

    void Add(const std::shared_ptr<TRepeatEntry>& entry)
    {
        {
            std::scoped_lock lock(FLock);
            entry->NextDue = NowMs() + ScaleDelay(entry->Delay);
            FEntries.push_back(entry);
            FWake = true;
        }
        FWakeSignal.notify_one();
    }

private:
    void Execute()
    {
        SetThreadStackGuarantee64K();
        std::vector<std::shared_ptr<TRepeatEntry>> taken;
        std::unique_lock lock(FLock);
        while (!FTerminated) {
            const qint64 now = NowMs();
            qint64 earliest = -1;
            for (qsizetype i = static_cast<qsizetype>(FEntries.size()) - 1; i >= 0; --i) {
                const std::shared_ptr<TRepeatEntry>& entry = FEntries[i];
                const bool goesOn = !shutDown && entry->State && entry->State->IsActive() && entry->Keep == 1;
                if (goesOn) {
                    if (now >= entry->NextDue) {
                        int idle = 0;
                        // A tick still waiting on the main thread is not handed over twice.
                        if (entry->InFlight.compare_exchange_strong(idle, 1))
                            taken.push_back(entry);
                        entry->NextDue = now + ScaleDelay(entry->Delay);
                    }
                    if (earliest < 0 || entry->NextDue < earliest)
                        earliest = entry->NextDue;
                } else if (entry->InFlight == 0) {
                    entry->Retire();
                    FEntries.erase(FEntries.begin() + i);
                } else if (shutDown) {
                    // Its tick still holds the entry and finds the state
                    // stopped; dropping the callable under it would race with it.
                    FEntries.erase(FEntries.begin() + i);
                }
            }
            const qint64 wait = earliest < 0 ? longestSchedulerWait
                                             : std::clamp<qint64>(earliest - now, 0, longestSchedulerWait);
            lock.unlock();
            for (const auto& entry : taken)
                QueueLinked([entry] { entry->Fire(); }, entry->Link);
            taken.clear();
            lock.lock();
            if (FTerminated)
                break;
            FWakeSignal.wait_for(lock, std::chrono::milliseconds(wait), [this] { return FWake; });
            FWake = false;
        }
    }

    std::mutex FLock;
    std::condition_variable FWakeSignal;
    bool FWake = false;   // the auto-reset event
    bool FTerminated = false;
    std::vector<std::shared_ptr<TRepeatEntry>> FEntries;
    std::thread FThread;
};

std::mutex schedulerLock;
TZelRepeatScheduler* scheduler = nullptr;

// Null after the shut-down.
TZelRepeatScheduler* Scheduler()
{
    std::scoped_lock lock(schedulerLock);
    if (!scheduler && !shutDown)
        scheduler = new TZelRepeatScheduler();
    return scheduler;
}

class TAsync : public IAsync
{
public:
    TAsync() : FState(std::make_shared<TAsyncState>()) {}
    ~TAsync() override { FState->SetActive(false); }

    void DoLater(const TThreadProcedure& proc, TTaskOption option, QThread* thread) override
    {
        DoAfter(proc, 0, option, thread);
    }

    void DoLater(const TThreadMethod& method, TTaskOption option, QThread* thread) override
    {
        DoAfter(method, 0, option, thread);
    }

    // Two closures are never the same, so the option cannot skip one.
    void DoAfter(const TThreadProcedure& proc, quint32 delay, TTaskOption, QThread* thread) override
    {
        if (!proc || !FState->IsActive())
            return;
        Schedule(delay, thread, [state = FState, proc] {
            if (!state->IsActive())
                return;
            try {
                proc();
            } catch (...) {
            }
        });
    }

    void DoAfter(const TThreadMethod& method, quint32 delay, TTaskOption option, QThread* thread) override
    {
        if (!method || !FState->AddMethod(method, option))
            return;
        Schedule(delay, thread, [state = FState, method] {
            if (!state->TakeMethod(method) || !method.Alive())
                return;
            try {
                method();
            } catch (...) {
            }
        });
    }

    void DoEvery(const TThreadBoolFunction& func, quint32 delay, QThread* thread) override
    {
        if (!func || !FState->IsActive())
            return;
        auto entry = std::make_shared<TRepeatEntry>(FState, thread, delay);
        entry->BoolFunc = func;
        AddRepeat(entry);
    }

    void DoEvery(const TThreadBoolMethod& method, quint32 delay, QThread* thread) override
    {
        if (!method || !FState->IsActive())
            return;
        auto entry = std::make_shared<TRepeatEntry>(FState, thread, delay);
        entry->BoolMethod = method;
        AddRepeat(entry);
    }

    void StopAllTasks() override { SetActive(false); }
    bool Active() const override { return FState->IsActive(); }
    void SetActive(bool value) override { FState->SetActive(value); }
    std::shared_ptr<IAsyncState> State() const override { return FState; }

private:
    void Schedule(quint32 delay, QThread* thread, TThreadProcedure body)
    {
        TZelTaskPool* pool = ZelTaskPool();
        if (!pool)
            return;
        pool->Run([state = FState, delay, link = TThreadLink(thread), body = std::move(body)] {
            state->Wait(ScaleDelay(delay));
            QueueLinked(body, link);
        });
    }

    static void AddRepeat(const std::shared_ptr<TRepeatEntry>& entry)
    {
        if (TZelRepeatScheduler* s = Scheduler())
            s->Add(entry);
    }

    std::shared_ptr<TAsyncState> FState;
};

// Runs in the application object's destructor, before Qt frees the calls
// still queued: nothing is queued after it, and taking the hand-over waits
// for the posts under way, so every post is ordered before that freeing.
void CloseQueue()
{
    queueClosed = true;
    HandOverTaken(&mainReceiver);
}

// Qt runs a post routine once and forgets it, and a process may make another
// application object after one is gone (the font facts are read through a
// short-lived one when asked before the program's own exists): each opens
// the queue again until it is destroyed. Closed for good by the first, the
// queue dropped every call of the program's whole run.
void OpenQueue()
{
    queueClosed = false;
    qAddPostRoutine(&CloseQueue);
}

void InitAsync()
{
    ReadAsyncDelayDivisor();
    // Lives in the main thread: calls handed to it run there.
    mainReceiver.store(new QObject(), std::memory_order_release);
    // Called now if an application object exists, and from the constructor
    // of each one made later.
    qAddPreRoutine(&OpenQueue);
}

const TUnitRegistration unitReg("Zel.System.Async", uoAsync, &InitAsync, &ShutDownAsync);

} // namespace

std::shared_ptr<IAsync> CreateAsync()
{
    return std::make_shared<TAsync>();
}

quint32 ScaleDelay(quint32 delay)
{
    const int divisor = delayDivisor;
    if (divisor > 1 && delay > 0)
        return std::max<quint32>(delay / static_cast<quint32>(divisor), 1);
    return delay;
}

int AsyncDelayDivisor()
{
    return delayDivisor;
}

void ReadAsyncDelayDivisor()
{
    bool ok = false;
    const int value = QString::fromLocal8Bit(qgetenv("ZEL_ASYNC_FAST")).trimmed().toInt(&ok);
    delayDivisor = ok && value > 1 ? value : 1;
}

void QueueOnMainThread(TThreadProcedure proc, QThread* thread)
{
    if (proc)
        QueueLinked(std::move(proc), TThreadLink(thread));
}

void ShutDownAsync()
{
    shutDown = true;
    TZelRepeatScheduler* s = nullptr;
    {
        std::scoped_lock lock(schedulerLock);
        s = scheduler;
        scheduler = nullptr;
    }
    delete s;
}

bool AsyncShutDown()
{
    return shutDown;
}
