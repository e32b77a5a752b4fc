/*
 * StartWatchdog gathers level, path, process id and run log, then leaves the checks and the
 * detached start to LaunchWatchdog, which answers false for a refusal or an exception.
 */
#include "Zel.System.Watchdog.h"

#include "Zel.AppFolders.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<bool> watchdogStarted{false};

} // namespace

QString WatchdogProgramPath()
{
    return GetProgramFolder() + u"KorvaneWatchdog"_s;
}

void StartWatchdog()
{
    // The flag is set before the attempt, so a refused or failed start is not repeated.
    if (watchdogStarted.exchange(true))
        return;
    LaunchWatchdog(DiagnosticLevel(), WatchdogProgramPath(), getpid(), GetRunLogFileName());
}

bool LaunchWatchdog(TDiagnosticLevel level, const QString& program, qint64 processId, const QString& runLog)
{
    if (level != dlDeep)
        return false;
    try {
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable())
            return false;
        return QProcess::startDetached(program, {QString::number(processId), runLog});
    } catch (...) {
        return false;
    }
}
