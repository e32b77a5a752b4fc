#pragma once
// The debugging contract of a script engine: breakpoints by file and line,
// pause, resume, stepping and stop, the run's status and mode, the call
// stack, variables, a byte-code listing and events for each executed line,
// each breakpoint hit, idle time while paused and the end of a run.
// Everything happens on the thread that runs the script, from inside it.

#include "Zel.System.Interfaces.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QObject;

enum TDebuggerStatus { dsNotLoaded, dsLoaded, dsRunning, dsPaused };
enum TDebugMode { dmRun, dmStepOver, dmStepInto, dmPaused };

// Sender is the engine; Position a byte-code position, Row and Col the line and column.
using TScriptLineInfoEvent =
    std::function<void(QObject* Sender, const QString& FileName, int Position, int Row, int Col)>;
using TScriptNotifyEvent = std::function<void(QObject* Sender)>;

// A position in a script.
class ILineInfo : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{05CDF036-B383-428F-AA59-F136B206874F}")
    virtual QString GetFileName() const = 0;
    virtual int GetLine() const = 0;
    virtual QString GetProc() const = 0;
    virtual void SetFileName(const QString& Value) = 0;
    virtual void SetLine(int Value) = 0;
    virtual void SetProc(const QString& Value) = 0;
};

using ILineInfoPtr = std::shared_ptr<ILineInfo>;

// A plain holder, as call-stack entries are given.
class TLineInfo : public ILineInfo
{
public:
    TLineInfo() = default;
    TLineInfo(const QString& fileName, int line, const QString& proc) : FFileName(fileName), FLine(line), FProc(proc) {}
    QString GetFileName() const override { return FFileName; }
    int GetLine() const override { return FLine; }
    QString GetProc() const override { return FProc; }
    void SetFileName(const QString& Value) override { FFileName = Value; }
    void SetLine(int Value) override { FLine = Value; }
    void SetProc(const QString& Value) override { FProc = Value; }

private:
    QString FFileName;
    int FLine = 0;
    QString FProc;
};

class IScriptDebugger : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{7210155B-53B4-4E23-A7F7-15E49FDE6B06}")
    // nullptr when there is no breakpoint at Index.
    virtual ILineInfoPtr GetBreakPoint(int Index) const = 0;
    virtual int GetBreakPointCount() const = 0;
    virtual TScriptLineInfoEvent GetOnBreakPoint() const = 0;
    virtual TScriptNotifyEvent GetOnIdle() const = 0;
    virtual TScriptNotifyEvent GetAfterExecute() const = 0;
    virtual TScriptLineInfoEvent GetOnLineInfo() const = 0;
    virtual void SetOnBreakPoint(const TScriptLineInfoEvent& Value) = 0;
    virtual void SetOnIdle(const TScriptNotifyEvent& Value) = 0;
    virtual void SetAfterExecute(const TScriptNotifyEvent& Value) = 0;
    virtual void SetOnLineInfo(const TScriptLineInfoEvent& Value) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void TraceInto() = 0;
    virtual void StepOver() = 0;
    virtual void Stop() = 0;
    virtual void SetBreakPoint(const QString& FileName, int Line) = 0;
    virtual void ClearBreakPoint(const QString& FileName, int Line) = 0;
    // Entry 0 is the outermost call, the last the current position.
    virtual ILineInfoPtr GetStackInfo(int Index) const = 0;
    virtual int GetStackInfoCount() const = 0;
    virtual bool HasBreakPoint(const QString& FileName, int Line) const = 0;
    virtual void ClearBreakPoints() = 0;
    virtual QString GetVarContents(const QString& Name) const = 0;
    virtual TDebuggerStatus GetStatus() const = 0;
    virtual TDebugMode GetDebugMode() const = 0;
    // The byte code of the last compile; raises before any successful compile.
    virtual QString GetDisassembly() const = 0;
    virtual int GetLocalVarCount() const = 0;
    virtual QString GetLocalVars(int Index) const = 0;
    virtual int GetLocalParamCount() const = 0;
    virtual QString GetLocalParams(int Index) const = 0;
    virtual int GetGlobalVarCount() const = 0;
    virtual QString GetGlobalVars(int Index) const = 0;
    virtual bool IsExecutableLine(const QString& FileName, int Line) const = 0;
};
