/*
 * Checks a profiler that an ini file switches on, that measures calls through handles and that
 * writes a CSV report when it is released. BeginProc starts a call and letting go of its handle
 * ends it, so the scope of a handle decides what is nested in what. The fixture starts the
 * profiler with a fixed time in a temporary folder, and the report tests drop the fixture's
 * pointer to make the report appear.
 */
#include "Zel.Profiler.h"

#include "Zel.System.IniFiles.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

class ProfilerTest : public ::testing::Test
{
protected:
    // The ini file has to be written first, as StartProfiler answers null without the switch. If
    // the assertion fails, the test body is not run.
    void SetUp() override
    {
        ZelTest::WriteFile(Ini(), "[Profiler]\r\nEnabled=1\r\n");
        FProfiler = StartProfiler(Ini(), UserData(), FNow);
        ASSERT_NE(FProfiler, nullptr);
    }
    void TearDown() override { StopProfiling(); }

    QString Ini() const { return FDir.filePath(u"korvane.ini"_s); }
    QString UserData() const { return FDir.filePath(u"user"_s); }

    // Declared before FProfiler and so destroyed after it: a report written on the profiler's
    // release still finds its folder.
    QTemporaryDir FDir {ZelTest::ProcessTempFolder() + u"/profiler-XXXXXX"_s};
    // A fixed time makes the report name predictable, here 2026-12-14_083406.csv.
    const QDateTime FNow = QDateTime(QDate(2026, 12, 14), QTime(8, 34, 6));
    std::shared_ptr<TProfiler> FProfiler;
};

} // namespace

TEST(Profiler, StaysOffWithoutTheIniSwitch)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/profiler-off-XXXXXX"_s);
    const struct { const char* name; const char* ini; } cases[] = {
        {"no ini file", nullptr},
        {"no section", "[Settings]\r\nPortable=0\r\n"},
        {"disabled", "[Profiler]\r\nEnabled=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString ini = dir.filePath(u"korvane.ini"_s);
        // The cases share one path, so a file left by the case before must go.
        QFile::remove(ini);
        if (c.ini)
            ZelTest::WriteFile(ini, c.ini);
        EXPECT_EQ(StartProfiler(ini, dir.filePath(u"user"_s)), nullptr);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"user/Profiling"_s)));
        EXPECT_FALSE(ProfilingActive());
    }
}

