#pragma once
// TPsScriptHost: compiler, run time and debugger of Pascal scripts in one
// object, the way the Pascal Script engine drives them. Compile declares the
// library through OnCompile and keeps the program until the next compile;
// Execute runs it. Breakpoints belong to the host and survive compiles.
// While a script is paused the host calls OnIdle again and again; whoever
// debugs calls Resume, StepInto, StepOver or Stop from there. A run without
// an OnIdle handler never stays paused. Main thread (Stop: any thread).

#include "Zel.Scripting.PasScript.Compiler.h"
#include "Zel.Scripting.PasScript.Runtime.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct TPsBreakPoint
{
    QString FileName;
    int Line = 0;
};

class TPsScriptHost
{
public:
    enum TStatus { isNotLoaded, isLoaded, isRunning, isPaused };
    enum TMode { hmRun, hmStepOver, hmStepInto, hmPaused };

    TPsScriptHost() = default;
    TPsScriptHost(const TPsScriptHost&) = delete;
    TPsScriptHost& operator=(const TPsScriptHost&) = delete;

    // Declarations every compile starts from, made once
    // (TPsCompiler::DeclareLibrary); nullptr starts from the language alone.
    TPsLibraryPtr Library;
    // The compile's own declarations, made afresh for every compile after
    // the library's.
    std::function<void(TPsCompiler&)> OnCompile;
    // Called with the run time before the script starts.
    std::function<void(TPsExec&)> OnExecute;
    std::function<void()> OnIdle;
    std::function<void(const QString& FileName, int Position, int Row, int Col)> OnLineInfo;
    std::function<void(const QString& FileName, int Position, int Row, int Col)> OnBreakpoint;
    std::function<void()> OnAfterExecute;

    bool Compile(const QString& Text);
    const std::vector<TPsMessage>& Messages() const { return FMessages; }
    bool Compiled() const { return FProgram != nullptr; }

    // Runs the compiled program; false with the error below. A second
    // Execute while one runs raises. ClearStop false keeps a Stop that came
    // before (while the script compiled, say).
    bool Execute(bool ClearStop = true);
    void ResetStop() { FStopFlag.store(false); }
    struct TRunError
    {
        QString FileName;
        int Row = 0;
        int Col = 0;
        int Proc = 0;
        int Position = 0;
        QString Text;
    };
    const TRunError& RunError() const { return FRunError; }
    void Stop();

    // Debugging.
    void SetBreakPoint(const QString& FileName, int Line);
    void ClearBreakPoint(const QString& FileName, int Line);
    bool HasBreakPoint(const QString& FileName, int Line) const;
    void ClearBreakPoints();
    int BreakPointCount() const { return int(FBreakPoints.size()); }
    // nullptr outside the list.
    std::shared_ptr<TPsBreakPoint> BreakPoint(int Index) const;
    void Pause();
    void Resume();
    void StepInto();
    void StepOver();
    TStatus Status() const { return FStatus; }
    TMode Mode() const { return FMode; }

    struct TStackEntry
    {
        QString Proc;
        QString FileName;
        int Line = 0;
    };
    int StackCount() const;
    TStackEntry StackEntry(int Index) const;
    // The text of the variable's value in the current procedure or the globals.
    QString VarContents(const QString& Name) const;
    QStringList LocalVars() const;
    QStringList LocalParams() const;
    QStringList GlobalVars() const;
    // The name of the procedure whose code holds the line; empty for none.
    QString ProcAtLine(const QString& FileName, int Line) const;
    // Raises before any successful compile.
    QString Disassembly() const;

private:
    void Statement(int position);
    void UpdateDebug();
    QString ShowValue(const TPsValue& value, const TPsVarInfo& info) const;

    std::shared_ptr<TPsProgram> FProgram;
    std::vector<TPsMessage> FMessages;
    std::unique_ptr<TPsExec> FExec;
    TRunError FRunError;
    std::vector<std::shared_ptr<TPsBreakPoint>> FBreakPoints;
    TStatus FStatus = isNotLoaded;
    TMode FMode = hmRun;
    std::atomic<bool> FContinue{false};
    std::atomic<bool> FStopFlag{false};
    int FLastLine = -1;
    int FLastDepth = -1;
    int FStepDepth = 0;
};
