#pragma once
// A call profiler for support and tuning, switched on only by [Profiler]
// Enabled of the program's own ini file. A routine asks TLogging::Profiler()
// for a call object at its start and drops it at its end; the profiler
// measures each call with the steady clock, separates a call's own time
// from the time of the calls nested in it, sums both per title and writes
// one CSV report per run into "Profiling/" of the per-user data folder when
// it is released: at an orderly halt, never at a normal exit (which runs no
// finaliser). Reports older than seven days are deleted at its start.
// Only main-thread calls are measured; BeginProc elsewhere answers nullptr,
// so the stack and the entries are used by the main thread only.

#include "Zel.Containers.Base.h"
#include "Zel.Containers.Hash.h"
#include "Zel.Containers.LIFO.h"
#include "Zel.System.Logging.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// The sums of one title.
class TProfilerEntry : public TIndexableObject
{
public:
    explicit TProfilerEntry(const QString& title) : FTitle(title) {}
    QString GetIndexKey() const override { return FTitle; }

    QString FTitle;
    std::int32_t FCalls = 0;
    std::int64_t FTime = 0;        // own time, in clock ticks
    std::int64_t FTotalTime = 0;   // including nested calls
};

class TProfiler;

// One measured call; ends when its last reference goes.
class TFunctionCall : public ILogItem
{
public:
    TFunctionCall(std::shared_ptr<TProfiler> profiler, const QString& title, const QString& params);
    // A call ended out of order is logged ("Expected \"<this>\", found
    // \"<top>\" on stack"), taken off the stack and not counted; nothing
    // leaves the destructor.
    ~TFunctionCall() override;

    QString FTitle;
    QString FParams;
    std::int64_t FStart = 0;
    std::int64_t FStop = 0;
    std::int64_t FChildren = 0;   // ticks of the calls nested directly in this one
    std::function<void(TFunctionCall&)> FLog;

private:
    std::shared_ptr<TProfiler> FProfiler;
};

class TProfiler : public IProfiler, public std::enable_shared_from_this<TProfiler>
{
public:
    // The report will be folder + fileName; the folder must exist.
    TProfiler(const QString& folder, const QString& fileName);
    // Writes the report when any call was recorded; errors are swallowed.
    ~TProfiler() override;

    // On the main thread while profiling is on: a call titled name, a blank
    // and params; otherwise nullptr.
    std::shared_ptr<ILogItem> BeginProc(const QString& name, const QString& params) override;

    const TProfilerEntry* Entry(const QString& title) const;
    int EntryCount() const { return FLogData.GetCount(); }
    QString ReportFileName() const { return FFolder + FFileName; }
    // The report's lines: the header, then one line per entry.
    QStringList ReportLines();

    static constexpr std::int64_t Freq = 1000000000;   // steady-clock ticks per second
    static std::int64_t Counter();

private:
    friend class TFunctionCall;
    void Push(TFunctionCall* call) { FStack.Push(call); }
    void EndCall(TFunctionCall& call);
    void RecordCall(const TFunctionCall& call);

    THashContainer FLogData {true};
    TLIFO<TFunctionCall> FStack;
    std::int64_t Total = 0;
    std::int64_t FTotalCalls = 0;
    QString FFileName;
    QString FFolder;
};

// The report's header line.
QString ProfilerReportHeader();
// "yyyy-MM-dd_hhmmss.csv" of the start time.
QString ProfilerReportName(const QDateTime& start);
// Deletes the files directly in folder last written more than seven days
// before now; a file that cannot be deleted stays.
void RemoveOldProfilerReports(const QString& folder, const QDateTime& now);

// [Profiler] Enabled of iniFileName (false when missing). When on: switches
// profiling on, makes "<userDataFolder>Profiling/", removes old reports and
// returns the profiler; otherwise nullptr and nothing is made.
std::shared_ptr<TProfiler> StartProfiler(const QString& iniFileName, const QString& userDataFolder,
                                         const QDateTime& now = QDateTime::currentDateTime());
// Whether calls are being measured.
bool ProfilingActive();
// Switches measuring off (an orderly halt, and tests).
void StopProfiling();
