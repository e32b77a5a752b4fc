// A Lua script walking a large query through the program's engine. Prints:
//   rows/s of a script that opens sqlitequery on a table of 1,000,000 rows
//   of six columns and sums one column with eof/next through one field
//   object, beside lua5.4 with luasql.sqlite3 running the same loop with
//   cursor:fetch, and the sqlite3 shell reading the same rows;
//   the milliseconds from Cancel to the end of a run busy in "while true do end".
//   bench_LuaQuery [rows]
// KORVANE_BENCH_SMOKE=1 uses a tiny table and skips the peers.

#include "BenchTables.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Scripting.Callbacks.h"
#include "Zel.Scripting.Lua.Ext.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kWalk = u"local q = sqlitequery.new()\n"
                      "q:database(getdatabase('bench'))\n"
                      "q:sql('select * from t')\n"
                      "q:open()\n"
                      "local f, sum, n = q:getfield('price'), 0, 0\n"
                      "while not q:eof() do sum = sum + f:asfloat() n = n + 1 q:next() end\n"
                      "print(n, sum)"_s;

const char* kLuaSqlWalk = "local driver = require('luasql.sqlite3')\n"
                          "local env = driver.sqlite3()\n"
                          "local con = env:connect(arg[1])\n"
                          "local cur = con:execute('select * from t')\n"
                          "local sum, n = 0, 0\n"
                          "local row = cur:fetch({}, 'n')\n"
                          "while row do sum = sum + row[3] n = n + 1 row = cur:fetch(row, 'n') end\n"
                          "print(n, sum)\n";

double RowsPerSecond(qint64 rows, double seconds)
{
    return seconds > 0 ? double(rows) / seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 2000 : 1000000);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"lua.db"_s);

    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    TDLSQLiteDatabase db;
    if (!CreateBenchDatabase(*driver, db, file))
        return 1;
    MakeSixColumnTable(db, rows);
    db.SetAliasName(u"bench"_s);

    auto engine = std::make_shared<TLuaScriptEngineExt>();
    QString printed;
    engine->SetOnPrint([&](QObject*, const QString& value) { printed += value; });
    engine->SetOnCallback([&](QObject*, const std::shared_ptr<IInterface>& data) {
        if (auto item = std::dynamic_pointer_cast<IGetDatabaseItem>(data))
            item->SetDatabase(&db);
    });

    // warm the file into the cache, then the best of three
    QString messages;
    engine->SetScript(kWalk);
    engine->Run(messages);
    double best = 0;
    for (int i = 0; i < (smoke ? 1 : 3); ++i) {
        printed.clear();
        QElapsedTimer timer;
        timer.start();
        if (!engine->Run(messages)) {
            std::fprintf(stderr, "%s\n", qPrintable(messages));
            return 1;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (best == 0 || seconds < best)
            best = seconds;
    }
    if (!printed.startsWith(QString::number(rows) + u'\t')) {
        std::fprintf(stderr, "the script walked %s\n", qPrintable(printed));
        return 1;
    }

    double peerRate = -1;
    double shellMs = -1;
    if (!smoke) {
        const QString lua = QStandardPaths::findExecutable(u"lua5.4"_s);
        if (!lua.isEmpty()) {
            const QString script = dir.filePath(u"walk.lua"_s);
            QFile out(script);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(kLuaSqlWalk);
                out.close();
                double peerBest = 0;
                for (int i = 0; i < 3; ++i) {
                    const TProcessRun run = RunProcess(lua, {script, file}, QString());
                    if (run.Ok && (peerBest == 0 || run.Seconds < peerBest))
                        peerBest = run.Seconds;
                }
                if (peerBest > 0)
                    peerRate = RowsPerSecond(rows, peerBest);
            }
        }
        shellMs = ShellMs(file, u"select * from t"_s);
    }
    std::printf("rows/s %12.0f   (%lld rows of 6 columns, eof/next, one field object; lua5.4 with luasql.sqlite3: %.0f; "
                "sqlite3 shell: %.0f)\n",
        RowsPerSecond(rows, best), qint64(rows), peerRate,
        shellMs > 0 ? RowsPerSecond(rows, shellMs / 1000.0) : -1.0);

    // Cancel to the end of the run, from another thread while the script spins
    engine->SetScript(u"while true do end"_s);
    std::atomic<qint64> cancelledAt{0};
    std::thread stopper([&] {
        while (!TScriptEngine::GetRunningInstance())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(smoke ? 10 : 200));
        cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        engine->Cancel();
    });
    engine->Run(messages);
    const qint64 ended = std::chrono::steady_clock::now().time_since_epoch().count();
    stopper.join();
    std::printf("stop ms %11.3f   (Cancel to the end of a run in 'while true do end'; %s)\n",
        double(ended - cancelledAt.load()) / 1e6, qPrintable(messages));
    return messages == u"Stopped."_s ? 0 : 1;
}
