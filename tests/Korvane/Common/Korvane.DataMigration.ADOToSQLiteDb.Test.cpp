/*
 * Runs whole imports from an ODBC source into SQLite files and checks the rows, the schema, the
 * log and the errors that come out. One fixture builds its source as a SQLite file and reads it
 * back through ODBC, the other loads a script into a PostgreSQL sandbox. In both, a metadata model
 * is read over the open connection, MakeImport ties that model and a destination to an import, and
 * the test adjusts the options and attaches a log before Execute. Results are read straight from
 * the destination, often as a digest compared with one of the source or of the destination before
 * the run.
 */
#include "Korvane.DataMigration.ADOToSQLiteDb.h"

#include "Korvane.DataMigration.Fixture.h"
#include "Zel.ADO.Metadata.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Odbc.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFileInfo>

#include <csignal>

using namespace Qt::StringLiterals;
using ZelTest::DatabaseDigest;
using ZelTest::TableDigest;
using ZelTest::TRunLog;

namespace {

// Values an import must keep, one typed column each: integer limits and
// 2^53 + 1, REALs at the extremes, '' beside NULL, an empty BLOB beside
// NULL, line breaks and U+1F600, a BLOB with zero bytes, a 1 MiB text. (The
// SQLite driver hands a REAL on as its text of 15 digits: 17-digit values
// are proved over PostgreSQL.)
const QString kSource = uR"(
create table vals (id integer primary key, i integer, r real, t text not null default '', b blob);
insert into vals (i, r, t, b) values (9223372036854775807, 0.1, 'plain', x'00ff00');
insert into vals (i, r, t, b) values (-9223372036854775808, 1e308, 'a' || char(10) || 'b' || char(13) || 'c', x'');
insert into vals (i, r, t, b) values (9007199254740993, 5e-324, 'smile ' || char(128512), null);
insert into vals (i, r, t, b) values (null, null, '', zeroblob(5));
insert into vals (i, r, t, b) values (0, 2.5e-10, printf('%.*c', 1048576, 'x'), x'0001');
create table t1 (id integer primary key, v integer);
create table t2 (id integer primary key, v integer);
create table t3 (id integer primary key, v integer);
create index t1_v on t1 (v);
create table empty (id integer primary key);
create view t1_view as select * from t1;
)"_s;

// The source file has two ways in: FSource writes and reads it directly, while FOdbc with
// FOdbcModel is the way the import sees it. Comparing the destination with FSource therefore also
// covers what the ODBC driver does to a value.
class ADOToSQLiteDbTest : public ZelTest::TTransferTest
{
protected:
    void SetUp() override
    {
        ZelTest::TTransferTest::SetUp();
        ZelTest::OdbcSandbox();
        FSource.Execute(kSource);
        // Gives t1, t2 and t3 the values 1 to 250 in v, with ids 1 to 250 assigned by the engine.
        // The tests below count on these numbers for progress steps, failing rows and abort
        // points.
        for (int t = 1; t <= 3; ++t)
            FSource.Execute(u"insert into t%1 (v) with recursive s(n) as (select 1 union all select n + 1 from s where n < 250) select n from s"_s.arg(t));
        // The direct connection is closed before the driver opens the same file; SourceFile()
        // opens it again when a test needs it.
        FSource.SetConnected(false);
        Open(ZelTest::TOdbcSandbox::SQLiteConnectionString(FSource.FileName()));
    }
    void TearDown() override
    {
        // The model points at FOdbc, so it lets go of it before the base class takes the rest
        // down.
        FOdbcModel.SetDatabase(nullptr);
        ZelTest::TTransferTest::TearDown();
    }
    // Points the fixture at another source. SetUp calls it once, and a test may call it again with
    // its own connection string, after which the model describes the new source only.
    void Open(const QString& connection)
    {
        // The connection string is changed while the connection is closed, so that the reconnect
        // below uses the new one.
        FOdbc.SetConnected(false);
        FOdbc.Connection()->SetConnectionString(connection);
        FOdbc.SetConnected(true);
        // The mappings are set before Refresh, because the model's columns are read with them.
        FOdbcModel.SetTypeMappings(DefaultTypeMappings());
        FOdbcModel.SetDatabase(&FOdbc);
        FOdbcModel.Refresh();
    }
    // Builds an import with constraints on, ready to run or to be adjusted further. Without names
    // it keeps every table the detail options list; with names it keeps just those, in the order
    // given. The caller owns the import, and dest must outlive it.
    std::unique_ptr<TADOToSQLiteDb> MakeImport(TDLSQLiteDatabase& dest, const QStringList& tables = {})
    {
        // The global defaults come first, so that the constraint setting is laid over them, and
        // the detail options last, since they fill the list of tables that is cut down below.
        auto import = std::make_unique<TADOToSQLiteDb>();
        import->SetSourceMetadata(&FOdbcModel);
        import->SetDestDatabase(&dest);
        import->InitGlobalOptions();
        import->Options()->SetIncludeConstraints(true);
        import->InitDetailOptions();
        if (!tables.isEmpty()) {
            TZelObjectList<TObjectOption>* list = import->Options()->ObjectOptions();
            // Goes from the end to the start, so that a deletion does not shift the items still to
            // be looked at.
            for (qsizetype i = list->Count() - 1; i >= 0; --i)
                if (!tables.contains(static_cast<TADOTableInfo*>(list->Items(i)->Source())->TableName()))
                    list->Delete(i);
            // The order asked for, which the import keeps.
            std::vector<TObjectOption*> ordered;
            // The outer loop runs over the names, which is what gives the list their order: {t2,
            // vals, t3} stays so and is not sorted. A name should be given once, as a repeated one
            // would put the same option into the list twice.
            for (const QString& name : tables)
                for (TObjectOption* option : *list)
                    if (static_cast<TADOTableInfo*>(option->Source())->TableName() == name)
                        ordered.push_back(option);
            // Extract and not Delete: the options are only taken out here, and the same pointers
            // go back in below.
            while (list->Count() > 0)
                list->Extract(list->Items(0));
            for (TObjectOption* option : ordered)
                list->Add(option);
        }
        return import;
    }
    // Opens the direct connection on demand, as SetUp leaves it closed. A test that writes to the
    // source this way closes it again before another process reads the file.
    TDLSQLiteDatabase& SourceFile()
    {
        if (!FSource.Connected())
            FSource.SetConnected(true);
        return FSource;
    }

