/*
 * Runs a compiled script program on a stack machine. Run resets the state, pushes a frame for
 * procedure 0 and calls Loop, which executes instructions until that frame returns. Operands pass
 * through FStack, locals live in chunks that stay put while in use, and FHandlers lists the open
 * try blocks. Errors leave Loop as C++ exceptions; Run hands them to Dispatch, which unwinds to a
 * handler so that Loop can start again there, while a TAbort ends the run past the script's
 * handlers. Poll is where a stop request is noticed during loops and calls.
 */
#include "Zel.Scripting.PasScript.Runtime.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QVarLengthArray>

#include <cmath>
#include <limits>
#include <new>

using namespace Qt::StringLiterals;

namespace {

constexpr size_t kMaxFrames = 100000;
constexpr size_t kChunkSize = 1 << 16;
// The first chunk of locals is small and each next one twice the last, up to
// kChunkSize: most runs are short, and a run that made a full chunk first
// wrote a megabyte of values before its first statement.
constexpr size_t kFirstChunkSize = 1 << 8;

// Sizes double with the index: 256 values at 0, 512 at 1, 32768 at 7 and 65536 from 8 on. A
// procedure with more locals than that gets a chunk of the size it needs.
size_t ChunkSizeAt(size_t index, size_t needed)
{
    const size_t grown = index >= 8 ? kChunkSize : kFirstChunkSize << index;
    return std::max(needed, grown);
}
// Longest string or array a script may make: past it the run fails with
// "Out of memory" before the machine does.
constexpr int64_t kMaxLength = int64_t(1) << 24;
constexpr qsizetype kMaxText = qsizetype(1) << 26;
constexpr unsigned kPollEvery = 256;

TPsRef* RefOf(const TPsValue& v)
{
    if (v.Tag != TPsTag::Ref || !v.H)
        throw Exception(u"Variable required"_s);
    return static_cast<TPsRef*>(v.H);
}

TPsValue MakeRef(TPsValue* slot, TPsArray* owner)
{
    return TPsValue::Heap(TPsTag::Ref, new TPsRef(slot, owner));
}

// The array in slot, made the slot's own first when another value shares it.
TPsArray* UniqueArray(TPsValue& slot)
{
    if (slot.Tag != TPsTag::Arr || !slot.H)
        throw ERangeError();
    auto* a = static_cast<TPsArray*>(slot.H);
    // Pinned references are part of Refs but do not count as sharing, so taking element addresses
    // does not split the array. With Refs 3 and Pinned 2 it is used in place; with Refs 3 and
    // Pinned 1 it is copied. The copy is one level deep: nested arrays stay shared until they are
    // addressed themselves.
    if (a->Refs - a->Pinned > 1) {
        auto* copy = new TPsArray;
        copy->Items = a->Items;
        slot = TPsValue::Heap(TPsTag::Arr, copy);
        a = copy;
    }
    return a;
}

// Two object values are equal when they stand for the same thing, even in separate heap cells, so
// a TPsObject is compared by its Field or else its Address. Nil and non-heap values give null,
// which makes nil equal to nil.
const void* Identity(const TPsValue& v)
{
    if (!v.IsHeap() || !v.H)
        return nullptr;
    if (v.Tag == TPsTag::Obj) {
        auto* o = static_cast<const TPsObject*>(v.H);
        return o->Field ? static_cast<const void*>(o->Field) : o->Address;
    }
    return v.H;
}

// Keeps the low bits of v and reads them back as the given type: 200 becomes -56 for iwS8 and 300
// becomes 44 for iwU8. A width not listed leaves v unchanged.
int64_t Wrap(int64_t v, int width)
{
    switch (width) {
    case iwS8: return int8_t(uint8_t(v));
    case iwU8: return uint8_t(v);
    case iwS16: return int16_t(uint16_t(v));
    case iwU16: return uint16_t(v);
    case iwS32: return int32_t(uint32_t(v));
    case iwU32: return uint32_t(v);
    default: return v;
    }
}

[[noreturn]] void DivByZero()
{
    throw Exception(u"Division by zero"_s);
}

} // namespace

TPsExec::TPsExec(std::shared_ptr<const TPsProgram> Program) : FProgram(std::move(Program)) {}

TPsExec::~TPsExec()
{
    // Values go before the objects they may point to: stack, handlers, locals and globals are
    // released first, the owned objects last.
    FStack.clear();
    FHandlers.clear();
    while (!FFrames.empty())
        PopFrame();
    FGlobals.clear();
    // Last made first, as the engine frees its objects.
    while (!FOwned.empty()) {
        std::unique_ptr<QObject> last = std::move(FOwned.back());
        FOwned.pop_back();
    }
}

