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
    // whole lines up to the one holding end
    const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(std::max(start, end - 1)));
    long chunkEnd = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1);
    if (chunkEnd <= pos || chunkEnd > length)
        chunkEnd = length;
    // a copy of the range: a pointer into the document would move its gap,
    // which costs a move of half the text after an edit in the middle
    FBuffer.resize(qsizetype(chunkEnd - pos) + 1);
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, pos, chunkEnd, FBuffer.data());
    auto range = TRangeState(line > 0 ? ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1) : 0);
    const long chunkStart = pos;
    startStyling(int(pos));
    while (pos < chunkEnd) {
        const long lineEnd = std::min(chunkEnd, ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
        long next = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
        if (next <= pos || next > chunkEnd)
            next = chunkEnd;
        hl->SetRange(range);
        hl->SetLine(QByteArrayView(FBuffer.constData() + (pos - chunkStart), lineEnd - pos));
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