    // Declared before the model that points at it, so it is destroyed after the model.
    TADODatabase FOdbc;
    TADOMetadata FOdbcModel;
};

TEST_F(ADOToSQLiteDbTest, ImportKeepsEveryRowAndEveryValue)
{
    // No table names, so the import takes all the source tables, the one without rows included.
    auto import = MakeImport(FDest);
    TRunLog log;
    log.Attach(*import);
    import->Execute();
    EXPECT_EQ(log.Completed, 1);
    EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join(u"\n"_s).toStdString();
    for (const QString& table : {u"vals"_s, u"t1"_s, u"t2"_s, u"t3"_s, u"empty"_s}) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(TableDigest(FDest, table), TableDigest(SourceFile(), table));
    }
    // The source's view must not turn up in the destination, neither as a view nor as a table
    // filled from it.
    EXPECT_EQ(Value(FDest, u"select count(*) from sqlite_schema where name = 't1_view'"_s), u"0"_s);
    // Each column reads as name, type, not null and place in the key: t:TEXT:1:0 is a text column
    // that is not null and outside the key. The source's real column comes out declared as FLOAT.
    EXPECT_EQ(Value(FDest, u"select group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ' ') from pragma_table_info('vals')"_s),
              u"id:INTEGER:0:1 i:INTEGER:0:0 r:FLOAT:0:0 t:TEXT:1:0 b:BLOB:0:0"_s);
    EXPECT_EQ(Value(FDest, u"select count(*) from sqlite_schema where type = 'index' and name = 't1_v'"_s), u"1"_s);
    // With 250 rows, progress is due at 100 and 200 and once more at the end, although 250 is no
    // full hundred. A table without rows still reports 0/0.
    EXPECT_TRUE(log.TableProgress.contains(u"[t1] 100/250"_s)) << log.TableProgress.join(u", "_s).toStdString();
    EXPECT_TRUE(log.TableProgress.contains(u"[t1] 200/250"_s));
    EXPECT_TRUE(log.TableProgress.contains(u"[t1] 250/250"_s));
    EXPECT_TRUE(log.TableProgress.contains(u"[empty] 0/0"_s));
    ExpectSound(FDest);
}

TEST_F(ADOToSQLiteDbTest, OptionsDecideWhatIsDroppedCreatedAndEmptied)
{
    // Prefix puts the table's name before the index name, so t1_v of table t1 becomes t1_t1_v.
    // Structure is set on the table's own option, the other flags on the import as a whole.
    const struct Case
    {
        const char* Name;
        bool Drop, Structure, Empty, Constraints, Prefix;
        QString Expected;   // t1's columns, the indexes, and its row count
    } cases[] = {
        {"drop and create with constraints", true, true, false, true, false, u"id:1 v:0 | t1_v | 250"_s},
        // The driver names the key's index as the engine would; prefixed, the engine takes it.
        {"no constraints: the key is an index", true, true, false, false, true,
         u"id:0 v:0 | t1_sqlite_autoindex_0 t1_t1_v | 250"_s},
        {"emptied and refilled", false, false, true, true, false, u"id:1 v:0 | old_index | 250"_s},
        {"rows added to what is there", false, false, false, true, false, u"id:1 v:0 | old_index | 251"_s},
    };
    // Numbers the destination files, so that no case starts from what an earlier one left behind.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"options%1.db"_s.arg(++n));
        // The table that is already there has one row and an index the source does not know.
        // Dropping it loses both; emptying it loses the row but keeps old_index; doing neither
        // gives 1 + 250 = 251 rows. The id 1000 lies outside 1 to 250, so the added rows do not
        // clash with it.
        dest.Execute(u"create table t1 (id integer primary key, v integer); create index old_index on t1 (v);"
                     "insert into t1 values (1000, 1)"_s);
        auto import = MakeImport(dest, {u"t1"_s});
        import->Options()->SetDropDestination(c.Drop);
        import->Options()->SetEmptyDestination(c.Empty);
        import->Options()->SetIncludeConstraints(c.Constraints);
        import->Options()->SetPrefixIndexName(c.Prefix);
        import->Options()->ObjectOptions()->Items(0)->SetIncludeStructure(c.Structure);
        import->Execute();
        // The number after a column is its place in the primary key, so id:1 is a key column and
        // id:0 shows that the table was made without one.
        const QString columns = Value(dest, u"select group_concat(name || ':' || pk, ' ') from pragma_table_info('t1')"_s);
        // The inner select sorts the names, so that the text compared does not depend on the order
        // in which the indexes were made.
        const QString indexes = Value(dest, u"select group_concat(name, ' ') from (select name from sqlite_schema where type = 'index' and tbl_name = 't1' order by name)"_s);
        EXPECT_EQ(columns + u" | "_s + indexes + u" | "_s + Value(dest, u"select count(*) from t1"_s), c.Expected);
        ExpectSound(dest);
    }
}

