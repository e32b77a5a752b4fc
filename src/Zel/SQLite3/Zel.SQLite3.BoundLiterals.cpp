/*
 * Scans the text once, left to right, and collects the string literals that stand alone as values
 * in the VALUES rows of an INSERT or REPLACE. It tracks the parenthesis depth, a phase (before, in
 * and after the rows) and the kind of the last token. A long literal is held as pending until the
 * token after it shows that nothing else belongs to the value. Text that does not fit gives an
 * empty list, also when literals were already found.
 */
#include "Zel.SQLite3.BoundLiterals.h"

#include "Zel.SQLite3.TinyParser.h"

#include <atomic>

namespace {

std::atomic<qsizetype> gBoundLiteralsFrom{qsizetype(1) << 16};

bool IsWordChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'
        || c >= 0x80;
}

// Folds ASCII a to z alone, so upper must be given in capitals and no locale plays a part.
bool IsWord(QStringView word, QStringView upper)
{
    if (word.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t c = word[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != upper[i].unicode())
            return false;
    }
    return true;
}

// Where the quote that closes the one at 'open' stands (a doubled one
// continues), or -1.
qsizetype QuoteEnd(QStringView text, qsizetype open, char16_t close)
{
    qsizetype i = open + 1;
    for (;;) {
        const qsizetype at = FindNearChar(text, close, i);
        if (at < 0)
            return -1;
        // A doubled quote is stepped over as a pair: in 'it''s' the quote at 3 is followed by
        // another, the search goes on at 5 and returns 6. A "]" has no doubled form, so the first
        // one closes.
        if (close == u']' || at + 1 >= text.size() || text[at + 1].unicode() != close)
            return at;
        i = at + 2;
    }
}

} // namespace

qsizetype BoundLiteralsFrom()
{
    return gBoundLiteralsFrom.load(std::memory_order_relaxed);
}

void SetBoundLiteralsFrom(qsizetype chars)
{
    gBoundLiteralsFrom.store(chars, std::memory_order_relaxed);
}

std::vector<TLiteralSpan> FindBindableLiterals(QStringView text, qsizetype minSize)
{
    enum TPhase { phBeforeValues, phRows, phAfterRows };
    enum TLast { lsOpen, lsComma, lsClose, lsOther };
    std::vector<TLiteralSpan> found;
    TPhase phase = phBeforeValues;
    int depth = 0;
    bool first = true;     // before the statement's first word
    bool ended = false;    // after its semicolon
    TLast last = lsOther;  // the token before, inside a row
    TLiteralSpan pending;  // a long literal right after "(" or "," of a row
    bool hasPending = false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Must run before depth changes for a ")", since a pending literal counts only at depth 1.
    // Blanks and comments do not come here, so a comment between a literal and its comma leaves it
    // pending, while the || in 'a' || 'b' drops it.
    const auto token = [&](TLast kind) {
        // A pending literal is taken only when the row's "," or ")" follows it.
        if (hasPending && depth == 1 && (kind == lsComma || kind == lsClose))
            found.push_back(pending);
        hasPending = false;
        last = kind;
    };
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c <= 0x20) {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            const qsizetype end = FindNearChar(text, u'\n', i + 2);
            i = end < 0 ? n : end + 1;
            continue;
        }
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(u"*/", i + 2);
            if (end < 0)
                return {};
            i = end + 2;
            continue;
        }
        if (ended || (first && !IsWordChar(c)))
            return {};
        if (c == u'\'') {
            const qsizetype end = QuoteEnd(text, i, u'\'');
            if (end < 0)
                return {};
            // Read before token() overwrites last. In VALUES(f('x'), 'y') the first literal is at
            // depth 2 and is passed over; the second follows a comma at depth 1.
            const bool alone = phase == phRows && depth == 1 && (last == lsOpen || last == lsComma);
            const qsizetype size = end + 1 - i;
            token(lsOther);
            if (alone && size >= minSize) {
                pending = {i, size};
                hasPending = true;
            }
            i = end + 1;
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'[') {
            const qsizetype end = QuoteEnd(text, i, c == u'[' ? u']' : c);
            if (end < 0)
                return {};
            token(lsOther);
            i = end + 1;
            continue;
        }
        // Tested ahead of IsWordChar, which accepts "$" too: a leading "$" is a parameter, one
        // inside a word is part of the name.
        if (c == u'?' || c == u':' || c == u'@' || c == u'$' || c == u'#')
            return {};   // a parameter: the engine numbers those handed over among them
        if (IsWordChar(c)) {
            qsizetype end = i + 1;
            while (end < n && IsWordChar(text[end].unicode()))
                ++end;
            const QStringView word = text.sliced(i, end - i);
            if (first) {
                if (!IsWord(word, u"INSERT") && !IsWord(word, u"REPLACE"))
                    return {};
                first = false;
            } else if (depth == 0 && phase == phBeforeValues && IsWord(word, u"VALUES")) {
                phase = phRows;
            } else if (depth == 0 && phase == phRows) {
                // The first bare word after the rows ends them, so literals in a later clause stay
                // in the text even inside parentheses.
                phase = phAfterRows;   // ON CONFLICT, RETURNING
            }
            token(lsOther);
            i = end;
            // The X and its string are skipped together; otherwise the string would be read as a
            // text literal.
            if (word.size() == 1 && (word[0] == u'x' || word[0] == u'X') && i < n && text[i] == u'\'') {
                const qsizetype close = QuoteEnd(text, i, u'\'');   // a blob literal, X'...'
                if (close < 0)
                    return {};
                i = close + 1;
            }
            continue;
        }
        if (c == u'(') {
            token(lsOther);
            ++depth;
            last = lsOpen;
        } else if (c == u')') {
            token(lsClose);
            if (--depth < 0)
                return {};
            last = lsOther;
        } else if (c == u',') {
            token(lsComma);
        } else if (c == u';') {
            token(lsOther);
            ended = true;
        } else {
            token(lsOther);
        }
        ++i;
    }
    if (first || depth != 0)
        return {};
    // For INSERT INTO t VALUES(1,'abcd') and a minSize of 6 this holds one span, From 23 and Size
    // 6.
    return found;
}
