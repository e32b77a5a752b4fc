/*
 * Compiles a script, runs it and lets a debugger stop, step and inspect it. Compile leaves a
 * program that Execute runs in a TPsExec living only for that run. The executor calls Statement,
 * which weighs the position against the mode and the breakpoints and holds the run by looping on
 * OnIdle. Pause, Resume, the steps and Stop are meant to be called meanwhile: they only set the
 * mode and flags that Statement and the executor read. Frames and variable values can be read only
 * during a run.
 */
#include "Zel.Scripting.PasScript.Host.h"

#include "Zel.Scripting.PasScript.Lister.h"
#include "Zel.System.Exceptions.h"

#include <cmath>

using namespace Qt::StringLiterals;

bool TPsScriptHost::Compile(const QString& Text)
{
    if (FStatus == isRunning || FStatus == isPaused)
        throw Exception(u"A script is running"_s);
    // The old program goes before compiling, so after a failed compile Execute raises instead of
    // running the previous script.
    FProgram.reset();
    FStatus = isNotLoaded;
    FMessages.clear();
    const auto compiler = Library ? std::make_unique<TPsCompiler>(Library) : std::make_unique<TPsCompiler>();
    if (OnCompile)
        OnCompile(*compiler);
    const bool ok = compiler->Compile(Text);
    // Copied on success too, since hints follow a successful compile.
    FMessages = compiler->Messages();
    if (!ok)
        return false;
    FProgram = compiler->Program();
    FStatus = isLoaded;
    return true;
}

bool TPsScriptHost::Execute(bool ClearStop)
{
    if (!FProgram)
        throw Exception(u"No script is compiled"_s);
    if (FStatus == isRunning || FStatus == isPaused)
        throw Exception(u"A script is running"_s);
    FRunError = TRunError();
    // With ClearStop false, a stop requested before the start stays in force for this run.
    if (ClearStop)
        ResetStop();
    FExec = std::make_unique<TPsExec>(FProgram);
    FExec->OnStatement = [this](int position) { Statement(position); };
    FExec->WatchStopFlag(&FStopFlag);
    if (OnExecute)
        OnExecute(*FExec);
    // No statement has line -1, so the first one always counts as a new line and a step mode set
    // before the run stops there.
    FLastLine = -1;
    FLastDepth = -1;
    if (FMode == hmPaused)
        FMode = hmStepInto;
    UpdateDebug();
    FStatus = isRunning;
    // Restores status and mode on every way out, exceptions included, so a step mode left from
    // this run doesn't carry over into the next.
    struct TDone
    {
        TPsScriptHost& Host;
        ~TDone()
        {
            Host.FStatus = isLoaded;
            Host.FMode = hmRun;
        }
    } done{*this};
    const bool ok = FExec->Run();
    if (!ok) {
        // The error belongs to the executor, so its fields are copied before FExec is reset.
        const TPsExec::TError& e = FExec->Error();
        FRunError.Row = e.Line;
        FRunError.Col = e.Col;
        FRunError.Proc = e.Proc;
        FRunError.Position = e.Pos;
        FRunError.Text = e.Text;
    }
    // The run's objects go now, before anyone reads the host's state again.
    FExec.reset();
    // Set here as well as in TDone, whose destructor runs only on return: OnAfterExecute must
    // already see the script as loaded.
    FStatus = isLoaded;
    if (OnAfterExecute)
        OnAfterExecute();
    return ok;
}

// The flag reaches the executor through WatchStopFlag; FContinue also ends the idle loop if the
// run is paused.
void TPsScriptHost::Stop()
{
    FStopFlag.store(true);
    FContinue = true;
}

// Debug mode is on only while a line handler, a breakpoint or a mode other than hmRun needs it.
// Whatever changes the breakpoints or the mode during a run has to call this afterwards.
void TPsScriptHost::UpdateDebug()
{
    if (FExec)
        FExec->SetDebug(OnLineInfo || !FBreakPoints.empty() || FMode != hmRun);
}

void TPsScriptHost::SetBreakPoint(const QString& FileName, int Line)
{
    if (HasBreakPoint(FileName, Line))
        return;
    auto bp = std::make_shared<TPsBreakPoint>();
    bp->FileName = FileName;
    bp->Line = Line;
    FBreakPoints.push_back(bp);
    UpdateDebug();
}

void TPsScriptHost::ClearBreakPoint(const QString& FileName, int Line)
{
    for (auto it = FBreakPoints.begin(); it != FBreakPoints.end(); ++it)
        if ((*it)->Line == Line && (*it)->FileName.compare(FileName, Qt::CaseInsensitive) == 0) {
            FBreakPoints.erase(it);
            break;
        }
    UpdateDebug();
}

