#pragma once
// Light SQL scanning for the SQLite dialect, for the places where the full
// grammar would be too strict: a tokenizer that never fails, the splitter
// that cuts scripts into statements, and a rule-based classifier that names
// what each token is for code completion. Positions count 1-based UTF-16
// code units. A tokenizer or parser is used by one thread at a time; the
// splitter may be called from any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where c next stands in text from 'from' on, or -1, as text.indexOf(c,
// from) answers. The close of a literal or a quoted name is mostly a few
// characters on, nearer than the library's search repays its start: those
// are looked through here, farther ones by that search.
inline qsizetype FindNearChar(QStringView text, char16_t c, qsizetype from)
{
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    const qsizetype near = n - from > 24 ? from + 24 : n;
    for (qsizetype i = from; i < near; ++i)
        if (s[i] == c)
            return i;
    return near < n ? text.indexOf(QChar(c), near) : -1;
}

// The characters a scan stops at (a literal's, its terminating zero not
// among them). Find answers where the first of them from 'from' on stands,
// or text's size when none is: the scans of a statement pass over the
// characters they do nothing with by this, eight at a time where the
// processor compares so (SSE2), one at a time otherwise. A pass that looks
// for the same characters again and again keeps one, so the comparands are
// made once, not at every look.
template <std::size_t N>
class TCharStops
{
public:
    explicit TCharStops(const char16_t (&stops)[N])
    {
        for (std::size_t k = 0; k < kCount; ++k) {
            FStops[k] = stops[k];
#if defined(__SSE2__)
            FWanted[k] = _mm_set1_epi16(short(stops[k]));
#endif
        }
    }

    qsizetype Find(QStringView text, qsizetype from) const
    {
        const char16_t* s = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = from;
#if defined(__SSE2__)
        for (; i + 8 <= n; i += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i hits = _mm_setzero_si128();
            for (std::size_t k = 0; k < kCount; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi16(chars, FWanted[k]));
            if (const int mask = _mm_movemask_epi8(hits))
                return i + (__builtin_ctz(unsigned(mask)) >> 1);
        }
#endif
        for (; i < n; ++i)
            for (std::size_t k = 0; k < kCount; ++k)
                if (s[i] == FStops[k])
                    return i;
        return n;
    }

private:
    static constexpr std::size_t kCount = N - 1;
    char16_t FStops[kCount];
#if defined(__SSE2__)
    __m128i FWanted[kCount];
#endif
};

// TCharStops(stops).Find(text, from), for a single look.
template <std::size_t N>
qsizetype FindFirstOf(QStringView text, qsizetype from, const char16_t (&stops)[N])
{
    return TCharStops<N>(stops).Find(text, from);
}

// ---------------------------------------------------------------- tokens

enum TTokenType {
    ttUnknown,     // words: keywords, names, quoted names, operators, signs
    ttPredicate,   // a run of < = > |, or a single slash
    ttNumber,
    ttComma,
    ttDot,
    ttOpenParen,
    ttCloseParen,
    ttSemicolon,
    ttParam,       // a word that begins with $ : ? or @
    ttLiteral,     // a single-quoted string
};

class TToken
{
public:
    virtual ~TToken() = default;

    TTokenType FTokenType = ttUnknown;
    // Scanned as a quoted token: "name", `name`, [name] or 'text'.
    bool FIsIdent = false;
    // As written: quotes kept, doubled quotes not undone.
    QString FValue;
    int FStartPos = 0;
    // Normally FValue's length; a merged phrase spans from its first word's
    // start to its last word's end, comments between them included.
    int FSize = 0;
};

// Owns its tokens.
class TTokenList
{
public:
    int Count() const { return int(FItems.size()); }
    TToken* GetToken(int index) const { return FItems.at(std::size_t(index)).get(); }
    // Frees the token held at index.
    void SetToken(int index, std::unique_ptr<TToken> value);
    void Add(std::unique_ptr<TToken> token) { FItems.push_back(std::move(token)); }
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TToken>> FItems;
};

// Cuts a text into tokens on first read after the text changed. Tokens
// stay valid until the next change of Text; none is reused across texts.
class TTokenizer
{
public:
    TTokenizer();
    virtual ~TTokenizer();
    TTokenizer(const TTokenizer&) = delete;
    TTokenizer& operator=(const TTokenizer&) = delete;

    const QString& Text() const { return FText; }
    // An equal text (exact comparison) keeps the tokens.
    void SetText(const QString& value);

    // Reading brings the list up to date, hence not const.
    int TokenCount();
    TToken* Tokens(int index);
    void DeleteToken(int index);

protected:
    // Appends the tokens of Text to FTokens, each made by CreateToken.
    virtual void Tokenize();
    virtual std::unique_ptr<TToken> CreateToken();
    // Marks the tokens out of date; they stay in the list until the next read.
    virtual void Reset();

    void Update();

    QString FText;
    bool FInitialized = false;
    TTokenList FTokens;
};

