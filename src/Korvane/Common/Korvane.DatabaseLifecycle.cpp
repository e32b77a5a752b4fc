/*
 * Opens, attaches, re-keys, closes and restores SQLite databases, and registers or unloads the
 * extensions that go with them. Commands reach the user through the replaceable hooks of
 * DatabaseDialogs() and reach the databases through FList, whose current entry supplies the
 * connection for attach, detach, key and extension work. Opens run from OpenDatabase, which works
 * through the keys, over OpenDatabaseFile, which settles the alias, to OpenWithExtensionRetry,
 * which tries again without automatic extensions. Saving fills the shared cache that restoring
 * reads, so a library change or a repair has to store, save and close, then load the extensions
 * and restore, in that order.
 */
#include "Korvane.DatabaseLifecycle.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DbCacheSettings.Intf.h"
#include "Korvane.Folders.h"
#include "Korvane.LayoutCache.Intf.h"
#include "Korvane.MetadataList.h"
#include "Korvane.SelectAttachedDatabase.h"
#include "Korvane.Startup.h"
#include "Korvane.Tools.h"
#include "Korvane.WebAddresses.h"
#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.SQLite3.DatabaseExt.h"
#include "Zel.SQLite3.DbCache.h"
#include "Zel.SQLite3.Driver.Hack.Extensions.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Application.h"
#include "Zel.System.Classes.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The key prompt comes up for this code alone; a failure with another code is passed on to the
// caller once the stored key has been tried.
constexpr int kNotADatabase = 26;   // SQLITE_NOTADB: encrypted, or not a database

TSQLite3Driver* Driver()
{
    return SQLite3Drivers().SQLite3Driver();
}

// Null when the driver in use is not of the class that handles automatic extensions. Callers take
// null to mean there are none to store, load or unregister.
TSQLite3DriverHackExtensions* ExtensionDriver()
{
    return dynamic_cast<TSQLite3DriverHackExtensions*>(Driver());
}

// Holds plain strings rather than a pointer to the driver's entry, so a list of these outlives a
// reset of the driver's registrations.
struct TExtensionRef
{
    QString FileName, EntryPoint;
};

// Must be called before sqlite3drv_reset_auto_extension, since the copy is what
// RegisterAutoExtensions later works from. The order of the driver's list is kept.
std::vector<TExtensionRef> CopyAutoExtensions(const TSQLite3DriverHackExtensions& driver)
{
    std::vector<TExtensionRef> copy;
    for (const TSQLiteExtension* e : driver.AutoExtensions())
        copy.push_back({e->FileName(), e->EntryPoint()});
    return copy;
}

// Every extension registered again in its order; one that fails is shown
// and the rest still come back.
void RegisterAutoExtensions(TSQLite3DriverHackExtensions& driver, const std::vector<TExtensionRef>& extensions)
{
    for (const TExtensionRef& e : extensions) {
        try {
            driver.sqlite3drv_auto_load_extension(e.FileName, e.EntryPoint);
        } catch (...) {
            // Handled inside the loop, so no failure leaves this function and callers can carry on
            // with their own work, such as rethrowing an earlier open error.
            HandleApplicationException();
        }
    }
}

QString FileNameWithoutFolder(const QString& FileName)
{
    return QFileInfo(FileName).fileName();
}

