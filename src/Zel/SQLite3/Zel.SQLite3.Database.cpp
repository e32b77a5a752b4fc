#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.DataTypes.Storage.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.Async.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QCollator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

std::function<void(TDLSQLiteDatabase* database)> HoldStartedEvent;

namespace {

constexpr const char* kUnit = "Zel.SQLite3.Database";

bool IsMemoryName(const QString& fileName)
{
    return fileName.compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
}

QString DoubleQuoted(const QString& value)
{
    QString v = value;
    v.replace(u'"', u"\"\""_s);
    return u'"' + v + u'"';
}

QString SingleQuoted(const QString& value)
{
    QString v = value;
    v.replace(u'\'', u"''"_s);
    return u'\'' + v + u'\'';
}

bool IsWholeNumber(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

// Locale-aware order of names, letter case ignored.
bool LessIgnoringCase(const QString& a, const QString& b)
{
    return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
}

int CompareTexts(const QString& a, const QString& b, bool caseSensitive)
{
    const int c = caseSensitive ? QString::localeAwareCompare(a, b)
                                : QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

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

// The engine reads a quoted value as the word inside the quotes.
bool SwitchesWritable(const QString& written)
{
    const QString value = UnquoteIdentifier(written);
    return value.compare(u"on"_s, Qt::CaseInsensitive) == 0 || value.compare(u"yes"_s, Qt::CaseInsensitive) == 0
        || value.compare(u"true"_s, Qt::CaseInsensitive) == 0 || value == u"1"_s;
}

// The first word of a statement, upper-cased, blanks and comments skipped;
// empty when the statement does not begin with a bare word.
QString FirstKeyword(QStringView sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql[i];
        if (c.unicode() <= 0x20) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype close = sql.indexOf(u"*/", i + 2);
            i = close < 0 ? n : close + 2;
        } else {
            break;
        }
    }
    const qsizetype start = i;
    while (i < n && (sql[i].isLetter() || sql[i] == u'_'))
        ++i;
    return sql.mid(start, i - start).toString().toUpper();
}

// What the connection reads from one statement, taken from the parser facade.
struct TStatementFacts
{
    TSQLCommand Command = scUnknown;
    QString SavepointName;   // SAVEPOINT, RELEASE, ROLLBACK TO; unquoted
    QString DatabaseName;    // ATTACH, DETACH; unquoted
    QByteArray EncryptionKey;
    bool IsPragma = false;
    QString PragmaSchema;    // unquoted; empty when not qualified
    QString PragmaName;      // unquoted
    QString PragmaValue;     // as written
};

TStatementFacts AskParser(const QString& sql)
{
    TStatementFacts facts;
    // A held parser is reserved for its holder: read the answers and let it go.
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
    facts.Command = parser->GetMainSQLCommand();
    switch (facts.Command) {
    case scSavepoint: case scRelease: case scRollback:
        facts.SavepointName = UnquoteIdentifier(parser->GetSavepointName());
        break;
    case scAttach: case scDetach:
        facts.DatabaseName = UnquoteIdentifier(parser->GetDatabaseName());
        facts.EncryptionKey = parser->GetEncryptionKey();
        break;
    case scPragma:
        if (const auto* pragma = dynamic_cast<const TPragmaStmt*>(parser->GetSQLList().First())) {
            facts.IsPragma = true;
            facts.PragmaSchema = UnquoteIdentifier(pragma->DatabaseName());
            facts.PragmaName = UnquoteIdentifier(pragma->PragmaName());
            facts.PragmaValue = pragma->Value();
        }
        break;
    default:
        break;
    }
    return facts;
}

// The facts of a statement that runs in a script. The plain data statements
// are told by their first word alone, so a long run of INSERTs costs no parse.
TStatementFacts StatementFacts(const QString& sql)
{
    const QString word = FirstKeyword(sql);
    TStatementFacts facts;
    if (word == u"INSERT"_s || word == u"REPLACE"_s)
        facts.Command = scInsert;
    else if (word == u"UPDATE"_s)
        facts.Command = scUpdate;
    else if (word == u"DELETE"_s)
        facts.Command = scDelete;
    else if (word == u"BEGIN"_s)
        facts.Command = scBegin;
    else
        facts = AskParser(sql);
    return facts;
}

// The engine's message names the token it stopped at between double quotes;
// a token that redaction took out of the statement goes out of the message too.
QString HideRedactedTokens(const QString& message, const QString& sql, const QString& shown)
{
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
            from = open + 5;
        } else {
            from = close + 1;
        }
    }
}

