/*
 * Checks the SQL text that the builders produce, mostly by exact comparison, and the two routines
 * that patch existing CREATE text. Tests usually parse a CREATE statement into a table item, or
 * fill an item by hand, then compare the builder's output with a literal or parse it back. Quoting
 * settings are global state that shapes nearly all expected texts, so a shared fixture pins them
 * before a test and puts them back afterwards. One test runs a rename in a real SQLite database to
 * get the engine's own rewritten text, and the last one covers the nesting counter of the wait
 * cursor.
 */
#include "Zel.SQLite3.SQLGen.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class SQLGenTest : public ::testing::Test
{
protected:
    // The old values must be read before the new ones are set, or TearDown would restore the
    // test's own settings. With iqAlways even a plain name such as t comes out as [t], which the
    // expected literals rely on.
    void SetUp() override
    {
        FOldPair = IdentifierQuotePair();
        FOldQuoting = SQLFormatOptions.IdentifierQuoting.load();
        SetIdentifierQuotePair(u"[]"_s);
        SQLFormatOptions.IdentifierQuoting = iqAlways;
    }
    // GoogleTest runs this even after a failed ASSERT has left the test body early, so a test may
    // change the quote pair midway without affecting later ones.
    void TearDown() override
    {
        SetIdentifierQuotePair(FOldPair);
        SQLFormatOptions.IdentifierQuoting = FOldQuoting;
    }

    // The item's name is given apart from the SQL because it can carry a schema: "aux.t2" with
    // "CREATE TABLE t2(c)" later yields [aux].[t2]. The SQL has to be set before ParseCreateTable,
    // which gets nothing but the item to work from.
    static std::unique_ptr<TSQLiteTableInfo> Table(const QString& name, const QString& sql)
    {
        auto table = std::make_unique<TSQLiteTableInfo>();
        table->SetTableName(name);
        table->SetSQL(sql);
        ParseCreateTable(table.get());
        return table;
    }

    QString FOldPair;
    TIdentifierQuoting FOldQuoting = iqAlways;
};

} // namespace

