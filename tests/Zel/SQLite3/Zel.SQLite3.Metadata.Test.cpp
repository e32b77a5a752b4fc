/*
 * Turns CREATE texts into table, view, index and trigger items and checks the properties, change
 * notices and generated SQL that come out. Table() puts a text into a TSQLiteTableInfo and runs
 * ParseCreateTable; indexes and triggers come from TDDLItem entries that are linked by pointer and
 * passed to ReadIndexes, ReadTriggers or ReadViewTriggers. Recorders attached to an item count its
 * notices by property name, so the moment a recorder is attached decides what it sees. The
 * identifier quote pair is shared state that the fixture sets to square brackets, because expected
 * texts contain bracketed names. One test reads columns through a real database file, and the last
 * one counts reference deliveries while a schema is cleared.
 */
#include "Zel.SQLite3.Metadata.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.DDLCache.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.SmartReferences.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.Rtti.h"
#include "Zel.Test.Notices.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using TRecorder = ZelTest::TNoticeLog;

// The quote pair lives outside the fixture, so each test sets it and puts the former value back; a
// pair left behind would change the texts that later tests compare.
class MetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be read before the next line replaces it, since TearDown has no other source for
        // the old pair.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }

    // Sets the name before parsing, and the texts passed in all create a table t, so name and SQL
    // agree. The caller owns the result, and if ParseCreateTable raises, the unique_ptr frees the
    // half-read table on the way out.
    std::unique_ptr<TSQLiteTableInfo> Table(const QString& sql)
    {
        auto table = std::make_unique<TSQLiteTableInfo>();
        table->SetTableName(u"t"_s);
        table->SetSQL(sql);
        ParseCreateTable(table.get());
        return table;
    }

    // The cast gives null when the field is not a TSQLiteFieldInfo. The pointer still belongs to
    // the table, so it must not be used after that column is deleted or the table is gone; it is
    // not const, which lets tests rename a column through it.
    static TSQLiteFieldInfo* Column(const TSQLiteTableInfo& t, const QString& name)
    {
        return qobject_cast<TSQLiteFieldInfo*>(t.FieldByName(name));
    }

    // Turns the outcome of a call into one text that a case table can compare. EInvalidCast is
    // reported by its class name and has to be caught before the general handler; another
    // Exception gives its message, and a call that returns normally gives "no error". Types
    // outside Exception pass through and fail the test.
    static QString RaisedBy(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const EInvalidCast&) {
            return u"EInvalidCast"_s;
        } catch (const Exception& e) {
            return e.Message();
        }
        return u"no error"_s;
    }

    QString FOldPair;
};

// Uses one name for both the full and the short name. The tests store the address of the returned
// entry in Indexes() or Triggers(), so the entry has to sit in a named variable that outlives the
// read. A null sql makes an entry without a CREATE text.
TDDLItem Entry(const QString& name, const QString& sql, const QString& schema = u"main"_s)
{
    TDDLItem e;
    e.SetName(name);
    e.SetShortName(name);
    e.SetDatabaseName(schema);
    e.SetSQL(sql);
    return e;
}

} // namespace

TEST_F(MetadataTest, ColumnKeyBecomesTheInlinePrimaryKey)
{
    auto t = Table(u"CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL)"_s);
    // An ASSERT rather than an EXPECT, because the lines below index into the list and would read
    // past its end if it were empty.
    ASSERT_EQ(t->PrimaryKeyColumns()->Count(), 1);
    EXPECT_EQ(t->PrimaryKeyColumns()->Items(0)->FieldName(), u"id"_s);
    EXPECT_TRUE(t->PrimaryKeyColumns()->Items(0)->Autoincrement());
    // A key written on the column still fills PrimaryKeyColumns; only these two flags tell it from
    // a key written as a table constraint.
    EXPECT_FALSE(t->PrimaryKeyOnTable());
    EXPECT_FALSE(t->PrimaryKeyIsTableConstraint());
    EXPECT_TRUE(Column(*t, u"id"_s)->PKDisplay());
    EXPECT_FALSE(Column(*t, u"name"_s)->PKDisplay());
    EXPECT_TRUE(Column(*t, u"name"_s)->NotNull());
    EXPECT_EQ(Column(*t, u"id"_s)->SQLType(), u"INTEGER"_s);
}

