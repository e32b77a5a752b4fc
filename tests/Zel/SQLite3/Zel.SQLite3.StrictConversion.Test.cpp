// The STRICT conversion planner on real files: its counts are checked value
// by value against what the engine itself does when the value goes into a
// STRICT column, and a plan's rebuild is run to show that the suggested types
// keep every value and a refused one changes nothing.
#include "Zel.SQLite3.StrictConversion.h"

#include "Zel.SQLite3.Editor.Fixture.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFile>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using TStrict = TSQLiteStrictType;

const TStrict kTypes[] = {TStrict::stInt, TStrict::stReal, TStrict::stText, TStrict::stBlob, TStrict::stAny};

class StrictConversionTest : public ZelTest::TEditorFileTest
{
protected:
    void SetUp() override
    {
        TEditorFileTest::SetUp();
        Open(QString());
    }

    std::unique_ptr<TStrictTablePlan> Examine(const QString& table, const QString& schema = QString())
    {
        return ExamineStrictTable(FDb, schema, table);
    }
    static TStrictColumnPlan* Col(const TStrictTablePlan& plan, const QString& name)
    {
        for (const auto& column : plan.Columns())
            if (column->ColumnName() == name)
                return column.get();
        return nullptr;
    }
};

} // namespace

// Each probe value alone in a column, under each STRICT type: the planner's
// refused count is the engine's refusal, converted plus damaged is a change
// of storage class, and an integer that comes back changed is counted damaged.
TEST_F(StrictConversionTest, CountsAgreeWithTheEngineValueByValue)
{
    const QString probes[] = {
        u"'12'"_s, u"' 12 '"_s, u"'1.0'"_s, u"'1e3'"_s, u"'+5'"_s, u"'.5'"_s, u"'a1'"_s, u"'12abc'"_s,
        u"'0x1F'"_s, u"''"_s, u"'9223372036854775807'"_s, u"'9223372036854775808'"_s, u"'-9223372036854775808'"_s,
        u"'1e999'"_s, u"'0'"_s, u"'0.0'"_s, u"'abc'"_s, u"'5.'"_s, u"'1e'"_s, u"'\t7\n'"_s,
        u"3.0"_s, u"2.5"_s, u"1e20"_s, u"-9223372036854775808.0"_s, u"9007199254740993.0"_s,
        u"x'00ff'"_s, u"x''"_s, u"7"_s, u"9007199254740993"_s, u"-9007199254740993"_s, u"9223372036854775807"_s,
        u"null"_s};
    for (const QString& probe : probes) {
        SCOPED_TRACE(probe.toStdString());
        FDb.Execute(u"drop table if exists p; create table p (v); insert into p values (%1);"_s.arg(probe));
        const auto plan = Examine(u"p"_s);
        ASSERT_EQ(plan->Columns().size(), 1u);
        const TStrictColumnPlan& column = *plan->Columns()[0];
        const QString before = Value(u"select typeof(v) || ':' || quote(v) from p"_s);
        for (TStrict type : kTypes) {
            const QString name = StrictTypeName(type);
            SCOPED_TRACE(name.toStdString());
            FDb.Execute(u"drop table if exists s; create table s (v %1) strict;"_s.arg(name));
            bool refused = false;
            try {
                FDb.Execute(u"insert into s select v from p"_s);
            } catch (...) {
                refused = true;
            }
            const TStrictOutcome outcome = column.OutcomeFor(type);
            EXPECT_EQ(outcome.Refused, refused ? 1 : 0);
            if (refused)
                continue;
            const QString classBefore = Value(u"select typeof(v) from p"_s);
            const QString classAfter = Value(u"select typeof(v) from s"_s);
            EXPECT_EQ(outcome.Converted + outcome.Damaged, classBefore == classAfter ? 0 : 1)
                << before.toStdString() << " became " << classAfter.toStdString();
            if (classBefore == u"integer"_s
                && Value(u"select (select v from p) = (select cast(v as integer) from s)"_s) != u"1"_s) {
                EXPECT_EQ(outcome.Damaged, 1);
            }
        }
    }
}

