// The schema model's refreshes on a file of 10,000 tables, each with an
// index and a trigger and a foreign key into the table before it: the first
// refresh of a bound model, a refresh that finds nothing changed, and the
// refresh after one ALTER TABLE. The first refresh is split three ways: the
// parsing (every stored CREATE text the refresh parses, tables, indexes and
// triggers, parsed again on its own), the time inside libsqlite3 (clocked
// around every call into the engine) and the rest, our own work. The engine
// reads its own copy of the schema when the connection opens: the opening
// is printed with its time inside libsqlite3, beside the sqlite3 shell's
// "select count(*) from sqlite_master" on the same file, as a whole process.
// The first refresh (a new model each time) and the parsing are each the
// best of three rounds.
// KORVANE_BENCH_SMOKE=1 runs 50 tables once. A file name as argument keeps
// the schema there (made when the file is missing), so a profiler can watch
// the refreshes without the making; KORVANE_BENCH_FIRST_ONLY=1 ends the
// program right after the first refresh, for a profiler.

#include "BenchEngineTime.h"
#include "BenchSchema.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The stored CREATE texts parsed one by one, as the refresh parses them.
double ParseAll(TDLSQLiteDatabase& db)
{
    QStringList texts;
    db.QueryColumnValues(u"select sql from sqlite_master where sql is not null"_s, texts, 0);
    QElapsedTimer timer;
    timer.start();
    for (const QString& text : std::as_const(texts))
        ParseStatement(text);
    return ElapsedSeconds(timer);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int tables = smoke ? 50 : 10000;
    SetIdentifierQuotePair(u"[]"_s);

    QTemporaryDir dir;
    const QString file = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"schema.db"_s);
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary))) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    BenchEngine::Install(driver);
    if (!QFileInfo::exists(file)) {
        TDLSQLiteDatabase maker;
        maker.SetSQLite3Driver(&driver);
        maker.SetFileName(file);
        maker.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        maker.Execute(LargeSchemaScript(tables));
    }

    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    BenchEngine::TSpan opening;
    db.SetConnected(true);
    opening.Stop();
    const double opened = opening.Seconds();
    const double openedEngine = opening.EngineSeconds();
    // The first refresh of a new model, and the parsing on its own, each
    // the best of three rounds: a busy machine slows one run, not the figure.
    const int rounds = smoke ? 1 : 3;
    double first = 0, firstEngine = 0, parsing = 0, veryFirst = 0;
    long long firstCalls = 0;
    std::unique_ptr<TDLSQLiteMetadata> model;
    for (int round = 0; round < rounds; ++round) {
        model.reset();
        model = std::make_unique<TDLSQLiteMetadata>();
        model->SetDatabase(&db);
        BenchEngine::TSpan span;
        model->Refresh();
        span.Stop();
        if (round == 0)
            veryFirst = span.Seconds();
        if (round == 0 || span.Seconds() < first) {
            first = span.Seconds();
            firstEngine = span.EngineSeconds();
            firstCalls = span.EngineCalls();
        }
        if (qEnvironmentVariableIsSet("KORVANE_BENCH_FIRST_ONLY")) {
            std::printf("first refresh: %.3f s (inside libsqlite3 %.3f s)\n", first, firstEngine);
            std::fflush(stdout);
            std::_Exit(0);
        }
        const double parsed = ParseAll(db);
        parsing = round == 0 ? parsed : std::min(parsing, parsed);
    }

    QElapsedTimer timer;
    timer.start();
    model->Refresh();
    const double unchanged = ElapsedSeconds(timer);

    model->BeginUpdate();
    // A kept file gets a new column each run.
    db.Execute(u"alter table t_00001 add column note_%1 text"_s.arg(QDateTime::currentMSecsSinceEpoch()));
    timer.restart();
    model->EndUpdate();
    const double altered = ElapsedSeconds(timer);

    const qsizetype items = model->Tables()->Count();
    timer.restart();
    model.reset();
    const double freed = ElapsedSeconds(timer);

    std::printf("schema: %d tables, each with an index, a trigger and a foreign key (%lld table items)\n", tables,
                static_cast<long long>(items));
    std::printf("open (the engine reads its schema): %.3f s (inside libsqlite3 %.3f s)\n", opened, openedEngine);
    const double ours = first - parsing - firstEngine;
    const auto share = [first](double part) { return first > 0 ? 100.0 * part / first : 0.0; };
    std::printf("first refresh:      %.3f s = parsing %.3f s (%.0f%%) + inside libsqlite3 %.3f s (%.0f%%, %lld calls)"
                " + our other work %.3f s (%.0f%%)\n",
                first, parsing, share(parsing), firstEngine, share(firstEngine), firstCalls, ours, share(ours));
    std::printf("                    our other work / parsing %.2fx; everything but the parsing / parsing %.2fx"
                " (best of %d; the process's very first refresh %.3f s)\n",
                parsing > 0 ? ours / parsing : 0.0, parsing > 0 ? (first - parsing) / parsing : 0.0, rounds, veryFirst);
    std::printf("unchanged refresh:  %.3f s\n", unchanged);
    std::printf("after ALTER TABLE:  %.3f s\n", altered);
    std::printf("model freed:        %.3f s\n", freed);

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    if (smoke || shell.isEmpty()) {
        std::printf("sqlite3 shell: not run\n");
        return 0;
    }
    QProcess process;
    timer.restart();
    process.start(shell, {file, u"select count(*) from sqlite_master"_s});
    process.waitForFinished(-1);
    std::printf("sqlite3 shell, select count(*) from sqlite_master: %.3f s (%s rows)\n", ElapsedSeconds(timer),
                process.readAllStandardOutput().trimmed().constData());
    return 0;
}
