#include "Zel.System.TaskPool.h"

#include "Zel.System.CrashGuard.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QThread>

#include <algorithm>

namespace {

TZelTaskPool* pool = nullptr;

void InitTaskPool()
{
    pool = new TZelTaskPool(TZelTaskPool::ThreadCountFor(QThread::idealThreadCount()));
}

void FiniTaskPool()
{
    delete pool;
    pool = nullptr;
}

const TUnitRegistration unitReg("Zel.System.TaskPool", uoTaskPool, &InitTaskPool, &FiniTaskPool);

} // namespace

TZelPoolThread::TZelPoolThread() = default;

TZelPoolThread::~TZelPoolThread()
{
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TZelPoolThread::Add(std::function<void()> proc)
{
    {
        std::scoped_lock lock(FLock);
        FFuncs.push_back(std::move(proc));
        FWork = true;
        // Started under the lock, so two first callers cannot both start
        // it; the new thread waits for the lock before it looks at the list.
        if (!FThread.joinable() && !FTerminated)
            FThread = std::thread([this] { Execute(); });
    }
    FWorkSignal.notify_one();
}

std::thread::id TZelPoolThread::ThreadId() const
{
    std::scoped_lock lock(FLock);
    return FThread.get_id();
}

void TZelPoolThread::Terminate()
{
    {
        std::scoped_lock lock(FLock);
        FTerminated = true;
        FWork = true;
    }
    FWorkSignal.notify_one();
}

void TZelPoolThread::Execute()
{
    SetThreadStackGuarantee64K();
    std::unique_lock lock(FLock);
    while (!FTerminated) {
        FWorkSignal.wait(lock, [this] { return FWork; });
        FWork = false;
        while (!FTerminated && !FFuncs.empty()) {
            std::function<void()> proc = std::move(FFuncs.front());
            FFuncs.pop_front();
            lock.unlock();
            // A task is a closure of the asynchronous calls, which catch their
            // own errors; one that still escapes must not end the thread.
            try {
                proc();
            } catch (...) {
            }
            proc = nullptr;   // release what it holds outside the lock
            lock.lock();
        }
    }
}

TZelTaskPool::TZelTaskPool(int threadCount)
    : FLast(static_cast<unsigned>(std::max(threadCount, 1) - 1))
{
    const int count = std::max(threadCount, 1);
    FThreads.reserve(count);
    for (int i = 0; i < count; ++i)
        FThreads.push_back(std::make_unique<TZelPoolThread>());
}

TZelTaskPool::~TZelTaskPool()
{
    for (auto& thread : FThreads)
        thread.reset();
}

void TZelTaskPool::Run(std::function<void()> proc)
{
    const unsigned count = static_cast<unsigned>(FThreads.size());
    // One atomic step, so concurrent callers take successive threads.
    unsigned last = FLast.load();
    unsigned next;
    do {
        next = (last + 1) % count;
    } while (!FLast.compare_exchange_weak(last, next));
    FThreads[next]->Add(std::move(proc));
}

int TZelTaskPool::ThreadCountFor(int processorCount)
{
    return std::max(8, 2 * processorCount);
}

TZelTaskPool* ZelTaskPool()
{
    return pool;
}
