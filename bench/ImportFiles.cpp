// Imports 1,000,000 six-column rows (integer, text, real, integer, date,
// text) from files the way the import dialog does: the reader for the file
// name, LoadFromFile, a new table from its columns and Import in one
// transaction. Each import runs as a child process so that its peak memory
// is its own.
// - JSON: a document of our export, beside the sqlite3 shell inserting the
//   same rows from json_each(readfile(...), '$.rows').
// - .xlsx: written by python3-xlsxwriter (constant-memory mode, so strings
//   are inline), beside python3-openpyxl in read-only mode feeding
//   executemany of Python's sqlite3; peak memory at 100,000 rows beside the
//   figure at 1,000,000.
// Each import runs once per program run.
// KORVANE_BENCH_SMOKE=1 runs tiny files once.

#include "BenchProcess.h"

#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.FileImporters.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The one column list for all sides: the source table, the shell's table and, passed as an
// argument, the table of the Python reader. The selects and inserts fill it by position, so a
// change in its order or count must be made in each of them too.
const char* const kColumns = "id integer, name text, price real, qty integer, day text, note text";

// The child: imports File into table t of a new database Db and prints
// "<load seconds> <import seconds> <rows> <errors>".
int ImportOnce(const QString& file, const QString& dbFile)
{
    // Declared before the database that uses it, so it is destroyed after it.
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 2;
    // The parent passes the same path for each import, and a table t left from the run before
    // would collide with the one created here.
    QFile::remove(dbFile);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dbFile);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    // Started after the database exists, so making the file counts in neither printed time, only
    // in the whole process time the parent measures.
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<TZelDataImporter> importer = CreateImporterForFile(file);
    importer->LoadFromFile(file);
    const double loaded = double(timer.nsecsElapsed()) / 1e9;
    TDLTable table;
    table.SetDatabase(&db);
    table.SetTableName(u"t"_s);
    // As the data view opens it: without keyset paging the table dataset
    // finds each posted record again by walking from its first one.
    table.SetKeysetPaging(true);
    {
        // The table takes its fields from the loaded file, so CreateFields must come before
        // CreateTable, and that before Open. The commit comes last and falls within the import
        // time.
        TTransactionScope transaction(db);
        importer->CreateFields(&table);
        table.CreateTable();
        table.Open();
        importer->Import(&table);
        table.Close();
        transaction.Commit();
    }
    const double imported = double(timer.nsecsElapsed()) / 1e9 - loaded;
    // Counted from the database itself and after the clock was read, so the parent checks what was
    // stored and the count costs the import nothing.
    const qint64 rows = db.QueryFirstValue(u"select count(*) from t"_s).toLongLong();
    // RunOurs splits this line at its spaces and accepts exactly four fields, so nothing else may
    // go to standard output. Rejected data still ends with exit code 0; the parent learns of it
    // from the fourth number.
    std::printf("%.3f %.3f %lld %lld\n", loaded, imported, rows, qlonglong(importer->Errors().size()));
    if (!importer->Errors().isEmpty())
        std::fprintf(stderr, "first error: %s\n", qPrintable(importer->Errors().first()));
    return 0;
}

// Process is measured from outside the child, while the other four are parsed from its output and
// stay zero if that can't be read.
struct TOurRun
{
    TProcessRun Process;
    double Load = 0, Import = 0;
    qint64 Rows = 0, Errors = 0;
};

TOurRun RunOurs(const QString& self, const QString& file, const QString& dbFile, const QString& outFile)
{
    TOurRun run;
    run.Process = RunProcess(self, {u"--import"_s, file, dbFile}, {}, outFile);
    QFile out(outFile);
    if (run.Process.Ok && out.open(QIODevice::ReadOnly)) {
        // simplified() drops the final line break, so "1.200 3.400 1000000 0" gives load 1.2,
        // import 3.4, a million rows and no errors. With another number of parts Rows stays 0,
        // which the row checks in main refuse.
        const QList<QByteArray> parts = out.readAll().simplified().split(' ');
        if (parts.size() == 4) {
            run.Load = parts[0].toDouble();
            run.Import = parts[1].toDouble();
            run.Rows = parts[2].toLongLong();
            run.Errors = parts[3].toLongLong();
        }
    }
    return run;
}

// Keeps the run with the shortest whole process time, not the shortest import time. The first
// failed run is returned at once, so a good round can't hide a bad one.
TOurRun BestOurs(int rounds, const QString& self, const QString& file, const QString& dbFile, const QString& outFile)
{
    TOurRun best;
    for (int i = 0; i < rounds; ++i) {
        const TOurRun run = RunOurs(self, file, dbFile, outFile);
        if (!run.Process.Ok)
            return run;
        if (!best.Process.Ok || run.Process.Seconds < best.Process.Seconds)
            best = run;
    }
    return best;
}

