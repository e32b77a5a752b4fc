/*
 * Exercises the database commands of an SQLite application against real files: opening, creating,
 * closing, renaming, keying, attaching, loading extensions, and saving and restoring the open set.
 * Two plain tests check the alias rules alone; the others share a fixture that runs a command on
 * FLife and then looks at FList, the settings and what the replaced dialogs recorded. The alias
 * and key dialogs take their answers from queues, and an empty queue acts as Cancel, so a test
 * fills the queues before the command and counts the prompts after it. Driver, settings and dialog
 * table are shared by the whole process, so set-up brings them to a known state and tear-down puts
 * back the dialogs and the library. Tests on encrypted files load the cipher library before they
 * make or open one.
 */
#include "Korvane.DatabaseLifecycle.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.MetadataList.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Application.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.Test.BadFiles.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace ZelTest;

namespace {

// This extension refuses a database that holds a table named refuse_extensions and loads into
// others, so a test picks the outcome by the script it gives MakeFile.
const QString kRefusingExtension = QString::fromLatin1(ZEL_SQLITE_REFUSING_EXTENSION);
const QString kCipherLibrary = QString::fromLatin1(ZEL_SQLITE_CIPHER_SHIM);
const QString kSystemLibrary = QString::fromLatin1(kSystemSQLiteLibrary);
// Registered automatic extensions name their entry point; a connection's own
// load leaves it to the engine.
const QString kRefusingEntryPoint = u"sqlite3_zelrefuseext_init"_s;

// One recorded call of the key dialog. Confirm tells setting a new key (true) from asking for the
// key that opens a file (false).
struct TPrompt
{
    QString Caption, Prompt;
    bool Confirm;
};

// Holds the command object, the list it works on and the records of every replaced dialog. Nothing
// here waits for a user: a command that asks more often than a test planned for gets Cancel
// instead of blocking.
class DatabaseLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Starting from the system library means there are no key functions unless a test loads
        // the cipher library itself. A library left over from another test would change whether a
        // bad file prompts or raises.
        LoadLibrary(kSystemLibrary);
        FSavedDialogs = DatabaseDialogs();
        auto settings = KorvaneBaseSettings();
        // These settings objects outlive a single test, so what the tests depend on is reset here.
        // With the default alias on, an open asks for no name; tests about the alias prompt turn
        // it off first.
        settings->SetUseDefaultAlias(true);
        settings->SetSortDatabases(false);
        settings->SetDefaultEncryptionKey(QString());
        settings->SetRememberEncryptionKeys(false);
        settings->GetRecentDatabases()->Clear();
        DbCacheSettings()->GetColumnsCache()->Clear();
        DbCacheSettings()->GetDbCache()->Clear();
        // The handlers capture the fixture, so they must not stay installed after it is gone;
        // TearDown restores the saved table. The counter goes up before the queue is looked at, so
        // a cancelled prompt counts too.
        DatabaseDialogs().PickAlias = [this](QString& alias, const QStringList&, const QString&) {
            ++FAliasPrompts;
            if (FAliasAnswers.isEmpty())
                return false;
            alias = FAliasAnswers.takeFirst();
            return true;
        };
        DatabaseDialogs().PasswordInput = [this](const QString& caption, const QString& prompt, const QString&,
                                                 QString& password, bool confirm) {
            // The call is recorded before it is answered, so the prompt that ends in Cancel is
            // part of the count: two queued keys that both fail give three entries.
            FPrompts.push_back({caption, prompt, confirm});
            if (FKeyAnswers.isEmpty())
                return false;
            password = FKeyAnswers.takeFirst();
            return true;
        };
        // Message boxes have no queue: each one returns the current FMessageAnswer, which a test
        // changes between calls to play Yes or No.
        FSavedMessageProc = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                                     std::optional<TMsgDlgBtn>) {
            FMessages.append(msg);
            return FMessageAnswer;
        });
        // Errors that a command shows rather than raises end up here, so FShownErrors tells the
        // two ways of reporting apart.
        SetApplicationExceptionHook([this](std::exception_ptr error, quintptr) {
            FShownErrors.append(ExceptionMessage(error));
        });
    }

    void TearDown() override
    {
        // Connections go first, since they run on the library that is exchanged at the end of this
        // method. The automatic extensions are held by the shared driver and would otherwise load
        // into the databases of the next test.
        FList.CloseAllDatabases();
        if (auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver()))
            driver->sqlite3drv_reset_auto_extension();
        // Tests install handlers that refer to their own local variables. Putting the whole table
        // back removes those as well as the ones from SetUp.
        DatabaseDialogs() = FSavedDialogs;
        SetMessageDlgProc(FSavedMessageProc);
        SetApplicationExceptionHook(nullptr);
        LoadLibrary(kSystemLibrary);
    }

    // Switches the shared driver to the given library and does nothing when that file is already
    // loaded. Open connections belong to the library that made them, so callers switch before
    // opening or after closing.
    static void LoadLibrary(const QString& library)
    {
        TSQLite3Driver* driver = SQLite3Drivers().SQLite3Driver();
        if (driver->DriverLoaded() && driver->sqlite3drv_filename() == library)
            return;
        ASSERT_TRUE(driver->sqlite3drv_load_library(library));
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    // A database file with a table t, through the process driver; with a key
    // it is written under that key (the cipher library loaded).
    QString MakeFile(const QString& name, const QString& script = u"create table t(a, b)"_s,
                     const QByteArray& key = {})
    {
        TDLSQLiteDatabase db;
        db.SetSQLite3Driver(SQLite3Drivers().SQLite3Driver());
        db.SetFileName(Path(name));
        db.CreateDatabase(0, 4096, u"UTF-8"_s, {});
        // Execute and the keying below need an open connection, so it is opened here in case
        // CreateDatabase has left it closed.
        if (!db.Connected())
            db.SetConnected(true);
        // An empty script leaves out the table, and an empty key leaves the file plain. Keying
        // comes last so that the content written by the script is encrypted with the rest.
        if (!script.isEmpty())
            db.Execute(script);
        if (!key.isEmpty())
            db.SetEncryptionKeys(u"main"_s, key);   // the open file is re-keyed whole
        return Path(name);
    }

    QStringList Aliases() const { return FLife.GetOpenAliases(); }
    QString CurrentAlias() const { return FList.CurrentMetadata() ? FList.CurrentMetadata()->AliasName() : QString(); }
    // Looks the alias up on each call. Tests that keep the returned pointer across a command rely
    // on the command reconnecting the same object rather than replacing it.
    TDLSQLiteDatabaseExt* Connection(const QString& alias) const { return FList.DatabaseOf(FList.FindAlias(alias)); }
    QStringList Recent() const { return KorvaneBaseSettings()->GetRecentDatabases()->Lines(); }

    // The order of these members matters: they are destroyed from the bottom up, so FLife goes
    // before the list it points to, and the list goes before the folder that holds its files.
    QTemporaryDir FDir;
    TMetadataList FList;
    TDatabaseLifecycle FLife{&FList};
    TDatabaseDialogs FSavedDialogs;
    TMessageDlgProc FSavedMessageProc;
    // The first two are answers waiting to be taken from the front; the other two are records
    // appended in the order things were shown.
    QStringList FAliasAnswers, FKeyAnswers, FMessages, FShownErrors;
    std::vector<TPrompt> FPrompts;
    int FAliasPrompts = 0;
    int FMessageAnswer = mrOk;
};

} // namespace

