// The Scripting tab's model with the real engines on real files: the
// pages a run shows, the host's answers, the result table, a script that
// writes the user's database, stopping, and the script files.
#include "Korvane.ScriptingViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Table.h"
#include "Zel.System.FileTools.h"
#include "Zel.Test.Digest.h"
#include "Zel.Test.Support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Runs scripts through the view model with its real engines and checks what the tab would show,
// and what is left in the database and the script files. SetUp opens shop.db in FList, gives the
// list to FVM and records the model's callbacks and property changes in FEvents, FOutput and
// FPages. Run resets events and pages, while the output is emptied by the model's own
// OnClearOutput call. Scripts that write are checked with table digests and queries on the host's
// connection. The file tests replace the answers in SQLTabDialogs, which outlives the fixture and
// is restored in TearDown.
class ScriptingViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The driver needs its library before the list can open a database with it.
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FSavedDialogs = SQLTabDialogs();
        // The note table is a witness: scripts that change item are expected to leave its digest
        // as it was.
        FFile = CreateTestDatabaseFile(Path(u"shop.db"_s),
            u"create table item (id integer primary key, name text, price real);"
            u"insert into item values (1, 'apple', 1.5), (2, 'pear', 2.25), (3, 'plum', 0.5);"
            u"create table note (txt text); insert into note values ('keep me');"_s);
        FList.OpenDatabase(FFile, u"Shop"_s, false, {}, nullptr);
        FMeta = FList.FindAlias(u"Shop"_s);
        ASSERT_NE(FMeta, nullptr);
        FVM = std::make_unique<TKorvaneScriptingViewModel>();
        FVM->SetMetadataList(&FList);
        FVM->SetScriptLanguage(u"Lua"_s);
        ASSERT_NE(FVM->ScriptEngine(), nullptr);
        // The model decides when the output is cleared, so a run that forgot to would show the
        // pieces of the run before it.
        FVM->OnClearOutput = [this](QObject*) {
            FEvents << u"clear"_s;
            FOutput.clear();
        };
        FVM->OnExecuteBegin = [this](QObject*) { FEvents << u"begin"_s; };
        FVM->OnExecuteEnd = [this](QObject*) { FEvents << u"end"_s; };
        FVM->BeforeExecute = [this](QObject*) { FEvents << u"before"_s; };
        // Registered last, so the property changes made by the set-up are not recorded.
        FVM->AddObserver(TPropertyChangedEvent::Of<&ScriptingViewModelTest::Changed>(this));
    }
    void TearDown() override
    {
        // The model goes first, while the list it points to and the fixture its callbacks use are
        // still alive.
        FVM.reset();
        SQLTabDialogs() = FSavedDialogs;
    }
    void Changed(QObject*, const QString& name)
    {
        // Output holds the latest piece and not the whole text, so the list gets one entry for
        // each change.
        if (name == u"Output"_s)
            FOutput << FVM->Output();
        if (name == u"ActivePageIndex"_s)
            FPages << FVM->ActivePageIndex();
    }
    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    void Run(const QString& script)
    {
        FEvents.clear();
        FPages.clear();
        FVM->SetScript(script);
        FVM->Execute();
    }
    TDLSQLiteDatabase& Db() { return *FMeta->Database(); }
    // Walks the visible fields of the result table and leaves it at its end, so a test that
    // depends on the current record must set it afterwards. A closed table gives "<closed>", which
    // keeps it apart from an open one without rows.
    QStringList ResultRows()
    {
        QStringList rows;
        TDLTable* t = FVM->ResultsDataSet();
        if (!t->Active())
            return {u"<closed>"_s};
        for (t->First(); !t->Eof(); t->Next()) {
            QStringList values;
            for (int i = 0; i < t->Fields().Count(); ++i)
                if (t->Fields()[i]->Visible())
                    values << t->Fields()[i]->AsString();
            rows << values.join(u'|');
        }
        return rows;
    }

    QTemporaryDir FDir;
    QString FFile;
    TMetadataList FList;
    TDLSQLiteMetadata* FMeta = nullptr;
    std::unique_ptr<TKorvaneScriptingViewModel> FVM;
    TSQLTabDialogs FSavedDialogs;
    QStringList FEvents, FOutput;
    QList<int> FPages;
};

