#pragma once
// The full grammar parser of the SQLite dialect: a hand-written scanner and
// recursive-descent LL(1) parser that reads a whole script into statement
// nodes of the statement model. Bad input never raises: errors are recorded
// with line and column and listed in a numbered listing.
// A parser object is used by one thread at a time and may parse any number of
// texts; each Execute clears the previous statements, errors and listing.

#include "Zel.Data.Expr.h"
#include "Zel.SQLite3.SQLClasses.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TSQLiteBaseParser;

// Where a symbol stands: line (from 1), column (from 1), length in
// characters and position as a byte offset into the UTF-16 source.
struct TSymbolPosition
{
    int fLine = 0;
    int fCol = 0;
    int fLen = 0;
    int fPos = 0;
};

struct TCocoRComment
{
    QString Text;
    int Line = 0;
    int Col = 0;
};

using TCommentList = std::vector<TCocoRComment>;

// The scanner: symbols numbered 0 to 185, 186 (NoSym) for a character
// sequence that is no symbol. Keywords are found without regard to letter case.
class TSQLiteBaseParserScanner
{
public:
    static constexpr int NoSym = 186;

    TSQLiteBaseParserScanner();

    // The source as UTF-16 code units (two bytes each, no terminator).
    QByteArray& SourceStream() { return FSourceStream; }
    // Prepares a scan of the source from its start.
    void Reset();
    // Skips blanks and comments, makes the next symbol the current one and
    // scans a new next symbol; answers its number.
    int Get();

    // The symbol's text as written, and with a to z upper-cased.
    QString GetString(const TSymbolPosition& symbol) const;
    // The text as written, seen in the source (valid until the source changes).
    QStringView GetView(const TSymbolPosition& symbol) const;
    QString GetName(const TSymbolPosition& symbol) const;

    const TSymbolPosition& LastSymbol() const { return FState.LastSymbol; }
    const TSymbolPosition& CurrentSymbol() const { return FState.CurrentSymbol; }
    const TSymbolPosition& NextSymbol() const { return FState.NextSymbol; }
    TCommentList& LastCommentList() { return fLastCommentList; }

    TSQLiteBaseParser* Owner() const { return FOwner; }
    void SetOwner(TSQLiteBaseParser* owner) { FOwner = owner; }

    // The whole scanning state, for look-ahead without consuming.
    struct TState
    {
        qsizetype BufferPosition = 0;   // in code units
        char16_t CurrInputCh = 0;       // upper-cased
        char16_t PrevRawCh = 0;
        int CurrLine = 1;
        qsizetype StartOfLine = 0;
        TSymbolPosition LastSymbol;
        TSymbolPosition CurrentSymbol;
        TSymbolPosition NextSymbol;
    };
    const TState& State() const { return FState; }
    void SetState(const TState& state) { FState = state; }

    // The keyword's symbol number, or 1 when the word is none.
    static int KeywordSymbol(QStringView upperWord);
    // The names of the symbols, as the message table uses them.
    static const char* SymbolName(int symbol);

private:
    char16_t RawAt(qsizetype pos) const;
    char16_t CharAt(qsizetype pos) const;
    void NextCh();
    bool SkipComment();
    int ScanSymbol();
    int ScanBareIdent();
    int ScanNumber();
    int ScanFraction();
    int ScanExponent();
    bool ScanDigitRun(bool hex);
    int ScanNamedParam();
    bool ScanNamePart();

    TSQLiteBaseParser* FOwner = nullptr;
    TCommentList fLastCommentList;
    QByteArray FSourceStream;
    const char16_t* FBuf = nullptr;
    qsizetype FLen = 0;
    TState FState;
};

// TGenListWhen (when the error list is written) is the expression parser's: one type for both frames.

struct TCocoRError
{
    int ErrorCode = 0;
    int Line = 0;
    int Col = 0;
    QString Data;
};

class TSQLiteBaseParser
{
public:
    TSQLiteBaseParser();
    TSQLiteBaseParser(const TSQLiteBaseParser&) = delete;
    TSQLiteBaseParser& operator=(const TSQLiteBaseParser&) = delete;
    virtual ~TSQLiteBaseParser();

