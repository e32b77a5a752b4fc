// Starts the built program and watches it from outside, through its run log
// and its exit code.
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.Test.BadFiles.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The line the main view model logs about the library it loaded (the
// system's, as a test's settings name none).
QString LibraryLine()
{
    TSQLite3Driver driver;
    driver.SetOwnsKeywordList(false);
    const bool loaded = driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
    return QStringLiteral("SQLite library: ") + (loaded ? driver.GetDescription() : QStringLiteral("<none>"));
}

// The tests share one pattern: adjust FEnvironment or put files under FTemp, start the program,
// wait until its run log holds a certain line, stop it by a signal and then read the log and the
// settings it left. Waiting on log lines instead of fixed delays keeps the steps in order on slow
// machines. FProcess serves one process at a time, so a test with two instances keeps the second
// in a local QProcess.
class ProgramTest : public ::testing::Test
{
protected:
    // Starts from the environment of the test run and points the data, configuration and
    // diagnostics folders into FTemp, so a test neither reads nor changes the user's own files.
    // Start hands FEnvironment to the process, so a test can still insert or remove variables
    // until then.
    void SetUp() override
    {
        FEnvironment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform plugin of Qt needs no display, so the windows can be made on a
        // machine without a desktop.
        FEnvironment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        FEnvironment.insert(u"XDG_DATA_HOME"_s, FTemp.filePath(u"data-home"_s));
        FEnvironment.insert(u"XDG_DATA_DIRS"_s, FTemp.filePath(u"data-dirs"_s));
        FEnvironment.insert(u"XDG_CONFIG_HOME"_s, FTemp.filePath(u"config-home"_s));
        FEnvironment.insert(u"ZEL_DIAG_DIR"_s, DiagFolder());
        // The default level: no requests from outside.
        FEnvironment.remove(u"ZEL_HEAP_PROBE"_s);
        FEnvironment.remove(u"ZEL_QUEUE_GUARD"_s);
        FEnvironment.remove(u"KORVANE_LOG_FIRST_PAINT"_s);
    }
    // A failed ASSERT leaves a test at once, possibly with the program still running. It is killed
    // and waited for here, so that it no longer writes into FTemp when that folder is deleted.
    void TearDown() override
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    // Gives the path only. SetUp passes it to the program, which makes the folder; a test that
    // needs files there before the start writes them itself.
    QString DiagFolder() const { return FTemp.filePath(u"diagnostics"_s); }

    // An ASSERT leaves only the function it stands in, so after a failed start the calling test
    // goes on to its next statement and usually fails there, in the wait for the run log.
    void Start(const QString& program = QStringLiteral(KORVANE_PROGRAM_PATH), const QStringList& arguments = {u"-ns"_s})
    {
        FProcess.setProcessEnvironment(FEnvironment);
        // The program's error output goes straight to that of the test run, where it helps to
        // explain a failure. It can therefore not be read through FProcess; a test that has to
        // check it must start the process without this mode.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(program, arguments);
        ASSERT_TRUE(FProcess.waitForStarted(10000)) << FProcess.errorString().toStdString();
    }

    // Lies below the XDG_DATA_HOME that SetUp sets, so it holds for the normal program but not for
    // a portable copy, which keeps its data beside itself.
    QString SettingsFile() const { return FTemp.filePath(u"data-home/Korvane/Desktop6-x64/Settings/Settings.json"_s); }

    // The texts of a run log's lines, without their time stamps.
    static QStringList LogTexts(const QString& runLog)
    {
        // A line is a time stamp of 23 characters, two blanks and the text, which is why the text
        // begins at position 25. A shorter line gives an empty text and still counts as an entry,
        // so the positions in the list match the lines of the log.
        QStringList texts;
        for (const QString& line : QString::fromUtf8(ZelTest::ReadFile(runLog)).split(u"\r\n"_s, Qt::SkipEmptyParts))
            texts.append(line.mid(25));
        return texts;
    }

    // The run log of the started process in folder, once it holds text.
    QString WaitForRunLog(const QString& folder, const QString& text)
    {
        // This pattern serves the failure message only; the real name is found by the search
        // below.
        const QString path = folder + u'/' + u"*_p%1.log"_s.arg(FProcess.processId());
        QString found;
        const bool ok = ZelTest::WaitFor([&] {
            // The process id picks out the log of this run among older ones: for process 4711 the
            // filter is "*_p4711.log", and the "_p" in it keeps process 711 from matching that
            // file. Until there is exactly one match, the wait goes on.
            const QStringList logs = QDir(folder).entryList({u"*_p%1.log"_s.arg(FProcess.processId())}, QDir::Files);
            if (logs.size() != 1)
                return false;
            // The whole file is read again at each try, so a text that was logged before the call
            // is found as well. Callers that need a complete line end their text with "\r\n",
            // since a line could otherwise be seen while it is half written.
            found = folder + u'/' + logs.first();
            return QString::fromUtf8(ZelTest::ReadFile(found)).contains(text);
        }, std::chrono::seconds(30));
        // An ASSERT can't be used in a function that returns a value. The failure is recorded here
        // and the empty result tells the caller to stop, so each caller checks it before using the
        // path.
        EXPECT_TRUE(ok) << "no run log " << path.toStdString() << " with " << text.toStdString();
        return ok ? found : QString();
    }

    // To be called while the program still runs, as the process id is taken from FProcess at that
    // moment. Tests usually wait for a log line first, which also shows that the start got far
    // enough.
    void StopAndExpectExitCodeZero(int signal = SIGTERM)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), signal), 0);
        ASSERT_TRUE(FProcess.waitForFinished(30000));
        // A process ended by the default action of a signal counts as CrashExit. NormalExit
        // therefore shows that the program caught the signal and left by itself, which the exit
        // code alone would not tell.
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), 0);
    }

    // A first run writes the settings file; the option is switched on in it.
    void SwitchOnSingleInstance()
    {
        // The program has to write the file itself, at its end, so that all other settings have
        // their default values. Callers wrap this method in ASSERT_NO_FATAL_FAILURE, because a
        // failed ASSERT in here would not end the test.
        Start();
        ASSERT_FALSE(WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s).isEmpty());
        StopAndExpectExitCodeZero();
        QByteArray settings = ZelTest::ReadFile(SettingsFile());
        // The replacement below works on the plain text and would silently change nothing if the
        // property were missing or written differently, for example with a blank after the colon.
        ASSERT_TRUE(settings.contains("\"SingleInstance\":false"));
        settings.replace("\"SingleInstance\":false", "\"SingleInstance\":true");
        ZelTest::WriteFile(SettingsFile(), settings);
    }

    // Members are destroyed in reverse order, so FProcess goes before the folder its process works
    // in. Keep FTemp first.
    QTemporaryDir FTemp;
    QProcessEnvironment FEnvironment;
    QProcess FProcess;
};

} // namespace

