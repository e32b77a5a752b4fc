// The dependency scanner and map asking Debian's library, on a real file.
#include "Zel.SQLite3.Dependencies.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// The schema gives each test a known set of dependencies: a view on a table (v), a view on a view
// (w), a trigger that writes to other tables (tr), a view that a test later breaks, and a virtual
// table.
class DependenciesTest : public ZelTest::TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        TSQLiteFileTest::SetUp();
        // FDb calls the engine through the fixture's own driver, so a routine pointer cleared in
        // FDriver is also missing for the scanners built on FDb.
        FDb.SetSQLite3Driver(&FDriver);
        FDb.SetFileName(Path(u"deps.db"_s));
        FDb.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Connects only where CreateDatabase has not already left the connection open.
        if (!FDb.Connected())
            FDb.SetConnected(true);
        // The tests count on these details: v reads t.a three times and t.b once, no view or
        // trigger names t.c, and w reaches t only through v.
        FDb.Execute(u"create table t (a, b, c);"
                    u"create table u (x, y);"
                    u"create table log (m);"
                    u"create view v as select a, a * 2, t.a + b from t where a > 0;"
                    u"create view w as select x from u join v on v.a = u.x;"
                    u"create trigger tr after insert on t begin update u set y = new.a; insert into log values (1); end;"
                    u"create view broken as select a from t;"
                    u"create virtual table ft using fts5(body);"
                    u"insert into t values (1, 2, 3);"_s);
    }
    // Gives one text per usage, such as "view v t.a". A usage of a whole table has an empty column
    // and so ends in a bare dot, as in "view w u.".
    static QStringList Describe(const QList<TSQLiteUsage>& usages)
    {
        QStringList list;
        for (const TSQLiteUsage& u : usages)
            list.append(u"%1 %2 %3.%4"_s.arg(u.Kind == ukView ? u"view"_s : u"trigger"_s, u.Name, u.Table, u.Column));
        return list;
    }

    TDLSQLiteDatabase FDb;
};

} // namespace

TEST_F(DependenciesTest, MapListsEachUserOnceAndBrokenViewsApart)
{
    // Writing the text straight into sqlite_master skips the check that a CREATE VIEW would get,
    // so the stored view can name a column that t does not have.
    FDb.Execute(u"pragma writable_schema = on;"
                u"update sqlite_master set sql = 'CREATE VIEW broken as select gone from t' where name = 'broken';"
                u"pragma writable_schema = off;"_s);
    // A new connection parses the schema from the file again; the old one could go on using the
    // definition it had already parsed.
    FDb.SetConnected(false);
    FDb.SetConnected(true);
    TSQLiteDependencyMap map(&FDb);
    const qint64 changes = FDb.GetTotalChanges();
    // A view that cannot be prepared does not make Build fail. It is set aside in Unresolved and
    // the rest of the map is still filled.
    ASSERT_TRUE(map.Build(QString()));
    EXPECT_EQ(FDb.GetTotalChanges(), changes);   // prepared, never stepped
    EXPECT_TRUE(map.Built());
    EXPECT_EQ(map.Unresolved()->Lines(), QStringList {u"broken"_s});
    // Read three times by v, listed once; w reads it through v, which the
    // engine names as the innermost view responsible.
    EXPECT_EQ(Describe(map.UsersOfColumn(u"T"_s, u"A"_s)), (QStringList {u"view v t.a"_s, u"trigger tr t.a"_s}));
    // A column without users gives an empty list, not an error.
    EXPECT_EQ(Describe(map.UsersOfColumn(u"t"_s, u"c"_s)), QStringList());
    EXPECT_EQ(Describe(map.UsersOfTable(u"u"_s)), (QStringList {u"view w u."_s, u"trigger tr u."_s}));
    EXPECT_EQ(Describe(map.UsersOfTable(u"log"_s)), QStringList {u"trigger tr log."_s});
    // The scanning statements' own accesses (to t, by the table t) are no usage.
    for (const TSQLiteUsage& usage : map.Usages())
        EXPECT_NE(usage.Name.compare(usage.Table, Qt::CaseInsensitive), 0);
    // Shadow tables are not scanned; the virtual table itself is.
    for (const TSQLiteUsage& usage : map.Usages())
        EXPECT_FALSE(usage.Table.startsWith(u"ft_"_s)) << usage.Table.toStdString();
}