// The name without folder and without what follows its last dot.
QString NameWithoutExtension(const QString& FileName)
{
    const QString name = FileNameWithoutFolder(FileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString FolderWithDelimiter(const QString& FileName)
{
    // A root folder already ends in its slash and gets no second one: "C:/data/shop.db3" gives
    // "C:/data/", while "/shop.db3" gives "/".
    QString folder = QFileInfo(FileName).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The setting holds the key as text in SQL literal form. It is converted at each use, by the same
// function as typed and remembered keys, so equal text gives equal bytes.
QByteArray DefaultKeyBytes()
{
    return SQLLiteralToBytes(KorvaneBaseSettings()->GetDefaultEncryptionKey());
}

// Keeps the selected schema item across a command that closes, reopens or
// reconnects databases: it is selected again when the scope ends, also
// after an exception.
class TKeepCurrentItem
{
public:
    // Reads the selection at construction, so the object has to be declared before the first step
    // that closes or reconnects a database.
    explicit TKeepCurrentItem(TMetadataList* list) : FList(list) { FList->GetCurrentItemName(FAlias, FItem); }
    TKeepCurrentItem(TMetadataList* list, QString alias, QString item)
        : FList(list), FAlias(std::move(alias)), FItem(std::move(item))
    {
    }
    // A destructor that lets an exception out ends the program, and this one may run while another
    // exception is already on its way. A failed selection is therefore logged and dropped.
    ~TKeepCurrentItem()
    {
        try {
            FList->SelectItem(FAlias, FItem);
        } catch (...) {
            TLogging::Log(u"The selected item could not be selected again"_s);
        }
    }
    TKeepCurrentItem(const TKeepCurrentItem&) = delete;
    TKeepCurrentItem& operator=(const TKeepCurrentItem&) = delete;

private:
    // Not owned; the list must outlive the scope.
    TMetadataList* FList;
    QString FAlias, FItem;
};

// The window's Stop strip for the connect and the schema read of one open.
class TOpenOperation
{
public:
    // The hook may be empty, so it is tested before the call. Start and end are paired by scope,
    // which makes the end signal go out when the open throws as well.
    TOpenOperation()
    {
        if (DatabaseDialogs().OpenOperation)
            DatabaseDialogs().OpenOperation(true);
    }
    ~TOpenOperation()
    {
        if (DatabaseDialogs().OpenOperation)
            DatabaseDialogs().OpenOperation(false);
    }
    TOpenOperation(const TOpenOperation&) = delete;
    TOpenOperation& operator=(const TOpenOperation&) = delete;
};

// Turns the busy cursor on for the length of a scope and off again on the way out, by return or by
// exception. Without an installed hook it does nothing.
class TBusyCursor
{
public:
    TBusyCursor() { Show(true); }
    ~TBusyCursor() { Show(false); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    static void Show(bool on)
    {
        if (DatabaseDialogs().BusyCursor)
            DatabaseDialogs().BusyCursor(on);
    }
};

// The inverse of the SQLLiteralToBytes call in the restore. With remember off the text is empty,
// so an encrypted database fails its first restore attempt with the not-a-database code and goes
// through the default key and the prompt.
QString KeyText(const TDLSQLiteDatabase& db, const QString& schema, bool remember)
{
    return remember ? BytesToSQLLiteral(db.GetEncryptionKeys(schema)) : QString();
}

// The alias prompt until the object editor's picker takes over: the text
// prompt preset with the proposal, asked again while the choice is refused.
bool AskAliasByTextPrompt(QString& alias, const QStringList& aliases, const QString& defaultAlias)
{
    // Edited apart from the caller's alias, which changes only once a name is accepted. A refused
    // name stays in the field for the next round, so the user corrects it instead of starting
    // over.
    QString value = alias;
    for (;;) {
        if (!GenericTextInput(LoadResString(u"Select Alias"_s), LoadResString(u"Alias"_s), {}, value))
            return false;
        const QString error = PickAliasError(value, aliases, defaultAlias);
        if (error.isEmpty()) {
            alias = value;
            return true;
        }
        MessageDlg(error, mtWarning, {mbOK});
    }
}

} // namespace

// The table of user interface hooks, returned by reference so that the windows can put their own
// functions in. Until then most entries answer false, which the commands read as a cancel, while
// the two alias choices fall back to a plain text prompt.
TDatabaseDialogs& DatabaseDialogs()
{
    // Allocated once and not deleted, so scopes and commands that end late in the shutdown still
    // find a live table.
    static TDatabaseDialogs* dialogs = new TDatabaseDialogs{
        [](const QString&, const QString&, const QString&, QString&, bool) { return false; },
        [](const QString&, const QString&, const QString&, const QString&, const QStringList&, QString&, QString&,
           bool) { return false; },
        &AskAliasByTextPrompt,
        [](const QStringList& aliases, QString& alias) {
            return GenericTextInput(LoadResString(u"Select Attached Database"_s), LoadResString(u"Alias"_s), aliases,
                                    alias);
        },
        [](TExtensionChoice&) { return false; },
        [](const QString&, QString&, QString&) { return false; },
        [](QString&, bool, const QString&) { return false; },
        [](bool) {},
        [] { return false; },
        [](TDLSQLiteMetadata*, const QString&) {},
        {},
        {},
    };
    return *dialogs;
}

bool IsMemoryDatabaseName(const QString& FileName)
{
    // Compares the whole name and ignores case: ":MEMORY:" counts, a longer name that merely
    // contains it does not.
    return UnicodeSameText(FileName, u":memory:");
}

QString DefaultAlias(const QString& FileName, const QStringList& Aliases)
{
    // For "C:/data/shop.v2.db3" the base is "shop.v2". If that is taken the loop tries
    // "shop.v2(1)", then "shop.v2(2)", and stops at the first free one. In-memory databases start
    // from "memory".
    const QString base = IsMemoryDatabaseName(FileName) ? u"memory"_s : NameWithoutExtension(FileName);
    QString result = base;
    for (int i = 1; ContainsIdentifier(Aliases, result); ++i)
        result = u"%1(%2)"_s.arg(base).arg(i);
    return result;
}

// Returns the text to show, or an empty string when the alias is acceptable.
QString PickAliasError(const QString& Alias, const QStringList& Aliases, const QString& DefaultAlias)
{
    if (TrimBlanks(Alias).isEmpty())
        return LoadResString(u"Alias is blank"_s);
    // The default is accepted even though it may be in the list, which is what lets a rename keep
    // its own name or change its case. Renaming "shop" with "shop" and "stock" open, "Shop" passes
    // and "stock" is refused.
    if (!UnicodeSameText(Alias, DefaultAlias))
        for (const QString& a : Aliases)
            if (UnicodeSameText(a, Alias))
                return LoadResString(u"Alias already exists"_s);
    return QString();
}

// Gives -1 for an exception without a numeric ErrorCode parameter. Comparing the result with a
// specific code is then simply false, and callers need no separate test.
int SQLiteErrorCode(const Exception& E)
{
    const auto* custom = dynamic_cast<const ECustomException*>(&E);
    if (!custom)
        return -1;
    bool ok = false;
    const int code = custom->GetParam(u"ErrorCode"_s).toInt(&ok);
    return ok ? code : -1;
}

bool ConfirmKeyRemoval(const QByteArray& Key, bool HadKey, const QString& Question)
{
    // Only going from a key to no key is worth a question. Setting a key, or leaving an
    // unencrypted database without one, is confirmed silently.
    if (!Key.isEmpty() || !HadKey)
        return true;
    // No is the preset button, so a hasty Enter keeps the encryption.
    return MessageDlgDefault(Question, mtWarning, {mbYes, mbNo}, 0, mbNo) == mrYes;
}

// Judged by the file name of the loaded library alone. SetEncryptionKey uses it to fall back to
// the prompt for the main database.
bool IsInteropLibrary()
{
    TSQLite3Driver* driver = Driver();
    return driver->DriverLoaded()
        && UnicodeSameText(FileNameWithoutFolder(driver->sqlite3drv_filename()), u"SQLite.Interop.dll");
}

// Returns the lines as "name=file", not bare names; callers split them at the first equals sign.
// For "arch=D:/a=b.db3" section 0 is "arch" and everything from section 1 on is "D:/a=b.db3", so
// an equals sign in the path survives.
QStringList AttachedSchemas(const TDLSQLiteDatabase& Database)
{
    QStringList databases, attached;
    Database.GetDatabases(databases);
    for (const QString& line : std::as_const(databases)) {
        const QString name = line.section(u'=', 0, 0);
        // main and temp belong to the connection itself and are there again after a reconnect, so
        // attaching them a second time must not be tried.
        if (!SameIdentifier(name, u"main"_s) && !SameIdentifier(name, u"temp"_s))
            attached.append(line);
    }
    return attached;
}

TDatabaseLifecycle::TDatabaseLifecycle(TMetadataList* List)
    : FList(List)
{
}

// The loaded test comes first, so a driver without a library is not asked about its abilities.
bool TDatabaseLifecycle::SupportsEncryption() const
{
    return Driver()->DriverLoaded() && Driver()->sqlite3drv_supports_encryption();
}

// Asked where a single schema gets a key of its own: attaching an encrypted file, and choosing
// which schema to re-key.
bool TDatabaseLifecycle::SupportsEncryptionV2() const
{
    return Driver()->DriverLoaded() && Driver()->sqlite3drv_supports_encryption_v2();
}

void TDatabaseLifecycle::Changed()
{
    if (OnStateChanged)
        OnStateChanged();
}

// Looked up afresh at each call, since opening and closing change the current entry. Null when
// nothing is open or the entry has no connection, so callers test it before use.
TDLSQLiteDatabaseExt* TDatabaseLifecycle::CurrentConnection() const
{
    TDLSQLiteMetadata* current = FList->CurrentMetadata();
    return current ? FList->DatabaseOf(current) : nullptr;
}

// ---- opening ----

bool TDatabaseLifecycle::AskKey(const QString& FileName, QByteArray& Key)
{
    CloseSplashScreen();
    QString typed;
    // On cancel Key is left as it was, and the false result makes the calling loop give up without
    // an error message.
    if (!DatabaseDialogs().PasswordInput(
            LoadResString(u"File is encrypted or not a database"_s) + u": "_s + FileNameWithoutFolder(FileName),
            LoadResString(u"Enter Encryption Key"_s), QString(), typed, false))
        return false;
    Key = SQLLiteralToBytes(typed);
    return true;
}

// Tries no key first, then the stored default key, then whatever the user types, until the file
// opens, the user cancels or an error unrelated to the key turns up. The alias picked in the first
// round stays in Alias, so later rounds do not ask for it again.
bool TDatabaseLifecycle::OpenDatabase(const QString& FileName, QString& Alias, bool ReadOnly,
                                      bool DefaultKeyAfterTypedKey)
{
    QByteArray key;
    bool typed = false;
    for (;;) {
        try {
            // A false result means the alias prompt was cancelled. It ends the loop here, and no
            // key is asked for.
            return OpenDatabaseFile(FileName, Alias, ReadOnly, key);
        } catch (const Exception& e) {
            // Without encryption support another key cannot help, so the engine's own error goes
            // to the caller.
            if (!SupportsEncryption())
                throw;
            // From the file dialog a wrong typed key brings the prompt back at once.
            if (typed && !DefaultKeyAfterTypedKey && SQLiteErrorCode(e) != kNotADatabase)
                throw;
        }
        // Runs in the first round, and after a typed key only if the caller wants it. With the
        // flag on, a wrong typed key leads to the default key once more and then to the prompt;
        // with it off, straight to the prompt.
        if (!typed || DefaultKeyAfterTypedKey) {
            try {
                return OpenDatabaseFile(FileName, Alias, ReadOnly, DefaultKeyBytes());
            } catch (const Exception& e) {
                if (SQLiteErrorCode(e) != kNotADatabase)
                    throw;
            }
        }
        if (!AskKey(FileName, key))
            return false;
        typed = true;
    }
}

bool TDatabaseLifecycle::OpenDatabase(const QString& FileName, const QString& Alias, bool ReadOnly)
{
    // A local copy takes the alias that may be chosen on the way, as this overload's callers have
    // no use for it.
    QString alias = Alias;
    return OpenDatabase(FileName, alias, ReadOnly, true);
}

bool TDatabaseLifecycle::OpenDatabaseFile(const QString& FileName, QString& Alias, bool ReadOnly,
                                          const QByteArray& Key)
{
    const QStringList aliases = GetOpenAliases();
    // An alias is asked for when none was given and the file is not open yet. In-memory databases
    // share one name, so finding that name in the list says nothing about this one and they are
    // asked about regardless.
    if (Alias.isEmpty() && (IsMemoryDatabaseName(FileName) || !FList->GetMetadata(FileName)))
        if (!AskAlias(FileName, Alias, aliases))
            return false;
    TStringList failures, skipped;
    try {
        // Lives inside the try block, so the Stop strip is gone before the handler runs and before
        // a caller shows an error or a key prompt.
        const TOpenOperation operation;
        OpenWithExtensionRetry(FileName, Alias, ReadOnly, Key, &failures, &skipped);
    } catch (ESQLiteException& e) {
        // The engine's words ("file is not a database") name no file: the
        // message the user sees does.
        if (!IsMemoryDatabaseName(FileName) && !e.Message().contains(FileName))
            e.SetMessage(LoadResString(u"Cannot open the database %s:"_s).replace(u"%s"_s, FileName) + u"\r\n\r\n"_s
                         + e.Message());
        throw;
    }
    // Reached only after a successful open, so a file that fails or is cancelled does not enter
    // the recent list.
    if (TStringList* recent = KorvaneBaseSettings()->GetRecentDatabases())
        AddRecentItem(FileName, *recent);
    ReportExtensionFailures(failures, skipped);
    return true;
}

// Shows one message per kind, with the lines gathered by the caller. A restore collects over its
// whole run and calls this once, so the user does not get a message for each database.
void TDatabaseLifecycle::ReportExtensionFailures(const TStringList& Failures, const TStringList& Skipped)
{
    if (Failures.Count() > 0)
        MessageDlg(LoadResString(u"These extensions could not be loaded with the database:"_s) + u"\r\n\r\n"_s
                       + Failures.Lines().join(u"\r\n"_s),
                   mtWarning, {mbOK});
    if (Skipped.Count() > 0)
        MessageDlg(LoadResString(u"Databases opened without the extensions that could not initialise on them:"_s)
                       + u"\r\n\r\n"_s + Skipped.Lines().join(u"\r\n"_s),
                   mtWarning, {mbOK});
}

// Opens the database, and if that fails while automatic extensions are registered, tries once more
// with them switched off. Success on the second try adds them to Skipped; failure brings back the
// first error. Both lists may be null.
void TDatabaseLifecycle::OpenWithExtensionRetry(const QString& FileName, const QString& Alias, bool ReadOnly,
                                                const QByteArray& Key, TStringList* Failures, TStringList* Skipped)
{
    TSQLite3DriverHackExtensions* driver = ExtensionDriver();
    if (!driver || driver->AutoExtensions().IsEmpty()) {
        FList->OpenDatabase(FileName, Alias, ReadOnly, Key, Failures);
        return;
    }
    // A restore passes the same list for many databases. Remembering its length lets the retry
    // drop just the lines of the failed attempt: with 2 lines before and 3 after, one is removed
    // and the earlier 2 stay.
    const qsizetype failureLines = Failures ? Failures->Count() : 0;
    std::exception_ptr first;
    try {
        FList->OpenDatabase(FileName, Alias, ReadOnly, Key, Failures);
        return;
    } catch (const Exception&) {
        // The connection opened and a later step failed: the extensions were not the cause.
        if (!IsMemoryDatabaseName(FileName) && FList->GetMetadata(FileName))
            throw;
        // Kept beyond the handler, so that it can be thrown again after the second attempt and
        // after the extensions are back.
        first = std::current_exception();
    }
    if (Failures)
        while (Failures->Count() > failureLines)
            Failures->Delete(Failures->Count() - 1);
    const std::vector<TExtensionRef> extensions = CopyAutoExtensions(*driver);
    // Registration belongs to the driver and not to one connection, so between here and the
    // registration below a new connection gets none of these extensions. Nothing else should be
    // opened in between.
    driver->sqlite3drv_reset_auto_extension();
    bool opened = false;
    try {
        FList->OpenDatabase(FileName, Alias, ReadOnly, Key, Failures);
        opened = true;
    } catch (const Exception&) {
        // the first error is the one the user needs to see
    }
    // Comes before the rethrow, so a failed open does not cost later databases their automatic
    // extensions.
    RegisterAutoExtensions(*driver, extensions);
    if (!opened)
        std::rethrow_exception(first);
    if (!Skipped)
        return;
    const QString display = Alias.isEmpty() ? NameWithoutExtension(FileName) : Alias;
    for (const TExtensionRef& e : extensions) {
        const QString line = u"%1  ->  %2"_s.arg(display, FileNameWithoutFolder(e.FileName));
        // Two entry points of one library give the same line, which is listed once.
        if (!Skipped->Lines().contains(line))
            Skipped->Add(line);
    }
}

bool TDatabaseLifecycle::AskAlias(const QString& FileName, QString& Alias, const QStringList& Aliases)
{
    // Cleared first, so a cancelled prompt leaves the alias empty and a later attempt asks again.
    Alias.clear();
    const QString proposal = DefaultAlias(FileName, Aliases);
    // With this setting on there is no prompt; the proposal is already free among the given names.
    if (KorvaneBaseSettings()->GetUseDefaultAlias()) {
        Alias = proposal;
        return true;
    }
    QString chosen = proposal;
    if (!PickAlias(chosen, Aliases))
        return false;
    Alias = chosen;
    return true;
}

bool TDatabaseLifecycle::PickAlias(QString& Alias, const QStringList& Aliases)
{
    QString edited = Alias;
    // The unedited alias goes along as the default, the one name that PickAliasError accepts
    // although it may be in use. Editing a copy keeps the caller's alias intact on cancel.
    if (!DatabaseDialogs().PickAlias(edited, Aliases, Alias))
        return false;
    Alias = edited;
    return true;
}

QStringList TDatabaseLifecycle::GetOpenAliases() const
{
    QStringList aliases;
    for (const TDLSQLiteMetadata* md : *FList)
        aliases.append(md->AliasName());
    return aliases;
}

// The names known to the current connection, as opposed to GetOpenAliases, which names the open
// databases. Empty without a connection.
QStringList TDatabaseLifecycle::GetSchemaNames() const
{
    QStringList names;
    if (const TDLSQLiteDatabaseExt* db = CurrentConnection())
        db->GetDatabaseNames(names);
    return names;
}

void TDatabaseLifecycle::OpenRecentDatabase(const QString& FileName)
{
    // An in-memory name has no file to look for, so the test for existence is skipped.
    if (!IsMemoryDatabaseName(FileName) && !QFileInfo::exists(FileName)) {
        MessageDlg(LoadResString(u"File not found"_s) + u":"_s + u"\r\n\r\n"_s + FileName, mtWarning, {mbOK});
        return;
    }
    QString alias;
    try {
        OpenDatabase(FileName, alias, false);
    } catch (const Exception&) {
        if (KorvaneBaseSettings()->GetDefaultEncryptionKey().isEmpty())
            throw;
        // The alias chosen during the first attempt is still in the variable, so this attempt does
        // not ask for it again. With no default key stored, the first error is passed on instead.
        OpenDatabaseFile(FileName, alias, false, DefaultKeyBytes());
    }
}

void TDatabaseLifecycle::OpenFileList(const QStringList& Files)
{
    QStringList files;
    for (const QString& f : Files)
        if (!UnicodeSameText(f, u"-ns"))
            files.append(f);
    // Acts on a single existing file. "-ns" with one file opens that file; two files, a folder or
    // a missing file open nothing and show no message.
    if (files.size() != 1 || !QFileInfo(files.first()).isFile())
        return;
    const QString& file = files.first();
    // A file that is already open is made current rather than opened a second time.
    if (TDLSQLiteMetadata* open = FList->FindAliasByFileName(file)) {
        FList->SetCurrentMetadata(open);
        return;
    }
    try {
        OpenDatabase(file);
    } catch (...) {
        HandleApplicationException();
    }
}

void TDatabaseLifecycle::OpenCommandLine()
{
    // The first argument is the program itself, so it is dropped.
    OpenFileList(QCoreApplication::arguments().mid(1));
}

void TDatabaseLifecycle::AttachDatabase(const QString& FileName)
{
    TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!db)
        return;
    QString alias;
    // Checked against the schema names of this connection, since an attached name has to be unique
    // there and not among the open databases.
    if (!AskAlias(FileName, alias, GetSchemaNames()))
        return;
    try {
        // Tried without a key first. Whatever the error, a driver that can key a single schema
        // goes on to the default key below; otherwise the error is passed on.
        db->Attach(FileName, alias, QByteArray());
        return;
    } catch (const Exception&) {
        if (!SupportsEncryptionV2())
            throw;
    }
    QByteArray key = DefaultKeyBytes();
    for (;;) {
        try {
            db->Attach(FileName, alias, key);
            return;
        } catch (const Exception& e) {
            // Only the not-a-database code leads to the prompt. A locked file or a refused alias,
            // for example, would fail the same way with another key and end up in an endless
            // question.
            if (SQLiteErrorCode(e) != kNotADatabase)
                throw;
        }
        if (!AskKey(FileName, key))
            return;
    }
}

// ---- file commands ----

bool TDatabaseLifecycle::SelectDatabaseFile(QString& FileName, bool MustExist)
{
    const auto values = KeyValueSettings();
    if (!DatabaseDialogs().SelectDatabaseFile(FileName, MustExist, values->GetValues(u"LastDatabaseFolder"_s)))
        return false;
    // Stored after a confirmed choice only, so a cancelled dialog keeps the folder that the next
    // one starts in.
    values->SetValues(u"LastDatabaseFolder"_s, FolderWithDelimiter(FileName));
    return true;
}

void TDatabaseLifecycle::NewDatabase()
{
    QString file;
    if (!SelectDatabaseFile(file, false))
        return;
    const QString path = QFileInfo(file).absoluteFilePath();
    // Created exclusively: a file that appeared since the dialog is never truncated.
    QFile created(path);
    // The first test catches a file that is already there, NewOnly one that appears between the
    // test and the creation. The second test below merely picks the right message.
    if (QFileInfo::exists(path) || !created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (QFileInfo::exists(path))
            throw Exception(LoadResString(u"File already exists:"_s) + u" "_s + path);
        throw Exception(created.errorString() + u": "_s + path);
    }
    created.close();
    QString alias;
    // The file is closed and still empty, which SQLite accepts as a new database. No key can be
    // needed, so the key loop of OpenDatabase is bypassed.
    OpenDatabaseFile(path, alias, false, QByteArray());
}

void TDatabaseLifecycle::NewMemoryDatabase()
{
    QString alias;
    OpenDatabaseFile(u":memory:"_s, alias, false, QByteArray());
}

void TDatabaseLifecycle::OpenDemoDatabase()
{
    const QString file = GetCommonDataFolder() + u"Data/dbdemos.db3"_s;
    if (!QFileInfo::exists(file))
        throw Exception(LoadResString(u"File %s does not exist"_s).replace(u"%s"_s, file));
    QString alias;
    OpenDatabaseFile(file, alias, false, QByteArray());
}

void TDatabaseLifecycle::OpenWithDialog()
{
    QString file;
    if (!SelectDatabaseFile(file, true))
        return;
    QString alias;
    // The last argument brings a mistyped key straight back to the prompt, without a detour over
    // the default key.
    OpenDatabase(file, alias, false, false);
}

void TDatabaseLifecycle::AttachWithDialog()
{
    QString file;
    if (CurrentConnection() && SelectDatabaseFile(file, true))
        AttachDatabase(file);
}

void TDatabaseLifecycle::CloseCurrentDatabase()
{
    TDLSQLiteMetadata* current = FList->CurrentMetadata();
    if (!current)
        return;
    // The alias is read from the current entry, so the cached columns are cleared before the close
    // takes that entry away.
    DbCacheSettings()->GetColumnsCache()->ClearAlias(current->AliasName());
    FList->CloseCurrentDatabase();
}

void TDatabaseLifecycle::CloseAllDatabases()
{
    DbCacheSettings()->GetColumnsCache()->Clear();
    FList->CloseAllDatabases();
}

void TDatabaseLifecycle::DetachDatabase()
{
    TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!db)
        return;
    QStringList names;
    db->GetDatabaseNames(names);
    const QStringList attached = AttachedDatabaseNames(names);
    QString alias;
    // The list starts with nothing picked: OK then has chosen nothing to detach.
    if (DatabaseDialogs().SelectAttachedDatabase(attached, alias) && !alias.isEmpty())
        db->Detach(alias);
}

void TDatabaseLifecycle::RenameAlias()
{
    TDLSQLiteMetadata* current = FList->CurrentMetadata();
    TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!current || !db)
        return;
    const QString old = current->AliasName();
    QString alias = old;
    // The list includes the database's own alias; PickAlias passes that as the default, so
    // confirming it unchanged is not refused as a duplicate.
    if (!PickAlias(alias, GetOpenAliases()))
        return;
    // The cached columns are stored under the alias. They move to the new name along with the
    // connection, otherwise the next save would find no open database for them and delete them.
    DbCacheSettings()->GetColumnsCache()->RenameAlias(old, alias);
    db->SetAliasName(alias);
    if (OnAliasRenamed)
        OnAliasRenamed();
}

