/*
 * Checks that a dataset exported as a SQL script carries the right statements and literals.
 * Datasets filled in memory or read from SQLite pass through Script(), and the result is compared
 * with text built field by field through FieldToSQLLiteral, or the script is run and the new table
 * compared with its source. Keyword case and quoting are program-wide and shape the output; the
 * helpers that cut out the INSERT part search for upper-case keywords.
 */
#include "Zel.Data.ExportToSQL.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.Export.Fixture.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <limits>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Restores the program-wide keyword case and quoting mode.
struct TFormatScope
{
    // The initialisers run before the body, so the old values are saved before being overwritten.
    // Nested scopes unwind in reverse order.
    TFormatScope(std::uint8_t keywordCase, TIdentifierQuoting quoting)
        : FCase(SQLFormatOptions.KeywordCase.load()), FQuoting(SQLFormatOptions.IdentifierQuoting.load())
    {
        SQLFormatOptions.KeywordCase = keywordCase;
        SQLFormatOptions.IdentifierQuoting = quoting;
    }
    ~TFormatScope()
    {
        SQLFormatOptions.KeywordCase = FCase;
        SQLFormatOptions.IdentifierQuoting = FQuoting;
    }
    std::uint8_t FCase;
    TIdentifierQuoting FQuoting;
};

QString Script(TDataSet* ds, const QString& table)
{
    TSQLExporter exporter;
    exporter.SetDataSet(ds);
    exporter.SetTableName(table);
    QByteArray bytes;
    exporter.Export(bytes);
    return QString::fromUtf8(bytes);
}

TEST(SQLScript, KeywordCaseQuotingAndLiterals)
{
    // Case 1 yields lower-case keywords here, while the 0 used further down yields INSERT and
    // VALUES. Quoting when needed brackets "t 1" and "my name" because of the blank and leaves id
    // bare.
    TFormatScope scope(1, iqWhenNeeded);
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"my name"_s, ftWideString, 10);
    ds.Open();
    EXPECT_EQ(Script(&ds, u"t 1"_s),
        u"drop table if exists [t 1];\r\ncreate table [t 1](id INTEGER, [my name] TEXT);\r\n\r\n"_s)
        << "an empty dataset gives the two header statements";
    // Field 0 stays unset and must come out as null, whereas the empty text in field 1 must stay
    // '' instead of turning into null.
    ds.Append();
    ds.Fields()[1]->SetAsString(u""_s);
    ds.Post();
    EXPECT_TRUE(Script(&ds, u"t"_s).endsWith(u"insert into t(id, [my name])\r\nvalues(null, '');\r\n\r\n"_s));
}

TEST(SQLScript, PlainTypeNames)
{
    for (const QString& text : {u"INTEGER"_s, u"VARCHAR(20)"_s, u"unsigned big int"_s, u"DECIMAL(10, -2)"_s,
             u"_x1"_s})
        EXPECT_TRUE(IsPlainTypeName(text)) << text.toStdString();
    for (const QString& text : {u"x); drop table u; --"_s, u"1abc"_s, u"int(1,2,3)"_s, u"a\nb"_s, u"text'"_s})
        EXPECT_FALSE(IsPlainTypeName(text)) << text.toStdString();
}

// The INSERT statements of a script, and the start they share.
QString Inserts(const QString& script)
{
    return script.mid(script.indexOf(u"INSERT"_s));
}

QString InsertStart(const QString& script)
{
    const qsizetype at = script.indexOf(u"INSERT"_s);
    // The 7 is the length of "VALUES(", so the prefix includes the opening parenthesis;
    // subtracting at turns the end position into a length.
    return script.mid(at, script.indexOf(u"VALUES("_s) + 7 - at);
}

// The script's INSERT statements carry exactly the literals FieldToSQLLiteral
// gives, value by value: the writer composes the common types straight into
// UTF-8 and must not drift from the literal every other script uses.
QString ExpectedInserts(TDataSet* ds, const QString& prefix)
{
    // Moves the dataset's cursor to the end and leaves out invisible fields. A flag, not the
    // index, decides on the comma, because field 0 may be an invisible one.
    QString out;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        out += prefix;
        bool first = true;
        for (int i = 0; i < ds->FieldCount(); ++i) {
            if (!ds->Fields()[i]->Visible())
                continue;
            QString literal;
            EXPECT_TRUE(FieldToSQLLiteral(ds->Fields()[i], literal));
            out += (first ? QString() : u", "_s) + literal;
            first = false;
        }
        out += u");\r\n\r\n"_s;
    }
    return out;
}

