// The Scripting tab inside the real main window built through the registry,
// over a real file: a typed Lua script run by the Execute button, its output,
// displayed rows in the grid, a failed run's messages and their position,
// Stop during a loop, the window refusing to close during a run, the
// auto-save before a run, the stored pages' height, the menu font and the
// editor colours; then closing real windows with a modified script; with
// screenshots.
#include "Korvane.ScriptingViewFactory.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.MainView.h"
#include "Korvane.MainViewModel.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SchemaTree.h"
#include "Korvane.ScriptingView.h"
#include "Korvane.ScriptingViewModel.h"
#include "Korvane.SQLViewModel.h"
#include "Korvane.Folders.h"
#include "Korvane.Settings.h"
#include "Korvane.StartupSettings.Intf.h"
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
#include "Zel.Binding.Properties.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.EditorThemes.h"
#include "Zel.UI.Fonts.h"
#include "Zel.Test.Dialogs.h"
#include "Zel.System.Application.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Dialogs.Vcl.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>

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

    // Runs Action once, on the main thread, while the script runs and the
    // strip shows: posted calls are what the strip's pump lets through. A
    // guard stops the engine after 20 s, so a lost call fails the test
    // instead of hanging it. Answers whether the guard had to stop it.
    bool OnceRunning(const std::function<void()>& Action, const QString& Script = u"while true do end"_s)
    {
        std::atomic<bool> done {false}, acted {false}, guarded {false};
        std::thread poster([&] {
            while (!done && !acted) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                QMetaObject::invokeMethod(View, [&] {
                    if (acted || !Tab->Running() || !View->Progress()->Revealed())
                        return;
                    acted = true;
                    Action();
                }, Qt::QueuedConnection);
            }
        });
        const IScriptEnginePtr engine = Tab->ScriptEngine();
        std::thread guard([&] {
            for (int i = 0; i < 400 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done) {
                guarded = true;
                engine->Cancel();
            }
        });
        Type(Script);
        Execute();
        done = true;
        poster.join();
        guard.join();
        QCoreApplication::sendPostedEvents();   // calls still queued find the run over
        return guarded;
    }
    struct TStopped
    {
        bool Clicked = false, Guarded = false, ChooserOff = false, ExecuteOff = false;
    };
    // A busy loop stopped by a click on the strip's Stop while it runs.
    TStopped RunLoopAndStop()
    {
        TStopped r;
        r.Guarded = OnceRunning([&] {
            r.Clicked = true;
            r.ChooserOff = !View->LanguageComboBox()->isEnabled();
            r.ExecuteOff = Main->ScriptRunning();
            View->Progress()->StopButton()->click();
        });
        return r;
    }
    static QString PersistedValue(const QString& Key)
    {
        const TStringList* stored = PropertyBinding().PersistedProperties();
        const qsizetype i = stored->IndexOfName(Key);
        return i < 0 ? QString() : (*stored)[i].section(u'=', 1);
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
    const TStopped first = RunLoopAndStop();
    EXPECT_TRUE(first.Clicked) << "the posted click came through while the loop ran";
    EXPECT_FALSE(first.Guarded) << "stopped by the click, not by the guard";
    EXPECT_TRUE(first.ChooserOff);
    EXPECT_TRUE(first.ExecuteOff) << "the main window knows a script runs";
    EXPECT_FALSE(Tab->Running());
    EXPECT_TRUE(View->LanguageComboBox()->isEnabled());
    EXPECT_EQ(View->ActivePageIndex(), 0);
    EXPECT_FALSE(Tab->Messages().isEmpty());
    // A run begun right after a Stop finds the strip cancelled already, and
    // the strip then takes no more clicks: the run must end all the same.
    const TStopped second = RunLoopAndStop();
    EXPECT_FALSE(second.Guarded) << "a loop begun right after a Stop is out of the user's reach";
    EXPECT_FALSE(Tab->Running());
    ZelTest::RunFor(1600);   // past the strip's stopped chain, so later runs start afresh
}

// A running script processes window messages, so a close request reaches
// the window during the run: it is refused without a question, as under a
// modal dialog, and the window closes normally afterwards.
TEST_F(ScriptingTabTest, TheWindowRefusesToCloseWhileAScriptRuns)
{
    View->Progress()->SetDelay(0);
    bool refused = false, asked = false;
    ZelTest::WhenShown<QDialog>([&](QDialog* d) {
        asked = true;
        d->reject();
    });
    OnceRunning([&] {
        Form->close();
        refused = Form->isVisible();
        View->Progress()->StopButton()->click();
    });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(Tab->Running());
    ZelTest::RunFor(1600);
}

