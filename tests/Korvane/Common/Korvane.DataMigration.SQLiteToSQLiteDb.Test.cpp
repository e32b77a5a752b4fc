/*
 * Checks the copy of one SQLite database into another by comparing digests, row counts, log lines
 * and progress reports of source and destination. A test fills the source, refreshes its model,
 * has a copy set up from that model, changes options and handlers, and then runs Execute. The
 * order matters: the options are drawn from the model, so a schema change needs a refresh before
 * the copy is made. Beyond plain copies the tests cover failures, aborts, kills and refusals, and
 * they check that the quick ways of moving rows give the results of the row by row loop.
 */
#include "Korvane.DataMigration.SQLiteToSQLiteDb.h"

#include "Korvane.DataMigration.Fixture.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>

#include <csignal>

using namespace Qt::StringLiterals;
using ZelTest::DatabaseDigest;
using ZelTest::TableDigest;
using ZelTest::TRunLog;

namespace {

// Gives "on" or "off" as the connection has it now; the empty argument names no schema, as the
// setting belongs to the connection.
QString ForeignKeys(TDLSQLiteDatabase& db)
{
    return db.GetPragmaByName(u"foreign_keys"_s)->GetValue(QString());
}

// Adds to the transfer fixture a ready copy object, the lookup of one table's option and a source
// of five equal tables.
class SQLiteToSQLiteDbTest : public ZelTest::TTransferTest
{
protected:
    // FSourceModel must exist and be refreshed before this call, since InitDetailOptions makes the
    // object options from it. The caller owns the copy, while model and destination are only
    // pointed to and must outlive it.
    std::unique_ptr<TSQLiteToSQLiteDb> MakeCopy(TDLSQLiteDatabase& dest)
    {
        auto copy = std::make_unique<TSQLiteToSQLiteDb>();
        copy->SetSourceMetadata(FSourceModel.get());
        copy->SetDestDatabase(&dest);
        copy->InitGlobalOptions();
        copy->InitDetailOptions();
        return copy;
    }
    // Finds the option by the identity of its source item, not by name, so the copy must have been
    // made from FSourceModel. The option stays in the copy's list; the result is null when none
    // matches, and the callers here use it unchecked.
    TObjectOption* OptionOf(TSQLiteToSQLiteDb& copy, const QString& name)
    {
        for (TObjectOption* option : *copy.Options()->ObjectOptions())
            if (option->Source() == SourceItem(name))
                return option;
        return nullptr;
    }
    // Five tables t1 .. t5 of 1000 rows, v running from 1 to 1000.
    void FillFiveTables()
    {
        // The number goes into both places of %1. The keys are given in insertion order, so id
        // equals v in each row; several tests below rely on that.
        for (int t = 1; t <= 5; ++t)
            FSource.Execute(u"create table t%1 (id integer primary key, v integer);"
                            "insert into t%1 (v) with recursive s(value) as (select 1 union all select value + 1 from s where value < 1000) select value from s"_s.arg(t));
        RefreshSource();
    }
};

// The fixture's awkward values, its virtual table, view, index and trigger go through one copy
// with the default options.
TEST_F(SQLiteToSQLiteDbTest, CopyKeepsEveryObjectAndEveryStoredValue)
{
    FillSource();
    const QString before = DatabaseDigest(FSource);
    auto copy = MakeCopy(FDest);
    TRunLog log;
    log.Attach(*copy);
    copy->Execute();

    EXPECT_EQ(DatabaseDigest(FDest), before);
    ExpectSound(FDest);
    // FTS5 takes this insert as a command: it compares the index with the stored content and fails
    // when they disagree, which a digest of the rows alone need not show.
    EXPECT_NO_THROW(FDest.Execute(u"insert into ft(ft) values ('integrity-check')"_s));
    // The word stands in the row with rowid 5, after the unused 3 and 4. A copy that let the
    // rowids be given anew would find it at 3.
    EXPECT_EQ(Value(FDest, u"select rowid from ft where ft match 'gap'"_s), u"5"_s);
    // The trigger came after every row, so it did not fire during the copy.
    EXPECT_EQ(Value(FDest, u"select count(*) from audit"_s), Value(FSource, u"select count(*) from audit"_s));
    // Gives -1 when the line is absent, hence the assertion before the comparison. The position
    // has to lie after the last "Copy data" line, which puts the triggers behind the rows of all
    // tables.
    const qsizetype triggers = log.Lines.indexOf(u"Create triggers: child"_s);
    ASSERT_GE(triggers, 0) << log.Lines.join(u'\n').toStdString();
    EXPECT_GT(triggers, log.Lines.lastIndexOf(u"Copy data"_s));
    EXPECT_EQ(log.Completed, 1);
    EXPECT_TRUE(log.Errors.isEmpty());
    EXPECT_EQ(log.Progress.last(), u"100/100"_s);
    EXPECT_FALSE(FDest.InTransaction());
}

// FTS5 keeps its data in tables of its own named ft_data, ft_idx and so on. Copying them beside
// the virtual table would collide with the ones its creation makes.
TEST_F(SQLiteToSQLiteDbTest, ShadowTablesAreNeverTransferObjects)
{
    FillSource();
    auto copy = MakeCopy(FDest);
    QStringList names;
    for (TObjectOption* option : *copy->Options()->ObjectOptions())
        names.append(static_cast<TMetadataBaseItem*>(option->Source())->Name());
    EXPECT_TRUE(names.contains(u"ft"_s));
    EXPECT_TRUE(names.filter(u"ft_"_s).isEmpty()) << names.join(u", "_s).toStdString();
    // One a caller names is passed over: the virtual table makes its own.
    auto option = std::make_unique<TObjectOption>();
    // The model does list ft_data, so the option has a real source. It is the copy that has to
    // pass it over, first when it makes its options and then again when it runs.
    option->SetSource(SourceItem(u"ft_data"_s));
    ASSERT_NE(option->Source(), nullptr);
    // The list takes over the option, hence the release.
    copy->Options()->ObjectOptions()->Add(option.release());
    copy->Execute();
    EXPECT_NO_THROW(FDest.Execute(u"insert into ft(ft) values ('integrity-check')"_s));
    EXPECT_EQ(TableDigest(FDest, u"ft"_s), TableDigest(FSource, u"ft"_s));
}

// SQLite ignores a change of foreign_keys inside a transaction. The switch to off must therefore
// come before the savepoint, and the switch back after its release.
TEST_F(SQLiteToSQLiteDbTest, BracketSwitchesForeignKeysOffAroundOneSavepoint)
{
    FSource.Execute(u"create table p (id integer primary key); create table c (id integer primary key, "
                    "p_id references p(id)); insert into p values (1); insert into c values (1, 1)"_s);
    RefreshSource();
    FDest.Execute(u"pragma foreign_keys = on"_s);
    QStringList statements;
    // Keeps the statements that open, close or undo the bracket and drops the rest, so that the
    // list below can be compared as a whole. A rollback would show up here as an extra entry.
    FDest.BeforeExecute = [&](QObject*, const QString& sql) {
        const QString lower = sql.toLower();
        if (lower.contains(u"foreign_keys ="_s) || lower.startsWith(u"savepoint"_s) || lower.startsWith(u"release"_s)
            || lower.startsWith(u"rollback"_s))
            statements.append(sql);
    };
    int changes = 0;
    FDest.OnChange = [&](QObject*) { ++changes; };
    auto copy = MakeCopy(FDest);
    copy->Execute();
    EXPECT_EQ(statements, (QStringList{PragmaText(QString(), u"foreign_keys"_s, u"off"_s),
                                       u"savepoint korvane_data_transfer"_s, u"release korvane_data_transfer"_s,
                                       PragmaText(QString(), u"foreign_keys"_s, u"on"_s)}));
    // The destination's listeners hear of the transfer once, at its end.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ForeignKeys(FDest), u"on"_s);
    EXPECT_EQ(TableDigest(FDest, u"c"_s), TableDigest(FSource, u"c"_s));
    ExpectSound(FDest);
}

// The third of five tables goes into an existing table whose CHECK refuses
// its row 500; everything the transfer did is taken back when it ran in its
// savepoint, and stays up to the failure when it did not.
TEST_F(SQLiteToSQLiteDbTest, FailureHalfWayLeavesTheDestinationAsBefore)
{
    // Each of the five tables has v from 1 to 1000, so the CHECK v < 500 lets 499 rows of t3 in
    // and refuses the next.
    FillFiveTables();
    const struct Case
    {
        const char* Name;
        // ForeignKeysOn is the state before the run, which must be found again afterwards.
        // HideExceptions silences the exception but not the error event.
        bool UseTransaction, ForeignKeysOn, HideExceptions;
    } cases[] = {
        {"savepoint, foreign keys on", true, true, false},
        {"savepoint, foreign keys off", true, false, false},
        {"savepoint, errors hidden", true, true, true},
        {"no savepoint", false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"half%1.db"_s.arg(++n));
        dest.Execute(u"create table keep (k text); insert into keep values ('kept');"
                     "create table t3 (id integer primary key, v integer check (v < 500))"_s);
        dest.Execute(c.ForeignKeysOn ? u"pragma foreign_keys = on"_s : u"pragma foreign_keys = off"_s);
        // Taken after the destination's own tables and settings are in place, so it is the state a
        // rollback has to bring back.
        const QString before = DatabaseDigest(dest);
        auto copy = MakeCopy(dest);
        copy->Options()->SetUseTransaction(c.UseTransaction);
        copy->Options()->SetHideExceptions(c.HideExceptions);
        copy->Options()->SetIncludeDBProperties(false);
        // The existing t3 with its CHECK has to be used as it is; creating it again would fail
        // earlier and for another reason.
        OptionOf(*copy, u"t3"_s)->SetIncludeStructure(false);
        TRunLog log;
        log.Attach(*copy);
        const QString raised = ZelTest::RaisedMessage([&] { copy->Execute(); });
        ASSERT_EQ(log.Errors.size(), 1);
        EXPECT_TRUE(log.Errors[0].contains(u"CHECK constraint failed"_s)) << log.Errors[0].toStdString();
        // With hidden exceptions Execute returns normally, and the one entry in Errors is the sign
        // of the failure.
        EXPECT_EQ(raised, c.HideExceptions ? u"(nothing raised)"_s : log.Errors[0]);
        EXPECT_EQ(log.Completed, 0);
        // 499 is no multiple of 100, so this is the report made at the failure, naming the rows
        // that went in before it.
        EXPECT_TRUE(log.TableProgress.contains(u"t3 499/1000"_s)) << log.TableProgress.join(u", "_s).toStdString();
        EXPECT_FALSE(dest.InTransaction());
        EXPECT_EQ(ForeignKeys(dest), c.ForeignKeysOn ? u"on"_s : u"off"_s);
        if (c.UseTransaction) {
            EXPECT_EQ(DatabaseDigest(dest), before);
        } else {
            // Without the savepoint the tables finished before t3 stay complete, and t3 keeps its
            // 499 rows.
            EXPECT_EQ(TableDigest(dest, u"t1"_s), TableDigest(FSource, u"t1"_s));
            EXPECT_EQ(TableDigest(dest, u"t2"_s), TableDigest(FSource, u"t2"_s));
            EXPECT_EQ(Value(dest, u"select count(*) || ' ' || max(v) from t3"_s), u"499 499"_s);
            // Every structure came before the rows.
            EXPECT_EQ(Value(dest, u"select count(*) from t4"_s), u"0"_s);
        }
        ExpectSound(dest);
    }
}

// A failing object is taken back to its own savepoint and left out of the
// later passes; the others are copied whole.
TEST_F(SQLiteToSQLiteDbTest, ContinueOnErrorSkipsTheFailingObjectOnly)
{
    FillFiveTables();
    // Gives t3 something in a later pass, to show that a table skipped once is not taken up again
    // for its trigger.
    FSource.Execute(u"create trigger t3_ins after insert on t3 begin select 1; end"_s);
    RefreshSource();
    const struct Case
    {
        const char* Name;
        QString Existing;        // the destination's own t3
        // True makes the creation collide with the existing t3; false goes straight to its rows,
        // where the CHECK refuses v = 500 after 499 accepted rows.
        bool IncludeStructure;
        QString Error;
    } cases[] = {
        {"its creation fails", u"create table t3 (x)"_s, true, u"already exists"_s},
        {"its rows fail", u"create table t3 (id integer primary key, v integer check (v < 500))"_s, false,
         u"CHECK constraint failed"_s},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"skip%1.db"_s.arg(++n));
        dest.Execute(c.Existing);
        // The destination's t3 is empty here. The same digest afterwards means that none of the
        // 499 rows accepted in the second case stayed.
        const QString existing = TableDigest(dest, u"t3"_s);
        auto copy = MakeCopy(dest);
        copy->Options()->SetContinueOnError(true);
        OptionOf(*copy, u"t3"_s)->SetIncludeStructure(c.IncludeStructure);
        TRunLog log;
        log.Attach(*copy);
        copy->Execute();
        // A skipped object is no failure of the transfer: completion is told and the error event
        // stays silent. The log and SkippedNames are where the caller learns of it.
        EXPECT_EQ(log.Completed, 1);
        EXPECT_TRUE(log.Errors.isEmpty());
        const QStringList skipped = log.Lines.filter(u"Skipped t3: "_s);
        ASSERT_EQ(skipped.size(), 1) << log.Lines.join(u'\n').toStdString();
        EXPECT_TRUE(skipped[0].contains(c.Error)) << skipped[0].toStdString();
        // The summary closes the log, with one empty line before it.
        EXPECT_EQ(log.Lines.last(), u"1 object(s) skipped after errors: t3"_s);
        EXPECT_EQ(log.Lines[log.Lines.size() - 2], QString());
        for (const QString& table : {u"t1"_s, u"t2"_s, u"t4"_s, u"t5"_s})
            EXPECT_EQ(TableDigest(dest, table), TableDigest(FSource, table)) << table.toStdString();
        // Its own savepoint took its rows back, and its trigger never came.
        EXPECT_EQ(TableDigest(dest, u"t3"_s), existing);
        EXPECT_EQ(Value(dest, u"select count(*) from sqlite_master where type = 'trigger'"_s), u"0"_s);
        EXPECT_FALSE(dest.InTransaction());
        EXPECT_EQ(copy->SkippedNames(), QStringList{u"t3"_s});
        ExpectSound(dest);
    }
}