// The value written for a PRAGMA writable_schema, or nothing for any other statement.
std::optional<QString> WritableSchemaValue(const QString& sql)
{
    // The first word and the text search are cheap; only a candidate is parsed.
    if (FirstKeyword(sql) != u"PRAGMA"_s || !sql.contains(u"writable_schema"_s, Qt::CaseInsensitive))
        return std::nullopt;
    const TStatementFacts facts = AskParser(sql);
    if (!facts.IsPragma || facts.PragmaName.compare(u"writable_schema"_s, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return facts.PragmaValue;
}

} // namespace

// ---------------------------------------------------------------- base connection

void TBaseDatabase::SetAliasName(const QString& value)
{
    if (FAliasName == value)
        return;
    FAliasName = value;
    if (OnRenameAlias)
        OnRenameAlias(this);
}

// ---------------------------------------------------------------- statement handle

TSQLiteSQLHandle::TSQLiteSQLHandle(const QString& sql, TDLSQLiteDatabase* database)
    : FDatabase(database), FSQLHandle(nullptr, TSQLiteStmtFinalizer{database ? database->FSQLite3Driver : nullptr})
{
    SplitSQLStatements(sql, FItems);
    if (FDatabase)
        FDatabase->FSQLHandles.push_back(this);
}

TSQLiteSQLHandle::~TSQLiteSQLHandle()
{
    Finalize();
    if (FDatabase) {
        auto& list = FDatabase->FSQLHandles;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

QString TSQLiteSQLHandle::CurrentStatement() const
{
    if (FCurrent < 0 || FCurrent >= FItems.size())
        return {};
    return FItems.at(FCurrent);
}

void TSQLiteSQLHandle::Reset()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected())
        FDatabase->Drv().sqlite3_reset(FSQLHandle.get());
    FLastSteppedRecNo = 0;
}

void TSQLiteSQLHandle::Finalize()
{
    if (FSQLHandle && FDatabase && FDatabase->Connected())
        FSQLHandle.reset();
    else
        (void)FSQLHandle.release();   // the connection's close took the statement with it
}

// ---------------------------------------------------------------- savepoints

int TSavepointList::LastIndexOf(const QString& name) const
{
    for (qsizetype i = FNames.size() - 1; i >= 0; --i) {
        if (FNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

void TSavepointList::Release(const QString& name)
{
    const int i = LastIndexOf(name);
    if (i >= 0)
        FNames.erase(FNames.begin() + i, FNames.end());
}

void TSavepointList::Rollback(const QString& name)
{
    if (name.isEmpty()) {
        FNames.clear();
        return;
    }
    const int i = LastIndexOf(name);
    if (i >= 0)
        FNames.erase(FNames.begin() + i + 1, FNames.end());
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
    QString answer = FName == u"case_sensitive_like"_s ? db->QueryFirstValueReused(u"select 'a' not like 'A';"_s)
                                                       : db->QueryFirstValueReused(u"pragma "_s + QualifiedName(database));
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
    for (const auto& e : table) {
        FItems.push_back(std::make_unique<TSQLitePragmaOption>(
            this, QString::fromUtf16(e.Name), e.Access, e.Type, e.Category, e.Values));
    }
}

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

QString SQLiteFileIdentity(const QString& fileName)
{
    if (IsMemoryName(fileName))
        return u":memory:"_s;
    const QFileInfo info(fileName);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

namespace {

std::atomic<int> maxBlobSize{100000};

// Created before the settings read it, whichever comes first.
void InitDefaultTypeMappings()
{
    DefaultTypeMappings();
}

const TUnitRegistration defaultsReg("Zel.SQLite3.Database", uoRegistrations, &InitDefaultTypeMappings);

} // namespace

TDLTypeMappings* DefaultTypeMappings()
{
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
    FTypeMappings.Assign(*DefaultTypeMappings());
    FAsync = CreateAsync();
    FAsync->DoEvery(
        [this] {
            if (FDestroying)
                return false;
            StaleLockCheck();
            return true;
        },
        100);
}

TDLSQLiteDatabase::~TDLSQLiteDatabase()
{
    FDestroying = true;
    try {
        SetConnected(false);
    } catch (...) {
        TLogging::Log(u"disconnect failed while destroying the connection"_s);
    }
    FAsync.reset();
    for (TSQLiteSQLHandle* handle : FSQLHandles)
        handle->FDatabase = nullptr;
    FSQLHandles.clear();
}

void TDLSQLiteDatabase::StaleLockCheck()
{
    if (FLastLockTime == 0 || !Connected())
        return;
    if (NowAsDateTime() - FLastLockTime <= 1.0 / 86400.0 || AnyCursorReading())
        return;
    try {
        ResetHandles();
    } catch (...) {
    }
}

void TDLSQLiteDatabase::SetConnected(bool value)
{
    if (value == Connected())
        return;
    if (value) {
        if (BeforeConnect)
            BeforeConnect(this);
        DoConnect();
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

void TDLSQLiteDatabase::SetStringOptions(TStringOptions value)
{
    FStringOptions = (value & (soUseMemo | soUseDefaultSize)) ? value : soUseMemo;
}

void TDLSQLiteDatabase::DoConnect()
{
    if (Connected())
        return;
    TLogging::Log(u"connect "_s + QFileInfo(FFileName).fileName() + (FOpenReadOnly ? u" (read-only)"_s : QString()));
    try {
        FCorruptedFile = false;
        FSavepoints.Clear();
        if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_driver_present())
            throw CreateDatabaseError(LoadResString(u"SQLite Library not loaded"_s), true);
        if (!IsMemoryName(FFileName) && !QFileInfo::exists(FFileName))
            throw CreateDatabaseError(LoadResString(u"File %s does not exist"_s, {FFileName}), true);
        OpenDatabase(false);
        Drv().sqlite3_collation_needed(FDB.get(), this, &CollationNeeded);
    } catch (const std::exception& e) {
        FCorruptedFile = true;
        const auto* ex = dynamic_cast<const Exception*>(&e);
        TLogging::Log(u"connect failed: "_s + (ex ? ex->Message() : QString::fromLocal8Bit(e.what())));
        if (FDB)
            DoDisconnect();
        throw;
    }
    if (FDB) {
        RefreshDatabases();
        CheckForChanges();
        FCommittedChanges = GetTotalChanges();
        FCommittedSchemaVersion = CurrentSchemaVersion();
    }
}

void TDLSQLiteDatabase::OpenDatabase(bool create)
{
    struct TOpening
    {
        bool& Flag;
        explicit TOpening(bool& flag) : Flag(flag) { Flag = true; }
        ~TOpening() { Flag = false; }
    } opening(FOpening);
    int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                       : (FOpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    flags |= SQLITE_OPEN_FULLMUTEX;
    DropReusedStatements();
    sqlite3* raw = nullptr;
    // The engine knows the in-memory name in lower case only.
    const QString name = IsMemoryName(FFileName) ? u":memory:"_s : FFileName;
    const int rc = Drv().sqlite3_open_v2(name.toUtf8().constData(), &raw, flags, nullptr);
    FDB = TSQLiteDB(raw, TSQLiteDBCloser{FSQLite3Driver});
    CheckError(rc, QString());
    Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    FDefensiveSuspended = false;
    const auto mainKey = FEncryptionKeys.constFind(u"main"_s);
    if (mainKey != FEncryptionKeys.cend() && !mainKey->isEmpty())
        ApplyKey(*mainKey);
    try {
        Execute(u"select name from sqlite_master limit 0, 0"_s);
    } catch (ESQLiteException& e) {
        if (e.GetParam(u"ErrorCode"_s) == u"26"_s) {
            e.SetIsFatal(true);
            if (mainKey != FEncryptionKeys.cend() && !mainKey->isEmpty())
                e.SetMessage(LoadResString(u"File is encrypted or not a SQLite3 database or encryption key does not match"_s));
            else if (GetSQLiteFileVersion(FFileName) == 2)
                e.SetMessage(LoadResString(u"Database version is not supported"_s));
        }
        throw;
    }
    Drv().sqlite3_progress_handler(FDB.get(), 100, &ProgressCallback, this);
    if (Drv().sqlite3drv_supports_profile())
        Drv().sqlite3_profile(FDB.get(), &ProfileCallback, this);
    Drv().sqlite3_busy_timeout(FDB.get(), 3000);
    Execute(u"pragma full_column_names = 0"_s);
    Execute(u"pragma foreign_keys = ON"_s);
    FLoadExtensionEnabled = false;
    SetLoadExtensionEnabled(true);
    if (Connected()) {
        try {
            Execute(u"savepoint test"_s);
            Execute(u"rollback"_s);
        } catch (const std::exception&) {
            throw CreateDatabaseError(LoadResString(u"SQLite versions prior to 3.6.8 are not supported"_s), true);
        }
    }
}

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
    Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    TLogging::Log(u"load_extension() stays off in SQL: the SQLite library does not refuse it inside views and triggers"_s);
}

void TDLSQLiteDatabase::CloseHandle()
{
    DropReusedStatements();
    if (Drv().sqlite3drv_supports_profile())
        Drv().sqlite3_profile(FDB.get(), nullptr, nullptr);
    Drv().sqlite3_progress_handler(FDB.get(), 0, nullptr, nullptr);
    for (TSQLiteSQLHandle* handle : FSQLHandles) {
        try {
            handle->Finalize();
        } catch (...) {
        }
    }
    FDB.reset();
}

void TDLSQLiteDatabase::DoDisconnect()
{
    TLogging::Log(u"disconnect "_s + QFileInfo(FFileName).fileName());
    try {
        try {
            if (GetInTransaction())
                Rollback();
        } catch (...) {
            if (!FDB)
                throw;
        }
        if (FDB)
            CloseHandle();
        FSavepoints.Clear();
        FEncoding.reset();
    } catch (...) {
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

void TDLSQLiteDatabase::SetEncryptionKeys(const QString& databaseName, const QByteArray& value)
{
    FEncryptionKeys.insert(databaseName, value);
    if (!Connected())
        return;
    const void* key = value.isEmpty() ? nullptr : value.constData();
    const int length = int(value.size());
    int rc = SQLITE_OK;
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

int TDLSQLiteDatabase::Backup(const QString& fileName, const TProgressProc& progress)
{
    if (!FEncryptionKeys.value(u"main"_s).isEmpty())
        throw Exception(LoadResString(u"Cannot backup encrypted database"_s));
    if (!FSQLite3Driver || !Drv().sqlite3drv_supports_backup())
        throw Exception(LoadResString(u"SQLite library does not support the online backup API"_s));
    CheckConnected();
    // Onto its own file the copy would wait on its own lock for ever.
    if (!IsMemoryName(FFileName) && SQLiteFileIdentity(fileName) == SQLiteFileIdentity(FFileName))
        return 14;   // SQLITE_CANTOPEN, the target left untouched
    sqlite3* raw = nullptr;
    int rc = Drv().sqlite3_open_v2(fileName.toUtf8().constData(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    TSQLiteDB target(raw, TSQLiteDBCloser{FSQLite3Driver});
    bool cancelled = false;
    if (rc == SQLITE_OK) {
        if (sqlite3_backup* backup = Drv().sqlite3_backup_init(raw, "main", FDB.get(), "main")) {
            do {
                rc = Drv().sqlite3_backup_step(backup, 256);
                bool cancel = false;
                if (progress)
                    progress(Drv().sqlite3_backup_remaining(backup), Drv().sqlite3_backup_pagecount(backup), cancel);
                if (cancel) {
                    cancelled = true;
                    break;
                }
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            Drv().sqlite3_backup_finish(backup);
        }
        rc = Drv().sqlite3_errcode(raw);
    }
    if (cancelled)
        return kBackupCancelled;
    return rc;
}

void TDLSQLiteDatabase::Interrupt()
{
    if (sqlite3* db = FDB.get())
        Drv().sqlite3_interrupt(db);
}

TDatabaseStatus TDLSQLiteDatabase::GetStatus() const
{
    if (Connected())
        return dsConnected;
    if (!IsMemoryName(FFileName) && QFileInfo::exists(FFileName))
        return FCorruptedFile ? dsAccessError : dsDisconnected;
    return dsUnavailable;
}

qint64 TDLSQLiteDatabase::GetLastInsertRowID() const
{
    return FDB ? Drv().sqlite3_last_insert_rowid(FDB.get()) : 0;
}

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
    return doContinue ? 0 : 1;
}

void TDLSQLiteDatabase::ProfileCallback(void* context, const char* sql, sqlite3_uint64 time)
{
    auto* db = static_cast<TDLSQLiteDatabase*>(context);
    if (!db || !db->OnProfile || !IsMainThread())
        return;
    try {
        db->OnProfile(db, RedactEncryptionKeys(QString::fromUtf8(sql)), time);
    } catch (...) {
    }
}

void TDLSQLiteDatabase::CollationNeeded(void* context, sqlite3* handle, int, const char* name)
{
    auto* db = static_cast<TDLSQLiteDatabase*>(context);
    if (!db || !db->FAutoInstallGenericCollations || !name)
        return;
    const QString collation = QString::fromUtf8(name);
    int (*compare)(void*, int, const void*, int, const void*) = &CompareNoCase;
    if (collation.compare(u"NUMERICSTRING"_s, Qt::CaseInsensitive) == 0)
        compare = &CompareNumericString;
    else if (collation.compare(u"IUNICODE"_s, Qt::CaseInsensitive) == 0)
        compare = &CompareIUnicode;
    db->Drv().sqlite3_create_collation(handle, name, SQLITE_UTF16_ALIGNED, db, compare);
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
    ++FChangeLockCount;
}

void TDLSQLiteDatabase::EnableChangeNotifications()
{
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
    if (schemaVersion == FSchemaVersion && dataVersion == FDataVersion && totalChanges == FTotalChanges)
        return;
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
        Drv().sqlite3drv_check_error_msg(FDB.get(), errorCode);
    } catch (ESQLiteException& e) {
        AddErrorDetails(e, sql, params);
        throw;
    }
    return errorCode;
}

void TDLSQLiteDatabase::AddErrorDetails(std::exception& error, const QString& sql, const TParams* params)
{
    auto* e = dynamic_cast<ESQLiteException*>(&error);
    if (!e)
        return;
    const int pos = ByteOffsetToCharPos(sql, FLastErrorByteOffset);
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

ESQLiteException TDLSQLiteDatabase::CreateDatabaseError(const QString& message, bool isFatal)
{
    ESQLiteException e(message);
    AddErrorDetails(e, QString(), nullptr);
    e.SetIsFatal(isFatal);
    return e;
}

// ---------------------------------------------------------------- statements

std::unique_ptr<TSQLiteSQLHandle> TDLSQLiteDatabase::CreateSQLHandle(const QString& sql)
{
    return std::make_unique<TSQLiteSQLHandle>(sql, this);
}

void TDLSQLiteDatabase::Prepare(TSQLiteSQLHandle& handle)
{
    CheckConnected();
    handle.Finalize();
    handle.FSQLHandle = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    handle.FCurrent = handle.FNext;
    ++handle.FNext;
    const QString statement = handle.CurrentStatement();
    if (statement.isEmpty())
        return;
    PrepareSQLChecked(statement, handle.FSQLHandle);
}

void TDLSQLiteDatabase::ExecuteNext(TSQLiteSQLHandle& handle)
{
    CheckConnected();
    struct TClearSavepoints
    {
        TDLSQLiteDatabase* Db;
        ~TClearSavepoints()
        {
            try {
                if (!Db->GetInTransaction())
                    Db->FSavepoints.Clear();
            } catch (...) {
            }
        }
    } clearSavepoints{this};
    if (!handle.Prepared())
        return;
    const QString statement = handle.CurrentStatement();
    DoBeforeExecute(statement);
    const int rc = Drv().sqlite3_step(handle.Handle());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The engine's message is read before the statement goes.
        struct TFinalizeOnExit
        {
            TSQLiteSQLHandle& Handle;
            ~TFinalizeOnExit() { Handle.Finalize(); }
        } finalize{handle};
        CheckError(rc, statement, FExecuteParams);
    }
    handle.Finalize();
    DoAfterExecute(statement);
}

void TDLSQLiteDatabase::BindParams(TSQLiteSQLHandle* handle, const TParams* params)
{
    if (!handle)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    if (handle->Prepared())
        BindParamsToStatement(handle->Handle(), params, handle->CurrentStatement());
}

void TDLSQLiteDatabase::BindParamsToStatement(sqlite3_stmt* stmt, const TParams* params, const QString& statementText)
{
    if (!stmt || !params)
        return;
    const int count = Drv().sqlite3_bind_parameter_count(stmt);
    for (int i = 0; i < params->Count(); ++i) {
        const TParam& p = (*params)[i];
        int index = 0;
        const QString& name = p.Name();
        if (name.isEmpty()) {
            index = i + 1;
        } else if (name.front() == u'$' || name.front() == u':' || name.front() == u'@') {
            index = Drv().sqlite3_bind_parameter_index(stmt, name.toUtf8().constData());
        } else if (name.front() == u'?') {
            const QString rest = name.mid(1);
            index = rest.isEmpty() ? i + 1 : rest.toInt();
        } else {
            continue;
        }
        if (index < 1 || index > count)
            continue;
        int rc = SQLITE_OK;
        auto bindText = [&](const QString& text) {
            return Drv().sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
        };
        auto bindBytes = [&](const QByteArray& bytes) {
            if (bytes.isEmpty())
                return Drv().sqlite3_bind_null(stmt, index);
            return Drv().sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        };
        if (p.IsNull()) {
            rc = Drv().sqlite3_bind_null(stmt, index);
        } else {
            switch (p.DataType()) {
            case ftString: case ftMemo: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftWideMemo:
                rc = bindText(p.AsString());
                break;
            case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLongWord: case ftShortint: case ftByte:
            case ftLargeint:
                rc = Drv().sqlite3_bind_int64(stmt, index, p.AsLargeInt());
                break;
            case ftBoolean:
                rc = Drv().sqlite3_bind_int(stmt, index, p.AsBoolean() ? 1 : 0);
                break;
            case ftFloat:
                rc = Drv().sqlite3_bind_double(stmt, index, p.AsFloat());
                break;
            case ftCurrency: case ftBCD: case ftFMTBcd:
                rc = Drv().sqlite3_bind_double(stmt, index, std::round(p.AsFloat() * 10000.0) / 10000.0);
                break;
            case ftDate:
                rc = bindText(DateToISOStr(p.AsDateTime()));
                break;
            case ftTime:
                rc = bindText(TimeToISOStr(p.AsDateTime()));
                break;
            case ftDateTime:
                rc = bindText(DateTimeToISOStr(p.AsDateTime()));
                break;
            case ftVarBytes: case ftBlob: case ftGraphic:
                rc = bindBytes(p.AsBytes());
                break;
            case ftGuid: {
                TGUID guid;
                if (const auto* g = std::get_if<TGUID>(&p.Value()))
                    guid = *g;
                else
                    guid = StringToGUID(p.AsString());
                switch (SQLiteStorageSettings()->GuidType.load()) {
                case gtText:
                    rc = bindText(GUIDToString(guid).mid(1, 36));
                    break;
                case gtTextWithBraces:
                    rc = bindText(GUIDToString(guid));
                    break;
                case gtBlob: {
                    const auto bytes = guid.Bytes();
                    rc = bindBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
                    break;
                }
                }
                break;
            }
            default:
                throw CreateDatabaseError(LoadResString(u"Unsupported field type in BindParams: "_s) + FieldTypeName(p.DataType()), false);
            }
        }
        CheckError(rc, statementText);
    }
}

void TDLSQLiteDatabase::ResetHandles()
{
    for (TSQLiteSQLHandle* handle : FSQLHandles)
        handle->Reset();
    ReleaseCursors();
    FLastLockTime = 0;
}

void TDLSQLiteDatabase::Execute(const QString& sql, const TParams* params)
{
    CheckConnected();
    // Only a script that begins with DETACH or DROP can need the cursors let go;
    // its first statement tells which, so a long script is not parsed whole.
    TSQLCommand command = scUnknown;
    const QString word = FirstKeyword(sql);
    if (word == u"DETACH"_s || word == u"DROP"_s) {
        QStringList statements;
        SplitSQLStatements(sql, statements);
        if (!statements.isEmpty())
            command = TSQLiteParser::GetParser(statements.first())->GetMainSQLCommand();
    }
    if (command == scDetach || command == scDropIndex || command == scDropTable || command == scDropTrigger
        || command == scDropView) {
        ReleaseCursors();
        if (command == scDetach)
            DropReusedStatements();
    }
    BeginHold();
    struct TEndHold
    {
        TDLSQLiteDatabase* Db;
        ~TEndHold() { Db->EndHold(); }
    } endHold{this};
    // Step errors name the parameters too.
    const TParams* outerParams = FExecuteParams;
    FExecuteParams = params;
    struct TRestoreParams
    {
        const TParams*& Slot;
        const TParams* Value;
        ~TRestoreParams() { Slot = Value; }
    } restoreParams{FExecuteParams, outerParams};
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    while (!handle->Complete()) {
        Prepare(*handle);
        if (params && params->Count() > 0)
            BindParams(handle.get(), params);
        ExecuteNext(*handle);
    }
}

void TDLSQLiteDatabase::Execute(const QString& sql, const QVariantList& values)
{
    TParams params;
    for (const QVariant& v : values) {
        TParam& p = params.Add();
        switch (v.typeId()) {
        case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::Short:
        case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Long: case QMetaType::ULong: case QMetaType::ULongLong:
            p.SetAsLargeInt(v.toLongLong());
            break;
        case QMetaType::Bool:
            p.SetAsBoolean(v.toBool());
            break;
        case QMetaType::Double: case QMetaType::Float:
            p.SetAsFloat(v.toDouble());
            break;
        case QMetaType::QString: case QMetaType::QChar:
            p.SetAsString(v.toString());
            p.SetDataType(ftString);
            break;
        default:
            break;   // no value: binds NULL
        }
    }
    Execute(sql, &params);
}

void TDLSQLiteDatabase::GetParamNames(const QString& sql, QStringList& paramNames)
{
    paramNames.clear();
    if (!Connected())
        return;
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    if (PrepareSQL(sql, stmt) != SQLITE_OK || !stmt)
        return;
    const int count = Drv().sqlite3_bind_parameter_count(stmt.get());
    for (int i = 1; i <= count; ++i) {
        const char* name = Drv().sqlite3_bind_parameter_name(stmt.get(), i);
        paramNames.append(name ? QString::fromUtf8(name) : QString());
    }
}

void TDLSQLiteDatabase::CreateParams(const QString& sql, TParams& params)
{
    params.Clear();
    QStringList names;
    GetParamNames(sql, names);
    for (const QString& name : std::as_const(names))
        params.Add(name);
}

IRecordSetPtr TDLSQLiteDatabase::GetRecordSet(const QString& sql)
{
    IRecordSetPtr rs = CreateRecordSet();
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    Prepare(*handle);
    sqlite3_stmt* stmt = handle->Handle();
    if (!stmt)
        return rs;
    const int columns = Drv().sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c)
        rs->AddField(SQLiteText16(Drv().sqlite3_column_name16(stmt, c)));
    const QString statement = handle->CurrentStatement();
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            CheckError(rc, statement);
            break;
        }
        rs->Append();
        const int row = rs->GetRecordCount() - 1;
        for (int c = 0; c < columns; ++c) {
            const void* text = Drv().sqlite3_column_text16(stmt, c);
            rs->SetValue(row, c, SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt, c) : 0));
        }
    }
    return rs;
}

QString TDLSQLiteDatabase::QueryFirstValue(const QString& sql)
{
    if (!Connected())
        return {};
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return {};
    const int rc = Drv().sqlite3_step(stmt.get());
    CheckError(rc, sql);
    if (rc != SQLITE_ROW)
        return {};
    const void* text = Drv().sqlite3_column_text16(stmt.get(), 0);
    return SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt.get(), 0) : 0);
}

QString TDLSQLiteDatabase::QueryFirstValueReused(const QString& sql)
{
    if (!Connected())
        return {};
    auto it = FReusedStatements.find(sql);
    if (it == FReusedStatements.end()) {
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(sql, stmt);
        if (!stmt)
            return {};
        it = FReusedStatements.emplace(sql, std::move(stmt)).first;
    }
    sqlite3_stmt* stmt = it->second.get();
    struct TResetOnExit
    {
        const TSQLite3Driver& Drv;
        sqlite3_stmt* Stmt;
        ~TResetOnExit() { Drv.sqlite3_reset(Stmt); }
    } reset{Drv(), stmt};
    const int rc = Drv().sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        try {
            CheckError(rc, sql);
        } catch (...) {
            FReusedStatements.erase(it);   // prepared again next time
            throw;
        }
    }
    if (rc != SQLITE_ROW)
        return {};
    const void* text = Drv().sqlite3_column_text16(stmt, 0);
    return SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt, 0) : 0);
}

