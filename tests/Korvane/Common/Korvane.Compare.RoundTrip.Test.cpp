// The proof that the two scripts make the right database equal to the left:
// two files that differ in every way the compare knows, the migration
// statements and then the synchronisation script applied to the right file
// in one savepoint on a connection of its own (foreign keys and triggers
// off, as the compare window runs them); afterwards a structure compare
// finds no differing entry, a data compare finds no differing row but the
// right-only rows of a keyless table, and sqldiff agrees for the keyed
// tables. A failure half way leaves the right file as it was.
#include "Korvane.Compare.Migration.h"
#include "Korvane.Compare.Structure.h"
#include "Korvane.DataCompare.h"

#include "Korvane.Compare.Fixture.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.Test.Support.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// sqlite3_db_config's switch for triggers (not otherwise used by the program).
constexpr int kDbConfigEnableTrigger = 1003;

const QString kLeft = uR"(
create table k_int(id integer primary key, v, r real, note text);
insert into k_int values
  (1, null, 0.1 + 0.2, 'crlf' || char(13, 10) || 'end'),
  (2, 1, 1e999, 'lf' || char(10) || 'end'),
  (3, 'same', -1e999, 'cr' || char(13) || 'end'),
  (4, 'nul', 1.0, 'x' || char(0) || 'y'),
  (5, x'', 2.5, 'left only'),
  (6, x'00ff', 123456789.12345678, 'blob');
create table k_child(id integer primary key, pid references k_int(id), t text);
insert into k_child values (1, 1, 'a'), (2, 5, 'new child');
create table k_text(code text primary key, v);
insert into k_text values ('a', 1), ('b', 'two'), ('c', null);
create table k_comp(a int, b text, v, primary key (a, b));
insert into k_comp values (1, 'x', 'one'), (1, 'y', 'changed'), (2, 'x', 'left');
create table k_wr(k text primary key, v) without rowid;
insert into k_wr values ('p', 1), ('q', 'line' || char(10));
create table nk_left(a, b);
insert into nk_left values (1, 'x'), (2, 'y'), (3, 'only left');
create table nk_right(a, b);
insert into nk_right values (1, 'x');
create table nk_fill(a, b, c);
insert into nk_fill values (1, 'x', 'filled'), (2, 'y', null);
create table only_left(id integer primary key, v text unique);
create index only_left_v on only_left(v);
insert into only_left values (1, 'a'), (2, 'b');
create trigger only_left_tr after insert on only_left begin select 1; end;
create table reshaped(id integer primary key, kept text, added text default 'd', retyped text);
insert into reshaped values (1, 'k1', 'a1', '10'), (2, 'k2', 'a2', 'twenty');
create table made_strict(id integer primary key, n integer, t text) strict;
insert into made_strict values (1, 5, 'five'), (2, 6, 'six');
create view v_same as select id, v from k_int;
create view v_changed as select code, v from k_text where v is not null;
create trigger trg_same after insert on k_text begin select 1; end;
create trigger trg_changed after update on k_text begin select 'new'; end;
create trigger trg_view instead of insert on v_changed begin insert into k_text values (new.code, new.v); end;
create trigger trg_left after delete on k_wr begin select 2; end;
create virtual table docs using fts5(title, body);
insert into docs values ('one', 'first'), ('two', 'second' || char(10) || 'line');
create virtual table reindexed using fts5(title, body);
insert into reindexed values ('kept', 'row');
create virtual table was_plain using fts5(word);
insert into was_plain values ('shared');
)"_s;

const QString kRight = uR"(
create table k_int(id integer primary key, v, r real, note text);
insert into k_int values
  (1, '', 0.3, 'crlf'),
  (2, '1', 0.0, 'lf'),
  (3, 'same', -1e999, 'cr' || char(13) || 'end'),
  (4, 'nul', 1.0, 'x'),
  (6, x'00fe', 123456789.12345678, 'blob'),
  (7, 'right only', null, null);