TEST_F(StrictConversionTest, SuggestionsAndReasonsFollowTheCounts)
{
    // Declared types convert on the way in (3.0 into an INTEGER column is
    // stored as 3), so the values that would change sit in columns whose
    // affinity kept them.
    FDb.Execute(u"create table t (i integer, r real, txt varchar(20), n numeric, b blob, u, big bigint,"
                u" d double, k text, pk2 int primary key);"
                u"insert into t values (1e20, 1.5, 'x', 9007199254740993, x'01', 3.0, 1, 1.5, 'abc', 1),"
                u" (4, 2, 'y', 2.5, null, 2, 2, 2, 'def', 2)"_s);
    const auto plan = Examine(u"t"_s);
    ASSERT_EQ(plan->Columns().size(), 10u);
    EXPECT_EQ(plan->Rows(), 2);
    struct Case
    {
        const char* Column;
        TStrict Suggested;
    };
    const Case cases[] = {
        {"i", TStrict::stAny},     // 1e20 is no 64-bit integer: INTEGER refuses it
        {"r", TStrict::stReal},    // the 2 was stored as 2.0
        {"txt", TStrict::stText},  // VARCHAR(20) holding texts only
        {"n", TStrict::stAny},     // NUMERIC has no STRICT type of its own
        {"b", TStrict::stBlob},
        {"u", TStrict::stAny},     // no declared type
        {"big", TStrict::stInt},   // BIGINT holding integers
        {"d", TStrict::stReal},    // DOUBLE
        {"k", TStrict::stText},
        {"pk2", TStrict::stInt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Column);
        const TStrictColumnPlan* column = Col(*plan, QString::fromLatin1(c.Column));
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->Proposed(), c.Suggested);
    }
    EXPECT_EQ(Col(*plan, u"i"_s)->OutcomeFor(TStrict::stInt).Refused, 1);
    const TStrictOutcome nAsReal = Col(*plan, u"n"_s)->OutcomeFor(TStrict::stReal);
    EXPECT_EQ(nAsReal.Damaged, 1);   // the integer beyond 2^53
    EXPECT_EQ(nAsReal.Converted, 0);
    const TStrictOutcome uAsInt = Col(*plan, u"u"_s)->OutcomeFor(TStrict::stInt);
    EXPECT_EQ(uAsInt.Refused, 0);
    EXPECT_EQ(uAsInt.Converted, 1);   // 3.0 becomes 3
    EXPECT_TRUE(plan->CanConvert()) << plan->Reason().toStdString();
    EXPECT_EQ(plan->ConvertedRows(), 0);   // every column on its suggestion

    // The user's choice decides the reason.
    Col(*plan, u"k"_s)->SetProposed(TStrict::stInt);
    EXPECT_EQ(plan->Reason(), u"k holds 2 value(s) that INTEGER would refuse."_s);
    Col(*plan, u"k"_s)->SetProposed(TStrict::stText);
    Col(*plan, u"u"_s)->SetProposed(TStrict::stInt);
    EXPECT_EQ(plan->ConvertedRows(), 1);
    Col(*plan, u"n"_s)->SetProposed(TStrict::stReal);
    EXPECT_EQ(plan->DamagedRows(), 1);
    EXPECT_TRUE(plan->CanConvert());

    FDb.Execute(u"create table keyed (a text primary key, b); insert into keyed values (null, 1), ('x', 2);"_s);
    EXPECT_EQ(Examine(u"keyed"_s)->Reason(),
              u"a is part of the primary key and holds 1 null(s); a primary key cannot be null in a STRICT table."_s);

    FDb.Execute(u"create table empty (a integer, b numeric, c);"_s);
    const auto empty = Examine(u"empty"_s);
    EXPECT_EQ(Col(*empty, u"a"_s)->Proposed(), TStrict::stInt);
    EXPECT_EQ(Col(*empty, u"b"_s)->Proposed(), TStrict::stAny);
    EXPECT_TRUE(empty->CanConvert());
}

TEST_F(StrictConversionTest, StoppersStrictTablesAndSchemas)
{
    FDb.Execute(u"create table g (a integer, b integer generated always as (a * 2));"
                u"create table s (a integer) strict; insert into s values (1);"_s);
    const auto generated = Examine(u"g"_s);
    EXPECT_EQ(generated->Reason(),
              u"This table has generated or hidden columns, which a conversion cannot carry across."_s);
    ASSERT_EQ(generated->Columns().size(), 1u);
    EXPECT_EQ(generated->Columns()[0]->Proposed(), TStrict::stNone);
    const auto strict = Examine(u"s"_s);
    EXPECT_TRUE(strict->AlreadyStrict());
    EXPECT_EQ(strict->Rows(), 1);   // the census still runs
    EXPECT_EQ(strict->Reason(), u"This table is already STRICT."_s);

    // A table of the same name in an attached file: each statement asks its own schema.
    const QString other = Path(u"other.db"_s);
    FDb.Execute(u"vacuum into '%1'"_s.arg(other));   // the connection opens files, it does not make them
    FDb.Execute(u"create table same (a text); insert into same values ('x');"_s);
    FDb.Attach(other, u"aux"_s, {});
    FDb.Execute(u"create table aux.same (a text, b blob); insert into aux.same values (1, x'00'), (2, x'01');"_s);
    const auto aux = Examine(u"same"_s, u"aux"_s);
    EXPECT_EQ(aux->Columns().size(), 2u);
    EXPECT_EQ(aux->Rows(), 2);
    EXPECT_EQ(aux->DatabaseName(), u"aux"_s);
    EXPECT_EQ(Examine(u"same"_s, u"main"_s)->Rows(), 1);

    // A name the pragmas do not know lists no columns.
    EXPECT_EQ(Examine(u"missing"_s)->Reason(), u"This table has no columns to convert."_s);
    FDb.Execute(u"detach aux"_s);
    EXPECT_NE(ZelTest::ErrorText([&] { Examine(u"same"_s, u"aux"_s); }), u"(nothing raised)"_s);
}

