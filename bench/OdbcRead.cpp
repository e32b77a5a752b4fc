// Reads a table of six columns (integer key, text, real, integer, text,
// BLOB) through the SQLite ODBC driver, each value once, beside the driver
// manager's own isql reading the same query to /dev/null; then imports the
// table into an empty SQLite file through the ODBC transfer, beside
// `sqlite3 -csv` writing the table out. The data source is a DSN in a
// temporary folder (ODBCSYSINI and ODBCINI set before the first ODBC call).
// With PostgreSQL installed, the same table in the tests' private server
// (a Unix socket in a temporary folder) is read and imported the same way,
// beside psql's \copy of the query to /dev/null.
//   bench_OdbcRead [rows]   1,000,000 rows unless given
// KORVANE_BENCH_SMOKE=1 runs a tiny table once.

#include "BenchTables.h"
#include "../tests/Support/Zel.Test.Odbc.h"
#include "Korvane.DataMigration.ADOToSQLiteDb.h"
#include "Zel.ADO.Metadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void WriteText(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Every value of the table read once; the seconds, -1 when rows were lost.
double ReadAll(TADODatabase& odbc, const QString& table, qint64 rows)
{
    QElapsedTimer timer;
    timer.start();
    const IZelDataSetPtr data = odbc.OpenTableIntf(table);
    std::vector<IZelFieldPtr> fields;
    for (int i = 0; i < data->GetFieldCount(); ++i)
        fields.push_back(data->GetFields(i));
    qint64 read = 0;
    qint64 bytes = 0;
    for (; !data->Eof(); data->Next(), ++read)
        for (const IZelFieldPtr& field : fields) {
            const QVariant value = field->GetAsVariant();
            if (value.typeId() == QMetaType::QString)
                bytes += 2 * value.toString().size();
            else if (value.typeId() == QMetaType::QByteArray)
                bytes += value.toByteArray().size();
            else if (!value.isNull())
                bytes += 8;
        }
    const double seconds = Seconds(timer);
    if (read != rows)
        return -1;
    std::printf("read    %.3f s   (%lld rows of six columns, %lld bytes of values in memory)\n", seconds,
                static_cast<long long>(rows), static_cast<long long>(bytes));
    return seconds;
}

// The whole import into an empty file; the seconds, -1 when rows were lost.
double ImportAll(TADODatabase& odbc, TSQLite3Driver& driver, const QString& destFile, qint64 rows)
{
    TDLSQLiteDatabase dest;
    dest.SetSQLite3Driver(&driver);
    dest.SetFileName(destFile);
    dest.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    TADOMetadata model;
    model.SetTypeMappings(DefaultTypeMappings());
    model.SetDatabase(&odbc);
    model.Refresh();
    QElapsedTimer timer;
    timer.start();
    TADOToSQLiteDb transfer;
    transfer.SetSourceMetadata(&model);
    transfer.SetDestDatabase(&dest);
    transfer.InitGlobalOptions();
    transfer.Options()->SetIncludeConstraints(true);
    transfer.InitDetailOptions();
    transfer.Execute();
    const double seconds = Seconds(timer);
    model.SetDatabase(nullptr);
    if (dest.QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rows)
        return -1;
    std::printf("import  %.3f s   (rows/s %.0f, into an empty file)\n", seconds, double(rows) / seconds);
    return seconds;
}

} // namespace

int Run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The ini files of the tests' sandbox, before the first ODBC call.
    ZelTest::TOdbcSandbox sandbox;
    const QString sourceFile = dir.filePath(u"a.db"_s);
    sandbox.AddSQLiteDsn(u"bench"_s, sourceFile);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = smoke ? 1000 : (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000000);
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    {
        TDLSQLiteDatabase source;
        source.SetSQLite3Driver(&driver);
        source.SetFileName(sourceFile);
        source.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        MakeTransferTable(source, rows);
    }

    TADODatabase odbc;
    odbc.Connection()->SetConnectionString(u"DSN=bench;"_s);
    odbc.SetConnected(true);
    const double ours = ReadAll(odbc, u"t"_s, rows);
    if (ours < 0) {
        std::fprintf(stderr, "the read lost rows\n");
        return 1;
    }

    const QString query = dir.filePath(u"query.sql"_s);
    WriteText(query, u"select * from \"t\"\n"_s);
    const TProcessRun isql = RunProcess(u"/usr/bin/isql"_s, {u"-b"_s, u"-d,"_s, u"bench"_s}, query);
    if (isql.Ok)
        std::printf("isql    %.3f s   (ratio ours / isql %.2f)\n", isql.Seconds, ours / isql.Seconds);

    if (ImportAll(odbc, driver, dir.filePath(u"ours.db"_s), rows) < 0) {
        std::fprintf(stderr, "the import lost rows\n");
        return 1;
    }
    const QString csvQuery = dir.filePath(u"csv.sql"_s);
    WriteText(csvQuery, u"select * from t;\n"_s);
    const TProcessRun csv = RunProcess(u"/usr/bin/sqlite3"_s, {u"-csv"_s, sourceFile}, csvQuery);
    if (csv.Ok)
        std::printf("sqlite3 -csv %.3f s\n", csv.Seconds);
    odbc.SetConnected(false);

    ZelTest::TOdbcSandbox& postgres = sandbox;
    if (smoke || !postgres.StartPostgres()) {
        if (!smoke)
            std::printf("PostgreSQL: %s\n", qPrintable(postgres.Error));
        return 0;
    }
    std::printf("PostgreSQL (a private server on a Unix socket):\n");
    const QString made = postgres.Psql(u"create table t (id int8 primary key, name text, price float8, qty int8, note text, data bytea);"
                  "insert into t select v, 'name ' || v, (v * 7919 % 100000) / 100.0, v * 31 % 1000, "
                  "'note ' || lpad(((v * 104729) % 99999989)::text, 8, '0'), "
                  "convert_to(lpad(to_hex(v * 2654435761), 16, '0'), 'UTF8') from generate_series(1::int8, %1) v"_s.arg(rows),
                                       false, 900000);
    if (!made.trimmed().isEmpty()) {
        std::printf("PostgreSQL table not made: %s\n", qPrintable(made));
        return 1;
    }
    TADODatabase pg;
    pg.Connection()->SetConnectionString(postgres.PostgresConnectionString());
    pg.SetConnected(true);
    const double pgRead = ReadAll(pg, u"public.t"_s, rows);
    QElapsedTimer timer;
    timer.start();
    postgres.Psql(u"\\copy (select * from t) to '/dev/null' with csv"_s, false, 900000);
    const double copy = Seconds(timer);
    std::printf("psql \\copy %.3f s   (ratio ours / psql %.2f)\n", copy, pgRead / copy);
    ImportAll(pg, driver, dir.filePath(u"pg.db"_s), rows);
    pg.SetConnected(false);
    return 0;
}

int main(int argc, char** argv)
{
    // A failure still stops the PostgreSQL server: the sandbox's destructor runs.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
