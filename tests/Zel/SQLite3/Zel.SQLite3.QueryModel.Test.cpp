// The builder's query on a real file: what it writes returns the rows of
// the hand-written statement, what it reads back writes the same text, the
// quoting and the "main." switch, what it refuses, and the layout text.
#include "Zel.SQLite3.QueryModel.h"

#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Support.h"
#include "Zel.Test.SQLite.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Exceptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Two table names are awkward on purpose: "order" is a keyword, and "a]b" holds the character that
// closes a bracketed name. Two customers share Oslo, so DISTINCT and grouping have something to
// merge, and customer 4 has no orders, so an inner join drops it.
const QString kShop =
    u"create table customer (id integer primary key, name text, city text);"
    u"create table orders (id integer primary key, customer_id integer references customer(id), item text, qty int);"
    u"create table product (id integer primary key, item text, price numeric);"
    u"create table \"order\" (id integer primary key, \"my col\" text);"
    u"create table \"a]b\" (id integer primary key);"
    u"insert into customer values (1, 'Ann', 'Oslo'), (2, 'Bob', 'Rome'), (3, 'Cy', 'Lima'), (4, 'Di', 'Oslo');"
    u"insert into orders values (1, 1, 'pen', 3), (2, 1, 'ink', 12), (3, 2, 'pen', 1), (4, 3, 'cap', 7), (5, 1, 'cap', 2);"
    u"insert into product values (1, 'pen', 1.5), (2, 'ink', 4), (3, 'cap', 9);"
    u"insert into \"order\" values (1, 'x');"
    u"insert into \"a]b\" values (7);"_s;

// The id is what links and rows refer to, so it must be unique within its part. An empty database
// name stands for main.
TQBSource MakeSource(int id, const QString& name, const QString& alias = {}, const QString& db = {})
{
    TQBSource s;
    s.Id = id;
    s.Name = name;
    s.Alias = alias;
    s.Database = db;
    return s;
}
// The source is given by its Id, not by its position in the part's list.
TQBRow MakeColumn(int source, const QString& column)
{
    TQBRow r;
    r.Source = source;
    r.Column = column;
    return r;
}


// Gives each test a shop database with a second file attached as "other", plus helpers that run
// SQL and compare whole results. Statements are judged by the rows they return more often than by
// their text, so the writer may word them differently from the hand-written ones.
class QueryModelTest : public TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(Path(u"shop.db"_s));
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Connects only if creating the file has not already done so.
        if (!FDb.Connected())
            FDb.SetConnected(true);
        FDb.Execute(kShop);
        // The second file is built through a connection of its own, because FDb can only attach it
        // once it exists.
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&FDriver);
        other.SetFileName(Path(u"other.db"_s));
        other.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!other.Connected())
            other.SetConnected(true);
        other.Execute(u"create table region (city text, country text);"
                      u"insert into region values ('Oslo', 'NO'), ('Rome', 'IT');"_s);
        // Lets go of the file before FDb attaches it below.
        other.SetConnected(false);
        FDb.Execute(u"attach database '%1' as other"_s.arg(Path(u"other.db"_s)));
    }

    // Every row, its values joined by "|".
    QStringList Rows(const QString& sql)
    {
        // Uses a new query for each call, so no filter, parameter or text carries over from an
        // earlier statement.
        TDLQuery q;
        q.SetDatabase(&FDb);
        q.SetSQLText(sql);
        q.Open();
        QStringList rows;
        while (!q.Eof()) {
            QStringList values;
            for (int i = 0; i < q.FieldCount(); ++i)
                values << q.Fields()[i]->AsString();
            rows << values.join(u'|');
            q.Next();
        }
        // rows of a statement without ORDER BY compare as a set
        if (!sql.contains(u"order by"_s, Qt::CaseInsensitive))
            rows.sort();
        return rows;
    }

    // Gives the column names of a source in their order, which the reader needs to resolve
    // unqualified columns and the writer's models need for their source lists.
    QStringList Columns(const TQBSource& s)
    {
        if (s.IsSubQuery()) {
            TDLQuery q;
            q.SetDatabase(&FDb);
            // LIMIT 0 makes SQLite prepare the sub-query and name its columns without returning a
            // row. The parentheses keep an ORDER BY or LIMIT inside the sub-query apart from this
            // one.
            q.SetSQLText(u"select * from ("_s + SubQuerySQL(s, TQBWriteOptions()) + u") limit 0"_s);
            q.Open();
            QStringList names;
            for (int i = 0; i < q.FieldCount(); ++i)
                names << q.Fields()[i]->FieldName();
            return names;
        }
        QStringList names;
        // The table name stands inside a string literal here, so its quotes are doubled: a'b
        // becomes a''b. Both arguments go into one arg call, so a "%2" within a table name is not
        // taken for the second placeholder.
        FDb.QueryColumnValues(u"select name from pragma_table_info('%1', '%2')"_s.arg(
                                  QString(s.Name).replace(u"'"_s, u"''"_s), s.Database.isEmpty() ? u"main"_s : s.Database),
                              names, 0);
        return names;
    }
    // The returned function holds the fixture's address and queries FDb on each call, so it must
    // not outlive the test.
    TQBColumnLookup Lookup()
    {
        return [this](const TQBSource& s) { return Columns(s); };
    }

    TDLSQLiteDatabase FDb;
    // The default options quote with double quotes; this pair selects brackets, which most
    // expected texts here use.
    TQBWriteOptions FBrackets {u"["_s, u"]"_s};
};

