#pragma once
// The data-aware multi-line text editor: the field's text as plain text
// (never read as markup: "<b>x</b>" stays those characters), a user change
// puts the dataset in edit, the text is written when the editor loses the
// focus or before a post. Main thread; owned by its parent.

#include "Zel.DBFieldLink.h"

#include <QtWidgets/QTextEdit>

class TZelDBRichEdit : public QTextEdit
{
    Q_OBJECT
    ZEL_DB_FIELD_MEMBERS

public:
    explicit TZelDBRichEdit(QWidget* parent = nullptr);

    // The text as the field gets it (block breaks as LF).
    QString PlainText() const;
    // Called after every change of the shown text (links are marked there).
    std::function<void()> OnTextShown;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool FLoading = false;
    QString FShown;   // the text last shown or typed
};
