/*
 * Tests SQL completion from the caret inward and from the database outward. The context tests take
 * text and a caret, cut out the current statement, and check which kinds of token the rule table
 * allows there. The proposal tests run the same step against a real SQLite database with main,
 * temp and attached schemas, where providers turn those kinds into names. Each run replaces the
 * proposal's display and insert lists, so a check always concerns the latest run. Lines and
 * columns of the caret count from 1.
 */
#include "Korvane.CompletionProposal.h"

#include "Korvane.CompletionProviders.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.SkinPainters.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace TinyParser;

namespace {

// The caret at the end of the text.
TCaretContext ContextAtEnd(const QString& text, const QString& typed = {})
{
    const QStringList lines = text.split(u"\n"_s);
    return GetCaretContext(lines, int(lines.size()), int(lines.last().size()) + 1, typed);
}

TSQLTokenTypes RuleKinds(int number)
{
    // Rules are numbered from 1 while the table counts from 0. The kinds of a rule sit in a list
    // of fixed length whose unused places hold stUnknown, so the first of these ends the rule.
    TSQLTokenTypes kinds;
    for (TSQLTokenType k : ContextRules()[std::size_t(number - 1)].Kinds) {
        if (k == TinyParser::stUnknown)
            break;
        kinds.set(std::size_t(k));
    }
    return kinds;
}

// Holds a proposal connected to a small database with a view, an index, names that need quoting, a
// temp table and an attached schema. The directory is declared first and the providers last, so on
// the way down the providers go before the database, and the files are removed only after it has
// closed.
class CompletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ZelTest::CreateTestDatabase(FDriver, FDb, FDir.path() + u"/main.db"_s);
        FDb.Execute(u"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, [my col] TEXT);"
                    u"CREATE TABLE p (pid INTEGER, code TEXT);"
                    u"CREATE TABLE [my table] (a);"
                    u"CREATE VIEW v AS SELECT * FROM t;"
                    u"CREATE INDEX ix_t_name ON t(name);"
                    u"CREATE TEMP TABLE x (tx INTEGER);"_s);
        // Attaching a file that does not exist yet makes SQLite create it, here inside the
        // temporary directory.
        FDb.Execute(u"ATTACH DATABASE '"_s + FDir.path() + u"/aux.db' AS aux"_s);
        FDb.Execute(u"CREATE TABLE aux.y (yy INTEGER)"_s);
        FProviders.SetDatabase(&FDb);
        FProviders.Assign(&FProposal);
    }

    // The shown entries as "label name" and their insert texts.
    QStringList Build(const QString& text, const QString& typed = {})
    {
        // Runs the proposal with the caret at the end of the text. Besides returning the visible
        // entries it leaves InsertList filled, which several tests read straight afterwards.
        const QStringList lines = text.split(u"\n"_s);
        FProposal.CompletionProposalExecute(lines, int(lines.size()), int(lines.last().size()) + 1, typed);
        QStringList shown;
        for (const QString& item : FProposal.ItemList()) {
            QString label, name;
            TCompletionProposal::SplitDisplayText(item, label, name);
            shown.append(label + u' ' + name);
        }
        return shown;
    }

    QTemporaryDir FDir;
    TSQLite3Driver FDriver;
    TDLSQLiteDatabase FDb;
    TCompletionProposal FProposal;
    TCompletionDatabaseProviders FProviders;
};

} // namespace

TEST(CompletionContext, RuleTableHoldsTheDesignedRules)
{
    // The tests refer to rules by number, so a rule inserted in the middle would shift the later
    // ones. The size and a few samples spread over the table catch that.
    ASSERT_EQ(ContextRules().size(), 229u);
    EXPECT_EQ(RuleKinds(1), MakeKinds({stAllFields, stFieldName}));
    EXPECT_EQ(ContextRules()[92 - 1].First, stCreateTable);
    EXPECT_EQ(RuleKinds(92).count(), 10u);
    EXPECT_EQ(ContextRules()[85 - 1].Pattern[6], TinyParser::stCloseParen);
    EXPECT_EQ(ContextRules()[194 - 1].Section, stFrom);
    EXPECT_EQ(RuleKinds(229), MakeKinds({stInto}));
    // These 28 kinds are what an empty statement offers. The test of the sorted entries depends on
    // the same number.
    EXPECT_EQ(StatementStartKinds().count(), 28u);
    EXPECT_FALSE(HasKind(StatementStartKinds(), stWith));
    EXPECT_EQ(AllSQLTokenTypes().count(), 237u);
}

