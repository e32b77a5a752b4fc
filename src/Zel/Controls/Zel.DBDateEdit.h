#pragma once
// The data-aware date and time editors: the field's date (or time of day)
// shown, a user change puts the dataset in edit, the value is written when
// editing finishes or before a post. Main thread; owned by their parent.

#include "Zel.DBFieldLink.h"

#include <QtWidgets/QDateTimeEdit>

class TZelDBDateEdit : public QDateEdit
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBDateEdit(QWidget* parent = nullptr);
};

class TZelDBTimeEdit : public QTimeEdit
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBTimeEdit(QWidget* parent = nullptr);
};

// Wires a date-time editor to its field link (both editors share it).
void LinkDateTimeEdit(QDateTimeEdit* Editor, TFieldDataLink& Link, bool TimeOnly);
