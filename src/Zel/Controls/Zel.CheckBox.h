#pragma once
// The program's check box class, adds nothing; a stable class for building
// code to create and for the view panel to recognise. Main thread; owned by
// its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QCheckBox>

class TZelCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    explicit TZelCheckBox(QWidget* parent = nullptr);

    // Every click of the user (not a change made by code).
    TNotifyEvent OnClick;
    TZelCheckBox(const QString& caption, QWidget* parent = nullptr) : TZelCheckBox(parent) { setText(caption); }
};
