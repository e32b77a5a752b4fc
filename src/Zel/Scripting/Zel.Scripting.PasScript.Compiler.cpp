/*
 * Translates Pascal script text into a TPsProgram in one pass. Lex cuts the text into tokens;
 * TImpl's recursive-descent methods walk them through FPos and append instructions to the
 * procedure in FCtx, patching forward jumps once their targets are known. The host declares types,
 * functions and classes first, which fills FGlobals and the program's tables; Compile then reads
 * the script over them. A library is such a set of declarations frozen in its own TImpl: later
 * compilers start from a copy of its program and look its symbols up through FBase. Faults are
 * thrown as TCompileError.
 */
#include "Zel.Scripting.PasScript.Compiler.h"

#include "Zel.System.Exceptions.h"

#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

// --- types and symbols ------------------------------------------------------

enum class TPsKind { Int, Bool, Char, Enum, Float, Cur, Str, Record, SArray, DArray, Class, Nil, ArrayOfConst, Void };

// A type's identity is its address: Convert and SameStructure accept equal pointers before looking
// any deeper. Which fields count depends on Kind: Width for Int, Elem for arrays, Low and High for
// static arrays and enumerations, Fields for records, Class for classes.
struct TPsType
{
    TPsKind Kind = TPsKind::Void;
    QString Name;
    TPsIntWidth Width = iwS32;
    TPsType* Elem = nullptr;
    int64_t Low = 0;
    // Low 0 with High -1 is an empty range, the state until ParseType sets real bounds.
    int64_t High = -1;
    std::vector<std::pair<QString, TPsType*>> Fields;
    QStringList EnumNames;
    TPsClassDecl* Class = nullptr;
    // The constant holding a new variable's value (records, static arrays).
    int Template = -1;
    // Made by a declared library: read by every compile, changed by none.
    bool Shared = false;
};

struct TPsParamDecl
{
    QString Name;
    TPsType* Type = nullptr;
    bool ByRef = false;
};

struct TPsSignature
{
    std::vector<TPsParamDecl> Params;
    TPsType* Result = nullptr;
};

// One struct serves methods, constructors and properties: Native is used by the first two, Getter,
// Setter, Type and IndexType by properties. The numbers are positions in the program's Natives,
// with -1 for none, so a property whose Setter stays -1 is read-only.
struct TPsMember
{
    enum TKind { Method, Prop, Ctor } Kind = Method;
    QString Name;
    TPsSignature Sig;
    int Native = -1;
    int Getter = -1;
    int Setter = -1;
    TPsType* Type = nullptr;
    TPsType* IndexType = nullptr;
    bool IsDefault = false;
};

// The compile-time side of a host class. Class is the part the program keeps for the run time,
// Members serves the parser, and Index is the position in the program's Classes, the number that
// constructors and opExcIs are given.
struct TPsClassDecl
{
    std::shared_ptr<TPsClass> Class;
    int Index = 0;
    TPsClassDecl* Parent = nullptr;
    std::vector<TPsMember> Members;
    TPsType* Type = nullptr;
    // Declared by a declared library: its members are fixed.
    bool Shared = false;

    // Members of the class itself are tried before its parents', so a redeclared name hides the
    // inherited one; within one class the first declared wins. The result points into a Members
    // vector and is good only until another member is added to that class.
    const TPsMember* Find(const QString& name) const
    {
        for (const TPsClassDecl* c = this; c; c = c->Parent)
            for (const TPsMember& m : c->Members)
                if (m.Name.compare(name, Qt::CaseInsensitive) == 0)
                    return &m;
        return nullptr;
    }
    const TPsMember* Default() const
    {
        for (const TPsClassDecl* c = this; c; c = c->Parent)
            for (const TPsMember& m : c->Members)
                if (m.IsDefault)
                    return &m;
        return nullptr;
    }
};

namespace {

enum class TT { Ident, Int, Float, Str, Sym, Eof };

struct TToken
{
    TT Kind = TT::Eof;
    QString Text;   // identifiers: as written; symbols: the symbol; keywords lower case
    bool Keyword = false;
    int64_t IntValue = 0;
    double FloatValue = 0;
    int Line = 1;
    int Col = 1;
};

// What the lexer and parser throw on bad text. It does not reach the host in this form: OnText
// turns it into an Exception and Compile into an error message.
struct TCompileError
{
    int Line;
    int Col;
    QString Text;
};

// A copy that shares no counted storage with v. The values of a declared
// library are read by compiles on several threads, and the counts of heap
// values are not atomic: a compile copies them whole instead.
TPsValue Unshared(const TPsValue& v)
{
    // Numbers and null heap values carry no count, so the plain copy touches nothing shared.
    if (!v.IsHeap() || !v.H)
        return v;
    switch (v.Tag) {
    case TPsTag::Str: return TPsValue::Heap(TPsTag::Str, new TPsString(static_cast<const TPsString*>(v.H)->S));
    case TPsTag::Arr: {
        // Nested containers are copied item by item, so a record of strings ends up with its own
        // array and its own strings; Heap sets each new count to 1.
        const auto* from = static_cast<const TPsArray*>(v.H);
        auto* a = new TPsArray;
        a->Items.reserve(from->Items.size());
        for (const TPsValue& item : from->Items)
            a->Items.push_back(Unshared(item));
        return TPsValue::Heap(TPsTag::Arr, a);
    }
    default:
        // Constants are numbers, texts, records and arrays of them, or nil.
        throw EAssertionFailed(u"A declared constant refers to an object"_s, "Zel.Scripting.PasScript.Compiler");
    }
}

// Keywords are matched in lower case. Words such as break, exit, on, forward and external are not
// listed: the lexer hands them over as identifiers and the parser recognises them by their text
// where they matter, so a script can still use them as names.
const QSet<QString>& Keywords()
{
    static const QSet<QString> words = {u"and"_s, u"array"_s, u"as"_s, u"begin"_s, u"case"_s, u"class"_s,
        u"const"_s, u"constructor"_s, u"destructor"_s, u"div"_s, u"do"_s, u"downto"_s, u"else"_s, u"end"_s,
        u"except"_s, u"exports"_s, u"file"_s, u"finally"_s, u"for"_s, u"function"_s, u"goto"_s, u"if"_s,
        u"implementation"_s, u"in"_s, u"inherited"_s, u"initialization"_s, u"interface"_s, u"is"_s,
        u"label"_s, u"library"_s, u"mod"_s, u"nil"_s, u"not"_s, u"object"_s, u"of"_s, u"or"_s, u"packed"_s,
        u"procedure"_s, u"program"_s, u"property"_s, u"raise"_s, u"record"_s, u"repeat"_s, u"set"_s,
        u"shl"_s, u"shr"_s, u"then"_s, u"to"_s, u"try"_s, u"type"_s, u"unit"_s, u"until"_s, u"uses"_s,
        u"var"_s, u"while"_s, u"with"_s, u"xor"_s, u"out"_s};
    return words;
}

// Names are ASCII only; any other letter falls through to the illegal character error in Lex.
bool IsIdentStart(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsIdentChar(QChar c)
{
    return IsIdentStart(c) || (c >= u'0' && c <= u'9');
}

// Cuts the whole text before parsing starts, which lets the parser look ahead freely. Comments and
// white space leave no token, string parts that touch are joined, and the list ends with an Eof
// token that no Accept or Expect call matches, so the read position stays inside the list.
std::vector<TToken> Lex(const QString& text)
{
    std::vector<TToken> tokens;
    int line = 1;
    qsizetype lineStart = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto fail = [&](const QString& message, qsizetype at) -> TCompileError {
        return TCompileError{line, int(at - lineStart) + 1, message};
    };
    // lineStart is the index just after the line feed; a column is the distance from it plus 1, so
    // the first character of a line is column 1. Code that steps over a line feed has to call
    // this, or later positions drift.
    auto newline = [&](qsizetype at) {
        ++line;
        lineStart = at + 1;
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\n') {
            newline(i);
            ++i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // Both comment forms are tested before symbols are, so "(*" never reaches the parser as a
        // bracket and a star. A comment ends at its own closer: "*)" inside braces is plain text,
        // and comments do not nest.
        if (c == u'{' || (c == u'(' && i + 1 < n && text[i + 1] == u'*')) {
            const bool brace = c == u'{';
            const qsizetype start = i;
            // Skipped as a comment, a directive would seem to have been obeyed, so it is refused
            // instead.
            if (brace && i + 1 < n && text[i + 1] == u'$')
                throw fail(u"Compiler directives are not supported"_s, start);
            i += brace ? 1 : 2;
            for (;;) {
                if (i >= n)
                    throw fail(u"Unterminated comment"_s, start);
                if (brace && text[i] == u'}') {
                    ++i;
                    break;
                }
                if (!brace && text[i] == u'*' && i + 1 < n && text[i + 1] == u')') {
                    i += 2;
                    break;
                }
                if (text[i] == u'\n')
                    newline(i);
                ++i;
            }
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
            while (i < n && text[i] != u'\n')
                ++i;
            continue;
        }
        TToken t;
        t.Line = line;
        t.Col = int(i - lineStart) + 1;
        if (IsIdentStart(c)) {
            const qsizetype start = i;
            while (i < n && IsIdentChar(text[i]))
                ++i;
            t.Kind = TT::Ident;
            t.Text = text.mid(start, i - start);
            const QString lower = t.Text.toLower();
            // Only keywords are lowered here; an identifier keeps the script's spelling for
            // messages and debugger names, and the symbol tables lower it again for lookup.
            if (Keywords().contains(lower)) {
                t.Keyword = true;
                t.Text = lower;
            }
            tokens.push_back(std::move(t));
            continue;
        }
        if (c.isDigit() || (c == u'$' && i + 1 < n && std::isxdigit(text[i + 1].unicode() & 0x7F))) {
            const qsizetype start = i;
            if (c == u'$') {
                ++i;
                while (i < n && text[i].unicode() < 128 && std::isxdigit(text[i].unicode()))
                    ++i;
                bool ok = false;
                // Read as unsigned and then reinterpreted, so 16 digits fit: $FF is 255 and
                // $FFFFFFFFFFFFFFFF is -1. A value that needs more than 64 bits fails.
                t.IntValue = int64_t(text.mid(start + 1, i - start - 1).toULongLong(&ok, 16));
                if (!ok)
                    throw fail(u"Invalid number"_s, start);
                t.Kind = TT::Int;
                tokens.push_back(std::move(t));
                continue;
            }
            while (i < n && text[i].isDigit())
                ++i;
            bool isFloat = false;
            // A dot belongs to the number only when a digit follows. In "1..5" the dot is followed
            // by another dot, so the tokens are 1, ".." and 5, which array bounds and case ranges
            // need.
            if (i + 1 < n && text[i] == u'.' && text[i + 1].isDigit()) {
                isFloat = true;
                ++i;
                while (i < n && text[i].isDigit())
                    ++i;
            }
            // The exponent is looked at through j and taken only when a digit follows its optional
            // sign; otherwise i stays put and the e starts an identifier of its own. "2e3" is the
            // float 2000.
            if (i < n && (text[i] == u'e' || text[i] == u'E')) {
                qsizetype j = i + 1;
                if (j < n && (text[j] == u'+' || text[j] == u'-'))
                    ++j;
                if (j < n && text[j].isDigit()) {
                    isFloat = true;
                    i = j;
                    while (i < n && text[i].isDigit())
                        ++i;
                }
            }
            const QString number = text.mid(start, i - start);
            bool ok = false;
            if (isFloat) {
                t.Kind = TT::Float;
                t.FloatValue = number.toDouble(&ok);
            } else {
                t.Kind = TT::Int;
                t.IntValue = number.toLongLong(&ok);
                // A whole number past 64 bits is not an error but becomes a Float:
                // 9223372036854775808 no longer fits and is read as a double.
                if (!ok) {
                    t.Kind = TT::Float;
                    t.FloatValue = number.toDouble(&ok);
                }
            }
            if (!ok)
                throw fail(u"Invalid number"_s, start);
            tokens.push_back(std::move(t));
            continue;
        }
        if (c == u'\'' || c == u'#') {
            QString value;
            // Quoted parts and character codes that touch form one string: 'ab'#13#10 gives four
            // characters in a single token.
            while (i < n && (text[i] == u'\'' || text[i] == u'#')) {
                if (text[i] == u'\'') {
                    const qsizetype start = i;
                    ++i;
                    for (;;) {
                        // A quoted part must close on its own line, so a forgotten quote is
                        // reported there instead of swallowing the lines below.
                        if (i >= n || text[i] == u'\n')
                            throw fail(u"Unterminated string"_s, start);
                        if (text[i] == u'\'') {
                            // Two quotes in a row stand for one: 'it''s' yields it's.
                            if (i + 1 < n && text[i + 1] == u'\'') {
                                value += u'\'';
                                i += 2;
                                continue;
                            }
                            ++i;
                            break;
                        }
                        value += text[i++];
                    }
                } else {
                    const qsizetype start = i;
                    ++i;
                    qsizetype j = i;
                    int base = 10;
                    if (j < n && text[j] == u'$') {
                        base = 16;
                        ++j;
                    }
                    qsizetype k = j;
                    while (k < n && text[k].unicode() < 128
                        && (base == 16 ? std::isxdigit(text[k].unicode()) : std::isdigit(text[k].unicode())))
                        ++k;
                    bool ok = false;
                    // The digits are gathered first and checked as a whole, so an empty run, as
                    // after a lone #, fails in toUInt. #65 and #$41 both give A.
                    const uint code = text.mid(j, k - j).toUInt(&ok, base);
                    if (!ok || code > 0xFFFF)
                        throw fail(u"Invalid character code"_s, start);
                    value += QChar(char16_t(code));
                    i = k;
                }
            }
            t.Kind = TT::Str;
            t.Text = value;
            tokens.push_back(std::move(t));
            continue;
        }
        // Two-character symbols are tried before single ones, otherwise ":=" would come out as ":"
        // and "=".
        static const char* const twoChar[] = {":=", "<=", ">=", "<>", ".."};
        QString sym;
        for (const char* s : twoChar)
            if (i + 1 < n && text[i] == QLatin1Char(s[0]) && text[i + 1] == QLatin1Char(s[1]))
                sym = QString::fromLatin1(s);
        if (sym.isEmpty()) {
            // @ and ^ are let through although pointers are refused: the parser then answers with
            // its own message instead of an illegal character.
            if (!QStringLiteral("()[],;:.+-*/=<>^@").contains(c))
                throw fail(u"Illegal character '%1'"_s.arg(c), i);
            sym = c;
        }
        i += sym.size();
        t.Kind = TT::Sym;
        t.Text = sym;
        tokens.push_back(std::move(t));
    }
    TToken eof;
    eof.Line = line;
    eof.Col = int(n - lineStart) + 1;
    tokens.push_back(eof);
    return tokens;
}

// The header of a host routine in the shape nearly all are written in: plain
// parameters whose types are names or dynamic arrays of them. It holds no
// type of any compiler, only what the text says, so every compiler can use
// it: a program declares the same library for every script it compiles.
struct THeaderType
{
    int ArrayDepth = 0;        // "array of" before the base
    bool ArrayOfConst = false; // the base is "array of const"
    QString Key;               // else the type's name in lower case
};

struct THeaderParam
{
    QString Name;
    THeaderType Type;
    bool ByRef = false;
    int Group = 0; // parameters named together share their type
};

struct THostHeader
{
    QString Name;
    QString Key; // the name in lower case
    std::vector<THeaderParam> Params;
    std::optional<THeaderType> Result;
};

// Reads a header the way the compiler's routine header does, but only the
// simple shape above and only to the end of the text; anything else is
// nullopt, and the compiler then reads the text itself.
class THeaderReader
{
public:
    explicit THeaderReader(const std::vector<TToken>& tokens) : FTokens(tokens) {}

    // Must stay in step with ParseRoutineHeader and ParseParams: the same text has to give the
    // same signature either way. A refusal costs only time, since nullopt sends the text on to the
    // parser's own reading.
    std::optional<THostHeader> Read()
    {
        THostHeader h;
        const bool isFunction = Kw("function");
        if (!isFunction && !Kw("procedure") && !Kw("constructor"))
            return std::nullopt;
        if (!Ident(h.Name))
            return std::nullopt;
        h.Key = h.Name.toLower();
        if (Sym("(") && !Sym(")")) {
            int group = 0;
            do {
                bool byRef = false;
                if (Kw("var") || Kw("out"))
                    byRef = true;
                else
                    Kw("const");
                QStringList names;
                do {
                    QString n;
                    if (!Ident(n))
                        return std::nullopt;
                    names.append(n);
                } while (Sym(","));
                THeaderType t;
                if (!Sym(":") || !Type(t))
                    return std::nullopt;
                // In "A, B: Integer; C: string" A and B get group 0 and C gets group 1.
                for (const QString& n : names)
                    h.Params.push_back({n, t, byRef, group});
                ++group;
            } while (Sym(";"));
            if (!Sym(")"))
                return std::nullopt;
        }
        if (isFunction) {
            THeaderType t;
            if (!Sym(":") || !Type(t))
                return std::nullopt;
            h.Result = t;
        }
        Sym(";");
        // Directives are accepted and dropped; the first other token ends the loop and, unless it
        // is Eof, fails the test below.
        for (;;) {
            const TToken& t = FTokens[FPos];
            if (t.Kind != TT::Ident || t.Keyword)
                break;
            const QString d = t.Text.toLower();
            if (d != u"inline"_s && d != u"overload"_s && d != u"stdcall"_s && d != u"register"_s && d != u"cdecl"_s)
                break;
            ++FPos;
            Sym(";");
        }
        if (FTokens[FPos].Kind != TT::Eof)
            return std::nullopt;
        return h;
    }

private:
    // Collects the array levels first: "array of array of Byte" gives ArrayDepth 2 and the key
    // byte. For "array of const" the key stays empty and ArrayOfConst is set instead.
    bool Type(THeaderType& t)
    {
        while (Kw("array")) {
            if (!Kw("of"))
                return false; // a static array: bounds are expressions
            if (Kw("const")) {
                t.ArrayOfConst = true;
                return true;
            }
            if (++t.ArrayDepth > 8)
                return false;
        }
        if (!Ident(t.Key))
            return false;
        t.Key = t.Key.toLower();
        return true;
    }
    bool Kw(const char* s)
    {
        const TToken& t = FTokens[FPos];
        if (!t.Keyword || t.Text != QLatin1StringView(s))
            return false;
        ++FPos;
        return true;
    }
    bool Sym(const char* s)
    {
        const TToken& t = FTokens[FPos];
        if (t.Kind != TT::Sym || t.Text != QLatin1StringView(s))
            return false;
        ++FPos;
        return true;
    }
    bool Ident(QString& name)
    {
        const TToken& t = FTokens[FPos];
        if (t.Kind != TT::Ident || t.Keyword)
            return false;
        name = t.Text;
        ++FPos;
        return true;
    }

    const std::vector<TToken>& FTokens;
    size_t FPos = 0;
};

// Headers read so far, by their text; null for a text of another shape.
// Scripts compile on worker threads too. A program has a few hundred host
// texts; past the bound (texts made up at run time) a text is read each time.
class THeaderCache
{
public:
    static THeaderCache& Instance()
    {
        static THeaderCache* cache = new THeaderCache; // never destroyed
        return *cache;
    }

    // found tells two null results apart: true with null means the text was read before and has
    // another shape, false means it is not stored yet. The returned pointer keeps the header alive
    // outside the lock, and being const it can be read by several threads at once.
    std::shared_ptr<const THostHeader> Find(const QString& text, bool& found) const
    {
        const std::lock_guard lock(FLock);
        auto it = FHeaders.constFind(text);
        found = it != FHeaders.constEnd();
        return found ? *it : nullptr;
    }
    void Store(const QString& text, std::shared_ptr<const THostHeader> header)
    {
        // Two threads may read the same new text at once and both store it; the second insert
        // replaces the first with an equal header, while earlier holders keep theirs.
        const std::lock_guard lock(FLock);
        if (FHeaders.size() < 8192)
            FHeaders.insert(text, std::move(header));
    }

    std::atomic<bool> Enabled{true};

private:
    mutable std::mutex FLock;
    QHash<QString, std::shared_ptr<const THostHeader>> FHeaders;
};

} // namespace

// Gives, for example, "[Error] (3:7): Type mismatch". kinds is indexed by the message kind, so its
// order has to follow that enumeration. Text is filled in last, because a %1 inside it would
// otherwise be taken for a placeholder by a later arg.
QString TPsMessage::ToString() const
{
    static const char* const kinds[] = {"Error", "Warning", "Hint"};
    return u"[%1] (%2:%3): %4"_s.arg(QString::fromLatin1(kinds[int(Kind)])).arg(Line).arg(Col).arg(Text);
}

// --- the compiler -----------------------------------------------------------

class TPsCompiler::TImpl
{
public:
    // What a name stands for. Index depends on Kind: a global or local slot, a procedure number or
    // a native number; Value is used by constants and Sig by procedures and natives. Sig is a
    // borrowed pointer, so its target has to live at a fixed address.
    struct TSym
    {
        enum TKind { Const, GVar, LVar, TypeName, Proc, Native, Intrinsic } Kind = Const;
        TPsType* Type = nullptr;
        TPsValue Value;
        int Index = 0;
        // The local slot holds a reference to the caller's variable, not a value.
        bool ByRef = false;
        const TPsSignature* Sig = nullptr;
        int Line = 0;
        int Col = 0;
        // True by default, so that only the names VarSection declares, where it is reset, can be
        // reported as unused.
        bool Used = true;
        bool Declared = false; // by the script: unused ones get a hint
        QString Name;
    };

