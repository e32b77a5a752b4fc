// Applying a table design on real files: a rebuild keeps every row, rowid,
// value and storage class, the other schema objects and the AUTOINCREMENT
// counter; a failure half way (an error or a killed process) leaves schema
// and rows as before; the transaction and foreign-key rules; what the last
// change script records.
#include "Korvane.TableDesignViewModel.h"

#include "../../Zel/SQLite3/Zel.SQLite3.Editor.Fixture.h"
#include "Korvane.LastChangeScript.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Editor.Table.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>
#include <QtCore/QMap>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The parent rows get ids 1 to 5, 'gone' (5) is deleted, and the log entry 'new cap' makes tr_log
// insert 'cap' as id 6. That leaves a gap at 5 and the counter at 6. The values mix nulls, quotes,
// an empty blob, zero bytes and a negative number, so a copy that changes a storage class shows
// up. Children a and b refer to row 1 and c to row 4.
const QString kShop =
    u"pragma foreign_keys = on;\n"
    u"create table parent (id integer primary key autoincrement, name varchar(30) not null, note text, data blob, "
    u"qty integer);\n"
    u"create unique index ux_name on parent (name);\n"
    u"create index ix_qty on parent (qty) where qty > 0;\n"
    u"create table log (x text);\n"
    u"create trigger tr_parent after update of qty on parent begin insert into log values ('qty ' || new.id); end;\n"
    u"create trigger tr_log after insert on log when new.x like 'new %' begin "
    u"insert into parent (name) values (substr(new.x, 5)); end;\n"
    u"create view pv as select id, name, qty from parent where qty is not null;\n"
    u"create table child (id integer primary key, pid integer references parent (id) on delete cascade, v text);\n"
    u"insert into parent (name, note, data, qty) values ('pen', 'it''s \"blue\"', x'00ff10', 3), "
    u"('ink', null, null, null), ('pad', 'x', x'', -2), ('nib', 'x', zeroblob(3), 7), ('gone', null, null, 1);\n"
    u"delete from parent where name = 'gone';\n"
    u"insert into child (pid, v) values (1, 'a'), (1, 'b'), (4, 'c');\n"
    u"insert into log values ('new cap');"_s;