void TDLSQLiteDatabase::DropReusedStatements()
{
    FReusedStatements.clear();
}

void TDLSQLiteDatabase::QueryColumnValues(const QString& sql, QStringList& list, int column)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return;
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            CheckError(rc, sql);
            break;
        }
        const void* text = Drv().sqlite3_column_text16(stmt.get(), column);
        list.append(SQLiteText16(text, text ? Drv().sqlite3_column_bytes16(stmt.get(), column) : 0));
    }
}

void TDLSQLiteDatabase::DropTable(const QString& tableName)
{
    Execute(u"drop table %1"_s.arg(QuoteQualifiedName(tableName)));
}

void TDLSQLiteDatabase::DropView(const QString& viewName)
{
    Execute(u"drop view %1"_s.arg(QuoteQualifiedName(viewName)));
}

void TDLSQLiteDatabase::CheckWritableSchema(const QString& sql)
{
    const std::optional<QString> value = WritableSchemaValue(sql);
    if (!value)
        return;
    if (SwitchesWritable(*value) && !FDefensiveSuspended) {
        Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        FDefensiveSuspended = true;
    }
}

int TDLSQLiteDatabase::PrepareSQL(const QString& sql, TSQLiteStmt& stmt)
{
    CheckConnected();
    CheckWritableSchema(sql);
    DoBeforePrepare(sql);
    sqlite3_stmt* raw = nullptr;
    const int rc = Drv().sqlite3_prepare16_v2(FDB.get(), sql.utf16(), -1, &raw, nullptr);
    stmt = TSQLiteStmt(raw, TSQLiteStmtFinalizer{FSQLite3Driver});
    FLastErrorByteOffset = rc != SQLITE_OK ? Drv().sqlite3drv_get_error_byte_offset(FDB.get()) : -1;
    DoAfterPrepare(sql, rc);
    return rc;
}

