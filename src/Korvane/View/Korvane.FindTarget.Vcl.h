#pragma once
// The find targets of the text controls: the code editor's memo (TSynMemoDX
// and its descendants, the SQL editor among them), which searches with the
// one editor search of the process, and the rich text edits (QTextEdit and
// QPlainTextEdit, such as an SQL tab's text results), which search through
// one modeless find dialog. The unit owns both and registers the two
// factories in that order when it initialises. Main thread; a target
// lives for one command or one enabling decision.

#include "Korvane.FindTarget.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QPointer>

class QAbstractScrollArea;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class TSynMemoDX;
class TSynSearch;
class TZelButton;

// The editor search every code editor shares, so one remembered search
// text and set of options serves all SQL tabs.
TSynSearch& SharedSynSearch();

class TSynMemoFindTarget : public IFindTarget
{
public:
    explicit TSynMemoFindTarget(TSynMemoDX* AMemo);
    bool SearchesBeforeData() override { return true; }
    bool CanFind() override { return true; }
    bool CanFindNext() override;
    bool CanFindPrev() override { return CanFindNext(); }
    bool CanReplace() override;
    void ShowFind() override;
    void FindNext() override;
    void FindPrev() override;
    void ShowReplace() override;

private:
    QPointer<TSynMemoDX> FMemo;
};

// The find dialog of the rich text edits: find text, match case, whole
// word, up or down, and Find Next. Modeless; made on first use and kept for
// the run with its options and text. It searches the edit it was last
// shown for, forgotten when that edit goes.
class TFindDialog : public TViewForm
{
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* AOwner = nullptr);

    QString FindText() const;
    void SetFindText(const QString& Value);
    bool MatchCase() const;
    bool WholeWord() const;
    bool Down() const;
    void SetDown(bool Value);
    // The platform dialog's find-next flag: kept with the options.
    bool FindNextFlag() const { return FFindNext; }
    void SetFindNextFlag(bool Value) { FFindNext = Value; }

    // Shows the dialog (modeless) for the edit and activates it.
    void Execute(QAbstractScrollArea* Edit);
    QAbstractScrollArea* Edit() const { return FEdit; }
    // Find Next: the next occurrence in the edit from its selection, in
    // the chosen direction; found, the edit gets the focus with the text
    // selected and the dialog moves clear of the caret; else "Text not found".
    void Find();

    TZelButton* FindNextButton() const { return FFindNextButton; }
    TZelButton* CancelButton() const { return FCancelButton; }

private:
    void MoveClearOfCaret(const QRect& Caret);

    QLineEdit* FFindEdit;
    QCheckBox* FMatchCaseCheckBox;
    QCheckBox* FWholeWordCheckBox;
    QRadioButton* FUpRadioButton;
    QRadioButton* FDownRadioButton;
    TZelButton* FFindNextButton;
    TZelButton* FCancelButton;
    QPointer<QAbstractScrollArea> FEdit;
    bool FFindNext = false;
};

// The dialog, made on first use.
TFindDialog& RichEditFindDialog();

class TcxRichEditFindTarget : public IFindTarget
{
public:
    explicit TcxRichEditFindTarget(QAbstractScrollArea* AEdit) : FEdit(AEdit) {}
    bool SearchesBeforeData() override { return false; }
    bool CanFind() override { return true; }
    bool CanFindNext() override;
    bool CanFindPrev() override { return false; }
    bool CanReplace() override { return false; }
    void ShowFind() override;
    void FindNext() override;
    void FindPrev() override {}
    void ShowReplace() override {}

private:
    // Collapses the selection to its start, then shows the dialog.
    void ShowDialog(bool FindNextFlag);

    QPointer<QAbstractScrollArea> FEdit;
};