TEST(SQLScript, LiteralsAreTheFieldLiteralsOfEveryType)
{
    TFormatScope scope(0, iqWhenNeeded);
    TDLMemDataSet ds;
    AddColumnOfEachType(ds);
    ds.Open();
    const auto row = [&](std::initializer_list<QVariant> values) { AppendValues(ds, values); };
    row({1, std::numeric_limits<qint64>::min(), true, 0.1 + 0.2, 1.2345, u"2024-02-29"_s, u"13:45:07.250"_s,
        u"1899-12-30 00:00:00.000"_s, u"it's plain"_s, u"line1\nline2\r\t'' \"q\" back\\slash"_s, u"caf\u00e9"_s,
        u"{01234567-89AB-CDEF-0123-456789ABCDEF}"_s, QByteArray("\x00\x0a\xff", 3)});
    row({});
    row({0, std::numeric_limits<qint64>::max(), false, -0.0, 0, QVariant(), QVariant(), QVariant(), u""_s, u""_s,
        u""_s, QVariant(), QByteArray("")});
    row({std::numeric_limits<int>::min(), -1, QVariant(), 5e-324, QVariant(), QVariant(), QVariant(), QVariant(),
        u"\u00e9\u20ac\U0001F600 \x01'"_s, QString(QChar(0xD800)) + u"a"_s, u"'"_s});
    for (const double f : {2.2250738585072014e-308, 1e16, 1e17, 9007199254740993.0, 1e-5, 1e-7, 100.0, 1e300,
             -1.7976931348623157e308, 1.0 / 3, std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        row({QVariant(), QVariant(), QVariant(), f});
    const QString script = Script(&ds, u"t"_s);
    // Script() has already been through UTF-8, which turned the lone U+D800 into '?', while the
    // expected text still holds the surrogate. Encoding both sides makes them comparable.
    EXPECT_EQ(Inserts(script).toUtf8(), ExpectedInserts(&ds, InsertStart(script)).toUtf8()) << "a lone surrogate as '?'";
    // Fixed text, since the comparison above would also pass if both paths shared a wrong literal.
    // Doubles carry up to 17 significant digits, so 1.2345 shows as 1.2344999999999999.
    EXPECT_TRUE(script.contains(u"VALUES(1, -9223372036854775808, 1, 0.30000000000000004, 1.2344999999999999, '2024-02-29', "
                                 "'13:45:07.250', '1899-12-30 00:00:00.000', 'it''s plain', "_s)) << script.toStdString();
}

class SQLScriptDbTest : public SQLDataSetFixture
{
};

TEST_F(SQLScriptDbTest, ScriptRunIntoANewFileGivesTheSameRowsAndTheCraftedTypeDropsNothing)
{
    FDb.Execute(u"create table u(k)"_s);
    FDb.Execute(u"insert into u values (7)"_s);
    // The last column's declared type is a quoted name containing a drop statement. Copied as bare
    // text into the new create table, it would close the column list and drop u, whose single row
    // is counted afterwards.
    FDb.Execute(uR"(create table t(id INTEGER PRIMARY KEY, s VARCHAR(10), r REAL, b BLOB, a "x); drop table u; --"))"_s);
    FDb.Execute(u"insert into t values (1, 'it''s', 1.5, x'00FF', 'q')"_s);
    FDb.Execute(u"insert into t values (2, null, null, null, null)"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select * from t"_s);
    q.Open();
    const QString script = Script(&q, u"t2"_s);
    EXPECT_FALSE(script.contains(u"drop table u"_s)) << script.toStdString();

    FDb.Execute(script);
    EXPECT_EQ(Value(u"select count(*) from u"_s), u"1"_s);
    // quote() shows the storage class and turns null into the word NULL. Without it, one null
    // would make the whole concatenation null and group_concat would skip that row.
    EXPECT_EQ(Value(u"select group_concat(quote(id)||quote(s)||quote(r)||quote(b)||quote(a), '|') from t2"_s),
        Value(u"select group_concat(quote(id)||quote(s)||quote(r)||quote(b)||quote(a), '|') from t"_s));
    EXPECT_EQ(Value(u"select type from pragma_table_info('t2') where name = 's'"_s), u"VARCHAR(10)"_s);
}

TEST_F(SQLScriptDbTest, ValuesThatDoNotFitTheirColumnKeepTheirOwnLiterals)
{
    FDb.Execute(u"create table t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, b BLOB, d DATE)"_s);
    // SQLite column types are affinities: a value that cannot be converted keeps its own storage
    // class, so 'abc' stays text in the INTEGER column. The literal therefore has to follow the
    // value, not the column.
    FDb.Execute(u"insert into t values (1, 'abc', x'0102', 42, 'text in a blob', 'no date')"_s);
    FDb.Execute(u"insert into t values (2, 1.5, 7, 2.5, 9, '2024-01-31')"_s);
    FDb.Execute(u"insert into t values (3, 9223372036854775807, -0.0, 'caf\u00e9 ''q''', x'', '2024-02-29')"_s);
    FDb.Execute(u"insert into t values (4, null, 1e999, '', null, null)"_s);
    TDLQuery q;
    q.SetDatabase(&FDb);
    q.SetSQLText(u"select * from t"_s);
    q.Open();
    const QString script = Script(&q, u"t2"_s);
    EXPECT_EQ(Inserts(script), ExpectedInserts(&q, InsertStart(script)));
    FDb.Execute(script);
    EXPECT_EQ(Value(u"select group_concat(quote(id)||quote(n)||quote(r)||quote(s)||quote(b)||quote(d), '|') from t2"_s),
        Value(u"select group_concat(quote(id)||quote(n)||quote(r)||quote(s)||quote(b)||quote(d), '|') from t"_s));
}

} // namespace
