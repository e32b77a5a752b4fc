/*
 * Checks how SQL text becomes parsed objects and what comes back when it does not parse.
 * Expressions and trigger bodies keep unparsable text beside an empty item list, the
 * single-statement call answers with a pointer plus an error string, and the listing helper cuts a
 * long error listing down. The fixture switches identifier quoting in the shared format options,
 * because the expected strings hold bare names.
 */
#include "Zel.SQLite3.HelperParser.h"

#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

class HelperParserTest : public ::testing::Test
{
protected:
    void SetUp() override { SQLFormatOptions.IdentifierQuoting = iqNever; }
    // Sets a fixed value, not one saved by SetUp, so whatever runs next starts from iqAlways.
    void TearDown() override { SQLFormatOptions.IdentifierQuoting = iqAlways; }
};

TEST_F(HelperParserTest, ExpressionTextParsesIntoItems)
{
    ASSERT_NE(SQLTextParser(), nullptr);   // installed at unit start
    TExpr expr;
    expr.SetText(u"a + 1"_s);
    EXPECT_EQ(expr.RawText(), QString());
    ASSERT_EQ(expr.Items().Count(), 3);
    EXPECT_EQ(expr.Text(), u"a + 1"_s);

    // None of these is exactly one complete expression. The blanks around "x =" must survive as
    // well, so the text is kept untrimmed.
    const QString kept[] = {u"a, b"_s, u"*"_s, u"a +"_s, u" x = "_s, u"1; 2"_s};
    for (const QString& text : kept) {
        SCOPED_TRACE(text.toStdString());
        expr.SetText(text);
        EXPECT_EQ(expr.RawText(), text);
        EXPECT_EQ(expr.Items().Count(), 0);
        EXPECT_EQ(expr.Text(), text);
    }
    // Blank text is not kept as raw text: it leaves the expression empty.
    expr.SetText(u"   "_s);
    EXPECT_EQ(expr.RawText(), QString());
    EXPECT_EQ(expr.Items().Count(), 0);
}

TEST_F(HelperParserTest, TriggerBodyParsesIntoStatements)
{
    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody(u"UPDATE t SET a = 1; delete from u;"_s);
    ASSERT_EQ(trigger.Statements().Count(), 2);
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.TriggerBody(), u"UPDATE\r\n  t\r\nSET\r\n  a = 1;\r\nDELETE FROM\r\n  u;\r\n"_s);

    // The failed parse also drops the two statements from before.
    trigger.SetTriggerBody(u"UPDATE t SET"_s);
    EXPECT_EQ(trigger.Statements().Count(), 0);
    EXPECT_EQ(trigger.TriggerBody(), u"UPDATE t SET\r\n"_s);
}

TEST_F(HelperParserTest, SingleStatement)
{
    QString error;
    std::unique_ptr<TSQLStmt> stmt = ParseSingleStatement(u"DROP TABLE t"_s, error);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(stmt->SQLCommand(), scDropTable);
    EXPECT_EQ(error, QString());

    // An empty error alone does not mean success; callers must test the pointer too.
    stmt = ParseSingleStatement(u"SELECT 1;\nSELECT 2"_s, error);
    EXPECT_EQ(stmt, nullptr);
    EXPECT_EQ(error, QString());   // no error, but not one statement

    stmt = ParseSingleStatement(u"SELECT a\nFROM"_s, error);
    EXPECT_EQ(stmt, nullptr);
    EXPECT_EQ(error, u"    1  SELECT a\r\n    2  FROM\r\n*****      ^ ident expected\r\n"_s);
}

TEST_F(HelperParserTest, FriendlyErrorMessageKeepsTheLastLinesUpToTheMarker)
{
    QStringList lines;
    for (int i = 1; i <= 40; ++i)
        lines << (i == 30 || i == 33 ? u"*****  ^ x"_s : u"line "_s + QString::number(i));
    QString expected;
    for (int i = 16; i <= 30; ++i)
        expected += lines[i - 1] + u"\r\n"_s;
    EXPECT_EQ(FriendlyListingText(lines.join(u"\r\n"_s)), expected);
    EXPECT_EQ(FriendlyListingText(u"    1  SELECT 1\r\n\r\n    0 errors\r\n"_s), QString());
    // Four asterisks already count as a marker, and bare line feeds come out as CR LF.
    EXPECT_EQ(FriendlyListingText(u"a\n**** b\nc"_s), u"a\r\n**** b\r\n"_s);
}

TEST_F(HelperParserTest, SameTextParsesOnce)
{
    TSQLiteHelperParser parser;
    int parses = 0;
    parser.BeforeParse = [&] { ++parses; };
    parser.SetSQL(QString());
    EXPECT_EQ(parses, 1);   // the first text always parses
    EXPECT_TRUE(parser.ErrorMessage().contains(u"invalid sql_stmt"_s));
    parser.SetSQL(u"SELECT 1"_s);
    parser.SetSQL(u"SELECT 1"_s);
    EXPECT_EQ(parses, 2);
    EXPECT_TRUE(parser.Successful());
    EXPECT_EQ(parser.ErrorMessage(), QString());
    parser.SetSQL(u"SELECT 2"_s);
    EXPECT_EQ(parses, 3);
    EXPECT_EQ(parser.SQL(), u"SELECT 2"_s);
}

} // namespace
