#pragma once
// The compiled form of a Pascal script: run-time values, the instruction
// set, procedures with their position tables and the program the compiler
// hands to the run time. Values are tagged; strings, arrays, records,
// objects and references live on the heap, counted, and are shared until
// written (a write makes the written container unique first), which gives
// records and arrays their value semantics. A program is immutable once
// compiled and may be run any number of times. Main thread.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TField;
class TPsExec;

struct TPsHeap
{
    int Refs = 0;
    virtual ~TPsHeap() = default;
};

enum class TPsTag : uint8_t { Int, Float, Str, Arr, Obj, Ref };

// Integer, Boolean, Char, enumeration and Currency (scaled by 10000) values
// use I; Double and TDateTime use D; the heap kinds H, nullptr standing for
// the empty string, the empty dynamic array and nil.
class TPsValue
{
public:
    union {
        int64_t I;
        double D;
        TPsHeap* H;
    };
    TPsTag Tag;

    TPsValue() : I(0), Tag(TPsTag::Int) {}
    static TPsValue Int(int64_t v) { TPsValue r; r.I = v; return r; }
    static TPsValue Float(double v) { TPsValue r; r.D = v; r.Tag = TPsTag::Float; return r; }
    static TPsValue Heap(TPsTag tag, TPsHeap* h)
    {
        TPsValue r;
        r.Tag = tag;
        r.H = h;
        if (h)
            ++h->Refs;
        return r;
    }
    static TPsValue Str(const QString& s);
    static TPsValue Nil() { return Heap(TPsTag::Obj, nullptr); }

    TPsValue(const TPsValue& o) : I(o.I), Tag(o.Tag)
    {
        if (IsHeap() && H)
            ++H->Refs;
    }
    TPsValue(TPsValue&& o) noexcept : I(o.I), Tag(o.Tag)
    {
        o.Tag = TPsTag::Int;
        o.I = 0;
    }
    TPsValue& operator=(const TPsValue& o)
    {
        if (o.IsHeap() && o.H)
            ++o.H->Refs;
        Release();
        I = o.I;
        Tag = o.Tag;
        return *this;
    }
    TPsValue& operator=(TPsValue&& o) noexcept
    {
        if (this != &o) {
            Release();
            I = o.I;
            Tag = o.Tag;
            o.Tag = TPsTag::Int;
            o.I = 0;
        }
        return *this;
    }
    ~TPsValue() { Release(); }

    bool IsHeap() const { return Tag >= TPsTag::Str; }
    // The text of a string value (empty for the empty string).
    const QString& AsString() const;

private:
    void Release()
    {
        if (IsHeap() && H && --H->Refs == 0)
            delete H;
    }
};

struct TPsString : TPsHeap
{
    explicit TPsString(QString s) : S(std::move(s)) {}
    QString S;
};

// Arrays (static and dynamic) and records alike: the items in order.
struct TPsArray : TPsHeap
{
    std::vector<TPsValue> Items;
    // References into the items held by var parameters: they keep the
    // array alive but do not make it shared.
    int Pinned = 0;
};

struct TPsClass;

// A script's reference to an object of the host. The object is watched:
// a freed one is never followed. A field is named by its data set and its
// name, so a field reference outlives the data set's closing safely.
struct TPsObject : TPsHeap
{
    QPointer<QObject> Object;
    QObject* Address = nullptr;
    QPointer<TDataSet> FieldDataSet;
    QString FieldName;
    TField* Field = nullptr;
    const TPsClass* Class = nullptr;
};

// The place of a variable, an array item or a record field, for var
// parameters and assignments through it. Owner keeps the container alive.
struct TPsRef : TPsHeap
{
    TPsRef(TPsValue* slot, TPsArray* owner) : Slot(slot), Owner(owner)
    {
        if (Owner) {
            ++Owner->Refs;
            ++Owner->Pinned;
        }
    }
    ~TPsRef() override
    {
        if (Owner) {
            --Owner->Pinned;
            if (--Owner->Refs == 0)
                delete Owner;
        }
    }
    TPsValue* Slot = nullptr;
    TPsArray* Owner = nullptr;
};

// A native routine's view of its call: the arguments (a var parameter is a
// TPsRef), the result it sets and the run it belongs to.
struct TPsCall
{
    TPsValue* Args = nullptr;
    int Count = 0;
    TPsValue Result;
    TPsExec* Exec = nullptr;

    int64_t Int(int i) const { return Arg(i).I; }
    double Float(int i) const { return Arg(i).Tag == TPsTag::Float ? Arg(i).D : double(Arg(i).I); }
    bool Bool(int i) const { return Arg(i).I != 0; }
    QString Str(int i) const { return Arg(i).AsString(); }
    const TPsValue& Arg(int i) const;
    // The place a var or out argument names.
    TPsValue& Var(int i) const;
    // The object argument i refers to; nullptr for nil. A freed object raises.
    QObject* Object(int i) const;
    TField* FieldArg(int i) const;
    void SetInt(int64_t v) { Result = TPsValue::Int(v); }
    void SetFloat(double v) { Result = TPsValue::Float(v); }
    void SetBool(bool v) { Result = TPsValue::Int(v ? 1 : 0); }
    void SetStr(const QString& v) { Result = TPsValue::Str(v); }
};

using TPsNative = std::function<void(TPsCall&)>;

