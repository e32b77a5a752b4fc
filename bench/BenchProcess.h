#pragma once
// Whole-process runs for the benchmarks that compare with the sqlite3 shell:
// a program started without a shell, its stdin and stdout taken from and
// sent to files, timed from start to exit.

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

struct TBenchProcessRun
{
    bool Ok = false;
    double Seconds = 0;
};

// stdin from inputFile and stdout to outputFile when given (else /dev/null).
inline TBenchProcessRun RunBenchProcess(
    const QString& program, const QStringList& args, const QString& inputFile = {}, const QString& outputFile = {})
{
    QList<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray input = inputFile.toLocal8Bit();
    const QByteArray output = outputFile.isEmpty() ? QByteArray("/dev/null") : outputFile.toLocal8Bit();
    if (!inputFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, 0, input.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    TBenchProcessRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid) {
            run.Seconds = double(timer.nsecsElapsed()) / 1e9;
            run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}
