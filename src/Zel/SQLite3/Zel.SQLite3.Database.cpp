// The connection: its life from open to close, the engine's callbacks,
// change notices and error details; the statement handle, the pragma
// table and the unit's registrations. The rest of the class lives in the
// Zel.SQLite3.Database.*.cpp files named after their concern.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.BusyTimeout.h"
#include "Zel.SQLite3.Connecting.h"
#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

using namespace Qt::StringLiterals;

std::function<void(TDLSQLiteDatabase* database)> HoldStartedEvent;

namespace {

// While the engine reads the schema at open (main thread only: a null
// handle does nothing), a report at most every 50 ms.
class TOpeningProgress
{
public:
    TOpeningProgress(const TSQLite3Driver& driver, sqlite3* db) : FDriver(driver), FDB(db)
    {
        // With a null handle the timer is never started and no handler is set, and the destructor
        // skips its part by the same test.
        if (!FDB)
            return;
        FTimer.start();
        // The engine keeps this object's address as the callback context, so the object must stay
        // in place until the destructor removes the handler. That is why copying is deleted below.
        FDriver.sqlite3_progress_handler(FDB, 1000, &Report, this);
    }
    ~TOpeningProgress()
    {
        if (FDB)
            FDriver.sqlite3_progress_handler(FDB, 0, nullptr, nullptr);
    }
    TOpeningProgress(const TOpeningProgress&) = delete;
    TOpeningProgress& operator=(const TOpeningProgress&) = delete;

private:
    static int Report(void* context)
    {
        auto* self = static_cast<TOpeningProgress*>(context);
        const qint64 now = self->FTimer.elapsed();
        // FLast starts at 0, so an open that takes less than 50 ms reports nothing. Calls at 30,
        // 60, 90 and 115 ms report at 60 and 115 only.
        if (now - self->FLast < 50)
            return 0;
        self->FLast = now;
        try {
            Progress()->DoProgress(LoadResString(u"Reading database schema..."_s), 0, 0);
        } catch (...) {
            // a failing sink never stops the open
        }
        // A nonzero result would make the engine interrupt the statement, so the schema read goes
        // on whatever the sink does.
        return 0;
    }

    const TSQLite3Driver& FDriver;
    sqlite3* FDB;
    QElapsedTimer FTimer;
    qint64 FLast = 0;
};

// The engine's verdict that the file's content is damaged or no database
// (SQLITE_CORRUPT, SQLITE_NOTADB, also as extended codes).
bool IsDamagedFileError(const std::exception& error)
{
    const auto* e = dynamic_cast<const ESQLiteException*>(&error);
    if (!e)
        return false;
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, which is SQLITE_CORRUPT.
    const int code = e->GetParam(u"ErrorCode"_s).toInt() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

QString DoubleQuoted(const QString& value)
{
    QString v = value;
    v.replace(u'"', u"\"\""_s);
    return u'"' + v + u'"';
}

// Two texts that both read as numbers compare by value, so "9" sorts before "10", where a plain
// text comparison puts "10" first. If either one is no number, both are compared as text, the same
// way as CompareNoCase does it.
int CompareNumericString(void*, int len1, const void* s1, int len2, const void* s2)
{
    const QString a = SQLiteText16(s1, len1);
    const QString b = SQLiteText16(s2, len2);
    bool okA = false, okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    if (okA && okB)
        return x < y ? -1 : (x == y ? 0 : 1);
    return CompareTexts(a, b, false);
}

int CompareIUnicode(void*, int len1, const void* s1, int len2, const void* s2)
{
    return CompareTexts(SQLiteText16(s1, len1), SQLiteText16(s2, len2), true);
}

int CompareNoCase(void*, int len1, const void* s1, int len2, const void* s2)
{
    return CompareTexts(SQLiteText16(s1, len1), SQLiteText16(s2, len2), false);
}

// The engine's message names the token it stopped at between double quotes;
// a token that redaction took out of the statement goes out of the message too.
QString HideRedactedTokens(const QString& message, const QString& sql, const QString& shown)
{
    // Walks the message from one quoted token to the next. A token is hidden only if the statement
    // contains it and the redacted text no longer does, so quoted words from elsewhere, and tokens
    // still visible in the shown text, stay readable. An opening quote without a closing one ends
    // the walk.
    QString result = message;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = result.indexOf(u'"', from);
        const qsizetype close = open < 0 ? -1 : result.indexOf(u'"', open + 1);
        if (close < 0)
            return result;
        const QString token = result.mid(open + 1, close - open - 1);
        if (!token.isEmpty() && sql.contains(token) && !shown.contains(token)) {
            result.replace(open + 1, token.size(), u"***"_s);
            // After the replacement the opening quote is at open, the three stars take open + 1 to
            // open + 3 and the closing quote is at open + 4, so the next search begins at open +
            // 5. The old value of close no longer fits the changed text.
            from = open + 5;
        } else {
            from = close + 1;
        }
    }
}

} // namespace

// ---------------------------------------------------------------- base connection

void TBaseDatabase::SetAliasName(const QString& value)
{
    if (FAliasName == value)
        return;
    // The new name is stored before the event is raised, so a handler that reads the alias sees
    // the new one. Setting the same name again raises nothing; a change of case alone counts as a
    // change.
    FAliasName = value;
    if (OnRenameAlias)
        OnRenameAlias(this);
}

// ---------------------------------------------------------------- statement handle

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString& sql, TDLSQLiteDatabase* database)
    : FDatabase(database), FSQLHandle(nullptr, TSQLiteStmtFinalizer{database ? database->FSQLite3Driver : nullptr})
{
    // The text is split into statements once, here. The handle then enters itself in the
    // connection's list, through which CloseHandle finalizes it before the engine connection goes
    // and the connection's destructor detaches it. A null database is accepted and leaves the
    // handle unregistered.
    SplitSQLStatements(sql, FItems);
    if (FDatabase)
        FDatabase->FSQLHandles.push_back(this);
}

TSQLiteSQLHandle::~TSQLiteSQLHandle()
{
    // Finalize comes first because it needs FDatabase to tell whether the engine can still be
    // called. FDatabase is null here if the connection was destroyed earlier, and there is then no
    // list to leave.
    Finalize();
    if (FDatabase) {
        auto& list = FDatabase->FSQLHandles;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TSQLiteSQLHandle::Load(const QString& statement)
{
    // The old statement is finalized before its text is replaced, and the counters go back to the
    // state before any statement: no current one (-1), the first one next (0).
    Finalize();
    // A script loads one statement after another: the list of one is kept.
    if (FItems.size() == 1)
        FItems.first() = statement;
    else
        FItems = QStringList{statement};
    FCurrent = -1;
    FNext = 0;
    FLastSteppedRecNo = 0;
}

QString TSQLiteSQLHandle::CurrentStatement() const
{
    if (FCurrent < 0 || FCurrent >= FItems.size())
        return {};
    return FItems.at(FCurrent);
}

// Rewinds the compiled statement so that it can run again, without throwing it away as Finalize
// does. The record counter goes back to 0 even when there is no statement or no connection.
void TSQLiteSQLHandle::Reset()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected())
        FDatabase->Drv().sqlite3_reset(FSQLHandle.get());
    FLastSteppedRecNo = 0;
}