    // Kept through a unique_ptr in FProcDecls, since symbols point at Sig. Defined stays false
    // between a forward declaration and the body.
    struct TProcDecl
    {
        QString Name;
        TPsSignature Sig;
        int Index = 0;
        bool Defined = false;
    };

    // Breaks and Continues hold positions of jumps whose targets are still unknown; EndLoop fills
    // them in. TryDepth is the number of open try blocks where the loop began, so a jump out knows
    // how many to leave.
    struct TLoop
    {
        std::vector<int> Breaks;
        std::vector<int> Continues;
        int TryDepth = 0;
    };

    // State that belongs to one procedure while its code is made. The main program uses FMain for
    // its whole compile; a routine's context lives on ProcedureDeclaration's stack and FCtx points
    // at it meanwhile.
    struct TProcCtx
    {
        TPsProc* Proc = nullptr;
        QHash<QString, TSym> Locals;
        std::vector<TLoop> Loops;
        std::vector<int> Exits;
        int TryDepth = 0;
        int ResultLocal = -1;
        const TProcDecl* Decl = nullptr;
        // Code before this position is never fused: a jump goes there.
        int Barrier = 0;
    };

    // What a designator left: a value, a reference, a variable not yet
    // touched, a string character or a property to set.
    struct TDesig
    {
        // The Direct kinds have emitted nothing yet, which lets a store use the slot directly.
        // Addr has a reference on the stack; StrChar has a reference and an index; Prop has the
        // object and, for an indexed property, the index. The code after a designator must consume
        // exactly that.
        enum TKind { Value, Addr, DirectL, DirectG, DirectLRef, StrChar, Prop, None } Kind = None;
        TPsType* Type = nullptr;
        int Index = 0;
        const TPsMember* Member = nullptr;
    };

    // Load leaves the value on the stack; Address leaves what a later store or var parameter
    // needs.
    enum class TMode { Load, Address };

    // Fills FGlobals with the built-in types, True, False and the intrinsics, keyed in lower case.
    // Several names share one type object, as Extended, Single and Real do with Double, so no
    // conversion lies between them. TDateTime is a type of its own with the same kind.
    TImpl()
    {
        FProgram = std::make_shared<TPsProgram>();
        auto add = [&](const char* name, TPsKind kind, TPsIntWidth width = iwS32) {
            TPsType* t = NewType(kind, QString::fromLatin1(name));
            t->Width = width;
            FGlobals.insert(t->Name.toLower(), TypeSym(t));
            return t;
        };
        FInteger = add("Integer", TPsKind::Int, iwS32);
        Alias(u"Longint"_s, FInteger);
        FInt64 = add("Int64", TPsKind::Int, iwS64);
        add("Byte", TPsKind::Int, iwU8);
        add("Word", TPsKind::Int, iwU16);
        add("ShortInt", TPsKind::Int, iwS8);
        add("SmallInt", TPsKind::Int, iwS16);
        TPsType* cardinal = add("Cardinal", TPsKind::Int, iwU32);
        Alias(u"LongWord"_s, cardinal);
        FBoolean = add("Boolean", TPsKind::Bool);
        FChar = add("Char", TPsKind::Char);
        FString = add("string", TPsKind::Str);
        FDouble = add("Double", TPsKind::Float);
        Alias(u"Extended"_s, FDouble);
        Alias(u"Single"_s, FDouble);
        Alias(u"Real"_s, FDouble);
        TPsType* dateTime = add("TDateTime", TPsKind::Float);
        (void)dateTime;
        FCurrency = add("Currency", TPsKind::Cur);
        FNil = NewType(TPsKind::Nil, u"nil"_s);
        FArrayOfConst = NewType(TPsKind::ArrayOfConst, u"array of const"_s);
        FVoid = NewType(TPsKind::Void, u"void"_s);
        TSym t = ConstSym(FBoolean, TPsValue::Int(1));
        FGlobals.insert(u"true"_s, t);
        FGlobals.insert(u"false"_s, ConstSym(FBoolean, TPsValue::Int(0)));
        FBoolean->EnumNames = {u"False"_s, u"True"_s};
        for (const char* name : {"Length", "SetLength", "High", "Low", "Inc", "Dec", "Ord", "Chr", "Succ", "Pred",
                 "Assigned", "Abs"}) {
            // The spelling given here is what Intrinsic compares with, so a script may write
            // LENGTH or length.
            TSym s;
            s.Kind = TSym::Intrinsic;
            s.Name = QString::fromLatin1(name);
            FGlobals.insert(s.Name.toLower(), s);
        }
        // Procedure 0 has to exist before any routine is added: it is the main program.
        FProgram->Procs.emplace_back();
        FProgram->Procs[0].Name = u"!MAIN"_s;
    }

    // A compiler on top of a declared library: the library's symbols stay
    // where they are (FBase) and are looked up after this compiler's own;
    // the program starts as the library's, its counted values copied whole.
    explicit TImpl(const TImpl* base) : FBase(base)
    {
        // Positions must be kept: the library's symbols and types refer to constants, natives,
        // globals and classes by number, so each table is copied from its start and this compile's
        // own entries go behind. A record type whose Template is 5 finds its value at Constants[5]
        // here too.
        FProgram = std::make_shared<TPsProgram>();
        const TPsProgram& from = *base->FProgram;
        FProgram->Procs = from.Procs;
        FProgram->Constants.reserve(from.Constants.size());
        for (const TPsValue& v : from.Constants)
            FProgram->Constants.push_back(Unshared(v));
        FProgram->Natives = from.Natives;
        FProgram->Globals = from.Globals;
        FProgram->GlobalInit = from.GlobalInit;
        // The class objects themselves are shared, not copied, so ExceptionClass still points at
        // one of them.
        FProgram->Classes = from.Classes;
        FProgram->ExceptionClass = from.ExceptionClass;
        // The built-in types must be the library's very objects: a second Integer would be a
        // different type wherever pointers are compared.
        FInteger = base->FInteger;
        FInt64 = base->FInt64;
        FBoolean = base->FBoolean;
        FChar = base->FChar;
        FString = base->FString;
        FDouble = base->FDouble;
        FCurrency = base->FCurrency;
        FNil = base->FNil;
        FArrayOfConst = base->FArrayOfConst;
        FVoid = base->FVoid;
    }

    // Makes what was declared here a library: nothing in it changes again.
    void Freeze()
    {
        // From here on several compiles may read these objects at once, possibly on different
        // threads; the Shared marks let AddType and CheckOwnClass refuse a change.
        for (const auto& t : FTypeStore)
            t->Shared = true;
        for (const auto& c : FClassStore)
            c->Shared = true;
        // The tokens of the last declaration text are not needed any more, and shrink_to_fit asks
        // for their memory back.
        FTokens.clear();
        FTokens.shrink_to_fit();
    }

    // --- declarations of the host ---

    TPsType* NewType(TPsKind kind, const QString& name = {})
    {
        // FTypeStore owns the type; the raw pointer handed out stays good because growing the
        // vector moves only the unique_ptrs.
        FTypeStore.push_back(std::make_unique<TPsType>());
        TPsType* t = FTypeStore.back().get();
        t->Kind = kind;
        t->Name = name;
        return t;
    }
    static TSym TypeSym(TPsType* t)
    {
        TSym s;
        s.Kind = TSym::TypeName;
        s.Type = t;
        return s;
    }
    static TSym ConstSym(TPsType* t, const TPsValue& v)
    {
        TSym s;
        s.Kind = TSym::Const;
        s.Type = t;
        s.Value = v;
        return s;
    }
    void Alias(const QString& name, TPsType* t) { FGlobals.insert(name.toLower(), TypeSym(t)); }

    // Runs f over a host declaration text; a fault in it is the host's.
    template <class F>
    void OnText(const QString& text, F f)
    {
        // Each text replaces the token list and is read from its first token. Only faults in the
        // text are translated; an Exception raised inside f passes through unchanged.
        try {
            FTokens = Lex(text);
            FPos = 0;
            f();
        } catch (const TCompileError& e) {
            throw Exception(u"Bad script declaration '%1': %2"_s.arg(text, e.Text));
        }
    }

    void AddType(const QString& name, const QString& text)
    {
        OnText(text, [&] {
            TPsType* t = ParseType(name);
            // Enumerations, records and dynamic arrays take the new name even if they have one;
            // another named type, as in an alias of Integer, keeps its own and is merely reachable
            // under a second key.
            if (t->Name.isEmpty() || t->Kind == TPsKind::Enum || t->Kind == TPsKind::Record || t->Kind == TPsKind::DArray) {
                // Renaming would write to an object that other compiles may be reading.
                if (t->Shared && t->Name != name)
                    throw Exception(u"The type '%1' belongs to the declared library: '%2' cannot rename it"_s.arg(t->Name, name));
                t->Name = name;
            }
            FGlobals.insert(name.toLower(), TypeSym(t));
        });
    }

    TPsType* TypeByName(const QString& name) const
    {
        const TSym* s = FindGlobal(name.toLower());
        if (!s || s->Kind != TSym::TypeName)
            throw Exception(u"Unknown script type '%1'"_s.arg(name));
        return s->Type;
    }

    // The global of the key, this compiler's own or else the library's.
    const TSym* FindGlobal(const QString& key) const
    {
        // This compiler's own table is searched first, so its declarations hide the library's,
        // whose table is only read, through const access.
        for (const TImpl* impl = this; impl; impl = impl->FBase) {
            auto it = impl->FGlobals.constFind(key);
            if (it != impl->FGlobals.constEnd())
                return &*it;
        }
        return nullptr;
    }

    int AddNative(const QString& name, TPsNative fn, bool hasResult)
    {
        FProgram->Natives.push_back({name, std::move(fn), hasResult});
        return int(FProgram->Natives.size()) - 1;
    }

    // The routine header of a host text: from the cache where it holds the
    // text and its type names mean types here, else read as the script's
    // own headers are (a fault raises as the host's).
    void HostHeader(const QString& decl, QString& name, TPsSignature& sig, QString* key = nullptr)
    {
        THeaderCache& cache = THeaderCache::Instance();
        const bool useCache = cache.Enabled.load(std::memory_order_relaxed);
        if (useCache) {
            bool found = false;
            std::shared_ptr<const THostHeader> h = cache.Find(decl, found);
            if (!found) {
                try {
                    std::optional<THostHeader> read = THeaderReader(Lex(decl)).Read();
                    if (read)
                        h = std::make_shared<const THostHeader>(std::move(*read));
                } catch (const TCompileError&) {
                    // the compiler's own reading below reports it
                }
                // A failed or unusual reading is stored too, as null, so the same text is not
                // tried again.
                cache.Store(decl, h);
            }
            // The header holds names only; they are turned into this compiler's types now. When
            // one of them is no type here, the reading below runs with sig still empty and raises
            // the fitting message.
            if (h && SignatureFrom(*h, sig)) {
                name = h->Name;
                if (key)
                    *key = h->Key;
                return;
            }
        }
        OnText(decl, [&] { ParseRoutineHeader(name, sig, true); });
        if (key)
            *key = name.toLower();
    }

    // False, and sig untouched, when a type name is no type of this compiler.
    bool SignatureFrom(const THostHeader& h, TPsSignature& sig)
    {
        // Names are resolved in a first pass and types are made in a second, so a failure leaves
        // sig untouched and no stray array types behind. bases holds one entry per parameter in
        // order, then the result's.
        std::vector<TPsType*> bases;
        bases.reserve(h.Params.size() + 1);
        auto base = [&](const THeaderType& t) {
            if (t.ArrayOfConst) {
                bases.push_back(FArrayOfConst);
                return true;
            }
            // ParseType has messages of its own for these four names, so they are left to it even
            // if a type of that name has been declared.
            for (const char* refused : {"variant", "olevariant", "pointer", "pchar"})
                if (t.Key == QLatin1StringView(refused))
                    return false;
            const TSym* s = LookupKey(t.Key);
            if (!s || s->Kind != TSym::TypeName)
                return false;
            bases.push_back(s->Type);
            return true;
        };
        for (const THeaderParam& p : h.Params)
            if (!base(p.Type))
                return false;
        if (h.Result && !base(*h.Result))
            return false;
        // Depth 2 over Integer builds "array of Integer" and then an array of that. Each level is
        // a new type object; SameStructure is what later lets two such arrays match.
        auto wrap = [&](TPsType* t, int depth) {
            for (int i = 0; i < depth; ++i) {
                TPsType* a = NewType(TPsKind::DArray);
                a->Elem = t;
                t = a;
            }
            return t;
        };
        // "A, B: array of X" names one type, as the compiler reads it.
        for (size_t i = 0; i < h.Params.size(); ++i) {
            const THeaderParam& p = h.Params[i];
            TPsType* t = i > 0 && h.Params[i - 1].Group == p.Group ? sig.Params.back().Type
                                                                   : wrap(bases[i], p.Type.ArrayDepth);
            sig.Params.push_back({p.Name, t, p.ByRef});
        }
        if (h.Result)
            sig.Result = wrap(bases.back(), h.Result->ArrayDepth);
        return true;
    }

    // The signature is moved into FSigStore after the symbol has taken its address; the move does
    // not change where the object lives. A second declaration of a name replaces the symbol, while
    // the older native stays in the program under its own number.
    void AddFunction(const QString& decl, TPsNative fn)
    {
        QString name;
        QString key;
        auto sig = std::make_unique<TPsSignature>();
        HostHeader(decl, name, *sig, &key);
        TSym s;
        s.Kind = TSym::Native;
        s.Index = AddNative(name, std::move(fn), sig->Result != nullptr);
        s.Sig = sig.get();
        s.Name = name;
        FSigStore.push_back(std::move(sig));
        FGlobals.insert(key, s);
    }

    void AddVariable(const QString& name, const QString& typeName)
    {
        TPsType* t = TypeByName(typeName);
        TSym s;
        s.Kind = TSym::GVar;
        s.Type = t;
        s.Index = NewGlobal(name, t);
        FGlobals.insert(name.toLower(), s);
    }

    // The parent must have been declared already. FClassStore ends up owning the declaration; its
    // address is taken before the move, which does not disturb it.
    TPsClassDecl* AddClass(const QString& name, const QString& parentName)
    {
        auto decl = std::make_unique<TPsClassDecl>();
        decl->Class = std::make_shared<TPsClass>();
        decl->Class->Name = name;
        if (!parentName.isEmpty()) {
            TPsType* parent = TypeByName(parentName);
            if (parent->Kind != TPsKind::Class)
                throw Exception(u"'%1' is no class"_s.arg(parentName));
            decl->Parent = parent->Class;
            decl->Class->Parent = parent->Class->Class.get();
        }
        decl->Index = int(FProgram->Classes.size());
        FProgram->Classes.push_back(decl->Class);
        decl->Type = NewType(TPsKind::Class, name);
        decl->Type->Class = decl.get();
        FGlobals.insert(name.toLower(), TypeSym(decl->Type));
        // The class that goes by this name is the one the program records for script exceptions.
        if (name.compare(u"Exception"_s, Qt::CaseInsensitive) == 0)
            FProgram->ExceptionClass = decl->Class.get();
        FClassStore.push_back(std::move(decl));
        return FClassStore.back().get();
    }

