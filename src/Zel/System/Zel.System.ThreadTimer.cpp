/*
 * Turns the WM_TIMER messages of a hidden window into calls of a handler. The setters store their
 * value and go through UpdateTimer, which alone arms or stops the window's single timer. Each tick
 * then passes from WndProc to the virtual Timer and on to FOnTimer.
 */
#include "Zel.System.ThreadTimer.h"

#include "Zel.System.Application.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quintptr timerId = 1;

} // namespace

TThreadTimer::TThreadTimer(QObject* owner)
    : QObject(owner)
{
    FWindowHandle = AllocateThreadHWnd([this](TMessage& message) { WndProc(message); });
}

TThreadTimer::~TThreadTimer()
{
    // With FEnabled false UpdateTimer only kills the timer, so its throw cannot be reached from
    // the destructor.
    FEnabled = false;
    UpdateTimer();
    DeallocateThreadHWnd(FWindowHandle);
}

void TThreadTimer::SetInterval(quint32 value)
{
    if (value == FInterval)
        return;
    FInterval = value;
    UpdateTimer();
}

void TThreadTimer::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent value)
{
    FOnTimer = std::move(value);
    UpdateTimer();
}

void TThreadTimer::Timer()
{
    if (FOnTimer)
        FOnTimer(this);
}

void TThreadTimer::UpdateTimer()
{
    // Stopped first in every case, so an interval of 0 or a disabled timer leaves nothing ticking.
    KillTimer(FWindowHandle, timerId);
    // Armed without a handler too: setting OnTimer later needs no other change.
    if (FInterval != 0 && FEnabled && !SetTimer(FWindowHandle, timerId, FInterval))
        throw EOutOfResources(LoadResString(u"Not enough timers available"_s));
}

void TThreadTimer::WndProc(TMessage& message)
{
    if (message.Msg != WM_TIMER)
        return;
    try {
        Timer();
    } catch (...) {
        // Shown, and the timer goes on ticking.
        HandleApplicationException();
    }
}
