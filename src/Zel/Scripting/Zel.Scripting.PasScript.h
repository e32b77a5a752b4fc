#pragma once
// TPasScriptEngine: the engine of the language "Pascal Script". It wraps
// the Pascal host (compiler, run time, debugger and lister of
// Zel.Scripting.PasScript.Host) and adds what the program puts around it:
// the declarations of the script library, the message lines of a compile
// and a run, the position of a message, stopping, and the debugger's events.
// Runs happen inside TScriptEngine::Run, under the process-wide script
// lock; Cancel may come from any thread and stops the script at its next
// backward jump or call. A stopped run ends with "Stopped.".

#include "Zel.Scripting.Debug.Intf.h"
#include "Zel.Scripting.h"

#include <memory>

class TPsCompiler;
class TPsExec;
class TPsScriptHost;

class TPasScriptEngine : public TScriptEngine, public IScriptDebugger
{
    Q_OBJECT

public:
    TPasScriptEngine();
    ~TPasScriptEngine() override;

    QString GetLanguage() const override;
    TClass GetHighlighterClass() const override;
    QString GetImageResourceName() const override;
    // Reads the file into Script; MainFileName stays empty.
    void SetMainFileName(const QString& Value) override;
    QString GetDefaultExt() const override;
    // Message lines and "Succesfully compiled".
    bool Compile(QString& Messages) override;
    // "Succesfully executed" or one "[Runtime error] ..." line.
    bool Execute(QString& Messages) override;
    // The line and column in the first pair of parentheses; (1, 1) without one.
    TBufferCoord GetErrorRowCol(const QString& ErrorMessage) const override;
    void Cancel() override;

    // IScriptDebugger
    ILineInfoPtr GetBreakPoint(int Index) const override;
    int GetBreakPointCount() const override;
    TScriptLineInfoEvent GetOnBreakPoint() const override { return FOnBreakPoint; }
    TScriptNotifyEvent GetOnIdle() const override { return FOnIdle; }
    TScriptNotifyEvent GetAfterExecute() const override { return FAfterExecute; }
    TScriptLineInfoEvent GetOnLineInfo() const override { return FOnLineInfo; }
    void SetOnBreakPoint(const TScriptLineInfoEvent& Value) override { FOnBreakPoint = Value; }
    void SetOnIdle(const TScriptNotifyEvent& Value) override { FOnIdle = Value; }
    void SetAfterExecute(const TScriptNotifyEvent& Value) override { FAfterExecute = Value; }
    void SetOnLineInfo(const TScriptLineInfoEvent& Value) override;
    void Pause() override;
    void Resume() override;
    void TraceInto() override;
    void StepOver() override;
    void Stop() override;
    void SetBreakPoint(const QString& FileName, int Line) override;
    void ClearBreakPoint(const QString& FileName, int Line) override;
    ILineInfoPtr GetStackInfo(int Index) const override;
    int GetStackInfoCount() const override;
    bool HasBreakPoint(const QString& FileName, int Line) const override;
    void ClearBreakPoints() override;
    QString GetVarContents(const QString& Name) const override;
    TDebuggerStatus GetStatus() const override;
    TDebugMode GetDebugMode() const override;
    QString GetDisassembly() const override;
    int GetLocalVarCount() const override;
    QString GetLocalVars(int Index) const override;
    int GetLocalParamCount() const override;
    QString GetLocalParams(int Index) const override;
    int GetGlobalVarCount() const override;
    QString GetGlobalVars(int Index) const override;
    bool IsExecutableLine(const QString& FileName, int Line) const override;

    int BreakPointCount() const { return GetBreakPointCount(); }
    int StackInfoCount() const { return GetStackInfoCount(); }
    TDebuggerStatus Status() const { return GetStatus(); }
    TDebugMode DebugMode() const { return GetDebugMode(); }
    QString Disassembly() const { return GetDisassembly(); }
    // The procedure whose code holds the line; empty for none.
    QString ProcAtLine(const QString& FileName, int Line) const;

protected:
    bool DoRun(QString& Messages) override;
    QString GetFileTypeName() const override;
    // The script library; descendants add their own declarations after it.
    virtual void RegisterCompileDeclarations(TPsCompiler& Script);
    // Run-time bindings made before the script starts; none here.
    virtual void RegisterExecuteBindings(TPsExec& Script);

private:
    bool CompileInto(QStringList& lines);
    bool ExecuteInto(QStringList& lines, bool clearStop);

    TScriptLineInfoEvent FOnBreakPoint;
    TScriptLineInfoEvent FOnLineInfo;
    TScriptNotifyEvent FOnIdle;
    TScriptNotifyEvent FAfterExecute;
    std::unique_ptr<TPsScriptHost> FPSScriptDebugger;
};