    // What is declared for a class in a library belongs to every compile.
    static void CheckOwnClass(const TPsClassDecl* cls, const QString& change)
    {
        if (cls->Shared)
            throw Exception(u"The class '%1' belongs to the declared library and cannot be changed (%2)"_s.arg(
                cls->Class->Name, change));
    }

    // fn sees the object as argument 0 and the declared parameters from 1 on; a constructor gets
    // the class number in place of the object, as TypeUse pushes it.
    void AddMember(TPsClassDecl* cls, const QString& decl, TPsNative fn, TPsMember::TKind kind)
    {
        CheckOwnClass(cls, decl);
        TPsMember m;
        m.Kind = kind;
        HostHeader(decl, m.Name, m.Sig);
        // A constructor's header names no result type; the value it yields is of the class it was
        // declared for.
        if (kind == TPsMember::Ctor)
            m.Sig.Result = cls->Type;
        m.Native = AddNative(cls->Class->Name + u'.' + m.Name, std::move(fn), m.Sig.Result != nullptr);
        cls->Members.push_back(std::move(m));
    }

    // The getter receives the object and, for an indexed property, the index; the setter receives
    // the value after these. An empty setter leaves Setter at -1, and PropertyUse then refuses
    // assignment.
    void AddProperty(TPsClassDecl* cls, const QString& name, const QString& typeName, TPsNative getter,
        TPsNative setter, const QString& indexType, bool isDefault)
    {
        CheckOwnClass(cls, name);
        TPsMember m;
        m.Kind = TPsMember::Prop;
        m.Name = name;
        m.Type = TypeByName(typeName);
        if (!indexType.isEmpty())
            m.IndexType = TypeByName(indexType);
        m.IsDefault = isDefault;
        const QString full = cls->Class->Name + u'.' + name;
        m.Getter = AddNative(full, std::move(getter), true);
        if (setter)
            m.Setter = AddNative(full, std::move(setter), false);
        cls->Members.push_back(std::move(m));
    }

    int NewGlobal(const QString& name, TPsType* t)
    {
        const int index = int(FProgram->Globals.size());
        FProgram->Globals.push_back(VarInfo(name, t, index));
        // A record or static array must start as a container of the right shape, so its template
        // goes into GlobalInit; other types get no entry here.
        if (t->Template >= 0)
            FProgram->GlobalInit.emplace_back(index, t->Template);
        return index;
    }

    // Only enumerations carry their names along for the debugger to show; the other kinds are told
    // apart by Show alone.
    static TPsVarInfo VarInfo(const QString& name, const TPsType* t, int slot)
    {
        TPsVarInfo v;
        v.Name = name;
        v.Slot = slot;
        switch (t->Kind) {
        case TPsKind::Bool: v.Show = TPsShow::Bool; break;
        case TPsKind::Char: v.Show = TPsShow::Char; break;
        case TPsKind::Float: v.Show = TPsShow::Float; break;
        case TPsKind::Cur: v.Show = TPsShow::Currency; break;
        case TPsKind::Str: v.Show = TPsShow::Str; break;
        case TPsKind::Class:
        case TPsKind::Nil: v.Show = TPsShow::Obj; break;
        case TPsKind::Enum: v.Show = TPsShow::Enum; v.EnumNames = t->EnumNames; break;
        case TPsKind::Record:
        case TPsKind::SArray:
        case TPsKind::DArray:
        case TPsKind::ArrayOfConst: v.Show = TPsShow::Arr; break;
        default: v.Show = TPsShow::Int; break;
        }
        return v;
    }

    // --- tokens ---

    const TToken& Tok() const { return FTokens[FPos]; }
    // Clamped to the last token, so looking past the end sees Eof again.
    const TToken& Peek(int ahead = 1) const
    {
        const size_t at = std::min(FTokens.size() - 1, size_t(FPos) + size_t(ahead));
        return FTokens[at];
    }
    [[noreturn]] void Error(const QString& text) const { throw TCompileError{Tok().Line, Tok().Col, text}; }
    [[noreturn]] void ErrorAt(const TToken& t, const QString& text) const { throw TCompileError{t.Line, t.Col, text}; }
    bool IsSym(const char* s) const { return Tok().Kind == TT::Sym && Tok().Text == QLatin1StringView(s); }
    bool IsKw(const char* s) const { return Tok().Keyword && Tok().Text == QLatin1StringView(s); }
    bool AcceptSym(const char* s)
    {
        if (!IsSym(s))
            return false;
        ++FPos;
        return true;
    }
    bool AcceptKw(const char* s)
    {
        if (!IsKw(s))
            return false;
        ++FPos;
        return true;
    }
    void ExpectSym(const char* s)
    {
        if (!AcceptSym(s))
            Error(u"'%1' expected"_s.arg(QLatin1StringView(s)));
    }
    void ExpectKw(const char* s)
    {
        if (!AcceptKw(s))
            Error(u"'%1' expected"_s.arg(QLatin1StringView(s).toString().toUpper()));
    }
    bool IsIdent() const { return Tok().Kind == TT::Ident && !Tok().Keyword; }
    // A keyword of an unsupported feature gets its specific message first; only then does the
    // general one apply.
    QString ExpectIdent()
    {
        if (!IsIdent()) {
            if (Tok().Keyword)
                CheckUnsupported();
            Error(u"Identifier expected"_s);
        }
        return FTokens[FPos++].Text;
    }
    // Returns quietly unless the current token is one of the listed keywords, so callers place it
    // just before their own general error.
    void CheckUnsupported() const
    {
        static const char* const unsupported[][2] = {{"with", "'with' is not supported"},
            {"uses", "Units are not supported"}, {"unit", "Units are not supported"},
            {"class", "Classes declared by a script are not supported"},
            {"object", "Classes declared by a script are not supported"},
            {"interface", "Interfaces are not supported"}, {"goto", "'goto' is not supported"},
            {"label", "Labels are not supported"}, {"set", "Sets are not supported"},
            {"file", "File types are not supported"}, {"inherited", "'inherited' is not supported"},
            {"library", "Libraries are not supported"}};
        for (const auto& u : unsupported)
            if (Tok().Keyword && Tok().Text == QLatin1StringView(u[0]))
                Error(QString::fromLatin1(u[1]));
    }

    // --- emitting ---

    TPsProc& Proc() { return *FCtx->Proc; }
    int Here() { return int(Proc().Code.size()); }
    // The returned position is what PatchTo needs later; a forward jump is emitted with a target
    // of 0 and patched.
    int Emit(TPsOp op, int a = 0, int b = 0)
    {
        Proc().Code.push_back({op, a, b});
        return Here() - 1;
    }
    // A patched target raises the barrier, because a jump into the middle of a sequence that
    // StoreLocal later folds would land on the wrong instruction.
    void PatchTo(int at, int target)
    {
        Proc().Code[size_t(at)].A = target;
        FCtx->Barrier = std::max(FCtx->Barrier, target);
    }
    void PatchHere(int at) { PatchTo(at, Here()); }
    // A position some jump goes to: code before it is never fused across it.
    int Label()
    {
        FCtx->Barrier = std::max(FCtx->Barrier, Here());
        return Here();
    }
    // Stores into a local, fusing the loads and the addition before it.
    void StoreLocal(int dest)
    {
        std::vector<TPsInstr>& code = Proc().Code;
        const size_t n = code.size();
        // A sequence may begin exactly at the barrier, since the fused instruction takes that
        // position; it may not begin before it.
        auto fusable = [&](size_t count) { return n >= count && int(n - count) >= FCtx->Barrier; };
        // The shape Inc(i) leaves for an Integer local: load i, push 1, opAddI, opWrap. It becomes
        // one opAddLIL32 with A = i, B = 1 and C = i.
        if (fusable(4) && code[n - 4].Op == opLoadL && code[n - 3].Op == opPushInt && code[n - 2].Op == opAddI
            && code[n - 1].Op == opWrap && code[n - 1].A == iwS32) {
            const TPsInstr fused{opAddLIL32, code[n - 4].A, code[n - 3].A, dest};
            code.resize(n - 4);
            code.push_back(fused);
            return;
        }
        // Two loads followed by one operation, such as c := a + b on three locals, become a single
        // three-operand instruction. Globals and var parameters do not match, as their loads are
        // other opcodes.
        if (fusable(3) && code[n - 3].Op == opLoadL && (code[n - 2].Op == opLoadL || code[n - 2].Op == opPushInt)) {
            const TPsOp op = code[n - 1].Op;
            const bool constant = code[n - 2].Op == opPushInt;
            TPsOp fused = opNop;
            int b = code[n - 2].A;
            if (!constant) {
                fused = op == opAddI ? opAddLLL : op == opSubI ? opSubLLL : op == opAddI32 ? opAddLLL32
                    : op == opSubI32                                                      ? opSubLLL32
                                                                                          : opNop;
            } else if (b != std::numeric_limits<int32_t>::min()) {
                // Subtracting a constant is folded as adding its negation: x - 5 stores B = -5.
                // The smallest 32-bit value has no positive counterpart in 32 bits, which is why
                // it is excluded above.
                if (op == opSubI || op == opSubI32)
                    b = -b;
                fused = op == opAddI || op == opSubI ? opAddLIL : op == opAddI32 || op == opSubI32 ? opAddLIL32 : opNop;
            }
            if (fused != opNop) {
                const TPsInstr made{fused, code[n - 3].A, b, dest};
                code.resize(n - 3);
                code.push_back(made);
                return;
            }
        }
        Emit(opStoreL, dest);
    }
    // Equal constants are not merged: each call appends one, and its number stays fixed.
    int Const(const TPsValue& v)
    {
        FProgram->Constants.push_back(v);
        return int(FProgram->Constants.size()) - 1;
    }
    // The instruction's operand has 32 bits, so 3000000000 goes through the constant table while 5
    // is carried in the instruction.
    void PushInt(int64_t v)
    {
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            Emit(opPushInt, int(v));
        else
            Emit(opPushConst, Const(TPsValue::Int(v)));
    }
    void PushValue(TPsType* t, const TPsValue& v)
    {
        if (v.Tag == TPsTag::Int && t->Kind != TPsKind::Nil)
            PushInt(v.I);
        else
            Emit(opPushConst, Const(v));
    }
    // A new slot each time; temporaries are never handed back, so nested expressions cannot
    // overwrite each other's.
    int NewTemp()
    {
        return FCtx->Proc->LocalCount++;
    }
    // Marks where a statement begins: opStmt carries the index of the position entry, and the
    // entry carries the instruction's own index, so either can be found from the other.
    void Stmt(const TToken& at)
    {
        TPsPosition p;
        p.Pos = Here();
        p.Line = at.Line;
        p.Col = at.Col;
        Emit(opStmt, int(Proc().Positions.size()));
        Proc().Positions.push_back(p);
    }

    // --- types ---

    bool IsOrdinal(const TPsType* t) const
    {
        return t->Kind == TPsKind::Int || t->Kind == TPsKind::Bool || t->Kind == TPsKind::Char || t->Kind == TPsKind::Enum;
    }
    bool IsNumeric(const TPsType* t) const { return t->Kind == TPsKind::Int || t->Kind == TPsKind::Float || t->Kind == TPsKind::Cur; }

    // A structured type answers with its template, and copies of it share storage until one is
    // written. Currency, enumerations and the other ordinals start as integer 0.
    TPsValue DefaultValue(const TPsType* t)
    {
        if (t->Template >= 0)
            return FProgram->Constants[size_t(t->Template)];
        switch (t->Kind) {
        case TPsKind::Float: return TPsValue::Float(0);
        case TPsKind::Str: return TPsValue::Heap(TPsTag::Str, nullptr);
        case TPsKind::Class: return TPsValue::Nil();
        case TPsKind::DArray: return TPsValue::Heap(TPsTag::Arr, nullptr);
        default: return TPsValue::Int(0);
        }
    }
    // Must run after the fields or bounds are set, and after the item types have their own
    // templates, since their defaults are copied in. For array[1..3] of Integer it stores three
    // zeros.
    void MakeTemplate(TPsType* t)
    {
        auto* a = new TPsArray;
        if (t->Kind == TPsKind::Record)
            for (const auto& f : t->Fields)
                a->Items.push_back(DefaultValue(f.second));
        else
            a->Items.assign(size_t(t->High - t->Low + 1), DefaultValue(t->Elem));
        t->Template = Const(TPsValue::Heap(TPsTag::Arr, a));
    }

    TPsType* ParseType(const QString& name = {})
    {
        const TNesting nesting(*this);
        if (AcceptSym("(")) {
            TPsType* t = NewType(TPsKind::Enum, name);
            do {
                const TToken& at = Tok();
                const QString id = ExpectIdent();
                // The ordinal is the number of names gathered so far, so (Red, Green, Blue)
                // declares the constants 0, 1 and 2 before the type itself has a symbol.
                DeclareGlobalOrLocal(id, ConstSym(t, TPsValue::Int(t->EnumNames.size())), at);
                t->EnumNames.append(id);
            } while (AcceptSym(","));
            ExpectSym(")");
            t->Low = 0;
            t->High = t->EnumNames.size() - 1;
            return t;
        }
        if (IsSym("^"))
            Error(u"Pointers are not supported"_s);
        // Accepted and ignored; the layout of values does not depend on it.
        AcceptKw("packed");
        if (AcceptKw("record")) {
            TPsType* t = NewType(TPsKind::Record, name);
            // The loop also ends when no semicolon follows, so the last field may go without one.
            while (!IsKw("end")) {
                QStringList names;
                do
                    names.append(ExpectIdent());
                while (AcceptSym(","));
                ExpectSym(":");
                TPsType* ft = ParseType();
                for (const QString& n : names) {
                    for (const auto& f : t->Fields)
                        if (f.first.compare(n, Qt::CaseInsensitive) == 0)
                            Error(u"Duplicate identifier '%1'"_s.arg(n));
                    t->Fields.emplace_back(n, ft);
                }
                if (!AcceptSym(";"))
                    break;
            }
            ExpectKw("end");
            MakeTemplate(t);
            return t;
        }
        if (AcceptKw("array")) {
            if (AcceptSym("[")) {
                std::vector<std::pair<int64_t, int64_t>> ranges;
                do {
                    const TToken& at = Tok();
                    auto lo = ConstExpression();
                    int64_t low = 0;
                    int64_t high = 0;
                    if (AcceptSym("..")) {
                        auto hi = ConstExpression();
                        if (!IsOrdinal(lo.first) || !IsOrdinal(hi.first))
                            ErrorAt(at, u"Ordinal type required"_s);
                        low = lo.second.I;
                        high = hi.second.I;
                    } else if (lo.first->Kind == TPsKind::Enum || lo.first->Kind == TPsKind::Bool) {
                        low = lo.first->Low;
                        high = lo.first->High;
                    } else {
                        ErrorAt(at, u"'..' expected"_s);
                    }
                    // The first test keeps the item count at 1 or more; the second bounds the
                    // template that MakeTemplate builds in memory.
                    if (high < low || high - low > 100000000)
                        ErrorAt(at, u"Invalid array bounds"_s);
                    ranges.emplace_back(low, high);
                } while (AcceptSym(","));
                ExpectSym("]");
                ExpectKw("of");
                TPsType* elem = ParseType();
                // Built from the innermost range outward: array[1..2, 0..3] of Byte first makes a
                // row of four bytes, then an array of two such rows. Only the outermost type
                // carries the name.
                for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
                    TPsType* t = NewType(TPsKind::SArray, r + 1 == ranges.rend() ? name : QString());
                    t->Low = r->first;
                    t->High = r->second;
                    t->Elem = elem;
                    MakeTemplate(t);
                    elem = t;
                }
                return elem;
            }
            ExpectKw("of");
            if (AcceptKw("const"))
                return FArrayOfConst;
            TPsType* t = NewType(TPsKind::DArray, name);
            t->Elem = ParseType();
            return t;
        }
        if (IsKw("string")) {
            ++FPos;
            return FString;
        }
        CheckUnsupported();
        const TToken& at = Tok();
        const QString id = ExpectIdent();
        if (id.compare(u"Variant"_s, Qt::CaseInsensitive) == 0 || id.compare(u"OleVariant"_s, Qt::CaseInsensitive) == 0)
            ErrorAt(at, u"Variants are not supported"_s);
        if (id.compare(u"Pointer"_s, Qt::CaseInsensitive) == 0 || id.compare(u"PChar"_s, Qt::CaseInsensitive) == 0)
            ErrorAt(at, u"Pointers are not supported"_s);
        const TSym* s = Lookup(id);
        if (!s || s->Kind != TSym::TypeName)
            ErrorAt(at, u"Unknown type '%1'"_s.arg(id));
        return s->Type;
    }

    // --- symbols ---

