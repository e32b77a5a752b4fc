/*
 * Connects editing controls to the Find and Replace commands. At start-up it registers one factory
 * per control class, and each wraps a matching control in a find target. Targets for the syntax
 * memo pass every command to one shared search object, while those for the Qt text edits open one
 * shared dialog that searches the document's plain text itself. Because both are shared, the
 * search text carries over from one control to the next. Each is created on first use.
 */
#include "Korvane.FindTarget.Vcl.h"

#include "Zel.Button.h"
#include "Zel.SynMemo.DX.h"
#include "Zel.SynSearch.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The rich text edits are QTextEdit and QPlainTextEdit alike: a document,
// a text cursor and the caret's rectangle.
QTextCursor CursorOf(const QAbstractScrollArea* Edit)
{
    if (const auto* rich = qobject_cast<const QTextEdit*>(Edit))
        return rich->textCursor();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(Edit))
        return plain->textCursor();
    // A null cursor has no document, which is how TFindDialog::Find recognises an edit it cannot
    // search.
    return {};
}

void SetCursorOf(QAbstractScrollArea* Edit, const QTextCursor& Cursor)
{
    if (auto* rich = qobject_cast<QTextEdit*>(Edit))
        rich->setTextCursor(Cursor);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(Edit))
        plain->setTextCursor(Cursor);
}

QRect CaretRectOf(const QAbstractScrollArea* Edit)
{
    if (const auto* rich = qobject_cast<const QTextEdit*>(Edit))
        return rich->cursorRect();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(Edit))
        return plain->cursorRect();
    return {};
}

bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Both ends of the text count as word boundaries, and testing them first keeps the index in range.
// "in" is a whole word in "in x" but not in "in_x", since the underscore is a word character.
bool IsWholeWord(const QString& Text, qsizetype At, qsizetype Length)
{
    return (At == 0 || !IsWordChar(Text[At - 1])) && (At + Length >= Text.size() || !IsWordChar(Text[At + Length]));
}

// The occurrence from Start towards the end (Down), or the last one that
// ends by Start (up); -1 when none.
qsizetype FindIn(const QString& Text, const QString& What, qsizetype Start, bool Down, bool MatchCase, bool WholeWord)
{
    const Qt::CaseSensitivity cs = MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (Down) {
        // A rejected hit moves the search on by one character, so overlapping hits are tried too.
        // Searching "cat concat cat" for the whole word "cat" from 3 rejects the hit at 7, after
        // an "n", and returns 11. The search text must not be empty; Find checks that.
        for (qsizetype at = Text.indexOf(What, Start, cs); at >= 0; at = Text.indexOf(What, at + 1, cs))
            if (!WholeWord || IsWholeWord(Text, at, What.size()))
                return at;
        return -1;
    }
    // Begins at the last position where a hit still ends by Start: for "abc" in "abcabc" with
    // Start 3 that is 0. If the text before Start is too short, the value is negative and the loop
    // is skipped; lastIndexOf would otherwise count a negative position from the end.
    for (qsizetype from = Start - What.size(); from >= 0; --from) {
        const qsizetype at = Text.lastIndexOf(What, from, cs);
        if (at < 0)
            return -1;
        if (!WholeWord || IsWholeWord(Text, at, What.size()))
            return at;
        // Together with the loop's decrement, the next search begins one character before the
        // rejected hit.
        from = at;
    }
    return -1;
}

// Hands out the pointer itself by reference, so callers can ask whether the dialog exists without
// creating it.
TFindDialog*& SharedFindDialog()
{
    static TFindDialog* dialog = nullptr;
    return dialog;
}

void DestroyFindDialog()
{
    delete SharedFindDialog();
    // Cleared so that a later query sees no dialog instead of a dangling pointer.
    SharedFindDialog() = nullptr;
}

// Yields null for a control of another class. TBase is the type the target's constructor takes,
// which lets QTextEdit and QPlainTextEdit, unrelated below QAbstractScrollArea, share one target
// class.
template<class TControl, class TTarget, class TBase = TControl>
std::shared_ptr<IFindTarget> MakeTarget(QObject* AControl)
{
    if (auto* control = qobject_cast<TControl*>(AControl))
        return std::make_shared<TTarget>(static_cast<TBase*>(control));
    return nullptr;
}

const TUnitRegistration unitReg("Korvane.FindTarget.Vcl", uoRegistrations, [] {
    RegisterFindTargetFactory(&MakeTarget<TSynMemoDX, TSynMemoFindTarget>);
    RegisterFindTargetFactory(&MakeTarget<QTextEdit, TcxRichEditFindTarget, QAbstractScrollArea>);
    RegisterFindTargetFactory(&MakeTarget<QPlainTextEdit, TcxRichEditFindTarget, QAbstractScrollArea>);
});

} // namespace