TEST_F(ProgramTest, RunsWritesItsRunLogAndEndsWithExitCodeZeroOnSigterm)
{
    Start();
    const QString runLog = WaitForRunLog(DiagFolder(), u"Program started\r\n"_s);
    ASSERT_FALSE(runLog.isEmpty());
    EXPECT_TRUE(IsRunLogName(QFileInfo(runLog).fileName()));
    StopAndExpectExitCodeZero();

    const QStringList lines = QString::fromUtf8(ZelTest::ReadFile(runLog)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // Finds the first line whose text starts with the given one and gives its position, or -1. The
    // two blanks before the text are compared too, so a match in the middle of a line doesn't
    // count, while the start of a longer line is enough.
    const auto indexOf = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].mid(23).startsWith(u"  "_s + text))
                return i;
        }
        // The cast is needed because all returns of a lambda without a stated type must have the
        // same type, and the loop returns a qsizetype.
        return qsizetype(-1);
    };
    // The guards write straight into the log while the units start; the
    // facade's first line comes after them.
    const qsizetype crashGuard = indexOf(u"crash guard armed: stack guarantee 65536 bytes"_s);
    const qsizetype queueGuard = indexOf(u"queue guard armed: ring 4096 entries"_s);
    const qsizetype started = indexOf(u"Program started"_s);
    // Each position is checked for -1 before the order is compared, as a missing line would
    // otherwise pass as the earliest one.
    ASSERT_GE(crashGuard, 0) << lines.join(u'\n').toStdString();
    ASSERT_GE(queueGuard, 0) << lines.join(u'\n').toStdString();
    ASSERT_GE(started, 0);
    EXPECT_LT(crashGuard, queueGuard);
    EXPECT_LT(queueGuard, started);
    EXPECT_EQ(indexOf(u"heap probe armed"_s), -1);   // only at the deep level
    // A normal exit runs no finaliser.
    EXPECT_EQ(indexOf(u"Program stopped"_s), -1);
}

