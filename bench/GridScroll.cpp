// The data grid over a keyset-paged "select * from t" of 10,000,000 rows
// (offscreen): data source set to first rows painted, Ctrl+End to the last
// rows painted (and to the count, which comes from the background), a
// scroll-bar jump to the middle, and the peak resident
// memory at every tenth of a page-by-page walk; beside the sqlite3 shell
// reading the first and the last 256 rows. Then 1,000 rows of 1 MB texts
// and 1 MB BLOBs: ms per page scrolling all rows and the memory growth.
// Arguments: [file] [rows] [pages to walk, all by default].
// KORVANE_BENCH_SMOKE=1 runs tiny sizes once.

#include "BenchTables.h"
#include "Zel.DBGrid.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void Paint(TZelDBGrid& grid)
{
    grid.View()->viewport()->repaint();
    QApplication::processEvents();
}

void Key(TZelDBGrid& grid, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(grid.View(), &press);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 wanted = argc > 2 ? QByteArray(argv[2]).toLongLong() : (smoke ? 3000 : 10000000);
    const qint64 pagesWanted = argc > 3 ? QByteArray(argv[3]).toLongLong() : -1;
    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"grid.db"_s);

    TSQLite3Driver driver;
    TDLSQLiteDatabase db;
    if (!OpenPagerDatabase(driver, db, file, wanted))
        return 1;

    TDLQuery query;
    query.SetDatabase(&db);
    query.SetKeysetPaging(true);
    query.SetSQLText(u"select * from t"_s);
    TDataSource source;
    source.SetDataSet(&query);
    TZelDBGrid grid;
    grid.resize(1000, 700);
    grid.show();

    QElapsedTimer timer;
    timer.start();
    query.Open();
    grid.SetDataSource(&source);
    Paint(grid);
    const double firstMs = Ms(timer);

    timer.restart();
    Key(grid, Qt::Key_End, Qt::ControlModifier);
    Paint(grid);
    const double lastMs = Ms(timer);
    const QString lastKey = query.Fields()[0]->AsString();
    // The count comes from the background; the events it needs keep coming.
    while (!query.ValidRecordCount() && Ms(timer) < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double countMs = Ms(timer);
    const qint64 rows = grid.DataController()->RecordCount();

    timer.restart();
    grid.VertScrollBar()->setValue(int(rows / 2));
    Paint(grid);
    const double middleMs = Ms(timer);

    // The dataset's own Last without a grid, for comparison.
    TDLQuery bare;
    bare.SetDatabase(&db);
    bare.SetKeysetPaging(true);
    bare.SetSQLText(u"select * from t"_s);
    bare.Open();
    timer.restart();
    bare.Last();
    const double bareLastMs = Ms(timer);
    bare.Close();

    const double shellFirst = ShellMs(file, u"select * from t limit 256"_s);
    const double shellLast = ShellMs(file, u"select * from t limit 256 offset %1"_s.arg(std::max<qint64>(0, rows - 256)));
    std::printf("rows %lld (grid model rows %d)\n", rows, grid.DataController()->rowCount());
    std::printf("first rows painted %9.2f ms   (goal 300; sqlite3 shell limit 256: %.2f ms)\n", firstMs, shellFirst);
    std::printf("Ctrl+End painted   %9.2f ms   (goal 100; sqlite3 shell limit 256 offset: %.2f ms)\n", lastMs, shellLast);
    std::printf("  last row's key %s (max rowid %s); count %lld known %.2f ms after Ctrl+End\n",
                qPrintable(lastKey), qPrintable(db.QueryFirstValue(u"select max(rowid) from t"_s)), rows, countMs);
    std::printf("jump to the middle %9.2f ms\n", middleMs);
    std::printf("dataset Last alone %9.2f ms   (no grid)\n", bareLastMs);

    // The page-by-page walk from the top; the peak at every tenth.
    Key(grid, Qt::Key_Home, Qt::ControlModifier);
    const int page = std::max(1, grid.VisibleRowCount() - 1);
    const qint64 pages = pagesWanted > 0 ? pagesWanted : rows / page + 1;
    timer.restart();
    for (qint64 p = 1; p <= pages; ++p) {
        Key(grid, Qt::Key_PageDown);
        Paint(grid);
        if (p % std::max<qint64>(1, pages / 10) == 0)
            std::printf("  page %lld of %lld: peak %.1f MB, resident %.1f MB, %.3f ms per page\n", p, pages,
                        ResidentMB().first, ResidentMB().second, Ms(timer) / double(p));
    }

    // Large values: previews only.
    grid.SetDataSource(nullptr);
    query.Close();
    const int bigRows = smoke ? 20 : 1000;
    db.Execute(u"drop table if exists big"_s);
    db.Execute(u"create table big(id integer primary key, txt text, data blob)"_s);
    db.Execute(u"begin"_s);
    db.Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
               "insert into big select i, printf('%%.*c', 1048576, 'x'), zeroblob(1048576) from n"_s.arg(bigRows));
    db.Execute(u"commit"_s);
    const double before = ResidentMB().second;
    query.SetSQLText(u"select * from big"_s);
    query.Open();
    grid.SetDataSource(&source);
    Paint(grid);
    const int bigPage = std::max(1, grid.VisibleRowCount() - 1);
    timer.restart();
    int bigPages = 0;
    while (query.RecNo() < query.RecordCount() && bigPages < bigRows) {
        Key(grid, Qt::Key_PageDown);
        Paint(grid);
        ++bigPages;
    }
    std::printf("1 MB values: %.2f ms per page of %d rows, resident growth %.1f MB (goal at most 50)\n",
                Ms(timer) / std::max(1, bigPages), bigPage, ResidentMB().second - before);
    return 0;
}
