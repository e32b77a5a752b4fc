/*
 * Drives the SQL highlighter line by line and checks which tokens come out, for SQLite and for
 * several other dialects. Scan is the common route: it resets the range, feeds the lines in order
 * and collects text and kind until each line ends, so a comment or string left open runs on into
 * the next line. NoSpace then drops the blanks to keep the expected lists short. Attributes, word
 * lists and the rebuild counter are read straight from the highlighter. FunctionList belongs to no
 * single highlighter, so a test that fills it has to empty it again.
 */
#include "Zel.SynHighlighterSQL.h"

#include "Zel.SQLite3.Keywords.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One scanned token; the defaulted comparison lets whole token lists be compared with EXPECT_EQ.
struct TTok
{
    QByteArray Text;
    TtkTokenKind Kind;
    bool operator==(const TTok&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of TTok;
// a failed comparison then prints text and kind number instead of raw bytes.
void PrintTo(const TTok& t, std::ostream* os)
{
    *os << '{' << t.Text.toStdString() << ' ' << int(t.Kind) << '}';
}

// The tokens of each line in turn, the range carried over.
std::vector<TTok> Scan(TZelSynSQLSyn& hl, const QList<QByteArray>& lines)
{
    std::vector<TTok> out;
    // Reset once, before the first line and not per line: a reset inside the loop would lose an
    // open comment or string at each line end.
    hl.ResetRange();
    for (const QByteArray& line : lines) {
        hl.SetLine(line);
        // SetLine already stands on the first token, so the token is read before Next moves on. An
        // empty line is at its end at once and adds nothing.
        while (!hl.GetEol()) {
            out.push_back({hl.GetToken().toByteArray(), hl.GetTokenKind()});
            hl.Next();
        }
    }
    return out;
}

std::vector<TTok> NoSpace(std::vector<TTok> v)
{
    std::erase_if(v, [](const TTok& t) { return t.Kind == tkSpace; });
    return v;
}

} // namespace

TEST(SynHighlighterSQL, AttributesCarryTheirNamesAndStylesButNoColours)
{
    TZelSynSQLiteSyn hl;
    ASSERT_EQ(hl.Attributes().size(), 17);
    EXPECT_EQ(hl.GetKeyAttri()->Name(), u"ReservedWord"_s);
    EXPECT_EQ(hl.GetKeyAttri()->FriendlyName(), u"Reserved Word"_s);
    EXPECT_EQ(hl.GetSQLPlusAttri()->FriendlyName(), u"SQL*Plus Command"_s);
    EXPECT_EQ(hl.GetDefaultPackageAttri()->Name(), u"DefaultPackages"_s);
    EXPECT_EQ(hl.GetKeyAttri()->Style(), TFontStyles(fsBold));
    EXPECT_EQ(hl.GetCommentAttri()->Style(), TFontStyles(fsItalic));
    EXPECT_EQ(hl.GetStringAttri()->Style(), TFontStyles());
    for (const TSynHighlighterAttributes* a : hl.Attributes()) {
        EXPECT_EQ(a->Background(), clNone) << a->Name().toStdString();
        EXPECT_EQ(a->Foreground(), clNone) << a->Name().toStdString();
    }
    EXPECT_EQ(hl.LanguageName(), u"SQL"_s);
    EXPECT_EQ(TZelSynSQLSyn::GetFriendlyLanguageName(), u"SQL"_s);
    // The filter counts as stored once it has been set to something else.
    EXPECT_FALSE(hl.IsDefaultFilterStored());
    hl.SetDefaultFilter(u"x"_s);
    EXPECT_TRUE(hl.IsDefaultFilterStored());
    EXPECT_EQ(hl.SQLDialect(), sqlSQLite);
    // The array order is the index order that GetDefaultAttribute has to follow, 0 for comments up
    // to 5 for symbols; index 6 is past the end and gives null.
    const TSynHighlighterAttributes* defaults[] = {hl.GetCommentAttri(), hl.GetIdentifierAttri(), hl.GetKeyAttri(),
                                                   hl.GetStringAttri(), hl.GetSpaceAttri(), hl.GetSymbolAttri()};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(hl.GetDefaultAttribute(i), defaults[i]);
    EXPECT_EQ(hl.GetDefaultAttribute(6), nullptr);
    // An unknown token borrows the identifier's look, while the end marker tkNull has no attribute
    // at all.
    EXPECT_EQ(hl.GetTokenAttribute(tkUnknown), hl.GetIdentifierAttri());
    EXPECT_EQ(hl.GetTokenAttribute(tkNull), nullptr);
}

TEST(SynHighlighterSQL, SQLiteWordListsAndTheirPrecedence)
{
    TZelSynSQLiteSyn hl;
    EXPECT_EQ(hl.GetKeyWords(tkDatatype), u"integer,real,text,blob"_s);
    EXPECT_EQ(hl.GetKeyWords(tkFunction).split(u',').size(), 113);
    EXPECT_EQ(hl.GetKeyWords(tkKey).split(u',').size(), SQLKeywords().Count());
    EXPECT_TRUE(hl.GetKeyWords(tkTableName).isEmpty());
    // IsKeyword ignores case and also accepts data types and functions, not just reserved words.
    EXPECT_TRUE(hl.IsKeyword(u"SELECT"_s));
    EXPECT_TRUE(hl.IsKeyword(u"Integer"_s));
    EXPECT_TRUE(hl.IsKeyword(u"json_extract"_s));
    EXPECT_FALSE(hl.IsKeyword(u"planets"_s));

    TStringList tables;
    tables.SetLines({u"order"_s, u"planets"_s});
    hl.SetTableNames(&tables);
    EXPECT_FALSE(hl.IsKeyword(u"planets"_s));   // a table name is no keyword
    // Without blanks the tokens are select, *, from, planets, order, by, x, so index 3 is the
    // table and index 4 the word that stands in both lists.
    const auto t = NoSpace(Scan(hl, {"select * from planets order by x"}));
    EXPECT_EQ(t[3], (TTok {"planets", tkTableName}));
    EXPECT_EQ(t[4], (TTok {"order", tkKey}));   // the reserved word hides the table

    // extra functions join after the dialect's lists
    const int before = hl.RebuildCount();
    // Three names arrive in one SetLines call and cost one rebuild. "text" is already a data type,
    // and the earlier list wins, so it stays tkDatatype even though it is now listed as a function
    // too.
    FunctionList()->SetLines({u"my_func"_s, u"Upper"_s, u"text"_s});
    EXPECT_EQ(hl.RebuildCount(), before + 1);
    EXPECT_EQ(NoSpace(Scan(hl, {"my_func(text)"}))[0].Kind, tkFunction);
    EXPECT_EQ(NoSpace(Scan(hl, {"text"}))[0].Kind, tkDatatype);
    // Empties the shared list so that later tests scan with the dialect's own functions.
    FunctionList()->Clear();
}

TEST(SynHighlighterSQL, ScannerTable)
{
    TZelSynSQLiteSyn hl;
    using V = std::vector<TTok>;
    const struct { QList<QByteArray> lines; V tokens; } cases[] = {
        {{"select [my table].x from t"},
         {{"select", tkKey}, {"[my table]", tkDelimitedIdentifier}, {".", tkSymbol}, {"x", tkIdentifier},
          {"from", tkKey}, {"t", tkIdentifier}}},
        {{"[a]]b] \"a\"\"b\" `a``b`"},
         {{"[a]]b]", tkDelimitedIdentifier}, {"\"a\"\"b\"", tkDelimitedIdentifier}, {"`a``b`", tkDelimitedIdentifier}}},
        {{"'it''s'"}, {{"'it'", tkString}, {"'s'", tkString}}},
        {{"'abc", "de'f"}, {{"'abc", tkString}, {"de'", tkString}, {"f", tkIdentifier}}},
        {{"'abc", "", "'x"}, {{"'abc", tkString}, {"'", tkString}, {"x", tkIdentifier}}},
        {{"/* x", "y */ z"}, {{"/* x", tkComment}, {"y */", tkComment}, {"z", tkIdentifier}}},
        {{"/*/ a */b"}, {{"/*/ a */", tkComment}, {"b", tkIdentifier}}},
        {{"abc--note"}, {{"abc", tkIdentifier}, {"--note", tkComment}}},
        {{"3.14 5-3 1..5"},
         {{"3.14", tkNumber}, {"5-3", tkNumber}, {"1", tkNumber}, {".", tkSymbol}, {".", tkSymbol}, {"5", tkNumber}}},
        {{"1e5 .5"}, {{"1", tkNumber}, {"e5", tkIdentifier}, {".", tkSymbol}, {"5", tkNumber}}},
        {{"@p :p $p ?1"},
         {{"@p", tkVariable}, {":", tkSymbol}, {"p", tkIdentifier}, {"$", tkUnknown}, {"p", tkIdentifier},
          {"?", tkSymbol}, {"1", tkNumber}}},
        {{"x'41'"}, {{"x", tkIdentifier}, {"'41'", tkString}}},
        {{"data\xC3\xA9 as\xC3\xA9"},
         {{"data", tkIdentifier}, {"\xC3\xA9", tkUnknown}, {"as", tkKey}, {"\xC3\xA9", tkUnknown}}},
        {{"SELECT Integer json_extract zeroblob("},
         {{"SELECT", tkKey}, {"Integer", tkDatatype}, {"json_extract", tkFunction}, {"zeroblob", tkFunction},
          {"(", tkSymbol}}},
        {{"a // b"}, {{"a", tkIdentifier}, {"/", tkSymbol}, {"/", tkSymbol}, {"b", tkIdentifier}}},
        {{"<> != == ->> <<= /="},
         {{"<", tkSymbol}, {">", tkSymbol}, {"!=", tkSymbol}, {"==", tkSymbol}, {"-", tkSymbol}, {">>", tkSymbol},
          {"<<=", tkSymbol}, {"/=", tkSymbol}}},
    };
    // One highlighter serves all rows; this works because Scan resets the range, so a row that
    // ended inside a string could not spoil the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.join('|').toStdString());
        EXPECT_EQ(NoSpace(Scan(hl, c.lines)), c.tokens);
    }
}