TEST_F(MetadataTest, TableKeyMarksEveryKeyColumn)
{
    // The columns have no types and no constraints of their own, so PKDisplay can only come from
    // the table's key clause.
    auto t = Table(u"CREATE TABLE t(a, b, PRIMARY KEY(a, b))"_s);
    EXPECT_TRUE(t->PrimaryKeyOnTable());
    EXPECT_EQ(t->PrimaryKeyColumns()->Count(), 2);
    EXPECT_TRUE(Column(*t, u"a"_s)->PKDisplay());
    EXPECT_TRUE(Column(*t, u"b"_s)->PKDisplay());
    EXPECT_TRUE(t->PrimaryKeyIsTableConstraint());

    // A single key column that still needs the table form: the collation, sort order, constraint
    // name and conflict clause are each read from the PRIMARY KEY clause, not from the column
    // definition.
    auto collated = Table(u"CREATE TABLE t(a TEXT, CONSTRAINT [pk] PRIMARY KEY(a COLLATE [NOCASE] DESC) ON CONFLICT REPLACE)"_s);
    ASSERT_EQ(collated->PrimaryKeyColumns()->Count(), 1);
    EXPECT_EQ(collated->PrimaryKeyColumns()->Items(0)->Collate(), u"NOCASE"_s);
    EXPECT_EQ(collated->PrimaryKeyColumns()->Items(0)->SortOrder(), u"DESC"_s);
    EXPECT_EQ(collated->PrimaryKeyConstraintName(), u"pk"_s);
    EXPECT_EQ(collated->PrimaryKeyConflictClause(), u"REPLACE"_s);
    // With the flag off and only one key column, the answer below still has to be true, so it
    // cannot be a mere copy of PrimaryKeyOnTable.
    collated->SetPrimaryKeyOnTable(false);
    EXPECT_TRUE(collated->PrimaryKeyIsTableConstraint());   // a collation keeps it a table constraint
}

TEST_F(MetadataTest, ForeignKeysWithTheirDisplay)
{
    // The column names no type, and the child key is not written in the text either: it is taken
    // from the column that carries the REFERENCES clause.
    auto column = Table(u"CREATE TABLE t(a REFERENCES p(x) ON DELETE CASCADE)"_s);
    ASSERT_EQ(column->ForeignKeys()->Count(), 1);
    const TSQLiteForeignKeyInfo* fk = column->ForeignKeys()->Items(0);
    EXPECT_EQ(fk->ChildKey()->Lines(), QStringList{u"a"_s});
    EXPECT_EQ(fk->ParentTableName(), u"p"_s);
    EXPECT_EQ(fk->ParentKey()->Lines(), QStringList{u"x"_s});
    EXPECT_EQ(fk->OnDeleteAction(), u"CASCADE"_s);
    EXPECT_FALSE(fk->OnTable());
    EXPECT_FALSE(fk->IsTableConstraint());
    EXPECT_EQ(Column(*column, u"a"_s)->FKDisplay(), u"p.x"_s);

    auto table = Table(u"CREATE TABLE t(a, b, FOREIGN KEY(a, b) REFERENCES p(x, y))"_s);
    ASSERT_EQ(table->ForeignKeys()->Count(), 1);
    EXPECT_TRUE(table->ForeignKeys()->Items(0)->OnTable());
    EXPECT_TRUE(table->ForeignKeys()->Items(0)->IsTableConstraint());
    // Child and parent columns are paired by position: a is first in FOREIGN KEY(a, b) and gets x,
    // b is second and gets y.
    EXPECT_EQ(Column(*table, u"a"_s)->FKDisplay(), u"p.x"_s);
    EXPECT_EQ(Column(*table, u"b"_s)->FKDisplay(), u"p.y"_s);
    EXPECT_EQ(table->ForeignKeys()->Items(0)->ChildKeyDisplay(), u"a, b"_s);
}

