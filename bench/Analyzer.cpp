// The disk-space report as its window measures it (sqlite3_analyzer run
// without a shell through the console capture, its script loaded into an
// in-memory connection under the authorizer, the chart's slices), on a
// generated file of about 80 MB, beside sqlite3_analyzer run alone and, for
// reference, the sqlite3 shell's dbstat query. Also the time from Stop to
// idle in the middle of a run, and one open-statements refresh with 1,000
// open statements over ten databases.
// bench_Analyzer [file] measures that file instead of making one.
// KORVANE_BENCH_SMOKE=1 makes a tiny file and runs everything once.

#include "BenchProcess.h"
#include "Korvane.AnalyzerReport.h"
#include "Korvane.OpenStatementList.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <future>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Fills the file in a single Execute call, so all the tables are built in one transaction instead
// of one per statement.
void MakeFile(TSQLite3Driver* driver, const QString& file, int tables, int rows)
{
    TDLSQLiteDatabase maker;
    maker.SetSQLite3Driver(driver);
    maker.SetFileName(file);
    maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    QString script = u"begin;"_s;
    // Tables differ in size on a cycle of five: with rows = 12000, t0 gets 12000 * 1 / 3 = 4000
    // rows and t4 gets 20000, then t5 starts again at 4000. The note is 20 to 219 characters long,
    // since printf's precision repeats the single 'n'.
    for (int t = 0; t < tables; ++t)
        script += u"create table t%1(id integer primary key, name text, note text); create index t%1_name on t%1(name);"
                  u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %2)"
                  u" insert into t%1(name, note) select printf('name %08d', i), printf('%.*c', 20 + i % 200, 'n') from n;"_s
                      .arg(t)
                      .arg(rows * (t % 5 + 1) / 3);
    maker.Execute(script + u"commit"_s);
}

double Seconds(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

// Exit code 1 means the SQLite library did not load, a full run found no sqlite3_analyzer, or a
// report could not be loaded.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    // Any non-empty value switches smoke mode on, even "0".
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    const QString analyzer = AnalyzerProgramPath();
    // A smoke run passes without the tool, so it also works on machines that lack it.
    if (!QFileInfo(analyzer).isFile()) {
        std::printf("sqlite3_analyzer not found: %s\n", qPrintable(analyzer));
        return smoke ? 0 : 1;
    }
    // Also holds the ten databases of the last section, so it is needed even when a file is given
    // on the command line.
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"space.db"_s);
    if (argc <= 1)
        MakeFile(driver, file, smoke ? 3 : 40, smoke ? 100 : 12000);
    std::printf("file: %.1f MB\n", double(QFileInfo(file).size()) / (1024.0 * 1024.0));

    const int rounds = smoke ? 1 : 3;
    // 1e9 stands for "not measured"; shell keeps it when no sqlite3 is found, and its line is then
    // left out.
    double window = 1e9, alone = 1e9, shell = 1e9;
    for (int i = 0; i < rounds; ++i) {
        // A new in-memory database each round, so every report is loaded into an empty one. It is
        // opened before the clock starts.
        TDLSQLiteDatabase memory;
        memory.SetSQLite3Driver(driver);
        memory.SetFileName(u":memory:"_s);
        memory.SetConnected(true);
        TAnalyzerRun run;
        QElapsedTimer clock;
        clock.start();
        const TAnalyzerMeasurement m = run.Measure(analyzer, file, memory);
        if (!m.Load.Loaded) {
            std::printf("not loaded: %s\n", qPrintable(m.Load.Error));
            return 1;
        }
        // Called for its cost alone; the slices are dropped.
        AnalyzerChartSlices(memory, u"payload"_s);
        window = std::min(window, Seconds(clock));
        // The tool's output goes to /dev/null here, so the ratio shows what capturing, loading and
        // charting add.
        alone = std::min(alone, RunProcess(analyzer, {file}, {}).Seconds);
        const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
        if (!sqlite3.isEmpty())
            shell = std::min(shell, RunProcess(sqlite3, {file, u"select name, sum(pgsize) from dbstat group by name"_s}, {})
                                        .Seconds);
    }
    std::printf("window's measurement (run, load, chart): %.3f s\n", window);
    std::printf("sqlite3_analyzer alone:                  %.3f s  (ratio %.2f)\n", alone, window / alone);
    if (shell < 1e9)
        std::printf("sqlite3 dbstat query (reference):        %.3f s\n", shell);

    {
        TDLSQLiteDatabase memory;
        memory.SetSQLite3Driver(driver);
        memory.SetFileName(u":memory:"_s);
        memory.SetConnected(true);
        TAnalyzerRun run;
        // The lambda holds references to memory and run. Both are declared before the future,
        // whose destructor waits for the thread, so they outlive it.
        auto done = std::async(std::launch::async, [&] { return run.Measure(analyzer, file, memory); });
        // Lets the run get under way; the clock starts only just before Stop and is read after
        // get() returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 5 : 200));
        QElapsedTimer clock;
        clock.start();
        run.Stop();
        const TAnalyzerMeasurement m = done.get();
        std::printf("stop to idle: %.1f ms (%s)\n", clock.nsecsElapsed() / 1e6,
                    m.Stopped ? "stopped" : "had ended already");
    }

    {
        const int databases = 10, perDatabase = smoke ? 10 : 100;
        std::vector<std::unique_ptr<TDLSQLiteDatabase>> dbs;
        std::vector<TSQLiteStmt> statements;
        std::vector<TOpenStatementSource> sources;
        for (int d = 0; d < databases; ++d) {
            auto db = std::make_unique<TDLSQLiteDatabase>();
            db->SetSQLite3Driver(driver);
            db->SetFileName(dir.filePath(u"open%1.db"_s.arg(d)));
            db->CreateDatabase(0, 4096, u"UTF-8"_s, {});
            db->Execute(u"create table t(a); insert into t values (1), (2)"_s);
            for (int s = 0; s < perDatabase; ++s) {
                statements.emplace_back(nullptr, TSQLiteStmtFinalizer{driver});
                db->PrepareSQLChecked(u"select a, %1 from t"_s.arg(s), statements.back());
                // Every second statement is left on its first row, neither reset nor finished,
                // which keeps its read open: 50 of 100 per database, 500 of 1,000 in all.
                if (s % 2 == 0)
                    driver->sqlite3_step(statements.back().get());
            }
            // The raw pointer stays valid after the move below, which hands over ownership without
            // relocating the database object.
            sources.push_back({u"db%1"_s.arg(d), db.get()});
            dbs.push_back(std::move(db));
        }
        TStatementHoldTimes times;
        // An untimed first pass, so the timed one meets a times object that has already been
        // through a refresh.
        CollectOpenStatements(sources, {}, times, true, NowAsDateTime());
        QElapsedTimer clock;
        clock.start();
        const TOpenStatementPass pass = CollectOpenStatements(sources, {}, times, true, NowAsDateTime());
        std::printf("open statements refresh: %d open, %d holding in %.2f ms\n", pass.Open, pass.Holding,
                    clock.nsecsElapsed() / 1e6);
        // Finalizes the statements while their connections are still open; SQLite does not fully
        // close a connection that has unfinalized statements.
        statements.clear();
    }
    return 0;
}
