#pragma once
// Housekeeping of the diagnostics folder: the trimming at start, the clearing
// and the summary of the diagnostics option page. Main thread. Nothing here
// raises: a failed step ends the work silently and loses no log.

#include <QtCore/QString>

// A run log's file name: at least 22 characters, ".log" in any letter case,
// holding "_p" and beginning with a digit 1 to 9.
bool IsRunLogName(const QString& fileName);

// Keeps the ten newest run logs (each deleted one with its crash report) and
// trims every other run log but the current one.
void PurgeDiagnostics();
void PurgeDiagnostics(const QString& folder, const QString& currentRunLog);

// A log above 1 MiB keeps the whole lines of its last 256 KiB below one
// header line and a blank line. The trimmed copy is written beside the log
// and renamed over it, so the log is replaced whole or not at all.
void TrimRunLog(const QString& path);

// Deletes the files the diagnostics wrote (run logs, their crash reports, a
// trim's leftover) but the current run log (kept only while logging is on);
// any other file of the folder stays, and a file that cannot go is skipped.
void ClearDiagnosticsFolder();
void ClearDiagnosticsFolder(const QString& folder, const QString& keep);

// Over the same files as the clearing: "Nothing yet", or the total size and count ("512 bytes in 1 file",
// "1.5 KB in 2 files") with the user's decimal separator.
QString DiagnosticsFolderSummary();
QString DiagnosticsFolderSummary(const QString& folder);
