/*
 * Hands orientation and parent to QScrollBar and adds no behaviour.
 */
#include "Zel.ScrollBar.h"

TZelScrollBar::TZelScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}
