// The designers' shared checks on a real file: errors for what makes an
// index, a trigger or a table's names unusable, warnings for what the loaded
// library does not prepare, and nothing of the probes without a database.
#include "Zel.SQLite3.DesignValidation.h"

#include "Zel.SQLite3.Editor.Fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Besides t with its own index and trigger, the file holds an index of another table and a view,
// so that the name checks have both own names and taken names to meet.
class DesignValidationTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        Open(u"create table t (a integer primary key, b text);\n"
             u"create index ix_b on t (b);\n"
             u"create trigger tr_t after insert on t begin select 1; end;\n"
             u"create table other (x);\n"
             u"create index ix_other on other (x);\n"
             u"create view v as select a from t;"_s);
    }
    // An empty Column leaves the index without fields, which is how the tests get the "no columns"
    // error. The index joins the table's list and callers do not delete the returned pointer.
    static TSQLiteIndexInfo* AddIndex(TSQLiteTableInfo* Table, const QString& Name, const QString& Column)
    {
        auto* index = static_cast<TSQLiteIndexInfo*>(Table->CreateIndex());
        index->SetIndexName(Name);
        if (!Column.isEmpty()) {
            auto* field = index->CreateIndexField();
            field->SetFieldName(Column);
            index->IndexFields()->Add(field);
        }
        Table->Indexes()->Add(index);
        return index;
    }
    // Makes an AFTER INSERT trigger, so a test varies only the name and the body. An empty name or
    // body is passed on as it is, for the checks to find.
    static TSQLiteTriggerInfo* AddTrigger(TSQLiteTableInfo* Table, const QString& Name, const QString& Body)
    {
        auto* trigger = new TSQLiteTriggerInfo;
        trigger->SetTriggerName(Name);
        trigger->SetWhenClause(u"AFTER"_s);
        trigger->SetDatabaseEvent(u"INSERT"_s);
        trigger->SetTriggerBody(Body);
        Table->Triggers()->Add(trigger);
        return trigger;
    }
    // Starts from an empty list on each call, so one check's messages never show up in the next
    // comparison.
    QStringList NameErrors(const TSQLiteTableInfo* Table, TDLSQLiteDatabase* Db)
    {
        QStringList errors;
        CheckObjectNames(Db, Table, errors);
        return errors;
    }
};

TEST_F(DesignValidationTest, IndexAndTriggerChecksSeparateErrorsFromWarnings)
{
    auto copy = Clone(Table(u"t"_s));
    // A name of two spaces must count as blank, just like an empty one.
    TSQLiteIndexInfo* blank = AddIndex(copy.get(), u"  "_s, QString());
    QStringList errors, warnings;
    CheckIndex(&FDb, copy.get(), blank, errors, warnings);
    EXPECT_EQ(errors, QStringList({u"Index name is blank."_s, u"Index has no columns."_s}));
    EXPECT_TRUE(warnings.isEmpty());

    TSQLiteIndexInfo* partial = AddIndex(copy.get(), u"ix_w"_s, u"b"_s);
    partial->SetWhere(u"b > > 1"_s);
    // Only the errors are cleared: warnings was found empty just above, so the one warning
    // expected below comes from this call.
    errors.clear();
    CheckIndex(&FDb, copy.get(), partial, errors, warnings);
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(u"WHERE Clause: "_s)) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(u"syntax error"_s)) << warnings[0].toStdString();

    TSQLiteTriggerInfo* empty = AddTrigger(copy.get(), QString(), QString());
    // AddTrigger has set INSERT; taking it away adds the missing event to the blank name and the
    // empty body. The three errors come in a fixed order.
    empty->SetDatabaseEvent(QString());
    errors.clear();
    warnings.clear();
    CheckTrigger(&FDb, copy.get(), empty, errors, warnings);
    EXPECT_EQ(errors, QStringList({u"Trigger name is blank."_s, u"Trigger has no database event."_s,
                                   u"Trigger body is empty."_s}));

    // a body the engine does not prepare is only a warning
    TSQLiteTriggerInfo* broken = AddTrigger(copy.get(), u"tr_bad"_s, u"selec 1;"_s);
    errors.clear();
    CheckTrigger(&FDb, copy.get(), broken, errors, warnings);
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(u"syntax error"_s)) << warnings[0].toStdString();

    // without a database nothing is probed
    warnings.clear();
    // The same trigger and index that gave a warning each above are checked again, so the empty
    // lists show that a null database skips the probing.
    CheckTrigger(nullptr, copy.get(), broken, errors, warnings);
    CheckIndex(nullptr, copy.get(), partial, errors, warnings);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(DesignValidationTest, TableObjectsCarryTheirNames)
{
    auto copy = Clone(Table(u"t"_s));
    // One faulty index and one faulty trigger are enough to show that each message is prefixed
    // with the kind and name of its object, and that the stored ix_b and tr_t add nothing.
    AddIndex(copy.get(), u"ix_none"_s, QString());
    AddTrigger(copy.get(), u"tr_bad"_s, u"selec 1;"_s);
    QStringList errors, warnings;
    CheckTableObjects(&FDb, copy.get(), errors, warnings);
    EXPECT_EQ(errors, QStringList({u"Index ix_none: Index has no columns."_s}));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(u"Trigger tr_bad: "_s)) << warnings[0].toStdString();
}

