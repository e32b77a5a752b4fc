// The editor's "Print Preview" window over a real job: the commands in
// their order with their hints and keys, the page panel, the zoom steps,
// and a page set-up made in the window that lasts only while it is open.
#include "Zel.Printing.SynEdit.Preview.Vcl.h"

#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.PageControl.h"
#include "Zel.Printing.PageSetup.Vcl.h"
#include "Zel.Printing.PrivateCups.h"
#include "Zel.Printing.Report.Vcl.h"
#include "Zel.Printing.SynEdit.Vcl.h"
#include "Zel.Printing.TestReports.h"
#include "Zel.RichEdit.h"
#include "Zel.StatusBar.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QStatusTipEvent>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewWidget>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test a main form, an editor with text and a folder for PDFs. Tests do their checks
// inside InPreview, because the window exists only while PrintEditor runs.
class EditorPreview : public ZelTest::TWithMainForm
{
protected:
    void SetUp() override
    {
        TWithMainForm::SetUp();
        QStringList lines;
        // 200 statements make a job of more than three pages, which the page commands and the
        // printing of pages 2 to 3 rely on.
        for (int i = 1; i <= 200; ++i)
            lines << u"select %1 as value_%1 from numbers;"_s.arg(i);
        Editor.setText(lines.join(u'\n'));
    }
    void TearDown() override
    {
        // Both hooks are global, and the one for the preview captures locals of InPreview by
        // reference. Left set, it would be called in a later test after those locals are gone.
        ZelEditorPrint::TZelPrintManager::OnPreviewShown = nullptr;
        OnPageSetupShown = nullptr;
        TWithMainForm::TearDown();
    }
    // Runs Check in the shown preview of Editor, then closes it with Esc.
    void InPreview(const std::function<void(TPrintPreviewDlg&)>& Check)
    {
        // Shows that the hook was called at all; a preview that never opened would otherwise pass
        // with none of its checks run.
        bool ran = false;
        ZelEditorPrint::TZelPrintManager::OnPreviewShown = [&](QWidget* window) {
            auto* preview = qobject_cast<TPrintPreviewDlg*>(window);
            // ASSERT leaves only this lambda, not the test; ran then stays false and the check
            // after PrintEditor fails as well.
            ASSERT_NE(preview, nullptr);
            // Runs the event loop for a moment, so pending show and layout events are handled
            // before Check looks at sizes and positions.
            QTest::qWait(50);
            Check(*preview);
            ran = true;
            // Check may have opened dialogs that took the focus. Esc is a shortcut of the window,
            // and Qt matches shortcuts only in the active one.
            preview->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(preview));
            QTest::keyClick(preview, Qt::Key_Escape);
            // If Esc did nothing, the failure is recorded and the window closed by code, so the
            // test can go on.
            if (preview->isVisible()) {
                ADD_FAILURE() << "Esc left the window open";
                preview->close();
            }
        };
        PrintEditor(&Editor, u"Report Title"_s, poPreview, TEditorPrintSettings{});
        EXPECT_TRUE(ran);
    }
    static QString PrintedText(TZelEditorPrinter& Print, const QString& File)
    {
        // Prints page 1 alone to a PDF, enough to read the header, and then clears the file name
        // so that later output of this printer does not go there. The "-" makes pdftotext write to
        // its standard output, which is returned.
        Print.setOutputFormat(QPrinter::PdfFormat);
        Print.setOutputFileName(File);
        EXPECT_TRUE(Print.Print(1, 1));
        Print.setOutputFileName(QString());
        return ZelTest::RunTool(u"pdftotext"_s, {File, u"-"_s});
    }
    TZelSynMemo Editor;
    QTemporaryDir Dir;
};

} // namespace