// Only the last extension is cut, so archive.2024.db gives archive.2024. Taken names are compared
// without letter case and without their quotes: with [sales] and "sales(1)" open, sales and
// sales(1) are both taken and sales(2) is proposed. The memory name loses its colons and is
// written in lower case.
TEST(DatabaseAlias, ProposalIsTheNameWithoutExtensionNumberedUntilFree)
{
    const struct { QString File; QStringList Aliases; QString Expected; } cases[] = {
        {u"/d/sales.db3"_s, {}, u"sales"_s},
        {u"/d/sales.db3"_s, {u"SALES"_s}, u"sales(1)"_s},
        {u"/d/sales.db3"_s, {u"[sales]"_s, u"\"sales(1)\""_s}, u"sales(2)"_s},
        {u"/d/archive.2024.db"_s, {}, u"archive.2024"_s},
        {u"/d/noext"_s, {}, u"noext"_s},
        {u":MEMORY:"_s, {u"memory"_s}, u"memory(1)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        EXPECT_EQ(DefaultAlias(c.File, c.Aliases), c.Expected);
    }
}

// An empty result means the choice is accepted. Stock clashes with the open stock because letter
// case is ignored, while SALES passes although sales is open, because it equals the default
// offered. Without that exception, confirming a rename unchanged would fail.
TEST(DatabaseAlias, ChoiceMustBeNewAndNotBlankUnlessUnchanged)
{
    const QStringList open{u"sales"_s, u"stock"_s};
    const struct { QString Alias, Default, Expected; } cases[] = {
        {u"new"_s, u"sales"_s, QString()},
        {u"Stock"_s, u"sales"_s, u"Alias already exists"_s},
        {u"SALES"_s, u"sales"_s, QString()},   // the unchanged value is accepted
        {u"  "_s, u"sales"_s, u"Alias is blank"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Alias.toStdString());
        EXPECT_EQ(PickAliasError(c.Alias, open, c.Default), c.Expected);
    }
}

TEST_F(DatabaseLifecycleTest, DefaultAliasesNumberTheSameNameAndTheRecentListFollows)
{
    // Both names reduce to data, so the second open has to be numbered. The recent list puts the
    // newest first, the reverse of the order of opening.
    const QString a = MakeFile(u"data.db3"_s), b = MakeFile(u"data.sqlite"_s);
    ASSERT_TRUE(FLife.OpenDatabase(a));
    ASSERT_TRUE(FLife.OpenDatabase(b));
    EXPECT_EQ(Aliases(), (QStringList{u"data"_s, u"data(1)"_s}));
    EXPECT_EQ(Recent(), (QStringList{b, a}));
    EXPECT_EQ(FAliasPrompts, 0);   // UseDefaultAlias asks nothing
}

TEST_F(DatabaseLifecycleTest, AnOpenFileOnlyBecomesCurrentButMemoryAlwaysOpensAnew)
{
    // With default aliases off, each real open costs one prompt, so the prompt counter shows
    // whether a command opened something or only switched.
    KorvaneBaseSettings()->SetUseDefaultAlias(false);
    const QString a = MakeFile(u"a.db"_s), b = MakeFile(u"b.db"_s);
    FAliasAnswers = {u"first"_s, u"second"_s};
    ASSERT_TRUE(FLife.OpenDatabase(a));
    ASSERT_TRUE(FLife.OpenDatabase(b));
    ASSERT_TRUE(FLife.OpenDatabase(a));   // no prompt: only made current
    // Three opens but two prompts: the third names a file that is already open. A memory database
    // has no file to recognise it by, so the same name gives a second connection below.
    EXPECT_EQ(FAliasPrompts, 2);
    EXPECT_EQ(CurrentAlias(), u"first"_s);
    FAliasAnswers = {u"memory"_s, u"memory(1)"_s};
    FLife.NewMemoryDatabase();
    FLife.NewMemoryDatabase();
    EXPECT_EQ(Aliases(), (QStringList{u"first"_s, u"second"_s, u"memory"_s, u"memory(1)"_s}));

    // A cancelled alias prompt opens nothing and remembers nothing.
    const QString c = MakeFile(u"c.db"_s);
    const QStringList recent = Recent();
    // Four answers have been taken by four opens, so the queue is empty and this prompt is
    // cancelled. The count stays at 4 and the recent list equals the copy taken just before.
    EXPECT_FALSE(FLife.OpenDatabase(c));
    EXPECT_EQ(FList.Count(), 4);
    EXPECT_EQ(Recent(), recent);
}

TEST_F(DatabaseLifecycleTest, WithoutKeyFunctionsAFileThatIsNoDatabaseRaisesWithoutAPrompt)
{
    const QString junk = Path(u"junk.db"_s);
    WriteFile(junk, QByteArray(4096, 'x'));
    // The try block is used instead of a throw assertion because the content of the exception is
    // checked. If the call returns normally, ADD_FAILURE marks the test as failed.
    try {
        FLife.OpenDatabase(junk);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The exception has to carry the engine's own result code. Asking for a key would be
        // pointless here, as the system library has no function to use it with.
        EXPECT_EQ(SQLiteErrorCode(e), 26);
    }
    EXPECT_TRUE(FPrompts.empty());
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_TRUE(Recent().isEmpty());
}

TEST_F(DatabaseLifecycleTest, AnEncryptedFileOpensWithTheDefaultKeyOrAfterThePrompt)
{
    LoadLibrary(kCipherLibrary);
    // The file is encrypted with k3y, and the table name secret can be read only once the right
    // key is in place.
    const QString enc = MakeFile(u"enc.db"_s, u"create table secret(x)"_s, "k3y");

    KorvaneBaseSettings()->SetDefaultEncryptionKey(u"k3y"_s);
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    EXPECT_TRUE(FPrompts.empty());
    QObject* table = nullptr;
    // Finding the table shows that the key really worked. An open on its own proves less, because
    // SQLite reads the file only when it is first needed.
    EXPECT_TRUE(FList.CurrentMetadata()->FindObject(u"secret"_s, table));
    FList.CloseAllDatabases();

    // A wrong default key: the prompt names the file; a wrong typed key brings it back.
    KorvaneBaseSettings()->SetUseDefaultAlias(false);
    KorvaneBaseSettings()->SetDefaultEncryptionKey(u"wrong"_s);
    FAliasAnswers = {u"vault"_s};
    // The default key wrong fails, which brings the first prompt; nope fails and brings the
    // second; k3y opens the file. That makes the two prompts checked below, with a single alias
    // prompt before them.
    FKeyAnswers = {u"nope"_s, u"k3y"_s};
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    ASSERT_EQ(FPrompts.size(), 2u);
    EXPECT_EQ(FPrompts[0].Caption, u"File is encrypted or not a database: enc.db"_s);
    EXPECT_EQ(FPrompts[0].Prompt, u"Enter Encryption Key"_s);
    EXPECT_FALSE(FPrompts[0].Confirm);
    EXPECT_EQ(FAliasPrompts, 1);   // the alias is asked once per command
    EXPECT_EQ(Aliases(), QStringList{u"vault"_s});
    EXPECT_EQ(Connection(u"vault"_s)->GetEncryptionKeys(u"main"_s), QByteArray("k3y"));
    FList.CloseAllDatabases();

    // Cancel ends silently.
    KorvaneBaseSettings()->GetRecentDatabases()->Clear();
    FPrompts.clear();
    FAliasAnswers = {u"vault"_s};
    // Both typed keys were used up above, so the first prompt is cancelled. The default key is
    // still the wrong one, which is why there is a prompt at all.
    EXPECT_FALSE(FLife.OpenDatabase(enc));
    EXPECT_EQ(FPrompts.size(), 1u);
    EXPECT_EQ(FList.Count(), 0);
    // The recent list was emptied before this open, since the earlier successful ones had entered
    // the same file. An entry here could come only from the cancelled attempt.
    EXPECT_TRUE(Recent().isEmpty());
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(DatabaseLifecycleTest, AnAutomaticExtensionThatRefusesADatabaseIsLeftOutForItOnly)
{
    const QString marked = MakeFile(u"data.db"_s, u"create table refuse_extensions(x)"_s);
    const QString plain = MakeFile(u"plain.db"_s);
    auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    ASSERT_NE(driver, nullptr);
    // Registered after both files were made and before either is opened, so it reaches the
    // connections under test and not those MakeFile used.
    driver->sqlite3drv_auto_load_extension(kRefusingExtension, kRefusingEntryPoint);

    ASSERT_TRUE(FLife.OpenDatabase(plain));
    EXPECT_TRUE(FMessages.isEmpty());
    // The refusal must not stop the open: the database opens without the extension and a message
    // names the pair. The plain database was opened first and gave no message, so the one message
    // recorded belongs to this file.
    ASSERT_TRUE(FLife.OpenDatabase(marked));
    EXPECT_EQ(FMessages, QStringList{u"Databases opened without the extensions that could not initialise on them:"
                                     u"\r\n\r\ndata  ->  libzelrefuseext.so"_s});
    EXPECT_EQ(Aliases(), (QStringList{u"plain"_s, u"data"_s}));
    // Leaving the extension out for one database must not take it from the driver's list, or
    // databases opened later would miss it.
    ASSERT_EQ(driver->AutoExtensions().Count(), 1);   // registered again afterwards
    EXPECT_EQ(driver->AutoExtensions().Items(0)->FileName(), kRefusingExtension);
}

TEST_F(DatabaseLifecycleTest, NewDatabaseNeverOverwritesAnExistingFile)
{
    const QString existing = MakeFile(u"old.db3"_s);
    QString chosen = existing;
    // The handler reads chosen by reference, so changing that variable later redirects the second
    // call without a new handler. A new database asks for a file that need not exist, hence the
    // false flag.
    DatabaseDialogs().SelectDatabaseFile = [&chosen](QString& file, bool mustExist, const QString&) {
        EXPECT_FALSE(mustExist);
        file = chosen;
        return true;
    };
    try {
        FLife.NewDatabase();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"File already exists: "_s + existing);
    }
    EXPECT_EQ(FList.Count(), 0);
    // A size above zero shows that the refused command did not truncate the old file before it
    // raised.
    EXPECT_GT(QFileInfo(existing).size(), 0);

    chosen = Path(u"fresh.db3"_s);
    FLife.NewDatabase();
    EXPECT_EQ(Aliases(), QStringList{u"fresh"_s});
    EXPECT_TRUE(QFileInfo::exists(chosen));
    // The folder of the chosen file is stored for the next dialog, with its closing slash.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastDatabaseFolder"_s), FDir.path() + u'/');
}

TEST_F(DatabaseLifecycleTest, ClosingMakesTheOneBeforeCurrentAndDropsItsColumns)
{
    for (const QString& n : {u"a"_s, u"b"_s, u"c"_s})
        ASSERT_TRUE(FLife.OpenDatabase(MakeFile(n + u".db"_s)));
    TColumnsCache* columns = DbCacheSettings()->GetColumnsCache();
    columns->SetColumns(u"b"_s, u"t"_s, {u"a"_s});
    columns->SetColumns(u"c"_s, u"t"_s, {u"a"_s});
    // With a, b and c open, b is made current. Closing it moves to a, the one before it; closing
    // a, which has none before it, moves to c, now the first.
    FList.SetCurrentMetadata(FList.FindAlias(u"b"_s));
    FLife.CloseCurrentDatabase();
    EXPECT_EQ(CurrentAlias(), u"a"_s);
    // The columns cache is keyed by alias, so entries of a closed alias would be taken for those
    // of a later database with the same name. Only the entries of b may go; those of c stay until
    // c is closed.
    EXPECT_EQ(columns->Find(u"b"_s, u"t"_s), nullptr);
    EXPECT_NE(columns->Find(u"c"_s, u"t"_s), nullptr);
    FLife.CloseCurrentDatabase();   // the first: the new first becomes current
    EXPECT_EQ(CurrentAlias(), u"c"_s);
    FLife.CloseAllDatabases();
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_EQ(columns->Count(), 0);
}

TEST_F(DatabaseLifecycleTest, RenameKeepsTheColumnsCacheInStep)
{
    KorvaneBaseSettings()->SetUseDefaultAlias(false);
    FAliasAnswers = {u"a"_s, u"b"_s};
    FLife.OpenDatabase(MakeFile(u"a.db"_s));
    FLife.OpenDatabase(MakeFile(u"b.db"_s));
    DbCacheSettings()->GetColumnsCache()->SetColumns(u"b"_s, u"t"_s, {u"a"_s});
    QString defaultAlias;
    QStringList offered;
    // Replaces the queue handler to record what the rename offers. The current alias is the
    // default and is also in the list of taken names, which works because an unchanged choice is
    // accepted.
    DatabaseDialogs().PickAlias = [&](QString& alias, const QStringList& aliases, const QString& def) {
        defaultAlias = def;
        offered = aliases;
        alias = u"renamed"_s;
        return true;
    };
    int renamed = 0;
    FLife.OnAliasRenamed = [&renamed] { ++renamed; };
    FLife.RenameAlias();
    EXPECT_EQ(defaultAlias, u"b"_s);
    EXPECT_EQ(offered, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"renamed"_s}));
    // The entry stored under b must now be found under the new alias. Left under the old one, it
    // would be lost to the renamed database.
    EXPECT_NE(DbCacheSettings()->GetColumnsCache()->Find(u"renamed"_s, u"t"_s), nullptr);
    EXPECT_EQ(renamed, 1);
}

