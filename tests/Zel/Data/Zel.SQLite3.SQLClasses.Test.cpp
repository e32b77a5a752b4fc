/*
 * Checks the exact text that the SQLite syntax tree writes, from single names and tokens up to
 * whole SELECT, INSERT, UPDATE and DELETE statements. Small builder functions make the nodes,
 * which are nested by moving unique_ptr ownership into their parents; a test then compares Text()
 * character by character, including blanks at line ends and CR LF breaks. Text() reads the format
 * options at the time of the call, so one tree can be written again in another style. The options
 * and the parser hook are global state: expectations assume the initial values unless a test sets
 * others, and the fixture restores them afterwards.
 */
#include "Zel.SQLite3.SQLClasses.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace {

// The options are process-wide: every test leaves the initial values behind.
class SQLClassesTest : public ::testing::Test
{
protected:
    // GoogleTest calls this even after a failed ASSERT, so one failing test does not change the
    // layout that the next one expects. An option or hook that a new test changes has to be reset
    // here as well.
    void TearDown() override
    {
        // For both case options the tests expect 0 to write upper case and 1 to write lower case.
        SQLFormatOptions.KeywordCase = 0;
        SQLFormatOptions.FunctionCase = 0;
        SQLFormatOptions.IndentSize = 2;
        SQLFormatOptions.LineWidth = 80;
        SQLFormatOptions.IdentifierQuoting = iqAlways;
        // Removes the stub parser that the text setter test installs; otherwise later tests would
        // parse through it.
        SetSQLTextParser(nullptr);
    }
};

// An expression from blank-separated tokens: numbers and quoted texts are
// literals, a few words are keywords, a word followed by "(" a function,
// punctuation gets its own kind, any other word is an identifier.
std::unique_ptr<TExpr> Ex(const QString& text)
{
    // Looked up in upper case, so "and" is a keyword too, while the item keeps the spelling it was
    // given. A word that is not listed here, such as COLLATE, becomes an identifier and would be
    // quoted; add such tokens by hand with Add().
    static const QSet<QString> keywords = {u"AND"_s, u"OR"_s, u"BETWEEN"_s, u"NOT"_s, u"NULL"_s,
                                           u"IS"_s, u"ORDER"_s, u"BY"_s, u"PARTITION"_s, u"IN"_s};
    auto expr = std::make_unique<TExpr>();
    // Skipping empty parts guarantees that w[0] exists below, and an empty text gives an
    // expression without items. A literal cannot contain a blank here: 'x y' would fall apart into
    // a string literal and an identifier.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& w = words[i];
        // The first match wins, so the order matters: punctuation is tested before the general
        // operator rule, and keywords before functions, which keeps IN followed by "(" a keyword.
        // A function name needs a blank before its parenthesis. For example "t . a IN ( 1 , 2 )"
        // gives identifier, dot, identifier, keyword, open parenthesis, integer, comma, integer,
        // close parenthesis.
        TSQLToken kind = stIdentifier;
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

// An empty alias means no alias. With an alias, useAs decides whether AS stands before it or just
// a blank.
std::unique_ptr<TResultColumn> Col(const QString& name, const QString& alias = QString(), bool useAs = false)
{
    auto c = std::make_unique<TResultColumn>();
    c->SetColumnName(name);
    c->SetColumnAlias(alias);
    c->SetUseAs(useAs);
    return c;
}

// The column holds an expression instead of a name, so its text goes through the token rules and a
// number is written as a literal, not as a quoted name.
std::unique_ptr<TResultColumn> ExprCol(const QString& expr)
{
    auto c = std::make_unique<TResultColumn>();
    c->SetExpr(Ex(expr));
    return c;
}

// The star is a flag on the column, not a column named "*".
std::unique_ptr<TResultColumn> StarCol()
{
    auto c = std::make_unique<TResultColumn>();
    c->SetAll(true);
    return c;
}

std::unique_ptr<TSingleSourceTable> Table(const QString& name, const QString& alias = QString(),
                                          bool useAs = false)
{
    auto t = std::make_unique<TSingleSourceTable>();
    t->SetTableName(name);
    t->SetTableAlias(alias);
    t->SetUseAs(useAs);
    return t;
}

// Takes over the first source of a FROM clause, which may be a table or a sub-query. Further
// sources are appended to Joins() by the caller.
std::unique_ptr<TJoinSource> From(std::unique_ptr<TSingleSource> source)
{
    auto j = std::make_unique<TJoinSource>();
    j->SetSingleSource(std::move(source));
    return j;
}

// SELECT of plain columns from one table ("*" for all columns).
std::unique_ptr<TSelectCore> Core(const QStringList& columns, const QString& table = QString())
{
    auto core = std::make_unique<TSelectCore>();
    // A digit at the start selects an expression column, so Core({"1"}) writes SELECT 1. Entries
    // must not be empty because their first character is read. An empty list is fine and leaves
    // the columns to the caller.
    for (const QString& c : columns)
        core->Columns().Add(c == u"*" ? StarCol() : c[0].isDigit() ? ExprCol(c) : Col(c));
    // Without a table no join source is set, and the text then has no FROM line.
    if (!table.isEmpty())
        core->SetJoinSource(From(Table(table)));
    return core;
}

std::unique_ptr<TSelectStmt> Select(std::unique_ptr<TSelectCore> core)
{
    auto s = std::make_unique<TSelectStmt>();
    s->SetSelectCore(std::move(core));
    return s;
}

// The direction is written as given: "desc" stays in lower case here, whereas an indexed column
// writes the same word as DESC.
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

// One column and one value, the form that needs no column list in parentheses.
std::unique_ptr<TUpdateItem> Set(const QString& column, const QString& value)
{
    auto u = std::make_unique<TUpdateItem>();
    u->Columns().append(column);
    u->Values().Add(Ex(value));
    return u;
}

std::unique_ptr<TColumnDef> ColumnDef(const QString& name, const QString& type = QString())
{
    // The type is a list of words because an SQLite type name may consist of several; an empty
    // type adds none.
    auto c = std::make_unique<TColumnDef>();
    c->SetColumnName(name);
    if (!type.isEmpty())
        c->TypeName().Names().append(type);
    return c;
}

std::unique_ptr<TIndexColumn> IndexCol(const QString& name, const QString& order = QString(),
                                       const QString& collation = QString())
{
    // The constructor takes the collation before the order, the reverse of this function's
    // parameters. Both are strings, so a mix-up would still compile. The null first argument is
    // the expression, which is absent because the column is given by name.
    return std::make_unique<TIndexColumn>(nullptr, name, collation, order);
}

} // namespace