// ---- the remembered set ----

void TDatabaseLifecycle::SaveOpenDatabases()
{
    if (!FList)
        return;
    const auto cacheSettings = DbCacheSettings();
    TDbCache* cache = cacheSettings->GetDbCache();
    const bool rememberKeys = KorvaneBaseSettings()->GetRememberEncryptionKeys();
    {
        // Groups the clearing and refilling of the cache into one update, which ends with this
        // block, before the columns are looked at.
        TListUpdateScope update(*cache);
        cache->Clear();
        for (TDLSQLiteMetadata* md : *FList) {
            const TDLSQLiteDatabaseExt* db = FList->DatabaseOf(md);
            if (!db)
                continue;
            auto* item = new TDbCacheItem;
            item->SetFileName(db->FileName());
            // The alias is also the name under which the layouts are stored and found again, for
            // the editor and for the diagram.
            item->SetAliasName(db->AliasName());
            item->SetEncryptionKey(KeyText(*db, u"main"_s, rememberKeys));
            // The flag the database was opened with, so a read-only one comes back read-only.
            item->SetOpenReadOnly(db->OpenReadOnly());
            for (const QString& line : AttachedSchemas(*db)) {
                auto* attached = new TDbItem;
                const QString name = line.section(u'=', 0, 0);
                attached->SetFileName(line.section(u'=', 1));
                attached->SetAliasName(name);
                attached->SetEncryptionKey(KeyText(*db, name, rememberKeys));
                item->DbItems()->Add(attached);
            }
            // Automatic extensions may be among these; the restore passes over entries marked
            // Auto.
            if (db->Extensions())
                item->Extensions()->Assign(*db->Extensions());
            item->SetLayout(FList->GetLayout(db->AliasName()));
            item->SetDiagramLayout(FList->GetLayout(ErDiagramLayoutKey(db->AliasName())));
            cache->Add(item);
        }
    }
    TColumnsCache* columns = cacheSettings->GetColumnsCache();
    // Walks backwards, because a deletion moves the later entries down by one and a forward walk
    // would skip the next. Entries go when their alias is no longer open or their table is no
    // longer in its schema.
    for (qsizetype i = columns->Count() - 1; i >= 0; --i) {
        const TColumnsCacheItem* entry = columns->Items(i);
        TDLSQLiteMetadata* md = FList->FindAlias(entry->AliasName());
        QObject* object = nullptr;
        if (!md || !md->FindObject(entry->TableName(), object))
            columns->Delete(i);
    }
}

