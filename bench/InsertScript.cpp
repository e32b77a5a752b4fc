// Runs a script of INSERT statements into a new database file inside one
// transaction through the connection's Execute, as the SQL tab runs a script,
// and the same script through the sqlite3 shell on a file of its own.
// KORVANE_BENCH_SMOKE=1 runs a tiny script once. Prints one line:
// statements/s, the count, and the shell's figure when the shell is present.

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QString GenerateScript(int statements)
{
    std::mt19937 random(20241215);
    std::uniform_int_distribution<int> number(0, 1000000);
    QString script;
    script.reserve(qsizetype(statements) * 80);
    script += u"BEGIN TRANSACTION;\n"
              u"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);\n"_s;
    for (int i = 1; i <= statements; ++i) {
        const int n = number(random);
        script += u"INSERT INTO items VALUES(%1, 'item %2; it''s', %3, %4.25);\n"_s.arg(i).arg(n).arg(n % 97).arg(n % 1000);
    }
    script += u"COMMIT;\n"_s;
    return script;
}

double RunThroughConnection(TSQLite3Driver& driver, const QString& file, const QString& script)
{
    QFile::remove(file);
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    QElapsedTimer timer;
    timer.start();
    db.Execute(script);
    return double(timer.nsecsElapsed()) / 1e9;
}

// Seconds, or a negative value when the shell is not there.
double RunThroughShell(const QString& shell, const QString& file, const QString& scriptFile)
{
    QFile::remove(file);
    QProcess process;
    process.setStandardInputFile(scriptFile);
    QElapsedTimer timer;
    timer.start();
    process.start(shell, {file});
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const int statements = smoke ? 200 : 100000;
    const int rounds = smoke ? 1 : 3;

    TSQLite3Driver driver;
    if (!driver.sqlite3drv_load_library(ResolveSQLiteLibraryName())) {
        std::fprintf(stderr, "no SQLite library\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString script = GenerateScript(statements);
    const QString scriptFile = dir.filePath(u"script.sql"_s);
    {
        QFile f(scriptFile);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(script.toUtf8());
    }

    double best = 1e300;
    for (int i = 0; i < rounds; ++i)   // the first round warms the caches
        best = std::min(best, RunThroughConnection(driver, dir.filePath(u"new.db"_s), script));

    const QString shell = QStandardPaths::findExecutable(u"sqlite3"_s);
    double shellBest = -1;
    if (!shell.isEmpty()) {
        shellBest = 1e300;
        for (int i = 0; i < rounds; ++i) {
            const double s = RunThroughShell(shell, dir.filePath(u"shell.db"_s), scriptFile);
            if (s < 0) {
                shellBest = -1;
                break;
            }
            shellBest = std::min(shellBest, s);
        }
    }
    const double total = statements + 3;
    if (shellBest > 0)
        std::printf("statements/s  %.0f   (%d INSERT, one transaction; sqlite3 shell: %.0f)\n", total / best,
            statements, total / shellBest);
    else
        std::printf("statements/s  %.0f   (%d INSERT, one transaction; no sqlite3 shell)\n", total / best, statements);
    return 0;
}