TEST_F(ProgramTest, PortableProgramKeepsItsDataInItsOwnFolder)
{
    // A copy of the program with its ini file beside it; the libraries are
    // found through the copy's own folder.
    const QString bin = FTemp.filePath(u"portable"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    // The program is copied but its libraries are only linked: the system reports a program
    // started through a link under the path of the link's target, which would be the original
    // folder and not this one.
    const QFileInfo original(QStringLiteral(KORVANE_PROGRAM_PATH));
    ASSERT_TRUE(QFile::copy(original.absoluteFilePath(), bin + u"/korvane"_s));
    for (const QString& lib : QDir(original.absolutePath()).entryList({u"lib*.so*"_s}, QDir::Files))
        ASSERT_TRUE(QFile::link(original.absolutePath() + u'/' + lib, bin + u'/' + lib));
    ZelTest::WriteFile(bin + u"/korvane.ini"_s, "[Settings]\r\nPortable=1\r\n");
    // Without this the diagnostics folder set in SetUp would still be asked for, and the test
    // could not show that the portable program picks the one beside itself.
    FEnvironment.remove(u"ZEL_DIAG_DIR"_s);

    Start(bin + u"/korvane"_s);
    const QString runLog = WaitForRunLog(bin + u"/Diagnostics"_s, u"Program started\r\n"_s);
    ASSERT_FALSE(runLog.isEmpty());
    StopAndExpectExitCodeZero();
    // Checked after the end, because the settings are written during the stop. Nothing may have
    // been made in the user's data folder by then.
    EXPECT_FALSE(QFileInfo::exists(FTemp.filePath(u"data-home/Korvane"_s)));
}

TEST_F(ProgramTest, StartKeepsTheTenNewestRunLogs)
{
    // Twelve old logs, dated day 01 to day 12, and the run's own make thirteen. With ten kept, 01
    // to 03 have to go and 04 to 12 stay beside the new one. The day is padded to two digits so
    // that the order of the names is the order of the days.
    for (int day = 1; day <= 12; ++day)
        ZelTest::WriteFile(DiagFolder() + u"/2026-11-%1_083406_p1.log"_s.arg(day, 2, 10, QChar(u'0')), "old\r\n");
    Start();
    // Taken now because QProcess gives 0 as the id once the process has ended, and the last check
    // needs it.
    const qint64 pid = FProcess.processId();
    ASSERT_FALSE(WaitForRunLog(DiagFolder(), u"Program started\r\n"_s).isEmpty());
    // The purge runs right after the units start, when the run's own log
    // already holds its first lines: it is the newest of the ten kept.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return !QFileInfo::exists(DiagFolder() + u"/2026-11-03_083406_p1.log"_s); }));
    StopAndExpectExitCodeZero();
    // Listed after the program has ended, so that the folder no longer changes between the count
    // and the checks of the names.
    const QStringList logs = QDir(DiagFolder()).entryList({u"*.log"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(logs.size(), 10);
    EXPECT_EQ(logs.first(), u"2026-11-04_083406_p1.log"_s);
    EXPECT_TRUE(logs.last().endsWith(u"_p%1.log"_s.arg(pid)));
}

TEST_F(ProgramTest, DebugLevelAndEnvironmentDecideWhatIsArmedAndLogged)
{
    const QString crashGuard = u"crash guard armed: stack guarantee 65536 bytes"_s;
    const QString heapProbe = u"heap probe armed: quarantine 16384 entries"_s;
    const QString queueGuard = u"queue guard armed: ring 4096 entries"_s;
    const QString started = u"Program started"_s;
    // A stop that comes early waits until the event loop runs, so the whole
    // sequence is always there.
    const QStringList sequence{u"dpr start"_s, LibraryLine(), u"before Application.Run"_s, u"Program stopping normally"_s};
    // A null variable means that it is not set. The table pins that either variable outweighs
    // Level=0, that an unknown level such as 5 gives the same lines as the default one, and that a
    // heap variable which is not a number, "abc", still counts as a request.
    const struct {
        const char* name; QByteArray debugIni; const char* heapVariable; const char* queueVariable;
        QStringList lines;   // in this order; none: no run log at all
    } cases[] = {
        {"level 0", "[Debug]\r\nLevel=0\r\n", nullptr, nullptr, {}},
        {"level 0, queue guard asked for", "[Debug]\r\nLevel=0\r\n", nullptr, "1", {crashGuard, queueGuard, started}},
        {"level out of range", "[Debug]\r\nLevel=5\r\n", nullptr, nullptr, {crashGuard, queueGuard, started}},
        // The heap probe makes the level deep, which also asks for the queue guard.
        {"level 0, heap probe asked for", "[Debug]\r\nLevel=0\r\n", "abc", nullptr, {crashGuard, heapProbe, queueGuard, started}},
        {"level 2", "[Debug]\r\nLevel=2\r\n", nullptr, nullptr, {crashGuard, heapProbe, queueGuard, started}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The logs of the case before must go, since the case without a log expects an empty
        // folder. The two variables are reset below for the same reason: they would carry over
        // into the next case.
        QDir(DiagFolder()).removeRecursively();
        ZelTest::WriteFile(FTemp.filePath(u"data-home/Korvane/Desktop6-x64/Settings/debug.ini"_s), c.debugIni);
        FEnvironment.remove(u"ZEL_HEAP_PROBE"_s);
        FEnvironment.remove(u"ZEL_QUEUE_GUARD"_s);
        if (c.heapVariable)
            FEnvironment.insert(u"ZEL_HEAP_PROBE"_s, QString::fromLatin1(c.heapVariable));
        if (c.queueVariable)
            FEnvironment.insert(u"ZEL_QUEUE_GUARD"_s, QString::fromLatin1(c.queueVariable));
        Start();
        QString runLog;
        if (!c.lines.isEmpty()) {
            runLog = WaitForRunLog(DiagFolder(), started + u"\r\n"_s);
            ASSERT_FALSE(runLog.isEmpty());
        } else {
            // The folder is made at every level, after the stop signals are
            // handled, so the stop below is an orderly one.
            ASSERT_TRUE(ZelTest::WaitFor([&] { return QFileInfo(DiagFolder()).isDir(); }, std::chrono::seconds(30)));
        }
        StopAndExpectExitCodeZero();
        // The folder has to exist but hold no file at all. Its existence was awaited above, so an
        // empty list can't come from a program that had not got that far.
        if (c.lines.isEmpty()) {
            EXPECT_EQ(QDir(DiagFolder()).entryList(QDir::Files), QStringList());
            continue;
        }
        // Every line is a time stamp, two blanks and the text.
        QStringList texts;
        for (const QString& line : QString::fromUtf8(ZelTest::ReadFile(runLog)).split(u"\r\n"_s, Qt::SkipEmptyParts))
            texts.append(line.mid(25));
        // The lists are compared as a whole, so an additional, missing or misplaced line fails.
        // For "level 2" that is four lines of the case and the four of the sequence, eight in all.
        EXPECT_EQ(texts, c.lines + sequence);
    }
}

TEST_F(ProgramTest, NormalRunLogsTheStartSequenceSavesTheSettingsAndEndsWithExitCodeZero)
{
    // All cases expect the same log, so neither the spelling and place of -ns, nor the splash, nor
    // the file name missing.db may add a line or change the order. The signals differ to show that
    // SIGINT stops the program as SIGTERM does.
    const struct { const char* name; QStringList arguments; int signal; } cases[] = {
        {"-ns, SIGTERM", {u"-ns"_s}, SIGTERM},
        {"-NS, SIGINT", {u"-NS"_s}, SIGINT},
        {"-nS after a file name", {u"missing.db"_s, u"-nS"_s}, SIGTERM},
        {"with the splash", {}, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DiagFolder()).removeRecursively();
        // Makes each case a first run. With the file of the case before still there, the check
        // that nothing is written before the end would fail.
        QFile::remove(SettingsFile());
        Start(QStringLiteral(KORVANE_PROGRAM_PATH), c.arguments);
        const QString runLog = WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s);
        ASSERT_FALSE(runLog.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(SettingsFile()));   // written at the end, not before
        StopAndExpectExitCodeZero(c.signal);

        const QStringList texts = LogTexts(runLog);
        const qsizetype started = texts.indexOf(u"Program started"_s);
        ASSERT_GE(started, 0) << texts.join(u'\n').toStdString();
        // What comes before "Program started", such as the lines of the guards, is left out. From
        // there on the log must match to its last line, so nothing may follow the stop.
        EXPECT_EQ(texts.mid(started), (QStringList{u"Program started"_s, u"dpr start"_s, LibraryLine(),
                                                   u"before Application.Run"_s, u"Program stopping normally"_s}));
        // The settings are saved, with the language the start filled in.
        const QByteArray settings = ZelTest::ReadFile(SettingsFile());
        EXPECT_TRUE(settings.contains("\"Language\":\"English\"")) << settings.left(200).toStdString();
        EXPECT_TRUE(settings.endsWith("\r\n"));
    }
}

TEST_F(ProgramTest, SecondInstanceHandsItsArgumentsOverAndEndsBeforeTheEventLoop)
{
    ASSERT_NO_FATAL_FAILURE(SwitchOnSingleInstance());

    Start();
    // The first instance must have come this far before the second one starts; otherwise it would
    // be open which of the two is the first.
    const QString firstLog = WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s);
    ASSERT_FALSE(firstLog.isEmpty());
    QProcess second;
    second.setProcessEnvironment(FEnvironment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-ns"_s, u"b.db"_s});
    ASSERT_TRUE(second.waitForStarted(10000));
    // Read while the process exists, as the id is 0 after it has ended and the log could then not
    // be found by its name.
    const qint64 secondPid = second.processId();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QStringList secondLogs = QDir(DiagFolder()).entryList({u"*_p%1.log"_s.arg(secondPid)}, QDir::Files);
    ASSERT_EQ(secondLogs.size(), 1);
    const QStringList secondTexts = LogTexts(DiagFolder() + u'/' + secondLogs.first());
    EXPECT_TRUE(secondTexts.contains(u"dpr start"_s));
    EXPECT_FALSE(secondTexts.contains(u"before Application.Run"_s));
    ASSERT_FALSE(secondTexts.isEmpty());
    // The second instance ends on another path than a stop by signal: its last line is "Program
    // stopped", where a stopped program ends with "Program stopping normally".
    EXPECT_EQ(secondTexts.last(), u"Program stopped"_s);

    // The second process can be gone before the first has dealt with the message, so the line is
    // waited for. It holds the arguments joined by a blank, without the program's path.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return LogTexts(firstLog).contains(u"Arguments handed over: -ns b.db"_s); }));
    StopAndExpectExitCodeZero();
    EXPECT_EQ(LogTexts(firstLog).last(), u"Program stopping normally"_s);
}

TEST_F(ProgramTest, LanguageFileWithATextDefinedTwiceStopsTheStart)
{
    // A copy of the program with language files beside it.
    const QString bin = FTemp.filePath(u"with-languages"_s);
    ASSERT_TRUE(QDir().mkpath(bin));
    const QFileInfo original(QStringLiteral(KORVANE_PROGRAM_PATH));
    ASSERT_TRUE(QFile::copy(original.absoluteFilePath(), bin + u"/korvane"_s));
    for (const QString& lib : QDir(original.absolutePath()).entryList({u"lib*.so*"_s}, QDir::Files))
        ASSERT_TRUE(QFile::link(original.absolutePath() + u'/' + lib, bin + u'/' + lib));
    // Both files name the same language and their ids differ only in case, Close and close, which
    // the program must treat as the same text. Which file is read first is not fixed, so the check
    // below takes the message with either spelling.
    ZelTest::WriteFile(bin + u"/German.lng"_s, "Language=German\r\nTextID=Close\r\nText=Schliessen\r\n");
    ZelTest::WriteFile(bin + u"/German2.lng"_s, "Language=German\r\nTextID=close\r\nText=Zu\r\n");

    // Start is not used here because it forwards the error output, and this test has to read it.
    // No signal is sent either: the program must end by itself.
    FProcess.setProcessEnvironment(FEnvironment);
    FProcess.start(bin + u"/korvane"_s, {u"-ns"_s});
    ASSERT_TRUE(FProcess.waitForFinished(30000));
    EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProcess.exitCode(), 1);
    const QString errors = QString::fromUtf8(FProcess.readAllStandardError());
    EXPECT_TRUE(errors.contains(u"Text already exists in dictionary: Close German"_s)
                || errors.contains(u"Text already exists in dictionary: close German"_s)) << errors.toStdString();
    const QStringList logs = QDir(DiagFolder()).entryList({u"*.log"_s}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList texts = LogTexts(DiagFolder() + u'/' + logs.first());
    EXPECT_TRUE(texts.contains(u"dpr start"_s));
    EXPECT_FALSE(texts.contains(u"before Application.Run"_s));
}

TEST_F(ProgramTest, SettingsThatCannotBeSavedDoNotChangeTheExitCode)
{
    // A file where the settings folder should be: the save fails.
    ZelTest::WriteFile(FTemp.filePath(u"data-home/Korvane/Desktop6-x64/Settings"_s), "not a folder");
    Start();
    const QString runLog = WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s);
    ASSERT_FALSE(runLog.isEmpty());
    StopAndExpectExitCodeZero();
    const QStringList texts = LogTexts(runLog);
    // The position of the stop line fixes the length of the log: if it is entry 7, the list must
    // have 9 entries, 0 to 7 and the one message about the failed save.
    const qsizetype stopping = texts.indexOf(u"Program stopping normally"_s);
    ASSERT_GE(stopping, 0) << texts.join(u'\n').toStdString();
    // The failure is logged after the stop and nothing else follows.
    ASSERT_EQ(texts.size(), stopping + 2) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.last().startsWith(u"The settings could not be saved: "_s));
    // The program must leave the obstacle as it is and not put a folder in its place.
    EXPECT_TRUE(QFileInfo(FTemp.filePath(u"data-home/Korvane/Desktop6-x64/Settings"_s)).isFile());
}

TEST_F(ProgramTest, HeapProbeSelfTestRunsRightAfterTheStartWhenAskedFor)
{
    FEnvironment.insert(u"ZEL_HEAP_PROBE"_s, u"1"_s);
    FEnvironment.insert(u"ZEL_HEAP_PROBE_SELFTEST"_s, u"1"_s);
    Start();
    // Kept for finding the log, as this run ends by itself and the id is gone afterwards.
    const qint64 pid = FProcess.processId();
    ASSERT_TRUE(FProcess.waitForFinished(30000));
    // The released object is reported, then its use ends the process.
    EXPECT_EQ(FProcess.exitStatus(), QProcess::CrashExit);
    const QStringList logs = QDir(DiagFolder()).entryList({u"*_p%1.log"_s.arg(pid)}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QString log = QString::fromUtf8(ZelTest::ReadFile(DiagFolder() + u'/' + logs.first()));
    const qsizetype start = log.indexOf(u"  dpr start\r\n"_s);
    const qsizetype report = log.indexOf(u"=== a released object was used again ===\r\n"_s);
    ASSERT_GE(start, 0) << log.toStdString();
    // A missing report has the position -1 and fails here too, because the start line was found at
    // 0 or later.
    EXPECT_GT(report, start) << log.toStdString();
    EXPECT_FALSE(log.contains(u"before Application.Run"_s));
}

TEST_F(ProgramTest, SavesItsSettingsAtTheEndWithTheStartupTheme)
{
    const QString file = FTemp.filePath(u"data-home/Korvane/Desktop6-x64/Settings/Settings.json"_s);
    Start();
    ASSERT_FALSE(WaitForRunLog(DiagFolder(), u"Program started\r\n"_s).isEmpty());
    StopAndExpectExitCodeZero();
    const QByteArray saved = ZelTest::ReadFile(file);
    // Compared as raw text, so the order of the properties and the absence of blanks are part of
    // what is pinned, not only the values.
    EXPECT_TRUE(saved.startsWith(R"({"Type":"TKorvaneSettings","Value":{"Language":"English",)")) << saved.left(80).toStdString();
    EXPECT_TRUE(saved.endsWith("}}\r\n"));
    EXPECT_TRUE(saved.contains(R"("ThemeMode":"System",)"));
    EXPECT_TRUE(saved.contains(R"("AlignmentFixed":true,"ConstraintNamesDefaulted":true})"));
}

// The settings are made while the units initialise; their default fonts
// come from the font database, which then needs the application object the
// program makes at that point. They must be what a fresh GUI application of
// the same platform says.
TEST_F(ProgramTest, TheDefaultFontsAreThoseAFreshApplicationReports)
{
    // The helper gets the same environment as the program, and with it the same platform plugin,
    // so that both ask the same font database.
    QProcess helper;
    helper.setProcessEnvironment(FEnvironment);
    helper.start(QStringLiteral(KORVANE_FONT_FACTS_HELPER), QStringList());
    ASSERT_TRUE(helper.waitForFinished(30000));
    const QStringList facts = QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n');
    // The helper's two lines give three parts, as the text after the last line break is an empty
    // one. Fewer than two means that it printed nothing useful.
    ASSERT_GE(facts.size(), 2);
    const QString family = facts[0];
    // A property missing from the saved settings reads as an empty string below. An empty family
    // would equal that and let the test pass without a font having been saved.
    ASSERT_FALSE(family.isEmpty());
    const QString editor = facts[1] == u"1"_s ? u"Consolas"_s : u"Courier New"_s;

    Start();
    ASSERT_FALSE(WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s).isEmpty());
    StopAndExpectExitCodeZero();
    const QJsonObject saved = QJsonDocument::fromJson(ZelTest::ReadFile(SettingsFile())).object()[u"Value"_s].toObject();
    const struct { const char* property; QString name; } fonts[] = {
        {"ApplicationFont", family},
        {"MenuFont", family},
        {"EditorFont", editor},
    };
    // Each font is an object whose Value holds the Name. Looking up a missing key gives an empty
    // object rather than an error, so a change of this structure shows as an empty name.
    for (const auto& f : fonts)
        EXPECT_EQ(saved[QString::fromLatin1(f.property)].toObject()[u"Value"_s].toObject()[u"Name"_s].toString(), f.name)
            << f.property;
}

TEST_F(ProgramTest, AFileHandedOverByASecondStartIsOpenedByTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(SwitchOnSingleInstance());
    ASSERT_TRUE(ZelTest::ReadFile(SettingsFile()).contains("\"UseDefaultAlias\":true"));   // the default: no alias prompt
    // The test's own process needs the library as well, since the database file is made here and
    // not by the program.
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString file = ZelTest::CreateTestDatabaseFile(FTemp.filePath(u"handed.db"_s), u"create table t(a)"_s);

    Start();
    const QString firstLog = WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s);
    ASSERT_FALSE(firstLog.isEmpty());
    QProcess second;
    second.setProcessEnvironment(FEnvironment);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-NS"_s, file});
    ASSERT_TRUE(second.waitForStarted(10000));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The first instance opens the one file under its proposed alias and reads its schema.
    EXPECT_TRUE(ZelTest::WaitFor([&] {
        // The name in this line is the proposed alias, the file's name without its ending:
        // handed.db becomes "handed". The line is written once the schema is read, so it proves
        // more than that the arguments arrived.
        return LogTexts(firstLog).contains(u"metadata refresh handed: 2 added, 0 modified, 0 deleted"_s);
    })) << LogTexts(firstLog).join(u'\n').toStdString();
    StopAndExpectExitCodeZero();
}

