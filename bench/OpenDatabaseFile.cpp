// Opening a generated file of 10,000 tables (each with an index, a trigger
// and a foreign key) the way the main window's commands do, through the
// lifecycle's OpenDatabaseFile, until it is current with its schema read;
// and, meanwhile, the longest wait between two reports of the progress sink
// (what decides whether the status text keeps moving; goal under 100 ms).
// Beside it the sqlite3 shell counting the file's schema rows.
// KORVANE_BENCH_SMOKE=1 runs 50 tables once.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Records the longest time between two reports (and from the start to the first).
class TIntervalProgress : public IProgress
{
public:
    void Start()
    {
        FTimer.start();
        FLast = 0;
        FLongest = 0;
        FReports = 0;
    }
    void DoProgress(const QString& Message, int, int) override
    {
        const qint64 now = FTimer.nsecsElapsed();
        if (now - FLast > FLongest) {
            FLongest = now - FLast;
            FBefore = FLastMessage;
            FAfter = Message;
        }
        FLast = now;
        FLastMessage = Message;
        ++FReports;
    }
    // The reports on either side of the longest wait.
    QString Gap() const { return u"after \""_s + FBefore + u"\", before \""_s + FAfter + u"\""_s; }
    // The tail after the last report counts too: the text would stand still.
    double LongestMs() const { return std::max(FLongest, FTimer.nsecsElapsed() - FLast) / 1e6; }
    int Reports() const { return FReports; }

private:
    QElapsedTimer FTimer;
    qint64 FLast = 0, FLongest = 0;
    QString FLastMessage, FBefore, FAfter;
    int FReports = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    const auto settings = KorvaneBaseSettings();
    settings->SetSortDatabases(false);
    settings->SetUseDefaultAlias(true);

    QTemporaryDir dir;
    const QString file = MakeLargeSchemaFile(dir, tables);

    const auto progress = std::make_shared<TIntervalProgress>();
    SetProgress(progress);
    double best = 1e9, longest = 0;
    int reports = 0;
    QString gap;
    qsizetype items = 0;
    const int rounds = smoke ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
        TMetadataList list;
        TDatabaseLifecycle lifecycle(&list);
        QString alias;
        QElapsedTimer timer;
        progress->Start();
        timer.start();
        if (!lifecycle.OpenDatabaseFile(file, alias, false, {}) || !list.CurrentMetadata())
            return 1;
        items = list.CurrentMetadata()->Tables()->Count();
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (seconds < best) {
            best = seconds;
            longest = progress->LongestMs();
            reports = progress->Reports();
            gap = progress->Gap();
        }
    }
    SetProgress(nullptr);

    std::printf("schema: %d tables, each with an index, a trigger and a foreign key (%lld table items)\n", tables,
        static_cast<long long>(items));
    std::printf("OpenDatabaseFile until current with its schema: %.3f s (best of %d)\n", best, rounds);
    std::printf("longest wait between progress reports:        %.1f ms (%d reports, %s; goal under 100 ms)\n",
        longest, reports, qPrintable(gap));

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    const TProcessRun run = RunProcess(shell, {file, u"select count(*) from sqlite_master"_s}, QString());
    std::printf("sqlite3 shell, select count(*) from sqlite_master: %.3f s\n", run.Seconds);
    return run.Ok ? 0 : 1;
}