TEST(CompletionContext, TextAroundCaretJoinsWithCRLF)
{
    QString before, after;
    GetTextAroundCaret({u"select *"_s, u"from t"_s, u"where x"_s}, 2, 3, before, after);
    EXPECT_EQ(before, u"select *\r\nfr"_s);
    EXPECT_EQ(after, u"om t\r\nwhere x"_s);
    // A caret line beyond the text adds one line break, not one for each missing line.
    GetTextAroundCaret({u"a"_s}, 5, 1, before, after);
    EXPECT_EQ(before, u"a\r\n"_s);
    EXPECT_TRUE(after.isEmpty());
}

TEST(CompletionContext, CurrentStatementOnly)
{
    // The text before the caret loses everything up to the last semicolon but keeps the blank
    // after it. The text behind the caret is cut after its first semicolon, which stays.
    QString before = u"SELECT * FROM a; SELECT * FROM "_s, after = u"b WHERE x = 1; SELECT 2;"_s;
    TrimToCurrentStatement(before, after);
    EXPECT_EQ(before, u" SELECT * FROM "_s);
    EXPECT_EQ(after, u"b WHERE x = 1;"_s);
    // Directly behind a semicolon nothing of a statement is left, so the caret counts as being at
    // the start of a new one.
    before = u"SELECT 1;"_s;
    after.clear();
    TrimToCurrentStatement(before, after);
    EXPECT_TRUE(before.isEmpty());
}

TEST(CompletionContext, KindsPerCaret)
{
    // An empty text and a caret behind a finished statement give the same kinds. The typed word is
    // the unfinished one at the caret: for "SELECT * FR" it leaves only FROM. AllSQLTokenTypes
    // stands for places where nothing is ruled out, such as behind WHERE.
    const struct { QString text; QString typed; TSQLTokenTypes kinds; } cases[] = {
        {u""_s, {}, StatementStartKinds()},
        {u"SELECT 1;"_s, {}, StatementStartKinds()},
        {u"SELECT 1; "_s, {}, StatementStartKinds()},
        {u"SELECT * FR"_s, u"FR"_s, MakeKinds({stFrom})},
        {u"UPDATE main."_s, {}, MakeKinds({stTableName})},
        {u"CREATE TEMP "_s, {}, RuleKinds(51)},               // and a keyword elsewhere
        {u"SELECT * FROM t WHERE "_s, {}, AllSQLTokenTypes()},
        {u"SELECT * FROM t WHERE x IN (SELECT y FROM "_s, {}, AllSQLTokenTypes()},
        {u"EXPLAIN QUERY PLAN SELECT * FROM "_s, {}, AllSQLTokenTypes()},
        {u"ALTER TABLE "_s, {}, RuleKinds(37)},
        {u"ALTER TABLE t ADD "_s, {}, RuleKinds(42)},
        {u"CREATE TABLE t (a INTEGER "_s, {}, RuleKinds(93)},
        {u"CREATE TABLE t (a INTEGER, b INTEGER) "_s, {}, RuleKinds(102)},
        {u"SELECT a FROM "_s, {}, RuleKinds(194)},
        {u"SELECT a FROM t "_s, {}, RuleKinds(197)},
        {u"SELECT a FROM t LEFT "_s, {}, RuleKinds(200)},
        {u"SELECT a "_s, {}, RuleKinds(193)},
        {u"SELECT count(*) OVER ("_s, {}, RuleKinds(34)},
        {u"INSERT INTO t (a) "_s, {}, RuleKinds(160)},
        {u"PRAGMA "_s, {}, MakeKinds({stPragmaName})},
        {u"DROP "_s, {}, RuleKinds(135)},
        // the SET list names columns, not tables
        {u"UPDATE t SET a"_s, u"a"_s, MakeKinds({stFieldName})},
        {u"UPDATE t SET a = 1 "_s, {}, MakeKinds({stWhere, stReturning})},
        {u"UPDATE t SET a = 1 WHERE "_s, {}, AllSQLTokenTypes()},
        {u"UPDATE t "_s, {}, MakeKinds({stIndexedBy, stNotIndexed, stSet})},
        {u"UPDATE t INDEXED BY ix "_s, {}, MakeKinds({stSet})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ContextAtEnd(c.text, c.typed).Kinds, c.kinds);
    }
    // The typed word is not found in the empty text, so it is not taken as current input.
    EXPECT_TRUE(ContextAtEnd(u""_s, u"x"_s).CurrentInput.isEmpty());
}

