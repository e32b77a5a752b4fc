/*
 * Turns SQLite SQL text into a list of statement objects by recursive descent with one symbol of
 * lookahead. Execute clears the results of the last run, Parse resets the scanner and reads the
 * first symbol, and the grammar class then walks the statements, pulling each further symbol
 * through Get and storing finished statements in FSQLList. The grammar keeps its state in the
 * parser, so a bookmark of lookahead, error distance and scanner state is enough to look ahead and
 * come back. Syntax errors are collected, not thrown: a production reports one and goes on with
 * what it has. Depth counters, a measured expression height and a per-thread stack floor bound the
 * nesting.
 */
#include "Zel.SQLite3.BaseParser.h"

#include "Zel.SQLite3.Keywords.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include <pthread.h>

using namespace Qt::StringLiterals;

namespace {

// What the parser keeps free at the low end of a thread's stack: room for
// the deepest level's productions, the error they report and the unwinding,
// with frames as large as a checked (sanitizer) build makes them. A small
// stack keeps a quarter of itself.
constexpr std::uintptr_t kStackReserve = 256 * 1024;

// The lowest address this thread's frames may use, read once per thread
// (for the main thread the C library reads the process's memory map).
std::uintptr_t ThreadStackFloor()
{
    thread_local const std::uintptr_t floor = [] {
        // Zero stands for "no floor known": if either query fails, every frame address passes the
        // comparison in TDepth and nesting is bounded by the level counters alone.
        std::uintptr_t result = 0;
        pthread_attr_t attr;
        // Leaves before the destroy call below, because attr holds something to release only after
        // this query has succeeded.
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return result;
        void* low = nullptr;
        std::size_t size = 0;
        // pthread_attr_getstack gives the lowest address, and frames grow down towards it, so the
        // reserve is added to it. An 8 MiB stack keeps 256 KiB, since a quarter would be 2 MiB; a
        // 512 KiB stack keeps its quarter, 128 KiB.
        if (pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > 0)
            result = reinterpret_cast<std::uintptr_t>(low) + std::min<std::uintptr_t>(kStackReserve, size / 4);
        pthread_attr_destroy(&attr);
        return result;
    }();
    return floor;
}

// Symbol numbers; the order is the numbering every user of symbols shares.
enum TSym : int {
    // The first seven, 0 to 6, are classes of symbols and not fixed spellings, so ErrorStr prints
    // them without quotes. Words and punctuation follow from 7 on, and sNoSym comes last so that
    // sNoSym + 1 sizes the tables indexed by symbol.
    sEOF, sIdent, sInteger, sFloat, sString, sBlob, sParam, sSemicolon, sEXPLAIN, sQUERY, sPLAN,
    sALTER, sTABLE, sDot, sRENAME, sADD, sCONSTRAINT, sCHECK, sLParen, sRParen, sCOLUMN, sDROP,
    sANALYZE, sATTACH, sDATABASE, sAS, sKEY, sBEGIN, sDEFERRED, sIMMEDIATE, sEXCLUSIVE,
    sTRANSACTION, sPRIMARY, sASC, sDESC, sAUTOINCREMENT, sNOT, sNULL, sUNIQUE, sDEFAULT, sTRUE,
    sFALSE, sCOLLATE, sGENERATED, sALWAYS, sSTORED, sVIRTUAL, sCOMMIT, sEND, sON, sCONFLICT,
    sROLLBACK, sABORT, sFAIL, sIGNORE, sREPLACE, sUNION, sALL, sINTERSECT, sEXCEPT, sCREATE, sTEMP,
    sTEMPORARY, sINDEX, sIF, sEXISTS, sComma, sWHERE, sSTRICT, sWITHOUT, sROWID, sWITH, sRECURSIVE,
    sMATERIALIZED, sTRIGGER, sBEFORE, sAFTER, sINSTEAD, sOF, sDELETE, sINSERT, sUPDATE, sFOR, sEACH,
    sROW, sSTATEMENT, sWHEN, sStar, sRETURNING, sFROM, sORDER, sBY, sLIMIT, sOFFSET, sDO, sNOTHING,
    sSET, sOR, sINTO, sVALUES, sEq, sVIEW, sUSING, sDETACH, sREFERENCES, sDEFERRABLE, sINITIALLY,
    sCASCADE, sRESTRICT, sNO, sACTION, sMATCH, sNATURAL, sCROSS, sINNER, sLEFT, sRIGHT, sFULL,
    sOUTER, sJOIN, sCURRENT_TIME, sCURRENT_DATE, sCURRENT_TIMESTAMP, sNULLS, sFIRST, sLAST, sPRAGMA,
    sINDEXED, sRAISE, sREINDEX, sRELEASE, sSAVEPOINT, sTO, sSELECT, sDISTINCT, sGROUP, sHAVING,
    sWINDOW, sPlus, sMinus, sFOREIGN, sVACUUM, sAND, sCAST, sCASE, sTHEN, sELSE, sTilde, sISNULL,
    sNOTNULL, sIS, sEqEq, sNotEq, sLessGreater, sLIKE, sGLOB, sREGEXP, sESCAPE, sBETWEEN, sIN, sLess,
    sLessEq, sGreater, sGreaterEq, sShl, sShr, sAmp, sPipe, sSlash, sPercent, sConcat, sArrow,
    sArrow2, sFILTER, sOVER, sUNBOUNDED, sPRECEDING, sFOLLOWING, sCURRENT, sPARTITION, sRANGE, sROWS,
    sGROUPS, sEXCLUDE, sOTHERS, sTIES, sNoSym
};
// Pins the numbering at a few places. A symbol added in the middle would shift every later one
// away from SymbolNames, from the ranges in ErrorStr and from the production error codes, which
// start right after sNoSym at 187.
static_assert(sSELECT == 133 && sROWID == 70 && sAND == 142 && sTIES == 185 && sNoSym == 186);

// Indexed by symbol number, so the order must match TSym entry for entry. It serves more than
// messages: the keyword table is built from these spellings, and a changed word here changes what
// the scanner recognises.
constexpr std::array<const char*, 187> SymbolNames = {
    "EOF", "ident", "integer_literal", "floating_point_literal", "string_literal", "blob_literal",
    "bind_param", ";", "EXPLAIN", "QUERY", "PLAN", "ALTER", "TABLE", ".", "RENAME", "ADD",
    "CONSTRAINT", "CHECK", "(", ")", "COLUMN", "DROP", "ANALYZE", "ATTACH", "DATABASE", "AS", "KEY",
    "BEGIN", "DEFERRED", "IMMEDIATE", "EXCLUSIVE", "TRANSACTION", "PRIMARY", "ASC", "DESC",
    "AUTOINCREMENT", "NOT", "NULL", "UNIQUE", "DEFAULT", "TRUE", "FALSE", "COLLATE", "GENERATED",
    "ALWAYS", "STORED", "VIRTUAL", "COMMIT", "END", "ON", "CONFLICT", "ROLLBACK", "ABORT", "FAIL",
    "IGNORE", "REPLACE", "UNION", "ALL", "INTERSECT", "EXCEPT", "CREATE", "TEMP", "TEMPORARY",
    "INDEX", "IF", "EXISTS", ",", "WHERE", "STRICT", "WITHOUT", "ROWID", "WITH", "RECURSIVE",
    "MATERIALIZED", "TRIGGER", "BEFORE", "AFTER", "INSTEAD", "OF", "DELETE", "INSERT", "UPDATE",
    "FOR", "EACH", "ROW", "STATEMENT", "WHEN", "*", "RETURNING", "FROM", "ORDER", "BY", "LIMIT",
    "OFFSET", "DO", "NOTHING", "SET", "OR", "INTO", "VALUES", "=", "VIEW", "USING", "DETACH",
    "REFERENCES", "DEFERRABLE", "INITIALLY", "CASCADE", "RESTRICT", "NO", "ACTION", "MATCH",
    "NATURAL", "CROSS", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "JOIN", "CURRENT_TIME",
    "CURRENT_DATE", "CURRENT_TIMESTAMP", "NULLS", "FIRST", "LAST", "PRAGMA", "INDEXED", "RAISE",
    "REINDEX", "RELEASE", "SAVEPOINT", "TO", "SELECT", "DISTINCT", "GROUP", "HAVING", "WINDOW", "+",
    "-", "FOREIGN", "VACUUM", "AND", "CAST", "CASE", "THEN", "ELSE", "~", "ISNULL", "NOTNULL", "IS",
    "==", "!=", "<>", "LIKE", "GLOB", "REGEXP", "ESCAPE", "BETWEEN", "IN", "<", "<=", ">", ">=",
    "<<", ">>", "&", "|", "/", "%", "||", "->", "->>", "FILTER", "OVER", "UNBOUNDED", "PRECEDING",
    "FOLLOWING", "CURRENT", "PARTITION", "RANGE", "ROWS", "GROUPS", "EXCLUDE", "OTHERS", "TIES",
    "noSym"};

// Operators and punctuation have one spelling each: their items share one
// literal instead of each holding a copy of its source text, so a long run
// of "+" costs no allocation per operator. Null for every other symbol.
const QString* FixedText(int sym)
{
    static const std::array<QString, sNoSym + 1> texts = [] {
        std::array<QString, sNoSym + 1> t;
        const std::pair<int, QString> spellings[] = {
            {sSemicolon, u";"_s}, {sDot, u"."_s}, {sLParen, u"("_s}, {sRParen, u")"_s},
            {sComma, u","_s}, {sStar, u"*"_s}, {sEq, u"="_s}, {sPlus, u"+"_s}, {sMinus, u"-"_s},
            {sTilde, u"~"_s}, {sEqEq, u"=="_s}, {sNotEq, u"!="_s}, {sLessGreater, u"<>"_s},
            {sLess, u"<"_s}, {sLessEq, u"<="_s}, {sGreater, u">"_s}, {sGreaterEq, u">="_s},
            {sShl, u"<<"_s}, {sShr, u">>"_s}, {sAmp, u"&"_s}, {sPipe, u"|"_s}, {sSlash, u"/"_s},
            {sPercent, u"%"_s}, {sConcat, u"||"_s}, {sArrow, u"->"_s}, {sArrow2, u"->>"_s}};
        // Slots that get no spelling here stay null strings, and that is what the test below uses
        // to tell a symbol of fixed text from one whose text must be read from the source.
        for (const auto& [sym, text] : spellings)
            t[size_t(sym)] = text;
        return t;
    }();
    if (sym < 0 || sym > sNoSym || texts[size_t(sym)].isNull())
        return nullptr;
    return &texts[size_t(sym)];
}

// Productions named by the codes 187 to 232, in code order.
constexpr std::array<const char*, 46> ProductionNames = {
    "frame_limit_expr", "frame_limit_no_expr", "frame_limit_no_expr", "operand_inner",
    "expr_current_time", "operand", "operand", "operand", "window_defn", "select_core",
    "raise_function", "join_constraint", "join_op", "join_op", "deferrable_clause",
    "deferrable_clause", "foreign_key_rule", "foreign_key_rule", "foreign_key_rule",
    "foreign_key_rule", "upsert_clause", "ordering_term", "table_constraint", "create_trigger_stmt",
    "create_table_stmt", "create_table_stmt", "compound_operator", "literal_value", "signed_number",
    "column_constraint", "column_constraint", "conflict_clause", "expr", "expr", "with_stmt",
    "update_stmt", "insert_stmt", "insert_stmt", "explain_stmt", "drop_stmt", "create_stmt",
    "create_stmt", "commit_stmt", "attach_stmt", "alter_table_stmt", "sql_stmt"};

// True for a non-empty run of capitals and underscores. That separates the words of the symbol
// list from its punctuation and from class names such as "ident" or "noSym". "EOF" would pass as
// well, which is why the callers start their loops at sEXPLAIN.
bool IsKeywordName(const char* name)
{
    if (!name[0])
        return false;
    for (const char* p = name; *p; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || *p == '_'))
            return false;
    return true;
}

// The keyword table: the words of the symbol list from EXPLAIN to TIES.
// Its keys view words that live as long as it does, so looking up a scanned
// word copies nothing. Neither is ever freed: a parse on a worker thread may
// still read them while the process ends and static objects are destroyed.
const QHash<QStringView, int>& KeywordTable()
{
    using TWords = std::array<QString, sNoSym + 1>;
    // Built before the hash below, whose keys are views into these strings. The array must not
    // change or move its texts afterwards, or the keys would point at freed characters.
    static const auto* words = new TWords([] {
        TWords result;
        // Starting at sEXPLAIN leaves out "EOF", so a column called eof scans as an ordinary
        // identifier and not as the end symbol.
        for (int sym = sEXPLAIN; sym <= sTIES; ++sym)
            if (IsKeywordName(SymbolNames[size_t(sym)]))
                result[size_t(sym)] = QString::fromLatin1(SymbolNames[size_t(sym)]);
        return result;
    }());
    static const auto* table = new QHash<QStringView, int>([] {
        QHash<QStringView, int> result;
        for (int sym = sEXPLAIN; sym <= sTIES; ++sym)
            if (!(*words)[size_t(sym)].isNull())
                result.insert(QStringView((*words)[size_t(sym)]), sym);
        return result;
    }());
    return *table;
}

// What the first character of a symbol starts.
enum TStart : std::uint8_t {
    ssEnd, ssIdentStart, ssBang, ssDoubleQuote, ssNamedParam, ssSingle, ssQuote, ssMinus, ssDot,
    ssZero, ssDigit, ssLess, ssEqual, ssGreater, ssQuestion, ssX, ssBracket, ssCloseBracket,
    ssBackQuote, ssBar
};

// One start table for every scanner: built once on first use.
const std::array<std::uint8_t, 65536>& StartTable()
{
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t{};
        // Whatever is not listed below begins a bare identifier: the letters other than X, "_" and
        // "#", and everything from 127 up. The table has an entry for each possible char16_t, so a
        // lookup needs no range check.
        t.fill(ssIdentStart);
        t[0] = ssEnd;
        t[u'!'] = ssBang;
        t[u'"'] = ssDoubleQuote;
        t[u'$'] = t[u':'] = t[u'@'] = ssNamedParam;
        // Iterating over the literal also visits its terminating zero. The test skips it, as
        // otherwise entry 0 would lose its ssEnd and the end of the text would scan as an
        // operator.
        for (char16_t c : u"%&()*+,/;~")
            if (c)
                t[c] = ssSingle;
        t[u'\''] = ssQuote;
        t[u'-'] = ssMinus;
        t[u'.'] = ssDot;
        t[u'0'] = ssZero;
        for (char16_t c = u'1'; c <= u'9'; ++c)
            t[c] = ssDigit;
        t[u'<'] = ssLess;
        t[u'='] = ssEqual;
        t[u'>'] = ssGreater;
        t[u'?'] = ssQuestion;
        t[u'X'] = t[u'x'] = ssX;
        t[u'['] = ssBracket;
        t[u']'] = ssCloseBracket;
        t[u'`'] = ssBackQuote;
        t[u'|'] = ssBar;
        return t;
    }();
    return table;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Expects a character already upper-cased: "a" to "f" are rejected. The scanner passes
// CurrInputCh, which UpperIn has folded.
bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F');
}

// Characters that continue a bare identifier (the reader has upper-cased a to z).
bool IsIdentChar(char16_t c)
{
    // looked up for every character of every word
    static constexpr std::array<bool, 127> kAscii = [] {
        // Entry 0 stays false, so the end mark ends a word like any other foreign character. "$"
        // and "@" do continue a word although they start a parameter elsewhere: a$b is one
        // identifier.
        std::array<bool, 127> t{};
        for (const char16_t x : {u'!', u'#', u'$', u'@', u'\\', u'^', u'_', u'{', u'}'})
            t[x] = true;
        for (char16_t x = u'0'; x <= u'9'; ++x)
            t[x] = true;
        for (char16_t x = u'A'; x <= u'Z'; ++x)
            t[x] = true;
        return t;
    }();
    // The range test has to come first, since the array ends at 126 and a larger index would read
    // past it.
    return c >= 127 || kAscii[c];
}

// Characters that begin a part of a parameter name; digits may follow.
bool IsNameStartChar(char16_t c)
{
    return c == u'!' || c == u'#' || (c >= u'A' && c <= u'Z') || c == u'\\' || c == u'^' || c == u'_'
        || c == u'{' || c == u'}' || c >= 127;
}

// The scanner's reading of a position: 0 outside the text and for 26, the
// end mark; the second form upper-cases a to z. Free functions, so that the
// scanner's hot members inline them (members of an exported class are not).
char16_t RawIn(const char16_t* buf, qsizetype len, qsizetype pos)
{
    if (size_t(pos) >= size_t(len))   // before the start too
        return 0;
    const char16_t c = buf[pos];
    return c == 26 ? char16_t(0) : c;
}

char16_t UpperIn(const char16_t* buf, qsizetype len, qsizetype pos)
{
    const char16_t c = RawIn(buf, len, pos);
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Folds a to z alone and leaves other letters, such as ä, as written. The scanner's UpperIn folds
// the same way, so a name taken through here compares equal to keyword text however it was typed.
QString UpperAscii(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - 32));
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// Scanner

TSQLiteBaseParserScanner::TSQLiteBaseParserScanner()
{
    StartTable();
    KeywordTable();
}