// Drives the designer's view model against a real database file. A test opens a schema, calls
// Design to get an editable copy of a table, changes the copy, calls Prepare to store the change
// script in it, and then applies it. The source table belongs to the model, while the fixture owns
// the edited copy.
class TableDesignTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        // With this off, whether a script rebuilds the table depends on the edit alone, which the
        // tests assert through ScriptRebuildsTable.
        SetAlwaysRebuildTables(false);
        SetRestoreQuotingStyle(false);
        // the store lives for the process
        for (const QString& name : {u"parent"_s, u"log"_s, u"t"_s, u"u"_s})
            StoreLastChangeScript(u"shop"_s, name, QString());
        FVM = std::make_unique<TKorvaneTableDesignViewModel>();
        // The view model reports changes only while it is visible.
        FVM->SetVisible(true);
    }
    void TearDown() override
    {
        // The view model holds a raw pointer to the edited copy, so it has to go first. Leaving
        // this to the destructor would reverse the order, because members are destroyed from the
        // last declared to the first.
        FVM.reset();
        FTarget.reset();
        SetRestoreQuotingStyle(false);
        TEditorFileTest::TearDown();
    }

    // Loads the table into the designer with a fresh edited copy.
    TSQLiteTableInfo* Design(const QString& name)
    {
        // Both pointers are taken out of the view model before the old copy is freed; otherwise it
        // would be left pointing at a deleted table when a test designs a second one.
        FVM->SetCurrentObject(nullptr);
        FVM->SetTarget(nullptr);
        FTarget.reset();
        TSQLiteTableInfo* source = Table(name);
        EXPECT_NE(source, nullptr) << name.toStdString();
        FVM->SetCurrentObject(source);
        FTarget = Clone(source);
        FVM->SetTarget(FTarget.get());
        return FTarget.get();
    }
    // The script as the deferred update would write it.
    QString Prepare()
    {
        // The pieces carry their own line ends and are joined without a separator. The script
        // reflects the copy at this moment, so this is called after the last edit and before
        // applying.
        QStringList sql;
        FVM->TableEditor()->GetSQL(sql);
        FTarget->SetChangeScript(sql.join(QString()));
        return FTarget->ChangeScript();
    }
    void ApplyDesign() { FVM->EditorApply(nullptr, FVM->Source(), FTarget.get()); }
    QString ApplyError()
    {
        // Returns the message of the exception, or "(nothing raised)" when the change went
        // through.
        return ZelTest::ErrorText([this] { ApplyDesign(); });
    }
    static TSQLiteFieldInfo* Col(TSQLiteTableInfo* table, const QString& name)
    {
        return static_cast<TSQLiteFieldInfo*>(table->FieldByName(name));
    }
    // Row count and one digest per column (rowid included) by column name,
    // so a moved column compares equal.
    QMap<QString, QString> Digests(const QString& table)
    {
        // The digest text is a row count followed by name=digest parts, separated by "; ". Each
        // part is split at its first equals sign only, so one inside the digest stays with the
        // value: "id=ab=" gives the key "id" and the value "ab=".
        QMap<QString, QString> map;
        const QStringList parts = ZelTest::TableDigest(FDb, table).split(u"; "_s);
        map.insert(u"(rows)"_s, parts.first());
        for (const QString& part : parts.mid(1))
            map.insert(part.section(u'=', 0, 0), part.section(u'=', 1));
        return map;
    }
    // Everything a change of parent must leave alone.
    QString Untouched()
    {
        // Joins the definitions of objects on other tables, the AUTOINCREMENT counters and the
        // rows seen through the view. Parent's own indexes and trigger are left out, since their
        // tbl_name is 'parent'. The coalesce is needed because automatic indexes have no SQL, and
        // a null would swallow the whole line.
        return Column(u"select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master "
                      u"where tbl_name <> 'parent' order by type, name"_s)
                   .join(u"\n"_s)
               + u"\nseq "_s + Value(u"select group_concat(name || '=' || seq) from sqlite_sequence"_s)
               + u"\nview "_s + Value(u"select group_concat(id || name || qty, ',') from pv"_s);
    }
    QString Pragma(const QString& name) { return Value(u"pragma "_s + name); }

    std::unique_ptr<TKorvaneTableDesignViewModel> FVM;
    std::unique_ptr<TSQLiteTableInfo> FTarget;
};