TEST_F(MetadataTest, IdentifiersAreStoredUnquotedWordsAsWritten)
{
    // Mixes brackets, double quotes and backticks, so that the removal of each style from names is
    // covered in one statement. Names lose their quotes, while the column's COLLATE and DEFAULT
    // values keep theirs.
    auto t = Table(u"CREATE TABLE t([my col] TEXT CONSTRAINT \"nn\" NOT NULL ON CONFLICT ABORT "
                   u"COLLATE \"NoCase\" DEFAULT 'x', `b` INT GENERATED ALWAYS AS (1 + 2) STORED, "
                   u"CONSTRAINT [fk] FOREIGN KEY(`b`) REFERENCES \"Parent Table\"([id]) "
                   u"ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED, "
                   u"CONSTRAINT ck CHECK (b > 0), UNIQUE([my col] COLLATE [rtrim]) ON CONFLICT IGNORE)"_s);
    const TSQLiteFieldInfo* a = Column(*t, u"my col"_s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->FieldName(), u"my col"_s);
    EXPECT_EQ(a->NotNullConstraintName(), u"nn"_s);
    EXPECT_EQ(a->NotNullConflictClause(), u"ABORT"_s);
    // The column's collation keeps its quotes and its case, unlike the collation of a key or
    // constraint field, where [rtrim] is stored as rtrim.
    EXPECT_EQ(a->CollateValue(), u"\"NoCase\""_s);
    EXPECT_EQ(a->DefaultValue(), u"'x'"_s);
    const TSQLiteFieldInfo* b = Column(*t, u"b"_s);
    ASSERT_NE(b, nullptr);
    // The outer parentheses belong to the GENERATED clause and are not part of the stored
    // expression.
    EXPECT_EQ(b->GeneratedExpr(), u"1 + 2"_s);
    EXPECT_EQ(b->GeneratedStorage(), u"STORED"_s);
    ASSERT_EQ(t->ForeignKeys()->Count(), 1);
    const TSQLiteForeignKeyInfo* fk = t->ForeignKeys()->Items(0);
    EXPECT_EQ(fk->ConstraintName(), u"fk"_s);
    EXPECT_EQ(fk->ChildKey()->Lines(), QStringList{u"b"_s});
    EXPECT_EQ(fk->ParentTableName(), u"Parent Table"_s);
    EXPECT_EQ(fk->ParentKey()->Lines(), QStringList{u"id"_s});
    EXPECT_EQ(fk->OnUpdateAction(), u"SET NULL"_s);
    EXPECT_EQ(fk->Deferrable(), u"DEFERRABLE"_s);
    EXPECT_EQ(fk->Initially(), u"DEFERRED"_s);
    EXPECT_TRUE(fk->OnTable());
    // A display text quotes a name only where it has to: the space in Parent Table calls for
    // brackets, while id stays bare.
    EXPECT_EQ(b->FKDisplay(), u"[Parent Table].id"_s);
    ASSERT_EQ(t->CheckConstraints()->Count(), 1);
    EXPECT_EQ(t->CheckConstraints()->Items(0)->ConstraintName(), u"ck"_s);
    EXPECT_EQ(t->CheckConstraints()->Items(0)->Expression(), u"[b] > 0"_s);   // as the statement model writes it
    ASSERT_EQ(t->UniqueConstraints()->Count(), 1);
    const TSQLiteUniqueConstraintInfo* u = t->UniqueConstraints()->Items(0);
    EXPECT_EQ(u->ConflictClause(), u"IGNORE"_s);
    ASSERT_EQ(u->Fields()->Count(), 1);
    EXPECT_EQ(u->Fields()->Items(0)->FieldName(), u"my col"_s);
    EXPECT_EQ(u->Fields()->Items(0)->Collate(), u"rtrim"_s);
    // The display lists the names alone and leaves out the collation, but a name with a space is
    // quoted again.
    EXPECT_EQ(u->FieldsDisplay(), u"[my col]"_s);
}

TEST_F(MetadataTest, StatementsThatGiveNoColumns)
{
    // Two ways to fail on text that is valid SQL: a table made from a SELECT has no column
    // definitions to read, and a view parses into a statement of another class, so the cast to the
    // table statement raises.
    const struct { QString sql, error; } cases[] = {
        {u"CREATE TABLE t AS SELECT 1 AS x"_s, u"Could not extract column information"_s},
        {u"CREATE VIEW v AS SELECT 1"_s, u"EInvalidCast"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // A fresh item for each case, so that nothing read for one text can be left over for the
        // next.
        TSQLiteTableInfo t;
        t.SetSQL(c.sql);
        EXPECT_EQ(RaisedBy([&] { ParseCreateTable(&t); }), c.error);
    }
    TSQLiteTableInfo bad;
    bad.SetSQL(u"CREATE TABLE (("_s);
    // Only the prefix is compared, because the rest is the parser's own error text, which may
    // change with the grammar.
    EXPECT_TRUE(RaisedBy([&] { ParseCreateTable(&bad); }).startsWith(u"Parsing unsuccessful: "_s));
}

TEST_F(MetadataTest, IndexesFromEntries)
{
    auto t = Table(u"CREATE TABLE t(a, name, x UNIQUE)"_s);
    TDDLItem entry = Entry(u"t"_s, t->SQL());
    // SQLite makes such an index itself for the UNIQUE column and keeps no CREATE text for it.
    // ReadIndexes leaves it out, so three entries give two items.
    TDDLItem auto1 = Entry(u"sqlite_autoindex_t_1"_s, QString());
    TDDLItem lower = Entry(u"ix_lower"_s, u"CREATE UNIQUE INDEX ix_lower ON t(lower(name), a COLLATE nocase DESC) WHERE x > 0"_s);
    TDDLItem plain = Entry(u"ix_a"_s, u"CREATE INDEX ix_a ON t(a)"_s);
    // The list holds addresses of the locals above, which therefore have to stay alive until
    // ReadIndexes returns. The order here is the order of the items checked below.
    entry.Indexes() = {&auto1, &lower, &plain};
    ReadIndexes(t.get(), &entry);
    ASSERT_EQ(t->Indexes()->Count(), 2);
    auto* ix = qobject_cast<TSQLiteIndexInfo*>(t->Indexes()->Items(0));
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->IndexName(), u"ix_lower"_s);
    EXPECT_EQ(ix->Options(), TIndexOptions(ixUnique));
    EXPECT_TRUE(ix->Unique());
    // The condition is the statement model's rendering, not a copy of the source: x > 0 comes back
    // with the column in brackets.
    EXPECT_EQ(ix->Where(), u"[x] > 0"_s);
    auto* first = qobject_cast<TSQLiteIndexFieldInfo*>(ix->IndexFields()->Items(0));
    // An index field over an expression has no field name; the expression holds the rendered text,
    // so lower(name) becomes LOWER ([name]).
    EXPECT_EQ(first->FieldName(), QString());
    EXPECT_EQ(first->Expression(), u"LOWER ([name])"_s);
    auto* second = qobject_cast<TSQLiteIndexFieldInfo*>(ix->IndexFields()->Items(1));
    EXPECT_EQ(second->FieldName(), u"a"_s);
    EXPECT_EQ(second->Collate(), u"nocase"_s);
    EXPECT_EQ(second->SortOrder(), u"DESC"_s);
    // For each field the display takes the name or, without one, the expression. Collation and
    // sort order are left out, so the second field shows as a plain a.
    EXPECT_EQ(ix->IndexFieldsDisplay(), u"LOWER ([name]), a"_s);
    EXPECT_EQ(qobject_cast<TSQLiteIndexInfo*>(t->Indexes()->Items(1))->Options(), TIndexOptions(0));
}

