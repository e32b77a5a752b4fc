#pragma once
// The edit targets of the text controls: the code editor (QsciScintilla and
// every class derived from it), the memo (QPlainTextEdit), the rich text
// edit (QTextEdit) and the single-line edit (QLineEdit, also a combo box's
// and the grid's in-place editor). Each forwards the five text commands to
// its control; deleting the selection does nothing on a read-only control.
// The unit registers one factory per kind in that order when it
// initialises. Main thread; a target lives for one command.

#include "Korvane.EditTarget.h"

#include <QtCore/QPointer>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QsciScintilla;

// The four commands every kind forwards alike; instantiated for the four
// control classes in the unit's source.
template<class TControl>
class TEditTargetOf : public IEditTarget
{
public:
    explicit TEditTargetOf(TControl* AControl) : FControl(AControl) {}
    void CopyToClipboard() override;
    void CutToClipboard() override;
    void PasteFromClipboard() override;
    void SelectAll() override;

protected:
    QPointer<TControl> FControl;
};

class TSynEditTarget : public TEditTargetOf<QsciScintilla>
{
public:
    using TEditTargetOf::TEditTargetOf;
    void ClearSelection() override;
};

class TcxMemoTarget : public TEditTargetOf<QPlainTextEdit>
{
public:
    using TEditTargetOf::TEditTargetOf;
    void ClearSelection() override;
};

class TcxRichEditTarget : public TEditTargetOf<QTextEdit>
{
public:
    using TEditTargetOf::TEditTargetOf;
    void ClearSelection() override;
};

class TcxTextEditTarget : public TEditTargetOf<QLineEdit>
{
public:
    using TEditTargetOf::TEditTargetOf;
    void ClearSelection() override;
};
