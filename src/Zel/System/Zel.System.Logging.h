#pragma once
// The one logging entry point of the program. Code anywhere calls TLogging's
// class-level operations; each line is handed to every registered logger,
// each called outside the list's lock, a failing logger being ignored.
// Until the file logger starts (debug level not dlOff) TLogging is inactive
// and does nothing at all. Every operation may be called from any thread.

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <cstdint>
#include <memory>

class QObject;

class ILogger
{
public:
    static constexpr QUuid IID{0x626E71D9, 0x94DF, 0x47A1, 0xA3, 0x43, 0x2F, 0xF3, 0x21, 0x89, 0x92, 0xE1};

    virtual ~ILogger() = default;
    virtual void Log(const QString& msg, const QString& params) = 0;
    // Reports a start that took longer than maxTime.
    virtual void CheckStartupTime(std::chrono::milliseconds maxTime) = 0;
};

// A trace span: made by BeginProc, it logs its exit when its last reference goes.
class ILogItem
{
public:
    static constexpr QUuid IID{0x3CED4086, 0x2861, 0x485A, 0xBF, 0x0E, 0x35, 0x02, 0x38, 0x98, 0xD3, 0x1F};

    virtual ~ILogItem() = default;
};

class IProfiler
{
public:
    static constexpr QUuid IID{0xB87BF6F6, 0xCFE5, 0x4310, 0x90, 0x24, 0xEF, 0x4E, 0xE5, 0x16, 0x34, 0x12};

    virtual ~IProfiler() = default;
    virtual std::shared_ptr<ILogItem> BeginProc(const QString& name, const QString& params) = 0;
};

class TLogging
{
public:
    TLogging() = delete;

    static void RegisterLogger(const std::shared_ptr<ILogger>& logger);
    static void UnregisterLogger(const std::shared_ptr<ILogger>& logger);

    // Off the main thread the text becomes "[thread <id>] <msg>".
    static void Log(const QString& msg, const QString& params = QString());
    // The text is the object's address in decimal, its class name and msg.
    static void Log(const QObject* obj, const QString& msg, const QString& params = QString());

    // A trace span ("<name> enter <n>" now, "<name> exit  <n>" when released);
    // nullptr while inactive.
    static std::shared_ptr<ILogItem> BeginProc(const QString& name, const QString& params = QString());

    // Hands maxTime to every logger; unlike Log, a logger's exception reaches the caller.
    static void CheckStartupTime(std::chrono::milliseconds maxTime);

    // Switched on by the file logger's start and never off again.
    static void Activate();
    static bool Active();

    // The profiler that registers itself at its start; none by default.
    static void SetProfiler(std::shared_ptr<IProfiler> profiler);
    static std::shared_ptr<IProfiler> Profiler();
};

// One trace span; numbered by a process-wide sequence in order of creation.
class TLogItem : public ILogItem
{
public:
    TLogItem(const QString& name, const QString& params);
    ~TLogItem() override;

    const QString& ID() const { return FID; }

private:
    QString FName;
    QString FParams;
    QString FID;
};

// The current thread's kernel identifier (as `ps -L` shows it).
std::int64_t CurrentThreadId();
// True on the process's first thread, the one that runs the event loop.
bool IsMainThread();
