/*
 * Finds and replaces text in a QScintilla editor, from the search dialog down to the edit. The
 * dialog's choices are kept in SearchOptions, turned into option flags, and an engine, plain or
 * regular expression, is attached to the editor for one run. SynSearchReplace reads the text once,
 * collects the occurrences as character indexes, converts them to the byte offsets Scintilla works
 * with, then selects one or replaces them. A replace run asks through the handler BindReplaceText
 * stored on the editor, so that call has to come first; with no handler the dialog's replace
 * changes every occurrence unasked.
 */
#include "Zel.SynSearch.h"

#include "Zel.ConfirmReplace.h"
#include "Zel.ReplaceText.h"
#include "Zel.SearchText.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Made at the first question of a replace run and deleted when the run ends; the QPointer is null
// again from then on.
QPointer<TConfirmReplaceDialog> gConfirmReplaceDialog;

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Only the two neighbours of the match are looked at, and the ends of the text count as
// boundaries: "cat" is whole in "(cat)" but not in "cat_1".
bool IsWholeWord(QStringView Text, qsizetype Start, qsizetype Length)
{
    return (Start == 0 || !IsWordChar(Text[Start - 1]))
        && (Start + Length >= Text.size() || !IsWordChar(Text[Start + Length]));
}

// Walks a text and its UTF-8 form side by side, forwards only: the byte
// offset of ascending character indexes in one pass.
class TUtf8Walker
{
public:
    explicit TUtf8Walker(QStringView Text) : FText(Text) {}
    // Index must not be smaller than in the call before, since the walk cannot go back. For a text
    // of "a", "é", "€" and one emoji, ByteAt(3) is 1 + 2 + 3 = 6 and ByteAt(5) is 10, as the emoji
    // takes two characters and four bytes.
    qsizetype ByteAt(qsizetype Index)
    {
        while (FChar < Index) {
            const char16_t u = FText[FChar].unicode();
            if (QChar::isHighSurrogate(u) && FChar + 1 < FText.size() && QChar::isLowSurrogate(FText[FChar + 1].unicode())) {
                FByte += 4;
                FChar += 2;
            } else {
                FByte += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
                ++FChar;
            }
        }
        return FByte;
    }

private:
    QStringView FText;
    qsizetype FChar = 0;
    qsizetype FByte = 0;
};

// The character index of a byte offset into UTF-8 text.
qsizetype CharIndexOf(const char* Bytes, qsizetype BytePos)
{
    qsizetype index = 0;
    for (qsizetype i = 0; i < BytePos; ++i) {
        const auto b = static_cast<unsigned char>(Bytes[i]);
        // Continuation bytes are skipped, and a lead byte from F0 up stands for a surrogate pair:
        // "a", "é" and an emoji are 7 bytes and give 1 + 1 + 2 = 4.
        if ((b & 0xC0) != 0x80)
            index += b >= 0xF0 ? 2 : 1;
    }
    return index;
}

// One match. The search fills in the characters; the bytes follow once all matches are known, and
// edits made since then have to be added to them.
struct TOccurrence
{
    qsizetype Start, Length;      // characters
    qsizetype ByteStart, ByteEnd; // bytes in the text as it was read
};

long Sci(QsciScintilla* Editor, unsigned Message, unsigned long WParam = 0, long LParam = 0)
{
    return Editor->SendScintilla(Message, WParam, LParam);
}

void SelectBytes(QsciScintilla* Editor, qsizetype Start, qsizetype End, bool CaretAtStart)
{
    // SCI_SETSEL takes the anchor first and the caret second, so swapped ends leave the caret at
    // the front of the match.
    if (CaretAtStart)
        Sci(Editor, QsciScintilla::SCI_SETSEL, End, Start);
    else
        Sci(Editor, QsciScintilla::SCI_SETSEL, Start, End);
    Sci(Editor, QsciScintilla::SCI_SCROLLCARET);
}