void TSQLiteSQLHandle::Finalize()
{
    // The smart pointer's deleter calls the engine, so it may run only while the connection is
    // open. Otherwise the pointer is dropped without a call, which would touch memory the engine
    // has already freed.
    if (FSQLHandle && FDatabase && FDatabase->Connected())
        FSQLHandle.reset();
    else
        (void)FSQLHandle.release();   // the connection's close took the statement with it
}

// ---------------------------------------------------------------- pragma table

TSQLitePragmaOption::TSQLitePragmaOption(TSQLitePragmaOptions* owner, const QString& name, TPragmaFlags flags,
    TPragmaType pragmaType, TPragmaCategory category, const QStringList& values)
    : FOwner(owner), FName(name), FPragmaType(pragmaType), FValues(values), FFlags(flags), FPragmaCategory(category)
{
    if (FValues.isEmpty() && pragmaType == ptBoolean)
        FValues = {u"off"_s, u"on"_s};
}

QString TSQLitePragmaOption::QualifiedName(const QString& database) const
{
    if (database.isEmpty())
        return FName;
    return QuoteIdentifier(database) + u'.' + FName;
}

QString TSQLitePragmaOption::GetValue(const QString& database) const
{
    TDLSQLiteDatabase* db = FOwner->Database();
    if (!db->Connected())
        return {};
    if (FPragmaType == ptList) {
        QStringList items;
        if (FName == u"collation_list"_s)
            db->GetCollationNames(database, items);
        else
            db->QueryColumnValues(u"pragma "_s + QualifiedName(database), items, 0);
        for (QString& item : items)
            item = QuoteIdentifier(item);
        return items.join(u", "_s);
    }
    // The engine has no readable answer for case_sensitive_like, so it is found by a test: 'a' not
    // like 'A' is 1 when LIKE respects case and 0 when it does not. The mapping below turns these
    // into "on" and "off".
    QString answer = FName == u"case_sensitive_like"_s ? db->QueryFirstValueReused(u"select 'a' not like 'A';"_s)
                                                       : db->QueryFirstValueReused(u"pragma "_s + QualifiedName(database));
    // An answer that is already one of the names is kept, which also protects a page_size of 4096
    // from being taken as an index. Otherwise the number picks the name: auto_vacuum answering 1
    // becomes "full". A number outside the list, such as synchronous answering 3, is returned as
    // it came.
    if (!FValues.isEmpty() && !FValues.contains(answer, Qt::CaseInsensitive)) {
        qint64 n = 0;
        if (IsWholeNumber(answer, n) && n >= 0 && n < FValues.size())
            answer = FValues.at(n);
    }
    return answer;
}

void TSQLitePragmaOption::SetValue(const QString& database, const QString& value) const
{
    FOwner->Database()->Execute(u"pragma "_s + QualifiedName(database) + u" = "_s + DoubleQuoted(value));
}

TSQLitePragmaOptions::TSQLitePragmaOptions(TDLSQLiteDatabase* database) : FDatabase(database)
{
    constexpr TPragmaFlags r = pfRead, rw = pfRead | pfWrite;
    const struct
    {
        const char16_t* Name;
        TPragmaType Type;
        TPragmaCategory Category;
        TPragmaFlags Access;
        QStringList Values;
    } table[] = {
        {u"analysis_limit", ptInteger, pcLibrary, rw, {}},
        {u"application_id", ptInteger, pcDatabase, rw, {}},
        {u"auto_vacuum", ptEnum, pcDatabase, rw, {u"none"_s, u"full"_s, u"incremental"_s}},
        {u"automatic_index", ptBoolean, pcLibrary, rw, {}},
        {u"busy_timeout", ptInteger, pcLibrary, rw, {}},
        {u"cache_size", ptInteger, pcDatabase, rw, {}},
        {u"cache_spill", ptInteger, pcLibrary, rw, {}},
        {u"case_sensitive_like", ptBoolean, pcLibrary, rw, {}},
        {u"cell_size_check", ptBoolean, pcLibrary, rw, {}},
        {u"checkpoint_fullfsync", ptBoolean, pcLibrary, rw, {}},
        {u"collation_list", ptList, pcDatabase, r, {}},
        {u"compile_options", ptList, pcLibrary, r, {}},
        {u"data_version", ptInteger, pcLibrary, r, {}},
        {u"defer_foreign_keys", ptBoolean, pcLibrary, rw, {}},
        {u"encoding", ptEnum, pcDatabase, rw, {u"UTF-8"_s, u"UTF-16"_s, u"UTF-16le"_s, u"UTF-16be"_s}},
        {u"foreign_keys", ptBoolean, pcLibrary, rw, {}},
        {u"freelist_count", ptInteger, pcDatabase, r, {}},
        {u"fullfsync", ptBoolean, pcLibrary, rw, {}},
        {u"hard_heap_limit", ptInteger, pcLibrary, rw, {}},
        {u"ignore_check_constraints", ptBoolean, pcLibrary, rw, {}},
        {u"journal_mode", ptEnum, pcDatabase, rw,
            {u"delete"_s, u"truncate"_s, u"persist"_s, u"memory"_s, u"wal"_s, u"off"_s}},
        {u"journal_size_limit", ptInteger, pcDatabase, rw, {}},
        {u"legacy_alter_table", ptBoolean, pcLibrary, rw, {}},
        {u"locking_mode", ptEnum, pcLibrary, rw, {u"normal"_s, u"exclusive"_s}},
        {u"max_page_count", ptInteger, pcDatabase, rw, {}},
        {u"mmap_size", ptInteger, pcDatabase, rw, {}},
        {u"page_count", ptInteger, pcDatabase, r, {}},
        {u"page_size", ptInteger, pcDatabase, rw,
            {u"512"_s, u"1024"_s, u"2048"_s, u"4096"_s, u"8192"_s, u"16384"_s, u"32768"_s, u"65536"_s}},
        {u"query_only", ptBoolean, pcLibrary, rw, {}},
        {u"read_uncommitted", ptBoolean, pcLibrary, rw, {}},
        {u"recursive_triggers", ptBoolean, pcLibrary, rw, {}},
        {u"reverse_unordered_selects", ptBoolean, pcLibrary, rw, {}},
        {u"schema_version", ptInteger, pcDatabase, rw, {}},
        {u"secure_delete", ptEnum, pcLibrary, rw, {u"off"_s, u"on"_s, u"fast"_s}},
        {u"soft_heap_limit", ptInteger, pcLibrary, rw, {}},
        {u"synchronous", ptEnum, pcLibrary, rw, {u"off"_s, u"normal"_s, u"full"_s}},
        {u"temp_store", ptEnum, pcLibrary, rw, {u"default"_s, u"file"_s, u"memory"_s}},
        {u"threads", ptInteger, pcLibrary, rw, {}},
        {u"trusted_schema", ptBoolean, pcLibrary, rw, {}},
        {u"user_version", ptInteger, pcDatabase, rw, {}},
        {u"wal_autocheckpoint", ptInteger, pcLibrary, rw, {}},
        {u"writable_schema", ptBoolean, pcDatabase, rw, {}},
    };
    // Each option gets a pointer back to this list and reaches the connection through it. The list
    // owns the options, so they never outlive it.
    for (const auto& e : table) {
        FItems.push_back(std::make_unique<TSQLitePragmaOption>(
            this, QString::fromUtf16(e.Name), e.Access, e.Type, e.Category, e.Values));
    }
}

