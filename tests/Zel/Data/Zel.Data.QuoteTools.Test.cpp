/*
 * Checks quoting, unquoting, splitting, joining and comparing of SQL identifiers. The quote pair
 * used for writing is process-wide state, which the fixture sets to brackets before each test and
 * restores afterwards. Reading is independent of that pair: brackets, double quotes, backticks and
 * single quotes are all recognised when a name is unquoted. Most tests are tables of input and
 * expected output, and the last one changes the pair while another thread is quoting.
 */
#include "Zel.Data.QuoteTools.h"

#include "Zel.Test.Support.h"

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Every test starts with brackets and leaves the pair as it found it.
class QuoteToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSaved = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
    }
    // The framework calls this after a failed assertion too, so a changed pair does not leak into
    // later tests.
    void TearDown() override { SetIdentifierQuotePair(FSaved); }

    QString FSaved;
};

struct TTextCase
{
    QString In;
    QString Out;
};

} // namespace

TEST_F(QuoteToolsTest, QuoteIdentifierWithBracketsQuotesOnlyWhatIsNotQuoted)
{
    // Brackets have no way to double a bracket inside them, so a name that holds one is written in
    // double quotes instead, with inner double quotes doubled: a"]b becomes "a""]b". Text that is
    // already validly quoted in any of the four styles comes back unchanged.
    const TTextCase cases[] = {
        {u"a"_s, u"[a]"_s},
        {u"a b"_s, u"[a b]"_s},
        {u"a]b"_s, u"\"a]b\""_s},
        {u"[a"_s, u"\"[a\""_s},
        {u"a\"]b"_s, u"\"a\"\"]b\""_s},
        {u"[a]b]"_s, u"\"[a]b]\""_s},   // not a valid bracket form, so it holds brackets
        {u"*"_s, u"*"_s},
        {u" * "_s, u" * "_s},
        {u"t.*"_s, u"[t.*]"_s},         // a whole text is one name
        {u"[a b]"_s, u"[a b]"_s},
        {u"\"a b\""_s, u"\"a b\""_s},
        {u"`a b`"_s, u"`a b`"_s},
        {u"'a b'"_s, u"'a b'"_s},
        {u""_s, u"[]"_s},
        {u" a "_s, u"[ a ]"_s},          // the untrimmed name is what gets quoted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(QuoteIdentifier(c.In), c.Out);
    }
}

TEST_F(QuoteToolsTest, QuoteIdentifierFollowsTheConfiguredPair)
{
    SetIdentifierQuotePair(u"\"\""_s);
    // Under double quotes a bracket in the name needs no special treatment, while [x] still counts
    // as quoted and is left as it is.
    const TTextCase doubleQuotes[] = {
        {u"a b"_s, u"\"a b\""_s},
        {u"a\"b"_s, u"\"a\"\"b\""_s},
        {u"a[b]"_s, u"\"a[b]\""_s},
        {u""_s, u"\"\""_s},
        {u"[x]"_s, u"[x]"_s},
    };
    for (const auto& c : doubleQuotes) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(QuoteIdentifier(c.In), c.Out);
    }
    // Forcing takes the brackets as part of the name, where QuoteIdentifier above returned [x]
    // unchanged.
    EXPECT_EQ(ForceQuoteIdentifier(u"[x]"_s), u"\"[x]\""_s);
    // Each part loses its own quotes first and is then written with the current pair.
    EXPECT_EQ(QuoteQualifiedName(u"[s].`t`"_s), u"\"s\".\"t\""_s);

    // A pair of the wrong length leaves names alone.
    SetIdentifierQuotePair(QString());
    EXPECT_EQ(QuoteIdentifier(u"a b"_s), u"a b"_s);
    EXPECT_EQ(IdentifierQuotePair(), QString());
    SetIdentifierQuotePair(u"[]"_s);
    EXPECT_EQ(IdentifierQuotePair(), u"[]"_s);
    // Forcing ignores what the name holds, except the bracket rule.
    EXPECT_EQ(ForceQuoteIdentifier(u"[a]"_s), u"\"[a]\""_s);
    // The name contains double quotes but no bracket, so it goes between brackets and its quotes
    // stay single.
    EXPECT_EQ(ForceQuoteIdentifier(u"\"a\""_s), u"[\"a\"]"_s);
}

