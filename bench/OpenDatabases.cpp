// Opening a database through the open-databases list and refreshing it with
// its database node selected, on a file of 10,000 tables (each with an index
// and a trigger and a foreign key). The list compares a selected object's JSON text before and
// after each refresh; for a database node it reads the model's Modified flag
// instead, the node's text (printed apart) costing more than the refresh.
// Beside them the bare model's refresh on a plain connection and the sqlite3
// shell's ".schema" of the same file as a whole process.
// KORVANE_BENCH_SMOKE=1 runs 50 tables once.

#include "BenchSchema.h"
#include "BenchProcess.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.JSON.Serialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    KorvaneBaseSettings()->SetSortDatabases(false);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"schema.db"_s);
    {
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(driver);
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        maker.Execute(LargeSchemaScript(tables));
    }

    TMetadataList list;
    QElapsedTimer timer;
    timer.start();
    list.OpenDatabase(file, u"schema"_s, false, {}, nullptr);
    const double open = ElapsedSeconds(timer);
    TDLSQLiteMetadata* listed = list.FindAlias(u"schema"_s);
    list.SetCurrentMetadata(listed);   // the database node selected

    listed->Refresh();
    timer.restart();
    listed->Refresh();
    const double listedRefresh = ElapsedSeconds(timer);

    timer.restart();
    const QString json = ObjectToJSONString(listed);
    const double jsonText = ElapsedSeconds(timer);

    TDLSQLiteDatabase bare;
    bare.SetSQLite3Driver(driver);
    bare.SetFileName(file);
    bare.SetConnected(true);
    TDLSQLiteMetadata model;
    model.SetDatabase(&bare);   // reads the schema at once: the connection is open
    model.Refresh();
    timer.restart();
    model.Refresh();
    const double bareRefresh = ElapsedSeconds(timer);

    std::printf("schema: %d tables, each with an index, a trigger and a foreign key (%lld table items)\n", tables,
        static_cast<long long>(listed->Tables()->Count()));
    std::printf("OpenDatabase through the list:          %.3f s\n", open);
    std::printf("unchanged refresh, database node current: %.3f s   (bare model %.3f s)\n", listedRefresh,
        bareRefresh);
    std::printf("JSON text of the database node:         %.3f s   (%lld characters; not taken by the list)\n", jsonText,
        static_cast<long long>(json.size()));

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    const TProcessRun run = RunProcess(shell, {file, u".schema"_s}, QString());
    std::printf("sqlite3 shell, .schema:                 %.3f s\n", run.Seconds);
    return run.Ok ? 0 : 1;
}
