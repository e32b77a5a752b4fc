// The "Check database" window driven offscreen from a timer over real
// files: a clean one, one with problems of all four checks, one with a
// zeroed table page; the toggles and Start, Stop with its question, and a
// window that will not close while a run is in progress.
#include "Korvane.DatabaseCheck.h"

#include "Korvane.DatabaseCheckRun.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.GroupBox.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ProgressBar.h"
#include "Zel.Test.DamagedFile.h"
#include "Zel.Test.Database.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs the real check window modally over a database of its own for each test. A test hands Show
// an action; WhenShown runs it inside the modal loop, where RunToEnd presses Start and pumps
// events until the run is over, and the expectations read the window, its log and the run's data
// set while the form still exists. Show then presses Close, which lets ShowModal return its result
// to the test.
class DatabaseCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quote pair lives outside the fixture, so the old one is kept for TearDown; without
        // that the brackets would stay in force for whatever test runs next.
        FOldPair = IdentifierQuotePair();
        SetIdentifierQuotePair(u"[]"_s);
        T.Open();
    }
    void TearDown() override { SetIdentifierQuotePair(FOldPair); }

    // Shows the window over the test's database, runs Action inside its
    // modal loop and answers the modal result.
    int Show(const std::function<void(TfrmDatabaseCheck*)>& Action)
    {
        TfrmDatabaseCheck form;
        form.SetDatabase(&T.Db);
        // Registered before ShowModal, because that call blocks until the window closes. A failed
        // ASSERT inside Action leaves only Action, so the closing step below still runs and the
        // test cannot hang in the modal loop.
        WhenShown<TfrmDatabaseCheck>([&](TfrmDatabaseCheck* f) {
            Action(f);
            if (f->isVisible())
                f->CloseButton()->click();
        });
        return form.ShowModal();
    }
    // Start, then events until the run finished and the timer showed it.
    static void RunToEnd(TfrmDatabaseCheck* f)
    {
        f->StartButton()->click();
        // The click returns with the run still going, so events have to be pumped for it to
        // finish. A timeout ends only this helper; the calling test carries on with its own
        // expectations.
        ASSERT_TRUE(PumpUntil([f] { return !f->Run()->Running(); }, std::chrono::seconds(60)));
    }
    static QString Cell(TfrmDatabaseCheck* f, const QString& field)
    {
        // Reads the data set's current row, so the caller must have moved to the wanted row first.
        return f->Run()->DataSet()->FieldByName(field)->AsString();
    }

    TMainFormScope FMainForm;
    TTestDatabase T;
    QString FOldPair;
};

} // namespace

TEST_F(DatabaseCheckTest, StartWantsAtLeastOneCheck)
{
    Show([](TfrmDatabaseCheck* f) {
        EXPECT_EQ(f->windowTitle(), u"Check database"_s);
        EXPECT_TRUE(f->StartButton()->isEnabled());
        // With all four off Start is disabled, and switching a single one back on is enough to
        // enable it again.
        for (TZelToggleSwitch* toggle : {f->IntegrityToggle(), f->ForeignKeysToggle(), f->SchemaToggle(),
                                         f->IndexesToggle()})
            toggle->setChecked(false);
        EXPECT_FALSE(f->StartButton()->isEnabled());
        f->SchemaToggle()->setChecked(true);
        EXPECT_TRUE(f->StartButton()->isEnabled());
        EXPECT_EQ(f->SchemaToggle()->text(), u"Schema references (views and triggers)"_s);
        EXPECT_EQ(f->Pages()->ActivePage(), f->LogTab());
        EXPECT_FALSE(f->ProgressBar()->isVisible());
    });
}

