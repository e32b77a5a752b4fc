/*
 * Checks how a task pool spreads work over its threads. The tests hand lambdas to Run, wait with
 * WaitFor until a counter or list filled by those lambdas reaches the expected value, and then
 * compare the noted thread ids with those the pool reports. Threads are chosen by turn, not by
 * load, and that is what makes exact counts per thread possible. Results travel back to the test
 * under a mutex or through an atomic.
 */
#include "Zel.System.TaskPool.h"

#include "Zel.Test.Support.h"

#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

TEST(TaskPool, ThreadCountIsTwicePerProcessorAndAtLeastEight)
{
    // The expected count is twice the processors with a floor of eight: 4 gives 8 either way, 5 is
    // the first case above the floor with 10.
    const struct { int processors, threads; } cases[] = {{1, 8}, {2, 8}, {4, 8}, {5, 10}, {16, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(TZelTaskPool::ThreadCountFor(c.processors), c.threads);
    }
    ASSERT_NE(ZelTaskPool(), nullptr);
    EXPECT_EQ(ZelTaskPool()->ThreadCount(), TZelTaskPool::ThreadCountFor(QThread::idealThreadCount()));
}

TEST(TaskPool, HandsTasksToTheThreadsInTurnStartingWithTheFirst)
{
    TZelTaskPool pool(3);
    std::mutex lock;
    std::vector<std::thread::id> ran;
    // Seven tasks over three threads: thread 0 gets tasks 0, 3 and 6, thread 1 gets 1 and 4,
    // thread 2 gets 2 and 5, hence the counts 3, 2 and 2 below.
    for (int i = 0; i < 7; ++i)
        pool.Run([&] {
            std::scoped_lock l(lock);
            ran.push_back(std::this_thread::get_id());
        });
    ASSERT_TRUE(ZelTest::WaitFor([&] {
        std::scoped_lock l(lock);
        return ran.size() == 7;
    }));
    // Each thread runs its own tasks in order, so count per thread.
    std::map<std::thread::id, int> perThread;
    for (const auto& id : ran)
        ++perThread[id];
    EXPECT_EQ(perThread[pool.Thread(0).ThreadId()], 3);
    EXPECT_EQ(perThread[pool.Thread(1).ThreadId()], 2);
    EXPECT_EQ(perThread[pool.Thread(2).ThreadId()], 2);
}

TEST(TaskPool, LaterTasksOfABusyThreadWaitBehindIt)
{
    TZelTaskPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> order{0};
    std::atomic<int> behindBusy{-1}, onOther{-1};
    pool.Run([&] { ZelTest::WaitFor([&] { return release.load(); }); });   // thread 0, busy
    pool.Run([&] { onOther = order++; });                                  // thread 1
    pool.Run([&] { behindBusy = order++; });                               // thread 0 again
    ASSERT_TRUE(ZelTest::WaitFor([&] { return onOther >= 0; }));
    // Task three belongs to thread 0 by turn, so it must still wait there although thread 1 has
    // become free.
    EXPECT_EQ(behindBusy, -1);
    release = true;
    ASSERT_TRUE(ZelTest::WaitFor([&] { return behindBusy >= 0; }));
    EXPECT_EQ(onOther, 0);
    EXPECT_EQ(behindBusy, 1);
}

TEST(TaskPool, ConcurrentCallersTakeSuccessiveThreads)
{
    constexpr int threads = 4, perCaller = 50, callers = 4;
    TZelTaskPool pool(threads);
    std::mutex lock;
    std::map<std::thread::id, int> perThread;
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    for (int c = 0; c < callers; ++c)
        workers.emplace_back([&] {
            for (int i = 0; i < perCaller; ++i)
                pool.Run([&] {
                    std::scoped_lock l(lock);
                    ++perThread[std::this_thread::get_id()];
                    ++done;
                });
        });
    for (auto& w : workers)
        w.join();
    // 4 callers with 50 tasks each make 200, so each of the 4 threads must get exactly 50. Two
    // callers given the same turn would upset these counts.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return done == callers * perCaller; }));
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(perThread[pool.Thread(i).ThreadId()], callers * perCaller / threads) << i;
}

TEST(TaskPool, ATaskThatRaisesDoesNotEndItsThread)
{
    TZelTaskPool pool(1);
    std::atomic<bool> ranAfter{false};
    pool.Run([] { throw std::runtime_error("task failed"); });
    // With a single thread in the pool, this task can only run if the thread outlived the
    // exception of the one before.
    pool.Run([&] { ranAfter = true; });
    EXPECT_TRUE(ZelTest::WaitFor([&] { return ranAfter.load(); }));
}

TEST(TaskPool, AThreadStartsWithItsFirstTaskAndAnUnusedOneIsNeverMade)
{
    std::atomic<int> ran{0};
    {
        TZelTaskPool pool(3);
        // A default-constructed id stands for no thread, which is how the test sees that nothing
        // has been started yet.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pool.Thread(i).ThreadId(), std::thread::id()) << i;
        std::thread::id first;
        pool.Run([&] {
            // Written before the counter goes up, so the test may read it without a lock once it
            // has seen ran == 1.
            first = std::this_thread::get_id();
            ++ran;
        });
        ASSERT_TRUE(ZelTest::WaitFor([&] { return ran == 1; }));
        EXPECT_EQ(pool.Thread(0).ThreadId(), first);
        EXPECT_NE(first, std::this_thread::get_id());
        EXPECT_EQ(pool.Thread(1).ThreadId(), std::thread::id());
        EXPECT_EQ(pool.Thread(2).ThreadId(), std::thread::id());
        // Tasks handed out at once from many callers still start each
        // thread once and all run.
        std::vector<std::thread> callers;
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&] {
                for (int i = 0; i < 25; ++i)
                    pool.Run([&] { ++ran; });
            });
        for (auto& c : callers)
            c.join();
        // One task from before plus 4 callers times 25. The turn reaches threads 1 and 2 here,
        // while thread 0 must keep the id it had.
        ASSERT_TRUE(ZelTest::WaitFor([&] { return ran == 101; }));
        EXPECT_EQ(pool.Thread(0).ThreadId(), first);
        EXPECT_NE(pool.Thread(1).ThreadId(), std::thread::id());
        EXPECT_NE(pool.Thread(2).ThreadId(), std::thread::id());
    }
    // A pool whose threads never started ends without waiting on any.
    TZelTaskPool unused(4);
}
