/*
 * Reads and writes test files, forks children that may crash, sets process limits and environment,
 * builds small databases and captures log lines. The fork helpers share one route: prepare in the
 * parent, fork, then turn the child's wait status into a TChildResult. Limits, environment
 * variables, the quote pair and registered loggers belong to the whole process. The file size
 * limit and the collected log are undone by their destructors, while the other settings stay until
 * something resets them.
 */
#include "Zel.Test.Support.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Sanitizer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZelTest {

// An unreadable file and an empty one give the same result, so a test that must tell them apart
// has to check existence itself.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A fatal assertion leaves only this function: the caller runs on unless it checks for the
    // failure itself.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QString ScreenshotPath(const QString& name)
{
    const QString folder = QStringLiteral(ZEL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

QString ProcessTempFolder()
{
    // Empty when the variable is unset.
    return QString::fromLocal8Bit(qgetenv("KORVANE_TEST_TEMP"));
}

// The calling thread sleeps between polls and runs no Qt events, so a condition that depends on
// this thread's event loop must process events itself.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        // The condition may turn true during this last sleep, which is why it is asked once more
        // after the deadline instead of returning false outright.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

namespace {

// The child of a fork has only the thread that forked; a lock another
// thread of the test program held at that moment stays held in the child
// for ever. The engine's process-wide locks are the ones a child body needs
// (the unix VFS's file list when it opens a file, the allocator's counters
// and the page allocator's): they are taken before the fork, in the
// engine's own order (the file list before an allocation), and let go on
// both sides after it, so no other thread is inside them when the process
// is copied.
class TEngineLocksAcrossFork
{
public:
    TEngineLocksAcrossFork()
    {
        // RTLD_NOLOAD yields a handle only if the library is already in the process; otherwise
        // there are no engine locks to take and FHeld stays empty.
        void* library = dlopen(kSystemSQLiteLibrary, RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return;
        const auto alloc = reinterpret_cast<void* (*)(int)>(dlsym(library, "sqlite3_mutex_alloc"));
        FEnter = reinterpret_cast<void (*)(void*)>(dlsym(library, "sqlite3_mutex_enter"));
        FLeave = reinterpret_cast<void (*)(void*)>(dlsym(library, "sqlite3_mutex_leave"));
        dlclose(library);   // still loaded by the driver
        // With a symbol missing nothing is held, so Release never calls a null FLeave.
        if (!alloc || !FEnter || !FLeave)
            return;
        constexpr int kStaticVfs1 = 11, kStaticMem = 3, kStaticPageMem = 7;
        // These ids name static mutexes: alloc hands out the engine's existing one, which must not
        // be freed.
        for (const int id : {kStaticVfs1, kStaticMem, kStaticPageMem})
            if (void* mutex = alloc(id))
                FHeld.push_back(mutex);
        for (void* mutex : FHeld)
            FEnter(mutex);
    }
    // In the parent and in the child alike, right after the fork.
    void Release()
    {
        for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it)
            FLeave(*it);
        // Emptying the list makes the destructor's second Release do nothing.
        FHeld.clear();
    }
    ~TEngineLocksAcrossFork() { Release(); }

private:
    void (*FEnter)(void*) = nullptr;
    void (*FLeave)(void*) = nullptr;
    std::vector<void*> FHeld;
};

} // namespace

#ifdef ZEL_THREAD_SANITIZER
namespace {
// Atomic because reports can come from several threads at once.
std::atomic<int> sanitizerReports {0};
}

// The sanitizer calls this for every report it prints.
extern "C" void __tsan_on_report(const void*)
{
    ++sanitizerReports;
}

int SanitizerReportCount()
{
    return sanitizerReports.load();
}
#else
int SanitizerReportCount()
{
    return 0;
}
#endif

namespace {

// A child killed by SIGKILL gives Signaled true and Signal 9, with ExitCode still -1. If waiting
// itself fails, neither Exited nor Signaled is set.
TChildResult WaitForChild(pid_t pid)
{
    TChildResult result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal handled in the parent can interrupt the wait; the child is still to be reaped,
        // so the call is repeated.
        if (errno != EINTR)
            return result;
    }
    if (WIFEXITED(status)) {
        result.Exited = true;
        result.ExitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signaled = true;
        result.Signal = WTERMSIG(status);
    }
    return result;
}

} // namespace

TChildResult RunInChild(const std::function<void()>& body)
{
    TChildResult result;
    TEngineLocksAcrossFork engineLocks;
    const pid_t pid = fork();
    // Runs before pid is examined, so parent, child and a failed fork all let go of the locks, and
    // body can open databases.
    engineLocks.Release();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        body();
        // _exit skips exit handlers and static destructors, which belong to the parent. Assertions
        // that fail in body are recorded only in the child's memory and still end here with 0, so
        // body must report trouble through its own exit code or a signal.
        _exit(0);
    }
    return WaitForChild(pid);
}