void TPsExec::Adopt(QObject* Object)
{
    if (!Object)
        return;
    if (OnAdopt)
        OnAdopt(Object);
    else
        FOwned.emplace_back(Object);
}

// Gives ownership back to the caller without deleting the object; the pointer is emptied before
// the erase, which would otherwise delete it. Objects handed on through OnAdopt are not in FOwned,
// so OnRelease is asked about them.
bool TPsExec::Release(QObject* Object)
{
    for (auto it = FOwned.begin(); it != FOwned.end(); ++it)
        if (it->get() == Object) {
            (void)it->release();
            FOwned.erase(it);
            return true;
        }
    return OnRelease && OnRelease(Object);
}

// Finds the last position that starts at or before Pc, which needs Positions sorted by Pos. With
// entries at 0, 4 and 9, a Pc of 6 gives the one at 4. Null means that no entry starts that early.
const TPsPosition* TPsExec::PositionAt(const TPsProc& Proc, int Pc)
{
    const TPsPosition* found = nullptr;
    for (const TPsPosition& p : Proc.Positions) {
        if (p.Pos > Pc)
            break;
        found = &p;
    }
    return found;
}

// Locals are handed out like a stack: the frame remembers where the top was, and PopFrame puts it
// back. With 250 of the first 256 slots in use, a request for 10 skips the last 6 and starts chunk
// 1 at 0; after the return the top is 250 again. Slots do not move while a frame uses them, which
// the references made by opAddrL rely on.
TPsValue* TPsExec::AllocLocals(TFrame& frame, int count)
{
    frame.Chunk = FChunk;
    frame.ChunkTop = FChunkTop;
    const size_t n = size_t(std::max(count, 1));
    if (FChunks.empty()) {
        const size_t size = ChunkSizeAt(0, n);
        FChunks.emplace_back(std::make_unique<TPsValue[]>(size), size);
        FChunk = 0;
        FChunkTop = 0;
    }
    if (FChunkTop + n > FChunks[FChunk].second) {
        ++FChunk;
        if (FChunk >= FChunks.size()) {
            const size_t size = ChunkSizeAt(FChunk, n);
            FChunks.emplace_back(std::make_unique<TPsValue[]>(size), size);
        } else if (FChunks[FChunk].second < n) {
            // This chunk lies above the live frames, so it holds no locals in use and can be
            // replaced by a bigger one.
            FChunks[FChunk] = {std::make_unique<TPsValue[]>(n), n};
        }
        FChunkTop = 0;
    }
    TPsValue* locals = FChunks[FChunk].first.get() + FChunkTop;
    FChunkTop += n;
    return locals;
}

// The last ParamCount stack values become slots 0 and up: with 5 values and 2 parameters, stack
// items 3 and 4 move to slots 0 and 1. Slots that are neither parameters nor in LocalInit start
// empty because PopFrame cleared them. StackBase is taken after the arguments are gone, so opRet
// cuts the stack back to what the caller had below them.
void TPsExec::PushFrame(int procIndex)
{
    // Raised as a TAbort, so a script's except block cannot catch it and recurse on.
    if (FFrames.size() >= kMaxFrames)
        throw TAbort{u"Stack overflow"_s};
    const TPsProc& proc = FProgram->Procs[size_t(procIndex)];
    TFrame frame;
    frame.Proc = &proc;
    frame.ProcIndex = procIndex;
    frame.Locals = AllocLocals(frame, proc.LocalCount);
    const size_t args = size_t(proc.ParamCount);
    for (size_t i = 0; i < args; ++i)
        frame.Locals[i] = std::move(FStack[FStack.size() - args + i]);
    FStack.resize(FStack.size() - args);
    for (const auto& [slot, constant] : proc.LocalInit)
        frame.Locals[slot] = FProgram->Constants[size_t(constant)];
    frame.StackBase = FStack.size();
    FFrames.push_back(frame);
}

void TPsExec::PopFrame()
{
    TFrame& frame = FFrames.back();
    // Releases what the slots hold and leaves them empty for the next frame that gets this memory.
    for (int i = 0; i < frame.Proc->LocalCount; ++i)
        frame.Locals[i] = TPsValue();
    FChunk = frame.Chunk;
    FChunkTop = frame.ChunkTop;
    FFrames.pop_back();
}

