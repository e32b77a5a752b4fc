/*
 * Matches text against a LIKE pattern without regard to letter case, using two cursors and no
 * recursion. MatchesLike prepares the pattern and calls LikeMatch, which reads it token by token
 * through ReadToken and compares letters through Fold. It works in UTF-16 code units, so a
 * character stored as a surrogate pair needs two one-character wildcards.
 */
#include "Zel.Data.Like.h"

#include <QtCore/QChar>

using namespace Qt::StringLiterals;

namespace {

enum TPatternTokenKind { ptLiteral, ptAnyStr, ptOneChar };

struct TPatternToken
{
    TPatternTokenKind Kind;
    char16_t Char;
    // Pattern code units the token takes up: 2 for an escaped character, else 1.
    int Width;
};

TPatternToken ReadToken(const char16_t* pattern, int len, int p, char16_t anyStr, char16_t oneChar,
                        char16_t escape)
{
    const char16_t c = pattern[p];
    // Escape 0 turns escaping off. An escape at the very end has nothing to protect and is read
    // like any other character.
    if (escape != 0 && c == escape && p + 1 < len)
        return {ptLiteral, pattern[p + 1], 2};
    if (c == anyStr)
        return {ptAnyStr, c, 1};
    if (c == oneChar)
        return {ptOneChar, c, 1};
    return {ptLiteral, c, 1};
}

inline char16_t Fold(char16_t c)
{
    if (c > 127)
        return QChar::toUpper(c);
    if (c >= u'a' && c <= u'z')
        return char16_t(c - (u'a' - u'A'));
    return c;
}

} // namespace

bool LikeMatch(const char16_t* Text, int TextLen, const char16_t* Pattern, int PatternLen,
               char16_t AnyStr, char16_t OneChar, char16_t Escape)
{
    int t = 0;
    int p = 0;
    // The most recent any-string token and the text index it last absorbed up
    // to; earlier any-string tokens already matched the shortest text, so
    // backtracking to the most recent one is enough.
    int s = -1;
    int u = -1;
    for (;;) {
        if (t >= TextLen) {
            // With the text used up, the remaining pattern may hold nothing but any-string tokens,
            // which match empty text.
            while (p < PatternLen) {
                const TPatternToken token = ReadToken(Pattern, PatternLen, p, AnyStr, OneChar, Escape);
                if (token.Kind != ptAnyStr)
                    break;
                p += token.Width;
            }
            return p >= PatternLen;
        }
        if (p < PatternLen) {
            const TPatternToken token = ReadToken(Pattern, PatternLen, p, AnyStr, OneChar, Escape);
            if (token.Kind == ptOneChar
                || (token.Kind == ptLiteral && Fold(token.Char) == Fold(Text[t]))) {
                ++t;
                p += token.Width;
                continue;
            }
            if (token.Kind == ptAnyStr) {
                s = p;
                u = t;
                p += token.Width;
                continue;
            }
        }
        // Reached on a mismatch or when the pattern ends before the text. Without an earlier
        // any-string token there is nothing to retry.
        if (s < 0)
            return false;
        // An any-string token is always one code unit wide.
        p = s + 1;
        // Lets the token absorb one more unit and retries. With % as AnyStr, "%ab" on "aab" first
        // matches a at 0 and fails on b at 1; u becomes 1, and "ab" then matches to the end.
        ++u;
        t = u;
    }
}

bool MatchesLike(const QString& Text, const QString& Pattern, char16_t AnyStr, char16_t OneChar)
{
    // Doubled quotes become single ones in a copy, so the pattern O''Neil matches the text O'Neil.
    QString pattern = Pattern;
    if (pattern.contains(u"''"_s))
        pattern.replace(u"''"_s, u"'"_s);
    return LikeMatch(reinterpret_cast<const char16_t*>(Text.utf16()), int(Text.size()),
                     reinterpret_cast<const char16_t*>(pattern.utf16()), int(pattern.size()), AnyStr,
                     OneChar, 0);
}