bool WriteText(const QString& fileName, const QByteArray& text)
{
    QFile file(fileName);
    // A short write counts as failure, as does the -1 of a write error.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Uses the same formulas as the SQL that fills the source table, so both formats carry the same
// data: row 1 has price 79.19, qty 31, day 2000-01-02 and note 00104729. Constant-memory mode
// needs the rows written in ascending order.
const char* const kWriteXlsx = R"(import sys, datetime, xlsxwriter
n = int(sys.argv[2])
wb = xlsxwriter.Workbook(sys.argv[1], {'constant_memory': True})
ws = wb.add_worksheet('data')
day = wb.add_format({'num_format': 'yyyy-mm-dd'})
ws.write_row(0, 0, ['id', 'name', 'price', 'qty', 'day', 'note'])
base = datetime.datetime(2000, 1, 1)
for v in range(1, n + 1):
    ws.write_number(v, 0, v)
    ws.write_string(v, 1, 'name %d' % v)
    ws.write_number(v, 2, (v * 7919 % 100000) / 100.0)
    ws.write_number(v, 3, v * 31 % 1000)
    ws.write_datetime(v, 4, base + datetime.timedelta(days=v % 9000), day)
    ws.write_string(v, 5, 'note %08d' % (v * 104729 % 99999989))
wb.close()
)";

// The first next() skips the header row. Dates come back as datetime objects and are turned into
// ISO text, the form the day column has in the source table.
const char* const kReadXlsx = R"(import sys, sqlite3, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
con = sqlite3.connect(sys.argv[2])
con.execute('create table t(%s)' % sys.argv[3])
rows = ws.iter_rows(values_only=True)
next(rows)
con.executemany('insert into t values (?, ?, ?, ?, ?, ?)',
    ((r[0], r[1], r[2], r[3], r[4].date().isoformat() if r[4] else None, r[5]) for r in rows))
