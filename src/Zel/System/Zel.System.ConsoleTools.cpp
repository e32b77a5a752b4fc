/*
 * Starts a child process, polls it on the calling thread and passes its output on in chunks until
 * it ends or the caller aborts. The text-returning function only gathers those chunks and decodes
 * them.
 */
#include "Zel.System.ConsoleTools.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

namespace {

constexpr int kPollMs = 1;
constexpr int kTerminateGraceMs = 500;
constexpr int kStopWaitMs = 5000;

void Drain(QProcess& Process, const TConsoleOutput& OnOutput)
{
    for (;;) {
        if (Process.bytesAvailable() <= 0)
            return;
        const QByteArray chunk = Process.read(kConsoleChunkSize);
        if (chunk.isEmpty())
            return;
        if (OnOutput)
            OnOutput(chunk);
        // A short chunk means the buffer is empty for now; returning lets the polling loop look
        // for the end and for an abort.
        if (chunk.size() < kConsoleChunkSize)
            return;
    }
}

void Stop(QProcess& Process)
{
    QElapsedTimer clock;
    clock.start();
    Process.terminate();
    if (Process.waitForFinished(kTerminateGraceMs))
        return;
    Process.kill();
    // The grace already used counts against the total: after 500 ms about 4,500 ms remain.
    Process.waitForFinished(int(qMax<qint64>(0, kStopWaitMs - clock.elapsed())));
}

} // namespace

void CaptureConsoleOutput(const QString& Program, const QStringList& Arguments, const TConsoleOutput& OnOutput,
                          const TConsoleAbort& Abort)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ManagedInputChannel);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(Program, Arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return;
    for (;;) {
        // waitForFinished also answers false for a process that has already ended, so the state is
        // checked too. The result is taken before draining, so the last output is still read
        // before the loop ends.
        const bool ended = process.waitForFinished(kPollMs) || process.state() == QProcess::NotRunning;
        Drain(process, OnOutput);
        if (ended)
            break;
        if (Abort && Abort()) {
            Stop(process);
            Drain(process, OnOutput);
            break;
        }
    }
}

QString GetConsoleOutput(const QString& Program, const QStringList& Arguments, const TConsoleAbort& Abort)
{
    QByteArray bytes;
    CaptureConsoleOutput(
        Program, Arguments, [&bytes](const QByteArray& chunk) { bytes.append(chunk); }, Abort);
    return QString::fromUtf8(bytes);
}
