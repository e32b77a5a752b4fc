// The diagram's copy of a schema, loaded from real files: key marks,
// cardinality of every kind of foreign key, what is left out.
#include "Korvane.ERModel.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each table stands for one case that the tests below look up by name. customer is the parent of
// five foreign keys (orders, profile, passport, badge, wide), line has its key inside a composite
// primary key, employee points at itself, ghost points at a table that does not exist, and wide
// has three child columns against a one-column primary key. Adding a table or a reference here
// changes the expected name list and the relationship counts, so those have to change with it.
const QString kShop =
    u"create table customer (id integer primary key, name text not null, email text unique, city varchar(40));"
    u"create table orders (id integer primary key, customer_id integer not null references customer(id)"
    u"  on delete cascade on update no action, note text);"
    u"create table line (order_id integer not null references orders, line_no integer not null, qty int,"
    u"  primary key (order_id, line_no));"
    u"create table profile (customer_id integer primary key references customer, bio text);"
    u"create table passport (id integer primary key, customer_id integer references customer(id), unique (customer_id));"
    u"create table badge (id integer primary key, customer_id integer references customer(id));"
    u"create unique index badge_customer on badge (customer_id);"
    u"create table pair (a int, b int, unique (a, b));"
    u"create table employee (id integer primary key, manager_id integer references employee(id));"
    u"create table ghost (id integer primary key, x int references missing_table);"
    u"create table wide (a int, b int, c int, foreign key (a, b, c) references customer);"
    u"create table calc (a int, b int generated always as (a * 2));"
    u"create view big_customer as select id, name from customer;"
    u"create virtual table docs using fts5(title, body);"_s;

// The schema under test is a copy of a copy: SQL builds the file in Db, Model reads its metadata,
// and Schema takes its entities and relationships from Model. Members are destroyed in reverse
// order, so Schema goes before Model and Model before Db, which it was given by pointer.
class ERModelTest : public ZelTest::TSQLiteFileTest
{
protected:
    void SetUp() override
    {
        // FDriver and Path() are inherited, so the base class is set up before either is used.
        TSQLiteFileTest::SetUp();
        Db.SetSQLite3Driver(&FDriver);
        Db.SetFileName(Path(u"shop.db"_s));
        Db.SetAliasName(u"shop"_s);
        Db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        Db.Execute(kShop);
        // A second database on the same connection shows that the load stays with the main one.
        // Its table names customer as parent, so a leak would show twice: as an additional entity
        // and as a sixth relationship of customer.
        Db.Attach(Path(u"other.db"_s), u"other"_s, {});
        Db.Execute(u"create table other.elsewhere (id integer primary key, customer_id int references customer(id))"_s);
        // The order matters: Model has to be refreshed after the last statement has run, and
        // Schema copies whatever Model holds at that moment.
        Model.SetDatabase(&Db);
        Model.Refresh();
        Schema.LoadFromMetadata(&Model);
    }

    // Gives the first relationship whose child has exactly this name. That is enough here because
    // no table in kShop has more than one foreign key. When nothing matches, the failure is
    // recorded and null comes back, so a caller that goes on to read the result has to check it
    // first. The pointer belongs to Schema and is not to be kept across another load.
    TERRelationship* From(const QString& child) const
    {
        for (const auto& r : Schema.Relationships())
            if (r->Child->Name == child)
                return r.get();
        ADD_FAILURE() << "no relationship from " << child.toStdString();
        return nullptr;
    }

    TDLSQLiteDatabase Db;
    TDLSQLiteMetadata Model;
    TERSchema Schema;
};

} // namespace

