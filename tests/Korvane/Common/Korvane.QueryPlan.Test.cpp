// Query plans from the real engine on real files: trees, node notes,
// findings and the index suggestion.
#include "Korvane.QueryPlan.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class QueryPlanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The suggested index statements are compared as whole texts with names in square
        // brackets, so the quote pair is fixed here. Another pair left over from elsewhere would
        // change the expected SQL.
        SetIdentifierQuotePair(u"[]"_s);
        FFile.Open();
        FDb.Execute(u"create table t (id integer primary key, a, b, c)"_s);
        FDb.Execute(u"create table u (id integer primary key, t_id, b, c)"_s);
        // Only column a of t is indexed. The tests rely on b, c and u.t_id having no index, since
        // that is what brings up full scans, sorts and temporary indexes.
        FDb.Execute(u"create index i1 on t (a)"_s);
    }

    QStringList Text(const TQueryPlan& plan) const
    {
        QStringList lines;
        plan.GetText(lines);
        return lines;
    }

    ZelTest::TTestDatabase FFile;
    // These references bind to members of FFile, so FFile has to stay declared before them;
    // members are initialized in the order of their declaration.
    TDLSQLiteDatabase& FDb = FFile.Db;
    TSQLite3Driver& FDriver = FFile.Driver;
    QTemporaryDir& FDir = FFile.Dir;
};

} // namespace

