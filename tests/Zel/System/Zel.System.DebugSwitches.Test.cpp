/*
 * Checks how the diagnostic level is found and what follows from it: the stored setting, the
 * environment that can raise it, the variables that pass it on, and the names of the folder and
 * run log. The process settles its level at the start, so changing the stored one later affects
 * just what is read back from the settings. The tests therefore rely on the test program's main,
 * which must store dlOff and name a diagnostics folder before that start.
 */
#include "Zel.System.DebugSwitches.h"

#include "Zel.AppFolders.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(DebugSwitches, StoredLevelOutsideTheRangeReadsAsLogging)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(u"debug.ini"_s);
    // Values outside 0 to 2, text that is no number, a missing entry and unreadable content fall
    // back to logging, not to off. Section and key are matched without regard to case.
    const struct { QByteArray content; TDiagnosticLevel level; } cases[] = {
        {"[Debug]\r\nLevel=5\r\n", dlLogging}, {"[Debug]\r\nLevel=-1\r\n", dlLogging},
        {"[Debug]\r\nLevel=abc\r\n", dlLogging}, {"[Debug]\r\nLevel=0\r\n", dlOff},
        {"[debug]\r\nlevel=2\r\n", dlDeep}, {"[Debug]\r\nLevel=1\r\n", dlLogging},
        {"[Other]\r\nLevel=0\r\n", dlLogging}, {"\xff\xfe garbage", dlLogging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        ZelTest::WriteFile(path, c.content);
        EXPECT_EQ(ReadDebugLevel(path), c.level);
    }
    EXPECT_EQ(ReadDebugLevel(temp.filePath(u"missing.ini"_s)), dlLogging);
}

TEST(DebugSwitches, WrittenLevelIsReadBackFromTheSettingsFolder)
{
    EXPECT_EQ(GetDebugFileName(), AppFolders()->GetUserDataPath() + u"Settings/debug.ini"_s);
    // The test main stored dlOff before the unit read it.
    EXPECT_EQ(ReadDebugLevel(), dlOff);
    ASSERT_TRUE(WriteDebugLevel(dlDeep));
    // The stored level and the running level now differ, and the setting is left at dlDeep.
    // Reading dlOff above therefore depends on no earlier write.
    EXPECT_EQ(ReadDebugLevel(), dlDeep);
    EXPECT_EQ(ZelTest::ReadFile(GetDebugFileName()), QByteArray("[Debug]\r\nLevel=2\r\n"));
    // The new level takes effect at the next start only.
    EXPECT_EQ(DiagnosticLevel(), dlOff);
}

TEST(DebugSwitches, EnvironmentRaisesTheStoredLevel)
{
    // What counts is whether a variable holds something, not what: "abc" for the heap probe gives
    // dlDeep, and "0" for the queue guard still gives dlLogging. The variables can raise the level
    // but not lower it, so dlDeep with a queue guard stays dlDeep.
    const struct { TDiagnosticLevel stored; const char* heapProbe; const char* queueGuard; TDiagnosticLevel level; } cases[] = {
        {dlOff, "", "", dlOff},          {dlLogging, "", "", dlLogging},   {dlDeep, "", "", dlDeep},
        {dlOff, "1", "", dlDeep},        {dlLogging, "abc", "", dlDeep},   {dlOff, "1", "1", dlDeep},
        {dlOff, "", "1", dlLogging},     {dlOff, "", "0", dlLogging},      {dlDeep, "", "1", dlDeep},
        {dlLogging, "", "4096", dlLogging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored << " heap '" << c.heapProbe << "' queue '" << c.queueGuard << "'");
        EXPECT_EQ(ResolveDiagnosticLevel(c.stored, c.heapProbe, c.queueGuard), c.level);
    }
}

