#include "Zel.GroupBox.h"

#include "Zel.Binding.Events.h"
#include "Zel.Controls.h"

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionGroupBox>

TZelGroupBox::TZelGroupBox(QWidget* parent) : QGroupBox(parent)
{
    // The caption takes the top of the box; aligned children start below it.
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
    const int top = std::max(contents.top(), fontMetrics().height());
    SetControlPadding(this, QMargins(2, top, 2, 2));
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
