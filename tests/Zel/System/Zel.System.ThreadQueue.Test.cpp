/*
 * Follows tasks through a worker queue: AddTask hands a task over, the worker calls Run, and a
 * message brings finished tasks back to the thread that created the queue, where they are
 * completed and then freed. Recording tasks write each of these stages to a journal shared with
 * the test. Because completion needs the creating thread to deliver events, tests use WaitFor to
 * watch the worker alone and PumpUntil to let tasks come back. The last test spreads tasks over
 * several queues with a pool.
 */
#include "Zel.System.ThreadQueue.h"

#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using ZelTest::PumpUntil;

namespace {

// What the tasks of one test saw; shared by them and the test.
struct TJournal
{
    // Guards the three lists, which the worker and the creating thread both fill.
    std::mutex Lock;
    std::vector<int> Ran;
    std::vector<int> Completed;
    std::vector<int> Freed;
    // Open by default. A test that wants to hold a gated task sets it to false before adding the
    // task, and Started then tells that the worker is inside it.
    std::atomic<bool> Release{true};
    std::atomic<bool> Started{false};
    bool CompletedOnMain = true;
    bool RanOffMain = true;

    int Count(std::vector<int>& list)
    {
        std::scoped_lock l(Lock);
        return static_cast<int>(list.size());
    }
};

// A task that logs its id when run, completed and freed. With gate set it holds the worker until
// Release; with raise set it throws at the end of Run.
class TRecordingTask : public TThreadTask
{
public:
    TRecordingTask(TJournal& journal, int id, bool gate = false, bool raise = false)
        : TThreadTask(TNotifyEvent::Of<&TRecordingTask::Completed>(this)),
          FJournal(journal), FId(id), FGate(gate), FRaise(raise)
    {
    }

    void Completed(QObject* sender)
    {
        // Both flags of this kind only ever go from true to false, so one wrong sender or thread
        // among many calls is kept.
        FJournal.CompletedOnMain = FJournal.CompletedOnMain && sender == this
            && QThread::currentThread() == QCoreApplication::instance()->thread();
        std::scoped_lock l(FJournal.Lock);
        FJournal.Completed.push_back(FId);
    }

    ~TRecordingTask() override
    {
        std::scoped_lock l(FJournal.Lock);
        FJournal.Freed.push_back(FId);
    }

    void Run() override
    {
        if (FGate) {
            FJournal.Started = true;
            // Waits before taking the lock; holding it here would block the test as soon as it
            // called Count.
            ZelTest::WaitFor([this] { return FJournal.Release.load(); });
        }
        {
            std::scoped_lock l(FJournal.Lock);
            FJournal.Ran.push_back(FId);
            FJournal.RanOffMain = FJournal.RanOffMain
                && QThread::currentThread() != QCoreApplication::instance()->thread();
        }
        // Thrown after the id is logged, so a failing task still appears in Ran.
        if (FRaise)
            throw std::runtime_error("task failed");
    }

private:
    TJournal& FJournal;
    int FId;
    bool FGate;
    bool FRaise;
};

class TStartStopQueue : public TThreadQueue
{
public:
    // Stops the worker while this class is still whole. Once the destructor is through, a call to
    // DoThreadStop would no longer reach the override, and the atomics would be gone.
    ~TStartStopQueue() override { Stop(); }

    std::atomic<std::thread::id> StartedOn{};
    std::atomic<bool> Stopped{false};

protected:
    void DoThreadStart() override { StartedOn = std::this_thread::get_id(); }
    void DoThreadStop() override { Stopped = true; }
};

} // namespace

