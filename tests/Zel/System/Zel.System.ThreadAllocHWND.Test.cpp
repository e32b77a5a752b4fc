/*
 * Exercises hidden windows that exist only to receive messages and timer ticks on the thread that
 * allocated them. AllocateThreadHWnd ties a handler to a handle, PostMessage queues from any
 * thread, and the handler runs when the window's own thread delivers its events; on the main
 * thread the tests do that with PumpUntil or processEvents. DeallocateThreadHWnd ends delivery,
 * including that of messages still waiting.
 */
#include "Zel.System.ThreadAllocHWND.h"

#include "Zel.System.Application.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.Test.Threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

using ZelTest::PumpUntil;

namespace {

// A thread with an event loop and a hidden window of its own.
struct TWindowThread
{
    std::mutex Lock;
    std::vector<quint32> Received;
    std::vector<QThread*> ReceivedOn;
    // Set on the loop's thread and read by the test, hence atomic; 0 means there is no window yet.
    std::atomic<HWND> Window{0};
    // Last: stopped and joined before the rest goes.
    ZelTest::TLoopThread Loop{[this] {
                                  Window = AllocateThreadHWnd([this](TMessage& m) {
                                      std::scoped_lock l(Lock);
                                      Received.push_back(m.Msg);
                                      ReceivedOn.push_back(QThread::currentThread());
                                  });
                              },
        [this] { DeallocateThreadHWnd(Window); }};
};

} // namespace

TEST(ThreadAllocHWND, PostedMessagesArriveInOrderOnTheWindowsThread)
{
    std::vector<TMessage> received;
    bool onMain = true;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) {
        received.push_back(m);
        // Once false it stays false, so a single delivery on a wrong thread is enough to fail the
        // test.
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_NE(window, 0u);
    // The posting thread is joined before the main thread pumps, so all five messages are waiting
    // by then. The negative LParam shows that the sign survives the trip.
    std::thread([&] {
        for (quint32 i = 0; i < 5; ++i)
            EXPECT_TRUE(PostMessage(window, WM_USER + i, i * 10, -static_cast<qintptr>(i)));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 5; }));
    for (quint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].Msg, WM_USER + i);
        EXPECT_EQ(received[i].WParam, i * 10);
        EXPECT_EQ(received[i].LParam, -static_cast<qintptr>(i));
    }
    EXPECT_TRUE(onMain);
    DeallocateThreadHWnd(window);
}

TEST(ThreadAllocHWND, WindowsOnTwoThreadsEachDeliverOnTheirOwnThread)
{
    TWindowThread a, b;
    a.Loop.Start();
    b.Loop.Start();
    ASSERT_TRUE(a.Window != 0 && b.Window != 0);
    EXPECT_NE(a.Window.load(), b.Window.load());
    EXPECT_EQ(WindowThread(a.Window), a.Loop.Thread());
    EXPECT_EQ(WindowThread(b.Window), b.Loop.Thread());
    PostMessage(a.Window, WM_USER + 1);
    PostMessage(b.Window, WM_USER + 2);
    PostMessage(a.Window, WM_USER + 3);
    // Two messages went to a and one to b. Waiting without pumping is enough here, as both windows
    // have loops running on threads of their own.
    for (TWindowThread* t : {&a, &b})
        ASSERT_TRUE(ZelTest::WaitFor([&] {
            std::scoped_lock l(t->Lock);
            return t->Received.size() == (t == &a ? 2u : 1u);
        }));
    // The loops are stopped first, so the lists no longer change and can be compared without the
    // lock.
    a.Loop.Stop();
    b.Loop.Stop();
    EXPECT_EQ(a.Received, (std::vector<quint32>{WM_USER + 1, WM_USER + 3}));
    EXPECT_EQ(b.Received, (std::vector<quint32>{WM_USER + 2}));
    EXPECT_EQ(a.ReceivedOn, (std::vector<QThread*>{a.Loop.Thread(), a.Loop.Thread()}));
    EXPECT_EQ(b.ReceivedOn, (std::vector<QThread*>{b.Loop.Thread()}));
}

TEST(ThreadAllocHWND, NothingReachesADestroyedWindow)
{
    int calls = 0;
    const HWND window = AllocateThreadHWnd([&](TMessage&) { ++calls; });
    PostMessage(window, WM_USER);   // waiting when the window goes
    DeallocateThreadHWnd(window);
    EXPECT_FALSE(PostMessage(window, WM_USER));
    EXPECT_EQ(WindowThread(window), nullptr);
    // A later window never gets the old handle.
    const HWND next = AllocateThreadHWnd([](TMessage&) {});
    EXPECT_NE(next, window);
    // Gives the message posted before the window went a chance to arrive; neither the old handler
    // nor the new window may bring the count up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    DeallocateThreadHWnd(next);
}

TEST(ThreadAllocHWND, AHandlerMayDestroyItsOwnWindow)
{
    int calls = 0;
    // Declared ahead of the call because the handler needs the handle, which is known only when
    // AllocateThreadHWnd returns. The handler can't run before that, since messages wait for the
    // pump.
    HWND window = 0;
    window = AllocateThreadHWnd([&](TMessage&) {
        ++calls;
        DeallocateThreadHWnd(window);
    });
    PostMessage(window, WM_USER);
    // Still queued when the first message destroys the window, so it must be dropped and the count
    // stays at 1.
    PostMessage(window, WM_USER);
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(ThreadAllocHWND, AnErrorInTheHandlerGoesToTheApplicationAndLaterMessagesArrive)
{
    int handedOver = 0;
    SetApplicationExceptionHook([&](std::exception_ptr, quintptr) { ++handedOver; });
    std::vector<quint32> received;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) {
        // Noted before the throw, so the failing message counts as received as well and the wait
        // below can reach 2.
        received.push_back(m.Msg);
        if (m.Msg == WM_USER)
            throw std::runtime_error("handler failed");
    });
    PostMessage(window, WM_USER);
    PostMessage(window, WM_USER + 1);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(handedOver, 1);
    DeallocateThreadHWnd(window);
    // The hook holds a reference to the local counter, so it is taken out before that goes out of
    // scope.
    SetApplicationExceptionHook({});
}

TEST(ThreadAllocHWND, TimersTickWithTheirIdAndStopWhenKilled)
{
    std::vector<quintptr> ticks;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) {
        if (m.Msg == WM_TIMER)
            ticks.push_back(m.WParam);
    });
    ASSERT_TRUE(SetTimer(window, 7, 5));
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 2; }));
    EXPECT_EQ(ticks[0], 7u);
    KillTimer(window, 7);
    // Ticks seen up to the kill. The 50 ms of pumping that follow would have room for about ten
    // more at 5 ms each.
    const size_t seen = ticks.size();
    bool later = false;
    QTimer::singleShot(50, [&] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later; }));
    EXPECT_EQ(ticks.size(), seen);
    // A timer belongs to the window's thread.
    bool fromOther = true;
    // Starts out true, so the false checked below can only come from SetTimer refusing a call from
    // another thread.
    std::thread([&] { fromOther = SetTimer(window, 8, 5); }).join();
    EXPECT_FALSE(fromOther);
    DeallocateThreadHWnd(window);
}
