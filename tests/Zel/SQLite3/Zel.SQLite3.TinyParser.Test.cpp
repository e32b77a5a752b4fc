/*
 * Checks a small SQL scanner from single tokens up to whole scripts, largely with tables of texts
 * and expected results that a loop walks through. Helpers such as Scan, Split, ReadInPieces and
 * Classified turn results into string lists, so that a failure prints readable text. Where a
 * second way to the answer exists it serves as the reference: the piecewise reader is compared
 * with the walk of the whole text, and the character searches with plain ones. Splits share one
 * cache between the tests, so the cache tests use texts of their own and hold SplitCacheLock while
 * they look at an entry.
 */
#include "Zel.SQLite3.TinyParser.h"

#include "Zel.Test.FragmentTexts.h"
#include "Zel.Test.Support.h"


#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TinyParser;

namespace {

// ---------------------------------------------------------------- helpers

// One token as "<kind>:<value>": w word, q quoted name, s string, p predicate,
// n number, ? parameter, and the punctuation itself. A quoted flag where it
// does not belong shows as "!" after the kind.
QString Describe(const TToken& t)
{
    // The switch has no default, so a token type without a case leaves the kind empty and shows as
    // ":value", which matches no expected entry. Words and strings use the flag to choose their
    // letter: a flagged word is a quoted name (q), while a string without the flag is the odd one
    // (s!).
    QString kind;
    switch (t.FTokenType) {
    case ttUnknown: kind = t.FIsIdent ? u"q"_s : u"w"_s; break;
    case ttLiteral: kind = t.FIsIdent ? u"s"_s : u"s!"_s; break;
    case ttPredicate: kind = u"p"_s; break;
    case ttNumber: kind = u"n"_s; break;
    case ttComma: kind = u","_s; break;
    case ttDot: kind = u"."_s; break;
    case ttOpenParen: kind = u"("_s; break;
    case ttCloseParen: kind = u")"_s; break;
    case ttSemicolon: kind = u";"_s; break;
    case ttParam: kind = u"?"_s; break;
    }
    // The two types left out here have already used up the flag in the switch above. For the
    // others a set flag is unexpected, so a flagged number would read "n!:5" and fail the
    // comparison instead of passing unseen.
    if (t.FIsIdent && t.FTokenType != ttUnknown && t.FTokenType != ttLiteral)
        kind += u'!';
    // The value is added unchanged, quotes included. That is why a comma reads ",:," and the
    // parameter :name reads "?::name", where the first colon is the separator and the second
    // belongs to the text.
    return kind + u':' + t.FValue;
}

// Uses a new tokenizer for each call, so no tokens of an earlier text can take part. The tokens
// are turned into strings before the tokenizer goes out of scope.
QStringList Scan(const QString& text)
{
    TTokenizer tokenizer;
    tokenizer.SetText(text);
    QStringList result;
    for (int i = 0; i < tokenizer.TokenCount(); ++i)
        result.append(Describe(*tokenizer.Tokens(i)));
    return result;
}

// Makes line ends and tabs readable in trace messages. A backslash already in the text is not
// doubled, so the result is meant for reading and cannot be turned back into the original.
QString Visible(const QString& text)
{
    QString s = text;
    s.replace(u"\r"_s, u"\\r"_s).replace(u"\n"_s, u"\\n"_s).replace(u"\t"_s, u"\\t"_s);
    return s;
}

} // namespace

// ---------------------------------------------------------------- tokenizer

TEST(TinyTokenizer, QualifiedSelectGivesTenTokensAsWritten)
{
    // Positions count from one and values keep their quotes as written. The name "t""x" starts at
    // 17 and takes six characters with its doubled quote, so it ends at 22, the blank is 23 and
    // where starts at 24.
    const struct {
        TTokenType kind;
        QString value;
        bool ident;
        int start;
    } expected[] = {
        {ttUnknown, u"select"_s, false, 1},
        {ttUnknown, u"a"_s, false, 8},
        {ttDot, u"."_s, false, 9},
        {ttUnknown, u"b"_s, false, 10},
        {ttUnknown, u"from"_s, false, 12},
        {ttUnknown, u"\"t\"\"x\""_s, true, 17},
        {ttUnknown, u"where"_s, false, 24},
        {ttUnknown, u"c"_s, false, 30},
        {ttPredicate, u"="_s, false, 31},
        {ttLiteral, u"'it''s'"_s, true, 32},
    };
    TTokenizer tokenizer;
    tokenizer.SetText(u"select a.b from \"t\"\"x\" where c='it''s'"_s);
    // Must stop the test on a mismatch: the loop below uses the token index for the expected array
    // as well, so a surplus token would read past its end.
    ASSERT_EQ(tokenizer.TokenCount(), int(std::size(expected)));
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        SCOPED_TRACE(i);
        const TToken* t = tokenizer.Tokens(i);
        EXPECT_EQ(t->FTokenType, expected[i].kind);
        EXPECT_EQ(t->FValue, expected[i].value);
        EXPECT_EQ(t->FIsIdent, expected[i].ident);
        EXPECT_EQ(t->FStartPos, expected[i].start);
        EXPECT_EQ(t->FSize, expected[i].value.size());
    }
}

TEST(TinyTokenizer, ScansEveryKindOfCharacter)
{
    // Expected tokens are in the form Describe writes. The unterminated quotes are the least
    // obvious: in 'it''s the doubled quote counts as content and no closing quote follows, so the
    // opening quote starts the plain word 'it, scanning goes on behind it, and the pair '' that
    // comes next is read as an empty string before the word s. A closed bracket name has no such
    // doubling: [a]]b] ends at the first bracket and leaves ]b] as a word.
    const struct {
        QString text;
        QStringList tokens;
    } cases[] = {
        {u""_s, {}},
        {u" \t\r\n -- note\n/* block */ "_s, {}},
        // punctuation that touches a word belongs to it
        {u"count(*)"_s, {u"w:count"_s, u"(:("_s, u"w:*"_s, u"):)"_s}},
        {u"a+b"_s, {u"w:a+b"_s}},
        {u"a!=b"_s, {u"w:a!"_s, u"p:="_s, u"w:b"_s}},
        {u"a\fb a\u00A0b"_s, {u"w:a\fb"_s, u"w:a\u00A0b"_s}},
        {u"a,b;c"_s, {u"w:a"_s, u",:,"_s, u"w:b"_s, u";:;"_s, u"w:c"_s}},
        // minus: comment, or the start of a word; never a negative number
        {u"a - 1"_s, {u"w:a"_s, u"w:-"_s, u"n:1"_s}},
        {u"a -1"_s, {u"w:a"_s, u"w:-1"_s}},
        {u"x-y"_s, {u"w:x"_s, u"w:-y"_s}},
        {u"a--b\nc"_s, {u"w:a"_s, u"w:c"_s}},
        {u"-- a\tb c\nd"_s, {u"w:d"_s}},
        // slash: comments or a predicate
        {u"a/*c*/b"_s, {u"w:a"_s, u"w:b"_s}},
        {u"a/b"_s, {u"w:a"_s, u"p:/"_s, u"w:b"_s}},
        {u"a//x;y\rb"_s, {u"w:a"_s, u"w:b"_s}},
        {u"a /* never closed ; b"_s, {u"w:a"_s}},
        {u"a/*/b"_s, {u"w:a"_s}},
        // predicates are runs of < = > |
        {u"a<>b||c =< d"_s, {u"w:a"_s, u"p:<>"_s, u"w:b"_s, u"p:||"_s, u"w:c"_s, u"p:=<"_s, u"w:d"_s}},
        // quotes, brackets, back-quotes
        {u"`x``y` \"q\""_s, {u"q:`x``y`"_s, u"q:\"q\""_s}},
        {u"[a]]b]"_s, {u"q:[a]"_s, u"w:]b]"_s}},
        {u"'a'b a\"b\""_s, {u"s:'a'"_s, u"w:b"_s, u"w:a"_s, u"q:\"b\""_s}},
        {u"''"_s, {u"s:''"_s}},
        // an unterminated quote starts an ordinary word and scanning goes on after it
        {u"select 'abc"_s, {u"w:select"_s, u"w:'abc"_s}},
        {u"\"ab c"_s, {u"w:\"ab"_s, u"w:c"_s}},
        {u"[ab"_s, {u"w:[ab"_s}},
        {u"[a [b"_s, {u"w:[a"_s, u"w:[b"_s}},
        {u"[a [b]"_s, {u"q:[a [b]"_s}},
        {u"\"a \"\"b"_s, {u"w:\"a"_s, u"q:\"\""_s, u"w:b"_s}},
        {u"'it''s"_s, {u"w:'it"_s, u"s:''"_s, u"w:s"_s}},
        // numbers
        {u"x.5"_s, {u"w:x"_s, u"n:.5"_s}},
        {u"a.b"_s, {u"w:a"_s, u".:."_s, u"w:b"_s}},
        {u".5e3"_s, {u"n:.5"_s, u"w:e3"_s}},
        {u"1.2.3"_s, {u"n:1.2.3"_s}},
        {u"1e+5 2E 3e+ 4e-2x"_s, {u"n:1e+5"_s, u"n:2E"_s, u"n:3e+"_s, u"n:4e-2"_s, u"w:x"_s}},
        {u"12ab"_s, {u"n:12"_s, u"w:ab"_s}},
        {u"0xG 0x1F.a 0X"_s, {u"n:0x"_s, u"w:G"_s, u"n:0x1F.a"_s, u"n:0X"_s}},
        {u"007"_s, {u"n:007"_s}},
        {u"x1 _y2"_s, {u"w:x1"_s, u"w:_y2"_s}},
        // parameters begin with $ : ? @; inside a word these are word characters
        {u":name ?1 @v $x a:b ?"_s, {u"?::name"_s, u"?:?1"_s, u"?:@v"_s, u"?:$x"_s, u"w:a:b"_s, u"?:?"_s}},
        // an embedded NUL ends the text
        {u"x"_s + QChar(u'\0') + u" y"_s, {u"w:x"_s}},
    };
    // The trace names the text, since the failure message by itself gives only the two token lists
    // and not the case they came from.
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        EXPECT_EQ(Scan(c.text), c.tokens);
    }
}

