// The database checks as the "Check database" window runs them (worker
// thread, a check connection of its own, the progress handler and the
// estimate), on a file of about 80 MB: tables with indexes, foreign keys,
// views and triggers. The integrity and foreign-key steps print beside the
// sqlite3 shell's "pragma integrity_check" and "pragma foreign_key_check"
// run as whole processes; the schema and index steps alone; the time from a
// confirmed Stop in the middle of the integrity step to the end of the run;
// and the longest drain of the 200 ms timer while 100,000 problems arrive.
// bench_DatabaseCheck [file] checks that file instead of making one.
// KORVANE_BENCH_SMOKE=1 makes a tiny file and runs everything once.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.DatabaseCheckRun.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

void MakeFile(TSQLite3Driver* driver, const QString& file, int parents, int children)
{
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(driver);
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    maker.Execute(u"create table customer(id integer primary key, name text, city text);"
                  u" create index customer_name on customer(name);"
                  u" create table orders(id integer primary key, customer_id integer references customer(id),"
                  u" amount real, note text);"
                  u" create index orders_customer on orders(customer_id); create index orders_note on orders(note);"
                  u" create table audit(id integer primary key, order_id integer references orders(id), at text);"
                  u" create view big_orders as select * from orders where amount > 900;"
                  u" create view customer_totals as select c.name, sum(o.amount) from customer c"
                  u" join orders o on o.customer_id = c.id group by c.id;"
                  u" create trigger orders_audit after insert on orders begin"
                  u" insert into audit(order_id, at) values (new.id, datetime('now')); end;"
                  u" create trigger orders_check before update of amount on orders begin select 1; end"_s);
    maker.Execute(u"begin;"
                  u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                  u" insert into customer(name, city) select printf('customer %08d', i), printf('city %d', i % 500) from n;"
                  u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                  u" insert into orders(customer_id, amount, note) select 1 + (i * 7919) % %1, (i * 31) % 1000,"
                  u" printf('order note %010d', i) from n;"
                  u" commit"_s.arg(parents).arg(children));
}