TEST_F(QuoteToolsTest, QuoteIfNeededLeavesPlainNamesBare)
{
    // A bare name starts with a letter or underscore and goes on with letters, decimal digits or
    // underscores. Quoted input is unquoted before this is decided: [abc] comes back bare, and the
    // backticked a] comes back in double quotes because it holds a bracket.
    const TTextCase cases[] = {
        {u"order"_s, u"order"_s},              // keywords are not considered
        {u"_x1"_s, u"_x1"_s},
        {u"Größe"_s, u"Größe"_s},
        {u"имя"_s, u"имя"_s},
        {u"x\u0663"_s, u"x\u0663"_s},          // a decimal digit above U+00FF
        {u"x\u00B2"_s, u"[x\u00B2]"_s},        // superscript two is no decimal digit
        {u"\u0663x"_s, u"[\u0663x]"_s},
        {u"1abc"_s, u"[1abc]"_s},
        {u"a b"_s, u"[a b]"_s},
        {u"a-b"_s, u"[a-b]"_s},
        {u"a.b"_s, u"[a.b]"_s},
        {u"[abc]"_s, u"abc"_s},
        {u"\"a b\""_s, u"[a b]"_s},
        {u"`a]`"_s, u"\"a]\""_s},
        {u"*"_s, u"*"_s},
        {u""_s, u"[]"_s},
        {u"[]"_s, u"[]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(QuoteIdentifierIfNeeded(c.In), c.Out);
        // The two functions differ only for an empty name, bare or in brackets: one writes an
        // empty pair, the other an empty string.
        const QString nonEmpty = c.In.isEmpty() || c.In == u"[]"_s ? QString() : c.Out;
        EXPECT_EQ(QuoteNonEmptyIdentifierIfNeeded(c.In), nonEmpty);
    }
}

TEST_F(QuoteToolsTest, UnquoteRemovesExactlyOneValidLevel)
{
    // Quotes are removed only if the text is one well-formed quoted name. The last row begins and
    // ends with a double quote, but those inside are not doubled, so it is two names and stays
    // whole. The same rule keeps "a"b" and [a]b] as they are.
    const TTextCase cases[] = {
        {u"[a b]"_s, u"a b"_s},
        {u"[a]b]"_s, u"[a]b]"_s},
        {u"[[a]]"_s, u"[[a]]"_s},
        {u"[a\"\"b]"_s, u"a\"\"b"_s},         // brackets undouble nothing
        {u"\"a\"\"b\""_s, u"a\"b"_s},
        {u"\"a\"b\""_s, u"\"a\"b\""_s},
        {u"`a``b`"_s, u"a`b"_s},
        {u"'it''s'"_s, u"it's"_s},
        {u"\"\""_s, u""_s},
        {u"\"[a]\""_s, u"[a]"_s},
        {u"\"abc"_s, u"\"abc"_s},
        {u"\""_s, u"\""_s},
        {u"abc"_s, u"abc"_s},
        {u"\"a\".\"b\""_s, u"\"a\".\"b\""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(UnquoteIdentifier(c.In), c.Out);
        // No row unquotes to itself, so a changed text is exactly a quoted one.
        EXPECT_EQ(IsQuotedIdentifier(c.In), c.In != c.Out);
    }
}

TEST_F(QuoteToolsTest, SplitQualifiedNamesAtDotsOutsideQuotes)
{
    // In "a"".b".c the doubled quote does not close the name, so the first dot belongs to it and
    // the split falls at the second, giving a".b and c. A third part is dropped, and an unclosed
    // bracket takes in the rest of the text, dot included.
    const struct
    {
        QString In, Schema, Object;
    } names[] = {
        {u"t"_s, u""_s, u"t"_s},
        {u"s.t"_s, u"s"_s, u"t"_s},
        {u"a.b.c"_s, u"a"_s, u"b"_s},
        {u"[a.b]"_s, u""_s, u"a.b"_s},
        {u"\"a.b\""_s, u""_s, u"a.b"_s},
        {u"`s`.'t.u'"_s, u"s"_s, u"t.u"_s},
        {u"\"a\"\".b\".c"_s, u"a\".b"_s, u"c"_s},
        {u"t."_s, u""_s, u"t"_s},
        {u".t"_s, u""_s, u"t"_s},
        {u"main.[my table]"_s, u"main"_s, u"my table"_s},
        {u"[unclosed.x"_s, u""_s, u"[unclosed.x"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.In.toStdString());
        // The old values show that missing parts are cleared: for "t" the schema must become
        // empty, not keep what the caller had.
        QString schema = u"old"_s, object = u"old"_s;
        SplitQualifiedName(c.In, schema, object);
        EXPECT_EQ(schema, c.Schema);
        EXPECT_EQ(object, c.Object);
    }

    const struct
    {
        // Parts are assigned from the field backwards: one part is the field, two are table and
        // field, three add the schema. Anything after the third is ignored.
        QString In, Schema, Table, Field;
    } fields[] = {
        {u"f"_s, u""_s, u""_s, u"f"_s},
        {u"t.f"_s, u""_s, u"t"_s, u"f"_s},
        {u"s.[t x].\"f\""_s, u"s"_s, u"t x"_s, u"f"_s},
        {u"s.t.f.g"_s, u"s"_s, u"t"_s, u"f"_s},
    };
    for (const auto& c : fields) {
        SCOPED_TRACE(c.In.toStdString());
        QString schema = u"old"_s, table = u"old"_s, field = u"old"_s;
        SplitQualifiedFieldName(c.In, schema, table, field);
        EXPECT_EQ(schema, c.Schema);
        EXPECT_EQ(table, c.Table);
        EXPECT_EQ(field, c.Field);
    }
}

TEST_F(QuoteToolsTest, QualifyAndRequalifyNames)
{
    // The calls run while the table is being built, so they see the bracket pair from SetUp.
    // RemoveMainSchema rewrites the rest only when it removes something: "Main"."t" becomes a bare
    // t, but temp."t" keeps its quotes. SchemaOrMain tests for an empty text without trimming, so
    // a single space is kept.
    const struct
    {
        QString Got, Expected;
    } cases[] = {
        {QualifyName(u""_s, u"t"_s), u"[t]"_s},
        {QualifyName(u"\"\""_s, u"t"_s), u"[t]"_s},   // an empty quoted schema writes none
        {QualifyName(u"s"_s, u"t"_s), u"[s].[t]"_s},
        {QualifyName(u"[s]"_s, u"t"_s), u"[s].[t]"_s},
        {QualifyFieldName(u"t"_s, u"*"_s), u"[t].*"_s},
        {QualifySchemaFieldName(u"s"_s, u"t"_s, u"f"_s), u"[s].[t].[f]"_s},
        {QualifySchemaFieldName(u"[]"_s, u"t"_s, u"f"_s), u"[t].[f]"_s},
        {QualifyNameIfNeeded(u"main"_s, u"my t"_s), u"main.[my t]"_s},
        {QualifyNameIfNeeded(u""_s, u"[t]"_s), u"t"_s},
        {QuoteQualifiedName(u"`s`.'t'"_s), u"[s].[t]"_s},
        {QuoteQualifiedName(u"t"_s), u"[t]"_s},
        {QuoteQualifiedFieldName(u"t.\"f\""_s), u"[t].[f]"_s},
        {QuoteQualifiedNameIfNeeded(u"[s].[t]"_s), u"s.t"_s},
        {QuoteQualifiedNameIfNeeded(u"[s].[t u]"_s), u"s.[t u]"_s},
        {QualifyWithMainSchema(u"t"_s), u"main.t"_s},
        {QualifyWithMainSchema(u"[].t"_s), u"main.t"_s},
        {QualifyWithMainSchema(u"temp.[a b]"_s), u"temp.[a b]"_s},
        {RemoveMainSchema(u"MAIN.t"_s), u"t"_s},
        {RemoveMainSchema(u"[main].[a b]"_s), u"[a b]"_s},
        {RemoveMainSchema(u"\"Main\".\"t\""_s), u"t"_s},
        {RemoveMainSchema(u"temp.\"t\""_s), u"temp.\"t\""_s},
        {RemoveMainSchema(u"\"t\""_s), u"\"t\""_s},
        {SchemaOrMain(u""_s), u"main"_s},
        {SchemaOrMain(u" "_s), u" "_s},
        {SchemaOrMain(u"temp"_s), u"temp"_s},
    };
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].Got, cases[i].Expected);
    }

    EXPECT_TRUE(HasSchemaPart(u"t.f"_s));
    EXPECT_TRUE(HasSchemaPart(u"s.t.f"_s));
    EXPECT_FALSE(HasSchemaPart(u"f"_s));
    // A quoted empty part counts as no part, in line with the empty schemas above.
    EXPECT_FALSE(HasSchemaPart(u"[].f"_s));
}

