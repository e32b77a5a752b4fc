/*
 * Drives the print dialog, the system printer setup and the preview's print command against a
 * private print server, then checks what they leave behind: widget state, the report's print
 * options, the selected printer, or the pages of the output. The fixture's report and the global
 * printer list are shared by the dialog and the checks, so a dialog's effects are read from them
 * after its OK or Cancel is clicked. The dialog itself is shown without blocking, so a test can
 * operate it line by line. Where a click or call opens a further dialog that blocks, the handler
 * answering it has to be registered first.
 */
#include "Zel.Printing.PrintDialog.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Edit.h"
#include "Zel.ImageComboBox.h"
#include "Zel.Labels.h"
#include "Zel.Printing.FastReports.Vcl.h"
#include "Zel.Printing.Preview.Vcl.h"
#include "Zel.Printing.PrivateCups.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.RadioButton.h"
#include "Zel.SpinEdit.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two queues on a private server: "Office" (A4, Letter, A5, duplex), the
// default, and "Letters" (Letter only); a report of six pages.
class PrintDialog : public ZelTest::TWithMainForm
{
protected:
    void SetUp() override
    {
        TWithMainForm::SetUp();
        // The server is a member and so already constructed here. If it reports an error the test
        // is skipped rather than failed, and its body does not run.
        if (!Cups.Error.isEmpty())
            GTEST_SKIP() << Cups.Error.toStdString();
        ASSERT_TRUE(Cups.AddQueue(u"Office"_s, u"OfficeDuplex.ppd"_s, u"Room 12, second floor"_s))
            << Cups.Error.toStdString();
        ASSERT_TRUE(Cups.AddQueue(u"Letters"_s, u"LetterOnly.ppd"_s, u"Mail room"_s)) << Cups.Error.toStdString();
        // The list is refreshed only after both queues exist, otherwise the lookup on the next
        // line could not find "Office". The index is looked up by name, so the order in which the
        // server lists the queues does not matter.
        frxPrinters().Refresh();
        frxPrinters().SetPrinterIndex(frxPrinters().Printers().indexOf(u"Office"_s));
        Report = ZelTest::NumberedReport(6);
        Report->PrintOptions.ShowDialog = true;
        ASSERT_TRUE(Report->PrepareReport());
    }
    // Uses show() and not a modal call, so control returns with the dialog open; pending events
    // are handled first so that it is ready to be operated. The duplex mode is handed over
    // separately because the dialog gives it back in ADuplexMode and not in the print options. The
    // caller owns the dialog, which keeps a plain pointer to the fixture's report.
    std::unique_ptr<TfrxPrintDialog> Show()
    {
        auto d = std::make_unique<TfrxPrintDialog>();
        d->AReport = Report.get();
        d->ADuplexMode = Report->PrintOptions.Duplex;
        d->show();
        QApplication::processEvents();
        return d;
    }
    static int IndexOf(TZelCustomComboBox* list, const QString& text) { return list->findText(text); }

    ZelTest::TPrivateCups Cups;
    std::unique_ptr<TfrxReport> Report;
};

} // namespace

TEST_F(PrintDialog, ListsThePrintersOfTheServerWithTheirPlaceAndPapers)
{
    // Checks Qt's own view first: exactly two names means that no printer of the host machine has
    // slipped in, which the counts below depend on.
    ASSERT_EQ(QPrinterInfo::availablePrinterNames().size(), 2);
    auto d = Show();
    EXPECT_EQ(d->windowTitle(), u"Print"_s);
    ASSERT_EQ(d->FPrintersComboBox->count(), 2);
    EXPECT_EQ(d->FPrintersComboBox->currentText(), u"Office"_s);
    EXPECT_FALSE(d->FPrintersComboBox->itemIcon(0).isNull());
    EXPECT_EQ(d->FWhereLabel->text(), u"Room 12, second floor"_s);
    QStringList sheets = d->FPageSizeComboBox->Items();
    EXPECT_EQ(sheets.first(), u"Default"_s);
    EXPECT_FALSE(sheets.contains(u"Custom"_s));
    EXPECT_TRUE(sheets.contains(QPageSize(QPageSize::A5).name()));
    EXPECT_FALSE(d->FPageSizeComboBox->isEnabled());   // print mode "Default"
    // isVisibleTo asks whether the image would show when the dialog does, so the result does not
    // depend on the state of the window on screen. The two images swap with the check box.
    EXPECT_TRUE(d->FCollateImage->isVisibleTo(d.get()));
    d->FCollateCheckBox->setChecked(false);
    EXPECT_FALSE(d->FCollateImage->isVisibleTo(d.get()));
    EXPECT_TRUE(d->FNonCollateImage->isVisibleTo(d.get()));
    d->FCollateCheckBox->setChecked(true);
    // These changes fill the screenshot and also give Cancel something to discard: Copies must
    // still be 1 although the field shows 2.
    d->FPrintModeComboBox->setCurrentIndex(3);
    d->FCopiesEdit->SetValue(2);
    d->grab().save(ZelTest::ScreenshotPath(u"PrintDialog"_s));
    d->FCancelButton->click();
    EXPECT_EQ(d->ModalResult(), mrCancel);
    EXPECT_EQ(Report->PrintOptions.Copies, 1);   // nothing written on Cancel
}