TEST_F(DatabaseLifecycleTest, AFileListOpensOnlyExactlyOneExistingFile)
{
    const QString a = MakeFile(u"a.db"_s), b = MakeFile(u"b.db"_s);
    // Two files, a missing file and an empty list are each ignored without an error, so the count
    // is still zero after all three.
    FLife.OpenFileList({a, b});
    FLife.OpenFileList({Path(u"missing.db"_s)});
    FLife.OpenFileList({});
    EXPECT_EQ(FList.Count(), 0);
    FLife.OpenFileList({u"-NS"_s, a});   // the switch is not a file
    EXPECT_EQ(Aliases(), QStringList{u"a"_s});
    FLife.OpenDatabase(b);
    // The file is already open under a, so this only makes it current; the count stays at two,
    // although b was current before.
    FLife.OpenFileList({a});
    EXPECT_EQ(CurrentAlias(), u"a"_s);
    EXPECT_EQ(FList.Count(), 2);

    // Whatever the name, the one file is opened; its error is shown, not raised.
    const QString junk = Path(u"notes.txt"_s);
    WriteFile(junk, "not a database at all, but long enough to be read as one? no.");
    FLife.OpenFileList({junk});
    // The extension .txt does not keep the file from being tried. The failure reaches the
    // exception hook, so a bad command line argument does not raise out of the call.
    EXPECT_EQ(FShownErrors.size(), 1);
    EXPECT_EQ(FList.Count(), 2);
}