void TDLSQLiteDatabase::PrepareSQLChecked(const QString& sql, TSQLiteStmt& stmt)
{
    CheckError(PrepareSQL(sql, stmt), sql);
}

bool TDLSQLiteDatabase::IsPreparableSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    return PrepareSQL(sql, stmt) == SQLITE_OK;
}

bool TDLSQLiteDatabase::IsValidSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    if (PrepareSQL(sql, stmt) != SQLITE_OK)
        return false;
    if (stmt && TSQLiteParser::GetParser(sql)->IsSelectSQL())
        return IsSQLiteSuccess(Drv().sqlite3_step(stmt.get()));
    return true;
}

void TDLSQLiteDatabase::CheckValidSQL(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
}

QString TDLSQLiteDatabase::SyntaxErrorMessage(const QString& sql)
{
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    const int rc = PrepareSQL(sql, stmt);
    if (rc == SQLITE_OK)
        return {};
    const QString message = Drv().sqlite3drv_get_error_msg(FDB.get(), rc);
    return message.contains(u"syntax error"_s, Qt::CaseInsensitive) ? message : QString();
}

QString TDLSQLiteDatabase::IntegrityCheck()
{
    CheckConnected();
    QStringList lines;
    QueryColumnValues(u"pragma integrity_check"_s, lines, 0);
    QString result;
    for (const QString& line : std::as_const(lines))
        result += line + u"\r\n"_s;
    return result;
}

