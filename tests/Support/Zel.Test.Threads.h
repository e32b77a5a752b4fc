#pragma once
// Threads a test starts and joins. QThread::wait() learns that a thread has
// finished through a lock of Qt's that the thread sanitizer cannot see, and
// the thread's last steps (Qt's own finish, after the body) come after
// anything the body could mark; so in a sanitized tree whatever the waiter
// then does with what the thread touched (freeing the QThread, reading its
// results, destroying static objects at exit) is reported. A join is an
// order the sanitizer sees.

#include <QtCore/QEventLoop>
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace ZelTest {

// Runs body on a new thread with a stack of stackSize bytes and joins it.
inline void RunOnThreadWithStack(std::size_t stackSize, std::function<void()> body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            (*static_cast<std::function<void()>*>(arg))();
            return nullptr;
        },
        &body);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "pthread_create");
    pthread_join(thread, nullptr);
}

// A thread with an event loop of its own: a std::thread that Qt adopts as a
// QThread and that delivers its events until Stop. Start runs setup on the
// thread before its first event, Stop runs teardown there after its last and
// joins it.
class TLoopThread
{
public:
    TLoopThread(std::function<void()> setup, std::function<void()> teardown)
        : FSetup(std::move(setup)), FTeardown(std::move(teardown))
    {
    }
    ~TLoopThread() { Stop(); }

    TLoopThread(const TLoopThread&) = delete;
    TLoopThread& operator=(const TLoopThread&) = delete;

    // Returns once setup has run.
    void Start()
    {
        FThread = std::thread([this] {
            // The loop object gives the adopted thread its event dispatcher.
            QEventLoop loop;
            if (FSetup)
                FSetup();
            {
                std::scoped_lock lock(FLock);
                FQThread = QThread::currentThread();
            }
            FStarted.notify_all();
            while (!FStop.load())
                loop.processEvents(QEventLoop::AllEvents, 5);
            if (FTeardown)
                FTeardown();
        });
        std::unique_lock lock(FLock);
        FStarted.wait(lock, [this] { return FQThread != nullptr; });
    }

    void Stop()
    {
        if (!FThread.joinable())
            return;
        FStop.store(true);
        FThread.join();
    }

    // The thread as Qt knows it, once Start returned.
    QThread* Thread() const
    {
        std::scoped_lock lock(FLock);
        return FQThread;
    }

private:
    std::function<void()> FSetup, FTeardown;
    std::thread FThread;
    mutable std::mutex FLock;
    std::condition_variable FStarted;
    QThread* FQThread = nullptr;
    std::atomic<bool> FStop{false};
};

} // namespace ZelTest
