#pragma once
// How databases reach the main window and leave it again: opening with the
// key prompt and the automatic-extension retry, aliases, new and in-memory
// databases, attach, detach, rename and close, the command line and the
// files a later start hands over, the key commands, the extension commands
// and the remembered set of open databases with its close-and-reopen cycle.
// The main view model owns one TDatabaseLifecycle over its list of open
// databases and its commands call it. Questions to the user go through the
// hooks of TDatabaseDialogs, which the window layer fills; their plain
// defaults cancel, but the alias and detach pickers, which default to the
// text prompt. Errors are raised to the caller (the command's boundary)
// unless a step says it shows them itself. Main thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

class Exception;
class TDLSQLiteDatabase;
class TDLSQLiteDatabaseExt;
class TDLSQLiteMetadata;
class TMetadataList;
class TSQLiteExtension;
class TStringList;

// What the extension load dialog edits.
struct TExtensionChoice
{
    QString FileName;
    QString EntryPoint;   // empty: the engine derives it from the file name
    bool Auto = false;   // registered for every connection
    bool LoadWithDatabase = false;   // remembered for the current database's file
};

struct TDatabaseDialogs
{
    // The key prompt; Password out; false on Cancel.
    std::function<bool(const QString& caption, const QString& prompt, const QString& confirmPrompt,
                       QString& password, bool confirm)> PasswordInput;
    // The alias and key dialog; Alias and Password out; false on Cancel.
    std::function<bool(const QString& caption, const QString& aliasPrompt, const QString& passwordPrompt,
                       const QString& confirmPrompt, const QStringList& aliases, QString& alias,
                       QString& password, bool confirm)> AliasPasswordInput;
    // The alias of a database: Alias in (the proposal) and out; it must pass
    // PickAliasError against Aliases and DefaultAlias. False on Cancel.
    std::function<bool(QString& alias, const QStringList& aliases, const QString& defaultAlias)> PickAlias;
    // One of the attached schemas; false on Cancel.
    std::function<bool(const QStringList& aliases, QString& alias)> SelectAttachedDatabase;
    // The extension load dialog; false on Cancel.
    std::function<bool(TExtensionChoice& choice)> EditExtensionOptions;
    // The extension catalogue with its refresh address; an empty FileName
    // when nothing was chosen. False on Cancel.
    std::function<bool(const QString& url, QString& fileName, QString& entryPoint)> BrowseExtensionCatalog;
    // The database file dialog: FileName out; false when cancelled.
    std::function<bool(QString& fileName, bool mustExist, const QString& initialFolder)> SelectDatabaseFile;
    // Shows the busy cursor while on is true.
    std::function<void(bool on)> BusyCursor;
    // Whether Shift is held down (a drop with Shift attaches).
    std::function<bool()> ShiftPressed;
    // The text import dialog for a dropped delimited file; it writes its own
    // remembered folder and file.
    std::function<void(TDLSQLiteMetadata* metadata, const QString& fileName)> ImportTextFile;
    // Empty unless a window fills them.
    // Brackets an open (the connect and the first read of the schema): the
    // window shows its Stop strip while on is true.
    std::function<void(bool on)> OpenOperation;
    // Asked from inside the engine's steps while it reads the schema of a
    // database being opened: nothing may run on the connection there, so it
    // only answers false once the user stopped the open (true outside an
    // open).
    std::function<bool()> OpenContinues;
    // Called at the safe points of that read (between rows and objects,
    // outside every statement step): the window may serve its events here,
    // and raises once the user stopped the open.
    std::function<void()> OpenSlice;
    // Called every few milliseconds while the engine reads the schema of the
    // file being opened on a thread of its own (the connect's first
    // statement): the window may serve its events, but nothing may use that
    // connection, and nothing may raise; the read cannot be stopped there.
    std::function<void()> OpenWaits;
    // Called between the steps that bring a finished read of a database
    // being opened to the views (the tree's update, the current item set
    // again): the window serves its events now, whatever its pacing, and
    // raises nothing; the read is over, so there is nothing left to stop.
    std::function<void()> OpenServes;
};
TDatabaseDialogs& DatabaseDialogs();

// The name proposed for a file: "memory" for ":memory:", else the file name
// without folder and extension; "%s(%d)" from 1 on while Aliases holds it
// (letter case and identifier quotes ignored).
QString DefaultAlias(const QString& FileName, const QStringList& Aliases);
// "Alias already exists" when Alias is in Aliases and is not DefaultAlias
// (both without letter case), "Alias is blank" when it trims to nothing,
// else empty.
QString PickAliasError(const QString& Alias, const QStringList& Aliases, const QString& DefaultAlias);
// ":memory:" in any letter case.
bool IsMemoryDatabaseName(const QString& FileName);
// The "ErrorCode" parameter of an engine error as a number; -1 when absent.
int SQLiteErrorCode(const Exception& E);
// When Key is empty and HadKey is true, asks Question (warning, Yes and No,
// No the default) and answers whether Yes was pressed; else true.
bool ConfirmKeyRemoval(const QByteArray& Key, bool HadKey, const QString& Question);
// The loaded library is "SQLite.Interop.dll", which keys only "main".
bool IsInteropLibrary();
// The schemas of a connection other than "main" and "temp", as name=file lines.
QStringList AttachedSchemas(const TDLSQLiteDatabase& Database);

