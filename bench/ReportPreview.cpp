// The report preview over a report of 100,000 pages drawn on demand: the
// layout of all pages once preparation ends, page 1 painted, a jump to page
// 50,000 painted (and how many pages that paint visits), the memory each
// prepared page takes while off screen; beside it pdftoppm -r 96 drawing
// page 50,000 of the same report printed to PDF. KORVANE_BENCH_SMOKE=1 runs
// 200 pages once.

#include "BenchProcess.h"
#include "Zel.Printing.Preview.Vcl.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A page of a data listing: a heading and 40 rows.
void DrawListingPage(qint32 Source, QPainter& Painter, const TfrxReportPage& Page)
{
    const double left = Page.LeftMargin * frxPixelsPerMM, top = Page.TopMargin * frxPixelsPerMM;
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(16);
    Painter.setFont(font);
    Painter.setPen(Qt::black);
    Painter.drawText(QPointF(left, top + 20), u"Orders, page %1"_s.arg(Source + 1));
    font.setPixelSize(11);
    Painter.setFont(font);
    for (int row = 0; row < 40; ++row) {
        const qint64 id = qint64(Source) * 40 + row + 1;
        Painter.drawText(QPointF(left, top + 50 + row * 24), u"%1   customer %2   %3.%4"_s.arg(id).arg(id % 977)
                                                               .arg(id % 5000).arg(id % 100, 2, 10, QChar(u'0')));
    }
}

qint64 ResidentKB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int pages = smoke ? 200 : 100000;
    const int target = pages / 2;
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);

    TfrxReport report;
    report.Name = u"Orders"_s;
    report.PreviewOptions.Modal = false;
    report.PrintOptions.ShowDialog = false;
    report.OnPrepare = [pages](TfrxReport& r) {
        for (int i = 0; i < pages && !r.Terminated; ++i)
            r.AddPage(i);
    };
    report.OnDrawPage = DrawListingPage;

    TfrxPreviewForm form;
    form.Preview()->SetReport(&report);
    report.SetPreview(form.Preview());
    form.Init();
    form.show();
    QApplication::processEvents();
    TfrxPreview* preview = form.Preview();
    TfrxPreviewWorkspace* workspace = preview->Workspace();

    std::vector<double> prepare, layout, first, jump;
    int visits = 0;
    double bytesPerPage = 0;
    for (int round = 0; round < (smoke ? 1 : 3); ++round) {
        const qint64 before = ResidentKB();
        QElapsedTimer timer;
        timer.start();
        report.PrepareReport();
        prepare.push_back(timer.nsecsElapsed() / 1e6);
        // the full layout that follows preparation, on its own
        timer.restart();
        preview->UpdatePages();
        layout.push_back(timer.nsecsElapsed() / 1e6);
        if (round == 0)   // later rounds reuse what the first one took
            bytesPerPage = double(ResidentKB() - before) * 1024 / pages;
        preview->SetPageNo(1);
        timer.restart();
        workspace->viewport()->repaint();
        first.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        preview->SetPageNo(target);
        workspace->viewport()->repaint();
        jump.push_back(timer.nsecsElapsed() / 1e6);
        visits = std::max(visits, workspace->LastPaintVisits());
    }
    const size_t accounted = TfrxCustomPreviewPages::BytesPerPage() + 2 * sizeof(TfrxPageItem);

    // the same report printed to PDF, and poppler drawing the page jumped to
    QTemporaryDir dir;
    const QString pdf = dir.filePath(u"orders.prn"_s);
    report.PrintOptions.PrnOutFileName = pdf;
    QElapsedTimer printTimer;
    printTimer.start();
    report.Print();
    const double printSeconds = printTimer.nsecsElapsed() / 1e9;
    const QString pdftoppm = QStandardPaths::findExecutable(u"pdftoppm"_s);
    TProcessRun poppler;
    if (!pdftoppm.isEmpty())
        poppler = Best(smoke ? 1 : 3, [&] {
            return RunProcess(pdftoppm, {u"-r"_s, u"96"_s, u"-f"_s, QString::number(target), u"-l"_s,
                                         QString::number(target), u"-png"_s, pdf, dir.filePath(u"page"_s)},
                              {});
        });

    std::printf("prepare ms       %.1f   (pages arriving in the preview, then the full layout)\n", Median(prepare));
    std::printf("layout ms        %.1f   (%d pages, median of %zu)\n", Median(layout), pages, layout.size());
    std::printf("first paint ms   %.2f\n", Median(first));
    std::printf("jump paint ms    %.2f   (page %d; %d pages visited; pdftoppm -r 96: %.1f ms)\n", Median(jump), target,
                visits, poppler.Ok ? poppler.Seconds * 1000 : -1.0);
    std::printf("bytes/page       %.1f   (resident growth; entries %zu)\n", bytesPerPage, accounted);
    std::printf("print to PDF s   %.1f   (%d pages)\n", printSeconds, pages);
    UxGuide()->SetMainForm(nullptr);
    return visits <= 401 ? 0 : 1;
}
