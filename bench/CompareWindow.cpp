// The Compare window's view model, headless, over the pair of 1,000,000-row
// files of bench_DataCompare: the compare with data, the big table's row
// compare, the migration script with data and its run (on a copy of the
// right file), each with its time, the peak memory so far and the script's
// size; beside them sqldiff --primarykey --transaction right left piped into
// sqlite3 right (on another copy) as two whole processes. Then, per
// operation, how long a Stop asked half way through takes until the
// operation no longer runs (a stopped run's rollback is inside its figure).
// Usage: bench_CompareWindow [left right] (made there when left does not
// exist); KORVANE_BENCH_SMOKE=1 runs a tiny size.

#include "BenchCompareFiles.h"
#include "BenchProcess.h"

#include "Korvane.CompareViewModel.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>
#include <functional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

bool Smoke()
{
    return qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
}

double PeakMB()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Delivers queued calls until the operation ended; answers the milliseconds.
// It sleeps between events: the operation's end is a queued call too.
double WaitUntilIdle(TKorvaneCompareViewModel& vm, const QElapsedTimer& since)
{
    while (vm.Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    return double(since.nsecsElapsed()) / 1e6;
}

double Timed(TKorvaneCompareViewModel& vm, const std::function<void()>& start)
{
    QElapsedTimer timer;
    timer.start();
    start();
    return WaitUntilIdle(vm, timer);
}

// Starts the operation, asks it to stop after Delay ms and answers how long
// the stop took.
double StopTime(TKorvaneCompareViewModel& vm, const std::function<void()>& start, double Delay)
{
    QElapsedTimer stop;
    // A timer of its own, gone with the call: an operation that ended before
    // the stop was due must not have the next one stopped in its place.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!vm.Running())
            return;
        stop.start();
        vm.StopOperation(nullptr);
    });
    timer.start(int(Delay));
    start();
    WaitUntilIdle(vm, stop);
    QCoreApplication::processEvents();
    timer.stop();
    return stop.isValid() ? double(stop.nsecsElapsed()) / 1e6 : -1;
}

bool SelectTable(TKorvaneCompareViewModel& vm, const QString& name)
{
    TDLMemDataSet* ds = vm.ObjectsDataSet();
    for (ds->First(); !ds->Eof(); ds->Next())
        if (ds->FieldByName(u"ObjectName"_s)->AsString() == name) {
            QCoreApplication::processEvents();
            return true;
        }
    return false;
}

void PrintStop(const char* what, double ms)
{
    if (ms < 0)
        std::printf("stop during %s: the operation ended before the stop was asked\n", what);
    else
        std::printf("stop during %s: %.1f ms to idle (goal under 100)\n", what, ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "cannot load the SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString left = argc > 2 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"left.db"_s);
    const QString right = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(u"right.db"_s);
    const long rows = Smoke() ? 2000 : 1000000;
    if (!QFile::exists(left))
        MakeCompareFiles(rows, left, right);
    const QString target = dir.filePath(u"right-run.db"_s);
    QFile::remove(target);
    QFile::copy(right, target);
    const QString spare = dir.filePath(u"right-stop.db"_s);
    QFile::remove(spare);
    QFile::copy(right, spare);

    TMetadataList list;
    list.OpenDatabase(left, u"left"_s, false, {}, nullptr);
    list.OpenDatabase(target, u"right"_s, false, {}, nullptr);
    list.OpenDatabase(spare, u"spare"_s, false, {}, nullptr);
    QCoreApplication::processEvents();
    TKorvaneCompareViewModel vm;
    vm.SetMetadataList(&list);
    vm.SetLeftAlias(u"left"_s);
    vm.SetRightAlias(u"right"_s);
    vm.SetIncludeData(true);

    const double compareMs = Timed(vm, [&] { vm.Compare(nullptr); });
    std::printf("compare with data %.0f ms, peak memory %.1f MB: %s\n", compareMs, PeakMB(), qPrintable(vm.Status()));
    const double compareStop = StopTime(vm, [&] { vm.Compare(nullptr); }, compareMs / 2);
    Timed(vm, [&] { vm.Compare(nullptr); });

    if (!SelectTable(vm, u"t"_s)) {
        std::fprintf(stderr, "table t is not listed: %s\n", qPrintable(vm.Status()));
        return 1;
    }
    const double rowsMs = Timed(vm, [&] { vm.CompareData(nullptr); });
    std::printf("row compare of t %.0f ms (%d rows listed), peak memory %.1f MB\n", rowsMs,
                vm.RowsDataSet()->RecordCount(), PeakMB());
    const double rowsStop = StopTime(vm, [&] { vm.CompareData(nullptr); }, rowsMs / 2);

    double generateMs = Timed(vm, [&] { vm.GenerateScript(nullptr); });
    const double generateStop = StopTime(vm, [&] { vm.GenerateScript(nullptr); }, generateMs / 2);
    generateMs = Timed(vm, [&] { vm.GenerateScript(nullptr); });
    const qsizetype scriptSize = vm.ScriptText().size();
    const int statements = vm.ScriptStatementCount();
    std::printf("generation with data %.0f ms (%d statements, %lld characters), peak memory %.1f MB\n", generateMs,
                statements, qlonglong(scriptSize), PeakMB());
    // The integrity check of the tables being changed is part of it; without it:
    const QString depth = vm.CheckDepth();
    vm.SetCheckDepth(u"Do not check"_s);
    std::printf("  the same without the integrity check: %.0f ms\n",
                Timed(vm, [&] { vm.GenerateScript(nullptr); }));
    vm.SetCheckDepth(depth);
    Timed(vm, [&] { vm.GenerateScript(nullptr); });

    const double executeMs = Timed(vm, [&] { vm.ExecuteScript(nullptr); });
    const QString log = vm.ScriptLog();
    std::printf("execution %.0f ms, peak memory %.1f MB: %s\n", executeMs, PeakMB(),
                qPrintable(log.section(u'\n', -2).trimmed()));
    std::printf("generation and execution %.0f ms\n", generateMs + executeMs);
    // A stopped run rolls back: it runs against a copy the first run left alone.
    vm.SetRightAlias(u"spare"_s);
    Timed(vm, [&] { vm.Compare(nullptr); });
    Timed(vm, [&] { vm.GenerateScript(nullptr); });
    const double executeStop = StopTime(vm, [&] { vm.ExecuteScript(nullptr); }, executeMs / 2);

    const QString sqldiff = QStandardPaths::findExecutable(u"sqldiff"_s);
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (!sqldiff.isEmpty() && !sqlite3.isEmpty()) {
        const QString copy = dir.filePath(u"right-sqldiff.db"_s);
        QFile::remove(copy);
        QFile::copy(right, copy);
        const QString out = dir.filePath(u"diff.sql"_s);
        const TProcessRun diff = RunProcess(sqldiff, {u"--primarykey"_s, u"--transaction"_s, copy, left}, QString(), out);
        const TProcessRun apply = RunProcess(sqlite3, {copy}, out);
        const double ms = (diff.Seconds + apply.Seconds) * 1000;
        std::printf("sqldiff --primarykey --transaction right left | sqlite3 right: %.0f ms (%lld bytes; goal: "
                    "generation and execution within 2x: %.0f ms)\n",
                    ms, qlonglong(QFile(out).size()), ms * 2);
    }
    PrintStop("the compare", compareStop);
    PrintStop("the row compare", rowsStop);
    PrintStop("the generation", generateStop);
    PrintStop("the execution (its rollback included)", executeStop);
    list.CloseAllDatabases();
    return 0;
}