TEST_F(EditorPreview, OpensMaximisedOnPageOneWithItsCommandsInOrder)
{
    InPreview([&](TPrintPreviewDlg& w) {
        EXPECT_EQ(w.windowTitle(), u"Print Preview"_s);
        // Tests the one bit, since the window state can carry others, such as active, beside it.
        EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
        EXPECT_GT(w.Preview()->pageCount(), 1);
        EXPECT_EQ(w.Preview()->currentPage(), 1);
        EXPECT_EQ(w.FStatusBar->Panel(1)->text(), u" Page: 1"_s);
        // Each command gives one "tool tip|status tip" string, so a single comparison covers
        // texts, count and order.
        QStringList hints;
        for (QAction* a : w.Commands())
            hints << a->toolTip() + u'|' + a->statusTip();
        EXPECT_EQ(hints, (QStringList{u"Print|Print the document"_s, u"Page Setup|Page Setup"_s,
                                      u"Print Setup|Print Setup"_s, u"First|Go to first page"_s,
                                      u"Previous|Go to previous page"_s, u"Next|Go to next page"_s,
                                      u"Last|Go to last page"_s, u"Zoom In|Zoom In"_s, u"Zoom Out|Zoom Out"_s,
                                      u"Close|Close Print Preview"_s}))
            << "no printer: the print hint stays as it is";
        // Parallel to Commands(): the two empty entries are Page Setup and Print Setup, which have
        // no key. The zoom keys carry KeypadModifier and so mean plus and minus on the number pad.
        const QList<QKeySequence> keys = {
            QKeySequence(u"Ctrl+P"_s), {}, {}, QKeySequence(u"Alt+F"_s), QKeySequence(u"Alt+P"_s),
            QKeySequence(u"Alt+N"_s), QKeySequence(u"Alt+L"_s),
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
            QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
            QKeySequence(Qt::Key_Escape)};
        for (int i = 0; i < keys.size(); ++i)
            EXPECT_EQ(w.Commands()[i]->shortcut(), keys[i]) << i;
        // the bar from left to right
        const QList<QWidget*> bar = {w.FPrintButton, w.FPrintSetupButton, w.FPageSetupButton, w.FFirstButton,
                                     w.FPrevButton,  w.FNextButton,       w.FLastButton,      w.FZoomInButton,
                                     w.FZoomComboBox, w.FZoomOutButton,   w.FCloseButton};
        // Compares neighbours by their left edge. The bar has Print Setup before Page Setup, the
        // reverse of the command order above.
        for (int i = 1; i < bar.size(); ++i)
            EXPECT_GT(bar[i]->x(), bar[i - 1]->x()) << i;
        EXPECT_EQ(w.FZoomComboBox->count(), 9);
        EXPECT_EQ(w.FZoomComboBox->itemText(8), u"Whole Page"_s);
        // the panels share the width
        EXPECT_NEAR(w.FStatusBar->Panel(0)->width(), w.width() / 2, 10);

        // Events are processed after a trigger so that the page change reaches the status bar
        // before it is read. Previous from the last page gives pageCount - 1; First then Next
        // gives 2 from anywhere.
        w.FLastCmd->trigger();
        QApplication::processEvents();
        EXPECT_EQ(w.FStatusBar->Panel(1)->text(), u" Page: "_s + QString::number(w.Preview()->pageCount()));
        w.FPrevCmd->trigger();
        QApplication::processEvents();
        EXPECT_EQ(w.Preview()->currentPage(), w.Preview()->pageCount() - 1);
        w.FFirstCmd->trigger();
        w.FNextCmd->trigger();
        QApplication::processEvents();
        EXPECT_EQ(w.FStatusBar->Panel(1)->text(), u" Page: 2"_s);

        // a hint reaches the first panel after two blanks
        QStatusTipEvent tip(u"Go to last page"_s);
        // Sends the event a hovered command would cause; sendEvent returns after it is handled, so
        // the panel can be read at once.
        QApplication::sendEvent(&w, &tip);
        EXPECT_EQ(w.FStatusBar->Panel(0)->text(), u"  Go to last page"_s);
        w.FFirstCmd->trigger();
        QApplication::processEvents();
        w.grab().save(ZelTest::ScreenshotPath(u"EditorPrintPreview"_s));
    });
}