// A class of the host, as scripts see it: its parent and what its
// object references are made of.
struct TPsClass
{
    QString Name;
    const TPsClass* Parent = nullptr;
    // Objects of this class are fields of a data set (no QObject).
    bool IsField = false;
    // Makes a new object for the constructor of TComponent or TObject.
    std::function<QObject*()> Factory;
    bool InheritsFrom(const TPsClass* other) const
    {
        for (const TPsClass* c = this; c; c = c->Parent)
            if (c == other)
                return true;
        return false;
    }
};

// Makes the script's reference to a host object; nullptr gives nil.
TPsValue PsObjectValue(QObject* object, const TPsClass* cls);
TPsValue PsFieldValue(TField* field, const TPsClass* cls);

enum TPsOp : uint16_t {
    opNop,
    opStmt,          // A: index in the procedure's position table
    opPushInt,       // A: a 32-bit value
    opPushConst,     // A: index in the program's constants
    opLoadL, opStoreL, opLoadG, opStoreG,
    opAddrL, opAddrG,
    opLoadLRef, opStoreLRef, // a local holding a reference
    opDeref, opStoreRef,     // stack: ref, value
    opPop, opDup,
    opAddI32, opSubI32, opMulI32, opShrI32, // Integer arithmetic: wraps at 32 bits
    opAddI, opSubI, opMulI, opDivI, opModI, opNegI, opAndI, opOrI, opXorI, opNotI, opShlI, opShrI,
    opNotB,
    opWrap,          // A: width code of the integer type (TPsIntWidth)
    opAddF, opSubF, opMulF, opDivF, opNegF,
    opIntToFloat,    // A: depth from the top (0 or 1)
    opCurMul, opCurDiv, opIntToCur, opFloatToCur, opCurToFloat,
    opEqI, opNeI, opLtI, opLeI, opGtI, opGeI,
    opEqF, opNeF, opLtF, opLeF, opGtF, opGeF,
    opEqS, opNeS, opLtS, opLeS, opGtS, opGeS,
    opEqO, opNeO,
    opConcat, opCharToStr, opStrIndex, opStrSetChar, // StrSetChar stack: ref, index, char
    opJmp, opJmpFalse, opJmpTrue,
    opJmpFalseKeep, opJmpTrueKeep, // short-circuit: jump keeping the value, else pop it
    opCall,          // A: procedure
    opCallN,         // A: native, B: argument count
    opRet,
    opElemLoad,      // A: low bound; stack: array, index
    opElemAddr,      // A: low bound; stack: ref, index
    opFieldLoad, opFieldAddr, // A: field
    opMakeArray,     // A: item count, from the stack
    opMakeVarRec,    // A: TPsVarType of the top value
    opSetLength,     // A: constant of the new items' value, -1 for default; stack: ref, length
    opArrLen, opStrLen,
    opTryExcept, opTryFinally, // A: handler
    opPopTry,        // leaves an except block normally
    opEnterFinally,  // leaves a finally block's body normally: runs the finally code
    opEndFinally,
    opEndExcept,
    opLeave,         // A: target, B: number of try blocks left
    opRaise, opReraise, opPushExc,
    opExcIs,         // A: class index; stack: exception object
    opHalt,
    // Fused forms the compiler makes of the commonest sequences on locals.
    opAddLLL, opSubLLL, opAddLLL32, opSubLLL32, // C := A op B
    opAddLIL, opAddLIL32,                       // C := A + B (a constant)
    opForLoopL, opForLoopDownL,                 // A: control, B: limit; while A <> B step and jump to C
};

enum TPsIntWidth : int { iwS8, iwU8, iwS16, iwU16, iwS32, iwU32, iwS64 };

enum TPsVarType : int { vtInteger, vtBoolean, vtChar, vtExtended, vtString, vtObject, vtCurrency, vtInt64 };

struct TPsInstr
{
    TPsOp Op = opNop;
    int32_t A = 0;
    int32_t B = 0;
    int32_t C = 0;
};

struct TPsPosition
{
    int Pos = 0;   // index of the instruction
    int Line = 0;
    int Col = 0;
};

// How the debugger shows a variable.
enum class TPsShow : uint8_t { Int, Bool, Char, Float, Currency, Str, Obj, Arr, Enum };

struct TPsVarInfo
{
    QString Name;
    int Slot = -1;
    TPsShow Show = TPsShow::Int;
    QStringList EnumNames;
};

struct TPsProc
{
    QString Name;
    int ParamCount = 0;
    bool HasResult = false;
    // Locals in order: the parameters, Result when a function, the variables, temporaries.
    int LocalCount = 0;
    std::vector<bool> ByRef;             // per parameter
    std::vector<TPsVarInfo> Locals;      // names of parameters, Result and variables
    std::vector<std::pair<int, int>> LocalInit; // local, constant holding its first value
    std::vector<TPsInstr> Code;
    std::vector<TPsPosition> Positions;
};

struct TPsNativeInfo
{
    QString Name;
    TPsNative Function;
    bool HasResult = false;
};

struct TPsProgram
{
    // Procedure 0 is the main program.
    std::vector<TPsProc> Procs;
    std::vector<TPsValue> Constants;
    std::vector<TPsNativeInfo> Natives;
    std::vector<TPsVarInfo> Globals;
    std::vector<std::pair<int, int>> GlobalInit;
    std::vector<std::shared_ptr<TPsClass>> Classes;
    const TPsClass* ExceptionClass = nullptr;
};

// The script-side exception: what raise throws and on E: Exception catches.
class TPsExceptionObject : public QObject
{
    Q_OBJECT

public:
    explicit TPsExceptionObject(const QString& message) : Message(message) {}
    QString Message;
};