TEST_F(SQLiteToSQLiteDbTest, EveryObjectComesAfterWhatItDependsOn)
{
    // SQLite accepts a view on something that does not exist yet, so a_view can be made before
    // b_view here. The order of creation is thus no help to the sort.
    FSource.Execute(u"create table z (id integer primary key); create view a_view as select * from b_view;"
                    "create view b_view as select * from z; create table y (z_id references z(id));"
                    "create virtual table m using fts5(x)"_s);
    RefreshSource();
    auto copy = MakeCopy(FDest);
    // Sorts ahead of Execute so that the order can be read from the options.
    EXPECT_TRUE(copy->SortObjectOptions());
    QStringList order;
    for (TObjectOption* option : *copy->Options()->ObjectOptions())
        order.append(static_cast<TMetadataBaseItem*>(option->Source())->Name());
    // The virtual table stands first, then z before the table y that refers to it, then b_view
    // before the a_view that selects from it.
    EXPECT_EQ(order, (QStringList{u"m"_s, u"z"_s, u"y"_s, u"b_view"_s, u"a_view"_s}));
    copy->Execute();
    EXPECT_EQ(DatabaseDigest(FDest), DatabaseDigest(FSource));
}

// A refusal must come before the first change: one error, the same text raised, no log line and
// the destination's digest and transaction state untouched.
TEST_F(SQLiteToSQLiteDbTest, RefusesBeforeAnyStatementRuns)
{
    FillSource();
    // Connect finds source.db already there and opens it, which gives a second connection to the
    // file of FSource.
    TDLSQLiteDatabase sameFile;
    Connect(sameFile, u"source.db"_s);
    FDest.Execute(u"create table keep (k); insert into keep values (1)"_s);
    const struct Case
    {
        const char* Name;
        TDLSQLiteDatabase* Dest;
        // Brings the destination or the options into the state to be refused. Foreign keys cannot
        // be switched off inside an open transaction, so the first case leaves the copy no way to
        // do its work.
        std::function<void(TSQLiteToSQLiteDb&)> Setup;
        QString Message;
    } cases[] = {
        {"foreign keys on inside a transaction", &FDest,
         [&](TSQLiteToSQLiteDb&) { FDest.Execute(u"pragma foreign_keys = on; begin; insert into keep values (2)"_s); },
         u"Active transaction on destination database, transfer aborted"_s},
        {"the same file, dropping", &sameFile,
         [](TSQLiteToSQLiteDb& copy) { copy.Options()->SetDropDestination(true); },
         u"The source and the destination are the same database."_s},
        {"the same connection, emptying", &FSource,
         [](TSQLiteToSQLiteDb& copy) { copy.Options()->SetEmptyDestination(true); },
         u"The source and the destination are the same database."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto copy = MakeCopy(*c.Dest);
        c.Setup(*copy);
        // Taken after Setup, since the first case adds a row inside its transaction, and that row
        // must still be there after the refusal.
        const QString before = DatabaseDigest(*c.Dest);
        const bool wasInTransaction = c.Dest->InTransaction();
        TRunLog log;
        log.Attach(*copy);
        EXPECT_EQ(ZelTest::RaisedMessage([&] { copy->Execute(); }), c.Message);
        EXPECT_EQ(log.Errors, QStringList{c.Message});
        EXPECT_TRUE(log.Lines.isEmpty());
        EXPECT_EQ(DatabaseDigest(*c.Dest), before);
        EXPECT_EQ(c.Dest->InTransaction(), wasInTransaction);
        // Ends the transaction the first case began, so that it does not outlast its case.
        if (wasInTransaction)
            c.Dest->Execute(u"rollback"_s);
    }
    // Neither dropping nor emptying touched the shared file: both connections still read the same
    // content.
    EXPECT_EQ(DatabaseDigest(FSource), DatabaseDigest(sameFile));
}

TEST_F(SQLiteToSQLiteDbTest, AbortRollsBackToTheSavepointOfAnOpenTransaction)
{
    FillFiveTables();
    // Foreign keys are off, so the open transaction is accepted, unlike in the refusal test. The
    // row 'inside' belongs to the caller and must survive the abort.
    FDest.Execute(u"pragma foreign_keys = off; create table keep (k); begin; insert into keep values ('inside')"_s);
    auto copy = MakeCopy(FDest);
    TRunLog log;
    log.Attach(*copy);
    // Reports come every hundred rows, so the abort falls after about 200 rows, when tables exist
    // and rows have been written.
    copy->OnCheckAbort = [&](QObject*, bool& aborted) { aborted = log.TableProgress.size() >= 2; };
    copy->Execute();
    EXPECT_TRUE(copy->Aborted());
    // An aborted run still tells completion and ends its progress at 100/100; Aborted() is what
    // sets it apart from a full one.
    EXPECT_EQ(log.Completed, 1);
    EXPECT_EQ(log.Progress.last(), u"100/100"_s);
    // The caller's transaction is still open and holds its own row only.
    ASSERT_TRUE(FDest.InTransaction());
    EXPECT_EQ(Value(FDest, u"select group_concat(k) from keep"_s), u"inside"_s);
    EXPECT_FALSE(FDest.TableExists(u"t1"_s));
    FDest.Execute(u"rollback"_s);
    // The rollback removes the caller's row as well, so the copy did not commit the outer
    // transaction on its way out.
    EXPECT_EQ(Value(FDest, u"select count(*) from keep"_s), u"0"_s);

    // Without a transaction before, "rollback" ends everything.
    TDLSQLiteDatabase fresh;
    Connect(fresh, u"fresh.db"_s);
    const QString before = DatabaseDigest(fresh);
    auto second = MakeCopy(fresh);
    int rows = 0;
    // Answers no to the first 1500 calls and yes to each one after, so the abort comes in the
    // middle of the work.
    second->OnCheckAbort = [&](QObject*, bool& aborted) { aborted = ++rows > 1500; };
    second->Execute();
    EXPECT_TRUE(second->Aborted());
    EXPECT_EQ(DatabaseDigest(fresh), before);
    EXPECT_FALSE(fresh.InTransaction());
    ExpectSound(fresh);
}

// The 250 rows give reports at 100, 200 and 250. The overall progress counts objects, here one,
// and closes with 100/100.
TEST_F(SQLiteToSQLiteDbTest, TableProgressEveryHundredRowsAndAtTheEnd)
{
    FSource.Execute(u"create table t (v); insert into t with recursive s(value) as (select 1 union all select value + 1 from s where value < 250) select value from s"_s);
    RefreshSource();
    auto copy = MakeCopy(FDest);
    TRunLog log;
    log.Attach(*copy);
    copy->Execute();
    EXPECT_EQ(log.TableProgress, (QStringList{u"t 100/250"_s, u"t 200/250"_s, u"t 250/250"_s}));
    EXPECT_EQ(log.Progress, (QStringList{u"0/1"_s, u"1/1"_s, u"100/100"_s}));
}

// Two tables whose keys point at each other: the order never settles, so
// both are made without their constraints first.
TEST_F(SQLiteToSQLiteDbTest, ForeignKeyCycleNeedsTheDropToMakeTablesTwice)
{
    // Enforcement is off while the two tables and their rows, which need each other, are put in.
    FSource.Execute(u"pragma foreign_keys = off; create table a (id integer primary key, b_id integer references b(id));"
                    "create table b (id integer primary key, a_id integer references a(id));"
                    "insert into a values (1, 1); insert into b values (1, 1)"_s);
    RefreshSource();
    auto copy = MakeCopy(FDest);
    // The second creation of each table has to replace the first, and that needs the drop option.
    copy->Options()->SetDropDestination(true);
    TRunLog log;
    log.Attach(*copy);
    copy->Execute();
    // Two tables, each made first without and then with its constraints, give four lines.
    EXPECT_EQ(log.Lines.filter(u"Create table: "_s).size(), 4);
    EXPECT_EQ(DatabaseDigest(FDest), DatabaseDigest(FSource));
    ExpectSound(FDest);

    TDLSQLiteDatabase other;
    Connect(other, u"other.db"_s);
    const QString before = DatabaseDigest(other);
    auto second = MakeCopy(other);
    // Without the drop option the second creation meets the table of the first and fails, and the
    // savepoint takes the first ones back.
    EXPECT_TRUE(ZelTest::RaisedMessage([&] { second->Execute(); }).contains(u"already exists"_s));
    EXPECT_EQ(DatabaseDigest(other), before);
}

TEST_F(SQLiteToSQLiteDbTest, RowsReferringToMissingParentsAreReported)
{
    // Row 1 of c refers to an existing parent, rows 2 and 3 to the missing 7 and 8, which makes
    // the count of 2 in the warning.
    FSource.Execute(u"pragma foreign_keys = off; create table p (id integer primary key); create table c (id integer "
                    "primary key, p_id references p(id)); insert into p values (1); insert into c values (1, 1), (2, 7), (3, 8)"_s);
    RefreshSource();
    FDest.Execute(u"pragma foreign_keys = on"_s);
    auto copy = MakeCopy(FDest);
    TRunLog log;
    log.Attach(*copy);
    copy->Execute();
    EXPECT_EQ(log.Completed, 1);
    EXPECT_EQ(log.Lines.filter(u"Warning"_s), QStringList{u"Warning: 2 row(s) of c refer to rows missing from p."_s});
    // The rows without a parent are copied all the same; the warning does not stand for rows left
    // out.
    EXPECT_EQ(TableDigest(FDest, u"c"_s), TableDigest(FSource, u"c"_s));
    EXPECT_EQ(ForeignKeys(FDest), u"on"_s);
}

// The copy kills itself at row 300,000 of a table: the file stays sound,
// and holds what it held before (savepoint) or whole rows only.
TEST_F(SQLiteToSQLiteDbTest, KilledCopyLeavesASoundFile)
{
    // 320000 rows, so that 20000 are still missing when the child kills itself.
    FSource.Execute(u"create table big (id integer primary key, t text, r real);"
                    "insert into big (t, r) with recursive s(value) as (select 1 union all select value + 1 from s where value < 320000) select printf('row %d', value), value / 7.0 from s"_s);
    RefreshSource();
    const QHash<QString, QByteArray> sourceRows = ZelTest::RowHashes(FSource, u"big"_s);
    const QString sourceFile = FSource.FileName();
    // The model goes before its connection is closed, and both before the child starts, so the
    // parent holds no connection to the source file while the child reads it.
    FSourceModel.reset();
    FSource.SetConnected(false);
    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction ? "savepoint" : "no savepoint");
        const QString destFile = Path(useTransaction ? u"killed1.db"_s : u"killed2.db"_s);
        {
            TDLSQLiteDatabase dest;
            Connect(dest, QFileInfo(destFile).fileName());
            dest.Execute(u"create table keep (k); insert into keep values ('before')"_s);
        }
        QString before;
        {
            TDLSQLiteDatabase dest;
            Connect(dest, QFileInfo(destFile).fileName());
            // Read through a fresh connection, so the digest describes what the file itself holds.
            before = DatabaseDigest(dest);
        }
        // Builds everything anew in the child: driver, connections, model and copy. SQLite
        // connections must not be carried over from the parent.
        const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
            TSQLite3Driver driver;
            driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
            TDLSQLiteDatabase source, dest;
            for (auto [db, file] : {std::pair{&source, sourceFile}, std::pair{&dest, destFile}}) {
                db->SetSQLite3Driver(&driver);
                db->SetFileName(file);
                db->SetConnected(true);
            }
            // Each row is a transaction of its own without the savepoint: no
            // waiting for the disk, which a killed process does not need.
            dest.Execute(u"pragma synchronous = off"_s);
            TDLSQLiteMetadata model;
            model.SetDatabase(&source);
            model.Refresh();
            TSQLiteToSQLiteDb copy;
            copy.SetSourceMetadata(&model);
            copy.SetDestDatabase(&dest);
            copy.InitGlobalOptions();
            copy.InitDetailOptions();
            copy.Options()->SetUseTransaction(useTransaction);
            // The comparison uses >= so that the kill does not depend on a report that names
            // exactly 300000.
            copy.OnTableProgress = [](QObject*, const QString&, qint64 records, qint64) {
                if (records >= 300000)
                    std::raise(SIGKILL);
            };
            copy.Execute();
        });
        EXPECT_TRUE(child.Signaled);
        EXPECT_EQ(child.Signal, SIGKILL);
        TDLSQLiteDatabase dest;
        Connect(dest, QFileInfo(destFile).fileName());
        EXPECT_EQ(Value(dest, u"pragma integrity_check"_s), u"ok"_s);
        if (useTransaction) {
            // The savepoint was still open at the kill, so recovery must leave the table keep with
            // its row and nothing else.
            EXPECT_EQ(DatabaseDigest(dest), before);
            continue;
        }
        const QHash<QString, QByteArray> rows = ZelTest::RowHashes(dest, u"big"_s);
        // Allows the row being reported to be the one not yet stored; the upper bound shows that
        // the copy did not finish.
        EXPECT_GE(rows.size(), 299999);
        EXPECT_LT(rows.size(), sourceRows.size());
        // Each surviving row must match one of the source, which rules out rows cut short by the
        // kill.
        EXPECT_EQ(ZelTest::RowsFoundIn(rows, sourceRows), rows.size());
    }
}

