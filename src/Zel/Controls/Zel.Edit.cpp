/*
 * Keeps an editor's colour in its palette's Base role and passes Qt's textChanged on to OnChange,
 * if one is set.
 */
#include "Zel.Edit.h"

#include "Zel.Binding.Events.h"
#include "Zel.UI.ColorTools.Vcl.h"

#include <QtGui/QPalette>

void SetEditorColor(QWidget* Editor, TColor Value)
{
    // A changed copy keeps the other palette roles.
    QPalette p = Editor->palette();
    p.setColor(QPalette::Base, ColorToQColor(Value));
    Editor->setPalette(p);
}

TColor EditorColor(const QWidget* Editor)
{
    return QColorToColor(Editor->palette().color(QPalette::Base));
}

TZelEdit::TZelEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

ZEL_REGISTER_EVENTS(TZelEdit, ZEL_EVENT(TZelEdit, OnChange))
