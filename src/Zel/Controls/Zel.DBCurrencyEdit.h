#pragma once
// The data-aware money editor: the field's value with two decimals; a user
// change puts the dataset in edit, the value is written when editing
// finishes or before a post. Main thread; owned by its parent.

#include "Zel.DBFieldLink.h"

#include <QtWidgets/QDoubleSpinBox>

class TZelDBCurrencyEdit : public QDoubleSpinBox
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBCurrencyEdit(QWidget* parent = nullptr);
};
