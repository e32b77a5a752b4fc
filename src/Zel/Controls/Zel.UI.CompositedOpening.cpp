/*
 * Keeps a form flagged as composited for a short while after it opens, then drops the flag and
 * tells the caller. StartCompositedOpening finds or makes the stopper that is a direct child of
 * the form. Start raises the flag and runs a timer, and Tick decides when Drop ends the run. The
 * flag is a dynamic property of the widget, so it needs no storage here.
 */
#include "Zel.UI.CompositedOpening.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.ThreadTimer.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

namespace {

constexpr char CompositedProperty[] = "ZelComposited";
constexpr quint64 DeadlineMs = 2000;
constexpr quint64 GraceMs = 30;
constexpr int OrdinaryTicks = 4;

std::function<quint64()>& Clock()
{
    static auto* clock = new std::function<quint64()>();   // lives for the whole run
    return *clock;
}

quint64 Now()
{
    if (Clock())
        return Clock()();
    // Counts from the first call, so only differences between readings mean anything; a clock
    // swapped during a run would be compared with a deadline from the old one.
    static const QElapsedTimer start = [] { QElapsedTimer t; t.start(); return t; }();
    return quint64(start.elapsed());
}

} // namespace

bool IsComposited(const QWidget* Form)
{
    return Form && Form->property(CompositedProperty).toBool();
}

void SetComposited(QWidget* Form, bool Value)
{
    if (Form)
        Form->setProperty(CompositedProperty, Value);
}

void AddCompositedStyle(QWidget* Form)
{
    SetComposited(Form, true);
}

void SetCompositingClock(std::function<quint64()> Value)
{
    Clock() = std::move(Value);
}

bool ShowsRichTextEditor(const QWidget* Form)
{
    if (!Form)
        return false;
    for (const QTextEdit* edit : Form->findChildren<QTextEdit*>())
        if (edit->isVisibleTo(Form))
            return true;
    return false;
}

TCompositingStopper::TCompositingStopper(QObject* AOwner)
    : QObject(AOwner), FTimer(new TThreadTimer(this)), FForm(qobject_cast<QWidget*>(AOwner))
{
    if (!FForm)
        throw EInvalidCast();
    FTimer->SetEnabled(false);
    FTimer->SetOnTimer(TNotifyEvent::Of<&TCompositingStopper::Tick>(this));
}

TCompositingStopper::~TCompositingStopper() = default;

bool TCompositingStopper::Running() const
{
    return FTimer->Enabled();
}

void TCompositingStopper::Start(TNotifyEvent AfterDropped)
{
    FAfterDropped = AfterDropped;
    FDecided = FStorms = false;
    FTicks = 0;
    FDeadline = Now() + DeadlineMs;
    SetComposited(FForm, true);
    FTimer->SetEnabled(false);
    FTimer->SetInterval(16);
    FTimer->SetEnabled(true);
}

void TCompositingStopper::Tick(QObject*)
{
    if (Now() < FDeadline) {
        // The form is examined once per run, at the first tick rather than in Start. An ordinary
        // form returns on ticks 1 to 3 and drops on the 4th; with an editor FTicks stays 0 and
        // only the grace time counts.
        if (!FDecided) {
            FDecided = true;
            FStorms = ShowsRichTextEditor(FForm);
            FGraceUntil = Now() + GraceMs;
        }
        if (FStorms) {
            if (Now() < FGraceUntil)
                return;
        } else if (++FTicks < OrdinaryTicks) {
            return;
        }
    }
    Drop();
}

void TCompositingStopper::Drop()
{
    // The timer stops before the event, so a handler may call Start again without its new run
    // being cancelled here.
    FTimer->SetEnabled(false);
    SetComposited(FForm, false);
    if (FAfterDropped)
        FAfterDropped(FForm);
}

void StartCompositedOpening(QWidget* Form, TNotifyEvent AfterDropped)
{
    if (!Form)
        return;
    auto* stopper = Form->findChild<TCompositingStopper*>(QString(), Qt::FindDirectChildrenOnly);
    if (!stopper)
        stopper = new TCompositingStopper(Form);
    stopper->Start(AfterDropped);
}
