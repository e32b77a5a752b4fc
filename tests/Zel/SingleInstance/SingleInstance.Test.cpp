/*
 * Tests the single-instance hand-over at three levels: the byte block that carries the arguments,
 * the socket folder and peer checks, and the whole exchange between processes. Whole exchanges run
 * the helper program as a QProcess and follow it through the lines it prints; tests that need the
 * log, the events or raw bytes make a TOneInstance in this process and send to it from a thread or
 * child. An instance in this process handles connections only while PumpUntil runs its event loop,
 * so each sender is either finished before pumping or runs beside it. Helpers meet through a
 * socket named after the program's file name in SingleInstanceFolder().
 */
#include "SingleInstance.h"

#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalSocket>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ZelTest::PumpUntil;

namespace {

const QString helperPath = QString::fromUtf8(ZEL_SINGLE_INSTANCE_HELPER);

// The hand-over count travels in the environment, not in the arguments, because the arguments are
// what the tests compare. The caller owns the process; destroying the QProcess kills a helper that
// still runs, so a test that returns early leaves none behind.
std::unique_ptr<QProcess> StartHelper(const QString& program, const QStringList& arguments, int handOvers = 1)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"ZEL_HELPER_HANDOVERS"_s, QString::number(handOvers));
    // Copies outside the build folder find the libraries there.
    env.insert(u"LD_LIBRARY_PATH"_s, QFileInfo(helperPath).absolutePath());
    process->setProcessEnvironment(env);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    EXPECT_TRUE(process->waitForStarted(10000)) << program.toStdString();
    return process;
}