// The tokenizer has to tell the target table from the columns being set, including the column
// after a comma, since the rules for the caret work on these token types.
TEST(CompletionContext, UpdateSetListIsClassifiedAsColumns)
{
    const TSQLTokenItemArray t = GetSQLTokens(u"UPDATE t SET a = 1, b = 2 WHERE c = 3"_s);
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[1].FSQLToken, stTableName);
    EXPECT_EQ(t[3].FSQLToken, stFieldName);
    EXPECT_EQ(t[7].FSQLToken, stFieldName);
    const TSQLTokenItemArray i = GetSQLTokens(u"UPDATE t INDEXED BY ix SET a = 1"_s);
    // INDEXED BY is joined into one token, so the index name follows at place 3 and not at 4.
    EXPECT_EQ(i[2].FSQLToken, stIndexedBy);
    EXPECT_EQ(i[3].FSQLToken, stIndexName);
}

TEST_F(CompletionTest, EntriesAreSortedByGroupLabelAndName)
{
    const QStringList shown = Build(u""_s);
    ASSERT_EQ(shown.size(), 31);   // the 28 openers, three of them with a TEMPORARY form too; no WITH
    EXPECT_EQ(shown.first(), u"command ALTER TABLE"_s);
    EXPECT_EQ(FProposal.InsertList().first(), u"ALTER TABLE"_s);
    // Label and name are separated by a column mark and the name is set in bold. The insert text
    // is the plain name without any of this.
    EXPECT_EQ(FProposal.ItemList().first(), u"command\\column{}\\style{+B}ALTER TABLE\\style{-B}"_s);
    // The raw entry has a leading character for the group, and after the \x01 it has the insert
    // text; the shown list carries neither. The C++ escape ends before the "n" only because that
    // is no hex digit, so a name starting with a to f would need a split literal here.
    EXPECT_EQ(CompletionEntryText(9, u"l"_s, u"n"_s), u"5l\\column{}\\style{+B}n\\style{-B}\x01n"_s);
}

TEST_F(CompletionTest, NamesFromTheDatabase)
{
    // rule 194: databases, tables and views; main's tables bare and qualified
    QStringList shown = Build(u"SELECT * FROM "_s);
    EXPECT_TRUE(shown.contains(u"database main"_s));
    EXPECT_TRUE(shown.contains(u"database temp"_s));
    EXPECT_TRUE(shown.contains(u"table t"_s));
    EXPECT_TRUE(shown.contains(u"table v"_s));
    EXPECT_TRUE(shown.contains(u"table [my table]"_s));
    // Groups come before names in the order, so databases are listed ahead of the tables.
    EXPECT_TRUE(shown.indexOf(u"database main"_s) < shown.indexOf(u"table t"_s));

    EXPECT_TRUE(shown.contains(u"table aux.y"_s));
    shown = Build(u"UPDATE aux."_s);
    // With the schema already typed the table appears without it, whereas the FROM list above
    // shows it as aux.y. The whole list is compared, so nothing from main may slip in.
    EXPECT_EQ(shown, (QStringList {u"table y"_s}));
    shown = Build(u"UPDATE main."_s);
    EXPECT_TRUE(shown.contains(u"table t"_s));
    EXPECT_FALSE(shown.contains(u"table y"_s));

    shown = Build(u"PRAGMA "_s);
    EXPECT_TRUE(shown.contains(u"pragma journal_mode"_s));
    EXPECT_FALSE(shown.contains(u"pragma count_changes"_s));
    EXPECT_FALSE(shown.contains(u"pragma short_column_names"_s));
}