    const TSym* Lookup(const QString& name) { return LookupKey(name.toLower()); }
    // Search order is the locals of the code being compiled, this compiler's globals, then the
    // library. Finding one of this compiler's symbols marks it as used, so merely assigning to a
    // variable counts as use too.
    const TSym* LookupKey(const QString& key)
    {
        if (FCtx && FCtx != &FMain) {
            auto it = FCtx->Locals.find(key);
            if (it != FCtx->Locals.end()) {
                it->Used = true;
                return &*it;
            }
        }
        if (FCtx) {
            auto it = FMain.Locals.find(key);
            // FMain.Locals, which holds the main program's handler variables, counts only in the
            // main program's own code; a routine does not see them.
            if (it != FMain.Locals.end() && FCtx == &FMain) {
                it->Used = true;
                return &*it;
            }
        }
        auto it = FGlobals.find(key);
        if (it != FGlobals.end()) {
            it->Used = true;
            return &*it;
        }
        const TSym* s = FBase ? FBase->FindGlobal(key) : nullptr;
        if (!s || !s->Value.IsHeap() || !s->Value.H)
            return s; // the library's symbols are never hinted: Used is not kept
        // A counted value of the library: this compile uses a copy of its own.
        auto copy = FBaseCopies.find(key);
        if (copy == FBaseCopies.end())
            copy = FBaseCopies.emplace(key, UnsharedSym(*s)).first;
        return &copy->second;
    }
    // Written out field by field: copying the symbol whole would copy Value and so change the
    // count of a heap object that other threads may be reading.
    static TSym UnsharedSym(const TSym& s)
    {
        TSym r;
        r.Kind = s.Kind;
        r.Type = s.Type;
        r.Value = Unshared(s.Value);
        r.Index = s.Index;
        r.ByRef = s.ByRef;
        r.Sig = s.Sig;
        r.Line = s.Line;
        r.Col = s.Col;
        r.Used = s.Used;
        r.Declared = s.Declared;
        r.Name = s.Name;
        return r;
    }
    void DeclareGlobalOrLocal(const QString& name, TSym sym, const TToken& at)
    {
        QHash<QString, TSym>& table = (FCtx && FCtx != &FMain) ? FCtx->Locals : FGlobals;
        const QString key = name.toLower();
        // Duplicates are refused only in script text. While the host declares, FScriptPart is
        // false and a repeated name replaces the earlier one. A routine's local may hide a global,
        // since just the local table is asked.
        if (FScriptPart && (table.contains(key) || (&table == &FGlobals && FBase && FBase->FindGlobal(key))))
            ErrorAt(at, u"Duplicate identifier '%1'"_s.arg(name));
        sym.Name = name;
        sym.Line = at.Line;
        sym.Col = at.Col;
        table.insert(key, sym);
    }

    // --- constant expressions ---

    std::pair<TPsType*, TPsValue> ConstExpression()
    {
        // Evaluates while parsing and emits no code. At most one comparison is taken, as in
        // Expression, so a = b = c stops at the second sign.
        auto l = ConstSimple();
        static const char* const rel[] = {"=", "<>", "<", "<=", ">", ">="};
        for (int k = 0; k < 6; ++k)
            if (IsSym(rel[k])) {
                ++FPos;
                auto r = ConstSimple();
                int c = 0;
                if (l.first->Kind == TPsKind::Str || r.first->Kind == TPsKind::Str)
                    c = ConstText(l).compare(ConstText(r));
                else if (l.first->Kind == TPsKind::Float || r.first->Kind == TPsKind::Float)
                    c = ConstFloat(l) < ConstFloat(r) ? -1 : ConstFloat(l) > ConstFloat(r) ? 1 : 0;
                else
                    c = l.second.I < r.second.I ? -1 : l.second.I > r.second.I ? 1 : 0;
                // Ordered like rel, so k selects the matching outcome: for 2 < 3, c is -1, k is 2
                // and c < 0 gives True.
                const bool results[] = {c == 0, c != 0, c < 0, c <= 0, c > 0, c >= 0};
                return {FBoolean, TPsValue::Int(results[k] ? 1 : 0)};
            }
        return l;
    }
    QString ConstText(const std::pair<TPsType*, TPsValue>& v) const
    {
        if (v.first->Kind == TPsKind::Char)
            return QString(QChar(char16_t(v.second.I)));
        if (v.first->Kind != TPsKind::Str)
            throw TCompileError{Tok().Line, Tok().Col, u"Type mismatch"_s};
        return v.second.AsString();
    }
    double ConstFloat(const std::pair<TPsType*, TPsValue>& v) const
    {
        if (v.first->Kind == TPsKind::Float)
            return v.second.D;
        if (v.first->Kind == TPsKind::Int)
            return double(v.second.I);
        throw TCompileError{Tok().Line, Tok().Col, u"Type mismatch"_s};
    }
    std::pair<TPsType*, TPsValue> ConstSimple()
    {
        auto l = ConstTerm();
        for (;;) {
            if (IsSym("+") || IsSym("-")) {
                const bool plus = IsSym("+");
                ++FPos;
                auto r = ConstTerm();
                if (plus && (l.first->Kind == TPsKind::Str || l.first->Kind == TPsKind::Char)) {
                    l = {FString, TPsValue::Str(ConstText(l) + ConstText(r))};
                } else if (l.first->Kind == TPsKind::Int && r.first->Kind == TPsKind::Int) {
                    const uint64_t a = uint64_t(l.second.I), b = uint64_t(r.second.I);
                    l = {IntResult(l.first, r.first), TPsValue::Int(int64_t(plus ? a + b : a - b))};
                } else {
                    const double a = ConstFloat(l), b = ConstFloat(r);
                    l = {FDouble, TPsValue::Float(plus ? a + b : a - b)};
                }
            } else if (IsKw("or") || IsKw("xor")) {
                const bool isOr = IsKw("or");
                ++FPos;
                auto r = ConstTerm();
                if (!IsOrdinal(l.first) || !IsOrdinal(r.first))
                    Error(u"Type mismatch"_s);
                l.second = TPsValue::Int(isOr ? (l.second.I | r.second.I) : (l.second.I ^ r.second.I));
            } else {
                return l;
            }
        }
    }
    std::pair<TPsType*, TPsValue> ConstTerm()
    {
        auto l = ConstFactor();
        for (;;) {
            if (IsSym("*") || IsSym("/") || IsKw("div") || IsKw("mod") || IsKw("and") || IsKw("shl") || IsKw("shr")) {
                const QString op = Tok().Text;
                ++FPos;
                auto r = ConstFactor();
                if (op == u"/"_s) {
                    const double b = ConstFloat(r);
                    if (b == 0)
                        Error(u"Division by zero"_s);
                    l = {FDouble, TPsValue::Float(ConstFloat(l) / b)};
                } else if (op == u"*"_s && (l.first->Kind == TPsKind::Float || r.first->Kind == TPsKind::Float)) {
                    l = {FDouble, TPsValue::Float(ConstFloat(l) * ConstFloat(r))};
                } else {
                    if (!IsOrdinal(l.first) || !IsOrdinal(r.first))
                        Error(u"Type mismatch"_s);
                    const int64_t a = l.second.I, b = r.second.I;
                    if ((op == u"div"_s || op == u"mod"_s) && b == 0)
                        Error(u"Division by zero"_s);
                    // Dividing the smallest 64-bit value by -1 overflows, which is undefined in
                    // C++, so div becomes an unsigned negation and mod is 0 for that divisor.
                    // Shift counts are masked to 0..63, as larger ones are undefined too.
                    int64_t v = 0;
                    if (op == u"*"_s) v = int64_t(uint64_t(a) * uint64_t(b));
                    else if (op == u"div"_s) v = b == -1 ? int64_t(0 - uint64_t(a)) : a / b;
                    else if (op == u"mod"_s) v = b == -1 ? 0 : a % b;
                    else if (op == u"and"_s) v = a & b;
                    else if (op == u"shl"_s) v = int64_t(uint64_t(a) << (b & 63));
                    else v = int64_t(uint64_t(a) >> (b & 63));
                    l = {op == u"and"_s ? l.first : IntResult(l.first, r.first), TPsValue::Int(v)};
                }
            } else {
                return l;
            }
        }
    }
    std::pair<TPsType*, TPsValue> ConstFactor()
    {
        const TNesting nesting(*this);
        const TToken& t = Tok();
        switch (t.Kind) {
        case TT::Int:
            ++FPos;
            return {IntLiteralType(t.IntValue), TPsValue::Int(t.IntValue)};
        case TT::Float:
            ++FPos;
            return {FDouble, TPsValue::Float(t.FloatValue)};
        case TT::Str:
            ++FPos;
            // A quoted text of one character is a Char; ConstAs and ConstText widen it where a
            // string is wanted.
            if (t.Text.size() == 1)
                return {FChar, TPsValue::Int(t.Text[0].unicode())};
            return {FString, TPsValue::Str(t.Text)};
        default: break;
        }
        if (AcceptSym("(")) {
            auto v = ConstExpression();
            ExpectSym(")");
            return v;
        }
        if (AcceptSym("-")) {
            auto v = ConstFactor();
            if (v.first->Kind == TPsKind::Float)
                return {FDouble, TPsValue::Float(-v.second.D)};
            if (v.first->Kind != TPsKind::Int)
                Error(u"Type mismatch"_s);
            // Negated as unsigned, so the smallest value wraps to itself.
            return {v.first, TPsValue::Int(int64_t(0 - uint64_t(v.second.I)))};
        }
        if (AcceptSym("+"))
            return ConstFactor();
        if (AcceptKw("not")) {
            auto v = ConstFactor();
            if (v.first->Kind == TPsKind::Bool)
                return {FBoolean, TPsValue::Int(v.second.I ? 0 : 1)};
            return {v.first, TPsValue::Int(~v.second.I)};
        }
        if (IsKw("nil")) {
            ++FPos;
            return {FNil, TPsValue::Nil()};
        }
        if (IsIdent()) {
            const TSym* s = Lookup(Tok().Text);
            // Only symbols of kind Const qualify; a typed constant is stored as a variable by
            // ConstSection and ends in the error below.
            if (s && s->Kind == TSym::Const) {
                ++FPos;
                return {s->Type, s->Value};
            }
            if (s && s->Kind == TSym::Intrinsic && (s->Name == u"Ord"_s || s->Name == u"Chr"_s)) {
                const bool chr = s->Name == u"Chr"_s;
                ++FPos;
                ExpectSym("(");
                auto v = ConstExpression();
                ExpectSym(")");
                if (!IsOrdinal(v.first))
                    Error(u"Ordinal type required"_s);
                // Chr keeps 16 bits, the size of a Char: Chr(65601) is 65601 - 65536 = 65, the
                // letter A.
                return {chr ? FChar : FInteger, TPsValue::Int(chr ? (v.second.I & 0xFFFF) : v.second.I)};
            }
        }
        Error(u"Constant expression expected"_s);
    }

    // 2147483647 is still an Integer, 2147483648 an Int64.
    TPsType* IntLiteralType(int64_t v) const
    {
        return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max() ? FInteger : FInt64;
    }
    TPsType* IntResult(const TPsType* a, const TPsType* b) const
    {
        // Cardinal counts as wide because the upper half of its range does not fit a signed 32-bit
        // Integer. Byte + Word is an Integer, Cardinal + Byte an Int64.
        const bool wide = (a->Kind == TPsKind::Int && (a->Width == iwS64 || a->Width == iwU32))
            || (b->Kind == TPsKind::Int && (b->Width == iwS64 || b->Width == iwU32));
        return wide ? FInt64 : FInteger;
    }

    // --- conversions ---

    bool SameStructure(const TPsType* a, const TPsType* b) const
    {
        // Dynamic arrays match by their items, level by level, because each "array of X" in a text
        // makes its own type object. Static arrays and records match only by identity.
        if (a == b)
            return true;
        if (a->Kind != b->Kind)
            return false;
        if (a->Kind == TPsKind::DArray)
            return SameStructure(a->Elem, b->Elem) || (a->Elem->Kind == TPsKind::Int && b->Elem->Kind == TPsKind::Int
                && a->Elem->Width == b->Elem->Width);
        return false;
    }

    // Emits what turns a value of type from into type to; false when it cannot.
    bool Convert(TPsType* from, TPsType* to, int depth = 0)
    {
        // depth 0 means the value is on top of the stack, 1 that another lies above it. Beneath
        // the top only conversions that emit nothing are possible, and integer to Float, whose
        // instruction takes the depth; the rest return false, and ConvertPair handles Char and
        // Currency through a temporary.
        if (from == to)
            return true;
        switch (to->Kind) {
        case TPsKind::Int:
            if (from->Kind != TPsKind::Int)
                return false;
            // A widening conversion emits nothing. The range of Byte lies inside that of Integer;
            // the other way round it does not, so the value is wrapped to the target's width.
            if (!Fits(from->Width, to->Width)) {
                if (depth)
                    return false;
                Emit(opWrap, to->Width);
            }
            return true;
        case TPsKind::Float:
            if (from->Kind == TPsKind::Float)
                return true;
            if (from->Kind == TPsKind::Int) {
                Emit(opIntToFloat, depth);
                return true;
            }
            if (from->Kind == TPsKind::Cur && depth == 0) {
                Emit(opCurToFloat);
                return true;
            }
            return false;
        case TPsKind::Cur:
            if (depth)
                return from->Kind == TPsKind::Cur;
            if (from->Kind == TPsKind::Int)
                Emit(opIntToCur);
            else if (from->Kind == TPsKind::Float)
                Emit(opFloatToCur);
            else if (from->Kind != TPsKind::Cur)
                return false;
            return true;
        case TPsKind::Str:
            if (from->Kind == TPsKind::Str)
                return true;
            if (from->Kind == TPsKind::Char && depth == 0) {
                Emit(opCharToStr);
                return true;
            }
            return false;
        case TPsKind::Bool:
        case TPsKind::Char:
            return from->Kind == to->Kind;
        case TPsKind::Enum:
            return from == to;
        case TPsKind::Class:
            if (from->Kind == TPsKind::Nil)
                return true;
            // An object may go where an ancestor is expected, not the other way round; that needs
            // a cast.
            return from->Kind == TPsKind::Class && from->Class->Class->InheritsFrom(to->Class->Class.get());
        case TPsKind::DArray:
            return from->Kind == TPsKind::Nil || SameStructure(from, to);
        case TPsKind::Record:
        case TPsKind::SArray:
            return from == to;
        default: return false;
        }
    }
    // Every value of width a is a value of width b.
    static bool Fits(TPsIntWidth a, TPsIntWidth b)
    {
        // Both tables are indexed by TPsIntWidth and must keep its order. Word fits Integer, as 0
        // >= -2147483648 and 65535 <= 2147483647; Cardinal does not, as 4294967295 is above the
        // limit.
        static const int64_t lows[] = {-128, 0, -32768, 0, std::numeric_limits<int32_t>::min(), 0,
            std::numeric_limits<int64_t>::min()};
        static const int64_t highs[] = {127, 255, 32767, 65535, std::numeric_limits<int32_t>::max(),
            std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::max()};
        return lows[a] >= lows[b] && highs[a] <= highs[b];
    }
    void Coerce(TPsType* from, TPsType* to, const TToken& at)
    {
        if (!Convert(from, to))
            ErrorAt(at, u"Type mismatch"_s);
    }

    // --- expressions ---

    // The compiler recurses on the C++ stack: nesting has a bound.
    struct TNesting
    {
        TImpl& Impl;
        explicit TNesting(TImpl& impl) : Impl(impl)
        {
            // The count goes up only after the test, so a refused level leaves it unchanged; the
            // destructor brings it down again when an error unwinds the parser.
            if (Impl.FNesting >= 500)
                Impl.Error(u"Nesting too deep"_s);
            ++Impl.FNesting;
        }
        ~TNesting() { --Impl.FNesting; }
    };

    // Each expression method emits code that leaves one value on the stack and returns its type,
    // with the left operand emitted before the right. Precedence follows the call chain:
    // comparison here, then SimpleExpression, Term and Factor.
    TPsType* Expression()
    {
        const TNesting nesting(*this);
        const TToken& at = Tok();
        TPsType* l = SimpleExpression();
        static const char* const rel[] = {"=", "<>", "<", "<=", ">", ">="};
        for (int k = 0; k < 6; ++k) {
            if (!IsSym(rel[k]))
                continue;
            const TToken& opTok = Tok();
            ++FPos;
            TPsType* r = SimpleExpression();
            Compare(l, r, k, opTok);
            (void)at;
            return FBoolean;
        }
        if (IsKw("in"))
            Error(u"Sets are not supported"_s);
        if (IsKw("is") || IsKw("as"))
            Error(u"'%1' is not supported"_s.arg(Tok().Text));
        return l;
    }

    // k is the position of the operator in Expression's list, and the six opcodes of each family
    // stand in the same order, so opEqI + k picks the right one: k = 3, the sign <=, gives opLeI.
    void Compare(TPsType* l, TPsType* r, int k, const TToken& at)
    {
        const auto isText = [](const TPsType* t) { return t->Kind == TPsKind::Str || t->Kind == TPsKind::Char; };
        // At least one side must be a string; two Chars are compared as ordinals further down.
        if (isText(l) && isText(r) && (l->Kind == TPsKind::Str || r->Kind == TPsKind::Str)) {
            ConvertPair(l, r, FString);
            Emit(TPsOp(opEqS + k));
            return;
        }
        // Currency against an integer or a Double goes through Double. Two Currency values share
        // the scale of 10000 and are compared as integers below.
        if (l->Kind == TPsKind::Float || r->Kind == TPsKind::Float || ((l->Kind == TPsKind::Cur) != (r->Kind == TPsKind::Cur))) {
            if (!IsNumeric(l) || !IsNumeric(r))
                ErrorAt(at, u"Type mismatch"_s);
            ConvertPair(l, r, FDouble);
            Emit(TPsOp(opEqF + k));
            return;
        }
        if ((l->Kind == TPsKind::Class || l->Kind == TPsKind::Nil || l->Kind == TPsKind::DArray)
            && (r->Kind == TPsKind::Class || r->Kind == TPsKind::Nil || r->Kind == TPsKind::DArray)) {
            // References have no order, so only = and <> (k 0 and 1) are allowed.
            if (k > 1)
                ErrorAt(at, u"Type mismatch"_s);
            Emit(k == 0 ? opEqO : opNeO);
            return;
        }
        // Enumerations pass only when both sides are the very same type; integers of different
        // widths mix freely, as values are held in 64 bits.
        const bool ordinalPair = (IsOrdinal(l) && IsOrdinal(r) && (l->Kind == r->Kind || (l->Kind == TPsKind::Int && r->Kind == TPsKind::Int)))
            || (l->Kind == TPsKind::Cur && r->Kind == TPsKind::Cur);
        if (!ordinalPair || (l->Kind == TPsKind::Enum && l != r))
            ErrorAt(at, u"Type mismatch"_s);
        Emit(TPsOp(opEqI + k));
    }

