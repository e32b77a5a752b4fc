/*
 * Runs a helper program from the test's own folder through the console capture functions and
 * checks what comes back. Most checks use the whole-text call, while Capture collects the raw
 * chunks so that their sizes can be checked as well. The abort test drives the chunk callback and
 * the abort callback together: the first sets a flag once the helper's line is complete, the
 * second reports it.
 */
#include "Zel.System.ConsoleTools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Built into the same folder as the test program.
QString HelperPath()
{
    return QCoreApplication::applicationDirPath() + u"/ZelConsoleHelper"_s;
}

struct TCaptured
{
    QByteArray Bytes;
    QList<qint64> ChunkSizes;
};

TCaptured Capture(const QStringList& arguments, const TConsoleAbort& abort = {})
{
    TCaptured result;
    CaptureConsoleOutput(
        HelperPath(), arguments,
        [&result](const QByteArray& chunk) {
            result.Bytes.append(chunk);
            result.ChunkSizes.append(chunk.size());
        },
        abort);
    return result;
}

// The pid a waiting helper announced in "started PID\n".
qint64 AnnouncedPid(const QString& text)
{
    // Trimming drops the line end before the split, so "started 4711\n" gives two words and 4711.
    // Text of another shape gives 0, which the caller rejects before it probes the process.
    const QStringList words = text.trimmed().split(u' ');
    return words.size() == 2 && words[0] == u"started"_s ? words[1].toLongLong() : 0;
}

bool ProcessGone(qint64 pid)
{
    // Signal 0 delivers nothing and just asks whether the pid exists. The pid > 0 test comes first
    // because kill treats 0 and negative values as process groups. A child that ended but was not
    // waited for still exists here, so ESRCH also shows that it was reaped.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(ConsoleTools, ReturnsWhatTheProgramWroteOnEitherStream)
{
    struct Case
    {
        QStringList Arguments;
        QString Expected;
    };
    const Case cases[] = {
        {{u"out"_s, u"plain text\n"_s}, u"plain text\n"_s},
        {{u"err"_s, u"only on standard error"_s}, u"only on standard error"_s},
        {{u"order"_s}, u"abc"_s},   // both streams on one pipe, in order of arrival
        {{u"out"_s, u"Grüße 🌍"_s}, u"Grüße 🌍"_s},
        {{}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetConsoleOutput(HelperPath(), c.Arguments), c.Expected) << c.Arguments.join(u' ').toStdString();
}

TEST(ConsoleTools, ArgumentsReachTheProgramUnparsed)
{
    // A shell or a joined command line would split, unquote or expand these.
    const QString tricky = u"a \"quoted\" $HOME `x` ; b"_s;
    EXPECT_EQ(GetConsoleOutput(HelperPath(), {u"out"_s, tricky}), tricky);
}

TEST(ConsoleTools, AMissingProgramGivesNothingAndRaisesNothing)
{
    // Stays 0 only if the callback is not called at all, not even with an empty chunk.
    int chunks = 0;
    EXPECT_NO_THROW(CaptureConsoleOutput(u"/nonexistent/folder/no-such-program"_s, {u"x"_s},
                                         [&chunks](const QByteArray&) { ++chunks; }));
    EXPECT_EQ(chunks, 0);
    EXPECT_TRUE(GetConsoleOutput(u"no-such-program-on-the-path-at-all"_s, {}).isEmpty());
}

TEST(ConsoleTools, LargeOutputComesInBoundedChunksAndDecodesWhole)
{
    // 3-byte characters: a chunk boundary at 100,000 bytes splits one.
    const int count = 150001;
    // The helper is expected to write 150001 * 3 = 450003 bytes. With at most 100,000 bytes to a
    // chunk that takes at least five chunks. As 100,000 is 33,333 * 3 + 1, a full first chunk ends
    // one byte into a character, so decoding chunk by chunk would damage the text.
    const TCaptured captured = Capture({u"big"_s, QString::number(count)});
    ASSERT_EQ(captured.Bytes.size(), qint64(count) * 3);
    EXPECT_GE(captured.ChunkSizes.size(), 5);
    for (qint64 size : captured.ChunkSizes)
        EXPECT_LE(size, kConsoleChunkSize);
    EXPECT_TRUE(captured.ChunkSizes.contains(kConsoleChunkSize));
    EXPECT_EQ(GetConsoleOutput(HelperPath(), {u"big"_s, QString::number(count)}), QString(count, QChar(0x20AC)));
}

TEST(ConsoleTools, AbortStopsTheProgramAndKeepsWhatCame)
{
    struct Case
    {
        QString Mode;
        qint64 MaxMs;   // the stubborn one outlives SIGTERM and needs SIGKILL
    };
    for (const Case& c : {Case{u"sleep"_s, 2000}, Case{u"stubborn"_s, 5000}}) {
        SCOPED_TRACE(c.Mode.toStdString());
        QByteArray seen;
        std::atomic<bool> stop = false;
        QElapsedTimer clock;
        clock.start();
        CaptureConsoleOutput(
            HelperPath(), {c.Mode},
            [&](const QByteArray& chunk) {
                seen.append(chunk);
                // Waits for the line end, because a chunk may hold just part of the line and an
                // early stop could cut the pid short.
                if (seen.endsWith('\n'))
                    stop = true;
            },
            [&stop] { return stop.load(); });
        const qint64 pid = AnnouncedPid(QString::fromUtf8(seen));
        ASSERT_GT(pid, 0) << seen.toStdString();
        // Probed right after the call returns, so the capture must have ended and reaped the
        // helper by then.
        EXPECT_TRUE(ProcessGone(pid));
        EXPECT_LT(clock.elapsed(), c.MaxMs);
    }
}
