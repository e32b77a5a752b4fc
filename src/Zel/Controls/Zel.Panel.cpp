/*
 * Makes a container with zero padding that fills no background.
 */
#include "Zel.Panel.h"

#include "Zel.Controls.h"

TZelPanel::TZelPanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    SetControlPadding(this, QMargins());
}
