/*
 * Checks that long string literals in the rows of an INSERT can be handed to the engine as bound
 * values without a visible difference. The first test tries the search for such literals on plain
 * strings. The others run statements on file databases, once with the threshold at 0, which leaves
 * the text as written, and once with the threshold found at the start, and then compare the
 * results. That threshold is shared by all connections, so the fixture saves it and puts it back
 * after each test.
 */
#include "Zel.SQLite3.BoundLiterals.h"

#include "Zel.Data.DB.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.Test.SQLite.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Literals of five characters or more (quotes included) in the cases.
TEST(BoundLiterals, OnlyALiteralStandingAloneInTheRowsOfAnInsertIsTaken)
{
    // The minimum of five counts the quotes, so 'aaa' is just long enough and 'aa' is not. A
    // doubled quote stays doubled in the span, as in 'a''b'. The blob literal x'000000' is long
    // enough but is not a text, so it is passed over. One parameter of any style, or a second
    // statement, makes the search give up on the whole text, even on literals that would fit.
    const struct { QString SQL; std::vector<QString> Taken; } cases[] = {
        {u"insert into t values ('aaa')"_s, {u"'aaa'"_s}},
        {u"INSERT OR REPLACE INTO t (a, b) VALUES ('aaa', 'bbbb'), ('ccc', 1), (1, 'dd')"_s,
            {u"'aaa'"_s, u"'bbbb'"_s, u"'ccc'"_s}},
        {u"replace into t values ('a''b')"_s, {u"'a''b'"_s}},
        {u"insert into t (v) values ('aaa'), ('bbb');\n-- two rows\n"_s, {u"'aaa'"_s, u"'bbb'"_s}},
        {u"insert into t values ('aa')"_s, {}},   // too short
        {u"insert into t values (/* 'xxxxx' */ 'aaa' -- 'yyyyy'\n);\n-- done\n"_s, {u"'aaa'"_s}},
        {u"insert into \"values\" (\"v'x\", [w'y], `z'`) values ('aaa') returning 'bbbbbb'"_s, {u"'aaa'"_s}},
        {u"insert into t values ('aaa') on conflict (v) do update set v = 'bbbbb'"_s, {u"'aaa'"_s}},
        {u"insert into t values (X'0000', x'000000', 'aaa')"_s, {u"'aaa'"_s}},
        {u"insert into t values ('a?:@$#')"_s, {u"'a?:@$#'"_s}},
        // not alone, not in the rows, not an INSERT of one statement, or a parameter
        {u"insert into t values ('aaa' || 'b')"_s, {}},
        {u"insert into t values ('aaa' collate nocase)"_s, {}},
        {u"insert into t values (-'aaa')"_s, {}},
        {u"insert into t values (('aaa'))"_s, {}},
        {u"insert into t select 'aaa'"_s, {}},
        {u"insert into t select * from (values ('aaa'))"_s, {}},
        {u"insert into t default values"_s, {}},
        {u"update t set v = 'aaa'"_s, {}},
        {u"with w as (select 1) insert into t values ('aaa')"_s, {}},
        {u"insert into t values ('aaa'); select 1"_s, {}},
        {u"insert into t values ('aaa', ?)"_s, {}},
        {u"insert into t values ('aaa', ?1)"_s, {}},
        {u"insert into t values ('aaa', :a)"_s, {}},
        {u"insert into t values ('aaa', @a)"_s, {}},
        {u"insert into t values ('aaa', $a)"_s, {}},
        {u"insert into t values ('aaa"_s, {}},
        {u"insert into t values ('aaa') /* open"_s, {}},
        {u"insert into t values ('aaa'))"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SQL.toStdString());
        std::vector<QString> taken;
        // A span is a position and a size in the SQL. Cutting the text out checks both, and
        // comparing the lists also checks the order.
        for (const TLiteralSpan& span : FindBindableLiterals(c.SQL, 5))
            taken.push_back(c.SQL.sliced(span.From, span.Size));
        EXPECT_EQ(taken, c.Taken);
    }
}

