// The statement texts generated from the fields of real datasets.
#include "Korvane.GenerateSQL.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets its own database file with three tables, and the generators are fed from the
// fields of an opened query, so the column names and types come from the dataset and not from
// hand-made lists. In orders the names are plain, odd has names that need care with quotes, and
// kinds has one column for each declared type under test.
class GenerateSQLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FFile.Open();
        FFile.Db.Execute(u"create table orders(id integer primary key, name text)"_s);
        // A closing bracket inside a name would end a bracketed identifier early, so this column
        // is declared in double quotes. The blank in "my note" is no problem for brackets.
        FFile.Db.Execute(u"create table odd(\"x]y\" integer, [my note] text)"_s);
        FFile.Db.Execute(u"create table kinds(i integer, r real, t text, b blob, d date, tm time, dt datetime)"_s);
    }
    // The quote pair is set through a free function and so outlives a test. The expected texts of
    // the fixture are written with brackets, which is why that pair is put back.
    void TearDown() override { SetIdentifierQuotePair(u"[]"_s); }

    // Opens the SQL and turns the resulting fields into the list the generators take. The query is
    // kept in FQuery, so the dataset stays open after the return until the next call or the end of
    // the test replaces or destroys it.
    std::vector<TGenerateField> FieldsOf(const QString& sql)
    {
        FQuery = std::make_unique<TDLQuery>();
        FQuery->SetDatabase(&FFile.Db);
        FQuery->SetSQLText(sql);
        FQuery->Open();
        return DataFieldsOf(FQuery->Fields());
    }

    // Declared before FQuery: members are destroyed in reverse order, so the query goes away while
    // its database still exists.
    ZelTest::TTestDatabase FFile;
    std::unique_ptr<TDLQuery> FQuery;
};

// Joins with CRLF and ends with one more, so {"a", "b"} gives "a\r\nb\r\n". The generated
// statements must end in a line break too.
QString Lines(std::initializer_list<QString> lines)
{
    return QStringList(lines).join(u"\r\n"_s) + u"\r\n"_s;
}

using TGenerator = QString (*)(const QString&, const std::vector<TGenerateField>&);

} // namespace