// With "Auto-save files" on, the script's file is written before the run
// starts (the script reads its own file back) and the settings know it.
TEST_F(ScriptingTabTest, AutoSaveWritesTheScriptBeforeItRuns)
{
    const bool autoSave = SettingsObject()->GetAutoSaveFiles();
    SettingsObject()->SetAutoSaveFiles(true);
    const QString file = Dir->filePath(u"reads_itself.lua"_s);
    ZelTest::WriteFile(file, "print('old text')\n");
    Tab->Open(file);
    const QString script = u"local f = io.open('"_s + file + u"') io.write(f:read('*a')) f:close()"_s;
    Type(script);
    ASSERT_FALSE(Tab->Saved());
    Execute();
    SettingsObject()->SetAutoSaveFiles(autoSave);
    EXPECT_TRUE(Tab->Messages().isEmpty()) << Tab->Messages().toStdString();
    EXPECT_EQ(View->OutputSynMemo()->text(), script) << "the run read what was typed";
    EXPECT_TRUE(Tab->Saved());
    EXPECT_EQ(View->FileNameLabel()->text(), u"reads_itself.lua"_s);
    EXPECT_EQ(KorvaneStartupSettings()->GetScriptFile(), file);
    EXPECT_EQ(KorvaneStartupSettings()->GetScriptLanguage(), u"Lua"_s);
    Tab->New();
}

// The pages' height is stored when the splitter is dragged, the popup menus
// take the menu font, and the messages list takes the editor colours again
// whenever the palette changes.
TEST_F(ScriptingTabTest, TheSplitterTheMenuFontAndTheEditorColoursReachTheView)
{
    auto* splitter = View->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    QSplitterHandle* handle = splitter->handle(1);
    const int before = View->PageControlHeight();
    const QPoint from = handle->rect().center(), to = from - QPoint(0, 60);
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(handle->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &e);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const int after = View->PageControlHeight();
    EXPECT_GE(after, before + 50) << "the drag moved the splitter";
    EXPECT_EQ(PersistedValue(u"ScriptPageControlHeight"_s), QString::number(after)) << "stored at once";

    TFont* menuFont = SettingsObject()->GetMenuFont();
    const int size = menuFont->Size();
    menuFont->SetSize(size + 5);
    QList<QMenu*> menus {View->ScriptingPopupMenu(), View->ScriptingOutputPopupMenu()};
    menus += View->ScriptingPopupMenu()->findChildren<QMenu*>();
    EXPECT_GT(menus.size(), 2) << "the script menu has its sub-menus";
    for (QMenu* menu : std::as_const(menus))
        EXPECT_EQ(menu->font().pointSize(), size + 5) << menu->objectName().toStdString();
    menuFont->SetSize(size);
    EXPECT_EQ(View->ScriptingPopupMenu()->font().pointSize(), size);

    // A new skin brings its editor theme and a new palette.
    struct TDarkTheme : TEditorTheme
    {
        TColor GetColor() const override { return 0x302010; }
        TColor GetFontColor() const override { return 0xE0F0D0; }
    };
    const IEditorThemeRef theme = EditorTheme();
    const QPalette palette = QApplication::palette();
    const auto listColours = [&] {
        const QPalette p = View->MessagesListBox()->palette();
        return std::pair(p.color(QPalette::Base), p.color(QPalette::Text));
    };
    SetEditorTheme(std::make_shared<TDarkTheme>());
    QPalette dark = palette;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(dark);
    QApplication::processEvents();
    EXPECT_EQ(listColours(), std::pair(ColorToQColor(0x302010), ColorToQColor(0xE0F0D0)));
    SetEditorTheme(theme);
    QApplication::setPalette(palette);
    QApplication::processEvents();
    EXPECT_EQ(listColours(), std::pair(ColorToQColor(theme->GetColor()), ColorToQColor(theme->GetFontColor())));
}

// The next option dialog is answered with the button of Index; Asked gets
// "caption|prompt".
void AnswerOption(int Index, QStringList& Asked)
{
    ZelTest::WhenShown<TfrmOptionDialog>([Index, &Asked](TfrmOptionDialog* form) {
        Asked << form->windowTitle() + u'|' + form->PromptLabel()->text();
        form->Buttons().at(Index)->click();
    });
}

