// Runs an SQL script into a new database file the way a user's run does:
// read the file, decode it, split it and execute it through the connection's
// Execute of a stream (a block at a time), the script's own COMMIT ending the
// transaction.
//   bench_InsertScript script.sql new.db   runs that one script, prints the time
//   bench_InsertScript script.sql          writes the generated script there
//       and stops (for a profiler)
//   bench_InsertScript                     generates 100,000 INSERTs of six
//       columns in one transaction, runs this program on it and the sqlite3
//       shell (`sqlite3 new.db < script.sql`) as whole processes, in turns
//       for KORVANE_BENCH_ROUNDS rounds (default 5), and prints both times,
//       both peak memories, the run of a one-statement script and the ratio.
// KORVANE_BENCH_SMOKE=1 runs a tiny script once.

#include "BenchProcess.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Encoding.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>


using namespace Qt::StringLiterals;

namespace {

QByteArray GenerateScript(int statements)
{
    std::mt19937 random(20241215);
    std::uniform_int_distribution<int> number(0, 1000000);
    QByteArray script;
    script.reserve(qsizetype(statements) * 110);
    script += "BEGIN TRANSACTION;\n"
              "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, "
              "note TEXT, created TEXT);\n";
    for (int i = 1; i <= statements; ++i) {
        const int n = number(random);
        script += QStringLiteral("INSERT INTO items VALUES(%1,'item %2; it''s',%3,%4.25,'note %5','2024-%6-%7 10:00:00');\n")
                      .arg(i).arg(n).arg(n % 97).arg(n % 1000).arg(n % 7919)
                      .arg(1 + n % 12, 2, 10, QChar(u'0')).arg(1 + n % 28, 2, 10, QChar(u'0'))
                      .toUtf8();
    }
    script += "COMMIT;\n";
    return script;
}

// The whole run of one script; answers the process's exit code.
int RunScript(const QString& scriptFile, const QString& databaseFile)
{
    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    QFile::remove(databaseFile);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(databaseFile);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    // The script runs as it is read: decoded and split a block at a time.
    const std::unique_ptr<TEncoding> encoding = DetectFileEncoding(scriptFile);
    QFile file(scriptFile);
    OpenForReading(file);
    db.Execute(file, *encoding);
    db.SetConnected(false);
    std::printf("%.3f s   (%s)\n", double(timer.nsecsElapsed()) / 1e9, qPrintable(scriptFile));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    if (argc > 2)
        return RunScript(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));

    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int statements = smoke ? 200 : 100000;
    const int askedRounds = qEnvironmentVariableIntValue("KORVANE_BENCH_ROUNDS");
    const int rounds = smoke ? 1 : askedRounds > 0 ? askedRounds : 5;
    QTemporaryDir dir;
    const QString scriptFile = argc == 2 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"script.sql"_s);
    const QByteArray script = GenerateScript(statements);
    {
        QFile f(scriptFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
            return 1;
    }
    if (argc == 2)
        return 0;   // the script only, for a profiler
    const double scriptMB = double(script.size()) / (1024.0 * 1024.0);

    const QString self = QCoreApplication::applicationFilePath();
    const QString ours = dir.filePath(u"new.db"_s);
    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    const QString theirs = dir.filePath(u"shell.db"_s);
    // Ours and the shell take turns in each round: on a shared machine a
    // core's pace drifts by more than the difference measured, so only runs
    // a few seconds apart compare. The times printed are the best of each
    // side, the ratio the median of the rounds' own.
    TTurns turns;
    TProcessRun run, shellRun;
    bool shellFailed = shell.isEmpty();
    for (int i = 0; i < rounds; ++i) {
        const TProcessRun mine = RunProcess(self, {scriptFile, ours}, QString());
        if (!mine.Ok) {
            std::fprintf(stderr, "the run of the script failed\n");
            return 1;
        }
        if (!run.Ok || mine.Seconds < run.Seconds)
            run = mine;
        if (shellFailed)
            continue;
        QFile::remove(theirs);
        const TProcessRun peer = RunProcess(shell, {theirs}, scriptFile);
        if (!peer.Ok || peer.Seconds <= 0) {
            shellFailed = true;
            continue;
        }
        if (!shellRun.Ok || peer.Seconds < shellRun.Seconds)
            shellRun = peer;
        turns.Add(mine.Seconds, peer.Seconds);
    }
    // The program's own footprint and start, from a script of one statement.
    const QString tinyFile = dir.filePath(u"tiny.sql"_s);
    {
        QFile f(tinyFile);
        if (!f.open(QIODevice::WriteOnly) || f.write("SELECT 1;\n") < 0)
            return 1;
    }
    const TProcessRun tiny = Best(rounds, [&] { return RunProcess(self, {tinyFile, dir.filePath(u"tiny.db"_s)}, QString()); });
    std::printf("script: %d INSERT, six columns, %.1f MiB\n", statements, scriptMB);
    std::printf("ours:   %.3f s   peak %.1f MiB (%.2fx the script; %.1f MiB over a one-statement run, %.2fx)\n",
        run.Seconds, run.PeakMB, run.PeakMB / scriptMB, run.PeakMB - tiny.PeakMB,
        (run.PeakMB - tiny.PeakMB) / scriptMB);
    std::printf("one-statement run: %.3f s   peak %.1f MiB\n", tiny.Seconds, tiny.PeakMB);
    if (shell.isEmpty()) {
        std::printf("no sqlite3 shell to compare with\n");
        return 0;
    }
    if (shellFailed || turns.Empty()) {
        std::printf("the sqlite3 shell failed on the script\n");
        return 0;
    }
    std::printf("shell:  %.3f s   peak %.1f MiB\n", shellRun.Seconds, shellRun.PeakMB);
    std::printf("sqlite3 shell: %.3f s, ours %.2fx its time, median of %d rounds in turns\n", turns.BestTheirs(),
        turns.Ratio(), int(turns.Ours.size()));
    return 0;
}