TEST_F(CompletionTest, ColumnsThroughAliasesAndReferences)
{
    QStringList shown = Build(u"SELECT a. FROM t a"_s.left(9));
    // the FROM part stands after the caret
    FProposal.CompletionProposalExecute({u"SELECT a. FROM t a"_s}, 1, 10, {});
    // The alias was resolved although its FROM part comes after the caret. The insert text puts
    // brackets around a name with a blank in it.
    QStringList inserts = FProposal.InsertList();
    EXPECT_TRUE(inserts.contains(u"id"_s));
    EXPECT_TRUE(inserts.contains(u"[my col]"_s));
    EXPECT_TRUE(inserts.contains(u"*"_s));
    EXPECT_FALSE(inserts.contains(u"abs("_s)) << "no function is qualified by a table";
    // Functions are inserted together with their opening bracket, so an entry ending in one would
    // be a function.
    EXPECT_TRUE(std::all_of(inserts.begin(), inserts.end(), [](const QString& i) { return !i.endsWith(u'('); }));

    // Column 12 lies behind the 11 characters of "SELECT a.na". The list is the same as without
    // "na", because narrowing it down is left to the popup.
    FProposal.CompletionProposalExecute({u"SELECT a.na FROM t a"_s}, 1, 12, u"na"_s);
    EXPECT_EQ(FProposal.InsertList(), inserts);   // the typed word only filters

    shown = Build(u"CREATE TABLE q (a INTEGER REFERENCES p("_s);
    // These are the columns of p, the table referred to, and not of the table being created. They
    // are sorted by name, although pid was declared first.
    EXPECT_EQ(shown, (QStringList {u"field code"_s, u"field pid"_s}));
    shown = Build(u"CREATE TABLE q ("_s);
    // Columns of a new table are still to be invented, so no existing ones are suggested.
    EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const QString& s) { return s.startsWith(u"field "_s); }));
}

