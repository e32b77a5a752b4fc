/*
 * Checks the report page settings dialog by filling in its controls and reading back the page it
 * was given. The fixture owns the report, the page and a temporary ini file; the designer's unit
 * comes from that file, so a test writes it before it shows the dialog. The page itself is kept in
 * millimetres, while the edits show centimetres or inches. Pressing OK converts the edits back and
 * writes the page, whereas a refused number or Cancel leaves the page as it was.
 */
#include "Zel.Printing.PageSettings.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.RadioButton.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PageSettingsDialog : public ZelTest::TWithMainForm
{
protected:
    void SetUp() override
    {
        // The base class is set up first. The ini file then points into the fixture's own
        // temporary folder, so a unit written by one test cannot reach another.
        TWithMainForm::SetUp();
        Report.IniFile = Dir.filePath(u"korvane.ini"_s);
    }
    void SetUnits(int units)
    {
        ZelTest::WriteFile(Report.IniFile, "[Form5.TfrxDesignerForm]\nUnits=" + QByteArray::number(units) + "\n");
    }
    // The dialog shown for Page (not modal: its fields fill when it shows).
    std::unique_ptr<TfrxPageSettingsForm> Show()
    {
        // The dialog gets the addresses of the fixture's Page and Report, so it must not outlive
        // the fixture. Both are handed over before show(), because showing fills the fields from
        // them.
        auto dialog = std::make_unique<TfrxPageSettingsForm>();
        dialog->SetPage(&Page);
        dialog->SetReport(&Report);
        dialog->show();
        QApplication::processEvents();
        return dialog;
    }
    QTemporaryDir Dir;
    TfrxReport Report;
    TfrxReportPage Page;
};

} // namespace

TEST_F(PageSettingsDialog, ShowsThePageInTheDesignersUnit)
{
    // The page is an A4 sheet with 10 mm margins: 210 / 25.4 gives 8.27 inches and 10 / 25.4 gives
    // 0.39. Unit 3 has no display of its own here and shows centimetres like unit 0.
    const struct { int units; QString width, height, unit, margin; } cases[] = {
        {0, u"21"_s, QLocale().toString(29.7, 'f', 2), u"cm"_s, u"1"_s},
        {1, QLocale().toString(8.27, 'f', 2), QLocale().toString(11.69, 'f', 2), u"in"_s,
         QLocale().toString(0.39, 'f', 2)},
        {3, u"21"_s, QLocale().toString(29.7, 'f', 2), u"cm"_s, u"1"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        SetUnits(c.units);
        auto d = Show();
        EXPECT_EQ(d->FWidthEdit->text(), c.width);
        EXPECT_EQ(d->FHeightEdit->text(), c.height);
        EXPECT_EQ(d->FMarginLeftEdit->text(), c.margin);
        for (TZelLabel* unit : {d->FWidthUnitLabel, d->FBottomUnitLabel, d->FLeftUnitLabel})
            EXPECT_EQ(unit->text(), c.unit);
        EXPECT_TRUE(d->FPortraitRadioButton->isChecked());
        // The position of A4 depends on the printer's paper list, so it is looked up instead of
        // written as a number.
        EXPECT_EQ(d->FSizeComboBox->currentIndex(), frxPrinters().Printer()->PaperIndex(DMPAPER_A4));
        EXPECT_TRUE(d->FPortraitImage->isVisibleTo(d.get()));
        EXPECT_FALSE(d->FLandscapeImage->isVisibleTo(d.get()));
    }
}

TEST_F(PageSettingsDialog, NumbersReadWithEitherSeparator)
{
    // Blanks are dropped even between digits, so " 1 2 " reads as 12, and a comma counts as a
    // point, so "1,5e3" reads as 1500. A second separator or an empty text is refused.
    const struct { QString text; bool reads; double value; } cases[] = {
        {u"10,5"_s, true, 10.5}, {u"10.5"_s, true, 10.5}, {u" 1 2 "_s, true, 12}, {u"0"_s, true, 0},
        {u"1.2.3"_s, false, 0}, {u""_s, false, 0}, {u"abc"_s, false, 0}, {u"1,5e3"_s, true, 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        double v = -1;
        EXPECT_EQ(TfrxPageSettingsForm::ReadNumber(c.text, v), c.reads);
        if (c.reads)
            EXPECT_DOUBLE_EQ(v, c.value);
    }
    EXPECT_EQ(TfrxPageSettingsForm::ShowNumber(21), u"21"_s);
    EXPECT_EQ(TfrxPageSettingsForm::ShowNumber(-3), u"-3"_s);
}

TEST_F(PageSettingsDialog, OKWritesThePageInMillimetres)
{
    auto d = Show();
    // Entry 0 is the custom size, for which the typed width and height count. Its result is
    // DMPAPER_USER with 10.5 cm stored as 105 mm.
    d->FSizeComboBox->setCurrentIndex(0);
    d->FWidthEdit->setText(u"10,5"_s);
    d->FHeightEdit->setText(u"20.25"_s);
    d->FMarginLeftEdit->setText(u"1,5"_s);
    d->FMarginRightEdit->setText(u"2"_s);
    d->FMarginTopEdit->setText(u"0.5"_s);
    d->FMarginBottomEdit->setText(u"3"_s);
    d->FOKButton->click();
    EXPECT_EQ(d->ModalResult(), mrOk);
    EXPECT_DOUBLE_EQ(Page.PaperWidth, 105);
    EXPECT_DOUBLE_EQ(Page.PaperHeight, 202.5);
    EXPECT_EQ(Page.PaperSize, DMPAPER_USER);
    EXPECT_DOUBLE_EQ(Page.LeftMargin, 15);
    EXPECT_DOUBLE_EQ(Page.RightMargin, 20);
    EXPECT_DOUBLE_EQ(Page.TopMargin, 5);
    EXPECT_DOUBLE_EQ(Page.BottomMargin, 30);
}

TEST_F(PageSettingsDialog, AnUnreadableNumberKeepsTheDialogOpenAndThePageAsItWas)
{
    QString message;
    // The replacement handler answers at once where a real message box would wait for the user.
    // The former handler is kept, because this one refers to a local variable and has to be taken
    // out before the test returns.
    const TMessageDlgProc before = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            message = msg;
            return int(mrOk);
        });
    const TfrxReportPage original = Page;
    auto d = Show();
    d->FLandscapeRadioButton->setChecked(true);
    d->FWidthEdit->setText(u"30"_s);
    // The width before it reads well and the top margin does not, so the page stays untouched only
    // if the numbers are read before anything is written.
    d->FMarginTopEdit->setText(u"one"_s);
    d->FOKButton->click();
    SetMessageDlgProc(before);
    EXPECT_EQ(message, u"Invalid number!"_s);
    EXPECT_EQ(d->ModalResult(), 0);
    EXPECT_EQ(QApplication::focusWidget(), d->FMarginTopEdit);
    EXPECT_TRUE(Page == original);   // orientation and paper were not written half way
    d->FCancelButton->click();
    EXPECT_EQ(d->ModalResult(), mrCancel);
    EXPECT_TRUE(Page == original);
}

