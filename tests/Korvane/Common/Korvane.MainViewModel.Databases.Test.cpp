// The main view model's database commands on real files: the file actions
// reach the lifecycle, drops go where their type says, and the open set
// survives the end of one model and the start of the next.
#include "Korvane.MainViewModel.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DatabaseLifecycle.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.SQLViewModel.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.Classes.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// Receives the view model's OnClose event and keeps each sender, so a test can check both how
// often it came and from whom.
struct TCloseCounter
{
    QList<QObject*> Senders;
    void Closed(QObject* sender) { Senders.append(sender); }
};

// Gives every test a temporary folder, an empty cache of remembered databases and a new view
// model. Settings, dialogs and the loaded library belong to the whole process, so each test has to
// leave them usable for the next.
class MainViewModelDatabasesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The library is loaded before the model is made and before any database is opened.
        ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
        FSavedDialogs = DatabaseDialogs();
        const auto settings = KorvaneBaseSettings();
        settings->SetUseDefaultAlias(true);
        settings->SetRememberOpenDatabases(true);
        DbCacheSettings()->GetDbCache()->Clear();
        // FShift is read when the model asks, so a test can press and release Shift between two
        // drops.
        DatabaseDialogs().ShiftPressed = [this] { return FShift; };
        DatabaseDialogs().ImportTextFile = [this](TDLSQLiteMetadata* metadata, const QString& file) {
            // A dash stands for a missing database, which keeps such a call visible in the list
            // instead of crashing the test.
            FImports.append((metadata ? metadata->AliasName() : u"-"_s) + u' ' + QFileInfo(file).fileName());
        };
        FVM = std::make_unique<TKorvaneMainViewModel>();
    }

    void TearDown() override
    {
        // The model writes its open databases to the cache when it is destroyed. Remembering is
        // turned off around that, so that this test's files do not reach the next one.
        KorvaneBaseSettings()->SetRememberOpenDatabases(false);
        FVM.reset();
        KorvaneBaseSettings()->SetRememberOpenDatabases(true);
        DbCacheSettings()->GetDbCache()->Clear();
        DatabaseDialogs() = FSavedDialogs;
    }

    QString MakeFile(const QString& name, const QString& script = u"create table t(a)"_s)
    {
        return CreateTestDatabaseFile(FDir.path() + u'/' + name, script);
    }
    QStringList Aliases() const
    {
        QStringList aliases;
        for (const TDLSQLiteMetadata* md : *FVM->MetadataList())
            aliases.append(md->AliasName());
        return aliases;
    }
    void Run(const QString& action)
    {
        // A failed assertion here leaves only this helper; the calling test goes on and fails at
        // its own checks.
        TZelAction* a = FVM->Actions()->GetItemByName(action);
        ASSERT_NE(a, nullptr) << action.toStdString();
        ASSERT_TRUE(a->OnExecute()) << action.toStdString();
        a->OnExecute()(a);
    }

    QTemporaryDir FDir;
    TDatabaseDialogs FSavedDialogs;
    std::unique_ptr<TKorvaneMainViewModel> FVM;
    bool FShift = false;
    QStringList FImports;
};

} // namespace