// The next line the process prints; empty when none came within 20 s.
QString ReadLine(QProcess& process)
{
    // The limit must stay above the ten seconds a helper waits for a first instance that does not
    // answer, or the test for that case would give up before "first" is printed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Buffered lines are looked for before the process state, so a line printed just before the
    // helper ended is still returned.
    while (!process.canReadLine()) {
        if (std::chrono::steady_clock::now() >= deadline || process.state() == QProcess::NotRunning) {
            if (!process.canReadLine())
                return {};
        }
        process.waitForReadyRead(100);
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Turns a helper line back into arguments. A line of another kind becomes a one-element marker
// list, so a missing line cannot pass for a hand-over without arguments: "received []" gives an
// empty list, while an empty line gives "<no hand-over: >".
QStringList Received(const QString& line)
{
    if (!line.startsWith(u"received "_s))
        return {u"<no hand-over: "_s + line + u'>'};
    QStringList result;
    // The prefix "received " is 9 characters long, so the JSON array starts at index 9.
    for (const auto& v : QJsonDocument::fromJson(line.mid(9).toUtf8()).array())
        result << v.toString();
    return result;
}

// A second instance that handed over ends at once with code 0 and prints nothing.
void ExpectHandedOver(QProcess& second)
{
    // The assertion leaves only this function, not the test that called it. It comes first because
    // the exit status and code mean something only once the process has ended.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
}

// Gives the path at which helpers of that file name meet, so a test can put its own socket there
// before any helper starts. BindSocket relies on the folder existing once SingleInstanceFolder()
// has returned.
QString HelperSocketPath(const QString& fileName = QFileInfo(helperPath).fileName())
{
    return SingleInstanceFolder() + u'/' + fileName;
}

// A socket file that nobody serves, as a first instance that died leaves it;
// with listen, one whose owner never answers.
int BindSocket(const QString& path, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The address was zeroed, so the copied path ends in 0 as long as it is shorter than sun_path;
    // callers must keep to that length.
    std::memcpy(address.sun_path, name.constData(), name.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path.toStdString();
    if (listening) {
        // With a backlog the system completes connections by itself, so a peer can connect and
        // write although nobody calls accept.
        EXPECT_EQ(::listen(fd, 8), 0);
    }
    return fd;
}

// Collects log messages for the tests to poll. Both methods take the lock, and Lines returns a
// copy, so a message logged from another thread cannot disturb a list that is being read.
class TCapturedLog : public ILogger
{
public:
    void Log(const QString& msg, const QString&) override
    {
        std::scoped_lock l(FLock);
        FLines << msg;
    }
    void CheckStartupTime(std::chrono::milliseconds) override {}

    QStringList Lines()
    {
        std::scoped_lock l(FLock);
        return FLines;
    }

private:
    std::mutex FLock;
    QStringList FLines;
};

// Records each hand-over event. It is registered by address, so the tests declare it before their
// TOneInstance: locals are destroyed in reverse order, and the recorder outlives the instance that
// calls it.
struct TInstanceStarted
{
    QList<QStringList> Calls;
    void Started(QObject*, const QStringList& params) { Calls << params; }
};

// Sends raw bytes as a second instance would; answers what came back.
QByteArray SendRaw(const QString& path, const QByteArray& bytes, bool waitForAnswer)
{
    QByteArray answer;
    // The join makes the call block until the bytes are sent. The calling thread handles no events
    // meanwhile, so a caller whose own thread serves the socket must pass waitForAnswer as false
    // or call this from another thread. A failed connection and a missing answer both give an
    // empty array.
    std::thread([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(5000))
            return;
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
        if (waitForAnswer && socket.waitForReadyRead(5000))
            answer = socket.readAll();
        socket.disconnectFromServer();
    }).join();
    return answer;
}

} // namespace

TEST(SingleInstance, TheBlockCarriesTenArgumentsOfAtMost300Units)
{
    const QString long350 = QString(350, u'x');
    // The different last character shows whether the 300th unit survives; a cut at 299 would lose
    // the "z".
    const QString exactly300 = QString(299, u'y') + u'z';
    const struct { const char* name; QStringList in, out; } cases[] = {
        {"none", {}, {}},
        {"plain", {u"/data/a.db"_s, u"-ns"_s}, {u"/data/a.db"_s, u"-ns"_s}},
        {"cut", {long350, exactly300}, {long350.left(300), exactly300}},
        {"twelve", {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s},
         {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s}},
        {"empty and unicode", {QString(), u"Größe €.db"_s}, {QString(), u"Größe €.db"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray block = EncodeHandOverBlock(c.in, 4242);
        // The size does not depend on the arguments: 12 bytes in front, then ten slots of 602
        // bytes, which is 300 units of 2 bytes and an ending 0 unit. 12 + 10 * 602 = 6032.
        EXPECT_EQ(block.size(), 6032);
        // The old entry shows that decoding replaces the list rather than appending to it.
        QStringList out{u"stale"_s};
        ASSERT_TRUE(DecodeHandOverBlock(block, out));
        EXPECT_EQ(out, c.out);
    }
}

TEST(SingleInstance, MalformedBlocksAreRefusedAndSlotsAreNeverReadPastTheirUnits)
{
    const QByteArray good = EncodeHandOverBlock({u"a"_s}, 1);
    auto withCount = [&](qint32 count) {
        QByteArray b = good;
        // The argument count is a little-endian 32-bit number at offset 8. Changing it alone
        // leaves the size right, so a refusal must come from the range check: 0 to 10 is allowed,
        // 11 and -1 are not.
        qToLittleEndian<qint32>(count, b.data() + 8);
        return b;
    };
    const struct { const char* name; QByteArray block; } bad[] = {
        {"empty", QByteArray()}, {"short", good.left(6031)}, {"long", good + 'x'},
        {"eleven", withCount(11)}, {"negative", withCount(-1)},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QStringList out{u"kept"_s};
        EXPECT_FALSE(DecodeHandOverBlock(c.block, out));
        // A refused block must leave the caller's list as it was.
        EXPECT_EQ(out, QStringList{u"kept"_s});
    }
    // Every unit of every slot set, ending 0 missing: each reads 300 units
    // of its own slot, never the neighbour's.
    QByteArray full = withCount(10);
    // Fills each slot with its own letter, including the place of the ending 0. Offset 12 gives
    // (12 - 12) / 602 = 0 and "A"; offset 614, the start of the second slot, gives 1 and "B".
    // Reading past 300 units would show up as a longer string or a foreign letter.
    for (int i = 12; i < full.size(); i += 2)
        qToLittleEndian<quint16>(static_cast<quint16>(u'A' + (i - 12) / 602), full.data() + i);
    QStringList out;
    ASSERT_TRUE(DecodeHandOverBlock(full, out));
    ASSERT_EQ(out.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], QString(300, QChar(u'A' + i))) << i;
}

TEST(SingleInstance, ASecondProcessHandsItsArgumentsToTheFirstAndEnds)
{
    auto first = StartHelper(helperPath, {}, 2);
    ASSERT_EQ(ReadLine(*first), u"first"_s);

    const QString long350 = QString(349, u'p') + u'q';
    // Two arguments plus "3" to "12" make twelve, so the last two must be dropped and the first
    // must be cut from 350 to 300 units.
    QStringList arguments{long350, u"/home/u/Größe.db"_s};
    for (int i = 3; i <= 12; ++i)
        arguments << QString::number(i);
    auto second = StartHelper(helperPath, arguments);
    ExpectHandedOver(*second);
    QStringList expected = arguments.mid(0, 10);
    expected[0] = long350.left(300);
    EXPECT_EQ(Received(ReadLine(*first)), expected);

    // A start without arguments is still a hand-over: it must reach the first instance as an empty
    // list and count towards the two it waits for.
    auto third = StartHelper(helperPath, {});
    ExpectHandedOver(*third);
    EXPECT_EQ(Received(ReadLine(*first)), QStringList());
    ASSERT_TRUE(first->waitForFinished(10000));
    // Code 0 means the helper ended because both hand-overs arrived; its 30 s timer would have
    // ended it with 2.
    EXPECT_EQ(first->exitCode(), 0);
}

TEST(SingleInstance, OnlyCopiesWithTheSameFileNameHandOver)
{
    const QString temp = ZelTest::ProcessTempFolder();
    const QString sameName = temp + u"/elsewhere/"_s + QFileInfo(helperPath).fileName();
    const QString otherName = temp + u"/elsewhere/OtherProgram"_s;
    QDir().mkpath(temp + u"/elsewhere"_s);
    ASSERT_TRUE(QFile::copy(helperPath, sameName));
    ASSERT_TRUE(QFile::copy(helperPath, otherName));

    auto first = StartHelper(helperPath, {});
    ASSERT_EQ(ReadLine(*first), u"first"_s);
    auto other = StartHelper(otherName, {u"not for the first"_s});
    EXPECT_EQ(ReadLine(*other), u"first"_s);   // a first instance of its own
    auto copy = StartHelper(sameName, {u"from the copy"_s});
    ExpectHandedOver(*copy);
    EXPECT_EQ(Received(ReadLine(*first)), QStringList{u"from the copy"_s});
    // Nobody hands over to this one, so it would otherwise wait for its own time limit.
    other->kill();
    other->waitForFinished(10000);
}

TEST(SingleInstance, ASocketLeftByADeadFirstInstanceIsReplaced)
{
    const int stale = BindSocket(HelperSocketPath(), false);
    ::close(stale);   // the file stays, nobody listens
    // Checks the premise: without the leftover file the helper would start on an empty folder and
    // prove nothing.
    ASSERT_TRUE(QFileInfo::exists(HelperSocketPath()));
    auto first = StartHelper(helperPath, {});
    ASSERT_EQ(ReadLine(*first), u"first"_s);
    auto second = StartHelper(helperPath, {u"x.db"_s});
    ExpectHandedOver(*second);
    EXPECT_EQ(Received(ReadLine(*first)), QStringList{u"x.db"_s});
}

TEST(SingleInstance, AFirstInstanceThatDoesNotAnswerIsReplacedAfterTenSeconds)
{
    // Accepts connections (the system does) but never reads nor answers.
    const int hung = BindSocket(HelperSocketPath(), true);
    const auto started = std::chrono::steady_clock::now();
    auto taker = StartHelper(helperPath, {u"a.db"_s});
    ASSERT_EQ(ReadLine(*taker), u"first"_s);
    // The bound lies a little under ten seconds to allow for timer tolerance. The clock starts
    // before the process does, so start-up time can only lengthen the measured span.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9900));
    // Later processes hand over to the one that took over.
    auto next = StartHelper(helperPath, {u"b.db"_s});
    ExpectHandedOver(*next);
    // The line read here is the first after "first", so it also shows that the taker did not
    // report its own "a.db" as a hand-over.
    EXPECT_EQ(Received(ReadLine(*taker)), QStringList{u"b.db"_s});
    ::close(hung);
}

TEST(SingleInstance, OnlyOneInstancePerProcess)
{
    TOneInstance one;
    try {
        TOneInstance two;
        FAIL() << "a second one was made";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Drop only one of these components on your form !"_s);
    }
    // The first stays the process's one; after it, another can be made.
    EXPECT_THROW(TOneInstance(), Exception);
}

TEST(SingleInstance, MalformedHandOversAreIgnoredAndLogged)
{
    auto log = std::make_shared<TCapturedLog>();
    TLogging::Activate();
    TLogging::RegisterLogger(log);
    TInstanceStarted started;
    TOneInstance one;
    one.SetShowOnNewInstance(false);
    one.SetOnInstanceStarted(TInstanceStartedEvent::Of<&TInstanceStarted::Started>(&started));
    ASSERT_TRUE(one.Init());
    ASSERT_TRUE(one.IsFirstInstance());

    QByteArray eleven = EncodeHandOverBlock({u"a"_s}, 1);
    qToLittleEndian<qint32>(11, eleven.data() + 8);
    // The two senders reach different checks: 100 bytes followed by a disconnect never fill a
    // block, while the second block has the full 6032 bytes and fails on its count of 11. Both
    // wait in the socket until the event loop runs below.
    SendRaw(one.ServerPath(), QByteArray(100, 'z'), false);
    SendRaw(one.ServerPath(), eleven, false);
    ASSERT_TRUE(PumpUntil([&] { return log->Lines().size() >= 2; }));
    EXPECT_TRUE(log->Lines().contains(u"Single instance: ignored an incomplete hand-over of 100 bytes"_s))
        << log->Lines().join(u'|').toStdString();
    EXPECT_TRUE(log->Lines().contains(u"Single instance: ignored a malformed hand-over of 6032 bytes"_s))
        << log->Lines().join(u'|').toStdString();
    EXPECT_TRUE(started.Calls.isEmpty());

    // The first instance still serves well-formed blocks, and answers them.
    QByteArray answer;
    // The sender needs its own thread because it waits for an answer that this thread can give
    // only while it pumps events.
    std::thread sender([&] {
        QLocalSocket socket;
        socket.connectToServer(one.ServerPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(EncodeHandOverBlock({u"ok.db"_s}, 2));
        socket.waitForBytesWritten(5000);
        if (socket.waitForReadyRead(10000))
            answer = socket.readAll();
    });
    const bool delivered = PumpUntil([&] { return started.Calls.size() == 1; });
    // The condition is never true, so this just runs the event loop for 50 ms; the event may be
    // seen before the answer byte has left.
    PumpUntil([&] { return false; }, std::chrono::milliseconds(50));
    sender.join();
    // Asserted only after the join, since leaving the test with a joinable std::thread would
    // terminate the program.
    ASSERT_TRUE(delivered);
    EXPECT_EQ(started.Calls[0], QStringList{u"ok.db"_s});
    EXPECT_EQ(answer, QByteArray(1, '\x06'));
    TLogging::UnregisterLogger(log);
}

TEST(SingleInstance, AHandOverFromAnotherUserIsIgnoredAndLogged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    auto log = std::make_shared<TCapturedLog>();
    TLogging::Activate();
    TLogging::RegisterLogger(log);
    TInstanceStarted started;
    TOneInstance one;
    one.SetShowOnNewInstance(false);
    one.SetOnInstanceStarted(TInstanceStartedEvent::Of<&TInstanceStarted::Started>(&started));
    ASSERT_TRUE(one.Init());
    // Let the other user reach the socket at all: the folders up to it are
    // this test process's own and closed to others.
    for (QString folder = QFileInfo(one.ServerPath()).absolutePath();
         folder.startsWith(ZelTest::ProcessTempFolder()); folder = QFileInfo(folder).absolutePath())
        ::chmod(QFile::encodeName(folder).constData(), 0711);
    ::chmod(QFile::encodeName(one.ServerPath()).constData(), 0777);
    // The block is well formed on purpose, so only the sender's user can be the reason for
    // ignoring it.
    const QByteArray block = EncodeHandOverBlock({u"foreign.db"_s}, 3);
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        // The group has to change first: once the process has given up root, setgid would no
        // longer be permitted. The exit codes 3, 4 and 5 tell which step failed in the child.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(one.ServerPath());
        std::memcpy(address.sun_path, name.constData(), name.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(4);
        if (::write(fd, block.constData(), block.size()) != block.size())
            _exit(5);
        _exit(0);   // the connection keeps the credentials it was made with
    });
    ASSERT_TRUE(child.Exited);
    ASSERT_EQ(child.ExitCode, 0);
    ASSERT_TRUE(PumpUntil([&] { return !log->Lines().isEmpty(); }));
    // Comparing the whole list shows that the refusal logs exactly one line, with no further
    // message about an incomplete or malformed block.
    EXPECT_EQ(log->Lines(), QStringList{u"Single instance: ignored a hand-over from user 65534"_s});
    EXPECT_TRUE(started.Calls.isEmpty());
    TLogging::UnregisterLogger(log);
}

TEST(SingleInstance, PeerCredentialsNameTheConnectingUser)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Both ends of the pair were made by this process, so the peer of fds[0] has our own user id
    // and no other.
    EXPECT_TRUE(PeerHasUser(fds[0], geteuid()));
    EXPECT_FALSE(PeerHasUser(fds[0], geteuid() + 1));
    ::close(fds[0]);
    ::close(fds[1]);
    // An invalid descriptor counts as "not that user", so a failed credentials lookup refuses the
    // peer.
    EXPECT_FALSE(PeerHasUser(-1, geteuid()));
}

TEST(SingleInstance, TheSocketFolderIsOursAlone)
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder = SingleInstanceFolder();
    EXPECT_EQ(folder, runtime + u"/zel-instances"_s);
    struct stat st{};
    // lstat looks at the entry itself, so a link in place of the folder would not pass with its
    // target's mode.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened up to others, it is no longer used.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(SingleInstanceFolder(), QString());
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    // A link in its place is not followed.
    const QString linked = ZelTest::ProcessTempFolder() + u"/linked-runtime"_s;
    QDir().mkpath(linked);
    QDir().mkpath(ZelTest::ProcessTempFolder() + u"/target"_s);
    ::chmod(QFile::encodeName(ZelTest::ProcessTempFolder() + u"/target"_s).constData(), 0700);
    // The target has mode 0700 and belongs to us, so it would be accepted as a folder; only the
    // link can cause the refusal.
    ASSERT_TRUE(QFile::link(ZelTest::ProcessTempFolder() + u"/target"_s, linked + u"/zel-instances"_s));
    ZelTest::SetEnv("XDG_RUNTIME_DIR", linked);
    EXPECT_EQ(SingleInstanceFolder(), QString());

    // Without a runtime folder, one of our own in the temporary folder.
    ZelTest::UnsetEnv("XDG_RUNTIME_DIR");
    // The fallback name carries the user id because the temporary folder is usually shared, and
    // users must not collide on one name.
    const QString fallback = SingleInstanceFolder();
    EXPECT_EQ(fallback, QDir::tempPath() + u"/zel-instances-"_s + QString::number(geteuid()));
    ZelTest::SetEnv("XDG_RUNTIME_DIR", runtime);
}