TEST_F(ProgramTest, AFileOnTheCommandLineOpensAndSigtermClosesThroughTheWindowKeepingTheSetAndTheTabFiles)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString file = ZelTest::CreateTestDatabaseFile(FTemp.filePath(u"shop.db"_s),
                                                         u"create table customers(id integer primary key, name text)"_s);
    Start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-ns"_s, file});
    const QString runLog = WaitForRunLog(DiagFolder(), u"connect shop.db\r\n"_s);
    ASSERT_FALSE(runLog.isEmpty());
    // The two waits don't depend on the order of the lines: each searches the whole log, so a line
    // that is already there is found at once. Both must be there before the stop.
    ASSERT_FALSE(WaitForRunLog(DiagFolder(), u"before Application.Run\r\n"_s).isEmpty());
    StopAndExpectExitCodeZero();
    // The window's close ran: the view model's teardown stored the open set
    // and the SQL tab's working file before the settings were written.
    // The settings file writes "/" as "\/".
    const QString saved = QString::fromUtf8(ZelTest::ReadFile(SettingsFile())).replace(u"\\/"_s, u"/"_s);
    EXPECT_TRUE(saved.contains(u"\"FileName\":\""_s + file + u'"')) << qPrintable(saved.mid(saved.indexOf(u"DbCache"_s), 300));
    EXPECT_TRUE(saved.contains(u"Settings/Query_1.sql"_s)) << qPrintable(saved.mid(saved.indexOf(u"SQLFiles"_s), 300));
    EXPECT_TRUE(saved.contains(u"SelectedNode="_s));
    const QStringList lines = LogTexts(runLog);
    EXPECT_TRUE(lines.contains(u"disconnect shop.db"_s));
    EXPECT_EQ(lines.last(), u"Program stopping normally"_s);
}

