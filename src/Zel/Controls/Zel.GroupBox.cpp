#include "Zel.GroupBox.h"

#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"

#include <QtCore/QEvent>

TZelGroupBox::TZelGroupBox(QWidget* parent) : QGroupBox(parent)
{
    // The box's own contents margins keep the title and frame free.
    SetControlPadding(this, QMargins());
}

void TZelGroupBox::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    // the title's space follows the font and style
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && AutoSize())
        RealignControls(this);
}

bool TZelGroupBox::AutoSize() const
{
    return ControlAutoSize(this);
}

void TZelGroupBox::SetAutoSize(bool Value)
{
    SetControlAutoSize(this, Value);
}

void TZelGroupBox::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

ZEL_REGISTER_EVENTS(TZelGroupBox, ZEL_EVENT(TZelGroupBox, OnResize))
