#include "Zel.Test.Support.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ZelTest {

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
    return QString::fromLocal8Bit(qgetenv("KORVANE_TEST_TEMP"));
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TChildResult RunInChild(const std::function<void()>& body)
{
    TChildResult result;
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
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

TFileSizeLimit::TFileSizeLimit(qint64 Bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    FOldSoft = qint64(limit.rlim_cur);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = rlim_t(Bytes);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << "setrlimit";
}

TFileSizeLimit::~TFileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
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
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void SetEnv(const char* name, const QString& value)
{
    qputenv(name, value.toLocal8Bit());
}

void UnsetEnv(const char* name)
{
    qunsetenv(name);
}

void CreateTestDatabase(TSQLite3Driver& driver, TDLSQLiteDatabase& db, const QString& fileName)
{
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    SetIdentifierQuotePair(QStringLiteral("[]"));
    db.SetSQLite3Driver(&driver);
    db.SetFileName(fileName);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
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
    return FLogger->Lines;
}

void TCollectedLog::Clear()
{
    FLogger->Lines.clear();
}

} // namespace ZelTest
