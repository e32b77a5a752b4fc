// The main window: the start of the real program (offscreen, a process of
// its own) until its main window is up and the event loop runs, with
// nothing remembered and with one database of 10,000 tables opened from the
// command line; and the cost of a progress report inside the 100 ms throttle
// (a loop that reports every row), beside a bare read of the clock. No public
// tool has a window to compare. KORVANE_BENCH_SMOKE=1 runs 50 tables once.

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

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds from the start of the program until its run log says the
// main window is up and the event loop is about to run; -1 on failure.
double StartToMainWindow(const QStringList& arguments)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data-home"_s));
    env.insert(u"XDG_DATA_DIRS"_s, home.filePath(u"data-dirs"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config-home"_s));
    env.insert(u"ZEL_DIAG_DIR"_s, home.filePath(u"diagnostics"_s));
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationDirPath() + u"/korvane"_s, QStringList {u"-ns"_s} + arguments);
    if (!process.waitForStarted(10000))
        return -1;
    double ms = -1;
    const QDir diagnostics(home.filePath(u"diagnostics"_s));
    while (timer.elapsed() < 120000 && process.state() == QProcess::Running) {
        const QStringList logs = diagnostics.entryList({u"*_p%1.log"_s.arg(process.processId())}, QDir::Files);
        QFile log(logs.isEmpty() ? QString() : diagnostics.filePath(logs.first()));
        if (!logs.isEmpty() && log.open(QIODevice::ReadOnly) && log.readAll().contains("before Application.Run")) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    ::kill(pid_t(process.processId()), SIGTERM);
    process.waitForFinished(30000);
    return ms;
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
    const int rounds = smoke ? 1 : 3;
    double empty = 1e12, large = 1e12;
    for (int i = 0; i < rounds; ++i) {
        empty = std::min(empty, StartToMainWindow({}));
        large = std::min(large, StartToMainWindow({file}));
    }
    std::printf("start to main window  %.0f ms   (nothing remembered)\n", empty);
    std::printf("start to main window  %.0f ms   (one database of %d tables of 8 columns on the command line)\n", large,
                tables);
    return empty >= 0 && large >= 0 ? 0 : 1;
}