TEST_F(EditorPreview, ZoomStepsStayBetween25And400AndTheBoxShowsTheEffectiveScale)
{
    InPreview([&](TPrintPreviewDlg& w) {
        // Zooming in doubles and zooming out halves, held between 25 and 400: 30 would give 15 and
        // stops at 25, 300 would give 600 and stops at 400. Half of 75 is 37.5 and is cut to 37.
        const struct { int from; bool in; int to; } steps[] = {
            {30, false, 25}, {25, false, 25}, {300, true, 400}, {400, true, 400}, {100, true, 200}, {75, false, 37}};
        for (const auto& s : steps) {
            // The start scale is set on the preview widget directly, so the command must work from
            // the widget's present scale and not from the entry in the box.
            w.Preview()->setZoomFactor(s.from / 100.0);
            (s.in ? w.FZoomInCmd : w.FZoomOutCmd)->trigger();
            EXPECT_EQ(w.ScalePercent(), s.to) << s.from << (s.in ? " in" : " out");
        }
        w.SelectZoom(8);
        QApplication::processEvents();
        EXPECT_EQ(w.Preview()->zoomMode(), QPrintPreviewWidget::FitInView);
        w.FZoomInCmd->trigger();
        EXPECT_EQ(w.ScalePercent(), 100) << "zoom in from the whole page";

        // The scale of this entry depends on the window, so the box is compared with ScalePercent
        // and not with a fixed number. That it is not 100 rules out the scale left by the zoom
        // step before.
        w.SelectZoom(7);
        QTest::qWait(20);
        const QString shown = w.FZoomComboBox->currentText();
        EXPECT_TRUE(shown.endsWith(u'%')) << shown.toStdString();
        EXPECT_EQ(shown, QString::number(w.ScalePercent()) + u'%');
        EXPECT_NE(w.ScalePercent(), 100);

        w.SelectZoom(5);
        QTest::qWait(20);
        EXPECT_EQ(w.FZoomComboBox->currentText(), u"200%"_s);
        // a typed scale on Enter; text that is no number means 100 %
        const struct { QString text; int scale; } typed[] = {{u"60 %"_s, 60}, {u"abc"_s, 100}, {u"149.6"_s, 150}};
        // Blanks and the percent sign are accepted, and a fraction is rounded: 149.6 becomes 150.
        // The text takes effect with Enter, sent to the line edit inside the box.
        for (const auto& t : typed) {
            w.FZoomComboBox->setEditText(t.text);
            w.FZoomComboBox->setFocus();
            QTest::keyClick(w.FZoomComboBox->lineEdit(), Qt::Key_Return);
            EXPECT_EQ(w.ScalePercent(), t.scale) << t.text.toStdString();
        }
    });
}

TEST_F(EditorPreview, APageSetupFromTheWindowChangesItsJobOnly)
{
    // Declared outside because the text is read while the window is open but checked after it has
    // closed.
    QString inWindow;
    InPreview([&](TPrintPreviewDlg& w) {
        // Set before the command is triggered: the hook fills the first header field and presses
        // OK while the dialog is open, so the job has already changed when trigger returns.
        OnPageSetupShown = [](TPageSetupDlg* d) {
            d->FHeader.Edits[0]->setPlainText(u"Quarterly totals"_s);
            d->FOKButton->click();
        };
        w.FPageSetupCmd->trigger();
        // Prints through the window's own printer object, the one the page set-up was made on.
        inWindow = PrintedText(*w.SynEditPrint(), Dir.filePath(u"window.pdf"_s));
        EXPECT_EQ(w.Preview()->currentPage(), 1);
    });
    // The new text takes the place of the default header, which shows the job title, so the title
    // must be gone.
    EXPECT_TRUE(inWindow.contains(u"Quarterly totals"_s)) << inWindow.toStdString();
    EXPECT_FALSE(inWindow.contains(u"Report Title"_s));

    // the next job starts from the default header again
    ZelEditorPrint::TZelPrintManager next;
    next.Prepare(&Editor, u"Report Title"_s);
    const QString again = PrintedText(next.SynEditPrint(), Dir.filePath(u"again.pdf"_s));
    EXPECT_TRUE(again.contains(u"Report Title"_s));
    EXPECT_FALSE(again.contains(u"Quarterly totals"_s));
}

