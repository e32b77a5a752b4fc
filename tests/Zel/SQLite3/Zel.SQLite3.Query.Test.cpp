// The query dataset on real files: the filter SQLite applies, parameters,
// master values through the data link, executing statements.
#include "Zel.SQLite3.Query.h"

#include "Zel.SQLite3.SQLDataSet.Fixture.h"
#include "Zel.SQLite3.Table.h"

using namespace Qt::StringLiterals;

namespace {

// Every test gets a fresh three-row table and a query already tied to the database but without
// text.
class QueryTest : public SQLDataSetFixture
{
protected:
    void SetUp() override
    {
        SQLDataSetFixture::SetUp();
        // The values are picked so that filters differ: names starting with "ab" are rows 1 and 3,
        // group 1 is rows 1 and 2, group 2 is row 3 alone.
        FDb.Execute(u"create table t(id integer primary key, name text, grp integer, born date);"
                    "insert into t values(1, 'ab', 1, '2020-01-01'), (2, 'b', 1, '2021-01-01'), (3, 'abc', 2, null)"_s);
        FQuery.SetDatabase(&FDb);
    }
    // This declaration hides the fixture's own Ids, hence the qualified call.
    QList<int> Ids() { return SQLDataSetFixture::Ids(FQuery); }

    TDLQuery FQuery;
};

} // namespace