// The tokens' values in one normal spacing, a line break after every run of
// more than 20 tokens; comments and the input's spacing are dropped. Used for
// a second parse attempt of a text the grammar rejected.
QString CompactSQL(const QString& text);

// ---------------------------------------------------------------- splitter

// Clears list and fills it with the statement texts of text, in order. A
// script that contains the words CREATE and TRIGGER (outside comments and
// quotes) keeps the BEGIN ... END body of a trigger whole; any other
// is cut at every semicolon outside quotes, brackets and comments. One plain
// pass watches for the two words; from the last semicolon in front of the
// point where both have shown, the trigger-aware method takes over, so
// statements before it keep what stands in front of them and later ones
// start at their first token. Results of the last 64 scripts up to
// kSplitCacheMaxText characters are kept, so a script run, counted and shown
// again is split once; a larger text is split each time.
void SplitSQLStatements(const QString& text, QStringList& list);

// The same statements as SplitSQLStatements, handed to visit one at a time
// as views into text, without a list of them all and without the cache, so a
// script of any size is walked in memory that does not grow with it. visit
// answers false to stop.
void ForEachSQLStatement(QStringView text, const std::function<bool(QStringView)>& visit);

// Whether a segment holds anything to run: a token other than a semicolon,
// not only blanks and comments.
bool HoldsStatement(QStringView text);

// The size of the first segment ForEachSQLStatement hands out for text when
// what follows it is only blanks (so it is the one statement there), or -1
// when that is not certain without the splitter: a second statement, the
// word TRIGGER, a quote or block comment left open. A statement handed on
// from a script's split is then run without a second split, at the cost of
// one light pass.
qsizetype LoneStatementSize(QStringView text);

// Where the splitting of a script that arrives in pieces stands: the words
// CREATE and TRIGGER met in the segments handed out so far, whether the
// trigger-aware method has taken over, and, after the scan of a piece that
// more of the script follows, where the part begins that the rest may still
// change (the unfinished statement).
struct TSplitState
{
    bool SawCreate = false;
    bool SawTrigger = false;
    bool TriggerMode = false;
    qsizetype Tail = 0;
};

// The statements of a script that arrives in pieces (a file decoded a block
// at a time), handed out one by one: the same statements ForEachSQLStatement
// gives for the whole text, while only the text from the unfinished
// statement on is held. Read appends the script's next piece to its argument
// and answers false at the end. A statement longer than a piece is read
// further in growing steps, so the cost stays linear in the script's size.
class TSQLStatementReader
{
public:
    using TReadPiece = std::function<bool(QString&)>;

    explicit TSQLStatementReader(TReadPiece Read);

    // The next statement, as ForEachSQLStatement would hand it, valid until
    // the next call; false after the last one.
    bool Next(QStringView& Statement);

private:
    void Scan(bool final);

    TReadPiece FRead;
    QString FText;              // the script from FOffset on
    qsizetype FOffset = 0;      // position of FText's start in the script
    std::vector<std::pair<qsizetype, qsizetype>> FReady;   // start and size in FText
    std::size_t FReadyIndex = 0;
    TSplitState FState;
    bool FEnded = false;
};

// Every segment keeps what stands between the previous semicolon and its own;
// text after the last semicolon is a segment of its own.
void SplitPlainStatements(const QString& text, QStringList& list);
// The first segment keeps what stands in front of it; later segments start at
// their first token; text after the last token is a segment of its own.
void SplitTriggerStatements(const QString& text, QStringList& list);

// The cache of split scripts: entries in order of addition, the oldest
// dropped beyond 64 or once the texts held pass kSplitCacheMaxTotal
// characters; texts compare exactly. FindSplitCacheEntry appends an empty
// list for a text not yet cached, and answers nullptr for a text too long to
// be cached. The list returned belongs to the cache, so the caller holds
// SplitCacheLock while it uses it.
constexpr int kSplitCacheCapacity = 64;
constexpr qsizetype kSplitCacheMaxText = qsizetype(1) << 20;
constexpr qsizetype kSplitCacheMaxTotal = qsizetype(8) << 20;
std::mutex& SplitCacheLock();
QStringList* FindSplitCacheEntry(const QString& text);

// ---------------------------------------------------------------- classifier

