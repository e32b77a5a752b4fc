// The foreign-key check on small databases whose rows were written with
// foreign keys off: violations with row ids, dropped parents, tables
// without row ids, the per-table mode when the engine refuses the schema,
// and cancelling.
#include "Korvane.ForeignKeyCheck.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Opens a fresh test database with square brackets as the identifier quotes and foreign keys
// switched off.
class ForeignKeyCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quote pair is a global setting, so the old one is kept and put back in TearDown;
        // otherwise later tests would run with brackets.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
        T.Open();
        // With enforcement on, the engine would refuse the orphan rows that these tests insert.
        Exec(u"pragma foreign_keys = off"_s);
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }
    void Exec(const QString& sql) { T.Db.Execute(sql); }

    // Kind|schema|table|rowid|parent|detail, one line per problem.
    QStringList Lines(const TForeignKeyChecker& checker)
    {
        QStringList lines;
        for (const auto& p : checker.Problems()) {
            // Kind() is used as the index, so the texts must stay in the order of the
            // enumeration's values.
            static const char* const kinds[] = {"violation", "parent missing", "not checked"};
            lines << u"%1|%2|%3|%4|%5|%6"_s.arg(QString::fromLatin1(kinds[p->Kind()]), p->DatabaseName(),
                                               p->TableName(), p->RowId(), p->Parent(), p->Detail());
        }
        return lines;
    }

    ZelTest::TTestDatabase T;
    QString FOldPair;
};

} // namespace

TEST_F(ForeignKeyCheckTest, ASchemaWithoutViolationsIsReportedOnceAndHasNoProblems)
{
    Exec(u"create table parent(id integer primary key); create table child(pid references parent(id));"
         u" insert into parent values (1); insert into child values (1)"_s);
    TForeignKeyChecker checker(&T.Db);
    QStringList objects;
    // The last parameter is the cancel flag; leaving it alone lets the check go on.
    checker.OnProgress = [&](TForeignKeyChecker* sender, const QString& object, bool&) {
        EXPECT_EQ(sender, &checker);
        objects << object;
    };
    checker.CheckSchema(u"main"_s);
    EXPECT_EQ(Lines(checker), QStringList());
    EXPECT_EQ(objects, QStringList{u"main"_s});
}

TEST_F(ForeignKeyCheckTest, MissingRowsAndMissingParentTablesAreToldApart)
{
    // Row 4 is in order, row 5 points to a parent row 2 that does not exist, and row 6 points to a
    // table dropped afterwards. The null keys in rows 4 and 5 refer to nothing, so they are not
    // reported even though the table gone is missing.
    Exec(u"create table parent(id integer primary key); create table gone(id integer primary key);"
         u" create table child(id integer primary key, pid references parent(id), gid references gone(id));"
         u" insert into parent values (1); insert into gone values (7);"
         u" insert into child values (4, 1, null), (5, 2, null), (6, 1, 7);"
         u" drop table gone"_s);
    TForeignKeyChecker checker(&T.Db);
    checker.Execute();
    EXPECT_EQ(Lines(checker), (QStringList{u"violation|main|child|5|parent|"_s, u"parent missing|main|child|6|gone|"_s}));
}

TEST_F(ForeignKeyCheckTest, RowsOfATableWithoutRowIdsHaveNoRowId)
{
    // A table without rowid has no row number to give, so the fourth field stays empty although
    // the row has the key 'a'.
    Exec(u"create table parent(id integer primary key);"
         u" create table w(k text primary key, pid references parent(id)) without rowid;"
         u" insert into w values ('a', 9)"_s);
    TForeignKeyChecker checker(&T.Db);
    checker.Execute();
    EXPECT_EQ(Lines(checker), QStringList{u"violation|main|w||parent|"_s});
}

