// Applying a table design that rebuilds a large table: 1,000,000 rows of
// six columns with two indexes, a trigger and a view, and a child table of
// 100,000 rows referring to it. Printed: a type change applied through the
// table designer's EditorApply until the schema model is read again, beside
// the sqlite3 shell running the same steps (the same CREATE TABLE, INSERT
// ... SELECT, indexes, trigger and foreign_key_check) on an identical copy
// as a whole process; their ratio; and the split of the apply (copy,
// indexes, check, refresh). Goal: within 1.2x of the shell. Then the
// validation of a table with 50 indexes and 50 triggers (its syntax probes
// and name checks), median of five.
// KORVANE_BENCH_SMOKE=1 runs 2,000 rows once.

#include "BenchProcess.h"
#include "Korvane.Context.SQLiteTable.h"
#include "Korvane.TableDesignViewModel.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Rtti.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QString ShopScript(int rows)
{
    return u"create table t (id integer primary key, a text, b integer, c real, d text, e blob);\n"
           u"create index t_a on t (a);\n"
           u"create index t_b on t (b);\n"
           u"create trigger t_upd after update of b on t begin select new.b; end;\n"
           u"create view tv as select id, a from t where b > 5;\n"
           u"create table child (id integer primary key, tid integer references t (id) on delete cascade, x);\n"
           u"begin;\n"
           u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
           u"insert into t select i, 'name ' || i, i % 97, i / 3.0, hex(i * 7919), randomblob(16) from n;\n"
           u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %2) "
           u"insert into child select i, i * 10, 'c' || i from n;\n"
           u"commit;\n"_s.arg(rows).arg(rows / 10);
}

TSQLiteTableInfo* FindTable(TDLSQLiteMetadata& model, const QString& name)
{
    TBaseTableInfo* found = nullptr;
    model.FindTable(name, found);
    return static_cast<TSQLiteTableInfo*>(found);
}

struct TSplit
{
    double Copy = 0, Indexes = 0, Check = 0, Drop = 0, Refresh = 0;
};