// Three joined tables with sort and criteria, the grouped form, an outer
// join, DISTINCT with LIMIT and OFFSET, a compound and a sub-query.
std::vector<std::pair<TQueryModel, QString>> Cases()
{
    // Each entry pairs a model built by hand with a statement that must return the same rows.
    std::vector<std::pair<TQueryModel, QString>> cases;
    {
        TQueryModel m;
        TQBPart& p = m.Parts[0];
        p.Sources = {MakeSource(1, u"customer"_s, u"c"_s), MakeSource(2, u"orders"_s),
                     MakeSource(3, u"product"_s)};
        // A link reads as left source, left column, right source, right column, kind. The sources
        // are named by Id, so orders (2) takes part in both links and chains the three tables.
        p.Links = {{1, u"id"_s, 2, u"customer_id"_s, qjkInner}, {2, u"item"_s, 3, u"item"_s, qjkInner}};
        TQBRow name = MakeColumn(1, u"name"_s);
        // SortOrder ranks the sort columns: name has 1 and qty has 2, which gives ORDER BY name,
        // qty DESC whatever the order of the output columns.
        name.SortType = qstAscending;
        name.SortOrder = 1;
        TQBRow qty = MakeColumn(2, u"qty"_s);
        // The criteria holds only the operator and operand; the row's column supplies the left
        // side, giving qty > 2.
        qty.Criteria = u"> 2"_s;
        qty.SortType = qstDescending;
        qty.SortOrder = 2;
        TQBRow price = MakeColumn(3, u"price"_s);
        price.Alias = u"unit price"_s;
        p.Rows = {name, MakeColumn(2, u"item"_s), qty, price};
        cases.emplace_back(m, u"select c.name, o.item, o.qty, p.price as \"unit price\" from customer c "
                              u"join orders o on c.id = o.customer_id join product p on o.item = p.item "
                              u"where o.qty > 2 order by c.name, o.qty desc"_s);
    }
    {
        TQueryModel m;
        TQBPart& p = m.Parts[0];
        p.Sources = {MakeSource(1, u"customer"_s), MakeSource(2, u"orders"_s)};
        p.Links = {{1, u"id"_s, 2, u"customer_id"_s, qjkLeft}};
        TQBRow city = MakeColumn(1, u"city"_s);
        city.Grouping = true;
        city.SortType = qstAscending;
        TQBRow total = MakeColumn(2, u"qty"_s);
        total.Aggregate = u"Sum"_s;
        total.Alias = u"total"_s;
        // This row is not output and serves the condition alone. With qcfGroupValues the criteria
        // applies to the aggregate after grouping, so it belongs in HAVING, and the result has two
        // columns, not three.
        TQBRow count = MakeColumn(2, u"id"_s);
        count.Aggregate = u"Count"_s;
        count.Output = false;
        count.CriteriaFor = qcfGroupValues;
        count.Criteria = u">= 1"_s;
        p.Rows = {city, total, count};
        cases.emplace_back(m, u"select customer.city, sum(orders.qty) as total from customer left join orders "
                              u"on customer.id = orders.customer_id group by customer.city "
                              u"having count(orders.id) >= 1 order by customer.city"_s);
    }
    {
        TQueryModel m;
        TQBPart& p = m.Parts[0];
        p.Distinct = true;
        p.Sources = {MakeSource(1, u"customer"_s)};
        // The distinct cities in descending order are Rome, Oslo and Lima; skipping one and taking
        // two leaves Oslo and Lima.
        TQBRow city = MakeColumn(1, u"city"_s);
        city.SortType = qstDescending;
        p.Rows = {city};
        m.Limit = u"2"_s;
        m.Offset = u"1"_s;
        cases.emplace_back(m, u"select distinct city from customer order by city desc limit 2 offset 1"_s);
    }
    {
        TQueryModel m;
        m.Parts[0].Sources = {MakeSource(1, u"customer"_s)};
        TQBRow city = MakeColumn(1, u"city"_s);
        city.SortType = qstAscending;
        m.Parts[0].Rows = {city};
        // A further part carries the operator that ties it to the part before. Its source can
        // reuse Id 1, because Ids count per part.
        TQBPart second;
        second.Operator = u"UNION"_s;
        second.Sources = {MakeSource(1, u"region"_s, {}, u"other"_s)};
        second.Rows = {MakeColumn(1, u"city"_s)};
        m.Parts.append(second);
        // The sort set on the first part has to order the whole compound, which the hand-written
        // statement expresses as ORDER BY 1.
        cases.emplace_back(m, u"select city from customer union select city from other.region order by 1"_s);
    }
    {
        TQueryModel m;
        TQBPart& p = m.Parts[0];
        // This sub-query is held as text, with its columns listed by hand, so the test below need
        // not look them up. Orders with qty above 5 are 12 for customer 1 and 7 for customer 3, so
        // doubled is 24 and 14.
        TQBSource big;
        big.Id = 1;
        big.SubQuery = u"SELECT customer_id, qty FROM orders WHERE qty > 5"_s;
        big.Alias = u"big"_s;
        big.Columns = {u"customer_id"_s, u"qty"_s};
        p.Sources = {big, MakeSource(2, u"customer"_s)};
        // The left side is source 2 although it comes second in the list; the direction of a link
        // does not depend on the order of the sources.
        p.Links = {{2, u"id"_s, 1, u"customer_id"_s, qjkInner}};
        TQBRow star = MakeColumn(2, u"*"_s);
        // A row with an expression and no source is written as it stands, so it has to qualify its
        // own column.
        TQBRow free;
        free.Expression = u"big.qty * 2"_s;
        free.Alias = u"doubled"_s;
        p.Rows = {star, free};
        cases.emplace_back(m, u"select customer.*, big.qty * 2 as doubled from customer join "
                              u"(select customer_id, qty from orders where qty > 5) big on customer.id = big.customer_id"_s);
    }
    return cases;
}

} // namespace

