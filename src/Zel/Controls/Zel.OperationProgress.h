#pragma once
// The strip that long operations on the main thread show: a status text and
// a Stop button. It stays hidden for operations shorter than Delay, updates
// at most every 250 ms, adds the elapsed seconds from two seconds on, shows
// the wait cursor, and on each update runs a short pump that lets painting,
// posted calls and the Stop button through and drops every other keyboard
// and mouse input (Escape among it stops the operation). Operations that
// begin within a second of the previous end continue its chain: the seconds
// keep counting, and after a Stop they start out cancelled, as do those that
// begin within 1.5 s of the Stop.
// Ticks are 32-bit milliseconds; every difference is taken modulo 2^32, so
// the counter wrapping around changes nothing. Main thread.

#include "Zel.System.Classes.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>

#include <algorithm>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class TZelOperationProgress : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(bool Cancelled READ Cancelled)
    Q_PROPERTY(bool Active READ Active)
    Q_PROPERTY(int Delay READ Delay WRITE SetDelay)

public:
    explicit TZelOperationProgress(QWidget* parent = nullptr);
    ~TZelOperationProgress() override;

    // Pairs nest; only the outermost starts and ends the operation.
    void BeginOperation();
    // The current status; returns at once while nothing is due.
    void Report(const QString& AText);
    // A report of the text reported last, due now whatever the pacing says:
    // called before a stretch of work with no report of its own, so that
    // the wait it makes starts here.
    void Serve();
    // Also without a matching BeginOperation (then nothing happens).
    void EndOperation();
    // As a click on Stop.
    void Stop();

    bool Cancelled() const { return FCancelled; }
    bool Active() const { return FActive; }
    int Delay() const { return FDelayMs; }
    void SetDelay(int Value) { FDelayMs = Value; }
    // 0 (the default): updates at most every 250 ms once the strip shows,
    // timers held. Above 0: the caller reports only where any event may run,
    // and every report this many milliseconds after the last pumps, from the
    // operation's start (before the strip shows) and with timers.
    int PumpInterval() const { return FPumpMs; }
    void SetPumpInterval(int Value) { FPumpMs = std::max(Value, 0); }
    // An event of the strip's event table, fired once per Stop.
    TNotifyEvent OnCancelled;

    // The millisecond tick the strip reads; tests inject their own clock.
    void SetTickSource(std::function<quint32()> Source);
    QLabel* TextLabel() const { return FText; }
    QPushButton* StopButton() const { return FStopButton; }
    bool HoldActive() const;
    bool Revealed() const { return FRevealed; }

private:
    quint32 Now() const;
    void ShowStrip(quint32 now);
    void HideStrip();
    void RestoreCursor();
    void PumpMessages();
    void HoldTimerTick();

    QLabel* FText;
    QPushButton* FStopButton;
    int FDelayMs = 200;
    int FPumpMs = 0;
    quint32 FOpStart = 0;
    quint32 FBusyMs = 0;
    bool FActive = false;
    int FDepth = 0;
    bool FRevealed = false;
    bool FCancelled = false;
    bool FGestureStopped = false;
    QTimer* FHold;
    bool FCursorShown = false;
    bool FPushedCursor = false;
    Qt::CursorShape FSavedCursor = Qt::ArrowCursor;
    QPointer<QWidget> FSavedFocus;
    quint32 FStoppedTick = 0;
    quint32 FEndTick = 0;
    bool FEverStopped = false;
    quint32 FLastPump = 0;
    QString FLastText;
    bool FEscapePressed = false;
    std::function<quint32()> FTickSource;
};