TEST_F(MetadataTest, FieldNameAndExpressionExcludeEachOther)
{
    // An index field is either a column or an expression, and the last setter wins: setting the
    // expression empties the name a, then setting the name b empties the expression.
    TSQLiteIndexFieldInfo column;
    column.SetFieldName(u"a"_s);
    column.SetExpression(u"a + 1"_s);
    EXPECT_EQ(column.FieldName(), QString());
    column.SetFieldName(u"b"_s);
    EXPECT_EQ(column.Expression(), QString());
}

TEST_F(MetadataTest, TriggersWithTheirTemporaryRules)
{
    auto t = Table(u"CREATE TABLE t(a, b, c)"_s);
    TDDLItem entry = Entry(u"t"_s, t->SQL());
    TDDLItem upd = Entry(u"tr_upd"_s, u"CREATE TRIGGER tr_upd BEFORE UPDATE OF a, b ON t FOR EACH ROW "
                                      u"WHEN new.a > 1 BEGIN SELECT 1; END"_s);
    // Both the entry's schema and the TEMP word say temporary here, while the table itself is in
    // main.
    TDDLItem tmp = Entry(u"tr_tmp"_s, u"CREATE TEMP TRIGGER tr_tmp AFTER INSERT ON main.t BEGIN SELECT 2; END"_s,
                         u"temp"_s);
    // Unlike an index without a CREATE text, a trigger without one is kept, as an item with empty
    // SQL, so the count below is three.
    TDDLItem empty = Entry(u"tr_none"_s, QString());
    entry.Triggers() = {&upd, &tmp, &empty};
    ReadTriggers(t.get(), &entry);
    ASSERT_EQ(t->Triggers()->Count(), 3);
    auto* tr = qobject_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(0));
    EXPECT_EQ(tr->TriggerName(), u"tr_upd"_s);
    EXPECT_FALSE(tr->IsTemporary());
    EXPECT_EQ(tr->WhenClause(), u"BEFORE"_s);
    // An update limited to columns has its own event text, and Columns goes with it; an event
    // without a column list leaves Columns empty.
    EXPECT_EQ(tr->DatabaseEvent(), u"UPDATE OF"_s);
    EXPECT_EQ(tr->TriggerAction(), u"FOR EACH ROW"_s);
    EXPECT_EQ(tr->Columns()->Lines(), (QStringList{u"a"_s, u"b"_s}));
    // The condition is rendered again with both parts of new.a in brackets, whatever quoting the
    // CREATE text used.
    EXPECT_EQ(tr->WhenExpression(), u"[new].[a] > 1"_s);
    EXPECT_TRUE(tr->TriggerBody().contains(u"SELECT 1"_s)) << tr->TriggerBody().toStdString();
    EXPECT_TRUE(qobject_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(1))->IsTemporary());
    EXPECT_EQ(qobject_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(2))->SQL(), QString());

    // Renames and deletions reach the UPDATE OF columns.
    Column(*t, u"a"_s)->SetFieldName(u"z"_s);
    EXPECT_EQ(tr->Columns()->Lines(), (QStringList{u"z"_s, u"b"_s}));
    // The list is now z, b, c, so index 1 is b.
    t->Fields()->Delete(1);   // b
    EXPECT_EQ(tr->Columns()->Lines(), QStringList{u"z"_s});
    EXPECT_EQ(t->Triggers()->Count(), 3);   // the trigger stays
    // Moving away from UPDATE OF drops the column list, so code that sets both has to set the
    // event first.
    tr->SetDatabaseEvent(u"INSERT"_s);
    EXPECT_EQ(tr->Columns()->Count(), 0);

    TSQLiteViewInfo view;
    view.SetViewName(u"temp.v"_s);
    TDDLItem viewEntry = Entry(u"v"_s, u"CREATE VIEW v AS SELECT 1"_s, u"temp"_s);
    // The trigger's own entry says main and its text has no TEMP, so the result can only come from
    // the view's side.
    TDDLItem viewTrigger = Entry(u"tv"_s, u"CREATE TRIGGER tv INSTEAD OF DELETE ON v BEGIN SELECT 1; END"_s, u"main"_s);
    viewEntry.Triggers() = {&viewTrigger};
    ReadViewTriggers(&view, &viewEntry);
    ASSERT_EQ(view.Triggers()->Count(), 1);
    EXPECT_TRUE(view.Triggers()->Items(0)->IsTemporary());   // the view's schema decides
}

