#pragma once
// The highlighters on the editor widget: each language's lexer gets its
// styles (paper, colour, font style) from the attributes of a highlighter, so
// an editor shows the scheme it was themed with. Main thread.

#include "Zel.UI.SyntaxHighlighters.h"

class QObject;
class QsciLexer;

// A new lexer of the highlighter's language (SQL, JSON, Pascal, Lua) with
// parent as its owner; nullptr for a language without one.
QsciLexer* CreateLexerFor(const TSynCustomHighlighter& Highlighter, QObject* parent);
// Colours every style of Lexer from Highlighter: the whitespace attribute
// for all styles first, then each style from the attribute of its token
// kind. Colours that name no colour (clNone) leave the style's own.
void ApplyHighlighterToLexer(const TSynCustomHighlighter& Highlighter, QsciLexer& Lexer);
