/*
 * Tests when LaunchWatchdog starts the companion program and what it passes along. A small shell
 * script takes the companion's place and writes its argument count and first two arguments to a
 * file. Since it runs as a separate process, the tests wait for that file before reading it.
 */
#include "Zel.System.Watchdog.h"

#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

class WatchdogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FProgram = FTemp.filePath(u"KorvaneWatchdog"_s);
        // The script writes to a ".part" file and then renames it, so once this path exists its
        // content is complete and waiting for existence is enough.
        FOutput = FTemp.filePath(u"arguments.txt"_s);
        // A stand-in companion that writes down the arguments it was given.
        ZelTest::WriteFile(FProgram, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > \"" + FOutput.toUtf8() + ".part\"\n"
                                     "mv \"" + FOutput.toUtf8() + ".part\" \"" + FOutput.toUtf8() + "\"\n");
        // The owner's execute permission is what lets the script be started; a later test takes it
        // away again.
        QFile::setPermissions(FProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir FTemp;
    QString FProgram;
    QString FOutput;
};

} // namespace

TEST_F(WatchdogTest, StartsOnlyAtDeepLevel)
{
    const QString runLog = FTemp.filePath(u"2026-12-14_083406_p4711.log"_s);
    EXPECT_FALSE(LaunchWatchdog(dlOff, FProgram, 4711, runLog));
    EXPECT_FALSE(LaunchWatchdog(dlLogging, FProgram, 4711, runLog));
    EXPECT_FALSE(QFile::exists(FOutput));
    ASSERT_TRUE(LaunchWatchdog(dlDeep, FProgram, 4711, runLog));
    ASSERT_TRUE(ZelTest::WaitFor([&] { return QFile::exists(FOutput); }));
    // The first line is the argument count, then come the process id and the log path.
    EXPECT_EQ(ZelTest::ReadFile(FOutput), "2\n4711\n" + runLog.toUtf8() + "\n");
}

TEST_F(WatchdogTest, RunLogPathReachesTheCompanionAsOneArgument)
{
    // Blanks, quotes and a semicolon would split or run something if a shell saw them.
    const QString runLog = FTemp.filePath(u"odd \"name\"; touch x.log"_s);
    ASSERT_TRUE(LaunchWatchdog(dlDeep, FProgram, 1, runLog));
    ASSERT_TRUE(ZelTest::WaitFor([&] { return QFile::exists(FOutput); }));
    EXPECT_EQ(ZelTest::ReadFile(FOutput), "2\n1\n" + runLog.toUtf8() + "\n");
}

TEST_F(WatchdogTest, MissingOrNonExecutableCompanionIsNotStarted)
{
    EXPECT_FALSE(LaunchWatchdog(dlDeep, FTemp.filePath(u"missing"_s), 1, u"x.log"_s));
    // The file still exists, so only the missing execute permission can be the reason for the
    // refusal.
    QFile::setPermissions(FProgram, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(LaunchWatchdog(dlDeep, FProgram, 1, u"x.log"_s));
    EXPECT_EQ(WatchdogProgramPath(), QCoreApplication::applicationDirPath() + u"/KorvaneWatchdog"_s);
}