// The four generators share one signature, so a row of the table can name the function to call.
// Whole texts are compared, and a lost blank, comma or line break fails the case.
TEST_F(GenerateSQLTest, TheFourStatementsLineByLineOverRealDatasets)
{
    // Separators depend on the position of a field: the column lists put a comma after each entry
    // but the last, and the conditions put AND before each but the first. With one field the first
    // is also the last, so "  [id] = 0;" has neither.
    const struct { const char* name; QString sql; TGenerator generate; QString table; QString text; } cases[] = {
        {"update of the two-column table", u"select * from orders"_s, &GenerateUpdateStatement, u"orders"_s,
         Lines({u"UPDATE"_s, u"  [orders]"_s, u"SET"_s, u"  [id] = 0,"_s, u"  [name] = ''"_s, u"WHERE"_s,
                u"  [id] = 0"_s, u"  AND [name] = '';"_s})},
        {"select keeps the comma and blank at the end of each column line but the last", u"select * from orders"_s,
         &GenerateSelectStatement, u"orders"_s,
         Lines({u"SELECT"_s, u"  [id], "_s, u"  [name]"_s, u"FROM"_s, u"  [orders]"_s, u"WHERE"_s, u"  [id] = 0"_s,
                u"  AND [name] = '';"_s})},
        {"insert", u"select * from orders"_s, &GenerateInsertStatement, u"orders"_s,
         Lines({u"INSERT"_s, u"INTO"_s, u"  [orders]("_s, u"    [id],"_s, u"    [name])"_s, u"VALUES("_s, u"    0,"_s,
                u"    '');"_s})},
        {"delete", u"select * from orders"_s, &GenerateDeleteStatement, u"orders"_s,
         Lines({u"DELETE"_s, u"FROM"_s, u"  [orders]"_s, u"WHERE"_s, u"  [id] = 0"_s, u"  AND [name] = '';"_s})},
        {"a single data field", u"select name from orders"_s, &GenerateSelectStatement, u"orders"_s,
         Lines({u"SELECT"_s, u"  [name]"_s, u"FROM"_s, u"  [orders]"_s, u"WHERE"_s, u"  [name] = '';"_s})},
        {"a single data field, update", u"select id from orders"_s, &GenerateUpdateStatement, u"orders"_s,
         Lines({u"UPDATE"_s, u"  [orders]"_s, u"SET"_s, u"  [id] = 0"_s, u"WHERE"_s, u"  [id] = 0;"_s})},
        {"a name holding ] goes in double quotes", u"select * from odd"_s, &GenerateInsertStatement, u"odd"_s,
         Lines({u"INSERT"_s, u"INTO"_s, u"  [odd]("_s, u"    \"x]y\","_s, u"    [my note])"_s, u"VALUES("_s,
                u"    0,"_s, u"    '');"_s})},
        {"a qualified name is quoted part by part", u"select * from orders"_s, &GenerateDeleteStatement,
         u"main.[my orders]"_s,
         Lines({u"DELETE"_s, u"FROM"_s, u"  [main].[my orders]"_s, u"WHERE"_s, u"  [id] = 0"_s,
                u"  AND [name] = '';"_s})},
        {"a placeholder of each kind", u"select * from kinds"_s, &GenerateInsertStatement, u"kinds"_s,
         Lines({u"INSERT"_s, u"INTO"_s, u"  [kinds]("_s, u"    [i],"_s, u"    [r],"_s, u"    [t],"_s, u"    [b],"_s,
                u"    [d],"_s, u"    [tm],"_s, u"    [dt])"_s, u"VALUES("_s, u"    0,"_s, u"    0.00,"_s,
                u"    '',"_s, u"    x'',"_s, u"    '2012-12-21',"_s, u"    '00:00:00.000',"_s,
                u"    '2012-12-21 00:00:00.000');"_s})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table name is passed apart from the query. main.[my orders] does not exist in the
        // test database, and the statement is still made, since it is built from the given name
        // and fields alone.
        EXPECT_EQ(c.generate(c.table, FieldsOf(c.sql)), c.text);
    }
}

// Places calculated fields at both ends and a lookup field near the end. If the generator looked
// for the last field before leaving these out, name would be followed by a comma with nothing
// after it.
TEST_F(GenerateSQLTest, CalculatedAndLookupFieldsNeverShowNotEvenLast)
{
    FQuery = std::make_unique<TDLQuery>();
    FQuery->SetDatabase(&FFile.Db);
    FQuery->AddField(std::make_unique<TWideStringField>(), u"first_calc"_s, 10, fkCalculated);
    FQuery->AddField(std::make_unique<TLargeintField>(), u"id"_s);
    FQuery->AddField(std::make_unique<TWideStringField>(), u"name"_s, 20);
    FQuery->AddField(std::make_unique<TWideStringField>(), u"looked_up"_s, 10, fkLookup);
    FQuery->AddField(std::make_unique<TWideStringField>(), u"last_calc"_s, 10, fkCalculated);
    FQuery->SetSQLText(u"select id, name from orders"_s);
    FQuery->Open();
    const std::vector<TGenerateField> fields = DataFieldsOf(FQuery->Fields());
    EXPECT_EQ(GenerateInsertStatement(u"orders"_s, fields),
              Lines({u"INSERT"_s, u"INTO"_s, u"  [orders]("_s, u"    [id],"_s, u"    [name])"_s, u"VALUES("_s,
                     u"    0,"_s, u"    '');"_s}));
    EXPECT_EQ(GenerateUpdateStatement(u"orders"_s, fields),
              Lines({u"UPDATE"_s, u"  [orders]"_s, u"SET"_s, u"  [id] = 0,"_s, u"  [name] = ''"_s, u"WHERE"_s,
                     u"  [id] = 0"_s, u"  AND [name] = '';"_s}));
}

// Needs no database, as the placeholders are asked for by field type directly. ftUnknown has no
// literal of its own and gives NULL.
TEST(GenerateSQL, PlaceholdersOfTheTypesLeftOpenAndTheConfiguredQuotes)
{
    const struct { TFieldType type; QString value; } cases[] = {
        {ftSmallint, u"0"_s}, {ftWord, u"0"_s}, {ftAutoInc, u"0"_s}, {ftBCD, u"0.00"_s}, {ftFMTBcd, u"0.00"_s},
        {ftTimeStamp, u"'2012-12-21 00:00:00.000'"_s}, {ftCurrency, u"0.00"_s}, {ftBoolean, u"0"_s},
        {ftGraphic, u"x''"_s}, {ftGuid, u"'{00000000-0000-0000-0000-000000000000}'"_s}, {ftWideMemo, u"''"_s},
        {ftUnknown, u"NULL"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(PlaceholderValue(c.type), c.value);
    }
    // With double quotes configured, both the table and the column change their quotes, also for a
    // name like t that needs none.
    SetIdentifierQuotePair(u"\"\""_s);
    EXPECT_EQ(GenerateDeleteStatement(u"t"_s, {{u"a b"_s, ftInteger}}),
              Lines({u"DELETE"_s, u"FROM"_s, u"  \"t\""_s, u"WHERE"_s, u"  \"a b\" = 0;"_s}));
    // A plain TEST has no fixture to put the brackets back, and later tests in the same process
    // expect them.
    SetIdentifierQuotePair(u"[]"_s);
}
