// The SQL log tab over real files: entries from the hooked connections on
// the UI thread and on workers, the stack of a failed preparation, Clear,
// the trim at 20000 entries, one repaint per burst, and the tab's view.
#include "Korvane.LogViewFactory.h"

#include "Korvane.DBGrid.h"
#include "Korvane.CellEditors.TestSupport.h"
#include "Korvane.TabTests.TestSupport.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.LogView.h"
#include "Korvane.LogViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.RecordEditor.h"
#include "Zel.Button.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.StackTrace.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewFactory.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Kept out of line so that the capture is made from a call frame of its own inside the test
// program, whose name the first line of the trace is checked for.
__attribute__((noinline)) QString StackHere()
{
    return CaptureStackTrace();
}

TEST(StackTrace, EachFrameEndsInTheModuleAndTheSymbolAndCompactsToTwoWordsAFrame)
{
    const QString stack = StackHere();
    const QStringList lines = stack.split(u'\n');
    ASSERT_GT(lines.size(), 3);
    // the caller comes first; the test program exports no symbols, so its frames name the module
    EXPECT_TRUE(lines[0].contains(u" KorvaneViewTests "_s)) << lines[0].toStdString();
    for (const QString& line : lines)
        EXPECT_GE(line.split(u' ', Qt::SkipEmptyParts).size(), 3) << line.toStdString();
    // Trimming by one removes the first line and leaves the others untouched.
    EXPECT_EQ(TrimStackTrace(stack, 1), lines.mid(1).join(u'\n'));

    // Compacting keeps the last two words of each line and joins the frames with a bar, so "#0 0x1
    // libA.so f+0x1" becomes "libA.so f+0x1"; indents and trailing spaces vanish. A line of one
    // word keeps the separating space in front, and empty text stays empty.
    const struct { const char16_t* Text; const char16_t* Compact; } cases[] = {
        {u"#0 0x1 libA.so f+0x1\n  #1 0x2 libB.so g+0x2  \n", u"libA.so f+0x1|libB.so g+0x2"},
        {u"single", u" single"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Text).toStdString());
        EXPECT_EQ(CompactStackTrace(QString::fromUtf16(c.Text)), QString::fromUtf16(c.Compact));
    }
    QStringList many;
    for (int i = 0; i < 15; ++i)
        many.append(u"#%1 0x0 m f%1"_s.arg(i));
    EXPECT_EQ(CompactStackTrace(many.join(u'\n')).count(u'|'), 10);   // eleven frames at most
}

TEST(LogTexts, DeltaAndStackCells)
{
    EXPECT_EQ(LogDeltaText(0), u"00:00:00.000"_s);
    // 26 hours are one day and two hours. The day part appears only from a full day on, and "days"
    // is not adapted to the number one.
    EXPECT_EQ(LogDeltaText(26LL * 3600 * 1000), u"1 days 02:00:00.000"_s);
    // 61001 ms beyond three days are one minute, one second and one millisecond.
    EXPECT_EQ(LogDeltaText(3LL * 86400000 + 61001), u"3 days 00:01:01.001"_s);
    EXPECT_EQ(LogStackCellText(u"a|b|c"_s), u"a|b|c"_s);
    // Eight frames are cut to six and a mark; three frames are shown as they are.
    EXPECT_EQ(LogStackCellText(u"1|2|3|4|5|6|7|8"_s), u"1|2|3|4|5|6|..."_s);
}