// Under the suggested types every value is kept; under a refusing type the
// rebuild fails and the table is as it was, schema, rows and pragmas.
TEST_F(StrictConversionTest, TheRebuildKeepsEveryValueOrChangesNothing)
{
    FDb.Execute(u"create table Orders (id integer primary key, qty integer not null default 1, price real,"
                u" note text collate nocase, data blob, misc, at datetime);"
                u"create index ix_note on Orders (note);"
                u"create trigger tr_orders after insert on Orders begin select 1; end;"
                u"insert into Orders (qty, price, note, data, misc, at) values"
                u" (2, 1.5, 'pen', x'00ff', 3.0, '2024-01-01'), (3, 2, 'ink', null, 'x', 20240101),"
                u" (4, null, null, x'', 9007199254740993, null);"_s);
    FModel.Refresh();
    const QString columns = u"id, qty, price, note, data, misc, at"_s;
    const QString before = Digest(u"Orders"_s, columns);
    const QString schemaBefore = SchemaText();

    EXPECT_EQ(FindSQLiteTable(&FModel, u"ORDERS"_s), Table(u"Orders"_s));
    auto plan = Examine(u"Orders"_s);
    QStringList script;
    TStrictTablePlan missing;
    missing.SetTableName(u"nowhere"_s);
    EXPECT_FALSE(BuildStrictConversionScript(&FModel, missing, script));
    EXPECT_TRUE(script.isEmpty());

    // REAL refuses the text 'x' of misc: the rebuild fails and nothing changes.
    Col(*plan, u"misc"_s)->SetProposed(TStrict::stReal);
    ASSERT_TRUE(BuildStrictConversionScript(&FModel, *plan, script));
    EXPECT_TRUE(script.join(u"\n"_s).contains(u"korvane_apply_design_transaction"_s));
    EXPECT_NE(ZelTest::ErrorText([&] { Apply(script); }), u"(nothing raised)"_s);
    EXPECT_EQ(Digest(u"Orders"_s, columns), before);
    EXPECT_EQ(SchemaText(), schemaBefore);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
    EXPECT_EQ(Value(u"pragma foreign_keys"_s), u"1"_s);
    EXPECT_EQ(Value(u"pragma legacy_alter_table"_s), u"0"_s);
    ExpectSound();

    plan = Examine(u"Orders"_s);
    ASSERT_TRUE(plan->CanConvert()) << plan->Reason().toStdString();
    script.clear();
    ASSERT_TRUE(BuildStrictConversionScript(&FModel, *plan, script));
    Apply(script);
    EXPECT_EQ(Digest(u"Orders"_s, columns), before);
    EXPECT_EQ(Value(u"select strict from pragma_table_list where name = 'Orders'"_s), u"1"_s);
    EXPECT_EQ(Value(u"select group_concat(type, ',') from pragma_table_info('Orders')"_s),
              u"INTEGER,INTEGER,REAL,TEXT,BLOB,ANY,ANY"_s);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where tbl_name = 'Orders' and type in ('index', 'trigger')"_s),
              u"2"_s);
    ExpectSound();
}

// A process killed in the middle of the rebuild leaves a sound file holding
// the table as it was: the rebuild runs inside one savepoint.
TEST_F(StrictConversionTest, AKillDuringTheRebuildLeavesTheTableAsItWas)
{
    FDb.Execute(u"create table big (id integer primary key, n integer, t text);"
                u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 300000)"
                u" insert into big select i, i * 7, 'row ' || i from c;"_s);
    FModel.Refresh();
    const QString before = Digest(u"big"_s, u"id, n, t"_s);
    const auto plan = Examine(u"big"_s);
    QStringList script;
    ASSERT_TRUE(BuildStrictConversionScript(&FModel, *plan, script));
    const QString file = FDb.FileName();
    FDb.SetConnected(false);
    const ZelTest::TChildResult child = ZelTest::RunInChild([&] {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(file);
        db.SetConnected(true);
        int calls = 0;
        db.OnProgress = [&](QObject*, bool& doContinue) {
            doContinue = true;
            if (++calls == 2000)
                ::raise(SIGKILL);
        };
        db.Execute(script.join(u'\n'));
        _exit(3);   // finished before the kill: the test proves nothing then
    });
    ASSERT_TRUE(child.Signaled) << "exit code " << child.ExitCode;
    EXPECT_EQ(child.Signal, SIGKILL);
    FDb.SetConnected(true);
    FModel.Refresh();
    EXPECT_EQ(Value(u"pragma integrity_check"_s), u"ok"_s);
    EXPECT_EQ(Digest(u"big"_s, u"id, n, t"_s), before);
    EXPECT_EQ(Value(u"select strict from pragma_table_list where name = 'big'"_s), u"0"_s);
    EXPECT_EQ(Value(u"select count(*) from sqlite_master where name like '_korvane_temp_table_%'"_s), u"0"_s);
}
