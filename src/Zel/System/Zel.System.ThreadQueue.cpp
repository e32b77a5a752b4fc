/*
 * Moves tasks from a waiting list through a worker thread to a finished list, and completes and
 * deletes them on the thread that made the queue. Execute sleeps on FWakeSignal until AddTask or
 * Terminate sets FWakeUp, runs what is waiting, and posts a window message for each finished task,
 * which NotifyHandler answers by emptying the finished list. A pool hands its tasks to such queues
 * in rotation.
 */
#include "Zel.System.ThreadQueue.h"

#include "Zel.System.CrashGuard.h"

void TThreadTask::DoTerminate()
{
    if (!FOnTerminate)
        return;
    // An error that left here would skip the delete in NotifyHandler and leave the remaining
    // finished tasks in their list.
    try {
        FOnTerminate(this);
    } catch (...) {
    }
}

void TTaskList::Add(TThreadTask* task, bool highPriority)
{
    std::scoped_lock lock(FCriticalSection);
    if (highPriority)
        FList.PushFront(task);
    else
        FList.PushBack(task);
}

TThreadTask* TTaskList::Get()
{
    std::scoped_lock lock(FCriticalSection);
    return static_cast<TThreadTask*>(FList.ExtractFront());
}

int TTaskList::GetCount() const
{
    std::scoped_lock lock(FCriticalSection);
    return FList.Count();
}

bool TTaskList::IsEmpty() const
{
    std::scoped_lock lock(FCriticalSection);
    return FList.IsEmpty();
}

TThreadQueue::TThreadQueue()
{
    FNotify = AllocateThreadHWnd([this](TMessage& message) { NotifyHandler(message); });
}

TThreadQueue::~TThreadQueue()
{
    // The worker is joined before the window and the lists go, since it uses both until Execute
    // returns.
    Stop();
    DeallocateThreadHWnd(FNotify);
    while (TThreadTask* task = FNewTasks.Get())
        delete task;
    while (TThreadTask* task = FFinishedTasks.Get())
        delete task;
}

void TThreadQueue::Start()
{
    // FTerminated is never reset, so a stopped queue cannot be started again.
    if (!FThread.joinable() && !FTerminated)
        FThread = std::thread([this] { Execute(); });
}

void TThreadQueue::AddTask(TThreadTask* task, bool highPriority)
{
    task->FQueue = this;
    FNewTasks.Add(task, highPriority);
    {
        // Setting the flag under the lock keeps the signal from falling between the worker's test
        // of FWakeUp and its sleep.
        std::scoped_lock lock(FWakeLock);
        FWakeUp = true;
    }
    FWakeSignal.notify_one();
}

void TThreadQueue::Terminate()
{
    FTerminated = true;
    {
        std::scoped_lock lock(FWakeLock);
        FWakeUp = true;
    }
    FWakeSignal.notify_one();
}

void TThreadQueue::Stop()
{
    Terminate();
    // A queue that was never started has no worker to wait for.
    if (FThread.joinable())
        FThread.join();
}

int TThreadQueue::GetActiveTasks() const
{
    return FNewTasks.GetCount() + FFinishedTasks.GetCount();
}

void TThreadQueue::Execute()
{
    SetThreadStackGuarantee64K();
    DoThreadStart();
    while (!FTerminated) {
        {
            std::unique_lock lock(FWakeLock);
            FWakeSignal.wait(lock, [this] { return FWakeUp; });
            // Cleared before the list is emptied: a task added meanwhile sets it again, so the
            // next wait returns at once, at worst to an empty list.
            FWakeUp = false;
        }
        while (!FTerminated) {
            TThreadTask* task = FNewTasks.Get();
            if (!task)
                break;
            try {
                task->Run();
            } catch (...) {
                // A failed task is still handed back and completed.
            }
            // Listed before the message is posted, so the handler finds the task when the message
            // arrives.
            FFinishedTasks.Add(task, false);
            PostMessage(FNotify, WM_THREADQUEUE_DONE);
        }
    }
    DoThreadStop();
}

void TThreadQueue::NotifyHandler(TMessage& message)
{
    if (message.Msg != WM_THREADQUEUE_DONE)
        return;
    // If three tasks finish before the first message is dispatched, that message completes all
    // three and the other two find the list empty.
    while (TThreadTask* task = FFinishedTasks.Get()) {
        task->DoTerminate();
        delete task;
    }
}

TThreadPool::~TThreadPool()
{
    for (const auto& queue : FThreads)
        queue->Terminate();
    for (auto& queue : FThreads)
        queue.reset();
}

void TThreadPool::AddQueue(TThreadQueue* queue)
{
    FThreads.emplace_back(queue);
}

void TThreadPool::AddTask(TThreadTask* task, bool highPriority)
{
    if (FThreads.empty())
        return;
    FThreads[FCurrent]->AddTask(task, highPriority);
    // With three queues the tasks go to 0, 1, 2, then 0 again, however busy each queue is.
    FCurrent = (FCurrent + 1) % static_cast<int>(FThreads.size());
}

int TThreadPool::GetActiveTasks() const
{
    int total = 0;
    for (const auto& queue : FThreads)
        total += queue->GetActiveTasks();
    return total;
}