TEST(SynHighlighterSQL, RangeStatesAcrossLines)
{
    TZelSynSQLiteSyn hl;
    hl.ResetRange();
    hl.SetLine("a /* open");
    while (!hl.GetEol())
        hl.Next();
    // The range after the last token is what the next line starts from.
    EXPECT_EQ(hl.GetRange(), rsComment);
    hl.SetLine("");   // an empty line inside a comment is its end marker alone
    EXPECT_TRUE(hl.GetEol());
    EXPECT_EQ(hl.GetRange(), rsComment);
    hl.SetLine("\r\nclose */");
    // A line break inside a comment is a blank token of its own, two bytes for CR and LF, and the
    // comment goes on after it.
    EXPECT_EQ(hl.GetTokenKind(), tkSpace);
    EXPECT_EQ(hl.GetTokenLen(), 2);
    hl.Next();
    EXPECT_EQ(hl.GetTokenKind(), tkComment);
    hl.Next();
    EXPECT_TRUE(hl.GetEol());
    // The closing mark puts the range back to rsUnknown, so the following line would be scanned as
    // plain SQL.
    EXPECT_EQ(hl.GetRange(), rsUnknown);
    // a delimited identifier never spans lines
    EXPECT_EQ(NoSpace(Scan(hl, {"[open", "select"})),
              (std::vector<TTok> {{"[open", tkDelimitedIdentifier}, {"select", tkKey}}));
}