// Ties a log view model to a metadata list with one open database, "shop". The model hooks the
// list's connections, so a statement executed on FDb turns up as a row in the model's dataset,
// which the helpers read. Add puts in rows without any database.
class LogTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(PrepareTabTest());
        FVM = std::make_unique<TKorvaneLogViewModel>();
        // Set before the first database is opened, so the statements run while opening it are
        // logged too. Tests that look for an entry of their own must search for it or clear the
        // log first.
        FVM->SetMetadataList(&FList);
        FDb = Open(u"shop"_s);
    }

    TDLSQLiteDatabase* Open(const QString& alias)
    {
        const QString file = CreateTestDatabaseFile(FDir.path() + u'/' + alias + u".db"_s,
                                                    u"create table t (id integer primary key, v);"_s);
        FList.OpenDatabase(file, alias, false, {}, nullptr);
        // The database belongs to the list; the pointer is valid only until the list closes it.
        return FList.FindAlias(alias)->Database();
    }

    TDLMemDataSet* Log() { return FVM->DataSet(); }
    // The log's view on a tab of pages, shown once its grid has rows; null
    // when no view came or no row showed.
    TKorvaneLogView* ShowLog(TZelPageControl& pages)
    {
        pages.resize(1000, 360);
        TZelTabSheet* page = pages.AddTab(u"?"_s);
        // The view class is found through the view model's meta object, and the view is created on
        // the given page, which is why it is looked up among the page's children afterwards.
        TViewFactory::GetViewFactoryClass(FVM->metaObject())->BindViewModelToView(FVM.get(), nullptr, page);
        auto* view = page->findChild<TKorvaneLogView*>();
        if (!view)
            return nullptr;
        pages.show();
        // The grid fills through the event loop, so events are run until a row shows or the wait
        // gives up.
        return Settle([&] { return view->Grid()->VisibleRowCount() > 0; }) ? view : nullptr;
    }
    QString Value(const QString& field) { return Log()->FieldByName(field)->AsString(); }
    bool Null(const QString& field) { return Log()->FieldByName(field)->IsNull(); }
    // The entries written so far, their SQL texts in order.
    QStringList Statements()
    {
        QStringList sql;
        // The dataset may not be open yet, and then there is nothing to walk through.
        if (!Log()->Active())
            return sql;
        // The walk moves the current row and leaves it at the end. A test that reads fields after
        // calling this has to position the dataset again, as with Last().
        Log()->First();
        while (!Log()->Eof()) {
            sql.append(Value(u"SQL"_s));
            Log()->Next();
        }
        return sql;
    }

    // Every entry's SQL by its ID.
    QMap<qint64, QString> Entries()
    {
        QMap<qint64, QString> entries;
        // Needs an open dataset, unlike Statements, and moves the current row in the same way.
        for (Log()->First(); !Log()->Eof(); Log()->Next())
            entries.insert(Log()->FieldByName(u"ID"_s)->AsLargeInt(), Value(u"SQL"_s));
        return entries;
    }

    // Members are destroyed from the bottom up: the view model first, then the list whose
    // connections it hooks, and the folder with the database files last. Keep this order.
    QTemporaryDir FDir;
    TMetadataList FList;
    std::unique_ptr<TKorvaneLogViewModel> FVM;
    TDLSQLiteDatabase* FDb = nullptr;
};

TEST_F(LogTabTest, AProfiledStatementAndAFailedPreparationFillTheirOwnFields)
{
    EXPECT_EQ(FVM->Title(), u"Log"_s);
    FDb->Execute(u"insert into t (v) values (1)"_s);
    EXPECT_THROW(FDb->Execute(u"select nosuch from t"_s), std::exception);
    ASSERT_TRUE(Log()->Active());
    Log()->First();
    // Opening the database has logged rows already, so the entry is searched for by its SQL and
    // not by its position.
    while (!Log()->Eof() && Value(u"SQL"_s) != u"insert into t (v) values (1)"_s)
        Log()->Next();
    ASSERT_FALSE(Log()->Eof()) << Statements().join(u" | ").toStdString();
    EXPECT_EQ(Value(u"Alias"_s), u"shop"_s);
    // A statement that ran has a time and no error. The failed preparation below is the reverse,
    // with an error code and message but no time.
    EXPECT_FALSE(Null(u"TotalTime"_s));
    EXPECT_TRUE(Null(u"ErrorCode"_s));
    EXPECT_EQ(Value(u"ErrorMessage"_s), QString());
    EXPECT_EQ(Value(u"Stack"_s), QString());
    EXPECT_EQ(Value(u"ThreadID"_s).toLongLong(), TKorvaneLogViewModel::CurrentThreadID());

    Log()->Last();
    EXPECT_EQ(Value(u"SQL"_s), u"select nosuch from t"_s);
    // 1 is SQLite's general error code, which it gives for an unknown column.
    EXPECT_EQ(Value(u"ErrorCode"_s), u"1"_s);
    EXPECT_TRUE(Value(u"ErrorMessage"_s).contains(u"nosuch"_s)) << Value(u"ErrorMessage"_s).toStdString();
    EXPECT_TRUE(Null(u"TotalTime"_s));
    // the stack starts where the connection reported the failure
    EXPECT_TRUE(Value(u"Stack"_s).section(u'\n', 0, 0).contains(u"DatabaseAfterPrepare"_s)) << Value(u"Stack"_s).toStdString();
    EXPECT_TRUE(Value(u"Stack"_s).contains(u"libZelCore.so"_s));
    // The field's value holds the full trace, while its display text is the compact form.
    EXPECT_EQ(Log()->FieldByName(u"Stack"_s)->Text(), CompactStackTrace(Value(u"Stack"_s)));
    EXPECT_EQ(Log()->FieldByName(u"ID"_s)->AsLargeInt(), FVM->LastEntryNumber());
}

