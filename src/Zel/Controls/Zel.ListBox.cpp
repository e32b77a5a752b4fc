/*
 * Calls OnResize, when assigned, after QListWidget has handled the resize, so handlers see its
 * result.
 */
#include "Zel.ListBox.h"

#include "Zel.Binding.Events.h"

TZelListBox::TZelListBox(QWidget* parent) : QListWidget(parent) {}

void TZelListBox::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

ZEL_REGISTER_EVENTS(TZelListBox, ZEL_EVENT(TZelListBox, OnResize))
