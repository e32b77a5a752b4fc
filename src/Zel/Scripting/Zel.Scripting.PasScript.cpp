/*
 * Adapts a script host, which compiles, runs and debugs Pascal code, to the script engine and
 * debugger interfaces. The constructor hooks the host up to the engine, so declarations, created
 * objects, polling and debugger events come back here while a script compiles or runs. A full run
 * goes through DoRun, which settles the stop state, compiles, executes only after a good compile
 * and returns the collected lines as one text. The debugger methods mostly forward to the host and
 * translate its states and records. GetErrorRowCol depends on the layout of the message lines, so
 * the two must change together.
 */
#include "Zel.Scripting.PasScript.h"

#include "Zel.Scripting.PasScript.Host.h"
#include "Zel.Scripting.PasScript.Imports.h"
#include "Zel.Scripting.PasScript.Library.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "uPSI_SQLite.h"

#include <QtCore/QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// A live view of one breakpoint of the host.
class TBreakPointInfo : public ILineInfo
{
public:
    // Shares ownership of the breakpoint, so the view stays usable after the host drops it. The
    // engine is held as a plain pointer and must outlive the view.
    TBreakPointInfo(std::shared_ptr<TPsBreakPoint> breakPoint, const TPasScriptEngine* engine)
        : FBreakPoint(std::move(breakPoint)), FPasScriptEngine(engine)
    {
    }
    QString GetFileName() const override { return FBreakPoint->FileName; }
    int GetLine() const override { return FBreakPoint->Line; }
    // Looked up on each call rather than stored, so it follows a line changed through SetLine.
    QString GetProc() const override { return FPasScriptEngine->ProcAtLine(FBreakPoint->FileName, FBreakPoint->Line); }
    // A breakpoint can be moved to another line but not to another file; this setter and SetProc
    // ignore their value.
    void SetFileName(const QString&) override {}
    void SetLine(int Value) override { FBreakPoint->Line = Value; }
    void SetProc(const QString&) override {}

private:
    std::shared_ptr<TPsBreakPoint> FBreakPoint;
    const TPasScriptEngine* FPasScriptEngine;
};

// The standard share, the search record and the object model bind nothing
// of an engine, so every engine's compiles start from one declaration of
// them, made on first use and kept for the process.
TPsLibraryPtr EngineIndependentLibrary()
{
    // The static's initializer runs once even if several threads arrive together. The object is
    // deliberately never deleted, so engines still alive during process exit can use it.
    static const auto* library = new TPsLibraryPtr(TPsCompiler::DeclareLibrary([](TPsCompiler& compiler) {
        PsDeclareSystem(compiler);
        DeclareSearchRec(compiler);
        TPSImport_SQLite::CompileImport(compiler);
    }));
    return *library;
}

// Ends each line with CR LF, the last one too: "a" and "b" give "a\r\nb\r\n", and an empty list
// gives an empty text.
QString Joined(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    return text;
}

} // namespace

TPasScriptEngine::TPasScriptEngine() : FPSScriptDebugger(std::make_unique<TPsScriptHost>())
{
    // The hooks below capture this, which is sound because the engine owns the host. They test the
    // event handlers when they fire, so handlers may be set or replaced after construction.
    TPsScriptHost& host = *FPSScriptDebugger;
    // The standard share first, then the search record, the object model
    // (all three in the library), and the program's declarations last.
    host.Library = EngineIndependentLibrary();
    // The virtual call happens at compile time, not during construction, so the declarations of a
    // descendant are reached.
    host.OnCompile = [this](TPsCompiler& compiler) { RegisterCompileDeclarations(compiler); };
    host.OnExecute = [this](TPsExec& exec) {
        // Objects the script creates go to the engine's list instead of staying with the run; the
        // release hook answers whether the engine held the object.
        exec.OnAdopt = [this](QObject* object) { AddCreatedObject(object); };
        exec.OnRelease = [this](QObject* object) { return RemoveCreatedObject(object); };
        exec.OnPoll = [this] { KeepResponsive(); };
        RegisterExecuteBindings(exec);
    };
    // Without an idle handler nobody could continue a paused script, so it resumes at once.
    host.OnIdle = [this] {
        if (FOnIdle)
            FOnIdle(this);
        else
            FPSScriptDebugger->Resume();
    };
    host.OnBreakpoint = [this](const QString& file, int pos, int row, int col) {
        if (FOnBreakPoint)
            FOnBreakPoint(this, file, pos, row, col);
    };
    host.OnAfterExecute = [this] {
        if (FAfterExecute)
            FAfterExecute(this);
    };
}

// Defined here because the header only forward-declares TPsScriptHost, and unique_ptr needs the
// complete type to delete it.
TPasScriptEngine::~TPasScriptEngine() = default;

QString TPasScriptEngine::GetLanguage() const
{
    return u"Pascal Script"_s;
}

TClass TPasScriptEngine::GetHighlighterClass() const
{
    return &TSynPasSyn::staticMetaObject;
}

