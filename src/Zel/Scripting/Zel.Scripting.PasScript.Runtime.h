#pragma once
// TPsExec: runs a compiled Pascal script. Script frames live on the run's
// own stacks, never on the C++ stack, so no script can exhaust it: a call
// depth past 100,000 frames ends the run. Errors of the script (raised
// exceptions, failing natives, range, conversion and division faults) are
// Pascal exceptions a try block may catch; an uncaught one ends the run with
// its position. Stop may be called from any thread: the run polls the flag
// at every backward jump and call and ends with "Stopped.". Main thread.

#include "Zel.Scripting.PasScript.ByteCode.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TPsExec
{
public:
    explicit TPsExec(std::shared_ptr<const TPsProgram> Program);
    ~TPsExec();
    TPsExec(const TPsExec&) = delete;
    TPsExec& operator=(const TPsExec&) = delete;

    // Runs the main program once; false when it failed or was stopped (Error says where).
    bool Run();
    // Any thread; the running script ends at its next backward jump or call.
    void Stop() { FStopFlag->store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return FStopFlag->load(std::memory_order_relaxed); }
    // The run watches this flag instead of its own (which Run clears first);
    // it must outlive the run.
    void WatchStopFlag(std::atomic<bool>* Flag) { FStopFlag = Flag ? Flag : &FStop; }
    bool Running() const { return FRunning; }

    struct TError
    {
        int Proc = 0;
        int Pos = 0;
        int Line = 0;
        int Col = 0;
        QString Text;
    };
    const TError& Error() const { return FError; }

    const TPsProgram& Program() const { return *FProgram; }

    // Objects the run makes: the host takes them through OnAdopt (else the
    // run keeps them until it ends); Release hands one back before its end,
    // true when it was the run's (the caller then frees it).
    std::function<void(QObject*)> OnAdopt;
    std::function<bool(QObject*)> OnRelease;
    void Adopt(QObject* Object);
    // The run keeps the object to its end whatever the host does.
    void Keep(QObject* Object) { FOwned.emplace_back(Object); }
    bool Release(QObject* Object);
    // Called now and then while the script runs (the host decides how often it acts).
    std::function<void()> OnPoll;

    // The debugger's view. With Debug set, OnStatement runs before every
    // statement with the position's index in the current procedure's table.
    std::function<void(int Position)> OnStatement;
    void SetDebug(bool Value) { FDebug = Value; }
    int FrameCount() const { return int(FFrames.size()); }
    // Frame 0 is the main program; for frames below the top, Pc is the return address.
    const TPsProc* FrameProc(int Frame) const { return FFrames[size_t(Frame)].Proc; }
    int FrameProcIndex(int Frame) const { return FFrames[size_t(Frame)].ProcIndex; }
    int FramePc(int Frame) const { return FFrames[size_t(Frame)].Pc; }
    const TPsValue& Local(int Frame, int Slot) const { return FFrames[size_t(Frame)].Locals[Slot]; }
    const TPsValue& Global(int Index) const { return FGlobals[size_t(Index)]; }

    // The position entry of pc in the procedure; nullptr when it has none.
    static const TPsPosition* PositionAt(const TPsProc& Proc, int Pc);

private:
    struct TFrame
    {
        const TPsProc* Proc = nullptr;
        int ProcIndex = 0;
        int Pc = 0;
        TPsValue* Locals = nullptr;
        size_t StackBase = 0;
        size_t Chunk = 0;
        size_t ChunkTop = 0;
    };
    struct THandler
    {
        enum TKind { Except, Finally, InExcept, InFinally } Kind = Except;
        enum TPending { Normal, Raised, Jump } Pending = Normal;
        int Pc = 0;
        size_t Frame = 0;
        size_t Stack = 0;
        TPsValue Exc;
        int OriginProc = 0;
        int OriginPc = 0;
        int Target = 0;
        int Levels = 0;
    };
    struct TThrow
    {
        TPsValue Exc;
        int OriginProc;
        int OriginPc;
    };
    struct TAbort
    {
        QString Text;
    };

    void Loop();
    void PushFrame(int procIndex);
    void PopFrame();
    TPsValue* AllocLocals(TFrame& frame, int count);
    bool Dispatch(const TPsValue& exc, int originProc, int originPc);
    void Poll();
    // Where the run goes on when it leaves levels try blocks for target.
    int Leave(int target, int levels, int pc);
    void SetError(int proc, int pc, const QString& text);
    TPsValue ExceptionValue(const QString& message);
    static QString MessageOf(const TPsValue& exc);

    std::shared_ptr<const TPsProgram> FProgram;
    std::vector<TFrame> FFrames;
    std::vector<TPsValue> FStack;
    std::vector<THandler> FHandlers;
    std::vector<TPsValue> FGlobals;
    std::vector<std::pair<std::unique_ptr<TPsValue[]>, size_t>> FChunks;
    size_t FChunk = 0;
    size_t FChunkTop = 0;
    std::vector<std::unique_ptr<QObject>> FOwned;
    std::atomic<bool> FStop{false};
    std::atomic<bool>* FStopFlag = &FStop;
    bool FRunning = false;
    bool FDebug = false;
    unsigned FPollCount = 0;
    TError FError;
};