TEST(TinyTokenizer, PositionsCountUtf16UnitsFromOne)
{
    // This character lies outside the basic plane and takes two UTF-16 units. With "x y" behind it
    // the first token has size 3 (two units and x), the blank is unit 4, and y starts at 5 rather
    // than at 4.
    const QString face = QString::fromUtf16(u"\U0001F600");
    const struct {
        QString text;
        int index, start, size;
    } cases[] = {
        {u"ab  cd"_s, 1, 5, 2},
        {face + u"x y"_s, 0, 1, 3},
        {face + u"x y"_s, 1, 5, 1},
        {u"'"_s + face + u"' z"_s, 0, 1, 4},
        {u"'"_s + face + u"' z"_s, 1, 6, 1},
        {u"\r\n-- c\r\n  x"_s, 0, 11, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        TTokenizer tokenizer;
        tokenizer.SetText(c.text);
        // Guards the two reads below, which need a token at this index. Sizes and positions are
        // then compared in UTF-16 units, the same units that QString indexes use.
        ASSERT_GT(tokenizer.TokenCount(), c.index);
        EXPECT_EQ(tokenizer.Tokens(c.index)->FStartPos, c.start);
        EXPECT_EQ(tokenizer.Tokens(c.index)->FSize, c.size);
    }
}

namespace {

// Makes the work of the tokenizer visible. The base class obtains its tokens through the
// overridden CreateToken, so the counter rises once for a token made and stands still when a read
// is answered from tokens that exist already.
class TCountingTokenizer : public TTokenizer
{
public:
    // Runs on over several texts and is not reset by SetText, so the test compares it with running
    // totals.
    int Made = 0;

protected:
    std::unique_ptr<TToken> CreateToken() override
    {
        // The real token still comes from the base class; only the counting is added, so the scan
        // itself gives the same tokens as an ordinary TTokenizer.
        ++Made;
        return TTokenizer::CreateToken();
    }
};

} // namespace

TEST(TinyTokenizer, TokenizesOnceUntilTheTextChanges)
{
    TCountingTokenizer tokenizer;
    tokenizer.SetText(u"select 1"_s);
    EXPECT_EQ(tokenizer.Made, 0);   // lazy: nothing before the first read
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokens(1)->FValue, u"1"_s);
    // Both reads above share one pass: two tokens, two creations. Had Tokens scanned again after
    // TokenCount, the counter would stand at 4 here.
    EXPECT_EQ(tokenizer.Made, 2);

    // Setting an equal text again must keep the tokens, so the count stays at 2 even though the
    // tokens are read once more.
    tokenizer.SetText(u"select 1"_s);
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Made, 2);

    tokenizer.SetText(u"SELECT 1"_s);   // letter case counts
    EXPECT_EQ(tokenizer.Tokens(0)->FValue, u"SELECT"_s);
    // Two tokens of the first text and two of the changed one make four.
    EXPECT_EQ(tokenizer.Made, 4);

    // A null string is a change of text like any other: the old tokens must go, and none take
    // their place.
    tokenizer.SetText(QString());
    EXPECT_EQ(tokenizer.TokenCount(), 0);
}

TEST(TinyTokenizer, DeleteTokenRemovesOne)
{
    TTokenizer tokenizer;
    tokenizer.SetText(u"a b c"_s);
    ASSERT_EQ(tokenizer.TokenCount(), 3);
    // The tokens behind the removed one move down, so "c" goes from index 2 to index 1. Code that
    // deletes while it counts upwards has to allow for that.
    tokenizer.DeleteToken(1);
    ASSERT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokens(1)->FValue, u"c"_s);
}