    // Converts the two values on the stack (left below right) to type t.
    void ConvertPair(TPsType* l, TPsType* r, TPsType* t)
    {
        // The right value is on top: convert it, then the left one beneath.
        if (!Convert(r, t))
            Error(u"Type mismatch"_s);
        if (l == t)
            return;
        if (t->Kind == TPsKind::Str) {
            // Char below the top: swap by way of a temporary.
            const int tmp = NewTemp();
            // For 'a' + 'bc' the stack holds 97 and "bc": the string goes to tmp, opCharToStr
            // turns 97 into a string, and loading tmp restores the order.
            Emit(opStoreL, tmp);
            Emit(opCharToStr);
            Emit(opLoadL, tmp);
            return;
        }
        if (l->Kind == TPsKind::Cur) {
            const int tmp = NewTemp();
            Emit(opStoreL, tmp);
            Emit(opCurToFloat);
            Emit(opLoadL, tmp);
            return;
        }
        if (!Convert(l, t, 1))
            Error(u"Type mismatch"_s);
    }

    TPsType* SimpleExpression()
    {
        TPsType* l = Term();
        for (;;) {
            const TToken& at = Tok();
            if (IsSym("+") || IsSym("-")) {
                const bool plus = IsSym("+");
                ++FPos;
                TPsType* r = Term();
                l = Arith(l, r, plus ? '+' : '-', at);
            } else if (IsKw("or") || IsKw("xor")) {
                const bool isOr = IsKw("or");
                ++FPos;
                if (l->Kind == TPsKind::Bool && isOr) {
                    // Short circuit: if the left side is True the jump keeps it as the result and
                    // skips the right side; otherwise it is dropped and the right side's value is
                    // the result. Both ways leave one value.
                    const int j = Emit(opJmpTrueKeep);
                    TPsType* r = Term();
                    if (r->Kind != TPsKind::Bool)
                        ErrorAt(at, u"Type mismatch"_s);
                    PatchHere(j);
                } else {
                    TPsType* r = Term();
                    if (l->Kind == TPsKind::Bool && r->Kind == TPsKind::Bool)
                        Emit(opXorI);
                    else if (l->Kind == TPsKind::Int && r->Kind == TPsKind::Int) {
                        Emit(isOr ? opOrI : opXorI);
                        l = IntResult(l, r);
                    } else
                        ErrorAt(at, u"Type mismatch"_s);
                }
            } else {
                return l;
            }
        }
    }

    TPsType* Term()
    {
        TPsType* l = Factor();
        for (;;) {
            const TToken& at = Tok();
            if (IsSym("*") || IsSym("/")) {
                const char op = Tok().Text[0].toLatin1();
                ++FPos;
                TPsType* r = Factor();
                l = Arith(l, r, op, at);
            } else if (IsKw("div") || IsKw("mod") || IsKw("shl") || IsKw("shr")) {
                const QString op = Tok().Text;
                ++FPos;
                TPsType* r = Factor();
                if (l->Kind != TPsKind::Int || r->Kind != TPsKind::Int)
                    ErrorAt(at, u"Type mismatch"_s);
                TPsType* t = IntResult(l, r);
                if (op == u"div"_s)
                    Emit(opDivI);
                else if (op == u"mod"_s)
                    Emit(opModI);
                else if (op == u"shl"_s) {
                    // A left shift can push bits past 32, so an Integer result is wrapped
                    // afterwards. A right shift has a 32-bit opcode of its own, since a negative
                    // Integer fills the upper half of its 64-bit slot with ones that a 64-bit
                    // shift would bring down.
                    Emit(opShlI);
                    if (t == FInteger)
                        Emit(opWrap, iwS32);
                } else
                    Emit(t == FInteger ? opShrI32 : opShrI);
                l = t;
            } else if (IsKw("and")) {
                ++FPos;
                if (l->Kind == TPsKind::Bool) {
                    // Mirror of or: a False left side is kept and the right side skipped.
                    const int j = Emit(opJmpFalseKeep);
                    TPsType* r = Factor();
                    if (r->Kind != TPsKind::Bool)
                        ErrorAt(at, u"Type mismatch"_s);
                    PatchHere(j);
                } else {
                    TPsType* r = Factor();
                    if (l->Kind != TPsKind::Int || r->Kind != TPsKind::Int)
                        ErrorAt(at, u"Type mismatch"_s);
                    Emit(opAndI);
                    l = IntResult(l, r);
                }
            } else {
                return l;
            }
        }
    }

    TPsType* Arith(TPsType* l, TPsType* r, char op, const TToken& at)
    {
        const auto isText = [](const TPsType* t) { return t->Kind == TPsKind::Str || t->Kind == TPsKind::Char; };
        if (op == '+' && isText(l) && isText(r)) {
            ConvertPair(l, r, FString);
            Emit(opConcat);
            return FString;
        }
        if (!IsNumeric(l) || !IsNumeric(r))
            ErrorAt(at, u"Type mismatch"_s);
        // Integers under / fall through to Double, so 7 / 2 is 3.5; div is the whole-number
        // division.
        if (l->Kind == TPsKind::Int && r->Kind == TPsKind::Int && op != '/') {
            TPsType* t = IntResult(l, r);
            // Integer results use the opcodes that wrap at 32 bits; with an Int64 or Cardinal
            // operand the 64-bit ones are used.
            const bool narrow = t == FInteger;
            switch (op) {
            case '+': Emit(narrow ? opAddI32 : opAddI); break;
            case '-': Emit(narrow ? opSubI32 : opSubI); break;
            default: Emit(narrow ? opMulI32 : opMulI); break;
            }
            return t;
        }
        if (l->Kind == TPsKind::Cur || r->Kind == TPsKind::Cur) {
            // Currency with an integer stays Currency, but a Double on either side makes the
            // result Double.
            if (l->Kind != TPsKind::Float && r->Kind != TPsKind::Float) {
                // With both sides scaled by 10000 plain addition is right: 1.5 + 2 is 15000 +
                // 20000 = 35000, or 3.5. A raw product would carry the scale twice and a raw
                // quotient lose it, hence the separate opcodes below.
                if (op == '+' || op == '-') {
                    ConvertPairCur(l, r);
                    Emit(op == '+' ? opAddI : opSubI);
                    return FCurrency;
                }
                ConvertPairCur(l, r);
                Emit(op == '*' ? opCurMul : opCurDiv);
                return FCurrency;
            }
        }
        ConvertPair(l, r, FDouble);
        switch (op) {
        case '+': Emit(opAddF); break;
        case '-': Emit(opSubF); break;
        case '*': Emit(opMulF); break;
        default: Emit(opDivF); break;
        }
        return FDouble;
    }
    void ConvertPairCur(TPsType* l, TPsType* r)
    {
        if (r->Kind == TPsKind::Int)
            Emit(opIntToCur);
        if (l->Kind == TPsKind::Int) {
            const int tmp = NewTemp();
            Emit(opStoreL, tmp);
            Emit(opIntToCur);
            Emit(opLoadL, tmp);
        }
    }

    TPsType* Factor()
    {
        const TToken& t = Tok();
        switch (t.Kind) {
        case TT::Int:
            ++FPos;
            PushInt(t.IntValue);
            return IntLiteralType(t.IntValue);
        case TT::Float:
            ++FPos;
            Emit(opPushConst, Const(TPsValue::Float(t.FloatValue)));
            return FDouble;
        case TT::Str:
            ++FPos;
            // A one-character literal is pushed as a Char's code; it becomes a string only where a
            // conversion asks for it.
            if (t.Text.size() == 1) {
                PushInt(t.Text[0].unicode());
                return FChar;
            }
            Emit(opPushConst, Const(TPsValue::Str(t.Text)));
            return FString;
        default: break;
        }
        if (AcceptSym("(")) {
            TPsType* r = Expression();
            ExpectSym(")");
            return r;
        }
        if (AcceptKw("not")) {
            TPsType* r = Factor();
            if (r->Kind == TPsKind::Bool)
                Emit(opNotB);
            else if (r->Kind == TPsKind::Int)
                Emit(opNotI);
            else
                ErrorAt(t, u"Type mismatch"_s);
            return r;
        }
        if (AcceptSym("-")) {
            TPsType* r = Factor();
            if (r->Kind == TPsKind::Int || r->Kind == TPsKind::Cur) {
                Emit(opNegI);
                // The sign is applied in 64 bits and wrapped back, and the result is an Integer
                // even for a narrower operand, since -200 is no Byte.
                if (r->Kind == TPsKind::Int && r->Width != iwS64) {
                    Emit(opWrap, iwS32);
                    return FInteger;
                }
            } else if (r->Kind == TPsKind::Float)
                Emit(opNegF);
            else
                ErrorAt(t, u"Type mismatch"_s);
            return r;
        }
        if (AcceptSym("+"))
            return Factor();
        if (IsKw("nil")) {
            ++FPos;
            Emit(opPushConst, Const(TPsValue::Nil()));
            return FNil;
        }
        if (IsSym("@") || IsSym("^"))
            Error(u"Pointers are not supported"_s);
        if (IsSym("["))
            Error(u"Sets are not supported"_s);
        if (IsKw("string")) {
            // string(x) as a conversion of a Char.
            ++FPos;
            ExpectSym("(");
            TPsType* r = Expression();
            Coerce(r, FString, t);
            ExpectSym(")");
            return FString;
        }
        if (IsIdent() || IsKw("inherited")) {
            TDesig d = Designator(TMode::Load);
            // A call of a procedure without result arrives here with type Void and cannot be part
            // of an expression.
            if (d.Kind == TDesig::None || !d.Type || d.Type->Kind == TPsKind::Void)
                ErrorAt(t, u"Expression expected"_s);
            return d.Type;
        }
        CheckUnsupported();
        Error(u"Expression expected"_s);
    }

    // --- designators and calls ---

    bool NextIsStep() const { return IsSym(".") || IsSym("["); }

    // After a ']' that closes a string index: is this the last step?
    TDesig Designator(TMode mode)
    {
        // Reads a name and the steps behind it. For a variable in Address mode with no step
        // following, nothing is emitted and the slot is reported instead, so the later store can
        // be one instruction. s stays valid while arguments are parsed, because expressions
        // declare nothing.
        const TToken& at = Tok();
        const QString name = ExpectIdent();
        const TSym* s = Lookup(name);
        if (!s)
            ErrorAt(at, u"Unknown identifier '%1'"_s.arg(name));
        TDesig d;
        switch (s->Kind) {
        case TSym::Const:
            PushValue(s->Type, s->Value);
            d.Kind = TDesig::Value;
            d.Type = s->Type;
            if (mode == TMode::Address && !NextIsStep())
                ErrorAt(at, u"Variable required"_s);
            break;
        case TSym::GVar:
        case TSym::LVar: {
            const bool local = s->Kind == TSym::LVar;
            d.Type = s->Type;
            const bool structured = d.Type->Kind == TPsKind::Record || d.Type->Kind == TPsKind::SArray
                || d.Type->Kind == TPsKind::DArray || d.Type->Kind == TPsKind::Str;
            if (mode == TMode::Address && !NextIsStep()) {
                d.Kind = s->ByRef ? TDesig::DirectLRef : local ? TDesig::DirectL : TDesig::DirectG;
                d.Index = s->Index;
                return d;
            }
            // Strings, records and arrays are changed in place, so a step needs a reference to the
            // variable. An object variable is loaded by value even here: assigning to obj.Name
            // changes the object, not the variable.
            if (mode == TMode::Address && structured) {
                // A by-reference local already holds the reference, so loading the slot gives the
                // address; opLoadLRef below reads through it instead.
                Emit(s->ByRef ? opLoadL : local ? opAddrL : opAddrG, s->Index);
                d.Kind = TDesig::Addr;
            } else {
                Emit(s->ByRef ? opLoadLRef : local ? opLoadL : opLoadG, s->Index);
                d.Kind = TDesig::Value;
            }
            break;
        }
        case TSym::TypeName:
            d = TypeUse(s->Type, at);
            break;
        case TSym::Proc: {
            // Inside a function its own name, assigned to, is the result.
            if (mode == TMode::Address && FCtx->Decl && FCtx->Decl->Index == s->Index && FCtx->ResultLocal >= 0
                && !IsSym("(")) {
                d.Kind = TDesig::DirectL;
                d.Index = FCtx->ResultLocal;
                d.Type = FCtx->Decl->Sig.Result;
                return d;
            }
            // Arguments are pushed left to right before the call; a routine without result gives
            // Void, which later rejects its use as a value.
            CallArgs(*s->Sig, at);
            Emit(opCall, s->Index);
            d.Type = s->Sig->Result ? s->Sig->Result : Void();
            d.Kind = TDesig::Value;
            break;
        }
        case TSym::Native: {
            CallArgs(*s->Sig, at);
            Emit(opCallN, s->Index, int(s->Sig->Params.size()));
            d.Type = s->Sig->Result ? s->Sig->Result : Void();
            d.Kind = TDesig::Value;
            break;
        }
        case TSym::Intrinsic:
            d.Type = Intrinsic(s->Name, at);
            d.Kind = TDesig::Value;
            break;
        }
        return Steps(d, mode);
    }

    TPsType* Void() { return FVoid; }

    TDesig TypeUse(TPsType* type, const TToken& at)
    {
        TDesig d;
        d.Kind = TDesig::Value;
        if (type->Kind == TPsKind::Class && AcceptSym(".")) {
            const TToken& mt = Tok();
            const QString member = ExpectIdent();
            const TPsMember* m = type->Class->Find(member);
            if (!m || m->Kind != TPsMember::Ctor)
                ErrorAt(mt, u"Unknown identifier '%1'"_s.arg(member));
            // The class number is pushed in the place where a method has its object, hence the
            // extra 1 in the argument count.
            PushInt(type->Class->Index);
            CallArgs(m->Sig, mt);
            Emit(opCallN, m->Native, int(m->Sig.Params.size()) + 1);
            d.Type = type;
            return d;
        }
        if (!AcceptSym("("))
            ErrorAt(at, u"Expression expected"_s);
        TPsType* from = Expression();
        ExpectSym(")");
        d.Type = type;
        if (IsOrdinal(type) && (IsOrdinal(from) || from->Kind == TPsKind::Cur)) {
            if (type->Kind == TPsKind::Int)
                Emit(opWrap, type->Width);
            else if (type->Kind == TPsKind::Char)
                Emit(opWrap, iwU16);
            return d;
        }
        if (type->Kind == TPsKind::Float && IsNumeric(from)) {
            Convert(from, type);
            return d;
        }
        // No code and no run-time test: the reference stays as it is and only the compile-time
        // type changes.
        if (type->Kind == TPsKind::Class && (from->Kind == TPsKind::Class || from->Kind == TPsKind::Nil))
            return d;
        if (Convert(from, type))
            return d;
        ErrorAt(at, u"Invalid type cast"_s);
    }

    TDesig Steps(TDesig d, TMode mode)
    {
        // Each turn consumes one step and updates d to describe what is now on the stack. While d
        // is Addr the steps refine a reference; once it is Value they read from a value. Prop and
        // StrChar end the walk, since they wait for a store.
        for (;;) {
            TPsType* t = d.Type;
            if (IsSym("[")) {
                const TToken& at = Tok();
                if (t->Kind == TPsKind::SArray || t->Kind == TPsKind::DArray) {
                    ++FPos;
                    // a[i, j] is handled as a[i][j]: each comma goes one type level deeper.
                    for (;;) {
                        if (d.Type->Kind != TPsKind::SArray && d.Type->Kind != TPsKind::DArray)
                            ErrorAt(at, u"Array type required"_s);
                        const TToken& it = Tok();
                        TPsType* ix = Expression();
                        if (!IsOrdinal(ix))
                            ErrorAt(it, u"Ordinal type required"_s);
                        // The low bound travels in the instruction, as the script's index counts
                        // from it: in array[5..9] index 7 means the item at 7 - 5 = 2. Dynamic
                        // arrays start at 0.
                        const int low = d.Type->Kind == TPsKind::SArray ? int(d.Type->Low) : 0;
                        Emit(d.Kind == TDesig::Addr ? opElemAddr : opElemLoad, low);
                        d.Type = d.Type->Elem;
                        if (!AcceptSym(","))
                            break;
                        if (d.Kind == TDesig::Addr && !IsStructured(d.Type))
                            ErrorAt(at, u"Array type required"_s);
                    }
                    ExpectSym("]");
                    // An item that is no container, such as an object, must be read out of its
                    // place before the next step can use it.
                    if (d.Kind == TDesig::Addr && !IsStructured(d.Type) && NextIsStep()) {
                        Emit(opDeref);
                        d.Kind = TDesig::Value;
                    }
                    continue;
                }
                if (t->Kind == TPsKind::Str) {
                    ++FPos;
                    const TToken& it = Tok();
                    TPsType* ix = Expression();
                    if (ix->Kind != TPsKind::Int)
                        ErrorAt(it, u"Type mismatch"_s);
                    ExpectSym("]");
                    // s[i] as the target of an assignment: the reference and the index stay on the
                    // stack for opStrSetChar.
                    if (d.Kind == TDesig::Addr && mode == TMode::Address && !NextIsStep()) {
                        d.Kind = TDesig::StrChar;
                        d.Type = FChar;
                        return d;
                    }
                    if (d.Kind == TDesig::Addr) {
                        // Index below the reference: read it through a temporary.
                        const int tmp = NewTemp();
                        Emit(opStoreL, tmp);
                        Emit(opDeref);
                        Emit(opLoadL, tmp);
                    }
                    Emit(opStrIndex);
                    d.Kind = TDesig::Value;
                    d.Type = FChar;
                    continue;
                }
                if (t->Kind == TPsKind::Class) {
                    const TPsMember* m = t->Class->Default();
                    if (!m)
                        ErrorAt(at, u"Class has no default property"_s);
                    if (d.Kind == TDesig::Addr)
                        Emit(opDeref);
                    // obj[i] means the default property; the bracket has not been consumed yet, so
                    // PropertyUse reads the index itself.
                    d = PropertyUse(m, mode, at);
                    if (d.Kind == TDesig::Prop)
                        return d;
                    continue;
                }
                ErrorAt(at, u"Array type required"_s);
            }
            if (IsSym(".")) {
                const TToken& dot = Tok();
                if (t->Kind == TPsKind::Record) {
                    ++FPos;
                    const TToken& ft = Tok();
                    const QString field = ExpectIdent();
                    int index = -1;
                    for (size_t i = 0; i < t->Fields.size(); ++i)
                        if (t->Fields[i].first.compare(field, Qt::CaseInsensitive) == 0)
                            index = int(i);
                    if (index < 0)
                        ErrorAt(ft, u"Unknown identifier '%1'"_s.arg(field));
                    Emit(d.Kind == TDesig::Addr ? opFieldAddr : opFieldLoad, index);
                    d.Type = t->Fields[size_t(index)].second;
                    if (d.Kind == TDesig::Addr && !IsStructured(d.Type) && NextIsStep()) {
                        Emit(opDeref);
                        d.Kind = TDesig::Value;
                    }
                    continue;
                }
                if (t->Kind == TPsKind::Class) {
                    ++FPos;
                    if (d.Kind == TDesig::Addr)
                        Emit(opDeref);
                    const TToken& mt = Tok();
                    const QString member = ExpectIdent();
                    const TPsMember* m = t->Class->Find(member);
                    if (!m)
                        ErrorAt(mt, u"Unknown identifier '%1'"_s.arg(member));
                    if (m->Kind == TPsMember::Prop) {
                        // A property followed by another step is read through its getter even in
                        // Address mode: in x.Font.Size := 9 Font is read and only Size is set.
                        d = PropertyUse(m, mode, mt);
                        if (d.Kind == TDesig::Prop)
                            return d;
                        continue;
                    }
                    if (m->Kind == TPsMember::Ctor)
                        ErrorAt(mt, u"Constructors are called on a class"_s);
                    CallArgs(m->Sig, mt);
                    Emit(opCallN, m->Native, int(m->Sig.Params.size()) + 1);
                    d.Kind = TDesig::Value;
                    d.Type = m->Sig.Result ? m->Sig.Result : Void();
                    continue;
                }
                ErrorAt(dot, u"Record or object type required"_s);
            }
            if (d.Kind == TDesig::Addr && mode == TMode::Load) {
                Emit(opDeref);
                d.Kind = TDesig::Value;
            }
            return d;
        }
    }