TEST_F(ERModelTest, EntitiesInLoadOrderWithoutSystemShadowOrAttachedTables)
{
    QStringList names;
    for (const auto& e : Schema.Entities())
        names << e->Name;
    // tables, then views, then virtual tables; no fts5 shadow tables, no other.elsewhere
    EXPECT_EQ(names, (QStringList{u"badge"_s, u"calc"_s, u"customer"_s, u"employee"_s, u"ghost"_s, u"line"_s,
                                  u"orders"_s, u"pair"_s, u"passport"_s, u"profile"_s, u"wide"_s,
                                  u"big_customer"_s, u"docs"_s}));
    // The table was created as docs, so finding it as DOCS shows that the lookup ignores case.
    const TEREntity* docs = Schema.FindEntity(u"DOCS"_s);
    ASSERT_NE(docs, nullptr);
    EXPECT_EQ(docs->Kind, erkVirtualTable);
    EXPECT_EQ(docs->ModuleName, u"fts5"_s);
    // title and body only: fts5 also gives its tables hidden columns, and those are not counted.
    EXPECT_EQ(docs->Columns().size(), 2u);
    EXPECT_EQ(Schema.FindEntity(u"\"big_customer\""_s)->Kind, erkView);   // one level of quotes
    EXPECT_EQ(Schema.FindEntity(u"elsewhere"_s), nullptr);
}

TEST_F(ERModelTest, ColumnsCarryTypesAndKeyMarks)
{
    const TEREntity* customer = Schema.FindEntity(u"customer"_s);
    ASSERT_NE(customer, nullptr);
    // The flags repeat what the declaration says. id is neither unique nor not null here, although
    // a primary key implies the first, because it has no such clause of its own. CITY is looked up
    // in another case than it was declared in.
    const struct { QString column, type; bool pk, fk, unique, notNull; } cases[] = {
        {u"id"_s, u"INTEGER"_s, true, false, false, false},
        {u"name"_s, u"TEXT"_s, false, false, false, true},
        {u"email"_s, u"TEXT"_s, false, false, true, false},
        {u"CITY"_s, u"VARCHAR(40)"_s, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column.toStdString());
        const TERColumn* col = customer->FindColumn(c.column);
        ASSERT_NE(col, nullptr);
        EXPECT_EQ(col->DataType.toUpper(), c.type);
        EXPECT_EQ(col->IsPrimaryKey, c.pk);
        EXPECT_EQ(col->IsForeignKey, c.fk);
        EXPECT_EQ(col->IsUnique, c.unique);
        EXPECT_EQ(col->NotNull, c.notNull);
    }
    EXPECT_EQ(customer->PrimaryKeyColumnCount(), 1);
    // order_id carries both marks at once: it is one of the two primary key columns and also the
    // reference to orders.
    const TEREntity* line = Schema.FindEntity(u"line"_s);
    EXPECT_EQ(line->PrimaryKeyColumnCount(), 2);
    EXPECT_TRUE(line->FindColumn(u"order_id"_s)->IsForeignKey);
    // a UNIQUE constraint over two columns marks neither
    const TEREntity* pair = Schema.FindEntity(u"pair"_s);
    // Rows (1, 1) and (1, 2) are both allowed in pair, so a alone may repeat and must not be shown
    // as unique.
    EXPECT_FALSE(pair->FindColumn(u"a"_s)->IsUnique);
    EXPECT_FALSE(pair->FindColumn(u"b"_s)->IsUnique);
    EXPECT_TRUE(Schema.FindEntity(u"calc"_s)->FindColumn(u"b"_s)->IsGenerated);
    EXPECT_FALSE(Schema.FindEntity(u"calc"_s)->FindColumn(u"a"_s)->IsGenerated);
}

TEST_F(ERModelTest, RelationshipsAreClassifiedByTheChildsKeys)
{
    // one says that a parent row has at most one child row, optional that the child's columns may
    // be null, identifying that they lie within the child's primary key. For line, order_id is
    // only part of (order_id, line_no), so an order may have many lines: one is false while
    // identifying is true. profile has no NOT NULL on customer_id, yet it is not optional, because
    // the column is the primary key. ghost is left out since the loop requires a parent.
    const struct { QString child, parent; bool one, optional, identifying; } cases[] = {
        {u"orders"_s, u"customer"_s, false, false, false},
        {u"line"_s, u"orders"_s, false, false, true},      // a subset of a composite primary key
        {u"profile"_s, u"customer"_s, true, false, true},  // the child's primary key
        {u"passport"_s, u"customer"_s, true, true, false}, // a UNIQUE constraint
        {u"badge"_s, u"customer"_s, true, true, false},    // a unique index
        {u"employee"_s, u"employee"_s, false, true, false},
        {u"wide"_s, u"customer"_s, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child.toStdString());
        const TERRelationship* r = From(c.child);
        // From has already recorded the failure; this stops the test before the null pointer is
        // read.
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->Parent, nullptr);
        EXPECT_EQ(r->Parent->Name, c.parent);
        EXPECT_EQ(r->ChildIsOne, c.one);
        EXPECT_EQ(r->ChildIsOptional, c.optional);
        EXPECT_EQ(r->IsIdentifying, c.identifying);
    }
    const TERRelationship* orders = From(u"orders"_s);
    EXPECT_EQ(orders->OnDeleteAction.toUpper(), u"CASCADE"_s);
    EXPECT_EQ(orders->OnUpdateAction.toUpper(), u"NO ACTION"_s);
}

