/*
 * Fans each message out to the registered loggers. Callers pass an atomic active check, copy the
 * logger list under the state's mutex and then call the loggers with that mutex free, so a logger
 * may itself log or register without blocking on it. The shared pointers in the copy keep a logger
 * alive through a call even if it is unregistered meanwhile. Trace items use the same path for
 * their enter and exit lines.
 */
#include "Zel.System.Logging.h"

#include "Zel.System.Initialization.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <atomic>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TLoggingState
{
    std::mutex Lock;   // guards Loggers and Profiler, never a call to a logger
    std::vector<std::shared_ptr<ILogger>> Loggers;
    std::shared_ptr<IProfiler> Profiler;
};

// Never destroyed: worker threads may log while the process ends.
TLoggingState& State()
{
    static TLoggingState* state = new TLoggingState();
    return *state;
}

std::atomic<bool> active{false};
std::atomic<std::uint64_t> traceSequence{0};

void InitLogging()
{
    State();
}

// Empties the state rather than deleting it: a later Log still finds a valid mutex and an empty
// list, and reaches no logger.
void FiniLogging()
{
    TLoggingState& s = State();
    std::vector<std::shared_ptr<ILogger>> loggers;
    std::shared_ptr<IProfiler> profiler;
    {
        std::scoped_lock lock(s.Lock);
        loggers.swap(s.Loggers);
        profiler.swap(s.Profiler);
    }
    // Released here, outside the lock: a logger's destructor may log.
}

const TUnitRegistration unitReg("Zel.System.Logging", uoLogging, &InitLogging, &FiniLogging);

} // namespace

std::int64_t CurrentThreadId()
{
    return static_cast<std::int64_t>(gettid());
}

bool IsMainThread()
{
    // On Linux the first thread's id equals the process id.
    return gettid() == getpid();
}

void TLogging::RegisterLogger(const std::shared_ptr<ILogger>& logger)
{
    if (!logger)
        return;
    TLoggingState& s = State();
    std::scoped_lock lock(s.Lock);
    s.Loggers.push_back(logger);
}

// Removes the first entry with the same pointer, so a logger registered twice must be unregistered
// twice; an unknown one is ignored. A Log call that copied the list earlier may still reach the
// logger after this returns.
void TLogging::UnregisterLogger(const std::shared_ptr<ILogger>& logger)
{
    std::shared_ptr<ILogger> removed;   // released outside the lock
    TLoggingState& s = State();
    std::scoped_lock lock(s.Lock);
    for (auto it = s.Loggers.begin(); it != s.Loggers.end(); ++it) {
        if (*it == logger) {
            removed = std::move(*it);
            s.Loggers.erase(it);
            break;
        }
    }
}

void TLogging::Log(const QString& msg, const QString& params)
{
    if (!active.load())
        return;
    try {
        const QString text = IsMainThread() ? msg : u"[thread "_s + QString::number(CurrentThreadId()) + u"] "_s + msg;
        std::vector<std::shared_ptr<ILogger>> loggers;
        {
            TLoggingState& s = State();
            std::scoped_lock lock(s.Lock);
            loggers = s.Loggers;
        }
        for (const auto& logger : loggers) {
            try {
                logger->Log(text, params);
            } catch (...) {
                // A failing logger must not stop the others or reach the caller.
            }
        }
    } catch (...) {
    }
}

// Example off the main thread: a null obj and msg "x" give "[thread 4711] 0 nil x", since the
// other overload puts its prefix in front.
void TLogging::Log(const QObject* obj, const QString& msg, const QString& params)
{
    if (!active.load())
        return;
    const QString className = obj ? QString::fromLatin1(obj->metaObject()->className()) : u"nil"_s;
    Log(QString::number(reinterpret_cast<quintptr>(obj)) + u' ' + className + u' ' + msg, params);
}

std::shared_ptr<ILogItem> TLogging::BeginProc(const QString& name, const QString& params)
{
    if (!active.load())
        return nullptr;
    return std::make_shared<TLogItem>(name, params);
}

void TLogging::CheckStartupTime(std::chrono::milliseconds maxTime)
{
    if (!active.load())
        return;
    std::vector<std::shared_ptr<ILogger>> loggers;
    {
        TLoggingState& s = State();
        std::scoped_lock lock(s.Lock);
        loggers = s.Loggers;
    }
    for (const auto& logger : loggers)
        logger->CheckStartupTime(maxTime);
}

void TLogging::Activate()
{
    active.store(true);
}

bool TLogging::Active()
{
    return active.load();
}

void TLogging::SetProfiler(std::shared_ptr<IProfiler> profiler)
{
    TLoggingState& s = State();
    std::scoped_lock lock(s.Lock);
    // The old profiler lands in the parameter, which outlives the lock, so this reference to it is
    // released with the mutex free.
    s.Profiler.swap(profiler);
}

std::shared_ptr<IProfiler> TLogging::Profiler()
{
    TLoggingState& s = State();
    std::scoped_lock lock(s.Lock);
    return s.Profiler;
}

// The number is padded with zeros to ten digits: the first item gets 0000000000, the 43rd
// 0000000042.
TLogItem::TLogItem(const QString& name, const QString& params)
    : FName(name), FParams(params),
      // One atomic step, so items made on several threads at once never share a number.
      FID(u"%1"_s.arg(traceSequence.fetch_add(1), 10, 10, QChar(u'0')))
{
    TLogging::Log(FName + u" enter "_s + FID, FParams);
}

TLogItem::~TLogItem()
{
    // Building the text can throw, and an exception leaving a destructor would end the process.
    try {
        TLogging::Log(FName + u" exit  "_s + FID, FParams);
    } catch (...) {
    }
}
