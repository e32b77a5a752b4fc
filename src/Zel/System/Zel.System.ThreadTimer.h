#pragma once
// A timer that works on whatever thread creates it, as long as that thread
// runs an event loop: it ticks through a hidden window of that thread, so
// OnTimer runs there. Owned by its creator; used on its creating thread only.

#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QObject>

// The system could not give a resource (a timer).
class EOutOfResources : public Exception
{
public:
    using Exception::Exception;
};

class TThreadTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    explicit TThreadTimer(QObject* owner = nullptr);
    ~TThreadTimer() override;

    quint32 Interval() const { return FInterval; }
    bool Enabled() const { return FEnabled; }
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    // A different value is stored and the timer re-armed; the same value does nothing.
    void SetInterval(quint32 value);
    void SetEnabled(bool value);
    // Always stores and re-arms.
    void SetOnTimer(TNotifyEvent value);

protected:
    // Calls OnTimer with the timer itself.
    virtual void Timer();

private:
    void UpdateTimer();
    void WndProc(TMessage& message);

    quint32 FInterval = 1000;
    HWND FWindowHandle = 0;
    TNotifyEvent FOnTimer;
    bool FEnabled = false;
};
