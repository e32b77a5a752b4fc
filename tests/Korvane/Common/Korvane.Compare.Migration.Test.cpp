// The migration script between two real files: the eight passes in order,
// DROP statements by the right name as one identifier, changed tables
// through the table editor with its foreign-key and schema-table statements
// left out, and triggers on re-created views.
#include "Korvane.Compare.Migration.h"

#include "Korvane.Compare.Fixture.h"
#include "Korvane.Compare.Structure.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;
using KorvaneTest::TCompareTest;

namespace {

// Holds the two sides of the latest Migrate call open, so that a test can look into their models
// after the script has been generated.
class MigrationTest : public TCompareTest
{
protected:
    QStringList Migrate(const QString& left, const QString& right)
    {
        // The number rises with each call and both sides share it: left1.db and right1.db, then
        // left2.db and right2.db. A second call in one test needs new names, because the earlier
        // files are still open while the new ones are made.
        FLeft = OpenSide(MakeFile(u"left%1.db"_s.arg(++FFiles), left));
        FRight = OpenSide(MakeFile(u"right%1.db"_s.arg(FFiles), right));
        QStringList statements;
        // The left side is the wanted state and the right side the one to be changed: what only
        // the right has is dropped, what only the left has is created.
        GenerateMigrationScript(&FLeft->Model, &FRight->Model, statements);
        return statements;
    }
    // The result is null if the object found is not a table. Don't keep the pointer over another
    // Migrate call, which replaces the side it was found in.
    TSQLiteTableInfo* LeftTable(const QString& name)
    {
        return qobject_cast<TSQLiteTableInfo*>(FindCompareObject(&FLeft->Model, cokTable, name));
    }
    TSQLiteTableInfo* RightTable(const QString& name)
    {
        return qobject_cast<TSQLiteTableInfo*>(FindCompareObject(&FRight->Model, cokTable, name));
    }

    // Members of this class are destroyed before those of the base, so both connections are closed
    // before the temporary folder is removed.
    std::unique_ptr<KorvaneTest::TCompareSideFile> FLeft, FRight;
    int FFiles = 0;
};

} // namespace

TEST(MigrationStatements, AddStatementAndTheTwoFilters)
{
    // Blanks and line breaks at the end are cut, a semicolon is added only where none stands, and
    // a statement of nothing but white space is not added.
    QStringList statements;
    AddStatement(statements, u"create table t(a)  \r\n"_s);
    AddStatement(statements, u"create view v as select 1;  "_s);
    AddStatement(statements, u" \n"_s);
    EXPECT_EQ(statements, (QStringList {u"create table t(a);"_s, u"create view v as select 1;"_s}));
    const struct { QString text; bool schemaWrite, foreignKeys; } cases[] = {
        {u" PRAGMA writable_schema = on;"_s, true, false},
        {u"UPDATE sqlite_master SET sql = 'x';"_s, true, false},
        {u"update t set a = 'sqlite_master';"_s, true, false},
        {u"PRAGMA main.foreign_keys = off;"_s, false, true},
        {u"PRAGMA defer_foreign_keys = on;"_s, false, false},
        {u"PRAGMA legacy_alter_table = on;"_s, false, false},
        {u"SAVEPOINT korvane_apply_design_transaction;"_s, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IsSchemaWriteStatement(c.text), c.schemaWrite);
        EXPECT_EQ(IsForeignKeysPragma(c.text), c.foreignKeys);
    }
}

TEST_F(MigrationTest, IdenticalDatabasesNeedNoStatement)
{
    const QString script = u"create table t(a integer primary key, b); create index tb on t(b);"
                           u" create view v as select b from t; create trigger tr after insert on t begin select 1; end"_s;
    EXPECT_EQ(Migrate(script, script), QStringList());
}

