#include "Zel.SQLite3.TinyParser.h"

#include <QtCore/QHash>

#include <array>
#include <deque>
#include <functional>
#include <stdexcept>
#include <type_traits>

using namespace Qt::StringLiterals;

using namespace TinyParser;

namespace {

// ---------------------------------------------------------------- text helpers

// SQL words compare with only A to Z folded, whatever the locale.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

bool SameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i].unicode()) != FoldAscii(b[i].unicode()))
            return false;
    return true;
}

QString UpperAscii(QStringView s)
{
    QString result(s.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (qsizetype i = 0; i < s.size(); ++i)
        out[i] = FoldAscii(s[i].unicode());
    return result;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

constexpr bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigitOrDot(char16_t c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'.';
}

bool IsPredicateChar(char16_t c)
{
    return c == u'<' || c == u'=' || c == u'>' || c == u'|';
}

qsizetype LineEnd(const char16_t* s, qsizetype from, qsizetype n)
{
    while (from < n && s[from] != u'\n' && s[from] != u'\r')
        ++from;
    return from;
}

// ---------------------------------------------------------------- scanner

// The one scanner behind the tokenizer, the trigger-aware splitter and
// CompactSQL. It hands each token to sink(kind, start, size, isIdent) with a
// 0-based start, so the splitter walks a large script without making token
// objects. One pass; the only step back is an unterminated quote that turns
// into the first character of a word. A sink that answers bool stops the
// scan by answering false. With partial (more of the script follows text)
// the scan stops at a quote that text does not close, or closes with its
// last character (which may be the first of a doubled quote): what lies
// from there on is decided by the rest.
template <typename Sink>
void ScanTokens(QStringView text, Sink&& sink0, bool partial = false)
{
    const char16_t* s = text.utf16();
    qsizetype n = text.indexOf(QChar(u'\0'));   // an embedded NUL ends the text
    if (n < 0)
        n = text.size();
    bool stopped = false;
    const auto sink = [&](TTokenType kind, qsizetype start, qsizetype size, bool isIdent) {
        if constexpr (std::is_void_v<std::invoke_result_t<Sink&, TTokenType, qsizetype, qsizetype, bool>>)
            sink0(kind, start, size, isIdent);
        else if (!stopped && !sink0(kind, start, size, isIdent))
            stopped = true;
    };

    qsizetype i = 0;
    qsizetype wordStart = -1;
    bool wordIsParam = false;
    const auto endWord = [&](qsizetype at) {
        if (wordStart >= 0)
            sink(wordIsParam ? ttParam : ttUnknown, wordStart, at - wordStart, false);
        wordStart = -1;
        wordIsParam = false;
    };
    const auto beginWord = [&](qsizetype at) {
        if (wordStart < 0) {
            wordStart = at;
            wordIsParam = false;
        }
    };
    // A surrogate pair is one character; the end is never passed.
    const auto step = [&](qsizetype at) -> qsizetype {
        if (at >= n)
            return n;
        if (QChar::isHighSurrogate(s[at]) && at + 1 < n && QChar::isLowSurrogate(s[at + 1]))
            return at + 2;
        return at + 1;
    };
    // Where a search for each closing character last failed: nothing lies
    // beyond, so later searches from there on fail at once. Without this a
    // run of unclosed brackets would rescan the rest of the text each time.
    qsizetype missingFrom[4] = {n + 1, n + 1, n + 1, n + 1};
    const auto find = [&](char16_t ch, qsizetype from) -> qsizetype {
        qsizetype& missing = missingFrom[ch == u']' ? 0 : ch == u'"' ? 1 : ch == u'`' ? 2 : 3];
        if (from >= missing)
            return -1;
        const qsizetype found = FindNearChar(text.first(n), ch, from);
        if (found < 0)
            missing = from;
        return found;
    };
    // Position of the closing quote of the quote at 'at', or -1 at the end.
    const auto closingQuote = [&](qsizetype at) -> qsizetype {
        const char16_t quote = s[at];
        if (quote == u'[')
            return find(u']', at + 1);
        qsizetype k = at + 1;
        for (;;) {
            k = find(quote, k);
            if (k < 0)
                return -1;
            if (k + 1 < n && s[k + 1] == quote) {   // doubled: one quote, not the end
                k += 2;
                continue;
            }
            return k;
        }
    };

    for (;;) {
        if (stopped)
            return;
        if (i >= n) {
            endWord(n);
            return;
        }
        const char16_t c = s[i];
        switch (c) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
            endWord(i);
            while (i < n && IsBlank(s[i]))
                ++i;
            break;
        case u'"':
        case u'`':
        case u'\'':
        case u'[': {
            endWord(i);
            const qsizetype close = closingQuote(i);
            if (partial && (close < 0 || close + 1 == n))
                return;
            if (close >= 0) {
                sink(c == u'\'' ? ttLiteral : ttUnknown, i, close + 1 - i, true);
                i = close + 1;
            } else {
                beginWord(i);   // unterminated: the quote starts an ordinary word
                i = step(i);
            }
            break;
        }
        case u'$':
        case u':':
        case u'?':
        case u'@':
            if (wordStart < 0) {
                wordStart = i;
                wordIsParam = true;
            }
            i = step(i);
            break;
        case u'(':
        case u')':
        case u',':
        case u';':
            endWord(i);
            sink(c == u'(' ? ttOpenParen : c == u')' ? ttCloseParen : c == u',' ? ttComma : ttSemicolon,
                i, 1, false);
            ++i;
            break;
        case u'-':
            endWord(i);
            if (i + 1 < n && s[i + 1] == u'-') {
                i = LineEnd(s, i + 2, n);
            } else {
                beginWord(i);   // so a negative number is a word, never a number
                ++i;
            }
            break;
        case u'/':
            endWord(i);
            if (i + 1 < n && s[i + 1] == u'*') {
                const qsizetype close = text.first(n).indexOf(u"*/", i + 2);
                i = close < 0 ? n : close + 2;
            } else if (i + 1 < n && s[i + 1] == u'/') {
                i = LineEnd(s, i + 2, n);
            } else {
                sink(ttPredicate, i, 1, false);
                ++i;
            }
            break;
        case u'.':
            endWord(i);
            if (i + 1 < n && IsDigit(s[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && (IsDigit(s[j]) || s[j] == u'.'))
                    ++j;
                sink(ttNumber, i, j - i, false);
                i = j;
            } else {
                sink(ttDot, i, 1, false);
                ++i;
            }
            break;
        case u'<':
        case u'=':
        case u'>':
        case u'|': {
            endWord(i);
            qsizetype j = i + 1;
            while (j < n && IsPredicateChar(s[j]))
                ++j;
            sink(ttPredicate, i, j - i, false);
            i = j;
            break;
        }
        default:
            if (IsDigit(c) && wordStart < 0) {
                qsizetype j = i + 1;
                if (c == u'0' && j < n && (s[j] == u'x' || s[j] == u'X')) {
                    ++j;
                    while (j < n && IsHexDigitOrDot(s[j]))
                        ++j;
                } else {
                    while (j < n && (IsDigit(s[j]) || s[j] == u'.'))
                        ++j;
                    if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                        ++j;
                        if (j < n && (s[j] == u'+' || s[j] == u'-'))
                            ++j;
                        while (j < n && IsDigit(s[j]))
                            ++j;
                    }
                }
                sink(ttNumber, i, j - i, false);
                i = j;
            } else {
                beginWord(i);
                i = step(i);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------- splitter

// The ASCII word characters as a table: the splitter asks this of every
// character of a script.
constexpr std::array<bool, 128> kAsciiWordChars = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsDigit(c) || c == u'_' || c == u'$';
    return table;
}();

bool IsWordChar(char16_t c)
{
    return c >= 0x80 || kAsciiWordChars[c];
}


// Where the plain method goes on from the character at i, one of " ' ` [ -
// /: past the literal, quoted name or comment it opens, or the next
// character when it opens none. A quote or block comment left open runs to
// the end of view, and sets unclosed.
qsizetype PastPlainOpening(QStringView view, qsizetype i, bool& unclosed)
{
    const char16_t* s = view.utf16();
    const qsizetype n = view.size();
    const char16_t c = s[i];
    unclosed = false;
    if (c == u'-')
        return (i + 1 < n && s[i + 1] == u'-') ? LineEnd(s, i + 2, n) : i + 1;
    if (c == u'/') {
        if (i + 1 < n && s[i + 1] == u'/')
            return LineEnd(s, i + 2, n);
        if (i + 1 >= n || s[i + 1] != u'*')
            return i + 1;
        if (const qsizetype close = view.indexOf(u"*/", i + 2); close >= 0)
            return close + 2;
    } else if (const qsizetype close = FindNearChar(view, c == u'[' ? u']' : c, i + 1); close >= 0) {
        return close + 1;   // a doubled quote closes and opens again, which leaves the state right
    }
    unclosed = true;
    return n;
}

// One pass over the characters, handing each segment to hand(start, size),
// which answers false to stop. With stopAtTriggerScript it gives up as soon
// as it has met both CREATE and TRIGGER as words outside quotes and
// comments, because such a script needs the trigger-aware method, and
// answers where that method takes over: the end of the last segment handed
// out. Otherwise (and when stopped) it answers -1.
// With a state, the words met before view count too; with partial (view is
// followed by more of the script) the text after the last semicolon is not
// handed out but left as the state's Tail, and a word that reaches the end
// of view is not taken for a whole word yet.
template <typename Hand>
qsizetype SplitPlain(QStringView view, Hand& hand, bool stopAtTriggerScript, TSplitState* state = nullptr,
                     bool partial = false)
{
    const char16_t* s = view.utf16();
    const qsizetype n = view.size();
    bool sawCreate = state && state->SawCreate;
    bool sawTrigger = state && state->SawTrigger;
    qsizetype i = 0;
    qsizetype segmentStart = 0;
    // Only the openings, the semicolons and the first letters of the two
    // words watched stop the pass; the characters between are passed over
    // eight at a time. A letter stops it at the start of a word only: the
    // character before it is no word character (the view begins where a
    // statement does, after a semicolon or at the script's start).
    const TCharStops stops(u"\"'`[-/;cCtT");
    while ((i = stops.Find(view, i)) < n) {
        const char16_t c = s[i];
        switch (c) {
        case u'"':
        case u'\'':
        case u'`':
        case u'[':
        case u'-':
        case u'/': {
            bool unclosed = false;
            i = PastPlainOpening(view, i, unclosed);
            break;
        }
        case u';':
            if (!hand(segmentStart, i + 1 - segmentStart))
                return -1;
            segmentStart = i + 1;
            if (state) {
                state->SawCreate = sawCreate;
                state->SawTrigger = sawTrigger;
            }
            ++i;
            break;
        default: {
            if (i > 0 && IsWordChar(s[i - 1])) {
                ++i;
                break;
            }
            qsizetype j = i + 1;
            while (j < n && IsWordChar(s[j]))
                ++j;
            if (partial && j == n) {
                i = j;
                break;
            }
            if (j - i == 6 && SameText(view.sliced(i, 6), u"CREATE"))
                sawCreate = true;
            else if (j - i == 7 && SameText(view.sliced(i, 7), u"TRIGGER"))
                sawTrigger = true;
            if (stopAtTriggerScript && sawCreate && sawTrigger)
                return segmentStart;
            i = j;
            break;
        }
        }
    }
    if (partial)
        state->Tail = segmentStart;
    else if (segmentStart < n)
        hand(segmentStart, n - segmentStart);
    return -1;
}

// The trigger-aware method over view from 'from' on, handing each segment to
// hand(start, size) as positions in view; hand answers false to stop. With
// keepLead the first segment keeps what stands in front of its first token;
// later segments start at their first token; text after the last token is a
// segment of its own. With a partial state (view is followed by more of the
// script) the unfinished statement and what follows it are not handed out:
// the state's Tail is the end of the last finished segment.
template <typename Hand>
void SplitTrigger(QStringView view, qsizetype from, bool keepLead, Hand& hand, TSplitState* partial = nullptr)
{
    struct TSpan
    {
        qsizetype Start = -1, Size = 0;
        bool Valid() const { return Start >= 0; }
        qsizetype End() const { return Start + Size; }
    };
    const QStringView part = view.sliced(from);
    const auto is = [&](const TSpan& t, QStringView word) {
        return t.Valid() && SameText(part.sliced(t.Start, t.Size), word);
    };

    enum { sOrdinary, sHeader, sBody } state = sOrdinary;
    qsizetype index = 0;          // of the current token
    qsizetype first = 0;          // index of the current statement's first token
    qsizetype firstStart = 0;     // its position
    qsizetype lastEnd = 0;        // end of the last segment handed out
    qsizetype lastTokenEnd = 0;
    int caseDepth = 0;
    bool emitted = !keepLead;
    bool stopped = false;
    TSpan before, twoBefore;

    const auto appendSegment = [&](qsizetype segmentEnd) {
        const qsizetype start = emitted ? firstStart : 0;
        if (segmentEnd > start) {
            emitted = true;
            stopped = !hand(from + start, segmentEnd - start);
        }
        lastEnd = segmentEnd;
        state = sOrdinary;
    };

    ScanTokens(part, [&](TTokenType kind, qsizetype start, qsizetype size, bool) {
        const TSpan token{start, size};
        if (index == first)
            firstStart = start;
        // TRIGGER among the first three tokens: CREATE [TEMP|TEMPORARY] TRIGGER,
        // or one word (such as EXPLAIN) in front of CREATE TRIGGER.
        if (index <= first + 2 && is(token, u"TRIGGER")
            && (is(before, u"CREATE")
                || (is(twoBefore, u"CREATE") && (is(before, u"TEMP") || is(before, u"TEMPORARY")))))
            state = sHeader;
        switch (state) {
        case sOrdinary:
            if (kind == ttSemicolon) {
                appendSegment(token.End());
                first = index + 1;
            }
            break;
        case sHeader:
            if (is(token, u"BEGIN"))
                state = sBody;
            break;
        case sBody:
            if (is(token, u"CASE"))
                ++caseDepth;
            // An END closes a CASE once the next token is seen; the body's own
            // END is the one followed by a semicolon outside any CASE.
            if (is(before, u"END")) {
                if (kind == ttSemicolon && caseDepth == 0) {
                    appendSegment(token.End());
                    first = index + 1;
                }
                if (caseDepth > 0)
                    --caseDepth;
            }
            break;
        }
        twoBefore = before;
        before = token;
        lastTokenEnd = token.End();
        ++index;
        return !stopped;
    }, partial != nullptr);
    if (stopped)
        return;
    if (partial) {
        partial->Tail = from + lastEnd;
        return;
    }
    if (first < index)
        appendSegment(lastTokenEnd);
    if (!stopped && lastEnd < part.size())
        hand(from + lastEnd, part.size() - lastEnd);
}

// The splitter behind every public form: one plain pass that hands the
// trigger-aware method the rest of a script once it shows itself as one.
template <typename Hand>
void SplitScript(QStringView view, Hand& hand)
{
    const qsizetype from = SplitPlain(view, hand, true);
    if (from >= 0)
        SplitTrigger(view, from, from == 0, hand);
}

// Fills list with copies of the segments handed out.
struct TListHand
{
    const QString& Text;
    QStringList& List;
    bool operator()(qsizetype start, qsizetype size)
    {
        List.append(Text.mid(start, size));
        return true;
    }
};

struct TSplitCacheEntry
{
    std::size_t Hash;
    QString Text;
    QStringList Statements;
};

// Unsorted, oldest first. The hash decides which entries are compared at
// all, so a lookup costs one pass over the text however many scripts of
// the same length are cached. Texts longer than kSplitCacheMaxText are never
// kept, and the oldest go once the texts held pass kSplitCacheMaxTotal
// characters, so the cache never holds a large dump's statements.
class TSplitCache
{
public:
    QStringList* Find(const QString& text, std::size_t hash)
    {
        for (TSplitCacheEntry& e : FEntries)
            if (e.Hash == hash && e.Text.size() == text.size() && e.Text == text)
                return &e.Statements;
        return nullptr;
    }

    QStringList* FindOrAdd(const QString& text, std::size_t hash)
    {
        if (QStringList* found = Find(text, hash))
            return found;
        if (text.size() > kSplitCacheMaxText)
            return nullptr;
        FEntries.push_back({hash, text, {}});
        FTotal += text.size();
        QStringList* added = &FEntries.back().Statements;   // deque: stays valid on pop_front
        while (FEntries.size() > std::size_t(kSplitCacheCapacity) || FTotal > kSplitCacheMaxTotal) {
            FTotal -= FEntries.front().Text.size();
            FEntries.pop_front();
        }
        return added;
    }

private:
    std::deque<TSplitCacheEntry> FEntries;
    qsizetype FTotal = 0;
};

TSplitCache& SplitCache()
{
    static TSplitCache* cache = new TSplitCache;
    return *cache;
}

std::size_t HashText(const QString& text)
{
    return qHash(text, std::size_t(0));
}

// ---------------------------------------------------------------- classifier tables

struct TPhrase
{
    std::vector<QStringView> Words;
    TSQLTokenType Kind;
};

const std::vector<TPhrase>& Phrases()
{
    struct TSource
    {
        const char16_t* Text;
        TSQLTokenType Kind;
    };
    static const TSource source[] = {
        {u"FOREIGN KEY", stForeignKey},
        {u"ON DELETE", stOnDelete},
        {u"ON UPDATE", stOnUpdate},
        {u"ON CONFLICT", stOnConflict},
        {u"SET NULL", stSetNull},
        {u"SET DEFAULT", stSetDefault},
        {u"DEFAULT VALUES", stDefaultValues},
        {u"NO ACTION", stNoAction},
        {u"NOT DEFERRABLE", stNotDeferrable},
        {u"NOT INDEXED", stNotIndexed},
        {u"NOT NULL", stNotNull},
        {u"INITIALLY DEFERRED", stInitiallyDeferred},
        {u"INITIALLY IMMEDIATE", stInitiallyImmediate},
        {u"UPDATE OF", stUpdateOf},
        {u"CREATE TABLE", stCreateTable},
        {u"CREATE TEMPORARY TABLE", stCreateTable},
        {u"CREATE TEMP TABLE", stCreateTable},
        {u"CREATE VIRTUAL TABLE", stCreateVirtualTable},
        {u"CREATE VIEW", stCreateView},
        {u"CREATE TEMPORARY VIEW", stCreateView},
        {u"CREATE TEMP VIEW", stCreateView},
        {u"CREATE TRIGGER", stCreateTrigger},
        {u"CREATE TEMPORARY TRIGGER", stCreateTrigger},
        {u"CREATE TEMP TRIGGER", stCreateTrigger},
        {u"CREATE INDEX", stCreateIndex},
        {u"CREATE UNIQUE INDEX", stCreateIndex},
        {u"INDEXED BY", stIndexedBy},
        {u"ALTER TABLE", stAlterTable},
        {u"DETACH DATABASE", stDetach},
        {u"DROP TABLE", stDropTable},
        {u"DROP INDEX", stDropIndex},
        {u"DROP VIEW", stDropView},
        {u"DROP TRIGGER", stDropTrigger},
        {u"IS NULL", stIsNull},
        {u"IS NOT NULL", stIsNotNull},
        {u"IF EXISTS", stIfExists},
        {u"IF NOT EXISTS", stIfNotExists},
        {u"GROUP BY", stGroupBy},
        {u"ORDER BY", stOrderBy},
        {u"FOR UPDATE", stForUpdate},
        {u"PRIMARY KEY", stPrimaryKey},
        {u"INSTEAD OF", stInsteadOf},
        {u"FOR EACH ROW", stForEachRow},
        {u"FOR EACH STATEMENT", stForEachStatement},
        {u"ADD COLUMN", stAddColumn},
        {u"RENAME TO", stRenameTo},
        {u"QUERY PLAN", stQueryPlan},
        {u"WITHOUT ROWID", stWithoutRowid},
        {u"GENERATED ALWAYS", stGenerated},
    };
    static const std::vector<TPhrase>* phrases = [] {
        auto* list = new std::vector<TPhrase>;
        for (const TSource& p : source) {
            TPhrase phrase{{}, p.Kind};
            for (QStringView w : QStringView(p.Text).tokenize(u' '))
                phrase.Words.push_back(w);
            list->push_back(std::move(phrase));
        }
        return list;
    }();
    return *phrases;
}

constexpr qsizetype kLongestWord = 20;

const QHash<QString, TSQLTokenType>& SingleWords()
{
    struct TSource
    {
        const char16_t* Text;
        TSQLTokenType Kind;
    };
    static const TSource source[] = {
        {u"REFERENCES", stReferences},
        {u"CASCADE", stCascade},
        {u"RESTRICT", stRestrict},
        {u"MATCH", stMatch},
        {u"DEFERRABLE", stDeferrable},
        {u"SELECT", stSelect},
        {u"UPDATE", stUpdate},
        {u"INSERT", stInsert},
        {u"DELETE", stDelete},
        {u"BEGIN", stBegin},
        {u"COMMIT", stCommit},
        {u"DATABASE", stDatabase},
        {u"TRANSACTION", stTransaction},
        {u"CREATE", stCreate},
        {u"INDEX", stIndex},
        {u"ALTER", stAlter},
        {u"ANALYZE", stAnalyze},
        {u"ATTACH", stAttach},
        {u"TEMPORARY", stTemporary},
        {u"DETACH", stDetach},
        {u"DROP", stDrop},
        {u"ROLLBACK", stRollback},
        {u"REPLACE", stReplace},
        {u"REINDEX", stReindex},
        {u"PRAGMA", stPragma},
        {u"EXPLAIN", stExplain},
        {u"VACUUM", stVacuum},
        {u"LIMIT", stLimit},
        {u"OFFSET", stOffset},
        {u"END", stEnd},
        {u"DISTINCT", stDistinct},
        {u"ASCENDING", stAscending},
        {u"DESCENDING", stDescending},
        {u"AUTOINCREMENT", stAutoincrement},
        {u"AND", stAnd},
        {u"OR", stOr},
        {u"ON", stOn},
        {u"AS", stAs},
        {u"LIKE", stLike},
        {u"FROM", stFrom},
        {u"WHERE", stWhere},
        {u"HAVING", stHaving},
        {u"UNION", stUnion},
        {u"PLAN", stPlan},
        {u"COLLATE", stCollate},
        {u"CONSTRAINT", stConstraint},
        {u"UNIQUE", stUnique},
        {u"VALUES", stValues},
        {u"DEFAULT", stDefault},
        {u"INTO", stInto},
        {u"ALL", stAll},
        {u"AVG", stAvg},
        {u"COUNT", stCount},
        {u"MAX", stMax},
        {u"MIN", stMin},
        {u"SUM", stSum},
        {u"TOTAL", stTotal},
        {u"CHECK", stCheck},
        {u"BEFORE", stBefore},
        {u"AFTER", stAfter},
        {u"INTERSECT", stIntersect},
        {u"EXCEPT", stExcept},
        {u"WHEN", stWhen},
        {u"TO", stTo},
        {u"SAVEPOINT", stSavepoint},
        {u"RELEASE", stRelease},
        {u"TABLE", stTable},
        {u"VIEW", stView},
        {u"TRIGGER", stTrigger},
        {u"VIRTUAL", stVirtual},
        {u"LOAD_EXTENSION", stLoadExtension},
        {u"ABORT", stAbort},
        {u"ACTION", stAction},
        {u"ADD", stAdd},
        {u"BETWEEN", stBetween},
        {u"BY", stBy},
        {u"CASE", stCase},
        {u"CAST", stCast},
        {u"COLUMN", stColumn},
        {u"CONFLICT", stConflict},
        {u"CROSS", stCross},
        {u"DEFERRED", stDeferred},
        {u"EACH", stEach},
        {u"ELSE", stElse},
        {u"ESCAPE", stEscape},
        {u"EXCLUSIVE", stExclusive},
        {u"EXISTS", stExists},
        {u"FAIL", stFail},
        {u"FOR", stFor},
        {u"FOREIGN", stForeign},
        {u"FULL", stFull},
        {u"GLOB", stGlob},
        {u"GROUP", stGroup},
        {u"IF", stIf},
        {u"IGNORE", stIgnore},
        {u"IMMEDIATE", stImmediate},
        {u"IN", stIn},
        {u"INDEXED", stIndexed},
        {u"INITIALLY", stInitially},
        {u"INNER", stInner},
        {u"INSTEAD", stInstead},
        {u"IS", stIs},
        {u"JOIN", stJoin},
        {u"KEY", stKey},
        {u"LEFT", stLeft},
        {u"NATURAL", stNatural},
        {u"NO", stNo},
        {u"NOT", stNot},
        {u"NULL", stNull},
        {u"OF", stOf},
        {u"ORDER", stOrder},
        {u"OUTER", stOuter},
        {u"PRIMARY", stPrimary},
        {u"QUERY", stQuery},
        {u"RAISE", stRaise},
        {u"REGEXP", stRegexp},
        {u"RENAME", stRename},
        {u"RIGHT", stRight},
        {u"ROW", stRow},
        {u"SET", stSet},
        {u"THEN", stThen},
        {u"USING", stUsing},
        {u"WITH", stWith},
        {u"STRICT", stStrict},
        {u"RETURNING", stReturning},
        {u"STORED", stStored},
        {u"DO", stDo},
        {u"NOTHING", stNothing},
        {u"WINDOW", stWindow},
        {u"FILTER", stFilter},
        {u"OVER", stOver},
        {u"PARTITION", stPartition},
        {u"RANGE", stRange},
        {u"RECURSIVE", stRecursive},
        {u"UNBOUNDED", stUnbounded},
        {u"PRECEDING", stPreceding},
        {u"FOLLOWING", stFollowing},
        {u"CURRENT", stCurrent},
        {u"*", stAllFields},
        {u"ASC", stAscending},
        {u"DESC", stDescending},
        {u"TEMP", stTemporary},
        {u"CURRENT_DATE", stCURRENT_DATE},
        {u"CURRENT_TIME", stCURRENT_TIME},
        {u"CURRENT_TIMESTAMP", stCURRENT_TIMESTAMP},
        {u"||", stOperator}, {u"/", stOperator}, {u"%", stOperator}, {u"+", stOperator},
        {u"-", stOperator}, {u"<<", stOperator}, {u">>", stOperator}, {u"&", stOperator},
        {u"|", stOperator}, {u"<", stOperator}, {u"<=", stOperator}, {u">", stOperator},
        {u">=", stOperator}, {u"=", stOperator}, {u"==", stOperator}, {u"!=", stOperator},
        {u"<>", stOperator},
    };
    static const QHash<QString, TSQLTokenType>* words = [] {
        auto* map = new QHash<QString, TSQLTokenType>;
        for (const TSource& w : source)
            map->insert(QString::fromUtf16(w.Text), w.Kind);
        return map;
    }();
    return *words;
}

struct TContextRule
{
    TSQLTokenType Command, Section, TwoBefore, Before;
    bool NextIsDot;
    TSQLTokenType Kind;
};

// stUnknown stands for "any". All of these are tried, each overwriting.
constexpr TContextRule kAlwaysRules[] = {
    {stCreateVirtualTable, stCreateVirtualTable, stUnknown, stUsing, false, stModuleName}, // U1
    {stCreateTable, stUnknown, stUnknown, stOnDelete, false, stOnDeleteAction}, // U2
    {stCreateTable, stUnknown, stUnknown, stOnUpdate, false, stOnUpdateAction}, // U3
    {stCreateTable, stUnknown, stConstraintName, stPrimaryKey, false, stFieldName}, // U4
    {stCreateTable, stCreateTable, stUnknown, stOpenParen, false, stFieldName}, // U5
    {stCreateTable, stCreateTable, stUnknown, stComma, false, stFieldName}, // U6
    {stCreateTable, stUnknown, stParentTableName, stOpenParen, false, stParentFieldName}, // U7
    {stCreateTable, stUnknown, stParentFieldName, stComma, false, stParentFieldName}, // U8
    {stCreateTable, stUnknown, stPrimaryKey, stOpenParen, false, stPrimaryKeyFieldName}, // U9
    {stCreateTable, stUnknown, stPrimaryKeyFieldName, stComma, false, stPrimaryKeyFieldName}, // U10
    {stCreateTable, stUnknown, stUnique, stOpenParen, false, stUniqueFieldName}, // U11
    {stCreateTable, stUnknown, stUniqueFieldName, stComma, false, stUniqueFieldName}, // U12
    {stAttach, stUnknown, stUnknown, stAttach, false, stFileName}, // U13
    {stAttach, stUnknown, stAttach, stDatabase, false, stFileName}, // U14
    {stCreateTable, stUnknown, stForeignKey, stOpenParen, false, stChildFieldName}, // U15
    {stCreateTable, stUnknown, stChildFieldName, stComma, false, stChildFieldName}, // U16
};
// Rules U5 to U8 name column positions; a table constraint standing there
// (CHECK, UNIQUE, PRIMARY KEY, ...) must keep its kind.
constexpr std::size_t kColumnRuleFirst = 4;
constexpr std::size_t kColumnRuleLast = 7;
// Rule U13 (the word after ATTACH is the file) must pass over the keyword of
// ATTACH DATABASE: the file follows it (rule U14), and a file-name kind on
// the keyword would also cost the file and its alias their kinds.
constexpr std::size_t kAttachFileRule = 12;

// Tried in order while the token is still stUnknown; the first that holds wins.
constexpr TContextRule kFallbackRules[] = {
    {stSelect, stSelect, stUnknown, stOperator, false, stExpression}, // C1
    {stUnknown, stUnknown, stFieldName, stComma, true, stTableName}, // C2
    {stUnknown, stUnknown, stFieldName, stComma, false, stFieldName}, // C3
    {stUnknown, stUnknown, stTableName, stComma, true, stDatabaseName}, // C4
    {stUnknown, stUnknown, stTableName, stComma, false, stTableName}, // C5
    {stUnknown, stUnknown, stValue, stComma, false, stValue}, // C6
    {stUnknown, stUnknown, stUnknown, stCollate, false, stCollateOption}, // C7
    {stUnknown, stUnknown, stUnknown, stFrom, true, stDatabaseName}, // C8
    {stUnknown, stUnknown, stUnknown, stFrom, false, stTableName}, // C9
    {stUnknown, stUnknown, stUnknown, stOn, false, stTableName}, // C10
    {stUnknown, stUnknown, stIndexed, stBy, false, stIndexName}, // C11
    {stUnknown, stUnknown, stUnknown, stIndexedBy, false, stIndexName}, // C12
    {stUnknown, stUnknown, stTableName, stDot, false, stFieldName}, // C13
    {stUnknown, stReturning, stUnknown, stReturning, false, stFieldName}, // C14
    {stUnknown, stReturning, stUnknown, stComma, false, stFieldName}, // C15
    {stAlterTable, stUnknown, stUnknown, stAlterTable, true, stDatabaseName}, // C16
    {stAlterTable, stUnknown, stUnknown, stAlterTable, false, stTableName}, // C17
    {stAlterTable, stUnknown, stRename, stTo, false, stTableName}, // C18
    {stAlterTable, stUnknown, stAdd, stColumn, false, stFieldName}, // C19
    {stAnalyze, stUnknown, stUnknown, stAnalyze, true, stTableName}, // C20
    {stAnalyze, stUnknown, stUnknown, stAnalyze, false, stDatabaseName}, // C21
    {stAttach, stUnknown, stFileName, stAs, false, stDatabaseName}, // C22
    {stCreateTable, stUnknown, stUnknown, stReferences, false, stParentTableName}, // C23
    {stCreateTable, stUnknown, stUnknown, stMatch, false, stMatchIdentifier}, // C24
    {stCreateTable, stCreateTable, stUnknown, stFieldName, false, stFieldType}, // C25
    {stCreateTable, stUnknown, stUnknown, stDefault, false, stDefaultValue}, // C26
    {stCreateIndex, stCreateIndex, stUnknown, stCreateIndex, true, stDatabaseName}, // C27
    {stCreateIndex, stCreateIndex, stCreateIndex, stIfNotExists, true, stDatabaseName}, // C28
    {stCreateIndex, stCreateIndex, stDatabaseName, stDot, false, stIndexName}, // C29
    {stCreateIndex, stCreateIndex, stUnknown, stCreateIndex, false, stIndexName}, // C30
    {stCreateIndex, stCreateIndex, stCreateIndex, stIfNotExists, false, stIndexName}, // C31
    {stCreateIndex, stUnknown, stUnknown, stOpenParen, false, stFieldName}, // C32
    {stCreateIndex, stUnknown, stUnknown, stComma, false, stFieldName}, // C33
    {stCreateView, stCreateView, stUnknown, stCreateView, true, stDatabaseName}, // C34
    {stCreateView, stCreateView, stUnknown, stIfNotExists, true, stDatabaseName}, // C35
    {stCreateView, stCreateView, stDatabaseName, stDot, false, stViewName}, // C36
    {stCreateView, stCreateView, stUnknown, stCreateView, false, stViewName}, // C37
    {stCreateView, stCreateView, stUnknown, stIfNotExists, false, stViewName}, // C38
    {stCreateView, stCreateView, stUnknown, stAs, false, stUnknown}, // C39
    {stCreateView, stCreateView, stUnknown, stUnknown, false, stViewName}, // C40
    {stCreateTrigger, stOn, stDatabaseName, stDot, false, stTableName}, // C41
    {stCreateTrigger, stUnknown, stUnknown, stCreateTrigger, true, stDatabaseName}, // C42
    {stCreateTrigger, stUnknown, stUnknown, stIfNotExists, true, stDatabaseName}, // C43
    {stCreateTrigger, stUnknown, stDatabaseName, stDot, false, stTriggerName}, // C44
    {stCreateTrigger, stUnknown, stUnknown, stCreateTrigger, false, stTriggerName}, // C45
    {stCreateTrigger, stUnknown, stCreateTrigger, stIfNotExists, false, stTriggerName}, // C46
    {stCreateTrigger, stUnknown, stUnknown, stUpdateOf, false, stFieldName}, // C47
    {stCreateTrigger, stUnknown, stUnknown, stFieldName, false, stFieldName}, // C48
    {stDelete, stDelete, stDatabaseName, stDot, false, stTableName}, // C49
    {stDetach, stUnknown, stUnknown, stDetach, false, stDatabaseName}, // C50
    {stInsert, stInsert, stUnknown, stInto, true, stDatabaseName}, // C51
    {stInsert, stInsert, stDatabaseName, stDot, false, stTableName}, // C52
    {stInsert, stInsert, stUnknown, stInto, false, stTableName}, // C53
    {stInsert, stValues, stUnknown, stValues, false, stValue}, // C54
    {stInsert, stInsert, stUnknown, stOpenParen, false, stFieldName}, // C55
    {stPragma, stUnknown, stUnknown, stPragma, false, stPragmaName}, // C56
    {stReindex, stUnknown, stUnknown, stUnknown, true, stDatabaseName}, // C57
    {stReindex, stUnknown, stDatabaseName, stDot, false, stTableName}, // C58
    {stReindex, stUnknown, stUnknown, stReindex, false, stTableName}, // C59
    {stReplace, stReplace, stUnknown, stInto, true, stDatabaseName}, // C60
    {stReplace, stReplace, stUnknown, stInto, false, stTableName}, // C61
    {stReplace, stValues, stUnknown, stValues, false, stValue}, // C62
    {stReplace, stReplace, stUnknown, stOpenParen, false, stFieldName}, // C63
    {stRollback, stUnknown, stUnknown, stSavepoint, false, stSavepointName}, // C64
    {stRollback, stUnknown, stUnknown, stTo, false, stSavepointName}, // C65
    {stSelect, stUnknown, stLoadExtension, stOpenParen, false, stFileName}, // C66
    {stSelect, stLoadExtension, stFileName, stComma, false, stEntryPoint}, // C67
    {stSelect, stFrom, stUnknown, stUnknown, true, stDatabaseName}, // C68
    {stSelect, stJoin, stUnknown, stUnknown, true, stDatabaseName}, // C69
    {stSelect, stFrom, stDatabaseName, stDot, false, stTableName}, // C70
    {stSelect, stJoin, stDatabaseName, stDot, false, stTableName}, // C71
    {stSelect, stUnknown, stFieldName, stAs, false, stFieldAlias}, // C72
    {stSelect, stUnknown, stTableName, stAs, false, stTableAlias}, // C73
    {stSelect, stFrom, stUnknown, stTableName, false, stTableAlias}, // C74
    {stSelect, stJoin, stUnknown, stTableName, false, stTableAlias}, // C75
    {stSelect, stFrom, stUnknown, stUnknown, false, stTableName}, // C76
    {stSelect, stJoin, stUnknown, stUnknown, false, stTableName}, // C77
    {stSelect, stUnknown, stUnknown, stFieldName, false, stFieldAlias}, // C78
    {stSelect, stSelect, stUnknown, stUnknown, true, stTableName}, // C79
    {stSelect, stSelect, stUnknown, stUnknown, false, stFieldName}, // C80
    {stSelect, stOrderBy, stUnknown, stOrderBy, true, stTableName}, // C81
    {stSelect, stOrderBy, stUnknown, stOrderBy, false, stFieldName}, // C82
    {stSelect, stGroupBy, stUnknown, stGroupBy, true, stTableName}, // C83
    {stSelect, stGroupBy, stUnknown, stGroupBy, false, stFieldName}, // C84
    {stUpdate, stUpdate, stUnknown, stUnknown, true, stDatabaseName}, // C85
    {stUpdate, stUpdate, stDatabaseName, stDot, false, stTableName}, // C86
    // the SET list is read before the table-name fallback, which would
    // otherwise take every word after UPDATE for a table
    {stUpdate, stUnknown, stUnknown, stSet, false, stFieldName}, // C88
    {stUpdate, stUnknown, stUnknown, stComma, false, stFieldName}, // C89
    {stUpdate, stUpdate, stUnknown, stUnknown, false, stTableName}, // C87
    {stSavepoint, stUnknown, stUnknown, stSavepoint, false, stSavepointName}, // C90
    {stRelease, stUnknown, stUnknown, stSavepoint, false, stSavepointName}, // C91
    {stRelease, stUnknown, stUnknown, stUnknown, false, stSavepointName}, // C92
    {stDropTable, stUnknown, stUnknown, stUnknown, true, stDatabaseName}, // C93
    {stDropTable, stUnknown, stDatabaseName, stDot, false, stTableName}, // C94
    {stDropTable, stUnknown, stUnknown, stUnknown, false, stTableName}, // C95
    {stDropView, stUnknown, stUnknown, stUnknown, true, stDatabaseName}, // C96
    {stDropView, stUnknown, stDatabaseName, stDot, false, stViewName}, // C97
    {stDropView, stUnknown, stUnknown, stUnknown, false, stViewName}, // C98
    {stDropTrigger, stUnknown, stUnknown, stUnknown, true, stDatabaseName}, // C99
    {stDropTrigger, stUnknown, stDatabaseName, stDot, false, stTriggerName}, // C100
    {stDropTrigger, stUnknown, stUnknown, stUnknown, false, stTriggerName}, // C101
    {stDropIndex, stUnknown, stUnknown, stUnknown, true, stDatabaseName}, // C102
    {stDropIndex, stUnknown, stDatabaseName, stDot, false, stIndexName}, // C103
    {stDropIndex, stUnknown, stUnknown, stUnknown, false, stIndexName}, // C104
    {stCreateVirtualTable, stUnknown, stUnknown, stCreateVirtualTable, true, stDatabaseName}, // C105
    {stCreateVirtualTable, stUnknown, stDatabaseName, stDot, false, stTableName}, // C106
    {stCreateVirtualTable, stUnknown, stUnknown, stCreateVirtualTable, false, stTableName}, // C107
    {stUnknown, stUnknown, stUnknown, stUnknown, true, stTableName}, // C108
};

TSQLTokenType FirstKind(TTokenType kind)
{
    switch (kind) {
    case ttUnknown: return stUnknown;
    case ttPredicate: return stPredicate;
    case ttNumber: return stNumber;
    case ttComma: return stComma;
    case ttDot: return stDot;
    case ttOpenParen: return stOpenParen;
    case ttCloseParen: return stCloseParen;
    case ttSemicolon: return stSemicolon;
    case ttParam: return stParam;
    case ttLiteral: return stLiteral;
    }
    return stUnknown;
}

bool IsSectionKind(TSQLTokenType k)
{
    switch (k) {
    case stCreateIndex: case stCreateTable: case stCreateVirtualTable: case stFrom: case stGroupBy:
    case stInsert: case stJoin: case stLoadExtension: case stOn: case stOrderBy: case stSelect:
    case stUpdate: case stValues: case stWhere: case stReturning:
        return true;
    default:
        return false;
    }
}

bool IsCommandKind(TSQLTokenType k)
{
    switch (k) {
    case stAlterTable: case stAnalyze: case stAttach: case stBegin: case stCommit:
    case stCreateIndex: case stCreateTable: case stCreateTrigger: case stCreateView:
    case stCreateVirtualTable: case stDelete: case stDetach: case stDropIndex: case stDropTable:
    case stDropTrigger: case stDropView: case stEnd: case stExplain: case stInsert: case stPragma:
    case stReindex: case stRelease: case stReplace: case stRollback: case stSavepoint:
    case stSelect: case stUpdate: case stVacuum:
        return true;
    default:
        return false;
    }
}

bool IsTableConstraintKind(TSQLTokenType k)
{
    return k == stCheck || k == stConstraint || k == stForeignKey || k == stPrimaryKey || k == stUnique;
}

bool IsOperatorKind(TSQLTokenType k)
{
    switch (k) {
    case stAnd: case stGlob: case stIn: case stIs: case stLike: case stMatch: case stOperator:
    case stOr: case stRegexp:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------- token list

void TTokenList::SetToken(int index, std::unique_ptr<TToken> value)
{
    FItems.at(std::size_t(index)) = std::move(value);
}

void TTokenList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("TTokenList::Delete: index out of range");
    FItems.erase(FItems.begin() + index);
}

// ---------------------------------------------------------------- tokenizer

TTokenizer::TTokenizer()
{
    TTokenizer::Reset();
}

TTokenizer::~TTokenizer() = default;

void TTokenizer::SetText(const QString& value)
{
    if (FText == value)
        return;
    FText = value;
    Reset();
}

int TTokenizer::TokenCount()
{
    Update();
    return FTokens.Count();
}

TToken* TTokenizer::Tokens(int index)
{
    Update();
    return FTokens.GetToken(index);
}

void TTokenizer::DeleteToken(int index)
{
    FTokens.Delete(index);
}

void TTokenizer::Update()
{
    if (FInitialized)
        return;
    FTokens.Clear();
    FInitialized = true;
    if (!FText.isEmpty())
        Tokenize();
}

void TTokenizer::Tokenize()
{
    ScanTokens(FText, [this](TTokenType kind, qsizetype start, qsizetype size, bool isIdent) {
        std::unique_ptr<TToken> token = CreateToken();
        token->FTokenType = kind;
        token->FIsIdent = isIdent;
        token->FValue = FText.mid(start, size);
        token->FStartPos = int(start + 1);
        token->FSize = int(size);
        FTokens.Add(std::move(token));
    });
}

std::unique_ptr<TToken> TTokenizer::CreateToken()
{
    return std::make_unique<TToken>();
}

void TTokenizer::Reset()
{
    FInitialized = false;
}

QString CompactSQL(const QString& text)
{
    struct TSpan
    {
        TTokenType Kind;
        qsizetype Start, Size;
    };
    std::vector<TSpan> tokens;
    ScanTokens(text, [&](TTokenType kind, qsizetype start, qsizetype size, bool) {
        tokens.push_back({kind, start, size});
    });

    QString result;
    result.reserve(text.size());
    int sinceBreak = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        result += QStringView(text).sliced(tokens[i].Start, tokens[i].Size);
        ++sinceBreak;
        const bool nextIsDot = i + 1 < tokens.size() && tokens[i + 1].Kind == ttDot;
        if (tokens[i].Kind == ttDot || nextIsDot)
            continue;
        if (sinceBreak > 20) {
            result += u"\r\n"_s;
            sinceBreak = 0;
        } else {
            result += u' ';
        }
    }
    // Blanks and control characters at either end go.
    qsizetype first = 0;
    qsizetype last = result.size();
    while (first < last && result[first].unicode() <= u' ')
        ++first;
    while (last > first && result[last - 1].unicode() <= u' ')
        --last;
    return result.sliced(first, last - first);
}

// ---------------------------------------------------------------- splitter

void SplitPlainStatements(const QString& text, QStringList& list)
{
    list.clear();
    TListHand hand{text, list};
    SplitPlain(text, hand, false);
}

void SplitTriggerStatements(const QString& text, QStringList& list)
{
    list.clear();
    TListHand hand{text, list};
    SplitTrigger(text, 0, true, hand);
}

void ForEachSQLStatement(QStringView text, const std::function<bool(QStringView)>& visit)
{
    auto hand = [&](qsizetype start, qsizetype size) { return visit(text.sliced(start, size)); };
    SplitScript(text, hand);
}

qsizetype LoneStatementSize(QStringView text)
{
    // The plain method's pass up to its first semicolon. Only TRIGGER as a
    // word can hand the text to the trigger-aware method, so that word alone
    // ends the pass; the plain method's word watch is not needed otherwise.
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while ((i = FindFirstOf(text, i, u"\"'`[-/;tT")) < n) {
        const char16_t c = s[i];
        switch (c) {
        case u'"':
        case u'\'':
        case u'`':
        case u'[':
        case u'-':
        case u'/': {
            bool unclosed = false;
            i = PastPlainOpening(text, i, unclosed);
            if (unclosed)
                return -1;
            break;
        }
        case u';':
            for (qsizetype k = i + 1; k < n; ++k)
                if (!IsBlank(s[k]))
                    return -1;
            return i + 1;
        case u't':
        case u'T':
            if ((i == 0 || !IsWordChar(s[i - 1])) && i + 7 <= n && (i + 7 == n || !IsWordChar(s[i + 7]))
                && SameText(text.sliced(i, 7), u"TRIGGER"))
                return -1;
            ++i;
            break;
        default:
            ++i;
            break;
        }
    }
    return n;
}

TSQLStatementReader::TSQLStatementReader(TReadPiece Read) : FRead(std::move(Read)) {}

bool TSQLStatementReader::Next(QStringView& Statement)
{
    while (FReadyIndex >= FReady.size()) {
        if (FEnded)
            return false;
        // What was handed out goes; the unfinished statement stays.
        FText.remove(0, FState.Tail);
        FOffset += FState.Tail;
        FState.Tail = 0;
        FReady.clear();
        FReadyIndex = 0;
        // The text held is scanned again with what is added: adding at least
        // as much as is held keeps a long statement's rescans linear.
        const qsizetype held = FText.size();
        do {
            if (!FRead(FText)) {
                FEnded = true;
                break;
            }
        } while (FText.size() - held < qMax<qsizetype>(held, 1));
        Scan(FEnded);
    }
    const auto [start, size] = FReady[FReadyIndex++];
    Statement = QStringView(FText).sliced(start, size);
    return true;
}

void TSQLStatementReader::Scan(bool final)
{
    auto hand = [this](qsizetype start, qsizetype size) {
        FReady.emplace_back(start, size);
        return true;
    };
    TSplitState* partial = final ? nullptr : &FState;
    qsizetype from = 0;
    if (!FState.TriggerMode) {
        from = SplitPlain(FText, hand, true, &FState, !final);
        if (from < 0)
            return;
        FState.TriggerMode = true;
    }
    SplitTrigger(FText, from, FOffset + from == 0, hand, partial);
}

bool HoldsStatement(QStringView text)
{
    // A letter after the leading blanks begins a word, which holds: a script
    // asks this of every statement, and the scan below would first look
    // through all of it for a NUL.
    const char16_t* s = text.utf16();
    qsizetype i = 0;
    while (i < text.size() && IsBlank(s[i]))
        ++i;
    if (i < text.size() && ((s[i] >= u'a' && s[i] <= u'z') || (s[i] >= u'A' && s[i] <= u'Z')))
        return true;
    bool found = false;
    ScanTokens(text, [&](TTokenType kind, qsizetype, qsizetype, bool) {
        found = kind != ttSemicolon;
        return !found;
    });
    return found;
}

std::mutex& SplitCacheLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

QStringList* FindSplitCacheEntry(const QString& text)
{
    return SplitCache().FindOrAdd(text, HashText(text));
}

void SplitSQLStatements(const QString& text, QStringList& list)
{
    list.clear();
    if (text.isEmpty())
        return;
    const bool cacheable = text.size() <= kSplitCacheMaxText;
    const std::size_t hash = cacheable ? HashText(text) : 0;
    if (cacheable) {
        std::scoped_lock lock(SplitCacheLock());
        if (const QStringList* cached = SplitCache().Find(text, hash); cached && !cached->isEmpty()) {
            list = *cached;
            return;
        }
    }
    // Split outside the lock: a large script split on a worker must not
    // hold up the main thread's splitting of a small one.
    TListHand hand{text, list};
    SplitScript(text, hand);
    if (!cacheable)
        return;
    std::scoped_lock lock(SplitCacheLock());
    if (QStringList* entry = SplitCache().FindOrAdd(text, hash); entry && entry->isEmpty())
        *entry = list;
}

// ---------------------------------------------------------------- classifier

namespace TinyParser {

TSQLTokenType TSQLParser::SQLCommand()
{
    Update();
    return FSQLCommand;
}

TSQLToken* TSQLParser::GetTokens(int index)
{
    Update();
    return At(index);
}

void TSQLParser::Tokenize()
{
    TTokenizer::Tokenize();
    Classify();
}

std::unique_ptr<TToken> TSQLParser::CreateToken()
{
    return std::make_unique<TSQLToken>();
}

void TSQLParser::Reset()
{
    TTokenizer::Reset();
    FSQLCommand = stUnknown;
}

bool TSQLParser::MatchKeyword(int index, QStringView word, TSQLTokenType kind)
{
    TSQLToken* token = At(index);
    if (!SameText(token->FValue, word))
        return false;
    token->FSQLToken = kind;
    return true;
}

bool TSQLParser::MatchKeywords(int index, std::span<const QStringView> words, TSQLTokenType kind)
{
    const int count = int(words.size());
    if (index + count > FTokens.Count())
        return false;
    for (int k = 0; k < count; ++k)
        if (!SameText(At(index + k)->FValue, words[std::size_t(k)]))
            return false;
    TSQLToken* head = At(index);
    const TSQLToken* tail = At(index + count - 1);
    for (int k = 1; k < count; ++k)
        head->FValue += u' ' + At(index + k)->FValue;
    head->FSize = tail->FStartPos + tail->FSize - head->FStartPos;
    head->FSQLToken = kind;
    for (int k = count - 1; k >= 1; --k)
        DeleteToken(index + k);
    return true;
}

bool TSQLParser::MatchContext(int index, TSQLTokenType command, TSQLTokenType section,
    TSQLTokenType twoBefore, TSQLTokenType before, bool nextIsDot, TSQLTokenType kind)
{
    if (command != stUnknown && FSQLCommand != command)
        return false;
    if (section != stUnknown && FCurrentSection != section)
        return false;
    if (twoBefore != stUnknown && (index < 2 || At(index - 2)->FSQLToken != twoBefore))
        return false;
    if (before != stUnknown && (index < 1 || At(index - 1)->FSQLToken != before))
        return false;
    if (nextIsDot && (index + 1 >= FTokens.Count() || At(index + 1)->FValue != u"."))
        return false;
    At(index)->FSQLToken = kind;
    return true;
}

void TSQLParser::Classify()
{
    for (int i = 0; i < FTokens.Count(); ++i)
        At(i)->FSQLToken = FirstKind(At(i)->FTokenType);

    static constexpr QStringView kIfNotExists[] = {u"IF", u"NOT", u"EXISTS"};
    FSQLCommand = stUnknown;
    FCurrentSection = stUnknown;
    int depth = 0;
    // The list shrinks as phrases merge; the walk goes on with the next token.
    for (int i = 0; i < FTokens.Count(); ++i) {
        TSQLToken* token = At(i);
        if (token->FSQLToken == stOpenParen)
            ++depth;
        else if (token->FSQLToken == stCloseParen)
            --depth;

        if (token->FSQLToken == stUnknown || token->FSQLToken == stLiteral) {
            // Names right after CREATE TABLE, IF NOT EXISTS or CONSTRAINT are
            // names even when quoted or equal to a keyword.
            const bool named = MatchKeywords(i, kIfNotExists, stIfNotExists)
                || MatchContext(i, stCreateTable, stUnknown, stUnknown, stOnConflict, false, stOnConflictClause)
                || MatchContext(i, stCreateTable, stCreateTable, stUnknown, stCreateTable, false, stTableName)
                || MatchContext(i, stCreateTable, stCreateTable, stUnknown, stIfNotExists, false, stTableName)
                || MatchContext(i, stCreateTable, stCreateTable, stUnknown, stConstraint, false, stConstraintName);

            // A quoted name equal to a keyword is never that keyword.
            if (!named && !token->FIsIdent) {
                bool matched = false;
                for (const TPhrase& phrase : Phrases())
                    if ((matched = MatchKeywords(i, phrase.Words, phrase.Kind)))
                        break;
                if (!matched && token->FValue.size() <= kLongestWord) {
                    const QString key = UpperAscii(token->FValue);
                    const auto found = SingleWords().constFind(key);
                    if (found != SingleWords().cend())
                        MatchKeyword(i, key, found.value());
                }
            }

            // TEMP before a dot names the temporary schema, not the keyword
            if (token->FSQLToken == stTemporary && i + 1 < FTokens.Count() && At(i + 1)->FSQLToken == stDot
                && token->FValue.compare(u"temp"_s, Qt::CaseInsensitive) == 0)
                token->FSQLToken = stDatabaseName;

            // database.table.column
            if (i + 3 < FTokens.Count() && At(i + 1)->FSQLToken == stDot && At(i + 3)->FSQLToken == stDot) {
                token->FSQLToken = stDatabaseName;
                At(i + 2)->FSQLToken = stTableName;
            }

            for (std::size_t r = 0; r < std::size(kAlwaysRules); ++r) {
                if (r >= kColumnRuleFirst && r <= kColumnRuleLast && IsTableConstraintKind(token->FSQLToken))
                    continue;
                if (r == kAttachFileRule && token->FSQLToken == stDatabase)
                    continue;
                const TContextRule& rule = kAlwaysRules[r];
                MatchContext(i, rule.Command, rule.Section, rule.TwoBefore, rule.Before, rule.NextIsDot, rule.Kind);
            }

            if (token->FSQLToken == stUnknown)
                for (const TContextRule& rule : kFallbackRules)
                    if (MatchContext(i, rule.Command, rule.Section, rule.TwoBefore, rule.Before, rule.NextIsDot,
                            rule.Kind))
                        break;

            if (IsSectionKind(token->FSQLToken) && depth == 0)
                FCurrentSection = token->FSQLToken;
            if (FSQLCommand == stUnknown && IsCommandKind(token->FSQLToken))
                FSQLCommand = token->FSQLToken;
        }
        token->FSection = FCurrentSection;
    }

    // In a select list a field directly followed by an operator is part of an
    // expression, which the walk could not know when it passed the field.
    if (FSQLCommand == stSelect)
        for (int i = 1; i < FTokens.Count(); ++i)
            if (At(i)->FSection == stSelect && IsOperatorKind(At(i)->FSQLToken)
                && At(i - 1)->FSQLToken == stFieldName)
                At(i - 1)->FSQLToken = stExpression;
}

} // namespace TinyParser