TEST_F(LogTabTest, AnAttachKeyShowsRedacted)
{
    const QString other = CreateTestDatabaseFile(FDir.path() + u"/other.db"_s, u"create table o (a);"_s);
    try {
        FDb->Execute(u"attach database '"_s + other + u"' as other key 'secret'"_s);
    } catch (...) {   // a library without keys may refuse; the logged text is what counts
    }
    bool seen = false;
    // Two conditions together: the key appears in no entry, and at least one entry shows the mask.
    // A log that merely left the statement out would fail the second.
    for (const QString& sql : Statements()) {
        EXPECT_FALSE(sql.contains(u"secret"_s)) << sql.toStdString();
        seen = seen || sql.contains(u"key '***'"_s, Qt::CaseInsensitive);
    }
    EXPECT_TRUE(seen) << Statements().join(u" | ").toStdString();
}

TEST_F(LogTabTest, AFailureOnAWorkerArrivesOnTheUIThreadWithTheWorkersThread)
{
    // Written on the worker and read after join, which makes the access safe without a lock.
    qint64 worker = 0;
    std::thread t([&] {
        worker = TKorvaneLogViewModel::CurrentThreadID();
        // An exception that leaves a thread's function ends the whole process, so the expected
        // failure is caught here.
        try {
            FDb->Execute(u"select * from missing_table"_s);
        } catch (...) {
        }
    });
    t.join();
    // The worker's entry waits in the UI thread's event queue, and it becomes a row only when
    // Settle runs the events.
    ASSERT_TRUE(Settle([&] { return Statements().contains(u"select * from missing_table"_s); }));
    Log()->Last();
    EXPECT_EQ(Value(u"ThreadID"_s).toLongLong(), worker);
    EXPECT_NE(worker, TKorvaneLogViewModel::CurrentThreadID());
    EXPECT_FALSE(Value(u"Stack"_s).isEmpty());
}

TEST_F(LogTabTest, EntriesQueuedForAClosedLogWriteNothing)
{
    std::thread t([&] { FVM->Add(FDb, u"late"_s, QString(), 5, -1, 1); });
    t.join();
    FVM.reset();   // the tab closes before the queued entry arrives
    // Runs the events with the model gone. There is no row left to check; the test passes if the
    // queued entry does not touch the destroyed model.
    RunFor(50);
    SUCCEED();
}

TEST_F(LogTabTest, ClearStartsTheNumbersAndTheDeltaAgain)
{
    // Three entries first, so that without a restart the next one would be number 4.
    for (int i = 0; i < 3; ++i)
        FVM->Add(nullptr, u"x"_s, QString(), 1, -1, 1);
    FVM->Clear(nullptr);
    EXPECT_TRUE(Log()->IsEmpty());
    FVM->Add(nullptr, u"after"_s, QString(), 1, -1, 1);
    EXPECT_EQ(Value(u"ID"_s), u"1"_s);
    // The first entry after Clear has no predecessor, so its delta is zero.
    EXPECT_EQ(Log()->FieldByName(u"Delta"_s)->DisplayText(), u"00:00:00.000"_s);
    EXPECT_EQ(Value(u"Alias"_s), QString());   // the reporter is no connection
}