TEST(SynHighlighterSQL, DialectsChangeCharactersAndWords)
{
    TZelSynSQLSyn hl;
    EXPECT_EQ(hl.SQLDialect(), sqlStandard);
    // In the standard dialect the hyphen belongs to identifiers, which makes "end-exec" one
    // keyword; square brackets are plain symbols here, whereas SQLite reads them as delimiters.
    EXPECT_TRUE(hl.IsIdentChar('-'));
    EXPECT_EQ(NoSpace(Scan(hl, {"end-exec [a]"})),
              (std::vector<TTok> {{"end-exec", tkKey}, {"[", tkSymbol}, {"a", tkIdentifier}, {"]", tkSymbol}}));
    // Setting the dialect already in force must not rebuild the word table; a real change rebuilds
    // it exactly once.
    const int rebuilds = hl.RebuildCount();
    hl.SetSQLDialect(sqlStandard);
    EXPECT_EQ(hl.RebuildCount(), rebuilds);
    hl.SetSQLDialect(sqlMySQL);
    EXPECT_EQ(hl.RebuildCount(), rebuilds + 1);
    EXPECT_EQ(NoSpace(Scan(hl, {"# note"}))[0].Kind, tkComment);
    EXPECT_EQ(NoSpace(Scan(hl, {"/*! x */"}))[0].Kind, tkConditionalComment);
    // The C++ literal stands for 'a\'b'. In MySQL the backslash escapes the inner quote, so the
    // whole is one string token.
    EXPECT_EQ(NoSpace(Scan(hl, {"'a\\'b'"})).size(), 1u);
    hl.SetSQLDialect(sqlOracle);
    // In Oracle "rem" turns the rest of the line into a comment, blanks included, hence a single
    // token.
    EXPECT_EQ(NoSpace(Scan(hl, {"rem anything here"})),
              (std::vector<TTok> {{"rem anything here", tkComment}}));
    // The colon joins the name in Oracle; the SQLite table above splits ":p" into a symbol and an
    // identifier.
    EXPECT_EQ(NoSpace(Scan(hl, {":dept"}))[0], (TTok {":dept", tkVariable}));
    EXPECT_TRUE(hl.GetSampleSource().startsWith(u"PROMPT Oracle sample source"_s));
    hl.SetSQLDialect(sqlMSSQL7);
    EXPECT_EQ(NoSpace(Scan(hl, {"@@version @x"})),
              (std::vector<TTok> {{"@@version", tkFunction}, {"@x", tkVariable}}));

    TZelSynSQLiteSyn sqlite;
    EXPECT_EQ(sqlite.GetSampleSource(),
              u"-- ANSI SQL sample source\r\nSELECT *\r\nFROM planets\r\nWHERE diameter < 13000\r\n  AND name <> 'Earth'"_s);
    // Assign takes over the dialect even though the source is of the derived class.
    hl.Assign(&sqlite);
    EXPECT_EQ(hl.SQLDialect(), sqlSQLite);
}