// Without constraints the key's index is made as an index of its own: the
// name the driver gives it is one the engine keeps for itself, and one per
// database, so each table fails alone unless the table's name goes first.
TEST_F(ADOToSQLiteDbTest, KeyIndexNamesTheEngineReservesNeedThePrefix)
{
    // The same three tables go through twice, and only the prefix differs. Errors are passed over
    // in both rounds, so that each table gets its own try.
    for (const bool prefix : {false, true}) {
        SCOPED_TRACE(prefix ? "prefixed" : "bare");
        TDLSQLiteDatabase dest;
        Connect(dest, prefix ? u"prefixed.db"_s : u"bare.db"_s);
        auto import = MakeImport(dest, {u"t2"_s, u"vals"_s, u"t3"_s});
        import->Options()->SetPrefixIndexName(prefix);
        import->Options()->SetIncludeConstraints(false);
        import->Options()->SetContinueOnError(true);
        TRunLog log;
        log.Attach(*import);
        import->Execute();
        // With no index at all group_concat has no rows and gives NULL, which the bare round
        // expects as an empty text.
        const QString indexes = Value(dest, u"select group_concat(name, ' ') from (select name from sqlite_schema where type = 'index' order by name)"_s);
        if (prefix) {
            EXPECT_EQ(indexes, u"t2_sqlite_autoindex_0 t3_sqlite_autoindex_0 vals_sqlite_autoindex_0"_s);
            EXPECT_EQ(import->SkippedNames(), QStringList());
            EXPECT_EQ(TableDigest(dest, u"t3"_s), TableDigest(SourceFile(), u"t3"_s));
        } else {
            EXPECT_EQ(indexes, QString());
            // The skipped names come in the order of the import, not of the alphabet, which would
            // put t3 before vals.
            EXPECT_EQ(import->SkippedNames(), (QStringList{u"t2"_s, u"vals"_s, u"t3"_s}));
            // A refused index takes its table with it: nothing is left in the schema, not even a
            // table without its index.
            EXPECT_EQ(Value(dest, u"select count(*) from sqlite_schema"_s), u"0"_s);
            const QString all = log.Lines.join(u"\n"_s);
            EXPECT_TRUE(all.contains(u"Skipped t2: object name reserved for internal use"_s)) << all.toStdString();
            EXPECT_TRUE(log.Lines.last().contains(u"t3"_s)) << all.toStdString();   // the summary ends the log
        }
        ExpectSound(dest);
    }
}

TEST_F(ADOToSQLiteDbTest, FailureHalfWayLeavesTheDestinationAsBefore)
{
    // Runs with foreign keys on and off, because the failed import must leave the connection's
    // setting as it found it, whichever it was.
    for (const bool foreignKeys : {true, false}) {
        SCOPED_TRACE(foreignKeys ? "foreign keys on" : "foreign keys off");
        TDLSQLiteDatabase dest;
        Connect(dest, foreignKeys ? u"half1.db"_s : u"half2.db"_s);
        // The check on t2 lets 1 to 99 in and stops the import at v = 100. By then t1 has been
        // imported in full, so taking back t2 alone would not be enough.
        dest.Execute(u"create table keep (k text); insert into keep values ('kept');"
                     "create table t2 (id integer primary key, v integer check (v < 100))"_s);
        dest.Execute(foreignKeys ? u"pragma foreign_keys = on"_s : u"pragma foreign_keys = off"_s);
        // Taken after the tables are in place and before the import, as the state the failed run
        // has to return to.
        const QString before = DatabaseDigest(dest);
        // Item 1 is t2, as MakeImport keeps the order asked for. Without its structure the rows go
        // into the table that is there, and its check stays in force.
        auto import = MakeImport(dest, {u"t1"_s, u"t2"_s, u"t3"_s});
        import->Options()->ObjectOptions()->Items(1)->SetIncludeStructure(false);
        TRunLog log;
        log.Attach(*import);
        const QString raised = ZelTest::RaisedMessage([&] { import->Execute(); });
        // The error is logged once and also raised with the same text, since this import is not
        // told to continue on errors.
        ASSERT_EQ(log.Errors.size(), 1);
        EXPECT_TRUE(log.Errors[0].contains(u"CHECK constraint failed"_s)) << log.Errors[0].toStdString();
        EXPECT_EQ(raised, log.Errors[0]);
        EXPECT_EQ(log.Completed, 0);
        // The row that failed is not counted: the last progress of t2 is 99, not 100.
        EXPECT_TRUE(log.TableProgress.contains(u"[t2] 99/99"_s)) << log.TableProgress.join(u", "_s).toStdString();
        // The failure must not leave a transaction open on a connection that belongs to the
        // caller.
        EXPECT_FALSE(dest.InTransaction());
        EXPECT_EQ(dest.GetPragmaByName(u"foreign_keys"_s)->GetValue(QString()), foreignKeys ? u"on"_s : u"off"_s);
        EXPECT_EQ(DatabaseDigest(dest), before);
        ExpectSound(dest);
    }
}

