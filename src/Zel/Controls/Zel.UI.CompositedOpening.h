#pragma once
// Composited drawing while a form opens. Qt has no composited window style,
// so the flag is ours (IsComposited): forms set it when made and every show
// starts a stopper that drops it again after four 16 ms ticks, after a 30 ms
// grace for a form that shows a rich-text editor (a visible QTextEdit at any
// depth), and at the first tick after 2000 ms in any case. The clock is
// injectable for tests. Main thread.

#include "Zel.System.Classes.h"

#include <QtCore/QObject>

#include <functional>

class QWidget;
class TThreadTimer;

bool IsComposited(const QWidget* Form);
void SetComposited(QWidget* Form, bool Value);
// Gives a form being made the composited flag.
void AddCompositedStyle(QWidget* Form);

// Milliseconds of a steady clock; nullptr restores the real one.
void SetCompositingClock(std::function<quint64()> Clock);

class TCompositingStopper : public QObject
{
    Q_OBJECT

public:
    // The owner must be a form (EInvalidCast otherwise).
    explicit TCompositingStopper(QObject* AOwner);
    ~TCompositingStopper() override;

    // Resets the counters, sets the deadline, turns the flag on and starts
    // the 16 ms timer; AfterDropped replaces the previous event.
    void Start(TNotifyEvent AfterDropped);
    int Ticks() const { return FTicks; }
    bool Running() const;

private:
    void Tick(QObject* Sender);
    void Drop();

    TThreadTimer* FTimer;
    QWidget* FForm;
    TNotifyEvent FAfterDropped;
    int FTicks = 0;
    bool FStorms = false;
    bool FDecided = false;
    quint64 FDeadline = 0;
    quint64 FGraceUntil = 0;
};

// Nothing for nullptr; else the form's one stopper (made when missing) starts.
void StartCompositedOpening(QWidget* Form, TNotifyEvent AfterDropped = {});
// Whether a visible rich-text editor sits anywhere on the form.
bool ShowsRichTextEditor(const QWidget* Form);
