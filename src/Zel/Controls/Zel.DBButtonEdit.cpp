/*
 * Forwards the trigger of a trailing action in the edit to OnButtonClick.
 */
#include "Zel.DBButtonEdit.h"

#include "Zel.Binding.Events.h"

#include <QtGui/QAction>
#include <QtWidgets/QStyle>

TZelDBButtonEdit::TZelDBButtonEdit(QWidget* parent)
    : TZelDBTextEdit(parent), FButton(addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), TrailingPosition))
{
    connect(FButton, &QAction::triggered, this, [this] {
        // Tested at each click, so the handler may be set later or left empty.
        if (OnButtonClick)
            OnButtonClick(this);
    });
}

ZEL_REGISTER_EVENTS(TZelDBButtonEdit, ZEL_EVENT(TZelDBButtonEdit, OnButtonClick))
