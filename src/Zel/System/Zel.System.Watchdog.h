#pragma once
// The watchdog companion: a separate program in the program folder that, at
// the deep debug level, is started once per run with this process's id and
// run log. This process neither watches nor stops it. Main thread.

#include "Zel.System.DebugSwitches.h"

#include <QtCore/QString>

// The companion's path: the program folder and "KorvaneWatchdog".
QString WatchdogProgramPath();

// Starts the companion when the level is dlDeep and it exists; at most once
// per process. Errors are swallowed.
void StartWatchdog();

// The start itself: true when the program was started (detached, with the
// process id and the run log as its two arguments, never through a shell).
bool LaunchWatchdog(TDiagnosticLevel level, const QString& program, qint64 processId, const QString& runLog);