TEST_F(QueryModelTest, WrittenStatementsReturnTheRowsOfTheHandWrittenOnes)
{
    int n = 0;
    // The model is taken by value, because the loop below fills in its columns.
    for (auto [model, expected] : Cases()) {
        SCOPED_TRACE(expected.toStdString());
        // A model built by hand knows no columns for its tables, so they are read from the
        // database here; the sub-query that lists its own is left alone.
        for (TQBPart& p : model.Parts)
            for (TQBSource& s : p.Sources)
                if (s.Columns.isEmpty())
                    s.Columns = Columns(s);
        const QString sql = WriteQuerySQL(model, FBrackets);
        ASSERT_FALSE(sql.isEmpty());
        EXPECT_TRUE(FDb.IsValidSQL(sql)) << sql.toStdString();
        const QStringList rows = Rows(expected);
        // Two empty results would compare equal and prove nothing.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(Rows(sql), rows) << sql.toStdString();
        // read back, it gives the same rows, and reading that again changes nothing
        const QString again = WriteQuerySQL(ReadQuerySQL(sql, Lookup(), false), FBrackets);
        EXPECT_EQ(Rows(again), rows) << again.toStdString();
        // The first reading may word the statement differently, so the stable point is tested on
        // the second: writing, reading and writing again must give the identical text.
        EXPECT_EQ(WriteQuerySQL(ReadQuerySQL(again, Lookup(), false), FBrackets), again);
        // and the layout text keeps the whole query
        EXPECT_EQ(WriteQuerySQL(QueryModelFromXml(QueryModelToXml(model)), FBrackets), sql);
        ++n;
    }
    // Counts the cases that ran to their end, so that one dropped from the list is noticed.
    EXPECT_EQ(n, 5);
}

