#include "Zel.System.Async.h"

#include "Zel.System.Application.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.QueueGuard.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Sanitizer.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using ZelTest::PumpUntil;

namespace {

class TTarget : public QObject
{
public:
    int Calls = 0;
    bool OnMainThread = true;

    void Hit()
    {
        ++Calls;
        OnMainThread = OnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    void Other() { ++Calls; }
};

// A sentinel scheduled after the calls under test, with a longer delay: once
// it ran, every earlier body has reached the main thread.
void PumpPast(quint32 delay)
{
    auto async = CreateAsync();
    bool ran = false;
    async->DoAfter([&] { ran = true; }, delay);
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
}

// Counts in a static, so that a call on a destroyed object would still show.
struct TCounted : QObject
{
    static inline int Calls = 0;
    void Hit() { ++Calls; }
};

} // namespace

TEST(Async, CallablesRunOnTheMainThread)
{
    auto async = CreateAsync();
    TTarget target;
    std::atomic<int> procs{0};
    std::atomic<bool> procOnMain{true};
    const auto proc = [&] {
        procOnMain = procOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        ++procs;
    };
    async->DoLater(proc);
    async->DoAfter(proc, 20);
    async->DoLater(TThreadMethod(&target, &TTarget::Hit));
    // Scheduling from a worker thread still delivers on the main thread.
    std::thread([&] { async->DoAfter(TThreadMethod(&target, &TTarget::Hit), 10); }).join();
    ASSERT_TRUE(PumpUntil([&] { return procs == 2 && target.Calls == 2; }));
    EXPECT_TRUE(procOnMain);
    EXPECT_TRUE(target.OnMainThread);
}

TEST(Async, IfNotQueuedSkipsAMethodThatIsStillPending)
{
    const struct { TTaskOption option; bool sameMethod; int expected; } cases[] = {
        {toIfNotQueued, true, 1},
        {toAlways, true, 2},
        {toIfNotQueued, false, 2},   // another routine of the same object is another method
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.sameMethod);
        auto async = CreateAsync();
        TTarget target;
        async->DoAfter(TThreadMethod(&target, &TTarget::Hit), 50, c.option);
        async->DoAfter(TThreadMethod(&target, c.sameMethod ? &TTarget::Hit : &TTarget::Other), 50, c.option);
        PumpPast(150);
        EXPECT_EQ(target.Calls, c.expected);
    }
}

TEST(Async, AMethodCanBeQueuedAgainOnceItRan)
{
    auto async = CreateAsync();
    TTarget target;
    async->DoLater(TThreadMethod(&target, &TTarget::Hit), toIfNotQueued);
    ASSERT_TRUE(PumpUntil([&] { return target.Calls == 1; }));
    async->DoLater(TThreadMethod(&target, &TTarget::Hit), toIfNotQueued);
    EXPECT_TRUE(PumpUntil([&] { return target.Calls == 2; }));
}

TEST(Async, ClosuresAreNeverTheSameCallable)
{
    auto async = CreateAsync();
    int calls = 0;
    const TThreadProcedure proc = [&] { ++calls; };
    async->DoAfter(proc, 30, toIfNotQueued);
    async->DoAfter(proc, 30, toIfNotQueued);
    PumpPast(100);
    EXPECT_EQ(calls, 2);
}

TEST(Async, StopAllTasksCancelsAPendingDelayAtOnce)
{
    auto async = CreateAsync();
    bool ran = false;
    async->DoAfter([&] { ran = true; }, 500);
    async->StopAllTasks();
    EXPECT_FALSE(async->Active());
    PumpPast(700);
    EXPECT_FALSE(ran);

    // The wait itself ends at once, long before its 10 s.
    auto state = CreateAsync()->State();   // released handle: stopped
    auto live = CreateAsync();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        live->State()->Wait(10000);
        waited = true;
    });
    live->StopAllTasks();
    EXPECT_TRUE(ZelTest::WaitFor([&] { return waited.load(); }, std::chrono::seconds(2)));
    waiter.join();
    EXPECT_FALSE(state->IsActive());
}

TEST(Async, ReleasingTheHandleCancelsItsWork)
{
    TTarget target;
    int procs = 0;
    int repeats = 0;
    {
        auto async = CreateAsync();
        async->DoAfter([&] { ++procs; }, 50);
        async->DoAfter(TThreadMethod(&target, &TTarget::Hit), 50);
        async->DoEvery([&] {
            ++repeats;
            return true;
        }, 20);
    }
    PumpPast(300);
    EXPECT_EQ(procs, 0);
    EXPECT_EQ(target.Calls, 0);
    EXPECT_EQ(repeats, 0);
}

