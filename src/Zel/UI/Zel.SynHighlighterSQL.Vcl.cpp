#include "Zel.SynHighlighterSQL.Vcl.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QMetaEnum>

#include <algorithm>
#include <cstring>

namespace {

// Lines past the window styled at once after a change of the known words.
constexpr long kRestyleMargin = 100;

} // namespace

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
    QsciScintilla* ed = editor();
    if (!ed)
        return;
    // Everything counts as unstyled again, but only the lines up to the end
    // of the window (and a margin) are styled now; the rest is styled when
    // it is scrolled into view. A schema's whole text would cost seconds.
    const long firstShown = ed->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long shown = ed->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN);
    const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, firstShown + shown + kRestyleMargin);
    long end = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine + 1);
    const long length = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    if (end < 0 || end > length)
        end = length;
    ed->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, end);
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
    // The styles of the whole range go to the editor in one call: each
    // styling call makes Scintilla walk its cache of line layouts, which
    // holds every line of the document while lines wrap, so one call per
    // token would cost tokens times lines.
    FStyles.resize(qsizetype(chunkEnd - chunkStart));
    char* styles = FStyles.data();
    while (pos < chunkEnd) {
        const long lineEnd = std::min(chunkEnd, ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line));
        long next = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1);
        if (next <= pos || next > chunkEnd)
            next = chunkEnd;
        hl->SetRange(range);
        hl->SetLine(QByteArrayView(FBuffer.constData() + (pos - chunkStart), lineEnd - pos));
        long at = pos - chunkStart;
        while (!hl->GetEol()) {
            const long length = std::min(long(hl->GetTokenLen()), next - chunkStart - at);
            std::memset(styles + at, int(hl->GetTokenKind()), size_t(std::max(0L, length)));
            at += std::max(0L, length);
            hl->Next();
        }
        if (next - chunkStart > at)
            std::memset(styles + at, int(tkSpace), size_t(next - chunkStart - at));
        range = hl->GetRange();
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, long(range));
        pos = next;
        ++line;
    }
    startStyling(int(chunkStart));
    ed->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(chunkEnd - chunkStart), styles);
}