void TDatabaseLifecycle::RestoreOpenDatabases()
{
    // A copy: what writes the cache during the restore must not disturb the walk.
    TDbCache entries;
    entries.CopyFrom(*DbCacheSettings()->GetDbCache());
    // Filled by the opens of this loop and reported once after it, so the messages do not hold up
    // the databases still to come.
    TStringList failures, skipped;
    for (const TDbCacheItem* item : entries) {
        try {
            const QString& file = item->FileName();
            // A file that has gone since the last save is passed over without a message.
            if (!IsMemoryDatabaseName(file) && !QFileInfo(file).isFile())
                continue;
            FList->SetLayout(item->AliasName(), item->Layout());
            FList->SetLayout(ErDiagramLayoutKey(item->AliasName()), item->DiagramLayout());
            try {
                OpenWithExtensionRetry(file, item->AliasName(), item->OpenReadOnly(),
                                       SQLLiteralToBytes(item->EncryptionKey()), &failures, &skipped);
            } catch (const Exception& e) {
                // The remembered key may be missing or outdated. The not-a-database code then
                // sends the entry through no key, the default key and the prompt; other errors go
                // to the outer handler, which shows them and moves on to the next entry.
                if (SQLiteErrorCode(e) != kNotADatabase || !SupportsEncryption())
                    throw;
                // Without its database the entry's extensions and attachments
                // would land in whichever database is current: it stops here.
                QString alias = item->AliasName();
                if (!OpenDatabase(file, alias, item->OpenReadOnly()))
                    continue;
            }
            // Relies on the open above having made its database the current one.
            TDLSQLiteDatabaseExt* db = CurrentConnection();
            if (!db)
                continue;
            for (const TSQLiteExtension* ext : *item->Extensions()) {
                // These were registered with the driver before the restore and come with the new
                // connection; loading them here would do it twice.
                if (ext->Auto())
                    continue;
                try {
                    db->LoadExtension(ext->FileName(), ext->EntryPoint());
                } catch (...) {
                    HandleApplicationException();
                }
            }
            // Runs after the entry's extensions are loaded. An attachment that fails goes to the
            // outer handler, which ends this entry and continues with the next one, whereas a
            // failing extension is handled on its own above.
            for (const TDbItem* attached : *item->DbItems())
                db->Attach(attached->FileName(), attached->AliasName(), SQLLiteralToBytes(attached->EncryptionKey()));
        } catch (...) {
            HandleApplicationException();
        }
    }
    ReportExtensionFailures(failures, skipped);
}