    static bool IsStructured(const TPsType* t)
    {
        return t->Kind == TPsKind::Record || t->Kind == TPsKind::SArray || t->Kind == TPsKind::DArray || t->Kind == TPsKind::Str;
    }

    // The object is on the stack.
    TDesig PropertyUse(const TPsMember* m, TMode mode, const TToken& at)
    {
        TDesig d;
        // The index is converted to the declared index type and lies above the object.
        if (m->IndexType) {
            ExpectSym("[");
            const TToken& it = Tok();
            Coerce(Expression(), m->IndexType, it);
            ExpectSym("]");
        }
        if (mode == TMode::Address && !NextIsStep()) {
            if (m->Setter < 0)
                ErrorAt(at, u"Cannot assign to a read-only property"_s);
            d.Kind = TDesig::Prop;
            d.Member = m;
            d.Type = m->Type;
            return d;
        }
        Emit(opCallN, m->Getter, m->IndexType ? 2 : 1);
        d.Kind = TDesig::Value;
        d.Type = m->Type;
        return d;
    }

    void CallArgs(const TPsSignature& sig, const TToken& at)
    {
        const size_t n = sig.Params.size();
        if (!AcceptSym("(")) {
            if (n != 0)
                ErrorAt(at, u"Invalid number of parameters"_s);
            return;
        }
        if (AcceptSym(")")) {
            if (n != 0)
                ErrorAt(at, u"Invalid number of parameters"_s);
            return;
        }
        // The loop has no bound of its own: the test against n refuses a surplus argument before
        // Params is read, and the count after the closing bracket catches a missing one.
        for (size_t i = 0;; ++i) {
            if (i >= n)
                Error(u"Invalid number of parameters"_s);
            const TPsParamDecl& p = sig.Params[i];
            const TToken& argTok = Tok();
            if (p.ByRef) {
                if (!IsIdent())
                    ErrorAt(argTok, u"Variable required"_s);
                TDesig d = Designator(TMode::Address);
                AddressOf(d, argTok);
                // The routine writes through the reference, so no conversion can be inserted and
                // the types must store alike. Integers of one width, floating types among
                // themselves and a descendant for a class are let through.
                if (!(d.Type == p.Type || SameStructure(d.Type, p.Type)
                        || (d.Type->Kind == TPsKind::Int && p.Type->Kind == TPsKind::Int && d.Type->Width == p.Type->Width)
                        || (d.Type->Kind == TPsKind::Float && p.Type->Kind == TPsKind::Float)
                        || (d.Type->Kind == TPsKind::Class && p.Type->Kind == TPsKind::Class
                            && d.Type->Class->Class->InheritsFrom(p.Type->Class->Class.get()))))
                    ErrorAt(argTok, u"Types of actual and formal var parameters must be identical"_s);
            } else if (p.Type->Kind == TPsKind::ArrayOfConst) {
                ArrayOfConst();
            } else {
                TPsType* t = Expression();
                Coerce(t, p.Type, argTok);
            }
            if (AcceptSym(","))
                continue;
            ExpectSym(")");
            if (i + 1 != n)
                ErrorAt(at, u"Invalid number of parameters"_s);
            return;
        }
    }

    void AddressOf(TDesig& d, const TToken& at)
    {
        // Turns a designator of Address mode into a reference on the stack. A string character or
        // a property has no place of its own and is refused.
        switch (d.Kind) {
        case TDesig::DirectL: Emit(opAddrL, d.Index); break;
        case TDesig::DirectG: Emit(opAddrG, d.Index); break;
        case TDesig::DirectLRef: Emit(opLoadL, d.Index); break;
        case TDesig::Addr: break;
        default: ErrorAt(at, u"Variable required"_s);
        }
        d.Kind = TDesig::Addr;
    }

    void ArrayOfConst()
    {
        // Only a bracketed list is taken. Each item is tagged with its vt code right after its
        // value is pushed, then opMakeArray collects the given number from the stack; [] makes an
        // array of 0 items.
        ExpectSym("[");
        int count = 0;
        if (!IsSym("]")) {
            do {
                const TToken& at = Tok();
                TPsType* t = Expression();
                int vt = vtInteger;
                switch (t->Kind) {
                case TPsKind::Int: vt = t->Width == iwS64 || t->Width == iwU32 ? vtInt64 : vtInteger; break;
                case TPsKind::Bool: vt = vtBoolean; break;
                case TPsKind::Char: vt = vtChar; break;
                case TPsKind::Float: vt = vtExtended; break;
                case TPsKind::Cur: vt = vtCurrency; break;
                case TPsKind::Str: vt = vtString; break;
                case TPsKind::Class:
                case TPsKind::Nil: vt = vtObject; break;
                case TPsKind::Enum: vt = vtInteger; break;
                default: ErrorAt(at, u"Type mismatch"_s);
                }
                Emit(opMakeVarRec, vt);
                ++count;
            } while (AcceptSym(","));
        }
        ExpectSym("]");
        Emit(opMakeArray, count);
    }

    TPsType* Intrinsic(const QString& name, const TToken& at)
    {
        // name is the spelling the constructor registered, not the script's, so exact comparison
        // is enough.
        ExpectSym("(");
        TPsType* result = nullptr;
        const TToken& argTok = Tok();
        if (name == u"Inc"_s || name == u"Dec"_s) {
            TDesig d = Designator(TMode::Address);
            if (!IsOrdinal(d.Type) || d.Type->Kind == TPsKind::Bool)
                ErrorAt(argTok, u"Ordinal type required"_s);
            bool hasStep = false;
            int stepTemp = -1;
            if (AcceptSym(",")) {
                const TToken& st = Tok();
                TPsType* s = Expression();
                if (s->Kind != TPsKind::Int)
                    ErrorAt(st, u"Type mismatch"_s);
                // The step is parked because it lies above the reference: for Inc(a[2], 3) the
                // reference must be on top again when LoadForUpdate duplicates it.
                stepTemp = NewTemp();
                Emit(opStoreL, stepTemp);
                hasStep = true;
            }
            LoadForUpdate(d, argTok);
            if (hasStep)
                Emit(opLoadL, stepTemp);
            else
                Emit(opPushInt, 1);
            // The addition runs in 64 bits; WrapTo then cuts the sum to the variable's own width.
            Emit(name == u"Inc"_s ? opAddI : opSubI);
            WrapTo(d.Type);
            StoreUpdated(d);
            result = Void();
        } else if (name == u"SetLength"_s) {
            TDesig d = Designator(TMode::Address);
            if (d.Type->Kind != TPsKind::Str && d.Type->Kind != TPsKind::DArray)
                ErrorAt(argTok, u"Type mismatch"_s);
            AddressOf(d, argTok);
            ExpectSym(",");
            const TToken& lt = Tok();
            if (Expression()->Kind != TPsKind::Int)
                ErrorAt(lt, u"Type mismatch"_s);
            // -2 tells opSetLength that the target is a string. For a dynamic array the operand is
            // the constant that new items start from, so an array of records grows by properly
            // shaped records.
            Emit(opSetLength, d.Type->Kind == TPsKind::Str ? -2 : Const(DefaultValue(d.Type->Elem)));
            result = Void();
        } else if (name == u"Length"_s || name == u"High"_s || name == u"Low"_s) {
            // High and Low of a type name or a static array are constants.
            if (IsIdent() && (Peek().Kind == TT::Sym && Peek().Text == u")"_s)) {
                // A lone name before the closing bracket may be a type: High(Byte) pushes 255 with
                // no variable involved. Length is left out and takes its argument as an
                // expression.
                const TSym* s = Lookup(Tok().Text);
                if (s && s->Kind == TSym::TypeName && name != u"Length"_s) {
                    ++FPos;
                    ExpectSym(")");
                    return OrdinalBound(s->Type, name == u"High"_s, argTok);
                }
            }
            // mark remembers where the argument's code starts. If only its type matters, that code
            // is cut off again and replaced by a constant, so for a variable of type array[3..7]
            // Length gives 7 - 3 + 1 = 5.
            const int mark = Here();
            TPsType* t = Expression();
            if (t->Kind == TPsKind::SArray) {
                Proc().Code.resize(size_t(mark));
                ExpectSym(")");
                const int64_t v = name == u"Length"_s ? t->High - t->Low + 1 : name == u"High"_s ? t->High : t->Low;
                PushInt(v);
                return FInteger;
            }
            if (t->Kind == TPsKind::Str || t->Kind == TPsKind::DArray || t->Kind == TPsKind::ArrayOfConst) {
                // Strings count from 1, so Low is 1 and High equals the length; for dynamic arrays
                // Low is 0 and High the length less 1, which is -1 when empty.
                if (name == u"Low"_s) {
                    Emit(opPop);
                    Emit(opPushInt, t->Kind == TPsKind::Str ? 1 : 0);
                } else {
                    Emit(t->Kind == TPsKind::Str ? opStrLen : opArrLen);
                    if (name == u"High"_s && t->Kind != TPsKind::Str) {
                        Emit(opPushInt, 1);
                        Emit(opSubI);
                    }
                }
                result = FInteger;
            } else if (IsOrdinal(t) && name != u"Length"_s) {
                Proc().Code.resize(size_t(mark));
                ExpectSym(")");
                return OrdinalBound(t, name == u"High"_s, argTok);
            } else {
                ErrorAt(argTok, u"Type mismatch"_s);
            }
        } else if (name == u"Ord"_s) {
            TPsType* t = Expression();
            if (!IsOrdinal(t))
                ErrorAt(argTok, u"Ordinal type required"_s);
            result = t->Kind == TPsKind::Int ? t : FInteger;
        } else if (name == u"Chr"_s) {
            if (Expression()->Kind != TPsKind::Int)
                ErrorAt(argTok, u"Type mismatch"_s);
            Emit(opWrap, iwU16);
            result = FChar;
        } else if (name == u"Succ"_s || name == u"Pred"_s) {
            TPsType* t = Expression();
            if (!IsOrdinal(t))
                ErrorAt(argTok, u"Ordinal type required"_s);
            Emit(opPushInt, 1);
            Emit(name == u"Succ"_s ? opAddI : opSubI);
            WrapTo(t);
            result = t;
        } else if (name == u"Assigned"_s) {
            TPsType* t = Expression();
            if (t->Kind != TPsKind::Class && t->Kind != TPsKind::DArray && t->Kind != TPsKind::Nil)
                ErrorAt(argTok, u"Type mismatch"_s);
            // nil works for dynamic arrays as well, whose empty value has no storage.
            Emit(opPushConst, Const(TPsValue::Nil()));
            Emit(opNeO);
            result = FBoolean;
        } else if (name == u"Abs"_s) {
            TPsType* t = Expression();
            if (!IsNumeric(t))
                ErrorAt(argTok, u"Type mismatch"_s);
            // Abs by comparison: v < 0 ? -v : v.
            const int tmp = NewTemp();
            Emit(opStoreL, tmp);
            Emit(opLoadL, tmp);
            if (t->Kind == TPsKind::Float) {
                Emit(opPushConst, Const(TPsValue::Float(0)));
                Emit(opLtF);
            } else {
                Emit(opPushInt, 0);
                Emit(opLtI);
            }
            const int j = Emit(opJmpFalse);
            Emit(opLoadL, tmp);
            Emit(t->Kind == TPsKind::Float ? opNegF : opNegI);
            WrapTo(t);
            Emit(opStoreL, tmp);
            PatchHere(j);
            Emit(opLoadL, tmp);
            result = t;
        }
        ExpectSym(")");
        (void)at;
        return result;
    }

    // Emits the bound as a constant and returns its type. Bounds of an array type come back as
    // Integer, the others in the type asked about, so High(Char) is a Char.
    TPsType* OrdinalBound(TPsType* t, bool high, const TToken& at)
    {
        int64_t v = 0;
        switch (t->Kind) {
        case TPsKind::Enum: v = high ? t->High : t->Low; break;
        case TPsKind::Bool: v = high ? 1 : 0; break;
        case TPsKind::Char: v = high ? 0xFFFF : 0; break;
        case TPsKind::SArray: v = high ? t->High : t->Low; PushInt(v); return FInteger;
        case TPsKind::Int: {
            static const int64_t lows[] = {-128, 0, -32768, 0, std::numeric_limits<int32_t>::min(), 0,
                std::numeric_limits<int64_t>::min()};
            static const int64_t highs[] = {127, 255, 32767, 65535, std::numeric_limits<int32_t>::max(),
                std::numeric_limits<uint32_t>::max(), std::numeric_limits<int64_t>::max()};
            v = high ? highs[t->Width] : lows[t->Width];
            break;
        }
        default: ErrorAt(at, u"Ordinal type required"_s);
        }
        PushInt(v);
        return t;
    }

    // Int64 fills the slot and needs no cut; a Char is kept to 16 bits. Other types get no
    // instruction.
    void WrapTo(const TPsType* t)
    {
        if (t->Kind == TPsKind::Int && t->Width != iwS64)
            Emit(opWrap, t->Width);
        else if (t->Kind == TPsKind::Char)
            Emit(opWrap, iwU16);
    }

    // Loads the current value of a designator that is then stored again.
    void LoadForUpdate(TDesig& d, const TToken& at)
    {
        switch (d.Kind) {
        case TDesig::DirectL: Emit(opLoadL, d.Index); break;
        case TDesig::DirectG: Emit(opLoadG, d.Index); break;
        case TDesig::DirectLRef: Emit(opLoadLRef, d.Index); break;
        case TDesig::Addr:
            // The reference is doubled: one is used up by the read, the other waits for opStoreRef
            // in StoreUpdated.
            Emit(opDup);
            Emit(opDeref);
            break;
        default: ErrorAt(at, u"Variable required"_s);
        }
    }
    // Pairs with LoadForUpdate and must get the same designator. The local case goes through
    // StoreLocal, which can fold a whole Inc into one instruction.
    void StoreUpdated(const TDesig& d)
    {
        switch (d.Kind) {
        case TDesig::DirectL: StoreLocal(d.Index); break;
        case TDesig::DirectG: Emit(opStoreG, d.Index); break;
        case TDesig::DirectLRef: Emit(opStoreLRef, d.Index); break;
        default: Emit(opStoreRef); break;
        }
    }

    // --- statements ---

    void StatementList()
    {
        // Stops at the first statement not followed by a semicolon and leaves the closing word to
        // the caller, which knows whether it is end, until, except or finally.
        for (;;) {
            Statement();
            if (!AcceptSym(";"))
                return;
        }
    }

    void Statement()
    {
        const TNesting nesting(*this);
        const TToken& at = Tok();
        if (IsKw("begin")) {
            ++FPos;
            StatementList();
            ExpectKw("end");
            return;
        }
        // These tokens end or separate statements, so a semicolon before end simply leads to an
        // empty statement. Nothing is consumed and no opStmt is emitted for it.
        if (IsKw("end") || IsKw("until") || IsKw("except") || IsKw("finally") || IsSym(";") || IsKw("else"))
            return; // empty statement
        // begin and empty statements have returned above, so positions are kept only for
        // statements that do something.
        Stmt(at);
        if (AcceptKw("if")) {
            Condition(at);
            ExpectKw("then");
            // Layout: condition, jump-if-false to the else part, then part, jump to the end, else
            // part. Without else the first jump goes straight to the end.
            const int jf = Emit(opJmpFalse);
            Statement();
            if (AcceptKw("else")) {
                const int j = Emit(opJmp);
                PatchHere(jf);
                Statement();
                PatchHere(j);
            } else {
                PatchHere(jf);
            }
            return;
        }
        if (AcceptKw("while")) {
            // The condition is emitted once, at the top, and continue goes there. The exit jump is
            // patched after the backward jump has been emitted, so both a False condition and a
            // break land behind the loop.
            const int top = Label();
            Condition(at);
            ExpectKw("do");
            const int jf = Emit(opJmpFalse);
            FCtx->Loops.push_back({{}, {}, FCtx->TryDepth});
            Statement();
            Emit(opJmp, top);
            EndLoop(top);
            PatchHere(jf);
            return;
        }
        if (AcceptKw("repeat")) {
            const int top = Label();
            FCtx->Loops.push_back({{}, {}, FCtx->TryDepth});
            StatementList();
            ExpectKw("until");
            // continue in a repeat loop goes to the until condition, not to the start of the body,
            // so the loop can still end.
            const int cont = Label();
            Condition(at);
            Emit(opJmpFalse, top);
            EndLoop(cont);
            return;
        }
        if (AcceptKw("for")) {
            ForStatement(at);
            return;
        }
        if (AcceptKw("case")) {
            CaseStatement();
            return;
        }
        if (AcceptKw("try")) {
            TryStatement();
            return;
        }
        if (AcceptKw("raise")) {
            if (IsSym(";") || IsKw("end") || IsKw("else") || IsKw("until") || IsKw("except") || IsKw("finally")) {
                Emit(opReraise);
                return;
            }
            const TToken& et = Tok();
            TPsType* t = Expression();
            if (t->Kind != TPsKind::Class)
                ErrorAt(et, u"Object type required"_s);
            Emit(opRaise);
            return;
        }
        const bool isBreak = IsIdent() && Tok().Text.compare(u"break"_s, Qt::CaseInsensitive) == 0;
        // break and continue are plain names here: a script that declares its own symbol of that
        // name gets that one instead.
        if ((isBreak || (IsIdent() && Tok().Text.compare(u"continue"_s, Qt::CaseInsensitive) == 0)) && !Lookup(Tok().Text)) {
            ++FPos;
            if (FCtx->Loops.empty())
                ErrorAt(at, u"BREAK or CONTINUE outside of a loop"_s);
            // The try depth is the loop's, so only the try blocks opened inside the loop are left.
            TLoop& loop = FCtx->Loops.back();
            (isBreak ? loop.Breaks : loop.Continues).push_back(JumpOut(loop.TryDepth));
            return;
        }
        if (IsIdent() && Tok().Text.compare(u"exit"_s, Qt::CaseInsensitive) == 0 && !Lookup(Tok().Text)) {
            ++FPos;
            // Depth 0 means every open try block of the routine is left; FinishProc gives the
            // target.
            FCtx->Exits.push_back(JumpOut(0));
            return;
        }
        if (IsIdent()) {
            AssignmentOrCall(at);
            return;
        }
        CheckUnsupported();
        Error(u"Statement expected"_s);
    }

