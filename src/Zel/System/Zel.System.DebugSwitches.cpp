/*
 * Settles the diagnostic level and the log paths once at start and answers questions about them
 * afterwards. InitDebugSwitches, run through the unit registration, combines the level in
 * debug.ini with the environment, stores the results, names the run log to the diagnostics writer
 * and arms the crash guard unless the level is off. WriteDebugLevel changes only the file, so the
 * running process keeps its level.
 */
#include "Zel.System.DebugSwitches.h"

#include "Zel.AppFolders.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.IniFiles.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QDir>

#include <atomic>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Readers that ask before InitDebugSwitches has run find logging on.
std::atomic<int> currentLevel{dlLogging};

// Set once during initialisation, before any other thread exists; read-only after.
QString* diagnosticsFolder = new QString();
// Neither string is ever deleted, so both can still be read while static objects are being
// destroyed.
QString* runLogFileName = new QString();

// A non-empty value stays as it is, even "0".
void SetIfEmpty(const char* name)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, "1");
}

QString UserDataPath()
{
    const auto folders = AppFolders();
    return folders ? folders->GetUserDataPath() : QString();
}

void InitDebugSwitches()
{
    const TDiagnosticLevel level = ResolveDiagnosticLevel(
        ReadDebugLevel(), qgetenv("ZEL_HEAP_PROBE"), qgetenv("ZEL_QUEUE_GUARD"));
    currentLevel.store(level);
    *diagnosticsFolder = DiagnosticsFolderFor(qEnvironmentVariable("ZEL_DIAG_DIR"), UserDataPath());
    *runLogFileName = GetDiagnosticsFolder() + RunLogName(QDateTime::currentDateTime(), getpid());
    // The writer gets its file at every level, dlOff included; only the crash guard depends on the
    // level.
    SetDiagnosticsFile(*runLogFileName);
    // Changes the process environment, so it belongs here, before other threads may be reading it.
    PassOnDiagnosticRequests(level);
    if (level != dlOff)
        ArmCrashGuard();
}

const TUnitRegistration unitReg("Zel.System.DebugSwitches", uoDebugSwitches, &InitDebugSwitches);

} // namespace

TDiagnosticLevel DiagnosticLevel()
{
    return static_cast<TDiagnosticLevel>(currentLevel.load());
}

bool IsLoggingOn()
{
    return DiagnosticLevel() != dlOff;
}

bool IsDeepDiagnostics()
{
    return DiagnosticLevel() == dlDeep;
}

QString GetSettingsFolder()
{
    // No slash is put between the parts, so the user data path has to end in one.
    return UserDataPath() + u"Settings/"_s;
}

QString GetDebugFileName()
{
    return GetSettingsFolder() + u"debug.ini"_s;
}

TDiagnosticLevel ReadDebugLevel()
{
    return ReadDebugLevel(GetDebugFileName());
}

TDiagnosticLevel ReadDebugLevel(const QString& debugFileName)
{
    // A stored 3 or -1 counts as dlLogging, not as the nearest valid level.
    const int value = TIniFile(debugFileName).ReadInteger(u"Debug"_s, u"Level"_s, dlLogging);
    if (value < dlOff || value > dlDeep)
        return dlLogging;
    return static_cast<TDiagnosticLevel>(value);
}

bool WriteDebugLevel(TDiagnosticLevel level)
{
    if (!QDir().mkpath(GetSettingsFolder()))
        return false;
    TIniFile ini(GetDebugFileName());
    ini.WriteInteger(u"Debug"_s, u"Level"_s, level);
    return ini.UpdateFile();
}

QString GetDiagnosticsFolder()
{
    // Before initialisation the path is empty; nothing is created then and the answer is empty.
    if (!diagnosticsFolder->isEmpty())
        QDir().mkpath(*diagnosticsFolder);
    return *diagnosticsFolder;
}

QString GetRunLogFileName()
{
    return *runLogFileName;
}

TDiagnosticLevel ResolveDiagnosticLevel(TDiagnosticLevel stored, QByteArrayView heapProbe, QByteArrayView queueGuard)
{
    // Only emptiness counts, not the value: ZEL_HEAP_PROBE set to "0" still gives dlDeep. The
    // queue guard lifts dlOff but does not lower a stored dlDeep.
    if (!heapProbe.isEmpty())
        return dlDeep;
    if (!queueGuard.isEmpty() && stored == dlOff)
        return dlLogging;
    return stored;
}

QString DiagnosticsFolderFor(const QString& diagDirVariable, const QString& userDataPath)
{
    if (!diagDirVariable.isEmpty())
        return IncludeTrailingSlash(diagDirVariable);
    return IncludeTrailingSlash(userDataPath) + u"Diagnostics/"_s;
}

QString RunLogName(const QDateTime& start, qint64 processId)
{
    // Year first and fixed widths make text order the order of age, which PurgeDiagnostics relies
    // on to delete the oldest logs. MM is the month, mm the minutes.
    return start.toString(u"yyyy-MM-dd_HHmmss"_s) + u"_p"_s + QString::number(processId) + u".log"_s;
}

void PassOnDiagnosticRequests(TDiagnosticLevel level)
{
    if (level != dlOff)
        SetIfEmpty("ZEL_QUEUE_GUARD");
    if (level == dlDeep)
        SetIfEmpty("ZEL_HEAP_PROBE");
}