TEST_F(ForeignKeyCheckTest, ARefusedSchemaIsCheckedTableByTable)
{
    // loose.pid names a parent column no unique index covers: the engine
    // refuses the whole schema, and also the table on its own
    Exec(u"create table parent(id integer primary key, code);"
         u" create table child(pid references parent(id)); create table loose(pid references parent(code));"
         u" create virtual table f using fts5(z);"
         u" insert into child values (3); insert into loose values (1)"_s);
    TForeignKeyChecker checker(&T.Db);
    QStringList objects;
    checker.OnProgress = [&](TForeignKeyChecker*, const QString& object, bool&) { objects << object; };
    checker.CheckSchema(u"main"_s);
    const QStringList lines = Lines(checker);
    // The refusal must cost only the table that causes it: child is still checked and gives its
    // violation, while loose gives one line with the engine's message.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], u"violation|main|child|1|parent|"_s);
    EXPECT_TRUE(lines[1].startsWith(u"not checked|main|loose|||foreign key mismatch"_s)) << lines[1].toStdString();
    // The schema is announced first, and the table names follow once the check has changed to
    // single tables.
    EXPECT_EQ(objects.first(), u"main"_s);
    EXPECT_TRUE(objects.contains(u"f"_s));   // reported, then passed over as a virtual table
    EXPECT_FALSE(checker.Cancelled());
}

TEST_F(ForeignKeyCheckTest, CancellingInThePerTableModeKeepsWhatWasFound)
{
    // b_loose makes the engine refuse the schema and so brings on the per-table mode; the tables
    // on either side of it each hold one violation.
    Exec(u"create table parent(id integer primary key, code);"
         u" create table a_child(pid references parent(id)); create table b_loose(pid references parent(code));"
         u" create table c_child(pid references parent(id));"
         u" insert into a_child values (3); insert into c_child values (4)"_s);
    TForeignKeyChecker checker(&T.Db);
    checker.OnProgress = [&](TForeignKeyChecker*, const QString& object, bool& cancel) {
        // The flag is set on each call and turns true only at b_loose. The table is announced
        // before it is checked, so cancelling there leaves no "not checked" line for it.
        cancel = object == u"b_loose"_s;
    };
    checker.CheckSchema(u"main"_s);
    EXPECT_EQ(Lines(checker), QStringList{u"violation|main|a_child|1|parent|"_s});
    EXPECT_TRUE(checker.Cancelled());
    checker.CheckSchema(u"main"_s);   // the flag stays until Execute
    // While the flag is set, another CheckSchema adds nothing and also leaves the earlier result
    // in place.
    EXPECT_EQ(Lines(checker).size(), 1);
    checker.OnProgress = nullptr;
    checker.Execute();
    EXPECT_FALSE(checker.Cancelled());
    // Execute starts with an empty list: the violations of a_child and c_child and the refused
    // b_loose make three. If the old line had stayed, there would be four.
    EXPECT_EQ(Lines(checker).size(), 3);
}

TEST_F(ForeignKeyCheckTest, EverySchemaOfTheConnectionIsChecked)
{
    ZelTest::TTestDatabase other;
    other.Open();
    other.Db.Execute(u"pragma foreign_keys = off; create table p(id integer primary key);"
                     u" create table c(pid references p(id)); insert into c values (2)"_s);
    const QString file = other.Db.FileName();
    // The writing connection is closed first, so the file is then used only through the attached
    // schema.
    other.Db.SetConnected(false);
    // The blank in the schema name makes the check fail if it puts the name into a statement
    // without quotes.
    T.Db.Attach(file, u"aux db"_s, {});
    TForeignKeyChecker checker(&T.Db);
    QStringList objects;
    checker.OnProgress = [&](TForeignKeyChecker*, const QString& object, bool&) { objects << object; };
    checker.Execute();
    EXPECT_EQ(Lines(checker), QStringList{u"violation|aux db|c|1|p|"_s});
    EXPECT_EQ(objects, (QStringList{u"main"_s, u"aux db"_s}));   // temp is listed once it is used
}
