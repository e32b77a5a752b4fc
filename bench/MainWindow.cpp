// The main window: the start of the real program (a process of its own)
// until its main window is up and the event loop runs, and until the
// window's first paint (the program writes "main window painted" into its
// run log once the first exposure has painted it, when
// KORVANE_LOG_FIRST_PAINT is set), with nothing remembered and with one
// database of 10,000 tables opened from the command line; for that file also
// the start of its open (which follows the first paint) and the end of its
// schema read. Then the cost of a progress report inside the 100 ms
// throttle (a loop that reports every row), beside a bare read of the clock.
// The window runs on the offscreen platform, or on the one named by
// KORVANE_BENCH_PLATFORM (xcb with a DISPLAY, such as an Xvfb server). No
// public tool has a window to compare. KORVANE_BENCH_SMOKE=1 runs 50 tables
// once; KORVANE_BENCH_ROUNDS sets the number of rounds (3).

#include "BenchSchema.h"
#include "Korvane.MainView.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString BenchPlatform()
{
    const QString named = qEnvironmentVariable("KORVANE_BENCH_PLATFORM");
    return named.isEmpty() ? u"offscreen"_s : named;
}

// Milliseconds from the start of the program until each of Marks is in its
// run log (-1 for one that never came), in the order given.
std::vector<double> StartToMarks(const QStringList& arguments, const QStringList& marks)
{
    std::vector<double> ms(size_t(marks.size()), -1);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, BenchPlatform());
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data-home"_s));
    env.insert(u"XDG_DATA_DIRS"_s, home.filePath(u"data-dirs"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config-home"_s));
    env.insert(u"ZEL_DIAG_DIR"_s, home.filePath(u"diagnostics"_s));
    env.insert(u"KORVANE_LOG_FIRST_PAINT"_s, u"1"_s);
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationDirPath() + u"/korvane"_s, QStringList {u"-ns"_s} + arguments);
    if (!process.waitForStarted(10000))
        return ms;
    const QDir diagnostics(home.filePath(u"diagnostics"_s));
    qsizetype next = 0;
    while (next < marks.size() && timer.elapsed() < 120000 && process.state() == QProcess::Running) {
        const QStringList logs = diagnostics.entryList({u"*_p%1.log"_s.arg(process.processId())}, QDir::Files);
        QFile log(logs.isEmpty() ? QString() : diagnostics.filePath(logs.first()));
        if (!logs.isEmpty() && log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            while (next < marks.size() && text.contains(marks[next].toUtf8())) {
                ms[size_t(next)] = double(timer.nsecsElapsed()) / 1e6;
                ++next;
            }
        }
        QThread::usleep(500);
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(30000);
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;

    // Progress reports inside the throttle.
    {
        TViewForm form;
        auto* panel = new TKorvaneMainViewPanel(&form);
        form.show();
        QApplication::processEvents();
        const int calls = smoke ? 1000 : 5000000;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            panel->DoProgress(u"Importing"_s, i, calls);
        const double reports = ElapsedSeconds(timer);
        QElapsedTimer clock;
        clock.start();
        qint64 sink = 0;
        timer.restart();
        for (int i = 0; i < calls; ++i)
            sink += clock.elapsed();
        const double reads = ElapsedSeconds(timer);
        std::printf("progress reports/s  %.0f   (%d reports with a maximum; bare clock reads/s: %.0f)\n",
                    calls / reports, calls, calls / std::max(reads, 1e-9));
        if (sink < 0)
            std::printf("\n");
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(u"schema.db"_s);
    {
        TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
        if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
            return 1;
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(driver);
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        maker.Execute(LargeSchemaScript(tables, 4));
    }
    int rounds = smoke ? 1 : 3;
    if (const int asked = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS"); asked > 0)
        rounds = asked;
    const QStringList emptyMarks {u"before Application.Run"_s, u"main window painted"_s};
    const QStringList fileMarks {u"before Application.Run"_s, u"main window painted"_s, u"connect schema.db"_s,
                                 u"metadata refresh schema: "_s};
    std::vector<std::vector<double>> empty(size_t(emptyMarks.size()));
    std::vector<std::vector<double>> large(size_t(fileMarks.size()));
    bool ok = true;
    for (int i = 0; i < rounds; ++i) {
        const std::vector<double> e = StartToMarks({}, emptyMarks);
        const std::vector<double> l = StartToMarks({file}, fileMarks);
        for (size_t m = 0; m < e.size(); ++m) {
            empty[m].push_back(e[m]);
            ok = ok && e[m] >= 0;
        }
        for (size_t m = 0; m < l.size(); ++m) {
            large[m].push_back(l[m]);
            ok = ok && l[m] >= 0;
        }
    }
    const QString platform = BenchPlatform();
    const double emptyStart = Median(empty[0]);
    const double largePaint = Median(large[1]);
    std::printf("start to event loop      %.0f ms   (nothing remembered; %s, median of %d; goal within 300 ms)\n",
                emptyStart, qPrintable(platform), rounds);
    std::printf("start to first paint     %.0f ms   (nothing remembered)\n", Median(empty[1]));
    std::printf("start to event loop      %.0f ms   (one database of %d tables of 8 columns on the command line)\n",
                Median(large[0]), tables);
    std::printf("start to first paint     %.0f ms   (that file; goal within 300 ms and 2x the start without a file:"
                " %.2fx)\n", largePaint, largePaint / std::max(emptyStart, 1e-9));
    std::printf("start to its open        %.0f ms   (after the first paint)\n", Median(large[2]));
    std::printf("start to its schema read %.0f ms   (the first refresh of its schema model ends)\n", Median(large[3]));
    return ok ? 0 : 1;
}