// The word must come in upper case, as the table holds capitals: "SELECT" gives sSELECT while
// "select" would give sIdent. Words not in the table are identifiers.
int TSQLiteBaseParserScanner::KeywordSymbol(QStringView upperWord)
{
    const QHash<QStringView, int>& table = KeywordTable();
    const auto it = table.constFind(upperWord);
    return it == table.constEnd() ? int(sIdent) : it.value();
}

// A number outside 0 to NoSym gives an empty text and not a null pointer, so the result can go
// straight into a string.
const char* TSQLiteBaseParserScanner::SymbolName(int symbol)
{
    return symbol >= 0 && symbol <= NoSym ? SymbolNames[size_t(symbol)] : "";
}

char16_t TSQLiteBaseParserScanner::RawAt(qsizetype pos) const
{
    return RawIn(FBuf, FLen, pos);
}

char16_t TSQLiteBaseParserScanner::CharAt(qsizetype pos) const
{
    return UpperIn(FBuf, FLen, pos);
}

void TSQLiteBaseParserScanner::Reset()
{
    // The end mark: every position at or behind it reads as 0.
    if (FSourceStream.size() % 2 != 0)
        FSourceStream.chop(1);
    // One UTF-16 zero, thus two bytes, after the odd byte of a damaged text has been dropped.
    // Calling Reset again on the same source adds another mark; GenerateListing therefore strips
    // all zeros at the end and not just one.
    FSourceStream.append(2, '\0');
    // Taken after the append, which may move the bytes. From here on the scanner reads through
    // this pointer, so the source must not be changed until the scan is over. "SELECT 1" is 16
    // bytes, 18 with its mark, which makes FLen 9.
    FBuf = reinterpret_cast<const char16_t*>(FSourceStream.constData());
    FLen = FSourceStream.size() / 2;
    FState = TState();
    // NextCh loads the character behind the one it leaves, so the first character has to be put in
    // place by hand.
    FState.CurrInputCh = CharAt(0);
    fLastCommentList.clear();
}

// Moves one character on and keeps the line count. The character being left decides: a CR or a
// single LF starts a new line, while the LF of a CR LF pair only moves the line start behind it.
// In "a\r\nb" the CR counts the line and the LF corrects the column base, so b is in column 1.
void TSQLiteBaseParserScanner::NextCh()
{
    TState& s = FState;
    const char16_t raw = RawIn(FBuf, FLen, s.BufferPosition);
    // The position stops at FLen, so calls made at the end of the text change nothing and keep
    // reading 0.
    if (s.BufferPosition < FLen)
        ++s.BufferPosition;
    if (raw == u'\r' || (raw == u'\n' && s.PrevRawCh != u'\r')) {
        ++s.CurrLine;
        s.StartOfLine = s.BufferPosition;
    } else if (raw == u'\n') {
        s.StartOfLine = s.BufferPosition;   // the LF of a CR LF pair
    }
    s.PrevRawCh = raw;
    s.CurrInputCh = UpperIn(FBuf, FLen, s.BufferPosition);
}

bool TSQLiteBaseParserScanner::SkipComment()
{
    TState& s = FState;
    const char16_t next = CharAt(s.BufferPosition + 1);
    const qsizetype start = s.BufferPosition;
    TCocoRComment comment;
    comment.Line = s.CurrLine;
    comment.Col = int(s.BufferPosition - s.StartOfLine + 1);
    if (s.CurrInputCh == u'-' && next == u'-') {
        NextCh();
        NextCh();
        while (s.CurrInputCh != 0 && s.CurrInputCh != u'\n')
            NextCh();
        if (s.CurrInputCh == u'\n')
            NextCh();
    } else if (s.CurrInputCh == u'/' && next == u'*') {
        NextCh();
        NextCh();
        for (;;) {
            if (s.CurrInputCh == 0)
                break;
            if (s.CurrInputCh == u'*' && CharAt(s.BufferPosition + 1) == u'/') {
                NextCh();
                NextCh();
                break;
            }
            NextCh();
        }
    } else {
        return false;
    }
    // Cut from the raw buffer, so the text keeps its letter case, its comment marks and, for a
    // "--" comment, the line break.
    comment.Text = QString(reinterpret_cast<const QChar*>(FBuf + start), s.BufferPosition - start);
    fLastCommentList.push_back(std::move(comment));
    return true;
}

// Skips blanks and comments, then shifts the three remembered symbols by one and scans a new
// lookahead into NextSymbol. Afterwards CurrentSymbol is the one the grammar has just consumed,
// which is where LexString looks, and the returned number belongs to NextSymbol.
int TSQLiteBaseParserScanner::Get()
{
    TState& s = FState;
    for (;;) {
        // Everything from 1 to 32 is blank, except 26, which already reads as 0 and ends the text.
        // The loop around it runs again after a comment, because blanks and further comments may
        // follow.
        while (s.CurrInputCh >= 1 && s.CurrInputCh <= 32)
            NextCh();
        if ((s.CurrInputCh == u'-' || s.CurrInputCh == u'/') && SkipComment())
            continue;
        break;
    }
    // The order matters: each line saves a value that the next one overwrites, and NextSymbol is
    // refilled in place below.
    s.LastSymbol = s.CurrentSymbol;
    s.CurrentSymbol = s.NextSymbol;
    TSymbolPosition& sym = s.NextSymbol;
    sym.fLine = s.CurrLine;
    sym.fCol = int(s.BufferPosition - s.StartOfLine + 1);
    // The position counts bytes while fLen counts UTF-16 units; SourceText halves the position
    // again. In "SELECT a" the name stands at unit 7 and gets fPos 14 and fLen 1.
    sym.fPos = int(s.BufferPosition * 2);
    const qsizetype start = s.BufferPosition;
    const int result = ScanSymbol();
    sym.fLen = int(s.BufferPosition - start);
    return result;
}

// Accepts an empty run as well, so a caller that needs a digit tests the first character itself.
// "1_000" is read to its end and gives true; in "1__0" the first underscore is followed by
// another, which gives false.
bool TSQLiteBaseParserScanner::ScanDigitRun(bool hex)
{
    // Digits, a single "_" allowed between two of them; false for a "_" that
    // no digit follows (consumed, so the failure covers it).
    TState& s = FState;
    for (;;) {
        const char16_t c = s.CurrInputCh;
        if (hex ? IsHexDigit(c) : IsDigit(c)) {
            NextCh();
        } else if (c == u'_') {
            NextCh();
            if (!(hex ? IsHexDigit(s.CurrInputCh) : IsDigit(s.CurrInputCh)))
                return false;
        } else {
            return true;
        }
    }
}

// Needs at least one digit after the optional sign: "2e-3" is a float, while "2e" and "2e+" are
// sNoSym. The E was upper-cased by the reader, so both cases arrive here.
int TSQLiteBaseParserScanner::ScanExponent()
{
    TState& s = FState;
    NextCh();   // the E
    if (s.CurrInputCh == u'+' || s.CurrInputCh == u'-')
        NextCh();
    if (!IsDigit(s.CurrInputCh))
        return sNoSym;
    return ScanDigitRun(false) ? int(sFloat) : int(sNoSym);
}

int TSQLiteBaseParserScanner::ScanFraction()
{
    // At the "."; digits before it, if any, are read.
    TState& s = FState;
    NextCh();
    // An underscore right behind the point is taken if a digit follows it. Without any digits the
    // fraction is still complete: "1." is a float. A point with nothing before it gets here only
    // when a digit follows, as ScanSymbol looks first.
    if (s.CurrInputCh == u'_') {
        NextCh();
        if (!IsDigit(s.CurrInputCh))
            return sNoSym;
    }
    if (!ScanDigitRun(false))
        return sNoSym;
    if (s.CurrInputCh == u'E')
        return ScanExponent();
    return sFloat;
}

int TSQLiteBaseParserScanner::ScanNumber()
{
    TState& s = FState;
    // Looks one character ahead before consuming, so a plain "0" or "0.5" goes the decimal way. A
    // hexadecimal number has neither fraction nor exponent: "0x1F" is an integer at once, and "0x"
    // alone is sNoSym.
    if (s.CurrInputCh == u'0' && CharAt(s.BufferPosition + 1) == u'X') {
        NextCh();
        NextCh();
        if (!IsHexDigit(s.CurrInputCh))
            return sNoSym;
        return ScanDigitRun(true) ? int(sInteger) : int(sNoSym);
    }
    if (!ScanDigitRun(false))
        return sNoSym;
    if (s.CurrInputCh == u'.')
        return ScanFraction();
    if (s.CurrInputCh == u'E')
        return ScanExponent();
    return sInteger;
}

// A part needs a first character that is not a digit and may hold digits after it. False leaves
// the position untouched.
bool TSQLiteBaseParserScanner::ScanNamePart()
{
    TState& s = FState;
    if (!IsNameStartChar(s.CurrInputCh))
        return false;
    while (IsNameStartChar(s.CurrInputCh) || IsDigit(s.CurrInputCh))
        NextCh();
    return true;
}

// Reads a prefix, name parts joined by "::" and an optional suffix in parentheses, as in
// $ns::name(key). A single ":" between parts, or a digit right after the prefix, gives sNoSym.
int TSQLiteBaseParserScanner::ScanNamedParam()
{
    TState& s = FState;
    NextCh();   // the ":", "@" or "$"
    if (!ScanNamePart())
        return sNoSym;
    while (s.CurrInputCh == u':') {
        NextCh();
        if (s.CurrInputCh != u':')
            return sNoSym;
        NextCh();
        if (!ScanNamePart())
            return sNoSym;
    }
    // The suffix runs to the first ")" without regard to nesting. A line feed in it makes the
    // symbol invalid, and the end of the text gives sEOF, as it does for an unclosed quoted name
    // or string.
    if (s.CurrInputCh == u'(') {
        NextCh();
        for (;;) {
            if (s.CurrInputCh == 0)
                return sEOF;
            if (s.CurrInputCh == u'\n')
                return sNoSym;
            const bool close = s.CurrInputCh == u')';
            NextCh();
            if (close)
                break;
        }
    }
    return sParam;
}

int TSQLiteBaseParserScanner::ScanBareIdent()
{
    TState& s = FState;
    const qsizetype start = s.BufferPosition;
    // No character of a word breaks a line, so the walk keeps only the
    // position and sets what NextCh would have left once, at the word's end.
    // The first character is the word's (or the "!"), whatever it is.
    qsizetype pos = start + 1;
    // Turns false at the first character no keyword has, which saves the table lookup: T1 is known
    // to be an identifier as soon as its digit is seen.
    bool keywordLike = (s.CurrInputCh >= u'A' && s.CurrInputCh <= u'Z') || s.CurrInputCh == u'_';
    for (;;) {
        const char16_t c = UpperIn(FBuf, FLen, pos);
        if (!IsIdentChar(c))
            break;
        keywordLike = keywordLike && ((c >= u'A' && c <= u'Z') || c == u'_');
        ++pos;
    }
    // Needed for the next NextCh: without it the word would leave an older character behind, and a
    // stale CR there would make a following LF look like the second half of a pair.
    s.PrevRawCh = RawIn(FBuf, FLen, pos - 1);
    s.BufferPosition = pos;
    s.CurrInputCh = UpperIn(FBuf, FLen, pos);
    const qsizetype len = pos - start;
    // Keywords are ASCII words of 2 to 17 letters; skip the lookup otherwise.
    if (len < 2 || len > 17 || !keywordLike)
        return sIdent;
    // The longest keyword, CURRENT_TIMESTAMP, has 17 letters, so the folded copy fits on the stack
    // and looking up a word allocates nothing.
    char16_t upper[17];
    for (qsizetype i = 0; i < len; ++i)
        upper[i] = UpperIn(FBuf, FLen, start + i);
    return KeywordSymbol(QStringView(upper, len));
}

// Picks the symbol's kind by its first character and reads the longest symbol that fits, leaving
// the position right behind it. Comments have been skipped by Get, so a "-" or "/" that arrives
// here is an operator.
int TSQLiteBaseParserScanner::ScanSymbol()
{
    TState& s = FState;
    const char16_t c = s.CurrInputCh;
    switch (StartTable()[c]) {
    case ssEnd:
        // Consumes nothing, so each further call at the end yields sEOF again. Look-ahead past the
        // end relies on that.
        return sEOF;
    case ssIdentStart:
        return ScanBareIdent();
    case ssBang:
        if (CharAt(s.BufferPosition + 1) == u'=') {
            NextCh();
            NextCh();
            return sNotEq;
        }
        return ScanBareIdent();
    case ssDoubleQuote:
    case ssBackQuote:
    case ssBracket: {
        const char16_t close = c == u'[' ? u']' : c;
        NextCh();
        for (;;) {
            const char16_t ch = s.CurrInputCh;
            if (ch == 0)
                return sEOF;
            // Where a name may not go on differs by its quote: a bracketed name ends invalid at a
            // line feed or a second "[", a double-quoted one at a line feed, while a back-quoted
            // one may span lines.
            if (c == u'[' && (ch == u'\n' || ch == u'['))
                return sNoSym;
            if (c == u'"' && ch == u'\n')
                return sNoSym;
            // The quote is consumed before the test, so that CurrInputCh shows whether a second
            // one follows. For "a""b" the pair in the middle is skipped and the whole is one
            // sIdent. Brackets have no such doubling.
            NextCh();
            if (ch == close) {
                // A doubled quote stands for one quote inside the name.
                if (c != u'[' && s.CurrInputCh == close) {
                    NextCh();
                    continue;
                }
                return sIdent;
            }
        }
    }
    case ssNamedParam:
        return ScanNamedParam();
    case ssSingle:
        NextCh();
        // The start table sends exactly ten characters here. Nine have a case of their own, which
        // leaves the default for "~".
        switch (c) {
        case u'%': return sPercent;
        case u'&': return sAmp;
        case u'(': return sLParen;
        case u')': return sRParen;
        case u'*': return sStar;
        case u'+': return sPlus;
        case u',': return sComma;
        case u'/': return sSlash;
        case u';': return sSemicolon;
        default: return sTilde;
        }
    case ssQuote:
        // A string may contain line breaks and ends at the first quote not followed by another:
        // 'it''s' is one sString. Without a closing quote the scan runs to the end and gives sEOF.
        NextCh();
        for (;;) {
            const char16_t ch = s.CurrInputCh;
            if (ch == 0)
                return sEOF;
            NextCh();
            if (ch == u'\'') {
                if (s.CurrInputCh == u'\'') {
                    NextCh();
                    continue;
                }
                return sString;
            }
        }
    case ssMinus:
        NextCh();
        if (s.CurrInputCh == u'>') {
            NextCh();
            if (s.CurrInputCh == u'>') {
                NextCh();
                return sArrow2;
            }
            return sArrow;
        }
        return sMinus;
    case ssDot:
        // Decides between a number and a separator by the next character: ".5" is a float, while
        // the point in t.a is sDot.
        if (IsDigit(CharAt(s.BufferPosition + 1)))
            return ScanFraction();
        NextCh();
        return sDot;
    case ssZero:
    case ssDigit:
        return ScanNumber();
    case ssLess:
        NextCh();
        switch (s.CurrInputCh) {
        case u'>': NextCh(); return sLessGreater;
        case u'=': NextCh(); return sLessEq;
        case u'<': NextCh(); return sShl;
        default: return sLess;
        }
    case ssEqual:
        NextCh();
        if (s.CurrInputCh == u'=') {
            NextCh();
            return sEqEq;
        }
        return sEq;
    case ssGreater:
        NextCh();
        switch (s.CurrInputCh) {
        case u'=': NextCh(); return sGreaterEq;
        case u'>': NextCh(); return sShr;
        default: return sGreater;
        }
    case ssQuestion:
        // The number is optional: "?" and "?12" are both sParam, told apart later by their text.
        NextCh();
        while (IsDigit(s.CurrInputCh))
            NextCh();
        return sParam;
    case ssX:
        // Only a quote directly behind the X makes a blob; otherwise the X starts a word, keywords
        // not excluded. The character after the hexadecimal digits must be the closing quote, so
        // X'0G' is sNoSym, while X'' with no digits is a blob.
        if (CharAt(s.BufferPosition + 1) != u'\'')
            return ScanBareIdent();
        NextCh();
        NextCh();
        while (IsHexDigit(s.CurrInputCh))
            NextCh();
        if (s.CurrInputCh != u'\'')
            return sNoSym;
        NextCh();
        return sBlob;
    case ssCloseBracket:
        NextCh();
        return sNoSym;
    case ssBar:
        NextCh();
        if (s.CurrInputCh == u'|') {
            NextCh();
            return sConcat;
        }
        return sPipe;
    }
    // Each start class returns on its own above. Should the table ever hold another value,
    // consuming one character keeps the scan moving.
    NextCh();
    return sNoSym;
}

namespace {

// The symbol's characters in the source as the scanner holds it (nothing
// where the source no longer holds them: it may have been cleared since the
// scan).
QStringView SourceText(const QByteArray& source, const TSymbolPosition& symbol)
{
    // fPos counts bytes, the view counts UTF-16 units. The bounds test compares units with units
    // and covers a source that has been cleared or shortened.
    const qsizetype start = symbol.fPos / 2;
    if (symbol.fLen <= 0 || start + symbol.fLen > source.size() / 2)
        return {};
    return QStringView(reinterpret_cast<const QChar*>(source.constData()) + start, symbol.fLen);
}

} // namespace