// Asked for, the run log tells when the main window was first painted: once,
// after the event loop started and before a file of the command line opens.
// Not asked for, the run log is as it always was.
TEST_F(ProgramTest, TheFirstPaintOfTheMainWindowIsLoggedWhenAskedForBeforeTheFileOfTheCommandLineOpens)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString file = ZelTest::CreateTestDatabaseFile(FTemp.filePath(u"shop.db"_s),
                                                         u"create table customers(id integer primary key, name text)"_s);
    // The field last is the text to wait for before the stop. With a file it is the connection,
    // which has to come after the painting; without one the painting itself is the last event to
    // expect.
    const struct { const char* name; const char* variable; QStringList arguments; QString last; } cases[] = {
        {"asked for, with a file", "1", {u"-ns"_s, file}, u"connect shop.db"_s},
        {"asked for, no file", "1", {u"-ns"_s}, u"main window painted"_s},
        {"not asked for", nullptr, {u"-ns"_s, file}, u"connect shop.db"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(DiagFolder()).removeRecursively();
        if (c.variable)
            FEnvironment.insert(u"KORVANE_LOG_FIRST_PAINT"_s, QString::fromLatin1(c.variable));
        else
            FEnvironment.remove(u"KORVANE_LOG_FIRST_PAINT"_s);
        Start(QStringLiteral(KORVANE_PROGRAM_PATH), c.arguments);
        const QString runLog = WaitForRunLog(DiagFolder(), c.last + u"\r\n"_s);
        ASSERT_FALSE(runLog.isEmpty());
        StopAndExpectExitCodeZero();
        const QStringList texts = LogTexts(runLog);
        const qsizetype run = texts.indexOf(u"before Application.Run"_s);
        const qsizetype painted = texts.indexOf(u"main window painted"_s);
        const qsizetype connect = texts.indexOf(u"connect shop.db"_s);
        ASSERT_GE(run, 0);
        // The count shows that later paints of the window add no further line, and that without
        // the variable there is none.
        EXPECT_EQ(texts.count(u"main window painted"_s), c.variable ? 1 : 0) << qPrintable(texts.join(u'\n'));
        if (c.variable) {
            EXPECT_GT(painted, run);
            // Only the case with a file has a second argument. Without a file there is no connect
            // line, its position is -1 and the comparison could not hold.
            if (c.arguments.size() > 1)
                EXPECT_LT(painted, connect) << qPrintable(texts.join(u'\n'));
        }
        EXPECT_EQ(texts.last(), u"Program stopping normally"_s);
    }
}

