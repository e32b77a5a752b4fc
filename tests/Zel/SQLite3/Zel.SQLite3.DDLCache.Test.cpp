// The schema-row cache on real files through Debian's library.
#include "Zel.SQLite3.DDLCache.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.Test.Progress.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture for the file-based tests. Each test starts with FDb connected to main.db, and FDriver
// and Path() come from the base fixture, so extra connections opened here share the same driver.
class DDLCacheTest : public ZelTest::TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        // The base must be set up first, because Open uses its FDriver and Path().
        TSQLiteFileTest::SetUp();
        Open(FDb, u"main.db"_s);
    }

    // Creates the database when the file does not exist yet and then makes sure the connection is
    // open. Called for a second connection on the same name, it finds the file and just connects,
    // which is how one test gets two connections to main.db.
    void Open(TDLSQLiteDatabase& db, const QString& name)
    {
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(name));
        if (!QFile::exists(Path(name)))
            db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!db.Connected())
            db.SetConnected(true);
    }

    // Sorted, so that comparisons do not depend on the dictionary's own order. Expected lists must
    // therefore be written in plain string order, for example aux.t before sqlite_master.
    static QStringList Keys(const TDDLItemDictionary& set)
    {
        QStringList keys = set.Keys();
        keys.sort();
        return keys;
    }

    TDLSQLiteDatabase FDb;
};

} // namespace

TEST_F(DDLCacheTest, FirstRefreshAddsEveryTableAndViewOfEverySchema)
{
    // The autoincrement column makes the engine create sqlite_sequence, which is why that table
    // turns up below without being created here.
    FDb.Execute(u"create table t (id integer primary key autoincrement, a text); create index ti on t(a); "
                "create trigger tr after insert on t begin select 1; end; create view v as select a from t"_s);
    FDb.Execute(u"create temp table tt (x)"_s);
    FDb.Attach(Path(u"aux.db"_s), u"aux"_s, {});
    FDb.Execute(u"create table aux.t (y)"_s);

    // Must exist before Refresh, so that its log receives the first message as well as the last.
    ZelTest::TProgressScope progress;
    TDDLCache cache;
    cache.Refresh(&FDb);
    // Objects of main have bare keys, those of other schemas carry the schema as a prefix. The
    // index ti and the trigger tr get no key of their own; they are reached through their table.
    EXPECT_EQ(Keys(cache.Added()), (QStringList {u"aux.sqlite_master"_s, u"aux.t"_s, u"sqlite_master"_s,
                                                 u"sqlite_sequence"_s, u"t"_s, u"temp.sqlite_temp_master"_s,
                                                 u"temp.tt"_s, u"v"_s}));
    EXPECT_TRUE(cache.Modified().IsEmpty());
    EXPECT_TRUE(cache.Deleted().IsEmpty());

    // Rows: main has its own row, t, sqlite_sequence, ti, tr, v; temp its own
    // row and tt; aux its own row and t.
    EXPECT_EQ(cache.Current().TotalObjectCount(), 10);
    EXPECT_EQ(progress.Log->Seen.first(), u"Reading metadata objects 0/0"_s);
    EXPECT_EQ(progress.Log->Seen.last(), u"Ready! 0/0"_s);
    // Rows read are counted; a schema's own row is counted but not reported.
    EXPECT_TRUE(progress.Log->Seen.contains(u"Reading metadata objects 6/0"_s));
    // Main is read first and ends at 6. The next schema's own row silently takes 7 and its table
    // reports 8; the last schema's own row takes 9 and its table reports 10.
    EXPECT_FALSE(progress.Log->Seen.contains(u"Reading metadata objects 7/0"_s));
    EXPECT_TRUE(progress.Log->Seen.contains(u"Reading metadata objects 10/0"_s));

    // The engine stores no row for the master table inside itself, so this text has to be supplied
    // by the cache. The table name in it has no schema prefix, although the key has one.
    const TDDLItem* master = cache.Added().Value(u"temp.sqlite_temp_master"_s);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->SQL(), u"CREATE TABLE sqlite_temp_master(\r\n    type TEXT,\r\n    name TEXT,\r\n"
                             "    tbl_name TEXT,\r\n    rootpage INTEGER,\r\n    sql TEXT)"_s);
    EXPECT_TRUE(master->IsSystem());

    const TDDLItem* t = cache.GetTableDDL(u"t"_s);
    ASSERT_NE(t, nullptr);
    // For main the short name leaves the schema out and the full name keeps it; for aux, further
    // down, even the short name is qualified.
    EXPECT_EQ(t->ShortName(), u"t"_s);
    EXPECT_EQ(t->FullName(), u"main.t"_s);
    EXPECT_FALSE(t->IsSystem());
    ASSERT_EQ(t->Indexes().size(), 1);
    EXPECT_EQ(t->Indexes().first()->Name(), u"ti"_s);
    ASSERT_EQ(t->Triggers().size(), 1);
    EXPECT_EQ(t->Triggers().first()->ShortName(), u"tr"_s);
    const TDDLItem* auxT = cache.Added().Value(u"aux.t"_s);
    ASSERT_NE(auxT, nullptr);
    EXPECT_EQ(auxT->ShortName(), u"aux.t"_s);
    EXPECT_EQ(auxT->DatabaseName(), u"aux"_s);
    // Compares pointers: the Added set and a lookup with a quoted schema must lead to the same row
    // object, not to an equal copy.
    EXPECT_EQ(auxT, cache.GetTableDDL(u"[aux].t"_s));
}

