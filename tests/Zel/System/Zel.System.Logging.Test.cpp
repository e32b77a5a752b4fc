/*
 * Tests the TLogging facade, which passes messages on to the registered loggers. Two loggers serve
 * as probes: one records what it receives as text, the other throws from its calls. The fixture
 * switches the facade on and takes its loggers out again after each test. The recorded lines show
 * what the facade adds itself, such as the thread, the object or the number of a trace item, and
 * what gets through when it is off or a logger fails.
 */
#include "Zel.System.Logging.h"

#include "Zel.System.DebugSwitches.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.Logging.LogFile.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtCore/QObject>

#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

class TRecordingLogger : public ILogger
{
public:
    void Log(const QString& msg, const QString& params) override
    {
        // A logger can be called from several threads, as the worker thread test does.
        std::scoped_lock lock(FLock);
        FLines.append(params.isEmpty() ? msg : msg + u" | "_s + params);
    }
    void CheckStartupTime(std::chrono::milliseconds maxTime) override
    {
        std::scoped_lock lock(FLock);
        // The limit arrives converted to milliseconds, so 14 seconds is recorded as "check 14000".
        FLines.append(u"check %1"_s.arg(maxTime.count()));
    }
    QStringList Lines()
    {
        std::scoped_lock lock(FLock);
        return FLines;
    }

private:
    std::mutex FLock;
    QStringList FLines;
};

class TFailingLogger : public ILogger
{
public:
    void Log(const QString&, const QString&) override { throw std::runtime_error("disk full"); }
    void CheckStartupTime(std::chrono::milliseconds) override { throw std::runtime_error("broken"); }
};

// Registers its loggers with an active facade and removes them again.
class LoggingTest : public ::testing::Test
{
protected:
    // TearDown does not switch the facade off again, so it stays on for later tests in the same
    // process.
    void SetUp() override { TLogging::Activate(); }
    // The facade outlives the test, and loggers left in it would get the lines of later tests. One
    // test has already removed a logger by then, so removing it a second time must do no harm.
    void TearDown() override
    {
        for (const auto& logger : FRegistered)
            TLogging::UnregisterLogger(logger);
    }
    template <class T>
    std::shared_ptr<T> Register()
    {
        auto logger = std::make_shared<T>();
        TLogging::RegisterLogger(logger);
        // Kept as ILogger for TearDown, while the caller gets the concrete type and can read its
        // Lines().
        FRegistered.push_back(logger);
        return logger;
    }

    std::vector<std::shared_ptr<ILogger>> FRegistered;
};

} // namespace

// The test process runs at dlOff, so the file logger's unit never switched
// the facade on; under ctest every test has a process of its own.
TEST(LoggingOff, NothingIsLoggedAndNoRunLogIsCreated)
{
    if (TLogging::Active())
        GTEST_SKIP() << "an earlier test of this process switched the facade on";
    ASSERT_EQ(DiagnosticLevel(), dlOff);
    EXPECT_FALSE(ProgramFileLogger());
    auto recorder = std::make_shared<TRecordingLogger>();
    TLogging::RegisterLogger(recorder);   // registration works while inactive
    TLogging::Log(u"dpr start"_s);
    // With a limit of zero nearly any start would count as slow, yet nothing may reach the
    // recorder.
    TLogging::CheckStartupTime(std::chrono::milliseconds(0));
    EXPECT_EQ(TLogging::BeginProc(u"Open"_s), nullptr);
    TLogging::UnregisterLogger(recorder);
    EXPECT_TRUE(recorder->Lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(GetRunLogFileName()));
}

TEST_F(LoggingTest, FailingLoggerIsSwallowedAndTheNextStillCalled)
{
    // The failing logger is registered ahead of the recorder, so that its exception would keep the
    // lines from the recorder if it were not caught for each logger separately.
    Register<TFailingLogger>();
    auto recorder = Register<TRecordingLogger>();
    EXPECT_NO_THROW(TLogging::Log(u"one"_s, u"p"_s));
    EXPECT_NO_THROW(TLogging::Log(u"two"_s));
    EXPECT_EQ(recorder->Lines(), (QStringList{u"one | p"_s, u"two"_s}));
    // The start-up check does not guard the loggers.
    EXPECT_THROW(TLogging::CheckStartupTime(std::chrono::seconds(14)), std::runtime_error);
}

TEST_F(LoggingTest, UnregisteredLoggerGetsNoMoreLines)
{
    auto first = Register<TRecordingLogger>();
    auto second = Register<TRecordingLogger>();
    TLogging::Log(u"both"_s);
    TLogging::UnregisterLogger(first);
    TLogging::Log(u"second only"_s);
    TLogging::CheckStartupTime(std::chrono::seconds(14));
    EXPECT_EQ(first->Lines(), QStringList{u"both"_s});
    EXPECT_EQ(second->Lines(), (QStringList{u"both"_s, u"second only"_s, u"check 14000"_s}));
}

TEST_F(LoggingTest, WorkerThreadLinesNameTheThread)
{
    auto recorder = Register<TRecordingLogger>();
    TLogging::Log(u"from main"_s);
    std::int64_t workerId = 0;
    std::thread worker([&] {
        workerId = CurrentThreadId();
        TLogging::Log(u"from worker"_s, u"p"_s);
    });
    // The join also makes workerId readable here without a race.
    worker.join();
    ASSERT_NE(workerId, CurrentThreadId());
    EXPECT_EQ(recorder->Lines(), (QStringList{u"from main"_s, u"[thread %1] from worker | p"_s.arg(workerId)}));
}

TEST_F(LoggingTest, ObjectLinesCarryAddressAndClassName)
{
    auto recorder = Register<TRecordingLogger>();
    QObject object;
    TLogging::Log(&object, u"destroyed"_s);
    // The address is expected in decimal, the default base of QString::number.
    EXPECT_EQ(recorder->Lines(),
              QStringList{QString::number(reinterpret_cast<quintptr>(&object)) + u" QObject destroyed"_s});
}

// The only test of this program that makes trace items, so its items are
// the first of the process.
TEST_F(LoggingTest, TraceItemsAreNumberedInOrderOfCreation)
{
    auto recorder = Register<TRecordingLogger>();
    {
        auto outer = TLogging::BeginProc(u"Open"_s, u"a.db"_s);
        ASSERT_TRUE(outer);
        auto inner = TLogging::BeginProc(u"Read"_s);
        // The copy keeps the item alive past inner.reset(), so its exit line comes after
        // "between". At the end of the block the locals go in reverse order: copy ends item 1,
        // then outer ends item 0.
        auto copy = inner;
        inner.reset();   // the exit comes with the last reference
        TLogging::Log(u"between"_s);
    }
    EXPECT_EQ(recorder->Lines(), (QStringList{
        u"Open enter 0000000000 | a.db"_s,
        u"Read enter 0000000001"_s,
        u"between"_s,
        u"Read exit  0000000001"_s,
        u"Open exit  0000000000 | a.db"_s,
    }));
}

TEST(LoggingInterfaces, IdentitiesAreTheStoredOnes)
{
    // The identifiers are spelled out as text, so changing a constant in its interface fails here.
    const struct { const char* name; QUuid id; QString text; } cases[] = {
        {"ILogger", ILogger::IID, u"{626e71d9-94df-47a1-a343-2ff3218992e1}"_s},
        {"ILogItem", ILogItem::IID, u"{3ced4086-2861-485a-bf0e-35023898d31f}"_s},
        {"IProfiler", IProfiler::IID, u"{b87bf6f6-cfe5-4310-9024-ef4ee5163412}"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.id.toString(), c.text);
    }
}
