/*
 * Checks how old diagnostics are cleaned up: which file names count as run logs, how many are
 * kept, how an oversized log is trimmed, what clearing the folder deletes and how the folder is
 * summed up. The fixture gives each test a temporary folder, which the tests fill with generated
 * logs beside files that do not belong to the diagnostics. Those other files are there to be left
 * alone, because the folder may hold anything. Age is judged by the date in the name, not by file
 * times.
 */
#include "Zel.System.DiagnosticsPurge.h"

#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// A run log is trimmed once it is larger than this.
constexpr qint64 kMiB = 1048576;
// What a trim keeps at most, counted from the end of the log: 256 KiB, before the header is added.
constexpr qint64 kTail = 262144;

class DiagnosticsFolderTest : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FTemp.filePath(name); }
    QStringList Files() const
    {
        // Hidden files are listed too, so their loss would be noticed. Folders are left out and
        // have to be checked separately.
        return QDir(FTemp.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A log of exactly size bytes made of numbered CR LF lines.
    static QByteArray LogOfSize(qint64 size)
    {
        QByteArray data;
        data.reserve(size);
        for (int i = 0; data.size() < size; ++i)
            data += "2026-12-14 08:34:06.123  line " + QByteArray::number(i) + " of the run\r\n";
        // May cut the last line in the middle, so a generated log need not end with a line end.
        data.truncate(size);
        return data;
    }

    QTemporaryDir FTemp;
};

QString RunLog(int day)
{
    // The day is padded to two digits, so sorting by name is sorting by date: 03 comes before 12,
    // while a bare 3 would come after it.
    return u"2026-11-%1_083406_p4711.log"_s.arg(day, 2, 10, QChar(u'0'));
}

} // namespace

TEST(DiagnosticsPurge, RunLogNameTest)
{
    // The check looks at the shape of a name and does not parse the date: a name with no real time
    // stamp passes once it has 22 characters, while one character less fails. A leading 0 in the
    // year or a missing "_p" rejects it, and the case of the extension does not matter.
    const struct { QString name; bool runLog; } cases[] = {
        {u"2026-12-14_083406_p4711.log"_s, true},
        {u"2026-12-14_083406_p4711.LOG"_s, true},
        {u"9026-12-14_083406_p1.log"_s, true},
        {u"notes.log"_s, false},
        {u"backup_2026.log"_s, false},
        {u"0000-01-01_000000_p1.log"_s, false},
        {u"2026-12-14_083406_4711.log"_s, false},
        {u"2026-12-14_083406_p4711.txt"_s, false},
        {u"2026-12-14_083406_p4711.bugreport.txt"_s, false},
        {u"2026_p1_short_xxx.log"_s, false},    // 21 characters
        {u"2026_p1_short_xxxx.log"_s, true},    // 22 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsRunLogName(c.name), c.runLog);
    }
}

TEST_F(DiagnosticsFolderTest, PurgeKeepsTheTenNewestRunLogsWithTheirCrashReports)
{
    // Written newest first, so the order of creation cannot stand in for the names.
    for (int day = 12; day >= 1; --day) {
        ZelTest::WriteFile(Path(RunLog(day)), "log\r\n");
        ZelTest::WriteFile(Path(RunLog(day).replace(u".log"_s, u".bugreport.txt"_s)), "report");
    }
    ZelTest::WriteFile(Path(u"notes.log"_s), "keep");
    ZelTest::WriteFile(Path(u"backup_2026.log"_s), "keep");
    QDir().mkpath(Path(u"2026-01-01_000000_p1.log"_s));   // a folder is never counted
    // The current log does not exist in the folder. Of the twelve logs there, days 3 to 12 are the
    // ten that stay, and the reports of days 1 and 2 go with their logs.
    PurgeDiagnostics(FTemp.path() + u'/', Path(u"2026-12-15_000000_p9.log"_s));
    const QStringList files = Files();
    EXPECT_FALSE(files.contains(RunLog(1)));
    EXPECT_FALSE(files.contains(RunLog(2)));
    EXPECT_FALSE(files.contains(u"2026-11-01_083406_p4711.bugreport.txt"_s));
    EXPECT_FALSE(files.contains(u"2026-11-02_083406_p4711.bugreport.txt"_s));
    for (int day = 3; day <= 12; ++day) {
        SCOPED_TRACE(day);
        EXPECT_TRUE(files.contains(RunLog(day)));
        EXPECT_TRUE(files.contains(RunLog(day).replace(u".log"_s, u".bugreport.txt"_s)));
    }
    EXPECT_TRUE(files.contains(u"notes.log"_s));
    EXPECT_TRUE(files.contains(u"backup_2026.log"_s));
    // Ten logs, their ten reports and the two files with other names.
    EXPECT_EQ(files.size(), 22);
    EXPECT_TRUE(QFileInfo(Path(u"2026-01-01_000000_p1.log"_s)).isDir());
}