// The classifier's names live in their own namespace: the statement model
// has a token-kind enumeration of the same name (TSQLToken) whose members
// (stUnknown, stOperator, stComma, ...) would clash with these.
namespace TinyParser {

enum TSQLTokenType {
    stUnknown, stAbort, stAction, stAdd, stAddColumn, stAfter, stAllFields, stAll, stAlter,
    stAlterTable, stAnalyze, stAnd, stAs, stAscending, stAttach, stAutoincrement, stAvg,
    stBefore, stBegin, stBetween, stBy, stCascade, stCase, stCast, stCheck, stCheckExpr,
    stChildFieldName, stCloseParen, stCollate, stCollateOption, stColumn, stComma, stCommit,
    stConflict, stConstraint, stConstraintName, stCount, stCreate, stCreateIndex,
    stCreateTable, stCreateTrigger, stCreateView, stCreateVirtualTable, stCross, stCurrent,
    stCURRENT_DATE, stCURRENT_TIME, stCURRENT_TIMESTAMP, stDatabase, stDatabaseName, stDefault,
    stDefaultValue, stDefaultValues, stDeferrable, stDeferred, stDelete, stDescending,
    stDetach, stDistinct, stDot, stDrop, stDropIndex, stDropTable, stDropTrigger, stDropView,
    stEach, stElse, stEnd, stEntryPoint, stEscape, stExcept, stExclude, stExclusive, stExists,
    stExplain, stExpression, stFail, stFieldAlias, stFieldName, stFieldScale, stFieldSize,
    stFieldType, stFileName, stFilter, stFirst, stFollowing, stFor, stForEachRow,
    stForEachStatement, stForeign, stForeignKey, stForUpdate, stFrom, stFull, stGlob, stGroup,
    stGroupBy, stGroups, stHaving, stIf, stIfExists, stIfNotExists, stIgnore, stImmediate,
    stIn, stIndex, stIndexed, stIndexedBy, stIndexName, stInitially, stInitiallyDeferred,
    stInitiallyImmediate, stInner, stInsert, stInstead, stInsteadOf, stIntersect, stInto, stIs,
    stIsNotNull, stIsNull, stJoin, stKey, stLast, stLeft, stLike, stLimit, stLiteral,
    stLoadExtension, stMatch, stMatchIdentifier, stMaterialized, stMax, stMin, stModuleName,
    stModuleArgument, stNatural, stNo, stNoAction, stNot, stNotDeferrable, stNotIndexed,
    stNotMaterialized, stNotNull, stNull, stNulls, stNumber, stOf, stOffset, stOn,
    stOnConflict, stOnConflictClause, stOnDelete, stOnDeleteAction, stOnUpdate,
    stOnUpdateAction, stOpenParen, stOperator, stOr, stOrder, stOrderBy, stOthers, stOuter,
    stOver, stParam, stParentFieldName, stParentTableName, stPartition, stPlan, stPragma,
    stPragmaName, stPreceding, stPredicate, stPrimary, stPrimaryKey, stPrimaryKeyFieldName,
    stQuery, stQueryPlan, stRaise, stRange, stRecursive, stReferences, stRegexp, stReindex,
    stRelease, stRename, stRenameTo, stReplace, stRestrict, stRight, stRollback, stRow, stRows,
    stSavepoint, stSavepointName, stSelect, stSemicolon, stSet, stSetDefault, stSetNull, stSum,
    stTable, stTableAlias, stTableName, stTemp, stTemporary, stThen, stTies, stTo, stTotal,
    stTransaction, stTrigger, stTriggerName, stUnbounded, stUnion, stUnique, stUniqueFieldName,
    stUpdate, stUpdateOf, stUsing, stVacuum, stValue, stValues, stView, stViewName, stVirtual,
    stWhen, stWhere, stWindow, stWith, stWithoutRowid, stStrict, stReturning, stDo, stNothing,
    stGenerated, stStored,
};

class TSQLToken : public TToken
{
public:
    TSQLTokenType FSQLToken = stUnknown;
    // The clause in force at this token; stUnknown before the first one.
    TSQLTokenType FSection = stUnknown;
};

// Gives every token a fine-grained kind from a fixed table of rules over its
// neighbours, the command and the clause, without a grammar, so that it
// works on half-written statements. Multi-word keywords (ORDER BY, CREATE
// TABLE, IF NOT EXISTS, ...) become single tokens.
class TSQLParser : public TTokenizer
{
public:
    TSQLTokenType SQLCommand();
    // A descendant that overrides CreateToken returns TSQLToken descendants.
    TSQLToken* GetTokens(int index);

protected:
    void Tokenize() override;
    std::unique_ptr<TToken> CreateToken() override;
    void Reset() override;

    // When token index reads word (letter case ignored), it gets kind.
    bool MatchKeyword(int index, QStringView word, TSQLTokenType kind);
    // When the tokens from index on read the words in order, token index gets
    // kind and becomes the whole phrase; the other tokens of it are deleted.
    bool MatchKeywords(int index, std::span<const QStringView> words, TSQLTokenType kind);
    // stUnknown in command, section, twoBefore or before stands for "any";
    // nextIsDot false for "any". When every given condition holds, token
    // index gets kind.
    bool MatchContext(int index, TSQLTokenType command, TSQLTokenType section,
        TSQLTokenType twoBefore, TSQLTokenType before, bool nextIsDot, TSQLTokenType kind);

private:
    void Classify();
    TSQLToken* At(int index) { return static_cast<TSQLToken*>(FTokens.GetToken(index)); }

    TSQLTokenType FSQLCommand = stUnknown;
    TSQLTokenType FCurrentSection = stUnknown;   // while classifying
};

} // namespace TinyParser