TEST(ThreadQueue, RunsTasksOnTheWorkerAndCompletesThemOnTheCreatingThreadInFinishingOrder)
{
    TJournal journal;
    TThreadQueue queue;
    queue.Start();
    for (int id = 1; id <= 5; ++id)
        queue.AddTask(new TRecordingTask(journal, id));
    // Freeing is the last stage of a task, so five freed ones mean that all runs and completions
    // are over and the lists can be read without the lock.
    ASSERT_TRUE(PumpUntil([&] { return journal.Count(journal.Freed) == 5; }));
    EXPECT_EQ(journal.Ran, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(journal.Completed, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(journal.CompletedOnMain);
    EXPECT_TRUE(journal.RanOffMain);
    EXPECT_EQ(queue.GetActiveTasks(), 0);
}

TEST(ThreadQueue, SeveralFinishedTasksMayComeBackWithOneMessage)
{
    TJournal journal;
    TThreadQueue queue;
    queue.Start();
    for (int id = 1; id <= 3; ++id)
        queue.AddTask(new TRecordingTask(journal, id));
    // Nothing is handed back until the creating thread delivers its events.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return journal.Count(journal.Ran) == 3; }));
    // Finished tasks still count as active until they are handed back, so all three show up
    // although the worker is done with them.
    EXPECT_EQ(queue.GetActiveTasks(), 3);
    EXPECT_EQ(journal.Count(journal.Completed), 0);
    // The first message delivers all three; the later ones find nothing.
    ASSERT_TRUE(PumpUntil([&] { return journal.Count(journal.Completed) >= 1; }));
    EXPECT_EQ(journal.Count(journal.Completed), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.Completed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(journal.Freed, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadQueue, AHighPriorityTaskGoesBeforeTheWaitingOnes)
{
    TJournal journal;
    journal.Release = false;
    TThreadQueue queue;
    queue.Start();
    // The gated task keeps the worker busy, so 2, 3 and 4 must queue up behind it. Task 4 then
    // passes the two waiting ones and the order becomes 1, 4, 2, 3.
    queue.AddTask(new TRecordingTask(journal, 1, true));
    ASSERT_TRUE(ZelTest::WaitFor([&] { return journal.Started.load(); }));
    queue.AddTask(new TRecordingTask(journal, 2));
    queue.AddTask(new TRecordingTask(journal, 3));
    queue.AddTask(new TRecordingTask(journal, 4), true);
    EXPECT_EQ(queue.GetActiveTasks(), 3);   // the running one is in neither list
    journal.Release = true;
    ASSERT_TRUE(PumpUntil([&] { return journal.Count(journal.Completed) == 4; }));
    EXPECT_EQ(journal.Ran, (std::vector<int>{1, 4, 2, 3}));
}

TEST(ThreadQueue, ATaskThatRaisesIsStillCompleted)
{
    TJournal journal;
    TThreadQueue queue;
    queue.Start();
    queue.AddTask(new TRecordingTask(journal, 1, false, true));
    queue.AddTask(new TRecordingTask(journal, 2));
    ASSERT_TRUE(PumpUntil([&] { return journal.Count(journal.Completed) == 2; }));
    EXPECT_EQ(journal.Completed, (std::vector<int>{1, 2}));
}

TEST(ThreadQueue, DestroyingItFreesWaitingTasksWithoutRunningOrCompletingThem)
{
    TJournal journal;
    journal.Release = false;
    {
        TThreadQueue queue;
        queue.Start();
        queue.AddTask(new TRecordingTask(journal, 1, true));
        ASSERT_TRUE(ZelTest::WaitFor([&] { return journal.Started.load(); }));
        queue.AddTask(new TRecordingTask(journal, 2));
        queue.AddTask(new TRecordingTask(journal, 3));
        // Called while the worker is still held in task 1. With Release set first, the worker
        // could go on to task 2 before it heard of the end.
        queue.Terminate();
        journal.Release = true;   // the running task is finished first
    }
    EXPECT_EQ(journal.Ran, (std::vector<int>{1}));
    EXPECT_TRUE(journal.Completed.empty());
    std::vector<int> freed = journal.Freed;
    // Sorted because the test doesn't depend on the order of freeing, only on each task being
    // freed exactly once, the finished but never completed task 1 included.
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<int>{1, 2, 3}));
    // The hand-back message left behind reaches nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(journal.Completed.empty());
}

TEST(ThreadQueue, AQueueThatNeverStartedCanBeDestroyed)
{
    TJournal journal;
    {
        TThreadQueue queue;
        // Without a worker the task just waits, and the queue's destructor has to free it.
        queue.AddTask(new TRecordingTask(journal, 1));
    }
    EXPECT_TRUE(journal.Ran.empty());
    EXPECT_EQ(journal.Freed, (std::vector<int>{1}));
}

TEST(ThreadQueue, StartAndStopRunOnTheWorker)
{
    std::thread::id started;
    bool stopped = false;
    {
        TStartStopQueue queue;
        queue.Start();
        ASSERT_TRUE(ZelTest::WaitFor([&] { return queue.StartedOn.load() != std::thread::id(); }));
        started = queue.StartedOn;
        queue.Stop();
        // Read straight after Stop, so DoThreadStop must have run by the time Stop returns. Both
        // results are copied out because the queue ends with the block.
        stopped = queue.Stopped;
    }
    EXPECT_NE(started, std::this_thread::get_id());
    EXPECT_TRUE(stopped);
}

TEST(ThreadPool, GivesTasksToItsQueuesInTurn)
{
    TJournal journal;
    TThreadPool pool;
    auto* kept = new TRecordingTask(journal, 0);
    pool.AddTask(kept);   // no queue yet: nothing happens, the caller keeps it
    EXPECT_EQ(kept->Queue(), nullptr);
    delete kept;
    for (int i = 0; i < 3; ++i) {
        auto* queue = new TThreadQueue();
        queue->Start();
        pool.AddQueue(queue);
    }
    EXPECT_EQ(pool.GetThreadCount(), 3);
    std::vector<TThreadQueue*> takenBy;
    for (int id = 1; id <= 4; ++id) {
        auto* task = new TRecordingTask(journal, id);
        pool.AddTask(task);
        // The task is still alive here even if the worker has already run it, since it is freed
        // only once this thread delivers events.
        takenBy.push_back(task->Queue());
    }
    // The fourth task comes round to the first queue again.
    EXPECT_EQ(takenBy, (std::vector<TThreadQueue*>{pool.Queue(0), pool.Queue(1), pool.Queue(2), pool.Queue(0)}));
    ASSERT_TRUE(PumpUntil([&] { return journal.Count(journal.Completed) == 4; }));
    EXPECT_EQ(pool.GetActiveTasks(), 0);
}
