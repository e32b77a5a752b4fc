/*
 * Passes Qt's clicked signal on to OnClick if a handler is set; setChecked emits only toggled and
 * does not reach it.
 */
#include "Zel.RadioButton.h"

#include "Zel.Binding.Events.h"

TZelRadioButton::TZelRadioButton(QWidget* parent) : QRadioButton(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            OnClick(this);
    });
}

ZEL_REGISTER_EVENTS(TZelRadioButton, ZEL_EVENT(TZelRadioButton, OnClick))