TEST_F(QueryModelTest, ASubQueryIsReadIntoAQueryOfItsOwnAndWrittenBackAroundIt)
{
    // Of the orders, only 12 and 7 pass qty > 5, so LIMIT 2 cuts nothing yet; it starts to matter
    // once the condition is loosened below.
    const QString sql =
        u"select big.item, c.name from (select o.customer_id, o.item from orders o where o.qty > 5 "
        u"order by o.qty desc limit 2) big join customer c on c.id = big.customer_id"_s;
    TQueryModel m = ReadQuerySQL(sql, Lookup(), true);
    ASSERT_EQ(m.Parts[0].Sources.size(), 2);
    // A reference into m, so the edits made through it further down change the statement that m
    // writes.
    TQBSource& big = m.Parts[0].Sources[0];
    ASSERT_TRUE(big.SubModel);
    EXPECT_TRUE(big.SubQuery.isEmpty());
    // Only what the sub-query selects is visible outside; qty is used for its condition and sort
    // and does not appear.
    EXPECT_EQ(big.Columns, (QStringList{u"customer_id"_s, u"item"_s}));
    const TQueryModel& inner = *big.SubModel;
    ASSERT_EQ(inner.Parts[0].Sources.size(), 1);
    EXPECT_EQ(inner.Parts[0].Sources[0].Name, u"orders"_s);
    EXPECT_EQ(inner.Limit, u"2"_s);
    EXPECT_EQ(m.Parts[0].Links.size(), 1);
    EXPECT_EQ(Rows(WriteQuerySQL(m, FBrackets)), Rows(sql));
    // an edit of the sub-query's own query reaches the statement around it
    for (TQBRow& r : big.SubModel->Parts[0].Rows)
        if (r.Column == u"qty"_s)
            r.Criteria = u"> 1"_s;
    // With qty > 1 four orders qualify (3, 12, 7 and 2). The old limit would keep two of them, and
    // the comparison with the unlimited join would fail.
    big.SubModel->Limit.clear();
    // the sub-query's ORDER BY leaves the outer order to the engine: compared as sets
    QStringList edited = Rows(WriteQuerySQL(m, FBrackets));
    // Rows leaves this result unsorted because it finds the sub-query's ORDER BY in the text,
    // while the expected statement has none and is sorted there. Without this line the two lists
    // could differ in order alone.
    edited.sort();
    EXPECT_EQ(edited, Rows(u"select o.item, c.name from orders o join customer c on c.id = o.customer_id where o.qty > 1"_s));
    // the layout keeps the sub-query's query, and a copy of the model is a copy of it too
    const TQueryModel copy = QueryModelFromXml(QueryModelToXml(m));
    ASSERT_TRUE(copy.Parts[0].Sources[0].SubModel);
    EXPECT_EQ(WriteQuerySQL(copy, FBrackets), WriteQuerySQL(m, FBrackets));
    // Changing the sub-query of the copy must leave m's own limit empty: the nested model is
    // copied, not shared.
    TQueryModel other = m;
    other.Parts[0].Sources[0].SubModel->Limit = u"1"_s;
    EXPECT_TRUE(m.Parts[0].Sources[0].SubModel->Limit.isEmpty());
}