TChildResult RunProgram(const QString& program, const QStringList& args, const QStringList& environment,
                        const QString& output)
{
    // Everything the child needs is made here: between fork and exec it
    // only duplicates a descriptor.
    std::vector<QByteArray> texts{program.toLocal8Bit()};
    for (const QString& arg : args)
        texts.push_back(arg.toLocal8Bit());
    // argv points into the buffers of texts, so texts is complete before the first pointer is
    // taken and must not change afterwards.
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> entries;
    for (const QString& entry : environment)
        entries.push_back(entry.toLocal8Bit());
    const auto replaced = [&](const char* own) {
        for (const QByteArray& entry : entries) {
            const qsizetype eq = entry.indexOf('=');
            // The comparison includes the "=": for "PATH=/x" eq is 4 and five characters are
            // compared, so an own "PATH=..." is dropped but "PATHS=..." is kept.
            if (eq > 0 && std::strncmp(own, entry.constData(), size_t(eq + 1)) == 0)
                return true;
        }
        return false;
    };
    std::vector<char*> envp;
    for (char** own = environ; *own; ++own)
        if (!replaced(*own))
            envp.push_back(*own);
    for (QByteArray& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out = -1;
    if (!output.isEmpty()) {
        // O_CLOEXEC closes this descriptor when the program starts; the copies dup2 makes on
        // standard output and error do not inherit the flag and stay open.
        out = ::open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            ADD_FAILURE() << "cannot write " << output.toStdString();
            return {};
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (out >= 0 && (dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0))
            _exit(127);
        // Returns only on failure. The program is looked up through this process's PATH, not one
        // given in environment.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0)
        ::close(out);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    return WaitForChild(pid);
}

TFileSizeLimit::TFileSizeLimit(qint64 Bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    FOldSoft = qint64(limit.rlim_cur);
    // Ignored before the limit drops, since the signal's default action would kill the process
    // instead of letting the write fail.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves; the untouched hard limit lets an unprivileged process raise it
    // again.
    limit.rlim_cur = rlim_t(Bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << "setrlimit";
}

TFileSizeLimit::~TFileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // An unlimited value survives the trip through qint64: all bits set becomes -1 and converts
    // back to the same rlim_t.
    limit.rlim_cur = rlim_t(FOldSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, FOldHandler);
}

QString TFileSizeLimit::Reason()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

QStringList FolderEntries(const QString& path)
{
    // Hidden and System bring in dot files and special entries such as sockets, which a plain
    // listing would leave out.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void SetEnv(const char* name, const QString& value)
{
    // RunProgram copies the environment at each call, so programs started later see this value
    // too.
    qputenv(name, value.toLocal8Bit());
}

void UnsetEnv(const char* name)
{
    qunsetenv(name);
}

void CreateTestDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& fileName)
{
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    // The earlier pair is not saved here; a test that needs it back must restore it.
    SetIdentifierQuotePair(QStringLiteral("[]"));
    db.SetSQLite3Driver(&driver);
    db.SetFileName(fileName);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    // Connects only if creating the file has not already done so.
    if (!db.Connected())
        db.SetConnected(true);
}

QString CreateTestDatabaseFile(const QString& path, const QString& script)
{
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    db.SetFileName(path);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    if (!script.isEmpty())
        db.Execute(script);
    return path;
}

class TCollectedLog::TLogger : public ILogger
{
public:
    void Log(const QString& msg, const QString&) override { Lines.append(msg); }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    QStringList Lines;
};

TCollectedLog::TCollectedLog() : FLogger(std::make_shared<TLogger>())
{
    TLogging::Activate();
    TLogging::RegisterLogger(FLogger);
}

TCollectedLog::~TCollectedLog()
{
    TLogging::UnregisterLogger(FLogger);
}

const QStringList& TCollectedLog::Lines() const
{
    // A reference to the live list: lines logged later appear in it and Clear empties it, so copy
    // it to keep a snapshot.
    return FLogger->Lines;
}

void TCollectedLog::Clear()
{
    FLogger->Lines.clear();
}

} // namespace ZelTest
