#pragma once
// The data-aware editor with a button at its right end (OnButtonClick, a
// named event), for values picked in a dialog. Main thread; owned by its
// parent.

#include "Zel.DBTextEdit.h"
#include "Zel.System.Classes.h"

class TZelDBButtonEdit : public TZelDBTextEdit
{
    Q_OBJECT

public:
    explicit TZelDBButtonEdit(QWidget* parent = nullptr);
    QAction* Button() const { return FButton; }

    TNotifyEvent OnButtonClick;

private:
    QAction* FButton;
};