TEST(QueryPlanNode, ParseDetailClassifiesEachForm)
{
    // One row for each form of the engine's detail text. A scan through a named index has no "full
    // scan" note, while a virtual table's scan does. An automatic index has no index name, because
    // no such index exists in the schema. For a temporary b-tree the note tells the clause that
    // needs it.
    const struct {
        QString detail;
        TQueryPlanNodeKind kind;
        QString object, index, note;
    } cases[] = {
        {u"SCAN t"_s, pnkScan, u"t"_s, u""_s, u"full scan"_s},
        {u"SCAN t USING COVERING INDEX i1"_s, pnkScan, u"t"_s, u"i1"_s, u"covering index"_s},
        {u"SCAN t USING INDEX i1"_s, pnkScan, u"t"_s, u"i1"_s, u""_s},
        {u"SCAN t VIRTUAL TABLE INDEX 0:"_s, pnkScan, u"t"_s, u""_s, u"full scan"_s},
        {u"SEARCH t USING INDEX i2 (a=?)"_s, pnkSearch, u"t"_s, u"i2"_s, u""_s},
        {u"SEARCH t USING INTEGER PRIMARY KEY (rowid=?)"_s, pnkSearch, u"t"_s, u""_s, u""_s},
        {u"SEARCH t USING AUTOMATIC COVERING INDEX (b=? AND c>?)"_s, pnkAutomaticIndex, u"t"_s, u""_s,
         u"temporary index"_s},
        {u"USE TEMP B-TREE FOR ORDER BY"_s, pnkTempBTree, u""_s, u""_s, u"ORDER BY"_s},
        {u"CORRELATED SCALAR SUBQUERY 2"_s, pnkSubquery, u""_s, u""_s, u"runs once per row"_s},
        {u"SCALAR SUBQUERY 1"_s, pnkSubquery, u""_s, u""_s, u""_s},
        {u"MATERIALIZE v"_s, pnkMaterialize, u""_s, u""_s, u""_s},
        {u"CO-ROUTINE x"_s, pnkMaterialize, u""_s, u""_s, u""_s},
        {u"COMPOUND QUERY"_s, pnkCompound, u""_s, u""_s, u""_s},
        {u"UNION USING TEMP B-TREE"_s, pnkCompound, u""_s, u""_s, u"temporary b-tree"_s},
        {u"MULTI-INDEX OR"_s, pnkOther, u""_s, u""_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        TQueryPlanNode node(1, 0, c.detail);
        node.ParseDetail();
        EXPECT_EQ(node.Kind, c.kind);
        EXPECT_EQ(node.ObjectName, c.object);
        EXPECT_EQ(node.IndexName, c.index);
        EXPECT_EQ(node.Note, c.note);
        // Parsing fills the other fields but must leave the original detail text unchanged.
        EXPECT_EQ(node.Detail, c.detail);
    }
}

TEST(QueryPlanBuilder, ConstraintColumnsPutEqualitiesFirstThenOneRange)
{
    // Columns compared with = come first in their written order, then the first range column: b=?,
    // a>?, c=? gives b, c, a. In the second row B repeats b without regard to case and is dropped,
    // and d is dropped because a already took the one range place. A constraint of another form, a
    // quoted name or an empty text fails as a whole instead of giving part of the columns.
    const struct {
        QString text;
        bool ok;
        QStringList columns;
    } cases[] = {
        {u"b=? AND a>? AND c=?"_s, true, {u"b"_s, u"c"_s, u"a"_s}},
        {u"b=? and B=? AND a<? AND d>?"_s, true, {u"b"_s, u"a"_s}},
        {u"a>?"_s, true, {u"a"_s}},
        {u"b=? AND c IS ?"_s, false, {}},
        {u"\"x y\"=?"_s, false, {}},
        {u""_s, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The list starts with a wrong entry, so a successful parse must replace its content and
        // not append to it.
        QStringList columns{u"stale"_s};
        EXPECT_EQ(TQueryPlanBuilder::ParseConstraintColumns(c.text, columns), c.ok);
        // After a failed parse the content of the list is left open; callers have to look at the
        // returned value first.
        if (c.ok) {
            EXPECT_EQ(columns, c.columns);
        }
    }
}

TEST_F(QueryPlanTest, BlankSQLGivesAnEmptyPlan)
{
    // comments and lone semicolons too: no statement, no "incomplete input"
    for (const QString& sql : {u"  \r\n "_s, u"-- just a comment"_s, u"/* a\nblock */ ;\n-- and a line"_s, u";;"_s}) {
        SCOPED_TRACE(sql.toStdString());
        const auto plan = TQueryPlanBuilder::Build(&FDb, sql, 1);
        EXPECT_TRUE(plan->Statements.empty());
        EXPECT_FALSE(plan->HasPlan());
        EXPECT_EQ(plan->ErrorMessage(), u""_s);
        EXPECT_TRUE(Text(*plan).isEmpty());
    }
    // a comment after a statement belongs to no statement of its own
    const auto plan = TQueryPlanBuilder::Build(&FDb, u"select * from t;\n-- done"_s, 1);
    ASSERT_EQ(plan->Statements.size(), 1u);
    EXPECT_EQ(plan->ErrorMessage(), u""_s);
}

TEST_F(QueryPlanTest, StatementsKeepTheirLinesAndErrorsStayPerStatement)
{
    // The last argument is the line on which the text starts in its editor. With 10 as the start,
    // the three line breaks before the second statement put it on 13, and one more puts the third
    // on 14. Blank lines and indentation before a statement do not count as part of it.
    const auto plan = TQueryPlanBuilder::Build(&FDb,
        u"select * from t;\n\n\n  select * from missing;\nselect b\n  from u;"_s, 10);
    ASSERT_EQ(plan->Statements.size(), 3u);
    EXPECT_EQ(plan->Statements[0]->Line, 10);
    EXPECT_EQ(plan->Statements[1]->Line, 13);
    EXPECT_EQ(plan->Statements[2]->Line, 14);
    EXPECT_TRUE(plan->Statements[1]->ErrorMessage.startsWith(u"no such table: missing"_s));
    // The plan is asked for with an explain statement, which the user did not write, so that word
    // must not turn up in the message.
    EXPECT_FALSE(plan->Statements[1]->ErrorMessage.contains(u"explain"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(plan->Statements[1]->Roots.empty());
    // The plan's own error is that of its failed statement, and HasPlan is still true because the
    // other two statements have nodes.
    EXPECT_EQ(plan->ErrorMessage(), plan->Statements[1]->ErrorMessage);
    EXPECT_TRUE(plan->HasPlan());
    // The caption of a statement of several lines is its first line followed by dots; one that
    // fits on a line is shown whole, as the expected text below has it.
    EXPECT_EQ(plan->Statements[2]->Caption(), u"select b ..."_s);
    // The same full scan in two statements is one finding, on the first line.
    ASSERT_EQ(plan->Findings.size(), 2u);
    EXPECT_EQ(plan->Findings[0]->Kind, pfkFullScan);
    EXPECT_EQ(plan->Findings[0]->Text,
        u"Full scan of \"t\" -- every row is read. The right plan for a small table, or one the query does not filter."_s);
    EXPECT_EQ(plan->Findings[0]->Line, 10);
    EXPECT_FALSE(plan->Findings[0]->IsWarning());
    EXPECT_EQ(plan->Findings[1]->Text.mid(0, 16), u"Full scan of \"u\""_s);
    EXPECT_EQ(plan->Findings[1]->Line, 14);

    const QStringList lines = Text(*plan);
    // Each statement gives its caption, then its nodes or its error, then an empty line. The
    // findings of the whole plan follow once at the end, each with a dash before it.
    const QStringList expected{u"select * from t;"_s, u"SCAN t"_s, u""_s, u"select * from missing;"_s,
        plan->Statements[1]->ErrorMessage, u""_s, u"select b ..."_s, u"SCAN u"_s, u""_s, u"Findings:"_s,
        u"- "_s + plan->Findings[0]->Text, u"- "_s + plan->Findings[1]->Text};
    EXPECT_EQ(lines, expected);
}

// The error of a statement SQLite refuses to explain is the statement's
// own: its text and the position in it, not those of the explain we ran.
TEST_F(QueryPlanTest, AnErrorTellsThePositionInTheStatementAsWritten)
{
    const auto plan = TQueryPlanBuilder::Build(&FDb, u"select 1;\n\n  select * form t;"_s, 1);
    // The first statement is valid, so the failure has to be stored with the second one without
    // ending the build.
    ASSERT_EQ(plan->Statements.size(), 2u);
    const QString message = plan->Statements[1]->ErrorMessage;
    EXPECT_TRUE(message.startsWith(u"near \"form\": syntax error"_s)) << message.toStdString();
    // Line and column count from the start of the statement itself: "select * " is nine
    // characters, so "form" begins at column 10. The two blank columns and the lines before it in
    // the script are left out.
    EXPECT_TRUE(message.contains(u"Error at line 1, column 10 of the statement:\r\n    select * form t;"_s))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(u"SQL Statement:\r\n\r\nselect * form t;"_s)) << message.toStdString();
    EXPECT_EQ(plan->ErrorMessage(), message);
}

TEST_F(QueryPlanTest, AutomaticIndexSuggestsAnIndexWithAFreeName)
{
    // The name the suggestion would take first is given to an index on another column, so a number
    // has to be added to it.
    FDb.Execute(u"create index idx_u_t_id on u (b)"_s);
    const QString sql = u"select * from t join u on u.t_id = t.c"_s;
    // The setting is switched on explicitly, because without automatic indexes SQLite would not
    // report one in the plan and the finding would be missing.
    FDb.Execute(u"pragma automatic_index = on"_s);
    const auto plan = TQueryPlanBuilder::Build(&FDb, sql, 1);
    // Points into the plan, which owns its findings, so it is valid only as long as plan lives.
    const TQueryPlanFinding* automatic = nullptr;
    for (const auto& f : plan->Findings)
        if (f->Kind == pfkAutomaticIndex)
            automatic = f.get();
    ASSERT_NE(automatic, nullptr) << Text(*plan).join(u'\n').toStdString();
    EXPECT_EQ(automatic->Text,
        u"SQLite built a temporary index on u for this query, thrown away when the query ends and rebuilt on every run."_s);
    EXPECT_EQ(automatic->SQL, u"CREATE INDEX [idx_u_t_id_2] ON [u]([t_id])"_s);
    EXPECT_TRUE(automatic->IsWarning());
    // In the text form the suggested statement stands on a line of its own, indented by two
    // blanks.
    EXPECT_TRUE(Text(*plan).contains(u"  "_s + automatic->SQL));
}

// SQLite's plan names an aliased table by its alias ("SCAN x"); the nodes,
// the findings and the suggested index name the table the alias stands for.
TEST_F(QueryPlanTest, AliasedTablesAreNamedAndIndexedByTheirTables)
{
    FDb.Execute(u"pragma automatic_index = on"_s);
    // The alias is written without "as", then with "as" on a table with its schema and a bracketed
    // name, then in double quotes. In the last row t has no alias, so the plan names it directly.
    const struct { QString SQL; QString Scanned; } cases[] = {
        {u"select * from t x join u y on y.t_id = x.c"_s, u"x"_s},
        {u"select * from t as x join main.u as [y] on y.t_id = x.c"_s, u"x"_s},
        {u"select * from t join u \"y\" on \"y\".t_id = t.c"_s, u"t"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SQL.toStdString());
        const auto plan = TQueryPlanBuilder::Build(&FDb, c.SQL, 1);
        ASSERT_EQ(plan->Statements.size(), 1u);
        const auto& roots = plan->Statements[0]->Roots;
        ASSERT_EQ(roots.size(), 2u) << Text(*plan).join(u'\n').toStdString();
        // ObjectName keeps the name from the engine's detail, here the alias, while TableName
        // holds the table behind it. An index suggested on "y" would fail, as no table has that
        // name.
        EXPECT_EQ(roots[0]->ObjectName, c.Scanned);
        EXPECT_EQ(roots[0]->TableName, u"t"_s);
        EXPECT_EQ(roots[1]->ObjectName, u"y"_s);
        EXPECT_EQ(roots[1]->TableName, u"u"_s);
        QStringList texts, sqls;
        for (const auto& f : plan->Findings) {
            texts.append(f->Text);
            sqls.append(f->SQL);
        }
        EXPECT_TRUE(texts.contains(u"Full scan of \"t\" -- every row is read. The right plan for a small table, "
                                   "or one the query does not filter."_s)) << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts.contains(u"SQLite built a temporary index on u for this query, thrown away when the "
                                   "query ends and rebuilt on every run."_s)) << texts.join(u'\n').toStdString();
        // Here idx_u_t_id is still free, so the name has no number added.
        EXPECT_TRUE(sqls.contains(u"CREATE INDEX [idx_u_t_id] ON [u]([t_id])"_s)) << sqls.join(u'\n').toStdString();
    }
}

TEST_F(QueryPlanTest, SuggestionOnlyForAPlainTableOfMainWithItsColumns)
{
    // The detail texts are written by hand and passed in directly, so this test does not depend on
    // which plan the engine picks.
    const QString detail = u"SEARCH t USING AUTOMATIC COVERING INDEX (b=? AND c>?)"_s;
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t"_s, detail), u"CREATE INDEX [idx_t_b_c]\r\nON [t](\r\n  [b], \r\n  [c])"_s);
    // The name is now taken by an index on c alone. That index does not serve the constraint, so
    // the suggestion remains and moves on to the suffix _2.
    FDb.Execute(u"create index idx_t_b_c on t (c)"_s);
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t"_s, detail), u"CREATE INDEX [idx_t_b_c_2]\r\nON [t](\r\n  [b], \r\n  [c])"_s);
    // No suggestion is better than a broken one: zz is not a column of t, the next detail holds an
    // IS constraint that cannot be read, and "t x" is no table's name.
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t"_s, u"SEARCH t USING AUTOMATIC INDEX (zz=?)"_s), u""_s);
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t"_s, u"SEARCH t USING AUTOMATIC INDEX (b=? AND c IS ?)"_s),
        u""_s);
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t x"_s, detail), u""_s);
    FDb.Attach(FDir.path() + u"/aux.db"_s, u"aux"_s, {});
    // The detail names a table without its schema. Once both main and aux have a t, it cannot tell
    // which one is meant, so the suggestion given above for main.t is withheld.
    FDb.Execute(u"create table aux.t (b, c)"_s);
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"t"_s, detail), u""_s);
    // This name is unambiguous, but the table lives in the attached file and not in main, so it
    // gets no suggestion either.
    FDb.Execute(u"create table aux.only (b, c)"_s);
    EXPECT_EQ(TQueryPlanBuilder::SuggestIndexSQL(&FDb, u"only"_s,
        u"SEARCH only USING AUTOMATIC INDEX (b=?)"_s), u""_s);
}