    // A jump to a target patched later, leaving the try blocks above depth.
    int JumpOut(int depth)
    {
        // opLeave tells the run time how many try blocks end with this jump, which a plain jump
        // could not say. Both opcodes keep the target in A, so PatchTo serves them alike.
        const int levels = FCtx->TryDepth - depth;
        if (levels == 0)
            return Emit(opJmp);
        return Emit(opLeave, 0, levels);
    }

    void EndLoop(int continueTarget)
    {
        // Call it when the next instruction to be emitted is the first one after the loop, because
        // breaks are patched to that position. The loop is popped first, so the enclosing one is
        // current again.
        TLoop loop = std::move(FCtx->Loops.back());
        FCtx->Loops.pop_back();
        for (int b : loop.Breaks)
            PatchHere(b);
        for (int c : loop.Continues)
            PatchTo(c, continueTarget);
    }

    void Condition(const TToken& at)
    {
        const TToken& ct = Tok();
        TPsType* t = Expression();
        if (t->Kind != TPsKind::Bool)
            ErrorAt(ct, u"Type mismatch"_s);
        (void)at;
    }

    void ForStatement(const TToken& at)
    {
        const TToken& vt = Tok();
        const QString name = ExpectIdent();
        const TSym* s = Lookup(name);
        if (!s)
            ErrorAt(vt, u"Unknown identifier '%1'"_s.arg(name));
        // A var parameter is refused, since the loop opcodes and the plain store work on the slot
        // itself and would overwrite the reference.
        if ((s->Kind != TSym::LVar && s->Kind != TSym::GVar) || s->ByRef || !IsOrdinal(s->Type))
            ErrorAt(vt, u"For loop control variable must be a simple local ordinal variable"_s);
        const bool local = s->Kind == TSym::LVar;
        const int index = s->Index;
        TPsType* vtType = s->Type;
        const TPsOp load = local ? opLoadL : opLoadG;
        const TPsOp store = local ? opStoreL : opStoreG;
        ExpectSym(":=");
        const TToken& st = Tok();
        Coerce(Expression(), vtType, st);
        Emit(store, index);
        bool down = false;
        if (AcceptKw("downto"))
            down = true;
        else
            ExpectKw("to");
        const TToken& et = Tok();
        Coerce(Expression(), vtType, et);
        // The limit is evaluated once, after the start value has been stored, and kept in a
        // temporary: changing its variables in the body does not move the end.
        const int limit = NewTemp();
        Emit(opStoreL, limit);
        ExpectKw("do");
        Emit(load, index);
        Emit(opLoadL, limit);
        // Tested once before the first round: for i := 3 to 2 skips the body because 3 > 2.
        Emit(down ? opLtI : opGtI);
        const int skip = Emit(opJmpTrue);
        const int body = Label();
        FCtx->Loops.push_back({{}, {}, FCtx->TryDepth});
        Statement();
        const int cont = Label();
        if (local) {
            // The control variable never steps past the limit: no wrap is needed.
            Proc().Code.push_back({down ? opForLoopDownL : opForLoopL, index, limit, body});
            EndLoop(cont);
            PatchHere(skip);
            return;
        }
        // For a global the test is for equality and comes before the step, so the step never
        // carries the variable past the limit. With a limit of 255 a Byte stays at 255 instead of
        // being stepped to 256.
        Emit(load, index);
        Emit(opLoadL, limit);
        Emit(opEqI);
        const int done = Emit(opJmpTrue);
        Emit(load, index);
        Emit(opPushInt, 1);
        Emit(down ? opSubI : opAddI);
        Emit(store, index);
        Emit(opJmp, body);
        EndLoop(cont);
        PatchHere(skip);
        PatchHere(done);
        (void)at;
    }

    void CaseStatement()
    {
        const TToken& st = Tok();
        TPsType* sel = Expression();
        if (!IsOrdinal(sel) && sel->Kind != TPsKind::Str)
            ErrorAt(st, u"Ordinal type required"_s);
        const bool text = sel->Kind == TPsKind::Str;
        // The selector is evaluated once and kept in a temporary, since each label compares
        // against it again. Labels are tested in the order written, so with overlapping labels the
        // first branch wins.
        const int tmp = NewTemp();
        Emit(opStoreL, tmp);
        ExpectKw("of");
        std::vector<int> ends;
        while (!IsKw("else") && !IsKw("end")) {
            // Layout of a branch: one test per label jumping to the body, a jump to the next
            // branch when none matched, the body, and a jump to the end collected in ends.
            std::vector<int> toBody;
            do {
                const TToken& lt = Tok();
                auto lo = ConstExpression();
                // A string selector takes string and Char labels; an ordinal one needs the same
                // kind, and an enumeration the same type.
                auto check = [&](const std::pair<TPsType*, TPsValue>& v) {
                    if (text ? (v.first->Kind != TPsKind::Str && v.first->Kind != TPsKind::Char)
                             : !(v.first == sel || (v.first->Kind == TPsKind::Int && sel->Kind == TPsKind::Int)
                                   || (v.first->Kind == sel->Kind && sel->Kind != TPsKind::Enum)))
                        ErrorAt(lt, u"Type mismatch"_s);
                };
                check(lo);
                auto push = [&](const std::pair<TPsType*, TPsValue>& v) {
                    if (text)
                        Emit(opPushConst, Const(TPsValue::Str(ConstText(v))));
                    else
                        PushInt(v.second.I);
                };
                if (AcceptSym("..")) {
                    auto hi = ConstExpression();
                    check(hi);
                    // A range needs both tests: below lo the first jump skips the second test and
                    // goes on to the next label, and otherwise a value up to hi enters the body.
                    Emit(opLoadL, tmp);
                    push(lo);
                    Emit(text ? opGeS : opGeI);
                    const int jf = Emit(opJmpFalse);
                    Emit(opLoadL, tmp);
                    push(hi);
                    Emit(text ? opLeS : opLeI);
                    toBody.push_back(Emit(opJmpTrue));
                    PatchHere(jf);
                } else {
                    Emit(opLoadL, tmp);
                    push(lo);
                    Emit(text ? opEqS : opEqI);
                    toBody.push_back(Emit(opJmpTrue));
                }
            } while (AcceptSym(","));
            ExpectSym(":");
            const int next = Emit(opJmp);
            for (int j : toBody)
                PatchHere(j);
            Statement();
            ends.push_back(Emit(opJmp));
            PatchHere(next);
            if (!AcceptSym(";"))
                break;
        }
        if (AcceptKw("else")) {
            StatementList();
        }
        ExpectKw("end");
        for (int e : ends)
            PatchHere(e);
    }

    void TryStatement()
    {
        // Which kind of block it is shows only after the body, so opTryExcept is emitted first and
        // changed to opTryFinally when finally follows. Its A becomes the handler's position in
        // both cases.
        const int tryAt = Emit(opTryExcept);
        ++FCtx->TryDepth;
        StatementList();
        --FCtx->TryDepth;
        if (AcceptKw("finally")) {
            Proc().Code[size_t(tryAt)].Op = opTryFinally;
            // Normal end of the body: opEnterFinally leads into the same finally code that an
            // exception reaches through the handler position, so that code is emitted once.
            Emit(opEnterFinally);
            PatchHere(tryAt);
            // The finally part counts as a level too, so an exit out of it becomes an opLeave
            // instead of a plain jump; except handlers are counted the same way.
            ++FCtx->TryDepth;
            StatementList();
            --FCtx->TryDepth;
            ExpectKw("end");
            Emit(opEndFinally);
            return;
        }
        ExpectKw("except");
        // Without an exception the block is closed and the jump at over skips all handlers.
        Emit(opPopTry);
        const int over = Emit(opJmp);
        PatchHere(tryAt);
        ++FCtx->TryDepth;
        std::vector<int> ends;
        if (IsIdent() && Tok().Text.compare(u"on"_s, Qt::CaseInsensitive) == 0) {
            while (IsIdent() && Tok().Text.compare(u"on"_s, Qt::CaseInsensitive) == 0) {
                ++FPos;
                QString varName;
                const TToken& vt = Tok();
                // A colon after the next name means "on E: Exception do"; otherwise the name is
                // the class itself, as in "on Exception do".
                if (Peek().Kind == TT::Sym && Peek().Text == u":"_s) {
                    varName = ExpectIdent();
                    ExpectSym(":");
                }
                const TToken& ct = Tok();
                TPsType* cls = ParseType();
                if (cls->Kind != TPsKind::Class)
                    ErrorAt(ct, u"Object type required"_s);
                ExpectKw("do");
                // The exception is pushed and tested against the class; when it is not of that
                // class, the jump leads to the next on clause.
                Emit(opPushExc);
                Emit(opExcIs, cls->Class->Index);
                const int jf = Emit(opJmpFalse);
                QHash<QString, TSym>& table = FCtx == &FMain ? FMain.Locals : FCtx->Locals;
                // A local of the same name is hidden for the length of the handler and put back
                // afterwards; the variable gets a fresh slot, so the hidden one keeps its value.
                std::optional<TSym> hidden;
                const QString key = varName.toLower();
                if (!varName.isEmpty()) {
                    if (auto it = table.find(key); it != table.end())
                        hidden = *it;
                    TSym s;
                    s.Kind = TSym::LVar;
                    s.Type = cls;
                    s.Index = NewTemp();
                    s.Name = varName;
                    s.Line = vt.Line;
                    s.Col = vt.Col;
                    table.insert(key, s);
                    Proc().Locals.push_back(VarInfo(varName, cls, s.Index));
                    Emit(opPushExc);
                    Emit(opStoreL, s.Index);
                }
                Statement();
                if (!varName.isEmpty()) {
                    if (hidden)
                        table.insert(key, *hidden);
                    else
                        table.remove(key);
                }
                Emit(opEndExcept);
                ends.push_back(Emit(opJmp));
                PatchHere(jf);
                if (!AcceptSym(";"))
                    break;
            }
            if (AcceptKw("else")) {
                StatementList();
                Emit(opEndExcept);
            } else {
                // No clause matched and there is no else: the exception goes on to the next
                // handler outside.
                Emit(opReraise);
            }
        } else {
            StatementList();
            Emit(opEndExcept);
        }
        --FCtx->TryDepth;
        ExpectKw("end");
        for (int e : ends)
            PatchHere(e);
        PatchHere(over);
    }

    void AssignmentOrCall(const TToken& at)
    {
        // An assignment when ":=" follows the designator at bracket depth 0.
        bool assignment = false;
        // Assignment and call start alike, but the designator must be compiled in Address or Load
        // mode from its first token, so the tokens are scanned ahead. In "a[i] := 1" the sign is
        // found at depth 0; in "Foo(x); y := 1" the semicolon ends the scan first.
        int depth = 0;
        for (size_t i = size_t(FPos); i < FTokens.size(); ++i) {
            const TToken& t = FTokens[i];
            if (t.Kind == TT::Eof)
                break;
            if (t.Kind == TT::Sym) {
                if (t.Text == u"("_s || t.Text == u"["_s)
                    ++depth;
                else if (t.Text == u")"_s || t.Text == u"]"_s)
                    --depth;
                else if (depth == 0 && t.Text == u":="_s) {
                    assignment = true;
                    break;
                } else if (depth == 0 && t.Text == u";"_s)
                    break;
            }
            if (depth == 0 && t.Keyword && t.Text != u"nil"_s && t.Text != u"not"_s && t.Text != u"and"_s
                && t.Text != u"or"_s)
                break;
        }
        if (!assignment) {
            TDesig d = Designator(TMode::Load);
            // The result of a function called as a statement has no taker and must go, or the
            // stack would grow with every such call.
            if (d.Type && d.Type->Kind != TPsKind::Void)
                Emit(opPop);
            return;
        }
        TDesig d = Designator(TMode::Address);
        const TToken& opTok = Tok();
        ExpectSym(":=");
        if (d.Kind == TDesig::Value)
            ErrorAt(at, u"Left side cannot be assigned to"_s);
        const TToken& et = Tok();
        // The target's reference, object or index is already on the stack; the value comes on top,
        // the order the store opcodes and setters expect.
        TPsType* t = Expression();
        Coerce(t, d.Type, et);
        switch (d.Kind) {
        case TDesig::DirectL: StoreLocal(d.Index); break;
        case TDesig::DirectG: Emit(opStoreG, d.Index); break;
        case TDesig::DirectLRef: Emit(opStoreLRef, d.Index); break;
        case TDesig::Addr: Emit(opStoreRef); break;
        case TDesig::StrChar: Emit(opStrSetChar); break;
        // Object and value, with the index between them for an indexed property.
        case TDesig::Prop: Emit(opCallN, d.Member->Setter, d.Member->IndexType ? 3 : 2); break;
        default: ErrorAt(opTok, u"Left side cannot be assigned to"_s);
        }
    }

    // --- declarations of the script ---

    void ParseRoutineHeader(QString& name, TPsSignature& sig, bool allowFunctions)
    {
        // Leaves the read position after the directives, so the caller sees forward, external, var
        // or begin next. THeaderReader follows the same grammar and has to be changed along with
        // it.
        const bool isFunction = AcceptKw("function");
        if (!isFunction && !AcceptKw("procedure") && !AcceptKw("constructor"))
            Error(u"'PROCEDURE' expected"_s);
        name = ExpectIdent();
        if (IsSym("."))
            Error(u"Methods of script classes are not supported"_s);
        ParseParams(sig);
        if (isFunction) {
            ExpectSym(":");
            sig.Result = ParseType();
        }
        AcceptSym(";");
        for (;;) {
            if (IsIdent()) {
                const QString d = Tok().Text.toLower();
                if (d == u"inline"_s || d == u"overload"_s || d == u"stdcall"_s || d == u"register"_s
                    || d == u"cdecl"_s) {
                    ++FPos;
                    AcceptSym(";");
                    continue;
                }
            }
            break;
        }
        (void)allowFunctions;
    }

    void ParseParams(TPsSignature& sig)
    {
        if (!AcceptSym("("))
            return;
        if (AcceptSym(")"))
            return;
        do {
            bool byRef = false;
            if (AcceptKw("var") || AcceptKw("out"))
                byRef = true;
            else
                AcceptKw("const");
            QStringList names;
            do
                names.append(ExpectIdent());
            while (AcceptSym(","));
            ExpectSym(":");
            TPsType* t = ParseType();
            // Names in one group share one type object, which matters for records and static
            // arrays written in place, as these match only by identity.
            for (const QString& n : names)
                sig.Params.push_back({n, t, byRef});
        } while (AcceptSym(";"));
        ExpectSym(")");
    }

