/*
 * Turns a compiled program into readable text, one procedure after another: a header with its
 * counts, the named local slots, then a numbered line per instruction. PsDisassemble walks the
 * procedures in index order and decides from the op which operands to show; OpName supplies the
 * mnemonic and ConstantText the value of a pushed constant. The program is read and not changed,
 * and the indexes inside its instructions are taken as valid, without bounds checks.
 */
#include "Zel.Scripting.PasScript.Lister.h"

#include "Zel.Scripting.PasScript.ByteCode.h"

using namespace Qt::StringLiterals;

namespace {

const char* OpName(TPsOp op)
{
    // The op itself is the index, so the names must stand in the order of the enumeration. The
    // assertion below compares the count alone: two swapped names would still compile and mislabel
    // the listing.
    static const char* const names[] = {"NOP", "STMT", "PUSHINT", "PUSHCONST", "LOADL", "STOREL", "LOADG", "STOREG",
        "ADDRL", "ADDRG", "LOADLREF", "STORELREF", "DEREF", "STOREREF", "POP", "DUP", "ADDI32", "SUBI32", "MULI32",
        "SHRI32", "ADDI", "SUBI", "MULI", "DIVI", "MODI", "NEGI", "ANDI", "ORI", "XORI", "NOTI", "SHLI", "SHRI", "NOTB",
        "WRAP", "ADDF", "SUBF", "MULF", "DIVF", "NEGF", "INTTOFLOAT", "CURMUL", "CURDIV", "INTTOCUR", "FLOATTOCUR",
        "CURTOFLOAT", "EQI", "NEI", "LTI", "LEI", "GTI", "GEI", "EQF", "NEF", "LTF", "LEF", "GTF", "GEF", "EQS", "NES",
        "LTS", "LES", "GTS", "GES", "EQO", "NEO", "CONCAT", "CHARTOSTR", "STRINDEX", "STRSETCHAR", "JMP", "JMPFALSE",
        "JMPTRUE", "JMPFALSEKEEP", "JMPTRUEKEEP", "CALL", "CALLN", "RET", "ELEMLOAD", "ELEMADDR", "FIELDLOAD",
        "FIELDADDR", "MAKEARRAY", "MAKEVARREC", "SETLENGTH", "ARRLEN", "STRLEN", "TRYEXCEPT", "TRYFINALLY", "POPTRY",
        "ENTERFINALLY", "ENDFINALLY", "ENDEXCEPT", "LEAVE", "RAISE", "RERAISE", "PUSHEXC", "EXCIS", "HALT",
        "ADDLLL", "SUBLLL", "ADDLLL32", "SUBLLL32", "ADDLIL", "ADDLIL32", "FORLOOPL", "FORLOOPDOWNL"};
    static_assert(std::size(names) == size_t(opForLoopDownL) + 1, "every instruction has a name");
    return names[op];
}

QString ConstantText(const TPsValue& v)
{
    switch (v.Tag) {
    case TPsTag::Int: return QString::number(v.I);
    // Seventeen significant digits are enough to tell any two doubles apart.
    case TPsTag::Float: return QString::number(v.D, 'g', 17);
    // A quote inside the text is doubled as in Pascal source, so it's is listed as 'it''s'.
    case TPsTag::Str: return u"'"_s + QString(v.AsString()).replace(u"'"_s, u"''"_s) + u"'"_s;
    case TPsTag::Obj: return v.H ? u"object"_s : u"nil"_s;
    default: return u"[array]"_s;
    }
}

} // namespace

QString PsDisassemble(const TPsProgram& Program)
{
    QString text;
    for (size_t p = 0; p < Program.Procs.size(); ++p) {
        const TPsProc& proc = Program.Procs[p];
        text += u"[PROC %1] %2 params=%3 locals=%4%5\r\n"_s.arg(p).arg(proc.Name).arg(proc.ParamCount)
                    .arg(proc.LocalCount).arg(proc.HasResult ? u" function"_s : QString());
        for (const TPsVarInfo& v : proc.Locals)
            text += u"  ; local %1 = %2\r\n"_s.arg(v.Slot).arg(v.Name);
        for (size_t i = 0; i < proc.Code.size(); ++i) {
            const TPsInstr& in = proc.Code[i];
            QString line = u" [%1] %2"_s.arg(i, 5).arg(QString::fromLatin1(OpName(in.Op)));
            switch (in.Op) {
            case opStmt: {
                const TPsPosition& pos = proc.Positions[size_t(in.A)];
                line += u" ; (%1:%2)"_s.arg(pos.Line).arg(pos.Col);
                break;
            }
            case opPushConst: line += u' ' + ConstantText(Program.Constants[size_t(in.A)]); break;
            case opCall: line += u' ' + Program.Procs[size_t(in.A)].Name; break;
            case opCallN: line += u" %1 args=%2"_s.arg(Program.Natives[size_t(in.A)].Name).arg(in.B); break;
            case opLeave: line += u" %1 levels=%2"_s.arg(in.A).arg(in.B); break;
            case opAddLLL: case opSubLLL: case opAddLLL32: case opSubLLL32: case opAddLIL: case opAddLIL32:
            case opForLoopL: case opForLoopDownL: line += u" %1 %2 %3"_s.arg(in.A).arg(in.B).arg(in.C); break;
            case opNop: case opDeref: case opStoreRef: case opPop: case opDup: case opRet: case opHalt:
            case opPopTry: case opEnterFinally: case opEndFinally: case opEndExcept: case opRaise: case opReraise:
            case opPushExc: case opConcat: case opCharToStr: case opStrIndex: case opStrSetChar: case opArrLen:
            case opStrLen: break;
            default:
                // These ops, from the 32-bit arithmetic to the object comparisons, work on the
                // stack and have no A to print. opWrap and opIntToFloat lie inside the range but
                // do use A, as the integer width and the distance from the stack top, so they go
                // on to the number below.
                if (in.Op >= opAddI32 && in.Op <= opNeO && in.Op != opWrap && in.Op != opIntToFloat)
                    break;
                line += u' ' + QString::number(in.A);
                break;
            }
            text += line + u"\r\n"_s;
        }
    }
    return text;
}
