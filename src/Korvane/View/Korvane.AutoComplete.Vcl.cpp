/*
 * Runs template expansion on a Ctrl+J key press, caught by an event filter that is a child object
 * of the editor. The filter's object name is the sole record that an editor is attached: adding
 * looks for it to avoid a second filter, removing deletes it, and the editor's destruction takes
 * it along. Key presses and direct callers share one expansion routine, which replaces the word as
 * a single undo step.
 */
#include "Korvane.AutoComplete.Vcl.h"

#include "Korvane.AutoComplete.h"

#include <Qsci/qsciscintilla.h>

#include <QtGui/QKeyEvent>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kFilterName = "KorvaneAutoCompleteKeys";

class TAutoCompleteKeys : public QObject
{
public:
    explicit TAutoCompleteKeys(QsciScintilla* editor) : QObject(editor), FEditor(editor)
    {
        setObjectName(QString::fromLatin1(kFilterName));
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() != Qt::Key_J || key->modifiers() != Qt::ControlModifier)
            return false;
        ExecuteAutoComplete(FEditor);
        return true;   // Ctrl+J is the template key whether or not a template fits
    }

private:
    QsciScintilla* FEditor;
};

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

void AddAutoCompleteEditor(QsciScintilla* Editor)
{
    if (!Editor || Editor->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    Editor->installEventFilter(new TAutoCompleteKeys(Editor));
}

void RemoveAutoCompleteEditor(QsciScintilla* Editor)
{
    if (Editor)
        delete Editor->findChild<QObject*>(QString::fromLatin1(kFilterName), Qt::FindDirectChildrenOnly);
}

bool ExecuteAutoComplete(QsciScintilla* Editor)
{
    if (!Editor || Editor->isReadOnly() || !AutoComplete())
        return false;
    int line = 0, index = 0;
    Editor->getCursorPosition(&line, &index);
    QString text = Editor->text(line);
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    // The line was shortened by its break, so the index is held inside what remains.
    index = std::min(index, int(text.size()));
    int start = index;
    while (start > 0 && IsWordChar(text[start - 1]))
        --start;
    // The column passed is 1-based: for "  ab" with the caret at 4, start is 2, the word is "ab"
    // and the column 3.
    const std::optional<TTemplateExpansion> e = AutoComplete()->Expand(text.mid(start, index - start), start + 1);
    if (!e)
        return false;
    // the editor's own line breaks
    const QString eol = Editor->eolMode() == QsciScintilla::EolWindows ? u"\r\n"_s
                        : Editor->eolMode() == QsciScintilla::EolMac ? u"\r"_s
                                                                      : u"\n"_s;
    // Cut at the caret before the breaks are converted, because turning "\r\n" into one character
    // would shift CaretOffset.
    QString before = e->Text.left(e->CaretOffset), after = e->Text.mid(e->CaretOffset);
    before.replace(u"\r\n"_s, eol);
    after.replace(u"\r\n"_s, eol);
    Editor->beginUndoAction();
    Editor->setSelection(line, start, line, index);
    Editor->removeSelectedText();
    Editor->insertAt(before + after, line, start);
    const QStringList caretLines = before.split(eol);
    const int caretLine = line + int(caretLines.size()) - 1;
    // Without a break the caret counts from start: start 4 and "if (" give 8. After a break it is
    // the length of the last line.
    const int caretIndex = caretLines.size() == 1 ? start + int(before.size()) : int(caretLines.last().size());
    Editor->setCursorPosition(caretLine, caretIndex);
    Editor->endUndoAction();
    return true;
}