QString TDLSQLiteDatabase::FixFilterExpression(const QString& filterExpression, const TDataSet& dataSet) const
{
    // Dates, times and GUIDs are stored in a text form the grid's filter does
    // not compare; naming one keeps the filter in memory.
    QStringList names;
    const TFields& fields = dataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TField* field = fields[i];
        switch (field->DataType()) {
        case ftDate: case ftTime: case ftDateTime: case ftGuid:
            names.append(field->FieldName());
            break;
        default:
            // SQL datasets add their computed and aliased columns here (origin differing from the name).
            break;
        }
    }
    return FilterToWhereClause(filterExpression, names);
}

void TDLSQLiteDatabase::DoBeforePrepare(const QString& sql)
{
    if (BeforePrepare)
        BeforePrepare(this, RedactEncryptionKeys(sql));
}

void TDLSQLiteDatabase::DoAfterPrepare(const QString& sql, int errorCode)
{
    if (AfterPrepare)
        AfterPrepare(this, RedactEncryptionKeys(sql), errorCode);
}

void TDLSQLiteDatabase::DoBeforeExecute(const QString& sql)
{
    if (StatementFacts(sql).Command != scSelect)
        ResetHandles();
    if (BeforeExecute)
        BeforeExecute(this, RedactEncryptionKeys(sql));
}

