/*
 * Tests the logger that appends stamped lines to a run log, from the text of one line up to the
 * file on disk. The fixture points the process-wide diagnostics file at a path in a temporary
 * folder, hands out loggers aimed at the same path and reads the file back as lines. With it the
 * tests cover direct and buffered writing, lines from several threads, the worker thread's
 * lifetime, the start-up report and a folder that cannot be made.
 */
#include "Zel.System.Logging.LogFile.h"

#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kStamp = u"2026-12-14 08:34:06.007"_s;

// Each test gets a temporary folder of its own, but the diagnostics file is shared by the process,
// so the earlier path is kept and put back afterwards.
class FileLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPrevious = DiagnosticsFile();
        // Only named, not created: a test relies on the first logged line making this folder.
        FFolder = FTemp.filePath(u"diag"_s);
        FPath = FFolder + u"/2026-12-14_083406_p4711.log"_s;
        SetDiagnosticsFile(FPath);
    }
    void TearDown() override { SetDiagnosticsFile(FPrevious); }

    std::shared_ptr<TFileLogger> MakeLogger(bool cached = false)
    {
        auto logger = std::make_shared<TFileLogger>(cached);
        logger->SetFolder(FFolder);
        // Must be the name used in SetUp, or Lines() would read a file this logger does not write.
        logger->SetFileName(u"2026-12-14_083406_p4711.log"_s);
        return logger;
    }
    QStringList Lines() const
    {
        QString text = QString::fromUtf8(ZelTest::ReadFile(FPath));
        EXPECT_TRUE(text.isEmpty() || text.endsWith(u"\r\n"_s));
        // Drops the last line's break, which split would turn into an extra empty entry:
        // "a\r\nb\r\n" gives two lines. An empty text stays empty.
        text.chop(2);
        return text.isEmpty() ? QStringList() : text.split(u"\r\n"_s);
    }

    QTemporaryDir FTemp;
    QString FFolder;
    QString FPath;
    QString FPrevious;
};

const QRegularExpression kLine(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "_s);

} // namespace