// ---------------------------------------------------------------------------
// Text builder and options

TEST_F(SQLClassesTest, BuilderCountsColumnsSinceTheLastLineBreak)
{
    TSQLBuilder b;
    EXPECT_EQ(b.CurrentCol(), 0);
    // Two characters follow the line feed, so the column is 2. The next text carries on from there
    // until its own line feed sets it back to 0, and after that a lone CR counts as a break too,
    // leaving just the "q".
    b.Append(u"a\r\nbc");
    EXPECT_EQ(b.CurrentCol(), 2);
    b.Append(u"de\n");
    EXPECT_EQ(b.CurrentCol(), 0);
    b.Append(u"xyz\rq");
    EXPECT_EQ(b.CurrentCol(), 1);
    // Only the counting treats the three kinds of break alike; the text keeps them as they were
    // appended.
    EXPECT_EQ(b.ToString(), u"a\r\nbcde\nxyz\rq"_s);
}

TEST_F(SQLClassesTest, KeywordAndFunctionCaseChangeOnlyAsciiLetters)
{
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(u"order  by"), u"ORDER  BY"_s);
    SQLFormatOptions.KeywordCase = 1;
    // É stays as it is although it has a lower-case form, and the double blank and the line break
    // pass through unchanged.
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(u"ORDER  BY\r\n(É)"), u"order  by\r\n(É)"_s);
    EXPECT_EQ(TSQLBuilder::GetAsFunction(u"Count"), u"COUNT"_s);   // its own option
    SQLFormatOptions.FunctionCase = 1;
    EXPECT_EQ(TSQLBuilder::GetAsFunction(u"COUNT"), u"count"_s);

    TSQLBuilder b;
    b.AppendKeyword(u"IF NOT EXISTS ");
    EXPECT_EQ(b.ToString(), u"if not exists "_s);
    // The trailing blank counts as well: 2 + 1 + 3 + 1 + 6 + 1 = 14.
    EXPECT_EQ(b.CurrentCol(), 14);
}

TEST_F(SQLClassesTest, IdentifiersFollowTheQuotingOption)
{
    // With iqAlways, names that already carry quotes and the star are left alone, so nothing is
    // quoted twice. iqNever writes the name as given, even with a blank inside. iqWhenNeeded works
    // in both directions: it adds brackets to "order" and "a b", and takes needless ones off
    // "[b]".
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
        // The cases share one EXPECT line, so the trace puts the name of the failing case into the
        // message.
        SCOPED_TRACE(c.name.toStdString());
        SQLFormatOptions.IdentifierQuoting = c.quoting;
        EXPECT_EQ(TSQLBuilder::GetAsIdentifier(c.name), c.identifier);
    }
}