// Rows go into the destination many at a time; every value keeps its class
// and bytes whatever the two files' text encodings, in a table whose rows
// fill whole blocks and leave a part block (the fixture's values sixteen
// times over, a 1 MiB text among them), and in one too wide for many rows
// per statement.
TEST_F(SQLiteToSQLiteDbTest, RowsWrittenManyAtATimeKeepEveryStoredValue)
{
    // Covers equal encodings, a change in each direction between UTF-8 and UTF-16, and a change of
    // byte order.
    const struct Case
    {
        const char* Source;
        const char* Dest;
    } cases[] = {{"UTF-8", "UTF-8"}, {"UTF-16le", "UTF-8"}, {"UTF-8", "UTF-16be"}, {"UTF-16be", "UTF-16le"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Source) + " into " + c.Dest);
        ++n;
        TDLSQLiteDatabase source, dest;
        for (auto [db, name, encoding] : {std::tuple{&source, u"blocks%1.db"_s, c.Source},
                                          std::tuple{&dest, u"blocks%1-copy.db"_s, c.Dest}}) {
            // Creates the file directly, because Connect gives each new file UTF-8.
            db->SetSQLite3Driver(&FDriver);
            db->SetFileName(Path(name.arg(n)));
            db->CreateDatabase(0, 4096, QString::fromLatin1(encoding), {});
        }
        source.Execute(ZelTest::kTransferFixture);
        source.Execute(u"insert into vals (t) values (?)"_s, QVariantList{QString(1 << 20, u'y')});
        // Bytes that are no UTF-8 stay as they are between UTF-8 files; into
        // a UTF-16 file the engine's conversion replaces them either way.
        if (QByteArray(c.Dest) == "UTF-8")
            source.Execute(u"insert into vals (u, t) values (cast(x'ff00fe' as text), cast(x'c328' as text))"_s);
        else
            source.Execute(u"insert into vals (u, t) values ('', 'last')"_s);
        // Each pass doubles the table, and four passes make sixteen times the rows. The id is left
        // out of the column list so that the new rows get keys of their own.
        for (int i = 0; i < 4; ++i)
            source.Execute(u"insert into vals (u, i, r, t, b, d) select u, i, r, t, b, d from vals"_s);
        QStringList columns;
        QStringList values;
        for (int i = 0; i < 120; ++i) {
            columns.append(u"c%1"_s.arg(i));
            // Goes round blob, integer and text: c0 holds x'00', c1 holds 1, c2 holds 'v2'. The
            // columns are declared without a type, so no affinity changes these classes.
            values.append(i % 3 == 0 ? u"x'%1'"_s.arg(i, 2, 16, QChar(u'0')) : i % 3 == 1 ? QString::number(i) : u"'v%1'"_s.arg(i));
        }
        source.Execute(u"create table wide (%1)"_s.arg(columns.join(u", "_s)));
        for (int row = 0; row < 23; ++row)
            source.Execute(u"insert into wide values (%1)"_s.arg(values.join(u", "_s)));
        TDLSQLiteMetadata model;
        model.SetDatabase(&source);
        model.Refresh();
        // The fixture puts 8 rows into vals; with the long text and the row added last there are
        // 10, and 10 * 16 = 160. A changed fixture shows up here first.
        ASSERT_EQ(Value(source, u"select count(*) from vals"_s), u"160"_s);
        const QString before = DatabaseDigest(source);
        TSQLiteToSQLiteDb copy;
        copy.SetSourceMetadata(&model);
        copy.SetDestDatabase(&dest);
        copy.InitGlobalOptions();
        copy.InitDetailOptions();
        copy.Options()->SetIncludeDBProperties(false);
        TRunLog log;
        log.Attach(copy);
        copy.Execute();
        EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join(u'\n').toStdString();
        EXPECT_EQ(DatabaseDigest(dest), before);
        // 23 rows never reach a report of a hundred, so the one at the table's end is what names
        // them.
        EXPECT_TRUE(log.TableProgress.contains(u"wide 23/23"_s)) << log.TableProgress.join(u", "_s).toStdString();
        ExpectSound(dest);
        model.SetDatabase(nullptr);
    }
}

