#pragma once
// Hidden windows: objects that only receive messages (timer ticks, notices
// posted from worker threads) on the thread that made them, whichever thread
// that is, as long as it runs an event loop. A window is a QObject living in
// its thread; a handle is a number that is never reused, so posting to a
// window that is already gone fails instead of reaching freed memory.
// AllocateThreadHWnd, DeallocateThreadHWnd, SetTimer and KillTimer belong to
// the window's thread; PostMessage may be called from any thread.

#include <QtCore/QtGlobal>

#include <functional>

class QThread;

using HWND = quintptr;   // 0 is no window

constexpr quint32 WM_QUIT = 18;
constexpr quint32 WM_TIMER = 275;
constexpr quint32 WM_USER = 1024;

struct TMessage
{
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;   // set by the handler
};

// The handler of a window: gets every message dispatched to it. A message it
// does not want it leaves alone (the result stays 0).
using TWndMethod = std::function<void(TMessage& message)>;

// A new hidden window of the calling thread whose messages go to handler.
HWND AllocateThreadHWnd(TWndMethod handler);
// Destroys the window: from here on nothing reaches its handler, and
// messages still waiting for it are dropped.
void DeallocateThreadHWnd(HWND window);

// Queues a message for the window; false when there is no such window. The
// handler runs later on the window's thread, in the order of posting.
bool PostMessage(HWND window, quint32 msg, quintptr wParam = 0, qintptr lParam = 0);

// Starts (or restarts) timer id of the window with interval milliseconds:
// the handler gets WM_TIMER with WParam = id. False when the window does not
// exist, belongs to another thread, or its thread has no event loop.
bool SetTimer(HWND window, quintptr id, quint32 interval);
void KillTimer(HWND window, quintptr id);

// Takes the oldest message waiting for the window and dispatches it; a quit
// message asks the application to terminate instead of being dispatched.
// False when nothing was waiting. Window's thread only.
bool DispatchNextMessage(HWND window);

// Messages dispatched so far by the hidden windows of the calling thread
// (timer ticks included).
quint64 ThreadDispatchedMessageCount();

// The thread the window lives in; null when there is no such window.
QThread* WindowThread(HWND window);
