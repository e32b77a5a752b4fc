// The find targets: the code memo through the shared editor search, the
// rich text edits through the find dialog, and which control gets which.
#include "Korvane.FindTarget.Vcl.h"

#include "Korvane.EditTarget.h"
#include "Zel.Button.h"
#include "Zel.SearchText.h"
#include "Zel.SynMemo.h"
#include "Zel.SynSearch.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <Qsci/qsciscintilla.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Both the editor search and the rich text find dialog are shared objects that outlive a single
// test, so this fixture resets them around each test. Messages are collected in FMessages instead
// of being shown, which lets a test check the text of a failed search.
class FindTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SharedSynSearch().SearchOptions = {};
        // The replacement answers mrOk at once, so a search that finds nothing does not stop the
        // test in a modal box. The handler that was set before is kept so that TearDown can put it
        // back.
        FPrevious = SetMessageDlgProc([this](const QString& Msg, TMsgDlgType, TMsgDlgButtons, int,
                                             std::optional<TMsgDlgBtn>) {
            FMessages << Msg;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The installed handler captures this, so it has to go before the fixture is destroyed.
        SetMessageDlgProc(FPrevious);
        SharedSynSearch().SearchOptions = {};
        RichEditFindDialog().hide();
        // A text left in the shared dialog would make CanFindNext true at the start of the next
        // test that uses a rich text edit.
        RichEditFindDialog().SetFindText(QString());
    }

    const ZelTest::TMainFormScope FMainForm;
    QStringList FMessages;
    TMessageDlgProc FPrevious;
};

} // namespace

TEST_F(FindTargetTest, TheSqlMemoGetsBothTargetsAPlainEditorOnlyAnEditTarget)
{
    TZelSynMemo memo;
    EXPECT_NE(GetEditTarget(&memo), nullptr);
    // GetFindTarget returns an owning pointer. The temporary lives until the end of the full
    // expression, so the raw pointer is still valid while the cast is checked.
    EXPECT_NE(dynamic_cast<TSynMemoFindTarget*>(GetFindTarget(&memo).get()), nullptr);
    QsciScintilla plain;
    EXPECT_NE(GetEditTarget(&plain), nullptr);
    EXPECT_EQ(GetFindTarget(&plain), nullptr);
    QTextEdit rich;
    QPlainTextEdit results;
    EXPECT_NE(dynamic_cast<TcxRichEditFindTarget*>(GetFindTarget(&rich).get()), nullptr);
    EXPECT_NE(dynamic_cast<TcxRichEditFindTarget*>(GetFindTarget(&results).get()), nullptr);
    EXPECT_EQ(GetFindTarget(nullptr), nullptr);
    QObject other;
    EXPECT_EQ(GetFindTarget(&other), nullptr);
}

TEST_F(FindTargetTest, OneSearchInAnyMemoEnablesFindNextInEveryMemo)
{
    TZelSynMemo first, second;
    first.setText(u"select name from customer"_s);
    second.setText(u"select name from orders"_s);
    second.setReadOnly(true);
    const auto a = GetFindTarget(&first), b = GetFindTarget(&second);
    EXPECT_TRUE(a->SearchesBeforeData());
    EXPECT_FALSE(a->CanFindNext());
    EXPECT_FALSE(b->CanFindPrev());
    EXPECT_TRUE(a->CanReplace());
    EXPECT_FALSE(b->CanReplace());   // read-only: Find stays, Replace goes
    EXPECT_TRUE(b->CanFind());
    // The handler has to be registered before ShowFind, because the dialog is operated and closed
    // while that call is running.
    ZelTest::WhenShown<TfrmTextSearchDialog>([](TfrmTextSearchDialog* d) {
        d->SetSearchText(u"name"_s);
        d->OKButton()->click();
    });
    a->ShowFind();
    EXPECT_EQ(first.selectedText(), u"name"_s);
    // Nothing was searched through b so far. Its two commands are enabled by the text that the
    // search in the first memo left in the shared search object.
    EXPECT_TRUE(b->CanFindNext());
    EXPECT_TRUE(b->CanFindPrev());
    // The only match in the second memo covers positions 7 to 11. Starting at 0 puts it ahead of
    // the caret, and once it is selected there is nothing before position 7 for FindPrev to reach.
    second.SendScintilla(QsciScintilla::SCI_GOTOPOS, 0);
    b->FindNext();
    EXPECT_EQ(second.selectedText(), u"name"_s);
    b->FindPrev();   // nothing before it: the message, the selection collapsed
    EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
    EXPECT_TRUE(second.selectedText().isEmpty());
}