TEST_F(MainViewModelDatabasesTest, DropsGoWhereTheirTypeSays)
{
    const QString csv = FDir.path() + u"/rows.csv"_s;
    WriteFile(csv, "a,b\n1,2\n");
    FVM->DropFile(nullptr, csv);   // no database: nothing to import into
    EXPECT_TRUE(FImports.isEmpty());

    // Shift normally means attaching, but with no current database there is nothing to attach to.
    FShift = true;   // Shift without a database still opens
    FVM->DropFile(nullptr, MakeFile(u"first.db"_s));
    EXPECT_EQ(Aliases(), QStringList{u"first"_s});
    // The file joins the connection of "first" as a schema named after the file, so the list of
    // open databases does not grow.
    FVM->DropFile(nullptr, MakeFile(u"second.sqlite"_s));   // with one: attaches
    EXPECT_EQ(Aliases(), QStringList{u"first"_s});
    QStringList schemas;
    FVM->MetadataList()->DatabaseOf(FVM->CurrentMetadata())->GetDatabaseNames(schemas);
    EXPECT_TRUE(schemas.contains(u"second"_s));
    FShift = false;
    // The suffix .bin says nothing, so the content of the file has to show that it is a database.
    FVM->DropFile(nullptr, MakeFile(u"third.bin"_s));   // known by its first bytes
    EXPECT_EQ(Aliases(), (QStringList{u"first"_s, u"third"_s}));

    FVM->DropFile(nullptr, csv);
    // The import goes to the current database, which is the one opened last. The earlier drop of
    // the same file left no trace.
    EXPECT_EQ(FImports, QStringList{u"third rows.csv"_s});
    // The suffix is in capitals on purpose: the type is found without regard to letter case.
    const QString sql = FDir.path() + u"/query.SQL"_s;
    WriteFile(sql, "select 1;");
    FVM->DropFile(nullptr, sql);
    auto* tab = qobject_cast<TKorvaneSQLViewModel*>(FVM->SelectedViewModel());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->SQL(), u"select 1;"_s);
    const QString other = FDir.path() + u"/notes.txt"_s;
    WriteFile(other, "just text");
    FVM->DropFile(nullptr, other);
    EXPECT_EQ(Aliases(), (QStringList{u"first"_s, u"third"_s}));
}

TEST_F(MainViewModelDatabasesTest, TheFileActionsCloseAndTheExitAsksTheViewToClose)
{
    FVM->OpenDatabase(MakeFile(u"a.db"_s));
    FVM->OpenDatabase(MakeFile(u"b.db"_s));
    // Closing acts on the current database, here b as the last one opened, and leaves a.
    Run(u"acFileClose"_s);
    EXPECT_EQ(Aliases(), QStringList{u"a"_s});
    Run(u"acFileNewMemory"_s);
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"memory"_s}));
    Run(u"acFileCloseAll"_s);
    EXPECT_TRUE(Aliases().isEmpty());
    TCloseCounter closes;
    FVM->OnClose = TNotifyEvent::Of<&TCloseCounter::Closed>(&closes);
    // The exit action only raises OnClose with the model as sender; closing the window is left to
    // whoever handles the event.
    Run(u"acFileExit"_s);
    ASSERT_EQ(closes.Senders.size(), 1);
    EXPECT_EQ(closes.Senders[0], FVM.get());
}

TEST_F(MainViewModelDatabasesTest, TheToolCommandsOpenTheReportAndTheStatementsWindow)
{
    QStringList reports;
    std::vector<TMetadataList*> statementLists;
    TMainViewModelHooks& hooks = MainViewModelHooks();
    // The hooks are shared by the process and the new ones refer to local variables, so the saved
    // set must be back before this test ends.
    const TMainViewModelHooks saved = hooks;
    hooks.ShowAnalyzer = [&](const QString& title, const QString& file) { reports << title + u'|' + file; };
    hooks.ShowOpenStatements = [&](TMetadataList* list) { statementLists.push_back(list); };
    QStringList compareModels;
    // A QPointer becomes null when its object is destroyed, which lets the test see that the model
    // is gone without touching it.
    QPointer<TViewModel> shownCompare;
    hooks.ShowCompare = [&](TViewModel* model) {
        compareModels << QString::fromLatin1(model->metaObject()->className());
        shownCompare = model;
    };
    Run(u"acDatabaseCompare"_s);

    // Nothing open: the report has no database, the statements window opens anyway.
    Run(u"acRunAnalyzer"_s);
    Run(u"acShowOpenStatements"_s);
    const QString file = MakeFile(u"sales.db"_s);
    FVM->OpenDatabase(file);
    Run(u"acRunAnalyzer"_s);
    // An in-memory database has no file to measure.
    Run(u"acFileNewMemory"_s);
    ASSERT_EQ(Aliases(), (QStringList{u"sales"_s, u"memory"_s}));
    Run(u"acRunAnalyzer"_s);
    hooks = saved;

    // The analyzer action ran three times, with nothing open, with sales.db and with the memory
    // database, and only the second run gave a report.
    EXPECT_EQ(reports, QStringList{u"Disk Space Utilization Report for sales|"_s + file});
    ASSERT_EQ(statementLists.size(), 1u);
    EXPECT_EQ(statementLists[0], FVM->MetadataList());
    // The compare window's view model is made by its registered name and
    // freed once the window is done.
    EXPECT_EQ(compareModels, QStringList {u"TKorvaneCompareViewModel"_s});
    EXPECT_TRUE(shownCompare.isNull());
}

