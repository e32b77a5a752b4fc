// The Scripting tab's display of a script's data set, through its model.
// Prints:
//   the seconds to copy a table of 1,000,000 rows of six columns that a Lua
//   script displays into the tab's result table, beside the sqlite3 shell
//   copying the same rows into a memory database (attach + create table
//   data as select); goal: within 3x of the shell;
//   the longest gap between two copy progress reports (goal: under 100 ms);
//   the milliseconds from Stop to the end of a run busy in a loop of
//   Lua and of Pascal Script (goal: under 200 ms).
//   bench_ScriptingDisplayData [rows]
// KORVANE_BENCH_SMOKE=1 uses a tiny table and skips the shell.

#include "BenchTables.h"
#include "Korvane.MetadataList.h"
#include "Korvane.ScriptingViewModel.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds from CancelScript on another thread to the end of Execute.
double StopMs(TKorvaneScriptingViewModel& vm, const QString& language, const QString& script, bool smoke)
{
    vm.SetScriptLanguage(language);
    vm.SetScript(script);
    std::atomic<qint64> cancelledAt{0};
    std::atomic<bool> running{false};
    vm.OnExecuteBegin = [&](QObject*) { running = true; };
    std::thread stopper([&] {
        while (!running)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 20 : 300));
        cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        vm.CancelScript(nullptr);
    });
    vm.Execute();
    const qint64 endedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    vm.OnExecuteBegin = nullptr;
    return double(endedAt - cancelledAt) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 2000 : 1000000);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"display.db"_s);
    {
        TDLSQLiteDatabase db;
        if (!CreateBenchDatabase(*SQLite3Drivers().SQLite3Driver(), db, file))
            return 1;
        MakeSixColumnTable(db, rows);
    }

    TMetadataList list;
    list.OpenDatabase(file, u"bench"_s, false, {}, nullptr);
    TKorvaneScriptingViewModel vm;
    vm.SetMetadataList(&list);
    vm.SetScriptLanguage(u"Lua"_s);
    QElapsedTimer copy;
    double copySeconds = 0;
    qint64 lastReport = 0;
    qint64 longestGap = 0;
    qint64 copied = 0;
    vm.OnCopyBegin = [&](QObject*) {
        copy.start();
        lastReport = 0;
    };
    vm.OnCopyProgress = [&](TDataSet*, qint64 count, bool&) {
        const qint64 now = copy.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastReport);
        lastReport = now;
        copied = count;
    };
    vm.OnCopyEnd = [&](QObject*) {
        const qint64 now = copy.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastReport);
        copySeconds = double(now) / 1e9;
    };
    vm.SetScript(u"local q = sqlitequery.new() q:database(getdatabase('bench')) q:sql('select * from t') q:open()\n"
                 "displaydata(q)"_s);
    vm.Execute();
    if (!vm.Messages().isEmpty() || vm.ActivePageIndex() != 2) {
        std::fprintf(stderr, "%s\n", qPrintable(vm.Messages()));
        return 1;
    }

    double shellSeconds = -1;
    if (!smoke) {
        const double ms = ShellMs(u":memory:"_s,
            u"attach '%1' as src; create table data as select * from src.t"_s.arg(file));
        if (ms > 0)
            shellSeconds = ms / 1000.0;
    }
    const double luaStop = StopMs(vm, u"Lua"_s, u"while true do end"_s, smoke);
    const double pascalStop = StopMs(vm, u"Pascal Script"_s, u"begin while true do ; end."_s, smoke);

    std::printf("copy of %lld rows of 6 columns: %.3f s (sqlite3 shell: %.3f s, ratio %s; goal: within 3x); "
                "%lld rows reported\n",
        static_cast<long long>(rows), copySeconds, shellSeconds,
        shellSeconds > 0 ? qPrintable(QString::number(copySeconds / shellSeconds, 'f', 1)) : "-",
        static_cast<long long>(copied));
    std::printf("longest gap between progress reports: %.1f ms (goal: under 100 ms)\n", double(longestGap) / 1e6);
    std::printf("Stop to the end of a busy loop: Lua %.1f ms, Pascal Script %.1f ms (goal: under 200 ms)\n", luaStop,
        pascalStop);
    return 0;
}
