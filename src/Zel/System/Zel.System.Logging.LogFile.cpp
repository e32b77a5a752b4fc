/*
 * Turns log messages into cleaned, time-stamped lines and writes them to the run log, either at
 * once or through a worker thread that empties a queue. The logger and its worker share one set of
 * fields and one mutex, which live in the worker object even when its thread never runs. With
 * logging on, the start of the program creates a direct logger, registers it with TLogging and
 * logs through it; the end of the program undoes this in reverse.
 */
#include "Zel.System.Logging.LogFile.h"

#include "Zel.System.CrashGuard.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.DiagnosticsWriter.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTime>

using namespace Qt::StringLiterals;

namespace {

// A heap holder that is never deleted, so no static destructor releases the logger; FiniLogFile
// does that.
std::shared_ptr<TFileLogger>* programLogger = new std::shared_ptr<TFileLogger>();

void InitLogFile()
{
    if (!IsLoggingOn())
        return;
    // Activation and registration must both come before the first Log call: TLogging drops lines
    // while inactive, and an unregistered logger gets none.
    TLogging::Activate();
    auto logger = std::make_shared<TFileLogger>(false);
    const QFileInfo runLog(GetRunLogFileName());
    logger->SetFolder(runLog.absolutePath());
    logger->SetFileName(runLog.fileName());
    *programLogger = logger;
    TLogging::RegisterLogger(logger);
    TLogging::Log(u"Program started"_s);
}

void FiniLogFile()
{
    if (!*programLogger)
        return;
    // Logged before unregistering, since afterwards the line would no longer reach this logger.
    TLogging::Log(u"Program stopped"_s);
    TLogging::UnregisterLogger(*programLogger);
    programLogger->reset();
}

const TUnitRegistration unitReg("Zel.System.Logging.LogFile", uoLogFile, &InitLogFile, &FiniLogFile);

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

// Example: two blanks, "a", a tab, "b", CR LF, a blank, "c" and LF give "a b | c". A break is only
// noted, and written once more text follows, so breaks at either end leave no separator. Blanks
// inside a piece are not merged.
QString CleanLogText(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool breakPending = false;
    for (const QChar c : text) {
        if (c == u'\t' || c == u' ') {
            if (!breakPending && !result.isEmpty())
                result += u' ';
        } else if (c == u'\r' || c == u'\n') {
            breakPending = true;
        } else {
            if (breakPending && !result.isEmpty())
                result += u" | "_s;
            breakPending = false;
            result += c;
        }
    }
    return result;
}

// With empty params the joining blank ends the line and the loop below removes it; with both texts
// empty only the stamp remains.
QString BuildLogLine(const QDateTime& time, const QString& msg, const QString& params)
{
    QString line = time.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u"  "_s + CleanLogText(msg) + u' ' + CleanLogText(params);
    qsizetype end = line.size();
    while (end > 0 && IsBlankOrControl(line.at(end - 1)))
        --end;
    line.truncate(end);
    return line;
}

std::shared_ptr<TFileLogger> ProgramFileLogger()
{
    return *programLogger;
}

TLogThread::TLogThread() = default;

TLogThread::~TLogThread()
{
    Stop();
}

void TLogThread::Start()
{
    if (FThread.joinable())
        return;
    FThread = std::thread([this] { Execute(); });
}

// Sets the flag under the lock but joins with it released, because the worker must take the lock
// again to see the flag. FStopping is never reset, so a thread started later would return at once.
void TLogThread::Stop()
{
    {
        std::scoped_lock lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TLogThread::Execute()
{
    SetThreadStackGuarantee64K();
    std::unique_lock lock(FLock);
    for (;;) {
        // Waiting releases the lock, so loggers are never held up by the 50 ms pause.
        FWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return FStopping; });
        if (FStopping)
            return;
        if (FMessages.isEmpty())
            continue;
        try {
            if (!FFolder.isEmpty() && !QFileInfo::exists(FFolder))
                QDir().mkpath(FFolder);
            WriteDiagnostics(FMessages.join(u"\r\n"_s) + u"\r\n"_s);
        } catch (...) {
        }
        // Also reached after a failed write, so those lines are dropped rather than tried again.
        FMessages.clear();
    }
}

TFileLogger::TFileLogger(bool cached)
    : FStartTime(QDateTime::currentDateTime()),
      FStartClock(std::chrono::steady_clock::now()),
      FLogThread(std::make_unique<TLogThread>()),
      FCached(cached)
{
    SetEnabled(true);
    // Only a buffered logger has lines for the worker to write; a direct one
    // writes each line itself, and a worker would only wake every 50 ms.
    if (FCached)
        FLogThread->Start();
}

TFileLogger::~TFileLogger()
{
    FLogThread->Stop();
}

void TFileLogger::Log(const QString& msg, const QString& params)
{
    TLogThread& t = *FLogThread;
    std::scoped_lock lock(t.FLock);
    if (!t.FEnabled)
        return;
    try {
        // The time is taken under the lock, so the lines' order is the order of their stamps.
        const QString line = BuildLogLine(QDateTime::currentDateTime(), msg, params);
        if (FCached) {
            t.FMessages.append(line);
            return;
        }
        if (!t.FFolder.isEmpty() && !QFileInfo::exists(t.FFolder))
            QDir().mkpath(t.FFolder);
        WriteDiagnosticsLine(line);
    } catch (...) {
        // A run log that cannot be written loses the line silently.
    }
}

// A span equal to maxTime is not reported. The line goes to this logger alone, not through
// TLogging. A span of 90,061,000 ms, a little over a day, shows as 01:01:01.000.
void TFileLogger::CheckStartupTime(std::chrono::milliseconds maxTime)
{
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStartClock);
    if (span <= maxTime)
        return;
    // Spans of a day or more wrap, as a time of day would.
    const QString text = QTime::fromMSecsSinceStartOfDay(static_cast<int>(span.count() % 86400000)).toString(u"HH:mm:ss.zzz"_s);
    Log(u"Slow startup detected: "_s + text, QString());
}

bool TFileLogger::Enabled() const
{
    std::scoped_lock lock(FLogThread->FLock);
    return FLogThread->FEnabled;
}

void TFileLogger::SetEnabled(bool value)
{
    std::scoped_lock lock(FLogThread->FLock);
    FLogThread->FEnabled = value;
}

QString TFileLogger::FileName() const
{
    std::scoped_lock lock(FLogThread->FLock);
    return FLogThread->FFileName;
}

void TFileLogger::SetFileName(const QString& value)
{
    std::scoped_lock lock(FLogThread->FLock);
    FLogThread->FFileName = value;
}

QString TFileLogger::Folder() const
{
    std::scoped_lock lock(FLogThread->FLock);
    return FLogThread->FFolder;
}

void TFileLogger::SetFolder(const QString& value)
{
    std::scoped_lock lock(FLogThread->FLock);
    FLogThread->FFolder = value;
}
