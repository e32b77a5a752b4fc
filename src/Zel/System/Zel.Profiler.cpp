/*
 * Times nested calls on a stack and sums them per title. At unit initialisation InitProfiler asks
 * StartProfiler for a profiler and hands it to the logging facade. BeginProc makes a
 * TFunctionCall, whose constructor pushes it and starts the clock; its destructor leads to
 * EndCall, which pops it, charges its time to the parent and has RecordCall add it to the title's
 * entry. Every open call shares ownership of the profiler, so the report, written by the
 * profiler's destructor, waits until the last call has gone.
 */
#include "Zel.Profiler.h"

#include "Zel.AppFolders.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.IniFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <atomic>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// Measuring happens only while both are on: the first says the profiler was
// started, the second can pause it without dropping what it holds.
std::atomic<bool> profilerStarted {false};
std::atomic<bool> profilerMeasuring {false};

QString ProgramIniFileName()
{
    // Only the last extension is replaced: tool.bin becomes tool.ini and a.b.c becomes a.b.ini. A
    // dot in first place is part of the name and does not cut it.
    const QFileInfo info(GetProgramPath());
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return IncludeTrailingSlash(info.absolutePath()) + name + u".ini"_s;
}

void InitProfiler()
{
    if (GetProgramPath().isEmpty())
        return;
    std::shared_ptr<TProfiler> profiler = StartProfiler(ProgramIniFileName(), AppFolders()->GetUserDataPath());
    // The logging facade holds the one reference: its finaliser releases
    // it, which writes the report.
    if (profiler)
        TLogging::SetProfiler(std::move(profiler));
}

const TUnitRegistration unitReg("Zel.Profiler", uoRegistrations, &InitProfiler);

QString Fixed2(double value)
{
    return QString::number(value, 'f', 2);   // C notation, whatever the locale
}