// A row that fails inside a block of rows fails as it did alone: the rows
// before it are written (without the savepoint) and the progress names the
// last of them, whether a CHECK refuses it (the failed statement's rows are
// taken back) or a trigger's RAISE(FAIL) (which keeps the rows the statement
// wrote before it: each must still be written once); an abort between two
// blocks' ends keeps every row it let through.
TEST_F(SQLiteToSQLiteDbTest, FailureOrAbortInsideABlockStopsAtThatRow)
{
    // Row 437 has v = 437, a place that is no round hundred, so a copy that stops at the end of a
    // block and not at the row is noticed.
    FillFiveTables();
    for (const bool useTransaction : {true, false})
    for (const bool byTrigger : {false, true}) {
        SCOPED_TRACE(useTransaction ? "savepoint" : "no savepoint");
        SCOPED_TRACE(byTrigger ? "RAISE(FAIL)" : "CHECK");
        TDLSQLiteDatabase dest;
        Connect(dest, u"inside%1%2.db"_s.arg(useTransaction ? 1 : 2).arg(byTrigger ? 1 : 0));
        if (byTrigger)
            dest.Execute(u"create table t3 (id integer primary key, v integer);"
                         "create trigger refuse before insert on t3 when new.v = 437 "
                         "begin select raise(fail, 'refused row'); end"_s);
        else
            dest.Execute(u"create table t3 (id integer primary key, v integer check (v <> 437))"_s);
        const QString before = DatabaseDigest(dest);
        auto copy = MakeCopy(dest);
        copy->Options()->SetUseTransaction(useTransaction);
        copy->Options()->SetIncludeDBProperties(false);
        OptionOf(*copy, u"t3"_s)->SetIncludeStructure(false);
        TRunLog log;
        log.Attach(*copy);
        const QString raised = ZelTest::RaisedMessage([&] { copy->Execute(); });
        EXPECT_TRUE(raised.contains(byTrigger ? u"refused row"_s : u"CHECK constraint failed"_s)) << raised.toStdString();
        EXPECT_EQ(log.TableProgress.last(), u"t3 436/1000"_s);
        if (useTransaction)
            EXPECT_EQ(DatabaseDigest(dest), before);
        else
            EXPECT_EQ(Value(dest, u"select count(*) || ' ' || max(v) || ' ' || sum(v) from t3"_s), u"436 436 95266"_s);
        ExpectSound(dest);
    }

    TDLSQLiteDatabase dest;
    Connect(dest, u"aborted.db"_s);
    auto copy = MakeCopy(dest);
    // Without the savepoint the rows let through stay in the file, where they can be counted
    // against the report.
    copy->Options()->SetUseTransaction(false);
    TRunLog log;
    log.Attach(*copy);
    int checks = 0;
    // Answers yes on the 1263rd call alone and no on a later one, so the copy has to hold on to
    // the abort once it was told.
    copy->OnCheckAbort = [&](QObject*, bool& aborted) { aborted = ++checks == 1263; };
    copy->Execute();
    ASSERT_TRUE(copy->Aborted());
    ASSERT_FALSE(log.TableProgress.isEmpty());
    // the report after the abort names the rows let through: all of them are in
    const QString last = log.TableProgress.last();
    // Takes the number out of a report: "t2 263/1000" would give "263".
    const QString written = last.section(u' ', 1).section(u'/', 0, 0);
    // A multiple of 100 could be an ordinary report. Any other number shows that the abort struck
    // between two of them.
    EXPECT_NE(written.toInt() % 100, 0) << last.toStdString();
    const QString table = last.section(u' ', 0, 0);
    // The keys start at 1 without gaps, so the count and the highest id must both equal the number
    // reported.
    EXPECT_EQ(Value(dest, u"select count(*) || ' ' || max(id) from %1"_s.arg(table)), written + u' ' + written);
    EXPECT_EQ(Value(dest, u"select count(*) from %1 where v is not id"_s.arg(table)), u"0"_s);
    ExpectSound(dest);
}

