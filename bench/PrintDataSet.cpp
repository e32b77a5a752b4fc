// Data-set printing of a real file (6 columns: integers, reals, short and
// 200-character texts, NULLs) through the preview window, in the keyset-paged
// dataset the grid uses: the time until page 1 is painted, the resident memory
// then and once every page is prepared (at 100,000 and 1,000,000 rows), the
// time to prepare every page beside `sqlite3 -box file "select * from t"`.
// KORVANE_BENCH_SMOKE=1 runs 2,000 rows once.

#include "BenchProcess.h"
#include "BenchTables.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.Printing.DataSet.Vcl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Takes the second value of ResidentMB, the memory resident now; the first is the peak, which
// would hide differences between the stages.
qint64 ResidentKB()
{
    return qint64(ResidentMB().second * 1024);
}

// Times count from just before ProcessReport. Zero means the stage was not reached: PreviewRun
// tests FirstPageMs for it, and main tests Pages.
struct TRun
{
    double FirstPageMs = 0;
    double AllPagesMs = 0;
    qint64 StartKB = 0, FirstPageKB = 0, AllPagesKB = 0;
    int Pages = 0;
};

// Measures one preview from inside: a timer polls the report while ProcessReport handles events,
// records each stage and closes the window at the end. Only ticks that come before ProcessReport
// returns can fill the result.
TRun PreviewRun(TDLQuery& Query)
{
    TRun run;
    TZelDataSetPrintTask task;
    task.FTitle = u"t"_s;
    TfrxReport* report = nullptr;
    task.OnReportBuilt = [&](TfrxReport& r) { report = &r; };
    QElapsedTimer timer;
    QTimer poll;
    // Interval 0 fires whenever the event loop has no other events waiting, so a stage is noticed
    // soon after it is reached.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* form = report ? report->PreviewForm() : nullptr;
        if (!form || report->PreviewPages()->Count() == 0)
            return;
        // Entered once. repaint paints at once instead of queueing an update, so the time includes
        // the painting; the memory is read after the clock.
        if (run.FirstPageMs == 0) {
            form->repaint();
            run.FirstPageMs = timer.nsecsElapsed() / 1e6;
            run.FirstPageKB = ResidentKB();
        }
        // Later ticks look again while pages are still being made. If preparation is already over
        // at the first page, both stages are recorded in the same tick.
        if (report->Preparing())
            return;
        run.AllPagesMs = timer.nsecsElapsed() / 1e6;
        run.AllPagesKB = ResidentKB();
        run.Pages = report->PreviewPages()->Count();
        // Stopped before the window closes, so that no later tick uses the report pointer.
        poll.stop();
        form->close();
    });
    run.StartKB = ResidentKB();
    timer.start();
    poll.start();
    task.ProcessReport(&Query, poPreview);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which chooses its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const QList<int> sizes = smoke ? QList<int>{2000} : QList<int>{100000, 1000000};
    QTemporaryDir dir;
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    int status = 0;
    for (const int rows : sizes) {
        const QString file = dir.filePath(u"print%1.db"_s.arg(rows));
        // Row 3, for example, gets r = 3 / 7.0, s = 'name 3', l = 200 times 'd', n = NULL because
        // 3 divides by 3, and k = 93.
        const TProcessRun made = RunProcess(u"sqlite3"_s, {file,
            u"create table t(id integer primary key, r real, s text, l text, n integer, k integer);"
            u"with recursive q(i) as (select 1 union all select i + 1 from q where i < %1) "
            u"insert into t select i, i / 7.0, 'name ' || i, printf('%.200c', char(97 + i % 26)), "
            u"case when i % 3 = 0 then null else i % 1000 end, i * 31 from q;"_s.arg(rows)}, {});
        if (!made.Ok) {
            std::fprintf(stderr, "could not make the file\n");
            return 1;
        }
        TDLSQLiteDatabase db;
        SetIdentifierQuotePair(u"[]"_s);
        db.SetSQLite3Driver(&driver);
        db.SetFileName(file);
        db.SetConnected(true);
        TDLQuery query;
        query.SetDatabase(&db);
        query.SetKeysetPaging(true);
        query.SetSQLText(u"select * from t"_s);
        // Opened before PreviewRun starts its clock, so the first-page time leaves out opening the
        // query.
        query.Open();
        const TRun run = PreviewRun(query);
        const TProcessRun shell = Best(smoke ? 1 : 3, [&] {
            return RunProcess(u"sqlite3"_s, {u"-box"_s, file, u"select * from t"_s}, {});
        });
        std::printf("rows %d: page 1 painted ms %.1f; all %d pages prepared s %.2f (sqlite3 -box s %.2f, ratio %.1f)\n",
                    rows, run.FirstPageMs, run.Pages, run.AllPagesMs / 1000, shell.Seconds,
                    shell.Seconds > 0 ? run.AllPagesMs / 1000 / shell.Seconds : 0.0);
        // The growth counts from page 1, not from the start: 204800 KB to 256000 KB prints as 50.0
        // MB.
        std::printf("rows %d: resident KB start %lld, page 1 %lld, all pages %lld (growth %.1f MB)\n", rows,
                    run.StartKB, run.FirstPageKB, run.AllPagesKB, (run.AllPagesKB - run.FirstPageKB) / 1024.0);
        // Pages is still 0 if preparation was never seen to finish. The exit code becomes 1, but
        // the remaining sizes still run.
        if (run.Pages == 0)
            status = 1;
    }
    // mainForm is a local of main, so the guide must let go of it before it is destroyed.
    UxGuide()->SetMainForm(nullptr);
    return status;
}