// A script run on two new files, once with its long literals handed to the
// engine as written and once as bound values: every statement's outcome
// (the message, its codes and position), the profile reports and the files'
// contents are the same, and the bound run's engine holds a short text.
class BoundLiteralsRunTest : public ZelTest::TSQLiteFileTest
{
protected:
    void TearDown() override
    {
        // The setting outlives the fixture, so without this a test that ended with 0 would turn
        // binding off for the tests after it.
        SetBoundLiteralsFrom(FSavedFrom);
        ZelTest::TSQLiteFileTest::TearDown();
    }

    struct TStep
    {
        QString SQL;
        // skWithValue passes 7 for the one parameter, and skLocked runs the step while a second
        // connection holds an exclusive lock.
        enum { skPlain, skWithValue, skLocked } Kind = skPlain;
    };
    struct TRun
    {
        // Outcomes gets one entry per step, which lets ExpectTheSame pair an entry with its step
        // by index. Contents has one entry per table in name order, then the integrity check as
        // its last.
        QStringList Outcomes, Profiled, Contents;
        int ListedAsWritten = 0;    // long statements the connection lists by their text
        int ShortEngineTexts = 0;   // of those, the ones the engine holds as a short text
    };

    TRun Run(const std::vector<TStep>& steps, bool bound)
    {
        SetBoundLiteralsFrom(bound ? FSavedFrom : 0);
        TRun run;
        // FRuns grows with each run, so no run meets the file of an earlier one.
        const QString file = Path(bound ? u"bound%1.db"_s.arg(++FRuns) : u"written%1.db"_s.arg(++FRuns));
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(file);
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!db.Connected())
            db.SetConnected(true);
        // Keeps the locked step short: it gives up after 100 milliseconds of waiting.
        db.Execute(u"pragma busy_timeout = 100"_s);
        // The tables give a long text different fates: c refuses it by its check, u refuses it the
        // second time, and s refuses it because a strict integer column takes no such text. The
        // trigger on t records the length it sees, so a value cut short on its way in would show
        // up in log.
        db.Execute(u"create table t (v text);"
                   u"create table n (i integer, r real, m numeric, b blob, x);"
                   u"create table c (v text check (length(v) < 10));"
                   u"create table u (v text unique, k integer default 0);"
                   u"create table s (v integer) strict;"
                   u"create table log (v);"
                   u"create trigger tr after insert on t begin insert into log values (length(new.v)); end;"_s);
        // A second connection to the same file, used to take the lock that the first one runs
        // into.
        TDLSQLiteDatabase other;
        other.SetSQLite3Driver(&FDriver);
        other.SetFileName(file);
        other.SetConnected(true);
        if (FDriver.sqlite3drv_supports_profile())
            db.SetOnProfile([&](QObject*, const QString& sql, sqlite3_uint64) { run.Profiled.append(sql); });
        // What the engine holds of the statement about to step, and what the
        // connection lists for it.
        db.BeforeExecute = [&](QObject*, const QString& sql) {
            // The long literals have at least 70'000 characters, so this limit leaves out the
            // short schema statements and the connection's own small queries.
            if (sql.size() < 60'000)
                return;
            std::vector<TOpenStatement> open;
            db.GetOpenStatements(open);
            for (const TOpenStatement& s : open) {
                // the engine keeps a statement up to its end, without a comment after it
                if (s.SQL.size() < 60'000 || !sql.startsWith(s.SQL))
                    continue;
                ++run.ListedAsWritten;
                // This is the text the engine compiled, while s.SQL is what the connection reports
                // for it. With bound literals the first is short and the second must still be the
                // full statement.
                const char* engine = FDriver.sqlite3_sql(s.Statement);
                if (engine && qstrlen(engine) < 1000)
                    ++run.ShortEngineTexts;
            }
        };
        for (const TStep& step : steps) {
            try {
                if (step.Kind == TStep::skLocked)
                    other.Execute(u"begin exclusive"_s);
                // Declared inside the try block, so its destructor ends the lock before the
                // handler below runs, and also when the step succeeds. The next step then finds
                // the file unlocked. Without an open transaction it does nothing.
                struct TRelease
                {
                    TDLSQLiteDatabase& Other;
                    ~TRelease()
                    {
                        if (Other.GetInTransaction())
                            Other.Execute(u"rollback"_s);
                    }
                } release{other};
                // Passed with every step and left empty unless the step brings a value.
                TParams values;
                if (step.Kind == TStep::skWithValue)
                    values.Add().SetAsLargeInt(7);
                db.Execute(step.SQL, &values);
                run.Outcomes.append(u"done"_s);
            } catch (const ESQLiteException& e) {
                // The error's offset and length are part of the outcome, since a position counted
                // in the shortened text would differ from one in the text as written.
                run.Outcomes.append(e.Message() + u" | "_s + e.GetParam(u"ErrorCode"_s) + u" "_s
                    + e.GetParam(u"ExtendedErrorCode"_s) + u" @"_s + QString::number(e.ErrorOffset()) + u"+"_s
                    + QString::number(e.ErrorLength()));
            }
        }
        // The hooks are taken off before the contents are read, so that these queries don't end up
        // in the recorded reports.
        db.SetOnProfile(nullptr);
        db.BeforeExecute = nullptr;
        QStringList tables;
        db.QueryColumnValues(u"select name from sqlite_master where type = 'table' order by name"_s, tables, 0);
        for (const QString& table : std::as_const(tables)) {
            QStringList columns;
            // The columns are looked up after the run because the steps add a column to t and
            // later create it anew.
            db.QueryColumnValues(u"select name from pragma_table_info('"_s + table + u"')"_s, columns, 0);
            QStringList values;
            // The storage class is read along with the value, so 123 stored as text and 123 stored
            // as an integer don't pass as equal. A row of u reads like text:'...',integer:0.
            for (const QString& column : std::as_const(columns))
                values.append(u"typeof("_s + column + u") || ':' || quote("_s + column + u")"_s);
            QStringList rows;
            // Rows are joined in rowid order, which makes the string comparable between two files
            // filled by the same steps.
            db.QueryColumnValues(u"select "_s + values.join(u" || ','|| "_s) + u" from "_s + table + u" order by rowid"_s,
                rows, 0);
            run.Contents.append(table + u": "_s + rows.join(u"; "_s));
        }
        run.Contents.append(db.IntegrityCheck());
        return run;
    }

    void ExpectTheSame(const std::vector<TStep>& steps, int boundStatements)
    {
        const TRun written = Run(steps, false);
        const TRun bound = Run(steps, true);
        // Stops here on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(written.Outcomes.size(), bound.Outcomes.size());
        for (qsizetype i = 0; i < written.Outcomes.size(); ++i) {
            SCOPED_TRACE(steps[std::size_t(i)].SQL.left(60).toStdString());
            EXPECT_EQ(bound.Outcomes[i].size(), written.Outcomes[i].size());
            // Compared inside EXPECT_TRUE, with just the last 120 characters printed, because
            // EXPECT_EQ would write out texts of 70'000 characters and more. The sizes are
            // compared on their own for a short first hint.
            EXPECT_TRUE(bound.Outcomes[i] == written.Outcomes[i]) << bound.Outcomes[i].right(120).toStdString()
                << "\n  /  " << written.Outcomes[i].right(120).toStdString();
        }
        EXPECT_TRUE(bound.Profiled == written.Profiled) << bound.Profiled.size() << " / " << written.Profiled.size();
        ASSERT_EQ(bound.Contents.size(), written.Contents.size());
        for (qsizetype i = 0; i < written.Contents.size(); ++i)
            EXPECT_TRUE(bound.Contents[i] == written.Contents[i]) << written.Contents[i].left(60).toStdString();
        // Checking the written run is enough, as the loop above has already compared the bound
        // run's integrity result with it.
        EXPECT_EQ(written.Contents.back(), u"ok\r\n"_s);
        // With the threshold at 0 no long statement may reach the engine shortened; in the bound
        // run exactly boundStatements of them must.
        EXPECT_EQ(written.ShortEngineTexts, 0);
        EXPECT_EQ(bound.ShortEngineTexts, boundStatements);
        EXPECT_EQ(bound.ListedAsWritten, written.ListedAsWritten);
    }

    static QString Long(const QString& run)
    {
        QString text;
        // Whole copies are appended, so a doubled quote or a surrogate pair is not split at the
        // end. A run of 9 UTF-16 units is added 7778 times and gives 70'002. An empty run would
        // never end the loop.
        while (text.size() < 70'000)
            text += run;
        return text;
    }

    // Read when the fixture is constructed, before a test changes the setting.
    const qsizetype FSavedFrom = BoundLiteralsFrom();
    int FRuns = 0;
};

TEST_F(BoundLiteralsRunTest, AScriptRunsAsWithItsLiteralsWrittenOut)
{
    const QString text = Long(u"ab''\u00e9\u20ac\U0001F600 "_s);   // '' is one quote
    // After 70'000 zeros comes 123, so the numeric columns of n store a short number, while the
    // blob column and the one without a type keep the text they are given.
    const QString digits = QString(70'000, u'0') + u"123"_s;
    const QString real = QString(70'000, u'0') + u"1.5"_s;
    // Adds the outer quotes and doubles nothing, so a quote inside the value must already be
    // doubled, as it is in text.
    const auto L = [&](const QString& value) { return u"'"_s + value + u"'"_s; };
    // The order matters. The second insert of the same text into u breaks the unique rule, and the
    // third finds that row and updates it. Thirteen steps count as bound: the first ten, the
    // locked one, the insert into the widened t and the one into the new t. The locked step counts
    // because it is prepared before the lock stops it.
    const std::vector<TStep> steps = {
        {u"insert into t values ("_s + L(text) + u")"_s},
        {u"insert into t (v) values ("_s + L(text) + u"), ("_s + L(text + u"2"_s) + u");\n-- two rows\n"_s},
        {u"replace into t values ("_s + L(text) + u")"_s},
        // affinities of the columns take the value as they take the literal
        {u"insert into n values ("_s + L(digits) + u", "_s + L(real) + u", "_s + L(digits) + u", "_s + L(text) + u", "_s
            + L(real) + u")"_s},
        // errors at the step
        {u"insert into c values ("_s + L(text) + u")"_s},
        {u"insert into u (v) values ("_s + L(text) + u")"_s},
        {u"insert into u (v) values ("_s + L(text) + u")"_s},
        {u"insert into u (v) values ("_s + L(text) + u") on conflict (v) do update set k = k + 1"_s},
        {u"insert into s values ("_s + L(text) + u")"_s},
        {u"insert into log values ("_s + L(text) + u") returning length(v)"_s},
        // errors at the prepare, with their positions
        {u"insert into nosuch values ("_s + L(text) + u")"_s},
        {u"insert into t values ("_s + L(text) + u", 1)"_s},
        {u"insert into t values ("_s + L(text) + u") garbage"_s},
        {u"insert into t values ("_s + L(text) + u" "_s + L(u"x"_s) + u")"_s},
        // parameters: the caller's value, and one left unbound
        {u"insert into u (v, k) values ("_s + L(text + u"3"_s) + u", ?)"_s, TStep::skWithValue},
        {u"insert into u (v, k) values ("_s + L(text + u"4"_s) + u", :k)"_s},
        // another connection's lock
        {u"insert into t values ("_s + L(text + u"5"_s) + u")"_s, TStep::skLocked},
        // the schema changes between statements
        {u"alter table t add column w text default 'w'"_s},
        {u"insert into t values ("_s + L(text) + u", "_s + L(text + u"6"_s) + u")"_s},
        {u"drop trigger tr"_s},
        {u"drop table t"_s},
        {u"create table t (v blob)"_s},
        {u"insert into t values ("_s + L(text + u"7"_s) + u")"_s},
    };
    // bound: those that prepare, but for the two with parameters
    ExpectTheSame(steps, 13);
}

// A connection whose limits are lower than the engine's defaults refuses a
// long statement as written, bound or not: a statement past its length limit,
// and a value past its value limit, fail as the text as written fails.
TEST_F(BoundLiteralsRunTest, AConnectionsLowerLimitsRefuseTheStatementAsWritten)
{
    if (!FDriver.sqlite3_limit)
        GTEST_SKIP() << "the library has no limits to set";
    constexpr int kLimitLength = 0;      // SQLITE_LIMIT_LENGTH
    constexpr int kLimitSqlLength = 1;   // SQLITE_LIMIT_SQL_LENGTH
    // The statement has 70'025 characters and its value 70'000, so either one is past the limit of
    // 50'000 set below.
    const QString statement = u"insert into t values ('"_s + Long(u"abc "_s) + u"')"_s;
    const struct
    {
        const char* Name;
        int Limit;
        int Value;
    } cases[] = {
        {"statement past the connection's length limit", kLimitSqlLength, 50'000},
        {"value past the connection's value limit", kLimitLength, 50'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList outcomes;
        // The written run comes first, so outcomes[0] is the reference for the bound one.
        for (const bool bound : {false, true}) {
            SetBoundLiteralsFrom(bound ? FSavedFrom : 0);
            TDLSQLiteDatabase db;
            db.SetSQLite3Driver(&FDriver);
            db.SetFileName(Path(u"limit%1.db"_s.arg(++FRuns)));
            db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
            if (!db.Connected())
                db.SetConnected(true);
            db.Execute(u"create table t (v text)"_s);
            // The limit belongs to this one connection, so it is set anew in each pass, after the
            // table has been created. Under the statement limit, a text shortened by binding would
            // fit, and yet the statement has to be refused.
            FDriver.sqlite3_limit(db.Handle(), c.Limit, c.Value);
            try {
                db.Execute(statement);
                outcomes.append(u"done"_s);
            } catch (const ESQLiteException& e) {
                outcomes.append(e.Message().left(200) + u" | "_s + e.GetParam(u"ErrorCode"_s));
            }
            // A refused statement must leave no row behind in either pass.
            EXPECT_EQ(db.QueryFirstValue(u"select count(*) from t"_s), u"0"_s);
        }
        EXPECT_TRUE(outcomes[0].endsWith(u" | 18"_s)) << outcomes[0].toStdString();   // SQLITE_TOOBIG
        EXPECT_EQ(outcomes[1], outcomes[0]);
    }
}

// A statement run by what a long statement's report serves (between its
// prepare and its step) leaves the outer one reported by its own text.
TEST_F(BoundLiteralsRunTest, AStatementRunWhileAnotherWaitsLeavesItsTextAsWritten)
{
    if (!FDriver.sqlite3drv_supports_profile())
        GTEST_SKIP() << "the library reports no profile";
    const QString outer = u"insert into t values ('"_s + Long(u"outer "_s) + u"')"_s;
    const QString inner = u"insert into t values ('"_s + Long(u"inner "_s) + u"')"_s;
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "written");
        SetBoundLiteralsFrom(bound ? FSavedFrom : 0);
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(&FDriver);
        db.SetFileName(Path(bound ? u"nested-bound.db"_s : u"nested-written.db"_s));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        if (!db.Connected())
            db.SetConnected(true);
        db.Execute(u"create table t (v text)"_s);
        QStringList profiled;
        db.SetOnProfile([&](QObject*, const QString& sql, sqlite3_uint64) {
            if (sql.size() > 60'000)   // not the change check's reads
                profiled.append(sql);
        });
        bool served = false;
        db.OnProgress = [&](QObject*, bool&) {
            // The flag is set before the inner statement starts, so progress calls during that
            // statement don't start another one.
            if (!std::exchange(served, true))
                db.Execute(inner);
        };
        db.Execute(outer);
        // Both hooks refer to locals declared after db, which are destroyed before it, so they are
        // removed while those locals still exist.
        db.OnProgress = nullptr;
        db.SetOnProfile(nullptr);
        EXPECT_TRUE(served);
        // The inner statement finishes while the outer one waits, so it is reported first. The
        // full texts are compared, so a shortened text, or the inner text reported twice, fails
        // here.
        EXPECT_TRUE(profiled == (QStringList{inner, outer})) << profiled.size();
        EXPECT_EQ(db.QueryFirstValue(u"select count(*) from t"_s), u"2"_s);
    }
}

} // namespace