void TDLSQLiteDatabase::DoAfterExecute(const QString& sql)
{
    const TStatementFacts facts = StatementFacts(sql);
    const TSQLCommand command = facts.Command;
    // Only a PRAGMA can change the encoding; other statements are not searched.
    if (command == scPragma && sql.contains(u"encoding"_s, Qt::CaseInsensitive))
        FEncoding.reset();
    switch (command) {
    case scAttach:
        FEncryptionKeys.insert(facts.DatabaseName, facts.EncryptionKey);
        break;
    case scCommit:
    case scEnd:   // END is COMMIT by another name
        FSavepoints.Clear();
        FCommittedChanges = GetTotalChanges();
        FCommittedSchemaVersion = CurrentSchemaVersion();
        break;
    case scDetach:
        FEncryptionKeys.remove(facts.DatabaseName);
        break;
    case scPragma: {
        if (Drv().sqlite3drv_supports_encryption() || Drv().sqlite3drv_supports_encryption_v2()) {
            // A key given for a schema is that schema's key.
            const QString schema = facts.PragmaSchema.isEmpty() ? u"main"_s : facts.PragmaSchema;
            if (facts.PragmaName.compare(u"key"_s, Qt::CaseInsensitive) == 0
                || facts.PragmaName.compare(u"rekey"_s, Qt::CaseInsensitive) == 0)
                FEncryptionKeys.insert(schema, SQLLiteralToBytes(facts.PragmaValue));
            else if (facts.PragmaName.compare(u"hexkey"_s, Qt::CaseInsensitive) == 0
                || facts.PragmaName.compare(u"hexrekey"_s, Qt::CaseInsensitive) == 0)
                FEncryptionKeys.insert(schema, SQLLiteralToBytes(u"x'"_s + UnquoteIdentifier(facts.PragmaValue) + u'\''));
        }
        if (facts.PragmaName.compare(u"writable_schema"_s, Qt::CaseInsensitive) == 0 && FDefensiveSuspended
            && !SwitchesWritable(facts.PragmaValue)) {
            Drv().sqlite3_db_config(FDB.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            FDefensiveSuspended = false;
        }
        break;
    }
    case scRelease:
        FSavepoints.Release(facts.SavepointName);
        break;
    case scRollback:
        FSavepoints.Rollback(facts.SavepointName);
        break;
    case scSavepoint:
        FSavepoints.Savepoint(facts.SavepointName);
        break;
    default:
        break;
    }
    switch (command) {
    case scAttach: case scCreateTable: case scCreateView: case scCreateVirtualTable: case scDetach:
    case scDropTable: case scDropView:
        RefreshDatabases();
        break;
    default:
        break;
    }
    if (AfterExecute)
        AfterExecute(this, RedactEncryptionKeys(sql));
    if (FChangeLockCount == 0 && command != scPragma && command != scSelect)
        CheckForChanges();
}

// ---------------------------------------------------------------- transactions

bool TDLSQLiteDatabase::GetInTransaction()
{
    return FDB && Drv().sqlite3_get_autocommit(FDB.get()) == 0;
}

void TDLSQLiteDatabase::BeginTransaction()
{
    CheckConnected();
    if (GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"Transaction already open"_s), false);
    Execute(u"BEGIN TRANSACTION"_s);
}

void TDLSQLiteDatabase::Commit()
{
    CheckConnected();
    if (!GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"No open transaction"_s), false);
    Execute(u"COMMIT"_s);
}

void TDLSQLiteDatabase::Rollback()
{
    CheckConnected();
    if (!GetInTransaction())
        throw CreateDatabaseError(LoadResString(u"No open transaction"_s), false);
    Execute(u"ROLLBACK"_s);
}

TTransactionScope::TTransactionScope(TDLSQLiteDatabase& db) : FDb(db)
{
    FDb.BeginTransaction();
}

TTransactionScope::~TTransactionScope()
{
    if (FDone)
        return;
    try {
        if (FDb.GetInTransaction())
            FDb.Rollback();
    } catch (...) {
        TLogging::Log(u"rollback of an unfinished transaction failed"_s);
    }
}

void TTransactionScope::Commit()
{
    FDb.Commit();
    FDone = true;
}

TSavepointScope::TSavepointScope(TDLSQLiteDatabase& db, const QString& name) : FDb(db), FName(name)
{
    FDb.Execute(u"SAVEPOINT "_s + QuoteIdentifier(FName));
}

TSavepointScope::~TSavepointScope()
{
    if (FDone)
        return;
    try {
        if (FDb.Connected()) {
            FDb.Execute(u"ROLLBACK TO "_s + QuoteIdentifier(FName));
            FDb.Execute(u"RELEASE "_s + QuoteIdentifier(FName));
        }
    } catch (...) {
        TLogging::Log(u"rollback of an unfinished savepoint failed"_s);
    }
}

void TSavepointScope::Release()
{
    FDb.Execute(u"RELEASE "_s + QuoteIdentifier(FName));
    FDone = true;
}

// ---------------------------------------------------------------- schema list and lookups

void TDLSQLiteDatabase::RefreshDatabases()
{
    FDatabases.clear();
    FSchemaVersionSQL.clear();
    FDataVersionSQL.clear();
    DropReusedStatements();
    if (!Connected())
        return;
    const IRecordSetPtr rs = GetRecordSet(u"pragma database_list"_s);
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        const QString name = rs->GetValueByName(i, u"name"_s);
        FDatabases.append(name + u'=' + rs->GetValueByName(i, u"file"_s));
        // The change check reads these after every statement: the texts are made once per schema list.
        FSchemaVersionSQL.append(u"pragma "_s + QuoteIdentifier(name) + u".schema_version"_s);
        FDataVersionSQL.append(u"pragma "_s + QuoteIdentifier(name) + u".data_version"_s);
    }
}