con.commit()
)";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    // Must come before any benchmark work: the program starts itself with these arguments, and
    // without this exit each child would begin a benchmark of its own.
    if (argc > 3 && QByteArray(argv[1]) == "--import")
        return ImportOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    // Being set is enough, whatever the value, and it wins over KORVANE_BENCH_ROWS.
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    // KORVANE_BENCH_ROWS: another row count (the small workbook a tenth of it).
    const int rowCount = smoke ? 2000 : qEnvironmentVariableIntValue("KORVANE_BENCH_ROWS") > 0
        ? qEnvironmentVariableIntValue("KORVANE_BENCH_ROWS") : 1000000;
    const int smallCount = rowCount / 10;
    // One round: a million rows take minutes; run the program again for more.
    const int rounds = 1;
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (shell.isEmpty()) {
        std::printf("no sqlite3 shell to make the rows and compare with\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir.filePath(u"ours.db"_s);
    const QString out = dir.filePath(u"out.txt"_s);

    // The rows, and our export of them.
    const QString source = dir.filePath(u"source.db"_s);
    // The recursion starts at 1 and adds one while v < %2, so it yields exactly rowCount rows.
    // Dividing by 100.0 keeps the price real, where an integer divisor would cut off the cents.
    // The day wraps: v = 9000 gives +0 days, 2000-01-01.
    const QString fill = u"create table t(%1); insert into t with recursive s(v) as (select 1 union all select v + 1 "
                         "from s where v < %2) select v, 'name ' || v, (v * 7919 % 100000) / 100.0, v * 31 % 1000, "
                         "date('2000-01-01', '+' || (v % 9000) || ' days'), printf('note %08d', v * 104729 % 99999989) "
                         "from s;"_s.arg(QString::fromLatin1(kColumns)).arg(rowCount);
    if (!RunProcess(shell, {source, fill}, {}).Ok) {
        std::fprintf(stderr, "the rows could not be made\n");
        return 1;
    }
    const QString json = dir.filePath(u"doc.json"_s);
    {
        TSQLite3Driver driver;
        if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
            return 1;
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(source);
        db.SetConnected(true);
        TDLTable table;
        table.SetDatabase(&db);
        table.SetTableName(u"t"_s);
        table.Open();
        ExportDataSetToJSON(&table, json, false, jvfSource, false);
    }
    const double jsonMB = double(QFile(json).size()) / (1024.0 * 1024.0);

    const TOurRun jsonRun = BestOurs(rounds, self, json, ours, out);
    // An incomplete import would look fast, so its time is printed only if every row arrived
    // without an error.
    if (!jsonRun.Process.Ok || jsonRun.Rows != rowCount || jsonRun.Errors != 0) {
        std::fprintf(stderr, "the JSON import failed (%lld rows, %lld errors)\n", jsonRun.Rows, jsonRun.Errors);
        return 1;
    }
    const QString theirs = dir.filePath(u"shell.db"_s);
    // Each element of the rows array becomes one row, its members picked by name. readfile is a
    // function of the sqlite3 shell, so this statement needs the shell and not just the library.
    const QString shellSql = u"create table t(%1); insert into t select value->>'id', value->>'name', value->>'price', "
                             "value->>'qty', value->>'day', value->>'note' from json_each(readfile('%2'), '$.rows');"_s
                                 .arg(QString::fromLatin1(kColumns), json);
    const TProcessRun shellRun = Best(rounds, [&] {
        // The script creates table t, which would fail on a file from an earlier round.
        QFile::remove(theirs);
        return RunProcess(shell, {theirs, shellSql}, {});
    });
    std::printf("JSON   %.2f s (read %.2f s, insert %.2f s) for %d rows of a %.0f MiB document; peak %.0f MiB "
                "(%.2fx the file)\n",
        jsonRun.Process.Seconds, jsonRun.Load, jsonRun.Import, rowCount, jsonMB, jsonRun.Process.PeakMB,
        jsonRun.Process.PeakMB / jsonMB);
    // Both times cover a whole process, start included. A failed shell run only drops this
    // comparison.
    if (shellRun.Ok)
        std::printf("       sqlite3 shell json_each: %.2f s, ours %.2fx its time\n", shellRun.Seconds,
            jsonRun.Process.Seconds / shellRun.Seconds);

    // Distribution packages of the two modules install for the system's interpreter, so that one
    // is preferred.
    const QString python = QFile::exists(u"/usr/bin/python3"_s) ? u"/usr/bin/python3"_s : u"python3"_s;
    const QString writer = dir.filePath(u"write.py"_s);
    const QString reader = dir.filePath(u"read.py"_s);
    const QString xlsx = dir.filePath(u"rows.xlsx"_s);
    const QString smallXlsx = dir.filePath(u"small.xlsx"_s);
    // Evaluated left to right: the scripts must be on disk before Python runs the writer. A
    // failure here still ends with 0, as the JSON figures are already printed.
    if (!WriteText(writer, kWriteXlsx) || !WriteText(reader, kReadXlsx)
        || !RunProcess(python, {writer, xlsx, QString::number(rowCount)}, {}).Ok
        || !RunProcess(python, {writer, smallXlsx, QString::number(smallCount)}, {}).Ok) {
        std::printf("xlsx   no python3-xlsxwriter to write the workbooks\n");
        return 0;
    }
    const TOurRun smallRun = RunOurs(self, smallXlsx, ours, out);
    const TOurRun xlsxRun = BestOurs(rounds, self, xlsx, ours, out);
    if (!smallRun.Process.Ok || !xlsxRun.Process.Ok || xlsxRun.Rows != rowCount || xlsxRun.Errors != 0) {
        std::fprintf(stderr, "the xlsx import failed (%lld rows, %lld errors)\n", xlsxRun.Rows, xlsxRun.Errors);
        return 1;
    }
    // The last figure is the growth in peak memory from the small workbook to one ten times as
    // long; near zero means memory doesn't follow the row count.
    std::printf("xlsx   %.2f s (read %.2f s, insert %.2f s) for %d rows of a %.0f MiB workbook; peak %.0f MiB, "
                "%.0f MiB at %d rows (%.0f MiB apart)\n",
        xlsxRun.Process.Seconds, xlsxRun.Load, xlsxRun.Import, rowCount, double(QFile(xlsx).size()) / (1024.0 * 1024.0),
        xlsxRun.Process.PeakMB, smallRun.Process.PeakMB, smallCount, xlsxRun.Process.PeakMB - smallRun.Process.PeakMB);
    // The file still holds the shell's table t, on which the reader's create table would fail.
    QFile::remove(theirs);
    const TProcessRun pythonRun = RunProcess(python, {reader, xlsx, theirs, QString::fromLatin1(kColumns)}, {});
    if (pythonRun.Ok)
        std::printf("       openpyxl read-only + executemany: %.2f s (%.2f s per 100,000 rows), ours %.2fx its time\n",
            pythonRun.Seconds, pythonRun.Seconds * 100000.0 / rowCount, xlsxRun.Process.Seconds / pythonRun.Seconds);
    else
        std::printf("       no python3-openpyxl to compare with\n");
    return 0;
}
