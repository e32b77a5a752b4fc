// The Scripting tab inside the real main window built through the registry,
// over a real file: a typed Lua script run by the Execute button, its output,
// displayed rows in the grid, a failed run's messages and their position,
// and Stop during a loop; with screenshots.
#include "Korvane.ScriptingViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.ScriptingView.h"
#include "Korvane.ScriptingViewModel.h"
#include "Korvane.Settings.h"
#include "Korvane.TabTests.TestSupport.h"
#include "Korvane.DBGrid.h"
#include "Zel.Button.h"
#include "Zel.DBNavigator.h"
#include "Zel.Labels.h"
#include "Zel.UI.DX.h"
#include "Zel.ComboBox.h"
#include "Zel.DBGrid.h"
#include "Zel.ListBox.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.SynMemo.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The program keeps the first main view model it meets as the one every tab
// factory binds to, so the suite shares one real main window.
class ScriptingTabTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        File = new QString(ZelTest::CreateTestDatabaseFile(Dir->filePath(u"shop.db"_s), uR"(
create table customers(id integer primary key, name text, city text);
insert into customers(name, city) values ('Ann', 'Oslo'), ('Bob', 'Rome'), ('Cy', 'Lima');
)"_s));
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        Main = static_cast<TKorvaneMainViewModel*>(vm);
        Form = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(Main && Form);
        Form->show();
        Form->resize(1024, 720);
        ASSERT_TRUE(Main->OpenDatabase(*File, u"shop"_s, false));
        auto* panel = Form->findChild<TKorvaneMainViewPanel*>();
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return panel->TreeView()->topLevelItemCount() == 1; }));
    }
    static void TearDownTestSuite()
    {
        delete Form.data();
        delete Main.data();
        delete File;
        delete Dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(Main && Form);
        Trigger(u"acViewScriptingTab"_s);
        for (TViewModel* model : *Main->ViewModels())
            if (auto* tab = qobject_cast<TKorvaneScriptingViewModel*>(model))
                Tab = tab;
        ASSERT_NE(Tab, nullptr);
        View = Form->findChild<TKorvaneScriptingView*>();
        ASSERT_NE(View, nullptr);
        ASSERT_TRUE(ZelTest::PumpUntil([&] { return View->isVisible(); }));
        Tab->New();
    }
    static void Trigger(const QString& Action)
    {
        auto* actions = Form->findChild<TPlatformActionList*>();
        ASSERT_NE(actions, nullptr);
        QAction* action = actions->Find(Action);
        ASSERT_NE(action, nullptr) << Action.toStdString();
        action->trigger();
    }
    void Type(const QString& text)
    {
        View->SynMemo()->selectAll();
        View->SynMemo()->removeSelectedText();
        View->SynMemo()->insert(text);
        QApplication::processEvents();
    }
    void Execute()
    {
        ASSERT_TRUE(View->ExecuteButton()->isEnabled());
        View->ExecuteButton()->click();
        QApplication::processEvents();
    }
    void Shot(const QString& name)
    {
        QApplication::processEvents();
        View->SynMemo()->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
        Form->grab().save(ZelTest::ScreenshotPath(name));
    }

    static inline QTemporaryDir* Dir = nullptr;
    static inline QString* File = nullptr;
    static inline QPointer<TKorvaneMainViewModel> Main;
    static inline QPointer<TViewForm> Form;
    TKorvaneScriptingViewModel* Tab = nullptr;
    TKorvaneScriptingView* View = nullptr;
};

TEST_F(ScriptingTabTest, ShowsTheLanguagesAndTheEditorWithItsHighlighter)
{
    EXPECT_EQ(Tab->Title(), u"Scripting"_s);
    EXPECT_EQ(View->LanguageComboBox()->Items(), (QStringList{u"Lua"_s, u"Pascal Script"_s})) << "in registration order";
    EXPECT_EQ(View->ScriptLanguage(), u"Lua"_s);
    EXPECT_EQ(Tab->ScriptLanguage(), u"Lua"_s);
    ASSERT_NE(View->Highlighter(), nullptr);
    EXPECT_STREQ(View->Highlighter()->metaObject()->className(), "TSynLuaSyn");
    EXPECT_NE(View->SynMemo()->lexer(), nullptr);
    EXPECT_EQ(View->FileNameLabel()->text(), u"<Untitled>"_s);
    EXPECT_EQ(View->PageControl()->count(), 3);
    EXPECT_EQ(View->PageControl()->tabText(0), u"Messages"_s);
    EXPECT_EQ(View->PageControl()->tabText(1), u"Output"_s);
    EXPECT_EQ(View->PageControl()->tabText(2), u"Data"_s);
    // typing marks the script as not saved
    Type(u"print(1)"_s);
    EXPECT_EQ(Tab->Script(), u"print(1)"_s);
    EXPECT_EQ(View->FileNameLabel()->text(), u"*<Untitled>"_s);
}

TEST_F(ScriptingTabTest, ATypedScriptPrintsOnTheOutputPage)
{
    Type(u"local db = getdatabase('shop')\n"
         "local q = sqlitequery.new() q:database(db)\n"
         "q:sql('select name, city from customers order by id') q:active(true)\n"
         "while not q:eof() do print(q:getfield('name'):value(), q:getfield('city'):value()) q:next() end\n"_s);
    Execute();
    EXPECT_TRUE(Tab->Messages().isEmpty()) << Tab->Messages().toStdString();
    EXPECT_EQ(View->ActivePageIndex(), 1);
    EXPECT_EQ(View->OutputSynMemo()->text(), u"Ann\tOslo\r\nBob\tRome\r\nCy\tLima\r\n"_s);
    Shot(u"ScriptingTab"_s);
    // a new run clears what the last one printed
    Type(u"print('again')"_s);
    Execute();
    EXPECT_EQ(View->OutputSynMemo()->text(), u"again\r\n"_s);
}

