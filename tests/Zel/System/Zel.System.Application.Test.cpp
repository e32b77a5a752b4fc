/*
 * Checks what becomes of an exception caught at the outer edge of the application, and how window
 * messages are pumped alongside Qt's events. HandleApplicationException is called inside a catch
 * block and passes the current exception to the hook or, without one, writes a line to the error
 * output and the log. The pump tests post to a window whose procedure records the message numbers.
 * The last test expects an application not yet terminated and leaves it terminated.
 */
#include "Zel.System.Application.h"

#include "Zel.System.Logging.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class EDemoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TEST(ApplicationException, HandsTheExceptionToTheHookAndTheCallerCarriesOn)
{
    QString message;
    quintptr address = 0;
    // The hook refers to local variables, so it must be replaced or cleared before the test
    // returns.
    SetApplicationExceptionHook([&](std::exception_ptr e, quintptr at) {
        message = ExceptionMessage(e);
        address = at;
    });
    bool carriedOn = false;
    try {
        throw EDemoError("Field value is not valid");
    } catch (...) {
        HandleApplicationException();
        // Reached because the handler returns normally and does not raise the exception again.
        carriedOn = true;
    }
    EXPECT_TRUE(carriedOn);
    EXPECT_EQ(message, u"Field value is not valid"_s);
    EXPECT_NE(address, 0u);

    // A hook that raises itself is swallowed.
    SetApplicationExceptionHook([](std::exception_ptr, quintptr) { throw 1; });
    try {
        throw EDemoError("again");
    } catch (...) {
        EXPECT_NO_THROW(HandleApplicationException());
    }
    SetApplicationExceptionHook({});
    // Outside a catch block there is nothing to hand over.
    EXPECT_NO_THROW(HandleApplicationException());
}

TEST(ApplicationException, WithoutAHookWritesTheMessageWithItsAddress)
{
    const QString path = ZelTest::ProcessTempFolder() + u"/stderr.txt"_s;
    // Keeps the messages in memory, so the child can later write them to a file for comparison.
    class TCapturedLog : public ILogger
    {
    public:
        QStringList Lines;
        void Log(const QString& msg, const QString&) override { Lines << msg; }
        void CheckStartupTime(std::chrono::milliseconds) override {}
    };
    const QString logPath = ZelTest::ProcessTempFolder() + u"/log.txt"_s;
    // A child process, so that the redirected error output and the activated logging do not affect
    // the test program.
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        auto log = std::make_shared<TCapturedLog>();
        TLogging::Activate();
        TLogging::RegisterLogger(log);
        const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        try {
            throw EDemoError("Cannot open the blob");
        } catch (...) {
            HandleApplicationException();
        }
        try {
            // An int carries no message, so the line names its type and says "Unknown exception".
            throw 7;
        } catch (...) {
            HandleApplicationException();
        }
        // The parent cannot see the lines in the child's memory and reads them back from this
        // file.
        ZelTest::WriteFile(logPath, log->Lines.join(u'\n').toUtf8() + '\n');
    });
    ASSERT_TRUE(child.Exited);
    EXPECT_EQ(child.ExitCode, 0);
    const QStringList lines = QString::fromUtf8(ZelTest::ReadFile(path)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
    // The address is not known beforehand, so the pattern fixes just its form of 16 capital hex
    // digits.
    EXPECT_TRUE(QRegularExpression(u"^Exception \\(anonymous namespace\\)::EDemoError at [0-9A-F]{16}: Cannot open the blob$"_s)
                    .match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(u"^Exception int at [0-9A-F]{16}: Unknown exception$"_s).match(lines[1]).hasMatch())
        << lines[1].toStdString();
    // The same lines reach the log.
    EXPECT_EQ(QString::fromUtf8(ZelTest::ReadFile(logPath)).split(u'\n', Qt::SkipEmptyParts), lines);
}

TEST(MessagePump, ProcessMessageQueueHandlesOneMessageOfTheWindowAtATime)
{
    std::vector<quint32> received;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) { received.push_back(m.Msg); });
    for (quint32 i = 0; i < 3; ++i)
        PostMessage(window, WM_USER + i);
    for (size_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // True means that a message was delivered; the call after the third finds none and answers
        // false.
        EXPECT_TRUE(ProcessMessageQueue(window));
        EXPECT_EQ(received.size(), i);
    }
    EXPECT_FALSE(ProcessMessageQueue(window));
    EXPECT_EQ(received, (std::vector<quint32>{WM_USER, WM_USER + 1, WM_USER + 2}));
    // The wake-ups left in the event queue find nothing more to deliver.
    ProcessMessages();
    EXPECT_EQ(received.size(), 3u);
    DeallocateThreadHWnd(window);
}

TEST(MessagePump, ProcessMessagesDeliversEverythingPendingAndReturns)
{
    std::vector<quint32> received;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) { received.push_back(m.Msg); });
    int timerCalls = 0;
    QTimer::singleShot(0, [&] { ++timerCalls; });
    // Runs as a queued event during ProcessMessages and posts from there, so WM_USER + 9 arrives
    // after WM_USER but within the same call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { PostMessage(window, WM_USER + 9); },
                              Qt::QueuedConnection);
    PostMessage(window, WM_USER);
    ProcessMessages();
    // Including what was posted while it ran.
    EXPECT_EQ(received, (std::vector<quint32>{WM_USER, WM_USER + 9}));
    EXPECT_EQ(timerCalls, 1);
    EXPECT_FALSE(ProcessMessageQueue());
    DeallocateThreadHWnd(window);
}

TEST(MessagePump, AQuitMessageTerminatesTheApplicationInsteadOfBeingDispatched)
{
    std::vector<quint32> received;
    const HWND window = AllocateThreadHWnd([&](TMessage& m) { received.push_back(m.Msg); });
    bool pumped = false;
    // Runs once exec has started the event loop, since the quit message is to end a running loop.
    QTimer::singleShot(0, [&] {
        PostMessage(window, WM_USER);
        PostMessage(window, WM_QUIT);
        ProcessMessages(window);
        // Shows that ProcessMessages returns to its caller after the quit message and does not
        // leave the callback half done.
        pumped = true;
    });
    // Only a broken build gets here: ends the loop with another code.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(3); });
    EXPECT_FALSE(ApplicationTerminated());
    // The quit message ends the loop with 0, while the timer above would end it with 3.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(pumped);
    EXPECT_TRUE(ApplicationTerminated());
    // The ordinary message posted first is still delivered; the quit message never reaches the
    // window's procedure.
    EXPECT_EQ(received, (std::vector<quint32>{WM_USER}));
    DeallocateThreadHWnd(window);
}
