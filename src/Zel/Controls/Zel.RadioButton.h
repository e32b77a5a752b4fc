#pragma once
// The program's radio button class, transparent (draws no background of its own); a stable class for building
// code to create and for the view panel to recognise. Main thread; owned by
// its parent.

#include "Zel.System.Classes.h"

#include <QtWidgets/QRadioButton>

class TZelRadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    explicit TZelRadioButton(QWidget* parent = nullptr);
    TZelRadioButton(const QString& caption, QWidget* parent = nullptr) : TZelRadioButton(parent) { setText(caption); }

    // Every click of the user (not a change made by code).
    TNotifyEvent OnClick;
};
