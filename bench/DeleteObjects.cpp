// Deleting every object of a large schema from the tree: 10,000 tables in one
// foreign-key chain (each refers to the one before it) and 1,000 views, all
// selected, confirmed and dropped by the main view model's Delete command,
// children before their parents inside one savepoint. Beside it the sqlite3
// shell runs the same DROP statements, children first, in one transaction
// on a copy of the same file, once as the shell starts (foreign keys off) and
// once with foreign keys on, as the program's connections run (each DROP
// TABLE then deletes the rows first and checks the keys).
// KORVANE_BENCH_SMOKE=1 runs 50 tables and 5 views.
// Prints: seconds of the command and of the two shell runs (best of three),
// and the ratios.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString TableName(int i)
{
    return u"t_%1"_s.arg(i, 5, 10, QChar(u'0'));
}

QString ChainScript(int tables, int views)
{
    QString sql = u"begin;\n"_s;
    for (int i = 0; i < tables; ++i)
        sql += u"create table %1 (id integer primary key, name text, parent integer references %2(id));\n"_s.arg(
            TableName(i), TableName(i > 0 ? i - 1 : 0));
    for (int v = 0; v < views; ++v)
        sql += u"create view v_%1 as select * from %2;\n"_s.arg(v).arg(TableName(v % tables));
    return sql + u"commit;\n"_s;
}

QString DropScript(int tables, int views, bool foreignKeys)
{
    QString sql = foreignKeys ? u"pragma foreign_keys = on;\nbegin;\n"_s : u"begin;\n"_s;
    for (int v = 0; v < views; ++v)
        sql += u"drop view v_%1;\n"_s.arg(v);
    for (int i = tables - 1; i >= 0; --i)
        sql += u"drop table %1;\n"_s.arg(TableName(i));
    return sql + u"commit;\n"_s;
}

bool Copy(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
        setenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    const int views = smoke ? 5 : 1000;
    const int rounds = smoke ? 1 : 3;
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    if (!driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    KorvaneBaseSettings()->SetSortDatabases(false);
    SetMessageDlgProc([](const QString&, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) { return int(mrYes); });

    QTemporaryDir dir;
    const QString original = MakeSchemaFile(dir, u"schema.db"_s, ChainScript(tables, views));
    const QString copy = dir.filePath(u"copy.db"_s);
    const QString drops = dir.filePath(u"drops.sql"_s);
    const QString keyedDrops = dir.filePath(u"drops_fk.sql"_s);
    for (const bool foreignKeys : {false, true}) {
        QFile file(foreignKeys ? keyedDrops : drops);
        if (!file.open(QIODevice::WriteOnly) || file.write(DropScript(tables, views, foreignKeys).toUtf8()) < 0)
            return 1;
    }
    const auto runShell = [&](const QString& script) {
        return Best(rounds, [&] {
            if (!Copy(original, copy))
                return TProcessRun{};
            return RunProcess(u"sqlite3"_s, {copy}, script);
        });
    };
    const TProcessRun shell = runShell(drops);
    const TProcessRun keyedShell = runShell(keyedDrops);
    if (!shell.Ok || !keyedShell.Ok) {
        std::fprintf(stderr, "the sqlite3 shell did not run\n");
        return 1;
    }

    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        if (!Copy(original, copy))
            return 1;
        TKorvaneMainViewModel vm;
        vm.MetadataList()->OpenDatabase(copy, u"copy"_s, false, {}, nullptr);
        TDLSQLiteMetadata* model = vm.MetadataList()->FindAlias(u"copy"_s);
        if (!model)
            return 1;
        vm.SetCurrentMetadata(model);
        TZelObjectList<QObject> selection(false);
        for (TBaseTableInfo* table : *model->UserTables())
            selection.Add(table);
        for (TBaseViewInfo* view : *model->Views())
            selection.Add(view);
        if (selection.Count() != tables + views)
            return 1;
        vm.SetSelection(&selection);
        QElapsedTimer timer;
        timer.start();
        vm.acDeleteItemExecute(nullptr);
        const double seconds = ElapsedSeconds(timer);
        vm.SetSelection(nullptr);
        if (model->Database()->QueryFirstValue(u"select count(*) from sqlite_master"_s) != u"0"_s) {
            std::fprintf(stderr, "objects were left\n");
            return 1;
        }
        if (round == 0 || seconds < best)
            best = seconds;
    }

    std::printf("delete %d tables in a chain and %d views: command %.3f s   sqlite3 shell %.3f s (ratio %.2f)   "
                "shell with foreign keys on %.3f s (ratio %.2f)\n",
                tables, views, best, shell.Seconds, best / shell.Seconds, keyedShell.Seconds,
                best / keyedShell.Seconds);
    return 0;
}