TEST_F(SQLClassesTest, ObjectNamesQuoteEachPart)
{
    // The name is split at the dot and the quoting rule is applied to each part by itself, so one
    // part can be quoted while the other stays bare. "temp" gets brackets with iqWhenNeeded
    // although IsReservedWord returns false for it.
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
        // The static function and the appending method have to give the same text.
        TSQLBuilder b;
        b.AppendObject(c.name);
        EXPECT_EQ(b.ToString(), c.object);
    }
}

TEST_F(SQLClassesTest, KeywordAndReservedWordTests)
{
    // Both tests work on names without regard to the tables of a database, and IsKeyword ignores
    // case. The reserved words are the narrower set: "temp" is a keyword but not reserved, and
    // "rowid" is neither.
    EXPECT_TRUE(IsKeyword(u"select"));
    EXPECT_TRUE(IsKeyword(u"SeLeCt"));
    EXPECT_FALSE(IsKeyword(u"rowid"));
    EXPECT_TRUE(IsKeyword(u"TEMP"));
    EXPECT_FALSE(IsReservedWord(u"temp"));
    EXPECT_TRUE(IsReservedWord(u"returning"));
    EXPECT_FALSE(IsReservedWord(u"rowid"));
}

TEST_F(SQLClassesTest, ValidNames)
{
    // A name is valid as one bare word or as one complete quoted form. A bare word may contain $
    // and # but not start with $ or a digit, and letters beyond ASCII are accepted. Inside quotes
    // blanks are allowed, but a line break is not, nor a single closing quote before the end.
    // "a.b" fails because it is two names.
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
    EXPECT_EQ(Blanks(3), u"   "_s);
    EXPECT_EQ(Blanks(0), QString());
    // A negative count gives an empty text, so a caller may pass a computed width that falls below
    // zero.
    EXPECT_EQ(Blanks(-2), QString());

    // CR LF, LF and CR are all read as breaks and written as CR LF. A break at the very end is
    // dropped, an empty line in the middle still gets its blanks, and an empty text stays empty
    // even with indentFirst. Without indentFirst the first line is left alone, which suits text
    // that continues a line already begun.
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IndentLines(c.text, c.count, c.indentFirst), c.result);
    }
}

// ---------------------------------------------------------------------------
// Expressions

TEST_F(SQLClassesTest, TokenItemsWriteByTheirKind)
{
    SQLFormatOptions.IdentifierQuoting = iqNever;
    EXPECT_EQ(Ex(u"a = 1"_s)->Text(), u"a = 1"_s);
    SQLFormatOptions.IdentifierQuoting = iqAlways;
    // The separators depend on the kinds of neighbouring tokens: a blank stands between a function
    // name and its parenthesis, but none inside the parentheses. In the next line the dot takes no
    // blanks and the comma takes one after it.
    EXPECT_EQ(Ex(u"count ( * )"_s)->Text(), u"COUNT (*)"_s);
    EXPECT_EQ(Ex(u"t . a IN ( 1 , 2 )"_s)->Text(), u"[t].[a] IN (1, 2)"_s);

    // Built by hand because Ex() has no rule for COLLATE, collation names or bind parameters and
    // would split a literal at its blank. The collation name is quoted like an identifier; the
    // parameter and the literals are written as they stand.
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
    SQLFormatOptions.KeywordCase = 1;
    SQLFormatOptions.FunctionCase = 1;
    EXPECT_EQ(Ex(u"MAX ( a ) AND b"_s)->Text(), u"max ([a]) and [b]"_s);
}

TEST_F(SQLClassesTest, LongConditionsBreakAtAndAndOrButNotInsideBetween)
{
    // "[a] = '" + k letters + "' AND [b] = 2" is 20 + k characters long.
    const auto condition = [](int k) { return Ex(u"a = '"_s + QString(k, u'x') + u"' AND b = 2"_s); };
    // With k = 39 the text has 59 characters and stays on one line; with k = 40 it has 60 and
    // breaks, well before the LineWidth of 80.
    EXPECT_EQ(condition(39)->Text(), u"[a] = '"_s + QString(39, u'x') + u"' AND [b] = 2"_s);
    EXPECT_EQ(condition(40)->Text(), u"[a] = '"_s + QString(40, u'x') + u"'\r\n  AND [b] = 2"_s);

    SQLFormatOptions.IndentSize = 8;   // the continuation step does not follow it
    // On one line this would take 69 characters. Once it breaks, each AND and OR starts a line,
    // except the AND that belongs to BETWEEN: it stays between 1 and 5, and the AND after the 5
    // breaks again.
    EXPECT_EQ(Ex(u"alpha = 1 AND beta = 2 OR gamma BETWEEN 1 AND 5 AND delta = 4"_s)->Text(),
              u"[alpha] = 1\r\n  AND [beta] = 2\r\n  OR [gamma] BETWEEN 1 AND 5\r\n  AND [delta] = 4"_s);
}

