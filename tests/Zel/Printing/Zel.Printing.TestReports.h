#pragma once
// Reports for the printing tests: pages drawn from their number, printed to
// PDF and read back with poppler's tools. Widget tests only.

#include "Zel.Printing.Report.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>

#include <memory>

#include <gtest/gtest.h>
#include <vector>

namespace ZelTest {

// The layout metrics measure the main form's font: windows built in code
// need one, as they have in the program.
class TWithMainForm : public ::testing::Test
{
protected:
    void SetUp() override { UxGuide()->SetMainForm(&MainForm); }
    void TearDown() override { UxGuide()->SetMainForm(nullptr); }
    QWidget MainForm;
};

// Page n (1-based) shows "Page n" at its top left and a frame inside its margins.
inline void DrawNumberedPage(qint32 Source, QPainter& Painter, const TfrxReportPage& Page)
{
    const QSize size = Page.PixelSize();
    Painter.setPen(QPen(QColor(40, 80, 160), 2));
    Painter.drawRect(QRectF(Page.LeftMargin * frxPixelsPerMM, Page.TopMargin * frxPixelsPerMM,
                            size.width() - (Page.LeftMargin + Page.RightMargin) * frxPixelsPerMM,
                            size.height() - (Page.TopMargin + Page.BottomMargin) * frxPixelsPerMM));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    Painter.setFont(font);
    Painter.setPen(Qt::black);
    Painter.drawText(QPointF(Page.LeftMargin * frxPixelsPerMM + 20, Page.TopMargin * frxPixelsPerMM + 50),
                     QStringLiteral("Page %1").arg(Source + 1));
    font.setPixelSize(14);
    Painter.setFont(font);
    for (int line = 0; line < 20; ++line)
        Painter.drawText(QPointF(Page.LeftMargin * frxPixelsPerMM + 20, Page.TopMargin * frxPixelsPerMM + 100 + line * 22),
                         QStringLiteral("Row %1 of page %2: value %3").arg(line + 1).arg(Source + 1).arg((Source + 1) * 100 + line));
}

// A report of Count pages of Page's settings, drawn by DrawNumberedPage.
inline std::unique_ptr<TfrxReport> NumberedReport(int Count, const TfrxReportPage& Page = TfrxReportPage())
{
    auto report = std::make_unique<TfrxReport>();
    report->Name = QStringLiteral("Numbered");
    report->Pages = {Page};
    report->PreviewOptions.Modal = false;
    report->PrintOptions.ShowDialog = false;
    report->OnPrepare = [Count](TfrxReport& r) {
        for (int i = 0; i < Count && !r.Terminated; ++i) {
            r.AddPage(i);
            if (i % 10 == 0)
                r.AddOutline(QStringLiteral("Pages %1-").arg(i + 1), 0, 0);
        }
    };
    report->OnDrawPage = DrawNumberedPage;
    return report;
}

inline QString RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "Pages:" of pdfinfo; -1 when the file does not read.
inline int PdfPageCount(const QString& File)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(RunTool(QStringLiteral("pdfinfo"), {File}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The size of page Page (1-based) in points, from pdfinfo.
inline QSizeF PdfPageSize(const QString& File, int Page)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"),
                                 {QStringLiteral("-f"), QString::number(Page), QStringLiteral("-l"), QString::number(Page), File});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// The "Page n" headings in the order the file has them.
inline std::vector<int> PdfPageHeadings(const QString& File)
{
    const QString text = RunTool(QStringLiteral("pdftotext"), {File, QStringLiteral("-")});
    std::vector<int> pages;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("(?m)^\\f?Page (\\d+)$")).globalMatch(text);
    while (it.hasNext())
        pages.push_back(it.next().captured(1).toInt());
    return pages;
}

} // namespace ZelTest
