// One refresh of the open-statement list on real connections: statements
// left stepped (holding), idle ones of the connection's own and of other
// components, and the program's registered lock holds.
#include "Korvane.OpenStatementList.h"

#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// TDateTime counts days, so one second is 1/86400 of its unit.
constexpr TDateTime kSecond = 1.0 / 86400.0;

// A component that keeps a statement on the connection, as a dataset does.
class THolder : public IDLCursorHolder
{
public:
    // Nothing to release here: the statement belongs to the fixture's FStatements.
    void ReleaseCursor() override {}
    bool IsReading() override { return false; }
    sqlite3_stmt* CursorStatement() override { return Statement; }
    sqlite3_stmt* Statement = nullptr;
};

class OpenStatementListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        A.Open();
        B.Open();
        // Three rows mean that a statement stepped once stands in the middle of its result, and so
        // still holds the database.
        for (ZelTest::TTestDatabase* t : {&A, &B})
            t->Db.Execute(u"create table t(a); insert into t values (1), (2), (3)"_s);
    }
    void TearDown() override
    {
        // Holders go first, because they hand out raw pointers to the statements that the next
        // step finalizes; both steps need the connections, which are still alive here.
        for (auto& [t, h] : FHolders)
            t->Db.UnregisterCursorHolder(h.get());
        FStatements.clear();
    }
    // A statement prepared on the connection, stepped once when Step.
    sqlite3_stmt* Prepare(ZelTest::TTestDatabase& t, const QString& sql, bool step)
    {
        // The finalizer carries this connection's driver, so a statement is finalized through the
        // library it was prepared with, whichever of the two databases it came from.
        FStatements.emplace_back(nullptr, TSQLiteStmtFinalizer{&t.Driver});
        t.Db.PrepareSQLChecked(sql, FStatements.back());
        if (step)
            EXPECT_EQ(t.Driver.sqlite3_step(FStatements.back().get()), SQLITE_ROW);
        // Later growth of the vector moves the handle and not the statement, so callers can keep
        // this pointer until TearDown.
        return FStatements.back().get();
    }
    void MakeOwn(ZelTest::TTestDatabase& t, sqlite3_stmt* statement)
    {
        // Kept on the heap because the connection remembers the holder's address, which must not
        // change when FHolders grows.
        auto holder = std::make_unique<THolder>();
        holder->Statement = statement;
        t.Db.RegisterCursorHolder(holder.get());
        FHolders.emplace_back(&t, std::move(holder));
    }
    std::vector<TOpenStatementSource> Sources() { return {{u"alpha"_s, &A.Db}, {u"beta"_s, &B.Db}}; }
    static QStringList RowTexts(const TOpenStatementPass& pass)
    {
        QStringList rows;
        // The fields are database, holding, held time and SQL: "alpha|yes||select a from t" is a
        // holding statement seen for the first time, with no held time yet.
        for (const TOpenStatementRow& r : pass.Rows)
            rows << r.Database + u'|' + r.Holding + u'|' + r.Held + u'|' + r.SQL;
        return rows;
    }

    ZelTest::TTestDatabase A, B;
    TStatementHoldTimes Times;
    std::vector<TSQLiteStmt> FStatements;
    std::vector<std::pair<ZelTest::TTestDatabase*, std::unique_ptr<THolder>>> FHolders;
};

} // namespace

TEST_F(OpenStatementListTest, NothingOpenReadsAsNoneHolding)
{
    // The current time is passed in as a plain day number, so the tests decide how much time has
    // passed.
    const TOpenStatementPass pass = CollectOpenStatements({}, {}, Times, false, 46000);
    EXPECT_TRUE(pass.Rows.empty());
    EXPECT_EQ(pass.Summary, u"0 open, none holding. Another application can read and write every open database."_s);
    // Idle statements the connections keep for themselves hold nothing.
    const TOpenStatementPass idle = CollectOpenStatements(Sources(), {}, Times, true, 46000);
    EXPECT_EQ(idle.Holding, 0);
    // The count is taken from the result itself, since how many statements a connection keeps for
    // its own use is not fixed by this test.
    EXPECT_EQ(idle.Summary,
              u"%1 open, none holding. Another application can read and write every open database."_s.arg(idle.Open));
}

