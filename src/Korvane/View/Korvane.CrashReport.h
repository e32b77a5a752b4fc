#pragma once
// The main window's handling of an error that reached the application: a
// report written at once to the crash reporter's file (unless diagnostics
// are off), one run-log line naming it, and the error shown to the user.
// The report names the program, the error and the time, never the user,
// the machine's owner or its name; a process running as root is marked
// "elevated". Failures of the handling itself are swallowed, so the error
// is still shown. Main thread.

#include <QtCore/QString>

#include <exception>

// The report's text: "name: value" lines, CR LF after each.
QString BuildCrashReport(std::exception_ptr Error, quintptr Address, bool Elevated);
// The application exception hook while the main window exists.
void ReportUnhandledException(std::exception_ptr Error, quintptr Address);