TEST_F(FindTargetTest, ReplaceOnAMemoBindsTheConfirmationAndShowsTheReplaceDialog)
{
    TZelSynMemo memo;
    memo.setText(u"a = 1; a = 2"_s);
    const auto target = GetFindTarget(&memo);
    bool replaceDialog = false;
    ZelTest::WhenShown<TfrmTextSearchDialog>([&](TfrmTextSearchDialog* d) {
        // The replace dialog is caught by a handler for the plain search dialog, so it derives
        // from it. The check by class name tells the two apart without needing the derived type
        // here.
        replaceDialog = d->inherits("TfrmTextReplaceDialog");
        d->CancelButton()->click();
    });
    target->ShowReplace();
    EXPECT_TRUE(replaceDialog);
    // The confirmation handler is bound to the memo by ShowReplace itself, so it is there even
    // though the dialog was cancelled.
    EXPECT_TRUE(bool(EditorReplaceTextEvent(&memo)));
}

TEST_F(FindTargetTest, ARichTextEditSearchesThroughTheFindDialog)
{
    QTextEdit edit;
    // The words start at 0 (alpha), 6 (beta), 11 (alphabet) and 20 (beta). The positions expected
    // below come from this text.
    edit.setPlainText(u"alpha beta alphabet beta"_s);
    edit.resize(400, 200);
    edit.show();
    QTextCursor cursor = edit.textCursor();
    // Selects the first beta, from 6 to 10, as the state in which the user opens the dialog.
    cursor.setPosition(6);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
    const auto target = GetFindTarget(&edit);
    EXPECT_FALSE(target->SearchesBeforeData());
    EXPECT_FALSE(target->CanFindNext());
    EXPECT_FALSE(target->CanFindPrev());
    EXPECT_FALSE(target->CanReplace());
    target->ShowFind();
    TFindDialog& dialog = RichEditFindDialog();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(edit.textCursor().selectionStart(), edit.textCursor().selectionEnd());   // collapsed to its start
    EXPECT_EQ(edit.textCursor().position(), 6);
    dialog.SetFindText(u"beta"_s);
    EXPECT_TRUE(target->CanFindNext());
    dialog.Find();
    EXPECT_EQ(edit.textCursor().selectedText(), u"beta"_s);
    // The first beta is found because ShowFind collapsed the selection to 6. A search from its end
    // at 10 would have gone straight to the one at 20.
    EXPECT_EQ(edit.textCursor().selectionStart(), 6);
    // a dialog over the caret moves out of its way
    const QPoint caret = edit.viewport()->mapToGlobal(edit.cursorRect().topLeft());
    // Puts the dialog's corner just above and left of the caret, so that the dialog covers the
    // text where the next match appears.
    dialog.move(caret - QPoint(10, 10));
    dialog.Find();
    EXPECT_EQ(edit.textCursor().selectionStart(), 20);
    const QRect newCaret(edit.viewport()->mapToGlobal(edit.cursorRect().topLeft()), QSize(2, 20));
    EXPECT_FALSE(newCaret.intersects(dialog.frameGeometry()));
    EXPECT_EQ(dialog.frameGeometry().top(), newCaret.top() + 40);   // the caret in the screen's upper half
    dialog.grab().save(ZelTest::ScreenshotPath(u"RichEditFindDialog"_s));
    // a miss leaves the selection and says so
    dialog.Find();
    EXPECT_EQ(FMessages, QStringList {u"Text not found"_s});
    EXPECT_EQ(edit.textCursor().selectionStart(), 20);
    // upwards from the selection
    dialog.SetDown(false);
    dialog.SetFindText(u"alpha"_s);
    dialog.Find();
    // Going up from 20, the nearest alpha is the start of alphabet at 11, not the separate word at
    // 0. The search matches parts of words.
    EXPECT_EQ(edit.textCursor().selectionStart(), 11);
    EXPECT_EQ(dialog.Edit(), &edit);
    // Find next reopens the dialog with the selection collapsed; Find previous does nothing
    target->FindNext();
    EXPECT_TRUE(dialog.FindNextFlag());
    EXPECT_EQ(edit.textCursor().position(), 11);
    EXPECT_FALSE(edit.textCursor().hasSelection());
    target->FindPrev();
    EXPECT_EQ(edit.textCursor().position(), 11);
}