// The open of a large schema serves the event loop while it reads, and
// keeps the window system's close events from the window meanwhile: a stop
// that arrives then must not be lost. It ends the program once the open is
// done, with the file in the remembered set.
TEST_F(ProgramTest, SigtermWhileALargeSchemaIsReadEndsTheProgramOnceTheOpenIsDone)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    // One transaction around the whole script, as otherwise each of the 8000 statements would be
    // committed to disk by itself.
    QString script = u"begin;"_s;
    // The number replaces every %1 of the two joined literals: for 7 they make the table t7 and
    // its index t7_name. The 4000 tables are there to make the read last long enough for a signal
    // to arrive during it.
    for (int i = 0; i < 4000; ++i)
        script += u"create table t%1(id integer primary key, name text, ref integer references t0(id));"
                  u"create index t%1_name on t%1(name);"_s.arg(i);
    script += u"commit;"_s;
    const QString file = ZelTest::CreateTestDatabaseFile(FTemp.filePath(u"large.db"_s), script);
    // Kept to show at the end that opening and reading the file, even with a stop in between, left
    // its bytes unchanged.
    const QByteArray before = ZelTest::ReadFile(file);
    Start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-ns"_s, file});
    const QString runLog = WaitForRunLog(DiagFolder(), u"connect large.db\r\n"_s);
    ASSERT_FALSE(runLog.isEmpty());
    // Compares only the start of the line, because the counts after it are of no interest here. It
    // is used twice: the line must be missing before the signal and present after the end.
    const auto refreshed = [](const QStringList& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(u"metadata refresh large: "_s); });
    };
    // The read is still under way: its end logs the refresh's counts.
    ASSERT_FALSE(refreshed(LogTexts(runLog))) << "the schema was read before the stop could be sent";
    StopAndExpectExitCodeZero();
    const QStringList lines = LogTexts(runLog);
    EXPECT_TRUE(refreshed(lines)) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(u"disconnect large.db"_s));
    EXPECT_EQ(lines.last(), u"Program stopping normally"_s);
    const QString saved = QString::fromUtf8(ZelTest::ReadFile(SettingsFile())).replace(u"\\/"_s, u"/"_s);
    EXPECT_TRUE(saved.contains(u"\"FileName\":\""_s + file + u'"')) << qPrintable(saved.mid(saved.indexOf(u"DbCache"_s), 300));
    EXPECT_EQ(ZelTest::ReadFile(file), before);
}

