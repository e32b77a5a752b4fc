#include "Zel.System.ThreadTimer.h"

#include "Zel.System.Application.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using ZelTest::PumpUntil;

namespace {

void PumpFor(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&] { done = true; });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
}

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
    const struct { bool enabled; quint32 interval; bool ticks; } cases[] = {
        {false, 5, false}, {true, 0, false}, {true, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.interval);
        TThreadTimer timer;
        int ticks = 0;
        QObject* sender = nullptr;
        timer.SetOnTimer([&](QObject* s) {
            ++ticks;
            sender = s;
        });
        timer.SetInterval(c.interval);
        timer.SetEnabled(c.enabled);
        PumpFor(80);
        EXPECT_EQ(ticks > 0, c.ticks) << ticks;
        if (c.ticks)
            EXPECT_EQ(sender, &timer);
    }
}

TEST(ThreadTimer, ChangingTheIntervalRearmsIt)
{
    TThreadTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    timer.SetInterval(100000);
    timer.SetEnabled(true);
    PumpFor(50);
    EXPECT_EQ(ticks, 0);
    timer.SetInterval(5);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
}

TEST(ThreadTimer, SettingTheSameValueDoesNotRestartIt)
{
    TThreadTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) { ++ticks; });
    timer.SetInterval(40);
    timer.SetEnabled(true);
    // Restarted every 10 ms it would never reach its 40 ms.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] {
        timer.SetInterval(40);
        timer.SetEnabled(true);
    });
    again.start(10);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 2; }));
}

TEST(ThreadTimer, AHandlerThatRaisesDoesNotStopIt)
{
    int handedOver = 0;
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr) {
        if (ExceptionMessage(e) == u"tick failed"_s)
            ++handedOver;
    });
    TThreadTimer timer;
    int ticks = 0;
    timer.SetOnTimer([&](QObject*) {
        ++ticks;
        throw std::runtime_error("tick failed");
    });
    timer.SetInterval(5);
    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(handedOver, ticks);
    SetApplicationExceptionHook({});
}

TEST(ThreadTimer, DestroyingItStopsTheTicks)
{
    int ticks = 0;
    {
        TThreadTimer timer;
        timer.SetOnTimer([&](QObject*) { ++ticks; });
        timer.SetInterval(5);
        timer.SetEnabled(true);
        ASSERT_TRUE(PumpUntil([&] { return ticks >= 1; }));
    }
    const int seen = ticks;
    PumpFor(50);
    EXPECT_EQ(ticks, seen);
}

TEST(ThreadTimer, TicksOnTheThreadThatMadeIt)
{
    class TTimerThread : public QThread
    {
    public:
        std::atomic<int> Ticks{0};
        std::atomic<bool> OnOwnThread{true};

    protected:
        void run() override
        {
            TThreadTimer timer;
            timer.SetOnTimer([this](QObject*) {
                OnOwnThread = OnOwnThread && QThread::currentThread() == this;
                if (++Ticks == 3)
                    quit();
            });
            timer.SetInterval(5);
            timer.SetEnabled(true);
            exec();
        }
    } thread;
    thread.start();
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_EQ(thread.Ticks, 3);
    EXPECT_TRUE(thread.OnOwnThread);
}

TEST(ThreadTimer, AThreadWithoutEventLoopHasNoTimers)
{
    QString error;
    std::thread([&] {
        TThreadTimer timer;
        timer.SetInterval(5);
        try {
            timer.SetEnabled(true);
        } catch (const EOutOfResources& e) {
            error = QString::fromUtf8(e.what());
        }
    }).join();
    EXPECT_EQ(error, u"Not enough timers available"_s);
}