TEST_F(PageSettingsDialog, TypingASizeSelectsCustomAndOrientationTurnsIt)
{
    auto d = Show();
    // Real key presses are sent here, as a user's typing is what switches the size box to Custom.
    QTest::keyClicks(d->FWidthEdit, u"0"_s);
    EXPECT_EQ(d->FSizeComboBox->currentIndex(), 0);
    EXPECT_EQ(d->FSizeComboBox->currentText(), u"Custom"_s);
    d->FWidthEdit->setText(u"10"_s);
    d->FHeightEdit->setText(u"25"_s);
    // a user-defined size exchanges width and height when the orientation changes
    d->FLandscapeRadioButton->setChecked(true);
    EXPECT_EQ(d->FWidthEdit->text(), u"25"_s);
    EXPECT_EQ(d->FHeightEdit->text(), u"10"_s);
    EXPECT_TRUE(d->FLandscapeImage->isVisibleTo(d.get()));
    EXPECT_FALSE(d->FPortraitImage->isVisibleTo(d.get()));
    // a standard size fills in its dimensions for the orientation
    const int a5 = frxPrinters().Printer()->PaperIndex(11);
    // Entry 0 is Custom, so a paper the printer knows has an index above 0.
    ASSERT_GT(a5, 0);
    d->FSizeComboBox->setCurrentIndex(a5);
    // Landscape is still chosen from the step before, so the long side, 21 cm, is the width and
    // 14.8 cm the height.
    EXPECT_EQ(d->FWidthEdit->text(), u"21"_s);
    EXPECT_EQ(d->FHeightEdit->text(), QLocale().toString(14.8, 'f', 2));
}

TEST_F(PageSettingsDialog, APaperThePrinterDoesNotKnowOpensAsCustom)
{
    Page.PaperSize = 4242;
    auto d = Show();
    EXPECT_EQ(d->FSizeComboBox->currentIndex(), 0);
    // An unknown paper number loses its name in the list but not its dimensions: the page's own
    // 210 mm is still shown.
    EXPECT_EQ(d->FWidthEdit->text(), u"21"_s);
}

TEST_F(PageSettingsDialog, HideOtherShortensTheDialogAndNeverRebuilds)
{
    auto d = Show();
    const int full = d->height();
    EXPECT_FALSE(d->NeedRebuild());
    d->FApplyToAllRadioButton->setChecked(true);
    EXPECT_TRUE(d->NeedRebuild());
    d->grab().save(ZelTest::ScreenshotPath(u"PageSettings"_s));
    d->FApplyToCurrentRadioButton->setChecked(true);
    d->HideOther();
    // Hiding the group takes away its height and the one gap that set it apart from its neighbour.
    EXPECT_EQ(d->height(), full - d->FOtherGroupBox->height() - UxGuide()->GetSpacingRelatedControlsVert());
    EXPECT_FALSE(d->FOtherGroupBox->isVisibleTo(d.get()));
    EXPECT_FALSE(d->NeedRebuild());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below the group before the gap is counted.
    EXPECT_EQ(d->FOKButton->y(), d->FMarginsGroupBox->geometry().bottom() + 1
                                     + UxGuide()->GetSpacingUnrelatedControlsVert());
    d->grab().save(ZelTest::ScreenshotPath(u"PageSettingsWithoutOther"_s));
}