TEST(SingleInstance, BringsTheApplicationToTheFrontOnlyWhenAsked)
{
    for (const bool show : {true, false}) {
        SCOPED_TRACE(show);
        QStringList order;
        SetBringApplicationToFrontHook([&] { order << u"front"_s; });
        struct TRecorder
        {
            QStringList* Order;
            void Started(QObject*, const QStringList& params) { *Order << params; }
        } recorder{&order};
        {
            // The inner block ends this instance before the next round makes another, because two
            // living ones in a process are refused.
            TOneInstance one;
            one.SetShowOnNewInstance(show);
            one.SetOnInstanceStarted(TInstanceStartedEvent::Of<&TRecorder::Started>(&recorder));
            ASSERT_TRUE(one.Init());
            QByteArray answer;
            std::thread sender([&] { answer = SendRaw(one.ServerPath(), EncodeHandOverBlock({u"a.db"_s}, 5), true); });
            const bool delivered = PumpUntil([&] { return order.contains(u"a.db"_s); });
            PumpUntil([&] { return false; }, std::chrono::milliseconds(50));   // lets the answer go out
            sender.join();
            ASSERT_TRUE(delivered);
            EXPECT_EQ(answer, QByteArray(1, '\x06'));
        }
        // The hook and the event write to the same list, so the comparison also checks the order:
        // the application comes to the front before the event is raised.
        EXPECT_EQ(order, show ? QStringList({u"front"_s, u"a.db"_s}) : QStringList{u"a.db"_s});
        // The hook refers to this round's list and must be removed before that list is destroyed.
        SetBringApplicationToFrontHook({});
    }
}