// The view points into the source itself and is good only while that stays unchanged. Use
// GetString for a text that is to be kept.
QStringView TSQLiteBaseParserScanner::GetView(const TSymbolPosition& symbol) const
{
    return SourceText(FSourceStream, symbol);
}

QString TSQLiteBaseParserScanner::GetString(const TSymbolPosition& symbol) const
{
    return SourceText(FSourceStream, symbol).toString();
}

QString TSQLiteBaseParserScanner::GetName(const TSymbolPosition& symbol) const
{
    // Upper-cased straight from the source: no copy of the text as written.
    return UpperAscii(SourceText(FSourceStream, symbol));
}

// ---------------------------------------------------------------------------
// Parser frame

namespace {

const QString LineBreak = u"\r\n"_s;

// The symbol sets of the grammar's decision points.
const std::initializer_list<int> SymbolSetMembers[7] = {
    {sEOF},
    {sNOT, sNULL, sTRUE, sFALSE, sStar, sEq, sMATCH, sDISTINCT, sISNULL, sNOTNULL, sIS, sEqEq, sNotEq,
     sLessGreater, sLIKE, sGLOB, sREGEXP, sBETWEEN, sIN, sLess, sLessEq, sGreater, sGreaterEq, sShl,
     sShr, sAmp, sPipe, sSlash, sPercent, sConcat, sArrow, sArrow2},
    {sNATURAL, sCROSS, sINNER, sLEFT, sRIGHT, sFULL, sOUTER, sJOIN},
    {sComma, sNATURAL, sCROSS, sINNER, sLEFT, sRIGHT, sFULL, sOUTER, sJOIN},
    {sREPLACE, sWITH, sDELETE, sINSERT, sUPDATE, sVALUES, sSELECT},
    {sCONSTRAINT, sCHECK, sAS, sPRIMARY, sNOT, sNULL, sUNIQUE, sDEFAULT, sCOLLATE, sGENERATED,
     sREFERENCES},
    {sEXPLAIN, sALTER, sDROP, sANALYZE, sATTACH, sBEGIN, sCOMMIT, sEND, sROLLBACK, sREPLACE, sCREATE,
     sWITH, sDELETE, sINSERT, sUPDATE, sVALUES, sDETACH, sPRAGMA, sREINDEX, sRELEASE, sSAVEPOINT,
     sSELECT, sVACUUM}};

QString PadLeft(int number, int width)
{
    return QString::number(number).rightJustified(width, u' ');
}

// Splits at CR, LF or CR LF, the same breaks NextCh counts, so entry i is the scanner's line i +
// 1. A text ending in a break gives an empty last line, and an empty text gives one empty line.
QStringList SourceLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

// QByteArray counts bytes, hence the doubled size. The units go in as they lie in memory, without
// a byte order mark.
void AppendUtf16(QByteArray& stream, const QString& text)
{
    stream.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

} // namespace

TSQLiteBaseParser::TSQLiteBaseParser()
{
    FScanner.SetOwner(this);
    // A schema read makes a parser per statement: the masks are made once.
    using TSets = quint16[7][12];
    static const struct TMasks
    {
        TSets Sets = {};
        TMasks()
        {
            for (int set = 0; set < 7; ++set)
                for (int sym : SymbolSetMembers[set])
                    Sets[set][sym / 16] |= quint16(1u << (sym % 16));
        }
    } masks;
    // The copy below writes as many bytes as symSet has, so both arrays need the same shape; a
    // changed number of sets or words stops the build here.
    static_assert(sizeof(symSet) == sizeof(TSets));
    std::memcpy(symSet, masks.Sets, sizeof(symSet));
}

TSQLiteBaseParser::~TSQLiteBaseParser() = default;

// Consumes one symbol: the old lookahead becomes the current symbol and the next one is scanned.
// Look-ahead goes through here too, so AfterGet also runs for symbols that are only peeked at and
// then read again.
void TSQLiteBaseParser::Get()
{
    FScanner.LastCommentList().clear();   // comments are not kept
    fCurrentInputSymbol = FScanner.Get();
    // Counts the symbols read since the last error; SynError uses the distance to keep quiet about
    // follow-up errors.
    ++FErrDist;
    if (AfterGet)
        AfterGet();
}

// Puts back whatever an earlier parse may have left, including statements, open expression runs
// and the flag that a height error was reported. The hooks come last and so see a parser that is
// ready. The error list is not cleared here but in Execute.
void TSQLiteBaseParser::Reinit()
{
    FSQLList.Clear();
    FAcceptCollation = true;
    FDepth = 0;
    FOperandDepth = 0;
    FChains.clear();
    FTooTall = false;
    // Asked for on each parse and not once per parser, as the floor belongs to the thread that
    // runs the parse, and that may differ from one call to the next.
    FStackFloor = ThreadStackFloor();
    if (BeforeParse)
        BeforeParse();
    if (OnStatusUpdate)
        OnStatusUpdate();
}

void TSQLiteBaseParser::DoAfterParse()
{
    if (OnStatusUpdate)
        OnStatusUpdate();
    if (AfterParse)
        AfterParse();
}

// Copies the lookahead, the error distance and the scanner state with its three symbols. The error
// list is not part of it, so between taking a bookmark and going back nothing should report an
// error; plain Get calls do not.
TSQLiteBaseParser::TBookmark TSQLiteBaseParser::GetBookmark() const
{
    return TBookmark{fCurrentInputSymbol, FErrDist, FScanner.State()};
}

void TSQLiteBaseParser::GotoBookmark(const TBookmark& bookmark)
{
    fCurrentInputSymbol = bookmark.Symbol;
    FErrDist = bookmark.ErrDist;
    FScanner.SetState(bookmark.State);
}

// Records an error at the lookahead's position, not at the symbol consumed last. It is kept only
// if two or more symbols were read since the previous one. The distance restarts even for a
// suppressed error, so a chain of failures around one place gives a single message.
void TSQLiteBaseParser::SynError(int code, const QString& data)
{
    if (FErrDist >= 2) {
        TCocoRError error;
        error.ErrorCode = code;
        error.Line = FScanner.NextSymbol().fLine;
        error.Col = FScanner.NextSymbol().fCol;
        error.Data = data;
        FErrorList.push_back(error);
        if (OnError)
            OnError(error);
    }
    FErrDist = 0;
}

// Builds the message from the range the code lies in. 1 gives "ident expected", the number of JOIN
// gives the quoted word and "expected", and 232 gives "invalid sql_stmt". Codes outside 0 to 232
// go to OnCustomError if it is set, else to a generic text with the data in parentheses.
QString TSQLiteBaseParser::ErrorStr(int code, const QString& data) const
{
    if (code >= 0 && code <= 6)
        return QString::fromLatin1(SymbolNames[size_t(code)]) + u" expected"_s;
    if (code >= 7 && code <= 185)
        return u"\""_s + QString::fromLatin1(SymbolNames[size_t(code)]) + u"\" expected"_s;
    if (code == 186)
        return u"not expected"_s;
    if (code >= 187 && code <= 232)
        return u"invalid "_s + QString::fromLatin1(ProductionNames[size_t(code - 187)]);
    if (OnCustomError)
        return OnCustomError(code, data);
    QString result = u"Error: "_s + QString::number(code);
    if (!data.trimmed().isEmpty())
        result += u" ("_s + data + u")"_s;
    return result;
}

// Writes the source with numbered lines and puts each error below the line it belongs to, then a
// count. It reads the scanner's source, so Execute calls it before the source is cleared.
void TSQLiteBaseParser::GenerateListing()
{
    if (BeforeGenList)
        BeforeGenList();
    const QByteArray& source = FScanner.SourceStream();
    // The source without the end mark the scan appended.
    qsizetype units = source.size() / 2;
    const auto* data = reinterpret_cast<const QChar*>(source.constData());
    while (units > 0 && data[units - 1].unicode() == 0)
        --units;
    const QStringList lines = SourceLines(QString(data, units));
    QString text;
    // Marks errors already written, so each appears once, even one that matches both its own line
    // and the rule for the last line.
    std::vector<bool> listed(FErrorList.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int line = int(i + 1);
        text += PadLeft(line, 5) + u"  "_s + lines[i] + LineBreak;
        const bool last = i + 1 == lines.size();
        for (size_t e = 0; e < FErrorList.size(); ++e) {
            const TCocoRError& error = FErrorList[e];
            // An error may lie behind the last line that was split off; it is then shown under the
            // last line instead of being lost.
            if (listed[e] || !(error.Line == line || (last && error.Line > line)))
                continue;
            listed[e] = true;
            // The stars and two blanks are seven characters wide, as are the padded line number
            // and its two blanks. An error in column 8 thus gets seven more blanks and its mark
            // stands right under the eighth character.
            text += u"*****  "_s + Blanks(error.Col - 1) + u"^ "_s
                + ErrorStr(error.ErrorCode, error.Data) + LineBreak;
        }
    }
    bool printErrorCount = true;
    if (AfterGenList)
        AfterGenList(printErrorCount);
    if (printErrorCount) {
        const int count = int(FErrorList.size());
        text += LineBreak + PadLeft(count, 5) + u" error"_s;
        if (count != 1)
            text += u"s"_s + LineBreak;
    }
    AppendUtf16(FListStream, text);
}

// Runs one parse from start to finish. Errors and listing of the last run go first, then come the
// parse, the listing if it is wanted, the clearing of the source and finally the hook for success
// or failure.
void TSQLiteBaseParser::Execute()
{
    FErrorList.clear();
    FListStream.clear();
    Reinit();
    Parse();
    DoAfterParse();
    if (GenListWhen == glAlways || (GenListWhen == glOnError && !FErrorList.empty()))
        GenerateListing();
    // Comes after the listing, which still needs the text. Once the source is cleared, asking the
    // scanner for a symbol's text yields an empty string.
    if (ClearSourceStream)
        FScanner.SourceStream().clear();
    if (GetSuccessful()) {
        if (OnSuccess)
            OnSuccess();
    } else if (OnFailure) {
        OnFailure(int(FErrorList.size()));
    }
}

// ---------------------------------------------------------------------------
// Productions

// The productions, one routine each, working on the parser's state. Every
// loop consumes at least one symbol per pass and stops at the end of the text.
class TSQLiteGrammar
{
public:
    // Holds references only. The state lives in the parser and its scanner, so Parse can use a
    // temporary object of this class.
    explicit TSQLiteGrammar(TSQLiteBaseParser& parser) : p(parser), sc(parser.FScanner) {}

    void Root();

private:
    // One symbol seen ahead, with its text in upper case.
    struct TPeek
    {
        int Sym = 0;
        QString Name;
    };

    // Of the first two fields one is filled: ColumnName for a plain column, Expr for anything
    // else. The other two stay empty when the text has no COLLATE or no direction.
    struct TIndexedColumn
    {
        std::unique_ptr<TExpr> Expr;
        QString ColumnName;
        QString Collation;
        QString OrderDir;
    };

    // Counts one level of nesting; a level past the limit is reported once
    // and the production gives up without consuming anything.
    class TDepth
    {
    public:
        // Counts parentheses, subqueries and WITH in FDepth. Operands pass a counter of their own,
        // so a long chain of operators does not use up the levels meant for parentheses.
        explicit TDepth(TSQLiteBaseParser& parser) : TDepth(parser, parser.FDepth) {}
        TDepth(TSQLiteBaseParser& parser, int& counter) : FParser(parser), FCounter(counter)
        {
            // The frame address, not a local's: a checked build may keep
            // locals on a stack of its own, off the thread's.
            const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            // The counter goes up even when the level is refused, because the destructor lowers it
            // in either case. The stack grows down, so a frame below the floor means the reserve
            // is being used, however few levels were counted.
            FOk = ++FCounter <= TSQLiteBaseParser::MaxDepth && frame >= FParser.FStackFloor;
            if (!FOk)
                FParser.SynError(TSQLiteBaseParser::DepthErrorCode, u"nesting too deep"_s);
        }
        ~TDepth() { --FCounter; }
        bool Ok() const { return FOk; }

    private:
        TSQLiteBaseParser& FParser;
        int& FCounter;
        bool FOk;
    };

    // Expression height as the engine builds the tree: the operators of one
    // flat run are grouped by binding strength, left to right, while they are
    // read (an operator-precedence reduction on a small stack), so the height
    // of every finished part is known at once and a run stops at the limit.
    static int OperatorClass(int sym)
    {
        // A higher class binds tighter. Only the height accounting uses it: the tree the parser
        // builds keeps the written order and is not regrouped.
        switch (sym) {
        case sOR: return 1;
        case sAND: return 2;
        case sLess: case sLessEq: case sGreater: case sGreaterEq: return 4;
        case sAmp: case sPipe: case sShl: case sShr: return 5;
        case sPlus: case sMinus: return 6;
        case sStar: case sSlash: case sPercent: return 7;
        case sConcat: case sArrow: case sArrow2: return 8;
        default: return 3;   // =, ==, !=, <>, IS, LIKE, GLOB, REGEXP, MATCH, BETWEEN, IN
        }
    }
    bool TooTall(int height)
    {
        // Answers true for each height past the limit but reports only the first, until Reinit
        // clears the flag. Otherwise every level above the limit would add the same error.
        if (height <= TSQLiteBaseParser::MaxDepth)
            return false;
        if (!p.FTooTall) {
            p.FTooTall = true;
            p.SynError(TSQLiteBaseParser::DepthErrorCode, u"nesting too deep"_s);
        }
        return true;
    }
    // Groups the pending operators of class c or stronger; false past the limit.
    bool Reduce(int c)
    {
        TSQLiteBaseParser::TExprChain& chain = p.FChains.back();
        bool ok = true;
        while (!chain.Pending.empty() && chain.Pending.back().second >= c) {
            // An operator node stands one above the taller of its sides. In a + b * c the operands
            // have height 1; when the run ends, the product is grouped first and gets 2, then the
            // sum gets max(1, 2) + 1 = 3.
            chain.Current = std::max(chain.Pending.back().first, chain.Current) + 1;
            chain.Pending.pop_back();
            // TooTall stands before ok so that it is asked at each step; a later success must not
            // hide an earlier refusal.
            ok = !TooTall(chain.Current) && ok;
        }
        return ok;
    }
    // A binary operator of the run; false (nothing consumed) past the limit.
    bool AddOperator(int sym)
    {
        if (p.FChains.empty())
            return true;
        const int c = OperatorClass(sym);
        // Operators of the same class are grouped too, which makes them associate to the left: in
        // a * b + c the product is closed with height 2 before "+" is pushed, and a + b + c + d
        // grows by one level per operator.
        if (!Reduce(c))
            return false;
        TSQLiteBaseParser::TExprChain& chain = p.FChains.back();
        // Parks the left side's height with the operator's class, then starts at 0 for the right
        // side, which OperandRead fills in.
        chain.Pending.emplace_back(chain.Current, c);
        chain.Current = 0;
        return true;
    }
    // The operand last read is one level above what is nested in it.
    void OperandRead()
    {
        if (p.FChains.empty())
            return;
        TSQLiteBaseParser::TExprChain& chain = p.FChains.back();
        // A plain operand has nothing nested and gets 1. For (a + b) the inner run reports 2, so
        // the operand gets 3. Taking the larger value with Current matters when this is called a
        // second time for the list of an IN.
        chain.Current = std::max(chain.Current, chain.NestedMax + 1);
        TooTall(chain.Current);
    }
    std::unique_ptr<TExpr> RunExpr();
    int la() const { return p.fCurrentInputSymbol; }
    bool Is(int sym) const { return p.fCurrentInputSymbol == sym; }
    // Takes sym when it comes next: an optional word of the grammar.
    bool Optional(int sym)
    {
        if (!Is(sym))
            return false;
        Get();
        return true;
    }
    bool In(std::initializer_list<int> syms) const
    {
        // One bit test instead of a comparison per listed symbol: the mask of
        // a constant list folds when the call is inlined.
        std::uint64_t mask[3] = {};
        for (int s : syms)
            mask[s >> 6] |= std::uint64_t(1) << (s & 63);
        // The cast turns a negative number into a large one, so a single comparison covers both
        // ends. Symbol 133 is looked up in word 2, bit 5.
        const unsigned s = unsigned(p.fCurrentInputSymbol);
        return s < 192 && ((mask[s >> 6] >> (s & 63)) & 1) != 0;
    }
    // The same test as In, but against the sets the constructor copied into symSet, meant for the
    // long lists that are asked for in several loops.
    bool InSet(int set) const
    {
        const int s = p.fCurrentInputSymbol;
        return s >= 0 && s < 192 && (p.symSet[set][s / 16] & (1u << (s % 16))) != 0;
    }
    void Get() { p.Get(); }
    // A missing symbol is reported with its own number as the error code and then treated as if it
    // had been there. Nothing is consumed, so the caller goes on at the same place.
    void Expect(int sym)
    {
        if (Is(sym))
            Get();
        else
            p.SynError(sym);
    }
    void SynErr(int code) { p.SynError(code); }
    // The text of the symbol consumed last, as written. It has to be fetched before the next Get,
    // which moves another symbol into that place.
    QString LexString() const { return sc.GetString(sc.CurrentSymbol()); }
    QString LookAheadName() const { return sc.GetName(sc.NextSymbol()); }