TEST_F(ScriptingTabTest, DisplayedRowsShowInTheGrid)
{
    Type(u"local q = sqlitequery.new() q:database(getdatabase('shop'))\n"
         "q:sql('select * from customers') q:active(true)\n"
         "displaydata(q)"_s);
    Execute();
    EXPECT_TRUE(Tab->Messages().isEmpty()) << Tab->Messages().toStdString();
    EXPECT_EQ(View->ActivePageIndex(), 2);
    TDataSet* shown = View->DataSource()->DataSet();
    ASSERT_EQ(shown, Tab->ResultsDataSet());
    ASSERT_TRUE(shown->Active());
    EXPECT_EQ(shown->RecordCount(), 3);
    EXPECT_EQ(shown->FieldByName(u"name"_s)->AsString(), u"Ann"_s);
    EXPECT_TRUE(View->Grid()->isVisible());
    EXPECT_EQ(View->Navigator()->ButtonHint(nbDelete), u"Delete selected records"_s);
    Shot(u"ScriptingTabData"_s);
}

TEST_F(ScriptingTabTest, AFailedRunShowsItsMessagesAndADoubleClickGoesToTheLine)
{
    Type(u"print('before')\nlocal x = 1\nerror('broken here')\n"_s);
    Execute();
    EXPECT_EQ(View->ActivePageIndex(), 0);
    ASSERT_GT(View->MessagesListBox()->count(), 0);
    EXPECT_TRUE(View->MessagesListBox()->item(0)->text().contains(u"broken here"_s))
        << View->MessagesListBox()->item(0)->text().toStdString();
    View->MessagesListBox()->setCurrentRow(0);
    View->GoToMessagePosition();
    int line = -1, index = -1;
    View->SynMemo()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2) << "the third line, counted from 0";
    Shot(u"ScriptingTabMessages"_s);
}

TEST_F(ScriptingTabTest, PascalScriptRunsAndItsCompileErrorLeadsToItsToken)
{
    View->LanguageComboBox()->setCurrentText(u"Pascal Script"_s);
    QApplication::processEvents();
    EXPECT_EQ(Tab->ScriptLanguage(), u"Pascal Script"_s);
    ASSERT_NE(View->Highlighter(), nullptr);
    EXPECT_STREQ(View->Highlighter()->metaObject()->className(), "TSynPasSyn");
    Type(u"var db: TSQLiteDatabase; q: TSQLiteQuery;\n"
         "begin\n"
         "  db := GetDatabase('shop');\n"
         "  q := TSQLiteQuery.Create(nil);\n"
         "  q.Database := db;\n"
         "  q.SQL := 'select name from customers order by id';\n"
         "  q.Open;\n"
         "  while not q.Eof do begin writeln(q.FieldByName('name').AsString); q.Next; end;\n"
         "end."_s);
    Execute();
    EXPECT_EQ(View->ActivePageIndex(), 1) << Tab->Messages().toStdString();
    EXPECT_EQ(View->OutputSynMemo()->text(), u"Ann\r\nBob\r\nCy\r\n"_s);
    Type(u"var n: Integer;\nbegin\n  n := 1;\n  writeln(IntToStr(n));\n  n := 'text';\nend."_s);
    Execute();
    EXPECT_EQ(View->ActivePageIndex(), 0);
    ASSERT_GT(View->MessagesListBox()->count(), 0);
    EXPECT_EQ(View->MessagesListBox()->item(0)->text(), u"[Error] (5:8): Type mismatch"_s);
    EXPECT_TRUE(View->OutputSynMemo()->text().isEmpty()) << "nothing of the script ran";
    View->MessagesListBox()->setCurrentRow(0);
    View->GoToMessagePosition();
    int line = -1, index = -1;
    View->SynMemo()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 4) << "the fifth line, counted from 0";
    EXPECT_EQ(index, 7) << "the eighth column, counted from 0";
    Shot(u"ScriptingTabPascal"_s);
    View->LanguageComboBox()->setCurrentText(u"Lua"_s);
    QApplication::processEvents();
    EXPECT_EQ(Tab->ScriptLanguage(), u"Lua"_s);
}

TEST_F(ScriptingTabTest, StopEndsALoopAndTheChooserIsOffWhileItRuns)
{
    View->Progress()->SetDelay(0);
    bool chooserOff = false, executeOff = false;
    // the strip's pump lets posted calls through: a click posted while the loop runs
    std::thread clicker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QMetaObject::invokeMethod(View, [&] {
            chooserOff = !View->LanguageComboBox()->isEnabled();
            executeOff = Main->ScriptRunning();
            View->Progress()->StopButton()->click();
        }, Qt::QueuedConnection);
    });
    // never hangs: the engine's stop flag may be set from any thread
    const IScriptEnginePtr engine = Tab->ScriptEngine();
    std::atomic<bool> done {false};
    std::thread guard([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done)
            engine->Cancel();
    });
    Type(u"while true do end"_s);
    QElapsedTimer t;
    t.start();
    Execute();
    done = true;
    clicker.join();
    guard.join();
    EXPECT_LT(t.elapsed(), 4000) << "stopped by the click, not by the guard";
    EXPECT_TRUE(chooserOff);
    EXPECT_TRUE(executeOff) << "the main window knows a script runs";
    EXPECT_FALSE(Tab->Running());
    EXPECT_TRUE(View->LanguageComboBox()->isEnabled());
    EXPECT_EQ(View->ActivePageIndex(), 0);
    EXPECT_FALSE(Tab->Messages().isEmpty());
    ZelTest::RunFor(1600);   // past the strip's stopped chain, so later runs start afresh
}

} // namespace