// An abort stops after the current row, or before the next table; with the
// savepoint nothing of the run stays.
TEST_F(ADOToSQLiteDbTest, AbortStopsAfterTheRowAndTakesTheRunBack)
{
    // Check 1 comes before t1, checks 2 to 251 after its rows 1 to 250, and check 252 before t2.
    // An abort at 150 therefore falls after row 149, and one at 252 finds t1 complete and t2 not
    // yet made.
    const struct Case
    {
        const char* Name;
        bool UseTransaction;
        int AbortAt;   // checks before the abort: one before each table, one after each row
        QString Kept;  // t1 and t2 rows afterwards, "-" for no table
    } cases[] = {
        {"savepoint, in the rows", true, 150, u"- -"_s},
        {"no savepoint, in the rows", false, 150, u"149 -"_s},
        {"no savepoint, before the second table", false, 252, u"250 -"_s},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"abort%1.db"_s.arg(++n));
        // The destination has no tables yet, so with the savepoint even the newly made t1 has to
        // be gone afterwards.
        const QString before = DatabaseDigest(dest);
        auto import = MakeImport(dest, {u"t1"_s, u"t2"_s});
        import->Options()->SetUseTransaction(c.UseTransaction);
        // Counted up before it is compared, so the answer is yes at check AbortAt and at any check
        // after it.
        int checks = 0;
        import->OnCheckAbort = [&](QObject*, bool& aborted) { aborted = ++checks >= c.AbortAt; };
        TRunLog log;
        log.Attach(*import);
        import->Execute();
        EXPECT_TRUE(import->Aborted());
        // An abort is not an error: nothing goes to the error log, and Execute returns without
        // raising.
        EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join(u"\n"_s).toStdString();
        // Looks in the schema first, because counting the rows of a table that does not exist
        // would be an SQL error. "-" thus stands for no table, as distinct from 0 for an empty
        // one.
        const auto rows = [&](const QString& table) {
            return Value(dest, u"select count(*) from sqlite_schema where name = '%1'"_s.arg(table)) == u"0"_s
                ? u"-"_s : Value(dest, u"select count(*) from "_s + table);
        };
        EXPECT_EQ(rows(u"t1"_s) + u' ' + rows(u"t2"_s), c.Kept);
        if (c.UseTransaction)
            EXPECT_EQ(DatabaseDigest(dest), before);
        EXPECT_FALSE(dest.InTransaction());
        ExpectSound(dest);
    }
}

// A table whose name loses its "dbo." lands where an earlier one did: the
// second is refused, not laid over the first.
TEST_F(ADOToSQLiteDbTest, SecondTableOfOneDestinationNameIsAnObjectError)
{
    // Leaves the fixture's usual source for a file of its own, whose tables are then made through
    // the ODBC connection.
    Open(u"DRIVER={SQLite3};Database=%1;"_s.arg(Path(u"dbo.db"_s)));
    FOdbc.ExecuteCommand(u"create table \"dbo.orders\" (id integer primary key, v text)"_s);
    FOdbc.ExecuteCommand(u"create table orders (id integer primary key, w text)"_s);
    FOdbc.ExecuteCommand(u"insert into \"dbo.orders\" values (1, 'first')"_s);
    FOdbc.ExecuteCommand(u"insert into orders values (2, 'second')"_s);
    // Open read the model before these tables were made, so it has to be read again for MakeImport
    // to find them.
    FOdbcModel.Refresh();
    // Continuing keeps the first table and passes over the second; stopping raises the message and
    // takes the first table back too.
    for (const bool continueOnError : {true, false}) {
        SCOPED_TRACE(continueOnError ? "continue" : "stop");
        TDLSQLiteDatabase dest;
        Connect(dest, continueOnError ? u"dbo1.db"_s : u"dbo2.db"_s);
        const QString before = DatabaseDigest(dest);
        // The names are those of the source, still with the prefix. dbo.orders goes first and so
        // takes the destination name orders.
        auto import = MakeImport(dest, {u"dbo.orders"_s, u"orders"_s});
        import->Options()->SetRemoveDBOPrefix(true);
        import->Options()->SetDropDestination(true);
        import->Options()->SetContinueOnError(continueOnError);
        TRunLog log;
        log.Attach(*import);
        const QString raised = ZelTest::RaisedMessage([&] { import->Execute(); });
        const QString message = u"[orders] would replace [dbo.orders], imported earlier in this run"_s;
        if (continueOnError) {
            EXPECT_EQ(raised, u"(nothing raised)"_s);
            // Only the first table has a column v, the second has w, so this query checks the
            // structure as well as the row.
            EXPECT_EQ(Value(dest, u"select id || v from orders"_s), u"1first"_s);
            EXPECT_TRUE(log.Lines.join(u"\n"_s).contains(message)) << log.Lines.join(u"\n"_s).toStdString();
        } else {
            EXPECT_EQ(raised, message);
            EXPECT_EQ(DatabaseDigest(dest), before);
        }
        ExpectSound(dest);
    }
}

