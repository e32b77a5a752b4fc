#pragma once
// The main window's handling of an error that reached the application: a
// report written at once to the crash reporter's file (unless diagnostics
// are off), one run-log line naming it, and the error shown to the user.
// An error of the engine (a file that is no database or is damaged, a lock,
// a constraint) is about the user's file, not a fault of the program: it is
// shown as an ordinary message, logged as shown, with no report.
// The report names the program, the error and the time, never the user,
// the machine's owner or its name; a process running as root is marked
// "elevated". Failures of the handling itself are swallowed, so the error
// is still shown. Main thread.

#include <QtCore/QString>

#include <exception>

// The report's text: "name: value" lines, CR LF after each.
QString BuildCrashReport(std::exception_ptr Error, quintptr Address, bool Elevated);
// True for the errors shown without a report.
bool IsOrdinaryError(std::exception_ptr Error);
// The application exception hook while the main window exists.
void ReportUnhandledException(std::exception_ptr Error, quintptr Address);