TEST(SingleInstance, WithoutHaltTheSecondAsksTheApplicationToTerminate)
{
    // A first instance under this test program's own file name.
    const QString sameName = ZelTest::ProcessTempFolder() + u"/other/"_s
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QDir().mkpath(QFileInfo(sameName).absolutePath());
    ASSERT_TRUE(QFile::copy(helperPath, sameName));
    auto first = StartHelper(sameName, {});
    ASSERT_EQ(ReadLine(*first), u"first"_s);

    TOneInstance second;
    second.SetArguments({u"handed.db"_s});
    // No event loop is needed here, since the first instance is another process that answers while
    // Init waits. False alone does not mean a hand-over, because Init also returns it when there
    // is no usable folder; HandedOver() tells the two apart.
    EXPECT_FALSE(second.Init());
    EXPECT_TRUE(second.HandedOver());
    EXPECT_FALSE(second.IsFirstInstance());
    EXPECT_TRUE(ApplicationTerminated());
    EXPECT_EQ(Received(ReadLine(*first)), QStringList{u"handed.db"_s});
}

TEST(SingleInstance, ASocketThatCannotBeMadeStopsTheStart)
{
    // Longer than a local socket name may be.
    const QString runtime = ZelTest::ProcessTempFolder() + u'/' + QString(120, u'r');
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ZelTest::SetEnv("XDG_RUNTIME_DIR", runtime);
    TOneInstance one;
    try {
        one.Init();
        FAIL() << "Init went on";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"Unable to create semaphore (SingleInstance)"_s);
    }
    EXPECT_FALSE(one.IsFirstInstance());
}