TEST_F(DesignValidationTest, NameClashes)
{
    // an index and a trigger of the same name in the table: once
    auto copy = Clone(Table(u"t"_s));
    AddIndex(copy.get(), u"x"_s, u"b"_s);
    AddTrigger(copy.get(), u"X"_s, u"select 1;"_s);
    // Three objects now share the name if case is ignored: x, X and x. They give one message,
    // spelled like the first of them, the index.
    AddTrigger(copy.get(), u"x"_s, u"select 2;"_s);
    EXPECT_EQ(NameErrors(copy.get(), &FDb), QStringList({u"More than one index or trigger here is named x."_s}));

    // the table's own stored index and trigger keep their names; another
    // table's index name is taken
    copy = Clone(Table(u"t"_s));
    EXPECT_EQ(NameErrors(copy.get(), &FDb), QStringList());
    // ix_other belongs to the table "other", so here it is taken, while ix_b and tr_t in the same
    // copy still pass as the table's own.
    AddIndex(copy.get(), u"ix_other"_s, u"b"_s);
    EXPECT_EQ(NameErrors(copy.get(), &FDb), QStringList({u"The database already has an object named ix_other."_s}));
    EXPECT_EQ(NameErrors(copy.get(), nullptr), QStringList()) << "no database, no clash checks";

    // renamed onto a view: that error alone
    copy = Clone(Table(u"t"_s));
    AddIndex(copy.get(), u"ix_other"_s, u"b"_s);
    // The view is stored as v, so the comparison ignores case, and the message repeats the name as
    // it was typed. The clash of ix_other, still in the copy, is not added.
    copy->SetTableName(u"V"_s);
    EXPECT_EQ(NameErrors(copy.get(), &FDb), QStringList({u"The database already has an object named V."_s}));

    // a new table (loaded under no name) whose index takes a stored name
    TSQLiteTableInfo fresh;
    fresh.SetTableName(u"fresh"_s);
    AddIndex(&fresh, u"ix_b"_s, u"a"_s);
    EXPECT_EQ(NameErrors(&fresh, &FDb), QStringList());
    // A clone of t may keep the name t because it was loaded under it. This table was loaded under
    // no name, so the same name is a clash.
    fresh.SetTableName(u"t"_s);
    EXPECT_EQ(NameErrors(&fresh, &FDb), QStringList({u"The database already has an object named t."_s}));
}

// Kept answers serve while the schema stays and are dropped when it moves.
TEST_F(DesignValidationTest, ProbeCacheFollowsTheSchema)
{
    // The cache lives outside the scopes below. Each scope stands for one validation, and what the
    // first one stores is there for the second.
    TDesignProbeCache cache;
    auto copy = Clone(Table(u"t"_s));
    AddIndex(copy.get(), u"ix_late"_s, u"b"_s);
    AddTrigger(copy.get(), u"tr_bad"_s, u"selec 1;"_s);
    QStringList errors, warnings, first;
    {
        const TDesignProbeScope scope(cache, &FDb);
        CheckObjectNames(&FDb, copy.get(), errors);
        CheckTableObjects(&FDb, copy.get(), errors, warnings);
    }
    EXPECT_TRUE(errors.isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_GT(cache.Count(), 0);
    first = warnings;
    // The number of kept answers is the measure: a probe asked anew in the second scope would have
    // to add to it, whereas equal warnings alone would not show where they came from.
    const qsizetype kept = cache.Count();
    {
        const TDesignProbeScope scope(cache, &FDb);
        warnings.clear();
        CheckTableObjects(&FDb, copy.get(), errors, warnings);
    }
    EXPECT_EQ(warnings, first);
    EXPECT_EQ(cache.Count(), kept) << "nothing asked anew";

    // another table takes the name: the clash shows at the next validation
    FDb.Execute(u"create index ix_late on other (x)"_s);
    // Opening a scope after the schema has changed is what drops the old answers. In the first
    // scope the name ix_late was still free, and a kept answer would hide the clash.
    const TDesignProbeScope scope(cache, &FDb);
    CheckObjectNames(&FDb, copy.get(), errors);
    EXPECT_EQ(errors, QStringList({u"The database already has an object named ix_late."_s}));
}

TEST_F(DesignValidationTest, LinesAreAddedOnceWhateverTheirCase)
{
    QStringList lines;
    // The second line differs from the first only in case and the fourth repeats it exactly. Both
    // are dropped, and the first spelling stays in its place.
    for (const QString& line : {u"Duplicate a"_s, u"duplicate A"_s, u"other"_s, u"Duplicate a"_s})
        AddUniqueLine(lines, line);
    EXPECT_EQ(lines, QStringList({u"Duplicate a"_s, u"other"_s}));
    EXPECT_EQ(StrictTypeNameList(), u"ANY, BLOB, INT, INTEGER, REAL, TEXT"_s);
}

TEST_F(DesignValidationTest, ItemsFindTheirDatabase)
{
    TSQLiteTableInfo* stored = Table(u"t"_s);
    // The table has one index, ix_b, since an integer primary key needs none of its own. It is
    // therefore item 0.
    auto* index = static_cast<TSQLiteIndexInfo*>(stored->Indexes()->Items(0));
    EXPECT_EQ(DatabaseOfItem(index), &FDb);
    EXPECT_EQ(FindAncestor<TSQLiteTableInfo>(index), stored);
    TSQLiteTableInfo fresh;
    // The field hangs in a table that belongs to no database, so climbing from it finds nothing.
    // Only the model passed as second argument can supply one.
    auto* field = new TSQLiteFieldInfo;
    fresh.Fields()->Add(field);
    EXPECT_EQ(DatabaseOfItem(field), nullptr);
    EXPECT_EQ(DatabaseOfItem(field, &FModel), &FDb) << "a new table belongs to the current database";
}

} // namespace
