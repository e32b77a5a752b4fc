#include "Zel.RadioButton.h"

TZelRadioButton::TZelRadioButton(QWidget* parent) : QRadioButton(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}