TEST_F(PrintDialog, CancelPutsThePreviousPrinterBack)
{
    auto d = Show();
    // Picking a printer takes effect at once, before OK, which is why Cancel has to restore the
    // earlier one.
    d->FPrintersComboBox->setCurrentIndex(IndexOf(d->FPrintersComboBox, u"Letters"_s));
    EXPECT_EQ(frxPrinters().Printer()->Name, u"Letters"_s);
    EXPECT_EQ(d->FWhereLabel->text(), u"Mail room"_s);
    d->FCancelButton->click();
    EXPECT_EQ(frxPrinters().Printer()->Name, u"Office"_s);
    // The report's printer list and the application's printer are separate objects and both must
    // return to "Office".
    EXPECT_EQ(ApplicationPrinter().printerName(), u"Office"_s);
    // a printer no longer in the list falls back to the first
    frxPrinters().SetPrinterIndex(7);
    EXPECT_EQ(frxPrinters().PrinterIndex(), 0);
}

TEST_F(PrintDialog, TheSheetFollowsThePrintModeAndThePrinter)
{
    auto d = Show();
    // from "Default" to "Scale": A4, which the printer has
    d->FPrintModeComboBox->setCurrentIndex(3);
    EXPECT_TRUE(d->FPageSizeComboBox->isEnabled());
    EXPECT_EQ(d->FPageSizeComboBox->currentText(), QPageSize(QPageSize::A4).name());
    // a printer without the chosen sheet falls back to "Default"
    d->FPageSizeComboBox->setCurrentIndex(IndexOf(d->FPageSizeComboBox, QPageSize(QPageSize::A5).name()));
    // "Letters" has no A5, so the selection drops to entry 0, "Default".
    d->FPrintersComboBox->setCurrentIndex(IndexOf(d->FPrintersComboBox, u"Letters"_s));
    EXPECT_EQ(d->FPageSizeComboBox->currentIndex(), 0);
    d->FPrintersComboBox->setCurrentIndex(IndexOf(d->FPrintersComboBox, u"Office"_s));
    // "Split large pages" with "Default" stores 256 and opens again with "Default"
    d->FPrintModeComboBox->setCurrentIndex(1);
    d->FPageSizeComboBox->setCurrentIndex(0);
    d->FOKButton->click();
    EXPECT_EQ(d->ModalResult(), mrOk);
    EXPECT_EQ(Report->PrintOptions.PrintMode, pmSplit);
    EXPECT_EQ(Report->PrintOptions.PrintOnSheet, DMPAPER_USER);
    auto again = Show();
    EXPECT_EQ(again->FPrintModeComboBox->currentIndex(), 1);
    EXPECT_EQ(again->FPageSizeComboBox->currentIndex(), 0);
    again->FCancelButton->click();
}

TEST_F(PrintDialog, OKWritesTheChoiceIntoThePrintOptions)
{
    // The current page of the preview is what "Current page" turns into a page range: 4 here
    // becomes the text "4" in PageNumbers.
    Report->PreviewPages()->CurPreviewPage = 4;
    auto d = Show();
    d->FCopiesEdit->SetValue(3);
    d->FCollateCheckBox->setChecked(false);
    d->FCurrentPageRadioButton->setChecked(true);
    d->FPrintPagesComboBox->setCurrentIndex(2);
    d->FOrderComboBox->setCurrentIndex(1);
    d->FDuplexComboBox->setCurrentIndex(2);
    d->FPrintModeComboBox->setCurrentIndex(3);
    d->FOKButton->click();
    ASSERT_EQ(d->ModalResult(), mrOk);
    // Without this copy the second Show() would pass the old duplex mode and the reopened dialog
    // could not show entry 2.
    Report->PrintOptions.Duplex = d->ADuplexMode;   // as the engine takes it
    const TfrxPrintOptions& o = Report->PrintOptions;
    EXPECT_EQ(o.Copies, 3);
    EXPECT_FALSE(o.Collate);
    EXPECT_EQ(o.PageNumbers, u"4"_s);
    EXPECT_EQ(o.PrintPages, ppEven);
    EXPECT_TRUE(o.Reverse);
    EXPECT_EQ(d->ADuplexMode, dmHorizontal);
    EXPECT_EQ(o.PrintMode, pmScale);
    // No sheet was picked in this test; A4 comes from leaving print mode "Default".
    EXPECT_EQ(o.PrintOnSheet, DMPAPER_A4);
    EXPECT_TRUE(o.PrnOutFileName.isEmpty());
    // reopened, the dialog shows the options
    auto again = Show();
    EXPECT_EQ(again->FCopiesEdit->Value(), 3);
    // The options hold only the text "4", not that it came from the current page, so the reopened
    // dialog selects the page numbers button.
    EXPECT_TRUE(again->FPageNumbersRadioButton->isChecked());
    EXPECT_EQ(again->FPageNumbersEdit->text(), u"4"_s);
    EXPECT_EQ(again->FOrderComboBox->currentIndex(), 1);
    EXPECT_EQ(again->FDuplexComboBox->currentIndex(), 2);
    again->FCancelButton->click();
}