create table k_child(id integer primary key, pid references k_int(id), t text);
insert into k_child values (1, 1, 'a'), (3, 7, 'orphan soon');
create table k_text(code text primary key, v);
insert into k_text values ('a', 1), ('b', 2), ('d', 'gone');
create table k_comp(a int, b text, v, primary key (a, b));
insert into k_comp values (1, 'x', 'one'), (1, 'y', 'old'), (3, 'z', 'right');
create table k_wr(k text primary key, v) without rowid;
insert into k_wr values ('p', 1), ('q', 'line'), ('r', 'right');
create table nk_left(a, b);
insert into nk_left values (1, 'x');
create table nk_right(a, b);
insert into nk_right values (1, 'x'), (2, 'only right'), (3, 'only right too');
create table nk_fill(a, b);
insert into nk_fill values (1, 'x'), (9, 'z');
create table only_right(id integer primary key, v);
insert into only_right values (1, 'r');
create trigger only_right_tr after insert on only_right begin select 1; end;
create table reshaped(id integer primary key, kept text, dropped blob, retyped integer);
insert into reshaped values (1, 'k1', x'01', 10), (3, 'k3', null, 30);
create table made_strict(id integer primary key, n integer, t text);
insert into made_strict values (1, 5, 'five'), (2, 7, 'six');
create view v_same as select id, v from k_int;
create view v_changed as select code, v from k_text;
create trigger trg_same after insert on k_text begin select 1; end;
create trigger trg_changed after update on k_text begin select 'old'; end;
create trigger trg_view instead of insert on v_changed begin insert into k_text values (new.code, new.v); end;
create virtual table docs using fts5(title, body);
insert into docs values ('one', 'first');
create virtual table reindexed using fts5(title);
insert into reindexed values ('kept');
create table was_plain(word);
insert into was_plain values ('shared');
)"_s;

// The keyed tables whose columns stand in the same order on both sides once
// migrated: sqldiff reads another order as a schema change.
const QStringList kSqldiffTables = {u"k_int"_s, u"k_child"_s, u"k_text"_s, u"k_comp"_s, u"k_wr"_s,
                                    u"only_left"_s, u"made_strict"_s};

class CompareRoundTripTest : public TCompareTest
{
protected:
    void SetUp() override
    {
        TCompareTest::SetUp();
        FLeftFile = MakeFile(u"left.db"_s, kLeft);
        FRightFile = MakeFile(u"right.db"_s, kRight);
    }

    // The migration statements and the row script, made as the compare
    // window makes them: the data compare is told the tables the structure
    // part drops and creates again.
    void MakeScripts(QStringList& migration, QString& rows)
    {
        auto left = OpenSide(FLeftFile);
        auto right = OpenSide(FRightFile);
        GenerateMigrationScript(&left->Model, &right->Model, migration);
        TComparison comparison;
        CompareStructure(&left->Model, &right->Model, comparison);
        TDataComparer comparer(FLeftFile, FRightFile, {}, {});
        comparer.RecreatedTables = RecreatedTables(comparison);
        EXPECT_EQ(comparer.RecreatedTables, (QStringList {u"reindexed"_s, u"was_plain"_s}));
        comparer.Compare();
        FBefore.clear();
        for (const auto& table : comparer.Tables())
            FBefore << u"%1 %2/%3/%4"_s.arg(table->TableName()).arg(table->OnlyInLeft).arg(table->OnlyInRight)
                           .arg(table->Different);
        rows = comparer.SyncScript();
    }

    // Runs the statements on a connection of its own in one savepoint; a
    // failure rolls everything back and raises.
    void Apply(const QStringList& migration, const QString& rows)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(FRightFile);
        db.SetConnected(true);
        db.Execute(u"pragma foreign_keys = off"_s);
        int enabled = -1;
        SQLite3Drivers().SQLite3Driver()->sqlite3_db_config(db.Handle(), kDbConfigEnableTrigger, 0, &enabled);
        ASSERT_EQ(enabled, 0);
        db.Execute(u"savepoint korvane_migration"_s);
        try {
            for (const QString& statement : migration)
                db.Execute(statement);
            db.Execute(rows);
        } catch (...) {
            db.Execute(u"rollback to korvane_migration"_s);
            db.Execute(u"release korvane_migration"_s);
            throw;
        }
        db.Execute(u"release korvane_migration"_s);
    }

    // Everything stored in the right file: schema rows and every row of every table.
    QString RightFileText()
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(FRightFile);
        db.SetConnected(true);
        QStringList text;
        db.QueryColumnValues(u"select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master order by 1"_s,
                             text, 0);
        QStringList tables;
        db.QueryColumnValues(u"select name from sqlite_master where type = 'table' and sql not like 'CREATE VIRTUAL%'"_s,
                             tables, 0);
        for (const QString& table : tables) {
            QStringList columns;
            db.QueryColumnValues(u"select name from pragma_table_info(%1)"_s.arg(u'\'' + table + u'\''), columns, 0);
            QStringList cells;
            for (const QString& column : columns)
                cells << u"typeof([%1]) || hex([%1])"_s.arg(column);
            db.QueryColumnValues(u"select count(*) || ':' || coalesce(group_concat(r, '|'), '') from"
                                 u" (select %1 as r from [%2] order by 1)"_s.arg(cells.join(u" || ',' || "_s), table),
                                 text, 0);
        }
        return text.join(u'\n');
    }

    QString FLeftFile, FRightFile;
    QStringList FBefore;
};