TEST_F(DatabaseLifecycleTest, ABadFileIsTheEnginesErrorNamingTheFileAndStaysAsItWas)
{
    // Each bad file comes with the words the engine uses for its kind of damage, so the loop
    // checks the cause as well as the failure.
    const std::vector<TBadFile> files = MakeBadDatabaseFiles(FDir.path());
    for (const TBadFile& bad : files) {
        SCOPED_TRACE(bad.Name);
        // The bytes and the folder listing are taken before either attempt, so they cover both
        // ways of opening together.
        const QByteArray before = ReadFile(bad.Path);
        const QStringList folder = QDir(FDir.path()).entryList(QDir::Files);
        // Through the open command.
        DatabaseDialogs().SelectDatabaseFile = [&](QString& fileName, bool, const QString&) {
            fileName = bad.Path;
            return true;
        };
        try {
            FLife.OpenWithDialog();
            ADD_FAILURE() << "no error";
        } catch (const ESQLiteException& e) {
            // The message starts with the full path, followed by a blank line and the engine's
            // text. The full path matters when several files share a name.
            EXPECT_TRUE(e.Message().startsWith(u"Cannot open the database "_s + bad.Path + u":\r\n\r\n"_s))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(bad.EngineWords)) << e.Message().toStdString();
        }
        // From the command line: shown through the application's display.
        FShownErrors.clear();
        // The switch is given in small letters here and in capitals in the file list test; both
        // are passed over, which leaves one file to open.
        FLife.OpenFileList({u"-ns"_s, bad.Path});
        ASSERT_EQ(FShownErrors.size(), 1);
        EXPECT_TRUE(FShownErrors[0].contains(bad.Path) && FShownErrors[0].contains(bad.EngineWords))
            << FShownErrors[0].toStdString();
        EXPECT_EQ(FList.Count(), 0);
        EXPECT_EQ(ReadFile(bad.Path), before);
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), folder);   // no journal or log left beside it
    }
    EXPECT_TRUE(Recent().isEmpty());
}

TEST_F(DatabaseLifecycleTest, ARecentFileThatIsGoneIsReported)
{
    // A missing recent file gives a message and no exception. The memory name below is not looked
    // for on disk, so it opens without that message.
    FLife.OpenRecentDatabase(Path(u"gone.db"_s));
    EXPECT_EQ(FMessages, QStringList{u"File not found:\r\n\r\n"_s + Path(u"gone.db"_s)});
    EXPECT_EQ(FList.Count(), 0);
    FLife.OpenRecentDatabase(u":memory:"_s);
    EXPECT_EQ(Aliases(), QStringList{u"memory"_s});
}

TEST_F(DatabaseLifecycleTest, AttachPromptsWhileTheFileIsNoDatabaseAndCancelEndsSilently)
{
    // Prompting for a key depends on a library with key functions; with the system library the
    // same junk raises at once when opened.
    LoadLibrary(kCipherLibrary);
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"main.db"_s)));
    const QString other = MakeFile(u"other.db"_s);
    FLife.AttachDatabase(other);
    EXPECT_TRUE(FLife.GetSchemaNames().contains(u"other"_s));

    const QString junk = Path(u"junk.db"_s);
    WriteFile(junk, QByteArray(4096, 'x'));
    // The attach without a key fails and prompts; one and two fail and prompt again; the third
    // prompt finds the queue empty and cancels. The command then returns without raising, and no
    // schema is left behind.
    FKeyAnswers = {u"one"_s, u"two"_s};
    FLife.AttachDatabase(junk);
    ASSERT_EQ(FPrompts.size(), 3u);   // two typed keys, then Cancel
    EXPECT_EQ(FPrompts[2].Caption, u"File is encrypted or not a database: junk.db"_s);
    EXPECT_FALSE(FLife.GetSchemaNames().contains(u"junk"_s));
}

