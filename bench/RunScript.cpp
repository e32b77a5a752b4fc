// The SQL tab's runner: a script of 100,000 INSERTs between BEGIN and
// COMMIT run through ExecuteSQL into a new file, in statements per second
// beside `sqlite3 new.db < script.sql`; the cost of one refresh check with a
// result open (ten a second while the tab is selected); and the table text
// of 1,000,000 six-column rows (limit 256 MiB) in rows per second beside
// `sqlite3 -column file "select * from t" > /dev/null`. The script and the
// table text each take five rounds (KORVANE_BENCH_ROUNDS), ours and the
// shell's in turns; the rates are the best rounds', the ratios the medians of
// the rounds' own.
// KORVANE_BENCH_SMOKE=1 runs tiny sizes once; `bench_RunScript rows` renders
// that many rows once (for a profiler).

#include "BenchProcess.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DataTools.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QString GenerateScript(int statements)
{
    std::mt19937 random(20241216);
    std::uniform_int_distribution<int> number(0, 1000000);
    QString script = u"BEGIN TRANSACTION;\nCREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, "
                     "price REAL, note TEXT, created TEXT);\n"_s;
    for (int i = 1; i <= statements; ++i) {
        const int n = number(random);
        script += u"INSERT INTO t VALUES(%1,'item %2',%3,%4.25,'note %5','2024-01-%6 10:00:00');\n"_s.arg(i)
                      .arg(n).arg(n % 97).arg(n % 1000).arg(n % 7919).arg(1 + n % 28, 2, 10, QChar(u'0'));
    }
    return script + u"COMMIT;\n"_s;
}

// A new database file at path, connected, for the SQL tab's runner.
void CreateScriptDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& path)
{
    QFile::remove(path);
    db.SetSQLite3Driver(&driver);
    db.SetFileName(path);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
}

// The seconds of the script through the SQL tab's runner into a new file.
double RunScriptOnce(TSQLite3Driver& driver, const QString& path, const QString& script)
{
    TDLSQLiteDatabase db;
    CreateScriptDatabase(driver, db, path);
    TDLSQLiteMetadata metadata;
    metadata.SetDatabase(&db);
    TKorvaneSQLViewModel vm;
    vm.SetMetadata(&metadata);
    QElapsedTimer timer;
    timer.start();
    vm.ExecuteSQLText(script);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int statements = smoke ? 200 : 100000;
    const int textRows = argc > 1 ? QByteArray(argv[1]).toInt() : (smoke ? 1000 : 1000000);
    const int askedRounds = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS");
    const int rounds = smoke || argc > 1 ? 1 : askedRounds > 0 ? askedRounds : 5;
    QTemporaryDir dir;

    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 1;

    // 1. The script through the runner, each round into a new file, in turns
    // with the shell's run of the same script into a new file.
    const QString script = GenerateScript(statements);
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    const QString scriptFile = dir.filePath(u"script.sql"_s);
    {
        QFile f(scriptFile);
        if (f.open(QIODevice::WriteOnly))
            f.write(script.toUtf8());
    }
    TTurns scriptTurns;
    double oursScript = -1;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = RunScriptOnce(driver, dir.filePath(u"run.db"_s), script);
        oursScript = oursScript < 0 ? seconds : std::min(oursScript, seconds);
        if (shell.isEmpty())
            continue;
        const QString theirs = dir.filePath(u"shell.db"_s);
        QFile::remove(theirs);
        const TProcessRun run = RunProcess(shell, {theirs}, scriptFile);
        if (run.Ok)
            scriptTurns.Add(seconds, run.Seconds);
    }
    const double shellRate = scriptTurns.Empty() ? 0 : double(statements) / scriptTurns.BestTheirs();
    std::printf("statements/s  %.0f   (%d INSERT, one transaction; sqlite3 shell: %.0f, ours %.2fx its time, "
                "median of %zu rounds in turns)\n",
        double(statements) / oursScript, statements, shellRate, scriptTurns.Ratio(), scriptTurns.Ours.size());

    TDLSQLiteDatabase db;
    CreateScriptDatabase(driver, db, dir.filePath(u"new.db"_s));
    TDLSQLiteMetadata metadata;
    metadata.SetDatabase(&db);
    TKorvaneSQLViewModel vm;
    vm.SetMetadata(&metadata);
    vm.ExecuteSQLText(script);

    // 2. One refresh check with a result open and nothing changed.
    SQLTabDialogs().IsFormActive = [](const QString& form) { return form.isEmpty(); };
    KorvaneBaseSettings()->SetAutoRefreshData(true);
    vm.ExecuteSQLText(u"select * from t"_s);
    const int checks = smoke ? 10 : 10000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < checks; ++i)
        vm.CheckRefresh();
    std::printf("ms/check      %.5f   (refresh check, result open, %d checks)\n",
        double(timer.nsecsElapsed()) / 1e6 / checks, checks);

    // 3. The table text of many rows.
    db.Execute(u"create table big(a integer, b text, c real, d text, e integer, f text)"_s);
    db.Execute(u"with recursive c(i) as (select 1 union all select i + 1 from c where i < %1) "
               "insert into big select i, 'name ' || i, i * 0.5, 'note', i % 97, '2024-01-01' from c"_s.arg(textRows));
    // Each round opens the query anew; the shell's run follows with the
    // connection closed, as its process reads the file alone.
    TTurns textTurns;
    double textSeconds = -1;
    for (int round = 0; round < rounds; ++round) {
        db.SetConnected(true);
        {
            TDLQuery query;
            query.SetDatabase(&db);
            query.SetSQLText(u"select * from big"_s);
            query.Open();
            QStringList lines;
            timer.restart();
            DataSetToText(&query, lines, std::int64_t(256) << 20, {}, false);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        textSeconds = textSeconds < 0 ? seconds : std::min(textSeconds, seconds);
        db.SetConnected(false);
        if (shell.isEmpty())
            continue;
        const TProcessRun run = RunProcess(
            shell, {u"-column"_s, dir.filePath(u"new.db"_s), u"select * from big"_s}, QString(), u"/dev/null"_s);
        if (run.Ok)
            textTurns.Add(seconds, run.Seconds);
    }
    const double textRate = double(textRows) / textSeconds;
    const double shellText = textTurns.Empty() ? 0 : double(textRows) / textTurns.BestTheirs();
    std::printf("rows/s        %.0f   (%d six-column rows as table text; sqlite3 -column: %.0f, ours %.2fx its "
                "time, median of %zu rounds in turns)\n",
        textRate, textRows, shellText, textTurns.Ratio(), textTurns.Ours.size());
    return 0;
}
