// The print manager: which link a control gets, the single-page size, and
// PDF files of editors and memos read back with pdfinfo and pdftotext.
#include "Zel.Printing.DX.h"

#include "Zel.DBGrid.h"
#include "Zel.Memo.h"
#include "Zel.RichEdit.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts the tool, waits up to 30 seconds and returns its standard output alone. The exit code and
// the error stream are not looked at, so a tool that is missing or fails yields empty text and
// shows up as a failed comparison in the calling test.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the number after "Pages:" in the output of pdfinfo. Without such a line the result is -1,
// which no expected page count equals, so a PDF that was never written fails the check.
int Pages(const QString& pdf)
{
    const auto m = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(RunTool(u"pdfinfo"_s, {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

TEST(PrintManager, EachKindOfControlGetsItsLink)
{
    TZelSynMemo code;
    TZelMemo memo;
    TZelRichEdit rich;
    QGraphicsScene scene;
    QGraphicsView chart(&scene);
    QGraphicsView bare;
    QLabel label;
    // A chart view counts as a chart only when it has a scene: the same QGraphicsView class is
    // listed once with a scene and once without. The null row requires SelectLink to accept a
    // missing control.
    const struct { QWidget* control; TPrintLinkKind link; const char* what; } cases[] = {
        {&code, plSynEdit, "code editor"}, {&memo, plMemo, "memo"}, {&rich, plRichEdit, "rich edit"},
        {&chart, plChart, "chart"}, {&bare, plNone, "view without scene"}, {&label, plNone, "label"},
        {nullptr, plNone, "nothing"},
    };
    for (const auto& c : cases) {
        // A new manager for each row, so a link selected for one control cannot carry over into
        // the next check.
        TZelPrintManager manager;
        EXPECT_EQ(manager.SelectLink(c.control), c.link) << c.what;
    }
}

TEST(PrintManager, AGridPrintsItsDataSetAndAControlInsideItFindsTheGrid)
{
    QTemporaryDir dir;
    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    ZelTest::CreateTestDatabase(driver, db, dir.filePath(u"grid.db"_s));
    db.Execute(u"create table t(id integer primary key, name text)"_s);
    db.Execute(u"insert into t values (1, 'one row'), (2, 'second row'), (3, 'third row')"_s);
    TDLQuery query;
    query.SetDatabase(&db);
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.SetDataSource(&source);
    // Runs before Open on purpose: the same grid that gives no link here must give plDataGrid
    // below, once its data set is open.
    EXPECT_EQ(TZelPrintManager().SelectLink(&grid), plNone) << "a grid over a closed data set";
    query.SetSQLText(u"select * from t"_s);
    query.Open();
    grid.resize(600, 300);
    grid.show();
    QApplication::processEvents();
    // Without a name, findChild returns whichever descendant widget comes first. It does not
    // matter which one, since the point is that SelectLink and the export find the grid from a
    // widget inside it.
    QWidget* inner = grid.findChild<QWidget*>();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(TZelPrintManager().SelectLink(inner), plDataGrid);
    // The middle record is made current before printing. A print that started at the current
    // record would miss "one row", and one that walked the rows without coming back would leave
    // RecNo at something other than 2.
    query.SetRecNo(2);
    const QString pdf = dir.filePath(u"grid.pdf"_s);
    TZelPrintManager().ExportToPDFFile(inner, 0, 0, pdf);
    EXPECT_EQ(Pages(pdf), 1);
    const QString text = RunTool(u"pdftotext"_s, {pdf, u"-"_s});
    for (const QString& expected : {u"name"_s, u"one row"_s, u"third row"_s})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(query.RecNo(), 2);
    // Whatever disabling of controls the export does must be undone by the time it returns, or the
    // grid would stay frozen for the user.
    EXPECT_FALSE(query.ControlsDisabled());
}

// Each side is the page side in points times content pixels over page pixels, plus 1. Here the
// width is 600 * 2000 / 800 + 1 = 1501 points. The height counts 1000 content pixels as 1064,
// which gives 825 * 1064 / 1100 + 1 = 799 points. Content or a page without a positive size gives
// an empty size.
TEST(PrintManager, SinglePageSizeHoldsTheContent)
{
    // 800 x 1100 pixels of a 600 x 825 point page; 2000 x 1000 pixels of content
    EXPECT_EQ(SinglePageSize(QSizeF(600, 825), QSize(800, 1100), 2000, 1000), QSizeF(600 * 2.5 + 1, 825 * 1064.0 / 1100 + 1));
    const struct { int w, h; } none[] = {{0, 500}, {500, 0}, {-1, -1}};
    for (const auto& c : none)
        EXPECT_TRUE(SinglePageSize(QSizeF(600, 825), QSize(800, 1100), c.w, c.h).isEmpty()) << c.w << " " << c.h;
    // The page's pixel width is a divisor in this calculation, so zero has to be caught and
    // answered with an empty size.
    EXPECT_TRUE(SinglePageSize(QSizeF(600, 825), QSize(0, 1100), 10, 10).isEmpty());
    // above 200 inches a side: scaled down, both sides alike
    const QSizeF huge = SinglePageSize(QSizeF(600, 825), QSize(800, 1100), 40000, 1000);
    // 200 inches at 72 points each are 14400. Unscaled, the width would be 600 * 40000 / 800 + 1 =
    // 30001 points, so both sides shrink by 14400 / 30001 and the height falls from 799 to about
    // 383.5. The next check compares the ratio of the sides for that reason.
    EXPECT_DOUBLE_EQ(huge.width(), 14400);
    EXPECT_NEAR(huge.height() / huge.width(), (825 * 1064.0 / 1100 + 1) / (600 * 50.0 + 1), 1e-9);
}

TEST(PrintManager, EditorsExportTheirTextAndAnEmptyOneStaysEmpty)
{
    QTemporaryDir dir;
    TZelSynMemo code;
    code.setText(u"select name from customer;\n"_s);
    TZelMemo memo;
    memo.setPlainText(u"a memo line"_s);
    TZelRichEdit emptyRich;
    TZelSynMemo emptyCode;
    // The two empty editors must still produce a PDF of one page, with no text left once the page
    // number is removed.
    const struct { QWidget* control; QString text; const char* what; } cases[] = {
        {&code, u"select name from customer;"_s, "code editor"},
        {&memo, u"a memo line"_s, "memo"},
        {&emptyRich, QString(), "empty rich edit"},
        {&emptyCode, QString(), "empty code editor"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case its own file, so a failed export cannot pass by reading the
        // PDF of the case before.
        const QString pdf = dir.filePath(u"out%1.pdf"_s.arg(++n));
        TZelPrintManager().ExportToPDFFile(c.control, 0, 0, pdf);
        EXPECT_EQ(Pages(pdf), 1);
        // After a successful export no file with the added suffix ".part" may remain beside the
        // PDF.
        EXPECT_FALSE(QFile::exists(pdf + u".part"_s));
        // a document's pages carry their number at the foot
        const QString text = RunTool(u"pdftotext"_s, {pdf, u"-"_s}).remove(QRegularExpression(u"\\s*\\b1\\s*$"_s)).trimmed();
        EXPECT_EQ(text, c.text);
    }
    // one blank line was printed; nothing was written into the editors
    EXPECT_TRUE(emptyRich.toPlainText().isEmpty());
    // The text alone would not prove that the editor was left untouched: a line inserted and
    // removed again leaves it empty but can set the modified flag.
    EXPECT_FALSE(emptyRich.document()->isModified());
    EXPECT_TRUE(emptyCode.text().isEmpty());
    EXPECT_FALSE(emptyCode.isModified());
}

TEST(PrintManager, WidthZeroKeepsThePageAndAFailedExportLeavesTheOldFile)
{
    QTemporaryDir dir;
    TZelMemo memo;
    memo.setPlainText(u"text"_s);
    const QString pdf = dir.filePath(u"page.pdf"_s);
    TZelPrintManager manager;
    // Read in points before the export, because pdfinfo reports points too. The comparison below
    // allows one point of rounding. Passing 0 for both sizes must leave this page size as it is.
    const QSizeF page = manager.Printer().pageLayout().fullRectPoints().size();
    manager.ExportToPDFFile(&memo, 0, 0, pdf);
    const auto m = QRegularExpression(u"Page size:\\s+([0-9.]+) x ([0-9.]+) pts"_s).match(RunTool(u"pdfinfo"_s, {pdf}));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_NEAR(m.captured(1).toDouble(), page.width(), 1);
    EXPECT_NEAR(m.captured(2).toDouble(), page.height(), 1);
    // a folder that does not exist: an error, nothing written
    const QString missing = dir.filePath(u"no/such/folder/x.pdf"_s);
    // The failure has to reach the caller as an exception, so that an export that wrote nothing is
    // not taken for a finished one.
    EXPECT_THROW(TZelPrintManager().ExportToPDFFile(&memo, 0, 0, missing), std::exception);
    EXPECT_FALSE(QFile::exists(missing));
    // a control without a link: nothing at all
    QLabel label;
    const QString none = dir.filePath(u"none.pdf"_s);
    TZelPrintManager().ExportToPDFFile(&label, 0, 0, none);
    EXPECT_FALSE(QFile::exists(none));
}

TEST(PrintManager, PrintDialogAndPageSetupDriveTheManagersPrinter)
{
    QTemporaryDir dir;
    TZelMemo memo;
    memo.setPlainText(u"printed through the dialog"_s);
    TZelPrintManager manager;
    const QString pdf = dir.filePath(u"printed.pdf"_s);
    manager.Printer().setOutputFileName(pdf);   // print to a file, as the dialog offers
    bool shown = false;
    // The handler is set up before Print is called, because the dialog has to be answered while
    // Print is still running. The page count is read straight after Print returns.
    ZelTest::WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        shown = true;
        d->grab().save(ZelTest::ScreenshotPath(u"PrintDialog"_s));
        // QDialog::accept is virtual, so the call through the base class still runs the print
        // dialog's own version if it has one.
        static_cast<QDialog*>(d)->accept();
    });
    manager.Print(&memo);
    EXPECT_TRUE(shown);
    EXPECT_EQ(Pages(pdf), 1);

    // the set-up dialog's choices live with its manager only
    ZelTest::WhenShown<QPageSetupDialog>([](QPageSetupDialog* d) {
        auto* landscape = d->findChild<QRadioButton*>(u"landscape"_s);   // as a user chooses it
        ASSERT_NE(landscape, nullptr);
        landscape->click();
        d->grab().save(ZelTest::ScreenshotPath(u"PageSetupDialog"_s));
        static_cast<QDialog*>(d)->accept();
    });
    TZelPrintManager setup;
    setup.PageSetup(&memo);
    EXPECT_EQ(setup.Printer().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(TZelPrintManager().Printer().pageLayout().orientation(), QPageLayout::Portrait);

    // nothing to print: no dialog
    QLabel label;
    // If a dialog did appear, the handler would note it and reject it, so the test would fail on
    // the flag and not hang in a modal loop.
    bool any = false;
    ZelTest::WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        any = true;
        d->reject();
    });
    TZelPrintManager().Print(&label);
    // The condition is false each time, so this simply processes events for 50 ms and gives an
    // unwanted dialog time to show itself before the flag is read.
    ZelTest::WaitFor([] { QApplication::processEvents(); return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(any);
}
