// Writes a table of 1,000,000 rows (integer, float, short text, text with
// commas, quotes and line breaks, ISO date, a column of NULLs) to a CSV file
// through TCSVExporter, the way the text export dialog does: from the SQL
// query dataset (TDLQuery) of `select * from t`, opened anew for each round.
// The sqlite3 shell's `-csv -header "select * from t" > out.csv` is the
// reference. Ours and the shell take turns in each round
// (KORVANE_BENCH_ROUNDS, default 5); the ratio printed is the median of the
// rounds' own. Both write beside the database, to a file removed before the
// run, and both read the database through a fresh connection: the shell's
// process opens it, ours is connected before its timer starts and closed
// after it stops, so neither finds pages cached by the round before.
// KORVANE_BENCH_SMOKE=1 runs a small table once; `bench_ExportCSV rows once`
// takes another row count and runs one round without the shell (for a
// profiler).

#include "BenchTables.h"

#include "Zel.Data.ExportToCSV.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void CreateTable(TDLSQLiteDatabase& db, int rows)
{
    db.Execute(u"create table t(id integer, price float, name text, comment text, day text, blank text)"_s);
    db.Execute(uR"(
        with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)
        insert into t select i, (i * 7919 % 10000) + (i % 89 + 10) / 100.0, 'item ' || (i % 5000),
            'note ' || i || ', with "quotes"' || case when i % 10 = 0 then char(13, 10) || 'and a second line' else '' end,
            printf('%04d-%02d-%02d', 2000 + i % 25, 10 + i % 3, 10 + i % 19), null
        from n)"_s.arg(rows));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const bool once = argc > 2;
    const int rowCount = argc > 1 ? QByteArray(argv[1]).toInt() : (smoke ? 2000 : 1000000);
    const int askedRounds = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS");
    const int rounds = smoke || once ? 1 : askedRounds > 0 ? askedRounds : 5;

    QTemporaryDir dir;
    TSQLite3Driver driver;
    const QString dbFile = dir.filePath(u"data.db"_s);
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(driver, db, dbFile))
        return 1;
    CreateTable(db, rowCount);
    db.SetConnected(false);

    const auto encoding = TEncoding::Default();
    const QString ours = dir.filePath(u"ours.csv"_s);
    const QString theirs = dir.filePath(u"shell.csv"_s);
    const QString shell = once ? QString() : QStandardPaths::findExecutable(u"sqlite3"_s);
    bool shellFailed = false;
    QElapsedTimer timer;
    double best = -1;
    TTurns turns;
    for (int i = 0; i < rounds; ++i) {
        QFile::remove(ours);
        db.SetConnected(true);
        timer.start();
        {
            TDLQuery query;
            query.SetDatabase(&db);
            query.SetBackgroundRecordCounting(false);
            query.SetSQLText(u"select * from t"_s);
            query.Open();
            TCSVExporter exporter;
            exporter.SetDataSet(&query);
            exporter.SetDelimiter(u',');
            exporter.SetEncoding(encoding.get());
            exporter.Export(ours);
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        db.SetConnected(false);
        best = best < 0 ? seconds : std::min(best, seconds);
        if (shell.isEmpty() || shellFailed)
            continue;
        QFile::remove(theirs);
        const TProcessRun run = RunProcess(shell, {u"-csv"_s, u"-header"_s, dbFile, u"select * from t"_s}, {}, theirs);
        if (!run.Ok || run.Seconds <= 0)
            shellFailed = true;
        else
            turns.Add(seconds, run.Seconds);
    }
    if (QFileInfo(ours).size() == 0) {
        std::fprintf(stderr, "nothing was written\n");
        return 1;
    }

    QString reference = u"no sqlite3 shell"_s;
    if (once)
        reference = u"shell not run"_s;
    else if (shellFailed)
        reference = u"the sqlite3 shell failed"_s;
    else if (!turns.Empty())
        reference = u"files %1 and %2 bytes; sqlite3 shell: %3 rows/s, ours %4x its time, median of %5 rounds in turns"_s
                        .arg(QFileInfo(ours).size())
                        .arg(QFileInfo(theirs).size())
                        .arg(rowCount / turns.BestTheirs(), 0, 'f', 0)
                        .arg(turns.Ratio(), 0, 'f', 2)
                        .arg(turns.Ours.size());
    std::printf("rows/s  %.0f   (%d-row CSV export from the query dataset; %s)\n", rowCount / best, rowCount,
        qPrintable(reference));
    return 0;
}