void TDLSQLiteDatabase::GetDatabaseNames(QStringList& list) const
{
    list.clear();
    if (!Connected())
        return;
    for (const QString& entry : FDatabases)
        list.append(entry.section(u'=', 0, 0));
}

// The "data_version" and "schema_version" entries of the pragma table,
// read per schema; both are plain numbers, so the pragma texts are run as
// the table would run them, from texts made once per schema list.
QString TDLSQLiteDatabase::GetDataVersion()
{
    QString versions;
    for (const QString& sql : std::as_const(FDataVersionSQL)) {
        if (!versions.isEmpty())
            versions += u',';
        versions += QueryFirstValueReused(sql);
    }
    return versions;
}

QString TDLSQLiteDatabase::CurrentSchemaVersion()
{
    QString versions;
    for (const QString& sql : std::as_const(FSchemaVersionSQL)) {
        if (!versions.isEmpty())
            versions += u',';
        versions += QueryFirstValueReused(sql);
    }
    return versions;
}

bool TDLSQLiteDatabase::GetDatabaseReadOnly(const QString& database) const
{
    if (!FDB)
        return false;
    return Drv().sqlite3_db_readonly(FDB.get(), database.toUtf8().constData()) == 1;
}

bool TDLSQLiteDatabase::Exists() const
{
    return IsMemoryName(FFileName) || QFileInfo::exists(FFileName);
}

void TDLSQLiteDatabase::GetValues(const QString& sql, QStringList& values)
{
    CheckConnected();
    QueryColumnValues(sql, values, 0);
}

QStringConverter::Encoding TDLSQLiteDatabase::Encoding()
{
    if (!FEncoding && Connected()) {
        const QString text = FDatabaseParams.Encoding();
        if (text == u"UTF-16be"_s)
            FEncoding = QStringConverter::Utf16BE;
        else if (text == u"UTF-16"_s || text == u"UTF-16le"_s)
            FEncoding = QStringConverter::Utf16LE;
        else
            FEncoding = QStringConverter::Utf8;
    }
    return FEncoding.value_or(QStringConverter::Utf8);
}

bool TDLSQLiteDatabase::IsTempTrigger(const QString& triggerName)
{
    return CountQueryRows(u"select name from sqlite_temp_master where [type] like 'trigger' and name = %1"_s.arg(
               SingleQuoted(triggerName)))
        > 0;
}

void TDLSQLiteDatabase::GetIndexNames(const QString& databaseName, QStringList& indexNames, bool systemIndexes,
    bool qualifyIndexNames)
{
    const QString catalogue = SameIdentifier(databaseName, u"temp"_s) ? u"sqlite_temp_master"_s
                                                                       : QualifyName(databaseName, u"sqlite_master"_s);
    QString sql = u"select name from %1 where [type] like 'index' "_s.arg(catalogue);
    if (!systemIndexes)
        sql += u" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')"_s;
    QStringList names;
    QueryColumnValues(sql, names, 0);
    const QString schema = qualifyIndexNames && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    for (QString& name : names)
        name = QualifyNameIfNeeded(schema, name);
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    indexNames.append(names);
}

void TDLSQLiteDatabase::GetIndexNames(QStringList& list, bool systemIndexes)
{
    QStringList schemas;
    GetDatabaseNames(schemas);
    for (const QString& schema : std::as_const(schemas))
        GetIndexNames(schema, list, systemIndexes, true);
}

void TDLSQLiteDatabase::GetCollationNames(const QString& databaseName, QStringList& collations)
{
    const IRecordSetPtr rs = GetRecordSet(databaseName.isEmpty()
            ? u"pragma collation_list"_s
            : u"pragma %1.collation_list"_s.arg(QuoteIdentifier(databaseName)));
    if (!rs->GetNames().contains(u"name"_s, Qt::CaseInsensitive))
        return;
    QStringList names;
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        names.append(rs->GetValueByName(i, u"name"_s));
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    collations.append(names);
}

// ---------------------------------------------------------------- connection state

qint64 TDLSQLiteDatabase::GetChanges() const
{
    return FDB ? Drv().sqlite3drv_changes(FDB.get()) : 0;
}

qint64 TDLSQLiteDatabase::GetTotalChanges() const
{
    return FDB ? Drv().sqlite3drv_total_changes(FDB.get()) : 0;
}

bool TDLSQLiteDatabase::HasPendingChanges()
{
    if (GetTotalChanges() > FCommittedChanges)
        return true;
    return CurrentSchemaVersion() != FCommittedSchemaVersion;
}

bool TDLSQLiteDatabase::HasSQLCursor(const QString& sql)
{
    TSQLCommand command = scUnknown;
    bool selectReturnsRows = false;
    try {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
        command = parser->GetMainSQLCommand();
        if (command == scSelect) {
            // A bare SELECT, or one that only loads a collation, gives no rows to show.
            const TTokenInfoList& tokens = parser->GetTokens();
            selectReturnsRows = tokens.size() >= 2
                && tokens[1].CurrentString.compare(u"icu_load_collation"_s, Qt::CaseInsensitive) != 0;
        }
    } catch (const std::exception&) {
        command = scUnknown;   // the engine decides
    }
    switch (command) {
    case scUnknown: {
        CheckConnected();
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(sql, stmt);
        return stmt && Drv().sqlite3_column_count(stmt.get()) > 0;
    }
    case scExplain:
    case scPragma:
        return true;
    case scSelect:
        return selectReturnsRows;
    default:
        return false;
    }
}

bool TDLSQLiteDatabase::TableExists(const QString& tableName)
{
    if (!Connected() || tableName.isEmpty())
        return false;
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    if (SameIdentifier(SchemaOrMain(schema), u"main"_s)
        && (SameIdentifier(tableName, u"sqlite_master"_s) || SameIdentifier(tableName, u"sqlite_temp_master"_s)))
        return true;
    if (!schema.isEmpty()) {
        QStringList schemas;
        GetDatabaseNames(schemas);
        if (std::none_of(schemas.begin(), schemas.end(), [&](const QString& s) { return SameIdentifier(s, schema); }))
            return false;
    }
    const QString catalogue = SameIdentifier(schema, u"temp"_s) ? u"sqlite_temp_master"_s
                                                                 : QualifyName(schema, u"sqlite_master"_s);
    return CountQueryRows(u"select name from %1 where [type] like 'table' and name = %2 collate nocase "_s.arg(
               catalogue, SingleQuoted(name)))
        > 0;
}

// ---------------------------------------------------------------- cursor holders and holds