TEST_F(MetadataTest, TriggerBodyIsTheOneTheStatementModelWritesReadOrObserved)
{
    const QString sql = u"CREATE TRIGGER tr AFTER UPDATE ON t BEGIN update t set a = new.a where b = old.b; "
                        u"delete from u; END"_s;
    std::unique_ptr<TSQLStmt> parsed = ParseStatement(sql);
    // The reference form casts or throws, so a text that parses into another statement fails here
    // instead of giving a null pointer. This rendering is what the bodies below are compared with.
    const QString written = dynamic_cast<TCreateTriggerStmt&>(*parsed).TriggerBody();
    // The source has the keywords in lower case. Seeing them in upper case proves that the
    // rendered text differs from the raw one, without which the comparisons below could not tell a
    // rendered body from a copied one.
    ASSERT_TRUE(written.contains(u"DELETE FROM"_s)) << written.toStdString();

    // Read by the schema model: the body of the CREATE text as it was read,
    // whatever the SQL says by the time the body is first read.
    auto t = Table(u"CREATE TABLE t(a, b)"_s);
    TDDLItem entry = Entry(u"t"_s, t->SQL());
    TDDLItem trigger = Entry(u"tr"_s, sql);
    entry.Triggers() = {&trigger};
    ReadTriggers(t.get(), &entry);
    {
        auto* tr = qobject_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(0));
        // Replaces the SQL after the read but before the body is first asked for, so a body worked
        // out from the current SQL would come back as SELECT 1.
        tr->SetSQL(u"CREATE TRIGGER tr AFTER UPDATE ON t BEGIN SELECT 1; END"_s);
        TRecorder rec(tr);
        EXPECT_EQ(tr->TriggerBody(), written);
        // The same value read through Qt's property system, the way generic code such as a
        // serializer reaches it.
        EXPECT_EQ(tr->property("TriggerBody").toString(), written);
        tr->SetTriggerBody(written);   // the same text: nothing moved
        EXPECT_EQ(rec.Count(u"TriggerBody"_s), 0);
    }

    // A due body set to another text tells the observers once.
    ReadTriggers(t.get(), &entry);
    auto* tr = qobject_cast<TSQLiteTriggerInfo*>(t->Triggers()->Items(0));
    TRecorder dueRec(tr);
    tr->SetTriggerBody(u"SELECT 2;"_s);
    EXPECT_EQ(dueRec.Count(u"TriggerBody"_s), 1);
    EXPECT_EQ(tr->TriggerBody(), u"SELECT 2;"_s);

    // An observed trigger gets its body at once, and its observers hear of it.
    TSQLiteTriggerInfo observed;
    TRecorder observedRec(&observed);
    // Takes the whole CREATE TRIGGER text, whereas SetTriggerBody takes the body alone. The
    // recorder is attached first, because having an observer is what makes the body be worked out
    // at once.
    observed.SetTriggerBodyOf(sql);
    EXPECT_EQ(observedRec.Count(u"TriggerBody"_s), 1);
    EXPECT_EQ(observed.TriggerBody(), written);
}

TEST_F(MetadataTest, RenameAndDeletePropagateIntoKeysAndConstraints)
{
    // Column a appears in the key, in a constraint and in a foreign key, and p also has a column
    // a, so a rename that went by name alone would wrongly reach the parent key.
    auto t = Table(u"CREATE TABLE t(a, b, c, PRIMARY KEY(a, c), UNIQUE(b), UNIQUE(a, b), "
                   u"FOREIGN KEY(a) REFERENCES p(a), FOREIGN KEY(b) REFERENCES q(x))"_s);
    Column(*t, u"a"_s)->SetFieldName(u"k"_s);
    EXPECT_EQ(t->PrimaryKeyColumns()->Items(0)->FieldName(), u"k"_s);
    EXPECT_EQ(t->UniqueConstraints()->Items(1)->FieldsDisplay(), u"k, b"_s);
    EXPECT_EQ(t->ForeignKeys()->Items(0)->ChildKey()->Lines(), QStringList{u"k"_s});
    EXPECT_EQ(t->ForeignKeys()->Items(0)->ParentKey()->Lines(), QStringList{u"a"_s});   // other tables untouched

    // The columns are k, b, c at this point. Removing b leaves UNIQUE(b) without fields, so it
    // goes; UNIQUE(k, b) shrinks to k, and the foreign key whose only child column was b goes too.
    t->Fields()->Delete(1);   // b
    ASSERT_EQ(t->UniqueConstraints()->Count(), 1);   // UNIQUE(b) went
    EXPECT_EQ(t->UniqueConstraints()->Items(0)->FieldsDisplay(), u"k"_s);
    EXPECT_EQ(t->ForeignKeys()->Count(), 1);
    // Only k and c are left, so index 1 is now c, and the key (k, c) shrinks to k.
    t->Fields()->Delete(1);   // c
    EXPECT_EQ(t->PrimaryKeyColumns()->Count(), 1);
}