namespace {

// Keeps in memory what is logged, so that a test can search it afterwards.
class TCapturingLogger : public ILogger
{
public:
    // Message and parameters are joined, so that a search of the lines covers both.
    void Log(const QString& msg, const QString& params) override { Lines.append(msg + u' ' + params); }
    void CheckStartupTime(std::chrono::milliseconds) override {}
    QStringList Lines;
};

} // namespace

// Gathers text from four places: the logger, the statements prepared on the destination, the
// import's log with its errors, and the message of a failed connect. The password may stand in
// none of them.
TEST_F(ADOToSQLiteDbTest, PasswordOfTheConnectionStringIsNeverLoggedNorShown)
{
    const QString secret = u"Pw-7f3a9c"_s;
    auto logger = std::make_shared<TCapturingLogger>();
    // Registered before Open, so that what is logged while connecting is caught as well.
    TLogging::RegisterLogger(logger);
    QStringList statements;
    // The handler writes to a local list while FDest belongs to the fixture, so it is taken off
    // again below before the list goes out of scope.
    FDest.AfterPrepare = [&](QObject*, const QString& sql, int) { statements.append(sql); };
    QStringList seen;
    {
        // The text is added without a separator, so the sandbox's connection string has to end
        // with a semicolon.
        Open(ZelTest::TOdbcSandbox::SQLiteConnectionString(FSource.FileName()) + u"UID=me;PWD="_s + secret + u';');
        auto import = MakeImport(FDest, {u"t1"_s, u"t2"_s});
        import->Options()->SetContinueOnError(true);
        // Makes t2 fail at v = 10, so that the messages of a skipped table are among the lines
        // searched.
        FDest.Execute(u"create table t2 (id integer primary key, v integer check (v < 10))"_s);
        import->Options()->ObjectOptions()->Items(1)->SetIncludeStructure(false);
        TRunLog log;
        log.Attach(*import);
        import->Execute();
        EXPECT_EQ(import->SkippedNames(), QStringList{u"t2"_s});
        seen << log.Lines << log.Errors;
        // A data source name that does not exist makes the connect fail, and the message raised is
        // searched like the rest.
        TADODatabase refused;
        refused.Connection()->SetConnectionString(u"DSN=nosuch;PWD="_s + secret);
        seen << ZelTest::RaisedMessage([&] { refused.SetConnected(true); });
    }
    TLogging::UnregisterLogger(logger);
    FDest.AfterPrepare = nullptr;
    seen << logger->Lines << statements;
    // Guards the search below, which would also pass if the handler had caught no statement.
    EXPECT_FALSE(statements.isEmpty());
    for (const QString& line : std::as_const(seen))
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// The import runs in a process of its own that is killed while it writes, so no code of the import
// gets to clean up. The file alone must be enough to get back to the state before.
TEST_F(ADOToSQLiteDbTest, KilledImportLeavesASoundFileWithItsOldDigest)
{
    // With 20000 rows the table is long enough for the kill at 15000 to strike in the middle of
    // it.
    SourceFile().Execute(u"create table big (id integer primary key, t text, r real);"
                         "insert into big (t, r) with recursive s(n) as (select 1 union all select n + 1 from s where n < 20000) select printf('row %d', n), n / 7.0 from s"_s);
    // Closed again, so that the child finds the finished table when it opens the file through
    // ODBC.
    FSource.SetConnected(false);
    const QString destFile = Path(u"killed.db"_s);
    QString before;
    {
        // The block closes this connection before the child opens the same file.
        TDLSQLiteDatabase dest;
        Connect(dest, QFileInfo(destFile).fileName());
        dest.Execute(u"create table keep (k); insert into keep values ('before')"_s);
        before = DatabaseDigest(dest);
    }
    const QString connection = ZelTest::TOdbcSandbox::SQLiteConnectionString(FSource.FileName());
    // The child makes its own driver, connections and model and uses none of the fixture's. From
    // this test it takes just the destination's path and the connection string.
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        TSQLite3Driver driver;
        driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
        TDLSQLiteDatabase dest;
        dest.SetSQLite3Driver(&driver);
        dest.SetFileName(destFile);
        dest.SetConnected(true);
        TADODatabase source;
        source.Connection()->SetConnectionString(connection);
        source.SetConnected(true);
        TADOMetadata model;
        model.SetTypeMappings(DefaultTypeMappings());
        model.SetDatabase(&source);
        model.Refresh();
        // The process kills itself at the first progress report of big with 15000 records or more.
        // SIGKILL cannot be caught, so neither a rollback nor a destructor runs.
        TADOToSQLiteDb import;
        import.SetSourceMetadata(&model);
        import.SetDestDatabase(&dest);
        import.InitGlobalOptions();
        import.Options()->SetIncludeConstraints(true);
        import.InitDetailOptions();
        import.OnTableProgress = [](QObject*, const QString& table, qint64 records, qint64) {
            if (table == u"[big]"_s && records >= 15000)
                std::raise(SIGKILL);
        };
        import.Execute();
    });
    // An end by this signal shows that the import got as far as the kill and did not finish or
    // fail earlier.
    EXPECT_TRUE(child.Signaled);
    EXPECT_EQ(child.Signal, SIGKILL);
    TDLSQLiteDatabase dest;
    // When the file is opened and read again, SQLite recovers it from the journal the killed
    // process left. The digest must then be the one from before, without any row of the import.
    Connect(dest, QFileInfo(destFile).fileName());
    EXPECT_EQ(Value(dest, u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(DatabaseDigest(dest), before);
}

} // namespace