TSynSearch& SharedSynSearch()
{
    // Allocated once and not deleted, so it stays valid while other static objects are being
    // destroyed.
    static auto* search = new TSynSearch;
    return *search;
}

TSynMemoFindTarget::TSynMemoFindTarget(TSynMemoDX* AMemo) : FMemo(AMemo) {}

// Depends on the shared search text, not on this memo: a search made in one memo enables Find Next
// in the others.
bool TSynMemoFindTarget::CanFindNext()
{
    return !SharedSynSearch().SearchOptions.gsSearchText.isEmpty();
}

bool TSynMemoFindTarget::CanReplace()
{
    return FMemo && !FMemo->isReadOnly();
}

void TSynMemoFindTarget::ShowFind()
{
    if (FMemo)
        SharedSynSearch().ShowSearchReplaceDialog(FMemo, false);
}

void TSynMemoFindTarget::FindNext()
{
    if (FMemo)
        SharedSynSearch().DoSearchReplaceText(FMemo, false, false);
}

// Differs from FindNext only in the last argument, which turns the direction round.
void TSynMemoFindTarget::FindPrev()
{
    if (FMemo)
        SharedSynSearch().DoSearchReplaceText(FMemo, false, true);
}

void TSynMemoFindTarget::ShowReplace()
{
    if (!FMemo)
        return;
    SharedSynSearch().BindReplaceText(FMemo);
    SharedSynSearch().ShowSearchReplaceDialog(FMemo, true);
}

TFindDialog::TFindDialog(QWidget* AOwner) : TViewForm(AOwner)
{
    const auto guide = UxGuide();
    setFont(guide->GetMainFont());
    setWindowTitle(u"Find"_s);
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint);
    const int margin = guide->GetSpacingDialogBoxMarginHorz();
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(margin, guide->GetSpacingDialogBoxMarginVert(), margin,
                                guide->GetSpacingDialogBoxMarginVert());
    columns->setSpacing(guide->GetSpacingUnrelatedControlsHorz());
    auto* left = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(u"Fi&nd what:"_s, this);
    FFindEdit = new QLineEdit(this);
    label->setBuddy(FFindEdit);
    // Converts 40 horizontal dialog units to pixels. Multiplying before dividing keeps the
    // precision: with a base unit of 7 the result is 70, whereas 7 / 4 first would give 40.
    FFindEdit->setMinimumWidth(40 * guide->GetHorzBaseUnits() / 4);
    row->addWidget(label);
    row->addWidget(FFindEdit, 1);
    left->addLayout(row);
    auto* options = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    FWholeWordCheckBox = new QCheckBox(u"Match &whole word only"_s, this);
    FMatchCaseCheckBox = new QCheckBox(u"Match &case"_s, this);
    checks->addWidget(FWholeWordCheckBox);
    checks->addWidget(FMatchCaseCheckBox);
    checks->addStretch(1);
    options->addLayout(checks);
    auto* direction = new QGroupBox(u"Direction"_s, this);
    auto* directionRow = new QHBoxLayout(direction);
    FUpRadioButton = new QRadioButton(u"&Up"_s, direction);
    FDownRadioButton = new QRadioButton(u"&Down"_s, direction);
    directionRow->addWidget(FUpRadioButton);
    directionRow->addWidget(FDownRadioButton);
    // The two radio buttons share a parent and so exclude each other; checking one here gives
    // Down() a definite answer from the start.
    FDownRadioButton->setChecked(true);
    options->addWidget(direction);
    left->addLayout(options);
    columns->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(guide->GetSpacingBetweenButtonsVert());
    FFindNextButton = new TZelButton(u"&Find Next"_s, this);
    FFindNextButton->setDefault(true);
    FCancelButton = new TZelButton(u"Cancel"_s, this);
    FCancelButton->SetCancel(true);
    for (TZelButton* b : {FFindNextButton, FCancelButton}) {
        b->setFixedHeight(guide->GetCommandButtonHeight());
        b->setMinimumWidth(guide->GetCommandButtonWidth());
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    columns->addLayout(buttons);
    connect(FFindNextButton, &QPushButton::clicked, this, &TFindDialog::Find);
    // Hiding keeps the dialog alive with its text and options, ready for the next Execute.
    connect(FCancelButton, &QPushButton::clicked, this, &QWidget::hide);
    connect(FFindEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { FFindNextButton->setEnabled(!text.isEmpty()); });
    // textChanged fires only on a change, so the state for the initially empty edit is set by
    // hand.
    FFindNextButton->setEnabled(false);
    adjustSize();
    setFixedSize(sizeHint());
}