TEST_F(DatabaseLifecycleTest, TheRememberedSetComesBackWithAttachmentsLayoutsAndFlags)
{
    const QString a = MakeFile(u"a.db"_s), b = MakeFile(u"b.db"_s), extra = MakeFile(u"extra.db"_s);
    const QString gone = MakeFile(u"gone.db"_s);
    ASSERT_TRUE(FLife.OpenDatabase(a));
    FLife.AttachDatabase(extra);
    // The last argument opens the file read-only. The flag has to survive saving and restoring,
    // which is checked on the cache entry and again on the reopened connection.
    ASSERT_TRUE(FLife.OpenDatabase(b, QString(), true));
    ASSERT_TRUE(FLife.OpenDatabase(gone));
    FLife.NewMemoryDatabase();
    // An alias has two layouts, its own and one for the diagram, kept under a separate key built
    // from the alias.
    FList.SetLayout(u"a"_s, u"layout of a"_s);
    FList.SetLayout(ErDiagramLayoutKey(u"a"_s), u"diagram of a"_s);
    TColumnsCache* columns = DbCacheSettings()->GetColumnsCache();
    // Of these three entries, saving may keep only a with t. The table dropped does not exist in
    // that database, and closed is not an open alias, so both are stale.
    columns->SetColumns(u"a"_s, u"t"_s, {u"a"_s});
    columns->SetColumns(u"a"_s, u"dropped"_s, {u"a"_s});
    columns->SetColumns(u"closed"_s, u"t"_s, {u"a"_s});

    FLife.SaveOpenDatabases();
    const TDbCache* cache = DbCacheSettings()->GetDbCache();
    // The four entries are a, b, gone and the memory database, in the order they were opened. The
    // attached extra is stored inside the entry of a and not as one of its own.
    ASSERT_EQ(cache->Count(), 4);
    EXPECT_EQ(cache->Items(0)->AliasName(), u"a"_s);
    EXPECT_EQ(cache->Items(0)->Layout(), u"layout of a"_s);
    EXPECT_EQ(cache->Items(0)->DiagramLayout(), u"diagram of a"_s);
    ASSERT_EQ(cache->Items(0)->DbItems()->Count(), 1);
    EXPECT_EQ(cache->Items(0)->DbItems()->Items(0)->AliasName(), u"extra"_s);
    EXPECT_EQ(cache->Items(0)->EncryptionKey(), QString());   // keys are not remembered
    EXPECT_TRUE(cache->Items(1)->OpenReadOnly());
    EXPECT_EQ(cache->Items(3)->FileName(), u":memory:"_s);
    ASSERT_EQ(columns->Count(), 1);
    EXPECT_EQ(columns->Items(0)->TableName(), u"t"_s);

    FLife.CloseAllDatabases();
    // With the layout cleared, the value found after the restore can have come only from the saved
    // entry.
    FList.SetLayout(u"a"_s, QString());
    ASSERT_TRUE(QFile::remove(gone));
    FLife.RestoreOpenDatabases();
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"b"_s, u"memory"_s}));
    EXPECT_TRUE(FShownErrors.isEmpty());   // the missing file is skipped silently
    EXPECT_TRUE(FMessages.isEmpty());
    QStringList schemas;
    Connection(u"a"_s)->GetDatabaseNames(schemas);
    EXPECT_TRUE(schemas.contains(u"extra"_s));
    EXPECT_TRUE(Connection(u"b"_s)->OpenReadOnly());
    EXPECT_EQ(FList.GetLayout(u"a"_s), u"layout of a"_s);
}

TEST_F(DatabaseLifecycleTest, AFailingAttachmentStopsOnlyItsOwnEntry)
{
    const QString a = MakeFile(u"a.db"_s), b = MakeFile(u"b.db"_s);
    const QString x = MakeFile(u"x.db"_s), y = MakeFile(u"y.db"_s);
    TDbCache* cache = DbCacheSettings()->GetDbCache();
    // Builds the cache by hand rather than by saving, because an attachment that cannot work could
    // not be saved from a running session.
    for (const QString& file : {a, b}) {
        auto* item = new TDbCacheItem;
        item->SetFileName(file);
        item->SetAliasName(QFileInfo(file).completeBaseName());
        cache->Add(item);
    }
    // The first path leads through a folder that was never made, so the attach fails. The second
    // is a good file and comes after it, which makes it the witness for whether the entry goes on.
    const struct { QString File, Alias; } attachments[] = {{Path(u"nowhere/z.db"_s), u"z"_s}, {y, u"y"_s}};
    for (const auto& at : attachments) {
        auto* db = new TDbItem;
        db->SetFileName(at.File);
        db->SetAliasName(at.Alias);
        cache->Items(0)->DbItems()->Add(db);
    }
    auto* ok = new TDbItem;
    ok->SetFileName(x);
    ok->SetAliasName(u"x"_s);
    cache->Items(1)->DbItems()->Add(ok);

    FLife.RestoreOpenDatabases();
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"b"_s}));
    // One error for the whole restore: a itself stays open without its attachments, and the next
    // entry is handled in full.
    EXPECT_EQ(FShownErrors.size(), 1);
    QStringList schemas;
    Connection(u"a"_s)->GetDatabaseNames(schemas);
    EXPECT_FALSE(schemas.contains(u"y"_s));   // after the failing one nothing more
    Connection(u"b"_s)->GetDatabaseNames(schemas);
    EXPECT_TRUE(schemas.contains(u"x"_s));
}

TEST_F(DatabaseLifecycleTest, RememberedKeysReopenAndAnUnknownKeyGoesToThePrompt)
{
    LoadLibrary(kCipherLibrary);
    KorvaneBaseSettings()->SetRememberEncryptionKeys(true);
    const QString enc = MakeFile(u"enc.db"_s, u"create table t(a)"_s, "k");
    FKeyAnswers = {u"k"_s};
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    FLife.SaveOpenDatabases();
    // The saved key is written as a hexadecimal blob literal: the letter k is byte 0x6B, so it
    // becomes x'6B'. This form can hold keys that are not readable text.
    EXPECT_EQ(DbCacheSettings()->GetDbCache()->Items(0)->EncryptionKey(), u"x'6B'"_s);
    FLife.CloseAllDatabases();
    FPrompts.clear();
    FLife.RestoreOpenDatabases();
    // The queue is empty, so a prompt here would have been cancelled and the database would be
    // missing from the list. Both checks together show that the remembered key was used.
    EXPECT_TRUE(FPrompts.empty());
    EXPECT_EQ(Aliases(), QStringList{u"enc"_s});

    // Without the key the restore asks; cancelled, the entry stops and its
    // attachment lands nowhere else.
    FLife.CloseAllDatabases();
    const QString plain = MakeFile(u"plain.db"_s);
    // This database stays open and current during the restore. If the failed entry went on to its
    // attachments, side would be attached to this one.
    FLife.OpenDatabase(plain);
    TDbCache* cache = DbCacheSettings()->GetDbCache();
    cache->Clear();
    auto* item = new TDbCacheItem;
    // The entry is given no key, unlike the saved one above, so the restore has to ask for it.
    item->SetFileName(enc);
    item->SetAliasName(u"enc"_s);
    auto* attached = new TDbItem;
    attached->SetFileName(MakeFile(u"side.db"_s));
    attached->SetAliasName(u"side"_s);
    item->DbItems()->Add(attached);
    cache->Add(item);
    FLife.RestoreOpenDatabases();
    // One prompt, cancelled by the empty queue. Cancelling is the user's choice and so is not
    // shown as an error.
    EXPECT_EQ(FPrompts.size(), 1u);
    EXPECT_EQ(Aliases(), QStringList{u"plain"_s});
    EXPECT_FALSE(FLife.GetSchemaNames().contains(u"side"_s));
    EXPECT_TRUE(FShownErrors.isEmpty());
}