TEST_F(DatabaseCheckTest, ACleanFileLogsEveryStepAndKeepsTheLogTab)
{
    // One indexed row, with no foreign key, view or trigger. The log must still name all four
    // steps, including those with nothing to look at.
    T.Db.Execute(u"create table t(id integer primary key, a); create index ia on t(a); insert into t(a) values (1)"_s);
    const int result = Show([](TfrmDatabaseCheck* f) {
        RunToEnd(f);
        EXPECT_EQ(f->LogMemo()->toPlainText(),
                  u"Starting: Integrity\nFinished: Integrity\nStarting: Foreign keys\nFinished: Foreign keys\n"
                  u"Starting: Schema\nFinished: Schema\nStarting: Indexes\nFinished: Indexes"_s);
        // The prefix ends in "0:0", so a total of 0:03 matches while 0:12 would fail: the run over
        // this tiny file has to stay below ten seconds.
        EXPECT_TRUE(f->StatusText().startsWith(u"No problems found  --  Total time: 0:0"_s))
            << f->StatusText().toStdString();
        EXPECT_EQ(f->Pages()->ActivePage(), f->LogTab());
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
        EXPECT_FALSE(f->ProgressBar()->isVisible());
        EXPECT_TRUE(f->ChecksGroup()->isEnabled());
    });
    // Show presses Close after the action, so this is the result that the Close button gives.
    EXPECT_EQ(result, mrOk);
}

TEST_F(DatabaseCheckTest, ProblemsOfAllFourChecksFillTheResultTab)
{
    TDamagedFile::MakeCheckProblems(T.Db);
    Show([](TfrmDatabaseCheck* f) {
        f->resize(1000, 560);
        RunToEnd(f);
        EXPECT_EQ(f->Pages()->ActivePage(), f->ResultTab());
        TDLMemDataSet* ds = f->Run()->DataSet();
        QStringList checks;
        for (ds->First(); !ds->Eof(); ds->Next())
            checks << Cell(f, u"Check"_s);
        // removeDuplicates keeps the first of equal entries, so Integrity, Integrity, Schema
        // becomes Integrity, Schema. The comparison below therefore checks the order in which the
        // checks first report, besides their names.
        checks.removeDuplicates();
        EXPECT_EQ(checks, (QStringList{u"Integrity"_s, u"Foreign keys"_s, u"Schema"_s, u"Indexes"_s}));
        EXPECT_TRUE(f->StatusText().startsWith(u"Problems found: %1  --  Total time: "_s.arg(ds->RecordCount())))
            << f->StatusText().toStdString();
        EXPECT_EQ(f->ResultGrid()->DataSource()->DataSet(), ds);
        // Lets pending layout and paint events through, so that the picture and the column widths
        // below show the filled grid.
        QApplication::processEvents();
        f->grab().save(ScreenshotPath(u"DatabaseCheck"_s));
        // the short columns fit their longest text, and Detail fills the rest
        TZelDBGrid* grid = f->ResultGrid();
        const QFontMetrics fm = grid->fontMetrics();
        EXPECT_GT(grid->ColumnWidth(u"Check"_s), fm.horizontalAdvance(u"Foreign keys"_s));
        const int shown = grid->ColumnWidth(u"Check"_s) + grid->ColumnWidth(u"Object"_s)
            + grid->ColumnWidth(u"Detail"_s);
        // The three columns together must take more than three quarters of the grid: at 980
        // pixels, more than 735.
        EXPECT_GT(shown, grid->width() * 3 / 4) << shown << " of " << grid->width();
    });
}

TEST_F(DatabaseCheckTest, AZeroedTablePageIsAnIntegrityProblem)
{
    T.Db.Execute(u"create table big(id integer primary key, a text);"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000)"
                 u" insert into big(a) select printf('row %08d with some text', i) from n"_s);
    // The page numbers are asked for while the file is still intact and connected. More than four
    // leaves makes index 2 valid and puts the zeroed page in the middle of the table.
    const QList<int> leaves = TDamagedFile::PagesOf(T.Db, u"big"_s, u"leaf"_s);
    ASSERT_GT(leaves.size(), 4);
    const int pageSize = T.Db.PageSize();
    // The connection is closed around the change to the file, so that no page it has cached can
    // hide the zeroed one; after reconnecting the pages come from the disk again.
    T.Db.SetConnected(false);
    TDamagedFile::ZeroPage(T.Db.FileName(), leaves[2], pageSize);
    T.Db.SetConnected(true);
    Show([](TfrmDatabaseCheck* f) {
        // Only Integrity stays on, so the first result row can come from no other check.
        f->ForeignKeysToggle()->setChecked(false);
        f->SchemaToggle()->setChecked(false);
        f->IndexesToggle()->setChecked(false);
        RunToEnd(f);
        EXPECT_EQ(f->Pages()->ActivePage(), f->ResultTab());
        f->Run()->DataSet()->First();
        EXPECT_EQ(Cell(f, u"Check"_s), u"Integrity"_s);
        EXPECT_EQ(Cell(f, u"Object"_s), u"main"_s);
        EXPECT_FALSE(Cell(f, u"Detail"_s).isEmpty());
    });
}

