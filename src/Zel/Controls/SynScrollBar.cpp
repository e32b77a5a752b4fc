/*
 * A scroll bar that starts hidden, takes no keyboard focus and asks the current style for its
 * thickness.
 */
#include "SynScrollBar.h"

#include <QtWidgets/QStyle>

TSynEditScrollBar::TSynEditScrollBar(Qt::Orientation Orientation, QWidget* parent) : QScrollBar(Orientation, parent)
{
    setFocusPolicy(Qt::NoFocus);
    hide();
}

int TSynEditScrollBar::Thickness() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}
