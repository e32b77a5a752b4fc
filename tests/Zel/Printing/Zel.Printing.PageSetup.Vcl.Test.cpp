// The editor page set-up dialog over a real engine: units converting the
// shown values, header and footer items into the three edits and back,
// the toolbar acting on the focused edit's line, and OK refusing a number
// that does not read.
#include "Zel.Printing.PageSetup.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.PageControl.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.RichEdit.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Print is the engine whose settings a dialog is filled from. GetValues can write into it or into
// a second engine, which lets a test compare what came out with what went in.
class EditorPageSetup : public ZelTest::TWithMainForm
{
protected:
    // The dialog shown (not modal) over Print.
    std::unique_ptr<TPageSetupDlg> Show()
    {
        // SetValues runs before show(), so the controls are filled when the window appears; the
        // event loop is then turned once to settle focus and layout.
        auto dialog = std::make_unique<TPageSetupDlg>();
        dialog->SetValues(Print);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
    void Choose(TPageSetupDlg& d, int unit)
    {
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user. The signal is emitted by hand so that the dialog converts its values.
        d.FUnitsComboBox->setCurrentIndex(unit);
        emit d.FUnitsComboBox->activated(unit);
    }
    QStringList Shown(TPageSetupDlg& d)
    {
        // The texts come in the order of MarginEdits, which matches the mv constants, so a test
        // can index the list with mvLeft or mvTop.
        QStringList texts;
        for (TZelEdit* e : d.MarginEdits())
            texts << e->text();
        return texts;
    }
    static QStringList EditLines(TZelRichEdit* e) { return e->toPlainText().split(u'\n'); }
    TZelEditorPrinter Print;
};

QString Number(double v)
{
    QLocale l;
    // Without this option 1000 could be written with a group separator, depending on the locale,
    // and would not equal the text in an edit.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(v, 'g', 15);
}

} // namespace

