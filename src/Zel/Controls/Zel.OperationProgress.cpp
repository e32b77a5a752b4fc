/*
 * Turns BeginOperation, Report and EndOperation calls into a strip that appears late, keeps
 * painting and can stop the work. BeginOperation decides whether the operation continues the
 * previous chain. Report does most of the rest: it checks the pacing, reveals the strip, writes
 * the text and pumps events through a filter. A click on the button, or an Escape the filter
 * noted, leads to Stop, which sets flags and fires OnCancelled but interrupts nothing, so the
 * working code has to look at Cancelled itself. EndOperation hides the strip or leaves that to the
 * hold timer.
 */
#include "Zel.OperationProgress.h"

#include "Zel.Binding.Events.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStripWidth = 340;
constexpr int kStopWidth = 80;
constexpr quint32 kUpdateMs = 249;       // an update when more than this has passed
constexpr quint32 kChainMs = 1000;
constexpr quint32 kGestureMs = 1500;
// A shown strip outlives its operation by this long, so that operations in quick succession do not
// make it flicker.
constexpr int kHoldMs = 400;

bool IsKeyboardInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyPress: case QEvent::KeyRelease: case QEvent::ShortcutOverride: case QEvent::Shortcut:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool IsMouseInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: case QEvent::Wheel: case QEvent::ContextMenu:
    case QEvent::NonClientAreaMouseButtonPress: case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick: case QEvent::NonClientAreaMouseMove:
    case QEvent::TouchBegin: case QEvent::TouchUpdate: case QEvent::TouchEnd:
    case QEvent::TabletPress: case QEvent::TabletRelease: case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// Installed on the application while the strip pumps: user input goes
// nowhere but to the Stop button; painting, posted calls and quit pass.
class TPumpFilter : public QObject
{
public:
    TPumpFilter(QWidget* stopButton, bool& escapePressed) : FStop(stopButton), FEscape(escapePressed) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (IsKeyboardInput(t)) {
            // Escape is just noted here; Report calls Stop once the pump is over, so this key does
            // not run OnCancelled inside the filter.
            if (t == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                && QApplication::activeWindow())
                FEscape = true;
            return true;
        }
        if (IsMouseInput(t))
            return !ForStopButton(watched, event);
        // Spontaneous means the close came from the window system; a close() called by the program
        // passes.
        if (t == QEvent::Close && event->spontaneous())
            return true;
        return false;
    }

private:
    bool ForStopButton(QObject* watched, QEvent* event) const
    {
        if (!FStop)
            return false;
        if (watched == FStop)
            return true;
        // Window-level delivery comes first: let it through when it lands on the button.
        if (auto* mouse = dynamic_cast<QMouseEvent*>(event); mouse && watched->isWindowType()) {
            QWidget* at = QApplication::widgetAt(mouse->globalPosition().toPoint());
            return at && (at == FStop || FStop->isAncestorOf(at));
        }
        return false;
    }

    QPointer<QWidget> FStop;
    bool& FEscape;
};