TEST_F(QueryPlanTest, TempBTreeAndCorrelatedSubqueryFindings)
{
    // The inner query refers to t.id of the outer row, which makes it correlated, and b has no
    // index, so the ordering needs a sort.
    const auto plan = TQueryPlanBuilder::Build(&FDb,
        u"select (select max(b) from u where u.t_id = t.id) from t order by b"_s, 1);
    QStringList texts;
    for (const auto& f : plan->Findings)
        texts.append(f->Text);
    // The order and number of the findings depend on the engine's plan, so the test looks for the
    // two texts and leaves others, such as full scans, aside.
    EXPECT_TRUE(texts.contains(u"The result is sorted in a temporary b-tree (ORDER BY). An index on those columns "
                               "would let SQLite read them in order."_s)) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.contains(u"A correlated subquery runs once for every row of the outer query."_s));
    // The correlated subquery's node is a child of the plan's root level or deeper; its SCAN u is too.
    EXPECT_GE(plan->Statements[0]->Roots.size(), 2u);
}

TEST_F(QueryPlanTest, APragmaIsListedButNotExplained)
{
    FDb.Execute(u"create table chk (v check (v > 0))"_s);
    const auto plan = TQueryPlanBuilder::Build(&FDb, u"pragma ignore_check_constraints = on;"_s, 1);
    ASSERT_EQ(plan->Statements.size(), 1u);
    EXPECT_TRUE(plan->Statements[0]->Roots.empty());
    EXPECT_EQ(plan->Statements[0]->ErrorMessage, u""_s);
    // CHECK constraints still hold on the connection.
    EXPECT_THROW(FDb.Execute(u"insert into chk values (-1)"_s), Exception);
}