class TDatabaseLifecycle
{
public:
    explicit TDatabaseLifecycle(TMetadataList* List);

    // Called after a command that changes what other commands may do
    // (keys, extensions); the main view model requests an action update.
    std::function<void()> OnStateChanged;
    // Called after a rename so the status descriptions follow.
    std::function<void()> OnAliasRenamed;

    bool SupportsEncryption() const;
    bool SupportsEncryptionV2() const;

    // Opening. The answers tell whether a database was opened or made
    // current (false: the user cancelled a prompt). Alias is in and out: the
    // alias chosen at the first attempt serves every retry of one command.
    bool OpenDatabase(const QString& FileName, QString& Alias, bool ReadOnly, bool DefaultKeyAfterTypedKey = true);
    bool OpenDatabase(const QString& FileName, const QString& Alias = QString(), bool ReadOnly = false);
    bool OpenDatabaseFile(const QString& FileName, QString& Alias, bool ReadOnly, const QByteArray& Key);
    void OpenWithExtensionRetry(const QString& FileName, const QString& Alias, bool ReadOnly, const QByteArray& Key,
                                TStringList* Failures, TStringList* Skipped);
    bool AskAlias(const QString& FileName, QString& Alias, const QStringList& Aliases);
    bool PickAlias(QString& Alias, const QStringList& Aliases);
    QStringList GetOpenAliases() const;
    // The current connection's schemas, "main" included.
    QStringList GetSchemaNames() const;
    void OpenRecentDatabase(const QString& FileName);
    // Acts only on exactly one existing file ("-ns" left out first); an
    // error of the open is shown, not raised.
    void OpenFileList(const QStringList& Files);
    // The program's arguments after its own name.
    void OpenCommandLine();
    void AttachDatabase(const QString& FileName);

    // The file commands.
    void NewDatabase();
    void NewMemoryDatabase();
    void OpenDemoDatabase();
    void OpenWithDialog();
    void AttachWithDialog();
    void CloseCurrentDatabase();
    void CloseAllDatabases();
    void DetachDatabase();
    void RenameAlias();

    // The remembered set.
    void SaveOpenDatabases();
    void RestoreOpenDatabases();
    void LoadAutoExtensions();
    void StoreAutoExtensions();
    void BeforeRepair();
    void AfterRepair();
    // Closes every database, loads the library and reopens what was open,
    // the selected item kept. The caller has stored the setting.
    void ChangeLibrary(const QString& LibraryName);

    // The key commands.
    void SetDefaultEncryptionKey();
    void SetEncryptionKey();

    // The extension commands.
    void LoadExtensionWithOptions(const QString& FileName, const QString& EntryPoint);
    void BrowseExtensions();
    void UnloadExtension(const TSQLiteExtension& Extension);
    void UnregisterAutoExtension(const QString& FileName, const QString& EntryPoint);
    void UnloadDatabaseExtension(TDLSQLiteDatabaseExt* Connection, const TSQLiteExtension& Extension);
    void ReloadExtensions(TDLSQLiteDatabaseExt* Connection);
    void ReconnectKeepingAttachments(TDLSQLiteDatabase* Connection);
    bool IsExtensionRemembered(const TSQLiteExtension& Extension) const;
    void ToggleExtensionForDatabase(const TSQLiteExtension& Extension);

    const QString& SavedAliasName() const { return FSavedAliasName; }
    const QString& SavedItemName() const { return FSavedItemName; }

private:
    TDLSQLiteDatabaseExt* CurrentConnection() const;
    // The database file dialog from "LastDatabaseFolder", which the choice updates.
    bool SelectDatabaseFile(QString& FileName, bool MustExist);
    // The key prompt after an open or attach found no database: false on Cancel.
    bool AskKey(const QString& FileName, QByteArray& Key);
    void ReportExtensionFailures(const TStringList& Failures, const TStringList& Skipped);
    void Changed();
    // Reconnects and loads again the connection's own extensions but one.
    void ReloadExtensionsExcept(TDLSQLiteDatabaseExt* Connection, const TSQLiteExtension* Excluded);

    TMetadataList* FList;
    QString FSavedAliasName, FSavedItemName;
};