// The test that matters most: a rebuild (a type change and a moved column)
// loses nothing.
TEST_F(TableDesignTest, RebuildKeepsEveryRowAndEveryOtherObject)
{
    Open(kShop);
    const QMap<QString, QString> parent = Digests(u"parent"_s);
    const QMap<QString, QString> child = Digests(u"child"_s);
    const QMap<QString, QString> log = Digests(u"log"_s);
    const QString others = Untouched();
    const QString seq = Value(u"select seq from sqlite_sequence where name = 'parent'"_s);
    ASSERT_EQ(seq, u"6"_s) << "the log's trigger added a row after the deleted one";

    TSQLiteTableInfo* dest = Design(u"parent"_s);
    // SQLite's ALTER TABLE can neither change a column's type nor move a column, so these edits
    // can only be carried out by building a new table and copying the rows.
    Col(dest, u"name"_s)->SetSQLType(u"varchar"_s);
    Col(dest, u"name"_s)->SetSize(u"60"_s);
    dest->Fields()->Exchange(2, 4);   // note and qty change places
    Prepare();
    // Without this check the test could pass on a script that never copied a row.
    ASSERT_TRUE(FVM->TableEditor()->ScriptRebuildsTable());
    ApplyDesign();

    // The digests are keyed by column name, so they match although qty and note have changed
    // places.
    EXPECT_EQ(Digests(u"parent"_s), parent);
    EXPECT_EQ(Digests(u"child"_s), child);
    EXPECT_EQ(Digests(u"log"_s), log);
    EXPECT_EQ(Untouched(), others);
    EXPECT_EQ(Column(u"select name from pragma_table_info('parent')"_s),
              QStringList({u"id"_s, u"name"_s, u"qty"_s, u"data"_s, u"note"_s}));
    EXPECT_EQ(Value(u"select type from pragma_table_info('parent') where name = 'name'"_s), u"varchar(60)"_s);
    EXPECT_EQ(Column(u"select name from sqlite_master where tbl_name = 'parent' and type <> 'table' order by name"_s),
              QStringList({u"ix_qty"_s, u"tr_parent"_s, u"ux_name"_s}));
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
    ExpectSound();
    // These switches belong to the connection and not to the file, so the digests and schema
    // comparisons above would not notice one left changed.
    EXPECT_EQ(Pragma(u"foreign_keys"_s), u"1"_s);
    EXPECT_EQ(Pragma(u"writable_schema"_s), u"0"_s);
    EXPECT_EQ(Pragma(u"legacy_alter_table"_s), u"0"_s);
    EXPECT_FALSE(FDb.InTransaction());

    // the objects still work: the counter goes on above the deleted row,
    // the cascade and both triggers fire
    FDb.Execute(u"insert into parent (name) values ('cup')"_s);
    // The counter stood at 6, so the next id is 7; a counter lost in the rebuild would show as
    // another number or in a changed sequence table.
    EXPECT_EQ(Value(u"select id from parent where name = 'cup'"_s), u"7"_s);
    // Deleting row 1 cascades to children a and b and leaves c. The update of row 4 makes
    // tr_parent log 'qty 4'. For 'new mug' tr_log takes the text from the fifth character on and
    // inserts 'mug'.
    FDb.Execute(u"delete from parent where id = 1; update parent set qty = 9 where id = 4; insert into log values ('new mug')"_s);
    EXPECT_EQ(Value(u"select count(*) from child"_s), u"1"_s);
    EXPECT_EQ(Value(u"select count(*) from log where x = 'qty 4'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select count(*) from parent where name = 'mug'"_s), u"1"_s);

    const QString last = FindLastChangeScript(u"shop"_s, u"parent"_s);
    // The record is the script as it was applied, closed by a line with the outcome.
    EXPECT_TRUE(last.startsWith(FTarget->ChangeScript())) << last.toStdString();
    EXPECT_TRUE(last.endsWith(u"-- This executed with no errors.\r\n"_s)) << last.toStdString();
}

// A change failing at its last CREATE UNIQUE INDEX, and one whose process
// is killed during the copy, leave schema and rows as they were.
TEST_F(TableDesignTest, FailureHalfWayLeavesSchemaAndRowsAsBefore)
{
    Open(kShop);
    const QString schema = SchemaText();
    const QMap<QString, QString> parent = Digests(u"parent"_s);
    const QString others = Untouched();

    TSQLiteTableInfo* dest = Design(u"parent"_s);
    // The type change forces the rebuild, and the index added next makes it fail: 'pad' and 'nib'
    // both have the note 'x'. The null notes do not collide, because SQLite treats nulls in a
    // unique index as distinct.
    Col(dest, u"qty"_s)->SetSQLType(u"real"_s);
    auto* index = static_cast<TSQLiteIndexInfo*>(dest->CreateIndex());
    index->SetIndexName(u"ux_note"_s);
    index->SetUnique(true);
    auto* column = index->CreateIndexField();
    column->SetFieldName(u"note"_s);
    index->IndexFields()->Add(column);
    dest->Indexes()->Add(index);
    const QString script = Prepare();
    ASSERT_TRUE(FVM->TableEditor()->ScriptRebuildsTable());
    const QStringList statements = script.split(u"\r\n"_s, Qt::SkipEmptyParts);
    // Makes sure that ux_note is the last unique index built. The failure then comes after the
    // copy and after ux_name, when there is the most to undo.
    const QStringList unique = statements.filter(u"CREATE UNIQUE INDEX"_s);
    ASSERT_FALSE(unique.isEmpty());
    ASSERT_TRUE(unique.last().contains(u"ux_note"_s));

    const QString error = ApplyError();
    EXPECT_TRUE(error.contains(u"UNIQUE constraint failed"_s)) << error.toStdString();
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Digests(u"parent"_s), parent);
    EXPECT_EQ(Untouched(), others);
    // The failed change has to end the transaction it opened, not only undo its statements.
    EXPECT_FALSE(FDb.InTransaction());
    EXPECT_EQ(Pragma(u"foreign_keys"_s), u"1"_s);
    EXPECT_EQ(Pragma(u"legacy_alter_table"_s), u"0"_s);
    EXPECT_EQ(Pragma(u"writable_schema"_s), u"0"_s);
    ExpectSound();
    // Undoing the change does not undo the record: the failed script is kept together with its
    // error.
    const QString last = FindLastChangeScript(u"shop"_s, u"parent"_s);
    EXPECT_TRUE(last.contains(u"-- Error: "_s)) << last.toStdString();
    // The three are ux_name and ix_qty from the table and the added ux_note.
    EXPECT_EQ(FTarget->Indexes()->Count(), 3) << "the edited copy stays as the user left it";
}