void TDatabaseLifecycle::LoadAutoExtensions()
{
    TSQLite3DriverHackExtensions* driver = ExtensionDriver();
    if (!driver)
        return;
    // The names are copied out of the settings before registering starts, so the walk does not
    // depend on what registering does to the stored list.
    std::vector<TExtensionRef> remembered;
    for (const TSQLiteExtension* e : *DbCacheSettings()->GetAutoExtensions())
        remembered.push_back({e->FileName(), e->EntryPoint()});
    RegisterAutoExtensions(*driver, remembered);
}

void TDatabaseLifecycle::StoreAutoExtensions()
{
    if (TSQLite3DriverHackExtensions* driver = ExtensionDriver())
        DbCacheSettings()->GetAutoExtensions()->Assign(driver->AutoExtensions());
}

// First half of a pair with AfterRepair. The selection is kept in fields because it has to last
// between two calls, and the set is saved before closing since the save walks the open databases.
void TDatabaseLifecycle::BeforeRepair()
{
    FList->GetCurrentItemName(FSavedAliasName, FSavedItemName);
    StoreAutoExtensions();
    SaveOpenDatabases();
    CloseAllDatabases();
}

void TDatabaseLifecycle::AfterRepair()
{
    // Comes before the restore, so that the reopened connections get the automatic extensions. The
    // selection follows last, when its database is open again.
    LoadAutoExtensions();
    RestoreOpenDatabases();
    Changed();
    FList->SelectItem(FSavedAliasName, FSavedItemName);
}

