/*
 * Lets the user drag the border of a neighbouring control. A left press records the mouse position
 * and the neighbour's size, moves resize it at once in live mode, and the release applies the
 * final size and ends the drag. The neighbour is looked up afresh by ResizedControl at each step,
 * so no pointer to it is kept.
 */
#include "Zel.Splitter.h"

#include <QtGui/QMouseEvent>

TZelSplitter::TZelSplitter(QWidget* parent) : QWidget(parent)
{
    resize(5, 5);
    SetAlign(alLeft);
}

void TZelSplitter::SetAlign(TAlign Value)
{
    if (Value != alTop && Value != alBottom && Value != alLeft && Value != alRight)
        return;
    setCursor(Value == alTop || Value == alBottom ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    SetControlAlign(this, Value);
}

QWidget* TZelSplitter::ResizedControl() const
{
    QWidget* best = nullptr;
    if (!parentWidget())
        return nullptr;
    const TAlign align = Align();
    // Among visible siblings of the same alignment, the one closest to the splitter on its edge
    // side wins. For alLeft with siblings at x 0 and 100 and the splitter at 150, that is the one
    // at 100.
    for (QWidget* w : parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == this || w->isHidden() || ControlAlign(w) != align)
            continue;
        bool before = false, better = false;
        switch (align) {
        case alTop: before = w->y() < y(); better = !best || w->y() > best->y(); break;
        case alBottom: before = w->y() > y(); better = !best || w->y() < best->y(); break;
        case alLeft: before = w->x() < x(); better = !best || w->x() > best->x(); break;
        default: before = w->x() > x(); better = !best || w->x() < best->x(); break;
        }
        if (before && better)
            best = w;
    }
    return best;
}

void TZelSplitter::mousePressEvent(QMouseEvent* event)
{
    QWidget* target = ResizedControl();
    if (event->button() != Qt::LeftButton || !target)
        return;
    // Global coordinates, since the splitter itself can move under the mouse during the drag.
    FPressPos = event->globalPosition().toPoint();
    FPressSize = Align() == alTop || Align() == alBottom ? target->height() : target->width();
}

void TZelSplitter::mouseMoveEvent(QMouseEvent* event)
{
    // FPressSize is -1 while no drag is under way, so plain mouse moves do nothing.
    if (FPressSize >= 0 && FLive)
        ResizeBy(Align() == alTop || Align() == alBottom ? event->globalPosition().toPoint().y() - FPressPos.y()
                                                         : event->globalPosition().toPoint().x() - FPressPos.x());
}

void TZelSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    // Applied in both modes; without live resizing this is the only resize of the drag.
    if (FPressSize >= 0)
        ResizeBy(Align() == alTop || Align() == alBottom ? event->globalPosition().toPoint().y() - FPressPos.y()
                                                         : event->globalPosition().toPoint().x() - FPressPos.x());
    FPressSize = -1;
}

void TZelSplitter::ResizeBy(int delta)
{
    QWidget* target = ResizedControl();
    if (!target)
        return;
    const TAlign align = Align();
    // Right and bottom controls grow when the mouse moves left or up. From a press size of 100, a
    // delta of -20 gives 80 for alLeft and 120 for alRight.
    const int sign = align == alTop || align == alLeft ? 1 : -1;
    // Delta counts from the press, not from the last move, so it must be added to the press size
    // and not to the current one.
    const int size = std::max(0, FPressSize + sign * delta);
    if (align == alTop || align == alBottom)
        target->resize(target->width(), size);
    else
        target->resize(size, target->height());
    RealignControls(parentWidget());
}
