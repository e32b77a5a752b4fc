/*
 * Keeps the horizontal and vertical halves of one QLabel alignment value independent, so changing
 * one leaves the other as it was, and calls OnResize after QLabel has handled the resize.
 */
#include "Zel.Labels.h"

#include "Zel.Binding.Events.h"

TZelLabel::TZelLabel(QWidget* parent) : QLabel(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TZelLabel::TZelLabel(const QString& caption, QWidget* parent) : TZelLabel(parent)
{
    setText(caption);
}

void TZelLabel::SetAlignment(Qt::Alignment Value)
{
    setAlignment((alignment() & Qt::AlignVertical_Mask) | (Value & Qt::AlignHorizontal_Mask));
}

TTextLayout TZelLabel::Layout() const
{
    const Qt::Alignment v = alignment() & Qt::AlignVertical_Mask;
    // Any vertical flag other than bottom or centre reads as tlTop.
    return v & Qt::AlignBottom ? tlBottom : v & Qt::AlignVCenter ? tlCenter : tlTop;
}

void TZelLabel::SetLayout(int Value)
{
    // Indexed by TTextLayout, so the order must follow that enum.
    static constexpr Qt::AlignmentFlag vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    if (Value < tlTop || Value > tlBottom)
        return;
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | vertical[Value]);
}

void TZelLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

ZEL_REGISTER_EVENTS(TZelLabel, ZEL_EVENT(TZelLabel, OnResize))