TEST(SingleInstance, WithoutASafeFolderThereIsNoHandOver)
{
    const QString runtime = ZelTest::ProcessTempFolder() + u"/shared-runtime"_s;
    QDir().mkpath(runtime + u"/zel-instances"_s);
    ::chmod(QFile::encodeName(runtime + u"/zel-instances"_s).constData(), 0777);
    ZelTest::SetEnv("XDG_RUNTIME_DIR", runtime);
    TOneInstance one;
    // The third outcome of Init: the process is neither first nor has it handed over, and the
    // caller must decide whether to go on alone.
    EXPECT_FALSE(one.Init());
    EXPECT_FALSE(one.IsFirstInstance());
    EXPECT_FALSE(one.HandedOver());
}

TEST(SingleInstance, ProcessesStartedTogetherHandOverOneAfterTheOther)
{
    auto first = StartHelper(helperPath, {}, 4);
    ASSERT_EQ(ReadLine(*first), u"first"_s);
    // All four are started before any is waited for, so their hand-overs can overlap at the first
    // instance.
    std::vector<std::unique_ptr<QProcess>> seconds;
    for (int i = 0; i < 4; ++i)
        seconds.push_back(StartHelper(helperPath, {u"start "_s + QString::number(i)}));
    for (auto& second : seconds)
        ExpectHandedOver(*second);
    QStringList received;
    for (int i = 0; i < 4; ++i)
        received << Received(ReadLine(*first));
    // The order of arrival is not fixed, so the lines are sorted; single-digit numbers keep text
    // order and number order the same.
    received.sort();
    EXPECT_EQ(received, (QStringList{u"start 0"_s, u"start 1"_s, u"start 2"_s, u"start 3"_s}));
}