TEST_F(ProfilerTest, NestedCallsSeparateOwnFromTotalTime)
{
    {
        // The inner block ends the call to A before the entries are read. Each handle to B ends
        // within its turn of the loop, while A is still running.
        const std::shared_ptr<ILogItem> a = FProfiler->BeginProc(u"A"_s, u"1"_s);
        ASSERT_NE(a, nullptr);
        for (int i = 0; i < 2; ++i) {
            const std::shared_ptr<ILogItem> b = FProfiler->BeginProc(u"B"_s, QString());
            // Gives B a duration that is surely above zero.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const TProfilerEntry* a = FProfiler->Entry(u"A 1"_s);
    // A title is the name, a blank and the parameters, so without parameters it ends in a blank.
    const TProfilerEntry* b = FProfiler->Entry(u"B "_s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->FCalls, 1);
    EXPECT_EQ(b->FCalls, 2);
    EXPECT_EQ(b->FTime, b->FTotalTime);
    EXPECT_GT(b->FTotalTime, 0);
    // The time of nested calls is taken off the caller's own time but stays in its total, so the
    // sum is exact and needs no tolerance.
    EXPECT_EQ(a->FTime + b->FTotalTime, a->FTotalTime);
}

TEST_F(ProfilerTest, TitlesKeepTheirParamsAndMeasuringIsMainThreadOnly)
{
    FProfiler->BeginProc(u"Open"_s, u"a.db"_s).reset();
    FProfiler->BeginProc(u"Open"_s, u"b.db"_s).reset();
    FProfiler->BeginProc(u"Open"_s, u"a.db"_s).reset();
    EXPECT_EQ(FProfiler->EntryCount(), 2);
    EXPECT_EQ(FProfiler->Entry(u"Open a.db"_s)->FCalls, 2);
    EXPECT_EQ(FProfiler->Entry(u"Open b.db"_s)->FCalls, 1);

    // Starts as a real item, so that null afterwards can only come from BeginProc. The join makes
    // the worker's assignment visible before it is read.
    std::shared_ptr<ILogItem> fromWorker = std::make_shared<TLogItem>(u"x"_s, QString());
    std::thread([&] { fromWorker = FProfiler->BeginProc(u"Worker"_s, QString()); }).join();
    EXPECT_EQ(fromWorker, nullptr);
    StopProfiling();
    // The fixture still holds the profiler, but once stopped it hands out no more items.
    EXPECT_EQ(FProfiler->BeginProc(u"Late"_s, QString()), nullptr);
}

TEST_F(ProfilerTest, CallEndedOutOfOrderIsNotCountedAndLeavesTheStackSound)
{
    std::shared_ptr<ILogItem> outer = FProfiler->BeginProc(u"Outer"_s, QString());
    std::shared_ptr<ILogItem> inner = FProfiler->BeginProc(u"Inner"_s, QString());
    outer.reset();   // logged, not raised
    // The call that ended too early leaves no entry at all, not one with zero calls.
    EXPECT_EQ(FProfiler->Entry(u"Outer "_s), nullptr);
    inner.reset();
    ASSERT_NE(FProfiler->Entry(u"Inner "_s), nullptr);
    EXPECT_EQ(FProfiler->Entry(u"Inner "_s)->FCalls, 1);
    // The stack is empty again: a new call has no parent to charge.
    FProfiler->BeginProc(u"Next"_s, QString()).reset();
    EXPECT_EQ(FProfiler->Entry(u"Next "_s)->FTime, FProfiler->Entry(u"Next "_s)->FTotalTime);
}

TEST_F(ProfilerTest, ReportIsWrittenWhenTheProfilerIsReleased)
{
    EXPECT_TRUE(QFileInfo(UserData() + u"/Profiling"_s).isDir());
    // The name is fetched before the pointer is reset, since afterwards there is no profiler to
    // ask.
    const QString report = FProfiler->ReportFileName();
    EXPECT_EQ(report, UserData() + u"/Profiling/2026-12-14_083406.csv"_s);
    FProfiler->BeginProc(u"Say \"hi\""_s, u"x"_s).reset();
    FProfiler->BeginProc(u"Other"_s, QString()).reset();
    FProfiler.reset();
    const QStringList lines = QString::fromUtf8(ZelTest::ReadFile(report)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"Procedure,Calls,Counter,Time(\u03BCs),Time/Call(\u03BCs),Percent,TotalTime(\u03BCs),OwnPercent"_s);
    // The order of the two rows is not assumed; the right one is known by its start. Splitting at
    // commas works because neither title contains one.
    const QStringList first = lines[1].startsWith(u"\"Say"_s) ? lines[1].split(u',') : lines[2].split(u',');
    ASSERT_EQ(first.size(), 8);
    // A title with quotes is enclosed in quotes and its own are doubled.
    EXPECT_EQ(first[0], u"\"Say \"\"hi\"\" x\""_s);
    EXPECT_EQ(first[1], u"1"_s);
    // Two decimals in C notation; an uncalled-nested call's own share is 100.
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(first[i].contains(u'.') && first[i].section(u'.', 1).size() == 2) << first[i].toStdString();
    EXPECT_EQ(first[7], u"100.00"_s);
    // The percentages of all entries add up to 100.
    const QStringList second = lines[1].startsWith(u"\"Say"_s) ? lines[2].split(u',') : lines[1].split(u',');
    // Each percentage is rounded to two decimals and may be off by 0.005, so two of them may miss
    // 100 by 0.01.
    EXPECT_NEAR(first[5].toDouble() + second[5].toDouble(), 100.0, 0.02);
}

TEST_F(ProfilerTest, NoReportWithoutCalls)
{
    const QString report = FProfiler->ReportFileName();
    FProfiler.reset();
    EXPECT_FALSE(QFileInfo::exists(report));
}

TEST(Profiler, StartRemovesReportsOlderThanSevenDays)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/profiler-old-XXXXXX"_s);
    const QString folder = dir.filePath(u"user/Profiling/"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // 7.01 days is a little over 14 minutes past the limit. The .txt name shows that age decides
    // and not the extension.
    const struct { const char* name; double daysOld; bool kept; } cases[] = {
        {"eight.csv", 8, false}, {"six.csv", 6, true}, {"seven-and-a-bit.txt", 7.01, false}, {"today.csv", 0, true},
    };
    for (const auto& c : cases) {
        const QString path = folder + QString::fromLatin1(c.name);
        ZelTest::WriteFile(path, "x");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the content is written, because writing would renew it.
        // setFileTime needs the file to be open.
        ASSERT_TRUE(f.setFileTime(now.addMSecs(qint64(-c.daysOld * 86400000.0)), QFileDevice::FileModificationTime));
    }
    ZelTest::WriteFile(dir.filePath(u"korvane.ini"_s), "[Profiler]\r\nEnabled=true\r\n");
    // Gets the same moment the ages were counted from, so the time the test itself takes does not
    // matter.
    ASSERT_NE(StartProfiler(dir.filePath(u"korvane.ini"_s), dir.filePath(u"user"_s), now), nullptr);
    StopProfiling();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QFileInfo::exists(folder + QString::fromLatin1(c.name)), c.kept);
    }
}
