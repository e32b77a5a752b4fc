// The edit targets of the text controls: which control gets which target,
// and the five text commands on each kind, read-only ones included.
#include "Korvane.EditTarget.Vcl.h"

#include "Zel.SynMemo.h"
#include "Zel.Test.Support.h"

#include <Qsci/qsciscintilla.h>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The text of each kind of control, and its selection of characters 4 to 7.
struct TTextControl
{
    // Goes into SCOPED_TRACE, so that a failure inside the shared loop says which kind of control
    // it came from.
    const char* Kind;
    std::function<QWidget*()> Make;
    std::function<QString(QWidget*)> Text;
    std::function<void(QWidget*, bool)> SetReadOnly;
    std::function<void(QWidget*)> SelectSecondWord;
};

// The cast is unchecked: a widget must only be given to the functions of the row whose Make built
// it.
template<class T>
T* As(QWidget* w) { return static_cast<T*>(w); }

std::vector<TTextControl> Controls()
{
    // Each row hides its control's own interface behind QWidget*, so one test body can drive them
    // all; a further kind of control needs only a further row.
    return {
        {"code editor", [] { auto* e = new TZelSynMemo; e->setText(u"one two three"_s); return e; },
         [](QWidget* w) { return As<QsciScintilla>(w)->text(); },
         [](QWidget* w, bool r) { As<QsciScintilla>(w)->setReadOnly(r); },
         [](QWidget* w) { As<QsciScintilla>(w)->setSelection(0, 4, 0, 7); }},
        {"memo", [] { return new QPlainTextEdit(u"one two three"_s); },
         [](QWidget* w) { return As<QPlainTextEdit>(w)->toPlainText(); },
         [](QWidget* w, bool r) { As<QPlainTextEdit>(w)->setReadOnly(r); },
         [](QWidget* w) { QTextCursor c = As<QPlainTextEdit>(w)->textCursor(); c.setPosition(4);
                          // textCursor() returns a copy, so the selection made on it reaches the
                          // control only through setTextCursor.
                          c.setPosition(7, QTextCursor::KeepAnchor); As<QPlainTextEdit>(w)->setTextCursor(c); }},
        {"rich text", [] { return new QTextEdit(u"one two three"_s); },
         [](QWidget* w) { return As<QTextEdit>(w)->toPlainText(); },
         [](QWidget* w, bool r) { As<QTextEdit>(w)->setReadOnly(r); },
         [](QWidget* w) { QTextCursor c = As<QTextEdit>(w)->textCursor(); c.setPosition(4);
                          c.setPosition(7, QTextCursor::KeepAnchor); As<QTextEdit>(w)->setTextCursor(c); }},
        {"line edit", [] { return new QLineEdit(u"one two three"_s); },
         [](QWidget* w) { return As<QLineEdit>(w)->text(); },
         [](QWidget* w, bool r) { As<QLineEdit>(w)->setReadOnly(r); },
         [](QWidget* w) { As<QLineEdit>(w)->setSelection(4, 3); }},
    };
}

} // namespace

TEST(EditTarget, EveryTextControlForwardsTheFiveCommands)
{
    for (const TTextControl& c : Controls()) {
        SCOPED_TRACE(c.Kind);
        // The row hands over a bare new widget, and this pointer owns it. The target is declared
        // after it and therefore goes first, before the control it works on.
        std::unique_ptr<QWidget> control(c.Make());
        const std::shared_ptr<IEditTarget> target = GetEditTarget(control.get());
        ASSERT_NE(target, nullptr);
        c.SelectSecondWord(control.get());
        target->CopyToClipboard();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"two"_s);
        // ClearSelection deletes the selected text; it does not merely drop the selection. Taking
        // "two" out of "one two three" leaves the spaces on both sides, hence the two spaces in
        // "one  three".
        target->ClearSelection();
        EXPECT_EQ(c.Text(control.get()), u"one  three"_s);
        target->SelectAll();
        target->CutToClipboard();
        EXPECT_EQ(c.Text(control.get()), QString());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"one  three"_s);
        // The cut left the control empty and the clipboard full, so the paste has to bring back
        // exactly the text that was cut.
        target->PasteFromClipboard();
        EXPECT_EQ(c.Text(control.get()), u"one  three"_s);
        // a read-only control keeps its text
        c.SetReadOnly(control.get(), true);
        // In "one  three" characters 4 to 7 are the second space and "th". The selection is not
        // empty, so a delete that ignored the read-only state would show in the text.
        c.SelectSecondWord(control.get());
        target->ClearSelection();
        EXPECT_EQ(c.Text(control.get()), u"one  three"_s);
    }
}

TEST(EditTarget, NoTargetForNothingOrAnUnknownControl)
{
    EXPECT_EQ(GetEditTarget(nullptr), nullptr);
    QObject plain;
    EXPECT_EQ(GetEditTarget(&plain), nullptr);
    QWidget widget;
    EXPECT_EQ(GetEditTarget(&widget), nullptr);
    // a combo box's own edit is a line edit
    QComboBox combo;
    // lineEdit() returns null until the combo box is editable, so this must come before the
    // lookup.
    combo.setEditable(true);
    EXPECT_NE(GetEditTarget(combo.lineEdit()), nullptr);
    QsciScintilla editor;
    // A plain QsciScintilla is enough to get the editor target; it need not be the TZelSynMemo of
    // the table above.
    EXPECT_NE(dynamic_cast<TSynEditTarget*>(GetEditTarget(&editor).get()), nullptr);
}