QString TPasScriptEngine::GetImageResourceName() const
{
    return u"PNG_PASCAL_SCRIPT"_s;
}

void TPasScriptEngine::SetMainFileName(const QString& Value)
{
    TScriptEngine::SetMainFileName(Value);
    FMainFileName.clear();
}

QString TPasScriptEngine::GetDefaultExt() const
{
    return u".pas"_s;
}

QString TPasScriptEngine::GetFileTypeName() const
{
    return LoadResString(u"Pascal Script Files"_s);
}

void TPasScriptEngine::RegisterCompileDeclarations(TPsCompiler& Script)
{
    DeclareScriptLibrary(Script);
    Script.AddVariable(u"Application"_s, u"TApplication"_s);
    Script.AddFunction(u"procedure write(const s: string)"_s, [this](TPsCall& c) { Print(c.Str(0)); });
    Script.AddFunction(u"procedure writeln(const s: string)"_s, [this](TPsCall& c) { Print(c.Str(0) + u"\r\n"_s); });
    // The variable's current text is handed to Readln and the result written back, so the variable
    // keeps its text if Readln leaves it alone. Afterwards it holds a string value.
    Script.AddFunction(u"procedure readln(var s: string)"_s, [this](TPsCall& c) {
        TPsValue& var = c.Var(0);
        QString value = var.AsString();
        Readln(value);
        var = TPsValue::Str(value);
    });
}

void TPasScriptEngine::RegisterExecuteBindings(TPsExec& Script) {}

// Appends to the lines without clearing them, so DoRun can gather compile and run output in one
// list. The host's messages are copied on success as well as on failure.
bool TPasScriptEngine::CompileInto(QStringList& lines)
{
    const bool ok = FPSScriptDebugger->Compile(Script());
    for (const TPsMessage& m : FPSScriptDebugger->Messages())
        lines.append(m.ToString());
    if (ok)
        lines.append(LoadResString(u"Succesfully compiled"_s));
    return ok;
}

// With clearStop false, a stop requested before the start still counts; DoRun relies on this.
bool TPasScriptEngine::ExecuteInto(QStringList& lines, bool clearStop)
{
    if (FPSScriptDebugger->Execute(clearStop)) {
        lines.append(LoadResString(u"Succesfully executed"_s));
        return true;
    }
    const TPsScriptHost::TRunError& e = FPSScriptDebugger->RunError();
    // Row and column must stay in the first parentheses, where GetErrorRowCol looks. Only the bare
    // file name is printed, since the colon of a drive letter would come before the parenthesis
    // and defeat that search.
    lines.append(LoadResString(u"[Runtime error] %s(%d:%d), bytecode(%d:%d): %s"_s,
        {QFileInfo(e.FileName).fileName(), QString::number(e.Row), QString::number(e.Col), QString::number(e.Proc),
            QString::number(e.Position), e.Text}));
    return false;
}

bool TPasScriptEngine::Compile(QString& Messages)
{
    Messages.clear();
    QStringList lines;
    const bool ok = CompileInto(lines);
    Messages = Joined(lines);
    return ok;
}

bool TPasScriptEngine::Execute(QString& Messages)
{
    Messages.clear();
    QStringList lines;
    // Run on its own, a stop left over from earlier must not end this execution.
    const bool ok = ExecuteInto(lines, true);
    Messages = Joined(lines);
    return ok;
}

bool TPasScriptEngine::DoRun(QString& Messages)
{
    Messages.clear();
    // A stop that arrives while the script compiles still stops it.
    FPSScriptDebugger->ResetStop();
    // A Cancel made before the reset has lost its stop in the host, so the recorded request raises
    // it again. One made later sets the host's stop itself.
    if (CancelRequested())
        FPSScriptDebugger->Stop();
    QStringList lines;
    // A failed compile short-circuits, leaving only the compile messages.
    const bool ok = CompileInto(lines) && ExecuteInto(lines, false);
    Messages = Joined(lines);
    return ok;
}

TBufferCoord TPasScriptEngine::GetErrorRowCol(const QString& ErrorMessage) const
{
    TBufferCoord result;
    const qsizetype open = ErrorMessage.indexOf(u'(');
    const qsizetype colon = ErrorMessage.indexOf(u':');
    const qsizetype close = ErrorMessage.indexOf(u')');
    // Each search takes the first match in the whole text. A missing colon or closing parenthesis
    // is -1 and fails the comparison too, so the default position is returned.
    if (open < 0 || !(open < colon && colon < close))
        return result;
    bool okLine = false;
    bool okCol = false;
    const int line = ErrorMessage.mid(open + 1, colon - open - 1).trimmed().toInt(&okLine);
    const int col = ErrorMessage.mid(colon + 1, close - colon - 1).trimmed().toInt(&okCol);
    if (!okLine || !okCol || line < 1 || col < 1)
        return result;
    result.Line = line;
    result.Char = col;
    return result;
}

// The request is recorded before the host is stopped. In the reverse order, DoRun could reset the
// stop and check for a request between the two calls, and the cancel would be lost.
void TPasScriptEngine::Cancel()
{
    TScriptEngine::Cancel();
    FPSScriptDebugger->Stop();
}

