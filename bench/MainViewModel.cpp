// The main view model's action-state update, which runs after every focus or
// selection change: a database of 10,000 tables, every one of them in the
// tree's selection and the first current; then 10,000 changes in one burst,
// which must come to a single update. The settings and desktop folders are
// temporary ones. KORVANE_BENCH_SMOKE=1 runs 50 tables and 100 changes.
// Prints: microseconds per update and the number of updates the burst ran.

#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainViewModel.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    // The model applies the settings' file associations: keep them off the
    // user's desktop folders.
    QTemporaryDir home;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
        setenv(name, home.filePath(QString::fromLatin1(name)).toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    const int updates = smoke ? 5 : 200;
    const int changes = smoke ? 100 : 10000;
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

    TKorvaneMainViewModel vm;
    vm.MetadataList()->OpenDatabase(file, u"schema"_s, false, {}, nullptr);
    TDLSQLiteMetadata* model = vm.MetadataList()->FindAlias(u"schema"_s);
    TZelObjectList<QObject> selection(false);
    for (TBaseTableInfo* table : *model->UserTables())
        selection.Add(table);
    vm.SetSelection(&selection);
    vm.SetCurrentObject(selection.Items(0));
    vm.UpdateActionStates();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < updates; ++i)
        vm.UpdateActionStates();
    const double perUpdate = double(timer.nsecsElapsed()) / 1e3 / updates;

    while (vm.ActionUpdatePending())
        QCoreApplication::processEvents();
    const qint64 before = vm.ActionUpdateCount();
    for (int i = 0; i < changes; ++i)
        vm.SetSQL(QString::number(i));
    while (vm.ActionUpdatePending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ran = vm.ActionUpdateCount() - before;

    std::printf("update us  %.1f   (%d tables selected)   burst of %d changes: %lld update(s)\n", perUpdate,
                int(selection.Count()), changes, static_cast<long long>(ran));
    vm.SetSelection(nullptr);
    return ran == 1 ? 0 : 1;
}
