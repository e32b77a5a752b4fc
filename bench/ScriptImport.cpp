// Runs a dump of the sqlite3 shell into a new file with the script import
// service, beside `sqlite3 new.db < dump.sql`, both as whole processes, and
// prints the peak resident memory of the import for a 10 MB and a 100 MB
// dump (which should differ by a few MiB at most: the script is read in
// pieces).
//   bench_ScriptImport [file]          a dump of that size class is made
//                                      unless a dump file is given
//   bench_ScriptImport --run dump new  one import (the child of the above)
// KORVANE_BENCH_SMOKE=1 runs a tiny dump once.

#include "BenchProcess.h"
#include "Korvane.DataMigration.SQLiteScriptToSQLite.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.TextEncoding.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int Import(const QString& scriptFile, const QString& databaseFile)
{
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 1;
    QFile::remove(databaseFile);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(databaseFile);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    QFile file(scriptFile);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    TSQLiteScriptToSQLite import;
    import.SetSourceStream(&file);
    import.SetDestDatabase(&db);
    import.InitGlobalOptions();
    // A dump holds its own transaction, as it does for the shell.
    import.Options()->SetUseTransaction(false);
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    import.Options()->SetEncoding(utf8.get());
    import.Execute();
    return 0;
}

// A dump of about Megabytes MiB from the shell, of a table of six columns.
bool MakeDump(const QString& shell, const QString& folder, qint64 megabytes, const QString& dumpFile)
{
    const QString db = folder + u"/dumped.db"_s;
    QFile::remove(db);
    // About 110 bytes a row in the dump.
    const qint64 rows = megabytes * 1024 * 1024 / 110;
    const QString fill = u"create table t (id integer primary key, name text, price real, qty integer, note text, data blob);"
                         "insert into t (name, price, qty, note, data) with recursive s(v) as (select 1 union all "
                         "select v + 1 from s where v < %1) select 'name ' || v, (v * 7919 % 100000) / 100.0, "
                         "v * 31 % 1000, printf('note %08d', v * 104729 % 99999989), "
                         "cast(printf('%016x', v * 2654435761) as blob) from s;"_s.arg(rows);
    return RunProcess(shell, {db, fill}, QString()).Ok && RunProcess(shell, {db, u".dump"_s}, QString(), dumpFile).Ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    if (argc > 3 && QByteArray(argv[1]) == "--run")
        return Import(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (shell.isEmpty()) {
        std::printf("no sqlite3 shell to make the dumps and compare with\n");
        return 0;
    }
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir.filePath(u"ours.db"_s);
    QString large = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"large.sql"_s);
    const QString small = dir.filePath(u"small.sql"_s);
    if (!MakeDump(shell, dir.path(), smoke ? 1 : 10, small) || (argc <= 1 && !MakeDump(shell, dir.path(), smoke ? 2 : 100, large))) {
        std::fprintf(stderr, "the dumps could not be made\n");
        return 1;
    }
    const int rounds = smoke ? 1 : 3;
    const TProcessRun smallRun = RunProcess(self, {u"--run"_s, small, ours}, QString());
    const TProcessRun run = Best(rounds, [&] { return RunProcess(self, {u"--run"_s, large, ours}, QString()); });
    const QString theirs = dir.filePath(u"shell.db"_s);
    const TProcessRun shellRun = Best(rounds, [&] {
        QFile::remove(theirs);
        return RunProcess(shell, {theirs}, large);
    });
    if (!smallRun.Ok || !run.Ok || !shellRun.Ok) {
        std::fprintf(stderr, "an import failed\n");
        return 1;
    }
    const double mb = double(QFile(large).size()) / (1024.0 * 1024.0);
    std::printf("MB/s  %.1f   (a %.0f MiB dump: %.3f s; sqlite3 shell: %.3f s, ours %.2fx)\n", mb / run.Seconds, mb,
                run.Seconds, shellRun.Seconds, run.Seconds / shellRun.Seconds);
    std::printf("peak  %.1f MiB for %.0f MiB, %.1f MiB for %.0f MiB (%.1f MiB apart)\n", smallRun.PeakMB,
                double(QFile(small).size()) / (1024.0 * 1024.0), run.PeakMB, mb, run.PeakMB - smallRun.PeakMB);
    return 0;
}