TEST(CompactSQL, RewritesTokensInOneSpacing)
{
    // Twenty-five words are enough to pass the line break, which comes after 21 tokens: w1 to w21
    // stand on the first line and w22 to w25 on the second.
    QStringList words;
    for (int i = 1; i <= 25; ++i)
        words.append(u"w"_s + QString::number(i));
    const QString first21 = words.mid(0, 21).join(u' ');
    const QString last4 = words.mid(21).join(u' ');

    // A comma or parenthesis gets a blank on both sides and a dot gets none, while comments and
    // the old spacing disappear. In the last case ten times t.c makes 30 tokens; the break after
    // 21 of them falls behind the seventh t.c, which leaves three for the second line.
    const struct {
        QString text, compact;
    } cases[] = {
        {u""_s, u""_s},
        {u"-- only a comment"_s, u""_s},
        {u"select  a . b -- c"_s, u"select a.b"_s},
        {u"  (\ta,b )\r\n"_s, u"( a , b )"_s},
        {u"select /*x*/ 'a''b' ,\"c\""_s, u"select 'a''b' , \"c\""_s},
        {u"\x01" u"a b" u"\x02"_s, u"a b"_s},
        {words.join(u"  "_s), first21 + u"\r\n"_s + last4},
        // dots count as tokens towards the line break
        {QStringList(10, u"t.c"_s).join(u' '),
            QStringList(7, u"t.c"_s).join(u' ') + u"\r\n"_s + QStringList(3, u"t.c"_s).join(u' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        EXPECT_EQ(CompactSQL(c.text), c.compact);
    }
}

// ---------------------------------------------------------------- splitter

namespace {

// Runs one of the two split methods, which share this signature. The list starts with an item in
// it, so a method that only appended would return that item first and fail, even for an empty
// text.
QStringList Split(void (*method)(const QString&, QStringList&), const QString& text)
{
    QStringList list{u"left over"_s};   // every method clears the list first
    method(text, list);
    return list;
}

// Distinct texts nobody else splits, so that a cache test owns its entries.
QString FreshScript(const char* tag, int n)
{
    // Makes a script of two statements: FreshScript("kept", 0) splits into "SELECT 'kept 0';" and
    // "\r\nSELECT 2;". The first arg call fills %1 and the second %2, so a tag must not hold a
    // percent sign followed by a digit, or the number would land in the wrong place.
    return u"SELECT '%1 %2';\r\nSELECT 2;"_s.arg(QString::fromLatin1(tag)).arg(n);
}

} // namespace

// This method loses no character: in the cases below the segments joined together give the text
// again. A semicolon stays with the statement it ends, and blanks or comments between two
// statements go to the front of the later one. Text behind the last semicolon becomes a segment
// even if it is only white space, so a caller has to expect segments that hold no statement.
TEST(SplitPlainStatements, CutsAtSemicolonsOutsideQuotesAndComments)
{
    const struct {
        QString text;
        QStringList segments;
    } cases[] = {
        {u""_s, {}},
        {u"   "_s, {u"   "_s}},
        {u"SELECT 1;\r\nSELECT 2;\r\n"_s, {u"SELECT 1;"_s, u"\r\nSELECT 2;"_s, u"\r\n"_s}},
        {u"select 1"_s, {u"select 1"_s}},
        {u";;"_s, {u";"_s, u";"_s}},
        {u"select 'a;b'; x"_s, {u"select 'a;b';"_s, u" x"_s}},
        {u"select 'it''s;';"_s, {u"select 'it''s;';"_s}},
        {u"select \"a;b\";"_s, {u"select \"a;b\";"_s}},
        {u"select [a;b];"_s, {u"select [a;b];"_s}},
        // a back-quoted name holding a semicolon must not cut a statement in half
        {u"select `a;b` from t;"_s, {u"select `a;b` from t;"_s}},
        // a different quote inside an open one changes nothing
        {u"select \"a'\";b"_s, {u"select \"a'\";"_s, u"b"_s}},
        {u"select [a\"];b"_s, {u"select [a\"];"_s, u"b"_s}},
        {u"select 'a`';b"_s, {u"select 'a`';"_s, u"b"_s}},
        {u"-- a;b\nselect 1;"_s, {u"-- a;b\nselect 1;"_s}},
        {u"-- a\tb;c\nx;"_s, {u"-- a\tb;c\nx;"_s}},
        {u"a // x;\rb;"_s, {u"a // x;\rb;"_s}},
        {u"/* ; */;x"_s, {u"/* ; */;"_s, u"x"_s}},
        {u"select 1/**/;"_s, {u"select 1/**/;"_s}},
        {u"x /* never closed ; "_s, {u"x /* never closed ; "_s}},
        {u"select -'a;b';"_s, {u"select -'a;b';"_s}},
        {u"a-b;c/d;"_s, {u"a-b;"_s, u"c/d;"_s}},
        {u"select 'unterminated; x"_s, {u"select 'unterminated; x"_s}},
        {u"select 1; -- last"_s, {u"select 1;"_s, u" -- last"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        // On an unterminated quote or comment the rest of the text is one segment. This differs
        // from the tokenizer, which goes on scanning right behind an unterminated quote.
        EXPECT_EQ(Split(SplitPlainStatements, c.text), c.segments);
    }
}

TEST(SplitTriggerStatements, KeepsTriggerBodiesWhole)
{
    // Three semicolons stand inside the body before the one behind END. A split at each semicolon
    // would hand out four broken pieces instead of one statement.
    const QString trigger = u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO a VALUES(1); "
                            "UPDATE b SET x = 1; DELETE FROM c; END;"_s;
    // Three END words here close a CASE and only the fourth closes the body. The first of them is
    // directly followed by a semicolon, so a method that took it for the end of the trigger would
    // cut after the first update.
    const QString caseTrigger = u"create trigger tr after update on t begin "
                                "update t set a = case when new.a > 0 then 1 else 0 end; "
                                "update t set b = case when x then case y when 1 then 2 end else 3 end; end;"_s;
    // TRIGGER opens a trigger only as the second or third token of its statement, which admits
    // CREATE TEMP TRIGGER and EXPLAIN CREATE TRIGGER. In SELECT a CREATE TRIGGER BEGIN it is the
    // fourth token, so the next semicolon ends the statement as usual. Unlike the plain method
    // this one drops blanks and comments between statements, so the segments joined together need
    // not give the text again.
    const struct {
        QString text;
        QStringList segments;
    } cases[] = {
        {u""_s, {}},
        {u"  -- c "_s, {u"  -- c "_s}},
        {trigger + u"\nSELECT 1;"_s, {trigger, u"SELECT 1;"_s}},
        {caseTrigger + u" select 2;"_s, {caseTrigger, u"select 2;"_s}},
        // the first segment keeps what stands in front of it, later ones start at
        // their first token, and trailing text is a segment of its own
        {u"-- lead\n"_s + trigger + u" /* between */ SELECT 1; -- tail"_s,
            {u"-- lead\n"_s + trigger, u"SELECT 1;"_s, u" -- tail"_s}},
        {u"CREATE TEMP TRIGGER t1 BEFORE DELETE ON t BEGIN SELECT 1; END; SELECT 2"_s,
            {u"CREATE TEMP TRIGGER t1 BEFORE DELETE ON t BEGIN SELECT 1; END;"_s, u"SELECT 2"_s}},
        {u"create temporary trigger t1 before delete on t begin select 1; end;"_s,
            {u"create temporary trigger t1 before delete on t begin select 1; end;"_s}},
        {u"EXPLAIN CREATE TRIGGER t1 AFTER INSERT ON t BEGIN SELECT 1; END;"_s,
            {u"EXPLAIN CREATE TRIGGER t1 AFTER INSERT ON t BEGIN SELECT 1; END;"_s}},
        // a header that never reaches BEGIN swallows the rest
        {u"CREATE TRIGGER tr AFTER INSERT ON t; SELECT 1; SELECT 2; "_s,
            {u"CREATE TRIGGER tr AFTER INSERT ON t; SELECT 1; SELECT 2;"_s, u" "_s}},
        // TRIGGER further in than the third token of its statement starts nothing
        {u"SELECT 1; SELECT a CREATE TRIGGER BEGIN; SELECT 2;"_s,
            {u"SELECT 1;"_s, u"SELECT a CREATE TRIGGER BEGIN;"_s, u"SELECT 2;"_s}},
        // quoted words are not the keywords
        {u"CREATE \"TRIGGER\" x BEGIN; END; SELECT 2;"_s,
            {u"CREATE \"TRIGGER\" x BEGIN;"_s, u"END;"_s, u"SELECT 2;"_s}},
        {u"SELECT 1; CREATE TABLE x(a); SELECT 'TRIGGER';"_s,
            {u"SELECT 1;"_s, u"CREATE TABLE x(a);"_s, u"SELECT 'TRIGGER';"_s}},
        {u"select 1"_s, {u"select 1"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        EXPECT_EQ(Split(SplitTriggerStatements, c.text), c.segments);
    }
}

TEST(SplitSQLStatements, ChoosesTheTriggerMethodOnlyForCreateAndTriggerAsWords)
{
    // The trigger-aware method drops what stands between statements; the
    // plain one keeps it with the statement that follows. That shows which ran.
    const struct {
        // Both words have to be there, unquoted and as words of their own; CREATE TABLE alone
        // stays with the plain method. The choice looks at words and not at grammar, so "select
        // trigger from create" takes the trigger method although it creates no trigger.
        QString text;
        QStringList segments;
    } cases[] = {
        {u""_s, {}},
        {u"SELECT 1; /* c */ SELECT 2; -- create trigger"_s,
            {u"SELECT 1;"_s, u" /* c */ SELECT 2;"_s, u" -- create trigger"_s}},
        {u"SELECT 'create trigger'; /* c */ SELECT 2;"_s,
            {u"SELECT 'create trigger';"_s, u" /* c */ SELECT 2;"_s}},
        {u"SELECT \"create\", [trigger]; /* c */ SELECT 2;"_s,
            {u"SELECT \"create\", [trigger];"_s, u" /* c */ SELECT 2;"_s}},
        {u"SELECT `CREATE`, `TRIGGER`; /* c */ SELECT 2;"_s,
            {u"SELECT `CREATE`, `TRIGGER`;"_s, u" /* c */ SELECT 2;"_s}},
        {u"SELECT created, triggers, create_x; /* c */ SELECT 2;"_s,
            {u"SELECT created, triggers, create_x;"_s, u" /* c */ SELECT 2;"_s}},
        {u"CREATE TABLE t(a); /* c */ SELECT 2;"_s,
            {u"CREATE TABLE t(a);"_s, u" /* c */ SELECT 2;"_s}},
        {u"CREATE TABLE t(a); /* c */ CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"_s,
            {u"CREATE TABLE t(a);"_s, u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"_s}},
        {u"select trigger from create; /* c */ select 1;"_s,
            {u"select trigger from create;"_s, u"select 1;"_s}},
        {u"select x+trigger, -create; /* c */ select 1;"_s,
            {u"select x+trigger, -create;"_s, u"select 1;"_s}},
        // The two words inside longer ones, behind a letter beyond ASCII, a
        // digit, $ or _, are no words of their own...
        {u"SELECT recreate, xtrigger, \u00e9CREATE, \u00fftrigger, 1create, $trigger, _create; /* c */ SELECT 2;"_s,
            {u"SELECT recreate, xtrigger, \u00e9CREATE, \u00fftrigger, 1create, $trigger, _create;"_s,
                u" /* c */ SELECT 2;"_s}},
        // ...right behind a bracket, a quote or a comment they are.
        {u"SELECT (create), [x]trigger; /* c */ select 1;"_s, {u"SELECT (create), [x]trigger;"_s, u"select 1;"_s}},
        {u"select 'x'create, \"y\"TRIGGER; /* c */ select 1;"_s,
            {u"select 'x'create, \"y\"TRIGGER;"_s, u"select 1;"_s}},
        {u"select a-- x\ncreate, b/**/trigger; /* c */ select 1;"_s,
            {u"select a-- x\ncreate, b/**/trigger;"_s, u"select 1;"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        // This function has to clear the list like the two methods behind it, or the old item
        // would stand in front of the expected segments.
        QStringList list{u"left over"_s};
        SplitSQLStatements(c.text, list);
        EXPECT_EQ(list, c.segments);
    }
}

TEST(ForEachSQLStatement, VisitsWhatTheSplitListsOneAtATime)
{
    const QString trigger = u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; SELECT 2; END;"_s;
    // The texts cover both methods: some never show the two words, one shows them in an ordinary
    // select, and two hold a real trigger with text in front of it or behind it.
    const QString texts[] = {
        u""_s,
        u"SELECT 1;\r\nSELECT 2;\r\n"_s,
        u"select 'a;b'; /* c */ x"_s,
        u"CREATE TABLE t(a); /* c */ "_s + trigger + u" -- tail"_s,
        u"select trigger from create; /* c */ select 1;"_s,
        u"-- lead\n"_s + trigger + u" SELECT 3;"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(Visible(text).toStdString());
        QStringList listed;
        SplitSQLStatements(text, listed);
        QStringList visited;
        // The views are copied into strings, because a QStringView owns no characters. Returning
        // true asks for the next statement.
        ForEachSQLStatement(text, [&](QStringView statement) {
            visited.append(statement.toString());
            return true;
        });
        EXPECT_EQ(visited, listed);
        // Answering false stops the walk at once, in either method.
        int calls = 0;
        // On the first call the counter becomes 1, and 1 < 1 is false, so the walk should end
        // there. A walk that ignored the answer would leave the number of segments in the counter.
        // An empty text has no segment, and the callback does not run at all.
        ForEachSQLStatement(text, [&](QStringView) { return ++calls < 1; });
        EXPECT_EQ(calls, listed.isEmpty() ? 0 : 1);
    }
}

TEST(ForEachSQLStatement, TheTriggerMethodTakesOverWhereTheScriptShowsItself)
{
    // Statements walked before CREATE and TRIGGER have both shown keep what
    // stands in front of them; from there on a statement starts at its first
    // token and a trigger body stays whole.
    const QString text = u"SELECT 1; /* a */ SELECT 2; /* b */ CREATE TRIGGER tr AFTER INSERT ON t "
                         "BEGIN SELECT 3; END; /* c */ SELECT 4;\n"_s;
    QStringList visited;
    ForEachSQLStatement(text, [&](QStringView statement) {
        visited.append(statement.toString());
        return true;
    });
    // Comment a is kept, as it was handed out before the trigger showed itself, while comments b
    // and c are dropped. The line end behind the last semicolon still comes out as a segment of
    // its own.
    EXPECT_EQ(visited, (QStringList{u"SELECT 1;"_s, u" /* a */ SELECT 2;"_s,
                           u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 3; END;"_s, u"SELECT 4;"_s, u"\n"_s}));
}

namespace {

// The statements a reader hands out when the text arrives in pieces of the
// given size.
QStringList ReadInPieces(const QString& text, qsizetype pieceSize)
{
    // Counts the characters asked for so far. It may end up beyond the text: with 10 characters
    // and pieces of 8 it goes 0, 8, 16, which is why the check below compares with >= and not with
    // ==.
    qsizetype at = 0;
    // The source appends to the string it is given and returns true, or returns false once nothing
    // is left. It must append and not assign, because the string may still hold the start of an
    // unfinished statement.
    TSQLStatementReader reader([&](QString& piece) {
        if (at >= text.size())
            return false;
        // The last piece is cut to what remains, since sliced must not reach past the end of the
        // text. The piece size has to be above zero: with 0 the position would stand still and a
        // text that is not empty would never end.
        piece += QStringView(text).sliced(at, qMin(pieceSize, text.size() - at));
        at += pieceSize;
        return true;
    });
    QStringList statements;
    QStringView statement;
    // The statement is a view and owns no characters, so its text is copied before the reader is
    // asked for the next one.
    while (reader.Next(statement))
        statements.append(statement.toString());
    return statements;
}

// The reference for the reader tests: the statements found when the whole text is at hand from the
// start.
QStringList WalkWhole(const QString& text)
{
    QStringList statements;
    ForEachSQLStatement(text, [&](QStringView statement) {
        statements.append(statement.toString());
        return true;
    });
    return statements;
}

} // namespace

TEST(TSQLStatementReader, HandsOutTheWholeTextsStatementsWhereverThePiecesAreCut)
{
    // Cuts fall inside words (CREA|TE, TRIG|GER, BEGIN|X), quotes, comments,
    // trigger bodies and CASE ... END, and between - and -; every piece size
    // must give what the walk of the whole text gives.
    const QString trigger = u"CREATE TRIGGER tr AFTER UPDATE ON t BEGIN UPDATE t SET a = CASE WHEN x THEN 1 "
                            "ELSE 0 END; INSERT INTO log VALUES('a;b', \"c;\", [d;]); END;"_s;
    // Several texts put a semicolon or a keyword where a cut can mislead. In 'it''s; here' a piece
    // may end between the two quotes, and the first one then looks like the end of the string; in
    // BEGINX a piece may end after BEGIN, which then looks like the keyword that opens a body.
    const QString texts[] = {
        u""_s,
        u"   \n"_s,
        u"SELECT 1;\r\nSELECT 2;\r\n"_s,
        u"select 'a;b'; /* c; */ x -- d;\n; y"_s,
        u"INSERT INTO t VALUES('it''s; here', \"q;\"); -- last; \n"_s,
        u"SELECT 1; /* a */ SELECT 2; /* b */ "_s + trigger + u" /* c */ SELECT 4;\n"_s,
        u"-- lead\n"_s + trigger + u" SELECT 3"_s,
        trigger,
        trigger + u" INSERT INTO t VALUES('it''s; x', \"a;\"\"b\", [c;d], 'e''''f;'); SELECT 5; SELECT '';"_s,
        u"CREATE TABLE t(a); SELECT 1; /* x */ SELECT 2; DROP TRIGGER x; SELECT 3; "_s + trigger,
        u"SELECT created, triggers; /* c */ SELECT 2; SELECT create_x, trigger_y; SELECT 3;"_s,
        u"select trigger from create; /* c */ select 1; select 2;"_s,
        u"SELECT recreate, (create), xtrigger; /* c */ SELECT 1; SELECT [x]trigger; /* d */ SELECT 2;"_s,
        u"CREATE TRIGGER tr AFTER INSERT ON t BEGINX; SELECT 1; END; SELECT 2;"_s,
        u"SELECT 1 - -2; SELECT 3 --4;\nSELECT 5;"_s,
        u"CREATE TRIGGER tr AFTER INSERT ON t; SELECT 1; SELECT 2; "_s,
        u"SELECT 'never closed; SELECT 2;"_s,
    };
    for (const QString& text : texts) {
        const QStringList whole = WalkWhole(text);
        // Size 1 cuts between all neighbouring characters, and 100000 is longer than any of the
        // texts, so the whole text arrives at once. The sizes between them move the cuts to
        // different places.
        for (const qsizetype size : {1, 2, 3, 5, 8, 13, 64, 100000}) {
            SCOPED_TRACE(Visible(text).toStdString() + " in pieces of " + std::to_string(size));
            EXPECT_EQ(ReadInPieces(text, size), whole);
        }
    }
}

TEST(TSQLStatementReader, HoldsOnlyTheUnfinishedStatement)
{
    // 20,000 statements read in pieces of 100 characters: the text the reader
    // holds never reaches far beyond a piece and a statement.
    QString text;
    // The marker %1 stands twice and one arg call fills both, so row 7 reads VALUES(7, 'row 7').
    // The number lets the loop below notice lost, doubled or swapped statements.
    for (int i = 0; i < 20000; ++i)
        text += u"INSERT INTO t VALUES(%1, 'row %1');\n"_s.arg(i);
    qsizetype at = 0;
    qsizetype longestHeld = 0;
    QString* held = nullptr;
    TSQLStatementReader reader([&](QString& piece) {
        // The pointer is only compared with null at the end, to show that the reader asked for
        // text at all. Without that check a source that was never called would leave the longest
        // length at 0 and pass the limit.
        held = &piece;
        // Measured before the new piece is added, so this is what the reader still holds when it
        // asks for more: the part it could not hand out yet.
        longestHeld = qMax(longestHeld, piece.size());
        if (at >= text.size())
            return false;
        piece += QStringView(text).sliced(at, qMin<qsizetype>(100, text.size() - at));
        at += 100;
        return true;
    });
    int count = 0;
    QStringView statement;
    while (reader.Next(statement)) {
        // The line end behind the last semicolon is a segment too. It holds no statement and must
        // not be counted as a row.
        if (HoldsStatement(statement)) {
            // The plain split leaves the line end of the previous row in front of a statement,
            // hence the trimming. The counter supplies the expected row number as it goes up, so
            // the order is checked along with the content.
            EXPECT_EQ(statement.trimmed(), u"INSERT INTO t VALUES(%1, 'row %1');"_s.arg(count++));
        }
    }
    EXPECT_EQ(count, 20000);
    EXPECT_NE(held, nullptr);
    // A row takes at most 42 characters with its line end and a piece brings 100, so 200 leaves
    // room for both. If handed-out statements stayed in the buffer, the length would grow towards
    // that of the whole script.
    EXPECT_LT(longestHeld, 200);
}

TEST(TSQLStatementReader, AStatementFarLongerThanAPieceComesOutWhole)
{
    // 200,000 characters in pieces of 10: the reader reads on in growing
    // steps before it scans again (rescanning at every piece would take
    // 20,000 scans of up to the whole length).
    const QString text = u"SELECT '"_s + QString(200000, u'x') + u"'; SELECT 2;"_s;
    EXPECT_EQ(ReadInPieces(text, 10), WalkWhole(text));
}

TEST(HoldsStatement, OnlyATokenOtherThanASemicolonCounts)
{
    // An unterminated comment swallows the select behind it, so nothing is held. A no-break space
    // is a word character for the tokenizer and not a blank, so it counts. The _s literals keep an
    // embedded NUL, and since a NUL ends the text, the words behind it are not seen.
    const struct {
        QString text;
        bool holds;
    } cases[] = {
        {u""_s, false}, {u" \r\n\t"_s, false}, {u"-- only a comment\n"_s, false}, {u"/* c */ ;"_s, false},
        {u";"_s, false}, {u"/* never closed select 1"_s, false}, {u"\nselect 1;"_s, true}, {u"x"_s, true},
        {u"-- c\n'text'"_s, true}, {u" \tselect"_s, true}, {u"\r\nZ;"_s, true}, {u"\u00a0x"_s, true},
        {u"\u00e9"_s, true}, {u"\0select"_s, false}, {u" ;\0x"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        EXPECT_EQ(HoldsStatement(c.text), c.holds);
    }
    // The answer is the tokenizer's, whatever stands first.
    const QString fragments[] = {u" "_s, u"\n"_s, u";"_s, u"x"_s, u"Q"_s, u"1"_s, u"'a'"_s, u"--c\n"_s, u"/**/"_s,
                              u"\0"_s, u"\u00e9"_s, u"_"_s, u"$"_s, u"("_s};
    // Joins fragments into short texts in which blanks, comments, semicolons, NULs and tokens meet
    // in changing orders, to compare the function with the tokenizer beyond the fixed table.
    ZelTest::TFragmentTexts texts(fragments, 5, 44);
    for (int round = 0; round < 5000; ++round) {
        const QString text = texts.Next();
        TTokenizer tokens;
        tokens.SetText(text);
        // Works out the answer straight from the definition: one token that is no semicolon is
        // enough, and a text without tokens holds nothing.
        bool expected = false;
        for (int i = 0; i < tokens.TokenCount(); ++i)
            expected = expected || tokens.Tokens(i)->FTokenType != ttSemicolon;
        ASSERT_EQ(HoldsStatement(text), expected) << Visible(text).toStdString();
    }
}

namespace {

// Whether the walk of text hands out a first segment of the given size that
// holds a statement or not, and after it only segments that hold none: then
// running text whole is what running each segment the walk hands out does.
bool WalkGivesLoneStatement(const QString& text, qsizetype size)
{
    // The sum of the segment sizes seen so far. Zero means that no segment has been counted yet,
    // which tells the first one from those that follow.
    qsizetype at = 0;
    bool alone = true;
    ForEachSQLStatement(text, [&](QStringView statement) {
        // The first segment must begin at the first character of the text and have exactly the
        // given size; later ones may hold only blanks, comments or semicolons. For a text such as
        // "select 1;\r\n" and size 9 the first segment fits and the line end behind it does no
        // harm.
        if (at == 0 && statement.data() == text.constData())
            alone = statement.size() == size;
        else if (HoldsStatement(statement))
            alone = false;
        at += statement.size();
        // Returning the flag ends the walk as soon as the answer is known to be no.
        return alone;
    });
    // If the walk handed out nothing, only size 0 is right. Without this part an empty walk would
    // agree with any size, as the flag starts out true.
    return alone && (at > 0 || size == 0);
}

} // namespace

TEST(FindNearChar, AnswersAsTheLibrarysSearchNearAndFar)
{
    // The quote at every distance on both sides of where the near look ends,
    // and none at all; from every start, the end and past it.
    for (int at = 0; at < 60; ++at) {
        // The first text has a second quote three places behind the first, so a search that starts
        // after the first still has something to find; the second text has none, and the library
        // answers -1. The start goes up to one past the end, where both searches must also say
        // that nothing was found.
        const QString texts[] = {QString(at, u'x') + u"'yy'"_s, QString(at, u'x')};
        for (const QString& text : texts)
            for (qsizetype from = 0; from <= text.size() + 1; ++from) {
                SCOPED_TRACE(testing::Message() << text.size() << " from " << from);
                ASSERT_EQ(FindNearChar(text, u'\'', from), text.indexOf(u'\'', from));
            }
    }
}

TEST(FindFirstOf, AnswersAsACharacterWalk)
{
    // Stops at every position of texts of every length around the eight
    // characters compared at once, from every start, a NUL among them.
    const QString fragments[] = {u"a"_s, u"'"_s, u";"_s, u"t"_s, QString(QChar(0)), u"\u00e9"_s, u"\u2019"_s, u"-"_s};
    // The texts mix stop characters with others, among them a NUL and characters beyond ASCII, so
    // that a match may fall inside a block of eight, at its edge or in the remainder.
    ZelTest::TFragmentTexts texts(fragments, 40, 9);
    // The plain reference, one character at a time. If no stop is found it returns the size of the
    // text and not -1, as FindFirstOf does. Both returns need the type qsizetype, because the
    // return type of the lambda is deduced from them.
    const auto walk = [](const QString& text, qsizetype from, QStringView stops) {
        for (qsizetype i = from; i < text.size(); ++i)
            if (stops.contains(text.at(i)))
                return i;
        return text.size();
    };
    for (int round = 0; round < 2000; ++round) {
        const QString text = texts.Next();
        for (qsizetype from = 0; from <= text.size(); ++from) {
            SCOPED_TRACE(testing::Message() << Visible(text).toStdString() << " from " << from);
            ASSERT_EQ(FindFirstOf(text, from, u"';tT"), walk(text, from, u"';tT"));
            ASSERT_EQ(FindFirstOf(text, from, u"-\u2019"), walk(text, from, u"-\u2019"));
            // With no stop characters nothing can match, so the answer is the text size from any
            // start.
            ASSERT_EQ(FindFirstOf(text, from, u""), text.size());
        }
    }
}

TEST(LoneStatementSize, AnswersOnlyWhatTheWalkWouldHandOut)
{
    // The size runs from the first character through the closing semicolon, or to the end of the
    // text if there is none. The third case counts 34: 32 characters up to the end of the comment,
    // the line end, and the semicolon. White space behind it is left out of the size. The answer
    // -1 makes no claim about the text; it is also given where the walk would find one statement,
    // as with a comment behind the semicolon.
    const struct {
        QString text;
        qsizetype size;   // -1: left to the splitter
    } cases[] = {
        {u"INSERT INTO t VALUES(1,'item; it''s','10:00');"_s, 46},
        {u"INSERT INTO t VALUES(1)"_s, 23},
        {u"select \"a;b\", [c;d], `e;f` -- g;\n;\r\n \t"_s, 34},
        {u"select 1 /* ; */ // ;\n;"_s, 23},
        {u""_s, 0},
        {u"select 1; select 2;"_s, -1},
        {u"select 1; -- trailing comment"_s, -1},
        {u"select 1;;"_s, -1},
        {u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"_s, -1},
        {u"select trigger from t;"_s, -1},
        {u"select 'trigger', xtrigger, triggers, trigger_ from t;"_s, 54},
        {u"select 'open;"_s, -1},
        {u"select 1 /* open;"_s, -1},
        {u"select 1 -- no line end"_s, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Visible(c.text).toStdString());
        EXPECT_EQ(LoneStatementSize(c.text), c.size);
        // Only a real size is compared with the walk, which makes sure that the sizes in the table
        // are themselves right.
        if (c.size >= 0) {
            EXPECT_TRUE(WalkGivesLoneStatement(c.text, c.size));
        }
    }

    // Scripts made of the fragments where the light pass and the splitter could
    // part: every answer other than -1 is what the walk hands out.
    const QString fragments[] = {
        u"INSERT INTO t VALUES(1)"_s, u";"_s, u" "_s, u"\n"_s, u"\r\n"_s, u"'"_s, u"\""_s, u"`"_s, u"["_s, u"]"_s,
        u"--c"_s, u"/*"_s, u"*/"_s, u"//x"_s, u"create"_s, u"TRIGGER"_s, u"Trigger"_s, u"xtrigger"_s,
        u"$trigger"_s, u"begin"_s, u"end"_s, u"case"_s, u"1e--"_s, u"?"_s, u":n"_s, u"\u00e9"_s, u"x"_s,
    };
    // Openers without their closers leave quotes and comments open, and 1e-- sets a trap: the
    // tokenizer takes the sign of an exponent into the number, as in 3e+, so the first minus there
    // need not start a comment.
    ZelTest::TFragmentTexts texts(fragments, 8, 76);
    int lone = 0, left = 0;
    for (int round = 0; round < 20000; ++round) {
        const QString text = texts.Next();
        const qsizetype size = LoneStatementSize(text);
        // Leaving a text to the splitter is a permitted answer and needs no check, but it is
        // counted. If the function returned -1 throughout, the test would have compared nothing,
        // and the limits at the end would show it.
        if (size < 0) {
            ++left;
            continue;
        }
        ++lone;
        ASSERT_TRUE(WalkGivesLoneStatement(text, size)) << Visible(text).toStdString();
    }
    // Both answers come up often, so neither side of the check goes unused.
    EXPECT_GT(lone, 2000);
    EXPECT_GT(left, 2000);
}

TEST(SplitSQLStatements, KeepsOnlyScriptsUpTo1MiBAndABoundedTotal)
{
    // Distinct texts of a given length in characters.
    const auto script = [](int n, qsizetype size) {
        // Builds SELECT n; then blanks up to one below the wanted size, then an x. The x makes the
        // rest a second segment with a token in it. The size must exceed the length of the first
        // statement, or the number of blanks would be negative.
        QString text = u"SELECT %1;"_s.arg(n);
        text += QString(size - text.size() - 1, u' ');
        return text + u'x';
    };
    QStringList list;
    // One character above the limit. The split still has to give both segments; only the keeping
    // is refused.
    const QString large = script(1, kSplitCacheMaxText + 1);
    SplitSQLStatements(large, list);
    EXPECT_EQ(list.size(), 2);
    {
        // The lock is held for as long as an entry is looked at, since another split could change
        // the cache meanwhile. The block releases it before the next split, which works on the
        // same cache.
        std::scoped_lock lock(SplitCacheLock());
        EXPECT_EQ(FindSplitCacheEntry(large), nullptr);
    }
    // A text of the limit is kept, until later ones pass the total.
    const QString first = script(2, kSplitCacheMaxText);
    SplitSQLStatements(first, list);
    {
        std::scoped_lock lock(SplitCacheLock());
        ASSERT_NE(FindSplitCacheEntry(first), nullptr);
        EXPECT_EQ(*FindSplitCacheEntry(first), list);
    }
    // That many texts of the greatest length fill the allowed total by themselves, so together
    // with the first one they exceed it and the oldest has to go. Numbers from 100 on keep them
    // apart from scripts 1 and 2.
    for (int i = 0; i < int(kSplitCacheMaxTotal / kSplitCacheMaxText); ++i)
        SplitSQLStatements(script(100 + i, kSplitCacheMaxText), list);
    std::scoped_lock lock(SplitCacheLock());
    // Looking up a text that is not kept gives an empty entry and not null; null is the answer for
    // a text above the length limit. So "pushed out" shows as an entry that exists but is empty.
    ASSERT_NE(FindSplitCacheEntry(first), nullptr);
    EXPECT_TRUE(FindSplitCacheEntry(first)->isEmpty());
}

TEST(SplitSQLStatements, AnswersRepeatsFromTheCacheOfTheLast64Scripts)
{
    const QString script = FreshScript("kept", 0);
    const QStringList expected{u"SELECT 'kept 0';"_s, u"\r\nSELECT 2;"_s};
    QStringList list;
    SplitSQLStatements(script, list);
    ASSERT_EQ(list, expected);

    // Mark the cached entry: a split that reads the cache returns the mark.
    {
        // The pointer leads into the cache itself, so writing through it changes what later splits
        // return. That needs the lock, and the pointer must not be used after the block.
        std::scoped_lock lock(SplitCacheLock());
        QStringList* entry = FindSplitCacheEntry(script);
        ASSERT_EQ(*entry, expected);
        *entry = QStringList{u"marked"_s};
    }
    SplitSQLStatements(script, list);
    EXPECT_EQ(list, QStringList{u"marked"_s});

    // The caller's list is a copy.
    list[0] = u"changed"_s;
    // The caller changed its own list just before. If it shared its content with the cache, this
    // split would bring back "changed" instead of the mark.
    SplitSQLStatements(script, list);
    EXPECT_EQ(list, QStringList{u"marked"_s});

    // Letter case makes a different text.
    SplitSQLStatements(script.toLower(), list);
    EXPECT_EQ(list.value(0), u"select 'kept 0';"_s);

    // The lower-case copy was one further text; 62 more keep the first one...
    for (int i = 1; i <= 62; ++i)
        SplitSQLStatements(FreshScript("kept", i), list);
    // By now 63 further texts have come in, the lower-case copy and 62 numbered ones, which makes
    // 64 together with the first.
    SplitSQLStatements(script, list);
    EXPECT_EQ(list, QStringList{u"marked"_s});

    // ...and the 64th further text pushes it out, so it is split again.
    SplitSQLStatements(FreshScript("kept", 63), list);
    SplitSQLStatements(script, list);
    // The real segments instead of the mark show that the script was split anew.
    EXPECT_EQ(list, expected);
}

TEST(SplitSQLStatements, FillsAnEntryThatWasFoundEmpty)
{
    const QString script = FreshScript("empty", 0);
    {
        std::scoped_lock lock(SplitCacheLock());
        // The lookup alone creates the entry, here for a text that was not split before. Its empty
        // list must be taken as "not split yet": returned as a result, it would tell the caller
        // that the script holds no statement.
        EXPECT_TRUE(FindSplitCacheEntry(script)->isEmpty());
    }
    QStringList list;
    SplitSQLStatements(script, list);
    EXPECT_EQ(list.size(), 2);
    std::scoped_lock lock(SplitCacheLock());
    // The split wrote its result into the entry made by the lookup, so later calls can use it.
    EXPECT_EQ(*FindSplitCacheEntry(script), list);
}

TEST(SplitSQLStatements, ThreadsSplittingAtOnceGetTheirOwnResults)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // threads run. The counter is captured by reference and outlives them, since they are
        // joined before the test ends.
        threads.emplace_back([t, &wrong] {
            QStringList list;
            for (int r = 0; r < kRounds; ++r) {
                // Half the texts are shared between threads, half are not, so
                // hits, misses and evictions all happen while others split.
                const int n = (r % 2) ? r : r * kThreads + t;
                const QString text = u"SELECT %1;\nSELECT ';';"_s.arg(n);
                SplitSQLStatements(text, list);
                // A wrong result is only counted here and judged once after the join. The
                // semicolon inside the quotes would show a split that went wrong within the
                // statement.
                if (list != QStringList{u"SELECT %1;"_s.arg(n), u"\nSELECT ';';"_s})
                    ++wrong;
            }
        });
    }
    // Joining has to come before the counter is read, and before the vector goes: destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- classifier

namespace {

// Indexed by the enum value, so the names must stand in exactly the order of TSQLTokenType. A new
// kind needs its name at the same place.
const char* const kKindNames[] = {
    "stUnknown", "stAbort", "stAction", "stAdd", "stAddColumn", "stAfter", "stAllFields",
    "stAll", "stAlter", "stAlterTable", "stAnalyze", "stAnd", "stAs", "stAscending",
    "stAttach", "stAutoincrement", "stAvg", "stBefore", "stBegin", "stBetween", "stBy",
    "stCascade", "stCase", "stCast", "stCheck", "stCheckExpr", "stChildFieldName",
    "stCloseParen", "stCollate", "stCollateOption", "stColumn", "stComma", "stCommit",
    "stConflict", "stConstraint", "stConstraintName", "stCount", "stCreate", "stCreateIndex",
    "stCreateTable", "stCreateTrigger", "stCreateView", "stCreateVirtualTable", "stCross",
    "stCurrent", "stCURRENT_DATE", "stCURRENT_TIME", "stCURRENT_TIMESTAMP", "stDatabase",
    "stDatabaseName", "stDefault", "stDefaultValue", "stDefaultValues", "stDeferrable",
    "stDeferred", "stDelete", "stDescending", "stDetach", "stDistinct", "stDot", "stDrop",
    "stDropIndex", "stDropTable", "stDropTrigger", "stDropView", "stEach", "stElse", "stEnd",
    "stEntryPoint", "stEscape", "stExcept", "stExclude", "stExclusive", "stExists",
    "stExplain", "stExpression", "stFail", "stFieldAlias", "stFieldName", "stFieldScale",
    "stFieldSize", "stFieldType", "stFileName", "stFilter", "stFirst", "stFollowing", "stFor",
    "stForEachRow", "stForEachStatement", "stForeign", "stForeignKey", "stForUpdate", "stFrom",
    "stFull", "stGlob", "stGroup", "stGroupBy", "stGroups", "stHaving", "stIf", "stIfExists",
    "stIfNotExists", "stIgnore", "stImmediate", "stIn", "stIndex", "stIndexed", "stIndexedBy",
    "stIndexName", "stInitially", "stInitiallyDeferred", "stInitiallyImmediate", "stInner",
    "stInsert", "stInstead", "stInsteadOf", "stIntersect", "stInto", "stIs", "stIsNotNull",
    "stIsNull", "stJoin", "stKey", "stLast", "stLeft", "stLike", "stLimit", "stLiteral",
    "stLoadExtension", "stMatch", "stMatchIdentifier", "stMaterialized", "stMax", "stMin",
    "stModuleName", "stModuleArgument", "stNatural", "stNo", "stNoAction", "stNot",
    "stNotDeferrable", "stNotIndexed", "stNotMaterialized", "stNotNull", "stNull", "stNulls",
    "stNumber", "stOf", "stOffset", "stOn", "stOnConflict", "stOnConflictClause", "stOnDelete",
    "stOnDeleteAction", "stOnUpdate", "stOnUpdateAction", "stOpenParen", "stOperator", "stOr",
    "stOrder", "stOrderBy", "stOthers", "stOuter", "stOver", "stParam", "stParentFieldName",
    "stParentTableName", "stPartition", "stPlan", "stPragma", "stPragmaName", "stPreceding",
    "stPredicate", "stPrimary", "stPrimaryKey", "stPrimaryKeyFieldName", "stQuery",
    "stQueryPlan", "stRaise", "stRange", "stRecursive", "stReferences", "stRegexp",
    "stReindex", "stRelease", "stRename", "stRenameTo", "stReplace", "stRestrict", "stRight",
    "stRollback", "stRow", "stRows", "stSavepoint", "stSavepointName", "stSelect",
    "stSemicolon", "stSet", "stSetDefault", "stSetNull", "stSum", "stTable", "stTableAlias",
    "stTableName", "stTemp", "stTemporary", "stThen", "stTies", "stTo", "stTotal",
    "stTransaction", "stTrigger", "stTriggerName", "stUnbounded", "stUnion", "stUnique",
    "stUniqueFieldName", "stUpdate", "stUpdateOf", "stUsing", "stVacuum", "stValue",
    "stValues", "stView", "stViewName", "stVirtual", "stWhen", "stWhere", "stWindow", "stWith",
    "stWithoutRowid", "stStrict", "stReturning", "stDo", "stNothing", "stGenerated",
    "stStored",
};
// Catches a name too many or too few, provided stStored is the last kind. It cannot see two names
// swapped; ExpectKinds would not either, as it puts both sides through this table, but the tests
// that spell out names such as "a:stFieldName" would fail.
static_assert(std::size(kKindNames) == stStored + 1);

QString KindName(TSQLTokenType kind)
{
    // The index is not checked, so the kind must lie between stUnknown and stStored.
    return QString::fromLatin1(kKindNames[kind]);
}

// Every token as "<value>:<kind>".
QStringList Classified(TSQLParser& parser)
{
    // A phrase that the parser merged is one entry with its words joined, as in "CREATE TEMP
    // TABLE:stCreateTable", so the list can be shorter than the number of words in the text.
    QStringList result;
    for (int i = 0; i < parser.TokenCount(); ++i)
        result.append(parser.GetTokens(i)->FValue + u':' + KindName(parser.GetTokens(i)->FSQLToken));
    return result;
}

// The kind of the token that starts where the caret stands in text.
QString KindAtCaret(const QString& textWithCaret)
{
    // Taking the caret out moves the marked token to the index where the caret stood. Indexes
    // count from 0 and token positions from 1, hence the + 1 below: in "select ^a" the caret is at
    // 7 and the token starts at 8. The text needs one caret directly before a token, and for a
    // merged phrase before its first word.
    const qsizetype caret = textWithCaret.indexOf(u'^');
    QString text = textWithCaret;
    text.remove(caret, 1);
    TSQLParser parser;
    parser.SetText(text);
    for (int i = 0; i < parser.TokenCount(); ++i)
        if (parser.GetTokens(i)->FStartPos == caret + 1)
            return KindName(parser.GetTokens(i)->FSQLToken);
    // Matches no kind name, so a misplaced caret fails the comparison with a message that tells
    // the reason.
    return u"(no token at the caret)"_s;
}

// One expectation about a single token: the text with its mark, and the kind the parser should
// give that token.
struct TRuleCase
{
    // Only a label for the failure message. The parser does not see it, and the same label may
    // stand on several rows.
    const char* rule;
    QString text;   // the caret marks the token looked at
    TSQLTokenType kind;
};

void ExpectKinds(std::span<const TRuleCase> cases)
{
    for (const TRuleCase& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + c.text.toStdString());
        // Compares names rather than enum values, so a failure prints stTableName and not a bare
        // number. The loop goes on after a failure and reports the other rows too.
        EXPECT_EQ(KindAtCaret(c.text), KindName(c.kind));
    }
}

} // namespace

TEST(TinySQLParser, ClassifiesASelectWithQualifiedTableAndAlias)
{
    TSQLParser parser;
    parser.SetText(u"select a, b from main.t1 x where a > 1"_s);
    EXPECT_EQ(parser.SQLCommand(), stSelect);
    // The column behind WHERE stays stUnknown, while the same name in the select list is a field:
    // the kind depends on the place and not on the word.
    EXPECT_EQ(Classified(parser),
        (QStringList{u"select:stSelect"_s, u"a:stFieldName"_s, u",:stComma"_s, u"b:stFieldName"_s,
            u"from:stFrom"_s, u"main:stDatabaseName"_s, u".:stDot"_s, u"t1:stTableName"_s,
            u"x:stTableAlias"_s, u"where:stWhere"_s, u"a:stUnknown"_s, u">:stPredicate"_s,
            u"1:stNumber"_s}));
    // A section begins with its keyword, which already belongs to it: from itself is in stFrom.
    // The four groups of tokens give 4 + 5 + 4 = 13 entries.
    const TSQLTokenType sections[] = {stSelect, stSelect, stSelect, stSelect, stFrom, stFrom, stFrom,
        stFrom, stFrom, stWhere, stWhere, stWhere, stWhere};
    // Has to stop the test if the count is wrong, because the loop reads the array above by token
    // index.
    ASSERT_EQ(parser.TokenCount(), int(std::size(sections)));
    for (int i = 0; i < parser.TokenCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(KindName(parser.GetTokens(i)->FSection), KindName(sections[i]));
    }
}

TEST(TinySQLParser, ClassifiesWholeStatements)
{
    // The blanks around the plus sign matter: without them the tokenizer reads a+b as one word,
    // and there is no operator to make an expression of. The command is the first kind that can be
    // one, so EXPLAIN wins over the SELECT behind it, and a text without such a kind keeps
    // stUnknown.
    const struct {
        QString text;
        TSQLTokenType command;
        QStringList tokens;
    } cases[] = {
        // a field followed by an operator in the select list is an expression
        {u"select a + b from t"_s, stSelect,
            {u"select:stSelect"_s, u"a:stExpression"_s, u"+:stOperator"_s, u"b:stExpression"_s,
                u"from:stFrom"_s, u"t:stTableName"_s}},
        {u"CREATE TEMP TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT, UNIQUE (name))"_s,
            stCreateTable,
            {u"CREATE TEMP TABLE:stCreateTable"_s, u"IF NOT EXISTS:stIfNotExists"_s, u"t:stTableName"_s,
                u"(:stOpenParen"_s, u"id:stFieldName"_s, u"INTEGER:stFieldType"_s,
                u"PRIMARY KEY:stPrimaryKey"_s, u",:stComma"_s, u"name:stFieldName"_s, u"TEXT:stFieldType"_s,
                u",:stComma"_s, u"UNIQUE:stUnique"_s, u"(:stOpenParen"_s, u"name:stUniqueFieldName"_s,
                u"):stCloseParen"_s, u"):stCloseParen"_s}},
        // a keyword in a column position is a column; table constraints keep their kinds
        {u"create table t (key integer, constraint pk primary key (key), check (key > 0), "
         "foreign key (key) references p (id))"_s,
            stCreateTable,
            {u"create table:stCreateTable"_s, u"t:stTableName"_s, u"(:stOpenParen"_s, u"key:stFieldName"_s,
                u"integer:stFieldType"_s, u",:stComma"_s, u"constraint:stConstraint"_s,
                u"pk:stConstraintName"_s, u"primary key:stPrimaryKey"_s, u"(:stOpenParen"_s,
                u"key:stPrimaryKeyFieldName"_s, u"):stCloseParen"_s, u",:stComma"_s, u"check:stCheck"_s,
                u"(:stOpenParen"_s, u"key:stFieldName"_s, u">:stPredicate"_s, u"0:stNumber"_s,
                u"):stCloseParen"_s, u",:stComma"_s, u"foreign key:stForeignKey"_s, u"(:stOpenParen"_s,
                u"key:stChildFieldName"_s, u"):stCloseParen"_s, u"references:stReferences"_s,
                u"p:stParentTableName"_s, u"(:stOpenParen"_s, u"id:stParentFieldName"_s,
                u"):stCloseParen"_s, u"):stCloseParen"_s}},
        {u"attach 'x.db' as aux"_s, stAttach,
            {u"attach:stAttach"_s, u"'x.db':stFileName"_s, u"as:stAs"_s, u"aux:stDatabaseName"_s}},
        // the keyword of ATTACH DATABASE is not the file
        {u"attach database 'x.db' as aux"_s, stAttach,
            {u"attach:stAttach"_s, u"database:stDatabase"_s, u"'x.db':stFileName"_s, u"as:stAs"_s,
                u"aux:stDatabaseName"_s}},
        // the first command kind met is the command
        {u"explain select 1"_s, stExplain, {u"explain:stExplain"_s, u"select:stSelect"_s, u"1:stNumber"_s}},
        {u"explain query plan select 1"_s, stExplain,
            {u"explain:stExplain"_s, u"query plan:stQueryPlan"_s, u"select:stSelect"_s, u"1:stNumber"_s}},
        // a quoted name equal to a keyword is a name; a string stays a string
        {u"select \"from\", [select], 'where' from t"_s, stSelect,
            {u"select:stSelect"_s, u"\"from\":stFieldName"_s, u",:stComma"_s, u"[select]:stFieldName"_s,
                u",:stComma"_s, u"'where':stLiteral"_s, u"from:stFrom"_s, u"t:stTableName"_s}},
        {u"SeLeCt * FrOm t"_s, stSelect,
            {u"SeLeCt:stSelect"_s, u"*:stAllFields"_s, u"FrOm:stFrom"_s, u"t:stTableName"_s}},
        {u"select ?1, :p, 'x' || y"_s, stSelect,
            {u"select:stSelect"_s, u"?1:stParam"_s, u",:stComma"_s, u":p:stParam"_s, u",:stComma"_s,
                u"'x':stLiteral"_s, u"||:stPredicate"_s, u"y:stFieldName"_s}},
        {u""_s, stUnknown, {}},
        {u"foo bar"_s, stUnknown, {u"foo:stUnknown"_s, u"bar:stUnknown"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TSQLParser parser;
        parser.SetText(c.text);
        // Read before the tokens, so the command must be right without an earlier call to
        // TokenCount.
        EXPECT_EQ(KindName(parser.SQLCommand()), KindName(c.command));
        EXPECT_EQ(Classified(parser), c.tokens);
    }
}

TEST(TinySQLParser, MergedPhraseSpansFromFirstToLastWord)
{
    TSQLParser parser;
    parser.SetText(u"select a from t ORDER /* c */ by a"_s);
    // Six tokens and not seven, since ORDER and by became one and the comment between them is no
    // token.
    ASSERT_EQ(parser.TokenCount(), 6);
    const TSQLToken* orderBy = parser.GetTokens(4);
    EXPECT_EQ(orderBy->FSQLToken, stOrderBy);
    EXPECT_EQ(orderBy->FValue, u"ORDER by"_s);
    EXPECT_EQ(orderBy->FStartPos, 17);
    // Position and size describe the text as written, while the value is put together with one
    // blank. The value has 8 characters but the size is 16 (5 + 1 + 7 + 1 + 2), so FSize is the
    // one to use for marking the phrase in the text.
    EXPECT_EQ(orderBy->FSize, 16);   // "ORDER /* c */ by"
    EXPECT_EQ(orderBy->FSection, stOrderBy);
    EXPECT_EQ(parser.GetTokens(5)->FSQLToken, stFieldName);
}

TEST(TinySQLParser, ParenthesesNeverChangeTheSection)
{
    TSQLParser parser;
    parser.SetText(u"select a from t where a in (select b from u) and c"_s);
    const int count = parser.TokenCount();
    ASSERT_EQ(count, 15);
    // The inner select and from open no section of their own, and the words behind the closing
    // parenthesis stay in stWhere too. The kinds still follow the inner query: u comes out as a
    // table name although its section is stWhere.
    for (int i = 6; i < count; ++i) {   // from "in" on
        SCOPED_TRACE(parser.GetTokens(i)->FValue.toStdString());
        EXPECT_EQ(parser.GetTokens(i)->FSection, stWhere);
    }
    EXPECT_EQ(parser.GetTokens(11)->FValue, u"u"_s);
    EXPECT_EQ(parser.GetTokens(11)->FSQLToken, stTableName);
    EXPECT_EQ(parser.SQLCommand(), stSelect);
}

TEST(TinySQLParser, ANewTextClearsTheCommand)
{
    TSQLParser parser;
    parser.SetText(u"select 1"_s);
    EXPECT_EQ(parser.SQLCommand(), stSelect);
    // A null text has no command, so the old one must not remain. The next text then shows that
    // the same parser can go on to another command.
    parser.SetText(QString());
    EXPECT_EQ(parser.SQLCommand(), stUnknown);
    parser.SetText(u"insert into t values (1)"_s);
    EXPECT_EQ(parser.SQLCommand(), stInsert);
    EXPECT_EQ(parser.GetTokens(0)->FValue, u"insert"_s);
}

TEST(TinySQLParser, NamesAfterCreateTableOrConstraintComeFirst)
{
    // The position decides before the keyword does: behind CREATE TABLE even from or a quoted
    // "select" is the name of the table, and behind CONSTRAINT even select names the constraint.
    // IF NOT EXISTS is the exception, so that the name after it is found.
    const TRuleCase cases[] = {
        {"phrase", u"create table ^if not exists t (a)"_s, stIfNotExists},
        {"on conflict", u"create table t (a int not null on conflict ^rollback)"_s, stOnConflictClause},
        {"table", u"create table ^\"select\" (a)"_s, stTableName},
        {"table", u"create table ^from (a)"_s, stTableName},
        {"table after if not exists", u"create table if not exists ^[t] (a)"_s, stTableName},
        {"constraint", u"create table t (a int, constraint ^\"pk\" primary key (a))"_s, stConstraintName},
        {"constraint", u"create table t (a int, constraint ^select check (a))"_s, stConstraintName},
    };
    ExpectKinds(cases);

    // ROLLBACK taken as a conflict clause does not become the command.
    TSQLParser parser;
    parser.SetText(u"create table t (a int on conflict rollback)"_s);
    EXPECT_EQ(parser.SQLCommand(), stCreateTable);
}

TEST(TinySQLParser, ThreePartNamesGiveDatabaseAndTable)
{
    // With three parts the first is a database wherever the name stands. With two parts it depends
    // on the place: in a select list t.a begins with a table (C79), and behind FROM main.t begins
    // with a database (C8).
    const TRuleCase cases[] = {
        {"database", u"select ^main.t.c from x"_s, stDatabaseName},
        {"table", u"select main.^t.c from x"_s, stTableName},
        {"field", u"select main.t.^c from x"_s, stFieldName},
        {"keyword as database", u"select ^from.t.c"_s, stDatabaseName},
    };
    ExpectKinds(cases);
}

TEST(TinySQLParser, AppliesEveryUnconditionalRule)
{
    // Behind the opening parenthesis or a comma of CREATE TABLE a word is a column, even the
    // keyword key; only words that open a constraint, such as check or primary key, keep their own
    // kind. Inside a nested list the owner decides: the same name is a parent field behind
    // REFERENCES, a child field behind FOREIGN KEY, and a key or unique field in those lists.
    const TRuleCase cases[] = {
        {"U1", u"create virtual table v using ^fts5(a)"_s, stModuleName},
        {"U2", u"create table t (a int references p on delete ^cascade)"_s, stOnDeleteAction},
        {"U3", u"create table t (a int references p on update ^restrict)"_s, stOnUpdateAction},
        {"U4", u"create table t (a int constraint c primary key ^asc)"_s, stFieldName},
        {"U5", u"create table t (^a int)"_s, stFieldName},
        {"U5 keyword", u"create table t (^key int)"_s, stFieldName},
        {"U5 constraint", u"create table t (^check (a > 0))"_s, stCheck},
        {"U5 constraint", u"create table t (^constraint c check (a))"_s, stConstraint},
        {"U6", u"create table t (a int, ^b text)"_s, stFieldName},
        {"U6 constraint", u"create table t (a int, ^primary key (a))"_s, stPrimaryKey},
        {"U6 constraint", u"create table t (a int, ^foreign key (a) references p)"_s, stForeignKey},
        {"U6 constraint", u"create table t (a int, ^unique (a))"_s, stUnique},
        {"U7", u"create table t (a int references p (^x))"_s, stParentFieldName},
        {"U8", u"create table t (a int references p (x, ^y))"_s, stParentFieldName},
        {"U9", u"create table t (a int, primary key (^a))"_s, stPrimaryKeyFieldName},
        {"U10", u"create table t (a int, b int, primary key (a, ^b))"_s, stPrimaryKeyFieldName},
        {"U11", u"create table t (a int, unique (^a))"_s, stUniqueFieldName},
        {"U12", u"create table t (a int, b int, unique (a, ^b))"_s, stUniqueFieldName},
        {"U13", u"attach ^'x.db' as aux"_s, stFileName},
        {"U13", u"attach ^x"_s, stFileName},
        {"U14", u"attach database ^'x.db' as aux"_s, stFileName},
        {"U15", u"create table t (a int, foreign key (^a) references p (x))"_s, stChildFieldName},
        {"U16", u"create table t (a int, b int, foreign key (a, ^b) references p)"_s, stChildFieldName},
    };
    ExpectKinds(cases);
}

TEST(TinySQLParser, AppliesTheFirstContextRuleThatHolds)
{
    // The first rule that holds wins, so their order is part of the behaviour. Many rows come in
    // threes that differ only by the dot: drop view main.v gives a database before it and a view
    // behind it, and drop view v gives the view at once. ANALYZE is the odd one, where main before
    // a dot is a table name and main alone a database. In UPDATE the SET rules C88 and C89 must
    // come before C87, or the columns would be taken for tables.
    const TRuleCase cases[] = {
        {"C1", u"select a + ^b"_s, stExpression},
        {"C2", u"select a, ^t.b from t"_s, stTableName},
        {"C3", u"select a, ^b"_s, stFieldName},
        {"C4", u"select * from t1, ^main.t2"_s, stDatabaseName},
        {"C5", u"select * from t1, ^t2"_s, stTableName},
        {"C6", u"insert into t values x, ^y"_s, stValue},
        {"C7", u"select a collate ^nocase"_s, stCollateOption},
        {"C8", u"select * from ^main.t"_s, stDatabaseName},
        {"C9", u"delete from ^t"_s, stTableName},
        {"C10", u"create index i on ^t (a)"_s, stTableName},
        {"C12", u"select * from t indexed by ^i"_s, stIndexName},
        {"C13", u"select t.^a from t"_s, stFieldName},
        {"C14", u"delete from t returning ^a"_s, stFieldName},
        {"C15", u"delete from t returning a + 1, ^b"_s, stFieldName},
        {"C16", u"alter table ^main.t rename to u"_s, stDatabaseName},
        {"C17", u"alter table ^t rename to u"_s, stTableName},
        {"C20", u"analyze ^main.t"_s, stTableName},
        {"C21", u"analyze ^main"_s, stDatabaseName},
        {"C22", u"attach 'x.db' as ^aux"_s, stDatabaseName},
        {"C23", u"create table t (a int references ^p)"_s, stParentTableName},
        {"C24", u"create table t (a int references p match ^simple)"_s, stMatchIdentifier},
        {"C25", u"create table t (a ^int)"_s, stFieldType},
        {"C26", u"create table t (a int default ^x)"_s, stDefaultValue},
        {"C27", u"create index ^main.i on t (a)"_s, stDatabaseName},
        {"C28", u"create index if not exists ^main.i on t (a)"_s, stDatabaseName},
        {"C29", u"create index main.^i on t (a)"_s, stIndexName},
        {"C30", u"create index ^i on t (a)"_s, stIndexName},
        {"C31", u"create unique index if not exists ^i on t (a)"_s, stIndexName},
        {"C32", u"create index i on t (^a)"_s, stFieldName},
        {"C33", u"create index i on t (a collate nocase, ^b)"_s, stFieldName},
        {"C42", u"create trigger ^main.tr after insert on t"_s, stDatabaseName},
        {"C43", u"create trigger if not exists ^main.tr after insert on t"_s, stDatabaseName},
        {"C44", u"create trigger main.^tr after insert on t"_s, stTriggerName},
        {"C45", u"create temp trigger ^tr after insert on t"_s, stTriggerName},
        {"C46", u"create trigger if not exists ^tr after insert on t"_s, stTriggerName},
        {"C47", u"create trigger tr after update of ^a on t"_s, stFieldName},
        {"C48", u"create trigger tr after update of a ^b on t"_s, stFieldName},
        {"C50", u"detach ^aux"_s, stDatabaseName},
        {"C50", u"detach database ^aux"_s, stDatabaseName},
        {"C51", u"insert into ^main.t values (1)"_s, stDatabaseName},
        {"C52", u"insert into main.^t values (1)"_s, stTableName},
        {"C53", u"insert into ^t values (1)"_s, stTableName},
        {"C54", u"insert into t values ^x"_s, stValue},
        {"C55", u"insert into t (^a, b) values (1, 2)"_s, stFieldName},
        {"C56", u"pragma ^cache_size"_s, stPragmaName},
        {"C57", u"reindex ^main.i"_s, stDatabaseName},
        {"C58", u"reindex main.^i"_s, stTableName},
        {"C59", u"reindex ^i"_s, stTableName},
        {"C62", u"replace into t values ^x"_s, stValue},
        {"C64", u"rollback to savepoint ^sp"_s, stSavepointName},
        {"C65", u"rollback to ^sp"_s, stSavepointName},
        {"C66", u"select load_extension(^x)"_s, stFileName},
        {"C67", u"select load_extension(x, ^y)"_s, stEntryPoint},
        {"C68", u"select * from a cross ^main.b"_s, stDatabaseName},
        {"C69", u"select * from a join ^main.b"_s, stDatabaseName},
        {"C70", u"select * from main.^t"_s, stTableName},
        {"C71", u"select * from a join main.^b"_s, stTableName},
        {"C72", u"select a as ^x from t"_s, stFieldAlias},
        {"C73", u"select * from t as ^x"_s, stTableAlias},
        {"C74", u"select * from t ^x"_s, stTableAlias},
        {"C75", u"select * from a join b ^x"_s, stTableAlias},
        {"C76", u"select * from a cross ^b"_s, stTableName},
        {"C77", u"select * from a join ^b"_s, stTableName},
        {"C78", u"select a ^x from t"_s, stFieldAlias},
        {"C79", u"select ^t.a from t"_s, stTableName},
        {"C80", u"select ^a"_s, stFieldName},
        {"C81", u"select * from t order by ^t.a"_s, stTableName},
        {"C82", u"select * from t order by ^a"_s, stFieldName},
        {"C83", u"select * from t group by ^t.a"_s, stTableName},
        {"C84", u"select * from t group by ^a"_s, stFieldName},
        {"C85", u"update ^main.t set a = 1"_s, stDatabaseName},
        {"C86", u"update main.^t set a = 1"_s, stTableName},
        {"C87", u"update ^t set a = 1"_s, stTableName},
        {"C88", u"update t from x set ^a"_s, stFieldName},
        {"C89", u"update t from x set a = 1, ^b"_s, stFieldName},
        // the SET list is read before the table-name fallback C87
        {"C88", u"update t set ^a = 1"_s, stFieldName},
        {"C89", u"update t set a = 1, ^b = 2"_s, stFieldName},
        {"C87", u"update or replace ^t set a = 1"_s, stTableName},
        {"C12", u"update t indexed by ^i set a = 1"_s, stIndexName},
        {"C90", u"savepoint ^sp"_s, stSavepointName},
        {"C91", u"release savepoint ^sp"_s, stSavepointName},
        {"C92", u"release ^sp"_s, stSavepointName},
        {"C93", u"drop table ^main.t"_s, stDatabaseName},
        {"C94", u"drop table main.^t"_s, stTableName},
        {"C95", u"drop table if exists ^t"_s, stTableName},
        {"C96", u"drop view ^main.v"_s, stDatabaseName},
        {"C97", u"drop view main.^v"_s, stViewName},
        {"C98", u"drop view ^v"_s, stViewName},
        {"C99", u"drop trigger ^main.tr"_s, stDatabaseName},
        {"C100", u"drop trigger main.^tr"_s, stTriggerName},
        {"C101", u"drop trigger ^tr"_s, stTriggerName},
        {"C102", u"drop index ^main.i"_s, stDatabaseName},
        {"C103", u"drop index main.^i"_s, stIndexName},
        {"C104", u"drop index ^i"_s, stIndexName},
        {"C105", u"create virtual table ^main.v using m"_s, stDatabaseName},
        {"C106", u"create virtual table main.^v using m"_s, stTableName},
        {"C107", u"create virtual table ^v using m"_s, stTableName},
        {"C108", u"delete from t where ^x.a = 1"_s, stTableName},
        {"none", u"delete from t where ^x = 1"_s, stUnknown},
    };
    ExpectKinds(cases);
}
