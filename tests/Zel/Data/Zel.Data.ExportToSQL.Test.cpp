#include "Zel.Data.ExportToSQL.h"

#include "Zel.Data.MemDataSet.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "../SQLite3/Zel.SQLite3.SQLDataSet.Fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Restores the program-wide keyword case and quoting mode.
struct TFormatScope
{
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
    TFormatScope scope(1, iqWhenNeeded);
    TDLMemDataSet ds;
    ds.FieldDefs().Add(u"id"_s, ftInteger);
    ds.FieldDefs().Add(u"my name"_s, ftWideString, 10);
    ds.Open();
    EXPECT_EQ(Script(&ds, u"t 1"_s),
        u"drop table if exists [t 1];\r\ncreate table [t 1](id INTEGER, [my name] TEXT);\r\n\r\n"_s)
        << "an empty dataset gives the two header statements";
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

class SQLScriptDbTest : public SQLDataSetFixture
{
};

TEST_F(SQLScriptDbTest, ScriptRunIntoANewFileGivesTheSameRowsAndTheCraftedTypeDropsNothing)
{
    FDb.Execute(u"create table u(k)"_s);
    FDb.Execute(u"insert into u values (7)"_s);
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
    EXPECT_EQ(Value(u"select group_concat(quote(id)||quote(s)||quote(r)||quote(b)||quote(a), '|') from t2"_s),
        Value(u"select group_concat(quote(id)||quote(s)||quote(r)||quote(b)||quote(a), '|') from t"_s));
    EXPECT_EQ(Value(u"select type from pragma_table_info('t2') where name = 's'"_s), u"VARCHAR(10)"_s);
}

} // namespace
