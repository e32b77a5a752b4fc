#include "Zel.System.QueueGuard.h"

#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.Test.Support.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

const QString kTimestamp = uR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )"_s;
const QString kReport = u"=== queued closure lost a reference ==="_s;

class QueueGuardTest : public ::testing::Test
{
protected:
    QString LogPath() const { return FTemp.filePath(u"run.log"_s); }
    QString Log() const { return QString::fromUtf8(ZelTest::ReadFile(LogPath())); }

    // Runs body in a child whose raw writer targets this test's log, with the
    // guard armed with a ring of entries (unarmed when 0), whatever the test
    // process itself was started with.
    ZelTest::TChildResult Child(std::int64_t entries, const std::function<void()>& body)
    {
        const QString path = LogPath();
        return ZelTest::RunInChild([&] {
            SetDiagnosticsFile(path);
            DisarmQueueGuard();
            if (entries != 0) {
                ArmQueueGuard(entries);
                QFile::remove(path);   // the armed line is not what these tests look at
            }
            body();
            if (::testing::Test::HasFailure())
                _exit(3);
        });
    }

    QTemporaryDir FTemp;
};

// Queues a wrapped closure as a thread queue would (the wrapper moved into
// the queue) and then drops two more wraps into a ring of 2, so the first
// wrapper's ring slot is reused before it runs.
TThreadProcedure WrapAndLoseRingReference(int& runs)
{
    TThreadProcedure queued = WrapQueuedProc([&runs] { ++runs; });
    WrapQueuedProc([] {});
    WrapQueuedProc([] {});
    return queued;
}

} // namespace