TEST_F(PrintDialog, PageNumbersOutsideTheFormKeepTheDialogOpen)
{
    QString message;
    // The replacement records the text and answers at once, so no message box waits for a user. It
    // refers to the local message, so the previous procedure is put back right after the click.
    const TMessageDlgProc before = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            message = msg;
            return int(mrOk);
        });
    auto d = Show();
    // The range "3-" has no end, which makes the whole entry invalid. Real key events are sent
    // because typing itself must select the radio button.
    QTest::keyClicks(d->FPageNumbersEdit, u"1,3-"_s);
    EXPECT_TRUE(d->FPageNumbersRadioButton->isChecked());   // typing chose "Pages:"
    d->FOKButton->click();
    SetMessageDlgProc(before);
    EXPECT_EQ(message, u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12"_s);
    // Zero means that no result was set, so the dialog is still open.
    EXPECT_EQ(d->ModalResult(), 0);
    EXPECT_TRUE(Report->PrintOptions.PageNumbers.isEmpty());
    d->FCancelButton->click();
}

TEST_F(PrintDialog, PrintToFileAsksForTheFileAndNamesItPrn)
{
    QTemporaryDir dir;
    // Arms the answer to the next file dialog, so it must be called before OK is clicked. An empty
    // name stands for cancelling. The name is captured by value because the handler runs after
    // this call has returned.
    const auto choose = [&](const QString& name) {
        ZelTest::WhenShown<QFileDialog>([name](QFileDialog* f) {
            if (name.isEmpty()) {
                f->reject();
                return;
            }
            EXPECT_EQ(f->windowTitle(), u"Print to file"_s);
            EXPECT_TRUE(f->nameFilters().join(u' ').contains(u"*.prn"_s));
            f->setDirectory(QFileInfo(name).path());
            f->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(QFileInfo(name).fileName());
            // QFileDialog declares accept() protected, while QDialog has it public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(f)->accept();
        });
    };
    {
        auto d = Show();
        d->FFileCheckBox->setChecked(true);
        choose(dir.filePath(u"out.txt"_s));
        d->FOKButton->click();
        EXPECT_EQ(d->ModalResult(), mrOk);
        // The suffix typed by the user is replaced, not extended: out.txt becomes out.prn.
        EXPECT_EQ(Report->PrintOptions.PrnOutFileName, dir.filePath(u"out.prn"_s));
    }
    {
        // the file dialog cancelled: the print is cancelled too and no file is named
        auto d = Show();
        d->FFileCheckBox->setChecked(true);
        d->FPrintersComboBox->setCurrentIndex(IndexOf(d->FPrintersComboBox, u"Letters"_s));
        choose({});
        d->FOKButton->click();
        EXPECT_EQ(d->ModalResult(), mrCancel);
        // The block above left out.prn in the same report's options, so an empty name shows that
        // cancelling cleared it.
        EXPECT_TRUE(Report->PrintOptions.PrnOutFileName.isEmpty());
        EXPECT_EQ(frxPrinters().Printer()->Name, u"Office"_s);
    }
    {
        // without "Print to file" an earlier file name is forgotten
        Report->PrintOptions.PrnOutFileName = dir.filePath(u"old.prn"_s);
        auto d = Show();
        d->FOKButton->click();
        EXPECT_TRUE(Report->PrintOptions.PrnOutFileName.isEmpty());
    }
}