// Runs the same kill once for each journal mode. With "delete" the old pages are restored from a
// rollback journal, with "wal" uncommitted pages in the log are ignored, so the two recover in
// different ways.
class KilledApplyTest : public TableDesignTest, public ::testing::WithParamInterface<const char*>
{
};

// Progress ticks (100 engine steps each) and those at the latest statement's
// start. Of the rebuild's statements only the copy and the index builds run
// long, and the copy comes first: the first statement past 2,000 ticks is it.
int gTicks = 0;
int gStatementStart = 0;

TEST_P(KilledApplyTest, ProcessKilledDuringTheCopyLeavesTheFileAsBefore)
{
    // 200,000 rows make the copy long enough to be interrupted. The random blobs differ from run
    // to run, so the digests are only compared within one run.
    Open(u"pragma journal_mode = "_s + QString::fromLatin1(GetParam()) + u";\n"
         u"create table big (id integer primary key, a text, b real, c blob, d integer, e text);\n"
         u"create index ix_a on big (a);\n"
         u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
         u"insert into big select i, 'r' || i, i / 7.0, randomblob(8), i % 13, null from n;"_s);
    const QString schema = SchemaText();
    const QMap<QString, QString> rows = Digests(u"big"_s);
    const QString file = FDb.FileName();
    const QString mode = Value(u"pragma journal_mode"_s);
    ASSERT_EQ(mode, QString::fromLatin1(GetParam()));
    // The parent gives up its connection before the child starts, because an SQLite connection
    // must not be carried into another process. It also means that the reopening below has to do
    // the recovery.
    FModel.SetDatabase(nullptr);
    FDb.SetConnected(false);

    // The child builds its own driver, connection, model and view model, in that order, since each
    // is handed the one before it.
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        TSQLite3Driver driver;
        driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary));
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&driver);
        db.SetFileName(file);
        db.SetAliasName(u"killed"_s);
        TDLSQLiteMetadata model;
        model.SetDatabase(&db);
        db.SetConnected(true);
        model.Refresh();
        TBaseTableInfo* found = nullptr;
        model.FindTable(u"big"_s, found);
        auto* source = static_cast<TSQLiteTableInfo*>(found);
        TKorvaneTableDesignViewModel vm;
        vm.SetVisible(true);
        vm.SetCurrentObject(source);
        std::unique_ptr<TSQLiteTableInfo> dest = CloneObject(source);
        vm.SetTarget(dest.get());
        static_cast<TSQLiteFieldInfo*>(dest->FieldByName(u"d"_s))->SetSQLType(u"text"_s);
        QStringList sql;
        vm.TableEditor()->GetSQL(sql);
        dest->SetChangeScript(sql.join(QString()));
        // Remembers the tick count at the start of each statement, so ticks of earlier short
        // statements do not add up to a kill.
        db.BeforeExecute = [](QObject*, const QString&) { gStatementStart = gTicks; };
        db.OnProgress = [](QObject*, bool&) {
            // At 100 engine steps a tick, the kill comes after about 200,000 steps within one
            // statement. SIGKILL cannot be caught, so the child runs no destructor and no
            // rollback.
            if (++gTicks - gStatementStart > 2000)
                std::raise(SIGKILL);
        };
        vm.EditorApply(nullptr, source, dest.get());
        std::_Exit(3);   // the copy ended before the kill: the test is void
    });
    // An exit code of 3 means that the child got through the whole change without being killed.
    EXPECT_TRUE(child.Signaled) << "exit code " << child.ExitCode;
    EXPECT_EQ(child.Signal, SIGKILL);

    FModel.SetDatabase(&FDb);
    // Opening and reading the file again is what makes SQLite recover from the interrupted
    // transaction; the comparisons below see the recovered state.
    FDb.SetConnected(true);
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Digests(u"big"_s), rows);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
    ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(JournalModes, KilledApplyTest, ::testing::Values("delete", "wal"));