TEST(Async, ReactivatedHandleRunsCallsThatHaveNotRunYet)
{
    auto async = CreateAsync();
    TTarget target;
    int procs = 0;
    async->DoLater([&] { ++procs; });
    async->DoLater(TThreadMethod(&target, &TTarget::Hit));
    async->StopAllTasks();
    async->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return procs == 1 && target.Calls == 1; }));
    // Work scheduled while stopped is dropped for good.
    async->StopAllTasks();
    async->DoLater([&] { ++procs; });
    async->SetActive(true);
    PumpPast(50);
    EXPECT_EQ(procs, 1);
}

TEST(Async, ErrorsOfCallablesAreSwallowed)
{
    int handedOver = 0;
    SetApplicationExceptionHook([&](std::exception_ptr, quintptr) { ++handedOver; });
    auto async = CreateAsync();
    TTarget target;
    async->DoLater([] { throw std::runtime_error("boom"); });
    async->DoAfter([] { throw 42; }, 10);
    async->DoAfter(TThreadMethod(&target, &TTarget::Hit), 30);
    ASSERT_TRUE(PumpUntil([&] { return target.Calls == 1; }));
    EXPECT_EQ(handedOver, 0);
    SetApplicationExceptionHook({});
}

TEST(Async, RepeatsWhileTheFunctionAnswersTrue)
{
    auto async = CreateAsync();
    int calls = 0;
    bool onMain = true;
    async->DoEvery([&] {
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        return ++calls < 3;
    }, 10);
    int raising = 0;
    async->DoEvery([&]() -> bool {
        ++raising;
        throw std::runtime_error("stop");
    }, 10);
    ASSERT_TRUE(PumpUntil([&] { return calls == 3; }));
    PumpPast(200);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(raising, 1);
    EXPECT_TRUE(onMain);
}

TEST(Async, RepeatingMethodStopsWhenItAnswersFalse)
{
    struct TCounter : QObject
    {
        int Calls = 0;
        bool Tick() { return ++Calls < 2; }
    } counter;
    auto async = CreateAsync();
    async->DoEvery(TThreadBoolMethod(&counter, &TCounter::Tick), 0);   // 0 counts as 1 ms
    ASSERT_TRUE(PumpUntil([&] { return counter.Calls == 2; }));
    PumpPast(100);
    EXPECT_EQ(counter.Calls, 2);
}

TEST(Async, ATickStillQueuedIsNotHandedOverAgain)
{
    auto async = CreateAsync();
    int calls = 0;
    // The first call keeps the main thread busy for far longer than the
    // period; ticks handed over meanwhile would each call the function again
    // even after it answered false.
    async->DoEvery([&] {
        if (++calls == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return calls < 2;
    }, 1);
    ASSERT_TRUE(PumpUntil([&] { return calls >= 2; }));
    PumpPast(100);
    EXPECT_EQ(calls, 2);
}

TEST(Async, FastEnvironmentDividesDelays)
{
    const struct { const char* value; quint32 of500, of5; } cases[] = {
        {"10", 50, 1}, {" 10 ", 50, 1}, {"1000", 1, 1}, {"2", 250, 2},
        {"1", 500, 5}, {"0", 500, 5}, {"", 500, 5}, {"fast", 500, 5}, {"-4", 500, 5}, {"10ms", 500, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ZelTest::SetEnv("ZEL_ASYNC_FAST", QString::fromLatin1(c.value));
        ReadAsyncDelayDivisor();
        EXPECT_EQ(ScaleDelay(500), c.of500);
        EXPECT_EQ(ScaleDelay(5), c.of5);
        EXPECT_EQ(ScaleDelay(0), 0u);
    }
    ZelTest::UnsetEnv("ZEL_ASYNC_FAST");
    ReadAsyncDelayDivisor();
    EXPECT_EQ(AsyncDelayDivisor(), 1);
}

TEST(Async, CallOfADestroyedObjectIsSkipped)
{
    auto async = CreateAsync();
    auto* target = new TCounted();
    TCounted kept;
    async->DoAfter(TThreadMethod(target, &TCounted::Hit), 30);
    async->DoAfter(TThreadMethod(&kept, &TCounted::Hit), 30);
    delete target;
    PumpPast(100);
    EXPECT_EQ(TCounted::Calls, 1);
}

TEST(Async, CallOfAnAssociatedThreadThatIsGoneIsDropped)
{
    auto async = CreateAsync();
    auto* thread = new QThread();
    QThread kept;
    int dropped = 0, ran = 0;
    async->DoAfter([&] { ++dropped; }, 30, toAlways, thread);
    async->DoAfter([&] { ++ran; }, 30, toAlways, &kept);
    delete thread;
    PumpPast(100);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(ran, 1);
}

TEST(Async, QueueOnMainThreadHandsErrorsToTheApplication)
{
    QStringList messages;
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) { messages << ExceptionMessage(e); });
    bool after = false;
    std::thread([&] {
        QueueOnMainThread([] { throw std::runtime_error("worker result failed"); });
        QueueOnMainThread([&] { after = true; });
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return after; }));
    EXPECT_EQ(messages, QStringList{u"worker result failed"_s});
    SetApplicationExceptionHook({});
}

