// The task runner window offscreen on real files: a vacuum that completes
// (every row kept), a stop, an engine error, a long error text, an in-memory
// database on the caller's connection, Escape, and a half-read query of the
// caller that would otherwise keep the vacuum from running.
#include "Korvane.DatabaseTask.h"

#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"

#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs the task window on a filled file and keeps what it showed. Run registers a callback and
// then blocks in the window's own modal Run; the callback performs the test's action, pumps events
// until the statement ends, copies texts and states into the members, calls AfterOutcome and
// closes the window. Tests read those members afterwards, when the window no longer exists, next
// to the returned result.
class DatabaseTaskTest : public ::testing::Test
{
protected:
    void SetUp() override { T.Open(); }

    // Fills the test's database with Rows rows (and an index), then deletes every third.
    void Fill(int Rows)
    {
        // Fill(3000) inserts ids 1 to 3000 and deletes the 1000 that divide by three, leaving
        // 2000. The emptied pages stay in the file, which gives a vacuum something to hand back.
        // Table t must not exist yet, so a test can call this once.
        T.Db.Execute(u"create table t(id integer primary key, v text); create index tv on t(v);"
                     u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1)"
                     u" insert into t(v) select hex(randomblob(24)) from n; delete from t where id % 3 = 0"_s
                         .arg(Rows));
    }
    // Runs the window; Action acts once it is shown, then it is closed
    // when it shows an outcome.
    TTaskResult Run(const QString& SQL, const std::function<void(TfrmDatabaseTask*)>& Action = {},
                    const QString& Caption = u"Vacuum"_s)
    {
        WhenShown<TfrmDatabaseTask>([this, Action](TfrmDatabaseTask* f) {
            if (Action)
                Action(f);
            // A timeout is recorded without returning, so the state is still copied and the button
            // still pressed.
            if (!PumpUntil([f] { return !f->Running(); }, std::chrono::seconds(60)))
                ADD_FAILURE() << "the statement did not end";
            Outcome = f->OutcomeText();
            Shown = f->StatusLabel()->text();
            Button = f->StopButton()->text();
            BarVisible = f->ProgressBar()->isVisible();
            OnCaller = f->OnCallersConnection();
            if (AfterOutcome)
                AfterOutcome(f);
            // After an outcome this button reads Close and ends the window. AfterOutcome may
            // already have closed it, as the Escape test does, hence the check.
            if (f->isVisible())
                f->StopButton()->click();
        });
        return TfrmDatabaseTask::Run(&T.Db, Caption, u"Rebuilding the database file..."_s, u"Vacuum completed OK"_s,
                                     u"Vacuum"_s, SQL);
    }

    TMainFormScope FMainForm;
    TTestDatabase T;
    QString Outcome, Shown, Button;
    // BarVisible starts as true, so a callback that never ran cannot pass for a hidden progress
    // bar.
    bool BarVisible = true, OnCaller = false;
    std::function<void(TfrmDatabaseTask*)> AfterOutcome;
};

} // namespace

TEST_F(DatabaseTaskTest, AVacuumShowsItsDoneTextAndKeepsEveryRow)
{
    Fill(3000);
    // Taken after Fill and compared again after the vacuum: the content must be equal even though
    // the file is rebuilt and shorter.
    const QString before = DatabaseDigest(T.Db);
    const int pages = T.Db.PageCount();
    AfterOutcome = [](TfrmDatabaseTask* f) {
        f->resize(f->width(), f->height());
        f->grab().save(ScreenshotPath(u"TaskRunner"_s));
    };
    const TTaskResult result = Run(u"VACUUM"_s);
    EXPECT_EQ(result.Outcome, toDone);
    EXPECT_TRUE(result.ErrorMessage.isEmpty());
    EXPECT_FALSE(result.Elapsed.isEmpty());
    EXPECT_TRUE(Outcome.startsWith(u"Vacuum completed OK\r\nTotal time: "_s)) << Outcome.toStdString();
    // The outcome text breaks its lines with \r\n while the label shows plain \n, so one is
    // converted before comparing.
    EXPECT_EQ(Shown, QString(Outcome).replace(u"\r\n"_s, u"\n"_s));
    EXPECT_EQ(Button, u"Close"_s);
    EXPECT_FALSE(BarVisible);
    EXPECT_FALSE(OnCaller) << "a file gets a connection of its own";
    EXPECT_EQ(DatabaseDigest(T.Db), before);
    EXPECT_EQ(T.Db.IntegrityCheck().trimmed(), u"ok"_s);
    EXPECT_LT(T.Db.PageCount(), pages) << "the deleted rows' pages went back";
}

