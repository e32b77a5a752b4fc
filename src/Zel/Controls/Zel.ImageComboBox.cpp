/*
 * Forwards the parent to the base combo box, adding nothing else.
 */
#include "Zel.ImageComboBox.h"

TZelImageComboBox::TZelImageComboBox(QWidget* parent) : TZelCustomComboBox(parent) {}