    TSQLiteBaseParserScanner& GetScanner() { return FScanner; }
    QByteArray& SourceStream() { return FScanner.SourceStream(); }
    // The listing as UTF-16 text; Execute leaves it positioned at its start.
    const QByteArray& ListStream() const { return FListStream; }
    const std::vector<TCocoRError>& ErrorList() const { return FErrorList; }
    TSQLStmtList& SQLList() { return FSQLList; }
    bool Successful() const { return GetSuccessful(); }

    TGenListWhen GenListWhen = glOnError;
    bool ClearSourceStream = true;

    std::function<void()> BeforeParse;
    std::function<void()> AfterParse;
    std::function<void()> AfterGet;
    std::function<void()> BeforeGenList;
    std::function<void(bool& printErrorCount)> AfterGenList;
    std::function<void()> OnSuccess;
    std::function<void(int errorCount)> OnFailure;
    std::function<void(const TCocoRError& error)> OnError;
    std::function<QString(int code, const QString& data)> OnCustomError;
    std::function<void()> OnStatusUpdate;

    // Parses the text in the source stream.
    void Execute();
    virtual QString ErrorStr(int code, const QString& data) const;

    // Symbol numbers for callers that read symbol lists.
    static int IdentSymbol() { return 1; }
    static int BindParamSymbol() { return 6; }
    static int UnionSymbol() { return 56; }
    static int DistinctSymbol() { return 134; }
    static int JoinSymbol() { return 119; }
    static int GroupSymbol() { return 135; }
    static int IntersectSymbol() { return 58; }
    static int ExceptSymbol() { return 59; }
    static int SelectSymbol() { return 133; }
    static int FromSymbol() { return 89; }
    static int PointSymbol() { return 13; }
    static int StarSymbol() { return 87; }
    static int StringLiteralSymbol() { return 4; }
    static int EqualSymbol() { return 100; }
    static int LessGreaterSymbol() { return 153; }
    static int NullSymbol() { return 37; }

    // Deepest nesting of sub-queries, parentheses and operands accepted, and
    // the tallest expression tree, counted as the engine counts the tree it
    // builds with its operator precedence (a + b + c is three levels, a = 1
    // OR b = 2 is three too). Deeper text is a syntax error instead of an
    // exhausted stack, and runs of binary operators stop exactly where the
    // engine's own height limit stops them (prefix and postfix operators are
    // not counted). A thread whose stack cannot hold that many levels (a
    // worker's small stack, a checked build's larger frames) stops earlier,
    // with the same error, where its stack runs low.
    static constexpr int MaxDepth = 1000;
    // The error code of a too deep nesting (message "Error: 233 (...)").
    static constexpr int DepthErrorCode = 233;

protected:
    // Accepts the lookahead and fetches the next symbol.
    virtual void Get();
    // Clears the result of the previous parse.
    virtual void Reinit();
    virtual bool GetSuccessful() const { return FErrorList.empty(); }
    virtual void DoAfterParse();

    // The scanning state as a bookmark (lookahead, errors distance and scanner).
    struct TBookmark
    {
        int Symbol = 0;
        int ErrDist = 0;
        TSQLiteBaseParserScanner::TState State;
    };
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bookmark);

    int fCurrentInputSymbol = 0;

private:
    friend class TSQLiteGrammar;

    void Parse();
    void GenerateListing();
    void SynError(int code, const QString& data = QString());

    TSQLiteBaseParserScanner FScanner;
    std::vector<TCocoRError> FErrorList;
    QByteArray FListStream;
    int FErrDist = 2;
    quint16 symSet[7][12] = {};
    TSQLStmtList FSQLList;
    bool FAcceptCollation = true;
    int FDepth = 0;
    int FOperandDepth = 0;
    // One flat run of binary operators (an expression without its nested
    // ones): pending operand heights with the class of the operator after
    // each, the height of the operand last read, and the tallest expression
    // nested in the operand being read.
    struct TExprChain
    {
        std::vector<std::pair<int, int>> Pending;
        int Current = 0;
        int NestedMax = 0;
    };
    std::vector<TExprChain> FChains;
    bool FTooTall = false;
    // Below this frame address one more level of nesting and the unwinding
    // after it might not fit on the thread's stack (0: bounds unknown).
    std::uintptr_t FStackFloor = 0;
};