TEST_F(DatabaseTaskTest, StopShowsStoppingThenStoppedAndChangesNothing)
{
    // 60000 rows keep the vacuum busy long enough for the click to reach it while it is running.
    Fill(60000);
    const QString before = DatabaseDigest(T.Db);
    QStringList seen;
    const TTaskResult result = Run(u"VACUUM"_s, [&](TfrmDatabaseTask* f) {
        f->StopButton()->click();
        // Read straight after the click with no events in between: the text and the disabled
        // button must change at once, before the statement has given up.
        seen << f->StatusLabel()->text();
        EXPECT_FALSE(f->StopButton()->isEnabled());
        f->close();   // refused while the statement runs
        EXPECT_TRUE(f->isVisible());
    });
    EXPECT_EQ(seen, QStringList{u"Stopping..."_s});
    EXPECT_EQ(result.Outcome, toStopped);
    EXPECT_TRUE(result.ErrorMessage.isEmpty());
    EXPECT_EQ(Outcome, u"Stopped. Nothing was changed."_s);
    EXPECT_EQ(Button, u"Close"_s);
    EXPECT_EQ(DatabaseDigest(T.Db), before);
    EXPECT_EQ(T.Db.IntegrityCheck().trimmed(), u"ok"_s);
}

TEST_F(DatabaseTaskTest, AStopThatComesAfterTheStatementCompletedCountsAsDone)
{
    Fill(60000);
    const TTaskResult result = Run(u"VACUUM"_s, [](TfrmDatabaseTask* f) {
        ASSERT_TRUE(f->Running());
        // no events meanwhile: the worker's end has not reached the window yet
        ASSERT_TRUE(WaitFor([f] { return f->StatementEnded(); }, std::chrono::seconds(60)));
        // The statement has ended but the window still counts as running, as it learns of the end
        // through an event. Stop is pressed in exactly this gap.
        ASSERT_TRUE(f->Running());
        f->StopButton()->click();
    });
    EXPECT_EQ(result.Outcome, toDone) << "the copy is complete: nothing may treat it as stopped";
    EXPECT_TRUE(Outcome.startsWith(u"Vacuum completed OK"_s)) << Outcome.toStdString();
}

TEST_F(DatabaseTaskTest, AnEngineErrorIsShownAndReturnedAndALongOneGrowsTheWindow)
{
    // The folder does not exist, so the engine cannot create the file, and the 400 letters in its
    // name make the error text long enough to need several lines.
    const QString missing = T.Path(u"no such folder/"_s + QString(400, u'x') + u".db"_s);
    int height = 0, minimum = 0;
    bool wholeText = false;
    AfterOutcome = [&](TfrmDatabaseTask* f) {
        height = f->height();
        minimum = f->GetMinimumClientSize().height();
        // heightForWidth tells how tall the wrapped text is at the label's present width; a label
        // at least that tall cuts nothing off.
        wholeText = f->StatusLabel()->height() >= f->StatusLabel()->heightForWidth(f->StatusLabel()->width());
    };
    const TTaskResult result = Run(u"VACUUM INTO "_s + SQLStringLiteral(missing), {}, u"Vacuum into"_s);
    EXPECT_EQ(result.Outcome, toFailed);
    EXPECT_TRUE(result.ErrorMessage.contains(u"unable to open"_s)) << result.ErrorMessage.toStdString();
    EXPECT_EQ(Outcome, result.ErrorMessage);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_GT(height, minimum) << "the long text made the window taller";
    EXPECT_TRUE(wholeText);
}