TEST_F(MigrationTest, WhatTheRightHasAloneIsDroppedTriggersFirst)
{
    // Triggers have to go first: SQLite drops a table's triggers along with the table, and a DROP
    // TRIGGER coming later would fail. The dot in old.data stays inside one pair of brackets, as
    // otherwise it would read as schema and table. The table keep is equal on both sides and gives
    // no statement.
    EXPECT_EQ(Migrate(u"create table keep(a)"_s,
                      u"create table keep(a); create table [old.data](a);"
                      u" create trigger t1 after insert on [old.data] begin select 1; end;"
                      u" create trigger [t 2] after delete on [old.data] begin select 2; end;"
                      u" create view [my view] as select a from keep"_s),
              (QStringList {u"DROP TRIGGER [t1];"_s, u"DROP TRIGGER [t 2];"_s, u"DROP VIEW [my view];"_s,
                            u"DROP TABLE [old.data];"_s}));
}

TEST_F(MigrationTest, ALeftOnlyTableComesWithItsIndexesAndTriggersOnce)
{
    // The unique column creates an automatic index without sql of its own, so only tb gets a
    // CREATE INDEX. SQLite stores the opening words in capitals and the rest as typed, hence the
    // mixed case in the expected text. The view follows the table it reads from.
    EXPECT_EQ(Migrate(u"create table t(a unique, b); create index tb on t(b);"
                      u" create trigger tt after insert on t begin select 1; end;"
                      u" create view v as select a from t"_s,
                      QString()),
              (QStringList {u"CREATE TABLE t(a unique, b);"_s, u"CREATE INDEX tb on t(b);"_s,
                            u"CREATE TRIGGER tt after insert on t begin select 1; end;"_s,
                            u"CREATE VIEW v as select a from t;"_s}));
}

TEST_F(MigrationTest, TriggersOnARecreatedViewComeBackWithoutADrop)
{
    // DROP VIEW takes the triggers of v with it. Therefore "same" has to be created again although
    // both sides agree on it, and "changed" needs no DROP TRIGGER. The trigger ontable belongs to
    // a table that stays, so it is dropped and created in the usual way.
    EXPECT_EQ(Migrate(u"create table t(a, b); create view v as select a, b from t;"
                      u" create trigger same instead of insert on v begin select 1; end;"
                      u" create trigger changed instead of delete on v begin select 2; end;"
                      u" create trigger ontable after insert on t begin select 3; end"_s,
                      u"create table t(a, b); create view v as select a from t;"
                      u" create trigger same instead of insert on v begin select 1; end;"
                      u" create trigger changed instead of delete on v begin select 1; end;"
                      u" create trigger ontable after insert on t begin select 0; end"_s),
              (QStringList {u"DROP VIEW [v];"_s, u"CREATE VIEW v as select a, b from t;"_s,
                            u"DROP TRIGGER [ontable];"_s,
                            u"CREATE TRIGGER ontable after insert on t begin select 3; end;"_s,
                            u"CREATE TRIGGER same instead of insert on v begin select 1; end;"_s,
                            u"CREATE TRIGGER changed instead of delete on v begin select 2; end;"_s}));
}

TEST_F(MigrationTest, AChangedTableGoesThroughTheEditorWithoutSchemaWritesOrForeignKeySwitching)
{
    const QStringList statements = Migrate(
        u"create table t(id integer primary key, a text, b text default 'x')"_s,
        u"create table t(id integer primary key, a text)"_s);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(statements.isEmpty());
    EXPECT_TRUE(statements.join(u'\n').contains(u"ALTER TABLE"_s, Qt::CaseInsensitive)) << statements.join(u'\n').toStdString();
    for (const QString& statement : statements) {
        EXPECT_FALSE(IsSchemaWriteStatement(statement)) << statement.toStdString();
        EXPECT_FALSE(IsForeignKeysPragma(statement)) << statement.toStdString();
    }
    // A change of STRICT needs the rebuild; its foreign-key pragmas go too.
    const QStringList rebuild = Migrate(u"create table s(k integer primary key, v text) strict"_s,
                                        u"create table s(k integer primary key, v text)"_s);
    EXPECT_TRUE(rebuild.join(u'\n').contains(u"_korvane_temp_table_"_s)) << rebuild.join(u'\n').toStdString();
    for (const QString& statement : rebuild)
        EXPECT_FALSE(IsForeignKeysPragma(statement) || IsSchemaWriteStatement(statement)) << statement.toStdString();
}