    // The n symbols after the lookahead, read without consuming anything.
    std::vector<TPeek> Peek(int n)
    {
        std::vector<TPeek> result;
        const TSQLiteBaseParser::TBookmark mark = p.GetBookmark();
        // The result holds n entries even at the end of the text, where Get goes on giving sEOF,
        // so callers index it without asking for its size.
        for (int i = 0; i < n; ++i) {
            p.Get();
            result.push_back(TPeek{p.fCurrentInputSymbol, sc.GetName(sc.NextSymbol())});
        }
        p.GotoBookmark(mark);
        return result;
    }

    // Says whether the kind of symbol can be a name at all: an identifier, a string or a word of
    // the keyword list. Whether a keyword is reserved is decided by IsName from its text.
    static bool CanBeName(int sym)
    {
        // asked for nearly every symbol: the word test of the symbol's name is made once
        static const std::array<bool, sNoSym + 1> canBe = [] {
            std::array<bool, sNoSym + 1> result{};
            result[sIdent] = result[sString] = true;
            for (int s = sEXPLAIN; s <= sTIES; ++s)
                result[size_t(s)] = IsKeywordName(SymbolNames[size_t(s)]);
            return result;
        }();
        return sym >= 0 && sym <= sNoSym && canBe[size_t(sym)];
    }
    // Letter case does not matter: the reserved words are compared folded.
    static bool IsName(QStringView text) { return IsValidName(text) && !IsReservedWord(text); }
    static bool IsNameSym(int sym, const QString& text) { return CanBeName(sym) && IsName(text); }
    // The look-ahead's text is read only for a symbol that may be a name:
    // most operands (numbers, strings, operators) are none.
    bool LaIsName() const { return CanBeName(la()) && IsName(sc.GetView(sc.NextSymbol())); }
    // In expressions a single-quoted text is always a string literal.
    bool LaIsExprName() const { return !Is(sString) && LaIsName(); }
    // The lookahead is a name and none of the words (every word of such a
    // list is a keyword, so comparing symbols compares the upper-cased texts).
    bool NameNotIn(std::initializer_list<int> syms) const { return LaIsName() && !In(syms); }
    // Only the symbol after the lookahead, without its text.
    bool NextIs(int sym)
    {
        // Goes through the real Get and then back to the bookmark, so the lookahead is the same
        // before and after the call.
        const TSQLiteBaseParser::TBookmark mark = p.GetBookmark();
        p.Get();
        const bool result = p.fCurrentInputSymbol == sym;
        p.GotoBookmark(mark);
        return result;
    }

    // Consumes one symbol whatever it is and checks it afterwards. A bad name thus cannot stall a
    // loop, and the error's position is that of the symbol behind it. The text is returned as
    // written, with its quotes if it has any.
    QString ReadName()
    {
        Get();
        const QString text = LexString();
        if (!IsName(text))
            SynErr(sIdent);
        return text;
    }
    // A name, or a schema, "." and a name.
    void QualifiedName(QString& schema, QString& name)
    {
        // The first name is taken for the object and becomes the schema only when a point follows.
        // Without a point the schema argument is left as the caller passed it, which is an empty
        // string in the callers here.
        name = ReadName();
        if (Is(sDot)) {
            Get();
            schema = name;
            name = ReadName();
        }
    }
    QStringList NameList()
    {
        QStringList names;
        names.append(ReadName());
        while (Is(sComma)) {
            Get();
            names.append(ReadName());
        }
        return names;
    }
    void Add(TSQLList& list, TSQLToken token) { list.Add(token, LexString()); }
    void Accept(TSQLList& list, TSQLToken token)
    {
        // Asked before Get, as la() names another symbol afterwards.
        const QString* fixed = FixedText(la());
        Get();
        if (!fixed) {
            Add(list, token);
            return;
        }
        Q_ASSERT(*fixed == LexString());
        list.Add(token, *fixed);
    }
    // Like Expect, but also adds the symbol to the list. If it is missing, the list gets no entry
    // for it.
    void ExpectAdd(TSQLList& list, int sym, TSQLToken token)
    {
        if (Is(sym))
            Accept(list, token);
        else
            p.SynError(sym);
    }

    std::unique_ptr<TSQLStmt> SqlStmt(bool allowExplain);

    // Expressions
    std::unique_ptr<TExpr> Expr();
    std::unique_ptr<TExpr> Operand();
    void OperandInner(TExpr& e);
    void OperatorPart(TExpr& e);
    void InList(TExpr& e);
    void SubQueryOrExpr(TSQLList& list);
    void FunctionCall(TSQLList& e);
    void FunctionArguments(TSQLList& e);
    void ColumnRef(TExpr& e);
    void Cast(TExpr& e);
    void Case(TExpr& e);
    std::unique_ptr<TSQLItem> LiteralValue();
    QString SignedNumber();
    std::unique_ptr<TRaise> RaiseFunction();
    std::unique_ptr<TWindowDefn> WindowDefn();
    void FrameLimit(TWindowDefn& w);
    std::unique_ptr<TOrderingTerm> OrderingTerm();
    void OrderingTerms(TSQLObjectList<TOrderingTerm>& terms);

    // Queries
    std::unique_ptr<TSQLStmt> SelectOrWith();
    std::unique_ptr<TSelectStmt> SelectStmt();
    std::unique_ptr<TSelectCore> SelectCore();
    QString CompoundOperator();
    std::unique_ptr<TResultColumn> ResultColumn();
    std::unique_ptr<TJoinSource> JoinClause();
    QString JoinOp();
    std::unique_ptr<TJoinConstraint> JoinConstraint();
    std::unique_ptr<TSingleSource> TableOrSubquery();
    QString SourceAlias(bool& useAs, std::initializer_list<int> notAlias);
    std::unique_ptr<TWithStmt> WithStmt();
    void LimitClause(QString& limit, std::unique_ptr<TExpr>& limitExpr, QString& offset,
                     std::unique_ptr<TExpr>& offsetExpr);

    // Data changes
    std::unique_ptr<TInsertStmt> InsertStmt();
    std::unique_ptr<TUpsertClause> UpsertClause();
    std::unique_ptr<TUpdateItem> UpdateItem();
    std::unique_ptr<TUpdateStmt> UpdateStmt();
    std::unique_ptr<TDeleteStmt> DeleteStmt();
    // WHERE, RETURNING, ORDER BY and LIMIT: the same tail for UPDATE and DELETE.
    template <class TStmt>
    void WhereToLimit(TStmt& stmt);
    std::unique_ptr<TQualifiedTableName> QualifiedTableName();
    std::unique_ptr<TReturningClause> ReturningClause();
    QString ConflictWord();

    // Schema
    std::unique_ptr<TSQLStmt> CreateStmt();
    std::unique_ptr<TCreateTableStmt> CreateTableStmt();
    std::unique_ptr<TColumnDef> ColumnDef();
    void TypeName(TColumnDef& column);
    void ColumnConstraint(TColumnDef& column);
    void TableConstraint(TCreateTableStmt& table);
    QString ConflictClause();
    TIndexedColumn IndexedColumn();
    std::unique_ptr<TIndexColumn> IndexColumn();
    std::unique_ptr<TForeignKeyClause> ForeignKeyClause();
    void ForeignKeyRule(TForeignKeyRule& rule);
    void DeferrableClause(TForeignKeyClause& clause);
    QString ConstraintName();
    bool IfNotExists();
    bool IfExists();
    std::unique_ptr<TCreateIndexStmt> CreateIndexStmt();
    std::unique_ptr<TCreateViewStmt> CreateViewStmt();
    std::unique_ptr<TCreateTriggerStmt> CreateTriggerStmt();
    std::unique_ptr<TCreateVirtualTableStmt> CreateVirtualTableStmt();
    void ModuleArguments(QStringList& arguments);
    std::unique_ptr<TAlterTableStmt> AlterTableStmt();
    std::unique_ptr<TSQLStmt> DropStmt();

    // Others
    std::unique_ptr<TExplainStmt> ExplainStmt();
    std::unique_ptr<TBeginStmt> BeginStmt();
    std::unique_ptr<TCommitStmt> CommitStmt();
    std::unique_ptr<TRollbackStmt> RollbackStmt();
    std::unique_ptr<TSavepointStmt> SavepointStmt();
    std::unique_ptr<TReleaseStmt> ReleaseStmt();
    std::unique_ptr<TAttachStmt> AttachStmt();
    std::unique_ptr<TDetachStmt> DetachStmt();
    std::unique_ptr<TAnalyzeStmt> AnalyzeStmt();
    std::unique_ptr<TVacuumStmt> VacuumStmt();
    std::unique_ptr<TReindexStmt> ReindexStmt();
    std::unique_ptr<TPragmaStmt> PragmaStmt();
    void PragmaValue(TPragmaStmt& pragma);