// --- debugger ---------------------------------------------------------------

ILineInfoPtr TPasScriptEngine::GetBreakPoint(int Index) const
{
    auto bp = FPSScriptDebugger->BreakPoint(Index);
    if (!bp)
        return nullptr;
    return std::make_shared<TBreakPointInfo>(bp, this);
}

int TPasScriptEngine::GetBreakPointCount() const
{
    return FPSScriptDebugger->BreakPointCount();
}

void TPasScriptEngine::SetOnLineInfo(const TScriptLineInfoEvent& Value)
{
    FOnLineInfo = Value;
    // The line hook costs a call per statement: it runs only when someone listens.
    if (Value)
        FPSScriptDebugger->OnLineInfo = [this](const QString& file, int pos, int row, int col) {
            if (FOnLineInfo)
                FOnLineInfo(this, file, pos, row, col);
        };
    else
        FPSScriptDebugger->OnLineInfo = nullptr;
}

void TPasScriptEngine::Pause()
{
    FPSScriptDebugger->Pause();
}

void TPasScriptEngine::Resume()
{
    FPSScriptDebugger->Resume();
}

void TPasScriptEngine::TraceInto()
{
    FPSScriptDebugger->StepInto();
}

void TPasScriptEngine::StepOver()
{
    FPSScriptDebugger->StepOver();
}

// Stops the host only and records no cancel request, so DoRun's reset discards a Stop made before
// it.
void TPasScriptEngine::Stop()
{
    FPSScriptDebugger->Stop();
}

void TPasScriptEngine::SetBreakPoint(const QString& FileName, int Line)
{
    FPSScriptDebugger->SetBreakPoint(FileName, Line);
}

void TPasScriptEngine::ClearBreakPoint(const QString& FileName, int Line)
{
    FPSScriptDebugger->ClearBreakPoint(FileName, Line);
}

// Returns a snapshot of the stack entry, unlike GetBreakPoint, whose result stays tied to the
// breakpoint.
ILineInfoPtr TPasScriptEngine::GetStackInfo(int Index) const
{
    const TPsScriptHost::TStackEntry e = FPSScriptDebugger->StackEntry(Index);
    return std::make_shared<TLineInfo>(e.FileName, e.Line, e.Proc);
}

int TPasScriptEngine::GetStackInfoCount() const
{
    return FPSScriptDebugger->StackCount();
}

bool TPasScriptEngine::HasBreakPoint(const QString& FileName, int Line) const
{
    return FPSScriptDebugger->HasBreakPoint(FileName, Line);
}

void TPasScriptEngine::ClearBreakPoints()
{
    FPSScriptDebugger->ClearBreakPoints();
}

QString TPasScriptEngine::GetVarContents(const QString& Name) const
{
    return FPSScriptDebugger->VarContents(Name);
}

TDebuggerStatus TPasScriptEngine::GetStatus() const
{
    switch (FPSScriptDebugger->Status()) {
    case TPsScriptHost::isLoaded: return dsLoaded;
    case TPsScriptHost::isRunning: return dsRunning;
    case TPsScriptHost::isPaused: return dsPaused;
    // Any other host state counts as not loaded.
    default: return dsNotLoaded;
    }
}

TDebugMode TPasScriptEngine::GetDebugMode() const
{
    switch (FPSScriptDebugger->Mode()) {
    case TPsScriptHost::hmRun: return dmRun;
    case TPsScriptHost::hmStepOver: return dmStepOver;
    case TPsScriptHost::hmStepInto: return dmStepInto;
    default: return dmPaused;
    }
}

QString TPasScriptEngine::GetDisassembly() const
{
    return FPSScriptDebugger->Disassembly();
}

int TPasScriptEngine::GetLocalVarCount() const
{
    return int(FPSScriptDebugger->LocalVars().size());
}

QString TPasScriptEngine::GetLocalVars(int Index) const
{
    // The list is fetched anew on each call and may have changed since the count was read; an
    // index out of range gives an empty string.
    return FPSScriptDebugger->LocalVars().value(Index);
}

int TPasScriptEngine::GetLocalParamCount() const
{
    return int(FPSScriptDebugger->LocalParams().size());
}

QString TPasScriptEngine::GetLocalParams(int Index) const
{
    return FPSScriptDebugger->LocalParams().value(Index);
}

int TPasScriptEngine::GetGlobalVarCount() const
{
    return int(FPSScriptDebugger->GlobalVars().size());
}

QString TPasScriptEngine::GetGlobalVars(int Index) const
{
    return FPSScriptDebugger->GlobalVars().value(Index);
}

QString TPasScriptEngine::ProcAtLine(const QString& FileName, int Line) const
{
    return FPSScriptDebugger->ProcAtLine(FileName, Line);
}

bool TPasScriptEngine::IsExecutableLine(const QString& FileName, int Line) const
{
    // A line counts as executable exactly when some procedure's code holds it.
    return !ProcAtLine(FileName, Line).isEmpty();
}