TEST_F(ScriptingViewModelTest, ARunShowsThePageOfWhatItLastProduced)
{
    struct TCase
    {
        const char* Script;
        int Page;            // shown at the end
        bool Messages;       // the run left messages
        QStringList Output;  // the pieces appended, in order
    };
    // Page 0 shows messages, 1 output and 2 the result table, and the last thing produced decides.
    // Printing and then failing ends on 0, printing and then displaying data ends on 2, and a run
    // that produces nothing ends on 0.
    const TCase cases[] = {
        {"local x = 1", 0, false, {}},
        {"print('a') print('b', 2)", 1, false, {u"a\r\n"_s, u"b\t2\r\n"_s}},
        {"displaydata(getdatabase('shop'):newquery('select 1'))", 0, true, {}},   // no such method: failed
        {"print('half') error('boom')", 0, true, {u"half\r\n"_s}},
        {"local q = sqlitequery.new() q:database(getdatabase('Shop')) q:sql('select name from item order by id')"
         " q:active(true) print('rows') displaydata(q)", 2, false, {u"rows\r\n"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        // Old messages are planted so that a run which leaves none must have cleared them.
        FVM->SetMessages(u"old"_s);
        Run(QString::fromUtf8(c.Script));
        EXPECT_EQ(FVM->ActivePageIndex(), c.Page);
        EXPECT_EQ(!FVM->Messages().isEmpty(), c.Messages) << FVM->Messages().toStdString();
        EXPECT_EQ(FOutput, c.Output);
        EXPECT_EQ(FEvents, (QStringList{u"before"_s, u"clear"_s, u"begin"_s, u"end"_s}));
        EXPECT_FALSE(FVM->Running());
    }
    // These are the rows of the last case; the table stays open after its run.
    EXPECT_EQ(ResultRows(), (QStringList{u"apple"_s, u"pear"_s, u"plum"_s}));
}

TEST_F(ScriptingViewModelTest, ALanguageIsFoundInAnyCaseAndAnUnknownOneOnlyClears)
{
    FVM->SetScriptLanguage(u"LUA"_s);
    EXPECT_NE(FVM->ScriptEngine(), nullptr);
    FVM->SetScriptLanguage(u"Cobol"_s);
    EXPECT_EQ(FVM->ScriptEngine(), nullptr);
    FVM->SetMessages(u"old"_s);
    // Starts on another page, so that the 0 expected below must come from the run.
    FVM->SetActivePageIndex(2);
    Run(u"print('never')"_s);
    // Without an engine the run stops after clearing: begin and end are not reported, and the
    // script does not print.
    EXPECT_EQ(FEvents, (QStringList{u"before"_s, u"clear"_s}));
    EXPECT_TRUE(FVM->Messages().isEmpty());
    EXPECT_EQ(FVM->ActivePageIndex(), 0);
    EXPECT_TRUE(FOutput.isEmpty());
}

TEST_F(ScriptingViewModelTest, TheHostAnswersFromTheOpenDatabases)
{
    QObject* item = nullptr;
    ASSERT_TRUE(FMeta->FindObject(u"item"_s, item));
    FList.SetCurrentMetadata(FMeta);
    FList.SetCurrentObject(item);
    // The names SHOP and shop both find the alias Shop, and the current database is the same
    // object to the script. The current data set stands on its first record, hence 3 records and
    // "apple".
    Run(u"print(getdatabase('SHOP') == getcurrentdatabase(), getdatabase('nobody') == nil)\n"
        "local ds = getcurrentdataset()\n"
        "print(ds:recordcount(), ds:getfield('name'):value())\n"
        "local q = sqlitequery.new() q:database(getdatabase('shop')) q:sql('select txt from note') q:active(true)\n"
        "displaydata(q)\n"
        "displaydata(ds)"_s);
    EXPECT_TRUE(FVM->Messages().isEmpty()) << FVM->Messages().toStdString();
    EXPECT_EQ(FOutput, (QStringList{u"true\ttrue\r\n"_s, u"3\tapple\r\n"_s}));
    // two requests leave the second data set, copied
    EXPECT_EQ(ResultRows(), (QStringList{u"1|apple|1.5"_s, u"2|pear|2.25"_s, u"3|plum|0.5"_s}));
    EXPECT_EQ(FVM->ActivePageIndex(), 2);
    EXPECT_TRUE(FVM->ResultsDataSet()->ReadOnly());

    // without a current object the request answers none
    FList.SetCurrentObject(nullptr);
    // pcall turns the error into a printed false and its text, so the run itself does not fail.
    // The expression ds.eof is evaluated before pcall, so the script gets a data set object
    // without data rather than nil.
    Run(u"local ds = getcurrentdataset() print(pcall(ds.eof, ds))"_s);
    EXPECT_EQ(FOutput, (QStringList{u"false\tUnassigned DataSet (Zel.Scripting.Lua.Ext)\r\n"_s}));
}

TEST_F(ScriptingViewModelTest, PascalScriptGetsItsOwnConnectionsAndTheHostsDataSet)
{
    QObject* item = nullptr;
    ASSERT_TRUE(FMeta->FindObject(u"item"_s, item));
    FList.SetCurrentMetadata(FMeta);
    FList.SetCurrentObject(item);
    FVM->SetScriptLanguage(u"Pascal Script"_s);
    ASSERT_NE(FVM->ScriptEngine(), nullptr);
    const QString notes = TableDigest(Db(), u"note"_s);
    // The database object differs from the one GetDatabase returns, yet it names the same file.
    // The update raises 1.5 to 2.5 before the data set is asked for, so "apple 2.5" shows that the
    // host's data set sees what the script's connection wrote.
    Run(u"var db: TSQLiteDatabase; q: TSQLiteQuery; ds: TDataSet;\n"
        "begin\n"
        "  db := GetCurrentDatabase;\n"
        "  writeln(BoolToStr(db <> GetDatabase('SHOP'), True) + ' ' + ExtractFileName(db.FileName) + ' '"
        " + BoolToStr(Assigned(GetDatabase('nobody')), True));\n"
        "  db.Execute('update item set price = price + 1 where id = 1');\n"
        "  ds := GetCurrentDataSet;\n"
        "  writeln(ds.FieldByName('name').AsString + ' ' + ds.FieldByName('price').AsString);\n"
        "  q := TSQLiteQuery.Create(nil);\n"
        "  q.Database := db;\n"
        "  q.SQL := 'select name from item where id > 1 order by id';\n"
        "  q.Open;\n"
        "  DisplayData(q);\n"
        "end."_s);
    // A successful Pascal run leaves a message too, so success is read from its text and not from
    // an empty message page.
    EXPECT_TRUE(FVM->Messages().contains(u"Succesfully executed"_s)) << FVM->Messages().toStdString();
    EXPECT_EQ(FOutput, (QStringList{u"True shop.db False\r\n"_s, u"apple 2.5\r\n"_s}));
    EXPECT_EQ(ResultRows(), (QStringList{u"pear"_s, u"plum"_s}));
    EXPECT_EQ(FVM->ActivePageIndex(), 2);
    // Read over the host's connection, so the script's change has reached the file.
    EXPECT_EQ(Db().QueryFirstValue(u"select price from item where id = 1"_s), u"2.5"_s);
    EXPECT_EQ(TableDigest(Db(), u"note"_s), notes);
    EXPECT_EQ(Db().QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);

    // a compile error runs nothing and shows the messages page
    Run(u"begin\n  writeln('never');\n  GetDatabase(1);\nend."_s);
    EXPECT_EQ(FVM->Messages(), u"[Error] (3:15): Type mismatch\r\n"_s);
    EXPECT_TRUE(FOutput.isEmpty());
    EXPECT_EQ(FVM->ActivePageIndex(), 0);
}

TEST_F(ScriptingViewModelTest, AScriptWritesOnlyWhatItSaysAndAFailureKeepsWhatWasDone)
{
    const QString notes = TableDigest(Db(), u"note"_s);
    Run(u"local db = getdatabase('shop')\n"
        "db:execute(\"update item set price = price * 2 where name = 'pear'\")\n"
        "db:begintransaction()\n"
        "db:execute(\"insert into item values (4, 'fig', 3)\")\n"
        "db:commit()"_s);
    EXPECT_TRUE(FVM->Messages().isEmpty()) << FVM->Messages().toStdString();
    const QString afterFirst = TableDigest(Db(), u"item"_s);
    // The price 2.25 doubles to 4.5, and fig's 3 reads 3.0 because the column is real. The row
    // inserted in the transaction is there after the commit.
    EXPECT_EQ(Db().QueryFirstValue(u"select group_concat(id || name || price, ',') from item"_s),
              u"1apple1.5,2pear4.5,3plum0.5,4fig3.0"_s);
    EXPECT_EQ(TableDigest(Db(), u"note"_s), notes);

    // a statement that fails half way changes nothing of what it touched
    Run(u"getdatabase('shop'):execute(\"update item set id = 1 where id > 1\")"_s);
    EXPECT_FALSE(FVM->Messages().isEmpty());
    EXPECT_EQ(FVM->ActivePageIndex(), 0);
    EXPECT_EQ(TableDigest(Db(), u"item"_s), afterFirst);
    EXPECT_EQ(TableDigest(Db(), u"note"_s), notes);
    EXPECT_EQ(Db().QueryFirstValue(u"pragma integrity_check"_s), u"ok"_s);
    // The failed run must not leave a transaction open on the connection.
    EXPECT_FALSE(Db().InTransaction());
}

TEST_F(ScriptingViewModelTest, CancelStopsABusyLoop)
{
    int reports = 0;
    // The engine calls this while the script runs, which is the one chance to cancel from the same
    // thread. Stopping at the second report shows that the loop was really running.
    FVM->ScriptEngine()->SetOnKeepResponsive([&](QObject*) {
        if (++reports == 2)
            FVM->CancelScript(nullptr);
    });
    Run(u"while true do end"_s);
    // Removed before the test ends, because the handler refers to the local counter.
    FVM->ScriptEngine()->SetOnKeepResponsive({});
    // A third report would mean that the loop went on after the cancel.
    EXPECT_EQ(reports, 2);
    // A cancelled run ends like a failed one: with a message, on page 0, and with the end event
    // still sent.
    EXPECT_FALSE(FVM->Messages().isEmpty());
    EXPECT_EQ(FVM->ActivePageIndex(), 0);
    EXPECT_EQ(FEvents.last(), u"end"_s);
}

TEST_F(ScriptingViewModelTest, ADisplayOptionChangeRefreshesTheTableOnceLaterAndKeepsTheRecord)
{
    Run(u"local q = sqlitequery.new() q:database(getdatabase('shop')) q:sql('select * from item') q:active(true)"
        " displaydata(q)"_s);
    ASSERT_EQ(ResultRows().size(), 3);
    TDLTable* t = FVM->ResultsDataSet();
    // Set after ResultRows, which has moved the table to its end.
    t->SetRecNo(2);
    FVM->SetShowRecordNumbers(true);
    FVM->SetMaxBlobSize(10);
    // Both setters return with the refresh still to come, so several changes can share it.
    EXPECT_TRUE(FVM->RefreshPending());
    // The refresh runs from the event loop, so the wait has to process events itself.
    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return !FVM->RefreshPending();
    }));
    ASSERT_TRUE(t->Active());
    // A plain reopening would stand on record 1; the refresh has to go back to record 2.
    EXPECT_EQ(t->RecNo(), 2);
    EXPECT_EQ(t->FieldByName(u"name"_s)->AsString(), u"pear"_s);
}