    TSQLiteBaseParser& p;
    TSQLiteBaseParserScanner& sc;
};

void TSQLiteBaseParser::Parse()
{
    // Makes an error at the very first symbol far enough from a previous one to be recorded.
    FErrDist = 2;
    FScanner.Reset();
    // Loads the first lookahead. The productions all decide by the lookahead, so none can run
    // before this.
    Get();
    TSQLiteGrammar(*this).Root();
}

void TSQLiteGrammar::Root()
{
    // sql_stmt_list: statements separated by single semicolons, a final one allowed.
    for (;;) {
        std::unique_ptr<TSQLStmt> stmt = SqlStmt(true);
        if (stmt) {
            // A statement that could not be recognised comes back as null and is left out. One
            // with errors inside is still added, so the list alone does not show whether the parse
            // succeeded.
            p.FSQLList.Add(std::move(stmt));
            p.FAcceptCollation = true;
        }
        if (!Is(sSemicolon))
            break;
        Get();
        // Goes on only if a statement can start here. "SELECT 1;" ends the loop at sEOF, while
        // "SELECT 1;;" leaves the second semicolon for the check below, which reports it. An empty
        // text never gets this far without an error, as SqlStmt needs a first statement.
        if (!InSet(6))
            break;
    }
    if (!Is(sEOF))
        SynErr(sEOF);   // text after the last statement
    sc.LastCommentList().clear();
}

// Chooses the production by the first word, which the production itself then consumes. With
// allowExplain false, a nested EXPLAIN ends up in the error like an unknown word. On error nothing
// is consumed and the result is null.
std::unique_ptr<TSQLStmt> TSQLiteGrammar::SqlStmt(bool allowExplain)
{
    switch (la()) {
    case sEXPLAIN:
        if (allowExplain)
            return ExplainStmt();
        break;
    case sALTER: return AlterTableStmt();
    case sDROP: return DropStmt();
    case sANALYZE: return AnalyzeStmt();
    case sATTACH: return AttachStmt();
    case sBEGIN: return BeginStmt();
    case sCOMMIT:
    case sEND: return CommitStmt();
    case sROLLBACK: return RollbackStmt();
    case sREPLACE:
    case sINSERT: return InsertStmt();
    case sCREATE: return CreateStmt();
    case sWITH: return WithStmt();
    case sDELETE: return DeleteStmt();
    case sUPDATE: return UpdateStmt();
    case sVALUES:
    case sSELECT: return SelectStmt();
    case sDETACH: return DetachStmt();
    case sPRAGMA: return PragmaStmt();
    case sREINDEX: return ReindexStmt();
    case sRELEASE: return ReleaseStmt();
    case sSAVEPOINT: return SavepointStmt();
    case sVACUUM: return VacuumStmt();
    default: break;
    }
    SynErr(allowExplain ? 232 : 225);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Expressions

std::unique_ptr<TExpr> TSQLiteGrammar::Expr()
{
    // A run of its own: its height counts for the operand it is nested in.
    p.FChains.emplace_back();
    std::unique_ptr<TExpr> result = RunExpr();
    // Each class is at least 1, so 0 groups whatever is still pending, and Current becomes the
    // height of the whole run.
    Reduce(0);
    const int height = p.FChains.back().Current;
    p.FChains.pop_back();
    // Keeps the larger value, as one operand may hold several runs. In f(a, b + c) they have the
    // heights 1 and 2, so the call itself gets 3.
    if (!p.FChains.empty())
        p.FChains.back().NestedMax = std::max(p.FChains.back().NestedMax, height);
    return result;
}

std::unique_ptr<TExpr> TSQLiteGrammar::RunExpr()
{
    // Each operator's right-hand side is nested in the node before it; built
    // in a loop, so a long chain costs no recursion, and it stops where the
    // engine's tree would grow past the height limit.
    std::unique_ptr<TExpr> result = Operand();
    TExpr* current = result.get();
    // Only these four continue a run here. The other binary operators are taken inside Operand by
    // OperatorPart, which puts their right side into the operand itself. For a * b + c the items
    // of the first node are a, "*" and a node that holds b, "+" and c.
    while (In({sOR, sAND, sPlus, sMinus})) {
        if (!AddOperator(la()))
            break;
        Accept(*current, Is(sOR) || Is(sAND) ? stKeyword : stOperator);
        std::unique_ptr<TExpr> next = Operand();
        // The pointer is taken before the node is handed over; the parent owns it from then on,
        // and the loop goes on filling it.
        TExpr* nextRaw = next.get();
        current->Items().Add(std::move(next));
        current = nextRaw;
    }
    return result;
}

std::unique_ptr<TExpr> TSQLiteGrammar::Operand()
{
    auto e = std::make_unique<TExpr>();
    // An operand of a run holds its value, the operator and the next operand:
    // one allocation for the three instead of a growth for each.
    e->Items().Reserve(3);
    // Stays in force until the whole operand is read, OperatorPart included. A chain such as a * b
    // * c opens one operand inside another, and this count is what bounds that recursion.
    const TDepth depth(p, p.FOperandDepth);
    // Returns an empty expression and not null. RunExpr uses the pointer at once, and other
    // callers take the text of an Expr result without testing it.
    if (!depth.Ok())
        return e;
    // Starts the operand with nothing nested; the runs read inside it raise the value.
    if (!p.FChains.empty())
        p.FChains.back().NestedMax = 0;
    while (In({sPlus, sMinus, sTilde, sNOT}))
        Accept(*e, Is(sNOT) ? stKeyword : stOperator);
    // The listed words have productions of their own and must not be read as column names. A
    // single-quoted text goes the same way, because in an expression it is a literal even though
    // CanBeName accepts it elsewhere.
    if (!Is(sString)
        && NameNotIn({sSELECT, sWITH, sVALUES, sALL, sCAST, sCASE, sDISTINCT, sEXISTS, sNOT, sNULL,
                      sRAISE, sTRUE, sFALSE})) {
        // A parenthesis behind the name makes it a call. This is asked before the CURRENT_ words,
        // so one of those followed by "(" is read as a function too.
        if (NextIs(sLParen))
            FunctionCall(*e);
        else if (In({sCURRENT_TIMESTAMP, sCURRENT_DATE, sCURRENT_TIME}))
            Accept(*e, stKeyword);
        else
            ColumnRef(*e);
    } else {
        OperandInner(*e);
    }
    // Has to come before OperatorPart: an operator takes the finished height of its left side from
    // Current.
    OperandRead();
    if (InSet(1))
        OperatorPart(*e);
    // While the flag is off, COLLATE is left for the caller. An ordering term does this to store
    // the collation in its own field and not in the expression.
    if (Is(sCOLLATE) && p.FAcceptCollation) {
        Accept(*e, stKeyword);
        Get();
        const QString name = LexString();
        if (!IsName(name))
            SynErr(sIdent);
        e->Add(stCollateOption, name);
    }
    return e;
}

void TSQLiteGrammar::OperatorPart(TExpr& e)
{
    // The first group holds the words that may have NOT in front, and the words after a bare NOT
    // as in "a NOT NULL". The NOT is accepted once here and the switch then looks at what follows
    // it.
    if (In({sNOT, sNULL, sTRUE, sFALSE, sLIKE, sGLOB, sREGEXP, sMATCH, sDISTINCT, sBETWEEN, sIN})) {
        if (Is(sNOT))
            Accept(e, stKeyword);
        switch (la()) {
        case sNULL:
        case sTRUE:
        case sFALSE:
            Accept(e, stKeyword);
            return;
        case sLIKE:
        case sGLOB:
        case sREGEXP:
        case sMATCH:
        case sDISTINCT:
            if (!AddOperator(la()))
                return;
            if (Is(sDISTINCT)) {
                Accept(e, stKeyword);
                ExpectAdd(e, sFROM, stKeyword);
            } else {
                Accept(e, stKeyword);
            }
            e.Items().Add(RunExpr());
            // ESCAPE is one more operator for the height. The run of the pattern stops before it,
            // since no operator loop knows the word.
            if (Is(sESCAPE) && AddOperator(la())) {
                Accept(e, stKeyword);
                e.Items().Add(RunExpr());
            }
            return;
        case sBETWEEN:
            if (!AddOperator(la()))
                return;
            Accept(e, stKeyword);
            // The lower bound is read with Operand and not with RunExpr, which would take the AND
            // of the BETWEEN for a logical one and leave nothing for the line that expects it.
            e.Items().Add(Operand());
            // The AND counts as a second operator of the same class, since it joins one more
            // operand to the run.
            if (!AddOperator(sBETWEEN))
                return;
            ExpectAdd(e, sAND, stKeyword);
            e.Items().Add(RunExpr());
            return;
        case sIN: {
            Accept(e, stKeyword);
            // the list is nested in the IN, one level above the taller side
            const int left = p.FChains.empty() ? 0 : p.FChains.back().Current;
            // Sets the left side as the smallest nested height; the list may raise it. In a IN (b
            // + c) the left has 1 and the list 2, so OperandRead makes it 3.
            if (!p.FChains.empty())
                p.FChains.back().NestedMax = left;
            InList(e);
            OperandRead();
            return;
        }
        default:
            SynErr(193);
            return;
        }
    }
    switch (la()) {
    case sStar: case sLess: case sLessEq: case sGreater: case sGreaterEq: case sShl: case sShr:
    case sAmp: case sPipe: case sSlash: case sPercent: case sConcat: case sArrow: case sArrow2:
    case sEq: case sEqEq: case sNotEq: case sLessGreater:
        if (!AddOperator(la()))
            return;
        Accept(e, stOperator);
        e.Items().Add(RunExpr());
        return;
    case sISNULL:
    case sNOTNULL:
        Accept(e, stKeyword);
        return;
    // Covers IS, IS NOT, IS DISTINCT FROM and IS NOT DISTINCT FROM: both additions are optional
    // and come in this order.
    case sIS:
        if (!AddOperator(la()))
            return;
        Accept(e, stKeyword);
        if (Is(sNOT))
            Accept(e, stKeyword);
        if (Is(sDISTINCT)) {
            Accept(e, stKeyword);
            ExpectAdd(e, sFROM, stKeyword);
        }
        e.Items().Add(RunExpr());
        return;
    default:
        SynErr(194);
    }
}

// What follows IN is a table name with or without a schema, a function call, or a list in
// parentheses. The list may be empty, may be a subquery or may hold expressions. A quoted string
// does not count as a table name here.
void TSQLiteGrammar::InList(TExpr& e)
{
    if (LaIsExprName()) {
        if (NextIs(sLParen)) {
            FunctionCall(e);
            return;
        }
        e.Add(stIdentifier, ReadName());
        if (Is(sDot)) {
            Accept(e, stDot);
            e.Add(stIdentifier, ReadName());
        }
        return;
    }
    ExpectAdd(e, sLParen, stOpenParen);
    if (!Is(sRParen)) {
        if (In({sSELECT, sVALUES, sWITH})) {
            e.Items().Add(SelectOrWith());
        } else {
            e.Items().Add(Expr());
            while (Is(sComma)) {
                Accept(e, stComma);
                e.Items().Add(Expr());
            }
        }
    }
    ExpectAdd(e, sRParen, stCloseParen);
}

void TSQLiteGrammar::SubQueryOrExpr(TSQLList& list)
{
    if (In({sSELECT, sVALUES, sWITH})) {
        std::unique_ptr<TSQLStmt> stmt = SelectOrWith();
        if (stmt)
            list.Items().Add(std::move(stmt));
    } else {
        list.Items().Add(Expr());
    }
}

// Adds its parts to the caller's list one after another, without a node of their own. After the
// arguments come an optional FILTER and then an optional OVER, in that order.
void TSQLiteGrammar::FunctionCall(TSQLList& e)
{
    e.Add(stFunction, ReadName());
    ExpectAdd(e, sLParen, stOpenParen);
    FunctionArguments(e);
    ExpectAdd(e, sRParen, stCloseParen);
    if (Is(sFILTER)) {
        Accept(e, stKeyword);
        ExpectAdd(e, sLParen, stOpenParen);
        ExpectAdd(e, sWHERE, stKeyword);
        e.Items().Add(Expr());
        ExpectAdd(e, sRParen, stCloseParen);
    }
    if (Is(sOVER)) {
        Accept(e, stKeyword);
        // A name refers to a window defined elsewhere; anything else must be a definition in
        // parentheses, and WindowDefn reports a missing "(".
        if (LaIsName())
            e.Add(stIdentifier, ReadName());
        else
            e.Items().Add(WindowDefn());
    }
}

// Leaves the closing parenthesis to the caller. "*" stands alone, an empty list returns at once,
// and an ORDER BY is taken after the last argument.
void TSQLiteGrammar::FunctionArguments(TSQLList& e)
{
    if (Is(sStar)) {
        Accept(e, stAll);
        return;
    }
    if (Is(sDISTINCT))
        Accept(e, stKeyword);
    if (Is(sRParen))
        return;
    e.Items().Add(Expr());
    while (Is(sComma)) {
        Accept(e, stComma);
        e.Items().Add(Expr());
    }
    if (Is(sORDER)) {
        Accept(e, stKeyword);
        ExpectAdd(e, sBY, stKeyword);
        e.Items().Add(OrderingTerm());
        while (Is(sComma)) {
            Accept(e, stComma);
            e.Items().Add(OrderingTerm());
        }
    }
}

void TSQLiteGrammar::ColumnRef(TExpr& e)
{
    e.Add(stIdentifier, ReadName());
    // At most two more parts, so the longest form is schema.table.column. A third point is left
    // unread.
    for (int part = 0; part < 2 && Is(sDot); ++part) {
        Accept(e, stDot);
        e.Add(stIdentifier, ReadName());
    }
}

void TSQLiteGrammar::OperandInner(TExpr& e)
{
    switch (la()) {
    case sInteger:
        Accept(e, stIntegerLiteral);
        return;
    case sFloat:
        Accept(e, stFloatingPointLiteral);
        return;
    case sString: case sBlob: case sNULL: case sCURRENT_TIME: case sCURRENT_DATE:
    case sCURRENT_TIMESTAMP:
        e.Items().Add(LiteralValue());
        return;
    case sParam:
        Accept(e, stBindParam);
        return;
    case sLParen: {
        // Only parentheses are counted here; their content opens new expressions, and without this
        // check deep nesting would use up the stack. When the level is refused, the "(" stays
        // unread.
        const TDepth depth(p);
        if (!depth.Ok())
            return;
        Accept(e, stOpenParen);
        SubQueryOrExpr(e);
        // A comma makes it a row value such as (a, b), kept flat between the parentheses.
        while (Is(sComma)) {
            Accept(e, stComma);
            SubQueryOrExpr(e);
        }
        ExpectAdd(e, sRParen, stCloseParen);
        return;
    }
    case sTRUE:
    case sFALSE:
        Accept(e, stKeyword);
        return;
    case sEXISTS: {
        Accept(e, stKeyword);
        ExpectAdd(e, sLParen, stOpenParen);
        std::unique_ptr<TSQLStmt> stmt = SelectOrWith();
        if (stmt)
            e.Items().Add(std::move(stmt));
        ExpectAdd(e, sRParen, stCloseParen);
        return;
    }
    case sRAISE:
        e.Items().Add(RaiseFunction());
        return;
    case sCAST:
        Cast(e);
        return;
    case sCASE:
        Case(e);
        return;
    default:
        SynErr(190);
    }
}

void TSQLiteGrammar::Cast(TExpr& e)
{
    Accept(e, stKeyword);
    ExpectAdd(e, sLParen, stOpenParen);
    e.Items().Add(Expr());
    ExpectAdd(e, sAS, stKeyword);
    QString type = ReadName();
    // Type names may have several words, which are joined with single blanks into one item, as in
    // DOUBLE PRECISION. The listed words start a column constraint and so end the type in the same
    // way as in a column definition.
    while (NameNotIn({sCONSTRAINT, sREFERENCES, sUNIQUE, sNOT, sNULL, sPRIMARY, sCHECK, sDEFAULT,
                      sCOLLATE, sTRUE, sFALSE, sGENERATED, sAS}))
        type += u' ' + ReadName();
    e.Add(stIdentifier, type);
    if (Is(sLParen)) {
        Accept(e, stOpenParen);
        // The size is taken over symbol by symbol without checking its form: a comma and the
        // closing parenthesis have their own tokens and the rest counts as a number. Testing for
        // sEOF ends the loop when the parenthesis is never closed.
        while (!Is(sEOF)) {
            const int sym = la();
            Get();
            if (sym == sComma) {
                Add(e, stComma);
            } else if (sym == sRParen) {
                Add(e, stCloseParen);
                break;
            } else {
                Add(e, stNumber);
            }
        }
    }
    ExpectAdd(e, sRParen, stCloseParen);
}

void TSQLiteGrammar::Case(TExpr& e)
{
    Accept(e, stKeyword);
    // Tells CASE x WHEN from CASE WHEN. The first WHEN is required and is taken before the loop;
    // further ones are consumed at the end of a pass, which starts the next pair.
    if (!Is(sWHEN))
        e.Items().Add(Expr());
    ExpectAdd(e, sWHEN, stKeyword);
    for (;;) {
        e.Items().Add(Expr());
        ExpectAdd(e, sTHEN, stKeyword);
        e.Items().Add(Expr());
        if (!Is(sWHEN))
            break;
        Accept(e, stKeyword);
    }
    if (Is(sELSE)) {
        Accept(e, stKeyword);
        e.Items().Add(Expr());
    }
    ExpectAdd(e, sEND, stKeyword);
}

// Gives null for any other symbol. Both callers switch on just the symbols listed here before they
// call, so they use the result without a test.
std::unique_ptr<TSQLItem> TSQLiteGrammar::LiteralValue()
{
    TSQLToken token = stNone;
    switch (la()) {
    case sString: token = stStringLiteral; break;
    case sBlob: token = stBlobLiteral; break;
    case sNULL: case sCURRENT_TIME: case sCURRENT_DATE: case sCURRENT_TIMESTAMP:
        token = stKeyword;
        break;
    default:
        SynErr(214);
        return nullptr;
    }
    Get();
    return std::make_unique<TSQLItem>(token, LexString());
}

// Joins the sign and the number without a blank between them: "- 5" becomes "-5".
QString TSQLiteGrammar::SignedNumber()
{
    QString result;
    if (In({sPlus, sMinus})) {
        Get();
        result = LexString();
    }
    if (In({sInteger, sFloat})) {
        Get();
        result += LexString();
    } else {
        SynErr(215);
    }
    return result;
}

std::unique_ptr<TRaise> TSQLiteGrammar::RaiseFunction()
{
    Expect(sRAISE);
    auto raise = std::make_unique<TRaise>();
    Expect(sLParen);
    if (Is(sIGNORE)) {
        Get();
        raise->SetRaiseKind(LexString());
    } else if (In({sROLLBACK, sABORT, sFAIL})) {
        Get();
        raise->SetRaiseKind(LexString());
        Expect(sComma);
        // The message is kept as text; the expression built for it is dropped at the end of the
        // statement.
        raise->SetErrorMessage(Expr()->Text());
    } else {
        SynErr(197);
    }
    Expect(sRParen);
    return raise;
}

std::unique_ptr<TWindowDefn> TSQLiteGrammar::WindowDefn()
{
    auto w = std::make_unique<TWindowDefn>();
    ExpectAdd(*w, sLParen, stOpenParen);
    // A name at the start is a base window, unless it is a word that opens one of the clauses
    // below.
    if (NameNotIn({sPARTITION, sORDER, sRANGE, sROWS, sGROUPS}))
        w->Add(stIdentifier, ReadName());
    if (Is(sPARTITION)) {
        Accept(*w, stKeyword);
        ExpectAdd(*w, sBY, stKeyword);
        w->Items().Add(Expr());
        while (Is(sComma)) {
            Accept(*w, stComma);
            w->Items().Add(Expr());
        }
    }
    if (Is(sORDER)) {
        Accept(*w, stKeyword);
        ExpectAdd(*w, sBY, stKeyword);
        w->Items().Add(OrderingTerm());
        while (Is(sComma)) {
            Accept(*w, stComma);
            w->Items().Add(OrderingTerm());
        }
    }
    if (In({sRANGE, sROWS, sGROUPS})) {
        Accept(*w, stKeyword);
        // BETWEEN has two limits and the short form one. The first is read in here, so the call
        // below reads the second or the only one.
        if (Is(sBETWEEN)) {
            Accept(*w, stKeyword);
            FrameLimit(*w);
            ExpectAdd(*w, sAND, stKeyword);
        }
        FrameLimit(*w);
        if (Is(sEXCLUDE)) {
            Accept(*w, stKeyword);
            if (Is(sNO)) {
                Accept(*w, stKeyword);
                ExpectAdd(*w, sOTHERS, stKeyword);
            } else if (Is(sCURRENT)) {
                Accept(*w, stKeyword);
                ExpectAdd(*w, sROW, stKeyword);
            } else if (In({sGROUP, sTIES})) {
                Accept(*w, stKeyword);
            } else {
                SynErr(195);
            }
        }
    }
    ExpectAdd(*w, sRParen, stCloseParen);
    return w;
}

// Each branch needs its own closing word: a direction after UNBOUNDED or an expression, ROW after
// CURRENT. The two missing directions have separate error codes, 188 and 187.
void TSQLiteGrammar::FrameLimit(TWindowDefn& w)
{
    if (Is(sUNBOUNDED)) {
        Accept(w, stKeyword);
        if (In({sPRECEDING, sFOLLOWING}))
            Accept(w, stKeyword);
        else
            SynErr(188);
    } else if (Is(sCURRENT)) {
        Accept(w, stKeyword);
        ExpectAdd(w, sROW, stKeyword);
    } else {
        w.Items().Add(Expr());
        if (In({sPRECEDING, sFOLLOWING}))
            Accept(w, stKeyword);
        else
            SynErr(187);
    }
}

std::unique_ptr<TOrderingTerm> TSQLiteGrammar::OrderingTerm()
{
    auto term = std::make_unique<TOrderingTerm>();
    // Keeps Operand from taking the COLLATE, which belongs to the term and is read below. The flag
    // must go back on afterwards, or expressions read later would refuse their collations.
    p.FAcceptCollation = false;
    term->SetExpr(Expr());
    p.FAcceptCollation = true;
    if (Is(sCOLLATE)) {
        Get();
        term->SetCollate(ReadName());
    }
    if (In({sASC, sDESC})) {
        Get();
        term->SetOrderDir(LexString());
    }
    if (Is(sNULLS)) {
        Get();
        if (In({sFIRST, sLAST})) {
            Get();
            term->SetNullsOrder(LexString());
        } else {
            SynErr(208);
        }
    }
    return term;
}

void TSQLiteGrammar::OrderingTerms(TSQLObjectList<TOrderingTerm>& terms)
{
    terms.Add(OrderingTerm());
    while (Is(sComma)) {
        Get();
        terms.Add(OrderingTerm());
    }
}

// ---------------------------------------------------------------------------
// Queries

std::unique_ptr<TSQLStmt> TSQLiteGrammar::SelectOrWith()
{
    // Does not return null: both productions give back an object, though possibly an incomplete
    // one.
    if (Is(sWITH))
        return WithStmt();
    return SelectStmt();
}

// The lookahead must be LIMIT when this is called. The second keyword is kept as text, OFFSET or a
// comma, and the expressions stay in written order: for LIMIT 5, 10 the first holds 5, the second
// 10, and offset holds the comma.
void TSQLiteGrammar::LimitClause(QString& limit, std::unique_ptr<TExpr>& limitExpr, QString& offset,
                                 std::unique_ptr<TExpr>& offsetExpr)
{
    Get();
    limit = LexString();
    limitExpr = Expr();
    if (In({sOFFSET, sComma})) {
        Get();
        offset = LexString();
        offsetExpr = Expr();
    }
}

std::unique_ptr<TSelectStmt> TSQLiteGrammar::SelectStmt()
{
    auto stmt = std::make_unique<TSelectStmt>();
    // Subqueries come back here through the expressions, so each select counts as a level. A
    // refused one returns an empty statement, which callers can store like any other.
    const TDepth depth(p);
    if (!depth.Ok())
        return stmt;
    stmt->SetSelectCore(SelectCore());
    while (In({sUNION, sINTERSECT, sEXCEPT})) {
        // Read in a statement of its own, because it must consume its words before SelectCore
        // starts on the next part.
        const QString op = CompoundOperator();
        stmt->CompoundSelectCores().Add(std::make_unique<TCompoundSelectCore>(op, SelectCore()));
    }
    // Ordering and limit come after the last part of a UNION, INTERSECT or EXCEPT and are stored
    // once for the whole statement.
    if (Is(sORDER)) {
        Get();
        Expect(sBY);
        OrderingTerms(stmt->OrderingTerms());
    }
    if (Is(sLIMIT)) {
        QString limit, offset;
        std::unique_ptr<TExpr> limitExpr, offsetExpr;
        LimitClause(limit, limitExpr, offset, offsetExpr);
        stmt->SetLimit(limit);
        stmt->SetLimitExpr(std::move(limitExpr));
        stmt->SetOffset(offset);
        stmt->SetOffsetExpr(std::move(offsetExpr));
    }
    return stmt;
}

// Returns the words as written with one blank between them, so "union   all" gives "union all".
QString TSQLiteGrammar::CompoundOperator()
{
    if (Is(sUNION)) {
        Get();
        QString result = LexString();
        if (Is(sALL)) {
            Get();
            result += u' ' + LexString();
        }
        return result;
    }
    if (In({sINTERSECT, sEXCEPT})) {
        Get();
        return LexString();
    }
    SynErr(213);
    return QString();
}

// Reads one SELECT or VALUES part. The clauses have a fixed order, and HAVING is looked for only
// after GROUP BY. If neither word is there the result is null, with nothing consumed.
std::unique_ptr<TSelectCore> TSQLiteGrammar::SelectCore()
{
    if (Is(sSELECT)) {
        Get();
        auto core = std::make_unique<TSelectCore>();
        if (Is(sDISTINCT)) {
            Get();
            core->SetDistinct(true);
        } else if (Is(sALL)) {
            Get();
            core->SetAll(true);
        }
        core->Columns().Add(ResultColumn());
        while (Is(sComma)) {
            Get();
            core->Columns().Add(ResultColumn());
        }
        if (Is(sFROM)) {
            Get();
            core->SetJoinSource(JoinClause());
        }
        if (Is(sWHERE)) {
            Get();
            core->SetWhere(Expr());
        }
        if (Is(sGROUP)) {
            Get();
            Expect(sBY);
            core->GroupByTerms().Add(Expr());
            while (Is(sComma)) {
                Get();
                core->GroupByTerms().Add(Expr());
            }
            if (Is(sHAVING)) {
                Get();
                core->SetHaving(Expr());
            }
        }
        if (Is(sWINDOW)) {
            Get();
            for (;;) {
                const QString name = ReadName();
                Expect(sAS);
                std::unique_ptr<TWindowDefn> w = WindowDefn();
                w->SetName(name);
                core->WindowDefns().Add(std::move(w));
                if (!Is(sComma))
                    break;
                Get();
            }
        }
        return core;
    }
    if (Is(sVALUES)) {
        Get();
        auto core = std::make_unique<TSelectCore>();
        for (;;) {
            Expect(sLParen);
            // Add hands back a pointer to the row, which the core already owns, so the row is
            // filled in place.
            TExprList* row = core->Values().Add(std::make_unique<TExprList>());
            row->Add(Expr());
            while (Is(sComma)) {
                Get();
                row->Add(Expr());
            }
            Expect(sRParen);
            if (!Is(sComma))
                break;
            Get();
        }
        return core;
    }
    SynErr(196);
    return nullptr;
}

std::unique_ptr<TResultColumn> TSQLiteGrammar::ResultColumn()
{
    // Catches a missing column list, as in SELECT FROM t, with an error that asks for a name.
    if (Is(sFROM))
        SynErr(sIdent);
    auto column = std::make_unique<TResultColumn>();
    if (Is(sStar)) {
        Get();
        column->SetAll(true);
        return column;
    }
    bool tableStar = false;
    if (LaIsName()) {
        // Two symbols ahead are needed to tell t.* from t.a, which both start with a name and a
        // point. Peeking is skipped when the lookahead cannot be a name.
        const std::vector<TPeek> next = Peek(2);
        tableStar = next[0].Sym == sDot && next[1].Sym == sStar;
    }
    if (tableStar) {
        column->SetTableName(ReadName());
        Expect(sDot);
        Expect(sStar);
        column->SetAll(true);
    } else {
        column->SetExpr(Expr());
    }
    if (Is(sAS)) {
        Get();
        column->SetUseAs(true);
        // An alias without AS. The listed words open the next clause or a join, so after them the
        // column is taken as finished.
        column->SetColumnAlias(ReadName());
    } else if (NameNotIn({sFROM, sLIMIT, sOFFSET, sJOIN, sLEFT, sRIGHT, sFULL, sCROSS, sINNER,
                          sNATURAL, sOUTER, sWHERE, sGROUP, sORDER, sON, sUNION, sEXCEPT,
                          sINTERSECT, sWINDOW})) {
        column->SetColumnAlias(ReadName());
    }
    return column;
}

std::unique_ptr<TJoinSource> TSQLiteGrammar::JoinClause()
{
    auto source = std::make_unique<TJoinSource>();
    source->SetSingleSource(TableOrSubquery());
    while (InSet(3)) {
        // Operator, source and constraint are read in separate statements. Each of them consumes
        // symbols, and C++ does not fix the order in which the arguments of one call are
        // evaluated.
        const QString op = JoinOp();
        std::unique_ptr<TSingleSource> single = TableOrSubquery();
        std::unique_ptr<TJoinConstraint> constraint;
        if (In({sON, sUSING}))
            constraint = JoinConstraint();
        source->Joins().Add(std::make_unique<TJoinItem>(op, std::move(single), std::move(constraint)));
    }
    return source;
}

QString TSQLiteGrammar::JoinOp()
{
    if (Is(sComma)) {
        Get();
        return u","_s;
    }
    if (!InSet(2)) {
        SynErr(200);
        return QString();
    }
    QStringList words;
    if (Is(sNATURAL)) {
        Get();
        words.append(LexString());
    }
    if (In({sCROSS, sINNER})) {
        Get();
        words.append(LexString());
    } else if (In({sLEFT, sRIGHT, sFULL, sOUTER, sJOIN})) {
        // For a plain JOIN neither of the two tests applies and only the JOIN below is added. The
        // words come out joined by single blanks, for example "NATURAL LEFT OUTER JOIN".
        if (In({sLEFT, sRIGHT, sFULL})) {
            Get();
            words.append(LexString());
        }
        if (Is(sOUTER)) {
            Get();
            words.append(LexString());
        }
    } else {
        SynErr(199);
    }
    if (Is(sJOIN)) {
        Get();
        words.append(LexString());
    } else {
        SynErr(sJOIN);
    }
    return words.join(u' ');
}

std::unique_ptr<TJoinConstraint> TSQLiteGrammar::JoinConstraint()
{
    auto constraint = std::make_unique<TJoinConstraint>();
    if (Is(sON)) {
        Get();
        constraint->SetKind(LexString());
        constraint->SetExpr(Expr());
    } else if (Is(sUSING)) {
        Get();
        constraint->SetKind(LexString());
        Expect(sLParen);
        constraint->Columns() = NameList();
        Expect(sRParen);
    } else {
        SynErr(198);
    }
    return constraint;
}

// Returns an empty text when there is no alias, and tells through useAs whether AS was written.
// After AS any valid name is taken; without it the words in notAlias are left for the clause they
// open.
QString TSQLiteGrammar::SourceAlias(bool& useAs, std::initializer_list<int> notAlias)
{
    useAs = false;
    if (Is(sAS)) {
        Get();
        useAs = true;
        return ReadName();
    }
    if (NameNotIn(notAlias))
        return ReadName();
    return QString();
}

std::unique_ptr<TSingleSource> TSQLiteGrammar::TableOrSubquery()
{
    // Holds NOT and INDEXED, since INDEXED BY or NOT INDEXED may follow a table. The list for a
    // source in parentheses below has neither.
    static constexpr std::initializer_list<int> NotSourceAlias = {
        sNOT, sINDEXED, sLIMIT, sOFFSET, sJOIN, sLEFT, sRIGHT, sFULL, sCROSS, sINNER, sNATURAL,
        sOUTER, sWHERE, sGROUP, sORDER, sON, sUNION, sUSING, sEXCEPT, sINTERSECT, sWINDOW};
    if (Is(sLParen)) {
        const TDepth depth(p);
        if (!depth.Ok())
            return nullptr;
        Get();
        std::unique_ptr<TSingleSourceSelect> select;
        // Behind the parenthesis stands another parenthesis, a subquery or a table name. The first
        // and last are read as a join, which may consist of one source; only the middle one sets a
        // select statement.
        if (In({sLParen, sWITH, sVALUES, sSELECT})) {
            select = std::make_unique<TSingleSourceSelect>();
            if (Is(sLParen))
                select->SetJoinSource(JoinClause());
            else
                select->SetSelectStmt(SelectOrWith());
            Expect(sRParen);
        } else if (NameNotIn({sJOIN, sLEFT, sRIGHT, sCROSS, sINNER, sNATURAL, sFULL, sOUTER})) {
            select = std::make_unique<TSingleSourceSelect>();
            select->SetJoinSource(JoinClause());
            Expect(sRParen);
        } else {
            SynErr(sIdent);
            return nullptr;
        }
        bool useAs = false;
        // SourceAlias fills useAs, so the flag is handed on only after the alias has been read.
        select->SetSelectAlias(SourceAlias(useAs, {sLIMIT, sOFFSET, sJOIN, sLEFT, sRIGHT, sFULL,
                                                   sCROSS, sINNER, sNATURAL, sOUTER, sWHERE, sGROUP,
                                                   sORDER, sON, sUNION, sUSING, sEXCEPT, sINTERSECT,
                                                   sWINDOW}));
        select->SetUseAs(useAs);
        return select;
    }
    if (!LaIsName()) {
        SynErr(sIdent);
        return nullptr;
    }
    // Three symbols ahead separate name( and schema.name( from a plain table. The schema form also
    // checks that the symbol behind the point can be a name.
    const std::vector<TPeek> next = Peek(3);
    const bool function = next[0].Sym == sLParen;
    const bool schemaFunction = next[0].Sym == sDot && IsNameSym(next[1].Sym, next[1].Name)
        && next[2].Sym == sLParen;
    if (function || schemaFunction) {
        auto source = std::make_unique<TSingleSourceFunction>();
        if (schemaFunction) {
            source->SetDatabaseName(ReadName());
            Expect(sDot);
        }
        // The schema and its point are consumed by now, so the rest reads as an ordinary function
        // call in an expression.
        source->SetExpr(Expr());
        bool useAs = false;
        source->SetFunctionAlias(SourceAlias(useAs, NotSourceAlias));
        source->SetUseAs(useAs);
        return source;
    }
    auto table = std::make_unique<TSingleSourceTable>();
    QString schema, name;
    QualifiedName(schema, name);
    table->SetDatabaseName(schema);
    table->SetTableName(name);
    bool useAs = false;
    table->SetTableAlias(SourceAlias(useAs, NotSourceAlias));
    table->SetUseAs(useAs);
    if (Is(sINDEXED)) {
        Get();
        Expect(sBY);
        table->SetIndexedBy(ReadName());
    } else if (Is(sNOT)) {
        Get();
        Expect(sINDEXED);
        table->SetNotIndexed(true);
    }
    return table;
}

std::unique_ptr<TWithStmt> TSQLiteGrammar::WithStmt()
{
    Expect(sWITH);
    auto with = std::make_unique<TWithStmt>();
    // Counted separately from the select inside, as a WITH may directly contain another one. A
    // refused level returns the object without tables and without a main statement.
    const TDepth depth(p);
    if (!depth.Ok())
        return with;
    if (Optional(sRECURSIVE))
        with->SetRecursive(true);
    for (;;) {
        auto name = std::make_unique<TCteTableName>();
        name->SetTableName(ReadName());
        if (Is(sLParen)) {
            Get();
            name->Columns() = NameList();
            Expect(sRParen);
        }
        // The list owns the entry at once and the pointer is used to fill it.
        TCte* cte = with->Ctes().Add(std::make_unique<TCte>());
        cte->SetCteTableName(std::move(name));
        Expect(sAS);
        if (Optional(sMATERIALIZED))
            cte->SetMaterialized(true);
        // NOT can only belong to NOT MATERIALIZED here, so it is consumed without looking further
        // ahead.
        if (Is(sNOT)) {
            Get();
            Expect(sMATERIALIZED);
            cte->SetNotMaterialized(true);
        }
        Expect(sLParen);
        cte->SetSelectStmt(SelectOrWith());
        Expect(sRParen);
        if (!Is(sComma))
            break;
        Get();
    }
    switch (la()) {
    case sDELETE: with->SetMainStmt(DeleteStmt()); break;
    case sUPDATE: with->SetMainStmt(UpdateStmt()); break;
    case sREPLACE:
    case sINSERT: with->SetMainStmt(InsertStmt()); break;
    case sVALUES:
    case sSELECT: with->SetMainStmt(SelectStmt()); break;
    case sWITH: with->SetMainStmt(WithStmt()); break;
    default: SynErr(221); break;
    }
    return with;
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

QString TSQLiteGrammar::ConflictWord()
{
    // After OR in INSERT OR ... and UPDATE OR ...: empty when none follows.
    if (In({sROLLBACK, sABORT, sREPLACE, sFAIL, sIGNORE})) {
        Get();
        return LexString();
    }
    return QString();
}

std::unique_ptr<TInsertStmt> TSQLiteGrammar::InsertStmt()
{
    auto stmt = std::make_unique<TInsertStmt>();
    if (Is(sREPLACE)) {
        Get();
        stmt->SetInsertKind(LexString());
    } else if (Is(sINSERT)) {
        Get();
        QString kind = LexString();
        // The kind collects the written words with single blanks, for example "INSERT OR REPLACE".
        // If no known word follows OR, the error is reported and the kind stays "INSERT OR".
        if (Is(sOR)) {
            Get();
            kind += u' ' + LexString();
            const QString word = ConflictWord();
            if (word.isEmpty())
                SynErr(223);
            else
                kind += u' ' + word;
        }
        stmt->SetInsertKind(kind);
    } else {
        SynErr(224);
    }
    Expect(sINTO);
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetTableName(name);
    if (Is(sAS)) {
        Get();
        stmt->SetAlias(ReadName());
    }
    if (Is(sDEFAULT)) {
        Get();
        Expect(sVALUES);
        stmt->SetDefaultValues(true);
    } else {
        if (Is(sLParen)) {
            Get();
            stmt->Columns() = NameList();
            Expect(sRParen);
        }
        // A VALUES list goes the same way as a query, because SelectCore reads both.
        stmt->SetSelectStmt(SelectOrWith());
    }
    // Several ON CONFLICT clauses may follow each other; they are kept in written order.
    while (Is(sON))
        stmt->UpsertClauses().Add(UpsertClause());
    if (Is(sRETURNING))
        stmt->SetReturningClause(ReturningClause());
    return stmt;
}

std::unique_ptr<TUpsertClause> TSQLiteGrammar::UpsertClause()
{
    Expect(sON);
    Expect(sCONFLICT);
    auto clause = std::make_unique<TUpsertClause>();
    if (Is(sLParen)) {
        Get();
        // The list object exists only if the clause names columns, so a null list means a bare ON
        // CONFLICT. The WHERE for the conflict columns is likewise looked for only after such a
        // list.
        clause->SetIndexedColumns(std::make_unique<TIndexColumnList>());
        clause->IndexedColumns()->Add(IndexColumn());
        while (Is(sComma)) {
            Get();
            clause->IndexedColumns()->Add(IndexColumn());
        }
        Expect(sRParen);
        if (Is(sWHERE)) {
            Get();
            clause->SetConflictWhereExpr(Expr());
        }
    }
    Expect(sDO);
    if (Is(sNOTHING)) {
        Get();
        clause->SetNothing(true);
    } else if (Is(sUPDATE)) {
        Get();
        clause->SetNothing(false);
        Expect(sSET);
        clause->SetUpdateList(std::make_unique<TUpdateItemList>());
        clause->UpdateList()->Add(UpdateItem());
        while (Is(sComma)) {
            Get();
            clause->UpdateList()->Add(UpdateItem());
        }
        if (Is(sWHERE)) {
            Get();
            clause->SetUpdateWhereExpr(Expr());
        }
    } else {
        SynErr(207);
    }
    return clause;
}

// One assignment. The flag records the parentheses and not the number of names, so (a) = 1 sets it
// and a = 1 does not. In both forms a single expression is stored as the value.
std::unique_ptr<TUpdateItem> TSQLiteGrammar::UpdateItem()
{
    auto item = std::make_unique<TUpdateItem>();
    if (Is(sLParen)) {
        Get();
        item->SetUseColumnList(true);
        item->Columns() = NameList();
        Expect(sRParen);
    } else {
        item->SetUseColumnList(false);
        item->Columns().append(ReadName());
    }
    Expect(sEq);
    item->Values().Add(Expr());
    return item;
}

std::unique_ptr<TQualifiedTableName> TSQLiteGrammar::QualifiedTableName()
{
    auto name = std::make_unique<TQualifiedTableName>();
    QString schema, table;
    QualifiedName(schema, table);
    name->SetDatabaseName(schema);
    name->SetTableName(table);
    if (Is(sAS)) {
        Get();
        name->SetAlias(ReadName());
    }
    if (Is(sINDEXED)) {
        Get();
        Expect(sBY);
        name->SetIndexedBy(ReadName());
    }
    if (Is(sNOT)) {
        Get();
        Expect(sINDEXED);
        name->SetNotIndexed(true);
    }
    return name;
}

std::unique_ptr<TReturningClause> TSQLiteGrammar::ReturningClause()
{
    Expect(sRETURNING);
    auto clause = std::make_unique<TReturningClause>();
    for (;;) {
        auto term = std::make_unique<TReturningTerm>();
        if (Is(sStar)) {
            Get();
            term->SetAll(true);
        } else {
            term->SetExpr(Expr());
            if (Is(sAS)) {
                Get();
                term->SetUseAs(true);
                term->SetColumnAlias(ReadName());
            } else if (NameNotIn({sORDER, sLIMIT, sOFFSET})) {
                term->SetColumnAlias(ReadName());
            }
        }
        clause->ReturningTerms().Add(std::move(term));
        if (!Is(sComma))
            break;
        Get();
    }
    return clause;
}

// Relies on the two statement classes having setters of the same names. Each clause is optional,
// but the order is fixed: a WHERE after RETURNING is not picked up.
template <class TStmt>
void TSQLiteGrammar::WhereToLimit(TStmt& stmt)
{
    if (Is(sWHERE)) {
        Get();
        stmt.SetWhereExpression(Expr());
    }
    if (Is(sRETURNING))
        stmt.SetReturningClause(ReturningClause());
    if (Is(sORDER)) {
        Get();
        Expect(sBY);
        OrderingTerms(stmt.OrderingTerms());
    }
    if (Is(sLIMIT)) {
        QString limit, offset;
        std::unique_ptr<TExpr> limitExpr, offsetExpr;
        LimitClause(limit, limitExpr, offset, offsetExpr);
        stmt.SetLimit(limit);
        stmt.SetLimitExpr(std::move(limitExpr));
        stmt.SetOffset(offset);
        stmt.SetOffsetExpr(std::move(offsetExpr));
    }
}

std::unique_ptr<TUpdateStmt> TSQLiteGrammar::UpdateStmt()
{
    Expect(sUPDATE);
    auto stmt = std::make_unique<TUpdateStmt>();
    // The text of the UPDATE consumed above; it must be taken before the next Get replaces it.
    QString kind = LexString();
    if (Is(sOR)) {
        Get();
        kind += u' ' + LexString();
        const QString word = ConflictWord();
        if (word.isEmpty())
            SynErr(222);
        else
            kind += u' ' + word;
    }
    stmt->SetUpdateKind(kind);
    stmt->SetQualifiedTableName(QualifiedTableName());
    Expect(sSET);
    stmt->UpdateList().Add(UpdateItem());
    while (Is(sComma)) {
        Get();
        stmt->UpdateList().Add(UpdateItem());
    }
    if (Is(sFROM)) {
        Get();
        stmt->SetJoinSource(JoinClause());
    }
    WhereToLimit(*stmt);
    return stmt;
}

std::unique_ptr<TDeleteStmt> TSQLiteGrammar::DeleteStmt()
{
    Expect(sDELETE);
    Expect(sFROM);
    auto stmt = std::make_unique<TDeleteStmt>();
    stmt->SetQualifiedTableName(QualifiedTableName());
    WhereToLimit(*stmt);
    return stmt;
}

// ---------------------------------------------------------------------------
// CREATE and table definitions

std::unique_ptr<TSQLStmt> TSQLiteGrammar::CreateStmt()
{
    Expect(sCREATE);
    // The word is only looked at, since CreateIndexStmt consumes an optional UNIQUE and the INDEX
    // itself. The other productions called from here also expect their own first word.
    if (In({sUNIQUE, sINDEX}))
        return CreateIndexStmt();
    if (Is(sVIRTUAL))
        return CreateVirtualTableStmt();
    if (In({sTABLE, sTEMP, sTEMPORARY, sTRIGGER, sVIEW})) {
        // Two flags keep the spelling apart; at most one of them is true. They are set on the
        // statement after it has been read, because the production itself does not know of the
        // word before it.
        bool temp = false;
        bool temporary = false;
        if (Is(sTEMP)) {
            Get();
            temp = true;
        } else if (Is(sTEMPORARY)) {
            Get();
            temporary = true;
        }
        if (Is(sTABLE)) {
            std::unique_ptr<TCreateTableStmt> stmt = CreateTableStmt();
            stmt->SetTemp(temp);
            stmt->SetTemporary(temporary);
            return stmt;
        }
        if (Is(sTRIGGER)) {
            std::unique_ptr<TCreateTriggerStmt> stmt = CreateTriggerStmt();
            stmt->SetTemp(temp);
            stmt->SetTemporary(temporary);
            return stmt;
        }
        if (Is(sVIEW)) {
            std::unique_ptr<TCreateViewStmt> stmt = CreateViewStmt();
            stmt->SetTemp(temp);
            stmt->SetTemporary(temporary);
            return stmt;
        }
        SynErr(227);
        return nullptr;
    }
    SynErr(228);
    return nullptr;
}

// Without IF nothing is consumed and the answer is false. Once IF is there the answer is true,
// even when NOT or EXISTS is missing and has been reported.
bool TSQLiteGrammar::IfNotExists()
{
    if (!Is(sIF))
        return false;
    Get();
    Expect(sNOT);
    Expect(sEXISTS);
    return true;
}

bool TSQLiteGrammar::IfExists()
{
    if (!Is(sIF))
        return false;
    Get();
    Expect(sEXISTS);
    return true;
}

std::unique_ptr<TCreateTableStmt> TSQLiteGrammar::CreateTableStmt()
{
    Expect(sTABLE);
    auto stmt = std::make_unique<TCreateTableStmt>();
    stmt->SetIfNotExists(IfNotExists());
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetTableName(name);
    static constexpr std::initializer_list<int> TableConstraintStart = {sCONSTRAINT, sPRIMARY,
                                                                        sUNIQUE, sCHECK, sFOREIGN};
    if (Is(sLParen)) {
        Get();
        stmt->ColumnDefs().Add(ColumnDef());
        while (Is(sComma)) {
            Get();
            // After a comma the next entry is a constraint or a column, decided by its first word.
            // Constraints may also follow one another without a comma, hence the inner loop; each
            // pass consumes at least the word it was entered for.
            if (In(TableConstraintStart)) {
                do
                    TableConstraint(*stmt);
                while (In(TableConstraintStart));
            } else {
                stmt->ColumnDefs().Add(ColumnDef());
            }
        }
        Expect(sRParen);
        if (In({sSTRICT, sWITHOUT})) {
            for (;;) {
                // Options are separated by commas and may come in any order. An unknown one is
                // reported without being consumed, and the loop ends unless a comma follows.
                if (Is(sSTRICT)) {
                    Get();
                    stmt->SetStrict(true);
                } else if (Is(sWITHOUT)) {
                    Get();
                    Expect(sROWID);
                    stmt->SetWithoutRowid(true);
                } else {
                    SynErr(211);
                }
                if (!Is(sComma))
                    break;
                Get();
            }
        }
    } else if (Is(sAS)) {
        Get();
        stmt->SetAsSelectStmt(SelectOrWith());
    } else {
        SynErr(212);
    }
    return stmt;
}

std::unique_ptr<TColumnDef> TSQLiteGrammar::ColumnDef()
{
    auto column = std::make_unique<TColumnDef>();
    column->SetColumnName(ReadName());
    // The type is optional: a column may go straight on to its constraints, whose first words are
    // listed here along with TRUE and FALSE.
    if (NameNotIn({sCONSTRAINT, sREFERENCES, sUNIQUE, sNOT, sNULL, sPRIMARY, sCHECK, sDEFAULT,
                   sCOLLATE, sTRUE, sFALSE, sGENERATED, sAS}))
        TypeName(*column);
    while (InSet(5))
        ColumnConstraint(*column);
    return column;
}

void TSQLiteGrammar::TypeName(TColumnDef& column)
{
    TTypeName& type = column.TypeName();
    type.Names().append(ReadName());
    while (NameNotIn({sCONSTRAINT, sREFERENCES, sUNIQUE, sNOT, sNULL, sPRIMARY, sCHECK, sDEFAULT,
                      sCOLLATE, sTRUE, sFALSE, sGENERATED, sAS}))
        type.Names().append(ReadName());
    if (Is(sLParen)) {
        Get();
        // The first number is stored both as size and as precision, the second as scale.
        // VARCHAR(20) has size and precision 20; DECIMAL(10, 2) has size and precision 10 and
        // scale 2.
        const QString size = SignedNumber();
        type.SetSize(size);
        type.SetPrecision(size);
        if (Is(sComma)) {
            Get();
            type.SetScale(SignedNumber());
        }
        Expect(sRParen);
    }
}

QString TSQLiteGrammar::ConstraintName()
{
    if (!Is(sCONSTRAINT))
        return QString();
    Get();
    return ReadName();
}

// Reads one constraint with its optional name. Single-valued ones go into fields of the column,
// while checks and foreign keys are added to lists and may occur more than once.
void TSQLiteGrammar::ColumnConstraint(TColumnDef& column)
{
    const QString name = ConstraintName();
    switch (la()) {
    case sCHECK: {
        Get();
        auto check = std::make_unique<TCheckConstraint>(name);
        Expect(sLParen);
        check->SetExpr(Expr());
        column.CheckConstraints().Add(std::move(check));
        Expect(sRParen);
        return;
    }
    case sGENERATED:
    case sAS:
        if (Is(sGENERATED)) {
            Get();
            Expect(sALWAYS);
        }
        Expect(sAS);
        Expect(sLParen);
        column.SetGeneratedConstraintName(name);
        // Only the text is kept, without the parentheses around it.
        column.SetGeneratedExpr(Expr()->Text());
        Expect(sRParen);
        if (In({sSTORED, sVIRTUAL})) {
            Get();
            column.SetGeneratedStorage(LexString());
        }
        return;
    case sPRIMARY:
        Get();
        Expect(sKEY);
        column.SetPrimaryKey(true);
        column.SetPrimaryKeyConstraintName(name);
        if (In({sASC, sDESC})) {
            Get();
            column.SetPrimaryKeyOrderDir(LexString());
        }
        if (Is(sON))
            column.SetPrimaryKeyConflictClause(ConflictClause());
        if (Optional(sAUTOINCREMENT))
            column.SetPrimaryKeyAutoincrement(true);
        return;
    case sNOT:
    case sNULL:
        if (Is(sNOT)) {
            Get();
            column.SetNotNull(true);
            column.SetNotNullConstraintName(name);
        }
        Expect(sNULL);
        // After NOT NULL the flag set just above makes this false. A plain NULL gives true, unless
        // an earlier constraint of the same column already said NOT NULL.
        column.SetNull(!column.NotNull());
        if (Is(sON))
            column.SetNotNullConflictClause(ConflictClause());
        return;
    case sUNIQUE:
        Get();
        column.SetUnique(true);
        column.SetUniqueConstraintName(name);
        if (Is(sON))
            column.SetUniqueConflictClause(ConflictClause());
        return;
    case sDEFAULT:
        Get();
        column.SetDefaultConstraintName(name);
        switch (la()) {
        case sIdent:
            Get();
            column.SetDefaultValue(LexString());
            return;
        case sInteger: case sFloat: case sPlus: case sMinus:
            column.SetDefaultValue(SignedNumber());
            return;
        case sString: case sBlob: case sNULL: case sCURRENT_TIME: case sCURRENT_DATE:
        case sCURRENT_TIMESTAMP:
            column.SetDefaultValue(LiteralValue()->Text());
            return;
        case sLParen: {
            Get();
            p.FAcceptCollation = false;
            const QString text = Expr()->Text();
            // Expr has read only what is inside, so the parentheses are put back to show that the
            // default is an expression: (1 + 2) stays distinct from a literal.
            column.SetDefaultValue(u"("_s + text + u")"_s);
            p.FAcceptCollation = true;
            Expect(sRParen);
            return;
        }
        case sTRUE:
        case sFALSE:
        {
            const bool value = Is(sTRUE);
            Get();
            // Stored as a boolean value, where the other branches store text.
            column.SetDefaultValue(QVariant(value));
            return;
        }
        default:
            SynErr(216);
            return;
        }
    case sCOLLATE:
        Get();
        column.SetCollateConstraintName(name);
        column.SetCollateValue(ReadName());
        return;
    case sREFERENCES: {
        auto fk = std::make_unique<TForeignKeyColumnConstraint>(name);
        fk->SetForeignKeyClause(ForeignKeyClause());
        column.ForeignKeys().Add(std::move(fk));
        return;
    }
    default:
        SynErr(217);
    }
}

void TSQLiteGrammar::TableConstraint(TCreateTableStmt& table)
{
    const QString name = ConstraintName();
    switch (la()) {
    case sPRIMARY:
        Get();
        Expect(sKEY);
        table.SetPrimaryKeyConstraintName(name);
        Expect(sLParen);
        table.PrimaryKeyColumns().Add(IndexColumn());
        while (Is(sComma)) {
            Get();
            table.PrimaryKeyColumns().Add(IndexColumn());
        }
        // AUTOINCREMENT stands inside the parentheses, behind the last column, while the conflict
        // clause comes after them.
        if (Optional(sAUTOINCREMENT))
            table.SetPrimaryKeyAutoincrement(true);
        Expect(sRParen);
        if (Is(sON))
            table.SetPrimaryKeyConflictClause(ConflictClause());
        return;
    case sUNIQUE: {
        Get();
        auto unique = std::make_unique<TUniqueTableConstraint>(name);
        Expect(sLParen);
        unique->Columns().Add(IndexColumn());
        while (Is(sComma)) {
            Get();
            unique->Columns().Add(IndexColumn());
        }
        Expect(sRParen);
        if (Is(sON))
            unique->SetConflictClause(ConflictClause());
        table.UniqueConstraints().Add(std::move(unique));
        return;
    }
    case sCHECK: {
        Get();
        auto check = std::make_unique<TCheckConstraint>(name);
        Expect(sLParen);
        check->SetExpr(Expr());
        Expect(sRParen);
        if (Is(sON))
            check->SetConflictClause(ConflictClause());
        table.CheckConstraints().Add(std::move(check));
        return;
    }
    case sFOREIGN: {
        Get();
        Expect(sKEY);
        auto fk = std::make_unique<TForeignKeyTableConstraint>(name);
        Expect(sLParen);
        fk->Columns() = NameList();
        Expect(sRParen);
        fk->SetForeignKeyClause(ForeignKeyClause());
        table.ForeignKeys().Add(std::move(fk));
        return;
    }
    default:
        SynErr(209);
    }
}

// Returns the bare word as written, without ON CONFLICT. Unlike ConflictWord it reports a missing
// word itself, with code 218.
QString TSQLiteGrammar::ConflictClause()
{
    Expect(sON);
    Expect(sCONFLICT);
    if (In({sROLLBACK, sABORT, sFAIL, sIGNORE, sREPLACE})) {
        Get();
        return LexString();
    }
    SynErr(218);
    return QString();
}

TSQLiteGrammar::TIndexedColumn TSQLiteGrammar::IndexedColumn()
{
    TIndexedColumn result;
    bool byName = false;
    if (LaIsName()) {
        // A name counts as a plain column only if the entry ends behind it or goes on with one of
        // these words. In "a + 1" or "lower(a)" another symbol follows, and the whole is read as
        // an expression.
        const int next = Peek(1)[0].Sym;
        byName = next == sCOLLATE || next == sASC || next == sDESC || next == sAUTOINCREMENT
            || next == sRParen || next == sComma;
    }
    if (byName)
        result.ColumnName = ReadName();
    else
        result.Expr = Expr();
    if (Is(sCOLLATE)) {
        Get();
        result.Collation = ReadName();
    }
    if (In({sASC, sDESC})) {
        Get();
        result.OrderDir = LexString();
    }
    return result;
}

std::unique_ptr<TIndexColumn> TSQLiteGrammar::IndexColumn()
{
    TIndexedColumn c = IndexedColumn();
    return std::make_unique<TIndexColumn>(std::move(c.Expr), c.ColumnName, c.Collation, c.OrderDir);
}

std::unique_ptr<TForeignKeyClause> TSQLiteGrammar::ForeignKeyClause()
{
    auto clause = std::make_unique<TForeignKeyClause>();
    Expect(sREFERENCES);
    clause->SetParentTable(ReadName());
    if (Is(sLParen)) {
        Get();
        clause->ParentColumns() = NameList();
        Expect(sRParen);
    }
    TForeignKeyRule rule;
    while (In({sON, sMATCH})) {
        ForeignKeyRule(rule);
        clause->ProcessRule(rule);
    }
    clause->SetDeferrable(QString());
    clause->SetInitially(QString());
    // A NOT here may also begin the column's next constraint, as in REFERENCES t NOT NULL. It is
    // taken only if DEFERRABLE follows, otherwise it is left for ColumnConstraint.
    if (Is(sDEFERRABLE) || (Is(sNOT) && NextIs(sDEFERRABLE)))
        DeferrableClause(*clause);
    return clause;
}

// Reads one ON DELETE, ON UPDATE or MATCH. Actions are stored as fixed upper-case texts, however
// they were written. After MATCH the event stays fkwUnknown.
void TSQLiteGrammar::ForeignKeyRule(TForeignKeyRule& rule)
{
    rule.When = fkwUnknown;
    rule.Action.clear();
    if (Is(sON)) {
        Get();
        if (Is(sDELETE)) {
            Get();
            rule.When = fkwOnDelete;
        } else if (Is(sUPDATE)) {
            Get();
            rule.When = fkwOnUpdate;
        } else {
            SynErr(203);
        }
        switch (la()) {
        case sSET:
            Get();
            if (Is(sNULL)) {
                Get();
                rule.Action = u"SET NULL"_s;
            } else if (Is(sDEFAULT)) {
                Get();
                rule.Action = u"SET DEFAULT"_s;
            } else {
                SynErr(204);
            }
            break;
        case sCASCADE:
            Get();
            rule.Action = u"CASCADE"_s;
            break;
        case sRESTRICT:
            Get();
            rule.Action = u"RESTRICT"_s;
            break;
        case sNO:
            Get();
            Expect(sACTION);
            rule.Action = u"NO ACTION"_s;
            break;
        default:
            SynErr(205);
        }
    } else if (Is(sMATCH)) {
        Get();
        rule.MatchIdentifier = ReadName();
    } else {
        SynErr(206);
    }
}

// Stores fixed upper-case texts, too. An INITIALLY is looked for after both forms; without it the
// value stays empty, as the caller has set it.
void TSQLiteGrammar::DeferrableClause(TForeignKeyClause& clause)
{
    if (Is(sNOT)) {
        Get();
        Expect(sDEFERRABLE);
        clause.SetDeferrable(u"NOT DEFERRABLE"_s);
    } else if (Is(sDEFERRABLE)) {
        Get();
        clause.SetDeferrable(u"DEFERRABLE"_s);
    } else {
        SynErr(201);
    }
    if (Is(sINITIALLY)) {
        Get();
        if (Is(sDEFERRED)) {
            Get();
            clause.SetInitially(u"DEFERRED"_s);
        } else if (Is(sIMMEDIATE)) {
            Get();
            clause.SetInitially(u"IMMEDIATE"_s);
        } else {
            SynErr(202);
        }
    }
}

// ---------------------------------------------------------------------------
// Indexes, views, triggers, virtual tables, ALTER TABLE and DROP

std::unique_ptr<TCreateIndexStmt> TSQLiteGrammar::CreateIndexStmt()
{
    auto stmt = std::make_unique<TCreateIndexStmt>();
    if (Optional(sUNIQUE))
        stmt->SetUnique(true);
    Expect(sINDEX);
    stmt->SetIfNotExists(IfNotExists());
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetIndexName(name);
    Expect(sON);
    // Just one name: the schema is written in front of the index and not in front of the table.
    stmt->SetTableName(ReadName());
    Expect(sLParen);
    stmt->Columns().Add(IndexColumn());
    while (Is(sComma)) {
        Get();
        stmt->Columns().Add(IndexColumn());
    }
    Expect(sRParen);
    if (Is(sWHERE)) {
        Get();
        stmt->SetWhere(Expr());
    }
    return stmt;
}

std::unique_ptr<TCreateViewStmt> TSQLiteGrammar::CreateViewStmt()
{
    auto stmt = std::make_unique<TCreateViewStmt>();
    Expect(sVIEW);
    stmt->SetIfNotExists(IfNotExists());
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetViewName(name);
    if (Is(sLParen)) {
        Get();
        stmt->SetColumns(NameList());
        Expect(sRParen);
    }
    Expect(sAS);
    stmt->SetSelectStmt(SelectOrWith());
    return stmt;
}

std::unique_ptr<TCreateTriggerStmt> TSQLiteGrammar::CreateTriggerStmt()
{
    Expect(sTRIGGER);
    auto stmt = std::make_unique<TCreateTriggerStmt>();
    // Stays empty if none of BEFORE, AFTER and INSTEAD OF is written, so a reader can tell a
    // missing word from a chosen one.
    stmt->SetWhenClause(QString());
    stmt->SetIfNotExists(IfNotExists());
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetTriggerName(name);
    if (In({sBEFORE, sAFTER})) {
        Get();
        stmt->SetWhenClause(LexString());
    } else if (Is(sINSTEAD)) {
        Get();
        QString clause = LexString();
        if (Is(sOF)) {
            Get();
            clause += u' ' + LexString();
        } else {
            SynErr(sOF);
        }
        stmt->SetWhenClause(clause);
    }
    if (In({sDELETE, sINSERT, sUPDATE})) {
        // Remembered before Get, as the lookahead is another symbol afterwards. A column list is
        // allowed only for UPDATE; the event text then becomes "UPDATE OF".
        const bool update = Is(sUPDATE);
        Get();
        QString event = LexString();
        if (update && Is(sOF)) {
            Get();
            event += u' ' + LexString();
            stmt->Columns() = NameList();
        }
        stmt->SetDatabaseEvent(event);
    }
    Expect(sON);
    // A temporary trigger may name the schema of its table here, which is
    // also where its own text puts it; keep it as the trigger's schema.
    QString tableSchema, table;
    QualifiedName(tableSchema, table);
    if (!tableSchema.isEmpty() && stmt->DatabaseName().isEmpty())
        stmt->SetDatabaseName(tableSchema);
    stmt->SetTableName(table);
    if (Is(sFOR)) {
        Get();
        QString action = LexString();
        if (Is(sEACH)) {
            Get();
            action += u' ' + LexString();
        } else {
            SynErr(sEACH);
        }
        if (In({sROW, sSTATEMENT})) {
            Get();
            action += u' ' + LexString();
        } else {
            SynErr(210);
        }
        stmt->SetTriggerAction(action);
    }
    if (Is(sWHEN)) {
        Get();
        stmt->SetWhenExpression(Expr());
    }
    Expect(sBEGIN);
    // Set 4 holds the words that may begin a statement in a trigger body, and the loop ends at the
    // first other symbol, normally END. Each statement needs its semicolon, the last one included.
    while (InSet(4)) {
        std::unique_ptr<TSQLStmt> body;
        switch (la()) {
        case sUPDATE: body = UpdateStmt(); break;
        case sREPLACE:
        case sINSERT: body = InsertStmt(); break;
        case sDELETE: body = DeleteStmt(); break;
        case sWITH: body = WithStmt(); break;
        // SELECT and VALUES are what is left of set 4.
        default: body = SelectStmt(); break;
        }
        stmt->Statements().Add(std::move(body));
        Expect(sSemicolon);
    }
    Expect(sEND);
    return stmt;
}

std::unique_ptr<TCreateVirtualTableStmt> TSQLiteGrammar::CreateVirtualTableStmt()
{
    auto stmt = std::make_unique<TCreateVirtualTableStmt>();
    Expect(sVIRTUAL);
    Expect(sTABLE);
    stmt->SetIfNotExists(IfNotExists());
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetTableName(name);
    Expect(sUSING);
    stmt->SetModuleName(ReadName());
    if (Is(sLParen)) {
        Get();
        ModuleArguments(stmt->Arguments());
        Expect(sRParen);
    }
    return stmt;
}

// Collects the text up to the closing parenthesis, which is left to the caller. "title, tokenize =
// 'porter'" gives two arguments, "title" and "tokenize = 'porter'". Empty parentheses give one
// empty argument.
void TSQLiteGrammar::ModuleArguments(QStringList& arguments)
{
    // The arguments as re-spaced symbol texts, commas inside parentheses kept.
    QString text;
    int depth = 0;
    for (;;) {
        if (Is(sRParen) && depth == 0) {
            arguments.append(text);
            return;
        }
        if (Is(sComma) && depth == 0) {
            arguments.append(text);
            text.clear();
            Get();
            continue;
        }
        // Without a closing parenthesis the argument begun last is dropped; the caller then
        // reports the missing ")".
        if (Is(sEOF))
            return;
        const int sym = la();
        Get();
        // One blank goes between symbols, except behind "(" and before ")". An argument written
        // decimal(10, 2) therefore becomes "decimal (10 , 2)".
        if (!text.isEmpty() && !text.endsWith(u'(') && sym != sRParen)
            text += u' ';
        text += LexString();
        if (sym == sLParen)
            ++depth;
        else if (sym == sRParen)
            --depth;
    }
}

std::unique_ptr<TAlterTableStmt> TSQLiteGrammar::AlterTableStmt()
{
    Expect(sALTER);
    Expect(sTABLE);
    auto stmt = std::make_unique<TAlterTableStmt>();
    stmt->SetUseColumn(false);
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetTableName(name);
    // The word COLUMN may be left out in each of the column forms; the flag records whether it was
    // there.
    auto optionalColumn = [&] {
        if (Optional(sCOLUMN))
            stmt->SetUseColumn(true);
    };
    switch (la()) {
    case sRENAME:
        Get();
        stmt->SetIsRename(true);
        // A TO directly behind RENAME renames the table. Otherwise a column name comes first and
        // the TO stands between the old name and the new.
        if (Is(sTO)) {
            Get();
            stmt->SetNewTableName(ReadName());
        } else {
            optionalColumn();
            stmt->SetOldColumnName(ReadName());
            Expect(sTO);
            stmt->SetNewColumnName(ReadName());
        }
        break;
    case sADD:
        Get();
        stmt->SetIsAddColumn(true);
        // ADD is first taken as adding a column and the flags are switched when a constraint
        // follows. Of the constraints only CHECK is read here, with or without a name.
        if (In({sCHECK, sCONSTRAINT})) {
            stmt->SetIsAddColumn(false);
            stmt->SetIsAddConstraint(true);
            const QString constraintName = ConstraintName();
            Expect(sCHECK);
            auto check = std::make_unique<TCheckConstraint>(constraintName);
            Expect(sLParen);
            check->SetExpr(Expr());
            Expect(sRParen);
            if (Is(sON))
                check->SetConflictClause(ConflictClause());
            stmt->SetAddCheckConstraint(std::move(check));
        } else {
            optionalColumn();
            stmt->SetColumnDef(ColumnDef());
        }
        break;
    case sDROP:
        Get();
        if (Is(sCONSTRAINT)) {
            Get();
            stmt->SetIsDropConstraint(true);
            stmt->SetConstraintName(ReadName());
        } else {
            stmt->SetIsDropColumn(true);
            optionalColumn();
            stmt->SetColumnName(ReadName());
        }
        break;
    case sALTER:
        Get();
        optionalColumn();
        stmt->SetColumnName(ReadName());
        if (Is(sSET)) {
            Get();
            Expect(sNOT);
            Expect(sNULL);
            stmt->SetIsSetNotNull(true);
            if (Is(sON))
                stmt->SetNotNullConflictClause(ConflictClause());
        } else {
            Expect(sDROP);
            Expect(sNOT);
            Expect(sNULL);
            stmt->SetIsDropNotNull(true);
        }
        break;
    default:
        SynErr(231);
    }
    return stmt;
}

std::unique_ptr<TSQLStmt> TSQLiteGrammar::DropStmt()
{
    Expect(sDROP);
    // The four DROP forms differ in keyword, class and the setter for the name, so these three are
    // passed in. The class is known inside, which is what lets the member pointer be called; the
    // result is then handed on as a plain statement.
    auto fill = [this](auto stmt, int keyword, auto setName) {
        Expect(keyword);
        stmt->SetIfExists(IfExists());
        QString schema, name;
        QualifiedName(schema, name);
        stmt->SetDatabaseName(schema);
        (stmt.get()->*setName)(name);
        return std::unique_ptr<TSQLStmt>(std::move(stmt));
    };
    switch (la()) {
    case sINDEX:
        return fill(std::make_unique<TDropIndexStmt>(), sINDEX, &TDropIndexStmt::SetIndexName);
    case sTABLE:
        return fill(std::make_unique<TDropTableStmt>(), sTABLE, &TDropTableStmt::SetTableName);
    case sTRIGGER:
        return fill(std::make_unique<TDropTriggerStmt>(), sTRIGGER, &TDropTriggerStmt::SetTriggerName);
    case sVIEW:
        return fill(std::make_unique<TDropViewStmt>(), sVIEW, &TDropViewStmt::SetViewName);
    default:
        SynErr(226);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// EXPLAIN, transactions and maintenance

std::unique_ptr<TExplainStmt> TSQLiteGrammar::ExplainStmt()
{
    auto stmt = std::make_unique<TExplainStmt>();
    Expect(sEXPLAIN);
    if (Is(sQUERY)) {
        Get();
        Expect(sPLAN);
        stmt->SetQueryPlan(true);
    }
    // False keeps EXPLAIN from nesting: a second one is reported with code 225 and the statement
    // stays null.
    stmt->SetStatement(SqlStmt(false));
    return stmt;
}

std::unique_ptr<TBeginStmt> TSQLiteGrammar::BeginStmt()
{
    Expect(sBEGIN);
    auto stmt = std::make_unique<TBeginStmt>();
    if (In({sDEFERRED, sIMMEDIATE, sEXCLUSIVE})) {
        Get();
        stmt->SetTransactionKind(LexString());
    }
    if (Optional(sTRANSACTION))
        stmt->SetFullForm(true);
    return stmt;
}

std::unique_ptr<TCommitStmt> TSQLiteGrammar::CommitStmt()
{
    auto stmt = std::make_unique<TCommitStmt>();
    if (Is(sCOMMIT)) {
        Get();
        stmt->SetSQLCommand(scCommit);
    } else if (Is(sEND)) {
        Get();
        stmt->SetSQLCommand(scEnd);
    } else {
        SynErr(229);
    }
    if (Optional(sTRANSACTION))
        stmt->SetFullForm(true);
    return stmt;
}

std::unique_ptr<TRollbackStmt> TSQLiteGrammar::RollbackStmt()
{
    Expect(sROLLBACK);
    auto stmt = std::make_unique<TRollbackStmt>();
    // The flags of the transaction statements record optional words that do not change the
    // meaning, here TRANSACTION and below SAVEPOINT.
    if (Optional(sTRANSACTION))
        stmt->SetFullForm(true);
    if (Is(sTO)) {
        Get();
        if (Optional(sSAVEPOINT))
            stmt->SetFullSavepoint(true);
        stmt->SetSavepointName(ReadName());
    }
    return stmt;
}

std::unique_ptr<TSavepointStmt> TSQLiteGrammar::SavepointStmt()
{
    Expect(sSAVEPOINT);
    auto stmt = std::make_unique<TSavepointStmt>();
    stmt->SetSavepointName(ReadName());
    return stmt;
}

std::unique_ptr<TReleaseStmt> TSQLiteGrammar::ReleaseStmt()
{
    Expect(sRELEASE);
    auto stmt = std::make_unique<TReleaseStmt>();
    if (Optional(sSAVEPOINT))
        stmt->SetFullForm(true);
    stmt->SetSavepointName(ReadName());
    return stmt;
}

std::unique_ptr<TAttachStmt> TSQLiteGrammar::AttachStmt()
{
    Expect(sATTACH);
    auto stmt = std::make_unique<TAttachStmt>();
    if (Optional(sDATABASE))
        stmt->SetFullForm(true);
    // The file name may be any expression, such as a literal or a parameter, and is stored as its
    // text.
    stmt->SetFileName(Expr()->Text());
    Expect(sAS);
    stmt->SetDatabaseName(ReadName());
    if (Is(sKEY)) {
        Get();
        if (In({sString, sBlob})) {
            Get();
            // Taken as written, so the text still has its quotes and, for a blob, the X in front.
            stmt->SetEncryptionKey(LexString());
        } else {
            SynErr(230);
        }
    }
    return stmt;
}

std::unique_ptr<TDetachStmt> TSQLiteGrammar::DetachStmt()
{
    Expect(sDETACH);
    auto stmt = std::make_unique<TDetachStmt>();
    if (Optional(sDATABASE))
        stmt->SetFullForm(true);
    stmt->SetDatabaseName(ReadName());
    return stmt;
}

std::unique_ptr<TAnalyzeStmt> TSQLiteGrammar::AnalyzeStmt()
{
    Expect(sANALYZE);
    auto stmt = std::make_unique<TAnalyzeStmt>();
    // A single name goes into the database field, whatever it denotes; only a second one behind a
    // point fills the table field. QualifiedName would do the opposite with a single name, which
    // is why it is not used here.
    if (LaIsName()) {
        stmt->SetDatabaseName(ReadName());
        if (Is(sDot)) {
            Get();
            stmt->SetTableName(ReadName());
        }
    }
    return stmt;
}

std::unique_ptr<TVacuumStmt> TSQLiteGrammar::VacuumStmt()
{
    Expect(sVACUUM);
    auto stmt = std::make_unique<TVacuumStmt>();
    // Without the exception for INTO, the word would be read as the schema in VACUUM INTO
    // 'copy.db'.
    if (NameNotIn({sINTO}))
        stmt->SetSchemaName(ReadName());
    if (Is(sINTO)) {
        Get();
        stmt->SetFileName(Expr()->Text());
    }
    return stmt;
}

std::unique_ptr<TReindexStmt> TSQLiteGrammar::ReindexStmt()
{
    Expect(sREINDEX);
    auto stmt = std::make_unique<TReindexStmt>();
    // EXPRESSIONS is not in the keyword list, so it arrives as an identifier and is recognised by
    // its text, in any letter case. In quotes it does not match, since the quotes are part of the
    // text, and is then read as an object name.
    if (Is(sIdent) && LookAheadName() == u"EXPRESSIONS"_s) {
        Get();
        stmt->SetExpressions(true);
    } else if (LaIsName()) {
        QString schema, name;
        QualifiedName(schema, name);
        stmt->SetDatabaseName(schema);
        stmt->SetObjectName(name);
    }
    return stmt;
}

std::unique_ptr<TPragmaStmt> TSQLiteGrammar::PragmaStmt()
{
    Expect(sPRAGMA);
    auto stmt = std::make_unique<TPragmaStmt>();
    QString schema, name;
    QualifiedName(schema, name);
    stmt->SetDatabaseName(schema);
    stmt->SetPragmaName(name);
    if (Is(sEq)) {
        Get();
        PragmaValue(*stmt);
    } else if (Is(sLParen)) {
        Get();
        stmt->SetUseParen(true);
        PragmaValue(*stmt);
        Expect(sRParen);
    }
    return stmt;
}

// Takes one symbol of whatever kind as the value, so words, strings and numbers all pass. A sign
// is scanned as a symbol of its own and is joined to the next one: -2000 arrives as "-" and "2000"
// and is stored as "-2000".
void TSQLiteGrammar::PragmaValue(TPragmaStmt& pragma)
{
    Get();
    QString value = LexString();
    if (value == u"-"_s || value == u"+"_s) {
        Get();
        value += LexString();
    }
    pragma.SetValue(value);
}
