/*
 * Checks the helpers built on the SQL parser: parsing text that must hold exactly one statement,
 * formatting a script, ending a text with a semicolon and turning a dataset filter into an SQL
 * condition. The tests share one global, the identifier quoting of SQLFormatOptions, which the
 * fixture switches off so that expected texts carry bare names. Failures are compared by message,
 * through a helper that turns a raised exception into a string. One test runs the same texts
 * through a full parser object and through the one-statement routine and demands equal results.
 */
#include "Zel.SQLite3.ParserTools.h"

#include "Zel.SQLite3.Parser.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.Support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

using namespace Qt::StringLiterals;

namespace {

// SQLFormatOptions outlives each test, so TearDown has to put quoting back; it sets iqAlways
// outright rather than a saved earlier value.
class ParserToolsTest : public ::testing::Test
{
protected:
    void SetUp() override { SQLFormatOptions.IdentifierQuoting = iqNever; }
    void TearDown() override { SQLFormatOptions.IdentifierQuoting = iqAlways; }
};

// Only Exception is caught; another type would escape and fail the test. The parsed or formatted
// result is dropped, since callers look at the message alone.
QString RaisedMessage(const QString& sql, bool format)
{
    try {
        if (format)
            FormatSQLScript(sql);
        else
            ParseStatement(sql);
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"<nothing raised>"_s;
}

TEST_F(ParserToolsTest, ParseRoutinesHandOutExactlyOneStatement)
{
    std::unique_ptr<TSQLStmt> stmt = ParseStatement(u"  select a from t  "_s);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(stmt->SQLCommand(), scSelect);
    // Each clause starts a line, and FROM is padded to the width of "SELECT ", seven characters,
    // so that the operands line up.
    EXPECT_EQ(stmt->Text(), u"SELECT a\r\nFROM   t"_s);

    // Both statements are valid, so there is no error text to append and the message stops after
    // its prefix.
    EXPECT_EQ(RaisedMessage(u"SELECT 1; SELECT 2"_s, false), u"Parsing unsuccessful: "_s);
    const QString bad = RaisedMessage(u"SELECT FROM WHERE"_s, false);
    EXPECT_TRUE(bad.startsWith(u"Parsing unsuccessful:     1  SELECT FROM WHERE\r\n*****"_s)) << bad.toStdString();

    // Starts non-empty to prove that a successful parse clears it.
    QString errorText = u"old"_s;
    EXPECT_EQ(ParseOneStatement(u"DELETE FROM t"_s, errorText)->SQLCommand(), scDelete);
    EXPECT_EQ(errorText, QString());
    EXPECT_EQ(ParseOneStatement(u"SELECT (("_s, errorText), nullptr);
    EXPECT_TRUE(errorText.contains(u"*****"_s));
    EXPECT_EQ(TryParseStatement(QString()), nullptr);
    EXPECT_EQ(TryParseStatement(u"SELECT 1; SELECT 2"_s), nullptr);
}

TEST_F(ParserToolsTest, EnsureTrailingSemicolon)
{
    // Only the very last character counts: a space or line break after the semicolon earns a
    // second one.
    const struct { QString in, out; } cases[] = {
        {u"SELECT 1;"_s, u"SELECT 1;"_s},
        {u"SELECT 1"_s, u"SELECT 1;"_s},
        {u"SELECT 1; "_s, u"SELECT 1; ;"_s},
        {u"SELECT 1;\r\n"_s, u"SELECT 1;\r\n;"_s},
        {u""_s, u";"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(EnsureTrailingSemicolon(c.in), c.out);
    }
}

TEST_F(ParserToolsTest, FormatSQLScriptWritesEveryStatementWithItsOwnEnd)
{
    EXPECT_EQ(FormatSQLScript(u"select 1; delete from t -- gone"_s),
              u"SELECT 1;\r\n\r\nDELETE FROM\r\n  t;\r\n\r\n"_s);
    EXPECT_EQ(FormatSQLScript(QString()), QString());
    // Here the listing opens the message, without the prefix ParseStatement puts before it.
    const QString message = RaisedMessage(u"SELECT ((("_s, true);
    EXPECT_TRUE(message.startsWith(u"    1  SELECT"_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"*****"_s));
}

// The one-statement routines parse without keeping the token list; the
// statements, their text and the listing must be what a parser that keeps it
// gives, also where the text fails and is parsed again compacted.
TEST_F(ParserToolsTest, ParsingWithoutTheTokenListGivesTheSameStatements)
{
    QStringList texts = {
        u"CREATE TABLE t_1 (id integer primary key, name text not null, parent integer references t_0(id))"_s,
        u"create trigger t_stamp after update on t begin update t set name = new.name where id = old.id; end"_s,
        u"CREATE UNIQUE INDEX IF NOT EXISTS \"ix\" ON t (a COLLATE nocase DESC, b) WHERE a > 0"_s,
        u"CREATE VIEW v (a, b) AS SELECT x, y FROM t WHERE load_extension('m', 'e') ORDER BY 1"_s,
        u"SELECT a, /* note */ b -- end\r\nFROM t"_s,
        u"CREATE TABLE \u00E9t\u00E9 (\"co\"\"l\" [x y], `z` TEXT DEFAULT 'it''s')"_s,
        u"SELECT FROM WHERE"_s,
        u"SELECT 1; SELECT 2"_s,
        u"CREATE TABLE t (a) STRICT, FOO"_s,
        u"select\u00A0a from t"_s,
        u"   "_s,
        QString(),
    };
    const QDir seeds(QStringLiteral(KORVANE_FUZZ_SEEDS "/ParseSQL"));
    for (const QString& name : seeds.entryList(QDir::Files)) {
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        // A UTF-16 byte order mark takes two bytes and each character two more, so 8 bytes give (8
        // - 2) / 2 = 3 characters.
        texts << (bytes.startsWith("\xFF\xFE")
                      ? QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                      : QString::fromUtf8(bytes));
    }
    // Twelve texts are listed above, so at least three seed files must have been found; a missing
    // directory would otherwise go unnoticed.
    ASSERT_GE(texts.size(), 15);
    for (const QString& text : std::as_const(texts)) {
        SCOPED_TRACE(text.left(80).toStdString());
        TSQLiteParser keeping;
        keeping.SetSQL(text);
        QString error;
        const std::unique_ptr<TSQLStmt> stmt = ParseOneStatement(text, error);
        if (keeping.Successful() && keeping.SQLList().Count() == 1) {
            ASSERT_NE(stmt, nullptr);
            EXPECT_EQ(stmt->Text(), keeping.SQLList().First()->Text());
            EXPECT_EQ(error, QString());
        } else {
            EXPECT_EQ(stmt, nullptr);
            EXPECT_EQ(error, keeping.ErrorMessage());
        }
    }
}

TEST_F(ParserToolsTest, FilterBecomesAnSQLCondition)
{
    const QStringList names{u"Born"_s, u"Guid"_s};
    // An empty result means the filter cannot become SQL because it uses a listed name, in any
    // letter case or quoting.
    const struct { QString filter, where; } cases[] = {
        {u"Active = TRUE"_s, u"Active = (not 0)"_s},
        {u"Active = true or Done = False"_s, u"Active = (not 0) or Done = 0"_s},
        {u"Note = NULL"_s, u"Note IS NULL"_s},
        {u"Note <> null AND a = 1"_s, u"Note IS NOT null AND a = 1"_s},
        {u"Note == NULL or x != NULL"_s, u"Note == NULL or x != NULL"_s},
        {u"born > '2020-01-01'"_s, QString()},
        {u"[Born] IS NULL"_s, QString()},
        {u"t.\"GUID\" = x'00'"_s, QString()},
        {u"Name = 'TRUE'"_s, u"Name = 'TRUE'"_s},
        {u""_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(FilterToWhereClause(c.filter, names), c.where);
    }
}

} // namespace