void TDatabaseLifecycle::ChangeLibrary(const QString& LibraryName)
{
    // Declared first, so its destructor selects the item again after the restore at the end has
    // reopened the databases.
    TKeepCurrentItem keep(FList);
    StoreAutoExtensions();
    SaveOpenDatabases();
    // Connections belong to the engine library that opened them, so none may be left open when
    // another one is loaded.
    CloseAllDatabases();
    // A file that does not load as a library leaves the one loaded before,
    // so the databases come back instead of the program losing its engine.
    const QString previous = Driver()->DriverLoaded() ? Driver()->DLLFileName() : QString();
    if (!Driver()->sqlite3drv_load_library(LibraryName) && !previous.isEmpty())
        Driver()->sqlite3drv_load_library(previous);
    LoadAutoExtensions();
    RestoreOpenDatabases();
}

// ---- keys ----

void TDatabaseLifecycle::SetDefaultEncryptionKey()
{
    const auto settings = KorvaneBaseSettings();
    const bool stored = !settings->GetDefaultEncryptionKey().isEmpty();
    QString typed;
    // The conditions run from left to right: a cancelled prompt skips the question about clearing,
    // and a refused question leaves the stored key as it is. The text is stored as typed and
    // converted when used.
    if (DatabaseDialogs().PasswordInput(
            LoadResString(stored ? u"Modify Default Encryption Key"_s : u"Set Default Encryption Key"_s),
            LoadResString(u"Enter Encryption Key"_s) + u":"_s, LoadResString(u"Confirm Encryption Key"_s) + u":"_s,
            typed, true)
        && ConfirmKeyRemoval(SQLLiteralToBytes(typed), stored,
                             LoadResString(u"Clear the default encryption key?"_s)))
        settings->SetDefaultEncryptionKey(typed);
    // Called after a cancel too, so a control that reflects this command is brought back in line.
    Changed();
}