QString SqldiffPath()
{
    return QStandardPaths::findExecutable(u"sqldiff"_s);
}

} // namespace

TEST_F(CompareRoundTripTest, TheScriptsMakeTheRightDatabaseEqualToTheLeft)
{
    QStringList migration;
    QString rows;
    MakeScripts(migration, rows);
    // The counts the row script is made from.
    EXPECT_TRUE(FBefore.contains(u"k_int 1/1/4"_s)) << FBefore.join(u", "_s).toStdString();
    EXPECT_TRUE(FBefore.contains(u"nk_right 0/2/0"_s)) << FBefore.join(u", "_s).toStdString();
    EXPECT_TRUE(FBefore.contains(u"only_left 2/0/0"_s)) << FBefore.join(u", "_s).toStdString();
    // The literals that quote() alone would get wrong, and line breaks as pieces.
    for (const QString& piece : {u"cast(X'780079' as text)"_s, u"r = 1e999"_s, u"'crlf' || char(13, 10) || 'end'"_s,
                                 u"v = X'00FF'"_s, u"X'', 2.5"_s})
        EXPECT_TRUE(rows.contains(piece)) << piece.toStdString();
    ASSERT_NO_FATAL_FAILURE(Apply(migration, rows));

    auto left = OpenSide(FLeftFile);
    auto right = OpenSide(FRightFile);
    TComparison comparison;
    CompareStructure(&left->Model, &right->Model, comparison);
    for (const auto& entry : comparison.Objects()) {
        SCOPED_TRACE(entry->DisplayName().toStdString());
        EXPECT_EQ(entry->Presence(), cpBoth);
        EXPECT_EQ(entry->Structure(), cvSame);
        for (const auto& d : entry->Differences())
            ADD_FAILURE() << d->Name().toStdString() << ": " << d->LeftText().toStdString() << " | "
                          << d->RightText().toStdString();
    }
    EXPECT_GT(comparison.TotalCount(), 15);

    TDataComparer after(FLeftFile, FRightFile, {}, {});
    after.Compare();
    for (const auto& table : after.Tables()) {
        SCOPED_TRACE(table->TableName().toStdString());
        EXPECT_FALSE(table->Skipped) << table->SkipReason.toStdString();
        if (table->TableName() == u"nk_right"_s) {
            // No DELETE can be written without a key: the comment says so and the rows stay.
            EXPECT_EQ(table->OnlyInRight, 2);
            EXPECT_EQ(table->OnlyInLeft + table->Different, 0);
        } else {
            EXPECT_EQ(table->Total(), 0);
        }
    }
    EXPECT_TRUE(rows.contains(u"-- 2 row(s) only in the database on the right; no primary key, so no DELETE can be written."_s));

    TDLSQLiteDatabase check;
    check.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
    check.SetFileName(FRightFile);
    check.SetConnected(true);
    EXPECT_EQ(check.QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    check.SetConnected(false);

    const QString sqldiff = SqldiffPath();
    ASSERT_FALSE(sqldiff.isEmpty()) << "sqldiff (sqlite3-tools) is not installed";
    for (const QString& table : kSqldiffTables) {
        QProcess process;
        process.start(sqldiff, {u"--primarykey"_s, u"--table"_s, table, FRightFile, FLeftFile});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << table.toStdString();
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QString()) << table.toStdString();
    }
}

TEST_F(CompareRoundTripTest, AFailureHalfWayLeavesTheRightFileAsItWas)
{
    QStringList migration;
    QString rows;
    MakeScripts(migration, rows);
    const QString before = RightFileText();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_THROW(Apply(migration, rows + u"insert into no_such_table values (1);"_s), ESQLiteException);
    EXPECT_EQ(RightFileText(), before);
}
