// The repair engine on a file of about 80 MB whose large table holds
// 5,000,000 rows, into a new file: seconds, rows per second and the time of
// one window of rows at the start and at the end of the large table (flat
// when no window rescans earlier rows), beside the sqlite3 shell's .dump of
// the file read back by a second sqlite3 (two processes, no shell; the dump
// passes through a file). Also the time from a Stop to the last row copied.
// bench_Repair [file] repairs that file instead of making one.
// KORVANE_BENCH_SMOKE=1 makes a tiny file and runs everything once.

#include "BenchProcess.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Repair.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void MakeFile(TSQLite3Driver* driver, const QString& file, int bigRows, int smallRows)
{
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(driver);
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    maker.Execute(u"create table big(id integer primary key, a integer, b text);"
                  u" create table customer(id integer primary key, name text, city text, note blob);"
                  u" create index customer_name on customer(name);"
                  u" create view cities as select city, count(*) from customer group by city"_s);
    maker.Execute(u"begin;"
                  u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                  u" insert into big(a, b) select i * 7, printf('%x', i % 65536) from n;"
                  u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                  u" insert into customer(name, city, note) select printf('customer %08d', i), printf('city %d', i % 500),"
                  u" randomblob(40) from n;"
                  u" commit"_s.arg(bigRows).arg(smallRows));
}

struct TRun
{
    double Seconds = 0;
    qint64 Rows = 0;
    double FirstWindowsMs = 0;
    double LastWindowsMs = 0;
    double StopMs = 0;
};

// One repair into dest; with stopAfter, a Stop at that copied count.
TRun Repair(TSQLite3Driver* driver, const QString& source, const QString& dest, qint64 stopAfter = 0)
{
    QFile::remove(dest);
    TSQLiteRepair repair;
    repair.PreserveRowID = true;
    QElapsedTimer timer, stop;
    std::vector<double> windowStarts;
    bool stopped = false;
    double stopMs = 0;
    repair.OnWindow = [&](const QString& table, qint64, int) {
        if (table == u"big"_s)
            windowStarts.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    repair.Callback = [&](const QString& text, bool& doContinue) {
        if (stopAfter > 0 && !stopped && text == u"\bCopied %1 records."_s.arg(stopAfter)) {
            stopped = true;
            stop.start();
            doContinue = false;
        } else if (stopped && stopMs == 0 && text.startsWith(u"Records copied: "_s)) {
            stopMs = double(stop.nsecsElapsed()) / 1e6;
        }
    };
    repair.OnTotal = [](qint64) {};
    timer.start();
    repair.SQLiteRepair(driver, source, dest, {}, false);
    TRun run;
    run.Seconds = double(timer.nsecsElapsed()) / 1e9;
    run.Rows = repair.ProgressPosition();
    run.StopMs = stopMs;
    // The mean time of the first and of the last ten windows of the large table.
    std::vector<double> durations;
    for (std::size_t i = 1; i < windowStarts.size(); ++i)
        durations.push_back(windowStarts[i] - windowStarts[i - 1]);
    const std::size_t n = std::min<std::size_t>(10, durations.size() / 2);
    if (n > 0) {
        run.FirstWindowsMs = std::accumulate(durations.begin(), durations.begin() + qsizetype(n), 0.0) / double(n);
        // the last window holds no row and ends the loop: it is left out
        const auto end = durations.end() - 1;
        run.LastWindowsMs = std::accumulate(end - qsizetype(n), end, 0.0) / double(n);
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"source.db"_s);
    const qint64 bigRows = smoke ? 20000 : 5000000;
    if (argc <= 1)
        MakeFile(driver, file, int(bigRows), smoke ? 500 : 100000);
    const double mb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    const QString dest = dir.filePath(u"repaired.db"_s);
    const int rounds = smoke ? 1 : 3;

    TRun best;
    for (int i = 0; i < rounds; ++i) {
        const TRun run = Repair(driver, file, dest);
        if (i == 0 || run.Seconds < best.Seconds)
            best = run;
    }
    const QString dump = dir.filePath(u"dump.sql"_s);
    const QString piped = dir.filePath(u"piped.db"_s);
    TProcessRun shell;
    for (int i = 0; i < rounds; ++i) {
        QFile::remove(piped);
        const TProcessRun out = RunProcess(u"/usr/bin/sqlite3"_s, {file, u".dump"_s}, QString(), dump);
        const TProcessRun in = RunProcess(u"/usr/bin/sqlite3"_s, {piped}, dump);
        const TProcessRun both{out.Ok && in.Ok, out.Seconds + in.Seconds, std::max(out.PeakMB, in.PeakMB)};
        if (i == 0 || (both.Ok && both.Seconds < shell.Seconds))
            shell = both;
    }
    double stop = 0;
    for (int i = 0; i < rounds; ++i)
        stop = std::max(stop, Repair(driver, file, dest, bigRows / 2 / 1000 * 1000).StopMs);

    std::printf("repair of %.1f MB (%lld rows in the large table)\n", mb, static_cast<long long>(bigRows));
    std::printf("repair           %7.3f s   %9.0f rows/s\n", best.Seconds, double(best.Rows) / best.Seconds);
    std::printf("sqlite3 .dump | sqlite3  %7.3f s%s   (ratio %.2f)\n", shell.Seconds, shell.Ok ? "" : ", failed",
                shell.Seconds > 0 ? best.Seconds / shell.Seconds : 0.0);
    std::printf("window of 4096   %7.2f ms at the start, %7.2f ms at the end of the large table\n",
                best.FirstWindowsMs, best.LastWindowsMs);
    std::printf("stop to last row %7.2f ms  (longest of %d, Stop half way through the large table)\n", stop, rounds);
    return 0;
}