TEST_F(EditorPageSetup, UnitsConvertTheTenShownValuesAndBack)
{
    // The unit is set before the values because SetValue takes its number in the current unit: 2
    // means 2 cm here, and the gutter of 0.5 comes out as 5 mm at the end.
    Print.Margins.UnitSystem = usCM;
    Print.Margins.SetValue(mvLeft, 2);
    Print.Margins.SetValue(mvGutter, 0.5);
    Print.Margins.SetValue(mvTop, 2.54);
    auto d = Show();
    EXPECT_EQ(d->FUnitsComboBox->currentText(), u"cm"_s);
    const QStringList cm = Shown(*d);
    EXPECT_EQ(cm.value(mvLeft), Number(2));
    // Right and the internal margin were not set above, so these are the engine's defaults, 15 mm
    // and 0.5 mm, shown in centimetres.
    EXPECT_EQ(cm.value(mvRight), Number(1.5));
    EXPECT_EQ(cm.value(mvHFInternalMargin), Number(0.05));
    Choose(*d, usInch);
    const QStringList inches = Shown(*d);
    // The loop below indexes ten texts, so a shorter list has to stop the test here.
    ASSERT_EQ(inches.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(QLocale().toDouble(inches[i]), QLocale().toDouble(cm[i]) / 2.54, 1e-9) << i;
    Choose(*d, usCM);
    // The way back is compared with a tolerance, since dividing and multiplying by 2.54 need not
    // give the identical double.
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(QLocale().toDouble(Shown(*d)[i]), QLocale().toDouble(cm[i]), 1e-9) << i;
    Choose(*d, muThousandthsOfInches);
    // The top margin was set to 2.54 cm, which is one inch or 1000 thousandths.
    EXPECT_EQ(d->FTopEdit->text(), u"1000"_s) << "an inch in thousandths";
    d->FLeftEdit->setText(Number(1000));
    // a margin of one inch reads as 1000 thousandths and is stored as 25.4 mm
    d->GetValues(Print);
    EXPECT_EQ(Print.Margins.UnitSystem, muThousandthsOfInches);
    EXPECT_NEAR(Print.Margins.MM(mvLeft), 25.4, 1e-9);
    EXPECT_NEAR(Print.Margins.MM(mvGutter), 5, 1e-9);
}

TEST_F(EditorPageSetup, HeaderItemsFillTheirEditsAndComeBackUnchanged)
{
    QFont big(u"DejaVu Serif"_s, 14);
    QFont small(u"DejaVu Sans"_s, 6);
    Print.Header.Clear();
    Print.Header.Add(u"left one"_s, &big, hfaLeft, 1);
    // A null font stands for the header's default font. The expected table below therefore takes
    // the family and size of this item from DefaultFont.
    Print.Header.Add(u"right one"_s, nullptr, hfaRight, 1);
    Print.Header.Add(u"left two"_s, &small, hfaLeft, 2);
    Print.Footer.Clear();
    Print.Footer.Add(u"top"_s, nullptr, hfaCenter, 1);
    Print.Footer.Add(QString(), nullptr, hfaCenter, 2);
    Print.Footer.Add(u"bottom"_s, nullptr, hfaCenter, 3);
    Print.Footer.FrameTypes = ftBox | ftShaded;
    Print.Footer.MirrorPosition = true;
    Print.LineNumbers = true;
    Print.Wrap = false;
    auto d = Show();
    EXPECT_EQ(EditLines(d->FHeader.Edits[0]), (QStringList{u"left one"_s, u"left two"_s}));
    EXPECT_TRUE(d->FHeader.Edits[1]->toPlainText().isEmpty());
    EXPECT_EQ(EditLines(d->FHeader.Edits[2]), (QStringList{u"right one"_s}));
    EXPECT_TRUE(d->FFooter.BoxCheckBox->isChecked());
    EXPECT_TRUE(d->FFooter.ShadowCheckBox->isChecked());
    EXPECT_FALSE(d->FFooter.LineCheckBox->isChecked());
    EXPECT_TRUE(d->FLineNumbersCheckBox->isChecked());
    EXPECT_FALSE(d->FWrapCheckBox->isChecked());

    TZelEditorPrinter back;
    d->GetValues(back);
    ASSERT_EQ(back.Header.Items.size(), 3);
    // Items come back edit by edit, left before right, and by line within an edit. "left two" was
    // added last but is second here, ahead of "right one".
    const struct { QString text; THeaderFooterAlignment align; int line; QString family; double size; } expected[] = {
        {u"left one"_s, hfaLeft, 1, u"DejaVu Serif"_s, 14},
        {u"left two"_s, hfaLeft, 2, u"DejaVu Sans"_s, 6},
        {u"right one"_s, hfaRight, 1, Print.Header.DefaultFont.family(), Print.Header.DefaultFont.pointSizeF()}};
    for (int i = 0; i < 3; ++i) {
        const THeaderFooterItem& item = back.Header.Items[i];
        EXPECT_EQ(item.Text, expected[i].text);
        EXPECT_EQ(item.Alignment, expected[i].align) << i;
        EXPECT_EQ(item.LineNumber, expected[i].line) << i;
        EXPECT_EQ(item.Font.family(), expected[i].family) << i;
        EXPECT_DOUBLE_EQ(item.Font.pointSizeF(), expected[i].size) << i;
    }
    // the empty middle line of the footer stays a line of its own
    ASSERT_EQ(back.Footer.Items.size(), 3);
    EXPECT_EQ(back.Footer.Items[1].Text, QString());
    EXPECT_EQ(back.Footer.Items[2].LineNumber, 3);
    EXPECT_EQ(back.Footer.FrameTypes, ftBox | ftShaded);
    EXPECT_TRUE(back.Footer.MirrorPosition);
    EXPECT_TRUE(back.LineNumbers);
    EXPECT_FALSE(back.Wrap);

    d->grab().save(ZelTest::ScreenshotPath(u"EditorPageSetup"_s));
    d->FPageControl->SetActivePage(d->FHeaderFooterTab);
    QApplication::processEvents();
    d->grab().save(ZelTest::ScreenshotPath(u"EditorPageSetupHeaderFooter"_s));
}

TEST_F(EditorPageSetup, TheToolbarWorksOnlyInAFocusedEditAndOnTheCaretsLine)
{
    Print.Header.Clear();
    Print.Header.Add(u"first"_s, nullptr, hfaLeft, 1);
    Print.Header.Add(u"second line"_s, nullptr, hfaLeft, 2);
    auto d = Show();
    // An edit gets the keyboard focus only in an active window, and only when its tab is showing,
    // so both are arranged before setFocus.
    d->activateWindow();
    d->FPageControl->SetActivePage(d->FHeaderFooterTab);
    QApplication::processEvents();
    for (QAction* a : d->ToolbarActions())
        EXPECT_FALSE(a->isEnabled()) << a->toolTip().toStdString();
    TZelRichEdit* left = d->FHeader.Edits[0];
    left->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(left->hasFocus());
    for (QAction* a : d->ToolbarActions())
        EXPECT_TRUE(a->isEnabled()) << a->toolTip().toStdString();
    EXPECT_EQ(d->Editor(), left);

    // the caret in the middle of "second": the macro goes in there
    QTextCursor c = left->textCursor();
    c.setPosition(left->document()->findBlockByNumber(1).position() + 3);
    left->setTextCursor(c);
    EXPECT_EQ(d->CharPos(), QPoint(3, 1));
    d->FPageNumAction->trigger();
    EXPECT_EQ(EditLines(left), (QStringList{u"first"_s, u"sec$PAGENUM$ond line"_s}));
    // Nothing is selected, so the format applies to the caret's whole line. The two items read
    // back by GetValues show that the other line is left alone.
    d->FBoldAction->trigger();
    TZelEditorPrinter back;
    d->GetValues(back);
    ASSERT_EQ(back.Header.Items.size(), 2);
    EXPECT_FALSE(back.Header.Items[0].Font.bold()) << "line 1 keeps its font";
    EXPECT_TRUE(back.Header.Items[1].Font.bold()) << "the whole of line 2 is bold";
    d->FItalicAction->trigger();
    d->FUnderlineAction->trigger();
    // Italic and underline were added one after the other, and bold is still there: each button
    // changes its own attribute and keeps the rest.
    d->GetValues(back);
    EXPECT_TRUE(back.Header.Items[1].Font.bold() && back.Header.Items[1].Font.italic()
                && back.Header.Items[1].Font.underline());
    EXPECT_FALSE(back.Header.Items[0].Font.italic());
    // The hook takes the place of the font dialog, which would wait for a user; returning true
    // means the font was accepted. It is static, so it is cleared after use or it would act in
    // later tests.
    TPageSetupDlg::FontDialogHook = [](QFont& f) {
        f = QFont(u"DejaVu Serif"_s, 20);
        return true;
    };
    d->FFontAction->trigger();
    TPageSetupDlg::FontDialogHook = nullptr;
    d->GetValues(back);
    EXPECT_EQ(back.Header.Items[1].Font.family(), u"DejaVu Serif"_s);
    EXPECT_EQ(back.Header.Items[1].Font.pointSize(), 20);
    EXPECT_EQ(back.Header.Items[0].Font.pointSize(), Print.Header.DefaultFont.pointSize());

    // a colour button leaves the edits: the toolbar is off again
    TPageSetupDlg::ColorDialogHook = [](QColor& c) {
        c = QColor(10, 20, 30);
        return true;
    };
    // click() does not move the focus as a mouse click would, so the button is focused first.
    // Leaving the edit is what switches the toolbar off.
    d->FHeader.LineColorButton->setFocus();
    d->FHeader.LineColorButton->click();
    TPageSetupDlg::ColorDialogHook = nullptr;
    QApplication::processEvents();
    EXPECT_FALSE(d->FPageNumAction->isEnabled());
    d->GetValues(back);
    EXPECT_EQ(back.Header.LineColor, QColor(10, 20, 30));
}

TEST_F(EditorPageSetup, OKWithANumberThatDoesNotReadStaysOpenAtItsEdit)
{
    QStringList messages;
    const TMessageDlgProc saved = SetMessageDlgProc(
        [&](const QString& text, TMsgDlgType type, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            EXPECT_EQ(type, mtError);
            messages << text;
            return int(mrOk);
        });
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    Print.Margins.SetValue(mvTop, 30);
    bool confirmed = true;
    // The callback is set before ShowPageSetupDialog because that call does not return until the
    // dialog closes. The first OK in it is refused, and the second, after the number is corrected,
    // ends the dialog.
    OnPageSetupShown = [&](TPageSetupDlg* d) {
        d->FBottomEdit->setText(u"1,5"_s);   // a comma where the locale's separator is a point
        d->FLeftEdit->setText(u"12"_s);
        d->FLineNumbersCheckBox->setChecked(true);
        d->FOKButton->click();
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        // The dialog's own focusWidget() names the child that was given the focus, even if the
        // window is not the active one.
        EXPECT_EQ(d->focusWidget(), d->FBottomEdit);
        EXPECT_EQ(messages, (QStringList{u"Invalid number!"_s}));
        d->FBottomEdit->setText(u"1.5"_s);
        d->FOKButton->click();
    };
    confirmed = ShowPageSetupDialog(Print);
    EXPECT_TRUE(confirmed);
    EXPECT_DOUBLE_EQ(Print.Margins.MM(mvLeft), 12);
    EXPECT_DOUBLE_EQ(Print.Margins.MM(mvBottom), 1.5);
    // The engine works in millimetres here, and the top margin that nobody edited passes through
    // the dialog unchanged.
    EXPECT_DOUBLE_EQ(Print.Margins.MM(mvTop), 30);
    EXPECT_TRUE(Print.LineNumbers);

    // cancelled: the engine stays as it was
    OnPageSetupShown = [](TPageSetupDlg* d) {
        d->FLeftEdit->setText(u"99"_s);
        d->FHeader.Edits[0]->setPlainText(u"changed"_s);
        d->FCancelButton->click();
    };
    // The engine still holds 12 from the confirmed run, so neither the 99 nor the new header text
    // was written.
    EXPECT_FALSE(ShowPageSetupDialog(Print));
    EXPECT_DOUBLE_EQ(Print.Margins.MM(mvLeft), 12);
    OnPageSetupShown = nullptr;
    QLocale::setDefault(before);
    SetMessageDlgProc(saved);
}

TEST_F(EditorPageSetup, ThePictureFollowsItsProportionsAndTheBackground)
{
    // One more pixel than 400 by 300 makes a percentage fall on a whole pixel: one percent is 4
    // pixels across and 3 down, so the point (51, 40) is pixel (204, 120).
    const QSize size(401, 301);
    const QImage light = PageSetupPicture(size, QFont(u"DejaVu Sans"_s, 7), Qt::white, Qt::black);
    auto at = [&](const QImage& img, double px, double py) {
        return img.pixelColor(int(std::lround(400 * px / 100)), int(std::lround(300 * py / 100)));
    };
    EXPECT_EQ(at(light, 51, 40), QColor(255, 0, 0)) << "a gutter line in red on a light background";
    EXPECT_EQ(at(light, 61, 40), QColor(255, 0, 0));
    EXPECT_EQ(at(light, 24, 35), QColor(Qt::black)) << "a text area's outline";
    EXPECT_EQ(at(light, 40, 40), QColor(Qt::white)) << "inside the text area";
    // The gutter lines take their colour from the background's brightness, so the same point is
    // read again on a dark picture.
    const QImage dark = PageSetupPicture(size, QFont(u"DejaVu Sans"_s, 7), QColor(30, 30, 30), Qt::white);
    EXPECT_EQ(at(dark, 51, 40), QColor(255, 255, 0)) << "yellow on a dark background";
}