TEST_F(DatabaseCheckTest, StopAsksFirstAndTheWindowStaysWhileTheRunLasts)
{
    // 400000 rows under two indexes keep the run busy long enough for the attempts to close and
    // both answers to happen before it ends. The modulus spreads column a over 1013 values, about
    // 395 rows each.
    T.Db.Execute(u"create table big(id integer primary key, a, b); create index ba on big(a);"
                 u" create index bb on big(b, a);"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 400000)"
                 u" insert into big(a, b) select i % 1013, printf('%06d', i) from n"_s);
    QStringList questions;
    int answer = mrNo;
    // The replacement refers to the locals questions and answer, so the previous procedure must be
    // back before they go out of scope. The ASSERTs in the action return only from that lambda, so
    // the restoring call at the end is reached even when they fail.
    const TMessageDlgProc previous = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int, std::optional<TMsgDlgBtn>) {
            EXPECT_EQ(type, mtWarning);
            EXPECT_TRUE(buttons.Contains(mbYes) && buttons.Contains(mbNo));
            questions << msg;
            return answer;
        });
    Show([&](TfrmDatabaseCheck* f) {
        f->StartButton()->click();
        ASSERT_TRUE(f->Run()->Running());
        EXPECT_EQ(f->StartButton()->text(), u"Stop"_s);
        EXPECT_TRUE(f->ProgressBar()->isVisible());
        EXPECT_FALSE(f->ChecksGroup()->isEnabled());
        // neither Close, Escape nor the close box ends the window meanwhile
        f->CloseButton()->click();
        QTest::keyClick(f, Qt::Key_Escape);
        f->close();
        EXPECT_TRUE(f->isVisible());
        f->StartButton()->click();   // answered No: the run goes on
        // Exactly one question so far: the three attempts to close the window were refused without
        // asking anything.
        EXPECT_EQ(questions, QStringList{u"Stop the check?"_s});
        EXPECT_TRUE(f->Run()->Processing());
        answer = mrYes;
        f->StartButton()->click();
        // Answering Yes clears Processing at once, while Running holds until the run has really
        // ended, which is why events are pumped before the final texts are read.
        EXPECT_FALSE(f->Run()->Processing());
        ASSERT_TRUE(PumpUntil([f] { return !f->Run()->Running(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(f->LogMemo()->toPlainText().endsWith(u"Stopped by the user"_s));
        EXPECT_TRUE(f->StatusText().startsWith(u"Stopped -- Problems found: "_s)) << f->StatusText().toStdString();
        EXPECT_EQ(f->StartButton()->text(), u"Start"_s);
    });
    SetMessageDlgProc(previous);
}

TEST_F(DatabaseCheckTest, TheStatusShowsTheStepWithItsElapsedTimeWhileRunning)
{
    T.Db.Execute(u"create table big(id integer primary key, a); create index ba on big(a);"
                 u" with recursive n(i) as (select 1 union all select i + 1 from n where i < 300000)"
                 u" insert into big(a) select i % 97 from n"_s);
    Show([](TfrmDatabaseCheck* f) {
        f->StartButton()->click();
        QString seen;
        // TimerTick is called by hand on each poll, so the status is refreshed without waiting for
        // the timer. The loop also ends when the run does; then seen stays empty and the next
        // expectation fails.
        PumpUntil([&] {
            f->TimerTick();
            if (f->StatusText().startsWith(u"Checking "_s))
                seen = f->StatusText();
            return !seen.isEmpty() || !f->Run()->Running();
        });
        // Accepts for example "Checking integrity  0:00", with two spaces before the time and two
        // digits for the seconds.
        EXPECT_TRUE(seen.contains(QRegularExpression(u"^Checking (integrity|foreign keys|schema references|indexes)  \\d+:\\d\\d"_s)))
            << seen.toStdString();
        // The window refuses to close during a run, so the run has to end here; otherwise the
        // Close click in Show would do nothing and ShowModal would not return.
        PumpUntil([f] { return !f->Run()->Running(); }, std::chrono::seconds(60));
    });
}
