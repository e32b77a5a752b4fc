#pragma once
// The data-aware one-line editor: shows the field's text, puts the dataset
// in edit on a user change and writes the text when editing finishes (Enter
// or leaving the editor) or before a post. Main thread; owned by its parent.

#include "Zel.DBFieldLink.h"

#include <QtWidgets/QLineEdit>

class TZelDBTextEdit : public QLineEdit
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBTextEdit(QWidget* parent = nullptr);
};
