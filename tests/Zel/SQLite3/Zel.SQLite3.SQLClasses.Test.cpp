/*
 * Checks that trees of SQL nodes, built by hand, write exactly the expected SQL text, down to line
 * breaks and trailing blanks. Small helpers in the unnamed namespace turn short strings into
 * expressions, columns, tables and queries; a test assembles them, calls Text() and compares the
 * result with a literal. The output depends on the process-wide SQLFormatOptions, the identifier
 * quote pair and an optional text parser, so a test sets what it needs before writing and the
 * fixture restores the initial values afterwards. Without a parser the text setters keep their
 * input as raw text; one test installs a stub parser to exercise the other path. Further tests
 * cover name checks, line indenting, the redaction of keys in SQL text and what incomplete trees
 * write.
 */
#include "Zel.SQLite3.SQLClasses.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QSet>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The options are process-wide: every test leaves the initial values behind.
class SQLClassesTest : public ::testing::Test
{
protected:
    // These tests build trees by hand: the grammar parser that installs
    // itself at start is taken out, and a test that needs one installs its own.
    void SetUp() override { SetSQLTextParser(nullptr); }
    // GoogleTest runs this after a failed assertion too, so one failing test does not change the
    // options for the next. The expected strings rely on these values: case 0 writes keywords and
    // functions in upper case, names get brackets, indents are 2 blanks and the line limit is 80.
    // An option that a new test changes has to be put back here as well.
    void TearDown() override
    {
        SQLFormatOptions.KeywordCase = 0;
        SQLFormatOptions.FunctionCase = 0;
        SQLFormatOptions.IndentSize = 2;
        SQLFormatOptions.LineWidth = 80;
        SQLFormatOptions.IdentifierQuoting = iqAlways;
        SetSQLTextParser(nullptr);
        SetIdentifierQuotePair(u"[]"_s);
    }
};

// An expression from blank-separated tokens: numbers and quoted texts are
// literals, a few words are keywords, a word followed by "(" a function,
// punctuation gets its own kind, any other word is an identifier.
std::unique_ptr<TExpr> Ex(const QString& text)
{
    // The words are held in upper case and looked up by w.toUpper(), so "and" counts as a keyword
    // too, while the token keeps the spelling of the input. Words missing here, such as COLLATE,
    // become identifiers and would be quoted; a test that needs them as keywords adds the tokens
    // itself.
    static const QSet<QString> keywords = {u"AND"_s, u"OR"_s, u"BETWEEN"_s, u"NOT"_s, u"NULL"_s,
                                           u"IS"_s, u"ORDER"_s, u"BY"_s, u"PARTITION"_s, u"IN"_s};
    auto expr = std::make_unique<TExpr>();
    // Tokens are found by blanks alone: "t . a" gives three tokens but "t.a" a single identifier,
    // and a quoted text with a blank inside would be cut in two. Skipping empty parts guarantees
    // that w[0] below exists. For example, "count ( * ) > 1" gives function, open paren, all,
    // close paren, operator and integer literal.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        TSQLToken kind = stIdentifier;
        // The order of these tests decides. Punctuation has to be matched before the operator
        // branch, because "(" is not a letter either, and keywords before the function branch, so
        // that IN in "a IN ( 1 )" stays a keyword although "(" follows it. A lone "*" is taken as
        // "all columns", so a multiplication cannot be expressed this way.
        if (w[0].isDigit())
            kind = stIntegerLiteral;
        else if (w[0] == u'\'')
            kind = stStringLiteral;
        else if (w == u"(")
            kind = stOpenParen;
        else if (w == u")")
            kind = stCloseParen;
        else if (w == u",")
            kind = stComma;
        else if (w == u".")
            kind = stDot;
        else if (w == u"*")
            kind = stAll;
        else if (keywords.contains(w.toUpper()))
            kind = stKeyword;
        else if (!w[0].isLetter() && w[0] != u'_')
            kind = stOperator;
        else if (i + 1 < words.size() && words[i + 1] == u"(")
            kind = stFunction;
        expr->Add(kind, w);
    }
    return expr;
}

// With useAs the alias is written as "[a] AS [x]", without it as "[a] [x]"; by default there is no
// alias.
std::unique_ptr<TResultColumn> Col(const QString& name, const QString& alias = QString(), bool useAs = false)
{
    auto c = std::make_unique<TResultColumn>();
    c->SetColumnName(name);
    c->SetColumnAlias(alias);
    c->SetUseAs(useAs);
    return c;
}

// The column holds an expression in place of a name, so a literal such as 1 gets into a select
// list as a literal and is not quoted like a name.
std::unique_ptr<TResultColumn> ExprCol(const QString& expr)
{
    auto c = std::make_unique<TResultColumn>();
    c->SetExpr(Ex(expr));
    return c;
}

std::unique_ptr<TResultColumn> StarCol()
{
    auto c = std::make_unique<TResultColumn>();
    c->SetAll(true);
    return c;
}

// Covers the three written forms of a plain source: "[t]", "[t] [y]" and, with useAs, "[t] AS
// [x]".
std::unique_ptr<TSingleSourceTable> Table(const QString& name, const QString& alias = QString(),
                                          bool useAs = false)
{
    auto t = std::make_unique<TSingleSourceTable>();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    t->SetUseAs(useAs);
    return t;
}

// Takes ownership of the source and makes it the first one of the FROM clause. Further sources are
// added by the caller through Joins() of the returned node.
std::unique_ptr<TJoinSource> From(std::unique_ptr<TSingleSource> source)
{
    auto j = std::make_unique<TJoinSource>();
    j->SetSingleSource(std::move(source));
    return j;
}

// SELECT of plain columns from one table ("*" for all columns).
std::unique_ptr<TSelectCore> Core(const QStringList& columns, const QString& table = QString())
{
    // The first character of an entry picks the kind of column: "*" becomes a star, "1" an
    // expression, "a" a plain name, so entries must not be empty. Without a table no join source
    // is set and no FROM line is written. An empty list is allowed and leaves the columns for the
    // caller to add.
    auto core = std::make_unique<TSelectCore>();
    for (const QString& c : columns)
        core->Columns().Add(c == u"*" ? StarCol() : c[0].isDigit() ? ExprCol(c) : Col(c));
    if (!table.isEmpty())
        core->SetJoinSource(From(Table(table)));
    return core;
}

// Ordering terms, limits and compound cores belong to the statement and not to the core, so a test
// that needs them sets them on the object returned here.
std::unique_ptr<TSelectStmt> Select(std::unique_ptr<TSelectCore> core)
{
    auto s = std::make_unique<TSelectStmt>();
    s->SetSelectCore(std::move(core));
    return s;
}

// The direction is stored as given and written in the same case: "desc" comes out as "desc", not
// as "DESC".
std::unique_ptr<TOrderingTerm> Term(const QString& expr, const QString& dir = QString())
{
    auto t = std::make_unique<TOrderingTerm>();
    t->SetExpr(Ex(expr));
    t->SetOrderDir(dir);
    return t;
}

std::unique_ptr<TQualifiedTableName> QTable(const QString& name)
{
    auto q = std::make_unique<TQualifiedTableName>();
    q->SetTableName(name);
    return q;
}

// Builds the plain form "[c] = 1" with exactly one column. A tuple assignment needs UseColumnList
// and is put together by the test itself.
std::unique_ptr<TUpdateItem> Set(const QString& column, const QString& value)
{
    auto u = std::make_unique<TUpdateItem>();
    u->Columns().append(column);
    u->Values().Add(Ex(value));
    return u;
}

// The type is added as one word, so a type of several words would be quoted as a single name. With
// an empty type the name list stays empty and nothing follows the column name.
std::unique_ptr<TColumnDef> ColumnDef(const QString& name, const QString& type = QString())
{
    auto c = std::make_unique<TColumnDef>();
    c->SetColumnName(name);
    if (!type.isEmpty())
        c->TypeName().Names().append(type);
    return c;
}

// The parameters stand in another order than in the constructor: order comes first here because it
// is needed more often than the collation, while TIndexColumn takes collation before order. The
// null first argument means that the column is given by name and not by an expression.
std::unique_ptr<TIndexColumn> IndexCol(const QString& name, const QString& order = QString(),
                                       const QString& collation = QString())
{
    return std::make_unique<TIndexColumn>(nullptr, name, collation, order);
}

} // namespace

// ---------------------------------------------------------------------------
// Text builder and options

TEST_F(SQLClassesTest, BuilderCountsColumnsSinceTheLastLineBreak)
{
    // The column is counted over several Append calls and starts again after "\r\n", a lone "\n"
    // or a lone "\r". After "a\r\nbc" it is 2, "de\n" takes it back to 0, and in "xyz\rq" just the
    // q counts, which gives 1.
    TSQLBuilder b;
    EXPECT_EQ(b.CurrentCol(), 0);
    b.Append(u"a\r\nbc");
    EXPECT_EQ(b.CurrentCol(), 2);
    b.Append(u"de\n");
    EXPECT_EQ(b.CurrentCol(), 0);
    b.Append(u"xyz\rq");
    EXPECT_EQ(b.CurrentCol(), 1);
    EXPECT_EQ(b.ToString(), u"a\r\nbcde\nxyz\rq"_s);
}

// Case conversion works on the letters A to Z and copies the rest, so a run of blanks or a line
// break inside a keyword text survives.
TEST_F(SQLClassesTest, KeywordAndFunctionCaseChangeOnlyAsciiLetters)
{
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(u"order  by"), u"ORDER  BY"_s);
    SQLFormatOptions.KeywordCase = 1;
    // A Unicode conversion would turn É into é here; the expected text keeps it.
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(u"ORDER  BY\r\n(É)"), u"order  by\r\n(É)"_s);
    EXPECT_EQ(TSQLBuilder::GetAsFunction(u"Count"), u"COUNT"_s);   // its own option
    SQLFormatOptions.FunctionCase = 1;
    EXPECT_EQ(TSQLBuilder::GetAsFunction(u"COUNT"), u"count"_s);

    TSQLBuilder b;
    // The trailing blank is part of the appended text and counts as a column: 2 + 1 + 3 + 1 + 6 +
    // 1 gives 14.
    b.AppendKeyword(u"IF NOT EXISTS ");
    EXPECT_EQ(b.ToString(), u"if not exists "_s);
    EXPECT_EQ(b.CurrentCol(), 14);
}