TEST(DebugSwitches, LevelIsPassedOnThroughTheEnvironment)
{
    // A null "before" value leaves the variable unset for that case. Logging asks for the queue
    // guard alone, deep diagnostics for both.
    const struct { TDiagnosticLevel level; const char* heapBefore; const char* queueBefore; QByteArray heap, queue; } cases[] = {
        {dlOff, nullptr, nullptr, "", ""},
        {dlLogging, nullptr, nullptr, "", "1"},
        {dlDeep, nullptr, nullptr, "1", "1"},
        {dlLogging, nullptr, "256", "", "256"},   // an explicit size is kept
        {dlDeep, "65536", "", "65536", "1"},      // empty counts as not set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Both are cleared first, since a value left by the case before would count as an explicit
        // one and be kept.
        ZelTest::UnsetEnv("ZEL_HEAP_PROBE");
        ZelTest::UnsetEnv("ZEL_QUEUE_GUARD");
        if (c.heapBefore)
            qputenv("ZEL_HEAP_PROBE", c.heapBefore);
        if (c.queueBefore)
            qputenv("ZEL_QUEUE_GUARD", c.queueBefore);
        PassOnDiagnosticRequests(c.level);
        // qgetenv gives an empty array for an unset variable too, so an expected "" accepts both
        // unset and empty.
        EXPECT_EQ(qgetenv("ZEL_HEAP_PROBE"), c.heap);
        EXPECT_EQ(qgetenv("ZEL_QUEUE_GUARD"), c.queue);
    }
    // The environment belongs to the whole process; values left here would reach later tests and
    // the programs they start.
    ZelTest::UnsetEnv("ZEL_HEAP_PROBE");
    ZelTest::UnsetEnv("ZEL_QUEUE_GUARD");
}

TEST(DebugSwitches, DiagnosticsFolderComesFromTheVariableOrTheUserDataFolder)
{
    // A folder from the variable is used as it is, with a closing slash added if it lacks one.
    // Without the variable, a "Diagnostics" folder below the user data folder is used.
    const struct { QString variable, userData, folder; } cases[] = {
        {u"/var/diag"_s, u"/u/"_s, u"/var/diag/"_s},
        {u"/var/diag/"_s, u"/u/"_s, u"/var/diag/"_s},
        {QString(), u"/u/Korvane/Desktop6-x64/"_s, u"/u/Korvane/Desktop6-x64/Diagnostics/"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.toStdString());
        EXPECT_EQ(DiagnosticsFolderFor(c.variable, c.userData), c.folder);
    }
}

TEST(DebugSwitches, RunLogIsNamedByStartTimeAndProcess)
{
    const QDateTime start(QDate(2026, 12, 14), QTime(8, 34, 6, 999));
    // The 999 milliseconds are dropped, not rounded, so the name says 06 and not 07.
    EXPECT_EQ(RunLogName(start, 4711), u"2026-12-14_083406_p4711.log"_s);
    EXPECT_EQ(RunLogName(QDateTime(QDate(2027, 1, 2), QTime(23, 5, 9)), 1), u"2027-01-02_230509_p1.log"_s);
    // The purge recognises logs by their names, so a name built here that failed its check would
    // not be cleaned up.
    EXPECT_TRUE(IsRunLogName(RunLogName(start, 1)));
}

TEST(DebugSwitches, StartFixedTheRunLogInTheDiagnosticsFolderAtDlOff)
{
    const QString folder = qEnvironmentVariable("ZEL_DIAG_DIR") + u'/';
    EXPECT_EQ(DiagnosticLevel(), dlOff);
    EXPECT_FALSE(IsLoggingOn());
    EXPECT_FALSE(IsDeepDiagnostics());
    EXPECT_FALSE(CrashGuardArmed());
    EXPECT_EQ(GetDiagnosticsFolder(), folder);
    // The folder is made also at dlOff; the run log is named and targeted, not written.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    const QString runLog = GetRunLogFileName();
    EXPECT_TRUE(runLog.startsWith(folder));
    // The process id in the name keeps two programs started in the same second from sharing a log.
    EXPECT_TRUE(runLog.endsWith(u"_p%1.log"_s.arg(getpid()))) << runLog.toStdString();
    EXPECT_TRUE(IsRunLogName(QFileInfo(runLog).fileName()));
    EXPECT_EQ(DiagnosticsFile(), runLog);
    EXPECT_FALSE(QFileInfo::exists(runLog));
}