TEST_F(MainViewModelDatabasesTest, TheOpenSetOutlivesTheModelWhenRemembered)
{
    FVM->OpenDatabase(MakeFile(u"a.db"_s));
    FVM->OpenDatabase(MakeFile(u"b.db"_s));
    FVM.reset();   // the end of a run saves the set
    ASSERT_EQ(DbCacheSettings()->GetDbCache()->Count(), 2);

    FVM = std::make_unique<TKorvaneMainViewModel>();
    // Creating the model opens nothing by itself; the remembered set is loaded when the main view
    // reports that it is initialized.
    EXPECT_TRUE(Aliases().isEmpty());
    FVM->MainViewAfterInitialization(nullptr);
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"b"_s}));

    KorvaneBaseSettings()->SetRememberOpenDatabases(false);
    FVM->MainViewAfterInitialization(nullptr);   // nothing more is opened
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"b"_s}));
    // The cache is emptied first, so a count of 0 after the reset proves that the model wrote
    // nothing on its way out.
    DbCacheSettings()->GetDbCache()->Clear();
    FVM.reset();   // not remembered: not written
    EXPECT_EQ(DbCacheSettings()->GetDbCache()->Count(), 0);
}

TEST_F(MainViewModelDatabasesTest, ASecondStartsFileListOpensItsOneFile)
{
    const QString a = MakeFile(u"a.db"_s);
    // Two files in the list open neither of them.
    FVM->OpenFileList({a, MakeFile(u"b.db"_s)});
    EXPECT_TRUE(Aliases().isEmpty());
    // The switch is not counted as a file, so one file remains and is opened, yet both arguments
    // are kept in HandedOverArguments.
    FVM->OpenFileList({u"-ns"_s, a});
    EXPECT_EQ(Aliases(), QStringList{u"a"_s});
    EXPECT_EQ(FVM->HandedOverArguments().size(), 2);
}

TEST_F(MainViewModelDatabasesTest, AnotherLibraryReopensTheDatabasesUnderIt)
{
    FVM->OpenDatabase(MakeFile(u"a.db"_s, u"create table orders(id)"_s));
    // The selected table is part of what has to survive the change of library, and it is compared
    // again after the reopening.
    FVM->MetadataList()->SelectItem(u"a"_s, u"orders"_s);
    const QString before = FVM->DriverDescription();
    // A library that cannot be loaded leaves the setting as it was.
    FVM->SetSQLiteLibrary(FDir.path() + u"/missing.so"_s);   // not there: nothing changes
    EXPECT_EQ(FVM->SQLiteLibrary(), KorvaneBaseSettings()->GetSQLiteLibrary());
    const QString cipher = QString::fromLatin1(ZEL_SQLITE_CIPHER_SHIM);
    FVM->SetSQLiteLibrary(cipher);
    EXPECT_EQ(SQLite3Drivers().SQLite3Driver()->sqlite3drv_filename(), cipher);
    EXPECT_TRUE(FVM->SupportsEncryption());
    EXPECT_TRUE(FVM->SupportsEncryptionV2());
    EXPECT_EQ(Aliases(), QStringList{u"a"_s});
    QString alias, item;
    FVM->MetadataList()->GetCurrentItemName(alias, item);
    EXPECT_EQ(item, u"orders"_s);
    EXPECT_NE(FVM->DriverDescription(), before);
    // The databases are closed while the library that opened them is still loaded; then the system
    // library is put back for the tests that follow.
    FVM->MetadataList()->CloseAllDatabases();
    ASSERT_TRUE(SQLite3Drivers().SQLite3Driver()->sqlite3drv_load_library(QString::fromLatin1(kSystemSQLiteLibrary)));
}