void MakeViolations(TSQLite3Driver* driver, const QString& file, int rows)
{
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(driver);
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    maker.Execute(u"pragma foreign_keys = off; create table parent(id integer primary key);"
                  u" create table child(pid references parent(id));"
                  u" with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                  u" insert into child select i from n"_s.arg(rows));
}

// Runs the chosen steps to their end, draining as the window's timer does
// every 200 ms; answers the seconds and the longest drain in milliseconds.
std::pair<double, double> RunSteps(TDLSQLiteDatabase& db, bool integrity, bool foreignKeys, bool schema, bool indexes)
{
    TDatabaseCheckRun run;
    run.SetDatabase(&db);
    QElapsedTimer timer, tick;
    timer.start();
    tick.start();
    double longest = 0;
    run.Start(integrity, foreignKeys, schema, indexes);
    while (run.Running()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (tick.elapsed() >= 200 && run.Running()) {
            tick.restart();
            QElapsedTimer drain;
            drain.start();
            run.Drain();
            longest = std::max(longest, double(drain.nsecsElapsed()) / 1e6);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {ElapsedSeconds(timer), longest};
}

// The calling thread's processor time: on a loaded machine the wall clock
// also counts the time other processes had the core.
double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct TDrainFigures {
    double Seconds = 0;      // start to finish
    double LongestTick = 0;  // the longest single timer drain, in ms
    double LongestTickCpu = 0;  // the main thread's processor time in that kind of drain, in ms
    int Ticks = 0;           // timer drains while the run went on
    double FinishMs = 0;     // the drain of what was left when the run ended
};

// Drains only on the 200 ms timer, as the window's main thread does, so the
// queue holds what arrived in between when a tick comes: a bench that looked
// every few milliseconds saw a run end before its first tick and measured
// nothing. Each tick with messages counts; the run's finishing drain, which
// empties the queue in one go, is timed on its own.
TDrainFigures DrainWhileProblemsArrive(TDLSQLiteDatabase& db)
{
    TDatabaseCheckRun run;
    run.SetDatabase(&db);
    TDrainFigures figures;
    QElapsedTimer timer;
    timer.start();
    run.Start(false, true, false, false);
    while (run.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QElapsedTimer drain;
        drain.start();
        const double cpuBefore = ThreadCpuMs();
        run.Drain();
        ++figures.Ticks;
        figures.LongestTick = std::max(figures.LongestTick, double(drain.nsecsElapsed()) / 1e6);
        figures.LongestTickCpu = std::max(figures.LongestTickCpu, ThreadCpuMs() - cpuBefore);
        QElapsedTimer events;
        events.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!run.Running())
            figures.FinishMs = double(events.nsecsElapsed()) / 1e6;
    }
    figures.Seconds = ElapsedSeconds(timer);
    return figures;
}

// From a Stop half way through the integrity step to the end of the run, in milliseconds.
double StopLatency(TDLSQLiteDatabase& db, double integritySeconds)
{
    TDatabaseCheckRun run;
    run.SetDatabase(&db);
    run.Start(true, false, false, false);
    QElapsedTimer timer;
    timer.start();
    while (run.Running() && timer.elapsed() < qint64(integritySeconds * 500))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer stop;
    stop.start();
    run.Stop();
    while (run.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(stop.nsecsElapsed()) / 1e6;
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
    QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"check.db"_s);
    if (argc <= 1)
        MakeFile(driver, file, smoke ? 200 : 150000, smoke ? 2000 : 700000);
    const double mb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);

    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(driver);
    db.SetFileName(file);
    db.SetConnected(true);
    const int rounds = smoke ? 1 : 3;
    double integrity = 1e9, foreignKeys = 1e9, schema = 1e9, indexes = 1e9;
    for (int i = 0; i < rounds; ++i) {
        integrity = std::min(integrity, RunSteps(db, true, false, false, false).first);
        foreignKeys = std::min(foreignKeys, RunSteps(db, false, true, false, false).first);
        schema = std::min(schema, RunSteps(db, false, false, true, false).first);
        indexes = std::min(indexes, RunSteps(db, false, false, false, true).first);
    }
    const TProcessRun shellIntegrity =
        Best(rounds, [&] { return RunProcess(u"/usr/bin/sqlite3"_s, {file, u"pragma integrity_check"_s}, QString()); });
    const TProcessRun shellForeignKeys =
        Best(rounds, [&] { return RunProcess(u"/usr/bin/sqlite3"_s, {file, u"pragma foreign_key_check"_s}, QString()); });
    double stop = 0;
    for (int i = 0; i < rounds; ++i)
        stop = std::max(stop, StopLatency(db, integrity));

    const QString violations = dir.filePath(u"violations.db"_s);
    MakeViolations(driver, violations, smoke ? 1000 : 100000);
    TDLSQLiteDatabase problems;
    problems.SetSQLite3Driver(driver);
    problems.SetFileName(violations);
    problems.SetConnected(true);
    const TDrainFigures drain = DrainWhileProblemsArrive(problems);

    std::printf("database check of %.1f MB\n", mb);
    std::printf("integrity step    %7.3f s   (sqlite3 pragma integrity_check:   %.3f s%s)\n", integrity,
                shellIntegrity.Seconds, shellIntegrity.Ok ? "" : ", failed");
    std::printf("foreign-key step  %7.3f s   (sqlite3 pragma foreign_key_check: %.3f s%s)\n", foreignKeys,
                shellForeignKeys.Seconds, shellForeignKeys.Ok ? "" : ", failed");
    std::printf("schema step       %7.3f s\n", schema);
    std::printf("index step        %7.3f s\n", indexes);
    std::printf("stop to finish    %7.1f ms  (longest of %d, Stop half way through the integrity step)\n", stop, rounds);
    std::printf("finishing drain   %7.1f ms  (what was left when the run ended)\n", drain.FinishMs);
    std::printf("longest drain     %7.1f ms  (%.1f ms of the main thread's processor time; %d ticks, %d problems in %.3f s,"
                " 200 ms timer, 60 ms budget)\n",
                drain.LongestTick, drain.LongestTickCpu, drain.Ticks, smoke ? 1000 : 100000, drain.Seconds);
    return 0;
}