TEST_F(DependenciesTest, ScannerReportsAccessesAndHidesInternalsUnlessAsked)
{
    TSQLiteDependencyScanner scanner(&FDb);
    // The scan of w covers the whole body of v too. That is why column b is reported below,
    // although w itself takes only v.a.
    ASSERT_TRUE(scanner.ScanView(QString(), u"w"_s));
    QStringList tables, contexts, columns, functions;
    scanner.GetTableNames(tables);
    scanner.GetContextNames(contexts);
    scanner.GetColumnNames(u"T"_s, columns);
    EXPECT_EQ(tables, (QStringList {u"t"_s, u"u"_s, u"v"_s, u"w"_s}));
    EXPECT_TRUE(contexts.contains(u"v"_s));
    EXPECT_TRUE(contexts.contains(u"w"_s));
    EXPECT_EQ(columns, (QStringList {u"a"_s, u"b"_s}));

    ASSERT_TRUE(scanner.ScanStatement(u"select upper(a) from t"_s));
    scanner.GetFunctionNames(functions);
    EXPECT_EQ(functions, QStringList {u"upper"_s});

    // A rename reads and writes the schema table through the engine's own functions.
    ASSERT_TRUE(scanner.ScanStatement(u"alter table u rename to u2"_s));
    // Internal accesses are hidden at first, so this count is smaller than what the scan recorded.
    const int visible = scanner.Count();
    bool internalSeen = false;
    for (int i = 0; i < visible; ++i)
        internalSeen = internalSeen || IsInternalDependency(scanner.Items(i));
    EXPECT_FALSE(internalSeen);
    // There is no new scan here: the flag only changes which recorded accesses Count and Items let
    // through, and the indexes shift with it.
    scanner.SetIncludeInternals(true);
    EXPECT_GT(scanner.Count(), visible);
    bool master = false;
    for (int i = 0; i < scanner.Count(); ++i)
        master = master || scanner.Items(i).Name == u"sqlite_master"_s;
    EXPECT_TRUE(master);
    // Table u still bears its old name, so the ALTER was prepared and not executed.
    EXPECT_EQ(FDb.QueryFirstValue(u"select count(*) from sqlite_master where name = 'u'"_s), u"1"_s);
    // Hiding the internals again brings the valid indexes back to 0 up to visible - 1, which makes
    // visible the first one out of bounds.
    scanner.SetIncludeInternals(false);
    EXPECT_EQ(ZelTest::ErrorText([&] { scanner.Items(visible); }),
              u"Dependency index out of bounds (%1)"_s.arg(visible));
    EXPECT_EQ(ZelTest::ErrorText([&] { scanner.Items(-1); }), u"Dependency index out of bounds (-1)"_s);
}

TEST_F(DependenciesTest, TriggerScanCarriesTheTriggersName)
{
    TSQLiteDependencyScanner scanner(&FDb);
    ASSERT_TRUE(scanner.ScanTriggersOf(u"main"_s, u"t"_s));
    bool updateOfU = false;
    for (int i = 0; i < scanner.Count(); ++i) {
        const TSQLiteDependency& item = scanner.Items(i);
        // All three must hold for one and the same item: a write, to u, made inside tr. Without
        // the context the write could not be told from one made by the scanned statement itself.
        updateOfU = updateOfU || (item.Kind == dkWrite && item.Name == u"u"_s && item.Context == u"tr"_s);
    }
    EXPECT_TRUE(updateOfU);
    // A table whose columns cannot be read still gets the INSERT and DELETE scans.
    EXPECT_FALSE(scanner.ScanTriggersOf(u"main"_s, u"no_such_table"_s));
    EXPECT_FALSE(scanner.Succeeded());
    EXPECT_TRUE(scanner.ErrorMessage().contains(u"no such table"_s)) << scanner.ErrorMessage().toStdString();
}

TEST_F(DependenciesTest, FailuresAnswerFalseWithTheirReason)
{
    TSQLiteDependencyScanner scanner(&FDb);
    EXPECT_FALSE(scanner.ScanStatement(u"select a from nowhere"_s));
    EXPECT_EQ(scanner.Count(), 0);
    EXPECT_TRUE(scanner.ErrorMessage().contains(u"no such table"_s)) << scanner.ErrorMessage().toStdString();

    // Clearing the pointer imitates a library built without the routine. The scanner made earlier
    // notices it too, so availability is judged at each scan and not kept from construction.
    const auto authorizer = FDriver.sqlite3_set_authorizer;
    FDriver.sqlite3_set_authorizer = nullptr;
    TSQLiteDependencyMap map(&FDb);
    EXPECT_FALSE(map.Available());
    EXPECT_FALSE(map.Build(QString()));
    EXPECT_FALSE(map.Built());
    EXPECT_FALSE(scanner.ScanView(QString(), u"v"_s));
    EXPECT_EQ(scanner.ErrorMessage(), u"This SQLite library was built without sqlite3_set_authorizer, so it cannot "
                                      u"say what a statement depends on."_s);
    // Put back before the next check, so that its error can only come from the closed connection.
    FDriver.sqlite3_set_authorizer = authorizer;

    FDb.SetConnected(false);
    EXPECT_FALSE(scanner.ScanDrop(QString(), u"v"_s, u"view"_s));
    EXPECT_EQ(scanner.ErrorMessage(), u"The database is not connected."_s);
    // A scanner may be built without a database; it then merely reports that it is not available.
    TSQLiteDependencyScanner none(nullptr);
    EXPECT_FALSE(none.Available());
}