TEST_F(TableDesignTest, InsideATransactionAReferencedTableIsNotRebuilt)
{
    // With no child rows, dropping parent would violate nothing that the engine checks, so the
    // refusal has to come from the reference itself.
    Open(kShop + u"\ndelete from child;"_s);
    const QString childDDL = Value(u"select sql from sqlite_master where name = 'child'"_s);
    FDb.Execute(u"begin"_s);
    TSQLiteTableInfo* dest = Design(u"parent"_s);
    Col(dest, u"qty"_s)->SetSQLType(u"real"_s);
    Prepare();
    ASSERT_TRUE(FVM->TableEditor()->ScriptRebuildsTable());
    EXPECT_EQ(ApplyError(),
              u"The current table has foreign key references and cannot be restructured while a transaction is in progress."_s)
        << "an empty child would be left referring to a dropped table";
    EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'child'"_s), childDDL);
    EXPECT_TRUE(FDb.InTransaction());
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"parent"_s), QString()) << "nothing ran, nothing is recorded";

    // an unreferenced table rebuilds, and the user's ROLLBACK decides
    dest = Design(u"log"_s);
    Col(dest, u"x"_s)->SetSQLType(u"varchar(9)"_s);
    Prepare();
    ASSERT_TRUE(FVM->TableEditor()->ScriptRebuildsTable());
    // Applying must neither commit nor end the transaction that was already open, or the rollback
    // below would have nothing to undo.
    ApplyDesign();
    EXPECT_EQ(Value(u"select type from pragma_table_info('log')"_s), u"varchar(9)"_s);
    EXPECT_TRUE(FDb.InTransaction());
    FDb.Execute(u"rollback"_s);
    EXPECT_EQ(Value(u"select type from pragma_table_info('log')"_s), u"TEXT"_s);
    ExpectSound();
}

TEST_F(TableDesignTest, RowsWithoutParentStopTheRebuild)
{
    Open(kShop);
    const QString schema = SchemaText();
    const QMap<QString, QString> log = Digests(u"log"_s);
    TSQLiteTableInfo* dest = Design(u"log"_s);
    // The new key ties log.x to parent.name, which ux_name makes usable as a parent key. The only
    // log row is 'new cap', while the parent row is called 'cap', so it has no match.
    auto* key = new TSQLiteForeignKeyInfo;
    key->ChildKey()->SetLines({u"x"_s});
    key->SetParentTableName(u"parent"_s);
    key->ParentKey()->SetLines({u"name"_s});
    dest->ForeignKeys()->Add(key);
    Prepare();
    ASSERT_TRUE(FVM->TableEditor()->ScriptRebuildsTable());
    EXPECT_EQ(ApplyError(), u"This change was not applied, because rows of log would have no matching row in parent."_s);
    EXPECT_EQ(SchemaText(), schema);
    EXPECT_EQ(Digests(u"log"_s), log);
    EXPECT_FALSE(FDb.InTransaction());
    ExpectSound();

    // without enforcement the script runs as one batch, and the pragma
    // stays as the user had it although the script switches it on
    FDb.Execute(u"pragma foreign_keys = off"_s);
    Prepare();
    ApplyDesign();
    EXPECT_EQ(Pragma(u"foreign_keys"_s), u"0"_s);
    // The same unmatched row is now accepted: the key exists and the log content is unchanged.
    EXPECT_EQ(Value(u"select count(*) from pragma_foreign_key_list('log')"_s), u"1"_s);
    EXPECT_EQ(Digests(u"log"_s), log);
}