// ASCII texts are widened straight from the engine's UTF-8; every other
// text must read as the engine's own UTF-16 conversion gives it, bytes that
// are not valid UTF-8 included.
TEST_F(DDLCacheTest, RowTextsReadAsTheEnginesUtf16GivesThem)
{
    // In order: two ASCII names, then characters of two, three and four UTF-8 bytes, the last
    // needing a surrogate pair in UTF-16. The final three are invalid: a byte UTF-8 does not use,
    // a three-byte sequence missing its end, and a continuation byte with no lead.
    const QByteArray names[] = {"plain", "a b", "t\xc3\xabst", "\xe8\xa1\xa8", "smile \xf0\x9f\x98\x80",
                                "bad\xff", "cut\xe8\xa1", "lone\x80x"};
    for (const QByteArray& name : names) {
        const QByteArray quoted = '"' + name + '"';
        // The statement is built as bytes and run through the driver directly, since a QString
        // could not carry the invalid sequences unchanged. Each name yields a table, an index and
        // a trigger.
        const QByteArray sql = "create table " + quoted + " (c); create index " + "\"i " + name + "\" on " + quoted
            + "(c); create trigger \"r " + name + "\" after insert on " + quoted + " begin select 1; end;";
        ASSERT_EQ(FDriver.sqlite3_exec(FDb.Handle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << name.toHex().constData();
    }
    TDDLCache cache;
    cache.Refresh(&FDb);

    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(FDriver.sqlite3_prepare16_v2(FDb.Handle(), u"select type, name, tbl_name, sql from sqlite_master", -1,
                                           &raw, nullptr),
              SQLITE_OK);
    // Takes over the raw statement, so that it is finalized even when an ASSERT below leaves the
    // test early.
    const TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer {&FDriver});
    // The engine gives the length in bytes, while fromUtf16 wants 16-bit units, hence the division
    // by 2.
    const auto text = [&](int column) {
        return QString::fromUtf16(static_cast<const char16_t*>(FDriver.sqlite3_column_text16(stmt.get(), column)),
                                  FDriver.sqlite3_column_bytes16(stmt.get(), column) / 2);
    };
    int rows = 0;
    while (FDriver.sqlite3_step(stmt.get()) == SQLITE_ROW) {
        // The cache holds names in quoted form where they need it, so the engine's raw name must
        // be quoted the same way before the lookup and the comparisons.
        const QString name = QuoteIdentifierIfNeeded(text(1));
        SCOPED_TRACE(name.toStdString());
        TDDLItem* row = nullptr;
        ASSERT_TRUE(cache.Current().Database(u"main"_s)->TryGetValue(text(0), name, row));
        EXPECT_EQ(row->ItemType(), text(0));
        EXPECT_EQ(row->Name(), name);
        EXPECT_EQ(row->TableName(), QuoteIdentifierIfNeeded(text(2)));
        EXPECT_EQ(row->SQL(), text(3));
        ++rows;
    }
    // Eight names with three objects each give 24 rows. The count also proves that the loop ran
    // over the whole schema and did not pass by reading nothing.
    EXPECT_EQ(rows, 3 * int(std::size(names)));
    // The lone continuation byte is one the engine passes on as it is, where
    // a UTF-8 decoder would put a replacement character.
    EXPECT_NE(cache.GetTableDDL(u"main"_s, QuoteIdentifierIfNeeded(u"lone\u0080x"_s)), nullptr);
}

TEST_F(DDLCacheTest, ChangesOfIndexesTriggersAndTextModifyTheirTable)
{
    FDb.Execute(u"create table t (a); create table u (b); create trigger tr after insert on u begin select 1; end"_s);
    TDDLCache cache;
    cache.Refresh(&FDb);

    // The steps build on one another and share one cache, so each expectation is the difference
    // from the step before. An index or trigger change marks its table as modified though the
    // table's own text is the same. Turning u from ordinary to virtual counts as a deletion plus
    // an addition, and brings the five fts5 shadow tables with it.
    const struct {
        const char* what;
        QString sql;
        QStringList added, modified, deleted;
    } steps[] = {
        {"nothing changed", {}, {}, {}, {}},
        {"an index on t", u"create index ti on t(a)"_s, {}, {u"t"_s}, {}},
        {"a trigger of u dropped", u"drop trigger tr"_s, {}, {u"u"_s}, {}},
        {"letter case of the text", u"drop table u; create table u (B)"_s, {}, {u"u"_s}, {}},
        {"ordinary to virtual", u"drop table u; create virtual table u using fts5(b)"_s,
         {u"u"_s, u"u_config"_s, u"u_content"_s, u"u_data"_s, u"u_docsize"_s, u"u_idx"_s}, {}, {u"u"_s}},
        {"a view added, a table gone", u"drop table t; create view w as select 1"_s, {u"w"_s}, {}, {u"t"_s}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The first step runs no SQL, to show that a refresh without changes leaves all three sets
        // empty, even though the refresh before it had filled Added.
        if (!step.sql.isEmpty())
            FDb.Execute(step.sql);
        cache.Refresh(&FDb);
        EXPECT_EQ(Keys(cache.Added()), step.added);
        EXPECT_EQ(Keys(cache.Modified()), step.modified);
        EXPECT_EQ(Keys(cache.Deleted()), step.deleted);
    }
    // Under one key: the ordinary row went, the virtual one came.
    cache.Refresh(&FDb);
    FDb.Execute(u"drop table u; create table u (b)"_s);
    cache.Refresh(&FDb);
    ASSERT_TRUE(cache.Deleted().Contains(u"u"_s));
    // The old row must still be readable after the refresh that removed it, as its properties are
    // what tell it from the new row under the same key.
    EXPECT_TRUE(cache.Deleted().Value(u"u"_s)->IsVirtual());
    EXPECT_FALSE(cache.Added().Value(u"u"_s)->IsVirtual());
}

TEST_F(DDLCacheTest, AnotherConnectionsChangeIsSeenAndAClosedConnectionDeletesAll)
{
    TDDLCache cache;
    cache.Refresh(&FDb);
    TDLSQLiteDatabase other;
    // The file exists by now, so this connects to the database FDb is using and does not create
    // another.
    Open(other, u"main.db"_s);
    other.Execute(u"create table fromOther (a)"_s);
    cache.Refresh(&FDb);
    // Keys are folded to lower case, so fromOther is listed as fromother.
    EXPECT_EQ(Keys(cache.Added()), QStringList {u"fromother"_s});

    FDb.SetConnected(false);
    // A closed connection counts as an empty schema and is no error: what the cache held is
    // reported as deleted, the master table's own row included.
    cache.Refresh(&FDb);
    EXPECT_EQ(Keys(cache.Deleted()), (QStringList {u"fromother"_s, u"sqlite_master"_s}));
    EXPECT_EQ(cache.Current().TotalObjectCount(), 0);
    // A null database is accepted too. The cache is already empty, so there is nothing left to
    // report as deleted.
    cache.Refresh(nullptr);
    EXPECT_TRUE(cache.Deleted().IsEmpty());
}

TEST_F(DDLCacheTest, VirtualTablesAndTheirShadowTablesByListAndBySuffix)
{
    // docs_segdir is an ordinary table whose name merely looks related: the suffix belongs to the
    // older FTS modules, not to fts5, so neither way of detection may take it for a shadow table
    // of docs.
    FDb.Execute(u"create virtual table docs using fts5(title, body, tokenize = 'porter'); "
                "create virtual table stats using rtree(id, x0, x1); create table docs_segdir (a); "
                "create table plain (a)"_s);
    for (const bool byList : {true, false}) {
        SCOPED_TRACE(byList ? "table_list" : "suffix");
        FDb.SetSupportsTableList(byList);
        // A new cache for each pass, so that rows classified by one method cannot carry over to
        // the other.
        TDDLCache cache;
        cache.Refresh(&FDb);
        const TDDLItem* docs = cache.GetTableDDL(u"docs"_s);
        ASSERT_NE(docs, nullptr);
        EXPECT_TRUE(docs->IsVirtual());
        EXPECT_EQ(docs->ModuleName(), u"fts5"_s);
        // The arguments are split at the commas and put one to a line without the surrounding
        // blanks; the quotes inside an argument stay.
        EXPECT_EQ(docs->ModuleArguments(), u"title\r\nbody\r\ntokenize = 'porter'"_s);
        for (const QString& name : {u"docs_content"_s, u"docs_data"_s, u"docs_idx"_s, u"docs_docsize"_s,
                                    u"docs_config"_s, u"stats_node"_s, u"stats_rowid"_s, u"stats_parent"_s}) {
            SCOPED_TRACE(name.toStdString());
            const TDDLItem* row = cache.GetTableDDL(name);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->IsShadow());
            // The kinds are told apart only by suffix.
            EXPECT_EQ(row->IsRtreeShadow(), !byList && name.startsWith(u"stats"_s));
            EXPECT_EQ(row->IsFtsShadow(), !byList && name.startsWith(u"docs"_s));
        }
        EXPECT_FALSE(cache.GetTableDDL(u"docs_segdir"_s)->IsShadow());
        EXPECT_FALSE(cache.GetTableDDL(u"plain"_s)->IsShadow());

        QStringList names;
        cache.GetTableNames(u"main"_s, names, false, false);
        names.sort();
        // Virtual tables, their shadow tables and the master table are all absent from this list.
        EXPECT_EQ(names, (QStringList {u"docs_segdir"_s, u"plain"_s}));
        names.clear();
        cache.GetVirtualTableNames(u""_s, names);
        names.sort();
        EXPECT_EQ(names, (QStringList {u"docs"_s, u"stats"_s}));
        if (!byList) {
            names.clear();
            QList<TDDLItem*> rows;
            // This overload lists virtual tables and FTS shadow tables but leaves out the R-tree
            // ones. The check is limited to the suffix pass because the list pass does not tell
            // the two kinds apart.
            cache.GetTableNames(names, false, &rows);
            names.sort();
            EXPECT_EQ(names, (QStringList {u"docs"_s, u"docs_config"_s, u"docs_content"_s, u"docs_data"_s,
                                           u"docs_docsize"_s, u"docs_idx"_s, u"docs_segdir"_s, u"plain"_s,
                                           u"stats"_s}));
            // Only the sizes and types are compared: names has been sorted since the call and rows
            // has not, so equal positions no longer belong together.
            ASSERT_EQ(rows.size(), names.size());
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const TDDLItem* r) { return r->ItemType() == u"table"_s; }));
        }
    }
}

