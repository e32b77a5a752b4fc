// The JSON, XML and SQL script writers and the two readers over
// t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, d TEXT dates, b BLOB of
// 32 bytes), read through a keyset-paged TDLQuery, beside the sqlite3 shell
// (`-json`, `.dump t`, and inserting the document's rows through
// json_each(readfile(...), '$.rows')); then CopyRowsToClipboard of 100,000
// rows on the offscreen clipboard. Prints rows per second and this
// process's peak memory after each step; the writers run before the
// readers, so their peak shows what a writer holds, not a loaded document.
// The JSON and SQL writers take turns with the shell in each round
// (KORVANE_BENCH_ROUNDS, default 5), the ratio printed the median of the
// rounds' own: each side writes a file beside the database, removed before
// its run, and reads the database through a fresh connection (the shell's
// process opens it; ours is connected before its timer starts, its query
// opened anew inside it, and closed after it stops).
// KORVANE_BENCH_SMOKE=1 runs a small table once.

#include "BenchTables.h"

#include "Zel.ClipData.h"
#include "Zel.ClipTools.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.ExportToSQL.h"
#include "Zel.Data.ExportToXML.h"
#include "Zel.Data.ImportFromJSON.h"
#include "Zel.Data.ImportFromXML.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void Report(const char* what, qint64 rows, double seconds, const QString& shell, const QString& file)
{
    const double peak = ResidentMB().first;
    std::printf("%-12s rows/s %10.0f   %lld bytes, peak %.0f MiB   (%s)\n", what, rows / seconds,
        file.isEmpty() ? 0LL : qint64(QFileInfo(file).size()), peak, qPrintable(shell));
}

void Report(const char* what, qint64 rows, double seconds, double shellMs, const QString& file)
{
    QString shell = u"no shell figure"_s;
    if (shellMs > 0)
        shell = u"shell %1 rows/s, ours %2x its time"_s.arg(rows / (shellMs / 1000.0), 0, 'f', 0)
                    .arg(seconds / (shellMs / 1000.0), 0, 'f', 2);
    Report(what, rows, seconds, shell, file);
}

// The shell part of a line of rounds taken in turns.
QString TurnsText(qint64 rows, const TTurns& turns, bool failed)
{
    if (failed)
        return u"the sqlite3 shell failed"_s;
    if (turns.Empty())
        return u"no shell figure"_s;
    return u"shell %1 rows/s, ours %2x its time, median of %3 rounds in turns"_s
        .arg(rows / turns.BestTheirs(), 0, 'f', 0)
        .arg(turns.Ratio(), 0, 'f', 2)
        .arg(turns.Ours.size());
}

template <class E>
double Write(E& exporter, TDataSet& ds, const QString& file)
{
    QElapsedTimer t;
    t.start();
    exporter.SetDataSet(&ds);
    exporter.Export(file);
    return Seconds(t);
}

