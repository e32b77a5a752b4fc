#pragma once
// Waiting on a condition while the calling thread's events are delivered:
// for calls handed to the main thread, hidden-window messages and timers.

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace ZelTest {

// Delivers events until condition holds or the deadline passes; answers the
// condition's last value.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace ZelTest