namespace {

// A PostgreSQL table of the values an import loses first, two tables of one
// name in two schemas, two keys of one name, a view.
const QString kPostgresFixture = uR"(
set client_min_messages = warning;
drop schema if exists sales cascade;
drop table if exists edge, t, orders, lines cascade;
drop view if exists edge_view;
create table edge (id int primary key, i8 int8, big int8, f8 float8, num numeric(12,2), t text, bin bytea,
                   ts timestamp, d date, u uuid, b boolean, name varchar(50) not null default '');
insert into edge values
  (1, 9223372036854775807, 9007199254740993, 0.1, 1234567890.12, 'plain', '\x00ff00', '2024-01-02 03:04:05',
   '2024-02-29', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', true, 'one'),
  (2, -9223372036854775808, -9007199254740993, 1e308, -0.01, E'a\nb\rc', '\x', '1999-12-31 23:59:59',
   '1970-01-01', '00000000-0000-0000-0000-000000000000', false, ''),
  (3, null, null, 5e-324, null, '', null, null, null, null, null, 'three'),
  (4, 0, 1, 0.30000000000000004, 0, E'smile \U0001F600', '\x000000', null, null, null, null, 'four'),
  (5, 1, 2, -2.5, 99.99, repeat('y', 1048576), null, null, null, null, null, 'five');
create view edge_view as select id from edge;
create table lines (order_id int not null, line int not null, qty int, primary key (order_id, line));
create schema sales;
create table t (id int primary key, w text);
create table sales.t (id int primary key, v text);
insert into t values (1, 'public');
insert into sales.t values (2, 'sales');
create table orders (id int, constraint "PrimaryKey" primary key (id));
create table sales.customers (id int, constraint "PrimaryKey" primary key (id));
insert into orders values (1), (2);
insert into sales.customers values (3);
)"_s;

// Has the same shape as the fixture above, but the source is a server with schemas, so a table is
// known by schema and name together.
class ADOToSQLitePostgresTest : public ZelTest::TTransferTest
{
protected:
    void SetUp() override
    {
        ZelTest::TTransferTest::SetUp();
        ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
        // A fatal failure here ends SetUp and the test body is not run, but TearDown still is, and
        // it has to cope with a model that never got a database.
        ASSERT_TRUE(sandbox.StartPostgres()) << sandbox.Error.toStdString();
        const QString script = Path(u"fixture.sql"_s);
        // The script runs before each test on the same server. It starts by dropping what an
        // earlier test left, so each one begins with the same tables.
        ZelTest::WriteFile(script, kPostgresFixture.toUtf8());
        // An empty answer counts as success; any text that comes back is shown as the failure.
        ASSERT_EQ(sandbox.Psql(script, true), QString());
        // With BoolsAsChar=0 the driver reports booleans as bits and not as text; the tests expect
        // a BOOLEAN column and the values 1 and 0.
        FOdbc.Connection()->SetConnectionString(sandbox.PostgresConnectionString(u"BoolsAsChar=0;"_s));
        FOdbc.SetConnected(true);
        FModel.SetTypeMappings(DefaultTypeMappings());
        FModel.SetDatabase(&FOdbc);
        FModel.Refresh();
    }
    void TearDown() override
    {
        FModel.SetDatabase(nullptr);
        ZelTest::TTransferTest::TearDown();
    }
    // Gives the model's own entry, not a copy, or null when no table fits. The name alone would
    // not do, as both public and sales have a table t.
    TADOTableInfo* Table(const QString& schema, const QString& name)
    {
        for (TBaseTableInfo* table : *FModel.Tables())
            if (table->TableName() == name && static_cast<TADOTableInfo*>(table)->TableSchema() == schema)
                return static_cast<TADOTableInfo*>(table);
        return nullptr;
    }
    // Fills the list of tables itself instead of calling InitDetailOptions, because a list of
    // names could not tell public.t from sales.t. The tables are imported in the order given.
    std::unique_ptr<TADOToSQLiteDb> MakeImport(TDLSQLiteDatabase& dest, const QList<TADOTableInfo*>& tables)
    {
        auto import = std::make_unique<TADOToSQLiteDb>();
        import->SetSourceMetadata(&FModel);
        import->SetDestDatabase(&dest);
        import->InitGlobalOptions();
        import->Options()->SetIncludeConstraints(true);
        TZelObjectList<TObjectOption>* list = import->Options()->ObjectOptions();
        for (TADOTableInfo* table : tables) {
            // The option is held by a unique_ptr until release() hands it to the list, which owns
            // it from then on.
            auto option = std::make_unique<TObjectOption>();
            option->SetSource(table);
            list->Add(option.release());
        }
        return import;
    }
    // Does here what md5(string_agg(..., E'\n')) does on the server: the lines joined with a line
    // feed, none after the last, hashed as UTF-8 and written as hex digits.
    static QString Md5Lines(const QStringList& lines)
    {
        return QString::fromLatin1(QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Md5).toHex());
    }

    TADODatabase FOdbc;
    TADOMetadata FModel;
};

