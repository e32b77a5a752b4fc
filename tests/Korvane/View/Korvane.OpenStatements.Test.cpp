// The open-statements window offscreen over real open databases: a
// statement left stepped on a connection, the program's own lock hold, the
// "Show all statements" switch and its setting, and the timer that
// refreshes only a window that shows and is not minimised.
#include "Korvane.OpenStatements.h"

#include "Korvane.DBGrid.h"
#include "Korvane.MetadataList.h"
#include "Zel.Button.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.ToggleSwitch.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

class OpenStatementsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The driver is shared by the tests, so the library is loaded only if an earlier one has
        // not done so.
        TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
        if (!driver->DriverLoaded())
            ASSERT_TRUE(driver->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        // The switch is stored outside the window, so it is set to off here to keep one test from
        // affecting the next.
        KeyValueSettings()->SetValues(u"OpenStatements.ShowAll"_s, u"0"_s);
        const QString file = CreateTestDatabaseFile(
            FDir.path() + u"/sales.db"_s,
            u"create table orders(id integer primary key, customer text, total real);"
            u" insert into orders(customer, total) values ('Ada', 12.5), ('Brook', 30), ('Cole', 7.25)"_s);
        FList.OpenDatabase(file, u"sales"_s, false, {}, nullptr);
        ASSERT_EQ(FList.Count(), 1);
        FDb = FList.DatabaseOf(FList.Items(0));
        ASSERT_NE(FDb, nullptr);
    }
    void TearDown() override
    {
        // Statements are finalised before the databases are closed, since SQLite will not fully
        // close a connection that still has statements. A token of 0 means no hold was taken, so
        // there is nothing to release.
        FStatement.reset();
        FIdle.reset();
        if (FToken)
            LockWatch().Release(FToken);
        FList.CloseAllDatabases();
    }
    // A statement of another component, stepped once when Step: it holds the file.
    void Prepare(TSQLiteStmt& statement, const QString& sql, bool step)
    {
        // The members start with a finaliser that has no driver, so the statement is replaced by
        // one that can finalise through the driver of FDb before anything is prepared into it.
        statement = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FDb->SQLite3Driver()});
        FDb->PrepareSQLChecked(sql, statement);
        // Stopping at SQLITE_ROW leaves the query unfinished, and its read lock stays until the
        // statement is reset or finalised.
        if (step)
            ASSERT_EQ(FDb->SQLite3Driver()->sqlite3_step(statement.get()), SQLITE_ROW);
    }
    // Gives each row as "Database|Holding|SQL", with an empty middle part for a statement that
    // holds nothing. It moves the dataset to its end, so each call starts again with First().
    static QStringList Rows(TfrmOpenStatements* f)
    {
        QStringList rows;
        TDLMemDataSet* ds = f->DataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << ds->FieldByName(u"Database"_s)->AsString() + u'|' + ds->FieldByName(u"Holding"_s)->AsString()
                        + u'|' + ds->FieldByName(u"SQL"_s)->AsString();
        return rows;
    }

    TMainFormScope FMainForm;
    QTemporaryDir FDir;
    TMetadataList FList;
    TDLSQLiteDatabase* FDb = nullptr;
    TSQLiteStmt FStatement{nullptr, TSQLiteStmtFinalizer{nullptr}};
    TSQLiteStmt FIdle{nullptr, TSQLiteStmtFinalizer{nullptr}};
    int FToken = 0;
};

} // namespace

