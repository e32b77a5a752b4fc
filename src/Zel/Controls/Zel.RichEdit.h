#pragma once
// The rich-text editor. CharCaretPos tells the caret's position as a user
// counts characters: Y the line, X the user-perceived characters (grapheme
// clusters) before the caret on its line, so a letter with a combining mark
// or a pair of surrogates counts once. Main thread; owned by its parent.

#include <QtWidgets/QTextEdit>

class TZelRichEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TZelRichEdit(QWidget* parent = nullptr);
    QPoint CharCaretPos() const;
    // The rule on one line of text and a column in UTF-16 units.
    static int CharacterColumn(const QString& Line, int Column);
};