TEST_F(ScriptingViewModelTest, CaptionAndSavedFollowTheTextAndTheFile)
{
    EXPECT_EQ(FVM->FileNameCaption(), u"<Untitled>"_s);
    EXPECT_TRUE(FVM->FileNameHint().isEmpty());
    EXPECT_TRUE(FVM->Saved());
    FVM->SetScript(u"  \n "_s);
    // An untitled script of blanks alone counts as saved, so it earns no star.
    EXPECT_TRUE(FVM->Saved()) << "blanks only";
    FVM->SetScript(u"x"_s);
    EXPECT_EQ(FVM->FileNameCaption(), u"*<Untitled>"_s);
    // Neither folder exists yet; SaveAs has to create both.
    const QString file = Path(u"new/sub/a.lua"_s);
    ASSERT_TRUE(FVM->SaveAs(file));
    EXPECT_EQ(FVM->FileNameCaption(), u"a.lua"_s);
    EXPECT_EQ(FVM->FileNameHint(), file);
    FVM->SetScript(u"y"_s);
    EXPECT_EQ(FVM->FileNameCaption(), u"*a.lua"_s);
    // The star marks unsaved text in the hint as well, in front of the full path.
    EXPECT_EQ(FVM->FileNameHint(), u'*' + file);
    ASSERT_TRUE(FVM->Save());
    EXPECT_EQ(ReadTextFile(file), u"y"_s);
    // The saved file goes to the front of the recent scripts.
    EXPECT_EQ((*KorvaneBaseSettings()->GetRecentScripts())[0], file);
    FVM->New();
    EXPECT_EQ(FVM->FileNameCaption(), u"<Untitled>"_s);
    EXPECT_TRUE(FVM->Script().isEmpty());
}