TEST_F(DatabaseLifecycleTest, ARepairCycleEndsWithTheSameDatabasesAndSelection)
{
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s)));
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"b.db"_s, u"create table orders(id)"_s)));
    FList.SelectItem(u"b"_s, u"orders"_s);
    KorvaneBaseSettings()->SetRememberOpenDatabases(false);   // the cycle carries them anyway
    int changes = 0;
    FLife.OnStateChanged = [&changes] { ++changes; };
    // The repair needs the files free, so this closes every database; AfterRepair brings them
    // back. The two calls belong together and in this order.
    FLife.BeforeRepair();
    EXPECT_EQ(FList.Count(), 0);
    FLife.AfterRepair();
    // Turned on again by hand, since SetUp does not reset this flag and a later test would
    // otherwise inherit the off state.
    KorvaneBaseSettings()->SetRememberOpenDatabases(true);
    EXPECT_EQ(Aliases(), (QStringList{u"a"_s, u"b"_s}));
    QString alias, item;
    FList.GetCurrentItemName(alias, item);
    EXPECT_EQ(alias, u"b"_s);
    EXPECT_EQ(item, u"orders"_s);
    // Two databases were closed and two reopened, yet listeners hear of it once, when the cycle is
    // over, and not for the states in between.
    EXPECT_EQ(changes, 1);
}

TEST_F(DatabaseLifecycleTest, ChangingTheLibraryReopensUnderTheNewOne)
{
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s, u"create table orders(id)"_s)));
    FList.SelectItem(u"a"_s, u"orders"_s);
    // A connection cannot move from one library to another, so the open databases have to be
    // closed, the library exchanged and the files opened again with the selection put back.
    FLife.ChangeLibrary(kCipherLibrary);
    EXPECT_EQ(SQLite3Drivers().SQLite3Driver()->sqlite3drv_filename(), kCipherLibrary);
    EXPECT_TRUE(FLife.SupportsEncryptionV2());
    EXPECT_EQ(Aliases(), QStringList{u"a"_s});
    QString alias, item;
    FList.GetCurrentItemName(alias, item);
    EXPECT_EQ(item, u"orders"_s);
}

TEST_F(DatabaseLifecycleTest, DefaultKeyPromptsAndClearingAsksOnlyWhenOneIsStored)
{
    FKeyAnswers = {u"secret"_s};
    FLife.SetDefaultEncryptionKey();
    ASSERT_EQ(FPrompts.size(), 1u);
    EXPECT_EQ(FPrompts[0].Caption, u"Set Default Encryption Key"_s);
    EXPECT_EQ(FPrompts[0].Prompt, u"Enter Encryption Key:"_s);
    EXPECT_TRUE(FPrompts[0].Confirm);
    EXPECT_EQ(KorvaneBaseSettings()->GetDefaultEncryptionKey(), u"secret"_s);

    // An empty key means clearing the stored one. With No as the answer the key must stay, and the
    // caption now says Modify because a key is already stored.
    FKeyAnswers = {QString()};
    FMessageAnswer = mrNo;
    FLife.SetDefaultEncryptionKey();
    EXPECT_EQ(FPrompts[1].Caption, u"Modify Default Encryption Key"_s);
    EXPECT_EQ(FMessages, QStringList{u"Clear the default encryption key?"_s});
    EXPECT_EQ(KorvaneBaseSettings()->GetDefaultEncryptionKey(), u"secret"_s);
    FKeyAnswers = {QString()};
    FMessageAnswer = mrYes;
    FLife.SetDefaultEncryptionKey();
    EXPECT_TRUE(KorvaneBaseSettings()->GetDefaultEncryptionKey().isEmpty());
    // The key was cleared just above, so the same empty answer finds nothing to lose, and the
    // question is left out.
    FKeyAnswers = {QString()};
    FMessages.clear();
    FLife.SetDefaultEncryptionKey();   // nothing stored: nothing to confirm
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(DatabaseLifecycleTest, RemovingTheKeyOfAnOpenDatabaseAsksFirst)
{
    LoadLibrary(kCipherLibrary);
    const QString enc = MakeFile(u"enc.db"_s, u"create table t(a)"_s, "k");
    FKeyAnswers = {u"k"_s};
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    FPrompts.clear();

    // For an open database an empty key means decrypting the file, so it is confirmed first. With
    // No, the connection must still hold its old key.
    FKeyAnswers = {QString()};
    FMessageAnswer = mrNo;
    FLife.SetEncryptionKey();
    EXPECT_EQ(FPrompts[0].Caption, u"Set/Modify Encryption Key"_s);
    EXPECT_EQ(FMessages, QStringList{u"Remove encryption key?"_s});
    EXPECT_EQ(Connection(u"enc"_s)->GetEncryptionKeys(u"main"_s), QByteArray("k"));

    FKeyAnswers = {QString()};
    FMessageAnswer = mrYes;
    FLife.SetEncryptionKey();
    FLife.CloseAllDatabases();
    // The system library has no key functions, so finding the table with it proves that the file
    // itself was decrypted and not just its key forgotten by the connection.
    LoadLibrary(kSystemLibrary);   // the file is plain now: any library reads it
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    QObject* table = nullptr;
    EXPECT_TRUE(FList.CurrentMetadata()->FindObject(u"t"_s, table));
}

TEST_F(DatabaseLifecycleTest, WithAttachedSchemasTheKeyDialogOffersThemButTemp)
{
    LoadLibrary(kCipherLibrary);
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s)));
    FLife.AttachDatabase(MakeFile(u"side.db"_s));
    QStringList offered;
    // Used instead of the plain key dialog once there is more than one schema to choose from. The
    // handler picks the attached one, so a key wrongly sent to main would show.
    DatabaseDialogs().AliasPasswordInput = [&](const QString& caption, const QString& aliasPrompt, const QString&,
                                               const QString&, const QStringList& aliases, QString& alias,
                                               QString& password, bool confirm) {
        EXPECT_EQ(caption, u"Set/Modify Encryption Key"_s);
        EXPECT_EQ(aliasPrompt, u"Alias:"_s);
        EXPECT_TRUE(confirm);
        offered = aliases;
        alias = u"side"_s;
        password = u"s1"_s;
        return true;
    };
    FLife.SetEncryptionKey();
    EXPECT_EQ(offered, (QStringList{u"main"_s, u"side"_s}));
    EXPECT_EQ(Connection(u"a"_s)->GetEncryptionKeys(u"side"_s), QByteArray("s1"));
    EXPECT_TRUE(FPrompts.empty());
}