TEST_F(LogTabTest, TheTwentyThousandthEntryLeavesTenThousandWithTheNewestCurrent)
{
    // Takes the hooks off the open database, so that only the entries added here are counted.
    FVM->SetMetadataList(nullptr);
    FVM->Clear(nullptr);   // what opening the file logged
    for (int i = 1; i <= TKorvaneLogViewModel::kMaxEntries; ++i)
        FVM->Add(nullptr, u"s"_s + QString::number(i), QString(), 0, -1, 1);
    // Adding number 20000 reaches the limit and cuts the log to 10000 rows within that same call.
    // The newest entry survives and stays current.
    EXPECT_EQ(Log()->RecordCount(), TKorvaneLogViewModel::kTrimmedEntries);
    EXPECT_EQ(Value(u"ID"_s), u"20000"_s);
    EXPECT_EQ(Value(u"SQL"_s), u"s20000"_s);
    // Trimming does not restart the numbers, unlike Clear, so the next entry is 20001.
    FVM->Add(nullptr, u"next"_s, QString(), 0, -1, 1);
    EXPECT_EQ(Value(u"ID"_s), u"20001"_s);
}

TEST_F(LogTabTest, ABurstRepaintsOnceAfterItsLastEntry)
{
    FVM->SetMetadataList(nullptr);
    const int before = FVM->RepaintCount();
    for (int i = 0; i < 200; ++i)
        FVM->Add(nullptr, u"burst"_s, QString(), 0, -1, 1);
    // No events have run during the loop, so the 200 entries have only requested a repaint and
    // none has taken place.
    EXPECT_EQ(FVM->RepaintCount(), before);
    ASSERT_TRUE(Settle([&] { return FVM->RepaintCount() == before + 1; }));
    // Leaves time for a second repaint that should not come.
    RunFor(150);
    EXPECT_EQ(FVM->RepaintCount(), before + 1);
}

TEST_F(LogTabTest, DatabasesOpenedLaterAreHookedAndClosedOnesLetGo)
{
    TDLSQLiteDatabase* later = Open(u"later"_s);
    later->Execute(u"insert into t (v) values ('later')"_s);
    EXPECT_TRUE(Statements().contains(u"insert into t (v) values ('later')"_s));
    EXPECT_TRUE(bool(later->AfterPrepare));
    // CloseCurrentDatabase works on the current entry, so "later" is made current first. Its
    // pointer must not be used after the close.
    FList.SetCurrentMetadata(FList.FindAlias(u"later"_s));
    FList.CloseCurrentDatabase();
    // Closing one database must leave the hooks of the others in place.
    FDb->Execute(u"insert into t (v) values ('still')"_s);
    EXPECT_TRUE(Statements().contains(u"insert into t (v) values ('still')"_s));
    // Detaching the list removes both hooks from a connection that stays open; otherwise it would
    // go on calling the model.
    FVM->SetMetadataList(nullptr);
    EXPECT_FALSE(bool(FDb->AfterPrepare));
    EXPECT_FALSE(bool(FDb->OnProfile()));
}

