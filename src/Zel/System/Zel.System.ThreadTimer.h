#pragma once
// A timer that works on whatever thread creates it, as long as that thread
// runs an event loop: it ticks through a hidden window of that thread, so
// OnTimer runs there. Owned by its creator; used on its creating thread only.

#include "Zel.System.ThreadAllocHWND.h"

#include <QtCore/QObject>

#include <QtCore/QString>

#include <functional>
#include <stdexcept>

// SEAM until the exception classes are merged: then this derives from Exception.
class EOutOfResources : public std::runtime_error
{
public:
    explicit EOutOfResources(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class TThreadTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 Interval READ Interval WRITE SetInterval)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    using TTimerEvent = std::function<void(QObject* sender)>;

    explicit TThreadTimer(QObject* owner = nullptr);
    ~TThreadTimer() override;

    quint32 Interval() const { return FInterval; }
    bool Enabled() const { return FEnabled; }
    const TTimerEvent& OnTimer() const { return FOnTimer; }
    // A different value is stored and the timer re-armed; the same value does nothing.
    void SetInterval(quint32 value);
    void SetEnabled(bool value);
    // Always stores and re-arms.
    void SetOnTimer(TTimerEvent value);

protected:
    // Calls OnTimer with the timer itself.
    virtual void Timer();

private:
    void UpdateTimer();
    void WndProc(TMessage& message);

    quint32 FInterval = 1000;
    HWND FWindowHandle = 0;
    TTimerEvent FOnTimer;
    bool FEnabled = false;
};