// Remove and Extract tell their observers while the item is still in the
// list and nothing afterwards: the generated text an observer hears of, or
// reads later, is the one without the item.
TEST_F(MetadataTest, AColumnOrConstraintTakenOutOfItsListChangesTheGeneratedSQL)
{
    auto t = Table(u"CREATE TABLE t(a INTEGER, b TEXT, c REAL, UNIQUE(b))"_s);
    // Reads the text once before the change, so that a text kept from this read would show up as
    // stale further down.
    ASSERT_TRUE(t->GeneratedSQL().contains(u"[c]"_s));
    TRecorder rec(t.get());
    // An observer that reads the text while the column is being removed.
    struct TReader
    {
        TSQLiteTableInfo* Table;
        QString ReadInside;
        void Changed(QObject*, QObject*, TZelCollectionNotification Action)
        {
            if (Action == vnRemoved)
                ReadInside = Table->GeneratedSQL();
        }
    } reader {t.get(), {}};
    // The observer is registered by the address of a local, so it has to be taken off again before
    // reader goes out of scope.
    t->Fields()->AddObserver(TZelCollectionNotifyEvent::Of<&TReader::Changed>(&reader));

    t->Fields()->Remove(Column(*t, u"c"_s));
    t->Fields()->RemoveObserver(TZelCollectionNotifyEvent::Of<&TReader::Changed>(&reader));
    // One notice for the whole removal; an extra one sent after the item had left the list would
    // make it two.
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);
    EXPECT_TRUE(reader.ReadInside.contains(u"[c]"_s));   // still there while it is told
    EXPECT_FALSE(t->GeneratedSQL().contains(u"[c]"_s)) << t->GeneratedSQL().toStdString();
    // Compared with a text built from scratch, which catches a kept text that lost the column but
    // is out of date elsewhere.
    EXPECT_EQ(t->GeneratedSQL(), BuildTableDDL(t.get()));

    rec.Names.clear();
    // Extract hands the constraint to the caller, who has to free it; the unique_ptr does that.
    std::unique_ptr<QObject> unique(t->UniqueConstraints()->Extract(t->UniqueConstraints()->Items(0)));
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);
    EXPECT_FALSE(t->GeneratedSQL().contains(u"UNIQUE"_s)) << t->GeneratedSQL().toStdString();

    // A later change is compared with the text as it now is.
    rec.Names.clear();
    Column(*t, u"b"_s)->SetNotNull(true);
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);
    EXPECT_EQ(t->GeneratedSQL(), BuildTableDDL(t.get()));
}

TEST_F(MetadataTest, GeneratedSQLAtOnceOutsideABracketOnceInside)
{
    auto t = Table(u"CREATE TABLE t(a INTEGER, b TEXT)"_s);
    const QString before = t->GeneratedSQL();
    TRecorder rec(t.get());
    // Without a bracket a single change sends its notice at once.
    Column(*t, u"b"_s)->SetNotNull(true);
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);
    EXPECT_NE(t->GeneratedSQL(), before);
    EXPECT_TRUE(t->GeneratedSQL().contains(u"NOT NULL"_s));

    rec.Names.clear();
    // Brackets nest, so two BeginUpdate calls need two EndUpdate calls before anything is sent.
    t->BeginUpdate();
    t->BeginUpdate();
    for (int i = 0; i < 10; ++i)
        Column(*t, u"a"_s)->SetDefaultValue(QString::number(i));
    // Closes the inner bracket only; the ten changes stay unannounced until the outer one closes.
    t->EndUpdate();
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 0);
    t->EndUpdate();
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);
    // The one notice stands for ten changes, and the text shows the last of them: i runs from 0 to
    // 9.
    EXPECT_TRUE(t->GeneratedSQL().contains(u"DEFAULT 9"_s)) << t->GeneratedSQL().toStdString();
    t->EndUpdate();   // without a bracket: nothing
    EXPECT_EQ(rec.Count(u"GeneratedSQL"_s), 1);

    // Reading a whole table is one bracket.
    TSQLiteTableInfo wide;
    // The recorder goes on before the parse, so each notice sent while columns, key, unique and
    // check constraints are added would be counted.
    wide.SetSQL(u"CREATE TABLE w(a, b, c, d, e, PRIMARY KEY(a, b), UNIQUE(c), CHECK (d > 0))"_s);
    TRecorder wideRec(&wide);
    ParseCreateTable(&wide);
    EXPECT_EQ(wideRec.Count(u"GeneratedSQL"_s), 1);
    EXPECT_TRUE(wide.GeneratedSQL().contains(u"PRIMARY KEY([a], [b])"_s)) << wide.GeneratedSQL().toStdString();
}

