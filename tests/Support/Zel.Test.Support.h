#pragma once
// Shared test helpers: GoogleTest printing of Qt texts, file helpers, waiting
// on a condition with a deadline, and running a fault in a forked child.

#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
QT_END_NAMESPACE

class TDLSQLiteDatabase;
class TSQLite3Driver;

namespace ZelTest {

// The message of the Exception that f raises; "(nothing raised)" when none.
template <class F>
QString RaisedMessage(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nothing raised)");
}

// Whole file as bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
// Writes bytes, creating missing folders; fails the test on error.
void WriteFile(const QString& path, const QByteArray& data);

// The folder every test program runs in: a fresh temporary folder that the
// test main creates and removes, holding the XDG data home and diagnostics
// folder of the process (so tests never touch the user's files).
QString ProcessTempFolder();

// build/screenshots/<name>.png, the folder made when missing: where a widget
// test saves the picture of the window it filled.
QString ScreenshotPath(const QString& name);

// Loads the system's SQLite library into driver, makes a new database file
// of that name and leaves db connected to it, identifiers quoted with [].
void CreateTestDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& fileName);

// Makes the database file Path with the process driver (loaded already)
// and runs Script on it; the identifier quote pair is left as it is.
QString CreateTestDatabaseFile(const QString& path, const QString& script);

// Polls condition until it is true or the deadline passes; returns its last value.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Result of a forked child.
struct TChildResult
{
    bool Exited = false;     // ended through exit()
    int ExitCode = -1;
    bool Signaled = false;   // ended by a signal
    int Signal = 0;
};

// Runs body in a forked child process and waits for it. The child ends with
// exit code 0 when body returns, so a body that is expected to fault shows
// up as Signaled. Environment changes made in body stay in the child.
TChildResult RunInChild(const std::function<void()>& body);

// Runs program with args and waits for it, without a shell. Not through
// QProcess: Qt starts a program with a clone that shares this process's
// memory, unseen by the thread sanitizer, and what the child does there
// before it runs the program garbles the sanitizer's record of the calling
// thread (a pool thread then read state allocated here as if nothing ordered
// it). The child is forked and runs the program at once. environment holds
// "NAME=value" entries that replace or add to this process's own; output,
// when given, is a file that receives the program's standard output and
// error. A program that cannot be started exits with 127.
TChildResult RunProgram(const QString& program, const QStringList& args, const QStringList& environment = {},
                        const QString& output = {});

// Lowers the process's file size limit (RLIMIT_FSIZE) to Bytes while it
// lives, with SIGXFSZ ignored: a write past Bytes then fails with "File too
// large" as it would on a full disk, and the file keeps what fitted. Both
// are put back on destruction.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(qint64 Bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    // The system's text for the failed write ("File too large").
    static QString Reason();

private:
    qint64 FOldSoft = 0;
    void (*FOldHandler)(int) = nullptr;
};

// The names in a folder, "." and ".." left out: a write that failed must
// leave no temporary file beside the one it was to replace.
QStringList FolderEntries(const QString& path);

// Sets or clears an environment variable for the current process.
void SetEnv(const char* name, const QString& value);
void UnsetEnv(const char* name);

// The message of the Exception that f raises; "(nothing raised)" when it
// returns.
template<class F>
QString ErrorText(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(nothing raised)");
}

// Keeps every log line; registered for the lifetime of the object.
class TCollectedLog
{
public:
    TCollectedLog();
    ~TCollectedLog();
    const QStringList& Lines() const;
    void Clear();

private:
    class TLogger;
    std::shared_ptr<TLogger> FLogger;
};

} // namespace ZelTest