void TDatabaseLifecycle::SetEncryptionKey()
{
    TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!db)
        return;
    const QString prompt = LoadResString(u"Enter Encryption Key"_s) + u":"_s;
    const QString confirmPrompt = LoadResString(u"Confirm Encryption Key"_s) + u":"_s;
    const QString question = LoadResString(u"Remove encryption key?"_s);
    QString schema = u"main"_s;
    QString typed;
    // Asks for one key for main when there is no choice to offer: nothing is attached, the driver
    // cannot key a single schema, or the interop library is loaded. Otherwise the user picks the
    // schema as well.
    if (AttachedSchemas(*db).isEmpty() || !SupportsEncryptionV2() || IsInteropLibrary()) {
        // If the database is not connected, the typed key is meant to gain access to it and not to
        // change it, so the question about removing encryption is left out.
        const bool open = db->GetStatus() == dsConnected;
        if (!DatabaseDialogs().PasswordInput(
                LoadResString(open ? u"Set/Modify Encryption Key"_s : u"Enter Encryption Key to access the database"_s),
                prompt, confirmPrompt, typed, open)) {
            Changed();
            return;
        }
        if (open && !ConfirmKeyRemoval(SQLLiteralToBytes(typed), !db->GetEncryptionKeys(schema).isEmpty(), question)) {
            Changed();
            return;
        }
    } else {
        QStringList names, schemas;
        db->GetDatabaseNames(names);
        // main stays in the list beside the attached schemas; temp is dropped, having no file to
        // encrypt.
        for (const QString& n : std::as_const(names))
            if (!SameIdentifier(n, u"temp"_s))
                schemas.append(n);
        if (!DatabaseDialogs().AliasPasswordInput(LoadResString(u"Set/Modify Encryption Key"_s),
                                                  LoadResString(u"Alias"_s) + u":"_s, prompt, confirmPrompt, schemas,
                                                  schema, typed, true)
            || !ConfirmKeyRemoval(SQLLiteralToBytes(typed), !db->GetEncryptionKeys(schema).isEmpty(), question)) {
            Changed();
            return;
        }
    }
    {
        TBusyCursor busy;
        // Reports the change when the block ends, also after a failing key. Declared after the
        // busy cursor, it is destroyed first, so the windows refresh while the cursor still shows
        // work.
        struct TAfter
        {
            TDatabaseLifecycle* Self;
            ~TAfter() { Self->Changed(); }
        } after{this};
        db->SetEncryptionKeys(schema, SQLLiteralToBytes(typed));
        // Follows the key, so a database that could not be opened before connects with the one
        // just set.
        db->SetConnected(true);
    }
}

// ---- extensions ----

void TDatabaseLifecycle::LoadExtensionWithOptions(const QString& FileName, const QString& EntryPoint)
{
    // Outlives the reloads and a possible rollback below, so the selection returns after the last
    // reconnect.
    TKeepCurrentItem keep(FList);
    TExtensionChoice choice;
    choice.FileName = FileName;
    choice.EntryPoint = EntryPoint;
    if (!DatabaseDialogs().EditExtensionOptions(choice))
        return;
    if (!QFileInfo(choice.FileName).isFile())
        throw Exception(LoadResString(u"Could not open file: %s."_s).replace(u"%s"_s, choice.FileName));
    KeyValueSettings()->SetValues(u"LastExtensionDirectory"_s, FolderWithDelimiter(choice.FileName));
    TDLSQLiteDatabaseExt* current = CurrentConnection();
    if (choice.Auto) {
        TSQLite3DriverHackExtensions* driver =
            dynamic_cast<TSQLite3DriverHackExtensions*>(current ? current->SQLite3Driver() : Driver());
        if (!driver)
            throw Exception(LoadResString(u"The SQLite library does not support automatic extensions"_s));
        driver->sqlite3drv_auto_load_extension(choice.FileName, choice.EntryPoint);
        try {
            // Automatic extensions reach a connection when it is opened, so the connections
            // already open are reconnected to get the new one. The first that fails ends the walk
            // and the registration is taken back.
            for (TDLSQLiteMetadata* md : *FList)
                if (TDLSQLiteDatabaseExt* db = FList->DatabaseOf(md))
                    ReloadExtensions(db);
        } catch (const Exception& e) {
            const QString message = e.Message();
            try {
                // Drops the registration and reconnects the open databases, so those that had
                // already taken the extension lose it again.
                UnregisterAutoExtension(choice.FileName, choice.EntryPoint);
            } catch (...) {
                // the registration failed already; that error is the one to show
            }
            throw Exception(LoadResString(u"The extension %s could not be loaded into every connection, so it has "
                                          u"not been registered."_s).replace(u"%s"_s, choice.FileName)
                            + u"\r\n\r\n"_s + message + u"\r\n\r\n"_s
                            + LoadResString(u"You can load it for a single database instead."_s));
        }
    } else if (current) {
        current->LoadExtension(choice.FileName, choice.EntryPoint);
        // Remembered after the load has succeeded, under the file name of the database; an
        // extension that fails to load leaves no entry behind.
        if (choice.LoadWithDatabase)
            DbCacheSettings()->GetExtensionProfiles()->Remember(current->FileName(), choice.FileName,
                                                                choice.EntryPoint);
    } else {
        MessageDlg(LoadResString(u"Only auto extensions are allowed if no database is opened."_s), mtWarning, {mbOK});
    }
}

