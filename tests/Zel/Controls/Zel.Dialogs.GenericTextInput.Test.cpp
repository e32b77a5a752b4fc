// The text prompt driven offscreen from a timer inside its modal loop.
#include "Zel.Dialogs.GenericTextInput.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ZelTest::WhenShown;

namespace {

// The layout metrics measure the main form's font.
class GenericTextInputTest : public ::testing::Test
{
protected:
    // The guide is given a pointer to the fixture's own widget, so TearDown has to clear it before
    // that widget is destroyed.
    void SetUp() override { UxGuide()->SetMainForm(&MainForm); }
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }
    QWidget MainForm;
};

} // namespace

// An empty list of choices makes the prompt an edit box. Return accepts the text and writes it to
// the caller's variable; Escape must leave that variable as it was.
TEST_F(GenericTextInputTest, AnEditBoxReturnsTheTypedTextOnOKAndLeavesTheValueOnCancel)
{
    QString seen;
    WhenShown<TfrmGenericTextInput>([&](TfrmGenericTextInput* form) {
        // Caption, prompt and preset value are joined into one string, which is compared after the
        // modal call has returned.
        seen = form->windowTitle() + u'|' + form->lblPrompt->text() + u'|' + form->edValue->text();
        EXPECT_EQ(form->cbValues, nullptr);
        EXPECT_EQ(form->focusWidget(), form->edValue);   // the window's focus widget: activation may come later
        form->grab().save(ZelTest::ScreenshotPath(u"GenericTextInput"_s));
        form->edValue->setText(u"before import"_s);
        QTest::keyClick(form->edValue, Qt::Key_Return);
    });
    QString value = u"sp1"_s;
    ASSERT_TRUE(GenericTextInput(u"Savepoint"_s, u"Savepoint name"_s, {}, value));
    EXPECT_EQ(seen, u"Savepoint|Savepoint name|sp1"_s);
    EXPECT_EQ(value, u"before import"_s);

    WhenShown<TfrmGenericTextInput>([](TfrmGenericTextInput* form) {
        // The field is changed before Escape, so an unchanged variable proves that the text was
        // dropped and not merely equal.
        form->edValue->setText(u"other"_s);
        QTest::keyClick(form->edValue, Qt::Key_Escape);
    });
    EXPECT_FALSE(GenericTextInput(u"Savepoint"_s, u"Savepoint name"_s, {}, value));
    EXPECT_EQ(value, u"before import"_s);
}

// A filled list makes the prompt a combo box in place of the edit box, so exactly one of the two
// controls exists.
TEST_F(GenericTextInputTest, AListOffersOnlyItsEntriesWithTheValuePreselected)
{
    const QStringList names{u"first"_s, u"second point"_s, u"third"_s};
    QString items;
    WhenShown<TfrmGenericTextInput>([&](TfrmGenericTextInput* form) {
        ASSERT_NE(form->cbValues, nullptr);
        EXPECT_EQ(form->edValue, nullptr);
        EXPECT_FALSE(form->cbValues->isEditable());   // no free text
        items = form->cbValues->Items().join(u',') + u'|' + form->cbValues->currentText();
        form->grab().save(ZelTest::ScreenshotPath(u"GenericTextInputList"_s));
        // Index 2 is "third", which differs from the preselected "second point", so the result
        // must come from the choice made here.
        form->cbValues->setCurrentIndex(2);
        form->btnOK->click();
    });
    QString value = u"second point"_s;
    ASSERT_TRUE(GenericTextInput(u"Savepoint"_s, u"Savepoint name"_s, names, value));
    EXPECT_EQ(items, u"first,second point,third|second point"_s);
    EXPECT_EQ(value, u"third"_s);

    // A value that is not in the list opens with no choice and gives an empty text.
    WhenShown<TfrmGenericTextInput>([](TfrmGenericTextInput* form) {
        EXPECT_EQ(form->cbValues->currentIndex(), -1);
        form->btnOK->click();
    });
    value = u"gone"_s;
    ASSERT_TRUE(GenericTextInput(u"Savepoint"_s, u"Savepoint name"_s, names, value));
    EXPECT_EQ(value, QString());
}

TEST_F(GenericTextInputTest, TheFormIsFiftyBaseUnitsWideAsHighAsItsPanelsWithTheButtonsAtTheRightEdge)
{
    TfrmGenericTextInput form;
    // The form is built directly, without the GenericTextInput function, so the prompt text is set
    // by hand below.
    form.CreateControls({}, u"x"_s);
    form.lblPrompt->setText(u"Savepoint name"_s);
    form.show();
    const auto guide = UxGuide();
    EXPECT_GE(form.width(), 50 * guide->GetHorzBaseUnits());
    // The height is one text box, one button row, the gap between them and the margin at top and
    // bottom, with nothing left over.
    EXPECT_EQ(form.height(), guide->GetTextBoxHeight() + guide->GetCommandButtonHeight()
                                 + guide->GetSpacingUnrelatedControlsVert() + 2 * guide->GetSpacingDialogBoxMarginVert());
    // Lets pending layout events run before positions are read.
    QApplication::processEvents();
    // The point at the button's full width is its right edge. On a form 400 wide with a margin of
    // 11 it would have to lie at 389.
    const QPoint cancelRight = form.btnCancel->mapTo(&form, QPoint(form.btnCancel->width(), 0));
    EXPECT_EQ(cancelRight.x(), form.width() - guide->GetSpacingDialogBoxMarginHorz());
    EXPECT_LT(form.btnOK->mapTo(&form, QPoint()).x(), form.btnCancel->mapTo(&form, QPoint()).x());
    EXPECT_GE(form.btnOK->width(), guide->GetCommandButtonWidth());
    // The prompt is not cut off.
    EXPECT_GE(form.lblPrompt->width(), form.lblPrompt->sizeHint().width());
}