TEST_F(DatabaseLifecycleTest, AnAutomaticExtensionThatFailsOnAnOpenDatabaseIsNotRegistered)
{
    // The marked database is opened first and is not the current one when the command runs, so the
    // failure is met only if the extension is tried on the other connections as well.
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"data.db"_s, u"create table refuse_extensions(x)"_s)));
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"side.db"_s)));
    FLife.AttachDatabase(MakeFile(u"extra.db"_s));
    DatabaseDialogs().EditExtensionOptions = [](TExtensionChoice& choice) {
        choice.FileName = kRefusingExtension;
        choice.EntryPoint = kRefusingEntryPoint;
        choice.Auto = true;
        return true;
    };
    try {
        // Registering is all or nothing: the extension has to load into each open connection
        // first, and one refusal cancels the registration.
        FLife.LoadExtensionWithOptions(QString(), QString());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(u"The extension "_s + kRefusingExtension
                                           + u" could not be loaded into every connection, so it has not been "
                                             u"registered.\r\n\r\n"_s));
        EXPECT_TRUE(e.Message().contains(u"this database refuses the extension"_s));
        EXPECT_TRUE(e.Message().endsWith(u"\r\n\r\nYou can load it for a single database instead."_s));
    }
    auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    EXPECT_EQ(driver->AutoExtensions().Count(), 0);
    // The folder of the chosen file is remembered although the load failed, so the next dialog
    // starts in the same place.
    EXPECT_EQ(KeyValueSettings()->GetValues(u"LastExtensionDirectory"_s),
              QFileInfo(kRefusingExtension).absolutePath() + u'/');
    EXPECT_TRUE(FLife.GetSchemaNames().contains(u"extra"_s));   // reconnects keep attachments
}

TEST_F(DatabaseLifecycleTest, ExtensionsWithoutADatabaseMustBeAutomatic)
{
    TExtensionChoice given;
    given.FileName = Path(u"missing.so"_s);
    // Copies given anew on each call, so the test changes the choice between commands without
    // replacing the handler.
    DatabaseDialogs().EditExtensionOptions = [&given](TExtensionChoice& choice) {
        choice = given;
        return true;
    };
    try {
        FLife.LoadExtensionWithOptions(QString(), QString());
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        // The file is looked for first: no database is open and Auto has not been set, yet the
        // error is about the missing file.
        EXPECT_EQ(e.Message(), u"Could not open file: "_s + given.FileName + u"."_s);
    }
    given.FileName = kRefusingExtension;
    FLife.LoadExtensionWithOptions(QString(), QString());
    // With an existing file the next rule applies: without an open database there is no connection
    // to load into, so the extension can only be registered.
    EXPECT_EQ(FMessages, QStringList{u"Only auto extensions are allowed if no database is opened."_s});
    given.Auto = true;
    given.EntryPoint = kRefusingEntryPoint;
    FLife.LoadExtensionWithOptions(QString(), QString());
    auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    EXPECT_EQ(driver->AutoExtensions().Count(), 1);
    // Copies the driver's list into the settings. It has to run before the extension is
    // unregistered, because LoadAutoExtensions later reads the stored copy.
    FLife.StoreAutoExtensions();
    ASSERT_EQ(DbCacheSettings()->GetAutoExtensions()->Count(), 1);
    FLife.UnregisterAutoExtension(kRefusingExtension, u"SQLITE3_ZELREFUSEEXT_INIT"_s);   // entry points without letter case
    EXPECT_EQ(driver->AutoExtensions().Count(), 0);
    FLife.LoadAutoExtensions();   // the remembered list registers it again
    EXPECT_EQ(driver->AutoExtensions().Count(), 1);
}

TEST_F(DatabaseLifecycleTest, UnloadingOneExtensionKeepsTheOthersAndTheAttachments)
{
    const QString testExtension = QString::fromLatin1(ZEL_SQLITE_TEST_EXTENSION);
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s)));
    FLife.AttachDatabase(MakeFile(u"side.db"_s));
    TDLSQLiteDatabaseExt* db = Connection(u"a"_s);
    db->LoadExtension(testExtension, u"zel_test_ext_init"_s);
    db->LoadExtension(kRefusingExtension, QString());
    // Ties the extension to this database file for later opens. Loading into the connection, as
    // above, is separate from remembering, and unloading has to undo both.
    DbCacheSettings()->GetExtensionProfiles()->Remember(db->FileName(), testExtension, u"zel_test_ext_init"_s);
    TSQLiteExtension unloaded;
    unloaded.SetFileName(testExtension);
    unloaded.SetEntryPoint(u"ZEL_TEST_EXT_INIT"_s);   // entry points compare without letter case
    EXPECT_TRUE(FLife.IsExtensionRemembered(unloaded));
    // SQLite has no call that removes a single extension from an open connection; closing the
    // connection drops it. The other extension and the attached file therefore have to be put
    // back, as the checks after this show.
    FLife.UnloadExtension(unloaded);
    EXPECT_FALSE(FLife.IsExtensionRemembered(unloaded));
    ASSERT_EQ(db->Extensions()->Count(), 1);
    EXPECT_EQ(db->Extensions()->Items(0)->FileName(), kRefusingExtension);
    EXPECT_TRUE(FLife.GetSchemaNames().contains(u"side"_s));
    // Unloading has forgotten the entry, so the toggle goes from not remembered to remembered.
    FLife.ToggleExtensionForDatabase(unloaded);
    EXPECT_TRUE(FLife.IsExtensionRemembered(unloaded));
}

TEST_F(DatabaseLifecycleTest, AClosedConnectionTakesItsKeyWithoutConfirmationAndOpens)
{
    LoadLibrary(kCipherLibrary);
    const QString enc = MakeFile(u"enc.db"_s, u"create table t(a)"_s, "k");
    FKeyAnswers = {u"k"_s};
    ASSERT_TRUE(FLife.OpenDatabase(enc));
    TDLSQLiteDatabaseExt* db = Connection(u"enc"_s);
    // Closing the connection and erasing its key leaves a database in the list that cannot be read
    // until a key is given.
    db->SetConnected(false);
    db->SetEncryptionKeys(u"main"_s, QByteArray());
    FPrompts.clear();
    FKeyAnswers = {u"k"_s};
    FLife.SetEncryptionKey();
    ASSERT_EQ(FPrompts.size(), 1u);
    EXPECT_EQ(FPrompts[0].Caption, u"Enter Encryption Key to access the database"_s);
    // The key only has to match the existing file, so a wrong one does no harm and there is no
    // need to type it twice. On an open database the same command sets a new key and does ask for
    // confirmation.
    EXPECT_FALSE(FPrompts[0].Confirm);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_TRUE(db->Connected());
}