TEST_F(SQLGenTest, FixedFragmentsAreExact)
{
    auto t = Table(u"t"_s, u"CREATE TABLE t(c)"_s);
    auto aux = Table(u"aux.t2"_s, u"CREATE TABLE t2(c)"_s);
    TSQLiteCheckConstraintInfo unnamed;
    unnamed.SetExpression(u"c > 0"_s);
    TSQLiteCheckConstraintInfo named;
    named.SetConstraintName(u"positive"_s);
    named.SetExpression(u"c > 0"_s);
    // A name without a schema is placed in main. The conflict clause appears only when NOT NULL is
    // being set and a clause is given; with false, ABORT is passed but left out of the DROP NOT
    // NULL text. CONSTRAINT appears only for the check that has a name.
    const struct { QString got, expected; } cases[] = {
        {BuildDropColumnSQL(t.get(), u"c"_s), u"ALTER TABLE [main].[t] DROP COLUMN [c]"_s},
        {BuildDropColumnSQL(aux.get(), u"c"_s), u"ALTER TABLE [aux].[t2] DROP COLUMN [c]"_s},
        {BuildRenameColumnSQL(t.get(), u"c"_s, u"d e"_s), u"ALTER TABLE [main].[t] RENAME COLUMN [c] TO [d e]"_s},
        {BuildAlterColumnNotNullSQL(t.get(), u"c"_s, true, u"ABORT"_s),
         u"ALTER TABLE [main].[t] ALTER COLUMN [c] SET NOT NULL ON CONFLICT ABORT"_s},
        {BuildAlterColumnNotNullSQL(t.get(), u"c"_s, true, QString()), u"ALTER TABLE [main].[t] ALTER COLUMN [c] SET NOT NULL"_s},
        {BuildAlterColumnNotNullSQL(t.get(), u"c"_s, false, u"ABORT"_s), u"ALTER TABLE [main].[t] ALTER COLUMN [c] DROP NOT NULL"_s},
        {BuildAddCheckConstraintSQL(t.get(), &unnamed), u"ALTER TABLE [main].[t] ADD CHECK (c > 0)"_s},
        {BuildAddCheckConstraintSQL(t.get(), &named), u"ALTER TABLE [main].[t] ADD CONSTRAINT [positive] CHECK (c > 0)"_s},
        {BuildDropConstraintSQL(t.get(), u"positive"_s), u"ALTER TABLE [main].[t] DROP CONSTRAINT [positive]"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST_F(SQLGenTest, StatementRoutinesDefaultToMain)
{
    auto t = Table(u"t"_s, u"CREATE TABLE t(c)"_s);
    auto tmp = Table(u"temp.tt"_s, u"CREATE TEMP TABLE tt(c)"_s);
    tmp->SetIsTemporary(true);
    // In the rename row the schema of the new name is dropped, so "aux.u" becomes [u], because
    // SQLite's RENAME TO takes a bare table name. An empty savepoint name turns ROLLBACK TO into a
    // plain ROLLBACK, which ends the whole transaction.
    const struct { QString got, expected; } cases[] = {
        {BuildDropTableSQL(QString(), u"t"_s), u"DROP TABLE IF EXISTS [main].[t]"_s},
        {BuildTableDropSQL(tmp.get()), u"DROP TABLE IF EXISTS [temp].[tt]"_s},
        {BuildDeleteAllSQL(QString(), u"t"_s), u"DELETE FROM\r\n  [main].[t]"_s},
        {BuildRenameTableSQL(u"t"_s, u"aux.u"_s), u"ALTER TABLE [main].[t] RENAME TO [u]"_s},
        {BuildSavepointSQL(u"korvane_x"_s), u"SAVEPOINT [korvane_x]"_s},
        {BuildReleaseSQL(u"korvane_x"_s), u"RELEASE [korvane_x]"_s},
        {BuildRollbackToSQL(QString()), u"ROLLBACK"_s},
        {BuildRollbackToSQL(u"sp"_s), u"ROLLBACK TO [sp]"_s},
        {BuildBeginSQL(), u"BEGIN"_s},
        {BuildCommitSQL(), u"COMMIT"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_TRUE(BuildCreateTableSQL(t.get(), false).startsWith(u"CREATE TABLE [main].[t]"_s));
    EXPECT_TRUE(BuildCreateTableSQL(tmp.get(), false).startsWith(u"CREATE TEMPORARY TABLE [temp].[tt]"_s))
        << BuildCreateTableSQL(tmp.get(), false).toStdString();
    // A temporary table whose name has no schema gets no prefix at all, unlike the ordinary table
    // above, which gets [main]. SQLite refuses CREATE TEMPORARY TABLE with a schema other than
    // temp, so defaulting to main here would break the statement.
    TSQLiteTableInfo bare;
    bare.SetTableName(u"x"_s);
    bare.SetIsTemporary(true);
    EXPECT_TRUE(BuildCreateTableSQL(&bare, false).startsWith(u"CREATE TEMPORARY TABLE [x]"_s));
    EXPECT_EQ(PragmaText(QString(), u"foreign_keys"_s, u"1"_s), u"PRAGMA foreign_keys = 1"_s);
    EXPECT_EQ(PragmaTextInt(u"aux"_s, u"cache_size"_s, -2000), u"PRAGMA [aux].cache_size = -2000"_s);

    TSQLiteViewInfo view;
    view.SetViewName(u"temp.v"_s);
    view.SetIsTemporary(true);
    view.SetAsClause(u"SELECT 1"_s);
    EXPECT_TRUE(BuildCreateViewSQL(&view).startsWith(u"CREATE TEMPORARY VIEW [temp].[v]"_s))
        << BuildCreateViewSQL(&view).toStdString();
    EXPECT_EQ(BuildDropViewSQL(&view), u"DROP VIEW IF EXISTS [temp].[v]"_s);
    view.SetIsTemporary(false);
    view.SetViewName(u"v"_s);
    view.SetAsClause(u"not a select"_s);   // kept as written
    EXPECT_TRUE(BuildCreateViewSQL(&view).contains(u"not a select"_s));
}

TEST_F(SQLGenTest, AutoincrementOnlyOnADeclaredInteger)
{
    // SQLite accepts AUTOINCREMENT only on a column declared INTEGER, in either letter case; INT
    // is not enough. For the INT row the generator leaves the word out, so the text differs from
    // its source but stays acceptable to the engine.
    const struct { QString sql; bool autoinc; } cases[] = {
        {u"CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT)"_s, true},
        {u"CREATE TABLE t(id integer PRIMARY KEY AUTOINCREMENT)"_s, true},
        {u"CREATE TABLE t(id INT PRIMARY KEY AUTOINCREMENT)"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        auto t = Table(u"t"_s, c.sql);
        const QString sql = BuildCreateTableSQL(t.get(), false);
        EXPECT_EQ(sql.contains(u"AUTOINCREMENT"_s), c.autoinc) << sql.toStdString();
    }
}

TEST_F(SQLGenTest, GeneratedTableTextParsesBackToTheSameItem)
{
    auto t = Table(u"t"_s, u"CREATE TABLE t([my id] INTEGER CONSTRAINT pk PRIMARY KEY DESC ON CONFLICT FAIL, "
                          u"name VARCHAR(20) NOT NULL UNIQUE COLLATE NOCASE DEFAULT 'x' CHECK (length(name) > 1), "
                          u"flag BOOLEAN DEFAULT TRUE, p REFERENCES parent(id) ON DELETE CASCADE, "
                          u"g INT GENERATED ALWAYS AS (1 + 2) VIRTUAL, "
                          u"CHECK (g > 0), UNIQUE(name, p), FOREIGN KEY(name, g) REFERENCES other(a, b)) STRICT"_s);
    const QString generated = BuildCreateTableSQL(t.get(), false);
    TSQLiteTableInfo back;
    back.SetTableName(u"t"_s);
    back.SetSQL(generated);
    ParseCreateTable(&back);
    // Compares generated text with generated text, not with the source, since layout and spelling
    // may change on the first pass: TRUE comes back as True below. Equality here means a second
    // pass loses nothing more.
    EXPECT_EQ(BuildCreateTableSQL(&back, false), generated);
    EXPECT_TRUE(back.Strict());
    EXPECT_EQ(back.Fields()->Count(), 5);
    // One foreign key comes from the REFERENCES on column p, the other from the table-level
    // FOREIGN KEY clause; both land in the same list.
    EXPECT_EQ(back.ForeignKeys()->Count(), 2);
    EXPECT_EQ(back.PrimaryKeyConstraintName(), u"pk"_s);
    EXPECT_EQ(qobject_cast<TSQLiteFieldInfo*>(back.FieldByName(u"flag"_s))->DefaultValue(), u"True"_s);

    // Passing true asks for the columns without keys and references. The result must still be a
    // statement that parses.
    const QString bare = BuildCreateTableSQL(t.get(), true);
    EXPECT_FALSE(bare.contains(u"PRIMARY"_s));
    EXPECT_FALSE(bare.contains(u"REFERENCES"_s));
    EXPECT_NE(TryParseStatement(bare), nullptr);
}

TEST_F(SQLGenTest, WholeObjectDDLEndsEachStatement)
{
    auto t = Table(u"t"_s, u"CREATE TABLE t(a, b)"_s);
    auto* index = new TSQLiteIndexInfo();
    index->SetIndexName(u"ix"_s);
    auto* column = new TSQLiteIndexFieldInfo();
    column->SetFieldName(u"a"_s);
    index->IndexFields()->Add(column);
    index->SetWhere(u"b > 0"_s);
    t->Indexes()->Add(index);
    auto* trigger = new TSQLiteTriggerInfo();
    trigger->SetTriggerName(u"tr"_s);
    // The timing goes into the when clause and the event into its own property; the builder joins
    // them as "AFTER INSERT ON [t]". Only the trigger's name carries the schema, not the table
    // after ON.
    trigger->SetWhenClause(u"AFTER"_s);
    trigger->SetDatabaseEvent(u"INSERT"_s);
    trigger->SetTriggerBody(u"SELECT 1;"_s);
    t->Triggers()->Add(trigger);
    const QString ddl = BuildTableDDL(t.get());
    const QString index1 = BuildCreateIndexSQL(t.get(), index);
    const QString trigger1 = BuildTableTriggerSQL(t.get(), trigger);
    // The single builders return text without a closing semicolon. The whole DDL adds one after
    // each statement, with a blank line between statements and no line break after the last.
    EXPECT_EQ(ddl, BuildCreateTableSQL(t.get(), false) + u";\r\n\r\n"_s + index1 + u";\r\n\r\n"_s + trigger1 + u';');
    EXPECT_TRUE(index1.startsWith(u"CREATE INDEX [main].[ix]"_s)) << index1.toStdString();
    EXPECT_TRUE(index1.contains(u"WHERE"_s));
    EXPECT_TRUE(trigger1.startsWith(u"CREATE TRIGGER [main].[tr] AFTER INSERT ON [t]"_s)) << trigger1.toStdString();
    EXPECT_EQ(t->GeneratedSQL(), ddl);
    EXPECT_EQ(BuildDropIndexSQL(t.get(), index), u"DROP INDEX [main].[ix]"_s);
    EXPECT_EQ(BuildTableTriggerDropSQL(t.get(), trigger), u"DROP TRIGGER [main].[tr]"_s);
    EXPECT_EQ(FindPrimaryKeyIndex(t.get()), nullptr);
    // The option is changed only after the DDL has been compared, so the index was still an
    // ordinary one there. The primary index is found by this flag, not by its name or columns.
    index->SetOptions(ixPrimary);
    EXPECT_EQ(FindPrimaryKeyIndex(t.get()), index);
}

// Tables read from another kind of database: no schema, names and types,
// NOT NULL, and the key from the table's primary index.
TEST_F(SQLGenTest, BaseTablesOfOtherDatabases)
{
    TSQLiteTableInfo table;   // any table item will do; only the base part is read
    table.SetTableName(u"src"_s);
    for (const auto& [name, type] : {std::pair{u"id"_s, u"INTEGER"_s}, std::pair{u"label"_s, u"VARCHAR"_s}}) {
        auto* f = new TSQLiteFieldInfo();
        f->SetFieldName(name);
        f->SetSQLType(type);
        table.Fields()->Add(f);
    }
    // Type and size are held apart and joined by the builder: VARCHAR and 20 become VARCHAR(20).
    qobject_cast<TSQLiteFieldInfo*>(table.Fields()->Items(1))->SetSize(u"20"_s);
    table.Fields()->Items(0)->SetNotNull(true);
    auto* key = new TSQLiteIndexInfo();
    key->SetIndexName(u"pk"_s);
    key->SetOptions(ixPrimary | ixUnique);
    auto* column = new TSQLiteIndexFieldInfo();
    column->SetFieldName(u"id"_s);
    column->SetSortOrder(u"DESC"_s);
    key->IndexFields()->Add(column);
    table.Indexes()->Add(key);

    // The third argument replaces the table's own name in the output; when it is empty, as in the
    // bare call below, the name src is used.
    const QString sql = BuildBaseCreateTableSQL(&table, false, u"dest"_s);
    EXPECT_TRUE(sql.startsWith(u"CREATE TABLE [dest]("_s)) << sql.toStdString();
    EXPECT_TRUE(sql.contains(u"[id] INTEGER NOT NULL"_s)) << sql.toStdString();
    EXPECT_TRUE(sql.contains(u"[label] VARCHAR(20)"_s)) << sql.toStdString();
    EXPECT_TRUE(sql.contains(u"PRIMARY KEY([id] DESC)"_s)) << sql.toStdString();
    const QString bare = BuildBaseCreateTableSQL(&table, true, QString());
    EXPECT_TRUE(bare.startsWith(u"CREATE TABLE [src]("_s));
    EXPECT_FALSE(bare.contains(u"NOT NULL"_s));
    EXPECT_FALSE(bare.contains(u"PRIMARY"_s));
    EXPECT_NE(TryParseStatement(sql), nullptr);
    const QString index = BuildBaseCreateIndexSQL(&table, key, u"dest"_s);
    EXPECT_TRUE(index.startsWith(u"CREATE UNIQUE INDEX [pk]"_s)) << index.toStdString();
    EXPECT_TRUE(index.contains(u"[dest]"_s));
}

TEST_F(SQLGenTest, CopyAndMasterUpdateTexts)
{
    TColumnMappings mappings;
    for (const auto& [from, to] : {std::pair{u"a"_s, u"x"_s}, std::pair{u"b c"_s, u"y"_s}}) {
        auto* m = new TColumnMapping();
        m->SourceField = from;
        m->DestField = to;
        mappings.Add(m);
    }
    // Target columns come from DestField and the select list from SourceField, in the same mapping
    // order, so a feeds x and b c feeds y. Both table names are split at the dot before quoting,
    // and a missing schema becomes main.
    EXPECT_EQ(BuildCopyTableSQL(u"old"_s, u"aux.new"_s, mappings),
              u"INSERT INTO [aux].[new]([x], [y])\r\nSELECT [a], [b c]\r\nFROM [main].[old]"_s);
    // The temp schema, matched here in upper case, has its own master table and needs no prefix.
    // Values are string literals with inner single quotes doubled, so it's becomes 'it''s'.
    EXPECT_EQ(BuildUpdateMasterSQLText(u"TEMP"_s, u"table"_s, u"t"_s, u"CREATE TABLE t(a)"_s),
              u"UPDATE [sqlite_temp_master] SET [sql] = 'CREATE TABLE t(a)' WHERE [type] = 'table' AND [name] = 't'"_s);
    EXPECT_EQ(BuildUpdateMasterSQLText(QString(), u"view"_s, u"it's"_s, u"SELECT 'a'"_s),
              u"UPDATE [main].[sqlite_master] SET [sql] = 'SELECT ''a''' WHERE [type] = 'view' AND [name] = 'it''s'"_s);
}

TEST_F(SQLGenTest, InsertColumnIntoCreateSQL)
{
    // The junk value shows that a refusal clears the output instead of leaving old text in it.
    // This one-line statement is refused, while the multi-line ones below are accepted.
    QString out = u"junk"_s;
    EXPECT_FALSE(InsertColumnIntoCreateSQL(u"CREATE TABLE t(a, b)"_s, u"c TEXT"_s, out));
    EXPECT_EQ(out, QString());
    const QString sql = u"CREATE TABLE IF NOT EXISTS main.t (\r\n    a INTEGER,\r\n    b TEXT CHECK (b IN (1, 2)),\r\n"
                        u"    CONSTRAINT pk PRIMARY KEY (a)\r\n)"_s;
    // The new column must go before the table constraint, since SQLite wants all columns first. It
    // is trimmed and takes the indentation of its neighbours, and the comma inside IN (1, 2) must
    // not be taken for the end of a column.
    ASSERT_TRUE(InsertColumnIntoCreateSQL(sql, u"  c TEXT  "_s, out));
    EXPECT_EQ(out, u"CREATE TABLE IF NOT EXISTS main.t (\r\n    a INTEGER,\r\n    b TEXT CHECK (b IN (1, 2)),\r\n"
                   u"    c TEXT,\r\n    CONSTRAINT pk PRIMARY KEY (a)\r\n)"_s);
    ASSERT_TRUE(InsertColumnIntoCreateSQL(u"CREATE TABLE t(\n\ta\n)"_s, u"b"_s, out));
    EXPECT_EQ(out, u"CREATE TABLE t(\n\ta,\n\tb\n)"_s);
    const QString rejected[] = {
        u"CREATE INDEX i ON t(\n a\n)"_s, u"   "_s, u"CREATE TABLE t AS SELECT 1"_s,
        u"CREATE TABLE t(\n  CHECK (1)\n)"_s,
    };
    for (const QString& r : rejected) {
        SCOPED_TRACE(r.toStdString());
        EXPECT_FALSE(InsertColumnIntoCreateSQL(r, u"c"_s, out));
        EXPECT_EQ(out, QString());
    }
    // A definition that breaks the statement is refused.
    EXPECT_FALSE(InsertColumnIntoCreateSQL(u"CREATE TABLE t(\n  a\n)"_s, u"c TEXT (("_s, out));
    EXPECT_FALSE(InsertColumnIntoCreateSQL(u"CREATE TABLE t(\n  a\n)"_s, QString(), out));
}

TEST_F(SQLGenTest, RestoreRenamedIdentifierQuoting)
{
    QString out;
    // The old name stands once bare and once in brackets; both places must end up as [q r].
    const QString oldSQL = u"CREATE TABLE c(a REFERENCES p(x), b REFERENCES [p](y))"_s;
    const QString newSQL = u"CREATE TABLE c(a REFERENCES \"q r\"(x), b REFERENCES \"q r\"(y))"_s;
    ASSERT_TRUE(RestoreRenamedIdentifierQuoting(oldSQL, newSQL, u"p"_s, u"q r"_s, out));
    EXPECT_EQ(out, u"CREATE TABLE c(a REFERENCES [q r](x), b REFERENCES [q r](y))"_s);

    const struct { QString oldSQL, newSQL, oldName, newName; } refused[] = {
        // another difference beside the rename
        {oldSQL, u"CREATE TABLE d(a REFERENCES \"q r\"(x), b REFERENCES \"q r\"(y))"_s, u"p"_s, u"q r"_s},
        {oldSQL, oldSQL, u"p"_s, u"q"_s},                  // nothing changed
        {oldSQL, newSQL, u"[p]"_s, u"q r"_s},              // quotes in the old name
        {oldSQL, newSQL, u"p"_s, u"q\"r"_s},               // a double quote in the new name
        {oldSQL, newSQL, QString(), u"q r"_s},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.newSQL.toStdString());
        out = u"junk"_s;
        EXPECT_FALSE(RestoreRenamedIdentifierQuoting(r.oldSQL, r.newSQL, r.oldName, r.newName, out));
        EXPECT_EQ(out, QString());
    }
    // A new text that does not parse leaves the result unchecked.
    ASSERT_TRUE(RestoreRenamedIdentifierQuoting(u"REFERENCES p(x"_s, u"REFERENCES \"q\"(x"_s, u"p"_s, u"q"_s, out));
    EXPECT_EQ(out, u"REFERENCES [q](x"_s);
    SetIdentifierQuotePair(u"\"\""_s);   // the program quotes like the engine: nothing to restore
    EXPECT_FALSE(RestoreRenamedIdentifierQuoting(oldSQL, newSQL, u"p"_s, u"q r"_s, out));
}

// The engine's own rename writes the new name in double quotes; the
// program's quoting comes back only where the old name stood.
TEST_F(SQLGenTest, RestoresQuotingAfterTheEnginesRename)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Locals are destroyed in reverse order, so the database goes before the driver it points to,
    // and both go before the temporary directory that holds the file.
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dir.path() + u"/r.db"_s);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    if (!db.Connected())
        db.SetConnected(true);
    db.Execute(u"CREATE TABLE p(x PRIMARY KEY)"_s);
    // Column pp and the literal 'p' are there as near misses: they contain the old name but are
    // not references to the table, so they must come through unchanged.
    const QString oldSQL = u"CREATE TABLE c(a REFERENCES p(x), pp TEXT DEFAULT 'p')"_s;
    db.Execute(oldSQL);
    db.Execute(u"ALTER TABLE p RENAME TO \"new p\""_s);
    const QString newSQL = db.GetRecordSet(u"SELECT sql FROM sqlite_master WHERE name = 'c'"_s)->GetValue(0, 0);
    // Makes sure the engine really rewrote the stored text of c; with identical texts the restore
    // would return false and the next check would fail for a less obvious reason.
    ASSERT_NE(newSQL, oldSQL);
    QString out;
    ASSERT_TRUE(RestoreRenamedIdentifierQuoting(oldSQL, newSQL, u"p"_s, u"new p"_s, out)) << newSQL.toStdString();
    EXPECT_EQ(out, u"CREATE TABLE c(a REFERENCES [new p](x), pp TEXT DEFAULT 'p')"_s);
}

TEST(WaitCursorDepth, NestsAndIgnoresAnUnmatchedEnd)
{
    // From a start of 0 the depth runs 1, 2, 1, 0, and the third end finds nothing to close and
    // leaves it at 0 instead of going to -1.
    const int start = WaitCursorDepth();
    BeginWaitCursor();
    BeginWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), start + 1);
    EndWaitCursor();
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
}
