// The Pascal Script run time on a tight loop. Prints:
//   the seconds of a procedure adding 10^7 integers in local variables,
//   beside lua5.4 running the same loop on locals (goal: within 10x);
//   the milliseconds to compile a generated script of 10,000 lines.
//   bench_PascalLoop [count]
// KORVANE_BENCH_SMOKE=1 uses a tiny count and skips lua5.4.

#include "Zel.Scripting.PasScript.Ext.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

// Runs three measurements in turn: the summing procedure in the Pascal engine, the same loop in
// lua5.4, and the compile of a generated script that is not executed. If the first script fails to
// compile or execute, the program ends with 1; without lua5.4 only its figures are left out.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    InitializeUnits();
    const bool smoke = qEnvironmentVariableIsSet("KORVANE_BENCH_SMOKE");
    // An argument wins over the smoke count. Text that is not a number gives 0, and the loop body
    // then never runs.
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : (smoke ? 1000 : 10000000);

    auto engine = std::make_shared<TPasScriptEngineExt>();
    QString printed;
    engine->SetOnPrint([&](QObject*, const QString& value) { printed += value; });
    // The sum needs Int64: 1 to 10000000 adds up to 50000005000000, far beyond 32 bits.
    engine->SetScript(u"procedure Sum;\n"
                      "var i, s: Int64;\n"
                      "begin\n"
                      "  s := 0;\n"
                      "  for i := 1 to %1 do\n"
                      "    s := s + i;\n"
                      "  writeln(IntToStr(s));\n"
                      "end;\n"
                      "begin\n"
                      "  Sum;\n"
                      "end."_s.arg(count));
    QString messages;
    if (!engine->Compile(messages)) {
        std::fprintf(stderr, "%s\n", qPrintable(messages));
        return 1;
    }
    // Started after Compile, so that only the execution is timed.
    QElapsedTimer timer;
    timer.start();
    if (!engine->Execute(messages)) {
        std::fprintf(stderr, "%s\n", qPrintable(messages));
        return 1;
    }
    const double pascal = double(timer.nsecsElapsed()) / 1e9;

    // Stays -1 unless lua5.4 runs and finishes in time; the report then prints "not run".
    double lua = -1;
    const QString luaProgram = QStandardPaths::findExecutable(u"lua5.4"_s);
    QTemporaryDir dir;
    if (!smoke && !luaProgram.isEmpty()) {
        const QString file = dir.filePath(u"loop.lua"_s);
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) {
            // The Lua program times its own loop, which leaves process start-up out. Only %1 is a
            // place marker for arg, so %.6f and %d reach Lua unchanged.
            f.write(QStringLiteral("local function sum() local s = 0 for i = 1, %1 do s = s + i end return s end\n"
                                   "local t = os.clock() local s = sum() io.write(string.format('%.6f %d', os.clock() - t, s))")
                        .arg(count).toUtf8());
            f.close();
            QProcess p;
            p.start(luaProgram, {file});
            // The output looks like "0.050000 50000005000000"; the part before the space is the
            // seconds.
            if (p.waitForFinished(120000))
                lua = QString::fromUtf8(p.readAllStandardOutput()).section(u' ', 0, 0).toDouble();
        }
    }

    QString big = u"var total: Integer;\n"_s;
    const int lines = smoke ? 100 : 10000;
    // Each procedure takes four lines, so 10000 lines make 2500 procedures. Both %1 get the same
    // number: P7 multiplies by 7.
    for (int i = 0; i < lines / 4; ++i)
        big += u"procedure P%1(a: Integer);\nbegin\n  total := total + a * %1;\nend;\n"_s.arg(i);
    big += u"begin\nend."_s;
    engine->SetScript(big);
    timer.restart();
    const bool compiled = engine->Compile(messages);
    const double compileMs = double(timer.nsecsElapsed()) / 1e6;

    // A Lua time of 0 is printed but gives no ratio, which avoids a division by zero.
    std::printf("loop of %lld additions: %.3f s (lua5.4: %s, ratio %s; goal: within 10x); printed %s",
        static_cast<long long>(count), pascal, lua < 0 ? "not run" : qPrintable(QString::number(lua, 'f', 3)),
        lua <= 0 ? "-" : qPrintable(QString::number(pascal / lua, 'f', 1)), qPrintable(printed));
    std::printf("compile of %d lines: %.1f ms (%s)\n", lines, compileMs, compiled ? "ok" : "failed");
    return compiled ? 0 : 1;
}