TEST_F(PrintDialog, PropertiesSetTheDuplex)
{
    auto d = Show();
    // The entry is both the index in the duplex list and the number of the resulting duplex mode.
    // Neighbouring cases differ, so a value left from the previous round cannot pass.
    const struct { QPrinter::DuplexMode mode; int entry; } cases[] = {
        {QPrinter::DuplexShortSide, 2}, {QPrinter::DuplexLongSide, 1}, {QPrinter::DuplexNone, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ZelTest::WhenShown<QPageSetupDialog>([&](QPageSetupDialog* p) {
            p->printer()->setDuplex(c.mode);
            p->accept();
        });
        d->FPropertiesButton->click();
        EXPECT_EQ(d->FDuplexComboBox->currentIndex(), c.entry);
        EXPECT_EQ(int(d->ADuplexMode), c.entry);
    }
    d->FCancelButton->click();
}

TEST_F(PrintDialog, AJobReachesTheQueueAsThePdfQtSent)
{
    Report->PrintOptions.ShowDialog = false;
    Report->PrintOptions.PageNumbers = u"2-4"_s;
    ASSERT_TRUE(Report->Print());
    ASSERT_TRUE(ZelTest::WaitFor([&] { return !Cups.JobDocuments().isEmpty(); }, std::chrono::seconds(30)));
    const QString document = Cups.JobDocuments().first();
    // The document may appear before it is completely written, so a second wait runs until it
    // holds the three pages of "2-4". The headings then prove which pages they are.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return ZelTest::PdfPageCount(document) == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(ZelTest::PdfPageHeadings(document), (std::vector<int>{2, 3, 4}));
}

TEST_F(PrintDialog, ThePrinterSetUpIsTheSystemDialogOnTheApplicationsPrinter)
{
    QString accept;
    ZelTest::WhenShown<QPrintDialog>([&](QPrintDialog* p) {
        if (auto* box = p->findChild<QDialogButtonBox*>())
            accept = box->button(QDialogButtonBox::Ok)->text();
        EXPECT_FALSE(p->testOption(QAbstractPrintDialog::PrintToFile));
        EXPECT_FALSE(p->testOption(QAbstractPrintDialog::PrintPageRange));
        // the user's choice in the dialog's own fields
        auto* printers = p->findChild<QComboBox*>(u"printers"_s);
        auto* copies = p->findChild<QSpinBox*>(u"copies"_s);
        ASSERT_TRUE(printers && copies);
        printers->setCurrentIndex(printers->findText(u"Letters"_s));
        copies->setValue(2);
        p->accept();
    });
    // Blocks until the handler above has closed the dialog, so the checks that follow see its
    // final choice.
    EXPECT_TRUE(ExecutePrinterSetup());
    EXPECT_EQ(accept, u"OK"_s);
    EXPECT_EQ(ApplicationPrinter().copyCount(), 2);
    EXPECT_EQ(frxPrinters().Printer()->Name, u"Letters"_s);
    ZelTest::WhenShown<QPrintDialog>([](QPrintDialog* p) { p->reject(); });
    EXPECT_FALSE(ExecutePrinterSetup());
}

TEST_F(PrintDialog, ThePreviewsPrintShowsTheDialogAndPrintsTheCurrentPage)
{
    QTemporaryDir dir;
    TfrxPreview preview;
    preview.resize(600, 500);
    Report->SetPreview(&preview);
    // SetUp prepared the report without a preview, so it is prepared again now that one is
    // attached.
    ASSERT_TRUE(Report->PrepareReport());
    preview.SetPageNo(5);
    ZelTest::WhenShown<TfrxPrintDialog>([&](TfrxPrintDialog* d) {
        d->FCurrentPageRadioButton->setChecked(true);
        d->FFileCheckBox->setChecked(true);
        // Registered inside the outer handler, before the click that opens the file dialog while
        // the print dialog is still being answered.
        ZelTest::WhenShown<QFileDialog>([&](QFileDialog* f) {
            f->setDirectory(dir.path());
            f->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"page.prn"_s);
            static_cast<QDialog*>(f)->accept();
        });
        d->FOKButton->click();
    });
    preview.Print();
    // The .prn file is read as a PDF, and its single heading 5 matches the page set in the
    // preview.
    EXPECT_EQ(ZelTest::PdfPageHeadings(dir.filePath(u"page.prn"_s)), (std::vector<int>{5}));
    EXPECT_FALSE(preview.Locked());
    // a cancelled dialog prints nothing
    Report->PrintOptions.PrnOutFileName.clear();
    ZelTest::WhenShown<TfrxPrintDialog>([](TfrxPrintDialog* d) { d->FCancelButton->click(); });
    preview.Print();
    // The first print went to a file and the second was cancelled, so neither may have reached a
    // queue.
    EXPECT_TRUE(Cups.JobDocuments().isEmpty());
}
