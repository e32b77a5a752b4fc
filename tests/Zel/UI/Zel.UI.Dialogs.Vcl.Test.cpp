/*
 * Runs the option dialog as a user would, by key, click or close box, and checks the index it
 * returns; then measures its layout. The modal cases go through GetOption, with the user's action
 * queued beforehand, while the layout cases show the form directly and let the event loop settle
 * before measuring. Expected sizes are worked out from the buttons and the spacing guide, so they
 * hold for whatever font is in use. The guide needs a main form, which the fixture lends it for
 * each test.
 */
#include "Zel.UI.Dialogs.Vcl.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList kOptions {u"Apply"_s, u"Do not apply"_s, u"Cancel"_s};
const QString kPrompt = u"The table \"orders\" has changes that were not applied."_s;

// Keys go to the widget with the focus, as they would from a real keyboard, or to the form when
// nothing has it.
QWidget* KeyTarget(QWidget* form)
{
    return form->focusWidget() ? form->focusWidget() : form;
}

// The layout metrics measure the main form's font: the program's main window.
class OptionDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { UxGuide()->SetMainForm(&MainForm); }
    // The guide must let go of the form before the fixture, and MainForm with it, is destroyed.
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }
    QWidget MainForm;
};

// Sum of the button widths alone; margins and gaps are added by the caller.
int RowWidth(const TfrmOptionDialog& form)
{
    int width = 0;
    for (const TZelButton* b : form.Buttons())
        width += b->width();
    return width;
}

TEST_F(OptionDialogTest, EnterEscapeClickAndCloseBoxGiveTheirIndexes)
{
    struct TCase
    {
        const char* Name;
        int Default, Cancel;
        std::function<void(TfrmOptionDialog*)> Act;
        int Expected;
    };
    // Indexes count from 0 in the order of kOptions. When default and cancel are the same button,
    // Enter and Escape both give it. A cancel index of 7 fits none of the three buttons: Escape
    // then does nothing, but closing the dialog still returns the 7 it was given.
    const TCase cases[] = {
        {"Enter", 0, 2, [](TfrmOptionDialog* f) { QTest::keyClick(KeyTarget(f), Qt::Key_Return); }, 0},
        {"Escape", 0, 2, [](TfrmOptionDialog* f) { QTest::keyClick(KeyTarget(f), Qt::Key_Escape); }, 2},
        {"ClickMiddle", 0, 2, [](TfrmOptionDialog* f) { f->Buttons()[1]->click(); }, 1},
        {"CloseBox", 0, 2, [](TfrmOptionDialog* f) { f->close(); }, 2},
        {"EnterWhenDefaultIsCancel", 1, 1, [](TfrmOptionDialog* f) { QTest::keyClick(KeyTarget(f), Qt::Key_Return); }, 1},
        {"EscapeWhenDefaultIsCancel", 1, 1, [](TfrmOptionDialog* f) { QTest::keyClick(KeyTarget(f), Qt::Key_Escape); }, 1},
        {"InvalidCancelClosed", 0, 7, [](TfrmOptionDialog* f) {
             QTest::keyClick(KeyTarget(f), Qt::Key_Escape);   // no cancel button: nothing
             EXPECT_TRUE(f->isVisible());
             f->close();
         }, 7},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Has to be set up before GetOption, which does not return until the dialog has been
        // answered.
        ZelTest::WhenShown<TfrmOptionDialog>(c.Act);
        EXPECT_EQ(OptionDialog()->GetOption(u"Pending changes"_s, kPrompt, kOptions, c.Default, c.Cancel), c.Expected);
    }
}

TEST_F(OptionDialogTest, ButtonsStandInOptionOrderAndTheWidthIsTheRow)
{
    TfrmOptionDialog form(nullptr, u"Pending changes"_s, kPrompt, kOptions, 0, 2);
    form.show();
    // Lets pending show and layout events run; positions and widths read earlier might not be
    // final.
    QCoreApplication::processEvents();
    ASSERT_EQ(form.Buttons().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.Buttons()[i]->text(), kOptions[i]);
        if (i > 0) {
            EXPECT_GT(form.Buttons()[i]->x(), form.Buttons()[i - 1]->geometry().right());
        }
        EXPECT_GE(form.Buttons()[i]->width(), form.Buttons()[i]->GetOptimalWidth());
    }
    const auto guide = UxGuide();
    // Three buttons in a row have two gaps between them, plus one margin at either side.
    const int expected = RowWidth(form) + 2 * guide->GetSpacingDialogBoxMarginHorz()
                         + 2 * guide->GetSpacingBetweenButtonsHorz();
    EXPECT_EQ(form.width(), expected);
    EXPECT_EQ(form.Buttons()[0]->x(), guide->GetSpacingDialogBoxMarginHorz());
    form.grab().save(ZelTest::ScreenshotPath(u"OptionDialog"_s));

    // a long prompt wraps and leaves the width alone
    TfrmOptionDialog wordy(nullptr, u"Pending changes"_s, kPrompt.repeated(6), kOptions, 0, 2);
    wordy.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(wordy.width(), RowWidth(wordy) + 2 * guide->GetSpacingDialogBoxMarginHorz()
                                 + 2 * guide->GetSpacingBetweenButtonsHorz());
    EXPECT_GE(wordy.PromptLabel()->height(), wordy.PromptLabel()->heightForWidth(wordy.width()));   // nothing cut off
    wordy.grab().save(ZelTest::ScreenshotPath(u"OptionDialogLongPrompt"_s));
}

TEST_F(OptionDialogTest, SingleOptionGetsBothMargins)
{
    TfrmOptionDialog form(nullptr, u"Done"_s, u"The export has finished."_s, {u"Close"_s}, 0, 0);
    form.show();
    QCoreApplication::processEvents();
    const int margin = UxGuide()->GetSpacingDialogBoxMarginHorz();
    TZelButton* only = form.Buttons()[0];
    EXPECT_EQ(only->x(), margin);
    // QRect::right() is x + width - 1, hence the extra 1. With a form 100 wide and a button at x
    // 10, 80 wide, right() is 89 and 100 - 89 - 1 = 10 pixels stay free.
    EXPECT_EQ(form.width() - only->geometry().right() - 1, margin);
}

} // namespace
