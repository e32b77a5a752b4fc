/*
 * Wraps a Qt scroll bar behind plain get and set calls and three optional handlers. Qt's signals
 * and an event filter look each handler up when something happens, so it can be set or replaced
 * after construction. Parent owns the bar; once the bar is gone, getters answer zero or false and
 * forwarded settings are dropped.
 */
#include "Zel.SynProposalScrollBar.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QEvent>
#include <QtWidgets/QScrollBar>

namespace {

// Tells the pop-up when its bar is entered (clicked into).
class TEnterFilter : public QObject
{
public:
    TEnterFilter(QObject* parent, std::function<void()>* handler) : QObject(parent), FHandler(handler) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // FHandler points at the owner's member, not at a copy, so a handler set after the filter
        // was installed is found too.
        if (e->type() == QEvent::MouseButtonPress && *FHandler)
            (*FHandler)();
        // False lets the press go on to the bar, which still has to scroll.
        return false;
    }

private:
    std::function<void()>* FHandler;
};

} // namespace

TZelProposalScrollBar::TZelProposalScrollBar(QWidget* Parent) : FBar(new QScrollBar(Qt::Vertical, Parent))
{
    FBar->setFocusPolicy(Qt::NoFocus);
    FBar->installEventFilter(new TEnterFilter(FBar, &FOnEnter));
    QObject::connect(FBar, &QScrollBar::valueChanged, FBar, [this] {
        if (FOnChange)
            FOnChange();
    });
    QObject::connect(FBar, &QScrollBar::actionTriggered, FBar, [this](int) {
        if (!FOnScroll)
            return;
        // Qt has moved the slider position here but not yet the value, so what the handler writes
        // back decides where the bar ends up.
        int position = FBar->sliderPosition();
        FOnScroll(position);
        FBar->setSliderPosition(position);
    });
}

bool TZelProposalScrollBar::Enabled() const { return FBar && FBar->isEnabled(); }
int TZelProposalScrollBar::Max() const { return FBar ? FBar->maximum() : 0; }
int TZelProposalScrollBar::Position() const { return FBar ? FBar->value() : 0; }
int TZelProposalScrollBar::Width() const { return FBar ? FBar->width() : 0; }
void TZelProposalScrollBar::SetEnabled(bool Value) { if (FBar) FBar->setEnabled(Value); }
void TZelProposalScrollBar::SetHeight(int Value) { if (FBar) FBar->resize(FBar->width(), Value); }
void TZelProposalScrollBar::SetKind(Qt::Orientation Value) { if (FBar) FBar->setOrientation(Value); }

void TZelProposalScrollBar::SetLargeChange(int Value)
{
    // Checked before the bar is, so a bad value throws even with the bar gone.
    if (Value < 1 || Value > 32767)
        throw ERangeError();
    if (FBar)
        FBar->setPageStep(Value);
}

void TZelProposalScrollBar::SetLeft(int Value) { if (FBar) FBar->move(Value, FBar->y()); }
void TZelProposalScrollBar::SetMax(int Value) { if (FBar) FBar->setMaximum(Value); }
void TZelProposalScrollBar::SetOnChange(std::function<void()> Handler) { FOnChange = std::move(Handler); }
void TZelProposalScrollBar::SetOnEnter(std::function<void()> Handler) { FOnEnter = std::move(Handler); }
void TZelProposalScrollBar::SetOnScroll(std::function<void(int&)> Handler) { FOnScroll = std::move(Handler); }
// A page is what the pop-up shows; Qt's page step is that size too.
void TZelProposalScrollBar::SetPageSize(int Value) { if (FBar) FBar->setPageStep(std::max(1, Value)); }
// Qt clamps Value to the range, so a larger maximum has to be set first. A changed value runs the
// change handler, not the scroll handler.
void TZelProposalScrollBar::SetPosition(int Value) { if (FBar) FBar->setValue(Value); }
void TZelProposalScrollBar::SetTop(int Value) { if (FBar) FBar->move(FBar->x(), Value); }
void TZelProposalScrollBar::SetVisible(bool Value) { if (FBar) FBar->setVisible(Value); }