QString TFindDialog::FindText() const { return FFindEdit->text(); }
void TFindDialog::SetFindText(const QString& Value) { FFindEdit->setText(Value); }
bool TFindDialog::MatchCase() const { return FMatchCaseCheckBox->isChecked(); }
bool TFindDialog::WholeWord() const { return FWholeWordCheckBox->isChecked(); }
bool TFindDialog::Down() const { return FDownRadioButton->isChecked(); }
// Checks the wanted button instead of unchecking the other, because an exclusive group does not
// let its checked button be cleared directly.
void TFindDialog::SetDown(bool Value) { (Value ? FDownRadioButton : FUpRadioButton)->setChecked(true); }

// Returns at once, as the dialog is not modal. Each call redirects the dialog to the given edit,
// and selecting the old text lets typing replace it.
void TFindDialog::Execute(QAbstractScrollArea* Edit)
{
    FEdit = Edit;
    show();
    raise();
    activateWindow();
    FFindEdit->setFocus();
    FFindEdit->selectAll();
}

void TFindDialog::Find()
{
    QAbstractScrollArea* edit = FEdit;
    if (!edit || FindText().isEmpty())
        return;
    const QTextCursor cursor = CursorOf(edit);
    const QTextDocument* document = cursor.document();
    if (!document)
        return;
    const bool down = Down();
    // Starting beyond the selection keeps the previous hit from being found again. In "abc abc"
    // with 0 to 3 selected, down starts at 3 and finds 4; up from there starts at 4 and finds 0.
    const qsizetype start = down ? cursor.selectionEnd() : cursor.selectionStart();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // toPlainText turns each paragraph separator into one newline, so an index in the string is
    // also a cursor position in the document.
    const qsizetype at = FindIn(document->toPlainText(), FindText(), start, down, MatchCase(), WholeWord());
    QGuiApplication::restoreOverrideCursor();
    // The search does not wrap round to the other end, and a miss leaves the selection as it was.
    if (at < 0) {
        MessageDlg(u"Text not found"_s, mtInformation, {mbOK});
        return;
    }
    edit->setFocus();
    QTextCursor found(cursor);
    // Sets the anchor at the start of the hit; the next call moves only the caret to its end,
    // which selects the hit.
    found.setPosition(int(at));
    found.setPosition(int(at + FindText().size()), QTextCursor::KeepAnchor);
    SetCursorOf(edit, found);
    const QRect caret = CaretRectOf(edit);
    // The caret rectangle is in viewport coordinates and is mapped to the screen to be compared
    // with the dialog's frame. A fixed 2 by 20 pixels stands for its size.
    MoveClearOfCaret(QRect(edit->viewport()->mapToGlobal(caret.topLeft()), QSize(2, 20)));
}

void TFindDialog::MoveClearOfCaret(const QRect& Caret)
{
    if (!Caret.intersects(frameGeometry()))
        return;
    const QScreen* screen = QGuiApplication::screenAt(Caret.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 0;
    // Places the dialog below a caret in the upper half of the screen and above one in the lower
    // half. On a screen 1080 high, a caret at 300 gives a top of 340; one at 800 with a frame 150
    // high gives 630, so the dialog ends 20 pixels above the caret.
    const int top = Caret.y() < screenHeight / 2 ? Caret.y() + 40 : Caret.y() - (frameGeometry().height() + 20);
    move(x(), top);
}

TFindDialog& RichEditFindDialog()
{
    if (!SharedFindDialog()) {
        SharedFindDialog() = new TFindDialog();
        // A widget must not outlive the application object, so the dialog is deleted by a routine
        // that Qt runs while the application shuts down.
        qAddPostRoutine(&DestroyFindDialog);
    }
    return *SharedFindDialog();
}

bool TcxRichEditFindTarget::CanFindNext()
{
    // before first use the dialog has no text, and making it is not needed to say so
    return SharedFindDialog() && !SharedFindDialog()->FindText().isEmpty();
}

void TcxRichEditFindTarget::ShowDialog(bool FindNextFlag)
{
    if (!FEdit)
        return;
    QTextCursor cursor = CursorOf(FEdit);
    // Collapses the selection to its start, so a downward search begins there and can hit the text
    // that was selected.
    cursor.setPosition(cursor.selectionStart());
    SetCursorOf(FEdit, cursor);
    TFindDialog& dialog = RichEditFindDialog();
    dialog.SetFindNextFlag(FindNextFlag);
    dialog.Execute(FEdit);
}

void TcxRichEditFindTarget::ShowFind()
{
    ShowDialog(false);
}

// Opens the dialog as ShowFind does, with only the flag different; the search itself runs from the
// dialog's button.
void TcxRichEditFindTarget::FindNext()
{
    ShowDialog(true);
}