TEST_F(DDLCacheTest, AVirtualTableIsFoundWhateverTheLetterCaseOfItsText)
{
    // ASCII texts are searched without folding; a text with other characters
    // the general way. Words inside names do not make a table virtual.
    FDb.Execute(u"create virtual table v1 UsInG fts5(a); "
                u"create virtual table \"t\u00e2ble\" using fts5(\"caf\u00e9\"); "
                u"create table w (\"virtual\" text, \"using\" int); "
                u"create table \"w\u00e9\" (\"VIRTUAL\" text, \"Using\" int)"_s);
    TDDLCache cache;
    cache.Refresh(&FDb);
    const struct { QString name; bool isVirtual; } cases[] = {
        {u"v1"_s, true}, {u"[t\u00e2ble]"_s, true}, {u"w"_s, false}, {u"[w\u00e9]"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const TDDLItem* row = cache.GetTableDDL(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->IsVirtual(), c.isVirtual);
        // An ordinary table has an empty module name, even when its columns are called virtual and
        // using.
        EXPECT_EQ(row->ModuleName(), c.isVirtual ? u"fts5"_s : QString());
    }
}

TEST_F(DDLCacheTest, TemporaryTriggersJoinTheirTableAndADetachedSchemasAreReportedOnce)
{
    // A temp table first: the schema list is read again after CREATE TABLE,
    // not after CREATE TRIGGER.
    FDb.Execute(u"create table t (a); create temp table scratch (s)"_s);
    FDb.Attach(Path(u"aux.db"_s), u"aux"_s, {});
    FDb.Execute(u"create table aux.only (b); create temp trigger onMain after insert on main.t begin select 1; end; "
                "create temp trigger onAux after insert on aux.only begin select 1; end"_s);
    TDDLCache cache;
    QStringList errors;
    cache.Refresh(&FDb, &errors);
    EXPECT_TRUE(errors.isEmpty());
    // The trigger is stored in temp but acts on main.t, so it must hang on the table of main while
    // still naming temp as its own schema.
    ASSERT_EQ(cache.GetTableDDL(u"t"_s)->Triggers().size(), 1);
    EXPECT_EQ(cache.GetTableDDL(u"t"_s)->Triggers().first()->DatabaseName(), u"temp"_s);
    EXPECT_EQ(cache.GetTableDDL(u"aux.only"_s)->Triggers().size(), 1);

    FDb.Detach(u"aux"_s);   // the engine keeps onAux in temp
    cache.Refresh(&FDb, &errors);
    // With aux gone, onAux refers to a table that no schema has any more. That is reported as an
    // error text, and the refresh still completes.
    EXPECT_EQ(errors, QStringList {u"Error parsing schema for only"_s});
    EXPECT_TRUE(cache.Deleted().Contains(u"aux.only"_s));
    // Emptied so that the next check sees just what the following refresh adds. onAux is still in
    // temp then, but an unchanged orphan must not be reported again.
    errors.clear();
    cache.Refresh(&FDb, &errors);
    EXPECT_TRUE(errors.isEmpty());
    // Still one: repeated refreshes must not attach the same temporary trigger twice.
    EXPECT_EQ(cache.GetTableDDL(u"t"_s)->Triggers().size(), 1);
}

TEST_F(DDLCacheTest, LookupsAcceptAnyQuotingOfTheName)
{
    FDb.Execute(u"create table Orders (a); create table [my table] (b); create table [a.b] (c); "
                "create table [x\"y] (d); create view [v w] as select 1"_s);
    TDDLCache cache;
    cache.Refresh(&FDb);
    const TDDLItem* orders = cache.GetTableDDL(u"Orders"_s);
    ASSERT_NE(orders, nullptr);
    for (const QString& name : {u"main.Orders"_s, u"[Orders]"_s, u"\"main\".\"orders\""_s, u"ORDERS"_s}) {
        SCOPED_TRACE(name.toStdString());
        // Pointer equality: each spelling has to reach the very same row, not just a table with
        // the same name.
        EXPECT_EQ(cache.GetTableDDL(name), orders);
    }
    // A schema given in the name is binding; the lookup does not fall back to main.
    EXPECT_EQ(cache.GetTableDDL(u"aux.Orders"_s), nullptr);
    EXPECT_EQ(cache.GetTableDDL(u"main"_s, u"Orders"_s), orders);
    EXPECT_EQ(cache.GetTableDDL(u"[main]"_s, u"Orders"_s), orders);
    EXPECT_EQ(cache.GetViewDDL(u"Orders"_s), nullptr);

    const TDDLItem* spaced = cache.GetTableDDL(u"[my table]"_s);
    ASSERT_NE(spaced, nullptr);
    // The stored name uses brackets whatever quoting a caller searches with, which is why the
    // double-quoted form below finds the same row.
    EXPECT_EQ(spaced->Name(), u"[my table]"_s);
    EXPECT_EQ(cache.GetTableDDL(u"main.\"my table\""_s), spaced);
    EXPECT_EQ(cache.GetTableDDL(u"main"_s, u"[my table]"_s), spaced);
    EXPECT_TRUE(cache.Added().Contains(u"[my table]"_s));
    // A dot inside quotes is part of the name and does not separate a schema, so this is table a.b
    // of main and not table b of a schema a.
    ASSERT_NE(cache.GetTableDDL(u"[a.b]"_s), nullptr);
    EXPECT_EQ(cache.GetTableDDL(u"[a.b]"_s)->FullName(), u"main.[a.b]"_s);
    EXPECT_NE(cache.GetTableDDL(u"[x\"y]"_s), nullptr);
    EXPECT_NE(cache.GetViewDDL(u"[v w]"_s), nullptr);

    QStringList views;
    cache.GetViewNames(views);
    EXPECT_EQ(views, QStringList {u"[v w]"_s});
}

TEST_F(DDLCacheTest, AFailedReadingKeepsTheGenerationBefore)
{
    FDb.Execute(u"create table a (x); create table b (y)"_s);
    TDDLCache cache;
    cache.Refresh(&FDb);
    FDb.Execute(u"create table c (z); drop table a"_s);
    {
        // Kept in its own block so that the failing sink is gone before the next Refresh, which
        // has to succeed.
        ZelTest::TProgressScope progress;
        progress.Log->FailAt = 3;   // part way through the rows
        EXPECT_EQ(ZelTest::ErrorText([&] { cache.Refresh(&FDb); }), u"progress sink failed"_s);
    }
    // After the failure the change sets are empty and lookups answer from the last complete
    // reading, so table a is still found although it has been dropped from the file.
    EXPECT_TRUE(cache.Added().IsEmpty());
    EXPECT_TRUE(cache.Deleted().IsEmpty());
    EXPECT_NE(cache.GetTableDDL(u"a"_s), nullptr);
    cache.Refresh(&FDb);
    // The comparison is with the last successful reading, so the changes the failed one missed are
    // reported now and not lost.
    EXPECT_EQ(Keys(cache.Added()), QStringList {u"c"_s});
    EXPECT_EQ(Keys(cache.Deleted()), QStringList {u"a"_s});

    // Clear also drops the basis for comparison, so the next refresh reports the whole schema as
    // added, including b, which had not changed.
    cache.Clear();
    cache.Refresh(&FDb);
    EXPECT_EQ(Keys(cache.Added()), (QStringList {u"b"_s, u"c"_s, u"sqlite_master"_s}));

    // The engine ending the read early (here interrupted by the progress
    // handler) fails it the same way: the rows so far are not the schema.
    QString script = u"begin;"_s;
    // Many tables make the schema read long enough for the progress handler to be called during
    // it. They are created inside one transaction, which saves a commit per table.
    for (int i = 0; i < 300; ++i)
        script += u"create table m%1 (a);"_s.arg(i);
    FDb.Execute(script + u"commit;"_s);
    FDb.OnProgress = [](QObject*, bool& Continue) { Continue = false; };
    const QString error = ZelTest::ErrorText([&] { cache.Refresh(&FDb); });
    // Must be reset before the next Refresh, or that one would be interrupted as well.
    FDb.OnProgress = nullptr;
    EXPECT_TRUE(error.contains(u"interrupted"_s)) << error.toStdString();
    EXPECT_TRUE(cache.Added().IsEmpty());
    EXPECT_EQ(cache.GetTableDDL(u"m0"_s), nullptr);
    cache.Refresh(&FDb);
    // Exactly the new tables: b, c and the master row were known from the last complete reading,
    // so they do not count as added.
    EXPECT_EQ(cache.Added().Count(), 300);
}

TEST(DatabaseDDL, RowsByTypeAndNameWithoutLetterCase)
{
    TDatabaseDDL ddl(nullptr, u"main"_s);
    auto* row = new TDDLItem;
    row->SetItemType(u"TABLE"_s);
    ddl.Add(u"Orders"_s, row);
    TDDLItem* found = nullptr;
    EXPECT_TRUE(ddl.TryGetValue(u"table"_s, u"ORDERS"_s, found));
    EXPECT_EQ(found, row);
    EXPECT_FALSE(ddl.TryGetValue(u"view"_s, u"Orders"_s, found));
    // A failed lookup sets the output to null; it does not leave the row found by the call before.
    EXPECT_EQ(found, nullptr);
    auto* twin = new TDDLItem;
    twin->SetItemType(u"table"_s);
    // Names that differ just in letter case collide within one type, so orders is a duplicate of
    // Orders.
    EXPECT_EQ(ZelTest::ErrorText([&] { ddl.Add(u"orders"_s, twin); }), u"Duplicates not allowed"_s);
    EXPECT_EQ(ZelTest::ErrorText([&] { ddl.GetItem(u"index"_s, u"i"_s); }), u"Item not found"_s);
    auto* other = new TDDLItem;
    // Unlike Add, SetItem replaces an existing entry. The pointer row must not be used from here
    // on.
    ddl.SetItem(u"table"_s, u"orders"_s, other);   // the row it replaces is freed
    EXPECT_EQ(ddl.GetItem(u"table"_s, u"Orders"_s), other);
    // Type and name are both folded and joined by a bar, so a view of the same name would get
    // view|orders and not clash with the table.
    EXPECT_EQ(TDatabaseDDL::Key(u"Table"_s, u"Orders"_s), u"table|orders"_s);
}