// The destination connection reads a source file it can attach itself and
// copies each table in one statement: the rows, the progress and the log
// are those of the row loop, which a destination inside a transaction of
// its own (no attach there) and a source whose rows are not yet committed
// (another connection would not see them) still take.
TEST_F(SQLiteToSQLiteDbTest, TablesTheDestinationReadsItselfCopyAsTheRowLoopDoes)
{
    FillSource();
    // 1234 rows give reports up to 1200 and a last one at the end. Column w is filled from its
    // default in the source and has to arrive as stored text.
    FSource.Execute(u"create table many (id integer primary key, v, w text not null default '');"
                    "insert into many (v) with recursive s(value) as (select 1 union all select value + 1 from s where value < 1234) select value from s"_s);
    RefreshSource();
    const struct Case
    {
        const char* Name;
        // Brings destination or source into the state that decides between the single statement
        // and the row loop.
        std::function<void(TDLSQLiteDatabase& dest)> Before;
        bool InOneStatement;
    } cases[] = {
        {"attached", [](TDLSQLiteDatabase&) {}, true},
        {"the destination inside a transaction",
         [](TDLSQLiteDatabase& dest) { dest.Execute(u"pragma foreign_keys = off; begin"_s); }, false},
        {"rows of the source not committed",
         [&](TDLSQLiteDatabase&) { FSource.Execute(u"begin; insert into many (v) values (-1)"_s); }, false},
    };
    QStringList firstProgress, firstLines;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDLSQLiteDatabase dest;
        Connect(dest, u"itself%1.db"_s.arg(++n));
        c.Before(dest);
        QStringList prepared;
        // Records what the destination prepares. The name korvane_transfer_row appears there when
        // a table is copied in one statement, which tells the two ways apart.
        dest.BeforePrepare = [&](QObject*, const QString& sql) { prepared.append(sql); };
        // Taken after Before, on the source's own connection, so in the third case it includes the
        // row that is not committed yet.
        const QString before = DatabaseDigest(FSource);
        auto copy = MakeCopy(dest);
        TRunLog log;
        log.Attach(*copy);
        copy->Execute();
        dest.BeforePrepare = nullptr;
        // Ends the transaction begun in the second case, so that the checks read the copy as
        // committed.
        if (dest.InTransaction())
            dest.Execute(u"commit"_s);
        EXPECT_TRUE(log.Errors.isEmpty()) << log.Errors.join(u'\n').toStdString();
        EXPECT_EQ(DatabaseDigest(dest), before);
        EXPECT_EQ(prepared.filter(u"korvane_transfer_row"_s).isEmpty(), !c.InOneStatement)
            << prepared.join(u'\n').toStdString();
        // Nothing of the run is left attached.
        EXPECT_EQ(Value(dest, u"select group_concat(name) from pragma_database_list"_s), u"main"_s);
        // The attached run sets the standard for the row loop of the second case. The third is
        // left out of the comparison because its extra row changes the totals from 1234 to 1235.
        if (n == 1) {
            firstProgress = log.TableProgress;
            firstLines = log.Lines;
            EXPECT_TRUE(firstProgress.contains(u"many 1200/1234"_s)) << firstProgress.join(u", "_s).toStdString();
        } else if (!FSource.InTransaction()) {
            EXPECT_EQ(log.TableProgress, firstProgress);
            EXPECT_EQ(log.Lines, firstLines);
        }
        if (FSource.InTransaction()) {
            // The uncommitted row arrived, so the copy read the source through the connection that
            // wrote it.
            EXPECT_EQ(Value(dest, u"select count(*) from many where v = -1"_s), u"1"_s);
            FSource.Execute(u"rollback"_s);
        }
        ExpectSound(dest);
    }
}