TEST_F(DatabaseTaskTest, AnInMemoryDatabaseRunsOnTheCallersConnectionWhoseHandlerComesBack)
{
    // A second connection to :memory: would get an empty database of its own, so this task can
    // only run on the caller's connection. The window then has to borrow that connection's
    // OnProgress handler and give it back.
    TDLSQLiteDatabase mem;
    mem.SetSQLite3Driver(&T.Driver);
    mem.SetFileName(u":memory:"_s);
    mem.SetConnected(true);
    mem.Execute(u"create table t(x); insert into t values (1), (2)"_s);
    int calls = 0;
    mem.OnProgress = [&calls](QObject*, bool& doContinue) {
        ++calls;
        doContinue = true;
    };
    WhenShown<TfrmDatabaseTask>([&](TfrmDatabaseTask* f) {
        ASSERT_TRUE(PumpUntil([f] { return !f->Running(); }));
        OnCaller = f->OnCallersConnection();
        f->StopButton()->click();
    });
    const TTaskResult result = TfrmDatabaseTask::Run(&mem, u"Reindex All Tables"_s, u"Rebuilding every index..."_s,
                                                     u"Reindex completed OK"_s, u"Reindex"_s, u"REINDEX"_s);
    EXPECT_EQ(result.Outcome, toDone);
    EXPECT_TRUE(OnCaller);
    ASSERT_TRUE(static_cast<bool>(mem.OnProgress));
    bool go = false;
    mem.OnProgress(&mem, go);
    // The single call is the one made by hand just above, so the caller's handler was not invoked
    // while the task ran and is in place again now.
    EXPECT_EQ(calls, 1) << "the caller's own handler is back in place";
    EXPECT_EQ(mem.GetStringValue(u"select count(*) from t"_s), u"2"_s);
}

TEST_F(DatabaseTaskTest, EscapeStopsWhileRunningAndClosesAfterwards)
{
    Fill(60000);
    bool closedByEscape = false;
    // Escape is sent twice: first by the action during the run, where it acts as Stop, and then
    // here with the outcome on screen, where it closes the window.
    AfterOutcome = [&](TfrmDatabaseTask* f) {
        QTest::keyClick(f, Qt::Key_Escape);
        closedByEscape = !f->isVisible();
    };
    const TTaskResult result = Run(u"VACUUM"_s, [](TfrmDatabaseTask* f) {
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_EQ(f->StatusLabel()->text(), u"Stopping..."_s);
    });
    EXPECT_EQ(result.Outcome, toStopped);
    EXPECT_TRUE(closedByEscape);
}

TEST_F(DatabaseTaskTest, AHalfReadQueryOfTheCallerDoesNotKeepTheVacuumOut)
{
    Fill(5000);
    TDLQuery q;
    q.SetDatabase(&T.Db);
    q.SetSQLText(u"select id, v from t"_s);
    q.Open();
    // This is the condition the test depends on: a statement still open on the caller's
    // connection. Had the query been read to its end, nothing would stand in the vacuum's way.
    ASSERT_NE(q.CursorStatement(), nullptr) << "the grid's statement is kept open";
    const QString before = DatabaseDigest(T.Db);
    const TTaskResult result = Run(u"VACUUM"_s);
    EXPECT_EQ(result.Outcome, toDone) << result.ErrorMessage.toStdString();
    EXPECT_EQ(DatabaseDigest(T.Db), before);
    // Last makes the query fetch its remaining rows, so it has to work across the rebuilt file.
    q.Last();
    EXPECT_FALSE(q.FieldByName(u"id"_s)->AsString().isEmpty()) << "the query reads on afterwards";
}
