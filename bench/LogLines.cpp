// Lines per second that the file logger writes in the unbuffered mode the
// program uses: one open, append and close of the run log per line.
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.Logging.LogFile.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

double LinesPerSecond(TFileLogger& logger, int lines)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i)
        logger.Log(u"statement executed"_s, u"rows=%1 time=0.003 s"_s.arg(i));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() > 0 ? lines / elapsed.count() : 0.0;
}

} // namespace

int main()
{
    const bool smoke = !qEnvironmentVariableIsEmpty("KORVANE_BENCH_SMOKE");
    const int lines = smoke ? 200 : 100000;
    const int repeats = smoke ? 1 : 5;
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString path = temp.filePath(u"2026-12-14_083406_p1.log"_s);
    SetDiagnosticsFile(path);
    TFileLogger logger(false);
    logger.SetFolder(temp.path());
    logger.SetFileName(QFileInfo(path).fileName());
    LinesPerSecond(logger, smoke ? 10 : 2000);   // warm-up: file cache, allocator
    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        const double figure = LinesPerSecond(logger, lines);
        if (figure > best)
            best = figure;
    }
    if (QFileInfo(path).size() == 0)
        return 1;
    std::printf("lines/s  %.0f   (%d lines, unbuffered)\n", best, lines);
    return 0;
}
