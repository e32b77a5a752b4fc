#pragma once
// Thread queues: a worker thread with its own list of tasks. Tasks are handed
// to it (from any thread), run one after the other on the worker, and each
// finished task is handed back to the thread that created the queue (in
// practice the main thread), which calls its completion handler and frees it.
// The hand-back goes through a hidden window of the creating thread and
// message 1044; one message may deliver several finished tasks. A thread
// pool spreads tasks over several queues in turn.

#include "Zel.System.Classes.h"
#include "Zel.System.Deque.h"
#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

constexpr quint32 WM_THREADQUEUE_DONE = WM_USER + 20;   // 1044

class TThreadQueue;

// The base of all tasks: Run is the work done on the worker thread; the
// completion handler runs on the queue's creating thread, after which the
// queue frees the task.
class TThreadTask : public QObject
{
public:
    // onTerminate gets the task as its sender.
    explicit TThreadTask(TNotifyEvent onTerminate = {}) : FOnTerminate(std::move(onTerminate)) {}

    virtual void Run() {}

    TThreadQueue* Queue() const { return FQueue; }

    // Calls the completion handler; an error raised there is swallowed.
    void DoTerminate();

private:
    friend class TThreadQueue;

    TNotifyEvent FOnTerminate;
    TThreadQueue* FQueue = nullptr;
};

// A list of tasks guarded by its own lock; it does not own them.
class TTaskList
{
public:
    // In front when highPriority.
    void Add(TThreadTask* task, bool highPriority);
    // The first task, or null.
    TThreadTask* Get();
    int GetCount() const;
    bool IsEmpty() const;

private:
    TDeque FList{false};
    mutable std::mutex FCriticalSection;
};

class TThreadQueue
{
public:
    // Creates the hidden window on the calling thread; the worker does not
    // run until Start.
    TThreadQueue();
    // Stop, then frees every task still waiting (never run, no completion)
    // or finished (completion not called).
    virtual ~TThreadQueue();

    TThreadQueue(const TThreadQueue&) = delete;
    TThreadQueue& operator=(const TThreadQueue&) = delete;

    void Start();
    // The queue takes the task; highPriority puts it before the waiting ones.
    // Any thread.
    virtual void AddTask(TThreadTask* task, bool highPriority = false);
    // Asks the worker to stop after the task it is running.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Terminate, then waits for the worker to end. A descendant that
    // overrides DoThreadStart or DoThreadStop calls this first in its own
    // destructor, so the worker never calls into a half-destroyed object.
    void Stop();
    // Waiting plus finished tasks (a running task is in neither list).
    int GetActiveTasks() const;

protected:
    // Run on the worker at its start and end: descendants open and close
    // their own resources there.
    virtual void DoThreadStart() {}
    virtual void DoThreadStop() {}

private:
    void Execute();
    void NotifyHandler(TMessage& message);

    TTaskList FNewTasks;
    TTaskList FFinishedTasks;
    std::mutex FWakeLock;
    std::condition_variable FWakeSignal;
    bool FWakeUp = false;   // the manual-reset event
    std::atomic<bool> FTerminated{false};
    HWND FNotify = 0;
    std::thread FThread;
};

// Spreads tasks over its queues in turn. Owns the queues; used from one thread.
class TThreadPool
{
public:
    TThreadPool() = default;
    // Terminates every queue first, so that all stop together, then frees them in order.
    ~TThreadPool();

    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // The pool takes the queue (started or not).
    void AddQueue(TThreadQueue* queue);
    // With no queue nothing happens and the caller keeps the task.
    void AddTask(TThreadTask* task, bool highPriority = false);
    int GetActiveTasks() const;
    int GetThreadCount() const { return static_cast<int>(FThreads.size()); }
    TThreadQueue* Queue(int index) const { return FThreads[index].get(); }

private:
    std::vector<std::unique_ptr<TThreadQueue>> FThreads;
    int FCurrent = 0;
};
