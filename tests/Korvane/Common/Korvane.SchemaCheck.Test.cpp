// The schema reference check on small databases made in the test: views
// over dropped tables, triggers that no longer compile, the engine's
// "cannot modify" answers left out, the UPDATE OF generated-column rule,
// the temp and attached schemas, progress and cancelling; GetFirstLine.
#include "Korvane.SchemaCheck.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

using namespace Qt::StringLiterals;

namespace {

// Fills small databases with raw SQL, runs the checker over them and compares its findings with
// exact expected lines. A typical test writes its schema through Exec, binds a TSchemaChecker to
// T.Db and calls Run, which flattens the problems into strings, so that their content and their
// order are compared together. Error texts are read from Problems() after a run, and progress is
// followed through OnProgress. The expected probes use bracket quotes, which holds while the
// fixture's quote pair is in force.
class SchemaCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quote pair lives outside the fixture, so the old one is kept here and put back in
        // TearDown; left changed, it would alter the SQL of later tests.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
        T.Open();
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }
    void Exec(const QString& sql) { T.Db.Execute(sql); }

    // Kind|schema|object|event|triggers|probe, one line per problem.
    QStringList Run(TSchemaChecker& checker)
    {
        // Running the same checker again gives the problems of the new run, not a sum of both.
        checker.Execute();
        QStringList lines;
        // A view has neither event nor trigger names, so its line shows three bars in a row before
        // the probe.
        for (const auto& p : checker.Problems())
            lines << u"%1|%2|%3|%4|%5|%6"_s.arg(p->Kind() == spkView ? u"view"_s : u"trigger"_s, p->DatabaseName(),
                                               p->ObjectName(), p->Event(), p->TriggerNames(), p->ProbeSQL());
        return lines;
    }

    ZelTest::TTestDatabase T;
    QString FOldPair;
};

} // namespace