TEST_F(OpenStatementsWindowTest, ABusyStatementAndALockHoldAreListedAsHolding)
{
    Prepare(FStatement, u"select customer, total from orders order by total desc"_s, true);
    FToken = LockWatch().Hold(u"Row counter"_s, u"counting rows of sales.orders"_s);
    TfrmOpenStatements form;
    // The list is set before show(), because showing the window makes the first refresh.
    form.SetMetadataList(&FList);
    form.resize(900, 380);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), u"Open Statements"_s);
    EXPECT_TRUE(form.Timer()->isActive());
    const QStringList rows = Rows(&form);
    EXPECT_TRUE(rows.contains(u"sales|yes|select customer, total from orders order by total desc"_s))
        << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.contains(u"Row counter|yes|counting rows of sales.orders"_s));
    // The two holders are the stepped statement and the hold taken through LockWatch, and the
    // summary names both. The number of open entries before " open" is left unchecked.
    EXPECT_TRUE(
        form.SummaryText().contains(u" open, 2 holding. Another application cannot write to: sales, Row counter"_s))
        << form.SummaryText().toStdString();
    // Wait for a refresh a second later, so the "For" column shows a time.
    const auto heldTimes = [&form] {
        QStringList held;
        TDLMemDataSet* ds = form.DataSet();
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(u"Database"_s)->AsString() == u"sales"_s)
                held << ds->FieldByName(u"Held"_s)->AsString();
        return held;
    };
    // Comparing whole lists also demands that exactly one row belongs to sales.
    EXPECT_EQ(heldTimes(), QStringList{QString()});   // the first refresh: 0 seconds
    // Events are pumped so that the window's own timer does the refresh; nothing here calls
    // TimerTick.
    ASSERT_TRUE(PumpUntil([&] { return heldTimes() == QStringList{u"1s"_s}; }, std::chrono::seconds(4)));
    form.grab().save(ScreenshotPath(u"OpenStatements"_s));
    form.close();
    EXPECT_FALSE(form.Timer()->isActive());
}

TEST_F(OpenStatementsWindowTest, ShowAllListsIdleStatementsAndIsStored)
{
    // Prepared but never stepped, so it is open on the connection without holding the file.
    Prepare(FIdle, u"select count(*) from orders"_s, false);
    TfrmOpenStatements form;
    form.SetMetadataList(&FList);
    form.show();
    QApplication::processEvents();
    EXPECT_FALSE(form.ShowAllToggle()->isChecked());
    EXPECT_FALSE(Rows(&form).contains(u"sales||select count(*) from orders"_s));
    EXPECT_TRUE(form.SummaryText().contains(u"none holding"_s));
    EXPECT_TRUE(form.SummaryText().contains(u"not shown, holding nothing)"_s)) << form.SummaryText().toStdString();
    form.ShowAllToggle()->click();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"OpenStatements.ShowAll"_s), u"1"_s);
    // The row is there straight after the click, with no events pumped in between, so the switch
    // refreshes the list itself and does not wait for the timer.
    EXPECT_TRUE(Rows(&form).contains(u"sales||select count(*) from orders"_s));
    EXPECT_FALSE(form.SummaryText().contains(u"not shown"_s));
    form.close();
    // A new window starts as the setting says.
    TfrmOpenStatements second;
    // The second window is never shown, so it must read the setting while it is being constructed.
    EXPECT_TRUE(second.ShowAllToggle()->isChecked());
    second.ShowAllToggle()->click();
    EXPECT_EQ(KeyValueSettings()->GetValues(u"OpenStatements.ShowAll"_s), u"0"_s);
}

TEST_F(OpenStatementsWindowTest, TheTimerRefreshesOnlyAShownWindowThatIsNotMinimised)
{
    TfrmOpenStatements form;
    form.SetMetadataList(&FList);
    // Called directly, so the tick surely happens; the count staying at 0 shows that the tick
    // itself checks for a visible window.
    form.TimerTick();
    EXPECT_EQ(form.RefreshCount(), 0);
    form.show();
    QApplication::processEvents();
    const int shown = form.RefreshCount();
    EXPECT_EQ(shown, 1);
    form.TimerTick();
    EXPECT_EQ(form.RefreshCount(), shown + 1);
    // Here the real timer must bring the next refresh. The check uses >= because a slow run may
    // see more than one tick.
    ASSERT_TRUE(PumpUntil([&] { return form.RefreshCount() >= shown + 2; }, std::chrono::seconds(3)));
    form.showMinimized();
    QApplication::processEvents();
    // The count is read after the events of minimising are processed, so a refresh that came
    // before then is not blamed on the tick below.
    const int minimised = form.RefreshCount();
    form.TimerTick();
    EXPECT_EQ(form.RefreshCount(), minimised);
    form.close();
}

TEST_F(OpenStatementsWindowTest, NoOpenDatabaseReadsAsNothingHolding)
{
    // FDb must not be used after this. TearDown closes the list a second time, which then has
    // nothing left in it.
    FList.CloseAllDatabases();
    TfrmOpenStatements form;
    form.SetMetadataList(&FList);
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.SummaryText(),
              u"0 open, none holding. Another application can read and write every open database."_s);
    EXPECT_EQ(form.DataSet()->RecordCount(), 0);
    form.close();
}