TEST_F(ScriptingViewModelTest, OpenTakesTheLanguageFromTheExtensionAndSettingsFilesStayUntitled)
{
    struct TCase
    {
        QString Name;
        QString Start, Language;
    };
    // The extension is matched in any case. One that belongs to no engine leaves the language
    // alone, even a language that has no engine.
    const TCase cases[] = {
        {u"a.LUA"_s, u"Cobol"_s, u"Lua"_s},
        {u"a.pas"_s, u"Lua"_s, u"Pascal Script"_s},
        {u"a.txt"_s, u"Cobol"_s, u"Cobol"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        WriteTextFile(u"print(1)"_s, Path(c.Name));
        FVM->SetScriptLanguage(c.Start);
        FVM->Open(Path(c.Name));
        EXPECT_EQ(FVM->ScriptLanguage(), c.Language);
        EXPECT_EQ(FVM->Script(), u"print(1)"_s);
        EXPECT_EQ(FVM->FileName(), Path(c.Name));
        EXPECT_TRUE(FVM->Saved());
    }
    QDir().mkpath(GetUserDataFolder() + u"Settings"_s);
    // The user data folder is joined without a separator, so it must end with one.
    const QString settings = GetUserDataFolder() + u"Settings/Script.script"_s;
    WriteTextFile(u"print(2)"_s, settings);
    // Taken before the file is opened, to show that a settings file does not enter the recent
    // scripts.
    const QStringList recent = KorvaneBaseSettings()->GetRecentScripts()->Lines();
    FVM->Open(settings);
    EXPECT_EQ(FVM->Script(), u"print(2)"_s);
    EXPECT_TRUE(FVM->FileName().isEmpty());
    EXPECT_EQ(FVM->FileNameCaption(), u"<Untitled>"_s);
    EXPECT_EQ(KorvaneBaseSettings()->GetRecentScripts()->Lines(), recent);
    FVM->SetScript(u"print(3)"_s);
    ASSERT_TRUE(FVM->SaveAs(settings));
    EXPECT_TRUE(FVM->FileName().isEmpty()) << "saved there, still untitled";
    EXPECT_EQ(ReadTextFile(settings), u"print(3)"_s);
}

TEST_F(ScriptingViewModelTest, SavingKeepsTheFilesEncodingOnlyWhileItHoldsTheText)
{
    const QString file = Path(u"latin.lua"_s);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The byte E9 followed by a line feed is not valid UTF-8, so the text can only be read in
        // a single-byte encoding.
        f.write("-- caf\xe9\n");
    }
    FVM->Open(file);
    ASSERT_EQ(FVM->Script(), u"-- caf\u00e9\n"_s);
    FVM->SetScript(FVM->Script() + u"x"_s);
    ASSERT_TRUE(FVM->Save());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The accented letter is still one byte; in UTF-8 it would take two.
    EXPECT_EQ(f.readAll(), QByteArray("-- caf\xe9\nx"));
    // A QFile that is already open cannot be opened again, and it is reused below.
    f.close();
    FVM->SetScript(FVM->Script() + u"\u4e2d"_s);   // in no single-byte encoding
    ASSERT_TRUE(FVM->Save());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is now UTF-8, and a byte order mark is accepted but not required.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)), u"-- caf\u00e9\nx\u4e2d"_s);
}

