// Writes a table of 1,000,000 rows (integer, float, short text, text with
// commas, quotes and line breaks, ISO date, a column of NULLs) to a CSV file
// through TCSVExporter, the way the text export dialog does, from a memory
// dataset filled from the table (the filling is timed apart). The sqlite3
// shell's `-csv -header "select * from t" > out.csv` is the reference.
// KORVANE_BENCH_SMOKE=1 runs a small table once.

#include "BenchTables.h"

#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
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

TFieldType FieldTypeOf(const QString& declared)
{
    if (declared.compare(u"integer"_s, Qt::CaseInsensitive) == 0)
        return ftLargeint;
    if (declared.compare(u"float"_s, Qt::CaseInsensitive) == 0)
        return ftFloat;
    return ftWideMemo;
}

// The table's rows appended to the dataset, fields by declared type.
void FillDataSet(TSQLite3Driver& drv, TDLSQLiteDatabase& db, TDataSet& ds)
{
    TSQLiteStmt stmt;
    db.PrepareSQLChecked(u"select * from t"_s, stmt);
    const int columns = drv.sqlite3_column_count(stmt.get());
    for (int c = 0; c < columns; ++c)
        ds.FieldDefs().Add(SQLiteText16(drv.sqlite3_column_name16(stmt.get(), c)),
            FieldTypeOf(SQLiteText16(drv.sqlite3_column_decltype16(stmt.get(), c))));
    ds.Open();
    ds.DisableControls();
    while (drv.sqlite3_step(stmt.get()) == 100) {
        ds.Append();
        for (int c = 0; c < columns; ++c) {
            TField* field = ds.Fields()[c];
            switch (drv.sqlite3_column_type(stmt.get(), c)) {
            case 5:   // NULL
                break;
            case 1:
                field->SetAsLargeInt(drv.sqlite3_column_int64(stmt.get(), c));
                break;
            case 2:
                field->SetAsFloat(drv.sqlite3_column_double(stmt.get(), c));
                break;
            default:
                field->SetAsString(SQLiteText16(
                    drv.sqlite3_column_text16(stmt.get(), c), drv.sqlite3_column_bytes16(stmt.get(), c)));
                break;
            }
        }
        ds.Post();
    }
    ds.EnableControls();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int rowCount = smoke ? 2000 : 1000000;
    const int rounds = smoke ? 1 : 3;

    QTemporaryDir dir;
    TSQLite3Driver driver;
    const QString dbFile = dir.filePath(u"data.db"_s);
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(driver, db, dbFile))
        return 1;
    CreateTable(db, rowCount);

    QElapsedTimer timer;
    timer.start();
    TDLMemDataSet ds;
    FillDataSet(driver, db, ds);
    const double fillSeconds = double(timer.nsecsElapsed()) / 1e9;
    if (ds.RecordCount() != rowCount) {
        std::fprintf(stderr, "the dataset holds %d rows\n", ds.RecordCount());
        return 1;
    }

    const auto encoding = TEncoding::Default();
    const QString ours = dir.filePath(u"ours.csv"_s);
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        timer.restart();
        TCSVExporter exporter;
        exporter.SetDataSet(&ds);
        exporter.SetDelimiter(u',');
        exporter.SetEncoding(encoding.get());
        exporter.Export(ours);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = best < 0 ? seconds : std::min(best, seconds);
    }

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    QString reference = u"no sqlite3 shell"_s;
    if (!shell.isEmpty()) {
        db.SetConnected(false);
        const QString theirs = dir.filePath(u"shell.csv"_s);
        const TProcessRun run = Best(rounds, [&] {
            return RunProcess(shell, {u"-csv"_s, u"-header"_s, dbFile, u"select * from t"_s}, {}, theirs);
        });
        const double shellBest = run.Ok ? run.Seconds : -1;
        if (shellBest > 0)
            reference = u"sqlite3 shell: %1 rows/s, ours %2x its time; files %3 and %4 bytes"_s
                            .arg(rowCount / shellBest, 0, 'f', 0)
                            .arg(best / shellBest, 0, 'f', 2)
                            .arg(QFileInfo(ours).size())
                            .arg(QFileInfo(theirs).size());
    }
    std::printf("rows/s  %.0f   (%d-row CSV export from a memory dataset, filled in %.2f s; %s)\n",
        rowCount / best, rowCount, fillSeconds, qPrintable(reference));
    return 0;
}