TEST_F(TableDesignTest, EmptyScriptRunsNothing)
{
    Open(kShop);
    Design(u"parent"_s);
    EXPECT_EQ(Prepare(), QString());
    // total_changes counts the rows changed over the life of the connection, so an equal value
    // before and after shows that no row was written, not even one put back later.
    const QString changes = Value(u"select total_changes()"_s);
    int refreshes = 0;
    FModel.AfterRefresh = [&](QObject*) { ++refreshes; };
    ApplyDesign();
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(Value(u"select total_changes()"_s), changes);
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"parent"_s), QString());

    // and a target of the wrong class is refused
    TSQLiteViewInfo view;
    EXPECT_THROW(FVM->EditorApply(nullptr, nullptr, &view), EAssertionFailed);
}

TEST_F(TableDesignTest, QuotingRestorationIsRecordedAfterTheScript)
{
    SetRestoreQuotingStyle(true);
    // The bracket quoting matters here: renaming t makes the engine rewrite the reference inside
    // the view in its own quoting style.
    Open(u"create table t (a); create view vt as select [a] from [t];"_s);
    TSQLiteTableInfo* dest = Design(u"t"_s);
    dest->SetTableName(u"u"_s);
    const QString script = Prepare();
    ASSERT_TRUE(script.contains(TSQLiteTableEditor::QuotingRestoreComment()));
    ApplyDesign();
    // The reference follows the rename and is back in brackets. The opening words are stored in
    // upper case by SQLite, and the rest stays as typed.
    EXPECT_EQ(Value(u"select sql from sqlite_master where name = 'vt'"_s), u"CREATE VIEW vt as select [a] from [u]"_s);
    const QString last = FindLastChangeScript(u"shop"_s, u"u"_s);
    EXPECT_FALSE(last.contains(TSQLiteTableEditor::QuotingRestoreComment()));
    // The expected start of the record is the script without the marker comment, its outcome line,
    // and the header of the section on restored quoting.
    QString shown = script;
    shown.remove(TSQLiteTableEditor::QuotingRestoreComment());
    const QString head = shown + u"-- This executed with no errors.\r\n"_s + QuotingRestoreHeader();
    EXPECT_TRUE(last.startsWith(head)) << last.toStdString();
    EXPECT_TRUE(last.endsWith(u"-- This executed with no errors.\r\n"_s)) << last.toStdString();
    // The closing line alone is 34 characters long, so more than 40 beyond the head means that
    // there are statements between the header and that line.
    EXPECT_GT(last.size(), head.size() + 40);
    // After a successful rename the record is filed under the new name only.
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"t"_s), QString());
}