// Names that already carry quotes are not quoted twice, and "*" is never treated as a name. With
// iqWhenNeeded the quotes can also be taken off: "[b]" becomes "b", because b can stand bare,
// while "a b" gains brackets for its blank and "order" for being a keyword.
TEST_F(SQLClassesTest, IdentifiersFollowTheQuotingOption)
{
    const struct
    {
        TIdentifierQuoting quoting;
        QString name, identifier;
    } cases[] = {
        {iqAlways, u"a"_s, u"[a]"_s},
        {iqAlways, u"[a b]"_s, u"[a b]"_s},
        {iqAlways, u"\"x\""_s, u"\"x\""_s},
        {iqAlways, u"*"_s, u"*"_s},
        {iqNever, u"a b"_s, u"a b"_s},
        {iqWhenNeeded, u"plain"_s, u"plain"_s},
        {iqWhenNeeded, u"order"_s, u"[order]"_s},
        {iqWhenNeeded, u"a b"_s, u"[a b]"_s},
        {iqWhenNeeded, u"[b]"_s, u"b"_s},
        // a quoted keyword keeps its quotes: unquoted it would be the keyword
        {iqWhenNeeded, u"[order]"_s, u"[order]"_s},
        {iqWhenNeeded, u"\"Select\""_s, u"\"Select\""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SQLFormatOptions.IdentifierQuoting = c.quoting;
        EXPECT_EQ(TSQLBuilder::GetAsIdentifier(c.name), c.identifier);
    }
}

// The name is split at the dot and the quoting option is applied to the parts separately, so one
// part can be quoted and the other left bare, as in "main.[order]". The schema name "temp" gets
// brackets under iqWhenNeeded because it is a keyword, even though it is not a reserved word.
TEST_F(SQLClassesTest, ObjectNamesQuoteEachPart)
{
    const struct
    {
        TIdentifierQuoting quoting;
        QString name, object;
    } cases[] = {
        {iqAlways, u"main.t"_s, u"[main].[t]"_s},
        {iqNever, u"main.t"_s, u"main.t"_s},
        {iqWhenNeeded, u"main.t"_s, u"main.t"_s},
        {iqWhenNeeded, u"main.[my table]"_s, u"main.[my table]"_s},
        {iqWhenNeeded, u"main.order"_s, u"main.[order]"_s},
        {iqWhenNeeded, u"temp.t"_s, u"[temp].t"_s},
        {iqWhenNeeded, u"t"_s, u"t"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SQLFormatOptions.IdentifierQuoting = c.quoting;
        EXPECT_EQ(TSQLBuilder::GetAsObject(c.name), c.object);
        // The builder method and the static function must agree, otherwise a statement would write
        // a name differently depending on which of the two its writer uses.
        TSQLBuilder b;
        b.AppendObject(c.name);
        EXPECT_EQ(b.ToString(), c.object);
    }
}

// Two different sets are tested, without regard to case. TEMP is a keyword but not reserved,
// "returning" is reserved, and "rowid" is neither of them.
TEST_F(SQLClassesTest, KeywordAndReservedWordTests)
{
    EXPECT_TRUE(IsKeyword(u"select"));
    EXPECT_TRUE(IsKeyword(u"SeLeCt"));
    EXPECT_FALSE(IsKeyword(u"rowid"));
    EXPECT_TRUE(IsKeyword(u"TEMP"));
    EXPECT_FALSE(IsReservedWord(u"temp"));
    EXPECT_TRUE(IsReservedWord(u"returning"));
    EXPECT_FALSE(IsReservedWord(u"rowid"));
}

// A valid name is one part, either bare or enclosed in one complete pair of quotes. A dot, a blank
// or a semicolon is accepted inside quotes at most, and a bare name must not start with a digit or
// with a parameter sign such as "@" or ":". Brackets have no doubled form, so "[a]b]" is refused,
// while a doubled quote inside quotes of the same kind passes. A line break makes even a quoted
// name invalid.
TEST_F(SQLClassesTest, ValidNames)
{
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {u"abc"_s, true}, {u"[a b]"_s, true}, {u"'x'"_s, true}, {u"\"a b\""_s, true},
        {u"`a b`"_s, true}, {u"é"_s, true}, {u"a$#_9"_s, true}, {u"{x}"_s, true},
        // doubled quotes of the form's own kind, as our quoting writes them
        {u"\"a\"\"b\""_s, true}, {u"`a``b`"_s, true}, {u"'a''b'"_s, true},
        {QString(), false}, {u"\""_s, false}, {u"'"_s, false}, {u"["_s, false}, {u"]"_s, false},
        {u"[a]b]"_s, false}, {u"[a[b]"_s, false}, {u"\"a\"b\""_s, false}, {u"'a\r\nb'"_s, false},
        {u"1abc"_s, false}, {u"@a"_s, false}, {u"$a"_s, false}, {u":a"_s, false}, {u"?1"_s, false},
        {u"a-b"_s, false}, {u"a b"_s, false}, {u"a.b"_s, false}, {u"a;b"_s, false},
        {u"a'b"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IsValidName(c.text), c.valid);
    }
}

TEST_F(SQLClassesTest, BlanksAndIndentLines)
{
    // Zero and negative counts give an empty text, so a caller may pass a computed difference
    // without checking its sign.
    EXPECT_EQ(Blanks(3), u"   "_s);
    EXPECT_EQ(Blanks(0), QString());
    EXPECT_EQ(Blanks(-2), QString());

    // Line breaks outside quotes come out as "\r\n" whatever their form, so "a\nb\rc" becomes
    // three lines of one kind. A break at the very end is dropped, an empty line in the middle
    // still gets its blanks, and an empty text stays empty even when the first line is to be
    // indented.
    const struct
    {
        QString text;
        int count;
        bool indentFirst;
        QString result;
    } cases[] = {
        {u"a\r\nb"_s, 4, false, u"a\r\n    b"_s},
        {u"a\r\nb"_s, 4, true, u"    a\r\n    b"_s},
        {u"a\r\n"_s, 4, true, u"    a"_s},
        {u"a\nb\rc"_s, 1, false, u"a\r\n b\r\n c"_s},
        {u"a\r\n\r\nb"_s, 2, false, u"a\r\n  \r\n  b"_s},
        {QString(), 4, true, QString()},
        // Line breaks inside quoted literals and names are part of the value.
        {u"'a\nb''c\r\nd',\r\ne"_s, 2, false, u"'a\nb''c\r\nd',\r\n  e"_s},
        {u"\"x\ny\" [p\rq] `m\nn`\nz"_s, 1, true, u" \"x\ny\" [p\rq] `m\nn`\r\n z"_s},
        // Quotes inside comments open nothing.
        {u"a -- it's\nb /* ' */\nc"_s, 2, false, u"a -- it's\r\n  b /* ' */\r\n  c"_s},
        {u"/* x\ny */ 'k\nl'"_s, 2, false, u"/* x\r\n  y */ 'k\nl'"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IndentLines(c.text, c.count, c.indentFirst), c.result);
    }

    // A multi-line string in a continued or indented text keeps its value.
    TCheckConstraint check;
    // No parser is installed, so SetText keeps the text raw and the value reaches the CHECK writer
    // with its bare "\n". The expected text has no blanks after that break, since they would
    // become part of the string value.
    auto expr = std::make_unique<TExpr>();
    expr->SetText(u"a <> 'x\ny'"_s);
    check.SetExpr(std::move(expr));
    EXPECT_EQ(check.Text(), u"CHECK(a <> 'x\ny')"_s);
}

// ---------------------------------------------------------------------------
// Expressions

TEST_F(SQLClassesTest, TokenItemsWriteByTheirKind)
{
    SQLFormatOptions.IdentifierQuoting = iqNever;
    EXPECT_EQ(Ex(u"a = 1"_s)->Text(), u"a = 1"_s);
    SQLFormatOptions.IdentifierQuoting = iqAlways;
    // Separators depend on the neighbouring kinds: a blank stands between a function name and "(",
    // none after "(" or before ")" and ",", and none around a dot.
    EXPECT_EQ(Ex(u"count ( * )"_s)->Text(), u"COUNT (*)"_s);
    EXPECT_EQ(Ex(u"t . a IN ( 1 , 2 )"_s)->Text(), u"[t].[a] IN (1, 2)"_s);

    // These tokens are added one by one because Ex cannot produce them: it would take "collate"
    // and "nocase" for identifiers, ":p" for an operator, and cut 'x y' at its blank. The
    // collation name is quoted like an identifier, while literals and the parameter are written as
    // they stand.
    TExpr expr;
    expr.Add(stIdentifier, u"a"_s);
    expr.Add(stKeyword, u"collate"_s);
    expr.Add(stCollateOption, u"nocase"_s);
    expr.Add(stOperator, u"="_s);
    expr.Add(stBindParam, u":p"_s);
    expr.Add(stKeyword, u"or"_s);
    expr.Add(stStringLiteral, u"'x y'"_s);
    expr.Add(stBlobLiteral, u"x'0a'"_s);
    EXPECT_EQ(expr.Text(), u"[a] COLLATE [nocase] = :p OR 'x y' x'0a'"_s);
    // The tokens keep their spelling and the case options are applied on writing, which is why
    // "MAX" and "AND" come out in lower case.
    SQLFormatOptions.KeywordCase = 1;
    SQLFormatOptions.FunctionCase = 1;
    EXPECT_EQ(Ex(u"MAX ( a ) AND b"_s)->Text(), u"max ([a]) and [b]"_s);
}

TEST_F(SQLClassesTest, LongConditionsBreakAtAndAndOrButNotInsideBetween)
{
    // "[a] = '" + k letters + "' AND [b] = 2" is 20 + k characters long.
    const auto condition = [](int k) { return Ex(u"a = '"_s + QString(k, u'x') + u"' AND b = 2"_s); };
    // The limit is tested from both sides. With 39 letters the text has 59 characters and stays on
    // one line; with 40 it has 60 and breaks before AND.
    EXPECT_EQ(condition(39)->Text(), u"[a] = '"_s + QString(39, u'x') + u"' AND [b] = 2"_s);
    EXPECT_EQ(condition(40)->Text(), u"[a] = '"_s + QString(40, u'x') + u"'\r\n  AND [b] = 2"_s);

    SQLFormatOptions.IndentSize = 8;   // the continuation step does not follow it
    // On one line this text would have 69 characters, so it is broken. The AND after BETWEEN
    // belongs to the range "1 AND 5" and stays inside the line; the AND that follows the range
    // starts a new one. The step remains 2 blanks although IndentSize is 8.
    EXPECT_EQ(Ex(u"alpha = 1 AND beta = 2 OR gamma BETWEEN 1 AND 5 AND delta = 4"_s)->Text(),
              u"[alpha] = 1\r\n  AND [beta] = 2\r\n  OR [gamma] BETWEEN 1 AND 5\r\n  AND [delta] = 4"_s);
}

TEST_F(SQLClassesTest, RawTextWinsOverItems)
{
    // The expression has both items and raw text. The raw text is written as it is, double blanks
    // included, and the items are left out.
    auto expr = Ex(u"a = 1"_s);
    expr->SetRawText(u"b  +  2"_s);
    EXPECT_EQ(expr->Text(), u"b  +  2"_s);
}

TEST_F(SQLClassesTest, NestedExpressionsAreFlattenedOnceWhenWritten)
{
    TExpr outer;
    outer.Add(stIdentifier, u"a"_s);
    outer.Add(stOperator, u"="_s);
    // The parentheses are deliberately split over two nested lists, "( b" and "+ 1 )". Neither
    // list is balanced by itself, so correct spacing can come only from looking at the joined
    // sequence.
    auto inner = Ex(u"( b"_s);
    auto innermost = Ex(u"+ 1 )"_s);
    inner->Items().Add(std::move(innermost));
    outer.Items().Add(std::move(inner));
    outer.Add(stKeyword, u"AND"_s);
    outer.Add(stIdentifier, u"c"_s);
    // Before writing, the nested list counts as one item: a, =, inner list, AND, c.
    ASSERT_EQ(outer.Items().Count(), 5);

    // the separators see the flat sequence: no blank after "(" of the inner list
    EXPECT_EQ(outer.Text(), u"[a] = ([b] + 1) AND [c]"_s);
    // Text() changes the tree: the nested lists are replaced in place by their items, giving a, =,
    // (, b, +, 1, ), AND and c. Code that keeps a pointer to a nested expression must not use it
    // after the outer one was written. The second call to Text() below checks that a flat list
    // writes the same text again.
    ASSERT_EQ(outer.Items().Count(), 9);
    for (const auto& item : outer.Items())
        EXPECT_EQ(dynamic_cast<TExpr*>(item.get()), nullptr);
    EXPECT_EQ(outer.Text(), u"[a] = ([b] + 1) AND [c]"_s);

    // a nested expression held as text keeps its text in the flat list
    auto raw = std::make_unique<TExpr>();
    // The outer list was flattened by an earlier write; adding to it shows that a later write
    // deals with the new nested entry as well. The double blanks tell that the raw text was taken
    // over unchanged.
    raw->SetRawText(u"d  +  1"_s);
    outer.Add(stOperator, u"="_s);
    outer.Items().Add(std::move(raw));
    EXPECT_EQ(outer.Text(), u"[a] = ([b] + 1) AND [c] = d  +  1"_s);
}

// A chain of n terms nested the way the parser builds it: each operator's
// right-hand side is an expression of its own.
std::unique_ptr<TExpr> Chain(int n)
{
    // current points to the innermost list so far, and its parent owns it through the pointer that
    // Add returns. Chain(3) gives 1 + (1 + (1)), nested three deep. Building in a loop matters, as
    // a recursive builder would itself run out of stack at the lengths used below.
    auto first = std::make_unique<TExpr>();
    TExpr* current = first.get();
    for (int i = 1; i < n; ++i) {
        current->Add(stIntegerLiteral, u"1"_s);
        current->Add(stOperator, u"+"_s);
        TExpr* next = current->Items().Add(std::make_unique<TExpr>());
        current = next;
    }
    current->Add(stIntegerLiteral, u"1"_s);
    return first;
}

TEST_F(SQLClassesTest, ChainsAsLongAsTheInputWriteAndFreeWithoutRecursion)
{
    // In a child: running out of stack must fail the test, not end the program.
    const ZelTest::TChildResult child = ZelTest::RunInChild([] {
        std::unique_ptr<TExpr> written = Chain(100000);
        // Writing has to flatten 100000 levels without one stack frame for each of them. The
        // length to expect is 100000 digits plus 99999 separators of 3 characters, " + ".
        const QString text = written->Text();
        // Exit code 2 marks a wrong text and can be told from a crash, which ends the child by a
        // signal. _exit leaves at once, without running the exit handlers of the test program in
        // the child.
        if (text.size() != 100000 + 3 * 99999 || !text.startsWith(u"1 + 1 + 1"_s))
            _exit(2);
        // This tree was flattened by the write above, so freeing it is the easy case.
        written.reset();
        // freed without being written (and so without being flattened first)
        std::unique_ptr<TExpr> freed = Chain(1000000);
        // Here the nesting is still complete, a million levels deep. A destructor that lets each
        // expression free its child by recursion would exhaust the stack at this point.
        freed.reset();
    });
    // Exited is false when a signal ended the child; the signal number is printed because it tells
    // a stack overflow from other causes of death.
    EXPECT_TRUE(child.Exited) << "signal " << child.Signal;
    EXPECT_EQ(child.ExitCode, 0);
}

// A token that counts how often it is written.
class TCountedItem : public TSQLBase
{
public:
    // The item keeps a reference, so the counter has to outlive it. In the test below the counter
    // is declared before the lists and is therefore destroyed after them.
    explicit TCountedItem(int& count) : FCount(count) {}

protected:
    QString GetText() const override
    {
        // GetText is const, yet the count can change because it lives outside the object and is
        // reached through a reference.
        ++FCount;
        // The name has 69 characters, which is more than the 60 at which a condition list breaks,
        // so the innermost content alone forces a break on the lists around it.
        return u"a_long_name_that_makes_every_enclosing_list_break_its_lines_at_and_or"_s;
    }

private:
    int& FCount;
};

TEST_F(SQLClassesTest, NestedListsWriteEachItemAFewTimesNotTwicePerLevel)
{
    // A long list decides on its one-line length whether to break its lines.
    // Measuring it must not write the items once more for every level
    // around them, or 24 levels would write the innermost 2^24 times.
    const int levels = 24;
    // The counter starts at zero and counts the writes of the one innermost item. Each pass of the
    // loop below wraps the list so far into a new one of the form "( ... OR b )", so the item ends
    // up under 24 wrapping lists.
    int count = 0;
    auto outer = std::make_unique<TWindowDefn>();
    outer->Items().Add(std::make_unique<TCountedItem>(count));
    for (int level = 0; level < levels; ++level) {
        auto list = std::make_unique<TWindowDefn>();
        list->Add(stOpenParen, u"("_s);
        list->Items().Add(std::move(outer));
        list->Add(stKeyword, u"OR"_s);
        list->Add(stIdentifier, u"b"_s);
        list->Add(stCloseParen, u")"_s);
        outer = std::move(list);
    }
    const QString text = outer->Text();
    // For 24 levels the bound is 2 * 25 = 50 writes, so the cost grows in line with the depth.
    // Doubling at each level would give more than 16 million.
    EXPECT_LE(count, 2 * (levels + 1));   // once written, once measured a level
    // One break for each wrapping list shows that the long form was really taken at every level;
    // without this check a writer that never breaks could pass the bound above.
    EXPECT_EQ(text.count(u"\r\n  OR [b]"_s), levels);
    EXPECT_TRUE(text.startsWith(u"("_s.repeated(levels) + u"a_long_name"_s));
}

TEST_F(SQLClassesTest, SubQueryInsideAnExpression)
{
    TExpr expr;
    expr.Add(stIdentifier, u"a"_s);
    expr.Add(stKeyword, u"IN"_s);
    expr.Add(stOpenParen, u"("_s);
    // The query is one item of the list, between parentheses that the expression supplies as its
    // own tokens. Its second line starts at the left edge, as the expression does not indent it.
    expr.Items().Add(Select(Core({u"b"_s}, u"t"_s)));
    expr.Add(stCloseParen, u")"_s);
    EXPECT_EQ(expr.Text(), u"[a] IN (SELECT [b]\r\nFROM   [t])"_s);
}

TEST_F(SQLClassesTest, RaiseAndStatementList)
{
    // The message is stored with its quotes and written unchanged, while the kind is written as a
    // keyword. The message is still set when the kind changes to "ignore" and is left out, because
    // that form has no message.
    TRaise raise;
    raise.SetRaiseKind(u"abort"_s);
    raise.SetErrorMessage(u"'no way'"_s);
    EXPECT_EQ(raise.Text(), u"RAISE(ABORT, 'no way')"_s);
    raise.SetRaiseKind(u"ignore"_s);
    EXPECT_EQ(raise.Text(), u"RAISE(IGNORE)"_s);

    // The list puts a semicolon and a line break after each statement, the last one included, so
    // the text can be continued directly.
    TSQLStmtList list;
    list.Add(std::make_unique<TBeginStmt>());
    list.Add(std::make_unique<TCommitStmt>());
    EXPECT_EQ(list.Text(), u"BEGIN;\r\nCOMMIT;\r\n"_s);
}

TEST_F(SQLClassesTest, TextSetterTakesTheItemsOfTheParsedExpression)
{
    // Stands in for the grammar parser: it knows one expression and one body.
    SetSQLTextParser([](const QString& sql, std::vector<std::unique_ptr<TSQLStmt>>& statements) {
        // The expression setter puts "SELECT " before the text to get a complete statement, which
        // is why the stub compares with the whole statement and not with "a + 1".
        if (sql == u"SELECT a + 1") {
            statements.push_back(Select(Core({})));
            // The cast is correct because the statement was pushed one line earlier and is known
            // to be a TSelectStmt. Its single result column holds the expression whose items the
            // setter takes over.
            auto* select = static_cast<TSelectStmt*>(statements.back().get());
            select->SelectCore()->Columns().Add(ExprCol(u"a + 1"_s));
            return true;
        }
        // The parse succeeds here, but the result is two plain columns and not one expression, so
        // the setter must not use it and has to fall back to the raw text.
        if (sql == u"SELECT a, b" || sql == u"SELECT *") {
            statements.push_back(Select(Core({u"a"_s, u"b"_s})));
            return true;
        }
        // A trigger body is passed to the parser without any prefix and may give several
        // statements.
        if (sql == u"BODY") {
            statements.push_back(std::make_unique<TSavepointStmt>());
            statements.push_back(std::make_unique<TCommitStmt>());
            return true;
        }
        // False means that the text could not be parsed. The texts "no parse" and "not a body"
        // below end up here.
        return false;
    });
    // Without quoting, the written text can be compared directly with the text that was set.
    SQLFormatOptions.IdentifierQuoting = iqNever;
    TExpr expr;
    expr.SetText(u"a + 1"_s);
    // The items a, + and 1 now belong to the expression itself and the raw text is empty. An
    // expression holds one or the other, since raw text left behind would win on writing.
    EXPECT_EQ(expr.Items().Count(), 3);
    EXPECT_EQ(expr.RawText(), QString());
    EXPECT_EQ(expr.Text(), u"a + 1"_s);

    // Three reasons to refuse the result: two columns, a star and a failed parse. In each case the
    // items of the earlier text have to be gone, otherwise the expression would hold both an old
    // and a new content.
    for (const QString& text : {u"a, b"_s, u"*"_s, u"no parse"_s}) {
        SCOPED_TRACE(text.toStdString());
        expr.SetText(text);
        EXPECT_EQ(expr.Items().Count(), 0);
        EXPECT_EQ(expr.RawText(), text);
        EXPECT_EQ(expr.Text(), text);
    }
    // Blank text empties the expression: the raw text of the last loop pass must not remain.
    expr.SetText(u"   "_s);
    EXPECT_EQ(expr.Items().Count(), 0);
    EXPECT_EQ(expr.Text(), QString());

    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody(u"BODY"_s);
    EXPECT_EQ(trigger.Statements().Count(), 2);
    EXPECT_TRUE(trigger.HasValidBody());
    // The body is written anew from the parsed statements and is not the text that was set. The
    // savepoint has no name, which leaves the blank before its semicolon.
    EXPECT_EQ(trigger.TriggerBody(), u"SAVEPOINT ;\r\nCOMMIT;\r\n"_s);
    // After a failed parse the text itself is kept and returned with a line break at its end, and
    // the statements of the earlier body no longer count.
    trigger.SetTriggerBody(u"not a body"_s);
    EXPECT_FALSE(trigger.HasValidBody());
    EXPECT_EQ(trigger.TriggerBody(), u"not a body\r\n"_s);

    // a copied indexed column gets its expression parsed again from the text
    TIndexColumn source(Ex(u"a + 1"_s), QString(), u"nocase"_s, u"desc"_s);
    TIndexColumn copy(source);
    // The check has to be fatal, because the next line uses the pointer. Collation and order are
    // copied along with the expression, as the text at the end shows.
    ASSERT_NE(copy.Expr(), nullptr);
    EXPECT_EQ(copy.Expr()->Items().Count(), 3);
    EXPECT_EQ(copy.Text(), u"a + 1 COLLATE nocase DESC"_s);
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(SQLClassesTest, SelectColumnsOnePerLineUnderTheHead)
{
    // Two or more columns go on lines of their own, indented by 7 blanks, the width of "SELECT ".
    // The blank after SELECT stays at the end of its line. A single column remains on the SELECT
    // line.
    EXPECT_EQ(Select(Core({u"a"_s, u"b"_s}, u"t"_s))->Text(),
              u"SELECT \r\n       [a], \r\n       [b]\r\nFROM   [t]"_s);
    EXPECT_EQ(Select(Core({u"a"_s}, u"t"_s))->Text(), u"SELECT [a]\r\nFROM   [t]"_s);

    auto core = Core({u"a"_s, u"b"_s});
    // The indent follows the head of the statement: "SELECT DISTINCT " is 16 characters wide,
    // "SELECT ALL DISTINCT " 20. Both flags can be set at once and both are then written.
    core->SetDistinct(true);
    EXPECT_EQ(core->Text(), u"SELECT DISTINCT \r\n                [a], \r\n                [b]"_s);
    core->SetAll(true);
    EXPECT_EQ(core->Text(),
              u"SELECT ALL DISTINCT \r\n                    [a], \r\n                    [b]"_s);
}

TEST_F(SQLClassesTest, ResultColumnForms)
{
    auto qualified = std::make_unique<TResultColumn>();
    qualified->SetDatabaseName(u"main"_s);
    qualified->SetTableName(u"t"_s);
    qualified->SetAll(true);
    EXPECT_EQ(qualified->Text(), u"[main].[t].*"_s);
    // The same node is switched from the star form to the column form; schema and table stay set
    // and qualify the name in both.
    qualified->SetAll(false);
    qualified->SetColumnName(u"c"_s);
    qualified->SetColumnAlias(u"x"_s);
    EXPECT_EQ(qualified->Text(), u"[main].[t].[c] [x]"_s);

    // a multi-line column expression continues under its first character
    auto core = Core({u"a"_s});
    // The continuation lines are indented by 9 blanks: 7 for the column position and 2 for the
    // step of the condition itself.
    core->Columns().Add(ExprCol(u"alpha = 1 AND beta = 2 OR gamma BETWEEN 1 AND 5 AND delta = 4"_s));
    EXPECT_EQ(core->Text(),
              u"SELECT \r\n       [a], \r\n       [alpha] = 1\r\n         AND [beta] = 2\r\n"
              u"         OR [gamma] BETWEEN 1 AND 5\r\n         AND [delta] = 4"_s);
}

TEST_F(SQLClassesTest, JoinsStandOnTheirOwnLinesUnderTheFirstSource)
{
    auto core = Core({u"*"_s});
    auto from = From(Table(u"t1"_s));
    auto on = std::make_unique<TJoinConstraint>();
    // The join operator and the constraint kind are stored as given and written in keyword case,
    // so "on" and "left join" come out in upper case.
    on->SetKind(u"on"_s);
    on->SetExpr(Ex(u"t1 . id = t2 . id"_s));
    from->Joins().Add(std::make_unique<TJoinItem>(u"left join"_s, Table(u"t2"_s), std::move(on)));
    auto usingC = std::make_unique<TJoinConstraint>();
    usingC->SetKind(u"USING"_s);
    // A USING constraint is made of column names and has no expression, while ON has an expression
    // and no columns.
    usingC->Columns() = QStringList{u"a"_s, u"b"_s};
    from->Joins().Add(std::make_unique<TJoinItem>(u"JOIN"_s, Table(u"t3"_s, u"x"_s, true), std::move(usingC)));
    // A comma as join operator is joined to the end of the line before, and the source then starts
    // the next line without an operator. The null argument means that there is no constraint.
    from->Joins().Add(std::make_unique<TJoinItem>(u","_s, Table(u"t4"_s, u"y"_s), nullptr));
    core->SetJoinSource(std::move(from));
    EXPECT_EQ(core->Text(),
              u"SELECT *\r\nFROM   [t1]\r\n       LEFT JOIN [t2] ON [t1].[id] = [t2].[id]\r\n"
              u"       JOIN [t3] AS [x] USING([a], [b]),\r\n       [t4] [y]"_s);
}

TEST_F(SQLClassesTest, WhereGroupByHavingAndWindow)
{
    auto core = Core({u"a"_s}, u"t"_s);
    core->SetWhere(Ex(u"alpha = 1 AND beta = 2 OR gamma BETWEEN 1 AND 5 AND delta = 4"_s));
    // HAVING is stored but held back as long as there are no GROUP BY terms. It is not lost: it
    // appears in the next text, once a term has been added.
    core->SetHaving(Ex(u"count ( * ) > 1"_s));
    EXPECT_EQ(core->Text(),
              u"SELECT [a]\r\nFROM   [t]\r\nWHERE  [alpha] = 1\r\n         AND [beta] = 2\r\n"
              u"         OR [gamma] BETWEEN 1 AND 5\r\n         AND [delta] = 4"_s);   // no HAVING without GROUP BY

    core->SetWhere(Ex(u"a = 1 AND b = 2"_s));
    // A single term stands on the GROUP BY line. The two blanks in "GROUP  BY" put BY in column 7,
    // where the contents of FROM and WHERE begin.
    core->GroupByTerms().Add(Ex(u"a"_s));
    EXPECT_EQ(core->Text(), u"SELECT [a]\r\nFROM   [t]\r\nWHERE  [a] = 1 AND [b] = 2\r\nGROUP  BY [a]\r\n"
                            u"HAVING COUNT (*) > 1"_s);
    // With a second term both move to lines of their own, 10 blanks deep. Setting a null
    // expression afterwards removes the HAVING clause.
    core->GroupByTerms().Add(Ex(u"b"_s));
    core->SetHaving(nullptr);
    auto w1 = std::make_unique<TWindowDefn>();
    w1->SetName(u"w"_s);
    // A window definition is an expression list with a name, and its parentheses come from the
    // tokens. The second window is aligned under the first one by 7 blanks, and its name "[v]" is
    // not quoted again.
    w1->Items().Add(Ex(u"( PARTITION BY x )"_s));
    auto w2 = std::make_unique<TWindowDefn>();
    w2->SetName(u"[v]"_s);
    w2->Items().Add(Ex(u"( ORDER BY y )"_s));
    core->WindowDefns().Add(std::move(w1));
    core->WindowDefns().Add(std::move(w2));
    EXPECT_EQ(core->Text(), u"SELECT [a]\r\nFROM   [t]\r\nWHERE  [a] = 1 AND [b] = 2\r\nGROUP  BY\r\n"
                            u"          [a], \r\n          [b]\r\nWINDOW [w] AS (PARTITION BY [x]), \r\n"
                            u"       [v] AS (ORDER BY [y])"_s);
}

TEST_F(SQLClassesTest, OrderByAndLimit)
{
    auto select = Select(Core({u"*"_s}, u"t"_s));
    select->OrderingTerms().Add(Term(u"a"_s));
    EXPECT_EQ(select->Text(), u"SELECT *\r\nFROM   [t]\r\nORDER  BY [a]"_s);

    // A second term changes the layout to one term a line. The direction "desc" is written as
    // stored, while the order of nulls is written in keyword case as "NULLS LAST".
    select->OrderingTerms().Add(Term(u"b"_s, u"desc"_s));
    auto third = Term(u"c"_s);
    third->SetCollate(u"nocase"_s);
    third->SetNullsOrder(u"last"_s);
    select->OrderingTerms().Add(std::move(third));
    // The word and its value are set separately. The word is stored as text because the second one
    // may be OFFSET or, as below, a comma.
    select->SetLimit(u"LIMIT"_s);
    select->SetLimitExpr(Ex(u"10"_s));
    EXPECT_EQ(select->Text(), u"SELECT *\r\nFROM   [t]\r\nORDER  BY\r\n          [a],\r\n"
                              u"          [b] desc,\r\n          [c] COLLATE [nocase] NULLS LAST\r\nLIMIT 10"_s);

    select->OrderingTerms().Clear();
    // Clearing the terms removes the ORDER BY line altogether. The offset part goes on a line of
    // its own, even when it starts with a comma.
    select->SetOffset(u","_s);
    select->SetOffsetExpr(Ex(u"20"_s));
    EXPECT_EQ(select->Text(), u"SELECT *\r\nFROM   [t]\r\nLIMIT 10\r\n, 20"_s);
}

TEST_F(SQLClassesTest, ValuesRowsAndCompoundCores)
{
    auto core = std::make_unique<TSelectCore>();
    // Each row is a list of expressions. A core that has rows is written as VALUES and not as
    // SELECT, with the further rows aligned under the first by 7 blanks.
    for (const QString& row : {u"1 2"_s, u"3 4"_s, u"5 6"_s}) {
        auto values = std::make_unique<TExprList>();
        for (const QString& v : row.split(u' '))
            values->Add(Ex(v));
        core->Values().Add(std::move(values));
    }
    EXPECT_EQ(core->Text(), u"VALUES (1, 2), \r\n       (3, 4), \r\n       (5, 6)"_s);

    auto select = Select(Core({u"a"_s}, u"t"_s));
    // A compound core carries the operator that links it to the core before it. The operator gets
    // a line of its own in keyword case.
    select->CompoundSelectCores().Add(
        std::make_unique<TCompoundSelectCore>(u"union all"_s, Core({u"a"_s}, u"u"_s)));
    EXPECT_EQ(select->Text(), u"SELECT [a]\r\nFROM   [t]\r\nUNION ALL\r\nSELECT [a]\r\nFROM   [u]"_s);
}

TEST_F(SQLClassesTest, SubQueryInFromIsIndentedOneBlankDeeper)
{
    auto sub = std::make_unique<TSingleSourceSelect>();
    sub->SetSelectStmt(Select(Core({u"a"_s, u"b"_s}, u"t"_s)));
    sub->SetSelectAlias(u"s"_s);
    sub->SetUseAs(true);
    auto core = Core({u"*"_s});
    core->SetJoinSource(From(std::move(sub)));
    // The lines of the subquery are shifted by 8 blanks, 7 for "FROM   " and 1 for the
    // parenthesis. Its columns, already indented by 7, therefore start after 15.
    EXPECT_EQ(core->Text(), u"SELECT *\r\nFROM   (SELECT \r\n               [a], \r\n               [b]\r\n"
                            u"        FROM   [t]) AS [s]"_s);

    // Written alone, the nested join has no FROM head to align under, so its second line starts at
    // the left edge.
    auto nested = std::make_unique<TSingleSourceJoin>();
    auto inner = From(Table(u"a"_s));
    inner->Joins().Add(std::make_unique<TJoinItem>(u"CROSS JOIN"_s, Table(u"b"_s), nullptr));
    nested->SetJoinSource(std::move(inner));
    EXPECT_EQ(nested->Text(), u"([a]\r\nCROSS JOIN [b])"_s);

    // The schema name is written directly before the function, joined by a dot, and only the
    // schema is quoted; the function name follows the function case option.
    auto function = std::make_unique<TSingleSourceFunction>();
    function->SetDatabaseName(u"main"_s);
    function->SetExpr(Ex(u"json_each ( '[1]' )"_s));
    function->SetFunctionAlias(u"j"_s);
    EXPECT_EQ(function->Text(), u"[main].JSON_EACH ('[1]') [j]"_s);
}

TEST_F(SQLClassesTest, LowerCaseKeywordsLeaveTheColumnAliasWordAlone)
{
    // The two aliases use different rules: AS before a table alias follows the keyword case, AS
    // before a column alias is written in upper case.
    SQLFormatOptions.KeywordCase = 1;
    auto core = std::make_unique<TSelectCore>();
    core->Columns().Add(Col(u"a"_s, u"x"_s, true));
    core->SetJoinSource(From(Table(u"t"_s, u"u"_s, true)));
    EXPECT_EQ(core->Text(), u"select [a] AS [x]\r\nfrom   [t] as [u]"_s);
}

TEST_F(SQLClassesTest, WithRecursiveAndTwoCommonTableExpressions)
{
    auto with = std::make_unique<TWithStmt>();
    with->SetRecursive(true);
    auto first = std::make_unique<TCte>();
    // The name node is attached first and then filled through the getter, because a new TCte has
    // no such node of its own.
    first->SetCteTableName(std::make_unique<TCteTableName>());
    first->CteTableName()->SetTableName(u"c"_s);
    first->CteTableName()->Columns().append(u"n"_s);
    first->SetSelectStmt(Select(Core({u"1"_s})));
    auto second = std::make_unique<TCte>();
    second->SetCteTableName(std::make_unique<TCteTableName>());
    second->CteTableName()->SetTableName(u"d"_s);
    second->SetMaterialized(true);
    second->SetSelectStmt(Select(Core({u"n"_s}, u"c"_s)));
    with->Ctes().Add(std::move(first));
    with->Ctes().Add(std::move(second));
    with->SetMainStmt(Select(Core({u"*"_s}, u"d"_s)));
    // Each common table expression is indented by 2 blanks and its query by 4, with the closing
    // parenthesis back at 2. The main statement starts at the left edge. An empty column list
    // leaves out the parentheses after the name, as for [d].
    EXPECT_EQ(with->Text(), u"WITH RECURSIVE\r\n  [c]([n]) AS(\r\n    SELECT 1\r\n  ),\r\n"
                            u"  [d] AS MATERIALIZED(\r\n    SELECT [n]\r\n    FROM   [c]\r\n  )\r\n"
                            u"SELECT *\r\nFROM   [d]"_s);
}

// Names that the tree holds as written are quoted when they are single bare
// names, so a name read from a file cannot change what the statement does;
// names that carry their quotes stay as written.
TEST_F(SQLClassesTest, NamesHeldAsWrittenAreQuotedUnlessAlreadyQuoted)
{
    auto table = Table(u"t"_s);
    // The complete text, parenthesis and semicolon included, ends up inside one pair of brackets
    // and is read as one index name.
    table->SetIndexedBy(u"ix) ; DROP TABLE x --"_s);
    EXPECT_EQ(table->Text(), u"[t] INDEXED BY [ix) ; DROP TABLE x --]"_s);
    table->SetIndexedBy(u"\"ix\""_s);
    // The two index hints are independent settings and both are written when both are set. The
    // blank after NOT INDEXED belongs to the text.
    table->SetNotIndexed(true);
    EXPECT_EQ(table->Text(), u"[t] INDEXED BY \"ix\" NOT INDEXED "_s);

    auto sub = std::make_unique<TSingleSourceSelect>();
    sub->SetSelectStmt(Select(Core({u"1"_s})));
    sub->SetSelectAlias(u"s"_s);
    EXPECT_EQ(sub->Text(), u"(SELECT 1) [s]"_s);

    auto column = ColumnDef(u"c"_s);
    column->SetCollateValue(u"nocase"_s);
    EXPECT_EQ(column->Text(), u"[c] COLLATE [nocase]"_s);
    column->SetCollateValue(u"`nocase`"_s);
    EXPECT_EQ(column->Text(), u"[c] COLLATE `nocase`"_s);

    TAlterTableStmt drop;
    drop.SetTableName(u"t"_s);
    // UseColumn is not set, so the optional word COLUMN is left out.
    drop.SetIsDropColumn(true);
    drop.SetColumnName(u"a"_s);
    EXPECT_EQ(drop.Text(), u"ALTER TABLE [t] DROP [a]"_s);
    drop.SetColumnName(u"\"a\""_s);
    EXPECT_EQ(drop.Text(), u"ALTER TABLE [t] DROP \"a\""_s);

    auto q = QTable(u"t"_s);
    q->SetIndexedBy(u"ix"_s);
    EXPECT_EQ(q->Text(), u"[t] INDEXED BY [ix]"_s);
}

// ---------------------------------------------------------------------------
// INSERT, UPDATE and DELETE

TEST_F(SQLClassesTest, InsertWithColumnsAndSource)
{
    TInsertStmt insert;
    insert.SetTableName(u"t"_s);
    // Two columns are written on lines of their own and the closing parenthesis follows the last
    // one directly. The source of the rows is indented by 2 blanks.
    insert.Columns() = QStringList{u"a"_s, u"b"_s};
    auto values = std::make_unique<TSelectCore>();
    auto row = std::make_unique<TExprList>();
    row->Add(Ex(u"1"_s));
    row->Add(Ex(u"2"_s));
    values->Values().Add(std::move(row));
    insert.SetSelectStmt(Select(std::move(values)));
    EXPECT_EQ(insert.Text(), u"INSERT INTO [t]\r\n  (\r\n  [a], \r\n  [b])\r\n  VALUES (1, 2)"_s);

    // The kind is the complete start of the statement, so "insert or replace" takes the place of
    // INSERT before INTO. With a single column the list stays on one line.
    insert.SetInsertKind(u"insert or replace"_s);
    insert.SetDatabaseName(u"main"_s);
    insert.SetAlias(u"n"_s);
    insert.Columns() = QStringList{u"a"_s};
    insert.SetSelectStmt(Select(Core({u"a"_s, u"b"_s}, u"u"_s)));
    // the source's further lines are not re-indented
    EXPECT_EQ(insert.Text(), u"INSERT OR REPLACE INTO [main].[t] AS [n]\r\n  ([a])\r\n"
                             u"  SELECT \r\n       [a], \r\n       [b]\r\nFROM   [u]"_s);

    // DEFAULT VALUES wins over the column list and the query, although both are still set from
    // above.
    insert.SetDefaultValues(true);
    EXPECT_EQ(insert.Text(), u"INSERT OR REPLACE INTO [main].[t] AS [n]\r\n  DEFAULT VALUES"_s);
}

TEST_F(SQLClassesTest, UpsertClausesAndReturning)
{
    TInsertStmt insert;
    insert.SetTableName(u"t"_s);
    insert.SetDefaultValues(true);
    auto nothing = std::make_unique<TUpsertClause>();
    // With DO NOTHING no update list is needed; without a target nothing follows ON CONFLICT on
    // its line.
    nothing->SetNothing(true);
    insert.UpsertClauses().Add(std::move(nothing));
    EXPECT_EQ(insert.Text(), u"INSERT INTO [t]\r\n  DEFAULT VALUES\r\nON CONFLICT\r\nDO NOTHING"_s);

    auto upsert = std::make_unique<TUpsertClause>();
    auto target = std::make_unique<TIndexColumnList>();
    target->Add(IndexCol(u"a"_s, u"desc"_s));
    target->Add(IndexCol(u"b"_s, QString(), u"nocase"_s));
    upsert->SetIndexedColumns(std::move(target));
    // There are two conditions in different places: this one narrows the conflict target and is
    // written before DO, the one set by SetUpdateWhereExpr follows the SET list and limits the
    // update.
    upsert->SetConflictWhereExpr(Ex(u"a > 0"_s));
    auto items = std::make_unique<TUpdateItemList>();
    items->Add(Set(u"c"_s, u"1"_s));
    auto pair = std::make_unique<TUpdateItem>();
    // The column list form puts parentheses around the names on the left. Those on the right are
    // tokens of the expression, so the item does not add a second pair there.
    pair->SetUseColumnList(true);
    pair->Columns() = QStringList{u"d"_s, u"e"_s};
    pair->Values().Add(Ex(u"( 1 , 2 )"_s));
    items->Add(std::move(pair));
    upsert->SetUpdateList(std::move(items));
    upsert->SetUpdateWhereExpr(Ex(u"c < 9"_s));
    EXPECT_EQ(upsert->Text(), u"ON CONFLICT\r\n  ([a] DESC, \r\n  [b] COLLATE [nocase])\r\nWHERE \r\n  [a] > 0\r\n"
                              u"DO\r\nUPDATE SET\r\n  [c] = 1, \r\n  ([d], [e]) = (1, 2)\r\nWHERE\r\n  [c] < 9"_s);

    auto returning = std::make_unique<TReturningClause>();
    auto term = std::make_unique<TReturningTerm>();
    term->SetExpr(Ex(u"a"_s));
    returning->ReturningTerms().Add(std::move(term));
    auto aliased = std::make_unique<TReturningTerm>();
    aliased->SetExpr(Ex(u"b + 1"_s));
    aliased->SetColumnAlias(u"c"_s);
    aliased->SetUseAs(true);
    returning->ReturningTerms().Add(std::move(aliased));
    auto star = std::make_unique<TReturningTerm>();
    star->SetAll(true);
    returning->ReturningTerms().Add(std::move(star));
    // Further terms start at the left edge, without the indent that the other clause lists get.
    EXPECT_EQ(returning->Text(), u"RETURNING [a], \r\n[b] + 1 AS [c], \r\n*"_s);
}

TEST_F(SQLClassesTest, UpdateItemWithoutColumnListNeedsOneColumn)
{
    // The check is made on writing and not on setting, so an item may be incomplete while it is
    // being built. No column and two columns both throw, since "name = value" has room for exactly
    // one name; with the column list form two are accepted.
    TUpdateItem item;
    item.Values().Add(Ex(u"1"_s));
    EXPECT_THROW(item.Text(), EAssertionFailed);
    item.Columns() = QStringList{u"a"_s, u"b"_s};
    EXPECT_THROW(item.Text(), EAssertionFailed);
    item.SetUseColumnList(true);
    EXPECT_EQ(item.Text(), u"([a], [b]) = 1"_s);
}

TEST_F(SQLClassesTest, UpdateAndDeleteLayouts)
{
    TUpdateStmt update;
    update.SetUpdateKind(u"update or ignore"_s);
    update.SetQualifiedTableName(QTable(u"t"_s));
    update.UpdateList().Add(Set(u"a"_s, u"1"_s));
    update.UpdateList().Add(Set(u"b"_s, u"2"_s));
    update.SetJoinSource(From(Table(u"u"_s)));
    // The order in which the parts are set does not matter; the writer puts FROM after SET and
    // before WHERE.
    update.SetWhereExpression(Ex(u"t . id = u . id"_s));
    update.OrderingTerms().Add(Term(u"a"_s));
    update.SetLimit(u"LIMIT"_s);
    update.SetLimitExpr(Ex(u"5"_s));
    update.SetOffset(u"OFFSET"_s);
    update.SetOffsetExpr(Ex(u"2"_s));
    // In an UPDATE the offset stands on a line of its own, while the DELETE below writes LIMIT and
    // OFFSET on one line.
    EXPECT_EQ(update.Text(), u"UPDATE OR IGNORE\r\n  [t]\r\nSET\r\n  [a] = 1, \r\n  [b] = 2\r\nFROM\r\n  [u]\r\n"
                             u"WHERE\r\n  [t].[id] = [u].[id]\r\nORDER BY [a]\r\nLIMIT 5\r\nOFFSET 2"_s);

    TDeleteStmt del;
    auto q = QTable(u"t"_s);
    q->SetDatabaseName(u"main"_s);
    q->SetAlias(u"x"_s);
    del.SetQualifiedTableName(std::move(q));
    del.SetWhereExpression(Ex(u"id = 3"_s));
    auto returning = std::make_unique<TReturningClause>();
    auto star = std::make_unique<TReturningTerm>();
    star->SetAll(true);
    returning->ReturningTerms().Add(std::move(star));
    // RETURNING is written before ORDER BY and LIMIT, wherever it was set.
    del.SetReturningClause(std::move(returning));
    del.OrderingTerms().Add(Term(u"a"_s));
    del.OrderingTerms().Add(Term(u"b"_s));
    del.SetLimit(u"LIMIT"_s);
    del.SetLimitExpr(Ex(u"5"_s));
    del.SetOffset(u"OFFSET"_s);
    del.SetOffsetExpr(Ex(u"2"_s));
    EXPECT_EQ(del.Text(), u"DELETE FROM\r\n  [main].[t] AS [x]\r\nWHERE\r\n  [id] = 3\r\nRETURNING *\r\n"
                          u"ORDER BY\r\n  [a], \r\n  [b]\r\nLIMIT 5 OFFSET 2"_s);
    // The indent of the clause contents follows IndentSize and becomes 4. LIMIT and OFFSET stay in
    // upper case because they are written as they were stored, not as keywords.
    SQLFormatOptions.KeywordCase = 1;
    SQLFormatOptions.IndentSize = 4;
    del.SetReturningClause(nullptr);
    del.OrderingTerms().Clear();
    EXPECT_EQ(del.Text(), u"delete from\r\n    [main].[t] as [x]\r\nwhere\r\n    [id] = 3\r\nLIMIT 5 OFFSET 2"_s);
}

// ---------------------------------------------------------------------------
// Table definitions and ALTER TABLE

TEST_F(SQLClassesTest, CreateTableLayouts)
{
    TCreateTableStmt one;
    one.SetTableName(u"t"_s);
    // A table with a single definition and no constraints fits on one line. As soon as there is a
    // second entry, the entries go on lines of their own.
    one.ColumnDefs().Add(ColumnDef(u"id"_s, u"INTEGER"_s));
    EXPECT_EQ(one.Text(), u"CREATE TABLE [t]([id] INTEGER)"_s);

    TCreateTableStmt two;
    two.SetTableName(u"t"_s);
    two.ColumnDefs().Add(ColumnDef(u"a"_s, u"INTEGER"_s));
    two.ColumnDefs().Add(ColumnDef(u"b"_s, u"TEXT"_s));
    // A key over several columns is held by the table and written as a constraint after the last
    // column, unlike a key that belongs to one column definition.
    two.PrimaryKeyColumns().Add(IndexCol(u"a"_s));
    two.PrimaryKeyColumns().Add(IndexCol(u"b"_s, u"desc"_s));
    EXPECT_EQ(two.Text(), u"CREATE TABLE [t](\r\n  [a] INTEGER, \r\n  [b] TEXT, \r\n  PRIMARY KEY([a], [b] DESC))"_s);

    two.SetPrimaryKeyConstraintName(u"pk"_s);
    two.SetPrimaryKeyConflictClause(u"replace"_s);
    // AUTOINCREMENT is written inside the parentheses of the key, the conflict clause after them.
    // STRICT and WITHOUT ROWID are separated by a comma when both are set.
    two.SetPrimaryKeyAutoincrement(true);
    two.SetStrict(true);
    two.SetWithoutRowid(true);
    two.SetTemp(true);
    two.SetIfNotExists(true);
    two.SetDatabaseName(u"main"_s);
    EXPECT_EQ(two.Text(), u"CREATE TEMP TABLE IF NOT EXISTS [main].[t](\r\n  [a] INTEGER, \r\n  [b] TEXT, \r\n"
                          u"  CONSTRAINT [pk] PRIMARY KEY([a], [b] DESC AUTOINCREMENT) ON CONFLICT REPLACE)"
                          u" STRICT, WITHOUT ROWID"_s);
    two.SetStrict(false);
    // Temp is still set from above; when both flags are set, TEMPORARY is written. With STRICT
    // turned off, the remaining table option has no comma before it.
    two.SetTemporary(true);
    EXPECT_TRUE(two.Text().startsWith(u"CREATE TEMPORARY TABLE "_s));
    EXPECT_TRUE(two.Text().endsWith(u"REPLACE) WITHOUT ROWID"_s));

    TCreateTableStmt asSelect;
    asSelect.SetTableName(u"c"_s);
    // This column must not appear: a table made from a query takes its columns from the query, so
    // the definitions are left out.
    asSelect.ColumnDefs().Add(ColumnDef(u"ignored"_s));
    asSelect.SetAsSelectStmt(Select(Core({u"a"_s}, u"t"_s)));
    EXPECT_EQ(asSelect.Text(), u"CREATE TABLE [c] AS SELECT [a]\r\nFROM   [t]"_s);
}

TEST_F(SQLClassesTest, TableConstraintsFollowTheColumnsInTheirOrder)
{
    TCreateTableStmt table;
    table.SetTableName(u"t"_s);
    table.ColumnDefs().Add(ColumnDef(u"a"_s));
    // The constraints are added as unique, check and foreign key, but written as foreign key,
    // check and unique. The order is fixed by the kind and does not follow the order of the calls.
    auto unique = std::make_unique<TUniqueTableConstraint>(u"uq"_s);
    unique->Columns().Add(IndexCol(u"a"_s));
    unique->SetConflictClause(u"ignore"_s);
    table.UniqueConstraints().Add(std::move(unique));
    auto check = std::make_unique<TCheckConstraint>();
    // Blanks at both ends of the text are taken off, so the result is "CHECK(a > 0)". Without a
    // parser the rest is kept as typed, which is why the name has no brackets.
    check->SetExprText(u"  a > 0 "_s);
    table.CheckConstraints().Add(std::move(check));
    auto fk = std::make_unique<TForeignKeyTableConstraint>(u"fk"_s);
    fk->Columns().append(u"a"_s);
    fk->SetForeignKeyClause(std::make_unique<TForeignKeyClause>());
    fk->ForeignKeyClause()->SetParentTable(u"p"_s);
    fk->ForeignKeyClause()->ParentColumns().append(u"id"_s);
    // The parts of the clause are written in a fixed order: delete action, update action, match,
    // deferrable and initially. The words are stored as given and written in keyword case.
    fk->ForeignKeyClause()->SetOnDeleteAction(u"cascade"_s);
    fk->ForeignKeyClause()->SetOnUpdateAction(u"set null"_s);
    fk->ForeignKeyClause()->SetMatchIdentifier(u"simple"_s);
    fk->ForeignKeyClause()->SetDeferrable(u"not deferrable"_s);
    fk->ForeignKeyClause()->SetInitially(u"deferred"_s);
    table.ForeignKeys().Add(std::move(fk));
    EXPECT_EQ(table.Text(),
              u"CREATE TABLE [t]([a], \r\n  CONSTRAINT [fk] FOREIGN KEY([a]) REFERENCES [p]([id]) ON DELETE CASCADE"
              u" ON UPDATE SET NULL MATCH SIMPLE NOT DEFERRABLE INITIALLY DEFERRED, \r\n  CHECK(a > 0), \r\n"
              u"  CONSTRAINT [uq] UNIQUE([a]) ON CONFLICT IGNORE)"_s);
}

TEST_F(SQLClassesTest, ColumnDefinitionParts)
{
    auto column = ColumnDef(u"n"_s, u"TEXT"_s);
    column->SetNotNull(true);
    column->SetDefaultValue(u"'x'"_s);
    column->SetDefaultConstraintName(u"df"_s);
    EXPECT_EQ(column->Text(), u"[n] TEXT NOT NULL CONSTRAINT [df] DEFAULT 'x'"_s);
    column->SetNull(true);   // an explicit NULL wins
    EXPECT_EQ(column->Text(), u"[n] TEXT NULL CONSTRAINT [df] DEFAULT 'x'"_s);

    auto full = ColumnDef(u"id"_s, u"INTEGER"_s);
    full->SetPrimaryKey(true);
    full->SetPrimaryKeyConstraintName(u"pk"_s);
    // The direction of a column's own key is written as stored, so "desc" stays in lower case,
    // while the conflict action becomes "ROLLBACK".
    full->SetPrimaryKeyOrderDir(u"desc"_s);
    full->SetPrimaryKeyConflictClause(u"rollback"_s);
    full->SetPrimaryKeyAutoincrement(true);
    full->SetNotNull(true);
    full->SetNotNullConstraintName(u"nn"_s);
    full->SetNotNullConflictClause(u"fail"_s);
    full->SetUnique(true);
    full->SetUniqueConflictClause(u"abort"_s);
    // A bool selects the overload that writes TRUE or FALSE as a keyword, in contrast to the text
    // 'x' used above. After the change of case further down it comes out as "false".
    full->SetDefaultValue(true);
    full->SetCollateValue(u"binary"_s);
    full->SetCollateConstraintName(u"co"_s);
    full->SetGeneratedExpr(u"a*2"_s);
    full->SetGeneratedStorage(u"stored"_s);
    auto fk = std::make_unique<TForeignKeyColumnConstraint>(u"ref"_s);
    fk->SetForeignKeyClause(std::make_unique<TForeignKeyClause>());
    fk->ForeignKeyClause()->SetParentTable(u"p"_s);
    full->ForeignKeys().Add(std::move(fk));
    auto check = std::make_unique<TCheckConstraint>(u"ck"_s);
    check->SetExpr(Ex(u"id > 0"_s));
    check->SetConflictClause(u"replace"_s);
    full->CheckConstraints().Add(std::move(check));
    // A constraint name stands directly before its own constraint; UNIQUE has none here and is
    // written without the word CONSTRAINT. The generated expression is kept as text, and foreign
    // keys and checks follow at the end.
    EXPECT_EQ(full->Text(),
              u"[id] INTEGER CONSTRAINT [pk] PRIMARY KEY desc ON CONFLICT ROLLBACK AUTOINCREMENT"
              u" CONSTRAINT [nn] NOT NULL ON CONFLICT FAIL UNIQUE ON CONFLICT ABORT DEFAULT TRUE"
              u" CONSTRAINT [co] COLLATE [binary] GENERATED ALWAYS AS (a*2) STORED"
              u" CONSTRAINT [ref] REFERENCES [p] CONSTRAINT [ck] CHECK([id] > 0) ON CONFLICT REPLACE"_s);
    SQLFormatOptions.KeywordCase = 1;
    full->SetDefaultValue(false);
    EXPECT_TRUE(full->Text().contains(u" default false "_s));
    // An empty text removes the default, so the clause disappears together with its keyword.
    full->SetDefaultValue(QString());
    EXPECT_FALSE(full->Text().contains(u"default"_s));
}

TEST_F(SQLClassesTest, DeclaredTypes)
{
    TTypeName type;
    type.Names() = QStringList{u"VARCHAR"_s};
    type.SetSize(u"10"_s);
    // Precision and scale are written as a pair, "(10, 2)". When the scale is cleared one number
    // is left.
    type.SetPrecision(u"10"_s);
    type.SetScale(u"2"_s);
    EXPECT_EQ(type.Text(), u"VARCHAR(10, 2)"_s);
    type.SetScale(QString());
    EXPECT_EQ(type.Text(), u"VARCHAR(10)"_s);
    type.Names() = QStringList{u"unsigned"_s, u"big"_s, u"int"_s};
    type.SetSize(QString());
    // Name() gives the bare words joined by blanks, without quotes and without the numbers in
    // parentheses.
    EXPECT_EQ(type.Name(), u"unsigned big int"_s);
    SQLFormatOptions.IdentifierQuoting = iqNever;   // type words are quoted only when needed, always
    type.Names() = QStringList{u"my type"_s};
    EXPECT_EQ(type.Text(), u"[my type]"_s);
    EXPECT_EQ(ColumnDef(u"a"_s)->Text(), u"a"_s);   // no type, nothing after the name
}

// The name is the words joined by one blank, blanks and control characters
// at both ends taken off; a lone word skips the join.
TEST_F(SQLClassesTest, TypeNameJoinsItsWordsAndTrimsTheEnds)
{
    const struct
    {
        QStringList names;
        QString name;
    } cases[] = {
        {{}, u""_s},
        {{u""_s}, u""_s},
        {{u"INT"_s}, u"INT"_s},
        {{u" INT"_s}, u"INT"_s},
        {{u"INT\t"_s}, u"INT"_s},
        {{u"\x01my type\x1f"_s}, u"my type"_s},
        {{u"  "_s}, u""_s},
        {{u"\u00A0x\u00A0"_s}, u"\u00A0x\u00A0"_s},   // only U+0020 and below are blanks
        {{u"unsigned"_s, u"big"_s, u"int"_s}, u"unsigned big int"_s},
        {{u""_s, u"int"_s}, u"int"_s},
        {{u"double"_s, u""_s}, u"double"_s},
        {{u"a "_s, u" b"_s}, u"a   b"_s},
    };
    // Trimming follows the code value and not Unicode: everything up to U+0020 goes, such as the
    // tab and U+0001, and U+00A0 stays. QString::trimmed() would remove U+00A0. Blanks between
    // words are kept: "a " and " b" give three blanks, one from each word and one from the join.
    // An empty first word leaves just the blank of the join, which is then trimmed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.join(u'|').toStdString());
        TTypeName type;
        type.Names() = c.names;
        EXPECT_EQ(type.Name(), c.name);
    }
}

TEST_F(SQLClassesTest, DefaultValuesGetParenthesesOnlyWhenTheyAreExpressions)
{
    // Signed numbers, quoted texts, CURRENT_TIMESTAMP and texts enclosed by one matching pair of
    // parentheses stay as they are. "(1) + (2)" starts and ends with a parenthesis, but the first
    // one closes before the end, so the text gets another pair. In "(')')" the quoted parenthesis
    // does not count. "1.2.3" is no number and "-" has no digits, so both are wrapped.
    const struct
    {
        QString text, formatted;
    } cases[] = {
        {u"0"_s, u"0"_s}, {u"-1.5"_s, u"-1.5"_s}, {u"+7"_s, u"+7"_s}, {u"'abc'"_s, u"'abc'"_s},
        {u"\"q\""_s, u"\"q\""_s}, {u"CURRENT_TIMESTAMP"_s, u"CURRENT_TIMESTAMP"_s},
        {u"1+2"_s, u"(1+2)"_s}, {u"datetime('now')"_s, u"(datetime('now'))"_s},
        {u"(1) + (2)"_s, u"((1) + (2))"_s}, {u"(a)"_s, u"(a)"_s}, {u" (a + (b)) "_s, u" (a + (b)) "_s},
        {u"(')')"_s, u"(')')"_s}, {u"1.2.3"_s, u"(1.2.3)"_s}, {u"-"_s, u"(-)"_s},
        {u"'it''s'"_s, u"'it''s'"_s}, {u"x'00'"_s, u"(x'00')"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(FormatDefaultValue(c.text), c.formatted);
    }
}

TEST_F(SQLClassesTest, AlterTableForms)
{
    const auto make = [] {
        auto alter = std::make_unique<TAlterTableStmt>();
        alter->SetTableName(u"t"_s);
        return alter;
    };
    // The list is filled by emplace_back because its entries hold unique_ptr, which an initializer
    // list would have to copy.
    std::vector<std::pair<std::unique_ptr<TAlterTableStmt>, QString>> cases;

    auto renameTable = make();
    renameTable->SetDatabaseName(u"main"_s);
    renameTable->SetIsRename(true);
    renameTable->SetNewTableName(u"u"_s);
    cases.emplace_back(std::move(renameTable), u"ALTER TABLE [main].[t] RENAME TO [u]"_s);

    auto renameColumn = make();
    renameColumn->SetIsRename(true);
    // This flag adds the optional word COLUMN, in the rename, drop and alter forms alike. It does
    // not choose the form: that is done by the "Is" flags.
    renameColumn->SetUseColumn(true);
    renameColumn->SetOldColumnName(u"a"_s);
    renameColumn->SetNewColumnName(u"b"_s);
    cases.emplace_back(std::move(renameColumn), u"ALTER TABLE [t] RENAME COLUMN [a] TO [b]"_s);

    auto dropColumn = make();
    dropColumn->SetIsDropColumn(true);
    dropColumn->SetUseColumn(true);
    dropColumn->SetColumnName(u"a"_s);
    cases.emplace_back(std::move(dropColumn), u"ALTER TABLE [t] DROP COLUMN [a]"_s);

    auto addConstraint = make();
    addConstraint->SetIsAddConstraint(true);
    // The constraint writes its own "CONSTRAINT [ck]", so the statement adds nothing but ADD
    // before it.
    addConstraint->SetAddCheckConstraint(std::make_unique<TCheckConstraint>(u"ck"_s));
    addConstraint->AddCheckConstraint()->SetExpr(Ex(u"a > 0"_s));
    cases.emplace_back(std::move(addConstraint), u"ALTER TABLE [t] ADD CONSTRAINT [ck] CHECK([a] > 0)"_s);

    auto dropConstraint = make();
    dropConstraint->SetIsDropConstraint(true);
    dropConstraint->SetConstraintName(u"ck"_s);
    cases.emplace_back(std::move(dropConstraint), u"ALTER TABLE [t] DROP CONSTRAINT [ck]"_s);

    auto setNotNull = make();
    setNotNull->SetIsSetNotNull(true);
    setNotNull->SetUseColumn(true);
    setNotNull->SetColumnName(u"a"_s);
    // The conflict clause belongs to SET NOT NULL; the action is given without the words ON
    // CONFLICT, which the writer adds.
    setNotNull->SetNotNullConflictClause(u"abort"_s);
    cases.emplace_back(std::move(setNotNull), u"ALTER TABLE [t] ALTER COLUMN [a] SET NOT NULL ON CONFLICT ABORT"_s);

    auto dropNotNull = make();
    dropNotNull->SetIsDropNotNull(true);
    dropNotNull->SetColumnName(u"a"_s);
    cases.emplace_back(std::move(dropNotNull), u"ALTER TABLE [t] ALTER [a] DROP NOT NULL"_s);

    // ADD COLUMN wins over the flags of the other forms
    auto addColumn = make();
    addColumn->SetIsAddColumn(true);
    addColumn->SetIsDropColumn(true);
    addColumn->SetIsDropNotNull(true);
    addColumn->SetColumnDef(ColumnDef(u"c"_s, u"INTEGER"_s));
    cases.emplace_back(std::move(addColumn), u"ALTER TABLE [t] ADD [c] INTEGER"_s);

    for (const auto& [alter, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(alter->Text(), text);
    }
}

TEST_F(SQLClassesTest, ForeignKeyRulesSetOnlyTheirAction)
{
    TForeignKeyClause clause;
    // A rule has three parts: the event, the action and the match word. The event selects which
    // action is set, and the other one keeps its value.
    clause.ProcessRule({fkwOnDelete, u"CASCADE"_s, QString()});
    EXPECT_EQ(clause.OnDeleteAction(), u"CASCADE"_s);
    EXPECT_EQ(clause.OnUpdateAction(), QString());
    clause.ProcessRule({fkwOnUpdate, u"RESTRICT"_s, u"FULL"_s});
    EXPECT_EQ(clause.OnDeleteAction(), u"CASCADE"_s);
    EXPECT_EQ(clause.OnUpdateAction(), u"RESTRICT"_s);
    EXPECT_EQ(clause.MatchIdentifier(), u"FULL"_s);
    // For an unknown event the action "SET NULL" is dropped and both earlier actions stay, but the
    // match word is still taken over.
    clause.ProcessRule({fkwUnknown, u"SET NULL"_s, u"SIMPLE"_s});
    EXPECT_EQ(clause.OnDeleteAction(), u"CASCADE"_s);
    EXPECT_EQ(clause.OnUpdateAction(), u"RESTRICT"_s);
    EXPECT_EQ(clause.MatchIdentifier(), u"SIMPLE"_s);
}

TEST_F(SQLClassesTest, IndexedColumnExpressionText)
{
    TIndexColumn column(Ex(u"lower ( a )"_s), QString(), QString(), u"asc"_s);
    EXPECT_EQ(column.Text(), u"LOWER ([a]) ASC"_s);
    EXPECT_EQ(column.ExprText(), u"LOWER ([a])"_s);
    // The text handed to the setter is compared with the text the expression writes now. When they
    // are equal the node is kept, so pointers to it stay valid and it is not parsed or replaced
    // for nothing.
    TExpr* before = column.Expr();
    column.SetExprText(u"LOWER ([a])"_s);   // the same text keeps the expression
    EXPECT_EQ(column.Expr(), before);
    // Without an expression the column name is used again, and the order ASC survives both
    // changes.
    column.SetExprText(QString());
    EXPECT_EQ(column.Expr(), nullptr);
    column.SetColumnName(u"b"_s);
    EXPECT_EQ(column.Text(), u"[b] ASC"_s);
    // The column name b is still set, but the expression wins over it.
    column.SetExprText(u"b + 1"_s);   // no parser installed: kept as raw text
    EXPECT_EQ(column.Text(), u"b + 1 ASC"_s);
}

// ---------------------------------------------------------------------------
// Index, view, trigger, virtual table and DROP

TEST_F(SQLClassesTest, CreateIndexIsOneLineUpToTheLineWidth)
{
    // "CREATE INDEX [" i "] ON [" t "]([a])" is 26 + |i| + |t| characters.
    const auto index = [](int tableLength) {
        auto stmt = std::make_unique<TCreateIndexStmt>();
        stmt->SetIndexName(QString(27, u'i'));
        stmt->SetTableName(QString(tableLength, u't'));
        stmt->Columns().Add(IndexCol(u"a"_s));
        return stmt;
    };
    // 26 + 27 + 27 = 80 characters still fit the line width of 80. One more letter gives 81, and
    // the statement breaks before ON. With the width raised to 81 the longer one fits as well.
    EXPECT_EQ(index(27)->Text(), u"CREATE INDEX ["_s + QString(27, u'i') + u"] ON ["_s + QString(27, u't') + u"]([a])"_s);
    EXPECT_EQ(index(28)->Text(),
              u"CREATE INDEX ["_s + QString(27, u'i') + u"]\r\nON ["_s + QString(28, u't') + u"]([a])"_s);
    SQLFormatOptions.LineWidth = 81;
    EXPECT_EQ(index(28)->Text().count(u"\r\n"_s), 0);

    TCreateIndexStmt partial;
    partial.SetIndexName(u"ix"_s);
    partial.SetTableName(u"t"_s);
    partial.Columns().Add(IndexCol(u"a"_s));
    // A condition forces the layout with several lines, even for a statement as short as this one.
    partial.SetWhere(Ex(u"a > 0"_s));
    EXPECT_EQ(partial.Text(), u"CREATE INDEX [ix]\r\nON [t]([a])\r\nWHERE\r\n  [a] > 0"_s);

    TCreateIndexStmt two;
    two.SetUnique(true);
    two.SetIfNotExists(true);
    two.SetDatabaseName(u"main"_s);
    two.SetIndexName(u"ix"_s);
    two.SetTableName(u"t"_s);
    two.Columns().Add(IndexCol(u"a"_s));
    // A second column breaks the statement too: on one line it would have 67 characters and would
    // fit.
    two.Columns().Add(IndexCol(u"b"_s, u"desc"_s));
    EXPECT_EQ(two.Text(), u"CREATE UNIQUE INDEX IF NOT EXISTS [main].[ix]\r\nON [t](\r\n  [a], \r\n  [b] DESC)"_s);
}

TEST_F(SQLClassesTest, CreateVirtualTableArguments)
{
    TCreateVirtualTableStmt stmt;
    stmt.SetTableName(u"v"_s);
    // The module name is quoted like an identifier, but the arguments are written exactly as
    // given, because their syntax is up to the module. One argument stays on the line, several get
    // a line each.
    stmt.SetModuleName(u"fts5"_s);
    EXPECT_EQ(stmt.Text(), u"CREATE VIRTUAL TABLE [v] USING [fts5]"_s);
    stmt.Arguments() = QStringList{u"body"_s};
    EXPECT_EQ(stmt.Text(), u"CREATE VIRTUAL TABLE [v] USING [fts5](body)"_s);
    stmt.Arguments() = QStringList{u"a"_s, u"b UNINDEXED"_s, u"tokenize = 'porter'"_s};
    stmt.SetIfNotExists(true);
    stmt.SetDatabaseName(u"main"_s);
    EXPECT_EQ(stmt.Text(), u"CREATE VIRTUAL TABLE IF NOT EXISTS [main].[v] USING [fts5](\r\n  a, \r\n"
                           u"  b UNINDEXED, \r\n  tokenize = 'porter')"_s);
}

TEST_F(SQLClassesTest, CreateViewFromANodeOrFromText)
{
    TCreateViewStmt view;
    view.SetViewName(u"v"_s);
    view.SetSelectStmt(Select(Core({u"a"_s}, u"t"_s)));
    EXPECT_EQ(view.Text(), u"CREATE VIEW [v]\r\nAS\r\nSELECT [a]\r\nFROM   [t]"_s);

    // A single column name stays on the line of the view name; with two, below, each gets its own
    // line.
    view.SetColumns({u"x"_s});
    view.SetTemp(true);
    EXPECT_EQ(view.Text(), u"CREATE TEMP VIEW [v]([x])\r\nAS\r\nSELECT [a]\r\nFROM   [t]"_s);

    view.SetColumns({u"x"_s, u"y"_s});
    view.SetTemporary(true);
    view.SetIfNotExists(true);
    view.SetDatabaseName(u"temp"_s);
    // A view takes its query from a node or from a text, and setting one drops the other. The text
    // is written as it stands, followed by a line break and 2 blanks.
    view.SetSelectSQL(u"select 1, 2"_s);
    EXPECT_EQ(view.SelectStmt(), nullptr);
    EXPECT_EQ(view.Text(), u"CREATE TEMPORARY VIEW IF NOT EXISTS [temp].[v](\r\n  [x], \r\n  [y])\r\n"
                           u"AS\r\nselect 1, 2\r\n  "_s);
    view.SetSelectStmt(Select(Core({u"1"_s})));
    EXPECT_EQ(view.SelectSQL(), QString());
}

TEST_F(SQLClassesTest, CreateTriggerWithParsedOrRawBody)
{
    TCreateTriggerStmt trigger;
    trigger.SetTriggerName(u"tr"_s);
    trigger.SetTableName(u"t"_s);
    trigger.SetWhenClause(u"after"_s);
    trigger.SetDatabaseEvent(u"insert"_s);
    trigger.SetTriggerBody(u"this is no SQL\r\n  at all"_s);   // no parser installed: kept as text
    EXPECT_FALSE(trigger.HasValidBody());
    // The raw body is indented as a block by 2 blanks, so a line that already had 2 ends up with
    // 4.
    EXPECT_EQ(trigger.Text(), u"CREATE TRIGGER [tr] AFTER INSERT ON [t]\r\nBEGIN\r\n  this is no SQL\r\n    at all\r\nEND"_s);

    auto del = std::make_unique<TDeleteStmt>();
    del->SetQualifiedTableName(QTable(u"x"_s));
    trigger.Statements().Add(std::move(del));   // a change of the statements drops the body text
    trigger.Statements().Add(Select(Core({u"1"_s})));
    EXPECT_TRUE(trigger.HasValidBody());
    trigger.SetWhenClause(u"BEFORE"_s);
    trigger.SetDatabaseEvent(u"DELETE"_s);
    trigger.SetTriggerAction(u"for each row"_s);
    trigger.SetWhenExpression(Ex(u"old . a > 0"_s));
    // The statements are indented as a block under BEGIN: the second line of the DELETE has its
    // own indent of 2 and gets 2 more. Each statement ends with a semicolon.
    EXPECT_EQ(trigger.Text(), u"CREATE TRIGGER [tr] BEFORE DELETE ON [t] FOR EACH ROW WHEN [old].[a] > 0\r\n"
                              u"BEGIN\r\n  DELETE FROM\r\n    [x];\r\n  SELECT 1;\r\nEND"_s);
    // With the statements cleared the body is empty. The raw text set at the start does not come
    // back.
    trigger.Statements().Clear();
    EXPECT_EQ(trigger.TriggerBody(), u"\r\n"_s);
}

TEST_F(SQLClassesTest, TriggerSchemaGoesBeforeTheTableOnlyForTemporary)
{
    // With TEMPORARY the schema qualifies the table and the trigger name stands alone. With TEMP,
    // and without either flag, it qualifies the trigger name. The columns of UPDATE OF stay on one
    // line.
    const struct
    {
        bool temporary, temp;
        QString text;
    } cases[] = {
        {true, false, u"CREATE TEMPORARY TRIGGER [tr] UPDATE OF [a], [b] ON [main].[t]"_s},
        {false, true, u"CREATE TEMP TRIGGER [main].[tr] UPDATE OF [a], [b] ON [t]"_s},
        {false, false, u"CREATE TRIGGER [main].[tr] UPDATE OF [a], [b] ON [t]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TCreateTriggerStmt trigger;
        trigger.SetTemporary(c.temporary);
        trigger.SetTemp(c.temp);
        trigger.SetDatabaseName(u"main"_s);
        trigger.SetTriggerName(u"tr"_s);
        trigger.SetTableName(u"t"_s);
        trigger.SetDatabaseEvent(u"update of"_s);
        trigger.Columns() = QStringList{u"a"_s, u"b"_s};
        trigger.SetTriggerBody(u"SELECT 1;"_s);
        EXPECT_EQ(trigger.Text(), c.text + u"\r\nBEGIN\r\n  SELECT 1;\r\nEND"_s);
    }
}

TEST_F(SQLClassesTest, DropStatements)
{
    TDropTableStmt table;
    table.SetTableName(u"t"_s);
    table.SetDatabaseName(u"main"_s);
    table.SetIfExists(true);
    EXPECT_EQ(table.Text(), u"DROP TABLE IF EXISTS [main].[t]"_s);
    TDropIndexStmt index;
    index.SetIndexName(u"ix"_s);
    EXPECT_EQ(index.Text(), u"DROP INDEX [ix]"_s);
    TDropTriggerStmt trigger;
    trigger.SetTriggerName(u"tr"_s);
    EXPECT_EQ(trigger.Text(), u"DROP TRIGGER [tr]"_s);
    // The option is read when a statement is written, so it affects the view below and not the
    // texts already compared.
    SQLFormatOptions.KeywordCase = 1;
    TDropViewStmt view;
    view.SetViewName(u"v"_s);
    view.SetIfExists(true);
    EXPECT_EQ(view.Text(), u"drop view if exists [v]"_s);
    EXPECT_EQ(view.SQLCommand(), scDropView);
}

// ---------------------------------------------------------------------------
// Transaction, connection and maintenance statements

TEST_F(SQLClassesTest, TransactionStatements)
{
    TBeginStmt begin;
    EXPECT_EQ(begin.Text(), u"BEGIN"_s);
    begin.SetTransactionKind(u"immediate"_s);
    begin.SetFullForm(true);
    EXPECT_EQ(begin.Text(), u"BEGIN IMMEDIATE TRANSACTION"_s);

    TCommitStmt commit;
    EXPECT_EQ(commit.Text(), u"COMMIT"_s);
    // COMMIT and END share one node type; the command stored in it decides which word is written.
    commit.SetSQLCommand(scEnd);
    commit.SetFullForm(true);
    EXPECT_EQ(commit.Text(), u"END TRANSACTION"_s);

    TRollbackStmt rollback;
    // Without a savepoint the blank after ROLLBACK stays. The two flags below are separate: one
    // adds the word TRANSACTION, the other the word SAVEPOINT.
    EXPECT_EQ(rollback.Text(), u"ROLLBACK "_s);
    rollback.SetSavepointName(u"sp"_s);
    EXPECT_EQ(rollback.Text(), u"ROLLBACK TO [sp]"_s);
    rollback.SetFullSavepoint(true);
    rollback.SetFullForm(true);
    EXPECT_EQ(rollback.Text(), u"ROLLBACK TRANSACTION TO SAVEPOINT [sp]"_s);

    TSavepointStmt savepoint;
    savepoint.SetSavepointName(u"sp"_s);
    EXPECT_EQ(savepoint.Text(), u"SAVEPOINT [sp]"_s);
    TReleaseStmt release;
    release.SetSavepointName(u"sp"_s);
    EXPECT_EQ(release.Text(), u"RELEASE [sp]"_s);
    release.SetFullForm(true);
    EXPECT_EQ(release.Text(), u"RELEASE SAVEPOINT [sp]"_s);
}

TEST_F(SQLClassesTest, AttachDetachAndTheirFileExpressions)
{
    TAttachStmt attach;
    attach.SetDatabaseName(u"o"_s);
    // A file name is an expression here: string literals, parameters, concatenations and quoted
    // names pass unchanged, and so does NULL, although it is a bare word.
    const struct
    {
        QString file, text;
    } cases[] = {
        {u"'other.db'"_s, u"ATTACH 'other.db' AS [o]"_s},
        {u"?1"_s, u"ATTACH ?1 AS [o]"_s},
        {u":file"_s, u"ATTACH :file AS [o]"_s},
        {u"'a' || 'b'"_s, u"ATTACH 'a' || 'b' AS [o]"_s},
        {u"\"other.db\""_s, u"ATTACH \"other.db\" AS [o]"_s},
        // a lone bare word would be a name: written as a string literal
        {u"other"_s, u"ATTACH 'other' AS [o]"_s},
        {u"NULL"_s, u"ATTACH NULL AS [o]"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        attach.SetFileName(c.file);
        EXPECT_EQ(attach.Text(), c.text);
    }

    attach.SetFullForm(true);
    attach.SetFileName(u"'f.db'"_s);
    // The key is kept as bytes and written as a blob in hex: a, b and c become 61, 62 and 63. That
    // way no character of the key needs quoting.
    attach.SetEncryptionKey(u"abc"_s);
    EXPECT_EQ(attach.Text(), u"ATTACH DATABASE 'f.db' AS [o] KEY x'616263'"_s);
    // A quoted text is taken as an SQL literal, so its quotes do not become part of the key. In
    // the same way the digits of a blob literal are decoded to bytes, in either case of the
    // letters, and written back in upper case.
    attach.SetEncryptionKey(u"'pw'"_s);
    EXPECT_EQ(attach.EncryptionKey(), QByteArray("pw"));
    attach.SetEncryptionKey(u"X'0a1B'"_s);
    EXPECT_EQ(attach.EncryptionKey(), QByteArray("\x0a\x1b", 2));
    EXPECT_EQ(attach.Text(), u"ATTACH DATABASE 'f.db' AS [o] KEY x'0A1B'"_s);
    attach.SetEncryptionKey(QByteArray());
    EXPECT_EQ(attach.Text(), u"ATTACH DATABASE 'f.db' AS [o]"_s);

    TDetachStmt detach;
    detach.SetDatabaseName(u"o"_s);
    EXPECT_EQ(detach.Text(), u"DETACH [o]"_s);
    detach.SetFullForm(true);
    EXPECT_EQ(detach.Text(), u"DETACH DATABASE [o]"_s);
}

TEST_F(SQLClassesTest, MaintenanceStatements)
{
    TAnalyzeStmt analyze;
    analyze.SetTableName(u"t"_s);
    EXPECT_EQ(analyze.Text(), u"ANALYZE"_s);   // a table without its schema is not written
    analyze.SetDatabaseName(u"main"_s);
    EXPECT_EQ(analyze.Text(), u"ANALYZE [main].[t]"_s);
    analyze.SetTableName(QString());
    EXPECT_EQ(analyze.Text(), u"ANALYZE [main]"_s);

    TVacuumStmt vacuum;
    EXPECT_EQ(vacuum.Text(), u"VACUUM"_s);
    vacuum.SetSchemaName(u"main"_s);
    vacuum.SetFileName(u"'backup.db'"_s);
    EXPECT_EQ(vacuum.Text(), u"VACUUM [main] INTO 'backup.db'"_s);
    vacuum.SetSchemaName(QString());
    // As with ATTACH, a lone bare word is written as a string literal, while a text that has its
    // quotes is left alone.
    vacuum.SetFileName(u"backup"_s);
    EXPECT_EQ(vacuum.Text(), u"VACUUM INTO 'backup'"_s);

    TReindexStmt reindex;
    EXPECT_EQ(reindex.Text(), u"REINDEX"_s);
    reindex.SetDatabaseName(u"main"_s);
    reindex.SetObjectName(u"ix"_s);
    EXPECT_EQ(reindex.Text(), u"REINDEX [main].[ix]"_s);
    // The flag wins over the schema and object names, which are still set.
    reindex.SetExpressions(true);
    EXPECT_EQ(reindex.Text(), u"REINDEX EXPRESSIONS"_s);

    TExplainStmt explain;
    EXPECT_EQ(explain.Text(), u"EXPLAIN "_s);
    explain.SetQueryPlan(true);
    EXPECT_EQ(explain.Text(), u"EXPLAIN QUERY PLAN "_s);
    // The inner statement is appended as it is: its further lines keep their own indent and are
    // not shifted by the width of the prefix.
    explain.SetStatement(Select(Core({u"a"_s, u"b"_s}, u"t"_s)));
    EXPECT_EQ(explain.Text(), u"EXPLAIN QUERY PLAN SELECT \r\n       [a], \r\n       [b]\r\nFROM   [t]"_s);
}

TEST_F(SQLClassesTest, PragmaValues)
{
    // A plain word, an integer and a complete quoted text or blob are written as stored. Other
    // values become a string literal with their quotes doubled, so "it's" gives 'it''s'. The row
    // of twenty nines is beyond a 64-bit integer and is quoted, as is 1.5, while -2000 is not.
    const struct
    {
        QString value;
        QString assigned;   // the text after "PRAGMA journal_mode"
    } cases[] = {
        {QString(), QString()},
        {u"WAL"_s, u" = WAL"_s},
        {u"'wal'"_s, u" = 'wal'"_s},
        {u"\"wal\""_s, u" = \"wal\""_s},
        {u"-2000"_s, u" = -2000"_s},
        {u"1.5"_s, u" = '1.5'"_s},
        {u"a b"_s, u" = 'a b'"_s},
        {u"it's"_s, u" = 'it''s'"_s},
        {u"x'0A'"_s, u" = x'0A'"_s},
        {u"[x y]"_s, u" = [x y]"_s},
        {u"$10"_s, u" = '$10'"_s},
        {u"99999999999999999999"_s, u" = '99999999999999999999'"_s},
        // only a complete quoted token passes as stored
        {u"'a'; DROP TABLE t"_s, u" = '''a''; DROP TABLE t'"_s},
        {u"x'0A'; DELETE FROM t"_s, u" = 'x''0A''; DELETE FROM t'"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        TPragmaStmt pragma;
        pragma.SetPragmaName(u"journal_mode"_s);
        pragma.SetValue(c.value);
        EXPECT_EQ(pragma.Text(), u"PRAGMA journal_mode"_s + c.assigned);
        pragma.SetUseParen(true);
        // The same expected value serves both forms: mid(3) cuts off " = ", so " = WAL" becomes
        // "(WAL)". Without a value there must be no empty parentheses.
        const QString inParens = c.assigned.isEmpty() ? QString() : u"("_s + c.assigned.mid(3) + u")"_s;
        EXPECT_EQ(pragma.Text(), u"PRAGMA journal_mode"_s + inParens);
    }
    TPragmaStmt qualified;
    qualified.SetDatabaseName(u"main"_s);
    qualified.SetPragmaName(u"cache_size"_s);
    qualified.SetValue(u"10"_s);
    EXPECT_EQ(qualified.Text(), u"PRAGMA [main].cache_size = 10"_s);
}

// ---------------------------------------------------------------------------
// Key redaction

TEST_F(SQLClassesTest, RedactionHidesEncryptionKeys)
{
    // Redaction works on the text of one or more statements and needs no tree. In ATTACH the value
    // after the KEY clause is replaced, not a file or schema that happens to be named key, and a
    // whole expression such as 'a' || 'b' becomes one '***'. A parameter stays, as it shows no
    // key. Text inside comments and ordinary string literals is not searched for statements.
    const struct
    {
        QString sql, redacted;
    } cases[] = {
        {u"ATTACH 'f.db' AS x KEY 'secret'"_s, u"ATTACH 'f.db' AS x KEY '***'"_s},
        {u"attach database 'f.db' as [key] key x'00FF' ;"_s, u"attach database 'f.db' as [key] key '***' ;"_s},
        {u"ATTACH key AS x KEY 'a' || 'b'"_s, u"ATTACH key AS x KEY '***'"_s},
        {u"ATTACH 'f' AS x KEY ?"_s, u"ATTACH 'f' AS x KEY ?"_s},
        {u"ATTACH 'f' AS x"_s, u"ATTACH 'f' AS x"_s},
        {u"EXPLAIN ATTACH 'f' AS x KEY 'k'"_s, u"EXPLAIN ATTACH 'f' AS x KEY '***'"_s},
        {u"PRAGMA key = 'pw'; SELECT 1"_s, u"PRAGMA key = '***'; SELECT 1"_s},
        {u"pragma main.REKEY('pw')"_s, u"pragma main.REKEY('***')"_s},
        {u"PRAGMA \"hexkey\" = \"00ff\""_s, u"PRAGMA \"hexkey\" = '***'"_s},
        {u"PRAGMA hexrekey = 'abcd' ;\nPRAGMA key=secret"_s, u"PRAGMA hexrekey = '***' ;\nPRAGMA key='***'"_s},
        {u"PRAGMA key = -12"_s, u"PRAGMA key = '***'"_s},
        {u"PRAGMA cache_size = 10"_s, u"PRAGMA cache_size = 10"_s},
        {u"PRAGMA key"_s, u"PRAGMA key"_s},
        {u"SELECT 'PRAGMA key = 1'"_s, u"SELECT 'PRAGMA key = 1'"_s},
        {u"-- PRAGMA key = 'x'\nSELECT 1 /* ATTACH 'f' AS x KEY 'k' */"_s,
         u"-- PRAGMA key = 'x'\nSELECT 1 /* ATTACH 'f' AS x KEY 'k' */"_s},
        {u"ATTACH 'f' AS x; PRAGMA x.key = 'k'; SELECT 'k'"_s, u"ATTACH 'f' AS x; PRAGMA x.key = '***'; SELECT 'k'"_s},
        // every pragma of the key libraries that takes a key, in both forms
        {u"pragma textkey = 'SECRET14' junk"_s, u"pragma textkey = '***'"_s},
        {u"PRAGMA main.TEXTREKEY('SECRET14')"_s, u"PRAGMA main.TEXTREKEY('***')"_s},
        {u"PRAGMA textrekey = x'0102'; PRAGMA hexkey('0a0b')"_s, u"PRAGMA textrekey = '***'; PRAGMA hexkey('***')"_s},
        {u"PRAGMA keys = 'not a key'"_s, u"PRAGMA keys = 'not a key'"_s},
        // a key given in an attached file's URI, with or without a KEY clause after it
        {u"ATTACH 'file:a.db?cipher=c&key=SECRET14' AS x"_s, u"ATTACH 'file:a.db?cipher=c&key=***' AS x"_s},
        {u"attach database 'file:a.db?hexkey=00ff&mode=ro#frag' as x key 'k'"_s,
         u"attach database 'file:a.db?hexkey=***&mode=ro#frag' as x key '***'"_s},
        {u"ATTACH 'file:a.db?TextKey=s1&textkey=s2' AS x"_s, u"ATTACH 'file:a.db?TextKey=***&textkey=***' AS x"_s},
        {u"ATTACH 'file:a.db?monkey=1&key=' AS x"_s, u"ATTACH 'file:a.db?monkey=1&key=' AS x"_s},
        {u"ATTACH 'a.db?key=1' AS x"_s, u"ATTACH 'a.db?key=1' AS x"_s},   // no URI: a plain file name
        {u"SELECT 'file:a.db?key=1'"_s, u"SELECT 'file:a.db?key=1'"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(RedactEncryptionKeys(c.sql), c.redacted);
    }

    // the writer itself keeps the key; only the texts handed on are redacted
    TAttachStmt attach;
    attach.SetFileName(u"'f.db'"_s);
    attach.SetDatabaseName(u"x"_s);
    attach.SetEncryptionKey(u"secret"_s);
    EXPECT_EQ(RedactEncryptionKeys(attach.Text()), u"ATTACH 'f.db' AS [x] KEY '***'"_s);
    TPragmaStmt pragma;
    pragma.SetPragmaName(u"rekey"_s);
    pragma.SetValue(u"new key"_s);
    pragma.SetUseParen(true);
    EXPECT_EQ(pragma.Text(), u"PRAGMA rekey('new key')"_s);
    EXPECT_EQ(RedactEncryptionKeys(pragma.Text()), u"PRAGMA rekey('***')"_s);
}

// ---------------------------------------------------------------------------
// Incomplete trees

TEST_F(SQLClassesTest, IncompleteTreesWriteWithoutTheMissingParts)
{
    // A missing child must not be followed as a pointer: the writer leaves the part out and keeps
    // the fixed words around it. The expected texts therefore contain trailing blanks and empty
    // lines, which are part of what is checked.
    std::vector<std::pair<std::unique_ptr<TSQLBase>, QString>> cases;
    cases.emplace_back(std::make_unique<TSelectStmt>(), QString());
    cases.emplace_back(std::make_unique<TWithStmt>(), u"WITH\r\n\r\n"_s);
    cases.emplace_back(std::make_unique<TCte>(), u" AS(\r\n\r\n)"_s);
    cases.emplace_back(std::make_unique<TCompoundSelectCore>(), u"\r\n"_s);
    cases.emplace_back(std::make_unique<TJoinItem>(), u"\r\n "_s);
    cases.emplace_back(std::make_unique<TJoinSource>(), QString());
    cases.emplace_back(std::make_unique<TSingleSourceJoin>(), u"()"_s);
    cases.emplace_back(std::make_unique<TSingleSourceSelect>(), u"()"_s);
    cases.emplace_back(std::make_unique<TOrderingTerm>(), QString());
    cases.emplace_back(std::make_unique<TUpsertClause>(), u"ON CONFLICT\r\nDO\r\nUPDATE SET"_s);
    cases.emplace_back(std::make_unique<TUpdateStmt>(), u"UPDATE\r\n  \r\nSET"_s);
    cases.emplace_back(std::make_unique<TDeleteStmt>(), u"DELETE FROM\r\n  "_s);
    cases.emplace_back(std::make_unique<TForeignKeyColumnConstraint>(), QString());
    cases.emplace_back(std::make_unique<TCheckConstraint>(), u"CHECK()"_s);
    cases.emplace_back(std::make_unique<TExplainStmt>(), u"EXPLAIN "_s);
    // The words are set but their values are missing, so each word is written with the blank that
    // would separate it from its value.
    auto limitWithoutValue = std::make_unique<TSelectStmt>();
    limitWithoutValue->SetLimit(u"LIMIT"_s);
    limitWithoutValue->SetOffset(u"OFFSET"_s);
    cases.emplace_back(std::move(limitWithoutValue), u"\r\nLIMIT \r\nOFFSET "_s);
    auto addWithoutColumn = std::make_unique<TAlterTableStmt>();
    addWithoutColumn->SetTableName(u"t"_s);
    // The form is chosen but there is no column definition, so even the word ADD is left out and
    // just the head of the statement remains.
    addWithoutColumn->SetIsAddColumn(true);
    cases.emplace_back(std::move(addWithoutColumn), u"ALTER TABLE [t]"_s);
    auto viewWithoutQuery = std::make_unique<TCreateViewStmt>();
    viewWithoutQuery->SetViewName(u"v"_s);
    cases.emplace_back(std::move(viewWithoutQuery), u"CREATE VIEW [v]\r\nAS\r\n"_s);
    for (const auto& [node, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(node->Text(), text);
    }
}

TEST_F(SQLClassesTest, StatementsCarryTheirCommand)
{
    // The list is built in a lambda that is called at once: unique_ptr entries can be moved but
    // not copied, and this way the finished list can still be const.
    const std::vector<std::pair<std::unique_ptr<TSQLStmt>, TSQLCommand>> cases = [] {
        std::vector<std::pair<std::unique_ptr<TSQLStmt>, TSQLCommand>> v;
        v.emplace_back(std::make_unique<TAlterTableStmt>(), scAlterTable);
        v.emplace_back(std::make_unique<TAnalyzeStmt>(), scAnalyze);
        v.emplace_back(std::make_unique<TAttachStmt>(), scAttach);
        v.emplace_back(std::make_unique<TBeginStmt>(), scBegin);
        v.emplace_back(std::make_unique<TCommitStmt>(), scCommit);
        v.emplace_back(std::make_unique<TCreateIndexStmt>(), scCreateIndex);
        v.emplace_back(std::make_unique<TCreateTableStmt>(), scCreateTable);
        v.emplace_back(std::make_unique<TCreateTriggerStmt>(), scCreateTrigger);
        v.emplace_back(std::make_unique<TCreateViewStmt>(), scCreateView);
        v.emplace_back(std::make_unique<TCreateVirtualTableStmt>(), scCreateVirtualTable);
        v.emplace_back(std::make_unique<TDeleteStmt>(), scDelete);
        v.emplace_back(std::make_unique<TDetachStmt>(), scDetach);
        v.emplace_back(std::make_unique<TDropIndexStmt>(), scDropIndex);
        v.emplace_back(std::make_unique<TDropTableStmt>(), scDropTable);
        v.emplace_back(std::make_unique<TDropTriggerStmt>(), scDropTrigger);
        v.emplace_back(std::make_unique<TDropViewStmt>(), scDropView);
        v.emplace_back(std::make_unique<TExplainStmt>(), scExplain);
        v.emplace_back(std::make_unique<TInsertStmt>(), scInsert);
        v.emplace_back(std::make_unique<TPragmaStmt>(), scPragma);
        v.emplace_back(std::make_unique<TReindexStmt>(), scReindex);
        v.emplace_back(std::make_unique<TReleaseStmt>(), scRelease);
        v.emplace_back(std::make_unique<TRollbackStmt>(), scRollback);
        v.emplace_back(std::make_unique<TSavepointStmt>(), scSavepoint);
        v.emplace_back(std::make_unique<TSelectStmt>(), scSelect);
        v.emplace_back(std::make_unique<TUpdateStmt>(), scUpdate);
        v.emplace_back(std::make_unique<TVacuumStmt>(), scVacuum);
        v.emplace_back(std::make_unique<TWithStmt>(), scWith);
        return v;
    }();
    // A new node must carry its command from construction, without a setter call, because code
    // that has just the base class tells the statements apart by it.
    for (const auto& [stmt, command] : cases) {
        SCOPED_TRACE(int(command));
        EXPECT_EQ(stmt->SQLCommand(), command);
    }
    // The kinds start with their plain words, so a statement on which no kind was set still begins
    // correctly.
    EXPECT_EQ(TInsertStmt().InsertKind(), u"INSERT"_s);
    EXPECT_EQ(TUpdateStmt().UpdateKind(), u"UPDATE"_s);
}

TEST_F(SQLClassesTest, StatementsFollowTheQuotingOption)
{
    TCreateTableStmt table;
    table.SetDatabaseName(u"main"_s);
    table.SetTableName(u"t"_s);
    table.ColumnDefs().Add(ColumnDef(u"id"_s, u"INTEGER"_s));
    table.ColumnDefs().Add(ColumnDef(u"order"_s, u"TEXT"_s));
    table.ColumnDefs().Add(ColumnDef(u"[my col]"_s));
    // Both trees are built once and written under each option in turn, so nothing of an earlier
    // quoting may be kept in the nodes.
    auto select = Select(Core({u"id"_s, u"order"_s}, u"t"_s));
    const struct
    {
        TIdentifierQuoting quoting;
        QString table, select;
    } cases[] = {
        {iqAlways, u"CREATE TABLE [main].[t](\r\n  [id] INTEGER, \r\n  [order] TEXT, \r\n  [my col])"_s,
         u"SELECT \r\n       [id], \r\n       [order]\r\nFROM   [t]"_s},
        {iqNever, u"CREATE TABLE main.t(\r\n  id INTEGER, \r\n  order TEXT, \r\n  [my col])"_s,
         u"SELECT \r\n       id, \r\n       order\r\nFROM   t"_s},
        {iqWhenNeeded, u"CREATE TABLE main.t(\r\n  id INTEGER, \r\n  [order] TEXT, \r\n  [my col])"_s,
         u"SELECT \r\n       id, \r\n       [order]\r\nFROM   t"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.quoting));
        // With iqNever the name "order" is written bare, yet "[my col]" keeps the brackets it was
        // given. With iqWhenNeeded "order" gets brackets as a keyword and "id" does not.
        SQLFormatOptions.IdentifierQuoting = c.quoting;
        EXPECT_EQ(table.Text(), c.table);
        EXPECT_EQ(select->Text(), c.select);
    }
    SQLFormatOptions.IdentifierQuoting = iqAlways;
    // The pair applies to names that the writer quotes itself. It is process-wide like the
    // options, and TearDown puts the brackets back.
    SetIdentifierQuotePair(u"\"\""_s);
    EXPECT_EQ(select->Text(), u"SELECT \r\n       \"id\", \r\n       \"order\"\r\nFROM   \"t\""_s);
}
