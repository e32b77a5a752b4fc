#pragma once
// The debug level and the files of the diagnostics folder. The level, the
// diagnostics folder and the run log's path are fixed once during unit
// initialisation (after the folder service, before the guards and the
// logging) and never change afterwards; every reader may be on any thread.

#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>

// Stored as 0, 1, 2 in debug.ini; a meta-enumeration because the settings
// publish it.
namespace ZelSystemDebugSwitches {
Q_NAMESPACE
enum TDiagnosticLevel : int { dlOff = 0, dlLogging = 1, dlDeep = 2 };
Q_ENUM_NS(TDiagnosticLevel)
} // namespace ZelSystemDebugSwitches
using ZelSystemDebugSwitches::TDiagnosticLevel;
using enum ZelSystemDebugSwitches::TDiagnosticLevel;

TDiagnosticLevel DiagnosticLevel();
bool IsLoggingOn();
bool IsDeepDiagnostics();

// The user data folder's "Settings/" and its "debug.ini".
QString GetSettingsFolder();
QString GetDebugFileName();

// The level stored in debug.ini ([Debug] Level); a value outside 0..2, a
// non-number, a missing or unreadable file all read as dlLogging.
TDiagnosticLevel ReadDebugLevel();
TDiagnosticLevel ReadDebugLevel(const QString& debugFileName);
// Stores the level for the next start; false when the folder or file cannot be written.
bool WriteDebugLevel(TDiagnosticLevel level);

// The diagnostics folder (ending in "/"); every call creates it when missing,
// ignoring errors.
QString GetDiagnosticsFolder();
// The run log's full path.
QString GetRunLogFileName();

// --- the rules of the start, as plain functions ---

// The level after the environment: a non-empty ZEL_HEAP_PROBE forces dlDeep;
// otherwise a non-empty ZEL_QUEUE_GUARD turns dlOff into dlLogging.
TDiagnosticLevel ResolveDiagnosticLevel(TDiagnosticLevel stored, QByteArrayView heapProbe, QByteArrayView queueGuard);
// ZEL_DIAG_DIR when not empty, otherwise the user data folder's "Diagnostics/";
// always with a trailing "/".
QString DiagnosticsFolderFor(const QString& diagDirVariable, const QString& userDataPath);
// "yyyy-mm-dd_hhnnss_p<pid>.log"
QString RunLogName(const QDateTime& start, qint64 processId);
// Hands the level's requests to the units that read only the environment
// (and to child processes): ZEL_QUEUE_GUARD := "1" unless set when logging is
// on, ZEL_HEAP_PROBE := "1" unless set at dlDeep.
void PassOnDiagnosticRequests(TDiagnosticLevel level);