TEST_F(OpenStatementListTest, BusyOwnAndForeignStatementsWithAndWithoutShowAll)
{
    const TOpenStatementPass before = CollectOpenStatements(Sources(), {}, Times, true, 46000);
    ASSERT_EQ(before.Holding, 0);
    // Five statements are prepared below, but just one adds to the hidden count: the idle one
    // without a registered holder. The baseline absorbs whatever the connections already had open.
    const int open = before.Open + 5, hidden = before.Hidden + 1;
    Prepare(A, u"select a from t"_s, true);                       // busy, foreign
    MakeOwn(A, Prepare(A, u"select a + 1 from t"_s, false));      // idle, the connection's own
    Prepare(A, u"select a + 2 from t"_s, false);                  // idle, foreign
    Prepare(B, u"select a * 2 from t"_s, true);                   // busy
    Prepare(B, u"select a * 3 from t"_s, true);                   // busy, same database again

    const TOpenStatementPass pass = CollectOpenStatements(Sources(), {}, Times, false, 46000);
    EXPECT_EQ(pass.Open, open);
    EXPECT_EQ(pass.Holding, 3);
    EXPECT_EQ(pass.Hidden, hidden);
    // Without show-all, the rows are all open statements minus the hidden ones; the idle statement
    // made the connection's own stays in the list.
    EXPECT_EQ(RowTexts(pass).size(), open - hidden);
    EXPECT_TRUE(RowTexts(pass).contains(u"alpha|yes||select a from t"_s));
    EXPECT_TRUE(RowTexts(pass).contains(u"alpha|||select a + 1 from t"_s));
    EXPECT_FALSE(RowTexts(pass).contains(u"alpha|||select a + 2 from t"_s));
    // beta has two holding statements but is named once, while the count of 3 covers each of them.
    EXPECT_EQ(pass.Summary,
              u"%1 open, 3 holding. Another application cannot write to: alpha, beta (%2 not shown, holding nothing)"_s
                  .arg(open)
                  .arg(hidden));

    // Show-all changes the rows and drops the "not shown" part of the summary; the counts of open
    // and holding statements stay the same.
    const TOpenStatementPass all = CollectOpenStatements(Sources(), {}, Times, true, 46000);
    EXPECT_EQ(int(all.Rows.size()), open);
    EXPECT_TRUE(RowTexts(all).contains(u"alpha|||select a + 2 from t"_s));
    EXPECT_EQ(all.Summary, u"%1 open, 3 holding. Another application cannot write to: alpha, beta"_s.arg(open));
}

TEST_F(OpenStatementListTest, AHoldingStatementsTimeGrowsAndRestartsAfterAnIdleRefresh)
{
    sqlite3_stmt* s = Prepare(A, u"select a from t"_s, true);
    // Times lives on between these calls, and that is what makes a held time possible: it runs
    // from the first refresh that saw the statement holding, not from the moment it was stepped.
    const auto heldOf = [&](TDateTime now) {
        const TOpenStatementPass pass = CollectOpenStatements({{u"alpha"_s, &A.Db}}, {}, Times, true, now);
        return pass.Rows.empty() ? u"(no row)"_s : pass.Rows[0].Held;
    };
    const TDateTime t0 = 46000;
    EXPECT_EQ(heldOf(t0), QString());
    EXPECT_EQ(heldOf(t0 + kSecond), u"1s"_s);
    EXPECT_EQ(heldOf(t0 + 2 * kSecond), u"2s"_s);
    // The reset makes the statement idle, and the refresh at 3 s sees that and forgets the old
    // start. Stepped again, it is first seen at 4 s, so the refresh at 6 s reads 2s and not 6s.
    A.Driver.sqlite3_reset(s);
    EXPECT_EQ(heldOf(t0 + 3 * kSecond), QString());
    ASSERT_EQ(A.Driver.sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(heldOf(t0 + 4 * kSecond), QString());
    EXPECT_EQ(heldOf(t0 + 6 * kSecond), u"2s"_s);
}

TEST_F(OpenStatementListTest, LockHoldsAreAlwaysListedWithTheirOwnStart)
{
    const int token = LockWatch().Hold(u"Row counter"_s, u"reading alpha.t"_s);
    std::vector<TLockHold> holds;
    // The watch is shared by the whole program, so the hold made here is picked out by its token.
    for (const TLockHold& h : LockWatch().Snapshot())
        if (h.Token == token)
            holds.push_back(h);
    ASSERT_EQ(holds.size(), 1u);
    // A hold brings its own start in Since, so the very first refresh can already read 7s, where a
    // statement would show an empty time.
    const TOpenStatementPass pass = CollectOpenStatements({}, holds, Times, false, holds[0].Since + 7 * kSecond);
    LockWatch().Release(token);
    EXPECT_EQ(RowTexts(pass), QStringList{u"Row counter|yes|7s|reading alpha.t"_s});
    // The holder's name takes the place of a database name, in the row as well as in the summary.
    EXPECT_EQ(pass.Summary, u"1 open, 1 holding. Another application cannot write to: Row counter"_s);
}

TEST_F(OpenStatementListTest, ShowAllSettingReadsOnlyOneAsOn)
{
    const auto settings = KeyValueSettings();
    ASSERT_TRUE(settings);
    WriteShowAllStatements(true);
    EXPECT_EQ(settings->GetValues(u"OpenStatements.ShowAll"_s), u"1"_s);
    EXPECT_TRUE(ReadShowAllStatements());
    WriteShowAllStatements(false);
    EXPECT_EQ(settings->GetValues(u"OpenStatements.ShowAll"_s), u"0"_s);
    // Just the exact text "1" turns the setting on; an empty value, as when nothing was stored,
    // reads as off.
    for (const QString& value : {u"0"_s, u"yes"_s, u"true"_s, QString()}) {
        settings->SetValues(u"OpenStatements.ShowAll"_s, value);
        EXPECT_FALSE(ReadShowAllStatements()) << value.toStdString();
    }
}
