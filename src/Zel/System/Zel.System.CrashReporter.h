#pragma once
// The crash reporter's settings: where its report goes and how it behaves.
// The main routine sets them once, right at its start; the reporter reads
// them when a fault comes, possibly in a signal handler, so the report path
// is also kept as a plain character array that reading does not allocate.

#include <QtCore/QString>

enum TCrashShowSetting { ssFullBox, ssDetailBox };

struct TCrashReporterSettings
{
    TCrashShowSetting GeneralShowSetting = ssFullBox;
    QString BugReportFile;
    bool AutoSave = true;          // save reports without asking
    bool ListCommandLine = true;   // the command line in the report's header
};

// Main thread, at start.
void SetCrashReporterSettings(const TCrashReporterSettings& settings);
TCrashReporterSettings CrashReporterSettings();
// The report path as the local 8-bit file name, 0-terminated; empty until
// set. Safe in a signal handler.
const char* CrashReportPathRaw();

// The run log's path with ".log" replaced by ".bugreport.txt"
// (2026-12-14_083406_p4711.log -> 2026-12-14_083406_p4711.bugreport.txt).
QString BugReportFileFor(const QString& runLogFileName);
