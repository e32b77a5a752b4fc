// The JSON, XML and SQL script writers and the two readers over
// t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, d TEXT dates, b BLOB of
// 32 bytes), read through a keyset-paged TDLQuery, beside the sqlite3 shell
// (`-json`, `.dump t`, and inserting the document's rows through
// json_each(readfile(...), '$.rows')); then CopyRowsToClipboard of 100,000
// rows on the offscreen clipboard. Prints rows per second and this
// process's peak memory after each step; the writers run before the
// readers, so their peak shows what a writer holds, not a loaded document.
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

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

void Report(const char* what, qint64 rows, double seconds, double shellMs, const QString& file)
{
    const double peak = ResidentMB().first;
    QString shell = u"no shell figure"_s;
    if (shellMs > 0)
        shell = u"shell %1 rows/s, ours %2x its time"_s.arg(rows / (shellMs / 1000.0), 0, 'f', 0)
                    .arg(seconds / (shellMs / 1000.0), 0, 'f', 2);
    std::printf("%-12s rows/s %10.0f   %lld bytes, peak %.0f MiB   (%s)\n", what, rows / seconds,
        file.isEmpty() ? 0LL : qint64(QFileInfo(file).size()), peak, qPrintable(shell));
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

// Milliseconds of the shell writing sql's rows as JSON to a file, -1 without it.
double ShellJsonMs(const QString& file, const QString& sql, const QString& output)
{
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (shell.isEmpty())
        return -1;
    const TProcessRun run = RunProcess(shell, {u"-json"_s, file, sql}, QString(), output);
    return run.Ok ? run.Seconds * 1000.0 : -1;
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

    TDLQuery q;
    q.SetDatabase(&db);
    q.SetBackgroundRecordCounting(false);
    q.SetSQLText(u"select * from t"_s);
    q.Open();

    const QString json = dir.filePath(u"doc.json"_s);
    TJSONExporter jsonWriter;
    const double jsonSeconds = Write(jsonWriter, q, json);
    Report("JSON write", rows, jsonSeconds, ShellJsonMs(dbFile, u"select * from t"_s, dir.filePath(u"shell.json"_s)), json);

    const QString sql = dir.filePath(u"script.sql"_s);
    TSQLExporter sqlWriter;
    sqlWriter.SetTableName(u"t2"_s);
    Report("SQL script", rows, Write(sqlWriter, q, sql), ShellMs(dbFile, u".dump t"_s), sql);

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
