// The Data tab (offscreen) on a keyset-paged table of 10,000,000 rows: ms
// from selecting the table to its first painted rows, beside the sqlite3
// shell reading 256 rows; ms from a change made on the same connection (as
// another tab makes it) to the refreshed, repositioned rows; and how long a
// load sorted by an unindexed column takes to end after Stop.
// Arguments: [file] [rows]. KORVANE_BENCH_SMOKE=1 runs a tiny size once.

#include "BenchTables.h"
#include "Korvane.DBGrid.h"
#include "Korvane.DataView.h"
#include "Korvane.DataViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.UI.ViewFactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the event loop until the condition holds (at most 60 s).
bool Until(const std::function<bool()>& condition)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > 60000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 wanted = argc > 2 ? QByteArray(argv[2]).toLongLong() : (smoke ? 3000 : 10000000);
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"datatab.db"_s);
    {
        TSQLite3Driver driver;
        TDLSQLiteDatabase maker;
        if (!OpenPagerDatabase(driver, maker, file, wanted))
            return 1;
        maker.SetConnected(false);
    }
    // the open-database list works on the process's driver
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(ResolveSQLiteLibraryName()))
        return 1;
    SQLTabDialogs().IsFormActive = [](const QString& name) { return name.isEmpty(); };

    TMetadataList list;
    list.OpenDatabase(file, u"bench"_s, false, {}, nullptr);
    TDLSQLiteMetadata* metadata = list.FindAlias(u"bench"_s);
    if (!metadata) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(file));
        return 1;
    }
    QObject* table = nullptr;
    metadata->FindObject(u"t"_s, table);

    TKorvaneDataViewModel vm;
    TZelPageControl pages;
    pages.resize(1000, 700);
    TZelTabSheet* page = pages.AddTab(u"?"_s);
    TViewFactory::GetViewFactoryClass(vm.metaObject())->BindViewModelToView(&vm, nullptr, page);
    auto* view = page->findChild<TKorvaneDataView*>();
    pages.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    vm.SetCurrentObject(table);
    Until([&] { return vm.DataSet()->Active() && view->Grid()->DataController()->rowCount() > 0; });
    view->Grid()->View()->viewport()->repaint();
    const double firstMs = Ms(timer);
    const double shellFirst = ShellMs(file, u"select * from t limit 256"_s);

    // a change made on the same connection, as another tab makes it
    vm.DataSet()->LocateWithin(u"id"_s, 20, {}, 5000);
    QApplication::processEvents();
    TDLSQLiteDatabase* db = metadata->Database();
    const int refreshes = vm.RefreshCount();
    timer.restart();
    db->Execute(u"update t set name = 'changed' where id = 20"_s);
    Until([&] { return vm.RefreshCount() > refreshes; });
    view->Grid()->View()->viewport()->repaint();
    const double changeMs = Ms(timer);

    // a load sorted by an unindexed column, stopped as soon as it reports
    double stopMs = -1;
    int reports = 0;
    auto saved = vm.DataSet()->OnLoadProgress;
    QElapsedTimer stopped;
    vm.DataSet()->OnLoadProgress = [&](QObject* s, qint64 rows, bool& cancel) {
        if (reports++ == 0) {
            view->Progress()->Stop();
            stopped.start();
        }
        if (saved)
            saved(s, rows, cancel);
    };
    try {
        vm.DataSet()->SetOrderClause(u"order by note desc, price"_s);
    } catch (...) {   // a cancelled read may end in an error; the time is what counts
    }
    if (stopped.isValid())
        stopMs = Ms(stopped);
    vm.DataSet()->OnLoadProgress = saved;

    std::printf("rows %lld\n", wanted);
    std::printf("table selected to first rows painted %9.2f ms   (goal 300; sqlite3 shell limit 256: %.2f ms)\n",
                firstMs, shellFirst);
    std::printf("change on the connection to refreshed rows %9.2f ms   (goal: one 100 ms check plus one window read)\n",
                changeMs);
    if (stopMs >= 0)
        std::printf("sorted load stopped: ended %.2f ms after Stop, %d progress reports\n", stopMs, reports);
    else
        std::printf("sorted load reported no progress (nothing to stop)\n");
    vm.SetCurrentObject(nullptr);
    return 0;
}
