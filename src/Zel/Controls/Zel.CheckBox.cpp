#include "Zel.CheckBox.h"

TZelCheckBox::TZelCheckBox(QWidget* parent) : QCheckBox(parent) {}