TEST_F(ADOToSQLitePostgresTest, ReaderTellsColumnsSizesKeysAndSchemas)
{
    QStringList names;
    for (TBaseTableInfo* table : *FModel.UserTables())
        names.append(static_cast<TADOTableInfo*>(table)->TableSchema() + u'.' + table->TableName());
    // Sorted because the order in which the reader lists the tables is not under test. The view is
    // expected to be missing from the list.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"public.edge"_s, u"public.lines"_s, u"public.orders"_s, u"public.t"_s,
                                  u"sales.customers"_s, u"sales.t"_s}));
    TADOTableInfo* edge = Table(u"public"_s, u"edge"_s);
    ASSERT_NE(edge, nullptr);
    QStringList columns;
    // Writes a column as name, type, then size, precision and scale, with ! for not null.
    // numeric(12,2) becomes FLOAT(,12,2) and varchar(50) becomes TEXT(50,,); a part that does not
    // apply stays empty.
    for (const TBaseFieldInfo* f : *edge->Fields())
        columns.append(u"%1 %2(%3,%4,%5)%6"_s.arg(f->FieldName(), f->SQLType(), f->Size(), f->Precision(), f->Scale(),
                                                  f->NotNull() ? u"!"_s : QString()));
    EXPECT_EQ(columns.join(u"; "_s),
              u"id INTEGER(,,)!; i8 INTEGER(,,); big INTEGER(,,); f8 FLOAT(,,); num FLOAT(,12,2); t TEXT(,,); "
              "bin BLOB(,,); ts DATETIME(,,); d DATE(,,); u GUID(,,); b BOOLEAN(,,); name TEXT(50,,)!"_s);
    TADOTableInfo* lines = Table(u"public"_s, u"lines"_s);
    ASSERT_NE(lines, nullptr);
    // The table has no index but its key, which PostgreSQL names lines_pkey by itself. The reader
    // must tell it as one index of two columns and not as two indexes.
    ASSERT_EQ(lines->Indexes()->Count(), 1);
    const TBaseIndexInfo* key = lines->Indexes()->Items(0);
    EXPECT_EQ(QString(key->IndexName()), u"lines_pkey"_s);
    EXPECT_TRUE(key->Options() & ixPrimary);
    EXPECT_TRUE(key->Options() & ixUnique);
    ASSERT_EQ(key->IndexFields()->Count(), 2);
    // The columns come in the order of the key, so line is the second.
    EXPECT_EQ(key->IndexFields()->Items(1)->FieldName(), u"line"_s);
}

TEST_F(ADOToSQLitePostgresTest, EdgeValuesArriveWhole)
{
    ZelTest::TOdbcSandbox& sandbox = ZelTest::OdbcSandbox();
    auto import = MakeImport(FDest, {Table(u"public"_s, u"edge"_s)});
    import->Options()->SetUseTransaction(true);
    TRunLog log;
    log.Attach(*import);
    import->Execute();
    ASSERT_TRUE(log.Errors.isEmpty()) << log.Errors.join(u"\n"_s).toStdString();
    // Counted by the server's own client and by the destination, so the import's report is not
    // relied on. The next check counts through ODBC, with the schema in the name.
    EXPECT_EQ(sandbox.Psql(u"select count(*) from edge"_s).trimmed(), Value(FDest, u"select count(*) from edge"_s));
    EXPECT_EQ(FOdbc.GetRecordCount(u"public.edge"_s), 5);
    // Integers, texts and bytes: the same text form on both sides.
    const struct
    {
        QString Column, SQLiteText;
    } digests[] = {
        {u"i8"_s, u"cast(i8 as text)"_s},
        {u"big"_s, u"cast(big as text)"_s},
        {u"t"_s, u"t"_s},
        {u"bin"_s, u"'\\x' || lower(hex(bin))"_s},
    };
    // The server hashes the column's text itself, so the value on its side does not pass through
    // the ODBC driver. The bytes 00 ff 00 are \x00ff00 there, which is why the SQLite side puts \x
    // before the lower-case hex.
    for (const auto& d : digests) {
        SCOPED_TRACE(d.Column.toStdString());
        // NULL becomes a marker because string_agg leaves NULLs out: without it a missing value
        // would vanish from the text, and '' could not be told from NULL.
        const QString pg = sandbox.Psql(
            u"select md5(string_agg(coalesce(%1::text, '<NULL>'), E'\\n' order by id)) from edge"_s.arg(d.Column)).trimmed();
        QStringList lines;
        FDest.QueryColumnValues(u"select case when %1 is null then '<NULL>' else %2 end from edge order by id"_s
                                    .arg(d.Column, d.SQLiteText), lines, 0);
        EXPECT_EQ(Md5Lines(lines), pg);
    }
    // In row 2 the empty byte string is still a blob, and in row 3 the empty text is still text
    // beside a NULL blob.
    EXPECT_EQ(Value(FDest, u"select group_concat(typeof(t) || '/' || typeof(bin), ' ') from (select * from edge order by id)"_s),
              u"text/blob text/blob text/null text/blob text/null"_s);
    // The longest text must not be cut at some buffer size on the way.
    EXPECT_EQ(Value(FDest, u"select length(t) from edge where id = 5"_s), u"1048576"_s);
    // The rest value by value against the known table.
    EXPECT_EQ(Value(FDest, u"select count(*) from edge where (id = 1 and f8 = 0.1) or (id = 2 and f8 = 1e308)"
                           " or (id = 3 and f8 = 5e-324) or (id = 4 and f8 = 0.30000000000000004) or (id = 5 and f8 = -2.5)"_s),
              u"5"_s);
    // The 0 of row 4 comes back as 0.0, because the column is declared FLOAT and SQLite stores its
    // numbers as REAL.
    EXPECT_EQ(Value(FDest, u"select group_concat(coalesce(quote(num), 'NULL'), ' ') from (select num from edge order by id)"_s),
              u"1234567890.12 -0.01 NULL 0.0 99.99"_s);
    // The driver writes a GUID in capitals; the value is the same.
    EXPECT_EQ(Value(FDest, u"select ts || ' ' || d || ' ' || u || ' ' || b from edge where id = 1"_s),
              u"2024-01-02 03:04:05 2024-02-29 A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11 1"_s);
    // False arrives as 0 and the empty name as '', so neither has turned into NULL.
    EXPECT_EQ(Value(FDest, u"select quote(b) || quote(name) from edge where id = 2"_s), u"0''"_s);
    EXPECT_EQ(Value(FDest, u"select quote(ts) || quote(u) || quote(b) from edge where id = 3"_s), u"NULLNULLNULL"_s);
    ExpectSound(FDest);
}

