// The SQL builder tab over a file of 50 tables of 10 columns and a SELECT
// joining all 50 with chained ON conditions, 100 output columns, WHERE and
// ORDER BY: LoadIntoSQLBuilder to the query read, boxes placed and the
// first frame painted (beside `sqlite3 file "EXPLAIN <statement>"` as a
// whole process), the SQL written back, and a CaptureLayout tick when idle
// and after a change. KORVANE_BENCH_SMOKE=1 runs 5 tables once.
//
// The instructions of one load, whatever the machine's load (the first,
// warming, load reads the columns and starts Graphviz):
//   KORVANE_BENCH_ROUNDS=1 and =5 under valgrind --tool=callgrind
//   --toggle-collect='*LoadOnce*'; one load is the difference divided by 4,
//   beside valgrind --tool=callgrind sqlite3 file "EXPLAIN <statement>".

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.QueryBuilderView.h"
#include "Zel.QueryBuilder.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.QueryModel.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString Table(int i)
{
    return u"t%1"_s.arg(i, 2, 10, QChar(u'0'));
}

QString Schema(int tables)
{
    QString sql = u"begin;\n"_s;
    for (int i = 0; i < tables; ++i) {
        QString columns = u"id integer primary key, prev_id integer"_s;
        for (int c = 2; c < 10; ++c)
            columns += u", c%1 text"_s.arg(c);
        sql += u"create table %1 (%2);\n"_s.arg(Table(i), columns);
    }
    return sql + u"commit;\n"_s;
}

QString Statement(int tables)
{
    QStringList columns;
    for (int i = 0; i < tables; ++i)
        columns << u"%1.id"_s.arg(Table(i)) << u"%1.c2"_s.arg(Table(i));
    QString sql = u"select "_s + columns.join(u", "_s) + u" from "_s + Table(0);
    for (int i = 1; i < tables; ++i)
        sql += u" join %1 on %1.prev_id = %2.id"_s.arg(Table(i), Table(i - 1));
    return sql + u" where %1.c3 > 'a' and %2.c4 like 'b%' order by %1.c2, %2.id desc"_s.arg(Table(0), Table(tables - 1));
}

// One load to the first frame; a function of its own so that a profiler
// can count it alone (valgrind --tool=callgrind --toggle-collect=*LoadOnce*).
[[gnu::noinline]] void LoadOnce(TKorvaneQueryBuilderView& View, const QString& SQL)
{
    View.LoadIntoSQLBuilder(nullptr, SQL);
    View.QueryBuilder()->Diagram()->View()->viewport()->repaint();
}

double Micro(QElapsedTimer& t, int rounds)
{
    return double(t.nsecsElapsed()) / 1000.0 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 5 : 50;
    // KORVANE_BENCH_ROUNDS: loads after the warm-up one; two profiles with
    // different counts give the instructions of one load without it
    const int rounds = smoke ? 1 : qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS") : 5;
    if (!SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)))
        return 1;
    KorvaneBaseSettings()->SetSortDatabases(false);
    QTemporaryDir dir;
    const QString file = MakeSchemaFile(dir, u"joins.db"_s, Schema(tables));
    TMetadataList list;
    list.OpenDatabase(file, u"joins"_s, false, {}, nullptr);
    TDLSQLiteMetadata* metadata = list.FindAlias(u"joins"_s);

    TKorvaneQueryBuilderView view;
    view.resize(1400, 900);
    view.show();
    view.SetCurrentMetadata(metadata);
    view.ApplyLayout();
    QApplication::processEvents();
    const QString sql = Statement(tables);

    double load = 1e9;
    for (int r = 0; r < rounds + 1; ++r) {   // the first round warms up
        QElapsedTimer t;
        t.start();
        LoadOnce(view, sql);
        if (r > 0 || smoke)
            load = std::min(load, t.nsecsElapsed() / 1e6);
    }
    const TQueryModel model = view.QueryBuilder()->Query()->Model();
    TQBWriteOptions options {u"["_s, u"]"_s};
    QElapsedTimer w;
    w.start();
    QString written;
    for (int r = 0; r < rounds * 10; ++r)
        written = WriteQuerySQL(model, options);
    const double write = w.nsecsElapsed() / 1e6 / (rounds * 10);

    view.CaptureLayout();   // the first capture after loading
    QElapsedTimer idle;
    idle.start();
    const int ticks = smoke ? 10 : 2000;
    for (int r = 0; r < ticks; ++r)
        view.CaptureLayout();
    const double idleTick = Micro(idle, ticks);
    QElapsedTimer changed;
    double changedTick = 0;
    for (int r = 0; r < rounds * 4; ++r) {
        view.QueryBuilder()->MoveSource(1, QPoint(20 + r, 20));
        changed.start();
        view.CaptureLayout();
        changedTick += changed.nsecsElapsed() / 1000.0;
    }
    changedTick /= rounds * 4;

    std::printf("query builder: %d tables of 10 columns, %d output columns, %lld characters of SQL\n", tables,
                tables * 2, static_cast<long long>(sql.size()));
    std::printf("LoadIntoSQLBuilder to boxes placed and first frame painted: %.1f ms (goal 200 ms)\n", load);
    std::printf("SQL written back:                                           %.2f ms (goal 20 ms)\n", write);
    std::printf("CaptureLayout tick, idle:                                   %.2f us (goal 50 us)\n", idleTick);
    std::printf("CaptureLayout tick after a change:                          %.1f us\n", changedTick);
    const QString sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || sqlite3.isEmpty()) {
        std::printf("sqlite3 EXPLAIN: not run\n");
        return written.isEmpty() ? 1 : 0;
    }
    const TProcessRun explain = Best(5, [&] {
        return RunProcess(sqlite3, {file, u"EXPLAIN "_s + sql}, QString(), dir.filePath(u"explain.txt"_s));
    });
    std::printf("sqlite3 file \"EXPLAIN <statement>\" (whole process):        %.1f ms (load is %.1fx of it)\n",
                explain.Seconds * 1000, load / (explain.Seconds * 1000));
    return explain.Ok && !written.isEmpty() ? 0 : 1;
}