TEST_F(SQLClassesTest, RawTextWinsOverItems)
{
    auto expr = Ex(u"a = 1"_s);
    // The items are still there, but the raw text is written untouched, with its double blanks and
    // without quotes around b.
    expr->SetRawText(u"b  +  2"_s);
    EXPECT_EQ(expr->Text(), u"b  +  2"_s);
}

TEST_F(SQLClassesTest, NestedExpressionsAreFlattenedOnceWhenWritten)
{
    TExpr outer;
    outer.Add(stIdentifier, u"a"_s);
    outer.Add(stOperator, u"="_s);
    // The parenthesis is opened in one node and closed in another, so no node could choose its
    // blanks correctly by itself.
    auto inner = Ex(u"( b"_s);
    auto innermost = Ex(u"+ 1 )"_s);
    inner->Items().Add(std::move(innermost));
    outer.Items().Add(std::move(inner));
    outer.Add(stKeyword, u"AND"_s);
    outer.Add(stIdentifier, u"c"_s);
    // Before writing, the two nested levels count as one item: a, =, the inner expression, AND, c.
    ASSERT_EQ(outer.Items().Count(), 5);

    // the separators see the flat sequence: no blank after "(" of the inner list
    EXPECT_EQ(outer.Text(), u"[a] = ([b] + 1) AND [c]"_s);
    // Writing has changed the list itself: the inner expression was replaced by its five tokens (
    // b + 1 ), so 5 - 1 + 5 = 9. Code that walks Items() must therefore expect another count after
    // Text() than before it.
    ASSERT_EQ(outer.Items().Count(), 9);
    for (const auto& item : outer.Items())
        EXPECT_EQ(dynamic_cast<TExpr*>(item.get()), nullptr);
    EXPECT_EQ(outer.Text(), u"[a] = ([b] + 1) AND [c]"_s);
}

TEST_F(SQLClassesTest, SubQueryInsideAnExpression)
{
    TExpr expr;
    expr.Add(stIdentifier, u"a"_s);
    expr.Add(stKeyword, u"IN"_s);
    expr.Add(stOpenParen, u"("_s);
    // A whole statement can be an item between tokens. Its further lines are not indented here, so
    // FROM starts at the left margin.
    expr.Items().Add(Select(Core({u"b"_s}, u"t"_s)));
    expr.Add(stCloseParen, u")"_s);
    EXPECT_EQ(expr.Text(), u"[a] IN (SELECT [b]\r\nFROM   [t])"_s);
}

TEST_F(SQLClassesTest, RaiseAndStatementList)
{
    TRaise raise;
    raise.SetRaiseKind(u"abort"_s);
    raise.SetErrorMessage(u"'no way'"_s);
    EXPECT_EQ(raise.Text(), u"RAISE(ABORT, 'no way')"_s);
    // The message is still set but not written, since RAISE(IGNORE) takes none in SQLite.
    raise.SetRaiseKind(u"ignore"_s);
    EXPECT_EQ(raise.Text(), u"RAISE(IGNORE)"_s);

    TSQLStmtList list;
    list.Add(std::make_unique<TBeginStmt>());
    list.Add(std::make_unique<TCommitStmt>());
    // A semicolon and a line break follow each statement, the last one included.
    EXPECT_EQ(list.Text(), u"BEGIN;\r\nCOMMIT;\r\n"_s);
}