// One writer's rounds in turns with the shell (args, its output to
// shellFile): ours writes file from a query of select * from t opened anew
// on a fresh connection. best receives our best time.
template <class E>
TTurns WriterTurns(int rounds, TDLSQLiteDatabase& db, E& exporter, const QString& file, const QString& shell,
    const QStringList& args, const QString& shellFile, double& best, bool& failed)
{
    TTurns turns;
    best = -1;
    failed = false;
    for (int i = 0; i < rounds; ++i) {
        QFile::remove(file);
        db.SetConnected(true);
        QElapsedTimer t;
        t.start();
        {
            TDLQuery q;
            q.SetDatabase(&db);
            q.SetBackgroundRecordCounting(false);
            q.SetSQLText(u"select * from t"_s);
            q.Open();
            exporter.SetDataSet(&q);
            exporter.Export(file);
            exporter.SetDataSet(nullptr);
        }
        const double seconds = Seconds(t);
        db.SetConnected(false);
        best = best < 0 ? seconds : std::min(best, seconds);
        if (shell.isEmpty() || failed)
            continue;
        QFile::remove(shellFile);
        const TProcessRun run = RunProcess(shell, args, QString(), shellFile);
        if (!run.Ok || run.Seconds <= 0)
            failed = true;
        else
            turns.Add(seconds, run.Seconds);
    }
    return turns;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 2000 : 1000000);
    const qint64 clipRows = smoke ? 500 : 100000;

    QTemporaryDir dir;
    TSQLite3Driver driver;
    const QString dbFile = dir.filePath(u"data.db"_s);
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(driver, db, dbFile))
        return 1;
    MakeDataFormatsTable(db, rows);

    db.SetConnected(false);
    const int askedRounds = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS");
    const int rounds = smoke ? 1 : askedRounds > 0 ? askedRounds : 5;
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);

    const QString json = dir.filePath(u"doc.json"_s);
    {
        TJSONExporter jsonWriter;
        double best = -1;
        bool failed = false;
        const TTurns turns = WriterTurns(rounds, db, jsonWriter, json, shell,
            {u"-json"_s, dbFile, u"select * from t"_s}, dir.filePath(u"shell.json"_s), best, failed);
        Report("JSON write", rows, best, TurnsText(rows, turns, failed), json);
    }

    const QString sql = dir.filePath(u"script.sql"_s);
    {
        TSQLExporter sqlWriter;
        sqlWriter.SetTableName(u"t2"_s);
        double best = -1;
        bool failed = false;
        const TTurns turns = WriterTurns(rounds, db, sqlWriter, sql, shell, {dbFile, u".dump t"_s},
            dir.filePath(u"shell.sql"_s), best, failed);
        Report("SQL script", rows, best, TurnsText(rows, turns, failed), sql);
    }

    db.SetConnected(true);
    TDLQuery q;
    q.SetDatabase(&db);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select * from t"_s);
    q.Open();

    const QString xml = dir.filePath(u"doc.xml"_s);
    TXMLExporter xmlWriter;
    Report("XML write", rows, Write(xmlWriter, q, xml), -1, xml);

    {
        QElapsedTimer t;
        t.start();
        TDLMemDataSet mem;
        QFile f(json);
        f.open(QIODevice::ReadOnly);
        LoadDataSetFromJsonStream(&mem, f);
        const double seconds = Seconds(t);
        if (mem.RecordCount() != rows) {
            std::fprintf(stderr, "read back %d rows\n", mem.RecordCount());
            return 1;
        }
        const double shellMs = ShellMs(dir.filePath(u"shell.db"_s),
            u"create table t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, d TEXT, b BLOB);"
            "insert into t select value->>'id', value->>'n', value->>'r', value->>'s', value->>'d', value->>'b' "
            "from json_each(readfile('%1'), '$.rows');"_s.arg(json));
        Report("JSON read", rows, seconds, shellMs, QString());
    }

    {
        QElapsedTimer t;
        t.start();
        TDLMemDataSet mem;
        LoadDataSetFromXmlDataPacket(&mem, xml);
        Report("XML read", mem.RecordCount(), Seconds(t), -1, QString());
    }

    q.Close();
    q.SetSQLText(u"select * from t where id <= %1"_s.arg(clipRows));
    q.Open();
    QElapsedTimer t;
    t.start();
    CopyRowsToClipboard(&q, {}, {});
    const double clipMs = Seconds(t) * 1000.0;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::printf("clipboard    %lld rows in %.0f ms, peak %.0f MiB:", qint64(clipRows), clipMs, ResidentMB().first);
    for (const QString& f : {CF_TEXT, CF_CSV, CF_CSV_BINARY, CF_CSV_BINARY_QUOTED, CF_JSON_DATASET})
        std::printf(" %s %lld", qPrintable(f), data ? qint64(data->data(f).size()) : 0LL);
    std::printf(" bytes\n");
    return 0;
}