TEST_F(TableDesignTest, FailedRenameExplainsTheBrokenViewAndKeepsTheOldName)
{
    // SQLite accepts a view on the missing column b when it is created and complains only when a
    // rename makes it check the views.
    Open(u"create table t (a); create view vb as select a, b from t;"_s);
    TSQLiteTableInfo* dest = Design(u"t"_s);
    dest->SetTableName(u"u"_s);
    ASSERT_TRUE(Prepare().contains(u"ALTER TABLE [main].[t] RENAME TO [u];"_s));
    // what the engine says to the rename alone
    const QString engine = ZelTest::ErrorText([&] {
        // The savepoint lets the bare rename be tried without lasting effect. ROLLBACK TO undoes
        // the work but keeps the savepoint open, so the release is needed to end the transaction;
        // rethrowing passes the message on to ErrorText.
        FDb.Execute(u"savepoint probe"_s);
        try {
            FDb.Execute(u"ALTER TABLE [main].[t] RENAME TO [u];"_s);
        } catch (...) {
            FDb.Execute(u"rollback to probe; release probe"_s);
            throw;
        }
    });
    ASSERT_TRUE(engine.contains(u"error in view vb"_s)) << engine.toStdString();
    const QString error = ApplyError();
    EXPECT_EQ(error, RenameFailureMessage(engine, true));
    EXPECT_NE(error, engine);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name = 't'"_s), u"1"_s);
    const QString last = FindLastChangeScript(u"shop"_s, u"t"_s);
    EXPECT_TRUE(last.contains(u"-- Error: "_s)) << last.toStdString();
    // The table is still called t, so the failure is filed there and not under the name that was
    // never reached.
    EXPECT_EQ(FindLastChangeScript(u"shop"_s, u"u"_s), QString());
    EXPECT_FALSE(FDb.InTransaction());
}

TEST_F(TableDesignTest, LoadingSetsSourceReadOnlyAndLastScript)
{
    Open(u"create table t (a); create virtual table docs using fts5 (body);"_s);
    // Stored under "T" and found for t below, because table names are looked up without letter
    // case.
    StoreLastChangeScript(u"shop"_s, u"T"_s, u"-- before"_s);
    TSQLiteTableInfo* table = Table(u"t"_s);
    FVM->SetCurrentObject(table);
    EXPECT_EQ(FVM->Source(), table);
    EXPECT_FALSE(FVM->ReadOnly());
    EXPECT_EQ(table->LastChangeScript(), u"-- before"_s);
    // The full-text table brings its own shadow tables, which may be viewed but not designed.
    ASSERT_GT(FModel.ShadowTables()->Count(), 0);
    FVM->SetCurrentObject(FModel.ShadowTables()->Items(0));
    EXPECT_TRUE(FVM->ReadOnly());
    TSQLiteTableInfo* system = nullptr;
    for (TBaseTableInfo* candidate : *FModel.SystemTables())
        if (auto* t = qobject_cast<TSQLiteTableInfo*>(candidate))
            system = t;
    if (system) {
        // Going back to the ordinary table first clears the flag, so a true answer afterwards
        // comes from the system table and not from the shadow table before it.
        FVM->SetCurrentObject(table);
        FVM->SetCurrentObject(system);
        EXPECT_TRUE(FVM->ReadOnly());
    }
    FVM->SetCurrentObject(View(u"x"_s));
    FVM->SetCurrentObject(FModel.VirtualTables()->Items(0));
    EXPECT_EQ(FVM->Source(), nullptr) << "a virtual table is no table";
    FVM->SetCurrentObject(table);
    EXPECT_FALSE(FVM->ReadOnly());

    // the table in an empty database
    EXPECT_TRUE(IsTableEmpty(&FDb, u"t"_s));
    FDb.Execute(u"insert into t values (1)"_s);
    EXPECT_FALSE(IsTableEmpty(&FDb, u"main.t"_s));
    // A missing table raises an error instead of passing for an empty one.
    EXPECT_NE(ZelTest::ErrorText([&] { IsTableEmpty(&FDb, u"missing"_s); }), u"(nothing raised)"_s);
}

TEST_F(TableDesignTest, ModifiedOnlyWhileVisible)
{
    Open(u"create table t (a);"_s);
    TSQLiteTableInfo* dest = Design(u"t"_s);
    EXPECT_FALSE(FVM->Modified());
    Col(dest, u"a"_s)->SetSQLType(u"text"_s);
    // The deferred update gets its turn before the modified state is read.
    Settle();
    EXPECT_TRUE(FVM->TableEditor()->Modified());
    EXPECT_TRUE(FVM->Modified());
    // Nothing was undone: hiding alone makes the view model answer false.
    FVM->SetVisible(false);
    EXPECT_FALSE(FVM->Modified());
}

} // namespace