// Returns the pc to go on at: target itself, or the start of a finally block that has to run
// first. With two levels, an inner except and an outer finally, the except entry is dropped, the
// finally entry becomes InFinally with 0 levels left, and its pc is returned; opEndFinally then
// calls Leave again and gets target. FHandlers must hold at least levels entries.
int TPsExec::Leave(int target, int levels, int pc)
{
    // Try blocks are left one by one; a finally block runs first and goes
    // on leaving from its end.
    while (levels > 0) {
        THandler e = std::move(FHandlers.back());
        FHandlers.pop_back();
        --levels;
        if (e.Kind == THandler::Finally) {
            e.Kind = THandler::InFinally;
            e.Pending = THandler::Jump;
            e.Target = target;
            e.Levels = levels;
            const int finallyPc = e.Pc;
            FHandlers.push_back(std::move(e));
            return finallyPc;
        }
    }
    if (target < pc)
        Poll();
    return target;
}

void TPsExec::Poll()
{
    if (FStopFlag->load(std::memory_order_relaxed))
        throw TAbort{u"Stopped."_s};
    // The for-loop ops count by themselves and can arrive with FPollCount already at 256; the
    // first test then skips a second increment.
    if (FPollCount >= kPollEvery || ++FPollCount >= kPollEvery) {
        FPollCount = 0;
        if (OnPoll)
            OnPoll();
        // OnPoll may have set the flag, so it is read again before the script goes on.
        if (FStopFlag->load(std::memory_order_relaxed))
            throw TAbort{u"Stopped."_s};
    }
}

void TPsExec::SetError(int proc, int pc, const QString& text)
{
    FError.Proc = proc;
    FError.Pos = pc;
    FError.Text = text;
    FError.Line = 0;
    FError.Col = 0;
    if (proc >= 0 && size_t(proc) < FProgram->Procs.size())
        if (const TPsPosition* p = PositionAt(FProgram->Procs[size_t(proc)], pc)) {
            FError.Line = p->Line;
            FError.Col = p->Col;
        }
}

// The object goes straight into FOwned, past OnAdopt, and lives until it is released or the
// executor is destroyed, so it outlasts the handler that receives it.
TPsValue TPsExec::ExceptionValue(const QString& message)
{
    auto* exc = new TPsExceptionObject(message);
    FOwned.emplace_back(exc);
    return PsObjectValue(exc, FProgram->ExceptionClass);
}

QString TPsExec::MessageOf(const TPsValue& exc)
{
    if (exc.Tag == TPsTag::Obj && exc.H)
        if (auto* e = qobject_cast<TPsExceptionObject*>(static_cast<TPsObject*>(exc.H)->Object.data()))
            return e->Message;
    return u"Exception raised"_s;
}

// Looks for the innermost open try block, unwinds to it and enters its except or finally part;
// false means none was left, with the frames still in place. Entries already InExcept or InFinally
// are dropped on the way, so an exception raised inside a handler goes to an enclosing try and not
// back to the same one.
bool TPsExec::Dispatch(const TPsValue& exc, int originProc, int originPc)
{
    while (!FHandlers.empty()) {
        THandler h = std::move(FHandlers.back());
        FHandlers.pop_back();
        if (h.Kind != THandler::Except && h.Kind != THandler::Finally)
            continue;
        // h.Frame is an index, so a handler in frame 2 keeps three frames.
        while (FFrames.size() > h.Frame + 1)
            PopFrame();
        FStack.resize(h.Stack);
        THandler entered;
        entered.Kind = h.Kind == THandler::Except ? THandler::InExcept : THandler::InFinally;
        entered.Pending = THandler::Raised;
        entered.Frame = h.Frame;
        entered.Stack = h.Stack;
        entered.Exc = exc;
        entered.OriginProc = originProc;
        entered.OriginPc = originPc;
        FHandlers.push_back(std::move(entered));
        FFrames.back().Pc = h.Pc;
        return true;
    }
    return false;
}

