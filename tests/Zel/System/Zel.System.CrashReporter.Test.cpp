/*
 * Checks how the bug report's name is derived from the run log's name, and that the crash
 * reporter's settings come back as they were stored. The settings are process-wide: storing them
 * also refreshes a raw path that can be read without allocating.
 */
#include "Zel.System.CrashReporter.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

TEST(BugReportFileFor, ReplacesTheRunLogsExtension)
{
    // Only an extension in the last path part is replaced, so the dot in the folder "/d.log"
    // stays. A name without an extension gets the suffix appended, and an empty name stays empty.
    const struct { QString runLog, report; } cases[] = {
        {u"/d/2026-12-14_083406_p4711.log"_s, u"/d/2026-12-14_083406_p4711.bugreport.txt"_s},
        {u"/d.log/run.log"_s, u"/d.log/run.bugreport.txt"_s},
        {u"/d/run"_s, u"/d/run.bugreport.txt"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runLog.toStdString());
        EXPECT_EQ(BugReportFileFor(c.runLog), c.report);
    }
}

TEST(CrashReporterSettings, AreKeptWithTheirPathReadableWithoutAllocating)
{
    TCrashReporterSettings settings;
    settings.GeneralShowSetting = ssDetailBox;
    settings.BugReportFile = u"/tmp/r\u00E4port.bugreport.txt"_s;
    settings.AutoSave = false;
    settings.ListCommandLine = false;
    SetCrashReporterSettings(settings);
    const TCrashReporterSettings read = CrashReporterSettings();
    EXPECT_EQ(read.GeneralShowSetting, ssDetailBox);
    EXPECT_EQ(read.BugReportFile, settings.BugReportFile);
    EXPECT_FALSE(read.AutoSave);
    EXPECT_FALSE(read.ListCommandLine);
    // The raw path is UTF-8: the single character U+00E4 becomes the two bytes C3 A4.
    EXPECT_STREQ(CrashReportPathRaw(), "/tmp/r\xC3\xA4port.bugreport.txt");

    // A path of 5001 characters does not fit the raw copy. It then reads as empty rather than cut
    // short, and the earlier path is not left behind.
    settings.BugReportFile = u'/' + QString(5000, u'x');
    SetCrashReporterSettings(settings);
    EXPECT_STREQ(CrashReportPathRaw(), "");
}
