// The schema tree over a file of 10,000 tables of 8 columns, each with an
// index and a trigger, in an offscreen window: the first fill from the read
// schema to the painted tree, expanding the Tables group, a rebuild after
// switching ShowObjectDetails and one after GroupObjectsByType, selecting the
// last table, and the UI-thread time of 10,000 arriving counts. Beside them
// the sqlite3 shell's "select count(*) from sqlite_master" and ".tables" on
// the same file as whole processes. KORVANE_BENCH_SMOKE=1 runs 50 tables once.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
        maker.Execute(LargeSchemaScript(tables, 4));   // 8 columns
    }

    TMetadataList list;
    list.OpenDatabase(file, u"schema"_s, false, {}, nullptr);
    TTreeViewAdapterSQLiteMetadata adapter;
    adapter.SetMetadataList(&list);
    adapter.SetGroupObjectsByType(true);
    TKorvaneSchemaTree tree;
    tree.resize(300, 800);
    tree.SetTreeViewAdapter(&adapter);
    tree.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    tree.RefreshTree();
    tree.repaint();
    const double fill = ElapsedSeconds(timer);

    QTreeWidgetItem* group = tree.topLevelItem(0)->child(0);   // "Tables"
    timer.restart();
    group->setExpanded(true);
    tree.repaint();
    const double expand = ElapsedSeconds(timer);

    timer.restart();
    adapter.SetShowObjectDetails(true);
    tree.repaint();
    const double details = ElapsedSeconds(timer);

    timer.restart();
    adapter.SetGroupObjectsByType(false);
    tree.repaint();
    const double grouping = ElapsedSeconds(timer);

    TDLSQLiteMetadata* model = list.FindAlias(u"schema"_s);
    QObject* last = model->GetUserTables()->Items(model->GetUserTables()->Count() - 1);
    timer.restart();
    tree.SetCurrentItem(last);
    tree.repaint();
    const double select = ElapsedSeconds(timer);

    adapter.SetShowRecordCounts(true);
    timer.restart();
    for (TBaseTableInfo* t : *model->GetUserTables())
        adapter.RecordCountReceived(nullptr, u"schema"_s, t->GetName(), 1000);
    tree.repaint();
    const double counts = ElapsedSeconds(timer);

    std::printf("schema tree: %d tables of 8 columns, each with an index and a trigger\n", tables);
    std::printf("first fill, read schema to painted tree: %.3f s\n", fill);
    std::printf("expanding the Tables group:              %.3f s\n", expand);
    std::printf("rebuild after ShowObjectDetails:         %.3f s\n", details);
    std::printf("rebuild after GroupObjectsByType:        %.3f s\n", grouping);
    std::printf("selecting the last table:                %.3f s\n", select);
    std::printf("%d arriving counts (UI thread):       %.3f s\n", tables, counts);

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    const TProcessRun countRun = RunProcess(shell, {file, u"select count(*) from sqlite_master"_s}, QString());
    const TProcessRun tablesRun = RunProcess(shell, {file, u".tables"_s}, QString());
    std::printf("sqlite3 shell, count of sqlite_master:   %.3f s\n", countRun.Seconds);
    std::printf("sqlite3 shell, .tables:                  %.3f s\n", tablesRun.Seconds);
    return countRun.Ok && tablesRun.Ok ? 0 : 1;
}