void TDatabaseLifecycle::BrowseExtensions()
{
    QString file, entryPoint;
    // An empty file name means the catalogue was closed with nothing to load, so the options do
    // not open.
    if (DatabaseDialogs().BrowseExtensionCatalog(ExtensionCatalogueAddress(), file, entryPoint)
        && !file.isEmpty())
        LoadExtensionWithOptions(file, entryPoint);
}

void TDatabaseLifecycle::UnloadExtension(const TSQLiteExtension& Extension)
{
    TKeepCurrentItem keep(FList);
    // An automatic extension is removed from the driver and so from the open connections as well;
    // one loaded by hand leaves the current connection alone.
    if (Extension.Auto()) {
        UnregisterAutoExtension(Extension.FileName(), Extension.EntryPoint());
        return;
    }
    TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!db)
        throw EAssertionFailed(u"No current database"_s, "Korvane.DatabaseLifecycle");
    UnloadDatabaseExtension(db, Extension);
}

void TDatabaseLifecycle::UnregisterAutoExtension(const QString& FileName, const QString& EntryPoint)
{
    TSQLite3DriverHackExtensions* driver = ExtensionDriver();
    if (!driver)
        return;
    std::vector<TExtensionRef> kept;
    // An entry is dropped when both file and entry point match, so another entry point of the same
    // library stays registered. The copy is filtered before the reset empties the driver's list.
    for (const TExtensionRef& e : CopyAutoExtensions(*driver))
        if (!SameLibraryFile(e.FileName, FileName) || !UnicodeSameText(e.EntryPoint, EntryPoint))
            kept.push_back(e);
    driver->sqlite3drv_reset_auto_extension();
    RegisterAutoExtensions(*driver, kept);
    // Taking an extension off the list does not unload it from a live connection; it is gone after
    // the reconnect.
    for (TDLSQLiteMetadata* md : *FList)
        if (TDLSQLiteDatabaseExt* db = FList->DatabaseOf(md))
            ReloadExtensions(db);
}

// Rids a connection of an extension by reconnecting it and loading the others again. With Excluded
// null the full set comes back, which is how ReloadExtensions refreshes a connection.
void TDatabaseLifecycle::ReloadExtensionsExcept(TDLSQLiteDatabaseExt* Connection, const TSQLiteExtension* Excluded)
{
    // Automatic extensions come back with the new connection by themselves.
    std::vector<TExtensionRef> own;
    if (Connection->Extensions())
        for (const TSQLiteExtension* e : *Connection->Extensions()) {
            if (e->Auto())
                continue;
            if (Excluded && SameLibraryFile(e->FileName(), Excluded->FileName())
                && UnicodeSameText(e->EntryPoint(), Excluded->EntryPoint()))
                continue;
            own.push_back({e->FileName(), e->EntryPoint()});
        }
    // The names are collected before this point, because the reconnect ends the session they were
    // loaded into. Attachments are back first, the connection's own extensions follow in their old
    // order.
    ReconnectKeepingAttachments(Connection);
    for (const TExtensionRef& e : own)
        Connection->LoadExtension(e.FileName, e.EntryPoint);
}

void TDatabaseLifecycle::UnloadDatabaseExtension(TDLSQLiteDatabaseExt* Connection, const TSQLiteExtension& Extension)
{
    // Forgotten before the reconnect, so the profile of this database no longer names the
    // extension by the time it opens again.
    DbCacheSettings()->GetExtensionProfiles()->Forget(Connection->FileName(), Extension.FileName(),
                                                      Extension.EntryPoint());
    ReloadExtensionsExcept(Connection, &Extension);
}

void TDatabaseLifecycle::ReloadExtensions(TDLSQLiteDatabaseExt* Connection)
{
    ReloadExtensionsExcept(Connection, nullptr);
}

void TDatabaseLifecycle::ReconnectKeepingAttachments(TDLSQLiteDatabase* Connection)
{
    // Read while the connection is still open: closing it drops the attachments, and the list
    // could not be had afterwards.
    const QStringList attached = AttachedSchemas(*Connection);
    Connection->SetConnected(false);
    Connection->SetConnected(true);
    for (const QString& line : attached) {
        const QString name = line.section(u'=', 0, 0);
        // The key the connection holds for the schema: without it an
        // encrypted attachment would fail and the later ones be lost.
        Connection->Attach(line.section(u'=', 1), name, Connection->GetEncryptionKeys(name));
    }
}

bool TDatabaseLifecycle::IsExtensionRemembered(const TSQLiteExtension& Extension) const
{
    const TDLSQLiteDatabaseExt* db = CurrentConnection();
    // False without a connection, as the memory is kept per database file.
    return db
        && DbCacheSettings()->GetExtensionProfiles()->Contains(db->FileName(), Extension.FileName(),
                                                               Extension.EntryPoint());
}

void TDatabaseLifecycle::ToggleExtensionForDatabase(const TSQLiteExtension& Extension)
{
    const TDLSQLiteDatabaseExt* db = CurrentConnection();
    if (!db)
        return;
    TExtensionProfileList* profiles = DbCacheSettings()->GetExtensionProfiles();
    // Changes just the stored profile. The extension stays loaded or unloaded in the present
    // connection.
    if (IsExtensionRemembered(Extension))
        profiles->Forget(db->FileName(), Extension.FileName(), Extension.EntryPoint());
    else
        profiles->Remember(db->FileName(), Extension.FileName(), Extension.EntryPoint());
    Changed();
}
