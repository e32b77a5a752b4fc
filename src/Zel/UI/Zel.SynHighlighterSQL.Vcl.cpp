#include "Zel.SynHighlighterSQL.Vcl.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QMetaEnum>

TZelSynSQLLexer::TZelSynSQLLexer(TZelSynSQLSyn* Highlighter, QObject* parent)
    : QsciLexerCustom(parent), FHighlighter(Highlighter)
{
    if (Highlighter)
        connect(Highlighter, &TZelSynSQLSyn::WordsChanged, this, &TZelSynSQLLexer::RestyleAll);
}

QString TZelSynSQLLexer::description(int style) const
{
    if (style < 0 || style >= kSQLTokenKindCount)
        return {};
    return QString::fromLatin1(QMetaEnum::fromType<TtkTokenKind>().valueToKey(style));
}

void TZelSynSQLLexer::RestyleAll()
{
    if (QsciScintilla* ed = editor())
        ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
}

void TZelSynSQLLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    TZelSynSQLSyn* hl = FHighlighter.data();
    if (!ed || !hl)
        return;
    long line = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(start));
    long pos = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    auto range = TRangeState(line > 0 ? ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1) : 0);
    startStyling(int(pos));
    while (pos < end && pos < length) {
        const long lineEnd = ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        long next = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
        if (next <= pos)
            next = length;
        const auto* text = reinterpret_cast<const char*>(
            ed->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, pos, lineEnd - pos));
        hl->SetRange(range);
        hl->SetLine(QByteArrayView(text, lineEnd - pos));
        while (!hl->GetEol()) {
            setStyling(hl->GetTokenLen(), int(hl->GetTokenKind()));
            hl->Next();
        }
        if (next > lineEnd)
            setStyling(int(next - lineEnd), int(tkSpace));
        range = hl->GetRange();
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, long(range));
        pos = next;
        ++line;
    }
}
