/*
 * Forwards the clicked signal to OnClick when a handler is set; setChecked does not reach it.
 */
#include "Zel.CheckBox.h"

#include "Zel.Binding.Events.h"

TZelCheckBox::TZelCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            OnClick(this);
    });
}

ZEL_REGISTER_EVENTS(TZelCheckBox, ZEL_EVENT(TZelCheckBox, OnClick))