    void ProcedureDeclaration()
    {
        const TToken& at = Tok();
        QString name;
        TPsSignature sig;
        ParseRoutineHeader(name, sig, true);
        if (IsIdent() && Tok().Text.compare(u"external"_s, Qt::CaseInsensitive) == 0)
            Error(u"External routines are not supported"_s);
        const QString key = name.toLower();
        TProcDecl* decl = nullptr;
        if (auto it = FProcDecls.find(key); it != FProcDecls.end()) {
            // A known declaration is either a forward one waiting for its body or a duplicate. The
            // forward's signature stays in force, since calls compiled meanwhile already rely on
            // it.
            decl = it->second.get();
            if (decl->Defined || decl->Sig.Params.size() != sig.Params.size())
                ErrorAt(at, u"Duplicate identifier '%1'"_s.arg(name));
        } else {
            // Host functions and intrinsics may be redefined by a script; other known names are
            // duplicates.
            if (const TSym* known = FindGlobal(key); known && known->Kind != TSym::Intrinsic && known->Kind != TSym::Native)
                ErrorAt(at, u"Duplicate identifier '%1'"_s.arg(name));
            auto made = std::make_unique<TProcDecl>();
            made->Name = name;
            made->Sig = sig;
            made->Index = int(FProgram->Procs.size());
            FProgram->Procs.emplace_back();
            FProgram->Procs.back().Name = name;
            // The list may have moved: the main program's context points into it.
            FMain.Proc = &FProgram->Procs[0];
            decl = made.get();
            FProcDecls[key] = std::move(made);
            // The symbol is entered before the body is compiled, so the routine can call itself.
            TSym s;
            s.Kind = TSym::Proc;
            s.Index = decl->Index;
            s.Sig = &decl->Sig;
            s.Name = name;
            FGlobals.insert(key, s);
        }
        if (IsIdent() && Tok().Text.compare(u"forward"_s, Qt::CaseInsensitive) == 0) {
            ++FPos;
            ExpectSym(";");
            return;
        }
        decl->Defined = true;
        TProcCtx ctx;
        // This pointer into Procs stays good while the body is compiled, because nested routines
        // are refused and so no entry can be added.
        ctx.Proc = &FProgram->Procs[size_t(decl->Index)];
        ctx.Decl = decl;
        TPsProc& proc = *ctx.Proc;
        proc.ParamCount = int(decl->Sig.Params.size());
        proc.HasResult = decl->Sig.Result != nullptr;
        TProcCtx* outer = FCtx;
        FCtx = &ctx;
        // Slots follow declaration order: parameters first, so argument i is local i, then Result
        // and the variables; temporaries come later as the body needs them.
        for (const TPsParamDecl& p : decl->Sig.Params) {
            TSym s;
            s.Kind = TSym::LVar;
            s.Type = p.Type;
            s.ByRef = p.ByRef;
            s.Index = proc.LocalCount++;
            DeclareGlobalOrLocal(p.Name, s, at);
            proc.ByRef.push_back(p.ByRef);
            proc.Locals.push_back(VarInfo(p.Name, p.Type, s.Index));
        }
        if (decl->Sig.Result) {
            TSym s;
            s.Kind = TSym::LVar;
            s.Type = decl->Sig.Result;
            s.Index = proc.LocalCount++;
            ctx.ResultLocal = s.Index;
            DeclareGlobalOrLocal(u"Result"_s, s, at);
            proc.Locals.push_back(VarInfo(u"Result"_s, s.Type, s.Index));
            // A record result must exist as a container before a field of it can be assigned.
            if (s.Type->Template >= 0)
                proc.LocalInit.emplace_back(s.Index, s.Type->Template);
        }
        while (!IsKw("begin")) {
            if (AcceptKw("var"))
                VarSection(false);
            else if (AcceptKw("const"))
                ConstSection();
            else if (AcceptKw("type"))
                TypeSection();
            else if (IsKw("procedure") || IsKw("function"))
                Error(u"Nested routines are not supported"_s);
            else {
                CheckUnsupported();
                Error(u"'BEGIN' expected"_s);
            }
        }
        ++FPos;
        StatementList();
        const TToken& endTok = Tok();
        ExpectKw("end");
        ExpectSym(";");
        FinishProc(endTok);
        HintUnused(ctx.Locals);
        FCtx = outer;
    }

    void FinishProc(const TToken& endTok)
    {
        // Exit jumps land on the opStmt of the closing end, so leaving early and running to the
        // end share the one opRet.
        for (int e : FCtx->Exits)
            PatchHere(e);
        Stmt(endTok);
        Emit(opRet);
    }

    void HintUnused(const QHash<QString, TSym>& table)
    {
        // Declared is set by VarSection alone, so parameters, Result, constants and handler
        // variables are never reported. QHash gives no fixed order, which is why Compile sorts the
        // hints.
        for (const TSym& s : table)
            if (s.Declared && !s.Used)
                FHints.push_back({TPsMessageKind::Hint, s.Line, s.Col, u"Variable '%1' never used"_s.arg(s.Name)});
    }

    void VarSection(bool global)
    {
        while (IsIdent()) {
            // Each name is kept with a copy of its token, so a hint or a duplicate error points at
            // the right name in a list.
            std::vector<std::pair<QString, TToken>> names;
            do {
                const TToken& at = Tok();
                names.emplace_back(ExpectIdent(), at);
            } while (AcceptSym(","));
            ExpectSym(":");
            TPsType* t = ParseType();
            int initConst = -1;
            if (AcceptSym("=")) {
                // An initial value belongs to a single name; a list such as "a, b: Integer = 1" is
                // refused.
                if (names.size() != 1)
                    Error(u"';' expected"_s);
                // Read before the name is declared, so the value cannot refer to its own variable.
                initConst = TypedConstValue(t);
            }
            ExpectSym(";");
            for (const auto& [name, at] : names) {
                TSym s;
                s.Declared = true;
                s.Used = false;
                s.Type = t;
                if (global) {
                    s.Kind = TSym::GVar;
                    s.Index = NewGlobal(name, t);
                    // Entered after the entry NewGlobal may have made from the template, so going
                    // through the list in order ends with this value.
                    if (initConst >= 0)
                        FProgram->GlobalInit.emplace_back(s.Index, initConst);
                } else {
                    s.Kind = TSym::LVar;
                    s.Index = Proc().LocalCount++;
                    Proc().Locals.push_back(VarInfo(name, t, s.Index));
                    if (t->Template >= 0)
                        Proc().LocalInit.emplace_back(s.Index, t->Template);
                    if (initConst >= 0)
                        Proc().LocalInit.emplace_back(s.Index, initConst);
                }
                DeclareGlobalOrLocal(name, s, at);
            }
        }
    }

    // The constant holding the value of a typed constant or initialised variable.
    int TypedConstValue(TPsType* t)
    {
        return Const(TypedConst(t));
    }
    TPsValue TypedConst(TPsType* t)
    {
        if (t->Kind == TPsKind::SArray || t->Kind == TPsKind::Record) {
            ExpectSym("(");
            auto* a = new TPsArray;
            // holder owns the array from the start, so a syntax error thrown from a nested call
            // releases it.
            TPsValue holder = TPsValue::Heap(TPsTag::Arr, a);
            if (t->Kind == TPsKind::SArray) {
                // Every item must be given, separated by commas: array[1..3] reads three values
                // and expects two commas.
                for (int64_t i = t->Low; i <= t->High; ++i) {
                    a->Items.push_back(TypedConst(t->Elem));
                    if (i < t->High)
                        ExpectSym(",");
                }
            } else {
                // Starts from the type's template, so a field the text leaves out keeps its
                // default.
                a->Items = static_cast<TPsArray*>(FProgram->Constants[size_t(t->Template)].H)->Items;
                do {
                    const TToken& ft = Tok();
                    const QString field = ExpectIdent();
                    ExpectSym(":");
                    int index = -1;
                    for (size_t i = 0; i < t->Fields.size(); ++i)
                        if (t->Fields[i].first.compare(field, Qt::CaseInsensitive) == 0)
                            index = int(i);
                    if (index < 0)
                        ErrorAt(ft, u"Unknown identifier '%1'"_s.arg(field));
                    a->Items[size_t(index)] = TypedConst(t->Fields[size_t(index)].second);
                } while (AcceptSym(";") && !IsSym(")"));
            }
            ExpectSym(")");
            return holder;
        }
        const TToken& at = Tok();
        auto v = ConstExpression();
        return ConstAs(v, t, at);
    }
    TPsValue ConstAs(const std::pair<TPsType*, TPsValue>& v, TPsType* t, const TToken& at)
    {
        switch (t->Kind) {
        case TPsKind::Float:
            if (v.first->Kind == TPsKind::Int)
                return TPsValue::Float(double(v.second.I));
            break;
        case TPsKind::Cur:
            // Currency is stored times 10000: 3 becomes 30000 and 1.25 becomes 12500, rounded to
            // the nearest unit.
            if (v.first->Kind == TPsKind::Int)
                return TPsValue::Int(v.second.I * 10000);
            if (v.first->Kind == TPsKind::Float)
                return TPsValue::Int(int64_t(std::llround(v.second.D * 10000)));
            break;
        case TPsKind::Str:
            if (v.first->Kind == TPsKind::Char)
                return TPsValue::Str(QString(QChar(char16_t(v.second.I))));
            break;
        default: break;
        }
        // The same kind is enough, except for enumerations, where the type itself must match.
        if (v.first == t || (v.first->Kind == t->Kind && t->Kind != TPsKind::Enum) || (t->Kind == TPsKind::Class && v.first->Kind == TPsKind::Nil))
            return v.second;
        ErrorAt(at, u"Type mismatch"_s);
    }

    void ConstSection()
    {
        while (IsIdent()) {
            const TToken& at = Tok();
            const QString name = ExpectIdent();
            // With a type the constant is a variable in storage, filled through the init list;
            // without one it is only a symbol, and its value is pushed wherever it is named.
            if (AcceptSym(":")) {
                TPsType* t = ParseType();
                ExpectSym("=");
                const int value = TypedConstValue(t);
                ExpectSym(";");
                TSym s;
                s.Type = t;
                if (FCtx == &FMain) {
                    s.Kind = TSym::GVar;
                    s.Index = NewGlobal(name, t);
                    FProgram->GlobalInit.emplace_back(s.Index, value);
                } else {
                    s.Kind = TSym::LVar;
                    s.Index = Proc().LocalCount++;
                    Proc().Locals.push_back(VarInfo(name, t, s.Index));
                    Proc().LocalInit.emplace_back(s.Index, value);
                }
                DeclareGlobalOrLocal(name, s, at);
                continue;
            }
            ExpectSym("=");
            auto v = ConstExpression();
            ExpectSym(";");
            DeclareGlobalOrLocal(name, ConstSym(v.first, v.second), at);
        }
    }

    void TypeSection()
    {
        while (IsIdent()) {
            const TToken& at = Tok();
            const QString name = ExpectIdent();
            ExpectSym("=");
            if (IsKw("class") || IsKw("object") || IsKw("interface"))
                Error(u"Classes declared by a script are not supported"_s);
            // The name is declared only after its type has been read, so a type cannot refer to
            // itself.
            TPsType* t = ParseType(name);
            ExpectSym(";");
            DeclareGlobalOrLocal(name, TypeSym(t), at);
        }
    }

    void ProgramText()
    {
        if (AcceptKw("program")) {
            ExpectIdent();
            ExpectSym(";");
        }
        if (IsKw("unit") || IsKw("uses") || IsKw("library"))
            CheckUnsupported();
        // Sections may come in any order and repeat, but a name must be declared before the text
        // that uses it; a routine called earlier needs a forward declaration.
        for (;;) {
            if (AcceptKw("var"))
                VarSection(true);
            else if (AcceptKw("const"))
                ConstSection();
            else if (AcceptKw("type"))
                TypeSection();
            else if (IsKw("procedure") || IsKw("function"))
                ProcedureDeclaration();
            else if (IsKw("begin"))
                break;
            else {
                CheckUnsupported();
                Error(u"'BEGIN' expected"_s);
            }
        }
        // All forward declarations must have their body by now, as no routine can follow the main
        // begin.
        for (const auto& [key, decl] : FProcDecls)
            if (!decl->Defined)
                Error(u"Unsatisfied forward or external declaration: '%1'"_s.arg(decl->Name));
        const TToken& begin = Tok();
        ++FPos;
        (void)begin;
        StatementList();
        const TToken& endTok = Tok();
        ExpectKw("end");
        // Text after the final dot is not parsed, though Lex has already had to accept it.
        ExpectSym(".");
        FinishProc(endTok);
        HintUnused(FGlobals);
        HintUnused(FMain.Locals);
    }

    bool Compile(const QString& text, std::vector<TPsMessage>& messages)
    {
        try {
            FTokens = Lex(text);
            FPos = 0;
            // From here on duplicates are checked. The context is set only now, because host
            // declarations run without one and so put their names into FGlobals.
            FScriptPart = true;
            FMain.Proc = &FProgram->Procs[0];
            FCtx = &FMain;
            ProgramText();
        } catch (const TCompileError& e) {
            messages.push_back({TPsMessageKind::Error, e.Line, e.Col, e.Text});
            return false;
        }
        // Hints come out of hash tables, so they are put in reading order here; they are added
        // only when the whole script was parsed.
        std::sort(FHints.begin(), FHints.end(), [](const TPsMessage& a, const TPsMessage& b) {
            return a.Line != b.Line ? a.Line < b.Line : a.Col < b.Col;
        });
        messages.insert(messages.end(), FHints.begin(), FHints.end());
        if (FProgram->Procs[0].LocalCount > 1000000)
            return false;
        return true;
    }

    // The declared library this compiler starts from (kept alive by FLibrary
    // of the compiler), or nullptr.
    const TImpl* FBase = nullptr;
    // Symbols of the library holding counted values, copied for this compile;
    // a map, since callers keep the symbol while further lookups add copies.
    std::map<QString, TSym> FBaseCopies;
    // Shared with TPsCompiler, which keeps a pointer to this very object after a successful
    // compile.
    std::shared_ptr<TPsProgram> FProgram;
    // The three stores own what raw pointers in symbols, types and class declarations refer to, so
    // entries are added and never removed.
    std::vector<std::unique_ptr<TPsType>> FTypeStore;
    std::vector<std::unique_ptr<TPsSignature>> FSigStore;
    std::vector<std::unique_ptr<TPsClassDecl>> FClassStore;
    std::map<QString, std::unique_ptr<TProcDecl>> FProcDecls;
    // Keyed by lower-case name; this compiler's own symbols only, the library's stay in its TImpl.
    QHash<QString, TSym> FGlobals;
    TProcCtx FMain;
    TProcCtx* FCtx = nullptr;
    std::vector<TToken> FTokens;
    int FPos = 0;
    bool FScriptPart = false;
    // Shared by ParseType, ConstFactor, Expression and Statement, so their mixed recursion meets
    // one limit of 500.
    int FNesting = 0;
    std::vector<TPsMessage> FHints;
    TPsType* FInteger = nullptr;
    TPsType* FInt64 = nullptr;
    TPsType* FBoolean = nullptr;
    TPsType* FChar = nullptr;
    TPsType* FString = nullptr;
    TPsType* FDouble = nullptr;
    TPsType* FCurrency = nullptr;
    TPsType* FNil = nullptr;
    TPsType* FArrayOfConst = nullptr;
    TPsType* FVoid = nullptr;
};

namespace {

std::atomic<bool> UseDeclaredLibraries{true};

} // namespace

// A host's declarations, kept in the compiler that made them; its impl is
// frozen and only read from then on.
class TPsLibrary
{
public:
    explicit TPsLibrary(std::function<void(TPsCompiler&)> declare) : Declare(std::move(declare)) {}
    std::function<void(TPsCompiler&)> Declare;
    TPsCompiler Compiler;
};

TPsCompiler::TPsCompiler() : FImpl(std::make_unique<TImpl>()) {}

TPsCompiler::TPsCompiler(TPsLibraryPtr Library) : FLibrary(std::move(Library))
{
    if (!FLibrary)
        throw EAssertionFailed(u"A compiler made from no library"_s, "Zel.Scripting.PasScript.Compiler");
    if (UseDeclaredLibraries.load(std::memory_order_relaxed)) {
        // The new impl keeps a raw pointer into the library, which FLibrary keeps alive as long as
        // this compiler holds it.
        FImpl = std::make_unique<TImpl>(FLibrary->Compiler.FImpl.get());
    } else {
        FImpl = std::make_unique<TImpl>();
        FLibrary->Declare(*this);
    }
}

TPsLibraryPtr TPsCompiler::DeclareLibrary(const std::function<void(TPsCompiler&)>& Declare)
{
    auto library = std::make_shared<TPsLibrary>(Declare);
    Declare(library->Compiler);
    // Freezing comes last: Declare still has to add types and members.
    library->Compiler.FImpl->Freeze();
    return library;
}

void TPsCompiler::SetUseDeclaredLibraries(bool Use)
{
    UseDeclaredLibraries.store(Use);
}

TPsCompiler::~TPsCompiler() = default;

void TPsCompiler::AddType(const QString& Name, const QString& TypeText)
{
    FImpl->AddType(Name, TypeText);
}

void TPsCompiler::AddConstant(const QString& Name, const QString& TypeName, const TPsValue& Value)
{
    // The value is taken as it is, without conversion, so it must already be in the type's own
    // form: 2.5 as Currency is passed as the integer 25000.
    FImpl->FGlobals.insert(Name.toLower(), TImpl::ConstSym(FImpl->TypeByName(TypeName), Value));
}

void TPsCompiler::AddFunction(const QString& Declaration, TPsNative Function)
{
    FImpl->AddFunction(Declaration, std::move(Function));
}

void TPsCompiler::AddVariable(const QString& Name, const QString& TypeName)
{
    FImpl->AddVariable(Name, TypeName);
}

TPsClassDecl* TPsCompiler::AddClass(const QString& Name, const QString& ParentName)
{
    return FImpl->AddClass(Name, ParentName);
}

TPsClass* TPsCompiler::ClassOf(TPsClassDecl* Class) const
{
    // The pointer handed out can be written through, so it is refused for classes shared with
    // other compiles.
    TImpl::CheckOwnClass(Class, u"ClassOf"_s);
    return Class->Class.get();
}

void TPsCompiler::AddMethod(TPsClassDecl* Class, const QString& Declaration, TPsNative Function)
{
    FImpl->AddMember(Class, Declaration, std::move(Function), TPsMember::Method);
}

void TPsCompiler::AddConstructor(TPsClassDecl* Class, const QString& Declaration, TPsNative Function)
{
    FImpl->AddMember(Class, Declaration, std::move(Function), TPsMember::Ctor);
}

void TPsCompiler::AddProperty(TPsClassDecl* Class, const QString& Name, const QString& TypeName, TPsNative Getter,
    TPsNative Setter, const QString& IndexType, bool IsDefault)
{
    FImpl->AddProperty(Class, Name, TypeName, std::move(Getter), std::move(Setter), IndexType, IsDefault);
}

// -1 for a type that is no class; an unknown name raises in TypeByName.
int TPsCompiler::ClassIndex(const QString& Name) const
{
    TPsType* t = FImpl->TypeByName(Name);
    return t->Class ? t->Class->Index : -1;
}

const TPsClass* TPsCompiler::ClassNamed(const QString& Name) const
{
    TPsType* t = FImpl->TypeByName(Name);
    if (!t->Class)
        throw Exception(u"'%1' is no class"_s.arg(Name));
    return t->Class->Class.get();
}

void TPsCompiler::SetReuseHostHeaders(bool Reuse)
{
    // Affects every compiler in the process, as there is one cache; headers already stored stay
    // and are used again once it is switched on.
    THeaderCache::Instance().Enabled.store(Reuse);
}

bool TPsCompiler::Compile(const QString& Text)
{
    FMessages.clear();
    // The previous program is dropped first, so after a failure none is left here, only the
    // messages.
    FProgram.reset();
    if (!FImpl->Compile(Text, FMessages))
        return false;
    FProgram = FImpl->FProgram;
    return true;
}