// With a printer the print command names it; Ctrl+P opens the print dialog,
// and pages 2 to 3 chosen there reach the queue as two pages.
TEST_F(EditorPreview, WithAPrinterCtrlPPrintsTheChosenPagesOnIt)
{
    // Has to come before the printer list is refreshed, because its constructor points CUPS_SERVER
    // at the private server. It lives to the end of the test, as its destructor ends the server
    // and the kept documents go with its folder.
    ZelTest::TPrivateCups cups;
    if (!cups.Error.isEmpty())
        GTEST_SKIP() << cups.Error.toStdString();
    // A machine without a usable cupsd skips the test, but a queue that cannot be added on a
    // running server is a failure.
    ASSERT_TRUE(cups.AddQueue(u"Office"_s, u"OfficeDuplex.ppd"_s, u"Room 12"_s)) << cups.Error.toStdString();
    // The list is read again so that the new queue is in it. Choosing it here must also change the
    // application printer, which the next check makes sure of before anything is printed.
    frxPrinters().Refresh();
    frxPrinters().SetPrinterIndex(frxPrinters().Printers().indexOf(u"Office"_s));
    ASSERT_EQ(ApplicationPrinter().printerName(), u"Office"_s);
    int pages = 0, offered = 0;
    InPreview([&](TPrintPreviewDlg& w) {
        QStatusTipEvent tip(u"Go to first page"_s);
        QApplication::sendEvent(&w, &tip);
        EXPECT_EQ(w.FPrintCmd->toolTip(), u"Print (Office)"_s);
        EXPECT_EQ(w.FPrintCmd->statusTip(), u"Print the document on Office"_s);
        pages = w.Preview()->pageCount();
        // Armed before the key is pressed, since the print dialog holds up the key click until it
        // is closed.
        ZelTest::WhenShown<QPrintDialog>([&](QPrintDialog* d) {
            offered = d->maxPage();
            // the dialog's own page range: from 2 to 3
            auto* range = d->findChild<QRadioButton*>(u"printRange"_s);
            // These are object names inside Qt's own dialog, so the pointers are checked before
            // use.
            auto* from = d->findChild<QSpinBox*>(u"from"_s);
            auto* to = d->findChild<QSpinBox*>(u"to"_s);
            ASSERT_TRUE(range && from && to);
            // The from and to values count only while the range button is checked.
            range->setChecked(true);
            from->setValue(2);
            to->setValue(3);
            // Should the dialog refuse the input with a message box, this turns it into a failure
            // and dismisses it; otherwise accept would wait for a user.
            ZelTest::WhenShown<QMessageBox>([](QMessageBox* m) {
                ADD_FAILURE() << "the print dialog refused: " << m->text().toStdString();
                m->reject();
            });
            // accept is virtual, so calling it through QDialog still runs the print dialog's own
            // handling.
            static_cast<QDialog*>(d)->accept();
        });
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(w.Preview()->pageCount(), pages) << "the preview shows the whole job again";
    });
    // More than three pages make 2 to 3 a real part of the job; with fewer the count below would
    // prove nothing.
    EXPECT_GT(pages, 3);
    EXPECT_EQ(offered, pages);
    // The job reaches the spool of another process, so its document may appear some time after the
    // window has closed.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return !cups.JobDocuments().isEmpty(); }, std::chrono::seconds(30)));
    const QString job = cups.JobDocuments().first();
    EXPECT_EQ(ZelTest::PdfPageCount(job), 2);
    const QString text = ZelTest::RunTool(u"pdftotext"_s, {job, u"-"_s});
    // The pages keep their numbers and the total of the whole job; they are not renumbered as 1
    // and 2 of 2.
    EXPECT_TRUE(text.contains(u"Page: 2 of %1"_s.arg(pages))) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Page: 3 of %1"_s.arg(pages)));
}
