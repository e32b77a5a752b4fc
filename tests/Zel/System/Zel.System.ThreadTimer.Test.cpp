/*
 * Covers a timer that calls its handler on the thread that made it, as long as it is enabled, its
 * interval isn't zero and that thread runs an event loop. TTicks serves as the handler and records
 * what each tick looked like, while PumpUntil and PumpFor run the main thread's events so that
 * ticks can arrive. Short intervals of a few milliseconds are set against longer pumping times to
 * show both that ticks come and that they stay away.
 */
#include "Zel.System.ThreadTimer.h"

#include "Zel.System.Application.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using ZelTest::PumpUntil;

namespace {

// Delivers events for about the given time. It is used where no tick is expected, as there is then
// no condition to wait for.
void PumpFor(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
}

// The timer's handler: counts ticks, remembers the sender and the thread.
struct TTicks
{
    std::atomic<int> Count{0};
    QObject* Sender = nullptr;
    std::atomic<bool> OnOneThread{true};
    QThread* Thread = nullptr;
    bool Raise = false;
    std::function<void()> Then;

    void Tick(QObject* sender)
    {
        Sender = sender;
        if (!Thread)
            Thread = QThread::currentThread();
        OnOneThread = OnOneThread && Thread == QThread::currentThread();
        // Counted before Then and Raise take effect, so Then sees the number of the current tick
        // and a tick that throws is counted too.
        ++Count;
        if (Then)
            Then();
        if (Raise)
            throw std::runtime_error("tick failed");
    }

    TNotifyEvent Handler() { return TNotifyEvent::Of<&TTicks::Tick>(this); }
};

} // namespace

TEST(ThreadTimer, StartsWithASecondAndDisabled)
{
    TThreadTimer timer;
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.property("Interval").toUInt(), 1000u);
    EXPECT_FALSE(timer.property("Enabled").toBool());
}

TEST(ThreadTimer, TicksOnlyWhenEnabledWithAnInterval)
{
    // Either condition alone is not enough: an enabled timer with interval 0 stays silent, as does
    // a disabled one with 5 ms.
    const struct { bool enabled; quint32 interval; bool ticks; } cases[] = {
        {false, 5, false}, {true, 0, false}, {true, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.interval);
        TThreadTimer timer;
        TTicks ticks;
        timer.SetOnTimer(ticks.Handler());
        timer.SetInterval(c.interval);
        timer.SetEnabled(c.enabled);
        if (c.ticks) {
            EXPECT_TRUE(PumpUntil([&] { return ticks.Count > 0; }));
            EXPECT_EQ(ticks.Sender, &timer);
        } else {
            // Time for some sixteen ticks at 5 ms, so a timer running by mistake would show.
            PumpFor(80);
            EXPECT_EQ(ticks.Count, 0);
        }
    }
}

TEST(ThreadTimer, ChangingTheIntervalRearmsIt)
{
    TThreadTimer timer;
    TTicks ticks;
    timer.SetOnTimer(ticks.Handler());
    // 100 seconds, far beyond the 50 ms pumped, so the ticks seen later can only come from the new
    // interval. Enabled is not set again in between.
    timer.SetInterval(100000);
    timer.SetEnabled(true);
    PumpFor(50);
    EXPECT_EQ(ticks.Count, 0);
    timer.SetInterval(5);
    EXPECT_TRUE(PumpUntil([&] { return ticks.Count >= 3; }));
}

TEST(ThreadTimer, SettingTheSameValueDoesNotRestartIt)
{
    TThreadTimer timer;
    TTicks ticks;
    timer.SetOnTimer(ticks.Handler());
    timer.SetInterval(40);
    timer.SetEnabled(true);
    // Restarted every 10 ms it would never reach its 40 ms.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        timer.SetInterval(40);
        timer.SetEnabled(true);
    });
    again.start(10);
    EXPECT_TRUE(PumpUntil([&] { return ticks.Count >= 2; }));
}

TEST(ThreadTimer, AHandlerThatRaisesDoesNotStopIt)
{
    int handedOver = 0;
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) {
        // Checks the message, so that only errors thrown by Tick are counted. Every tick raises,
        // hence the two counts must agree at the end.
        if (ExceptionMessage(e) == u"tick failed"_s)
            ++handedOver;
    });
    TThreadTimer timer;
    TTicks ticks;
    ticks.Raise = true;
    timer.SetOnTimer(ticks.Handler());
    timer.SetInterval(5);
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks.Count >= 3; }));
    EXPECT_EQ(handedOver, ticks.Count);
    SetApplicationExceptionHook({});
}

TEST(ThreadTimer, DestroyingItStopsTheTicks)
{
    TTicks ticks;
    {
        TThreadTimer timer;
        timer.SetOnTimer(ticks.Handler());
        timer.SetInterval(5);
        timer.SetEnabled(true);
        ASSERT_TRUE(PumpUntil([&] { return ticks.Count >= 1; }));
    }
    // Taken after the timer is gone; the 50 ms that follow would hold about ten ticks if it were
    // still armed.
    const int seen = ticks.Count;
    PumpFor(50);
    EXPECT_EQ(ticks.Count, seen);
}

TEST(ThreadTimer, TicksOnTheThreadThatMadeIt)
{
    class TTimerThread : public QThread
    {
    public:
        TTicks Ticks;

    protected:
        void run() override
        {
            // Made inside run and so on the new thread. The QThread object itself belongs to the
            // thread that constructed it, so a timer made as its member would not do.
            TThreadTimer timer;
            Ticks.Then = [this] {
                // Quits from within the third tick, which ends exec, and the timer goes as run
                // returns. That is why the count must be exactly 3.
                if (Ticks.Count == 3)
                    quit();
            };
            timer.SetOnTimer(Ticks.Handler());
            timer.SetInterval(5);
            timer.SetEnabled(true);
            exec();
        }
    } thread;
    thread.start();
    // Waits at most ten seconds. Once the thread has ended, its plain fields can be read without a
    // lock.
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_EQ(thread.Ticks.Count, 3);
    EXPECT_EQ(thread.Ticks.Thread, &thread);
    EXPECT_TRUE(thread.Ticks.OnOneThread);
}

TEST(ThreadTimer, AThreadWithoutEventLoopHasNoTimers)
{
    QString error;
    std::thread([&] {
        TThreadTimer timer;
        // Accepted without an error because the timer is still disabled; only enabling it asks for
        // a real timer.
        timer.SetInterval(5);
        // Caught inside the thread, since an exception that leaves a std::thread function ends the
        // whole process. If nothing is thrown, error stays empty and the comparison below fails.
        try {
            timer.SetEnabled(true);
        } catch (const EOutOfResources& e) {
            error = e.Message();
        }
    }).join();
    EXPECT_EQ(error, u"Not enough timers available"_s);
}