TEST_F(QueryModelTest, NestedSubQueriesAreFoundByTheirPathsAndEmptyOnesAreLeftOut)
{
    const QString sql = u"select outer_q.item from (select inner_q.item from (select item from orders where qty > 2) inner_q) outer_q "
                        u"union select p.item from product p"_s;
    TQueryModel m = ReadQuerySQL(sql, Lookup(), false);
    const QList<TQBSubQueryPath> paths = SubQueryPaths(m);
    ASSERT_EQ(paths.size(), 2);
    // Each step of a path is a part index and a source Id. {0, 1} is source 1 of the first part,
    // and the second path repeats the step to enter the query inside it.
    EXPECT_EQ(paths[0], (TQBSubQueryPath{{0, 1}}));
    EXPECT_EQ(paths[1], (TQBSubQueryPath{{0, 1}, {0, 1}}));
    // The pointer is checked first because a path that leads nowhere gives null, as the two
    // lookups further down show.
    ASSERT_NE(QueryAt(m, paths[1]), nullptr);
    EXPECT_EQ(QueryAt(m, paths[1])->Parts[0].Sources[0].Name, u"orders"_s);
    EXPECT_EQ(SubQuerySourceAt(m, paths[1])->Alias, u"inner_q"_s);
    EXPECT_EQ(QueryAt(m, {{1, 1}}), nullptr);   // the product table is no sub-query
    // No source of the first part has Id 9.
    EXPECT_EQ(QueryAt(m, {{0, 9}}), nullptr);
    EXPECT_EQ(Rows(WriteQuerySQL(m, FBrackets)), Rows(sql));
    // a new sub-query has nothing to give yet: the statement leaves it out until it has
    TQBSource empty;
    // The Id comes from the part the source is added to, so it cannot collide with product there.
    empty.Id = m.Parts[1].NextSourceId();
    empty.Alias = u"subquery1"_s;
    empty.SubModel = TQBSubModel(TQueryModel());
    m.Parts[1].Sources.append(empty);
    // The empty sub-query has no columns or sources to write, so the result must equal the one
    // before it was added.
    EXPECT_EQ(Rows(WriteQuerySQL(m, FBrackets)), Rows(sql));
    // Refers to the model inside m, so giving it a source and a column is enough to make the
    // writer include it.
    TQueryModel& added = *m.Parts[1].Sources.last().SubModel;
    added.Parts[0].Sources = {MakeSource(1, u"customer"_s)};
    added.Parts[0].Rows = {MakeColumn(1, u"id"_s)};
    const QString joined = WriteQuerySQL(m, FBrackets);
    // No link leads to the new source, so it is listed after a comma instead of being joined.
    EXPECT_TRUE(joined.contains(u", (SELECT [customer].[id] FROM [customer]) AS [subquery1]"_s)) << joined.toStdString();
    EXPECT_TRUE(FDb.IsValidSQL(joined)) << joined.toStdString();
}

TEST_F(QueryModelTest, ASubQueryTheModelCannotHoldKeepsItsText)
{
    const TQueryModel m = ReadQuerySQL(u"select v.column1, c.name from (select * from (values (1), (2)) x) v "
                                       u"join customer c on c.id = v.column1"_s,
                                       Lookup(), false);
    const TQBSource& v = m.Parts[0].Sources[0];
    ASSERT_TRUE(v.SubModel);   // the outer sub-query is read; the VALUES inside it stays text
    ASSERT_EQ(v.SubModel->Parts[0].Sources.size(), 1);
    const TQBSource& values = v.SubModel->Parts[0].Sources[0];
    EXPECT_FALSE(values.SubModel);
    EXPECT_TRUE(values.SubQuery.startsWith(u"VALUES"_s, Qt::CaseInsensitive)) << values.SubQuery.toStdString();
    // SQLite names the first column of VALUES column1. Its values 1 and 2 meet customers Ann and
    // Bob.
    EXPECT_EQ(Rows(WriteQuerySQL(m, FBrackets)), (QStringList{u"1|Ann"_s, u"2|Bob"_s}));
    // (XML reads a line break as LF)
    EXPECT_EQ(QueryModelFromXml(QueryModelToXml(m)).Parts[0].Sources[0].SubModel->Parts[0].Sources[0].SubQuery,
              QString(values.SubQuery).replace(u"\r\n"_s, u"\n"_s));
}