TEST_F(DiagnosticsFolderTest, PurgeTrimsOtherRunLogsButNeverTheCurrentOne)
{
    // Just over the limit, so a file that keeps this size was spared by its name or its role, not
    // by its length.
    const QByteArray big = LogOfSize(kMiB + 4096);
    ZelTest::WriteFile(Path(RunLog(1)), big);
    ZelTest::WriteFile(Path(RunLog(2)), big);
    ZelTest::WriteFile(Path(u"notes.log"_s), big);
    ZelTest::WriteFile(Path(RunLog(1).replace(u".log"_s, u".bugreport.txt"_s)), big);
    PurgeDiagnostics(FTemp.path(), Path(RunLog(2)));
    // The 100 bytes leave room for the header line put in front of the kept part.
    EXPECT_LE(QFileInfo(Path(RunLog(1))).size(), kTail + 100);
    EXPECT_EQ(QFileInfo(Path(RunLog(2))).size(), big.size());
    EXPECT_EQ(QFileInfo(Path(u"notes.log"_s)).size(), big.size());
    EXPECT_EQ(QFileInfo(Path(RunLog(1).replace(u".log"_s, u".bugreport.txt"_s))).size(), big.size());
}

TEST_F(DiagnosticsFolderTest, TrimKeepsWholeLinesOfTheLastQuarterMebibyte)
{
    // The number captured is the size before trimming, which is compared with the original log
    // below.
    const QRegularExpression header(
        u"^=== earlier entries removed on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: the log had reached (\\d+) bytes ===\r\n\r\n"_s);
    const struct { const char* name; QByteArray log; bool trimmed; } cases[] = {
        {"exactly 1 MiB", LogOfSize(kMiB), false},
        {"1 MiB and one byte", LogOfSize(kMiB + 1), true},
        {"much larger", LogOfSize(3 * kMiB + 17), true},
        {"one long line", QByteArray(kMiB + 10, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(RunLog(1));
        ZelTest::WriteFile(path, c.log);
        TrimRunLog(path);
        const QByteArray after = ZelTest::ReadFile(path);
        // The trimmed copy is built beside the log under this name and must not be left behind.
        EXPECT_FALSE(QFileInfo::exists(path + u".trim"_s));
        if (!c.trimmed) {
            EXPECT_EQ(after, c.log);
            continue;
        }
        const auto match = header.match(QString::fromLatin1(after.left(200)));
        ASSERT_TRUE(match.hasMatch()) << after.left(200).toStdString();
        EXPECT_EQ(match.captured(1).toLongLong(), c.log.size());
        // Builds the expected result on its own: the last 262144 bytes, less everything up to and
        // including the first line feed, as the cut usually falls inside a line. A log without
        // line feeds keeps all 262144 bytes, since dropping the broken line would leave nothing.
        QByteArray tail = c.log.right(kTail);
        if (const qsizetype lf = tail.indexOf('\n'); lf >= 0)
            tail = tail.mid(lf + 1);
        EXPECT_EQ(after.mid(match.capturedLength()), tail);
        if (c.log.contains('\n')) {
            EXPECT_TRUE(tail.startsWith("2026-12-14 "));   // a whole line comes first
            EXPECT_LT(tail.size(), kTail);
        }
    }
}

TEST_F(DiagnosticsFolderTest, FailedTrimLeavesTheLogWhole)
{
    const QString path = Path(RunLog(1));
    const QByteArray log = LogOfSize(kMiB + 100);
    ZelTest::WriteFile(path, log);
    // A folder in the place of the trimmed copy makes writing it fail.
    ASSERT_TRUE(QDir().mkpath(path + u".trim"_s));
    // The log may be replaced only once the copy is complete; cutting it in place would lose
    // entries when the writing fails.
    TrimRunLog(path);
    EXPECT_EQ(ZelTest::ReadFile(path), log);
}

TEST_F(DiagnosticsFolderTest, ClearDeletesOnlyWhatTheDiagnosticsWroteButTheKeptLog)
{
    // The folder may be any folder the user named: only our own files go.
    const QString report = RunLog(1).chopped(4) + u".bugreport.txt"_s;
    // A copy left over from an interrupted trim carries a run log's name plus ".trim" and counts
    // as the diagnostics' own.
    const QString leftover = RunLog(3) + u".trim"_s;
    const QStringList ours = {RunLog(1), RunLog(2), RunLog(3), report, leftover};
    // A report belongs to the diagnostics only if a run log's name stands before its suffix, so
    // "notes.bugreport.txt" is foreign. The list is written in sorted order because it is later
    // compared directly with the sorted folder listing.
    const QStringList foreign = {u".hidden"_s, u"notes.bugreport.txt"_s, u"notes.txt"_s, u"work.log"_s};
    for (const QString& name : ours + foreign)
        ZelTest::WriteFile(Path(name), "x");
    QDir().mkpath(Path(u"sub"_s));
    ClearDiagnosticsFolder(FTemp.path(), Path(RunLog(2)));
    QStringList expected = foreign + QStringList{RunLog(2)};
    expected.sort();
    EXPECT_EQ(Files(), expected);
    EXPECT_TRUE(QFileInfo(Path(u"sub"_s)).isDir());
    // With no log to keep, the one spared by the first call goes too.
    ClearDiagnosticsFolder(FTemp.path(), QString());
    EXPECT_EQ(Files(), foreign);
    // the summary counts the same files: what is left is nothing of ours
    EXPECT_EQ(DiagnosticsFolderSummary(FTemp.path()), u"Nothing yet"_s);
}

TEST_F(DiagnosticsFolderTest, SummaryGivesSizeAndCount)
{
    // Fixes the decimal separator to a point, whatever the machine's regional settings are.
    QLocale::setDefault(QLocale::c());
    // Units change at powers of 1024: 1023 bytes are still given as bytes, and 1000 + 536 = 1536
    // bytes are 1.5 KB. Empty files count as files, so three of them give "0 bytes in 3 files" and
    // not "Nothing yet".
    const struct { const char* name; QList<qint64> sizes; QString summary; } cases[] = {
        {"empty", {}, u"Nothing yet"_s},
        {"one small file", {512}, u"512 bytes in 1 file"_s},
        {"just under a KiB", {1000, 23}, u"1023 bytes in 2 files"_s},
        {"one KiB", {1024}, u"1.0 KB in 1 file"_s},
        {"one and a half KiB", {1000, 536}, u"1.5 KB in 2 files"_s},
        {"empty files count", {0, 0, 0}, u"0 bytes in 3 files"_s},
        {"one MiB", {kMiB}, u"1.0 MB in 1 file"_s},
        {"2.5 MiB", {kMiB, kMiB, kMiB / 2}, u"2.5 MB in 3 files"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Files are numbered from day 1 so that they get run log names; under other names the
        // summary would skip them.
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            ZelTest::WriteFile(folder.filePath(RunLog(int(i) + 1)), QByteArray(c.sizes[i], 'x'));
        ZelTest::WriteFile(folder.filePath(u"unrelated.txt"_s), QByteArray(5000, 'x'));   // not counted
        EXPECT_EQ(DiagnosticsFolderSummary(folder.path()), c.summary);
    }
    EXPECT_EQ(DiagnosticsFolderSummary(Path(u"missing"_s)), u"Nothing yet"_s);
}

TEST_F(DiagnosticsFolderTest, SummaryUsesTheRegionalDecimalSeparatorWithoutGrouping)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZelTest::WriteFile(Path(RunLog(1)), QByteArray(1000, 'x'));
    // A crash report adds to both size and count: 1000 + 536 bytes in two files.
    ZelTest::WriteFile(Path(RunLog(1).chopped(4) + u".bugreport.txt"_s), QByteArray(536, 'x'));
    EXPECT_EQ(DiagnosticsFolderSummary(FTemp.path()), u"1,5 KB in 2 files"_s);
    // The default locale applies to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
}