TEST_F(ScriptingViewModelTest, FileErrorsReachTheCallerAndADialogCancelChangesNothing)
{
    // A plain file stands where the path below needs a folder, so the folder cannot be created and
    // SaveAs must raise.
    WriteTextFile(u"x"_s, Path(u"plain"_s));
    FVM->SetScript(u"kept"_s);
    EXPECT_THROW(FVM->SaveAs(Path(u"plain/inside/a.lua"_s)), std::exception);
    EXPECT_THROW(FVM->Open(Path(u"missing.lua"_s)), std::exception);
    EXPECT_EQ(FVM->Script(), u"kept"_s);
    // The failed save must not mark the text as saved.
    EXPECT_FALSE(FVM->Saved());

    QStringList asked;
    // Returning false is the user's cancel. An empty name is what makes SaveAs and Open ask.
    SQLTabDialogs().SelectFile = [&](QString& name, bool isSave, const QString&, const QString& filter) {
        asked << (isSave ? u"save "_s : u"open "_s) + filter;
        return false;
    };
    EXPECT_FALSE(FVM->SaveAs(QString()));
    FVM->Open(QString());
    EXPECT_EQ(FVM->Script(), u"kept"_s);
    // One question for each of the two calls; the assertion is fatal because the next line reads
    // the list.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].startsWith(u"save "_s) && asked[0].contains(u"*.lua"_s)) << asked[0].toStdString();

    SQLTabDialogs().SelectFile = [&](QString& name, bool, const QString&, const QString&) {
        // The name is given without an extension, so .lua must be added from the current engine.
        name = Path(u"chosen"_s);
        return true;
    };
    ASSERT_TRUE(FVM->SaveAs(QString()));
    EXPECT_EQ(FVM->FileName(), Path(u"chosen.lua"_s)) << "the engine's extension";
    // The folder of the chosen file is remembered for later.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastScriptFolder"_s), FDir.path());
}

} // namespace