TEST_F(QuoteToolsTest, NameComparisonsFoldOnlyAToZ)
{
    // Ä and ä differ here, although LIKE matching treats them as equal. [a]] is not a valid
    // bracket form, so it keeps its brackets and cannot equal a].
    const struct
    {
        QString A, B;
        bool Same;
    } identifiers[] = {
        {u"abc"_s, u"ABC"_s, true},
        {u"[Name]"_s, u"\"name\""_s, true},
        {u"`a b`"_s, u"[A B]"_s, true},
        {u"Ä"_s, u"ä"_s, false},
        {u"[Ä]"_s, u"ä"_s, false},
        {u"ab"_s, u"abc"_s, false},
        {u""_s, u"[]"_s, true},
        {u"\"a\"\"b\""_s, u"A\"B"_s, true},
        {u"[a]]"_s, u"a]"_s, false},
        {u"[ABC]"_s, u"[abc]"_s, true},
    };
    for (const auto& c : identifiers) {
        SCOPED_TRACE((c.A + u" / "_s + c.B).toStdString());
        EXPECT_EQ(SameIdentifier(c.A, c.B), c.Same);
        EXPECT_EQ(SameIdentifier(c.B, c.A), c.Same);
        // hashed look-ups find what the comparison finds
        EXPECT_EQ(IdentifierKey(c.A) == IdentifierKey(c.B), c.Same);
    }

    // The last argument asks for an exact match of letter case. Quote styles are ignored either
    // way, as the third check shows with it set.
    EXPECT_TRUE(SameObjectName(u"main.T"_s, u"[main].[t]"_s, false));
    EXPECT_FALSE(SameObjectName(u"main.T"_s, u"[main].[t]"_s, true));
    EXPECT_TRUE(SameObjectName(u"main.t"_s, u"[main].\"t\""_s, true));
    EXPECT_FALSE(SameObjectName(u"main.t"_s, u"temp.t"_s, false));
    EXPECT_TRUE(SameQualifiedFieldName(u"t.f"_s, u"[T].[F]"_s));
    EXPECT_FALSE(SameQualifiedFieldName(u"t.f"_s, u"t.g"_s));

    const QStringList list{u"a"_s, u"[B]"_s, u"t.f"_s};
    EXPECT_TRUE(ContainsIdentifier(list, u"b"_s));
    EXPECT_FALSE(ContainsIdentifier(list, u"c"_s));
    EXPECT_TRUE(ContainsQualifiedFieldName(list, u"[T].f"_s));
    // A name without a table does not stand for a field of any table, so f does not find t.f.
    EXPECT_FALSE(ContainsQualifiedFieldName(list, u"f"_s));

    EXPECT_EQ(CompareUnquotedNames(u"[a]"_s, u"\"A\""_s), 0);
    EXPECT_GT(CompareUnquotedNames(u"[b]"_s, u"A"_s), 0);
    EXPECT_LT(CompareUnquotedNames(u"a"_s, u"`ab`"_s), 0);
    // The underscore, 0x5F, lies between Z at 0x5A and a at 0x61. Folding to capitals puts _a
    // after z; folding to small letters would put it before and change the sorted order below.
    EXPECT_GT(CompareUnquotedNames(u"_a"_s, u"z"_s), 0);   // letters fold to capitals
    QStringList names{u"[b]"_s, u"_c"_s, u"\"A\""_s};
    std::sort(names.begin(), names.end(),
              [](const QString& x, const QString& y) { return CompareUnquotedNames(x, y) < 0; });
    EXPECT_EQ(names, (QStringList{u"\"A\""_s, u"[b]"_s, u"_c"_s}));
    // The overload with two indexes compares entries of the list, here "A" at 0 with _c at 2.
    EXPECT_LT(CompareUnquotedNames(names, 0, 2), 0);
}