// The returned option still belongs to the list and must not be deleted. An unknown name gives
// null, which callers have to check.
TSQLitePragmaOption* TSQLitePragmaOptions::GetByName(const QString& name) const
{
    for (const auto& item : FItems) {
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

// ---------------------------------------------------------------- database params

int TSQLiteDatabaseParams::AutoVacuum() const
{
    qint64 n = 0;
    // An answer that is not a whole number, such as an empty one, reads as 0, which for
    // auto_vacuum is also the value for "none".
    return IsWholeNumber(FOwner->QueryFirstValue(u"pragma auto_vacuum"_s), n) ? int(n) : 0;
}

void TSQLiteDatabaseParams::SetAutoVacuum(int value)
{
    FOwner->Execute(u"pragma auto_vacuum = "_s + DoubleQuoted(QString::number(value)));
}

int TSQLiteDatabaseParams::PageSize() const
{
    qint64 n = 0;
    return IsWholeNumber(FOwner->QueryFirstValue(u"pragma page_size"_s), n) ? int(n) : 0;
}

void TSQLiteDatabaseParams::SetPageSize(int value)
{
    FOwner->Execute(u"pragma page_size = "_s + DoubleQuoted(QString::number(value)));
}

QString TSQLiteDatabaseParams::Encoding() const
{
    return FOwner->QueryFirstValue(u"pragma encoding"_s);
}

void TSQLiteDatabaseParams::SetEncoding(const QString& value)
{
    FOwner->Execute(u"pragma encoding = "_s + DoubleQuoted(value));
}

// Decides whether two names lead to one file on disk. Device and inode numbers are compared first,
// so hard links and symbolic links to the same file count as equal even when the paths differ.
// In-memory names are never the same, since each such connection has its own database.
bool SameSQLiteFile(const QString& fileName1, const QString& fileName2)
{
    if (IsMemoryName(fileName1) || IsMemoryName(fileName2))
        return false;
    struct stat st1 {}, st2 {};
    if (::stat(QFile::encodeName(fileName1).constData(), &st1) == 0
        && ::stat(QFile::encodeName(fileName2).constData(), &st2) == 0)
        return st1.st_dev == st2.st_dev && st1.st_ino == st2.st_ino;
    // Reached when at least one file cannot be examined, typically because it does not exist yet;
    // the names are then compared by their resolved paths.
    return SQLiteFileIdentity(fileName1) == SQLiteFileIdentity(fileName2);
}

TSQLCommand ExecutedSQLCommand(const QString& sql)
{
    return StatementFacts(sql).Command;
}

// Gives a file one name however its path was written, with links and relative parts resolved. All
// in-memory names share the single answer ":memory:", so an equal identity does not prove a shared
// database there; SameSQLiteFile tests for that case first.
QString SQLiteFileIdentity(const QString& fileName)
{
    if (IsMemoryName(fileName))
        return u":memory:"_s;
    const QFileInfo info(fileName);
    if (info.exists())
        return info.canonicalFilePath();
    // Canonical paths exist only for existing files, so for a file still to be made the folder is
    // resolved and the file name added unchanged. If the folder is missing too, the plain absolute
    // path is used.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

namespace {

// Atomic because connections may be made on worker threads while another thread reads or changes
// the default.
std::atomic<int> maxBlobSize{100000};

// Created before the settings read it, whichever comes first.
void InitDefaultTypeMappings()
{
    DefaultTypeMappings();
}

const TUnitRegistration defaultsReg("Zel.SQLite3.Database", uoRegistrations, &InitDefaultTypeMappings);

} // namespace

ZEL_REGISTER_CLASS(TDLSQLiteDatabase)

TDLTypeMappings* DefaultTypeMappings()
{
    // The static local is filled by the first caller, and C++ makes other threads wait until it is
    // complete. It is never deleted, so code that runs late at program exit can still use it.
    static TDLTypeMappings* list = [] {
        auto* l = new TDLTypeMappings;   // lives for the whole run
        AddDefaultTypeMappings(*l);
        return l;
    }();
    return list;
}

int DefaultMaxBlobSize()
{
    return maxBlobSize.load();
}

void SetDefaultMaxBlobSize(int Value)
{
    maxBlobSize.store(Value);
}

// ---------------------------------------------------------------- connection: lifecycle

TDLSQLiteDatabase::TDLSQLiteDatabase(QObject* parent)
    : TBaseDatabase(parent), FDatabaseParams(this), FPragmas(this), FDB(nullptr, TSQLiteDBCloser{})
{
    // The connection's list is filled from the shared defaults at this moment; this comes before
    // the thread test so that worker connections get it as well.
    FTypeMappings.Assign(*DefaultTypeMappings());
    // The stale-lock check runs on the main thread: on a connection a worker
    // made and uses it would reach the connection from two threads at once.
    if (!IsMainThread())
        return;
    FAsync = CreateAsync();
    // The check's calls reach this thread through its event loop, so it is
    // scheduled at the loop's first turn: a connection used and gone before
    // any event is handled (a script run, a test, a bench) makes no
    // scheduler thread, and the process stays single-threaded.
    QTimer::singleShot(0, this, [this] {
        // Checked again because the connection may have begun to go down between scheduling and
        // the first turn of the loop. Passing this object as the timer's context also keeps the
        // call from running once the object is gone.
        if (FDestroying || !FAsync)
            return;
        FAsync->DoEvery(
            [this] {
                if (FDestroying)
                    return false;
                StaleLockCheck();
                return true;
            },
            100);
    });
}

TDLSQLiteDatabase::~TDLSQLiteDatabase()
{
    // Set before disconnecting, because the handlers and the engine calls below can take time and
    // the periodic check must not touch a connection that is on its way out.
    FDestroying = true;
    try {
        SetConnected(false);
    } catch (...) {
        TLogging::Log(u"disconnect failed while destroying the connection"_s);
    }
    FAsync.reset();
    // Handles can outlive the connection. With their pointer cleared, their own destructors
    // neither call the engine nor search a list that no longer exists.
    for (TSQLiteSQLHandle* handle : FSQLHandles)
        handle->FDatabase = nullptr;
    FSQLHandles.clear();
}

// Resets the statement handles when a lock has been held for too long and nothing is reading,
// since a statement left unfinished keeps its read lock on the file. A FLastLockTime of 0 means
// there is nothing to check.
void TDLSQLiteDatabase::StaleLockCheck()
{
    if (FLastLockTime == 0 || !Connected())
        return;
    // Times are counted in days, so 1.0 / 86400.0 is one second: a lock noted 0.5 seconds ago is
    // left alone, one noted 2 seconds ago is released unless a cursor is still reading.
    if (NowAsDateTime() - FLastLockTime <= 1.0 / 86400.0 || AnyCursorReading())
        return;
    try {
        ResetHandles();
    } catch (...) {
    }
}

// Opens or closes the connection with its events around it; asking for the state it already has
// does nothing and raises no event. If opening throws, AfterConnect is not raised. If
// BeforeDisconnect throws, the connection stays open.
void TDLSQLiteDatabase::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (value) {
        {
            // The scope covers BeforeConnect and the open itself but ends before AfterConnect, so
            // that handler already runs outside the connecting state.
            const TConnectingScope connecting(this);
            if (BeforeConnect)
                BeforeConnect(this);
            DoConnect();
        }
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        DoDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

void TDLSQLiteDatabase::SetSQLite3Driver(TSQLite3Driver* value)
{
    if (value == FSQLite3Driver)
        return;
    // The open handle was made by the current driver and has to be closed through the same one, so
    // the driver can change only while disconnected.
    if (Connected())
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    FSQLite3Driver = value;
}

void TDLSQLiteDatabase::SetFileName(const QString& value)
{
    if (Connected())
        throw CreateDatabaseError(LoadResString(u"Cannot change FileName while connected"_s), false);
    FFileName = value;
}

void TDLSQLiteDatabase::SetOpenReadOnly(bool value)
{
    if (Connected())
        throw Exception(LoadResString(u"Cannot set ReadOnly while connected"_s));
    FOpenReadOnly = value;
}

void TDLSQLiteDatabase::SetSerialized(bool value)
{
    if (Connected())
        throw Exception(LoadResString(u"Cannot change Serialized while connected"_s));
    // Takes effect at the next open, where it chooses between the engine's full mutex and no
    // mutex; an open handle cannot change its threading mode.
    FSerialized = value;
}

void TDLSQLiteDatabase::SetStringOptions(TStringOptions value)
{
    // At least one of the two options must be set. A value with neither is replaced as a whole by
    // soUseMemo, so any other bits in it are dropped too.
    FStringOptions = (value & (soUseMemo | soUseDefaultSize)) ? value : soUseMemo;
}

// Opens an existing file and takes the first readings for change tracking. The file has to exist
// already, because making a new one is the task of CreateDatabase. On failure a half-open handle
// is closed again and the caller gets the original exception.
void TDLSQLiteDatabase::DoConnect()
{
    if (Connected())
        return;
    TLogging::Log(u"connect "_s + QFileInfo(FFileName).fileName() + (FOpenReadOnly ? u" (read-only)"_s : QString()));
    try {
        // Cleared at each attempt, so GetStatus reports damage only if the latest attempt found
        // it.
        FCorruptedFile = false;
        FSavepoints.Clear();
        if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_driver_present())
            throw CreateDatabaseError(LoadResString(u"SQLite Library not loaded"_s), true);
        if (!IsMemoryName(FFileName) && !QFileInfo::exists(FFileName))
            throw CreateDatabaseError(LoadResString(u"File %s does not exist"_s, {FFileName}), true);
        OpenDatabase(false);
        Drv().sqlite3_collation_needed(FDB.get(), this, &CollationNeeded);
    } catch (const std::exception& e) {
        // Only what the engine found inside the file marks it; a file that is
        // missing, a folder or refused to us is no damaged database.
        FCorruptedFile = IsDamagedFileError(e);
        const auto* ex = dynamic_cast<const Exception*>(&e);
        TLogging::Log(u"connect failed: "_s + (ex ? ex->Message() : QString::fromLocal8Bit(e.what())));
        if (FDB)
            DoDisconnect();
        throw;
    }
    if (FDB) {
        RefreshDatabases();
        // Notices were held back while the database was being opened, so this call takes the first
        // versions and counts, which later calls compare against. The two committed values below
        // are then read as the starting point.
        CheckForChanges();
        FCommittedChanges = GetTotalChanges();
        FCommittedSchemaVersion = CurrentSchemaVersion();
    }
}

void TDLSQLiteDatabase::OpenDatabase(bool create)
{
    // The flag is lowered by the destructor, so it is also cleared when the open throws. While it
    // is set, CheckForChanges returns at once and the statements run during the open raise no
    // change notice.
    struct TOpening
    {
        bool& Flag;
        explicit TOpening(bool& flag) : Flag(flag) { Flag = true; }
        ~TOpening() { Flag = false; }
    } opening(FOpening);
    int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                       : (FOpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    // Without the full mutex the engine does no locking of its own for this connection, so two
    // threads must not use it at the same time.
    flags |= FSerialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    FStatementCache.Clear();
    sqlite3* raw = nullptr;
    // The engine knows the in-memory name in lower case only.
    const QString name = IsMemoryName(FFileName) ? u":memory:"_s : FFileName;
    const int rc = Drv().sqlite3_open_v2(name.toUtf8().constData(), &raw, flags, nullptr);
    // The engine usually returns a handle even when the open fails. It is taken over before the
    // result is checked, so that the error text can be read from it and it is closed later in any
    // case.
    FDB = AdoptConnectionHandle(raw, FSQLite3Driver);
    try {
        CheckError(rc, QString());
    } catch (ESQLiteException& e) {
        // The engine's "unable to open database file" does not say which.
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            e.SetMessage(e.Message() + u": "_s + FFileName);
        throw;
    }
    Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    FDefensiveSuspended = false;
    FSupportsTableList = -1;
    const auto mainKey = FEncryptionKeys.constFind(u"main"_s);
    // The key has to be set before the first statement reads the file. Setting it does not prove
    // it right: a wrong key shows only when the schema is read below.
    if (mainKey != FEncryptionKeys.cend() && !mainKey->isEmpty())
        ApplyKey(*mainKey);
    try {
        // The first statement makes the engine read the whole schema, which
        // takes a second on a file of many thousand objects: the status text
        // keeps moving meanwhile. Where this thread serves its events while it
        // waits (an open from the window), the engine reads it on a thread of
        // its own (the connection is serialized), and the statement here then
        // finds it read, failing as it would have.
        bool served = false;
        if (FSerialized && IsMainThread()) {
            const TSQLite3Driver* drv = FSQLite3Driver;
            sqlite3* handle = FDB.get();
            served = RunServed(this, [drv, handle] {
                sqlite3_stmt* stmt = nullptr;
                if (drv->sqlite3_prepare_v2(handle, "select name from sqlite_master limit 0, 0", -1, &stmt, nullptr)
                    == SQLITE_OK)
                    drv->sqlite3_step(stmt);
                drv->sqlite3_finalize(stmt);
            });
        }
        // Reports progress only when this is the main thread and the schema was not already read
        // by the served call. It is destroyed at the end of the try block, before the connection's
        // own progress handler is installed; the engine holds one handler per connection, so the
        // reverse order would remove the wrong one.
        const TOpeningProgress opening(Drv(), IsMainThread() && !served ? FDB.get() : nullptr);
        Execute(u"select name from sqlite_master limit 0, 0"_s);
    } catch (ESQLiteException& e) {
        // 26 is SQLITE_NOTADB, which the engine gives alike for a wrong key, an encrypted file and
        // a foreign format. If a key was set the message names the key as a possible cause; if
        // not, the file's header is checked for the version 2 format.
        if (e.GetParam(u"ErrorCode"_s) == u"26"_s) {
            e.SetIsFatal(true);
            if (mainKey != FEncryptionKeys.cend() && !mainKey->isEmpty())
                e.SetMessage(LoadResString(u"File is encrypted or not a SQLite3 database or encryption key does not match"_s));
            else if (GetSQLiteFileVersion(FFileName) == 2)
                e.SetMessage(LoadResString(u"Database version is not supported"_s));
        }
        throw;
    }
    Drv().sqlite3_progress_handler(FDB.get(), kProgressSteps, &ProgressCallback, this);
    // Statements are timed from here on (those of the opening itself are not).
    FProfileReady = true;
    if (FOnProfile)
        StartProfiling();
    Drv().sqlite3_busy_timeout(FDB.get(), BusyTimeoutOf(this));
    Execute(u"pragma full_column_names = 0"_s);
    Execute(u"pragma foreign_keys = ON"_s);
    FLoadExtensionEnabled = false;
    // The flag is set to false first because SetLoadExtensionEnabled does nothing when the value
    // is unchanged; after a reconnect it could still be true from the previous handle, and the new
    // one would be left without the setting.
    SetLoadExtensionEnabled(true);
    if (Connected()) {
        try {
            // A savepoint outside a transaction starts one, so the plain rollback ends it and
            // leaves the connection in autocommit mode. An engine without savepoints fails at the
            // first statement, and the failure is reported as a version too old.
            Execute(u"savepoint test"_s);
            Execute(u"rollback"_s);
        } catch (const std::exception&) {
            throw CreateDatabaseError(LoadResString(u"SQLite versions prior to 3.6.8 are not supported"_s), true);
        }
    }
    FDDLCache.clear();
}

// Uses whichever key function the loaded library offers, sqlite3_key first. If it has neither,
// opening stops with an error, so a configured key is never silently ignored. The result is
// checked for errors of the call only.
void TDLSQLiteDatabase::ApplyKey(const QByteArray& key)
{
    int rc = SQLITE_OK;
    if (Drv().sqlite3_key)
        rc = Drv().sqlite3_key(FDB.get(), key.constData(), int(key.size()));
    else if (Drv().sqlite3_key_v2)
        rc = Drv().sqlite3_key_v2(FDB.get(), "main", key.constData(), int(key.size()));
    else
        throw CreateDatabaseError(LoadResString(u"SQLite library does not support encryption."_s), true);
    CheckError(rc, QString());
}

void TDLSQLiteDatabase::SetLoadExtensionEnabled(bool value)
{
    if (!FDB || value == FLoadExtensionEnabled)
        return;
    FLoadExtensionEnabled = value;
    if (!value) {
        // This call switches off loading both from SQL and from the C interface.
        CheckError(Drv().sqlite3_enable_load_extension(FDB.get(), 0), QString());
        Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
        return;
    }
    EnableLoadExtensionSafely();
}

void TDLSQLiteDatabase::EnableLoadExtensionSafely()
{
    // The SQL function is switched on only where the library itself refuses
    // it inside views and triggers, so a stored object can never load a library.
    if (Drv().sqlite3drv_refuses_unsafe_load_extension()) {
        CheckError(Drv().sqlite3_enable_load_extension(FDB.get(), 1), QString());
        return;
    }
    // Unlike sqlite3_enable_load_extension, this option switches on the C interface only, so the
    // program can still load extensions while the SQL function stays disabled.
    Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    TLogging::Log(u"load_extension() stays off in SQL: the SQLite library does not refuse it inside views and triggers"_s);
}

// Takes everything down that depends on the handle, then the handle itself: cached statements, the
// profile and progress callbacks, the registered statement handles. It needs an open FDB, which
// its callers check.
void TDLSQLiteDatabase::CloseHandle()
{
    MarkUnserializedUse(FSerialized, FDB.get());
    FStatementCache.Clear();
    if (FProfiling)
        Drv().sqlite3_profile(FDB.get(), nullptr, nullptr);
    FProfiling = false;
    FProfileReady = false;
    Drv().sqlite3_progress_handler(FDB.get(), 0, nullptr, nullptr);
    // Must come before FDB is reset: Finalize calls the engine only while connected and would
    // otherwise just drop its pointer. An error from one handle does not keep the others from
    // being finalized.
    for (TSQLiteSQLHandle* handle : FSQLHandles) {
        try {
            handle->Finalize();
        } catch (...) {
        }
    }
    FDB.reset();
}

// Rolls back an open transaction, closes the handle and refreshes the list of databases.
// Uncommitted work is lost here, so callers that want to keep it must commit first.
void TDLSQLiteDatabase::DoDisconnect()
{
    TLogging::Log(u"disconnect "_s + QFileInfo(FFileName).fileName());
    try {
        try {
            if (GetInTransaction())
                Rollback();
        } catch (...) {
            // A failed rollback is ignored while the handle is still there, because closing the
            // connection discards the transaction anyway. It is passed on only if the handle has
            // gone in the meantime.
            if (!FDB)
                throw;
        }
        if (FDB)
            CloseHandle();
        FSavepoints.Clear();
        FEncoding.reset();
    } catch (...) {
        // The handle is closed on the error path as well, so the object does not stay half
        // connected; the caller still gets the exception.
        if (FDB)
            CloseHandle();
        RefreshDatabases();
        throw;
    }
    RefreshDatabases();
}

void TDLSQLiteDatabase::CreateDatabase(int autoVacuum, int pageSize, const QString& encoding,
    const QByteArray& encryptionKey)
{
    if (Connected())
        throw CreateDatabaseError(LoadResString(u"Already connected"_s), true);
    // The connection is closed at this point, so this only stores the key; OpenDatabase then
    // applies it to the new file before anything is written.
    SetEncryptionKeys(u"main"_s, encryptionKey);
    try {
        if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_driver_present())
            throw CreateDatabaseError(LoadResString(u"SQLite Library not loaded"_s), true);
        if (!IsMemoryName(FFileName) && QFileInfo::exists(FFileName))
            throw CreateDatabaseError(LoadResString(u"File %s already exists"_s, {FFileName}), true);
        OpenDatabase(true);
        // The page size first: once auto_vacuum is set, the engine keeps its default page size.
        FDatabaseParams.SetPageSize(pageSize);
        FDatabaseParams.SetAutoVacuum(autoVacuum);
        FDatabaseParams.SetEncoding(encoding);
    } catch (...) {
        // A failure in any of the three settings closes the connection again, so the caller is
        // left either with a database fully set up or with none open.
        if (FDB)
            DoDisconnect();
        throw;
    }
    RefreshDatabases();
}

QByteArray TDLSQLiteDatabase::GetEncryptionKeys(const QString& databaseName) const
{
    return FEncryptionKeys.value(databaseName);
}

// Stores the key under the database's name and, if connected, has the engine re-encrypt that
// database with it at once. While disconnected nothing is checked, and the key for main is used at
// the next open. An empty key is passed to the engine as null with length 0.
void TDLSQLiteDatabase::SetEncryptionKeys(const QString& databaseName, const QByteArray& value)
{
    FEncryptionKeys.insert(databaseName, value);
    if (!Connected())
        return;
    const void* key = value.isEmpty() ? nullptr : value.constData();
    const int length = int(value.size());
    int rc = SQLITE_OK;
    // The v2 function takes the database's name and is preferred for that reason. The older one
    // works on the main database only, so any other name is refused there; otherwise the call
    // would change the key of the wrong file.
    if (Drv().sqlite3_rekey_v2) {
        rc = Drv().sqlite3_rekey_v2(FDB.get(), databaseName.toUtf8().constData(), key, length);
    } else if (!Drv().sqlite3_rekey) {
        throw CreateDatabaseError(LoadResString(u"Encryption is not supported by the SQLite library."_s), true);
    } else if (!databaseName.isEmpty() && !SameIdentifier(databaseName, u"main"_s)) {
        throw CreateDatabaseError(LoadResString(u"Encryption v2 is not supported by the SQLite library."_s), true);
    } else {
        rc = Drv().sqlite3_rekey(FDB.get(), key, length);
    }
    CheckError(rc, QString());
}

// Attaches a file under an alias, with the key written into the statement as a literal. Without a
// key a plain attach is tried first and, if that fails, once more with an empty key clause; if
// both fail, the caller sees the second error.
void TDLSQLiteDatabase::Attach(const QString& fileName, const QString& alias, const QByteArray& encryptionKey)
{
    const QString file = SingleQuoted(fileName);
    const QString name = QuoteIdentifier(alias);
    if (!encryptionKey.isEmpty()) {
        Execute(u"attach %1 as %2 key %3"_s.arg(file, name, BytesToSQLLiteral(encryptionKey)));
        return;
    }
    try {
        Execute(u"attach %1 as %2"_s.arg(file, name));
    } catch (const std::exception&) {
        Execute(u"attach %1 as %2 key %3"_s.arg(file, name, u"''"_s));
    }
}

void TDLSQLiteDatabase::Detach(const QString& alias)
{
    Execute(u"detach %1"_s.arg(QuoteIdentifier(alias)));
}

// Copies the main database into another file in steps, which lets the progress handler run and
// other connections work between them. Returns an engine result code, or kBackupCancelled if the
// handler asked to stop; only the preconditions throw.
int TDLSQLiteDatabase::Backup(const QString& fileName, const TProgressProc& progress)
{
    if (!FEncryptionKeys.value(u"main"_s).isEmpty())
        throw Exception(LoadResString(u"Cannot backup encrypted database"_s));
    if (!FSQLite3Driver || !Drv().sqlite3drv_supports_backup())
        throw Exception(LoadResString(u"SQLite library does not support the online backup API"_s));
    CheckConnected();
    // Onto its own file the copy would wait on its own lock for ever.
    if (SameSQLiteFile(fileName, FFileName))
        return SQLITE_CANTOPEN;   // the target left untouched
    // A lock another connection keeps is waited for as long as a statement
    // of this connection would wait, not for as long as it is kept.
    const int busyTimeout = std::max(0, QueryFirstValue(u"pragma busy_timeout"_s).toInt());
    sqlite3* raw = nullptr;
    int rc = Drv().sqlite3_open_v2(fileName.toUtf8().constData(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owns the target from here on, also when the open failed, so every way out closes it. No
    // return below has to do it by hand.
    TSQLiteDB target(raw, TSQLiteDBCloser{FSQLite3Driver});
    bool cancelled = false;
    if (rc == SQLITE_OK) {
        int stepped = SQLITE_OK;
        if (sqlite3_backup* backup = Drv().sqlite3_backup_init(raw, "main", FDB.get(), "main")) {
            QElapsedTimer waiting;
            do {
                // Copies up to 256 pages at a time. OK means that more remain, DONE ends the loop,
                // and BUSY or LOCKED leads to another try of the same step.
                stepped = Drv().sqlite3_backup_step(backup, 256);
                bool cancel = false;
                if (progress)
                    progress(Drv().sqlite3_backup_remaining(backup), Drv().sqlite3_backup_pagecount(backup), cancel);
                if (cancel) {
                    cancelled = true;
                    break;
                }
                if (stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED) {
                    if (!waiting.isValid())
                        waiting.start();
                    // Measures one unbroken wait, since a successful step invalidates the timer.
                    // With a timeout of 120 ms the tries come at about 0, 50, 100 and 150 ms, and
                    // the last gives up. With 0 the first lock ends the copy.
                    if (waiting.elapsed() >= busyTimeout)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else {
                    waiting.invalidate();
                }
            } while (stepped == SQLITE_OK || stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED);
            // Has to run after a cancel or a timeout too: it frees the backup object and ends the
            // transaction left open on the target.
            Drv().sqlite3_backup_finish(backup);
        }
        // Errors of the copy, and a failed sqlite3_backup_init, are recorded on the target
        // connection, so the result is read from there, before the target is closed. A lock that
        // stopped the steps may not be recorded, which the next test makes up for.
        rc = Drv().sqlite3_errcode(raw);
        if (rc == SQLITE_OK && (stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED))
            rc = stepped;   // given up on the lock: never success
    }
    if (cancelled)
        return kBackupCancelled;
    return rc;
}

// Asks the running statement to stop at its next chance and returns at once. The engine allows
// this from another thread, but the connection must not be closed while the call is running.
void TDLSQLiteDatabase::Interrupt()
{
    if (sqlite3* db = FDB.get())
        Drv().sqlite3_interrupt(db);
}

TDatabaseStatus TDLSQLiteDatabase::GetStatus() const
{
    if (Connected())
        return dsConnected;
    // A file that exists is reported as an access error only if the last connect found its content
    // damaged. A missing file and an unconnected in-memory database both count as unavailable.
    if (!IsMemoryName(FFileName) && QFileInfo::exists(FFileName))
        return FCorruptedFile ? dsAccessError : dsDisconnected;
    return dsUnavailable;
}

qint64 TDLSQLiteDatabase::GetLastInsertRowID() const
{
    return FDB ? Drv().sqlite3_last_insert_rowid(FDB.get()) : 0;
}

// Tells the file format from the first 50 bytes without using the engine. Version 3 files begin
// with their signature, while version 2 files carry theirs inside a longer sentence, hence
// contains. 0 stands for an unreadable, empty, encrypted or foreign file.
int TDLSQLiteDatabase::GetSQLiteFileVersion(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(50);
    if (head.startsWith("SQLite format 3"))
        return 3;
    if (head.contains("SQLite 2"))
        return 2;
    return 0;
}

void TDLSQLiteDatabase::CheckConnected() const
{
    if (!Connected())
        throw const_cast<TDLSQLiteDatabase*>(this)->CreateDatabaseError(LoadResString(u"Database not connected."_s), false);
}

// ---------------------------------------------------------------- callbacks

int TDLSQLiteDatabase::ProgressCallback(void* context)
{
    auto* db = static_cast<TDLSQLiteDatabase*>(context);
    if (!db)
        return 0;
    bool doContinue = true;
    try {
        db->DoOnProgress(doContinue);
    } catch (...) {
        // An exception must not unwind through the engine.
        return 1;
    }
    // The engine's convention is the reverse of the handler's: 0 goes on and any other value
    // interrupts the statement.
    return doContinue ? 0 : 1;
}

void TDLSQLiteDatabase::SetOnProfile(TProfileEvent value)
{
    FOnProfile = std::move(value);
    // A handler cleared leaves the engine's callback in place, quiet: it is
    // set once per connection, never taken away while another thread may be
    // inside a statement of it.
    if (FOnProfile && FProfileReady)
        StartProfiling();
}

void TDLSQLiteDatabase::StartProfiling()
{
    // The callback is set once per connection; CloseHandle clears the flag so that the next
    // connection sets it again. A library without profiling support is passed over without an
    // error.
    if (FProfiling || !Drv().sqlite3drv_supports_profile())
        return;
    Drv().sqlite3_profile(FDB.get(), &ProfileCallback, this);
    FProfiling = true;
}

void TDLSQLiteDatabase::ProfileCallback(void* context, const char* sql, sqlite3_uint64 time)
{
    auto* db = static_cast<TDLSQLiteDatabase*>(context);
    // The engine calls this on whichever thread ran the statement, but the handler is called on
    // the main thread only, so statements run by workers are not reported.
    if (!db || !db->FOnProfile || !IsMainThread())
        return;
    try {
        const TBoundStatementText& bound = tBoundStatement;
        // If the engine's text is the one recorded for the bound statement, the kept text is
        // reported in its place; otherwise the engine's own. Both go through the redaction first,
        // so encryption keys do not reach the handler.
        if (bound.Statement && sql && QByteArrayView(sql) == bound.EngineKept) {
            db->FOnProfile(db, RedactEncryptionKeys(EngineReadingOf(bound.Kept)), time);
            return;
        }
        db->FOnProfile(db, RedactEncryptionKeys(QString::fromUtf8(sql)), time);
    } catch (...) {
    }
}

void TDLSQLiteDatabase::CollationNeeded(void* context, sqlite3* handle, int, const char* name)
{
    auto* db = static_cast<TDLSQLiteDatabase*>(context);
    if (!db || !db->FAutoInstallGenericCollations || !name)
        return;
    const QString collation = QString::fromUtf8(name);
    // Called by the engine when a statement names a collation it does not know. Any name other
    // than the two below gets the CompareNoCase order, so a database made with a foreign collation
    // can still be read, though its sort order may differ from the one its indexes were built
    // with.
    int (*compare)(void*, int, const void*, int, const void*) = &CompareNoCase;
    if (collation.compare(u"NUMERICSTRING"_s, Qt::CaseInsensitive) == 0)
        compare = &CompareNumericString;
    else if (collation.compare(u"IUNICODE"_s, Qt::CaseInsensitive) == 0)
        compare = &CompareIUnicode;
    // SQLITE_UTF16_ALIGNED makes the engine pass text in native byte order at even addresses,
    // which the compare functions need to read it as 16-bit units. The collation is registered on
    // this connection only and is asked for again after a reconnect.
    db->Drv().sqlite3_create_collation(handle, name, SQLITE_UTF16_ALIGNED, db, compare);
}

bool TDLSQLiteDatabase::ReportProgress()
{
    bool doContinue = true;
    DoOnProgress(doContinue);
    return doContinue;
}

void TDLSQLiteDatabase::DoOnProgress(bool& doContinue)
{
    if (OnProgress)
        OnProgress(this, doContinue);
}

void TDLSQLiteDatabase::DoChange()
{
    if (OnChange)
        OnChange(this);
}

void TDLSQLiteDatabase::DoLoadExtension()
{
    if (OnLoadExtension)
        OnLoadExtension(this);
}

// ---------------------------------------------------------------- change tracking

void TDLSQLiteDatabase::DisableChangeNotifications()
{
    // Calls nest, and each needs its own EnableChangeNotifications. After two calls here the first
    // enable lowers the count to 1 and does nothing more; the second reaches 0 and checks, so all
    // changes in between give at most one notice.
    ++FChangeLockCount;
}

void TDLSQLiteDatabase::EnableChangeNotifications()
{
    // A surplus call is ignored, so the count never goes below 0 and a later disable still works.
    if (FChangeLockCount <= 0)
        return;
    if (--FChangeLockCount == 0)
        CheckForChanges();
}

void TDLSQLiteDatabase::CheckForChanges()
{
    if (FOpening || FChangeLockCount > 0 || !FDB)
        return;
    const QString schemaVersion = CurrentSchemaVersion();
    const QString dataVersion = GetDataVersion();
    const qint64 totalChanges = GetTotalChanges();
    // Any one of the three values is enough for a notice; if all are equal nothing has happened
    // since the last check.
    if (schemaVersion == FSchemaVersion && dataVersion == FDataVersion && totalChanges == FTotalChanges)
        return;
    if (schemaVersion != FSchemaVersion) {
        FDDLCache.clear();
        // kept statements were compiled for the schema that is gone
        FStatementCache.Clear();
    }
    // The new values are stored before the event is raised, so a handler that leads back here
    // finds nothing changed and does not start an endless chain of notices.
    FSchemaVersion = schemaVersion;
    FDataVersion = dataVersion;
    FTotalChanges = totalChanges;
    DoChange();
}

// ---------------------------------------------------------------- errors

int TDLSQLiteDatabase::CheckError(int errorCode, const QString& sql, const TParams* params)
{
    if (IsSQLiteSuccess(errorCode))
        return errorCode;
    try {
        // The driver turns the code into an exception. It is caught by reference, so the details
        // added below are part of the same object that is thrown on to the caller.
        Drv().sqlite3drv_check_error_msg(FDB.get(), errorCode);
    } catch (ESQLiteException& e) {
        AddErrorDetails(e, sql, params);
        throw;
    }
    return errorCode;
}

// Adds the position, the statement, the parameters and the file to an engine error and rebuilds
// its message in this order: the engine's text, an excerpt around the error, the statement.
// Exceptions of other types are left as they are.
void TDLSQLiteDatabase::AddErrorDetails(std::exception& error, const QString& sql, const TParams* params)
{
    auto* e = dynamic_cast<ESQLiteException*>(&error);
    if (!e)
        return;
    const int pos = ByteOffsetToCharPos(sql, FLastErrorByteOffset);
    // Cleared as soon as it is used, so that a later error without a position does not point into
    // the wrong statement.
    FLastErrorByteOffset = -1;
    // A key never reaches the message or a parameter: what is shown is the
    // redacted text, and an excerpt only when redaction left the text as it was.
    const QString shown = RedactEncryptionKeys(sql);
    QString message = shown == sql ? e->Message() : HideRedactedTokens(e->Message(), sql, shown);
    if (pos > 0) {
        e->SetErrorOffset(pos);
        e->SetErrorLength(TokenLengthAt(sql, pos));
        const QString excerpt = shown == sql ? ErrorPositionText(sql, pos) : QString();
        if (!excerpt.isEmpty())
            message += u"\r\n\r\n"_s + excerpt;
    }
    e->SetParam(u"Database Alias"_s, AliasName());
    e->SetParam(u"File"_s, FFileName);
    if (!sql.isEmpty())
        e->SetParam(u"SQL"_s, shown);
    if (params) {
        for (int i = 0; i < params->Count(); ++i) {
            const TParam& p = (*params)[i];
            // Parameters are numbered from 1, as in SQL, and the type is part of the name: the
            // first one, if a text, is "SQL param 1(text)". Types without a case below, such as
            // blobs, are left out.
            const QString name = u"SQL param %1"_s.arg(i + 1);
            if (p.IsNull()) {
                e->SetParam(name, u"null"_s);
                continue;
            }
            switch (p.DataType()) {
            case ftString: case ftMemo: case ftWideString: case ftWideMemo:
                e->SetParam(name + u"(text)"_s, p.AsString());
                break;
            case ftSmallint: case ftInteger: case ftWord:
                e->SetParam(name + u"(integer)"_s, QString::number(p.AsLargeInt()));
                break;
            case ftBoolean:
                e->SetParam(name + u"(boolean)"_s, p.AsBoolean() ? u"-1"_s : u"0"_s);
                break;
            case ftFloat: case ftCurrency:
                // Fifteen significant digits hide the rounding noise of a double: 0.1 is shown as
                // 0.1 and not with a long tail.
                e->SetParam(name + u"(float)"_s, QString::number(p.AsFloat(), 'g', 15));
                break;
            case ftLargeint:
                e->SetParam(name + u"(int64)"_s, QString::number(p.AsLargeInt()));
                break;
            default:
                break;
            }
        }
    }
    if (!sql.trimmed().isEmpty())
        message += u"\r\n\r\n"_s + LoadResString(u"SQL Statement:"_s) + u"\r\n\r\n"_s + LimitSQLLines(shown);
    e->SetMessage(message);
}

// Builds the exception with alias and file filled in and returns it; throwing is left to the
// caller. The fatal flag is set last, after the details.
ESQLiteException TDLSQLiteDatabase::CreateDatabaseError(const QString& message, bool isFatal)
{
    ESQLiteException e(message);
    AddErrorDetails(e, QString(), nullptr);
    e.SetIsFatal(isFatal);
    return e;
}

// The events the bindings can take over, by name.
ZEL_REGISTER_EVENTS(TBaseDatabase, ZEL_EVENT(TBaseDatabase, OnRenameAlias))
ZEL_REGISTER_EVENTS(TDLSQLiteDatabase, ZEL_EVENT(TDLSQLiteDatabase, BeforeConnect),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterConnect), ZEL_EVENT(TDLSQLiteDatabase, BeforeDisconnect),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterDisconnect), ZEL_EVENT(TDLSQLiteDatabase, BeforeExecute),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterExecute), ZEL_EVENT(TDLSQLiteDatabase, BeforePrepare),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterPrepare), ZEL_EVENT(TDLSQLiteDatabase, OnProgress),
                    ZEL_EVENT_PROPERTY(TDLSQLiteDatabase, OnProfile, OnProfile, SetOnProfile), ZEL_EVENT(TDLSQLiteDatabase, OnChange),
                    ZEL_EVENT(TDLSQLiteDatabase, OnLoadExtension))
