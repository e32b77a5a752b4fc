// Printing a code editor's text into a PDF read back with poppler's tools:
// the header and footer with their macros filled, the page count from the
// measuring pass, a page range, margins in the settings' units.
#include "Zel.Printing.SynEdit.Vcl.h"

#include "Zel.Printing.TestReports.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString PageText(const QString& file, int page)
{
    return ZelTest::RunTool(u"pdftotext"_s, {u"-f"_s, QString::number(page), u"-l"_s, QString::number(page), file, u"-"_s});
}

} // namespace

TEST(EditorPrint, PagesCarryTheHeaderAndFooterWithTheirMacrosFilled)
{
    QTemporaryDir dir;
    TZelSynMemo editor;
    QStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines << u"select %1 as value_%1 from numbers;"_s.arg(i);
    editor.setText(lines.join(u'\n'));
    TZelEditorPrinter printer;
    printer.Title = u"Report Title"_s;
    printer.PrintTime = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString file = dir.filePath(u"editor.pdf"_s);
    printer.setOutputFileName(file);
    ASSERT_TRUE(printer.PrintEditorText(&editor));
    printer.setOutputFileName(QString());
    const int pages = ZelTest::PdfPageCount(file);
    ASSERT_GT(pages, 1);
    EXPECT_EQ(printer.PageCount(), pages) << "the measuring pass counts what is printed";
    for (int page : {1, pages}) {
        const QString text = PageText(file, page);
        EXPECT_TRUE(text.contains(u"Report Title"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"Page: %1 of %2"_s.arg(page).arg(pages))) << text.toStdString();
        EXPECT_TRUE(text.contains(u"%1/%2"_s.arg(page).arg(pages)));
        EXPECT_TRUE(text.contains(u"Print Date: 2026-03-04. Time: 05:06:07"_s));
        EXPECT_TRUE(text.contains(u"Printed by "_s + PrintingUserName()));
    }
    EXPECT_TRUE(PageText(file, 1).contains(u"value_1 "_s));
    EXPECT_TRUE(PageText(file, pages).contains(u"value_150"_s));
    EXPECT_FALSE(PrintingUserName().isEmpty());
    ZelTest::RunTool(u"pdftoppm"_s, {u"-r"_s, u"60"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, u"-singlefile"_s, file,
                                     dir.filePath(u"page"_s)});
    const QImage page(dir.filePath(u"page.png"_s));
    ASSERT_FALSE(page.isNull());
    page.save(ZelTest::ScreenshotPath(u"EditorPrintedPage"_s));

    // one page of the range, numbered as in the whole job
    TZelEditorPrinter second;
    second.setOutputFormat(QPrinter::PdfFormat);
    const QString part = dir.filePath(u"part.pdf"_s);
    second.setOutputFileName(part);
    ASSERT_TRUE(second.PrintEditorText(&editor, 2, 2));
    second.setOutputFileName(QString());
    EXPECT_EQ(ZelTest::PdfPageCount(part), 1);
    EXPECT_TRUE(PageText(part, 1).contains(u"Page: 2 of %1"_s.arg(pages)));
}

TEST(EditorPrint, SettingsMarginsConvertFromTheirUnitsAndAnUnsetRecordKeepsTheDefaults)
{
    const struct { qint32 unit; double value; double mm; } cases[] = {
        {usMM, 20, 20}, {usCM, 2, 20}, {usInch, 1, 25.4}, {muThousandthsOfInches, 1000, 25.4}};
    for (const auto& c : cases)
        EXPECT_NEAR(EditorUnitsToMM(c.value, c.unit), c.mm, 1e-9) << c.unit;
    TZelEditorPrinter printer;
    QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(m.left(), 25, 0.1);
    EXPECT_NEAR(m.right(), 15, 0.1);
    EXPECT_EQ(printer.wrapMode(), QsciScintilla::WrapWord);
    TEditorPrintSettings s;
    s.IsSet = true;
    s.UnitSystem = usCM;
    s.LeftMargin = 1;
    s.RightMargin = 2;
    s.TopMargin = 3;
    s.BottomMargin = 1.5;
    printer.ApplySettings(s);
    m = printer.pageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(m.left(), 10, 0.1);
    EXPECT_NEAR(m.top(), 30, 0.1);
    EXPECT_NEAR(m.bottom(), 15, 0.1);
    EXPECT_EQ(printer.wrapMode(), QsciScintilla::WrapNone);
}
