#pragma once
// The data-aware check box: checked when the field is true; a click puts
// the dataset in edit and writes the new value at once. Main thread; owned
// by its parent.

#include "Zel.DBFieldLink.h"

#include <QtWidgets/QCheckBox>

class TZelDBCheckBox : public QCheckBox
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBCheckBox(QWidget* parent = nullptr);
};