TEST_F(ProgramTest, ABadFileOnTheCommandLineIsAnOrdinaryMessageAndSigtermEndsTheProgramWhileItShows)
{
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    ASSERT_TRUE(QDir().mkpath(FTemp.filePath(u"bad"_s)));
    // The files take turns in the same diagnostics folder without it being cleared. That works
    // because each start has its own process id, by which its log is found.
    for (const ZelTest::TBadFile& bad : ZelTest::MakeBadDatabaseFiles(FTemp.filePath(u"bad"_s))) {
        SCOPED_TRACE(bad.Name);
        const QByteArray before = ZelTest::ReadFile(bad.Path);
        Start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-ns"_s, bad.Path});
        // The message box is up while the start waits for it.
        const QString runLog = WaitForRunLog(DiagFolder(), u"error shown: ESQLiteException \"Cannot open the database "_s + bad.Path);
        ASSERT_FALSE(runLog.isEmpty());
        EXPECT_TRUE(QString::fromUtf8(ZelTest::ReadFile(runLog)).contains(bad.EngineWords));
        QElapsedTimer stopping;
        stopping.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM), 0);
        ASSERT_TRUE(FProcess.waitForFinished(30000));
        // The wait above allows 30 seconds, so this limit is the real check: the signal must end
        // the program while the message box is open, not after someone has closed it.
        EXPECT_LT(stopping.elapsed(), 2000);
        EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProcess.exitCode(), 0);
        const QStringList lines = LogTexts(runLog);
        EXPECT_EQ(lines.last(), u"Program stopping normally"_s);
        EXPECT_FALSE(lines.join(u'\n').contains(u"unhandled exception"_s));
        EXPECT_TRUE(QDir(DiagFolder()).entryList({u"*.bugreport.txt"_s}, QDir::Files).isEmpty());
        EXPECT_EQ(ZelTest::ReadFile(bad.Path), before);
    }
}