// After a name and a dot only what that name holds: a table's, view's or
// alias's columns, a schema's objects (temp among them, bare, since the
// schema is typed already); everywhere else the functions stay.
TEST_F(CompletionTest, AfterADotOnlyWhatTheQualifierHolds)
{
    // The expected lists are written in character order, with "*" and "[" ahead of the letters,
    // because the result is sorted before it is compared. The lists are complete, so a function or
    // a table of another schema would fail the case.
    const struct { QString text; QStringList shown; } cases[] = {
        {u"UPDATE aux."_s, {u"table y"_s}},
        {u"UPDATE temp."_s, {u"table x"_s}},
        {u"SELECT * FROM temp."_s, {u"table x"_s}},
        {u"DELETE FROM temp."_s, {u"table x"_s}},
        {u"SELECT * FROM main."_s, {u"table [my table]"_s, u"table p"_s, u"table t"_s, u"table v"_s}},
        {u"SELECT * FROM aux."_s, {u"table y"_s}},
        {u"SELECT t. FROM t"_s.left(9), {u"field *"_s, u"field id"_s, u"field my col"_s, u"field name"_s}},
        {u"SELECT * FROM t WHERE t."_s, {u"field *"_s, u"field id"_s, u"field my col"_s, u"field name"_s}},
        {u"SELECT * FROM p q WHERE q."_s, {u"field *"_s, u"field code"_s, u"field pid"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList shown = Build(c.text);
        shown.sort();
        EXPECT_EQ(shown, c.shown);
        // picking an entry after "temp." writes the bare name
        for (const QString& insert : FProposal.InsertList())
            EXPECT_FALSE(insert.startsWith(u"temp."_s, Qt::CaseInsensitive)) << insert.toStdString();
    }
    const QStringList where = Build(u"SELECT * FROM t WHERE "_s);
    EXPECT_TRUE(where.contains(u"function abs"_s));
    EXPECT_TRUE(where.contains(u"field name"_s));
}

TEST_F(CompletionTest, BadLookupsEmptyTheListSilently)
{
    EXPECT_FALSE(Build(u"SELECT nosuch. FROM nosuch"_s.left(14)).size() > 0);
    // The caret stands behind all 35 characters. The name c exists only within the statement and
    // not in the database, so the lookup finds no columns, and the return value tells the caller
    // that there is nothing to show.
    EXPECT_FALSE(FProposal.CompletionProposalExecute({u"WITH c AS (SELECT 1 AS x) SELECT c."_s}, 1, 36, {}));
    EXPECT_TRUE(FProposal.ItemList().isEmpty());
    // rule 100 asks for what nothing offers, and still ends the search
    EXPECT_TRUE(Build(u"CREATE TABLE q (a, UNIQUE ("_s).isEmpty());
    // no providers: names add nothing
    TCompletionDatabaseProviders::Clear(&FProposal);
    // The same text gave databases and tables while the providers were connected, so the empty
    // list shows that the names come from them alone.
    const QStringList shown = Build(u"SELECT * FROM "_s);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(CompletionTest, DisabledCompletionKeepsThePopupClosed)
{
    // The list has to hold entries first, otherwise the check after disabling would prove nothing.
    ASSERT_FALSE(Build(u""_s).isEmpty());
    FProposal.SetEnabled(false);
    EXPECT_TRUE(FProposal.ItemList().isEmpty());
    // The empty text offers entries when completion is enabled, so only the switch can cause the
    // refusal.
    EXPECT_FALSE(FProposal.CompletionProposalExecute({QString()}, 1, 1, {}));
    EXPECT_TRUE(FProposal.ItemList().isEmpty());
    FProposal.SetEnabled(true);
    EXPECT_FALSE(Build(u""_s).isEmpty());
}

TEST_F(CompletionTest, ColumnLookupTakesTheQualifiedQuotedName)
{
    QStringList asked;
    // The recorder notes the name it is asked for and passes the call on to this saved handler, so
    // the list is still filled with real columns.
    TGetFieldNamesEvent real = FProposal.OnGetFieldNames;
    struct TRecorder
    {
        QStringList* Asked;
        TGetFieldNamesEvent Real;
        void Get(QObject* sender, const QString& table, QStringList& names)
        {
            Asked->append(table);
            Real(sender, table, names);
        }
    } recorder {&asked, real};
    FProposal.OnGetFieldNames = TGetFieldNamesEvent::Of<&TRecorder::Get>(&recorder);
    QStringList shown = Build(u"SELECT * FROM [my table] WHERE "_s);
    // Comparing the whole list also proves that the table is looked up once, and that its brackets
    // reach the provider.
    EXPECT_EQ(asked, (QStringList {u"[my table]"_s}));
    EXPECT_TRUE(shown.contains(u"field a"_s));
    asked.clear();
    shown = Build(u"SELECT * FROM aux.y WHERE "_s);
    // A table in another schema is asked for with the schema in front, otherwise a table of that
    // name elsewhere could be found instead.
    EXPECT_EQ(asked, (QStringList {QualifyName(u"aux"_s, u"y"_s)}));
    EXPECT_TRUE(shown.contains(u"field yy"_s));
}

TEST_F(CompletionTest, ColoursComeFromTheRootSkinElseTheSystem)
{
    class TPainter : public ISkinPainter
    {
    public:
        QString SkinName() const override { return u"Test"_s; }
        TColor DefaultContentColor() const override { return 0x102030; }
        TColor DefaultContentTextColor() const override { return 0x405060; }
        TColor DefaultHeaderColor() const override { return 0x708090; }
        TColor DefaultGridLineColor() const override { return 0xA0B0C0; }
    };
    // The colours are taken afresh on every run, so each change of painter is followed by a build
    // before anything is compared.
    Build(u""_s);
    EXPECT_EQ(FProposal.Colors().Background, ColorToRGB(clWindow));
    EXPECT_EQ(FProposal.Colors().Selection, ColorToRGB(SystemColor(COLOR_HIGHLIGHT)));
    SetRootSkinPainter(std::make_shared<TPainter>());
    Build(u""_s);
    EXPECT_EQ(FProposal.Colors().Background, 0x102030);
    EXPECT_EQ(FProposal.Colors().TitleBackground, 0x708090);
    EXPECT_EQ(FProposal.Colors().Border, 0xA0B0C0);
    // The painter is set through a free function and outlives the fixture, so it is taken away
    // again to let later tests start with the system colours.
    SetRootSkinPainter(nullptr);
}
