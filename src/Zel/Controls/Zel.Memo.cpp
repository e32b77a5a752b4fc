/*
 * Routes textChanged to OnChange, tested at each signal, so it may be assigned later.
 */
#include "Zel.Memo.h"

#include "Zel.Binding.Events.h"

TZelMemo::TZelMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

ZEL_REGISTER_EVENTS(TZelMemo, ZEL_EVENT(TZelMemo, OnChange))