TEST_F(MigrationTest, ShapeTableLikeKeepsTheRightOrderAndAppendsNewColumns)
{
    // Called only to open the two sides; the script itself is not looked at.
    Migrate(u"create table t(a integer, b text not null, c real, unique (a, c)) strict"_s,
            u"create table t(c real, x blob, a text)"_s);
    // Shaping changes the table it is given, so it works on a copy and leaves the right model as
    // it was read.
    std::unique_ptr<TSQLiteTableInfo> shaped = CloneObject(RightTable(u"t"_s));
    ShapeTableLike(shaped.get(), LeftTable(u"t"_s));
    QStringList names;
    shaped->GetFieldNames(names);
    // The right has c, x, a and the left a, b, c. The shared columns c and a stay in the order of
    // the right, x goes because the left lacks it, and b is appended.
    EXPECT_EQ(names, (QStringList {u"c"_s, u"a"_s, u"b"_s}));
    // Index 1 is a: its place comes from the right, its type from the left, where it is integer
    // instead of text.
    EXPECT_EQ(shaped->Fields()->Items(1)->SQLType(), u"integer"_s);
    EXPECT_TRUE(shaped->Fields()->Items(2)->NotNull());
    EXPECT_TRUE(shaped->Strict());
    EXPECT_EQ(shaped->UniqueConstraints()->Count(), 1);
    EXPECT_EQ(shaped->TableName(), u"t"_s);
}

TEST_F(MigrationTest, OneChosenObject)
{
    FLeft = OpenSide(MakeFile(u"ol.db"_s, u"create table t(a, b); create view v as select 1; create table lone(a);"
                                         u" create index li on lone(a)"_s));
    FRight = OpenSide(MakeFile(u"or.db"_s, u"create table t(a); create view w as select 2; create table other(a)"_s));
    // Two views with different names are treated as a pair: the right one is dropped and the left
    // one created. A right name that does not exist means create, together with the indexes, and
    // an empty left name means drop. A table set against a view gives no statements at all.
    struct { QString left, right; QStringList statements; } cases[] = {
        {u"v"_s, u"w"_s, {u"DROP VIEW [w];"_s, u"CREATE VIEW v as select 1;"_s}},
        {u"lone"_s, u"nothing"_s, {u"CREATE TABLE lone(a);"_s, u"CREATE INDEX li on lone(a);"_s}},
        {QString(), u"other"_s, {u"DROP TABLE [other];"_s}},
        {u"t"_s, u"w"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.left + u'|' + c.right).toStdString());
        TComparison comparison;
        CompareTwoObjects(&FLeft->Model, &FRight->Model, c.left, c.right, comparison);
        QStringList statements;
        // A comparison may come back without objects; the null passed then is a valid argument and
        // yields no statement, as the end of this test checks.
        GenerateObjectMigration(&FLeft->Model, &FRight->Model,
                                comparison.Objects().empty() ? nullptr : comparison.Objects().front().get(), statements);
        EXPECT_EQ(statements, c.statements);
    }
    TComparison comparison;
    // With the right name left empty, t is still matched with the t of the other side. That one
    // lacks column b, so an ALTER TABLE comes out and not a CREATE TABLE.
    CompareTwoObjects(&FLeft->Model, &FRight->Model, u"t"_s, QString(), comparison);
    QStringList statements;
    GenerateObjectMigration(&FLeft->Model, &FRight->Model, comparison.Objects().front().get(), statements);
    EXPECT_TRUE(statements.join(u'\n').contains(u"ALTER TABLE"_s, Qt::CaseInsensitive)) << statements.join(u'\n').toStdString();
    QStringList none;
    GenerateObjectMigration(&FLeft->Model, &FRight->Model, nullptr, none);
    EXPECT_TRUE(none.isEmpty());
}
