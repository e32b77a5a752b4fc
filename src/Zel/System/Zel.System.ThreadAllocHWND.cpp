#include "Zel.System.ThreadAllocHWND.h"

#include "Zel.System.Application.h"
#include "Zel.System.HandOver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimerEvent>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

const QEvent::Type wakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

thread_local quint64 dispatchedCount = 0;

class THiddenWindow : public QObject
{
public:
    explicit THiddenWindow(TWndMethod handler)
        : FHandler(std::make_shared<TWndMethod>(std::move(handler)))
    {
    }

    void Enqueue(const TMessage& message)
    {
        std::scoped_lock lock(FLock);
        FQueue.push_back(message);
    }

    bool TakeNext(TMessage& message)
    {
        std::scoped_lock lock(FLock);
        if (FQueue.empty())
            return false;
        message = FQueue.front();
        FQueue.pop_front();
        return true;
    }

    // Nothing reaches the handler after this, even a dispatch already queued.
    void Detach()
    {
        std::scoped_lock lock(FLock);
        FHandler.reset();
        FQueue.clear();
    }

    void Dispatch(TMessage& message)
    {
        std::shared_ptr<TWndMethod> handler;
        {
            std::scoped_lock lock(FLock);
            handler = FHandler;   // a handler that destroys its window keeps running on this copy
        }
        if (!handler || !*handler)
            return;
        ++dispatchedCount;
        ++FDispatching;
        try {
            (*handler)(message);
        } catch (...) {
            // An error never crosses the event loop.
            HandleApplicationException();
        }
        --FDispatching;
    }

    bool DispatchNext()
    {
        TMessage message;
        if (!TakeNext(message))
            return false;
        if (message.Msg == WM_QUIT)
            TerminateApplication();
        else
            Dispatch(message);
        return true;
    }

    bool StartTimer(quintptr id, quint32 interval)
    {
        StopTimer(id);
        const int qtId = startTimer(static_cast<int>(std::min<quint32>(interval, INT_MAX)));
        if (qtId == 0)
            return false;
        FTimers.insert(id, qtId);
        return true;
    }

    void StopTimer(quintptr id)
    {
        const auto it = FTimers.find(id);
        if (it == FTimers.end())
            return;
        killTimer(it.value());
        FTimers.erase(it);
    }

    bool Dispatching() const { return FDispatching > 0; }

protected:
    bool event(QEvent* e) override
    {
        HandOverTaken(this);
        if (e->type() == wakeEventType) {
            // One wake per posted message; the message may already have been
            // taken by DispatchNextMessage, then the next one (if any) runs.
            DispatchNext();
            return true;
        }
        if (e->type() == QEvent::Timer) {
            const int qtId = static_cast<QTimerEvent*>(e)->timerId();
            for (auto it = FTimers.cbegin(); it != FTimers.cend(); ++it) {
                if (it.value() == qtId) {
                    TMessage message;
                    message.Msg = WM_TIMER;
                    message.WParam = it.key();
                    Dispatch(message);
                    break;
                }
            }
            return true;
        }
        return QObject::event(e);
    }

private:
    std::mutex FLock;   // guards FHandler and FQueue, which PostMessage reaches from other threads
    std::shared_ptr<TWndMethod> FHandler;
    std::deque<TMessage> FQueue;
    QHash<quintptr, int> FTimers;   // window thread only
    int FDispatching = 0;
};

std::mutex registryLock;
HWND lastHandle = 0;

std::unordered_map<HWND, THiddenWindow*>& Registry()
{
    static auto* windows = new std::unordered_map<HWND, THiddenWindow*>();   // never destroyed
    return *windows;
}

// The window if it exists and lives in the calling thread.
THiddenWindow* OwnWindow(HWND window)
{
    std::scoped_lock lock(registryLock);
    const auto it = Registry().find(window);
    if (it == Registry().end() || it->second->thread() != QThread::currentThread())
        return nullptr;
    return it->second;
}

} // namespace

HWND AllocateThreadHWnd(TWndMethod handler)
{
    auto* window = new THiddenWindow(std::move(handler));
    std::scoped_lock lock(registryLock);
    const HWND handle = ++lastHandle;
    Registry().emplace(handle, window);
    return handle;
}

void DeallocateThreadHWnd(HWND window)
{
    THiddenWindow* w = nullptr;
    {
        std::scoped_lock lock(registryLock);
        const auto it = Registry().find(window);
        if (it == Registry().end())
            return;
        w = it->second;
        Registry().erase(it);
    }
    w->Detach();
    if (w->thread() == QThread::currentThread() && !w->Dispatching())
        delete w;
    else
        w->deleteLater();
}

bool PostMessage(HWND window, quint32 msg, quintptr wParam, qintptr lParam)
{
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    // Held while posting, so the window cannot be destroyed in between;
    // Qt drops the wake events of a window that is deleted later.
    std::scoped_lock lock(registryLock);
    const auto it = Registry().find(window);
    if (it == Registry().end())
        return false;
    it->second->Enqueue(message);
    // The wake event is made and queued inside the post; the window frees it.
    const THandOverScope post(it->second);
    QCoreApplication::postEvent(it->second, new QEvent(wakeEventType));
    return true;
}

bool SetTimer(HWND window, quintptr id, quint32 interval)
{
    THiddenWindow* w = OwnWindow(window);
    return w && w->StartTimer(id, interval);
}

void KillTimer(HWND window, quintptr id)
{
    if (THiddenWindow* w = OwnWindow(window))
        w->StopTimer(id);
}

bool DispatchNextMessage(HWND window)
{
    THiddenWindow* w = OwnWindow(window);
    return w && w->DispatchNext();
}

quint64 ThreadDispatchedMessageCount()
{
    return dispatchedCount;
}

QThread* WindowThread(HWND window)
{
    std::scoped_lock lock(registryLock);
    const auto it = Registry().find(window);
    return it == Registry().end() ? nullptr : it->second->thread();
}
