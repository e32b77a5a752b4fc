// The table change-script editor on a large schema: 5,000 tables, each with
// an index, a trigger and a foreign key, and 1,000 views over them, beside a
// table of 100 columns with 30 indexes and 30 triggers. Printed: the
// milliseconds of one deferred script update of the wide table after a
// type change (a rebuild), after a column drop (in place, with its
// dependency warnings: first with the dependency map's build, then with the
// kept map), and the map's build beside the sqlite3 shell compiling the
// same statements the map compiles (EXPLAIN QUERY PLAN of each, and the
// column reads) as a whole process. Goals: the map within 2x the shell; an
// update with a kept map under 50 ms, one keystroke's budget.
// KORVANE_BENCH_SMOKE=1 runs 50 tables and 10 views once.

#include "BenchProcess.h"
#include "BenchSchema.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Dependencies.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString WideTableScript()
{
    QString columns;
    for (int c = 1; c < 100; ++c)
        columns += u", c%1 text"_s.arg(c);
    QString sql = u"create table wide (id integer primary key%1);\n"_s.arg(columns);
    for (int i = 1; i <= 30; ++i)
        sql += u"create index wide_ix%1 on wide (c%1);\n"
               u"create trigger wide_tr%1 after update of c%1 on wide begin select new.c%1; end;\n"_s.arg(i);
    return sql;
}

QString ViewsScript(int views, int tables)
{
    QString sql = u"begin;\n"_s;
    for (int i = 0; i < views; ++i)
        sql += u"create view v_%1 as select name, price from t_%2 where parent > 0;\n"_s.arg(i).arg(
            (i * 5) % tables, 5, 10, QChar(u'0'));
    sql += u"create view v_wide as select c60, c61 from wide;\n"_s;
    return sql + u"commit;\n"_s;
}

// What the map compiles, for the shell: each view read, and for each table
// its column list and the three writes that compile its triggers.
QString ScansScript(TDLSQLiteDatabase& db)
{
    QStringList views, tables;
    db.GetValues(u"select name from sqlite_master where type = 'view' order by name"_s, views);
    db.GetValues(u"select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name"_s,
                 tables);
    QString sql;
    for (const QString& view : std::as_const(views))
        sql += u"explain query plan select * from \"%1\";\n"_s.arg(view);
    for (const QString& table : std::as_const(tables)) {
        QStringList columns;
        db.GetValues(u"select name from pragma_table_info('%1')"_s.arg(table), columns);
        QStringList sets;
        for (const QString& column : std::as_const(columns))
            sets.append(u"\"%1\" = \"%1\""_s.arg(column));
        sql += u"pragma table_info(\"%1\");\n"
               u"explain query plan insert into \"%1\" default values;\n"
               u"explain query plan update \"%1\" set %2;\n"
               u"explain query plan delete from \"%1\";\n"_s.arg(table, sets.join(u", "_s));
    }
    return sql;
}

// One deferred update: from the edit until the script is written.
double UpdateMs(TSQLiteTableInfo* dest, const std::function<void()>& edit)
{
    const QString before = dest->ChangeScript();
    dest->SetChangeScript(u"-"_s);
    QElapsedTimer timer;
    timer.start();
    edit();
    while (dest->ChangeScript() == u"-"_s)
        QCoreApplication::processEvents();
    (void)before;
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // each figure as soon as it is known
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 5000;
    const int views = smoke ? 10 : 1000;
    SetIdentifierQuotePair(u"[]"_s);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"schema.db"_s);
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    db.Execute(LargeSchemaScript(tables));
    db.Execute(WideTableScript());
    db.Execute(ViewsScript(views, tables));
    TDLSQLiteMetadata model;
    model.SetDatabase(&db);
    model.Refresh();
    TBaseTableInfo* found = nullptr;
    model.FindTable(u"wide"_s, found);
    auto* source = static_cast<TSQLiteTableInfo*>(found);

    TSQLiteTableEditor editor;
    std::unique_ptr<TSQLiteTableInfo> dest = CloneObject(source);
    editor.SetSourceTableInfo(source);
    editor.SetDestTableInfo(dest.get());
    while (editor.Modified() || !dest->ChangeScript().isEmpty())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    auto column = [&](const QString& name) { return static_cast<TSQLiteFieldInfo*>(dest->FieldByName(name)); };
    std::printf("schema: %d tables with an index, a trigger and a foreign key each, %d views, "
                "a table of 100 columns with 30 indexes and 30 triggers\n", tables, views);
    const double typeChange = UpdateMs(dest.get(), [&] { column(u"c90"_s)->SetSQLType(u"integer"_s); });
    std::printf("deferred update after a type change (rebuild):         %8.1f ms\n", typeChange);
    column(u"c90"_s)->SetSQLType(u"text"_s);
    QCoreApplication::processEvents();
    const double dropWithBuild = UpdateMs(dest.get(), [&] { dest->Fields()->Remove(dest->FieldByName(u"c60"_s)); });
    const bool inPlace = !editor.ScriptRebuildsTable();
    const QString warnings = dest->ChangeWarnings();
    std::printf("deferred update after a column drop, map built:        %8.1f ms (%s, warnings: %s)\n", dropWithBuild,
                inPlace ? "in place" : "rebuild", warnings.trimmed().toUtf8().constData());
    const double dropKept = UpdateMs(dest.get(), [&] { dest->Fields()->Remove(dest->FieldByName(u"c61"_s)); });
    std::printf("deferred update after a column drop, map kept:         %8.1f ms (goal under 50 ms)\n", dropKept);

    const int rounds = smoke ? 1 : 3;
    double build = 0;
    qsizetype usages = 0;
    for (int round = 0; round < rounds; ++round) {
        TSQLiteDependencyMap map(&db);
        QElapsedTimer timer;
        timer.start();
        map.Build(QString());
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        build = round == 0 ? seconds : std::min(build, seconds);
        usages = map.Usages().size();
    }

    std::printf("dependency map build:                                  %8.3f s (%lld usages, best of %d)\n", build,
                static_cast<long long>(usages), rounds);

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    const QString scans = dir.filePath(u"scans.sql"_s);
    QFile out(scans);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(ScansScript(db).toUtf8());
    out.close();
    db.SetConnected(false);
    const TProcessRun run = Best(rounds, [&] { return RunProcess(shell, {file}, scans); });
    std::printf("sqlite3 shell compiling the same statements:            %8.3f s (map / shell %.2fx, goal within 2x)\n",
                run.Seconds, run.Seconds > 0 ? build / run.Seconds : 0.0);
    return 0;
}