TEST_F(QueryTest, TheFilterGoesToSQLiteOnlyWhenTheTextTakesAWhere)
{
    // The flag is true only where a WHERE can be appended to the text. A closing semicolon and
    // blanks do not prevent that; an existing WHERE, an ORDER BY, a second statement or a compound
    // does.
    const struct { QString sql; bool server; } cases[] = {
        {u"select * from t"_s, true},
        {u"select * from t ;  "_s, true},
        {u"select * from t where grp = 1"_s, false},
        {u"select * from t order by name"_s, false},
        {u"select * from t; select 1"_s, false},
        {u"select id, name, grp, born from t union all select id, name, grp, born from t"_s, false},
        {u"with x as (select * from t) select * from x union select * from x"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        FQuery.SetSQLText(c.sql);
        EXPECT_EQ(FQuery.GetServerFilter(), c.server);
    }
    FQuery.SetSQLText(u"select * from t;"_s);
    FQuery.SetFilter(u"name like 'ab%'"_s);
    FQuery.SetFiltered(true);
    FQuery.Open();
    // The semicolon has to go before the condition is added, or the WHERE would stand after the
    // end of the statement.
    EXPECT_EQ(FQuery.SQLStr(), u"select * from t\r\n WHERE name like 'ab%'"_s);
    EXPECT_EQ(Ids(), (QList<int>{1, 3}));

    // a compound text keeps its text; the loaded rows are filtered
    FQuery.Close();
    // Filter and Filtered are still set from above, so only the text decides how the rows get
    // filtered.
    FQuery.SetSQLText(u"select * from t where id < 3 union all select * from t where id = 3"_s);
    FQuery.Open();
    EXPECT_FALSE(FQuery.SQLStr().contains(u"WHERE name"_s));
    EXPECT_EQ(Ids(), (QList<int>{1, 3}));
}

TEST_F(QueryTest, AFilterOnAnAliasedFieldFiltersTheLoadedRows)
{
    // persistent fields: the alias is known before the next open builds its text
    FQuery.AddField(std::make_unique<TLargeintField>(), u"id"_s);
    FQuery.AddField(std::make_unique<TWideStringField>(), u"label"_s, 20);
    FQuery.SetSQLText(u"select id, name as label from t"_s);
    FQuery.Open();
    EXPECT_EQ(FQuery.FieldCount(), 3) << "the hidden rowid beside the persistent fields";
    EXPECT_TRUE(IsAliasedField(FQuery.FieldByName(u"label"_s)));
    EXPECT_FALSE(IsAliasedField(FQuery.FieldByName(u"id"_s)));
    // An empty expression says that SQLite cannot be given this filter; the open below then runs
    // the text unchanged and leaves only row 2 after loading.
    EXPECT_EQ(FDb.FixFilterExpression(u"label = 'b'"_s, FQuery), u""_s);
    FQuery.Close();
    FQuery.SetFilter(u"label = 'b'"_s);
    FQuery.SetFiltered(true);
    FQuery.Open();
    EXPECT_FALSE(FQuery.ServerFilter());
    EXPECT_EQ(FQuery.SQLStr(), u"select id, name as label from t"_s);
    EXPECT_EQ(Ids(), (QList<int>{2}));
}

TEST_F(QueryTest, ParametersAreParsedWhenFirstAskedAndMustBeSet)
{
    FQuery.SetSQLText(u"select * from t where grp = :g"_s);
    // Asking for the count is what triggers the parsing; names keep their colon, so lookups need
    // it too.
    ASSERT_EQ(FQuery.ParamCount(), 1);
    EXPECT_EQ(FQuery.Params()[0].Name(), u":g"_s);
    EXPECT_EQ(ErrorOf([&] { FQuery.ParamByName(u":nope"_s); }), u"Parameter ':nope' not found"_s);
    FQuery.ParamByName(u":g"_s).SetAsInteger(2);
    FQuery.Open();
    EXPECT_EQ(Ids(), (QList<int>{3}));
    FQuery.Close();

    TDLQuery exec;
    exec.SetDatabase(&FDb);
    // Both statements use :g, and a single value serves them both.
    exec.SetSQLText(u"update t set grp = :g where id = 1; update t set grp = :g where id = 2"_s);
    EXPECT_EQ(ErrorOf([&] { exec.ExecSQL(); }), u"Required param not set: :g"_s);
    exec.ParamByName(u":g"_s).SetAsInteger(9);
    exec.ExecSQL();
    EXPECT_EQ(Value(u"select group_concat(grp) from t where id in (1, 2)"_s), u"9,9"_s) << "bound before each statement";

    TDLQuery explain;
    explain.SetDatabase(&FDb);
    explain.SetSQLText(u"explain select * from t where id = :x"_s);
    explain.ExecSQL();   // needs no value
}

TEST_F(QueryTest, ADetailQueryTakesItsMastersValuesAndFollowsIt)
{
    // The master field grp has the name of the parameter :grp, which is how the detail gets its
    // value: no test line sets it.
    FDb.Execute(u"create table g(grp integer primary key, label text); insert into g values(1, 'one'), (2, 'two')"_s);
    TDLTable master;
    master.SetDatabase(&FDb);
    master.SetTableName(u"g"_s);
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);
    FQuery.SetSQLText(u"select * from t where grp = :grp"_s);
    FQuery.SetDataSource(&source);
    FQuery.Open();
    EXPECT_EQ(Ids(), (QList<int>{1, 2}));
    // Moving the master to grp 2 has to refill the open detail by itself, giving row 3 in place of
    // rows 1 and 2.
    master.Next();
    EXPECT_TRUE(FQuery.Active());
    EXPECT_EQ(Ids(), (QList<int>{3}));

    // This source points back at the query, so linking to it would make the query its own master.
    TDataSource own;
    own.SetDataSet(&FQuery);
    EXPECT_EQ(ErrorOf([&] { FQuery.SetDataSource(&own); }), u"Circular reference"_s);
}

TEST_F(QueryTest, ChangingTheTextClosesTheQueryAndRenewsParametersOfASelect)
{
    FQuery.SetSQLText(u"select * from t where id = :a"_s);
    FQuery.ParamByName(u":a"_s).SetAsInteger(1);
    FQuery.Open();
    FQuery.SetSQLText(u"select * from t where id = :b"_s);
    EXPECT_FALSE(FQuery.Active());
    ASSERT_EQ(FQuery.ParamCount(), 1);
    EXPECT_EQ(FQuery.Params()[0].Name(), u":b"_s);
    // Only a new SELECT replaces the parameter list, so :b survives although the new text names
    // :c. Code that swaps in another kind of statement cannot rely on the list matching its text.
    FQuery.SetSQLText(u"delete from t where id = :c"_s);
    EXPECT_EQ(FQuery.Params()[0].Name(), u":b"_s) << "kept for a statement that is no SELECT";
    EXPECT_EQ(FQuery.SQL(), (QStringList{u"delete from t where id = :c"_s}));
}
