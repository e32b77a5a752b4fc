/*
 * Builds real SQLite files for a test and gives back their content in two forms. MakeFile runs a
 * script into a new file and closes it; OpenSide opens such a file with its schema model for the
 * code under test; FileText turns a file into plain text, so that two states can be compared as
 * strings. All of them need the library that SetUp loads. SetUp also switches the identifier
 * quotes, which are shared beyond the fixture, and TearDown puts the old pair back.
 */
#pragma once
// The ground of the compare tests: database files made from scripts in a
// temporary folder, each opened on a connection of its own with its schema
// model read, through the process's SQLite driver (the one the data
// comparer opens its connections with).

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"

#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace KorvaneTest {

// Two files that differ in every way the compare knows (the round trip
// and the compare window use them).
inline const QString kCompareLeftScript = QStringLiteral(R"(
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
)");

// The k_int rows differ in ways a careless comparison would miss. Row 1 has null against an empty
// text, and 0.1 + 0.2 against 0.3, which are different doubles. Row 2 has the integer 1 against
// the text '1'; v has no declared type, so SQLite converts neither. In row 4 the left note goes on
// after a zero character, where a C string would end. Row 6 differs in the last byte of a blob.
// Row 3 is equal on both sides, row 5 exists only left and row 7 only right.
inline const QString kCompareRightScript = QStringLiteral(R"(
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
)");


// One open file and its schema model; the model lets go before the connection.
struct TCompareSideFile
{
    TDLSQLiteDatabase Db;
    // Declared after Db, so it is also destroyed before it.
    TDLSQLiteMetadata Model;

    explicit TCompareSideFile(const QString& fileName)
    {
        // The driver and the file name have to be set before the connection opens, and Refresh
        // reads the schema through the open connection, so it comes last.
        Db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        Db.SetFileName(fileName);
        Model.SetDatabase(&Db);
        Db.SetConnected(true);
        Model.Refresh();
    }
    // The destructor body runs before the members are destroyed, so Db is still whole when the
    // model is detached from it.
    ~TCompareSideFile() { Model.SetDatabase(nullptr); }
};

class TCompareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a folder or a loaded library.
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // Expected statements such as DROP VIEW [v]; depend on square brackets. The former pair is
        // kept so that tests outside this fixture find their setting unchanged.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(QStringLiteral("[]"));
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // A new file holding what the script makes.
    QString MakeFile(const QString& name, const QString& script, const QString& encoding = QStringLiteral("UTF-8"))
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, encoding, {});
        // With an empty script the new database has no objects, which serves as a side that lacks
        // everything.
        if (!script.isEmpty())
            db.Execute(script);
        // Closed before the path is handed out, so the next connection finds the script's work
        // finished and no other connection of this method open.
        db.SetConnected(false);
        return Path(name);
    }

    std::unique_ptr<TCompareSideFile> OpenSide(const QString& fileName)
    {
        return std::make_unique<TCompareSideFile>(fileName);
    }

    // Everything stored in a file: schema rows and every row of every table.
    QString FileText(const QString& fileName)
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(fileName);
        db.SetConnected(true);
        QStringList text;
        // Sorting makes this part independent of the order in which objects were created. The
        // coalesce is needed because automatic indexes have a null sql, and joining a null would
        // make the whole row null.
        db.QueryColumnValues(QStringLiteral("select type || ' ' || name || ' ' || coalesce(sql, '') from sqlite_master order by 1"),
                             text, 0);
        QStringList tables;
        // Virtual tables are left out by their stored sql. The tables in which fts5 keeps its data
        // are ordinary ones, so its content is still covered.
        db.QueryColumnValues(QStringLiteral("select name from sqlite_master where type = 'table' and sql not like 'CREATE VIRTUAL%'"),
                             tables, 0);
        for (const QString& table : tables) {
            QStringList columns;
            db.QueryColumnValues(QStringLiteral("select name from pragma_table_info(%1)").arg(u'\'' + table + u'\''), columns, 0);
            QStringList cells;
            // The type is written before the bytes because hex alone gives 31 for both the integer
            // 1 and the text '1'. A null becomes "null" and an empty text "text". Hex digits also
            // keep zero characters and line breaks visible, and cannot be mistaken for the
            // separators.
            for (const QString& column : columns)
                cells << QStringLiteral("typeof([%1]) || hex([%1])").arg(column);
            // Gives one line for each table: the row count, a colon and the sorted rows. The left
            // k_wr becomes 2:text70,integer31|text71,text6C696E650A. An empty table gives "0:",
            // since group_concat over no rows is null.
            db.QueryColumnValues(QStringLiteral("select count(*) || ':' || coalesce(group_concat(r, '|'), '') from"
                                                " (select %1 as r from [%2] order by 1)").arg(cells.join(QStringLiteral(" || ',' || ")), table),
                                 text, 0);
        }
        return text.join(u'\n');
    }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // folder, which is removed together with its files at the end.
    QTemporaryDir FDir;
    QString FOldPair;
};

} // namespace KorvaneTest