// Closing the main window with a modified script: each test closes a real
// main window of its own.
class ScriptingTabClosingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        SettingsObject()->SetSingleInstance(false);
        SettingsObject()->SetAutoSaveFiles(false);
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        QFile::remove(WorkingFile());
        TViewModel* vm = nullptr;
        QObject* view = nullptr;
        CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, vm, view);
        FMain = static_cast<TKorvaneMainViewModel*>(vm);
        FForm = qobject_cast<TViewForm*>(view);
        ASSERT_TRUE(FMain && FForm);
        FForm->show();
        FForm->resize(1024, 700);
        auto* panel = FForm->findChild<TKorvaneMainViewPanel*>();
        ASSERT_TRUE(panel && ZelTest::PumpUntil([&] { return !panel->FirstPaintPending(); }));
        for (TViewModel* model : *FMain->ViewModels())
            if (auto* tab = qobject_cast<TKorvaneScriptingViewModel*>(model))
                FTab = tab;
        ASSERT_NE(FTab, nullptr);
    }
    void TearDown() override
    {
        delete FForm.data();
        delete FMain.data();
    }
    static QString WorkingFile() { return GetUserDataFolder() + u"Settings/Script.script"_s; }

    QTemporaryDir FDir;
    QPointer<TKorvaneMainViewModel> FMain;
    QPointer<TViewForm> FForm;
    QPointer<TKorvaneScriptingViewModel> FTab;
};

TEST_F(ScriptingTabClosingTest, AModifiedScriptWithAFileIsSavedThereAndRemembered)
{
    const QString file = FDir.filePath(u"jobs/report.lua"_s);
    ZelTest::WriteFile(file, "print('old')\n");
    FTab->Open(file);
    FTab->SetScript(u"print('new')\n"_s);
    ASSERT_FALSE(FTab->Saved());
    QStringList asked;
    AnswerOption(0, asked);
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(asked, QStringList {u"Unsaved files|Save all modified files?"_s});
    EXPECT_EQ(ZelTest::ReadFile(file), QByteArray("print('new')\n"));
    EXPECT_FALSE(QFile::exists(WorkingFile())) << "a script with a file of its own stays out of the working file";
    EXPECT_EQ(KorvaneStartupSettings()->GetScriptFile(), file);
    EXPECT_EQ(KorvaneStartupSettings()->GetScriptLanguage(), u"Lua"_s);
}

// The script is saved after the SQL tabs and only when they all saved; a
// tab that cannot be written keeps the window open, says why, and the tabs
// after it are still saved.
TEST_F(ScriptingTabClosingTest, AnSQLTabThatCannotBeWrittenKeepsTheWindowOpenAndTheScriptUnsaved)
{
    QStringList errors;
    SetApplicationExceptionHook([&](std::exception_ptr error, quintptr) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors << QString::fromUtf8(e.what());
        }
    });
    TKorvaneSQLViewModel* broken = FMain->GetEmptySQLTab();
    broken->SetSQL(u"select 1"_s);
    ASSERT_TRUE(broken->SaveAs(FDir.filePath(u"gone/first.sql"_s)));
    // the tab's folder becomes a plain file: no write can get through
    ASSERT_TRUE(QDir(FDir.filePath(u"gone"_s)).removeRecursively());
    ZelTest::WriteFile(FDir.filePath(u"gone"_s), "not a folder");
    broken->SetSQL(u"select 1 -- edited"_s);
    TKorvaneSQLViewModel* later = FMain->GetEmptySQLTab();
    ASSERT_NE(later, broken);
    later->SetSQL(u"select 2"_s);
    FTab->New();
    FTab->SetScript(u"print('later')"_s);
    QStringList asked;
    AnswerOption(0, asked);
    FForm->close();
    SetApplicationExceptionHook({});
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(asked, QStringList {u"Unsaved files|Save all modified files?"_s});
    EXPECT_EQ(errors.size(), 1) << errors.join(u" | ").toStdString();
    EXPECT_FALSE(broken->Saved());
    EXPECT_TRUE(later->Saved()) << "a failed tab does not keep the others from being saved";
    EXPECT_EQ(QString::fromUtf8(ZelTest::ReadFile(GetUserDataFolder() + u"Settings/Query_1.sql"_s)), u"select 2"_s);
    EXPECT_FALSE(FTab->Saved());
    EXPECT_FALSE(QFile::exists(WorkingFile()));

    AnswerOption(1, asked);   // Discard closes without saving
    FForm->close();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_FALSE(QFile::exists(WorkingFile()));
}

} // namespace
