#pragma once
// Whole-process runs for the benchmark programs: a program started without
// a shell, its wall time and peak resident memory, the best of several, and
// rounds of ours against a peer taken in turns.

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QStandardPaths>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

struct TProcessRun
{
    bool Ok = false;
    double Seconds = 0;
    double PeakMB = 0;
};

// Starts program with args (no shell), stdin from inputFile when given,
// stdout to outputFile when given (else /dev/null), and waits for it. The peak resident size comes from
// GNU time when it is installed: a child spawned from this process would
// otherwise be charged with this process's own peak at its exec.
inline TProcessRun RunProcess(
    const QString& program, const QStringList& args, const QString& inputFile, const QString& outputFile = {})
{
    using namespace Qt::StringLiterals;
    static const QString timeTool = QFile::exists(u"/usr/bin/time"_s) ? u"/usr/bin/time"_s : QString();
    QTemporaryDir dir;
    const QString report = dir.filePath(u"time.txt"_s);
    QList<QByteArray> bytes;
    if (!timeTool.isEmpty())
        bytes << timeTool.toLocal8Bit() << "-f" << "%M" << "-o" << report.toLocal8Bit();
    // posix_spawn does not search the PATH (GNU time does, when it runs the program)
    const QString found = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    bytes.append((found.isEmpty() ? program : found).toLocal8Bit());
    for (const QString& a : args)
        bytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray input = inputFile.toLocal8Bit();
    if (!inputFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, input.constData(), O_RDONLY, 0);
    const QByteArray output = outputFile.isEmpty() ? QByteArray("/dev/null") : outputFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    TProcessRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.Seconds = double(timer.nsecsElapsed()) / 1e9;
            run.PeakMB = double(usage.ru_maxrss) / 1024.0;
            run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            QFile file(report);
            if (!timeTool.isEmpty() && file.open(QIODevice::ReadOnly))
                run.PeakMB = file.readAll().trimmed().toDouble() / 1024.0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The best time of rounds whole runs, and the peak memory of that run.
template <class F>
TProcessRun Best(int rounds, const F& runOnce)
{
    TProcessRun best;
    for (int i = 0; i < rounds; ++i) {
        const TProcessRun run = runOnce();
        if (!run.Ok)
            return run;
        if (!best.Ok || run.Seconds < best.Seconds)
            best = run;
    }
    return best;
}

// The median of values (0 for none).
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Our time and a peer's, round by round, taken in turns: on a shared machine
// a core's pace drifts within minutes by more than the difference measured,
// so only times taken a few seconds apart compare. The ratio is the median of
// the rounds' own ratios; the times are the best of each side.
struct TTurns
{
    std::vector<double> Ours, Theirs;

    void Add(double ours, double theirs)
    {
        Ours.push_back(ours);
        Theirs.push_back(theirs);
    }
    bool Empty() const { return Ours.empty(); }
    double BestOurs() const { return Ours.empty() ? 0 : *std::min_element(Ours.begin(), Ours.end()); }
    double BestTheirs() const { return Theirs.empty() ? 0 : *std::min_element(Theirs.begin(), Theirs.end()); }
    double Ratio() const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < Ours.size(); ++i)
            if (Theirs[i] > 0)
                ratios.push_back(Ours[i] / Theirs[i]);
        return Median(std::move(ratios));
    }
};