TEST_F(DatabaseLifecycleTest, TheInteropLibraryKeysOnlyMainEvenWithAttachedSchemas)
{
    const QString interop = Path(u"SQLite.Interop.dll"_s);
    // The copy has the same content as the cipher library, which does offer a choice of schemas;
    // only the file name differs. The special handling thus depends on the name of the loaded
    // library.
    ASSERT_TRUE(QFile::copy(kCipherLibrary, interop));
    LoadLibrary(interop);
    EXPECT_TRUE(IsInteropLibrary());
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s)));
    FLife.AttachDatabase(MakeFile(u"side.db"_s));
    bool aliasDialog = false;
    DatabaseDialogs().AliasPasswordInput = [&aliasDialog](const QString&, const QString&, const QString&,
                                                          const QString&, const QStringList&, QString&, QString&,
                                                          bool) {
        aliasDialog = true;
        return false;
    };
    FLife.SetEncryptionKey();   // cancelled
    // There are two schemas, which would normally bring up the alias dialog. The plain key dialog
    // must appear instead, and its empty queue cancels the command.
    EXPECT_FALSE(aliasDialog);
    ASSERT_EQ(FPrompts.size(), 1u);
    EXPECT_EQ(FPrompts[0].Caption, u"Set/Modify Encryption Key"_s);
    FList.CloseAllDatabases();
    LoadLibrary(kSystemLibrary);
    EXPECT_FALSE(IsInteropLibrary());
}

TEST_F(DatabaseLifecycleTest, TheDemoDatabaseComesFromTheAllUsersDataFolder)
{
    const QString demo = GetCommonDataFolder() + u"Data/dbdemos.db3"_s;
    // The folder is outside the temporary one, so a file left by an earlier run would still be
    // there and the missing file error would not occur.
    QFile::remove(demo);
    try {
        FLife.OpenDemoDatabase();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"File "_s + demo + u" does not exist"_s);
    }
    ASSERT_TRUE(QDir().mkpath(GetCommonDataFolder() + u"Data"_s));
    CreateTestDatabaseFile(demo, u"create table customer(id)"_s);
    FLife.OpenDemoDatabase();
    EXPECT_EQ(Aliases(), QStringList{u"dbdemos"_s});
    // The database is closed before the file is deleted, because some systems refuse to delete a
    // file that is still open.
    FList.CloseAllDatabases();
    QFile::remove(demo);
}

TEST_F(DatabaseLifecycleTest, DetachOffersTheAttachedSchemasOnly)
{
    ASSERT_TRUE(FLife.OpenDatabase(MakeFile(u"a.db"_s)));
    FLife.AttachDatabase(MakeFile(u"side.db"_s));
    QStringList offered;
    // OK with nothing picked in the list detaches nothing (no "detach []" error)
    DatabaseDialogs().SelectAttachedDatabase = [](const QStringList&, QString&) { return true; };
    // The handler returns true but leaves the alias empty, which must count as nothing chosen.
    // Both schemas are still there afterwards.
    EXPECT_NO_THROW(FLife.DetachDatabase());
    EXPECT_EQ(FLife.GetSchemaNames(), (QStringList{u"main"_s, u"side"_s}));
    DatabaseDialogs().SelectAttachedDatabase = [&offered](const QStringList& aliases, QString& alias) {
        offered = aliases;
        // value(0) returns an empty string when the list is empty, so a missing offer fails the
        // checks below instead of stopping the test run.
        alias = aliases.value(0);
        return true;
    };
    FLife.DetachDatabase();
    EXPECT_EQ(offered, QStringList{u"side"_s});
    EXPECT_EQ(FLife.GetSchemaNames(), QStringList{u"main"_s});
}

TEST_F(DatabaseLifecycleTest, TheCatalogueLoadsOnlyWhatItReturns)
{
    QString catalogueFile;
    DatabaseDialogs().BrowseExtensionCatalog = [&catalogueFile](const QString& url, QString& file, QString& entry) {
        EXPECT_EQ(url, u"https://korvane.example.org/v6/extensions.json"_s);
        // The file name is still empty on the first call, which is what pressing OK without a
        // selection looks like to the command.
        file = catalogueFile;
        entry = u"zel_test_ext_init"_s;
        return true;
    };
    int edits = 0;
    TExtensionChoice seen;
    DatabaseDialogs().EditExtensionOptions = [&](TExtensionChoice& choice) {
        ++edits;
        seen = choice;
        // Returning false cancels the options dialog, so nothing is loaded. The test looks only at
        // what is handed from the catalogue to that dialog.
        return false;
    };
    FLife.BrowseExtensions();   // OK without a selection
    EXPECT_EQ(edits, 0);
    catalogueFile = QString::fromLatin1(ZEL_SQLITE_TEST_EXTENSION);
    FLife.BrowseExtensions();
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(seen.FileName, catalogueFile);
    EXPECT_EQ(seen.EntryPoint, u"zel_test_ext_init"_s);
}

TEST_F(DatabaseLifecycleTest, TheRestoreReportsBothKindsOfExtensionTroubleOnce)
{
    const QString marked = MakeFile(u"marked.db"_s, u"create table refuse_extensions(x)"_s);
    const QString profiled = MakeFile(u"profiled.db"_s);
    // The two files cause different trouble: this one remembers an extension file that does not
    // exist, while the marked one refuses the automatic extension registered below.
    DbCacheSettings()->GetExtensionProfiles()->Remember(profiled, Path(u"gone.so"_s), QString());
    TDbCache* cache = DbCacheSettings()->GetDbCache();
    for (const QString& file : {marked, profiled}) {
        auto* item = new TDbCacheItem;
        item->SetFileName(file);
        item->SetAliasName(QFileInfo(file).completeBaseName());
        cache->Add(item);
    }
    auto* driver = dynamic_cast<TSQLite3DriverHackExtensions*>(SQLite3Drivers().SQLite3Driver());
    driver->sqlite3drv_auto_load_extension(kRefusingExtension, kRefusingEntryPoint);
    FLife.RestoreOpenDatabases();
    // SetUp does not clear the remembered extensions, so the entry is taken out here to keep it
    // from later tests.
    DbCacheSettings()->GetExtensionProfiles()->Forget(profiled, Path(u"gone.so"_s), QString());
    EXPECT_EQ(Aliases(), (QStringList{u"marked"_s, u"profiled"_s}));
    // One message for each kind of trouble and not one for each database. Both databases are open
    // all the same, and the second message names only marked, since profiled accepts the automatic
    // extension.
    ASSERT_EQ(FMessages.size(), 2);
    EXPECT_TRUE(FMessages[0].startsWith(u"These extensions could not be loaded with the database:\r\n\r\n"_s));
    EXPECT_TRUE(FMessages[0].contains(u"gone.so"_s)) << FMessages[0].toStdString();
    EXPECT_EQ(FMessages[1], u"Databases opened without the extensions that could not initialise on them:\r\n\r\n"
                            u"marked  ->  libzelrefuseext.so"_s);
}