TEST_F(ProgramTest, AFileLockedByAnotherProcessIsReportedOnceAfterTheWindowRunsAndSigtermStillEndsTheProgram)
{
    TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
    // Loaded before the fork, so that the child process finds the library's functions ready in its
    // copy of the memory.
    ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    const QString locked = ZelTest::CreateTestDatabaseFile(FTemp.filePath(u"locked.db"_s),
                                                           u"create table orders(id integer primary key, item text)"_s);
    // A second process holds the file's exclusive lock until it is killed.
    int ready[2];
    // The pipe tells the parent when the lock is held. Without it the program could open the file
    // before the child has locked it.
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child opens a connection of its own after the fork, as SQLite connections must not
        // be carried from one process into another.
        sqlite3* db = nullptr;
        const QByteArray name = locked.toUtf8();
        const bool held = driver->sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && driver->sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK;
        const char byte = held ? 'y' : 'n';
        // Leaves by _exit, which skips the exit handlers and output buffers copied from the test
        // process; a return would run the rest of the tests in the child too.
        if (write(ready[1], &byte, 1) != 1 || !held)
            _exit(1);
        // A caught signal makes pause return, so it is repeated. The process has to stay alive, as
        // its end would release the lock.
        for (;;)
            pause();
    }
    // The parent gives up its writing end, so that the read below returns 0 if the child dies
    // early instead of waiting for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Runs however the test body is left from here on, also by a failed ASSERT. Killing the child
    // makes the system release its file lock, and waitpid then removes the ended process from the
    // process table.
    const auto release = qScopeGuard([&] {
        ::kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    });
    // Checked after the guard is in place, so that a child that reports 'n' is cleaned up as well.
    ASSERT_EQ(byte, 'y');

    Start(QStringLiteral(KORVANE_PROGRAM_PATH), {u"-ns"_s, locked});
    // The message box is up while the program waits for it.
    const QString runLog = WaitForRunLog(DiagFolder(), u"error shown: "_s);
    ASSERT_FALSE(runLog.isEmpty());
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM), 0);
    ASSERT_TRUE(FProcess.waitForFinished(30000));
    EXPECT_LT(stopping.elapsed(), 5000);
    EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProcess.exitCode(), 0);
    const QStringList lines = LogTexts(runLog);
    const QString all = lines.join(u'\n');
    const QStringList shown = lines.filter(u"error shown: "_s);
    // Exactly one message: the locked file must not be reported again by another step of the open
    // or during the stop.
    ASSERT_EQ(shown.size(), 1) << qPrintable(all);
    EXPECT_TRUE(shown.first().contains(u"Cannot open the database "_s + locked)) << qPrintable(all);
    EXPECT_TRUE(shown.first().contains(u"database is locked"_s)) << qPrintable(all);
    // the event loop runs, and so the window is painted, before the file is opened
    const qsizetype run = lines.indexOf(u"before Application.Run"_s);
    const qsizetype connect = lines.indexOf(u"connect locked.db"_s);
    // Needed for the comparison that follows: if this line were missing, its -1 would lie before
    // any connect line and the order would seem right.
    ASSERT_GE(run, 0);
    EXPECT_GT(connect, run) << qPrintable(all);
    EXPECT_EQ(lines.last(), u"Program stopping normally"_s);
    EXPECT_FALSE(all.contains(u"unhandled exception"_s));
}