TEST_F(ADOToSQLitePostgresTest, TablesOfOneNameInTwoSchemasAreReadBySchema)
{
    TDLSQLiteDatabase dest;
    Connect(dest, u"schemas.db"_s);
    // public.t goes first and takes the name t, as the destination has no schemas to keep the two
    // apart.
    auto import = MakeImport(dest, {Table(u"public"_s, u"t"_s), Table(u"sales"_s, u"t"_s)});
    import->Options()->SetDropDestination(true);
    import->Options()->SetContinueOnError(true);
    TRunLog log;
    log.Attach(*import);
    import->Execute();
    // The first one stays; the second is refused rather than laid over it.
    EXPECT_EQ(Value(dest, u"select id || w from t"_s), u"1public"_s);
    // The skipped table is listed by its bare name; the log line is what tells which schema it
    // came from.
    EXPECT_EQ(import->SkippedNames(), QStringList{u"t"_s});
    EXPECT_TRUE(log.Lines.join(u"\n"_s).contains(u"[sales].[t] would replace [public].[t], imported earlier in this run"_s))
        << log.Lines.join(u"\n"_s).toStdString();
    // Read by schema and name, the second table's own rows come.
    TDLSQLiteDatabase other;
    Connect(other, u"sales.db"_s);
    // Asked for alone, sales.t has to bring its own row. Reading by the bare name would give the
    // row of public.t, and the column v exists only in sales.t.
    auto second = MakeImport(other, {Table(u"sales"_s, u"t"_s)});
    second->Execute();
    EXPECT_EQ(Value(other, u"select id || v from t"_s), u"2sales"_s);
    ExpectSound(dest);
}

TEST_F(ADOToSQLitePostgresTest, TwoKeysOfOneNameNeedThePrefixWithoutConstraints)
{
    // Without constraints each key becomes an index, and SQLite allows an index name once per
    // database. Bare, the second PrimaryKey is refused and customers is skipped; prefixed, the two
    // names differ.
    for (const bool prefix : {false, true}) {
        SCOPED_TRACE(prefix ? "prefixed" : "bare");
        TDLSQLiteDatabase dest;
        Connect(dest, prefix ? u"keys1.db"_s : u"keys2.db"_s);
        auto import = MakeImport(dest, {Table(u"public"_s, u"orders"_s), Table(u"sales"_s, u"customers"_s)});
        import->Options()->SetIncludeConstraints(false);
        import->Options()->SetPrefixIndexName(prefix);
        import->Options()->SetContinueOnError(true);
        import->Execute();
        EXPECT_EQ(Value(dest, u"select group_concat(name, ' ') from (select name from sqlite_schema where type = 'index' order by name)"_s),
                  prefix ? u"customers_PrimaryKey orders_PrimaryKey"_s : u"PrimaryKey"_s);
        EXPECT_EQ(import->SkippedNames(), prefix ? QStringList() : QStringList{u"customers"_s});
        // Holds in both rounds: the refusal of customers must not touch orders, which was imported
        // before it.
        EXPECT_EQ(Value(dest, u"select count(*) from orders"_s), u"2"_s);
        ExpectSound(dest);
    }
}

TEST_F(ADOToSQLitePostgresTest, RefusingServerFailsTheConnectWithItsDiagnostic)
{
    TADODatabase db;
    // Asks the running server for a database it does not have, so the refusal comes from the
    // server and not from a missing driver. If the text to replace were not in the string, the
    // connect would succeed and the check of the message would fail.
    db.Connection()->SetConnectionString(ZelTest::OdbcSandbox().PostgresConnectionString().replace(
        u"Database=postgres"_s, u"Database=nosuch_db"_s) + u"PWD=Zq-secret-1;"_s);
    const QString message = ZelTest::RaisedMessage([&] { db.SetConnected(true); });
    // The message must carry the server's own reason, which names the database, but not the
    // password from the same connection string.
    EXPECT_TRUE(message.contains(u"nosuch_db"_s)) << message.toStdString();
    EXPECT_FALSE(message.contains(u"Zq-secret-1"_s));
    EXPECT_FALSE(db.Connected());
}

} // namespace