// Returns true when procedure 0 returns, and false with FError filled when an error found no
// handler or the run was aborted. The globals keep their values afterwards and are reset at the
// next start.
bool TPsExec::Run()
{
    if (FStopFlag == &FStop)
        FStop.store(false);
    FError = TError();
    FStack.clear();
    FHandlers.clear();
    while (!FFrames.empty())
        PopFrame();
    FGlobals.assign(FProgram->Globals.size(), TPsValue());
    for (const auto& [slot, constant] : FProgram->GlobalInit)
        FGlobals[size_t(slot)] = FProgram->Constants[size_t(constant)];
    FRunning = true;
    struct TDone
    {
        bool& Running;
        ~TDone() { Running = false; }
    } done{FRunning};
    try {
        PushFrame(0);
    } catch (const TAbort& a) {
        SetError(0, 0, a.Text);
        return false;
    }
    for (;;) {
        const int proc = FFrames.empty() ? 0 : FFrames.back().ProcIndex;
        const int pc = FFrames.empty() ? 0 : FFrames.back().Pc;
        try {
            Loop();
            return true;
        } catch (const TAbort& a) {
            SetError(FFrames.empty() ? proc : FFrames.back().ProcIndex, FFrames.empty() ? pc : FFrames.back().Pc, a.Text);
        } catch (const TThrow& t) {
            if (Dispatch(t.Exc, t.OriginProc, t.OriginPc))
                continue;
            SetError(t.OriginProc, t.OriginPc, MessageOf(t.Exc));
        } catch (const Exception& e) {
            // Read before Dispatch, which may pop the very frame the error came from.
            const int at = FFrames.back().ProcIndex;
            const int atPc = FFrames.back().Pc;
            if (Dispatch(ExceptionValue(e.Message()), at, atPc))
                continue;
            SetError(at, atPc, e.Message());
        } catch (const std::bad_alloc&) {
            const int at = FFrames.back().ProcIndex;
            const int atPc = FFrames.back().Pc;
            if (Dispatch(ExceptionValue(u"Out of memory"_s), at, atPc))
                continue;
            SetError(at, atPc, u"Out of memory"_s);
        } catch (const std::exception& e) {
            // A native's library error is the script's error like any other.
            const int at = FFrames.back().ProcIndex;
            const int atPc = FFrames.back().Pc;
            const QString text = QString::fromLocal8Bit(e.what());
            if (Dispatch(ExceptionValue(text), at, atPc))
                continue;
            SetError(at, atPc, text);
        }
        FStack.clear();
        FHandlers.clear();
        while (!FFrames.empty())
            PopFrame();
        return false;
    }
}