TEST_F(QuoteToolsTest, ListsOfNamesSplitAndJoin)
{
    // Items are trimmed and unquoted, and delimiters inside brackets or double quotes do not
    // split. An empty item between two delimiters is kept, but a delimiter at the very end adds
    // none.
    const struct
    {
        QString Text;
        QChar Delimiter;
        QStringList Items;
    } splits[] = {
        {u"a; [b;c] ;\"d;e\";"_s, u';', {u"a"_s, u"b;c"_s, u"d;e"_s}},
        {u"a;;b"_s, u';', {u"a"_s, u""_s, u"b"_s}},
        {u"x, [y z],w"_s, u',', {u"x"_s, u"y z"_s, u"w"_s}},
        {u"'a;b'"_s, u';', {u"'a"_s, u"b'"_s}},   // single quotes are not tracked
        {u""_s, u';', {}},
    };
    for (const auto& c : splits) {
        SCOPED_TRACE(c.Text.toStdString());
        // The stale entry must vanish: the list is replaced, not added to.
        QStringList got{u"stale"_s};
        SplitIdentifierList(c.Text, got, c.Delimiter);
        EXPECT_EQ(got, c.Items);
    }

    // The index counts from 1 and is moved past the delimiter, so after "ab" it is 4, the position
    // of c. The last item has no delimiter, yet the index still steps over one: 7 for a text of 5
    // characters, beyond the end.
    qsizetype index = 1;
    EXPECT_EQ(ExtractListItem(u"ab;cd"_s, index, u';'), u"ab"_s);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(ExtractListItem(u"ab;cd"_s, index, u';'), u"cd"_s);
    EXPECT_EQ(index, 7);

    const QStringList names{u"a"_s, u"b c"_s, u"[d]"_s};
    // A comma is followed by a space and a semicolon is not. Without forced quoting [d] even loses
    // its brackets, since d needs none.
    EXPECT_EQ(JoinIdentifierList(names, false, u','), u"a, [b c], d"_s);
    EXPECT_EQ(JoinIdentifierList(names, true, u';'), u"[a];[b c];[d]"_s);
    EXPECT_EQ(names, (QStringList{u"a"_s, u"b c"_s, u"[d]"_s}));   // the caller's list is kept

    // These three change the list they are given, so they work on a copy.
    QStringList inPlace = names;
    QuoteIdentifierList(inPlace);
    EXPECT_EQ(inPlace, (QStringList{u"[a]"_s, u"[b c]"_s, u"[d]"_s}));
    UnquoteIdentifierList(inPlace);
    EXPECT_EQ(inPlace, (QStringList{u"a"_s, u"b c"_s, u"d"_s}));
    QuoteIdentifierListIfNeeded(inPlace);
    EXPECT_EQ(inPlace, (QStringList{u"a"_s, u"[b c]"_s, u"d"_s}));
}

TEST_F(QuoteToolsTest, ReadersOnOtherThreadsSeeAWholePair)
{
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            ++reads;
            const QString q = QuoteIdentifier(u"x"_s);
            // Both complete pairs are right, because the writer may switch at any moment. An
            // opening quote from one pair with the closing quote of the other is what counts as
            // mixed.
            if (q != u"[x]"_s && q != u"\"x\""_s)
                ++mixed;
        }
    });
    // Waiting for the first read makes sure that the reader is running before the pair starts to
    // change.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return reads.load() > 0; }));
    // The loop ends only after 20000 switches and 20000 reads, so a slow reader still overlaps
    // with plenty of changes.
    for (int i = 0; i < 20000 || reads.load() < 20000; ++i)
        SetIdentifierQuotePair(i % 2 ? u"\"\""_s : u"[]"_s);
    // The reader loops until this is set, so joining first would wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}
