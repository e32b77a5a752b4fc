// Reads a table of six columns (integer key, text, real, integer, text,
// BLOB) through the SQLite ODBC driver, each value once, beside the driver
// manager's own isql reading the same query to /dev/null; then imports the
// table into an empty SQLite file through the ODBC transfer, beside
// `sqlite3 -csv` writing the table out. The data source is a DSN in a
// temporary folder (ODBCSYSINI and ODBCINI set before the first ODBC call).
//   bench_OdbcRead [rows]   1,000,000 rows unless given
// KORVANE_BENCH_SMOKE=1 runs a tiny table once.

#include "BenchProcess.h"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    WriteText(dir.filePath(u"odbcinst.ini"_s),
              u"[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"_s);
    const QString sourceFile = dir.filePath(u"a.db"_s);
    WriteText(dir.filePath(u"odbc.ini"_s), u"[bench]\nDriver=SQLite3\nDatabase=%1\n"_s.arg(sourceFile));
    qputenv("ODBCSYSINI", QFile::encodeName(dir.path()));
    qputenv("ODBCINI", QFile::encodeName(dir.filePath(u"odbc.ini"_s)));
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
        // A fixed pseudo-random sequence, so every run reads the same bytes.
        source.Execute(u"create table t (id integer primary key, name text, price real, qty integer, note text, data blob);"
                       "insert into t (name, price, qty, note, data) with recursive s(v) as (select 1 union all "
                       "select v + 1 from s where v < %1) select 'name ' || v, (v * 7919 % 100000) / 100.0, "
                       "v * 31 % 1000, printf('note %08d', v * 104729 % 99999989), "
                       "cast(printf('%016x', v * 2654435761) as blob) from s"_s.arg(rows));
    }

    TADODatabase odbc;
    odbc.Connection()->SetConnectionString(u"DSN=bench;"_s);
    odbc.SetConnected(true);
    double ours = 0;
    {
        QElapsedTimer timer;
        timer.start();
        const IZelDataSetPtr data = odbc.OpenTableIntf(u"t"_s);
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
        ours = Seconds(timer);
        if (read != rows) {
            std::fprintf(stderr, "the read lost rows\n");
            return 1;
        }
        std::printf("read    %.3f s   (%lld rows of six columns, %lld bytes of values in memory)\n", ours,
                    static_cast<long long>(rows), static_cast<long long>(bytes));
    }

    const QString query = dir.filePath(u"query.sql"_s);
    WriteText(query, u"select * from \"t\"\n"_s);
    const TProcessRun isql = RunProcess(u"/usr/bin/isql"_s, {u"-b"_s, u"-d,"_s, u"bench"_s}, query);
    if (isql.Ok)
        std::printf("isql    %.3f s   (ratio ours / isql %.2f)\n", isql.Seconds, ours / isql.Seconds);

    double import = 0;
    {
        TDLSQLiteDatabase dest;
        dest.SetSQLite3Driver(&driver);
        dest.SetFileName(dir.filePath(u"ours.db"_s));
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
        import = Seconds(timer);
        if (dest.QueryFirstValue(u"select count(*) from t"_s).toLongLong() != rows) {
            std::fprintf(stderr, "the import lost rows\n");
            return 1;
        }
        model.SetDatabase(nullptr);
    }
    std::printf("import  %.3f s   (rows/s %.0f, into an empty file)\n", import, double(rows) / import);
    const QString csvQuery = dir.filePath(u"csv.sql"_s);
    WriteText(csvQuery, u"select * from t;\n"_s);
    const TProcessRun csv = RunProcess(u"/usr/bin/sqlite3"_s, {u"-csv"_s, sourceFile}, csvQuery);
    if (csv.Ok)
        std::printf("sqlite3 -csv %.3f s\n", csv.Seconds);
    return 0;
}
