// The census that tells what converting a table to STRICT would do, on a
// table of six columns, beside the sqlite3 shell running the plain census
// statement (a digit or a non-zero cast counts a text as a number) on the
// same file; then the rebuild script the plan gives, run by the connection
// beside the shell running the same script on another copy.
//   bench_StrictCensus [rows]   1,000,000 rows unless given
// KORVANE_BENCH_SMOKE=1 runs a tiny table once.

#include "BenchProcess.h"
#include "BenchTables.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.StrictConversion.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The census as a shell can run it: the same nine counts per column, the
// numeric texts by the plain rule, since the shell lacks the program's
// function for the engine's own.
QString ShellCensus(const TStrictTablePlan& plan)
{
    QString sql = u"select count(*)"_s;
    for (const auto& column : plan.Columns())
        sql += u", coalesce(sum(typeof(%1) = 'null'), 0)"
               u", coalesce(sum(typeof(%1) = 'integer'), 0)"
               u", coalesce(sum(typeof(%1) = 'integer' and (%1 > 9007199254740992 or %1 < -9007199254740992)), 0)"
               u", coalesce(sum(typeof(%1) = 'real'), 0)"
               u", coalesce(sum(typeof(%1) = 'real' and %1 = cast(%1 as integer)), 0)"
               u", coalesce(sum(typeof(%1) = 'text'), 0)"
               u", coalesce(sum(typeof(%1) = 'text' and (cast(%1 as real) <> 0.0 or %1 glob '*[0-9]*')), 0)"
               u", coalesce(sum(typeof(%1) = 'text' and (cast(%1 as real) <> 0.0 or %1 glob '*[0-9]*')"
               u" and cast(%1 as real) = round(cast(%1 as real))), 0)"
               u", coalesce(sum(typeof(%1) = 'blob'), 0)"_s.arg(QuoteIdentifier(column->ColumnName()));
    return sql + u" from t"_s;
}

double Ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const qint64 rows = smoke ? 1000 : (argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000);
    const int rounds = smoke ? 1 : 3;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"census.db"_s);
    TSQLite3Driver driver;
    {
        TDLSQLiteDatabase maker;
        if (!CreateBenchDatabase(driver, maker, file))
            return 1;
        MakeSixColumnTable(maker, rows);
    }

    double census = 1e18, shellCensus = 1e18;
    QString statement;
    QStringList script;
    for (int round = 0; round < rounds; ++round) {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(file);
        db.SetConnected(true);
        QElapsedTimer timer;
        timer.start();
        const auto plan = ExamineStrictTable(db, QString(), u"t"_s);
        census = std::min(census, Ms(timer));
        statement = ShellCensus(*plan);
        shellCensus = std::min(shellCensus, ShellMs(file, statement));
        if (script.isEmpty()) {
            TDLSQLiteMetadata model;
            model.SetDatabase(&db);
            model.Refresh();
            BuildStrictConversionScript(&model, *plan, script);
        }
        db.SetConnected(false);
    }

    // The script's entries end with their own semicolons; comments are kept.
    const QString scriptFile = dir.filePath(u"convert.sql"_s);
    {
        QFile out(scriptFile);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        out.write(script.join(u"\n"_s).toUtf8());
    }
    double rebuild = 1e18, shellRebuild = 1e18;
    for (int round = 0; round < rounds; ++round) {
        const QString ours = dir.filePath(u"ours.db"_s), theirs = dir.filePath(u"theirs.db"_s);
        QFile::remove(ours);
        QFile::remove(theirs);
        QFile::copy(file, ours);
        QFile::copy(file, theirs);
        {
            TDLSQLiteDatabase db;
            db.SetSQLite3Driver(&driver);
            db.SetFileName(ours);
            db.SetConnected(true);
            QElapsedTimer timer;
            timer.start();
            for (const QString& entry : script)
                if (!entry.trimmed().startsWith(u"--"_s))
                    db.Execute(entry);
            rebuild = std::min(rebuild, Ms(timer));
        }
        const TProcessRun shell = RunProcess(u"sqlite3"_s, {theirs}, scriptFile);
        if (shell.Ok)
            shellRebuild = std::min(shellRebuild, shell.Seconds * 1000.0);
    }

    std::printf("STRICT census of %lld rows x 6 columns\n", static_cast<long long>(rows));
    std::printf("shell census statement:\n%s\n", statement.toUtf8().constData());
    std::printf("census          %9.1f ms   (sqlite3 shell, plain rule: %.1f ms, %.2fx)\n", census, shellCensus,
                census / shellCensus);
    std::printf("rebuild script  %9.1f ms   (sqlite3 shell, same script: %.1f ms, %.2fx)\n", rebuild, shellRebuild,
                rebuild / shellRebuild);
    return 0;
}
