#pragma once
// The process-wide pool of worker threads that waits out the delays of the
// asynchronous calls. Each thread runs its own list of procedures, first in
// first out; work is handed to the threads in turn, so a task that waits
// holds its thread and later tasks handed to that thread wait behind it.
// Created at unit initialisation with max(8, 2 x processors) threads; Run may
// be called from any thread. A thread is started by the first task handed to
// it: most runs of the program hand out few tasks, and a process that starts
// and ends at once (a script run, a test) should not pay for making and
// joining threads it never uses.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TZelPoolThread
{
public:
    TZelPoolThread();   // the thread starts with the first Add
    ~TZelPoolThread();  // Terminate, then waits for the thread to end

    TZelPoolThread(const TZelPoolThread&) = delete;
    TZelPoolThread& operator=(const TZelPoolThread&) = delete;

    void Add(std::function<void()> proc);
    // Asks the thread to stop after the procedure it is running; procedures
    // still waiting in its list are dropped.
    void Terminate();
    // The default id until the first Add has started the thread.
    std::thread::id ThreadId() const;

private:
    void Execute();

    mutable std::mutex FLock;
    std::condition_variable FWorkSignal;
    bool FWork = false;   // the auto-reset event: cleared by the wait that sees it
    bool FTerminated = false;
    std::deque<std::function<void()>> FFuncs;
    std::thread FThread;
};

class TZelTaskPool
{
public:
    explicit TZelTaskPool(int threadCount);
    // Terminates and frees the threads in order.
    ~TZelTaskPool();

    // Hands proc to the next thread in turn; the first task goes to thread 0.
    void Run(std::function<void()> proc);

    int ThreadCount() const { return static_cast<int>(FThreads.size()); }
    const TZelPoolThread& Thread(int index) const { return *FThreads[index]; }

    // max(8, 2 x processorCount).
    static int ThreadCountFor(int processorCount);

private:
    std::vector<std::unique_ptr<TZelPoolThread>> FThreads;
    std::atomic<unsigned> FLast;
};

// The process-wide pool; null before unit initialisation and after finalisation.
TZelTaskPool* ZelTaskPool();