QString WideTableScript()
{
    QString sql = u"create table wide (id integer primary key, a text, b text, c text);\n"_s;
    for (int i = 1; i <= 50; ++i)
        sql += u"create index wide_ix%1 on wide (a, b) where c > %1;\n"
               u"create trigger wide_tr%1 after update of a on wide when new.b > %1 begin select new.c; end;\n"_s.arg(i);
    return sql;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int rows = smoke ? 2000 : 1000000;
    SetIdentifierQuotePair(u"[]"_s);

    QTemporaryDir dir;
    const QString file = dir.filePath(u"shop.db"_s);
    const QString copy = dir.filePath(u"copy.db"_s);
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.SetAliasName(u"shop"_s);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    db.Execute(ShopScript(rows));
    db.SetConnected(false);
    QFile::copy(file, copy);
    db.SetConnected(true);
    db.Execute(u"pragma foreign_keys = on"_s);

    TDLSQLiteMetadata model;
    model.SetDatabase(&db);
    model.Refresh();
    TSQLiteTableInfo* source = FindTable(model, u"t"_s);
    TKorvaneTableDesignViewModel vm;
    vm.SetVisible(true);
    vm.SetCurrentObject(source);
    std::unique_ptr<TSQLiteTableInfo> dest = CloneObject(source);
    vm.SetTarget(dest.get());
    static_cast<TSQLiteFieldInfo*>(dest->FieldByName(u"d"_s))->SetSQLType(u"varchar(40)"_s);
    QStringList sql;
    vm.TableEditor()->GetSQL(sql);
    const QString script = sql.join(QString());
    dest->SetChangeScript(script);
    if (!vm.TableEditor()->ScriptRebuildsTable()) {
        std::fprintf(stderr, "the change is no rebuild\n");
        return 1;
    }

    // The split, from the start of each statement to the start of the next.
    QElapsedTimer clock;
    clock.start();
    QList<QPair<QString, qint64>> starts;
    db.BeforeExecute = [&](QObject*, const QString& statement) { starts.append({statement, clock.nsecsElapsed()}); };
    const qint64 begin = clock.nsecsElapsed();
    vm.EditorApply(nullptr, source, dest.get());
    const qint64 end = clock.nsecsElapsed();
    const double apply = double(end - begin) / 1e9;
    db.BeforeExecute = {};
    TSplit split;
    // after the last clean-up pragma (legacy_alter_table put back) only the
    // schema model's refresh runs
    for (qsizetype i = starts.size() - 1; i >= 0; --i)
        if (starts[i].first.contains(u"legacy_alter_table"_s)) {
            split.Refresh = double(end - starts[i].second) / 1e9;
            break;
        }
    for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
        const double seconds = double(starts[i + 1].second - starts[i].second) / 1e9;
        const QString& text = starts[i].first;
        if (text.startsWith(u"INSERT INTO"_s) && text.contains(kDesignTempTablePrefix))
            split.Copy += seconds;
        else if (text.startsWith(u"CREATE INDEX"_s) || text.startsWith(u"CREATE UNIQUE INDEX"_s))
            split.Indexes += seconds;
        else if (text.startsWith(u"DROP TABLE"_s))
            split.Drop += seconds;
        else if (text.startsWith(u"CREATE TRIGGER"_s))
            split.Check += seconds;   // the trigger is quick; the check runs before the next statement
    }
    std::printf("table of %d rows (6 columns, 2 indexes, a trigger, a view), child of %d rows\n", rows, rows / 10);
    std::printf("type change through EditorApply until the schema is read again: %8.3f s\n", apply);
    std::printf("  copy %.3f s, dropping the old table %.3f s, indexes %.3f s, foreign-key check %.3f s, "
                "schema refresh %.3f s\n",
                split.Copy, split.Drop, split.Indexes, split.Check, split.Refresh);
    std::printf("  rows after: %s, foreign_key_check: %s\n", qPrintable(db.QueryFirstValue(u"select count(*) from t"_s)),
                db.QueryFirstValue(u"pragma foreign_key_check"_s).isEmpty() ? "clean" : "ROWS");

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (!shell.isEmpty()) {
        // the same statements, the check before the release, as one process
        QString steps = u"pragma foreign_keys = on;\n"_s + script;
        const QString release = ScriptStatement(BuildReleaseSQL(kApplyDesignSavepoint));
        steps.replace(release, u"PRAGMA foreign_key_check([t]);\r\nPRAGMA foreign_key_check([child]);\r\n"_s + release);
        const QString stepsFile = dir.filePath(u"steps.sql"_s);
        QFile out(stepsFile);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(steps.toUtf8());
        out.close();
        const TProcessRun run = RunProcess(shell, {copy}, stepsFile);
        std::printf("sqlite3 copy.db < steps.sql:                                   %8.3f s (apply / shell %.2fx, goal "
                    "within 1.2x)\n",
                    run.Seconds, run.Seconds > 0 ? apply / run.Seconds : 0.0);
    }

    // Validation of a table with 50 indexes and 50 triggers.
    db.Execute(WideTableScript());
    model.Refresh();
    TSQLiteTableInfo* wide = FindTable(model, u"wide"_s);
    std::unique_ptr<TSQLiteTableInfo> edited = CloneObject(wide);
    TSQLiteTableEditorContext context;
    context.SetCurrentMetadata(&model);
    std::vector<double> first, again;
    QStringList lines;
    for (int i = 0; i < (smoke ? 1 : 5); ++i) {
        // a fresh context probes everything; the same one again only what changed
        TSQLiteTableEditorContext fresh;
        fresh.SetCurrentMetadata(&model);
        QElapsedTimer timer;
        timer.start();
        fresh.Validate(edited.get(), lines);
        first.push_back(double(timer.nsecsElapsed()) / 1e6);
        context.Validate(edited.get(), lines);
        // one edit between two validations: a column's type
        edited->Fields()->Items(3)->SetSQLType(i % 2 ? u"text"_s : u"varchar(9)"_s);
        timer.restart();
        context.Validate(edited.get(), lines);
        again.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("Validate of a table with 50 indexes and 50 triggers, first:     %8.1f ms (median of %zu, %lld lines)\n",
                Median(first), first.size(), static_cast<long long>(lines.size()));
    std::printf("  again after an edit (the answers kept):                       %8.1f ms\n", Median(again));
    return 0;
}