void ReplaceBytes(QsciScintilla* Editor, qsizetype Start, qsizetype End, const QByteArray& Bytes)
{
    // The target is a range apart from the selection, so the edit needs no selecting. The length
    // is passed along, so empty Bytes simply delete the range.
    Sci(Editor, QsciScintilla::SCI_SETTARGETRANGE, Start, End);
    Editor->SendScintilla(QsciScintilla::SCI_REPLACETARGET, Bytes.size(), Bytes.constData());
}

} // namespace

void TSynEditSearch::Prepare(const QString& Pattern, TSynSearchOptions Options)
{
    FPattern = Pattern;
    FOptions = Options;
}

bool TSynEditSearch::FindNext(const QString& Text, qsizetype From, qsizetype To, qsizetype& Start, qsizetype& Length)
{
    if (FPattern.isEmpty())
        return false;
    const Qt::CaseSensitivity cs = FOptions.testFlag(ssoMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Cutting the text at To makes a match end within the scope. The whole-word test gets the full
    // text, so a letter just past To still counts as a neighbour.
    const QStringView scope = QStringView(Text).left(To);
    // A rejected match moves the search on by one character only. Whole-word "in" over "inline in"
    // is refused at 0 and at 3 and found at 7.
    for (qsizetype at = scope.indexOf(FPattern, From, cs); at >= 0; at = scope.indexOf(FPattern, at + 1, cs)) {
        if (!FOptions.testFlag(ssoWholeWord) || IsWholeWord(Text, at, FPattern.size())) {
            Start = at;
            Length = FPattern.size();
            return true;
        }
    }
    return false;
}

TSynEditRegexSearch::TSynEditRegexSearch() = default;
TSynEditRegexSearch::~TSynEditRegexSearch() = default;

void TSynEditRegexSearch::Prepare(const QString& Pattern, TSynSearchOptions Options)
{
    FOptions = Options;
    // Multiline lets ^ and $ match at every line, not just at the ends of the whole text.
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (!Options.testFlag(ssoMatchCase))
        options |= QRegularExpression::CaseInsensitiveOption;
    FExpression = std::make_unique<QRegularExpression>(Pattern, options);
    // Thrown before the editor is touched; DoSearchReplaceText's guard still detaches the engine
    // on the way out.
    if (!FExpression->isValid())
        throw ECustomException(FExpression->errorString());
}

bool TSynEditRegexSearch::FindNext(const QString& Text, qsizetype From, qsizetype To, qsizetype& Start, qsizetype& Length)
{
    qsizetype at = From;
    while (at <= To) {
        // Matching from an offset, not on a cut-off piece, keeps the text before it visible to ^
        // and look-behind, and the positions stay those of the full text.
        const QRegularExpressionMatch match = FExpression->match(Text, at);
        if (!match.hasMatch() || match.capturedEnd() > To)
            return false;
        // An empty match is never reported, because the caller goes on at start + length and would
        // stand still. For "x*" over "abxx" the empty matches at 0 and 1 are stepped over and the
        // one at 2, length 2, is returned.
        if (match.capturedLength() > 0
            && (!FOptions.testFlag(ssoWholeWord) || IsWholeWord(Text, match.capturedStart(), match.capturedLength()))) {
            Start = match.capturedStart();
            Length = match.capturedLength();
            return true;
        }
        at = match.capturedStart() + 1;
    }
    return false;
}

TSynEditSearchCustom* EditorSearchEngine(const QsciScintilla* Editor)
{
    // The cast back from void* is right only because the setter stores exactly this base class
    // pointer. The editor does not own the engine; whoever sets it clears it before the engine
    // goes.
    return static_cast<TSynEditSearchCustom*>(Editor->property("ZelSearchEngine").value<void*>());
}

void SetEditorSearchEngine(QsciScintilla* Editor, TSynEditSearchCustom* Engine)
{
    // An invalid QVariant removes the property, after which the getter answers null.
    Editor->setProperty("ZelSearchEngine", Engine ? QVariant::fromValue<void*>(Engine) : QVariant());
}

namespace {

// The replace-text event lives in a child of the editor, so it goes with it.
class TReplaceTextEventHolder : public QObject
{
public:
    // The class declares no Q_OBJECT, so the object name is what FindHolder knows it by; no other
    // child of the editor may use that name.
    explicit TReplaceTextEventHolder(QObject* parent) : QObject(parent) { setObjectName(u"ZelReplaceTextEvent"_s); }
    TReplaceTextEvent Handler;
};

TReplaceTextEventHolder* FindHolder(const QsciScintilla* Editor)
{
    for (QObject* child : Editor->children())
        if (child->objectName() == u"ZelReplaceTextEvent"_s)
            return static_cast<TReplaceTextEventHolder*>(child);
    return nullptr;
}

} // namespace

TReplaceTextEvent EditorReplaceTextEvent(const QsciScintilla* Editor)
{
    // The caller gets a copy of the handler, or an empty one if none was ever set.
    const TReplaceTextEventHolder* holder = FindHolder(Editor);
    return holder ? holder->Handler : TReplaceTextEvent();
}

void SetEditorReplaceTextEvent(QsciScintilla* Editor, TReplaceTextEvent Handler)
{
    TReplaceTextEventHolder* holder = FindHolder(Editor);
    if (!holder)
        holder = new TReplaceTextEventHolder(Editor);
    holder->Handler = std::move(Handler);
}

// Returns 0 when nothing was found, 1 for a plain find, and the number of replacements for a
// replace run, one more if it was cancelled.
int SynSearchReplace(QsciScintilla* Editor, const QString& ASearch, const QString& AReplace, TSynSearchOptions Options)
{
    std::unique_ptr<TSynEditSearchCustom> fallback;
    TSynEditSearchCustom* engine = EditorSearchEngine(Editor);
    // An editor without an engine of its own is searched as plain text, with an engine that lives
    // for this call.
    if (!engine) {
        fallback = std::make_unique<TSynEditSearch>();
        engine = fallback.get();
    }
    if (ASearch.isEmpty())
        return 0;
    engine->Prepare(ASearch, Options);

    const auto byteLength = qsizetype(Sci(Editor, QsciScintilla::SCI_GETLENGTH));
    const auto* bytes = reinterpret_cast<const char*>(Sci(Editor, QsciScintilla::SCI_GETCHARACTERPOINTER));
    // This copy is made before any edit, and every index and byte offset found below refers to it,
    // however far the editor's text has moved since.
    const QString text = QString::fromUtf8(bytes, byteLength);
    const auto selStartByte = qsizetype(Sci(Editor, QsciScintilla::SCI_GETSELECTIONSTART));
    const auto selEndByte = qsizetype(Sci(Editor, QsciScintilla::SCI_GETSELECTIONEND));
    const auto caretByte = qsizetype(Sci(Editor, QsciScintilla::SCI_GETCURRENTPOS));
    const qsizetype selStart = CharIndexOf(bytes, selStartByte);
    // Counted on from the selection's start, which spares a second walk over the text before it.
    const qsizetype selEnd = selStart + CharIndexOf(bytes + selStartByte, selEndByte - selStartByte);
    const qsizetype caret = CharIndexOf(bytes, caretByte);
    const bool hasSelection = selStart < selEnd;

    qsizetype scopeStart = 0, scopeEnd = text.size();
    // With nothing selected, the selection-only option falls back to the whole text.
    const bool inSelection = Options.testFlag(ssoSelectedOnly) && hasSelection;
    if (inSelection) {
        scopeStart = selStart;
        scopeEnd = selEnd;
    }
    const bool backwards = Options.testFlag(ssoBackwards);
    qsizetype from = scopeStart, to = scopeEnd;
    if (!Options.testFlag(ssoEntireScope)) {
        // from the caret: past the selection forwards, before it backwards
        qsizetype at = caret;
        // Starting past the selection keeps a repeated search from finding the hit it has just
        // selected. With 40 to 45 selected in 100 characters, forwards searches 45 to 100 and
        // backwards 0 to 40.
        if (hasSelection && !inSelection)
            at = backwards ? selStart : selEnd;
        at = std::clamp(at, scopeStart, scopeEnd);
        (backwards ? to : from) = at;
    }

    std::vector<TOccurrence> found;
    const bool replacing = Options.testFlag(ssoReplace);
    qsizetype start = 0, length = 0;
    // The engines only search forwards, so a backwards run collects in ascending order as well.
    // Going on behind each match keeps occurrences apart: "aa" in "aaaa" gives 0 and 2.
    for (qsizetype at = from; at <= to && engine->FindNext(text, at, to, start, length); at = start + length) {
        if (!replacing && !backwards) {
            found = {{start, length, 0, 0}};
            break;
        }
        // A backwards find wants the match nearest before the caret, which is the last one seen,
        // so each match takes the place of the one before.
        if (!replacing && backwards)
            found.assign(1, {start, length, 0, 0});
        else
            found.push_back({start, length, 0, 0});
    }
    if (found.empty())
        return 0;
    // The occurrences ascend and do not overlap, which is the order the walker needs.
    TUtf8Walker walker(text);
    for (TOccurrence& o : found) {
        o.ByteStart = walker.ByteAt(o.Start);
        o.ByteEnd = walker.ByteAt(o.Start + o.Length);
    }
    if (!replacing) {
        SelectBytes(Editor, found[0].ByteStart, found[0].ByteEnd, backwards);
        return 1;
    }

    const TReplaceTextEvent ask = Options.testFlag(ssoPrompt) ? EditorReplaceTextEvent(Editor) : TReplaceTextEvent();
    const QByteArray replacement = AReplace.toUtf8();
    // True when no question is to be asked: no prompt wanted, or replace-all wanted with no
    // handler to ask.
    bool all = !Options.testFlag(ssoPrompt) || Options.testFlag(ssoReplaceAll) && !ask;
    int count = 0;
    qsizetype delta = 0;   // how far later text moved, forwards only
    qsizetype caretAfter = -1;
    Editor->beginUndoAction();
    // Closes the undo group on every way out, a cancel or an exception included, so one undo takes
    // back the whole run.
    struct TUndoGuard { QsciScintilla* E; ~TUndoGuard() { E->endUndoAction(); } } undoGuard {Editor};
    const auto n = qsizetype(found.size());
    for (qsizetype k = 0; k < n; ++k) {
        // Backwards starts at the last occurrence. Each edit then lies behind those still to come,
        // so their offsets stay right and delta stays 0.
        const qsizetype i = backwards ? n - 1 - k : k;
        const TOccurrence& o = found[i];
        if (!all && ask) {
            SelectBytes(Editor, o.ByteStart + delta, o.ByteEnd + delta, backwards);
            int line = 0, index = 0;
            // QScintilla counts lines and columns from 0, the handler from 1. A handler that
            // leaves action alone gets the occurrence replaced.
            Editor->lineIndexFromPosition(int(o.ByteStart + delta), &line, &index);
            TSynReplaceAction action = raReplace;
            ask(Editor, ASearch, AReplace, line + 1, index + 1, action);
            if (action == raSkip)
                continue;
            // The extra one keeps the result above zero, so that cancelling at the first question
            // is not taken for a text that was not found.
            if (action == raCancel)
                return count + 1;
            if (action == raReplaceAll)
                all = true;
        }
        // Replace-all chosen at a question arrives here too. A last remaining occurrence takes the
        // plain path below.
        if (all && k + 1 < n) {
            // this and every further occurrence in one edit of the text
            const qsizetype first = backwards ? 0 : i, last = backwards ? i : n - 1;
            QString rewritten;
            rewritten.reserve(found[last].Start + found[last].Length - found[first].Start);
            for (qsizetype j = first; j <= last; ++j) {
                // The text between two occurrences is taken over unchanged. Replacing "a" by "bb"
                // in "a-a-a" sends the single edit "bb-bb-bb".
                if (j > first)
                    rewritten += QStringView(text).mid(found[j - 1].Start + found[j - 1].Length,
                                                       found[j].Start - found[j - 1].Start - found[j - 1].Length);
                rewritten += AReplace;
            }
            const QByteArray rewrittenBytes = rewritten.toUtf8();
            // One delta serves both ends, because every edit made so far lies before the first of
            // these occurrences.
            ReplaceBytes(Editor, found[first].ByteStart + delta, found[last].ByteEnd + delta, rewrittenBytes);
            caretAfter = found[first].ByteStart + delta + rewrittenBytes.size();
            count += int(last - first + 1);
            break;
        }
        ReplaceBytes(Editor, o.ByteStart + delta, o.ByteEnd + delta, replacement);
        caretAfter = o.ByteStart + delta + replacement.size();
        // Replacing 1 byte by 3 adds 2, so an occurrence read at byte 5 is then edited at byte 7.
        if (!backwards)
            delta += replacement.size() - (o.ByteEnd - o.ByteStart);
        ++count;
    }
    // Still -1 if every occurrence was skipped; the caret then stays at the last one asked about.
    if (caretAfter >= 0)
        Sci(Editor, QsciScintilla::SCI_GOTOPOS, caretAfter);
    return count;
}

// Null unless a replace run has put a question.
TConfirmReplaceDialog* ConfirmReplaceDialog()
{
    return gConfirmReplaceDialog;
}

void TSynSearch::ShowSearchReplaceDialog(QsciScintilla* SynEditor, bool AReplace)
{
    std::unique_ptr<TfrmTextSearchDialog> dialog;
    TfrmTextReplaceDialog* replaceDialog = nullptr;
    if (AReplace) {
        replaceDialog = new TfrmTextReplaceDialog();
        // The smart pointer owns the dialog; replaceDialog is a second view of the same object,
        // for the fields only a replace has.
        dialog.reset(replaceDialog);
    } else {
        dialog = std::make_unique<TfrmTextSearchDialog>();
    }
    TEditorSearchOptions& o = SearchOptions;
    dialog->SetSearchBackwards(o.gbSearchBackwards);
    dialog->SetSearchCaseSensitive(o.gbSearchCaseSensitive);
    dialog->SetSearchFromCursor(o.gbSearchFromCaret);
    dialog->SetSearchInSelectionOnly(o.gbSearchSelectionOnly);
    dialog->SetSearchTextHistory(o.gsSearchTextHistory);
    dialog->SetSearchText(o.gsSearchText);
    if (replaceDialog) {
        replaceDialog->SetReplaceTextHistory(o.gsReplaceTextHistory);
        replaceDialog->SetReplaceText(o.gsReplaceText);
    }
    dialog->SetSearchWholeWords(o.gbSearchWholeWords);
    dialog->SetSearchRegularExpression(o.gbSearchRegex);
    // a cancelled dialog searches nothing, even with a remembered text
    if (dialog->ShowModal() != mrOk)
        return;
    o.gbSearchBackwards = dialog->SearchBackwards();
    o.gbSearchCaseSensitive = dialog->SearchCaseSensitive();
    o.gbSearchFromCaret = dialog->SearchFromCursor();
    o.gbSearchSelectionOnly = dialog->SearchInSelectionOnly();
    o.gbSearchWholeWords = dialog->SearchWholeWords();
    o.gbSearchRegex = dialog->SearchRegularExpression();
    o.gsSearchText = dialog->SearchText();
    o.gsSearchTextHistory = dialog->SearchTextHistory();
    if (replaceDialog) {
        o.gsReplaceText = replaceDialog->ReplaceText();
        o.gsReplaceTextHistory = replaceDialog->ReplaceTextHistory();
    }
    // Closed before the search runs, since that may show a question or a message of its own. The
    // choices are remembered even when the search text is empty.
    dialog.reset();
    if (o.gsSearchText.isEmpty())
        return;
    DoSearchReplaceText(SynEditor, AReplace, o.gbSearchBackwards);
    // A repeated search then goes on from the hit instead of finding the first one of the whole
    // scope again.
    o.gbSearchFromCaret = true;
}

void TSynSearch::DoSearchReplaceText(QsciScintilla* SynEditor, bool AReplace, bool ABackwards)
{
    const TEditorSearchOptions& o = SearchOptions;
    TSynSearchOptions options;
    // Replacing always asks, and the user may answer with replace-all.
    if (AReplace)
        options |= ssoReplace | ssoReplaceAll | ssoPrompt;
    if (ABackwards)
        options |= ssoBackwards;
    if (o.gbSearchCaseSensitive)
        options |= ssoMatchCase;
    if (!o.gbSearchFromCaret)
        options |= ssoEntireScope;
    if (o.gbSearchSelectionOnly)
        options |= ssoSelectedOnly;
    if (o.gbSearchWholeWords)
        options |= ssoWholeWord;

    std::unique_ptr<TSynEditSearchCustom> engine;
    if (o.gbSearchRegex)
        engine = std::make_unique<TSynEditRegexSearch>();
    else
        engine = std::make_unique<TSynEditSearch>();
    // The question and the message box run event loops in which the editor may go, so it is
    // checked again after each.
    const QPointer<QsciScintilla> editor(SynEditor);
    SetEditorSearchEngine(SynEditor, engine.get());
    // Declared after the engine and so destroyed before it: the editor never keeps a pointer to a
    // deleted engine.
    struct TEngineGuard {
        const QPointer<QsciScintilla>& Editor;
        ~TEngineGuard() { if (Editor) SetEditorSearchEngine(Editor, nullptr); }
    } engineGuard {editor};
    const int count = SynSearchReplace(SynEditor, o.gsSearchText, o.gsReplaceText, options);
    if (count == 0 && editor) {
        QApplication::beep();
        MessageDlg(u"Text not found"_s, mtWarning, {mbOK});
        if (editor) {
            const long start = Sci(editor, QsciScintilla::SCI_GETSELECTIONSTART);
            const long end = Sci(editor, QsciScintilla::SCI_GETSELECTIONEND);
            // The selection collapses to the end the search set out from, the front for backwards.
            const long at = ABackwards ? start : end;
            Sci(editor, QsciScintilla::SCI_SETSEL, at, at);
        }
    }
    delete gConfirmReplaceDialog.data();
}

void TSynSearch::SynEditorReplaceText(QObject* Sender, const QString& ASearch, const QString& AReplace, int Line,
                                      int Column, TSynReplaceAction& Action)
{
    if (ASearch == AReplace) {
        Action = raSkip;
        return;
    }
    auto* editor = qobject_cast<QsciScintilla*>(Sender);
    QRect editorRect;
    int x = 0, y1 = 0, y2 = 0;
    if (editor) {
        // Back to QScintilla's zero-based line and column; y1 and y2 become the top and bottom of
        // that text line on the screen, for placing the dialog.
        const int pos = editor->positionFromLineIndex(Line - 1, Column - 1);
        const QPoint local(int(Sci(editor, QsciScintilla::SCI_POINTXFROMPOSITION, 0, pos)),
                           int(Sci(editor, QsciScintilla::SCI_POINTYFROMPOSITION, 0, pos)));
        const QPoint global = editor->viewport()->mapToGlobal(local);
        x = global.x();
        y1 = global.y();
        y2 = y1 + int(Sci(editor, QsciScintilla::SCI_TEXTHEIGHT, Line - 1));
        editorRect = QRect(editor->viewport()->mapToGlobal(QPoint(0, 0)), editor->viewport()->size());
    }
    if (!gConfirmReplaceDialog)
        gConfirmReplaceDialog = new TConfirmReplaceDialog();
    gConfirmReplaceDialog->PrepareShow(editorRect, x, y1, y2, ASearch);
    switch (gConfirmReplaceDialog->ShowModal()) {
    case mrYes: Action = raReplace; break;
    case mrNo: Action = raSkip; break;
    case mrYesToAll: Action = raReplaceAll; break;
    // Closing the dialog in some other way ends the run.
    default: Action = raCancel; break;
    }
}

void TSynSearch::BindReplaceText(QsciScintilla* SynEditor)
{
    // The handler holds this object by pointer, so the object has to live as long as the editor
    // may ask.
    SetEditorReplaceTextEvent(SynEditor, [this](QObject* Sender, const QString& ASearch, const QString& AReplace,
                                                int Line, int Column, TSynReplaceAction& Action) {
        SynEditorReplaceText(Sender, ASearch, AReplace, Line, Column, Action);
    });
}