bool TPsScriptHost::HasBreakPoint(const QString& FileName, int Line) const
{
    for (const auto& bp : FBreakPoints)
        if (bp->Line == Line && bp->FileName.compare(FileName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TPsScriptHost::ClearBreakPoints()
{
    FBreakPoints.clear();
    UpdateDebug();
}

// Indexes shift when an earlier breakpoint is cleared, but a pointer already handed out stays
// valid because ownership is shared.
std::shared_ptr<TPsBreakPoint> TPsScriptHost::BreakPoint(int Index) const
{
    if (Index < 0 || Index >= int(FBreakPoints.size()))
        return nullptr;
    return FBreakPoints[size_t(Index)];
}

// Takes effect at the next statement, where Statement sees hmPaused and stops even in the middle
// of a line.
void TPsScriptHost::Pause()
{
    if (FStatus == isRunning) {
        FMode = hmPaused;
        UpdateDebug();
    }
}

void TPsScriptHost::Resume()
{
    FMode = hmRun;
    FContinue = true;
    UpdateDebug();
}

void TPsScriptHost::StepInto()
{
    FMode = hmStepInto;
    FContinue = true;
    UpdateDebug();
}

void TPsScriptHost::StepOver()
{
    FMode = hmStepOver;
    FContinue = true;
    // Remembers the current depth so that calls made from here run through. Stepping at depth 2, a
    // callee's statements at depth 3 don't stop; the next line at depth 2, or a return to depth 1,
    // does.
    FStepDepth = FExec ? FExec->FrameCount() : 0;
    UpdateDebug();
}

// Called by the executor with an index into the Positions of the top frame's procedure. It returns
// at once to let the run go on, or keeps the script waiting inside this call.
void TPsScriptHost::Statement(int position)
{
    const int depth = FExec->FrameCount();
    const TPsProc& proc = *FExec->FrameProc(depth - 1);
    const TPsPosition& pos = proc.Positions[size_t(position)];
    if (OnLineInfo)
        OnLineInfo(QString(), pos.Pos, pos.Line, pos.Col);
    const bool sameLine = pos.Line == FLastLine && depth == FLastDepth;
    bool pause = false;
    switch (FMode) {
    case hmPaused: pause = true; break;
    case hmStepInto: pause = !sameLine; break;
    case hmStepOver: pause = depth <= FStepDepth && !sameLine; break;
    case hmRun: break;
    }
    const bool breakpoint = !sameLine && HasBreakPoint(QString(), pos.Line);
    FLastLine = pos.Line;
    FLastDepth = depth;
    if (!pause && !breakpoint)
        return;
    FStatus = isPaused;
    FMode = hmPaused;
    FStepDepth = depth;
    if (breakpoint && OnBreakpoint)
        OnBreakpoint(QString(), pos.Pos, pos.Line, pos.Col);
    FContinue = false;
    // Without an idle handler nobody could continue the run: it goes on.
    while (!FContinue && OnIdle && !FExec->StopRequested())
        OnIdle();
    // Left at hmPaused, the mode would stop at every following statement. A step chosen in
    // OnBreakpoint has already replaced it and is kept.
    if (!OnIdle && FMode == hmPaused)
        FMode = hmRun;
    if (FStatus == isPaused)
        FStatus = isRunning;
    UpdateDebug();
}

int TPsScriptHost::StackCount() const
{
    return FExec && FExec->Running() ? FExec->FrameCount() : 1;
}

// Index 0 is the outermost frame and FrameCount() - 1 the running one. Outside a run, or for an
// index out of range, the entry comes back empty.
TPsScriptHost::TStackEntry TPsScriptHost::StackEntry(int Index) const
{
    TStackEntry entry;
    if (!FExec || !FExec->Running() || Index < 0 || Index >= FExec->FrameCount())
        return entry;
    const TPsProc& proc = *FExec->FrameProc(Index);
    const bool current = Index == FExec->FrameCount() - 1;
    // Below the top the saved position is the return address, just after the call.
    const int pc = FExec->FramePc(Index) - (current ? 0 : 1);
    entry.Proc = proc.Name;
    if (const TPsPosition* p = TPsExec::PositionAt(proc, pc))
        entry.Line = p->Line;
    return entry;
}

// The declared kind in info picks the format, because the value alone can't tell a Boolean,
// character or enumeration from an integer.
QString TPsScriptHost::ShowValue(const TPsValue& v, const TPsVarInfo& info) const
{
    switch (info.Show) {
    case TPsShow::Int: return QString::number(v.I);
    case TPsShow::Bool: return v.I ? u"True"_s : u"False"_s;
    case TPsShow::Char: return u"'"_s + QChar(char16_t(v.I)) + u"'"_s;
    case TPsShow::Float: return QString::number(v.Tag == TPsTag::Float ? v.D : double(v.I), 'g', 15);
    // Currency is held as an integer scaled by 10000: 12345 shows as 1.2345.
    case TPsShow::Currency: return QString::number(double(v.I) / 10000, 'f', 4);
    case TPsShow::Str: return u"'"_s + v.AsString() + u"'"_s;
    case TPsShow::Enum:
        // A number outside the enumeration's names is shown as it is.
        return v.I >= 0 && v.I < info.EnumNames.size() ? info.EnumNames[qsizetype(v.I)] : QString::number(v.I);
    case TPsShow::Obj:
        if (v.Tag != TPsTag::Obj || !v.H)
            return u"nil"_s;
        return static_cast<const TPsObject*>(v.H)->Class ? static_cast<const TPsObject*>(v.H)->Class->Name : u"object"_s;
    case TPsShow::Arr: {
        if (v.Tag != TPsTag::Arr || !v.H)
            return u"[]"_s;
        QStringList items;
        for (const TPsValue& item : static_cast<const TPsArray*>(v.H)->Items) {
            // Elements have no TPsVarInfo of their own, so the tag picks the format and whatever
            // isn't a string, float, array or object prints as an integer. Nested arrays recurse.
            TPsVarInfo inner;
            inner.Show = item.Tag == TPsTag::Str ? TPsShow::Str : item.Tag == TPsTag::Float ? TPsShow::Float
                : item.Tag == TPsTag::Arr                                                   ? TPsShow::Arr
                : item.Tag == TPsTag::Obj                                                   ? TPsShow::Obj
                                                                                            : TPsShow::Int;
            items.append(ShowValue(item, inner));
        }
        return u"["_s + items.join(u", "_s) + u"]"_s;
    }
    }
    return {};
}

// The top frame's locals are searched before the globals, so a local hides a global of the same
// name, as in Pascal. Names ignore case.
QString TPsScriptHost::VarContents(const QString& Name) const
{
    if (FExec && FExec->Running()) {
        const int top = FExec->FrameCount() - 1;
        for (const TPsVarInfo& v : FExec->FrameProc(top)->Locals)
            if (v.Name.compare(Name, Qt::CaseInsensitive) == 0)
                return ShowValue(FExec->Local(top, v.Slot), v);
        const auto& globals = FExec->Program().Globals;
        for (size_t i = 0; i < globals.size(); ++i)
            if (globals[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
                return ShowValue(FExec->Global(int(i)), globals[i]);
    }
    return u"Unknown identifier: "_s + Name;
}

QStringList TPsScriptHost::LocalVars() const
{
    QStringList names;
    if (FExec && FExec->Running()) {
        const TPsProc& proc = *FExec->FrameProc(FExec->FrameCount() - 1);
        for (const TPsVarInfo& v : proc.Locals)
            if (v.Slot >= proc.ParamCount)
                names.append(v.Name);
    }
    return names;
}

QStringList TPsScriptHost::LocalParams() const
{
    QStringList names;
    if (FExec && FExec->Running()) {
        const TPsProc& proc = *FExec->FrameProc(FExec->FrameCount() - 1);
        for (const TPsVarInfo& v : proc.Locals)
            if (v.Slot < proc.ParamCount)
                names.append(v.Name);
    }
    return names;
}

// Needs just the compiled program, so the names can be listed between runs too.
QStringList TPsScriptHost::GlobalVars() const
{
    QStringList names;
    if (FProgram)
        for (const TPsVarInfo& v : FProgram->Globals)
            names.append(v.Name);
    return names;
}

QString TPsScriptHost::ProcAtLine(const QString& FileName, int Line) const
{
    // Only the main script has lines: no include file is ever read.
    if (!FProgram || !FileName.isEmpty())
        return {};
    // The first procedure with a statement position on the line wins; a line without one, such as
    // a blank line, gives an empty name.
    for (const TPsProc& proc : FProgram->Procs)
        for (const TPsPosition& p : proc.Positions)
            if (p.Line == Line)
                return proc.Name;
    return {};
}

QString TPsScriptHost::Disassembly() const
{
    if (!FProgram)
        throw Exception(u"No script is compiled"_s);
    return PsDisassemble(*FProgram);
}