TEST(GetFirstLine, TrimsAndCutsAtTheFirstLineBreak)
{
    // Leading line breaks are skipped rather than taken as an empty first line, so the second case
    // gives "next line". A lone CR ends a line as well. QString compares null and empty as equal,
    // so the last two cases do not tell them apart.
    const struct { QString in, out; } cases[] = {
        {u"  first line   \r\nsecond line"_s, u"first line"_s},
        {u"\r\n   next line  \nthird"_s, u"next line"_s},
        {u"one line"_s, u"one line"_s},
        {u"\tpadded\t"_s, u"padded"_s},
        {u"a\nb"_s, u"a"_s},
        {u"a \rb"_s, u"a"_s},
        {QString(), QString()},
        {u" \r\n "_s, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(GetFirstLine(c.in), c.out);
    }
}

TEST_F(SchemaCheckTest, ADatabaseWithoutViewsOrTriggersHasNothingToReport)
{
    Exec(u"create table t(a); create index ia on t(a)"_s);
    TSchemaChecker checker(&T.Db);
    int calls = 0;
    checker.OnProgress = [&](TSchemaChecker*, const QString&, int, int, bool&) { ++calls; };
    EXPECT_EQ(Run(checker), QStringList());
    // A plain table and an index are nothing to probe, so no progress call is made for them.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(checker.Cancelled());
}

TEST_F(SchemaCheckTest, AViewOverADroppedTableFailsItsProbe)
{
    // SQLite resolves a view's body when the view is used, not when it is created or when t is
    // dropped, so v stays in the schema, broken. The view fine shows that one which still compiles
    // is left out.
    Exec(u"create table t(a); create table kept(b); create view v as select a from t;"
         u" create view fine as select b from kept; drop table t"_s);
    TSchemaChecker checker(&T.Db);
    // With explain the select is compiled, which is enough to raise the error, but its rows are
    // not read.
    EXPECT_EQ(Run(checker), QStringList{u"view|main|v|||explain select * from [main].[v]"_s});
    EXPECT_EQ(checker.Problems()[0]->ErrorMessage(), u"no such table: main.t"_s);
}

TEST_F(SchemaCheckTest, ATriggerProblemNamesEveryTriggerOfTheTablePerFailingEvent)
{
    Exec(u"create table t(a, b); create table gone(x); create table log(x);"
         u" create trigger t_ins after insert on t begin insert into gone(x) values (new.a); end;"
         u" create trigger t_del after delete on t begin insert into gone(x) values (old.a); end;"
         u" create trigger t_upd after update on t begin insert into log(x) values (new.b); end;"
         u" drop table gone"_s);
    TSchemaChecker checker(&T.Db);
    // The names come in name order, although t_ins was created first, and are the same for both
    // events.
    const QString names = u"t_del, t_ins, t_upd"_s;
    // There is no UPDATE line, because log still exists and t_upd compiles; t_upd is named in the
    // other lines all the same.
    EXPECT_EQ(Run(checker), (QStringList{
                                u"trigger|main|t|INSERT|"_s + names + u"|explain insert into [main].[t] default values"_s,
                                u"trigger|main|t|DELETE|"_s + names + u"|explain delete from [main].[t]"_s,
                            }));
    EXPECT_EQ(checker.Problems()[0]->ErrorMessage(), u"no such table: main.gone"_s);
}

TEST_F(SchemaCheckTest, TheUpdateProbeSetsEveryColumnToItself)
{
    // Naming the columns in the SET list makes SQLite compile update triggers bound to particular
    // columns too. The column with a blank shows that column names are quoted like table names.
    Exec(u"create table t([odd name], b); create table gone(x);"
         u" create trigger t_upd after update on t begin insert into gone(x) values (1); end; drop table gone"_s);
    TSchemaChecker checker(&T.Db);
    EXPECT_EQ(Run(checker),
              QStringList{u"trigger|main|t|UPDATE|t_upd|explain update [main].[t] set [odd name] = [odd name], [b] = [b]"_s});
}

TEST_F(SchemaCheckTest, AViewThatCannotBeModifiedIsNotATriggerProblem)
{
    Exec(u"create table t(a); create view v as select a from t;"
         u" create trigger v_ins instead of insert on v begin insert into t(a) values (new.a); end"_s);
    TSchemaChecker checker(&T.Db);
    EXPECT_EQ(Run(checker), QStringList());   // update and delete on v: "cannot modify v because it is a view"

    // Now the delete probe gets past the view itself and fails inside the trigger body, so it
    // counts, while update still gets the "cannot modify" answer and stays out.
    Exec(u"create table gone(x); create trigger v_del instead of delete on v begin delete from gone; end; drop table gone"_s);
    EXPECT_EQ(Run(checker), QStringList{u"trigger|main|v|DELETE|v_del, v_ins|explain delete from [main].[v]"_s});
}

TEST_F(SchemaCheckTest, ATriggerOnlyOnUpdateOfGeneratedColumnsCanNeverRun)
{
    // Both columns of g_never are generated. g_mixed also names the ordinary column a, and g_plain
    // names none, so these two can fire.
    Exec(u"create table g(a, b as (a * 2), c as (a + 1) stored);"
         u" create trigger g_never after update of b, c on g begin select 1; end;"
         u" create trigger g_mixed after update of a, b on g begin select 1; end;"
         u" create trigger g_plain after update on g begin select 1; end"_s);
    TSchemaChecker checker(&T.Db);
    // The probe is empty, since no valid update could assign b or c, and the names hold g_never
    // alone. The assertion is fatal because the next line reads the first problem.
    ASSERT_EQ(Run(checker), QStringList{u"trigger|main|g|UPDATE|g_never|"_s});
    EXPECT_EQ(checker.Problems()[0]->ErrorMessage(),
              u"This trigger fires on UPDATE OF a generated column, which SQLite will not let any statement assign, "
              u"so it can never run and its body is never checked."_s);
}

TEST_F(SchemaCheckTest, TempAndAttachedSchemasAreReadFromTheirOwnSchemaTables)
{
    ZelTest::TTestDatabase other;
    other.Open();
    other.Db.Execute(u"create table x(a); create view aux_view as select a from x; drop table x"_s);
    const QString otherFile = other.Db.FileName();
    // The second file is finished and its connection closed before T attaches it.
    other.Db.SetConnected(false);
    Exec(u"create table t(a); create temp view tv as select a from main.t"_s);
    T.Db.Attach(otherFile, u"aux"_s, {});
    Exec(u"drop table main.t"_s);
    TSchemaChecker checker(&T.Db);
    QStringList objects;
    checker.OnProgress = [&](TSchemaChecker*, const QString& object, int position, int total, bool&) {
        objects << u"%1 %2/%3"_s.arg(object).arg(position).arg(total);
    };
    EXPECT_EQ(Run(checker), (QStringList{u"view|temp|tv|||explain select * from [temp].[tv]"_s,
                                         u"view|aux|aux_view|||explain select * from [aux].[aux_view]"_s}));
    // Positions start at 1 and the total spans the schemas: one view in temp and one in aux make
    // 2.
    EXPECT_EQ(objects, (QStringList{u"[temp].[tv] 1/2"_s, u"[aux].[aux_view] 2/2"_s}));
}

TEST_F(SchemaCheckTest, CancellingInTheFirstCallStopsAfterTheFirstObject)
{
    Exec(u"create table t(a); create view v1 as select a from t; create view v2 as select a from t;"
         u" create view v3 as select a from t; drop table t"_s);
    TSchemaChecker checker(&T.Db);
    int calls = 0;
    checker.OnProgress = [&](TSchemaChecker* sender, const QString&, int, int total, bool& cancel) {
        EXPECT_EQ(sender, &checker);
        // The total is known at the first call: three views, and the dropped table does not count.
        EXPECT_EQ(total, 3);
        ++calls;
        cancel = true;
    };
    // The object announced in the cancelling call is still reported; the other two are not.
    EXPECT_EQ(Run(checker), QStringList{u"view|main|v1|||explain select * from [main].[v1]"_s});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(checker.Cancelled());
    // Without this the handler would cancel the second run as well.
    checker.OnProgress = nullptr;
    EXPECT_EQ(Run(checker).size(), 3);   // a new run starts afresh
    EXPECT_FALSE(checker.Cancelled());
}

TEST_F(SchemaCheckTest, AFailingSchemaQueryLeavesExecuteAsAnException)
{
    // With the connection closed, reading the schema itself fails. Unlike a failed probe, that is
    // raised to the caller and not listed as a problem.
    T.Db.SetConnected(false);
    TSchemaChecker checker(&T.Db);
    EXPECT_NE(ZelTest::ErrorText([&] { checker.Execute(); }), u"(nothing raised)"_s);
}