TEST(QueueGuardEntries, RoundUpToAPowerOfTwoWithinLimits)
{
    const struct { std::int64_t requested, entries; } cases[] = {
        {1, 4096}, {0, 4096}, {-3, 4096}, {2, 2}, {5000, 8192}, {4096, 4096}, {2000000, 1048576}, {1048576, 1048576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(QueueGuardEntriesFor(c.requested), c.entries);
    }
}

TEST_F(QueueGuardTest, EnvironmentValueArmsWithItsRingSize)
{
    const struct { const char* value; int entries; } cases[] = {
        {"1", 4096}, {"5000", 8192}, {"2000000", 1048576}, {"abc", 4096}, {" 16 ", 16}, {"", 0}, {" ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        QFile::remove(LogPath());
        const auto result = Child(0, [&] {
            ZelTest::SetEnv("ZEL_QUEUE_GUARD", QString::fromLatin1(c.value));
            ArmQueueGuardFromEnvironment();
            EXPECT_EQ(QueueGuardArmed(), c.entries != 0);
        });
        EXPECT_TRUE(result.Exited && result.ExitCode == 0);
        if (c.entries == 0) {
            EXPECT_FALSE(QFile::exists(LogPath()));
        } else {
            EXPECT_TRUE(QRegularExpression(u"^"_s + kTimestamp + u"queue guard armed: ring %1 entries\r\n$"_s.arg(c.entries))
                            .match(Log()).hasMatch()) << Log().toStdString();
        }
    }
}

TEST_F(QueueGuardTest, UnarmedReturnsTheClosureItselfAndWritesNothing)
{
    const auto result = Child(0, [] {
        int runs = 0;
        auto closure = [&runs] { ++runs; };
        TThreadProcedure wrapped = WrapQueuedProc(closure);
        ASSERT_NE(wrapped.target<decltype(closure)>(), nullptr);
        wrapped();
        EXPECT_EQ(runs, 1);
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
    EXPECT_FALSE(QFile::exists(LogPath()));
}

TEST_F(QueueGuardTest, CorrectlyQueuedClosureRunsOnceAndWritesNothing)
{
    const auto result = Child(4, [] {
        int runs = 0;
        auto closure = [&runs] { ++runs; };
        TThreadProcedure wrapped = WrapQueuedProc(closure);
        EXPECT_EQ(wrapped.target<decltype(closure)>(), nullptr);   // a wrapper, not the closure
        TThreadProcedure queued = std::move(wrapped);
        TThreadProcedure copy = queued;   // a queue may copy it; that is no loss
        queued();
        EXPECT_EQ(runs, 1);
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
    EXPECT_FALSE(QFile::exists(LogPath())) << Log().toStdString();
}

TEST_F(QueueGuardTest, LostReferenceIsReportedAndTheClosureStillRuns)
{
    // Each dropped copy of the wrapper is one more early release; only the
    // first four are written with their stacks.
    const struct { int droppedCopies; int releases; int stacks; } cases[] = {{0, 1, 1}, {2, 3, 3}, {5, 6, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.droppedCopies);
        QFile::remove(LogPath());
        const auto result = Child(2, [&] {
            int runs = 0;
            TThreadProcedure queued = WrapQueuedProc([&runs] { ++runs; });
            for (int i = 0; i < c.droppedCopies; ++i)
                TThreadProcedure copy = queued;
            int others = 0;
            TThreadProcedure second = WrapQueuedProc([&others] { ++others; });
            TThreadProcedure third = WrapQueuedProc([&others] { ++others; });   // reuses the first one's slot
            queued();
            second();
            third();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(others, 2);
        });
        EXPECT_TRUE(result.Exited && result.ExitCode == 0);
        const QString log = Log();
        EXPECT_EQ(log.count(kReport), 1) << log.toStdString();
        QString stacks;
        for (int i = 1; i <= c.stacks; ++i)
            stacks += u"  release %1:\r\n(    [0-9A-F]{16}\r\n)+"_s.arg(i);
        const QRegularExpression layout(
            u"^\r\n"_s + kTimestamp + kReport + u"\r\n"
            "  thread        : [0-9A-F]{8}\r\n"
            "  refcount now  : 1  \\(expected 2\\)\r\n"
            "  releases seen : %1\r\n"
            "  queued at:\r\n"
            "    ([0-9A-F]{16})\r\n(    [0-9A-F]{16}\r\n)*"
            "  releases below, in order. One of them is legitimate -- the by-value\r\n"
            "  parameter of TThread.Queue, released as it returns. The others are\r\n"
            "  the bug.\r\n"_s.arg(c.releases) + stacks + u"$"_s);
        const QRegularExpressionMatch match = layout.match(log);
        ASSERT_TRUE(match.hasMatch()) << log.toStdString();
        // The first queued-at address is the code that asked for the wrap
        // (this test program), not the guard itself.
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(match.captured(1).toULongLong(nullptr, 16)), &info), 0);
        EXPECT_TRUE(QString::fromLocal8Bit(info.dli_fname).endsWith(u"ZelCoreTests"_s)) << info.dli_fname;
    }
}

TEST_F(QueueGuardTest, TheFiftyFirstAnomalyWritesOnlyTheClosingLine)
{
    const auto result = Child(2, [] {
        int runs = 0;
        for (int i = 0; i < 53; ++i)
            WrapAndLoseRingReference(runs)();
        EXPECT_EQ(runs, 53);
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
    const QString log = Log();
    EXPECT_EQ(log.count(kReport), 50);
    EXPECT_EQ(log.count(u"=== that is "_s), 1);
    EXPECT_TRUE(QRegularExpression(u"\r\n"_s + kTimestamp
                                   + u"=== that is 50 anomalies; the rest of this run is not being written down ===\r\n$"_s)
                    .match(log).hasMatch()) << log.right(400).toStdString();
}

TEST_F(QueueGuardTest, DisarmingEmptiesTheRing)
{
    const auto result = Child(2, [] {
        int runs = 0;
        TThreadProcedure queued = WrapQueuedProc([&runs] { ++runs; });
        DisarmQueueGuard();   // releases the ring's reference, which is no loss
        EXPECT_FALSE(QueueGuardArmed());
        queued();
        EXPECT_EQ(runs, 1);
        auto closure = [] {};
        EXPECT_NE(WrapQueuedProc(closure).target<decltype(closure)>(), nullptr);
        ArmQueueGuard(2);     // a later ring does not adopt the old wrapper
        TThreadProcedure again = std::move(queued);
        again();
        EXPECT_EQ(runs, 2);
    });
    EXPECT_TRUE(result.Exited && result.ExitCode == 0);
    EXPECT_EQ(Log().count(kReport), 0) << Log().toStdString();
}