TEST(FileLoggerLine, CleaningOfMessageAndParameters)
{
    const QDateTime time = QDateTime::fromString(kStamp, u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    ASSERT_TRUE(time.isValid());
    // A run of breaks and the blanks after it become " | ", while blanks before it stay, hence the
    // two in "a  | b". Breaks and blanks at either end vanish. Parameters follow after one more
    // blank, so an empty message leaves three blanks behind the stamp.
    const struct { QString msg, params, line; } cases[] = {
        {u"first line\r\n  second"_s, QString(), kStamp + u"  first line | second"_s},
        {u"   "_s, QString(), kStamp},
        {u"\tleading tab\tinside"_s, QString(), kStamp + u"  leading tab inside"_s},
        {u"two  blanks stay"_s, QString(), kStamp + u"  two  blanks stay"_s},
        {u"\r\n\nhead\n\n\r\ntail\r\n"_s, QString(), kStamp + u"  head | tail"_s},
        {u"a \r\n b"_s, QString(), kStamp + u"  a  | b"_s},
        {u"msg"_s, u"p1\r\n\tp2"_s, kStamp + u"  msg p1 | p2"_s},
        {u"msg  "_s, u"  "_s, kStamp + u"  msg"_s},
        {QString(), u"only params"_s, kStamp + u"   only params"_s},
        {u"bell\a"_s, u"\x01"_s, kStamp + u"  bell"_s},
        {u"größe"_s, u"日本"_s, kStamp + u"  größe 日本"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msg.toStdString() + " / " + c.params.toStdString());
        EXPECT_EQ(BuildLogLine(time, c.msg, c.params), c.line);
    }
}

TEST_F(FileLoggerTest, WritesStampedLinesAndCreatesTheFolder)
{
    auto logger = MakeLogger();
    ASSERT_FALSE(QFileInfo::exists(FFolder));
    const QDateTime before = QDateTime::currentDateTime();
    logger->Log(u"Program started"_s, QString());
    logger->Log(u"open"_s, u"file=a.db"_s);
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(kLine.match(lines[0]).hasMatch()) << lines[0].toStdString();
    // The stamp takes 23 characters: 10 for the date, a blank and 12 for the time.
    EXPECT_EQ(lines[0].mid(23), u"  Program started"_s);
    EXPECT_EQ(lines[1].mid(23), u"  open file=a.db"_s);
    const QDateTime stamp = QDateTime::fromString(lines[0].left(23), u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    EXPECT_GE(before.msecsTo(stamp), -1);
    EXPECT_LE(stamp.msecsTo(QDateTime::currentDateTime()), 5000);
}

TEST_F(FileLoggerTest, DisabledLoggerWritesNothing)
{
    auto logger = MakeLogger();
    EXPECT_TRUE(logger->Enabled());
    logger->SetEnabled(false);
    logger->Log(u"lost"_s, QString());
    EXPECT_FALSE(QFileInfo::exists(FPath));
}

TEST_F(FileLoggerTest, LinesOfManyThreadsStayWhole)
{
    auto logger = MakeLogger();
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                logger->Log(u"thread %1 line %2"_s.arg(t).arg(i), QString(2000, u'x'));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    const QRegularExpression whole(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  thread \\d line \\d+ x{2000}$"_s);
    int lastLine[kThreads] = {-1, -1, -1, -1};
    QString lastStamp;
    for (const QString& line : lines) {
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.left(80).toStdString();
        // Each thread's lines in its own order, and stamps never go back.
        const int t = line.mid(32, 1).toInt();
        // The stamp, two blanks and "thread " fill 32 characters; the thread's digit and " line "
        // bring the number to position 39. This holds only while thread numbers have one digit.
        const int n = line.mid(39, line.indexOf(u' ', 39) - 39).toInt();
        EXPECT_EQ(n, lastLine[t] + 1);
        lastLine[t] = n;
        // Stamps of fixed width with the year first sort as text in time order, and the empty
        // start value precedes them.
        EXPECT_GE(line.left(23), lastStamp);
        lastStamp = line.left(23);
    }
}

TEST_F(FileLoggerTest, BufferedLinesAreWrittenByTheLogThread)
{
    auto logger = MakeLogger(true);
    logger->Log(u"first"_s, QString());
    logger->Log(u"second"_s, u"p"_s);
    // The log thread writes in its own time, so the file is polled until both lines are there.
    ASSERT_TRUE(ZelTest::WaitFor([&] { return Lines().size() == 2; }));
    const QStringList lines = Lines();
    EXPECT_EQ(lines[0].mid(23), u"  first"_s);
    EXPECT_EQ(lines[1].mid(23), u"  second p"_s);
}

namespace {

int ThreadsOfTheProcess()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// A direct logger writes each line itself: it makes no worker, so a process
// that logs only directly stays single-threaded (the allocator's fast path).
TEST_F(FileLoggerTest, OnlyABufferedLoggerMakesAWorker)
{
    const int before = ThreadsOfTheProcess();
    {
        auto direct = MakeLogger(false);
        direct->Log(u"direct"_s, QString());
        EXPECT_EQ(ThreadsOfTheProcess(), before);
        auto buffered = MakeLogger(true);
        EXPECT_EQ(ThreadsOfTheProcess(), before + 1);
    }
    // The loggers are gone with the block, and the worker with them; the count is polled because
    // the thread's entry may vanish a little later.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return ThreadsOfTheProcess() == before; }));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(u"  direct"_s));
}

TEST_F(FileLoggerTest, SlowStartIsReportedOnlyPastTheLimit)
{
    auto logger = MakeLogger();
    logger->CheckStartupTime(std::chrono::hours(1));
    EXPECT_FALSE(QFileInfo::exists(FPath));
    // Taken after the logger was made, so once 3 ms have passed here the 1 ms limit below is
    // surely exceeded.
    const auto created = std::chrono::steady_clock::now();
    ASSERT_TRUE(ZelTest::WaitFor([&] { return std::chrono::steady_clock::now() - created > std::chrono::milliseconds(3); }));
    logger->CheckStartupTime(std::chrono::milliseconds(1));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^\\S+ \\S+  Slow startup detected: 00:00:00\\.\\d{3}$"_s).match(lines[0]).hasMatch())
        << lines[0].toStdString();
}

TEST_F(FileLoggerTest, UnwritableRunLogLosesTheLineSilently)
{
    // A file where the folder should be: neither the folder nor the log can be made.
    ZelTest::WriteFile(FFolder, "in the way");
    auto logger = MakeLogger();
    EXPECT_NO_THROW(logger->Log(u"lost"_s, QString()));
    // The file in the way must keep its content, so the logger may neither replace it nor write
    // into it.
    EXPECT_EQ(ZelTest::ReadFile(FFolder), QByteArray("in the way"));
}