TEST_F(SQLClassesTest, TextSetterTakesTheItemsOfTheParsedExpression)
{
    // Stands in for the grammar parser: it knows one expression and one body.
    SetSQLTextParser([](const QString& sql, std::vector<std::unique_ptr<TSQLStmt>>& statements) {
        // An expression is parsed by putting "SELECT " before it and taking the only result
        // column, so "a + 1" arrives here as "SELECT a + 1".
        if (sql == u"SELECT a + 1") {
            statements.push_back(Select(Core({})));
            // The statement now belongs to the vector, so it is reached through the vector to get
            // its column. The cast holds because Select() has just made it.
            auto* select = static_cast<TSelectStmt*>(statements.back().get());
            select->SelectCore()->Columns().Add(ExprCol(u"a + 1"_s));
            return true;
        }
        // Both texts yield two columns, so neither is a single expression although the parser
        // reports success.
        if (sql == u"SELECT a, b" || sql == u"SELECT *") {
            statements.push_back(Select(Core({u"a"_s, u"b"_s})));
            return true;
        }
        // A trigger body arrives as it is, without a SELECT in front, and may give several
        // statements.
        if (sql == u"BODY") {
            statements.push_back(std::make_unique<TSavepointStmt>());
            statements.push_back(std::make_unique<TCommitStmt>());
            return true;
        }
        return false;
    });
    // Without quotes the written text equals the parsed one. The copied column at the end needs
    // this too: its text must come back as "SELECT a + 1", the form the stub knows, and not with
    // [a] in it.
    SQLFormatOptions.IdentifierQuoting = iqNever;
    TExpr expr;
    expr.SetText(u"a + 1"_s);
    EXPECT_EQ(expr.Items().Count(), 3);
    EXPECT_EQ(expr.RawText(), QString());
    EXPECT_EQ(expr.Text(), u"a + 1"_s);

    // Two columns, a star and a failed parse all end the same way: the items of the previous
    // expression are gone and the text is kept as raw text.
    for (const QString& text : {u"a, b"_s, u"*"_s, u"no parse"_s}) {
        SCOPED_TRACE(text.toStdString());
        expr.SetText(text);
        EXPECT_EQ(expr.Items().Count(), 0);
        EXPECT_EQ(expr.RawText(), text);
        EXPECT_EQ(expr.Text(), text);
    }
    // Blank text clears the expression altogether, including the raw text left by the loop above.
    expr.SetText(u"   "_s);
    EXPECT_EQ(expr.Items().Count(), 0);
    EXPECT_EQ(expr.Text(), QString());

    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody(u"BODY"_s);
    EXPECT_EQ(trigger.Statements().Count(), 2);
    EXPECT_TRUE(trigger.HasValidBody());
    // A parsed body is written from its statements and not from the text that was set. The blank
    // before the semicolon is the place of the savepoint name, which the stub leaves empty.
    EXPECT_EQ(trigger.TriggerBody(), u"SAVEPOINT ;\r\nCOMMIT;\r\n"_s);
    trigger.SetTriggerBody(u"not a body"_s);
    EXPECT_FALSE(trigger.HasValidBody());
    // A body that does not parse is kept as text and gets a line break at its end.
    EXPECT_EQ(trigger.TriggerBody(), u"not a body\r\n"_s);

    // a copied indexed column gets its expression parsed again from the text
    TIndexColumn source(Ex(u"a + 1"_s), QString(), u"nocase"_s, u"desc"_s);
    TIndexColumn copy(source);
    ASSERT_NE(copy.Expr(), nullptr);
    EXPECT_EQ(copy.Expr()->Items().Count(), 3);
    EXPECT_EQ(copy.Text(), u"a + 1 COLLATE nocase DESC"_s);
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(SQLClassesTest, SelectColumnsOnePerLineUnderTheHead)
{
    // From two columns on, each gets its own line, indented by the length of the head: 7 for
    // "SELECT ", 16 for "SELECT DISTINCT " and 20 with ALL as well. The blanks after the head and
    // after the commas stay at the line ends, so the expected texts must keep them.
    EXPECT_EQ(Select(Core({u"a"_s, u"b"_s}, u"t"_s))->Text(),
              u"SELECT \r\n       [a], \r\n       [b]\r\nFROM   [t]"_s);
    EXPECT_EQ(Select(Core({u"a"_s}, u"t"_s))->Text(), u"SELECT [a]\r\nFROM   [t]"_s);

    auto core = Core({u"a"_s, u"b"_s});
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
    // With the star flag off, the column name is written in its place. The alias has no AS because
    // UseAs was not set.
    qualified->SetAll(false);
    qualified->SetColumnName(u"c"_s);
    qualified->SetColumnAlias(u"x"_s);
    EXPECT_EQ(qualified->Text(), u"[main].[t].[c] [x]"_s);

    // a multi-line column expression continues under its first character
    auto core = Core({u"a"_s});
    // The column starts after 7 blanks and the condition adds its own step of 2, so the AND and OR
    // lines begin with 9.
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
    on->SetKind(u"on"_s);
    on->SetExpr(Ex(u"t1 . id = t2 . id"_s));
    // The join operator and the constraint kind are given as text and written in the keyword case.
    // An ON constraint carries an expression, a USING constraint a list of columns.
    from->Joins().Add(std::make_unique<TJoinItem>(u"left join"_s, Table(u"t2"_s), std::move(on)));
    auto usingC = std::make_unique<TJoinConstraint>();
    usingC->SetKind(u"USING"_s);
    usingC->Columns() = QStringList{u"a"_s, u"b"_s};
    from->Joins().Add(std::make_unique<TJoinItem>(u"JOIN"_s, Table(u"t3"_s, u"x"_s, true), std::move(usingC)));
    // A comma is a join without a constraint. It closes the line of the previous source, and the
    // next source starts a new line without an operator.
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
    core->SetHaving(Ex(u"count ( * ) > 1"_s));
    EXPECT_EQ(core->Text(),
              u"SELECT [a]\r\nFROM   [t]\r\nWHERE  [alpha] = 1\r\n         AND [beta] = 2\r\n"
              u"         OR [gamma] BETWEEN 1 AND 5\r\n         AND [delta] = 4"_s);   // no HAVING without GROUP BY

    core->SetWhere(Ex(u"a = 1 AND b = 2"_s));
    // The HAVING expression set above was kept all along and appears as soon as there is a term to
    // group by.
    core->GroupByTerms().Add(Ex(u"a"_s));
    EXPECT_EQ(core->Text(), u"SELECT [a]\r\nFROM   [t]\r\nWHERE  [a] = 1 AND [b] = 2\r\nGROUP  BY [a]\r\n"
                            u"HAVING COUNT (*) > 1"_s);
    // A single term stays beside GROUP BY. Two or more go below it, indented by 10, the length of
    // "GROUP  BY ".
    core->GroupByTerms().Add(Ex(u"b"_s));
    core->SetHaving(nullptr);
    auto w1 = std::make_unique<TWindowDefn>();
    w1->SetName(u"w"_s);
    w1->Items().Add(Ex(u"( PARTITION BY x )"_s));
    auto w2 = std::make_unique<TWindowDefn>();
    // The name already has its brackets and is not quoted a second time, while the bare w above
    // gets them.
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

    // Several terms are laid out as in GROUP BY, but no blank follows the commas here. The
    // direction keeps its case, the collation is quoted, and the NULLS order is written in upper
    // case.
    select->OrderingTerms().Add(Term(u"b"_s, u"desc"_s));
    auto third = Term(u"c"_s);
    third->SetCollate(u"nocase"_s);
    third->SetNullsOrder(u"last"_s);
    select->OrderingTerms().Add(std::move(third));
    // The word itself is part of the tree, separate from its expression, because the offset may be
    // introduced by either OFFSET or a comma.
    select->SetLimit(u"LIMIT"_s);
    select->SetLimitExpr(Ex(u"10"_s));
    EXPECT_EQ(select->Text(), u"SELECT *\r\nFROM   [t]\r\nORDER  BY\r\n          [a],\r\n"
                              u"          [b] desc,\r\n          [c] COLLATE [nocase] NULLS LAST\r\nLIMIT 10"_s);

    select->OrderingTerms().Clear();
    // In the comma form SQLite takes the first number as the offset and the second as the limit,
    // so "LIMIT 10 , 20" skips 10 rows. The two expressions must therefore keep their order.
    select->SetOffset(u","_s);
    select->SetOffsetExpr(Ex(u"20"_s));
    EXPECT_EQ(select->Text(), u"SELECT *\r\nFROM   [t]\r\nLIMIT 10\r\n, 20"_s);
}

TEST_F(SQLClassesTest, ValuesRowsAndCompoundCores)
{
    auto core = std::make_unique<TSelectCore>();
    // Each row is an expression list of its own. Rows in a core replace the SELECT head by VALUES,
    // and the later rows align under the first one after 7 blanks.
    for (const QString& row : {u"1 2"_s, u"3 4"_s, u"5 6"_s}) {
        auto values = std::make_unique<TExprList>();
        for (const QString& v : row.split(u' '))
            values->Add(Ex(v));
        core->Values().Add(std::move(values));
    }
    EXPECT_EQ(core->Text(), u"VALUES (1, 2), \r\n       (3, 4), \r\n       (5, 6)"_s);

    auto select = Select(Core({u"a"_s}, u"t"_s));
    // The operator stands on its own line, and the second core starts at the left margin like the
    // first.
    select->CompoundSelectCores().Add(
        std::make_unique<TCompoundSelectCore>(u"union all"_s, Core({u"a"_s}, u"u"_s)));
    EXPECT_EQ(select->Text(), u"SELECT [a]\r\nFROM   [t]\r\nUNION ALL\r\nSELECT [a]\r\nFROM   [u]"_s);
}

TEST_F(SQLClassesTest, SubQueryInFromIsIndentedOneBlankDeeper)
{
    auto sub = std::make_unique<TSingleSourceSelect>();
    // The further lines of the sub-query move by 8: 7 for "FROM   " and 1 for the parenthesis. Its
    // columns then stand at 8 + 7 = 15.
    sub->SetSelectStmt(Select(Core({u"a"_s, u"b"_s}, u"t"_s)));
    sub->SetSelectAlias(u"s"_s);
    sub->SetUseAs(true);
    auto core = Core({u"*"_s});
    core->SetJoinSource(From(std::move(sub)));
    EXPECT_EQ(core->Text(), u"SELECT *\r\nFROM   (SELECT \r\n               [a], \r\n               [b]\r\n"
                            u"        FROM   [t]) AS [s]"_s);

    auto nested = std::make_unique<TSingleSourceJoin>();
    auto inner = From(Table(u"a"_s));
    inner->Joins().Add(std::make_unique<TJoinItem>(u"CROSS JOIN"_s, Table(u"b"_s), nullptr));
    nested->SetJoinSource(std::move(inner));
    // Written by itself, a nested join has no FROM before it, so its second source gets no indent.
    EXPECT_EQ(nested->Text(), u"([a]\r\nCROSS JOIN [b])"_s);

    auto function = std::make_unique<TSingleSourceFunction>();
    function->SetDatabaseName(u"main"_s);
    // The name and the arguments form one expression, so the function case applies to the name;
    // the database name is quoted and put in front.
    function->SetExpr(Ex(u"json_each ( '[1]' )"_s));
    function->SetFunctionAlias(u"j"_s);
    EXPECT_EQ(function->Text(), u"[main].JSON_EACH ('[1]') [j]"_s);
}

TEST_F(SQLClassesTest, LowerCaseKeywordsLeaveTheColumnAliasWordAlone)
{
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
    // The name node has to be set before CteTableName() is used to fill it.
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
    // Names and closing parentheses stand at 2, the bodies at 4, and the main statement at the
    // left margin. The second expression has no column list, so its parentheses are left out.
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
    // The text contains a parenthesis, a semicolon and a comment mark, but no closing bracket, so
    // within the brackets it remains a single name.
    table->SetIndexedBy(u"ix) ; DROP TABLE x --"_s);
    EXPECT_EQ(table->Text(), u"[t] INDEXED BY [ix) ; DROP TABLE x --]"_s);
    table->SetIndexedBy(u"\"ix\""_s);
    table->SetNotIndexed(true);
    EXPECT_EQ(table->Text(), u"[t] INDEXED BY \"ix\" NOT INDEXED "_s);

    auto sub = std::make_unique<TSingleSourceSelect>();
    sub->SetSelectStmt(Select(Core({u"1"_s})));
    sub->SetSelectAlias(u"s"_s);
    EXPECT_EQ(sub->Text(), u"(SELECT 1) [s]"_s);

    auto column = ColumnDef(u"c"_s);
    column->SetCollateValue(u"nocase"_s);
    EXPECT_EQ(column->Text(), u"[c] COLLATE [nocase]"_s);
    // Back ticks count as quotes too and are not put inside brackets.
    column->SetCollateValue(u"`nocase`"_s);
    EXPECT_EQ(column->Text(), u"[c] COLLATE `nocase`"_s);

    TAlterTableStmt drop;
    drop.SetTableName(u"t"_s);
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
    insert.Columns() = QStringList{u"a"_s, u"b"_s};
    auto values = std::make_unique<TSelectCore>();
    auto row = std::make_unique<TExprList>();
    row->Add(Ex(u"1"_s));
    row->Add(Ex(u"2"_s));
    values->Values().Add(std::move(row));
    insert.SetSelectStmt(Select(std::move(values)));
    // The default kind is INSERT. With two columns the list opens on its own line and each column
    // follows on another; with one, as below, the parentheses close around it on the same line.
    EXPECT_EQ(insert.Text(), u"INSERT INTO [t]\r\n  (\r\n  [a], \r\n  [b])\r\n  VALUES (1, 2)"_s);

    // The kind holds all the words before INTO and is written in the keyword case.
    insert.SetInsertKind(u"insert or replace"_s);
    insert.SetDatabaseName(u"main"_s);
    insert.SetAlias(u"n"_s);
    insert.Columns() = QStringList{u"a"_s};
    insert.SetSelectStmt(Select(Core({u"a"_s, u"b"_s}, u"u"_s)));
    // the source's further lines are not re-indented
    EXPECT_EQ(insert.Text(), u"INSERT OR REPLACE INTO [main].[t] AS [n]\r\n  ([a])\r\n"
                             u"  SELECT \r\n       [a], \r\n       [b]\r\nFROM   [u]"_s);

    // DEFAULT VALUES takes precedence: the column and the SELECT from above are still set but no
    // longer written.
    insert.SetDefaultValues(true);
    EXPECT_EQ(insert.Text(), u"INSERT OR REPLACE INTO [main].[t] AS [n]\r\n  DEFAULT VALUES"_s);
}

TEST_F(SQLClassesTest, UpsertClausesAndReturning)
{
    TInsertStmt insert;
    insert.SetTableName(u"t"_s);
    insert.SetDefaultValues(true);
    auto nothing = std::make_unique<TUpsertClause>();
    nothing->SetNothing(true);
    insert.UpsertClauses().Add(std::move(nothing));
    EXPECT_EQ(insert.Text(), u"INSERT INTO [t]\r\n  DEFAULT VALUES\r\nON CONFLICT\r\nDO NOTHING"_s);

    auto upsert = std::make_unique<TUpsertClause>();
    // The conflict target is optional and held by pointer; without it, as in the clause above, ON
    // CONFLICT stands alone.
    auto target = std::make_unique<TIndexColumnList>();
    target->Add(IndexCol(u"a"_s, u"desc"_s));
    target->Add(IndexCol(u"b"_s, QString(), u"nocase"_s));
    upsert->SetIndexedColumns(std::move(target));
    upsert->SetConflictWhereExpr(Ex(u"a > 0"_s));
    auto items = std::make_unique<TUpdateItemList>();
    items->Add(Set(u"c"_s, u"1"_s));
    auto pair = std::make_unique<TUpdateItem>();
    // Sets several columns from one row value. The flag puts the columns in parentheses; those
    // around the values come from the expression's own tokens.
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
    // The first term follows the word directly, and the others start at the left margin.
    EXPECT_EQ(returning->Text(), u"RETURNING [a], \r\n[b] + 1 AS [c], \r\n*"_s);
}

TEST_F(SQLClassesTest, UpdateItemWithoutColumnListNeedsOneColumn)
{
    TUpdateItem item;
    item.Values().Add(Ex(u"1"_s));
    // Without the list flag exactly one column is required: none fails here, and two fail below.
    // With the flag set, the number of values is not compared with the number of columns, so the
    // last case writes one value for two.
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
    update.SetWhereExpression(Ex(u"t . id = u . id"_s));
    update.OrderingTerms().Add(Term(u"a"_s));
    update.SetLimit(u"LIMIT"_s);
    update.SetLimitExpr(Ex(u"5"_s));
    update.SetOffset(u"OFFSET"_s);
    update.SetOffsetExpr(Ex(u"2"_s));
    // The clauses put their contents on an indented line below the keyword. ORDER BY has a single
    // blank here, unlike the aligned "ORDER  BY" of a SELECT, and LIMIT and OFFSET take a line
    // each.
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
    del.SetReturningClause(std::move(returning));
    del.OrderingTerms().Add(Term(u"a"_s));
    del.OrderingTerms().Add(Term(u"b"_s));
    del.SetLimit(u"LIMIT"_s);
    del.SetLimitExpr(Ex(u"5"_s));
    del.SetOffset(u"OFFSET"_s);
    del.SetOffsetExpr(Ex(u"2"_s));
    // RETURNING comes before ORDER BY, and in contrast to UPDATE the offset stays on the line of
    // the limit.
    EXPECT_EQ(del.Text(), u"DELETE FROM\r\n  [main].[t] AS [x]\r\nWHERE\r\n  [id] = 3\r\nRETURNING *\r\n"
                          u"ORDER BY\r\n  [a], \r\n  [b]\r\nLIMIT 5 OFFSET 2"_s);
    SQLFormatOptions.KeywordCase = 1;
    SQLFormatOptions.IndentSize = 4;
    // A null pointer removes the clause. The rest of the tree is written again with the new
    // options: the indent grows to 4 and the keywords turn to lower case, but LIMIT and OFFSET
    // keep the spelling they were set with.
    del.SetReturningClause(nullptr);
    del.OrderingTerms().Clear();
    EXPECT_EQ(del.Text(), u"delete from\r\n    [main].[t] as [x]\r\nwhere\r\n    [id] = 3\r\nLIMIT 5 OFFSET 2"_s);
}
