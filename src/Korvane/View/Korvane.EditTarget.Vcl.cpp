/*
 * Connects the text commands to four kinds of Qt text control. Each registered factory tests the
 * control it is handed and either wraps it in a new target or returns null. The target holds a
 * guarded pointer, so commands do nothing once the control has been destroyed.
 */
#include "Korvane.EditTarget.Vcl.h"

#include "Zel.System.Initialization.h"

#include <Qsci/qsciscintilla.h>

#include <QtGui/QTextCursor>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace {

// One factory per control kind: the control of exactly that class or a
// class derived from it gets a new target.
template<class TControl, class TTarget>
std::shared_ptr<IEditTarget> MakeTarget(QObject* AControl)
{
    // The cast gives null for a null object as well as for another class, so both end in an empty
    // target.
    if (auto* control = qobject_cast<TControl*>(AControl))
        return std::make_shared<TTarget>(control);
    return nullptr;
}

// A text cursor deletes in a read-only edit all the same.
template<class TEdit>
void RemoveSelectedText(TEdit* Edit)
{
    if (!Edit || Edit->isReadOnly())
        return;
    // The cursor is a copy: it deletes in the document itself, and setting it back gives the
    // widget the collapsed selection.
    QTextCursor cursor = Edit->textCursor();
    cursor.removeSelectedText();
    Edit->setTextCursor(cursor);
}

const TUnitRegistration unitReg("Korvane.EditTarget.Vcl", uoRegistrations, [] {
    RegisterEditTargetFactory(&MakeTarget<QsciScintilla, TSynEditTarget>);
    RegisterEditTargetFactory(&MakeTarget<QPlainTextEdit, TcxMemoTarget>);
    RegisterEditTargetFactory(&MakeTarget<QTextEdit, TcxRichEditTarget>);
    RegisterEditTargetFactory(&MakeTarget<QLineEdit, TcxTextEditTarget>);
});

} // namespace

template<class TControl>
void TEditTargetOf<TControl>::CopyToClipboard()
{
    if (FControl)
        FControl->copy();
}

template<class TControl>
void TEditTargetOf<TControl>::CutToClipboard()
{
    if (FControl)
        FControl->cut();
}

template<class TControl>
void TEditTargetOf<TControl>::PasteFromClipboard()
{
    if (FControl)
        FControl->paste();
}

template<class TControl>
void TEditTargetOf<TControl>::SelectAll()
{
    if (FControl)
        FControl->selectAll();
}

// The member bodies are only in this source, so a further control class needs its own line here to
// link.
template class TEditTargetOf<QsciScintilla>;
template class TEditTargetOf<QPlainTextEdit>;
template class TEditTargetOf<QTextEdit>;
template class TEditTargetOf<QLineEdit>;

void TSynEditTarget::ClearSelection()
{
    if (FControl && !FControl->isReadOnly())
        FControl->removeSelectedText();
}

void TcxMemoTarget::ClearSelection()
{
    RemoveSelectedText(FControl.data());
}

void TcxRichEditTarget::ClearSelection()
{
    RemoveSelectedText(FControl.data());
}

void TcxTextEditTarget::ClearSelection()
{
    // Without a selection, del() would remove the character to the right of the cursor.
    if (FControl && !FControl->isReadOnly() && FControl->hasSelectedText())
        FControl->del();
}