TEST_F(MetadataTest, ViewsAndDDLTexts)
{
    TSQLiteViewInfo view;
    view.SetViewName(u"v"_s);
    view.SetSQL(u"CREATE VIEW v(x, y) AS SELECT 1, 2"_s);
    ParseCreateView(&view);
    EXPECT_EQ(view.Columns()->Lines(), (QStringList{u"x"_s, u"y"_s}));
    EXPECT_EQ(view.ColumnsDisplay(), u"x, y"_s);
    EXPECT_TRUE(view.AsClause().startsWith(u"SELECT"_s));
    // Not deleted here: Add puts the trigger into the view's list. The same goes for the index
    // below.
    auto* trigger = new TSQLiteTriggerInfo();
    trigger->SetSQL(u"CREATE TRIGGER tv INSTEAD OF INSERT ON v BEGIN SELECT 1; END"_s);
    view.Triggers()->Add(trigger);
    // The object's own text comes first, then those of its triggers; a semicolon and a blank line
    // separate them, and the last one ends with a single line break.
    EXPECT_EQ(view.GetDDLText(), view.SQL() + u";\r\n\r\n"_s + trigger->SQL() + u";\r\n"_s);
    // No schema was given in the view's name, and the generated text names main.
    EXPECT_TRUE(view.GeneratedSQL().startsWith(u"CREATE VIEW [main].[v]"_s)) << view.GeneratedSQL().toStdString();

    auto t = Table(u"CREATE TABLE t(a)"_s);
    auto* index = new TSQLiteIndexInfo();
    index->SetSQL(u"CREATE INDEX i ON t(a)"_s);
    t->Indexes()->Add(index);
    // DDL is a stored text, so it is refreshed after the index is added in order to include it.
    t->RefreshDDL();
    EXPECT_EQ(t->DDL(), u"CREATE TABLE t(a);\r\n\r\nCREATE INDEX i ON t(a);\r\n"_s);

    TSQLiteVirtualTableInfo vt;
    vt.SetSQL(u"CREATE VIRTUAL TABLE d USING fts5(body)"_s);
    EXPECT_EQ(vt.GetDDLText(), u"CREATE VIRTUAL TABLE d USING fts5(body);\r\n"_s);
    vt.Clear();
    EXPECT_EQ(vt.SQL(), QString());
}

TEST_F(MetadataTest, ClonesCopyTheirPlainFlagsAndNotify)
{
    auto t = Table(u"CREATE TABLE t(a, b, PRIMARY KEY(a), FOREIGN KEY(b) REFERENCES p(x))"_s);
    t->SetOriginalName(u"old_t"_s);
    TSQLiteTableInfo copy;
    // Attached to the target before the copy, since the copy itself has to send the notices.
    TRecorder rec(&copy);
    CopyObjectProperties(t.get(), &copy);
    EXPECT_TRUE(copy.PrimaryKeyOnTable());
    EXPECT_EQ(copy.OriginalName(), u"old_t"_s);
    EXPECT_TRUE(rec.Names.contains(u"PrimaryKeyOnTable"_s));
    // Equal generated texts cover the columns, the key and the foreign key in one comparison.
    EXPECT_EQ(copy.GeneratedSQL(), t->GeneratedSQL());

    TSQLiteForeignKeyInfo key;
    TRecorder keyRec(&key);
    // Copies a key out of its table into an item that belongs to no table, so nothing in the copy
    // may depend on an owner.
    CopyObjectProperties(t->ForeignKeys()->Items(0), &key);
    EXPECT_TRUE(key.OnTable());
    EXPECT_TRUE(keyRec.Names.contains(u"OnTable"_s));
    EXPECT_EQ(key.ParentKey()->Lines(), QStringList{u"x"_s});

    // A column item and a base table item are different classes of one kind.
    TBaseTableInfo base;
    base.SetTableName(u"zzz"_s);
    // The names are t and zzz, yet the result is 0: the comparison goes by the kind of item, so a
    // sort by it does not order tables by name.
    EXPECT_EQ(CompareMetadataItems(t.get(), &base), 0);
    TSQLiteVirtualTableInfo vt;
    // Virtual tables come before ordinary ones, also without a name set.
    EXPECT_LT(CompareMetadataItems(&vt, t.get()), 0);
}

TEST_F(MetadataTest, JsonOfAWholeTableReadsBackTheSameItem)
{
    // Has names with spaces on both sides of the round trip, and an empty string literal inside
    // the CHECK expression.
    auto t = Table(u"CREATE TABLE t([my id] INTEGER PRIMARY KEY, b TEXT UNIQUE CHECK (b <> ''), "
                   u"FOREIGN KEY(b) REFERENCES \"p q\"(x))"_s);
    auto* trigger = new TSQLiteTriggerInfo();
    trigger->SetTriggerName(u"tr"_s);
    // The event comes before the columns, because a change of event can empty the column list.
    trigger->SetDatabaseEvent(u"UPDATE OF"_s);
    trigger->Columns()->SetLines({u"b"_s});
    t->Triggers()->Add(trigger);
    QString json;
    // The assignment sits inside the macro, so that an exception while writing ends the test here
    // rather than leaving an empty text for the reading step.
    ASSERT_NO_THROW(json = ObjectToJSONString(t.get()));
    EXPECT_TRUE(json.contains(u"\"ParentTableName\":\"p q\""_s)) << json.toStdString();
    TSQLiteTableInfo back;
    JSONStringToObject(json, &back);
    EXPECT_TRUE(SameObjects(t.get(), &back));   // published state; OnTable is a plain public flag
}