namespace {

TEST_F(ScriptingViewModelTest, ADroppedFileAsksBeforeItReplacesAnUnsavedScript)
{
    const QString dropped = Path(u"dropped.lua"_s);
    WriteTextFile(u"print('dropped')"_s, dropped);
    struct TCase
    {
        TSQLTabDialogResult Answer;
        QString Script;   // the tab's text afterwards
    };
    // Cancel keeps the typed text, while No gives it up and loads the file.
    const TCase cases[] = {
        {sdrCancel, u"typed"_s},
        {sdrNo, u"print('dropped')"_s},
    };
    for (const TCase& c : cases) {
        QStringList asked;
        SQLTabDialogs().MessageDlg = [&](const QString& text, bool) {
            asked << text;
            return c.Answer;
        };
        // The second case must not start from what the first one left; the text set next makes the
        // new script unsaved.
        FVM->New();
        FVM->SetScript(u"typed"_s);
        FVM->DropFile(nullptr, dropped);
        EXPECT_EQ(asked, QStringList{u"Save script?"_s});
        EXPECT_EQ(FVM->Script(), c.Script);
    }
    // a saved script is replaced without a question
    QStringList asked;
    // The answer is cancel, so a question asked here would also keep the file from loading and
    // fail the last check.
    SQLTabDialogs().MessageDlg = [&](const QString& text, bool) {
        asked << text;
        return sdrCancel;
    };
    FVM->New();
    FVM->DropFile(nullptr, dropped);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(FVM->Script(), u"print('dropped')"_s);
}

} // namespace