// Titles include call parameters, which may hold commas or quotes, so the field is quoted and
// inner quotes are doubled: Load "x" becomes "Load ""x""".
QString CsvText(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

// --- TFunctionCall ------------------------------------------------------------

TFunctionCall::TFunctionCall(std::shared_ptr<TProfiler> profiler, const QString& title, const QString& params)
    : FTitle(title), FParams(params), FProfiler(std::move(profiler))
{
    // Pushed before the clock is read, so the cost of the push is not counted in this call's time.
    FProfiler->Push(this);
    FStart = TProfiler::Counter();
    // The raw pointer stays valid because FProfiler keeps the profiler alive for as long as this
    // call exists; capturing a second reference is not needed.
    FLog = [p = FProfiler.get()](TFunctionCall& call) {
        p->RecordCall(call);
        TLogging::Log(call.FTitle + u" exit"_s, call.FParams);
    };
}

TFunctionCall::~TFunctionCall()
{
    try {
        // FProfiler is released only after this body, so even if this call holds the last
        // reference, it is recorded before the profiler writes its report.
        FProfiler->EndCall(*this);
    } catch (...) {
        // A failing logger or an exhausted heap must not leave a destructor.
    }
}

// --- TProfiler ----------------------------------------------------------------

TProfiler::TProfiler(const QString& folder, const QString& fileName)
    : FFileName(fileName), FFolder(IncludeTrailingSlash(folder))
{
}

TProfiler::~TProfiler()
{
    try {
        if (FLogData.GetCount() == 0)
            return;
        const QStringList lines = ReportLines();
        // QSaveFile writes to a temporary file and puts it under the final name only on commit, so
        // a failed write leaves no partial report.
        QSaveFile file(ReportFileName());
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write((lines.join(u"\r\n"_s) + u"\r\n"_s).toUtf8());
        file.commit();
    } catch (...) {
    }
}

std::int64_t TProfiler::Counter()
{
    // The nanosecond unit must agree with Freq, by which ReportLines converts ticks to
    // microseconds.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<ILogItem> TProfiler::BeginProc(const QString& name, const QString& params)
{
    if (!ProfilingActive() || !IsMainThread())
        return nullptr;
    // shared_from_this needs a profiler already owned by a shared_ptr, as StartProfiler makes it.
    // The parameters are part of the title, so one routine called with different parameters gets
    // separate entries; with empty parameters the title still ends in a blank, which Entry must be
    // given too.
    return std::make_shared<TFunctionCall>(shared_from_this(), name + u' ' + params, params);
}

void TProfiler::EndCall(TFunctionCall& call)
{
    if (FStack.Peek() != &call) {
        const TFunctionCall* top = FStack.Peek();
        TLogging::Log(u"Expected \"%1\", found \"%2\" on stack"_s.arg(call.FTitle, top ? top->FTitle : QString()));
        // The call is going away: a pointer to it must not stay on the stack,
        // or the call that ends it next would read a released object.
        TLIFO<TFunctionCall> above;
        // With A, B, C on the stack and B ending first, C is set aside, B is removed and C is put
        // back, leaving A, C in order. B's time is not charged to A, so it stays in A's own time.
        while (!FStack.Empty() && FStack.Peek() != &call)
            above.Push(FStack.Pop());
        FStack.Pop();
        while (!above.Empty())
            FStack.Push(above.Pop());
        return;
    }
    call.FStop = Counter();
    FStack.Pop();
    // Only the direct parent is charged, since this call's span already contains its own nested
    // calls. If A lasts 100 ticks and B inside it 30, A gets FChildren 30 and so an own time of
    // 70.
    if (TFunctionCall* parent = FStack.Peek())
        parent->FChildren += call.FStop - call.FStart;
    if (call.FLog)
        call.FLog(call);
}

void TProfiler::RecordCall(const TFunctionCall& call)
{
    auto* entry = static_cast<TProfilerEntry*>(FLogData.GetFirst(call.FTitle));
    if (!entry) {
        entry = new TProfilerEntry(call.FTitle);
        FLogData.Add(entry);
    }
    entry->FCalls += 1;
    entry->FTime += call.FStop - call.FStart - call.FChildren;
    // Nested calls of the same title each add their full span: an outer call of 100 ticks holding
    // an inner one of 40 gives FTotalTime 140, while FTime stays 100 (60 + 40).
    entry->FTotalTime += call.FStop - call.FStart;
}

const TProfilerEntry* TProfiler::Entry(const QString& title) const
{
    return static_cast<const TProfilerEntry*>(FLogData.GetFirst(title));
}

QStringList TProfiler::ReportLines()
{
    QStringList report{ProfilerReportHeader()};
    // The sums restart at zero so that the report can be built repeatedly. They need a pass of
    // their own, because each line's percentage divides by the finished Total.
    Total = 0;
    FTotalCalls = 0;
    bool go = true;
    FLogData.ForEach([this](TIndexableObject* item, void*, bool&) {
        const auto* e = static_cast<const TProfilerEntry*>(item);
        Total += e->FTime;
        FTotalCalls += e->FCalls;
    }, nullptr, go);
    go = true;
    FLogData.ForEach([this, &report](TIndexableObject* item, void*, bool&) {
        const auto* e = static_cast<const TProfilerEntry*>(item);
        // For 3 calls with FTime 6000000 and FTotalTime 8000000, and Total 24000000, the line
        // shows 6000.00 own, 2000.00 per call, 25.00 percent, 8000.00 total and 75.00 own percent.
        // The zero checks here keep clock readings without any elapsed tick from dividing by zero.
        const double ownUs = double(e->FTime) * 1000000.0 / double(Freq);
        const double totalUs = double(e->FTotalTime) * 1000000.0 / double(Freq);
        const double perCall = e->FCalls > 0 ? ownUs / e->FCalls : 0.0;
        const double percent = Total != 0 ? double(e->FTime) * 100.0 / double(Total) : 0.0;
        const double ownPercent = totalUs != 0.0 ? ownUs * 100.0 / totalUs : 0.0;
        report.append(CsvText(e->FTitle) + u',' + QString::number(e->FCalls) + u',' + QString::number(e->FTime) + u','
                      + Fixed2(ownUs) + u',' + Fixed2(perCall) + u',' + Fixed2(percent) + u',' + Fixed2(totalUs) + u','
                      + Fixed2(ownPercent));
    }, nullptr, go);
    return report;
}

// --- start and housekeeping ---------------------------------------------------

QString ProfilerReportHeader()
{
    return u"Procedure,Calls,Counter,Time(\u03BCs),Time/Call(\u03BCs),Percent,TotalTime(\u03BCs),OwnPercent"_s;
}

QString ProfilerReportName(const QDateTime& start)
{
    return start.toString(u"yyyy-MM-dd_HHmmss"_s) + u".csv"_s;
}

void RemoveOldProfilerReports(const QString& folder, const QDateTime& now)
{
    // The age test looks at neither name nor extension, so folder must hold nothing but reports. A
    // file exactly seven days old stays.
    const QDateTime limit = now.addDays(-7);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : files) {
        if (info.lastModified() < limit)
            QFile::remove(info.absoluteFilePath());
    }
}

std::shared_ptr<TProfiler> StartProfiler(const QString& iniFileName, const QString& userDataFolder, const QDateTime& now)
{
    if (!QFileInfo::exists(iniFileName) || !TIniFile(iniFileName).ReadBool(u"Profiler"_s, u"Enabled"_s, false))
        return nullptr;
    profilerStarted.store(true);
    profilerMeasuring.store(true);
    const QString folder = IncludeTrailingSlash(userDataFolder) + u"Profiling/"_s;
    // The folder is made here because QSaveFile does not create missing folders when the report is
    // written.
    QDir().mkpath(folder);
    auto profiler = std::make_shared<TProfiler>(folder, ProfilerReportName(now));
    RemoveOldProfilerReports(folder, now);
    return profiler;
}

bool ProfilingActive()
{
    return profilerStarted.load() && profilerMeasuring.load();
}

void StopProfiling()
{
    // Only BeginProc consults these flags, so calls already open are still timed and recorded when
    // they end, and the entries gathered so far are kept for the report.
    profilerMeasuring.store(false);
    profilerStarted.store(false);
}