TEST_F(MetadataTest, ForeignKeyParentTableEmptiesParentKey)
{
    TSQLiteForeignKeyInfo key;
    // Filled before the parent table is set, to show that the columns of one parent are not
    // carried over to another. Code that fills in a key therefore has to set the table name first
    // and the parent columns second.
    key.ParentKey()->SetLines({u"x"_s});
    TRecorder rec(&key);
    key.SetParentTableName(u"q"_s);
    EXPECT_EQ(key.ParentKey()->Count(), 0);
    EXPECT_TRUE(rec.Names.contains(u"ParentTableName"_s));
    // A null argument empties the list but does not take the list object away, so ParentKey() can
    // still be used.
    key.SetParentKey(nullptr);
    EXPECT_EQ(key.ParentKey()->Count(), 0);
}

TEST_F(MetadataTest, ValidateVirtualTableReportsWithoutRaising)
{
    TSQLiteVirtualTableInfo vt;
    // A name made only of blanks counts as missing.
    vt.SetTableName(u"  "_s);
    TStringList errors;
    ValidateVirtualTable(&vt, &errors);
    // Both problems are collected in one pass, the table name before the module name.
    EXPECT_EQ(errors.Lines(), (QStringList{u"A virtual table name is required."_s, u"A module name is required."_s}));
    vt.SetTableName(u"d"_s);
    vt.SetModuleName(u"fts5"_s);
    errors.Clear();
    ValidateVirtualTable(&vt, &errors);
    // A null table adds no message and does not raise; the single count below covers this call and
    // the one before it.
    ValidateVirtualTable(nullptr, &errors);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(MetadataTest, FieldsFromTheConnection)
{
    // Declared first so that it is destroyed last: the database object goes before the directory
    // that holds its file, and also before the driver it uses.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSQLite3Driver driver;
    ASSERT_TRUE(driver.sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
    TDLSQLiteDatabase db;
    db.SetSQLite3Driver(&driver);
    db.SetFileName(dir.path() + u"/f.db"_s);
    db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
    // Connects only if creating the file has not already left the connection open.
    if (!db.Connected())
        db.SetConnected(true);
    db.Execute(u"CREATE TABLE t(id INTEGER NOT NULL DEFAULT 7, price NUMERIC(10, 2), note)"_s);

    TZelObjectList<TBaseFieldInfo> list;
    // A leftover item: if the list were only added to, the count would be 4 and the first name
    // would be empty.
    list.Add(new TSQLiteFieldInfo());   // emptied first
    ReadFieldsFromDatabase(&db, u"t"_s, &list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0)->FieldName(), u"id"_s);
    EXPECT_TRUE(list.Items(0)->NotNull());
    EXPECT_EQ(list.Items(0)->DefaultValue(), u"7"_s);
    // A column without a declared size reports the text 0, not an empty one.
    EXPECT_EQ(list.Items(0)->Size(), u"0"_s);
    // The declared type NUMERIC(10, 2) is split into the bare type, a size and a scale.
    EXPECT_EQ(list.Items(1)->SQLType(), u"NUMERIC"_s);
    EXPECT_EQ(list.Items(1)->Size(), u"10"_s);
    EXPECT_EQ(list.Items(1)->Scale(), u"2"_s);
    // The list is typed for the base class, but the items in it are of the SQLite class, which
    // code that casts them relies on.
    EXPECT_NE(qobject_cast<TSQLiteFieldInfo*>(list.Items(2)), nullptr);
}

// Closing a schema: each list that goes away is announced to the items that
// hold its handlers, not to every observable object of the process, so the
// broadcast's calls grow with the schema and not with its square.
TEST(SchemaTeardown, BroadcastCallsStayLinearInTheSchema)
{
    // Two sizes are needed to tell linear from square growth. The limit goes from 400 to 1600
    // deliveries, four times as many, while a square cost would grow sixteen times.
    for (const int tables : {100, 400}) {
        TBaseMetadata schema;
        for (int i = 0; i < tables; ++i) {
            auto* table = new TSQLiteTableInfo();
            table->SetTableName(u"t%1"_s.arg(i));
            auto* index = new TSQLiteIndexInfo();
            index->SetIndexName(u"ix%1"_s.arg(i));
            table->Indexes()->Add(index);
            auto* trigger = new TSQLiteTriggerInfo();
            trigger->SetTriggerName(u"tr%1"_s.arg(i));
            table->Triggers()->Add(trigger);
            schema.Tables()->Add(table);
        }
        // The counter is a running total, so only the difference across Clear() counts; building
        // the schema stays out of it.
        const uint64_t before = SmartReferenceDeliveries();
        schema.Clear();
        EXPECT_EQ(schema.Tables()->Count(), 0);
        // Allows four deliveries for each table together with its one index and one trigger.
        EXPECT_LE(SmartReferenceDeliveries() - before, uint64_t(4 * tables)) << tables << " tables";
    }
}
