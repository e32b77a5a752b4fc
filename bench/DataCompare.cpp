// Compares two files holding a table t(id INTEGER PRIMARY KEY, integer,
// text, real and 16-byte BLOB columns) of 1,000,000 rows, 1 % of them
// changed, 0.4 % deleted and 0.2 % added on the right, plus 20 views and 20
// triggers, as the compare window does: the structure compare of the two
// schema models, the data compare and the synchronisation script, apart and
// in total, with the peak memory; beside it sqldiff --primarykey right left
// as a whole process. Then how long a Cancel from another thread takes to
// end a running count.
// Usage: bench_DataCompare [left right] (made there when left does not exist);
// KORVANE_BENCH_SMOKE=1 runs a tiny size.

#include "BenchCompareFiles.h"
#include "BenchProcess.h"

#include "Korvane.Compare.Structure.h"
#include "Korvane.DataCompare.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

bool Smoke()
{
    return qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    InitializeUnits();
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "cannot load the SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    QString left = argc > 2 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"left.db"_s);
    QString right = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(u"right.db"_s);
    const long rows = Smoke() ? 2000 : 1000000;
    if (!QFile::exists(left))   // given names of files that do not exist yet are made
        MakeCompareFiles(rows, left, right);

    QElapsedTimer total;
    total.start();
    QElapsedTimer timer;
    timer.start();
    int entries = 0;
    {
        TDLSQLiteDatabase leftDb, rightDb;
        TDLSQLiteMetadata leftModel, rightModel;
        for (auto [db, model, file] : {std::tuple(&leftDb, &leftModel, left), std::tuple(&rightDb, &rightModel, right)}) {
            db->SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
            db->SetFileName(file);
            model->SetDatabase(db);
            db->SetConnected(true);
            model->Refresh();
        }
        TComparison comparison;
        CompareStructure(&leftModel, &rightModel, comparison);
        entries = comparison.TotalCount();
        leftModel.SetDatabase(nullptr);
        rightModel.SetDatabase(nullptr);
    }
    const double structureMs = Ms(timer);
    // The counts and the script, as before a migration script with data;
    // the listing for the data view is timed apart below.
    TDataComparer comparer(left, right, {}, {});
    comparer.MaxListedPerTable = 0;
    timer.restart();
    comparer.Compare();
    const double compareMs = Ms(timer);
    timer.restart();
    const QString script = comparer.SyncScript();
    const double scriptMs = Ms(timer);
    const double totalMs = Ms(total);
    const TTableComparison& t = *comparer.Tables().front();
    std::printf("structure compare %.0f ms (%d entries), Compare %.0f ms (%d/%d/%d rows), SyncScript %.0f ms "
                "(%lld characters), total %.0f ms\n",
                structureMs, entries, compareMs, t.OnlyInLeft, t.OnlyInRight, t.Different, scriptMs,
                qlonglong(script.size()), totalMs);
    comparer.MaxListedPerTable = 1000;
    timer.restart();
    comparer.Compare();
    std::printf("Compare listing up to 1000 rows per kind %.0f ms\n", Ms(timer));
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.1f MB\n", double(usage.ru_maxrss) / 1024.0);

    const QString sqldiff = QStandardPaths::findExecutable(u"sqldiff"_s);
    if (!sqldiff.isEmpty()) {
        const TProcessRun run = RunProcess(sqldiff, {u"--primarykey"_s, right, left}, QString(), dir.filePath(u"out.sql"_s));
        std::printf("sqldiff --primarykey right left: %.0f ms, peak memory %.1f MB (goal: the total within 1.5x: %.0f ms)\n",
                    run.Seconds * 1000, run.PeakMB, run.Seconds * 1500);
    }

    // Cancel from another thread while the first count runs.
    // The first call comes between tables, the later ones from inside the count.
    std::atomic<int> calls {0};
    std::atomic<bool> done {false};
    comparer.OnProgress = [&](TDataComparer*, const QString&, int, int, bool&) { ++calls; };
    QElapsedTimer cancelTimer;
    std::thread worker([&] {
        try {
            comparer.Compare();
        } catch (const std::exception&) {
            // a cancel between tables interrupts the test for the right table, which raises
        }
        done = true;
    });
    while (calls < 2 && !done)
        std::this_thread::yield();
    cancelTimer.start();
    comparer.Cancel();
    worker.join();
    std::printf("cancel from another thread ended the compare in %.1f ms (goal under 100); cancelled %s\n",
                Ms(cancelTimer), comparer.Cancelled() ? "yes" : "no");
    return 0;
}
