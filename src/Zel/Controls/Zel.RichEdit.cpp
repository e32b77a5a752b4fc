/*
 * Turns the caret's UTF-16 position in its block into a column of grapheme clusters by stepping
 * from boundary to boundary.
 */
#include "Zel.RichEdit.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QTextBlock>

TZelRichEdit::TZelRichEdit(QWidget* parent) : QTextEdit(parent) {}

int TZelRichEdit::CharacterColumn(const QString& Line, int Column)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, Line);
    int steps = 0;
    qsizetype pos = 0;
    // A column inside a cluster counts the whole cluster: for "e", a combining accent and "x",
    // column 1 gives 1 and column 3 gives 2.
    while (pos < Column && pos < Line.size()) {
        pos = finder.toNextBoundary();
        if (pos < 0)
            break;
        ++steps;
    }
    return steps;
}

QPoint TZelRichEdit::CharCaretPos() const
{
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    if (document()->isEmpty())
        return {0, 0};
    return {CharacterColumn(block.text(), cursor.positionInBlock()), block.blockNumber()};
}