quint32 SteadyTick()
{
    using namespace std::chrono;
    // Cut to 32 bits, the tick wraps after about 49.7 days. Unsigned subtraction still gives the
    // distance: 5 - 4294967290 is 11.
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

TZelOperationProgress::TZelOperationProgress(QWidget* parent)
    : QFrame(parent), FText(new QLabel(this)), FStopButton(new QPushButton(this)), FHold(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setFixedWidth(kStripWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FText->setContentsMargins(3, 0, 3, 0);
    FText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);   // a long text never widens the strip
    layout->addWidget(FText, 1);
    FStopButton->setText(LoadResString(u"Stop"_s));
    FStopButton->setFixedWidth(kStopWidth);
    FStopButton->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(FStopButton);
    connect(FStopButton, &QPushButton::clicked, this, &TZelOperationProgress::Stop);
    FHold->setInterval(kHoldMs);
    connect(FHold, &QTimer::timeout, this, &TZelOperationProgress::HoldTimerTick);
    setVisible(false);
}

TZelOperationProgress::~TZelOperationProgress()
{
    // The override cursor belongs to the whole application and would otherwise outlive the strip.
    RestoreCursor();
}

void TZelOperationProgress::RestoreCursor()
{
    // a cursor the caller set meanwhile stays
    const QCursor* current = QGuiApplication::overrideCursor();
    if (FCursorShown && current && current->shape() == Qt::WaitCursor) {
        if (FPushedCursor)
            QGuiApplication::restoreOverrideCursor();
        else
            QGuiApplication::changeOverrideCursor(FSavedCursor);
    }
    FCursorShown = false;
}

void TZelOperationProgress::SetTickSource(std::function<quint32()> Source)
{
    FTickSource = std::move(Source);
}

quint32 TZelOperationProgress::Now() const
{
    return FTickSource ? FTickSource() : SteadyTick();
}

bool TZelOperationProgress::HoldActive() const
{
    return FHold->isActive();
}

void TZelOperationProgress::BeginOperation()
{
    if (++FDepth > 1)
        return;
    // A strip still held from the previous operation must stay up for this one.
    FHold->stop();
    const quint32 now = Now();
    // FEndTick 0 stands for no operation ended yet. A strip still revealed continues the chain
    // whatever the gap.
    const bool continues = FRevealed || (FEndTick != 0 && now - FEndTick <= kChainMs);
    if (!continues) {
        FBusyMs = 0;
        // Stop at tick 10000, end at 10100, next begin at 11200: the gap of 1100 breaks the chain,
        // but 1200 since the Stop is below 1500, so the new operation starts out cancelled.
        // FEverStopped is needed because 0 is also a valid tick.
        FGestureStopped = FEverStopped && now - FStoppedTick < kGestureMs;
    }
    // HideStrip cleared FCancelled at the last end; a stopped chain gets it back from
    // FGestureStopped.
    FCancelled = FGestureStopped;
    FOpStart = now;
    FActive = true;
}

void TZelOperationProgress::Report(const QString& AText)
{
    if (!FActive)
        return;
    FLastText = AText;
    const quint32 now = Now();
    // Counts time inside operations, not the gaps between them: 1500 ms from earlier ones plus 700
    // ms of this one give 2200, shown as 2 s.
    const quint32 elapsed = (now - FOpStart) + FBusyMs;
    const bool paced = FPumpMs > 0;
    // Compared in 64 bits, so a negative delay reveals the strip at the first report instead of
    // turning into a huge unsigned number. The report that reveals it goes on to write its text
    // and pump.
    if (!FRevealed && qint64(elapsed) >= qint64(FDelayMs)) {
        ShowStrip(now);
    } else if (!FRevealed && !paced) {
        return;
    } else if (now - FLastPump <= (paced ? quint32(FPumpMs) : kUpdateMs)) {
        return;
    }
    FLastPump = now;
    const quint32 seconds = elapsed / 1000;
    const QString text = seconds < 2 ? AText : LoadResString(u"%s  %ds"_s, {AText, QString::number(seconds)});
    if (FText->text() != text) {
        FText->setText(text);
        FText->repaint();
    }
    PumpMessages();
    // The pump may have delivered a click on the button as well; then the operation is already
    // cancelled and the Escape is dropped.
    if (!FCancelled && FEscapePressed)
        Stop();
    FEscapePressed = false;
}

// Moves the last pump back by the interval plus one, since Report wants more than the interval:
// 250 passes the test against 249. An unpaced strip whose delay has not yet passed still returns
// without pumping.
void TZelOperationProgress::Serve()
{
    if (!FActive)
        return;
    // As if the last pump were a whole interval ago.
    FLastPump = Now() - quint32(FPumpMs > 0 ? FPumpMs : kUpdateMs) - 1;
    Report(FLastText);
}

void TZelOperationProgress::ShowStrip(quint32 now)
{
    if (FRevealed)
        return;
    FRevealed = true;
    FLastPump = now;
    // Taken before the strip shows, so that HideStrip can give the focus back; the QPointer turns
    // null if that widget is destroyed meanwhile.
    FSavedFocus = QApplication::focusWidget();
    // The override cursor plays the screen cursor: one in effect is changed
    // and put back, none is pushed and popped. A wait cursor in effect is
    // remembered as the arrow.
    if (const QCursor* current = QGuiApplication::overrideCursor()) {
        FSavedCursor = current->shape() == Qt::WaitCursor ? Qt::ArrowCursor : current->shape();
        FPushedCursor = false;
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    } else {
        FPushedCursor = true;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    FCursorShown = true;
    setVisible(true);
    // A parent without a layout will not size the strip, so it takes the parent's full content
    // height here.
    if (QWidget* p = parentWidget(); p && !p->layout()) {
        const int height = p->contentsRect().height();
        if (this->height() != height || width() < 1)
            setGeometry(x(), 0, kStripWidth, height);
    }
    raise();
    repaint();
    FStopButton->repaint();
}

void TZelOperationProgress::HideStrip()
{
    FHold->stop();
    // Once a cancelled operation has ended, Cancelled() reads false again, so callers must read it
    // before the outermost EndOperation. FGestureStopped keeps the memory for the rest of the
    // chain.
    FCancelled = false;
    if (FRevealed) {
        RestoreCursor();
        FRevealed = false;
    }
    setVisible(false);
    if (FSavedFocus)
        FSavedFocus->setFocus();
    FSavedFocus = nullptr;
}

void TZelOperationProgress::PumpMessages()
{
    // Unpaced, timers wait for the operation's end, as they would in the
    // platform's pump; dropping one would lose a single-shot timer. A paced
    // operation calls only from points where anything may run, timers too.
    TPumpFilter filter(FStopButton, FEscapePressed);
    QCoreApplication::instance()->installEventFilter(&filter);
    // Takes the filter off on every way out, an exception included; otherwise user input would
    // stay blocked.
    struct TRemove
    {
        TPumpFilter& Filter;
        ~TRemove() { QCoreApplication::instance()->removeEventFilter(&Filter); }
    } remove {filter};
    QCoreApplication::processEvents(FPumpMs > 0 ? QEventLoop::AllEvents : QEventLoop::X11ExcludeTimers);
}

void TZelOperationProgress::Stop()
{
    // Set before OnCancelled fires, the flag also makes a Stop called from the handler return at
    // once.
    if (FCancelled)
        return;
    FCancelled = true;
    FGestureStopped = true;
    FStoppedTick = Now();
    FEverStopped = true;
    FText->setText(LoadResString(u"Stopping..."_s));
    FText->repaint();
    if (OnCancelled)
        OnCancelled(this);
}

void TZelOperationProgress::EndOperation()
{
    if (FDepth == 0)
        return;
    if (--FDepth > 0)
        return;
    const quint32 now = Now();
    FActive = false;
    FEndTick = now;
    FBusyMs += now - FOpStart;
    // A cancelled or never shown strip goes at once. Otherwise it stays for the hold time, and a
    // BeginOperation within that time takes it over as it stands.
    if (FCancelled || !FRevealed)
        HideStrip();
    else
        FHold->start();
}

void TZelOperationProgress::HoldTimerTick()
{
    FHold->stop();
    if (!FActive)
        HideStrip();
}

ZEL_REGISTER_EVENTS(TZelOperationProgress, ZEL_EVENT(TZelOperationProgress, OnCancelled))