// The list of parent columns is as long as the list of child columns, so the two can be walked by
// one index. wide has a, b and c against the single key column id, which gives id and two blanks.
// A null and an empty QString compare equal, so the test does not tell them apart.
TEST_F(ERModelTest, ParentColumnsComeFromTheKeyOrThePrimaryKeyAndMatchTheChildCount)
{
    // REFERENCES orders without columns: the parent's primary key
    EXPECT_EQ(From(u"line"_s)->ParentColumns, QStringList{u"id"_s});
    // three child columns, one parent column
    EXPECT_EQ(From(u"wide"_s)->ParentColumns, (QStringList{u"id"_s, QString(), QString()}));
    // a missing parent: counted for its child, no parent, empty names
    const TERRelationship* ghost = From(u"ghost"_s);
    EXPECT_EQ(ghost->Parent, nullptr);
    EXPECT_EQ(ghost->ParentColumns, QStringList{QString()});
    // A relationship without a parent still counts at its child's end.
    EXPECT_EQ(Schema.RelationshipCount(Schema.FindEntity(u"ghost"_s)), 1);
}

TEST_F(ERModelTest, RelationshipCountsBothEndsAndASelfReferenceOnce)
{
    // orders gets 2 from its own reference to customer and the one line makes to it. employee is
    // child and parent of the same relationship, which counts once, not twice.
    const struct { QString entity; int count; } cases[] = {
        {u"customer"_s, 5}, {u"employee"_s, 1}, {u"orders"_s, 2}, {u"pair"_s, 0}, {u"docs"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entity.toStdString());
        EXPECT_EQ(Schema.RelationshipCount(Schema.FindEntity(c.entity)), c.count);
    }
    const TERRelationship* self = From(u"employee"_s);
    // Both ends are the same entity object, not two copies with equal names.
    EXPECT_EQ(self->Child, self->Parent);
}

TEST_F(ERModelTest, ALoadReplacesEverythingAndNothingLeavesItEmpty)
{
    // The first load gave 13 entities. A load that appended to them instead of replacing them
    // would give 26.
    const size_t entities = Schema.Entities().size();
    Schema.LoadFromMetadata(&Model);
    EXPECT_EQ(Schema.Entities().size(), entities);
    // Null metadata is a valid argument and clears both lists.
    Schema.LoadFromMetadata(nullptr);
    EXPECT_TRUE(Schema.Entities().empty());
    EXPECT_TRUE(Schema.Relationships().empty());
}

TEST(ERSameColumnSet, IgnoresOrderAndCaseButNotCount)
{
    // The rows cover equal sets in another order and case, a part of a key, two empty lists, which
    // do not count as the same, and lists of equal length that differ in one name.
    const struct { QStringList columns, key; bool same; } cases[] = {
        {{u"a"_s, u"b"_s}, {u"B"_s, u"a"_s}, true},
        {{u"a"_s}, {u"a"_s, u"b"_s}, false},
        {{}, {}, false},
        {{u"a"_s, u"c"_s}, {u"a"_s, u"b"_s}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns.join(u',').toStdString() + " / " + c.key.join(u',').toStdString());
        EXPECT_EQ(SameColumnSet(c.columns, c.key), c.same);
    }
}