void TPsExec::Loop()
{
    TFrame* f = &FFrames.back();
    const TPsInstr* code = f->Proc->Code.data();
    TPsValue* L = f->Locals;
    int pc = f->Pc;
    std::vector<TPsValue>& S = FStack;
    std::vector<TPsValue>& G = FGlobals;
    const TPsProgram& P = *FProgram;

    // FFrames may move its elements when it grows, so f must be fetched again after PushFrame as
    // well as after PopFrame.
    auto reload = [&] {
        f = &FFrames.back();
        code = f->Proc->Code.data();
        L = f->Locals;
        pc = f->Pc;
    };
    auto popInt = [&] {
        const int64_t v = S.back().I;
        S.pop_back();
        return v;
    };

    try {
        for (;;) {
            const TPsInstr& in = code[pc++];
            switch (in.Op) {
            case opNop:
            case opHalt: break;
            case opAddLLL: L[in.C].I = int64_t(uint64_t(L[in.A].I) + uint64_t(L[in.B].I)); break;
            case opSubLLL: L[in.C].I = int64_t(uint64_t(L[in.A].I) - uint64_t(L[in.B].I)); break;
            case opAddLLL32: L[in.C].I = int32_t(uint32_t(L[in.A].I) + uint32_t(L[in.B].I)); break;
            case opSubLLL32: L[in.C].I = int32_t(uint32_t(L[in.A].I) - uint32_t(L[in.B].I)); break;
            case opAddLIL: L[in.C].I = int64_t(uint64_t(L[in.A].I) + uint64_t(int64_t(in.B))); break;
            case opAddLIL32: L[in.C].I = int32_t(uint32_t(L[in.A].I) + uint32_t(in.B)); break;
            case opForLoopL:
            case opForLoopDownL: {
                TPsValue& v = L[in.A];
                // The limit is tested before the step, so the counter ends on it: for 1 to 3 it
                // goes to 2, to 3, then falls out with 3. Because the test is for equality, the
                // counter must not start beyond the limit; the code before the loop has to see to
                // that.
                if (v.I == L[in.B].I)
                    break;
                v.I += in.Op == opForLoopL ? 1 : -1;
                if (FStopFlag->load(std::memory_order_relaxed) || ++FPollCount >= kPollEvery)
                    Poll();
                pc = in.C;
                break;
            }
            case opStmt:
                if (FDebug && OnStatement) {
                    f->Pc = pc - 1;
                    OnStatement(in.A);
                    if (FStopFlag->load(std::memory_order_relaxed))
                        throw TAbort{u"Stopped."_s};
                }
                break;
            case opPushInt: S.push_back(TPsValue::Int(in.A)); break;
            case opPushConst: S.push_back(P.Constants[size_t(in.A)]); break;
            case opLoadL: S.push_back(L[in.A]); break;
            case opStoreL:
                L[in.A] = std::move(S.back());
                S.pop_back();
                break;
            case opLoadG: S.push_back(G[size_t(in.A)]); break;
            case opStoreG:
                G[size_t(in.A)] = std::move(S.back());
                S.pop_back();
                break;
            case opAddrL: S.push_back(MakeRef(&L[in.A], nullptr)); break;
            case opAddrG: S.push_back(MakeRef(&G[size_t(in.A)], nullptr)); break;
            case opLoadLRef: S.push_back(*RefOf(L[in.A])->Slot); break;
            case opStoreLRef:
                *RefOf(L[in.A])->Slot = std::move(S.back());
                S.pop_back();
                break;
            case opDeref: {
                // Copied first, because assigning to the stack top releases the reference through
                // which the value is read.
                TPsValue v = *RefOf(S.back())->Slot;
                S.back() = std::move(v);
                break;
            }
            case opStoreRef: {
                TPsValue v = std::move(S.back());
                S.pop_back();
                *RefOf(S.back())->Slot = std::move(v);
                S.pop_back();
                break;
            }
            case opPop: S.pop_back(); break;
            case opDup: S.push_back(S.back()); break;
            case opAddI32: { const int64_t b = popInt(); S.back().I = int32_t(uint32_t(S.back().I) + uint32_t(b)); break; }
            case opSubI32: { const int64_t b = popInt(); S.back().I = int32_t(uint32_t(S.back().I) - uint32_t(b)); break; }
            case opMulI32: { const int64_t b = popInt(); S.back().I = int32_t(uint32_t(S.back().I) * uint32_t(b)); break; }
            // A logical shift of the low 32 bits: -1 shifted by 28 gives 15. The count is taken
            // modulo 32, so 33 shifts by 1.
            case opShrI32: { const int64_t b = popInt(); S.back().I = int64_t(uint32_t(S.back().I) >> (b & 31)); break; }
            case opAddI: { const int64_t b = popInt(); S.back().I = int64_t(uint64_t(S.back().I) + uint64_t(b)); break; }
            case opSubI: { const int64_t b = popInt(); S.back().I = int64_t(uint64_t(S.back().I) - uint64_t(b)); break; }
            case opMulI: { const int64_t b = popInt(); S.back().I = int64_t(uint64_t(S.back().I) * uint64_t(b)); break; }
            case opDivI: {
                const int64_t b = popInt();
                int64_t& a = S.back().I;
                if (b == 0)
                    DivByZero();
                // The lowest int64 divided by -1 does not fit in an int64, so -1 is handled as a
                // wrapping negation. Otherwise the quotient is cut toward zero: -7 by 2 gives -3,
                // and opModI leaves -1.
                a = b == -1 ? int64_t(0 - uint64_t(a)) : a / b;
                break;
            }
            case opModI: {
                const int64_t b = popInt();
                int64_t& a = S.back().I;
                if (b == 0)
                    DivByZero();
                a = b == -1 ? 0 : a % b;
                break;
            }
            case opNegI: S.back().I = int64_t(0 - uint64_t(S.back().I)); break;
            case opAndI: { const int64_t b = popInt(); S.back().I &= b; break; }
            case opOrI: { const int64_t b = popInt(); S.back().I |= b; break; }
            case opXorI: { const int64_t b = popInt(); S.back().I ^= b; break; }
            case opNotI: S.back().I = ~S.back().I; break;
            case opShlI: { const int64_t b = popInt(); S.back().I = int64_t(uint64_t(S.back().I) << (b & 63)); break; }
            case opShrI: { const int64_t b = popInt(); S.back().I = int64_t(uint64_t(S.back().I) >> (b & 63)); break; }
            case opNotB: S.back().I = S.back().I ? 0 : 1; break;
            case opWrap: S.back().I = Wrap(S.back().I, in.A); break;
            case opAddF: { const double b = S.back().D; S.pop_back(); S.back() = TPsValue::Float(S.back().D + b); break; }
            case opSubF: { const double b = S.back().D; S.pop_back(); S.back() = TPsValue::Float(S.back().D - b); break; }
            case opMulF: { const double b = S.back().D; S.pop_back(); S.back() = TPsValue::Float(S.back().D * b); break; }
            case opDivF: {
                const double b = S.back().D;
                S.pop_back();
                if (b == 0)
                    DivByZero();
                S.back() = TPsValue::Float(S.back().D / b);
                break;
            }
            case opNegF: S.back() = TPsValue::Float(-S.back().D); break;
            case opIntToFloat: {
                // A counts down from the top: 0 is the right operand, 1 the left one below it, so
                // either can be converted after both are pushed.
                TPsValue& v = S[S.size() - 1 - size_t(in.A)];
                v = TPsValue::Float(double(v.I));
                break;
            }
            case opCurMul: {
                const int64_t b = popInt();
                // Currency is a count of 1/10000, so a product carries the factor twice and one is
                // divided out: 1.5 * 2.25 is 15000 * 22500 / 10000 = 33750, or 3.375. The 128-bit
                // step keeps the product from overflowing before the division.
                const __int128 r = __int128(S.back().I) * b / 10000;
                S.back().I = int64_t(r);
                break;
            }
            case opCurDiv: {
                const int64_t b = popInt();
                if (b == 0)
                    DivByZero();
                // Scaled up first to keep four decimals: 1 / 3 is 10000 * 10000 / 30000 = 3333, or
                // 0.3333.
                const __int128 r = __int128(S.back().I) * 10000 / b;
                S.back().I = int64_t(r);
                break;
            }
            case opIntToCur: S.back().I = int64_t(uint64_t(S.back().I) * 10000u); break;
            case opFloatToCur: {
                const double d = S.back().D * 10000;
                // Written as a negated less-than so that NaN fails too; the bound lies just under
                // the int64 limit of about 9.22e18, which keeps llround in range.
                if (!(std::fabs(d) < 9.2e18))
                    throw Exception(u"Floating point overflow"_s);
                S.back() = TPsValue::Int(std::llround(d));
                break;
            }
            case opCurToFloat: S.back() = TPsValue::Float(double(S.back().I) / 10000); break;
#define PS_CMP(OP, FIELD, EXPR)                                                                                    \
    case OP: {                                                                                                     \
        const auto b = S.back().FIELD;                                                                             \
        S.pop_back();                                                                                              \
        const auto a = S.back().FIELD;                                                                             \
        S.back() = TPsValue::Int((EXPR) ? 1 : 0);                                                                  \
        break;                                                                                                     \
    }
            PS_CMP(opEqI, I, a == b)
            PS_CMP(opNeI, I, a != b)
            PS_CMP(opLtI, I, a < b)
            PS_CMP(opLeI, I, a <= b)
            PS_CMP(opGtI, I, a > b)
            PS_CMP(opGeI, I, a >= b)
            PS_CMP(opEqF, D, a == b)
            PS_CMP(opNeF, D, a != b)
            PS_CMP(opLtF, D, a < b)
            PS_CMP(opLeF, D, a <= b)
            PS_CMP(opGtF, D, a > b)
            PS_CMP(opGeF, D, a >= b)
#undef PS_CMP
            case opEqS:
            case opNeS:
            case opLtS:
            case opLeS:
            case opGtS:
            case opGeS: {
                const int c = QString::compare(S[S.size() - 2].AsString(), S.back().AsString(), Qt::CaseSensitive);
                S.pop_back();
                bool r = false;
                switch (in.Op) {
                case opEqS: r = c == 0; break;
                case opNeS: r = c != 0; break;
                case opLtS: r = c < 0; break;
                case opLeS: r = c <= 0; break;
                case opGtS: r = c > 0; break;
                default: r = c >= 0; break;
                }
                S.back() = TPsValue::Int(r ? 1 : 0);
                break;
            }
            case opEqO:
            case opNeO: {
                const bool same = Identity(S[S.size() - 2]) == Identity(S.back());
                S.pop_back();
                S.back() = TPsValue::Int(same == (in.Op == opEqO) ? 1 : 0);
                break;
            }
            case opConcat: {
                TPsValue& a = S[S.size() - 2];
                const QString& b = S.back().AsString();
                if (a.AsString().size() + b.size() > kMaxText)
                    throw Exception(u"Out of memory"_s);
                // A left operand nobody else holds can grow in place: in a + b + c the second join
                // appends to the string the first one made. A constant or variable still holds its
                // own reference, so the count is above 1 and a new string is built.
                if (a.Tag == TPsTag::Str && a.H && a.H->Refs == 1) {
                    static_cast<TPsString*>(a.H)->S += b;
                } else {
                    a = TPsValue::Str(a.AsString() + b);
                }
                S.pop_back();
                break;
            }
            case opCharToStr: S.back() = TPsValue::Str(QString(QChar(char16_t(S.back().I)))); break;
            case opStrIndex: {
                const int64_t i = popInt();
                const QString& s = S.back().AsString();
                // Script strings count from 1: in 'abc' index 3 reads s[2], while 0 and 4 are
                // range errors.
                if (i < 1 || i > s.size())
                    throw ERangeError();
                S.back() = TPsValue::Int(s[qsizetype(i - 1)].unicode());
                break;
            }
            case opStrSetChar: {
                const int64_t c = popInt();
                const int64_t i = popInt();
                TPsValue& slot = *RefOf(S.back())->Slot;
                QString s = slot.AsString();
                if (i < 1 || i > s.size())
                    throw ERangeError();
                s[qsizetype(i - 1)] = QChar(char16_t(c));
                slot = TPsValue::Str(s);
                S.pop_back();
                break;
            }
            case opJmp:
                // pc already points past the jump, so a jump to itself counts as backward too, and
                // an empty endless loop can still be stopped.
                if (in.A < pc)
                    Poll();
                pc = in.A;
                break;
            case opJmpFalse:
            case opJmpTrue: {
                const bool v = popInt() != 0;
                if (v == (in.Op == opJmpTrue)) {
                    if (in.A < pc)
                        Poll();
                    pc = in.A;
                }
                break;
            }
            case opJmpFalseKeep:
            case opJmpTrueKeep:
                // Short-circuit evaluation: when the jump is taken the value stays as the result
                // of the whole expression, otherwise it makes room for the right operand. In False
                // and x, opJmpFalseKeep leaves the 0 and skips x.
                if ((S.back().I != 0) == (in.Op == opJmpTrueKeep))
                    pc = in.A;
                else
                    S.pop_back();
                break;
            case opCall:
                Poll();
                f->Pc = pc;
                PushFrame(in.A);
                reload();
                break;
            case opCallN: {
                const TPsNativeInfo& native = P.Natives[size_t(in.A)];
                f->Pc = pc;
                TPsCall call;
                call.Count = in.B;
                // Args points at the topmost B values, the first pushed being Args[0]. They are
                // removed after the native returns; if it throws, Dispatch cuts the stack instead.
                call.Args = S.data() + (S.size() - size_t(in.B));
                call.Exec = this;
                native.Function(call);
                S.resize(S.size() - size_t(in.B));
                if (native.HasResult)
                    S.push_back(std::move(call.Result));
                break;
            }
            case opRet: {
                // The result lives in the slot right after the parameters and must be moved out
                // before PopFrame clears it. HasResult is saved for the same reason: f no longer
                // points at a live frame afterwards.
                TPsValue result;
                if (f->Proc->HasResult)
                    result = std::move(L[f->Proc->ParamCount]);
                S.resize(f->StackBase);
                const bool hasResult = f->Proc->HasResult;
                PopFrame();
                if (FFrames.empty())
                    return;
                reload();
                if (hasResult)
                    S.push_back(std::move(result));
                break;
            }
            case opElemLoad: {
                // A is the array's low bound: when that is 5, index 7 reads item 2.
                const int64_t i = popInt() - in.A;
                const TPsValue& v = S.back();
                if (v.Tag != TPsTag::Arr || !v.H)
                    throw ERangeError();
                auto* a = static_cast<TPsArray*>(v.H);
                if (i < 0 || size_t(i) >= a->Items.size())
                    throw ERangeError();
                TPsValue item = a->Items[size_t(i)];
                S.back() = std::move(item);
                break;
            }
            case opElemAddr: {
                const int64_t i = popInt() - in.A;
                // The array is made unshared before an element's address is taken, so a write
                // through it does not show in other variables. For nested arrays this happens from
                // the outside in, one level per address op.
                TPsArray* a = UniqueArray(*RefOf(S.back())->Slot);
                if (i < 0 || size_t(i) >= a->Items.size())
                    throw ERangeError();
                S.back() = MakeRef(&a->Items[size_t(i)], a);
                break;
            }
            case opFieldLoad: {
                const TPsValue& v = S.back();
                if (v.Tag != TPsTag::Arr || !v.H)
                    throw ERangeError();
                // Records are arrays indexed by field; at() throws std::out_of_range for a missing
                // one, which Run turns into a script error.
                TPsValue item = static_cast<TPsArray*>(v.H)->Items.at(size_t(in.A));
                S.back() = std::move(item);
                break;
            }
            case opFieldAddr: {
                TPsArray* a = UniqueArray(*RefOf(S.back())->Slot);
                S.back() = MakeRef(&a->Items.at(size_t(in.A)), a);
                break;
            }
            case opMakeArray: {
                auto* a = new TPsArray;
                TPsValue holder = TPsValue::Heap(TPsTag::Arr, a);
                const size_t n = size_t(in.A);
                a->Items.reserve(n);
                for (size_t i = S.size() - n; i < S.size(); ++i)
                    a->Items.push_back(std::move(S[i]));
                S.resize(S.size() - n);
                S.push_back(std::move(holder));
                break;
            }
            case opMakeVarRec: {
                auto* a = new TPsArray;
                TPsValue holder = TPsValue::Heap(TPsTag::Arr, a);
                a->Items.push_back(TPsValue::Int(in.A));
                a->Items.push_back(std::move(S.back()));
                S.back() = std::move(holder);
                break;
            }
            case opSetLength: {
                int64_t n = popInt();
                if (n < 0)
                    n = 0;
                if (n > kMaxLength)
                    throw Exception(u"Out of memory"_s);
                TPsValue& slot = *RefOf(S.back())->Slot;
                // -2 marks a string, padded with #0 characters; otherwise A is the index of the
                // constant that fills new array elements.
                if (in.A == -2) {
                    QString s = slot.AsString();
                    s.resize(qsizetype(n), QChar(0));
                    slot = TPsValue::Str(s);
                } else {
                    TPsArray* a = nullptr;
                    // Here pinned references count as well: resize can move the items, which would
                    // leave element references pointing at freed memory. An array held elsewhere
                    // is copied, and the copy is resized.
                    if (slot.Tag == TPsTag::Arr && slot.H && slot.H->Refs == 1)
                        a = static_cast<TPsArray*>(slot.H);
                    else {
                        auto* made = new TPsArray;
                        if (slot.Tag == TPsTag::Arr && slot.H)
                            made->Items = static_cast<TPsArray*>(slot.H)->Items;
                        slot = TPsValue::Heap(TPsTag::Arr, made);
                        a = made;
                    }
                    a->Items.resize(size_t(n), P.Constants[size_t(in.A)]);
                }
                S.pop_back();
                break;
            }
            case opArrLen: {
                const TPsValue& v = S.back();
                const int64_t n = v.Tag == TPsTag::Arr && v.H ? int64_t(static_cast<TPsArray*>(v.H)->Items.size()) : 0;
                S.back() = TPsValue::Int(n);
                break;
            }
            case opStrLen: S.back() = TPsValue::Int(S.back().AsString().size()); break;
            case opTryExcept:
            case opTryFinally: {
                THandler h;
                h.Kind = in.Op == opTryExcept ? THandler::Except : THandler::Finally;
                h.Pc = in.A;
                h.Frame = FFrames.size() - 1;
                h.Stack = S.size();
                FHandlers.push_back(std::move(h));
                break;
            }
            case opPopTry: FHandlers.pop_back(); break;
            case opEnterFinally: {
                // The block was reached without an exception or jump. The entry stays on the list,
                // marked Normal, since opEndFinally pops one whichever way the block was entered.
                THandler h = std::move(FHandlers.back());
                FHandlers.pop_back();
                h.Kind = THandler::InFinally;
                h.Pending = THandler::Normal;
                FHandlers.push_back(std::move(h));
                break;
            }
            case opEndFinally: {
                THandler h = std::move(FHandlers.back());
                FHandlers.pop_back();
                // A finally block ends the way it was entered: a raised exception goes on with its
                // first origin, a jump goes on through Leave for the remaining levels, and Normal
                // runs into the next instruction.
                if (h.Pending == THandler::Raised)
                    throw TThrow{h.Exc, h.OriginProc, h.OriginPc};
                if (h.Pending == THandler::Jump)
                    pc = Leave(h.Target, h.Levels, pc);
                break;
            }
            case opEndExcept: FHandlers.pop_back(); break;
            case opLeave: pc = Leave(in.A, in.B, pc); break;
            case opRaise: {
                TPsValue exc = std::move(S.back());
                S.pop_back();
                if (exc.Tag != TPsTag::Obj || !exc.H)
                    throw Exception(u"Access violation: raise of nil"_s);
                throw TThrow{exc, f->ProcIndex, pc - 1};
            }
            case opReraise:
            case opPushExc: {
                const THandler* current = nullptr;
                // Searched from the innermost entry out, because try or finally blocks active
                // inside the except part have their own entries above it.
                for (auto it = FHandlers.rbegin(); it != FHandlers.rend(); ++it)
                    if (it->Kind == THandler::InExcept) {
                        current = &*it;
                        break;
                    }
                if (!current)
                    throw Exception(u"Re-raising an exception only allowed in exception handler"_s);
                if (in.Op == opPushExc) {
                    S.push_back(current->Exc);
                    break;
                }
                // Keeps the first origin, so an unhandled error is reported at the raise and not
                // at the re-raise.
                throw TThrow{current->Exc, current->OriginProc, current->OriginPc};
            }
            case opExcIs: {
                const TPsValue& v = S.back();
                const TPsClass* cls = P.Classes[size_t(in.A)].get();
                bool is = false;
                if (v.Tag == TPsTag::Obj && v.H) {
                    const TPsClass* own = static_cast<TPsObject*>(v.H)->Class;
                    is = own && own->InheritsFrom(cls);
                }
                S.back() = TPsValue::Int(is ? 1 : 0);
                break;
            }
            }
        }
    } catch (...) {
        // pc was advanced at the fetch, so pc - 1 is the instruction that failed; Run reads it
        // from the frame for the error position.
        f->Pc = pc - 1;
        throw;
    }
}