void TDLSQLiteDatabase::RegisterCursorHolder(IDLCursorHolder* holder)
{
    if (!holder || std::find(FCursorHolders.begin(), FCursorHolders.end(), holder) != FCursorHolders.end())
        return;
    FCursorHolders.push_back(holder);
}

void TDLSQLiteDatabase::UnregisterCursorHolder(IDLCursorHolder* holder)
{
    if (!holder)
        return;
    const auto it = std::find(FCursorHolders.begin(), FCursorHolders.end(), holder);
    if (it != FCursorHolders.end())
        FCursorHolders.erase(it);
}

void TDLSQLiteDatabase::ReleaseCursors()
{
    // From the newest down, reading the count again each time: a holder may
    // unregister itself (or another) while it lets go.
    for (std::size_t i = FCursorHolders.size(); i-- > 0;) {
        if (i < FCursorHolders.size())
            FCursorHolders[i]->ReleaseCursor();
    }
}

bool TDLSQLiteDatabase::AnyCursorReading() const
{
    return std::any_of(FCursorHolders.begin(), FCursorHolders.end(),
        [](IDLCursorHolder* holder) { return holder->IsReading(); });
}

void TDLSQLiteDatabase::BeginHold()
{
    const int before = FHoldDepth.fetch_add(1);
    if (before == 0 && HoldStartedEvent && IsMainThread()) {
        try {
            HoldStartedEvent(this);
        } catch (...) {
        }
    }
}

void TDLSQLiteDatabase::EndHold()
{
    int depth = FHoldDepth.load();
    while (depth > 0 && !FHoldDepth.compare_exchange_weak(depth, depth - 1)) {
    }
}

void TDLSQLiteDatabase::NoteRead()
{
    FLastLockTime = NowAsDateTime();
}

bool TDLSQLiteDatabase::Busy()
{
    if (FHoldDepth.load() > 0)
        return true;
    if (!FDB)
        return false;
    if (Drv().sqlite3_txn_state)
        return Drv().sqlite3_txn_state(FDB.get(), nullptr) != SQLITE_TXN_NONE;
    if (GetInTransaction())
        return true;
    if (Drv().sqlite3_next_stmt) {
        for (sqlite3_stmt* s = Drv().sqlite3_next_stmt(FDB.get(), nullptr); s; s = Drv().sqlite3_next_stmt(FDB.get(), s)) {
            if (StatementIsBusy(s))
                return true;
        }
    }
    return false;
}

void TDLSQLiteDatabase::GetOpenStatements(std::vector<TOpenStatement>& list) const
{
    list.clear();
    if (!FDB || !Drv().sqlite3_next_stmt)
        return;
    for (sqlite3_stmt* s = Drv().sqlite3_next_stmt(FDB.get(), nullptr); s; s = Drv().sqlite3_next_stmt(FDB.get(), s)) {
        const char* text = Drv().sqlite3_sql ? Drv().sqlite3_sql(s) : nullptr;
        list.push_back(TOpenStatement{text ? RedactEncryptionKeys(QString::fromUtf8(text)) : QString(), s});
    }
}

int TDLSQLiteDatabase::OpenStatementCount() const
{
    if (!FDB || !Drv().sqlite3_next_stmt)
        return 0;
    int n = 0;
    for (sqlite3_stmt* s = Drv().sqlite3_next_stmt(FDB.get(), nullptr); s; s = Drv().sqlite3_next_stmt(FDB.get(), s))
        ++n;
    return n;
}

bool TDLSQLiteDatabase::IsOwnStatement(sqlite3_stmt* statement) const
{
    if (!statement)
        return false;
    for (const TSQLiteSQLHandle* handle : FSQLHandles) {
        if (handle->Handle() == statement)
            return true;
    }
    for (IDLCursorHolder* holder : FCursorHolders) {
        if (holder->CursorStatement() == statement)
            return true;
    }
    return false;
}

bool TDLSQLiteDatabase::StatementIsBusy(sqlite3_stmt* statement) const
{
    return statement && FSQLite3Driver && Drv().sqlite3_stmt_busy && Drv().sqlite3_stmt_busy(statement) != 0;
}

int TDLSQLiteDatabase::PageCount()
{
    try {
        if (!Connected())
            return 0;
        const IRecordSetPtr rs = GetRecordSet(u"pragma [main].page_count"_s);
        qint64 n = 0;
        return rs->GetRecordCount() > 0 && IsWholeNumber(rs->GetValue(0, 0), n) ? int(n) : 0;
    } catch (...) {
        return 0;
    }
}

int TDLSQLiteDatabase::PageSize()
{
    try {
        if (!Connected())
            return 0;
        const IRecordSetPtr rs = GetRecordSet(u"pragma [main].page_size"_s);
        qint64 n = 0;
        return rs->GetRecordCount() > 0 && IsWholeNumber(rs->GetValue(0, 0), n) ? int(n) : 0;
    } catch (...) {
        return 0;
    }
}

int TDLSQLiteDatabase::GetRecordCount(const QString& sql)
{
    if (!HasSQLCursor(sql))
        return 0;
    return CountQueryRows(sql);
}

int TDLSQLiteDatabase::CountQueryRows(const QString& sql)
{
    CheckConnected();
    if (TSQLiteParser::GetParser(sql)->IsSelectSQL()) {
        try {
            QString inner = sql.trimmed();
            while (inner.endsWith(u';'))
                inner.chop(1);
            qint64 n = 0;
            const QString answer = GetStringValue(u"select count(*) from (%1)"_s.arg(inner));
            if (!answer.isEmpty() && IsWholeNumber(answer, n) && n >= 0)
                return int(n);
        } catch (...) {
        }
    }
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return 0;
    int rows = 0;
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            CheckError(rc, sql);
            break;
        }
        ++rows;
    }
    return rows;
}

// The events the bindings can take over, by name.
ZEL_REGISTER_EVENTS(TBaseDatabase, ZEL_EVENT(TBaseDatabase, OnRenameAlias))
ZEL_REGISTER_EVENTS(TDLSQLiteDatabase, ZEL_EVENT(TDLSQLiteDatabase, BeforeConnect),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterConnect), ZEL_EVENT(TDLSQLiteDatabase, BeforeDisconnect),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterDisconnect), ZEL_EVENT(TDLSQLiteDatabase, BeforeExecute),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterExecute), ZEL_EVENT(TDLSQLiteDatabase, BeforePrepare),
                    ZEL_EVENT(TDLSQLiteDatabase, AfterPrepare), ZEL_EVENT(TDLSQLiteDatabase, OnProgress),
                    ZEL_EVENT(TDLSQLiteDatabase, OnProfile), ZEL_EVENT(TDLSQLiteDatabase, OnChange),
                    ZEL_EVENT(TDLSQLiteDatabase, OnLoadExtension))
