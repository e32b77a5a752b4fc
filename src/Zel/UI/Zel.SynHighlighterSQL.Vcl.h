#pragma once
// The SQL highlighter on the editor: a QScintilla custom lexer with one
// style per token kind, styled by the highlighter's scanner. Only the range
// QScintilla asks for is styled, from the start of its first line; the range
// state at each line end is kept as the line's Scintilla line state, so a
// keystroke restyles from its own line. A change of the known words restyles
// the lines up to the end of the window, not the whole text. Main thread.

#include "Zel.SynHighlighterSQL.h"

#include <Qsci/qscilexercustom.h>

#include <QtCore/QByteArray>
#include <QtCore/QPointer>

class TZelSynSQLLexer : public QsciLexerCustom
{
    Q_OBJECT

public:
    // The highlighter (not owned) scans; its word changes restyle the text.
    TZelSynSQLLexer(TZelSynSQLSyn* Highlighter, QObject* parent);

    const char* language() const override { return "SQL"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;

private:
    void RestyleAll();
    QPointer<TZelSynSQLSyn> FHighlighter;
    QByteArray FBuffer;   // the text being styled, reused
    QByteArray FStyles;   // its styles, one byte per byte of text, reused
};