TEST_F(QueryModelTest, LimitAndOffsetAreReadAndWrittenInEitherForm)
{
    // The last case uses expressions, which have to survive as text and not be reduced to numbers.
    const struct { QString sql, limit, offset; } cases[] = {
        {u"select id from customer order by id limit 2"_s, u"2"_s, QString()},
        {u"select id from customer order by id limit 2 offset 1"_s, u"2"_s, u"1"_s},
        // the comma form names the offset first
        {u"select id from customer order by id limit 1, 2"_s, u"2"_s, u"1"_s},
        {u"select id from customer order by id limit 1 + 1 offset 1 + 1"_s, u"1 + 1"_s, u"1 + 1"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const TQueryModel m = ReadQuerySQL(c.sql, Lookup(), false);
        // Spacing and letter case of the limit may change on reading, so both sides are
        // normalised; the offset has to match exactly.
        EXPECT_EQ(m.Limit.simplified().toLower(), c.limit.simplified().toLower());
        EXPECT_EQ(m.Offset, c.offset);
        EXPECT_EQ(Rows(WriteQuerySQL(m, FBrackets)), Rows(c.sql));
    }
    // an offset alone is written after LIMIT -1, which SQLite requires
    TQueryModel m = ReadQuerySQL(u"select id from customer order by id"_s, Lookup(), false);
    m.Offset = u"3"_s;
    const QString sql = WriteQuerySQL(m, FBrackets);
    EXPECT_TRUE(sql.endsWith(u"LIMIT -1 OFFSET 3"_s)) << sql.toStdString();
    // Limit 10 exceeds the four customers, so it stands for no limit; skipping three leaves
    // customer 4 alone.
    EXPECT_EQ(Rows(sql), Rows(u"select id from customer order by id limit 10 offset 3"_s)) << sql.toStdString();
    EXPECT_EQ(Rows(sql).size(), 1);
}

TEST_F(QueryModelTest, EveryIdentifierIsQuotedOnceWithThePair)
{
    const TQBWriteOptions dq;
    // A name may arrive bare or quoted in any style, and its old quotes come off before new ones
    // go on. Brackets offer no way to escape "]", so a]b falls back to double quotes, where an
    // inner quote is doubled: a"b becomes "a""b".
    const struct { QString name; TQBWriteOptions options; QString out; } cases[] = {
        {u"a b"_s, FBrackets, u"[a b]"_s},     {u"[a b]"_s, FBrackets, u"[a b]"_s},
        {u"\"a b\""_s, FBrackets, u"[a b]"_s}, {u"`a b`"_s, FBrackets, u"[a b]"_s},
        {u"a]b"_s, FBrackets, u"\"a]b\""_s},   {u"a\"b"_s, dq, u"\"a\"\"b\""_s},
        {u"order"_s, FBrackets, u"[order]"_s}, {u"order"_s, dq, u"\"order\""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(QBQuoteName(c.name, c.options), c.out);
    }
    // keyword-named tables and a name with "]" run as written
    TQueryModel m;
    // Without a link the two tables are multiplied, and with one row in each the result is the
    // single row x|7.
    m.Parts[0].Sources = {MakeSource(1, u"order"_s), MakeSource(2, u"a]b"_s)};
    m.Parts[0].Rows = {MakeColumn(1, u"my col"_s), MakeColumn(2, u"id"_s)};
    // Runs the same model in both styles, since a keyword such as order fails as a table name if
    // either leaves it bare.
    for (const TQBWriteOptions& o : {FBrackets, dq}) {
        const QString sql = WriteQuerySQL(m, o);
        EXPECT_EQ(Rows(sql), QStringList{u"x|7"_s}) << sql.toStdString();
    }
}

TEST_F(QueryModelTest, TheMainSwitchNamesOnlyTheDefaultDatabase)
{
    TQueryModel m;
    m.Parts[0].Sources = {MakeSource(1, u"customer"_s), MakeSource(2, u"region"_s, {}, u"other"_s)};
    m.Parts[0].Links = {{1, u"city"_s, 2, u"city"_s, qjkInner}};
    m.Parts[0].Rows = {MakeColumn(1, u"name"_s), MakeColumn(2, u"*"_s)};
    TQBWriteOptions o = FBrackets;
    // The attached database is named in FROM and ON even with the switch off, because region has
    // to be found there; the star names the table alone.
    EXPECT_EQ(WriteQuerySQL(m, o), u"SELECT [customer].[name], [region].* FROM [customer] INNER JOIN "
                                   u"[other].[region] ON [customer].[city] = [other].[region].[city]"_s);
    // The switch adds main to sources without a database name. Region already has one, so its part
    // of the text changes only in the case of the keywords.
    o.ShowDefaultDatabase = true;
    o.UpperCaseKeywords = false;
    const QString prefixed = WriteQuerySQL(m, o);
    EXPECT_EQ(prefixed, u"select [main].[customer].[name], [region].* from [main].[customer] inner join "
                        u"[other].[region] on [main].[customer].[city] = [other].[region].[city]"_s);
    EXPECT_EQ(Rows(prefixed), Rows(u"select c.name, r.* from customer c join other.region r on c.city = r.city"_s));
}

TEST_F(QueryModelTest, ReadingTakesJoinsFromOnUsingAndWhere)
{
    // ON and USING become links, whatever the order of the columns
    TQueryModel on = ReadQuerySQL(u"select o.item from orders o left join customer c on c.id = o.customer_id"_s,
                                  Lookup(), false);
    ASSERT_EQ(on.Parts[0].Links.size(), 1);
    EXPECT_EQ(on.Parts[0].Links[0].Kind, qjkLeft);
    EXPECT_EQ(on.Parts[0].Links[0].LeftColumn, u"customer_id"_s);   // the kept side first
    EXPECT_EQ(Rows(WriteQuerySQL(on, FBrackets)),
              Rows(u"select o.item from orders o left join customer c on c.id = o.customer_id"_s));
    // USING names one column for both tables, so it serves as both sides of the link. The
    // unqualified price is found through the lookup, as only product has such a column.
    TQueryModel using_ = ReadQuerySQL(u"select item, price from orders join product using (item)"_s, Lookup(), false);
    ASSERT_EQ(using_.Parts[0].Links.size(), 1);
    EXPECT_EQ(using_.Parts[0].Links[0].LeftColumn, u"item"_s);
    EXPECT_EQ(using_.Parts[0].Rows[1].Source, 2);   // price resolved to product
    // a column equality of WHERE is a link only when asked for
    const QString where = u"select customer.name from customer, orders where customer.id = orders.customer_id and orders.qty > 2"_s;
    // The last argument decides whether a column equality in WHERE becomes a link; qty > 2
    // compares with a number and stays a condition either way.
    TQueryModel links = ReadQuerySQL(where, Lookup(), true);
    EXPECT_EQ(links.Parts[0].Links.size(), 1);
    TQueryModel plain = ReadQuerySQL(where, Lookup(), false);
    EXPECT_TRUE(plain.Parts[0].Links.isEmpty());
    // Whether the equality is held as a link or as a condition, the rows must be the same.
    for (const TQueryModel* m : {&links, &plain})
        EXPECT_EQ(Rows(WriteQuerySQL(*m, FBrackets)), Rows(where));
    // what the model does not take apart stays as text
    const QString grouped =
        u"select upper(name) as n, count(distinct city) from customer where city like 'O%' or id = 2 group by upper(name)"_s;
    TQueryModel text = ReadQuerySQL(grouped, Lookup(), false);
    // Two rows are the output columns and the third carries the WHERE text. The GROUP BY term adds
    // no row, because it matches the first output and only marks it as grouping.
    ASSERT_EQ(text.Parts[0].Rows.size(), 3);
    EXPECT_TRUE(text.Parts[0].Rows[0].Expression.startsWith(u"upper"_s, Qt::CaseInsensitive));
    EXPECT_TRUE(text.Parts[0].Rows[0].Grouping);
    EXPECT_EQ(text.Parts[0].Rows[1].Aggregate, u"Count"_s);
    // Source 0 with no expression marks a row that exists for its criteria alone. The OR cannot be
    // split over several rows without changing its meaning, so the condition is kept whole.
    EXPECT_EQ(text.Parts[0].Rows[2].Source, 0);
    EXPECT_TRUE(text.Parts[0].Rows[2].Expression.isEmpty());
    EXPECT_TRUE(text.Parts[0].Rows[2].Criteria.contains(u" or "_s, Qt::CaseInsensitive));
    EXPECT_EQ(Rows(WriteQuerySQL(text, FBrackets)), Rows(grouped));
}

TEST_F(QueryModelTest, StatementsTheModelCannotHoldAreRefusedByName)
{
    // The second text is the end of the message, so a refusal has to name the construct that
    // caused it and not merely fail.
    const struct { QString sql, construct; } cases[] = {
        {u"with x as (select 1) select * from x"_s, u"WITH"_s},
        {u"select * from customer natural join orders"_s, u"NATURAL JOIN"_s},
        {u"values (1), (2)"_s, u"VALUES"_s},
        {u"select * from customer join (orders join product on orders.item = product.item) on customer.id = orders.customer_id"_s,
         u"a join in parentheses"_s},
        {u"select * from customer indexed by sqlite_autoindex"_s, u"INDEXED BY"_s},
        {u"delete from customer"_s, u"a statement other than SELECT"_s},
        {u"select 1; select 2"_s, u"more than one statement"_s},
        {u"select * from customer c left join orders o on o.qty > c.id"_s,
         u"an outer join condition other than column equalities"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(RaisedMessage([&] { ReadQuerySQL(c.sql, Lookup(), true); }),
                  u"The query builder cannot show this statement: "_s + c.construct);
    }
    // A syntax error has to raise as well, but its wording is left open; the check only rules out
    // the helper's text for no exception.
    EXPECT_NE(RaisedMessage([&] { ReadQuerySQL(u"select from where"_s, Lookup(), true); }), u"(nothing raised)"_s);
}

TEST(QueryModel, UnreadableLayoutsNameWhyAndAnEmptyTextIsAnEmptyQuery)
{
    // A query that was never laid out has no text, so this must give an empty model and not an
    // error.
    EXPECT_TRUE(QueryModelFromXml(QString()).IsEmpty());
    // The reasons are compared as beginnings, so details may follow them. The link and the row
    // point to Ids that no Source in their part declares, which would otherwise leave a model with
    // dangling references.
    const struct { QString xml, reason; } cases[] = {
        {u"not xml"_s, u"not a query builder layout"_s},
        {u"<Other/>"_s, u"not a query builder layout"_s},
        {u"<QueryBuilderLayout version=\"2\"/>"_s, u"version 2"_s},
        {u"<QueryBuilderLayout version=\"1\"><Part><Source id=\"x\" x=\"0\" y=\"0\"/></Part></QueryBuilderLayout>"_s,
         u"attribute id"_s},
        {u"<QueryBuilderLayout version=\"1\"><Part><Link left=\"1\" right=\"2\" kind=\"inner\"/></Part></QueryBuilderLayout>"_s,
         u"a link to a missing source"_s},
        {u"<QueryBuilderLayout version=\"1\"><Part><Row source=\"3\" sortType=\"0\" sortOrder=\"0\" groupOrder=\"0\" criteriaFor=\"0\"/></Part></QueryBuilderLayout>"_s,
         u"a row of a missing source"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml.toStdString());
        const QString message = RaisedMessage([&] { QueryModelFromXml(c.xml); });
        EXPECT_TRUE(message.startsWith(u"The layout cannot be read: "_s + c.reason)) << message.toStdString();
    }
    // sub-queries nested without end are refused before they exhaust the stack
    QString deep = u"<QueryBuilderLayout version=\"1\"><Part>"_s;
    // Each round opens a source, its query and a part, and the second loop closes them all. The
    // XML is therefore well formed, and only its depth of 100 can be the reason for the refusal.
    for (int i = 0; i < 100; ++i)
        deep += u"<Source id=\"1\" alias=\"q\" x=\"0\" y=\"0\"><Query><Part>"_s;
    for (int i = 0; i < 100; ++i)
        deep += u"</Part></Query></Source>"_s;
    deep += u"</Part></QueryBuilderLayout>"_s;
    EXPECT_EQ(RaisedMessage([&] { QueryModelFromXml(deep); }), u"The layout cannot be read: sub-queries nested too deep"_s);
}

TEST(QueryModel, ConditionsSplitAtTopLevelAndsOnly)
{
    // Not every AND joins two conditions: one belongs to BETWEEN, one stands in parentheses and
    // one lies between CASE and END. None of these may split the text, while the AND after END
    // does. A top-level OR leaves a single piece.
    const struct { QString in; QStringList out; } cases[] = {
        {u"a = 1 and b = 2"_s, {u"a = 1"_s, u"b = 2"_s}},
        {u"a between 1 and 2 AND (b = 1 and c = 2)"_s, {u"a between 1 and 2"_s, u"(b = 1 and c = 2)"_s}},
        {u"case when a and b then 1 end = 1 and c"_s, {u"case when a and b then 1 end = 1"_s, u"c"_s}},
        {u"a or b"_s, {u"a or b"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(SplitConjunction(c.in), c.out);
    }
}