// Threads hand closures with data of their own (a text made there) to the
// main thread while it is already taking them: each runs once and finds its
// data whole. In a thread-sanitized tree the hand-over through Qt's queue is
// marked, so the closure made and the event Qt allocates inside the post, and
// Qt's list of posted events that two posters grow, are no report.
TEST(Async, ClosuresHandedOverFromManyThreadsRunOnceWithTheirData)
{
    const int reportsBefore = ZelTest::SanitizerReportCount();
    constexpr int threadCount = 4;
    constexpr int perThread = 250;
    std::vector<int> runs(threadCount * perThread, 0);
    std::vector<int> whole(threadCount * perThread, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &runs, &whole] {
            for (int i = 0; i < perThread; ++i) {
                const int index = t * perThread + i;
                QueueOnMainThread([index, text = u"call %1"_s.arg(index), &runs, &whole] {
                    ++runs[index];
                    whole[index] = text == u"call %1"_s.arg(index);
                });
            }
        });
    // Taken while the threads still post: a join first would order them.
    const bool all = PumpUntil([&] { return std::count(runs.begin(), runs.end(), 1) == threadCount * perThread; });
    for (std::thread& thread : threads)
        thread.join();
    PumpPast(5);
    ASSERT_TRUE(all);
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), threadCount * perThread);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), 1), threadCount * perThread);
    EXPECT_EQ(ZelTest::SanitizerReportCount(), reportsBefore);
}

// A handle let go at once runs nothing of its repetition; the state it
// shares with the repetition then goes with the scheduler thread as it
// retires the repetition, after the main thread stopped the state and let go
// of it. In a thread-sanitized tree what the main thread did before letting
// go is ordered before that destruction, though the test program's copy of
// the reference count's code is not instrumented: no report.
TEST(Async, AHandleLetGoAtOnceRunsNothingAndItsStateGoesOnce)
{
    const int reportsBefore = ZelTest::SanitizerReportCount();
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) {
        auto async = CreateAsync();
        async->DoEvery([&] { return ++ran > 0; }, 1);
        async.reset();
    }
    PumpPast(20);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(ZelTest::SanitizerReportCount(), reportsBefore);
}

// A suite of its own: the shut-down holds for the whole process and is not
// undone, so no other test of the asynchronous calls may follow it in one
// process (a run of one suite per process).
TEST(AsyncShutDown, EndsRunningWaitsAndStopsEveryHandle)
{
    auto async = CreateAsync();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        async->State()->Wait(10000);
        waited = true;
    });
    ShutDownAsync();
    // Within one 250 ms slice; the deadline only keeps a broken build from hanging.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return waited.load(); }, std::chrono::seconds(2)));
    waiter.join();
    EXPECT_FALSE(async->Active());
    EXPECT_FALSE(CreateAsync()->Active());
    bool ran = false;
    CreateAsync()->DoLater([&] { ran = true; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(Async, HandOversKeepTheReferencesTheQueueGuardExpects)
{
    ArmQueueGuard(16);
    ASSERT_TRUE(QueueGuardArmed());
    const QString log = ZelTest::ProcessTempFolder() + u"/guarded.log"_s;
    const QString previous = DiagnosticsFile();
    SetDiagnosticsFile(log);
    auto async = CreateAsync();
    TTarget target;
    int procs = 0, repeats = 0;
    async->DoLater([&] { ++procs; });
    async->DoAfter(TThreadMethod(&target, &TTarget::Hit), 10);
    async->DoEvery([&] { return ++repeats < 3; }, 1);
    std::thread([&] { QueueOnMainThread([&] { ++procs; }); }).join();
    const bool ran = PumpUntil([&] { return procs == 2 && target.Calls == 1 && repeats == 3; });
    SetDiagnosticsFile(previous);
    ASSERT_TRUE(ran);
    EXPECT_FALSE(ZelTest::ReadFile(log).contains("lost a reference")) << ZelTest::ReadFile(log).toStdString();
}