TEST_F(LogTabTest, TheTabShowsTheLogGridAndClearEmptiesIt)
{
    QWidget mainForm;
    // The guide keeps a pointer to this local widget, so it is set back to null before the test
    // returns.
    UxGuide()->SetMainForm(&mainForm);
    // One statement that runs and one that fails give the grid rows of both kinds.
    FDb->Execute(u"insert into t (v) values ('shown')"_s);
    EXPECT_THROW(FDb->Execute(u"select broken from t"_s), std::exception);
    TZelPageControl pages;
    TKorvaneLogView* view = ShowLog(pages);
    ASSERT_TRUE(view);
    EXPECT_EQ(pages.tabText(0), u"Log"_s);
    EXPECT_TRUE(view->Grid()->ShowEditButtons());   // a long statement opens in the text editor
    QStringList headers;
    for (int c = 0; c < view->Grid()->DataController()->columnCount(); ++c)
        headers.append(view->Grid()->DataController()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    EXPECT_EQ(headers, (QStringList{u"ID"_s, u"Date/Time"_s, u"Delta"_s, u"Total Time"_s, u"Database"_s, u"SQL"_s,
                                    u"Error Code"_s, u"Error Message"_s, u"Thread ID"_s, u"Stack"_s}));
    // Lets the delayed repaint happen before the picture is taken.
    RunFor(150);
    pages.grab().save(ScreenshotPath(u"LogTab"_s));
    view->ClearButton()->click();
    EXPECT_TRUE(FVM->DataSet()->IsEmpty());
    UxGuide()->SetMainForm(nullptr);
}

// The log is read-only though its dataset in memory is not: a cell's
// editor and the record editor show the entry and write nothing into it.
TEST_F(LogTabTest, EditorsOpenedFromALogCellLeaveTheLogAsItWas)
{
    QWidget mainForm;
    UxGuide()->SetMainForm(&mainForm);
    FDb->Execute(u"insert into t (v) values ('logged')"_s);
    TZelPageControl pages;
    TKorvaneLogView* view = ShowLog(pages);
    ASSERT_TRUE(view);
    ASSERT_TRUE(Log()->CanModify()) << "the grid, not the dataset, makes the log read-only";
    // The log may gain rows meanwhile (each new one becomes current), so the
    // entries are compared by their IDs, not by the current row.
    const QMap<qint64, QString> before = Entries();
    ASSERT_FALSE(before.isEmpty());
    Log()->Last();

    // The kind of field picks the editor: text opens the memo form, and the numeric ID opens the
    // calculator form.
    const struct { QString field, editor; } cases[] = {
        {u"SQL"_s, u"TfrmMemoView"_s}, {u"ID"_s, u"TfrmCalcView"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        QString shown;
        WhenShown<TViewForm>([&](TViewForm* form) {
            shown = QString::fromLatin1(form->metaObject()->className());
            // The two forms name their input differently, so either name is accepted, and the
            // typing goes to whichever the form has.
            for (QWidget* w : form->findChildren<QWidget*>())
                if (w->objectName() == u"DataMemo"_s || w->objectName() == u"Edit"_s) {
                    w->setFocus();
                    QTest::keyClicks(w, u"9 typed"_s);
                }
            PressButton(form, u"OKButton"_s);
            // OK may refuse the typed text and stay open. Cancel then closes the form, so that the
            // modal call can return.
            if (form->isVisible())
                PressButton(form, u"CancelButton"_s);
        });
        view->Grid()->EditFieldValue(Log()->FieldByName(c.field));
        EXPECT_EQ(shown, c.editor);
        EXPECT_EQ(Log()->State(), dsBrowse);
    }
    QString title;
    WhenShown<TfrmRecordEditor>([&](TfrmRecordEditor* form) {
        title = form->windowTitle();
        // Types into every field editor of the record form, so a single one that wrote through
        // would show in the comparison.
        for (QWidget* editor : form->Editors()) {
            editor->setFocus();
            QTest::keyClicks(editor, u"9 typed"_s);
        }
        PressButton(form, u"OKButton"_s);
    });
    view->Grid()->EditRecord();
    EXPECT_EQ(title, u"Record Viewer"_s);
    EXPECT_EQ(Log()->State(), dsBrowse);
    const QMap<qint64, QString> after = Entries();
    // Each entry from before must still be there with its SQL unchanged; the default text makes a
    // missing one readable in the failure.
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry)
        EXPECT_EQ(after.value(entry.key(), u"(gone)"_s), entry.value()) << "entry " << entry.key();
    // Goes over the entries added in the meantime as well.
    for (const QString& sql : after)
        EXPECT_FALSE(sql.contains(u"9 typed"_s)) << sql.toStdString();
    UxGuide()->SetMainForm(nullptr);
}

} // namespace
