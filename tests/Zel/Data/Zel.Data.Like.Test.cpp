/*
 * Checks wildcard matching of UTF-16 text at two levels: LikeMatch, which takes raw pointers,
 * lengths, both wildcard characters and an escape, and MatchesLike, which takes strings and has no
 * escape. The table tests go through the Like helper, which unpacks two strings and fixes the
 * wildcards to % and _. The tests on lengths and on other wildcards call LikeMatch directly,
 * because the helper hides those arguments. An escape of 0 stands for no escape character.
 */
#include "Zel.Data.Like.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

bool Like(const QString& text, const QString& pattern, char16_t escape = 0)
{
    // The lengths are passed beside the pointers, so an empty string reaches the matcher as length
    // 0 rather than as a special case.
    return LikeMatch(reinterpret_cast<const char16_t*>(text.utf16()), int(text.size()),
                     reinterpret_cast<const char16_t*>(pattern.utf16()), int(pattern.size()), u'%',
                     u'_', escape);
}

struct TLikeCase
{
    QString Text;
    QString Pattern;
    char16_t Escape;
    bool Result;
};

} // namespace

TEST(LikeMatch, MatchesWildcardsEscapesAndFoldsCase)
{
    // Expected results follow the whole text, not a prefix: "ab" fails on "abc". For "%b_" on
    // "abcb", the first b leaves "cb" where _ takes one character, and the last b leaves nothing
    // for _, so both positions fail.
    const TLikeCase cases[] = {
        {u"abc"_s, u"A%"_s, 0, true},
        {u"abc"_s, u"%C"_s, 0, true},
        {u"abc"_s, u"_b_"_s, 0, true},
        {u"abc"_s, u"%"_s, 0, true},
        {u"abc"_s, u"abc%%"_s, 0, true},
        {u"abc"_s, u"ab"_s, 0, false},
        {u"abc"_s, u"abcd"_s, 0, false},
        {u"abc"_s, u"a%b%c"_s, 0, true},
        {u"abc"_s, u"a%c%b"_s, 0, false},
        {u"abcbc"_s, u"%bc"_s, 0, true},   // the first "bc" must be given up
        {u"aXbXc"_s, u"a%b%c"_s, 0, true},
        {u"abcb"_s, u"%b_"_s, 0, false},
        {u""_s, u""_s, 0, true},
        {u""_s, u"%%"_s, 0, true},
        {u""_s, u"_"_s, 0, false},
        {u"a"_s, u""_s, 0, false},
        {u"50%"_s, u"50\\%"_s, u'\\', true},
        {u"500"_s, u"50\\%"_s, u'\\', false},
        {u"a_c"_s, u"a\\_c"_s, u'\\', true},
        {u"abc"_s, u"a\\_c"_s, u'\\', false},
        {u"a\\"_s, u"a\\"_s, u'\\', true},    // a trailing escape is an ordinary character
        {u"a\\b"_s, u"a\\\\b"_s, u'\\', true},
        {u"50%"_s, u"50\\%"_s, 0, false},     // without escape the backslash is literal
        {u"50\\x"_s, u"50\\%"_s, 0, true},
        {u"\u00E4bc"_s, u"\u00C4BC"_s, 0, true},
        {u"\u00C4"_s, u"\u00E4"_s, 0, true},
        {u"\u0431"_s, u"\u0411"_s, 0, true},   // Cyrillic
        {u"["_s, u"{"_s, 0, false},            // only letters fold, not the codes 32 apart
        {u"@"_s, u"`"_s, 0, false},
    };
    for (const auto& c : cases) {
        // A missing escape is shown as the digit 0, which keeps a null character out of the trace
        // message.
        SCOPED_TRACE((c.Text + u" LIKE "_s + c.Pattern + u" esc "_s + QChar(c.Escape ? c.Escape : u'0'))
                         .toStdString());
        EXPECT_EQ(Like(c.Text, c.Pattern, c.Escape), c.Result);
    }
}

TEST(LikeMatch, OnlyTheGivenLengthsCount)
{
    const QString text = u"abcdef"_s;
    const QString pattern = u"abc%"_s;
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    const auto* p = reinterpret_cast<const char16_t*>(pattern.utf16());
    // Length 3 cuts the text to "abc" and hides the % at index 3 of the pattern. With text length
    // 4 the d is left over and the match fails, until pattern length 4 brings the % back in.
    EXPECT_TRUE(LikeMatch(t, 3, p, 3, u'%', u'_', 0));
    EXPECT_FALSE(LikeMatch(t, 4, p, 3, u'%', u'_', 0));
    EXPECT_TRUE(LikeMatch(t, 6, p, 4, u'%', u'_', 0));
    EXPECT_TRUE(LikeMatch(t, 0, p, 0, u'%', u'_', 0));
}

TEST(LikeMatch, OtherWildcardCharactersAreConfigurable)
{
    const QString text = u"a%c"_s;
    const QString pattern = u"*%?"_s;
    // Once * and ? are the wildcards, % is an ordinary character: * takes a, % matches itself and
    // ? takes c. Against "a-c" the same pattern finds no % and fails.
    EXPECT_TRUE(LikeMatch(reinterpret_cast<const char16_t*>(text.utf16()), 3,
                          reinterpret_cast<const char16_t*>(pattern.utf16()), 3, u'*', u'?', 0));
    const QString other = u"a-c"_s;
    EXPECT_FALSE(LikeMatch(reinterpret_cast<const char16_t*>(other.utf16()), 3,
                           reinterpret_cast<const char16_t*>(pattern.utf16()), 3, u'*', u'?', 0));
}

TEST(MatchesLike, DoubledQuotesInThePatternStandForOne)
{
    // Pairs are reduced in the pattern but not in the text, so "O''Brien" as a pattern means
    // O'Brien and no longer matches a text that really holds two quotes.
    const struct
    {
        QString Text, Pattern;
        bool Result;
    } cases[] = {
        {u"O'Brien"_s, u"O''Brien"_s, true},
        {u"O'Brien"_s, u"o''b%"_s, true},
        {u"O''Brien"_s, u"O''Brien"_s, false},
        {u"''"_s, u"''''"_s, true},
        {u"'''"_s, u"'''"_s, false},   // two of three quotes pair up: the pattern is "''"
        {u"''"_s, u"'''"_s, true},
        {u"50%"_s, u"50\\%"_s, false},   // no escape character here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.Text + u" LIKE "_s + c.Pattern).toStdString());
        EXPECT_EQ(MatchesLike(c.Text, c.Pattern, u'%', u'_'), c.Result);
    }
}

TEST(LikeMatch, LongTextsWithManyWildcardsStayQuadraticAtWorst)
{
    // A pattern that fails only at its end over a long text: a matcher that
    // backtracks to every wildcard would not finish.
    const QString text = QString(4000, u'a');
    const QString pattern = (u"%a"_s).repeated(30) + u"b"_s;
    EXPECT_FALSE(MatchesLike(text, pattern, u'%', u'_'));
    // With a b at the end, the last "%a" has to settle on the a just before it, so success also
    // depends on giving up earlier positions.
    EXPECT_TRUE(MatchesLike(text + u"b"_s, pattern, u'%', u'_'));
}