// One table copied inside the caller's transaction, on the connection that
// holds both files, stops as the row loop stops: after a failing row the
// rows before it are in, whatever the table's conflict clause kept of the
// failed statement; a report that raises keeps the rows reported, an abort
// the rows it let through.
TEST_F(SQLiteToSQLiteDbTest, ACopyInOneStatementStopsWhereTheRowLoopStops)
{
    FillFiveTables();
    // Source and destination are then one connection, so the single statement needs no attach of
    // its own and can run inside a transaction.
    FSource.Execute(u"attach database ? as out"_s, QVariantList{Path(u"out.db"_s)});
    const QString fullTable = u"create table out.t3 (id integer primary key, v integer)"_s;
    const struct Case
    {
        // The figures follow from v = 1 to 1000. All rows sum to 500500, the first 436 to 95266
        // and the first 300 to 45150. In the conflict case the row (437, -1) is there beforehand,
        // which makes 437 rows and 95265.
        const char* Name;
        QString Table;
        std::function<void(TSQLiteToSQLiteDb& copy, TRunLog& log)> Setup;
        QString Raised;    // part of the message; empty: none
        qint64 Reported;   // rows the last report names; -1: those an abort let through
        QString Rows;      // count and sum(v) in out.t3; empty: the rows reported
    } cases[] = {
        {"every row", fullTable, nullptr, QString(), 1000, u"1000 500500"_s},
        {"a CHECK refuses row 437", u"create table out.t3 (id integer primary key, v integer check (v <> 437))"_s,
         nullptr, u"CHECK constraint failed"_s, 436, u"436 95266"_s},
        {"the key of row 437 is taken, ON CONFLICT FAIL",
         u"create table out.t3 (id integer primary key on conflict fail, v integer); insert into out.t3 values (437, -1)"_s,
         nullptr, u"UNIQUE constraint failed"_s, 436, u"437 95265"_s},
        {"the report of row 300 raises", fullTable,
         [](TSQLiteToSQLiteDb& copy, TRunLog& log) {
             // Takes the place of the log's own handler and so appends the report itself, before
             // it raises. The flag lets it raise once; a second report of row 300 then passes.
             copy.OnTableProgress = [&log, raised = false](QObject*, const QString& table, qint64 records, qint64 total) mutable {
                 log.TableProgress.append(table + u' ' + QString::number(records) + u'/' + QString::number(total));
                 if (records == 300 && !raised) {
                     raised = true;
                     throw Exception(u"stopped by the report"_s);
                 }
             };
         },
         u"stopped by the report"_s, 300, u"300 45150"_s},
        {"an abort", fullTable,
         [](TSQLiteToSQLiteDb& copy, TRunLog&) {
             // The counter lives inside the handler, so a new copy starts from zero. Call 263
             // answers yes, later ones no.
             copy.OnCheckAbort = [checks = 0](QObject*, bool& aborted) mutable { aborted = ++checks == 263; };
         },
         QString(), -1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FSource.Execute(u"drop table if exists out.t3"_s);
        FSource.Execute(c.Table);
        // every row of it, in key order
        const QString listing = u"select count(*) || ': ' || ifnull(group_concat(id || '=' || v), '') from (select * from out.t3 order by id)"_s;
        const QString before = Value(FSource, listing);
        auto copy = std::make_unique<TSQLiteToSQLiteDb>();
        copy->SetSourceMetadata(FSourceModel.get());
        copy->SetDestDatabase(&FSource);
        // InitDetailOptions is left out on purpose of this setup: the list holds just the one
        // option added by hand below.
        copy->InitGlobalOptions();
        copy->Options()->SetUseTransaction(false);
        copy->Options()->SetIncludeDBProperties(false);
        auto option = std::make_unique<TObjectOption>();
        option->SetSource(SourceItem(u"t3"_s));
        option->SetIncludeStructure(false);
        // Sends the rows to the attached file; without the schema name the target would be the
        // source's own t3.
        static_cast<TSQLiteTableInfo*>(option->Dest())->SetTableName(u"out.t3"_s);
        copy->Options()->ObjectOptions()->Add(option.release());
        TRunLog log;
        log.Attach(*copy);
        if (c.Setup)
            c.Setup(*copy, log);
        QStringList prepared;
        FSource.BeforePrepare = [&](QObject*, const QString& sql) { prepared.append(sql); };
        // The transaction is the caller's. Foreign keys must be off before it begins, as the copy
        // refuses an open transaction with enforcement on.
        FSource.Execute(u"pragma foreign_keys = off; begin"_s);
        const QString raised = ZelTest::RaisedMessage([&] { copy->Execute(); });
        FSource.BeforePrepare = nullptr;
        // Makes sure that the single statement was really tried; otherwise the case would test the
        // row loop against itself.
        EXPECT_FALSE(prepared.filter(u"korvane_transfer_row"_s).isEmpty()) << prepared.join(u'\n').toStdString();
        if (c.Raised.isEmpty())
            EXPECT_EQ(raised, u"(nothing raised)"_s);
        else
            EXPECT_TRUE(raised.contains(c.Raised)) << raised.toStdString();
        // Failure, abort and success alike leave the caller's transaction open, to be committed or
        // rolled back by the caller.
        ASSERT_TRUE(FSource.InTransaction());
        ASSERT_FALSE(log.TableProgress.isEmpty());
        const QString written = log.TableProgress.last().section(u' ', 1).section(u'/', 0, 0);
        const qint64 rows = written.toLongLong();
        // Where the stop is not fixed beforehand, the sum follows from the reported count: 263
        // rows would give 263 * 264 / 2 = 34716.
        EXPECT_EQ(Value(FSource, u"select count(*) || ' ' || sum(v) from out.t3"_s),
                  c.Rows.isEmpty() ? u"%1 %2"_s.arg(rows).arg(rows * (rows + 1) / 2) : c.Rows);
        if (c.Reported < 0) {
            EXPECT_TRUE(copy->Aborted());
            EXPECT_NE(rows % 100, 0) << written.toStdString();
        } else {
            EXPECT_EQ(rows, c.Reported);
        }
        // The row with -1 was there before the copy. Any other row must have v equal to id as in
        // the source.
        EXPECT_EQ(Value(FSource, u"select count(*) from out.t3 where v is not id and v <> -1"_s), u"0"_s);
        FSource.Execute(u"rollback"_s);
        // The table was made before the transaction began, so after the rollback it holds again
        // what it held then, the row 437 included where there was one.
        EXPECT_EQ(Value(FSource, listing), before);
        ExpectSound(FSource);
    }
}

// A source row whose record is damaged (the counting and the scan pass over
// it, reading its values fails): the statement's run is taken back and the
// row loop copies the table again; the copy fails with the engine's verdict,
// the caller's transaction stays open and holds exactly the rows the last
// report names, each whole.
TEST_F(SQLiteToSQLiteDbTest, ADamagedSourceRowFailsTheCopyAtThatRow)
{
    const QString file = Path(u"damaged.db"_s);
    {
        TDLSQLiteDatabase db;
        Connect(db, u"damaged.db"_s);
        // The text is the key padded with zeros to 300 characters, so a copied row can be checked
        // against its own id without the source.
        db.Execute(u"create table t (id integer primary key, s text);"
                   "insert into t (s) with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) select printf('%0300d', i) from n"_s);
        db.Execute(u"attach database ? as out"_s, QVariantList{Path(u"out.db"_s)});
        db.Execute(u"create table out.t (id integer primary key, s text)"_s);
    }
    TDLSQLiteDatabase db;
    Connect(db, u"damaged.db"_s);
    db.Execute(u"attach database ? as out"_s, QVariantList{Path(u"out.db"_s)});
    TDLSQLiteMetadata model;
    model.SetDatabase(&db);
    // The model reads the schema while the file is still whole.
    model.Refresh();
    {
        // Cells fill a page from its end: the first row of the last leaf
        // page loses its record (after the connection opened, which takes
        // a damaged file as one to open read-only).
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        // One cell holds the 300 characters and a few bytes of header, so the last 320 bytes of
        // the file cover it entirely.
        ASSERT_TRUE(damaged.seek(damaged.size() - 320));
        ASSERT_EQ(damaged.write(QByteArray(320, '\xff')), 320);
    }
    TSQLiteToSQLiteDb copy;
    copy.SetSourceMetadata(&model);
    copy.SetDestDatabase(&db);
    copy.InitGlobalOptions();
    copy.Options()->SetUseTransaction(false);
    copy.Options()->SetIncludeDBProperties(false);
    auto option = std::make_unique<TObjectOption>();
    QObject* source = nullptr;
    model.FindObject(u"t"_s, source);
    ASSERT_NE(source, nullptr);
    option->SetSource(source);
    option->SetIncludeStructure(false);
    static_cast<TSQLiteTableInfo*>(option->Dest())->SetTableName(u"out.t"_s);
    copy.Options()->ObjectOptions()->Add(option.release());
    TRunLog log;
    log.Attach(copy);
    QStringList prepared;
    db.BeforePrepare = [&](QObject*, const QString& sql) { prepared.append(sql); };
    // Foreign keys go off first, since the copy would refuse an open transaction with them on.
    db.Execute(u"pragma foreign_keys = off; begin"_s);
    const QString raised = ZelTest::RaisedMessage([&] { copy.Execute(); });
    db.BeforePrepare = nullptr;
    EXPECT_FALSE(prepared.filter(u"korvane_transfer_row"_s).isEmpty());
    // SQLite's own message for a corrupt file has to come through, not a wrapper that hides the
    // cause.
    EXPECT_TRUE(raised.contains(u"malformed"_s)) << raised.toStdString();
    ASSERT_TRUE(db.InTransaction());
    ASSERT_FALSE(log.TableProgress.isEmpty());
    // Taken from the last report, as in the tests above. It has to stay below 1000 because the
    // damaged row stops the copy.
    const qint64 written = log.TableProgress.last().section(u' ', 1).section(u'/', 0, 0).toLongLong();
    EXPECT_LT(written, 1000);
    // Counts the rows whose text fits their id. If that count and the highest id both equal the
    // report, the rows from 1 up to it are present and whole.
    EXPECT_EQ(Value(db, u"select count(*) || ' ' || ifnull(max(id), 0) from out.t where s = printf('%0300d', id)"_s),
              u"%1 %1"_s.arg(written));
    // The same number without the condition, so no row with a wrong text is hidden beside the good
    // ones.
    EXPECT_EQ(Value(db, u"select count(*) from out.t"_s), QString::number(written));
    db.Execute(u"rollback"_s);
    model.SetDatabase(nullptr);
}

} // namespace
