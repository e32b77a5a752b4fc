#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.Intf.h"
#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.DataTypes.Storage.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.NulCharacter.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.ParserTools.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.TinyParser.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.FileTools.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.UI.Progress.h"

#include <QtCore/QCollator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopedValueRollback>
#include <QtCore/QSet>
#include <QtCore/QStringEncoder>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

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
        if (!FDB)
            return;
        FTimer.start();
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
        if (now - self->FLast < 50)
            return 0;
        self->FLast = now;
        try {
            Progress()->DoProgress(LoadResString(u"Reading database schema..."_s), 0, 0);
        } catch (...) {
            // a failing sink never stops the open
        }
        return 0;
    }

    const TSQLite3Driver& FDriver;
    sqlite3* FDB;
    QElapsedTimer FTimer;
    qint64 FLast = 0;
};

constexpr const char* kUnit = "Zel.SQLite3.Database";

bool IsMemoryName(const QString& fileName)
{
    return fileName.compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
}

// The engine's verdict that the file's content is damaged or no database
// (SQLITE_CORRUPT, SQLITE_NOTADB, also as extended codes).
bool IsDamagedFileError(const std::exception& error)
{
    const auto* e = dynamic_cast<const ESQLiteException*>(&error);
    if (!e)
        return false;
    const int code = e->GetParam(u"ErrorCode"_s).toInt() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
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
// The first word of a statement in upper case, only for comparing. It is
// asked for every statement of a script, so a short ASCII word (every
// keyword) is folded by hand into the object itself; another word goes the
// general way.
class TFirstWord
{
public:
    explicit TFirstWord(QStringView word)
    {
        const auto isAsciiWord = [](QStringView w) {
            return std::all_of(w.begin(), w.end(), [](QChar c) { return c.unicode() < 0x80; });
        };
        if (word.size() <= kInline && isAsciiWord(word)) {
            FSize = word.size();
            for (qsizetype k = 0; k < FSize; ++k) {
                const char16_t c = word[k].unicode();
                FChars[k] = (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
            }
        } else {
            FSize = -1;
            FOther = word.toString().toUpper();
        }
    }
    bool operator==(QStringView other) const
    {
        return FSize < 0 ? FOther == other : QStringView(FChars, FSize) == other;
    }
    bool operator!=(QStringView other) const { return !(*this == other); }

private:
    static constexpr qsizetype kInline = 16;
    char16_t FChars[kInline];
    qsizetype FSize = 0;
    QString FOther;
};

TFirstWord FirstKeyword(QStringView sql)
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
    return TFirstWord(sql.sliced(start, i - start));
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
    const TFirstWord word = FirstKeyword(sql);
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

void TSQLiteSQLHandle::Load(const QString& statement)
{
    Finalize();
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

bool SameSQLiteFile(const QString& fileName1, const QString& fileName2)
{
    if (IsMemoryName(fileName1) || IsMemoryName(fileName2))
        return false;
    struct stat st1 {}, st2 {};
    if (::stat(QFile::encodeName(fileName1).constData(), &st1) == 0
        && ::stat(QFile::encodeName(fileName2).constData(), &st2) == 0)
        return st1.st_dev == st2.st_dev && st1.st_ino == st2.st_ino;
    return SQLiteFileIdentity(fileName1) == SQLiteFileIdentity(fileName2);
}

TSQLCommand ExecutedSQLCommand(const QString& sql)
{
    return StatementFacts(sql).Command;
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

ZEL_REGISTER_CLASS(TDLSQLiteDatabase)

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
    // The stale-lock check runs on the main thread: on a connection a worker
    // made and uses it would reach the connection from two threads at once.
    if (!IsMainThread())
        return;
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
    if (mainKey != FEncryptionKeys.cend() && !mainKey->isEmpty())
        ApplyKey(*mainKey);
    try {
        // The first statement makes the engine read the whole schema, which
        // takes a second on a file of many thousand objects: the status text
        // keeps moving meanwhile.
        const TOpeningProgress opening(Drv(), IsMainThread() ? FDB.get() : nullptr);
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
    FDDLCache.clear();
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
    if (SameSQLiteFile(fileName, FFileName))
        return SQLITE_CANTOPEN;   // the target left untouched
    // A lock another connection keeps is waited for as long as a statement
    // of this connection would wait, not for as long as it is kept.
    const int busyTimeout = std::max(0, QueryFirstValue(u"pragma busy_timeout"_s).toInt());
    sqlite3* raw = nullptr;
    int rc = Drv().sqlite3_open_v2(fileName.toUtf8().constData(), &raw,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    TSQLiteDB target(raw, TSQLiteDBCloser{FSQLite3Driver});
    bool cancelled = false;
    if (rc == SQLITE_OK) {
        int stepped = SQLITE_OK;
        if (sqlite3_backup* backup = Drv().sqlite3_backup_init(raw, "main", FDB.get(), "main")) {
            QElapsedTimer waiting;
            do {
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
                    if (waiting.elapsed() >= busyTimeout)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else {
                    waiting.invalidate();
                }
            } while (stepped == SQLITE_OK || stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED);
            Drv().sqlite3_backup_finish(backup);
        }
        rc = Drv().sqlite3_errcode(raw);
        if (rc == SQLITE_OK && (stepped == SQLITE_BUSY || stepped == SQLITE_LOCKED))
            rc = stepped;   // given up on the lock: never success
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
    if (schemaVersion != FSchemaVersion)
        FDDLCache.clear();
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
            ~TFinalizeOnExit() { Handle.FKeepPrepared ? Handle.Reset() : Handle.Finalize(); }
        } finalize{handle};
        CheckError(rc, statement, FExecuteParams);
    }
    handle.FKeepPrepared ? handle.Reset() : handle.Finalize();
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
    for (int i = 0; i < params->Count(); ++i) {
        const TParam& p = (*params)[i];
        const int index = BoundParamIndex(Drv(), stmt, p.Name(), i + 1);
        if (index == 0)
            continue;
        TBindValue value;
        if (!ParamBindValue(p, value))
            throw CreateDatabaseError(LoadResString(u"Unsupported field type in BindParams: "_s) + FieldTypeName(p.DataType()), false);
        CheckError(BindValue(Drv(), stmt, index, value), statementText);
    }
}

void TDLSQLiteDatabase::ReleaseForWrite()
{
    const QScopedValueRollback<bool> writing(FReleasingForWrite, true);
    ResetHandles();
}

void TDLSQLiteDatabase::ResetHandles()
{
    for (TSQLiteSQLHandle* handle : FSQLHandles)
        handle->Reset();
    ReleaseCursors();
    FLastLockTime = 0;
}

namespace {

// Only a script that begins with DETACH or DROP can need the cursors let go;
// its first statement tells which, so a long script is not parsed whole.
TSQLCommand FirstStatementCommand(QStringView statement)
{
    const TFirstWord word = FirstKeyword(statement);
    if (word != u"DETACH"_s && word != u"DROP"_s)
        return scUnknown;
    return TSQLiteParser::GetParser(statement.toString())->GetMainSQLCommand();
}

// The text ExecuteText walks on this thread: a statement that spans all of
// it is loaded as that text, shared, rather than copied out of its view (a
// script of one long statement is then held once).
thread_local const QString* tWalkedText = nullptr;

} // namespace

void TDLSQLiteDatabase::Execute(const QString& sql, const TParams* params)
{
    ExecuteText(sql, params, nullptr);
}

void TDLSQLiteDatabase::Execute(const QString& sql, const TParams* params, TSQLiteSQLHandle& kept)
{
    if (kept.FDatabase != this)
        throw EAssertionFailed(LoadResString(u"Assertion failure"_s), kUnit);
    kept.FKeepPrepared = true;
    ExecuteText(sql, params, &kept);
}

void TDLSQLiteDatabase::ExecuteText(const QString& sql, const TParams* params, TSQLiteSQLHandle* kept)
{
    CheckConnected();
    // Refused whole, before its first statement runs.
    CheckNoNulCharacter(sql);
    if (kept && kept->Prepared() && !kept->FSingleText.isNull() && kept->FSingleText == sql) {
        const QString statement = kept->FItems.front();
        ExecuteStatements(kept->FSingleCommand, params,
            [&](const std::function<bool(QStringView)>& visit) { visit(statement); }, kept);
        return;
    }
    if (kept) {
        kept->FSingleText = QString();
        kept->FInsertTable = QString();
        kept->FInsertColumns.clear();
    }
    TSQLCommand command = scUnknown;
    ForEachSQLStatement(sql, [&](QStringView statement) {
        if (!HoldsStatement(statement))
            return true;
        command = FirstStatementCommand(statement);
        return false;
    });
    int statements = 0;
    const QScopedValueRollback<const QString*> walked(tWalkedText, &sql);
    ExecuteStatements(command, params, [&](const std::function<bool(QStringView)>& visit) {
        ForEachSQLStatement(sql, [&](QStringView statement) {
            statements += HoldsStatement(statement) ? 1 : 0;
            return visit(statement);
        });
    }, kept);
    if (kept && statements == 1 && kept->Prepared()) {
        kept->FSingleText = sql;
        kept->FSingleCommand = command;
    }
}

void TDLSQLiteDatabase::Execute(QIODevice& Stream, const TEncoding& Encoding)
{
    Execute(Stream, Encoding, TScriptRun());
}

void TDLSQLiteDatabase::Execute(QIODevice& Stream, const TEncoding& Encoding, const TScriptRun& Run)
{
    CheckConnected();
    const qint64 start = Stream.isSequential() ? 0 : Stream.pos();
    // A script with a NUL character is refused before its first statement
    // runs: a file is read through once for it and then run from where it
    // began. A pipe cannot be read twice; there a piece with a NUL is
    // refused as it is read, so nothing after the NUL runs or is dropped.
    if (!Stream.isSequential()) {
        TTextReader scanText(Stream, Encoding);
        TNulCharacterScan scan;
        QString piece;
        while (!scan.Found() && scanText.Read(piece)) {
            scan.Feed(piece);
            piece.clear();
        }
        if (!Stream.seek(start))
            throw CreateDatabaseError(Stream.errorString(), false);
        if (scan.Found())
            throw CreateDatabaseError(scan.Message(), false);
    }
    TTextReader text(Stream, Encoding);
    text.SetStrict(Run.StrictDecoding);
    // The splitter would take a NUL for the end of the text and drop what
    // follows it: each piece is looked at as it is read, before any
    // statement of it runs. The text before an undecodable byte is handed
    // on as unfinished, so its complete statements run and the one the
    // byte stands in does not: the next read raises.
    TNulCharacterScan pieces;
    TSQLStatementReader reader([&](QString& piece) {
        if (text.InvalidByte() >= 0)
            throw CreateDatabaseError(LoadResString(u"The script is not valid %s text at byte %d"_s,
                                          {QString::fromLatin1(Encoding.Name()), QString::number(text.InvalidByte())}),
                false);
        const qsizetype from = piece.size();
        const bool more = text.Read(piece);
        if (pieces.Feed(QStringView(piece).mid(from)))
            throw CreateDatabaseError(pieces.Message(), false);
        return more || text.InvalidByte() >= 0;
    });
    QStringView first;
    bool any = false;
    while (!any && reader.Next(first))
        any = HoldsStatement(first);
    qint64 statementsRun = 0;
    const auto runOne = [&](const std::function<bool(QStringView)>& visit, QStringView statement) {
        if (!HoldsStatement(statement))
            return true;
        visit(statement);
        ++statementsRun;
        return !Run.AfterStatement || Run.AfterStatement(Stream.pos() - start, statementsRun);
    };
    // The first statement stays valid until the reader is asked for the next.
    ExecuteStatements(any ? FirstStatementCommand(first) : scUnknown, nullptr,
                      [&](const std::function<bool(QStringView)>& visit) {
        if (!any || !runOne(visit, first))
            return;
        QStringView statement;
        while (reader.Next(statement) && runOne(visit, statement)) {
        }
    });
}

void TDLSQLiteDatabase::ExecuteStatements(TSQLCommand FirstCommand, const TParams* params, const TStatementWalk& Walk,
    TSQLiteSQLHandle* kept)
{
    const TSQLCommand command = FirstCommand;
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
    // The script is walked statement by statement, so its size decides only
    // the text's own memory; segments of only blanks and comments (such as
    // the line break after the last semicolon) are not statements.
    // Listeners hear of the script's changes once, after its last statement
    // or the one that failed, not after each of its statements.
    struct TScriptChangeCheck
    {
        TDLSQLiteDatabase* Db;
        bool Outer = Db->FRunningScript;
        int Uncaught = std::uncaught_exceptions();
        ~TScriptChangeCheck() noexcept(false)
        {
            Db->FRunningScript = Outer;
            if (Outer || !std::exchange(Db->FScriptChangeDue, false))
                return;
            if (std::uncaught_exceptions() == Uncaught) {
                Db->CheckForChanges();
                return;
            }
            try {
                Db->CheckForChanges();
            } catch (...) {
            }
        }
    } scriptChangeCheck{this};
    FRunningScript = true;
    std::unique_ptr<TSQLiteSQLHandle> own;
    TSQLiteSQLHandle* handle = kept;
    if (!handle) {
        own = CreateSQLHandle(QString());
        handle = own.get();
    }
    Walk([&](QStringView statement) {
        if (!HoldsStatement(statement))
            return true;
        if (kept && kept->Prepared() && kept->FItems.size() == 1 && kept->FItems.front() == statement) {
            // A reused statement keeps the values of its last run: every
            // parameter starts as NULL, as in a freshly prepared one.
            for (int i = Drv().sqlite3_bind_parameter_count(kept->Handle()); i > 0; --i)
                if (const int rc = Drv().sqlite3_bind_null(kept->Handle(), i); rc != SQLITE_OK)
                    CheckError(rc, statement.toString());
        } else {
            const QString* whole = tWalkedText;
            const bool spansWhole = whole && statement.data() == whole->constData() && statement.size() == whole->size();
            handle->Load(spansWhole ? *whole : statement.toString());
            Prepare(*handle);
        }
        if (params && params->Count() > 0)
            BindParams(handle, params);
        ExecuteNext(*handle);
        return true;
    });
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
        case QMetaType::QByteArray:
            // Bytes are a BLOB; binding them as NULL would drop the caller's data silently.
            p.SetAsBytes(v.toByteArray());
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
    const int rc = Drv().sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The error (a lock another process holds, a schema change) is read
        // first; the statement is reset and only then finalised, and nothing
        // touches it after that.
        try {
            CheckError(rc, sql);
        } catch (...) {
            Drv().sqlite3_reset(stmt);
            FReusedStatements.erase(it);   // prepared again next time
            throw;
        }
        Drv().sqlite3_reset(stmt);
        return {};
    }
    struct TResetOnExit
    {
        const TSQLite3Driver& Drv;
        sqlite3_stmt* Stmt;
        ~TResetOnExit() { Drv.sqlite3_reset(Stmt); }
    } reset{Drv(), stmt};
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

namespace {

// The text in UTF-8 for the engine, in a buffer of its own size: a long
// statement is not held in a buffer sized for the worst case (Qt's three
// bytes a character) while the engine copies it.
QByteArray SQLTextToUtf8(QStringView text)
{
    constexpr qsizetype kExactFrom = 1 << 16;
    if (text.size() < kExactFrom)
        return text.toUtf8();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;   // also a lone surrogate's replacement, at most
        }
    }
    QByteArray utf8(bytes, Qt::Uninitialized);
    // Stateless: a high surrogate at the end is replaced, as Qt does, not kept for more text.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.truncate(end - utf8.constData());
    return utf8;
}

} // namespace

int TDLSQLiteDatabase::PrepareSQL(const QString& sql, TSQLiteStmt& stmt)
{
    CheckConnected();
    CheckWritableSchema(sql);
    DoBeforePrepare(sql);
    if (sql.contains(QChar(0))) {
        // The engine would read the text only up to the NUL and run the rest
        // of the statement cut off: it never sees such a text.
        stmt = TSQLiteStmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        FLastErrorByteOffset = -1;
        DoAfterPrepare(sql, SQLITE_ERROR);
        return kNulCharacterInSQL;
    }
    sqlite3_stmt* raw = nullptr;
    // Handed over in UTF-8: from UTF-16 the engine would first convert into
    // a buffer of twice the text's size.
    int rc = SQLITE_OK;
    {
        const QByteArray utf8 = SQLTextToUtf8(sql);
        const int bytes = utf8.size() < std::numeric_limits<int>::max() ? int(utf8.size()) + 1 : -1;
        rc = Drv().sqlite3_prepare_v2(FDB.get(), utf8.constData(), bytes, &raw, nullptr);
    }
    stmt = TSQLiteStmt(raw, TSQLiteStmtFinalizer{FSQLite3Driver});
    FLastErrorByteOffset = rc != SQLITE_OK ? Drv().sqlite3drv_get_error_byte_offset(FDB.get()) : -1;
    DoAfterPrepare(sql, rc);
    return rc;
}

void TDLSQLiteDatabase::PrepareSQLChecked(const QString& sql, TSQLiteStmt& stmt)
{
    const int rc = PrepareSQL(sql, stmt);
    if (rc == kNulCharacterInSQL)
        CheckNoNulCharacter(sql);
    CheckError(rc, sql);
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
    if (rc == kNulCharacterInSQL) {
        TNulCharacterScan scan;
        scan.Feed(sql);
        return scan.Message();
    }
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
            // an aliased column is filtered under a name the table does not know
            if (IsAliasedField(field))
                names.append(field->FieldName());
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
    if (StatementFacts(sql).Command != scSelect) {
        const QScopedValueRollback<bool> writing(FReleasingForWrite, true);
        ResetHandles();
    }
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
    if (FChangeLockCount == 0 && command != scPragma && command != scSelect) {
        if (FRunningScript)
            FScriptChangeDue = true;
        else
            CheckForChanges();
    }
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
    // The plain data statements and BEGIN are told by their first word, as a
    // script's statements are, so a run of INSERTs costs no parse; one that
    // is malformed fails where it runs, not here.
    const TFirstWord word = FirstKeyword(sql);
    if (word == u"INSERT"_s || word == u"REPLACE"_s || word == u"UPDATE"_s || word == u"DELETE"_s
        || word == u"BEGIN"_s)
        return false;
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

// ---------------------------------------------------------------- column information of statements and tables

namespace {

// Sizes of a definition come from the column only for the types that keep one.
bool KeepsSize(TFieldType type)
{
    switch (type) {
    case ftString: case ftBCD: case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic:
    case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftWideString:
    case ftFMTBcd: case ftWideMemo:   // no object or array fields here
        return true;
    default:
        return false;
    }
}

bool SameTextAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

bool SameTextLocale(const QString& a, const QString& b)
{
    return CompareTexts(a, b, false) == 0;
}

// The name itself when no earlier name has it, else the first free "%s_%d".
template <class Same>
QString UniqueName(const QString& name, const QStringList& earlier, Same same)
{
    const auto taken = [&](const QString& candidate) {
        return std::any_of(earlier.begin(), earlier.end(), [&](const QString& e) { return same(e, candidate); });
    };
    if (!taken(name))
        return name;
    for (int n = 1;; ++n) {
        const QString candidate = u"%1_%2"_s.arg(name).arg(n);
        if (!taken(candidate))
            return candidate;
    }
}

bool ContainsText(const QStringList& list, const QString& text, bool localeAware)
{
    return std::any_of(list.begin(), list.end(),
        [&](const QString& s) { return localeAware ? SameTextLocale(s, text) : s.compare(text, Qt::CaseInsensitive) == 0; });
}

QString PragmaOf(const QString& tableName, const QString& pragma, QString* name = nullptr)
{
    QString schema, object;
    SplitQualifiedName(tableName, schema, object);
    if (name)
        *name = object;
    return u"pragma "_s + QuoteIdentifier(SchemaOrMain(schema)) + u'.' + pragma + u'(' + QuoteIdentifier(object)
        + u')';
}

QString CatalogueOf(const QString& schema)
{
    return SameIdentifier(schema, u"temp"_s) ? u"sqlite_temp_master"_s : QualifyName(schema, u"sqlite_master"_s);
}

} // namespace

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, TFieldType& dataType, int& size,
    int& scale) const
{
    FTypeMappings.SQLStrToDataType(declaredType, dataType, size, scale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, TFieldType& dataType, QString& size,
    QString& scale) const
{
    size.clear();
    scale.clear();
    FTypeMappings.SQLStrToDataType(declaredType, dataType, size, scale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString& declaredType, QString& dataType, QString& size,
    QString& scale) const
{
    dataType.clear();
    size.clear();
    scale.clear();
    TDLTypeMappings::SQLStrToDataType(declaredType, dataType, size, scale);
}

bool TDLSQLiteDatabase::IsSelectSQL(const QString& sql) const
{
    return TSQLiteParser::GetParser(sql)->IsSelectSQL();
}

bool TDLSQLiteDatabase::IsSimpleSelect(const QString& sql) const
{
    return TSQLiteParser::GetParser(sql)->IsSimpleSelect();
}

bool TDLSQLiteDatabase::IsSystemTable(const QString& tableName)
{
    return tableName.left(7).toLower() == u"sqlite_"_s;
}

void TDLSQLiteDatabase::GetFieldRecs(TDataSet* dataSet, TSQLHandle* sqlHandle, TFieldRecordArray& fields)
{
    const auto* handle = dynamic_cast<TSQLiteSQLHandle*>(sqlHandle);
    sqlite3_stmt* stmt = handle ? handle->Handle() : nullptr;
    const int count = stmt ? Drv().sqlite3_column_count(stmt) : 0;
    fields.assign(std::size_t(count), TFieldRecord{});
    QStringList names;
    for (int i = 0; i < count; ++i) {
        TFieldRecord& rec = fields[std::size_t(i)];
        rec.DataType = ftWideString;
        rec.FullSQLType = SQLiteText16(Drv().sqlite3_column_decltype16(stmt, i));
        rec.OriginalFieldName = SQLiteText16(Drv().sqlite3_column_name16(stmt, i));
        rec.FieldName = UniqueName(rec.OriginalFieldName, names, &SameTextLocale);
        names.append(rec.FieldName);
    }
    // A table dataset's columns take NOT NULL from the table; a column the
    // table information does not list is generated.
    if (dataSet && dataSet->inherits("TDLTable")) {
        TFieldRecordArray tableFields;
        GetFields(dataSet->property("TableName").toString(), tableFields);
        for (TFieldRecord& rec : fields) {
            const auto column = std::find_if(tableFields.begin(), tableFields.end(),
                [&](const TFieldRecord& t) { return t.FieldName == rec.FieldName; });
            rec.Generated = column == tableFields.end();
            if (!rec.Generated)
                rec.Required = column->Required;
        }
    }
    for (TFieldRecord& rec : fields) {
        rec.Scale = -1;
        if (const TField* field = dataSet ? dataSet->FindField(rec.FieldName) : nullptr) {
            rec.DataType = field->DataType();
            rec.Size = field->Size();
            if (const auto* f = dynamic_cast<const TFloatField*>(field))
                rec.Precision = f->Precision();
            if (const auto* f = dynamic_cast<const TDLFloatField*>(field))
                rec.Scale = f->Scale();
            else if (const auto* c = dynamic_cast<const TDLCurrencyField*>(field))
                rec.Scale = c->Scale();
            continue;
        }
        if (!rec.FullSQLType.isEmpty()) {
            SQLStrToDataType(rec.FullSQLType, rec.DataType, rec.Size, rec.Scale);
            QString size, scale;
            SQLStrToDataType(rec.FullSQLType, rec.SQLType, size, scale);
        }
        rec.Precision = rec.Size;
    }
}

void TDLSQLiteDatabase::GetFieldsFromSQL(const QString& sql, TFieldRecordArray& fields)
{
    CheckConnected();
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    Prepare(*handle);
    GetFieldRecs(nullptr, handle.get(), fields);
}

void TDLSQLiteDatabase::InitializeFieldDefs(TSQLHandle* sqlHandle, TDataSet* dataSet)
{
    TFieldDefs& defs = dataSet->FieldDefs();
    defs.Clear();
    defs.SetItemClass(&MakeFieldDef<TSQLiteFieldDef>);
    TFieldRecordArray recs;
    GetFieldRecs(dataSet, sqlHandle, recs);
    for (const TFieldRecord& rec : recs) {
        auto& def = static_cast<TSQLiteFieldDef&>(defs.Add(rec.FieldName, rec.DataType));
        def.Size = rec.DataType == ftGuid ? 38 : (KeepsSize(rec.DataType) ? rec.Size : 0);
        if (def.Size == 0 && def.DataType == ftString)
            def.DataType = ftMemo;
        else if (def.Size == 0 && def.DataType == ftWideString)
            def.DataType = ftWideMemo;
        def.Precision = rec.Precision;
        def.SetScale(rec.Scale);
        def.Required = rec.Required;
        def.OriginalFieldName = rec.OriginalFieldName;
        def.FullSQLType = rec.FullSQLType;
        def.SQLType = rec.SQLType;
        def.DefaultValue = rec.DefaultValue;
        if (rec.Generated)
            def.Attributes |= faReadonly;
    }
}

void TDLSQLiteDatabase::GetFields(const QString& tableName, TFieldRecordArray& fieldRecs)
{
    const IRecordSetPtr rs = GetRecordSet(PragmaOf(tableName, u"table_info"_s));
    fieldRecs.clear();
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        TFieldRecord rec;
        rec.FieldName = rs->GetValueByName(i, u"name"_s);
        rec.FullSQLType = rs->GetValueByName(i, u"type"_s);
        rec.DataType = ftWideString;
        SQLStrToDataType(rec.FullSQLType, rec.DataType, rec.Size, rec.Scale);
        QString size, scale;
        SQLStrToDataType(rec.FullSQLType, rec.SQLType, size, scale);
        rec.Required = rs->GetValueByName(i, u"notnull"_s) != u"0"_s;
        rec.DefaultValue = rs->GetValueByName(i, u"dflt_value"_s);
        fieldRecs.push_back(std::move(rec));
    }
}

void TDLSQLiteDatabase::GetRowIDFields(const QString& tableName, QStringList& list)
{
    if (!IsOrdinaryTable(tableName) || IsWithoutRowID(tableName))
        return;
    QStringList columns;
    GetFieldNamesFromTable(tableName, columns);
    for (const QString& name : {u"rowid"_s, u"_rowid_"_s, u"oid"_s}) {
        if (!columns.contains(name, Qt::CaseInsensitive))
            list.append(name);
    }
}

QString TDLSQLiteDatabase::GetRowIDFieldName(const QString& tableName)
{
    QStringList names;
    GetRowIDFields(tableName, names);
    return names.value(0);
}

bool TDLSQLiteDatabase::IsRowIDField(const QString& tableName, const QString& fieldName)
{
    if (IsWithoutRowID(tableName))
        return false;
    QStringList names;
    GetRowIDFields(tableName, names);
    return ContainsText(names, fieldName, true);
}

QString TDLSQLiteDatabase::GetRowIDAliasName(const QString& databaseName, const QString& tableName)
{
    const QString qualified = databaseName.isEmpty() ? tableName : QualifyFieldName(databaseName, tableName);
    if (!IsOrdinaryTable(qualified) || IsWithoutRowID(qualified))
        return QString();
    const QString sql = databaseName.isEmpty()
        ? u"pragma table_info(%1)"_s.arg(QuoteIdentifier(tableName))
        : u"pragma %1.table_info(%2)"_s.arg(QuoteIdentifier(databaseName), QuoteIdentifier(tableName));
    const IRecordSetPtr rs = GetRecordSet(sql);
    int found = -1;
    for (int i = 0; i < rs->GetRecordCount(); ++i) {
        if (rs->GetValueByName(i, u"pk"_s).toInt() > 0) {
            if (found >= 0)
                return QString();   // a key of several columns is no alias
            found = i;
        }
    }
    if (found < 0 || !UnicodeSameText(rs->GetValueByName(found, u"type"_s).trimmed(), u"INTEGER"_s))
        return QString();
    return rs->GetValueByName(found, u"name"_s);
}

QString TDLSQLiteDatabase::GetRowIDAliasName(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    return GetRowIDAliasName(schema, name);
}

QString TDLSQLiteDatabase::GetKeyFieldNames(const QString& tableName)
{
    const QString rowid = GetRowIDFieldName(tableName);
    if (!rowid.isEmpty())
        return rowid;
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(GetObjectDDL(QString(), tableName));
    return parser->GetSQLCommand() == scCreateTable ? parser->GetPrimaryKeyColumns() : QString();
}

void TDLSQLiteDatabase::GetIndexes(const QString& tableName, QStringList& indexes)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const IRecordSetPtr rs = GetRecordSet(u"select * from "_s + CatalogueOf(SchemaOrMain(schema))
        + u" where tbl_name = "_s + SingleQuoted(name) + u" and type = 'index' and sql is not null"_s);
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        indexes.append(rs->GetValueByName(i, u"name"_s));
}

void TDLSQLiteDatabase::GetIndexes(const QString& tableName, TIndexRecordArray& indexRecs)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString prefix = QuoteIdentifier(SchemaOrMain(schema)) + u'.';
    const IRecordSetPtr tableInfo = GetRecordSet(u"pragma "_s + prefix + u"table_info("_s + QuoteIdentifier(name) + u')');
    QStringList pkColumns;
    ReadPrimaryKeyColumns(*tableInfo, pkColumns);
    bool integerKey = false;
    if (pkColumns.size() == 1) {
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            if (tableInfo->GetValueByName(i, u"pk"_s) == u"1"_s)
                integerKey = tableInfo->GetValueByName(i, u"type"_s).toUpper() == u"INTEGER"_s;
        }
    }
    const IRecordSetPtr indexList = GetRecordSet(u"pragma "_s + prefix + u"index_list("_s + QuoteIdentifier(name) + u')');
    const bool hasKey = !pkColumns.isEmpty();
    const bool keyMayHaveIndex = hasKey && !(integerKey && !HasPrimaryKeyIndex(prefix, *indexList, pkColumns));
    TIndexRecordArray recs;
    if (hasKey)
        recs.push_back(TIndexRecord{QString(), ixPrimary | ixUnique});
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        const QString indexName = indexList->GetValueByName(i, u"name"_s);
        if (keyMayHaveIndex && recs.front().IndexName.isEmpty() && IsPrimaryKeyIndex(prefix, *indexList, i, pkColumns)) {
            recs.front().IndexName = indexName;
            continue;
        }
        recs.push_back(TIndexRecord{indexName, indexList->GetValueByName(i, u"unique"_s) == u"1"_s ? ixUnique : 0});
    }
    if (recs.size() > 1) {
        const auto key = [](const TIndexRecord& r) { return ((r.Options & ixPrimary) ? u"0"_s : u"1"_s) + r.IndexName; };
        std::stable_sort(recs.begin(), recs.end(),
            [&](const TIndexRecord& a, const TIndexRecord& b) { return CompareTexts(key(a), key(b), false) < 0; });
    }
    indexRecs.insert(indexRecs.end(), recs.begin(), recs.end());
}

void TDLSQLiteDatabase::GetIndexFields(const QString& tableName, const QString& indexName, QStringList& fields)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString prefix = QuoteIdentifier(SchemaOrMain(schema)) + u'.';
    if (indexName.isEmpty()) {
        const IRecordSetPtr tableInfo =
            GetRecordSet(u"pragma "_s + prefix + u"table_info("_s + QuoteIdentifier(name) + u')');
        QMap<qint64, QString> byKey;
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            qint64 pk = 0;
            if (IsWholeNumber(tableInfo->GetValueByName(i, u"pk"_s), pk) && pk != 0)
                byKey.insert(pk, tableInfo->GetValueByName(i, u"name"_s));
        }
        for (qint64 k = 1; byKey.contains(k); ++k)
            fields.append(byKey.value(k));
        if (tableInfo->GetRecordCount() > 0)
            return;
    }
    const IRecordSetPtr info = GetRecordSet(u"pragma "_s + prefix + u"index_info("_s + QuoteIdentifier(indexName) + u')');
    for (int i = 0; i < info->GetRecordCount(); ++i)
        fields.append(info->GetValueByName(i, u"name"_s));
}

void TDLSQLiteDatabase::GetFieldInfoFromSQL(const QString& sql, TFieldInfoRecs& fieldInfoRecs,
    TTableInfoRecs& tableInfoRecs, TDataSet* dataSet)
{
    // 1. What the text says.
    TFieldInfoRecs parsed;
    bool simpleSelect = false;
    {
        const ISQLiteParserRef parser = TSQLiteParser::GetParser(sql);
        parser->GetFieldInfo(parsed, tableInfoRecs);
        simpleSelect = parser->IsSimpleSelect();
    }
    // 2. The columns of every table.
    std::vector<QStringList> columns(tableInfoRecs.size());
    for (std::size_t t = 0; t < tableInfoRecs.size(); ++t)
        GetFieldNamesFromTable(QualifyFieldName(tableInfoRecs[t].DatabaseName, tableInfoRecs[t].TableName), columns[t]);
    // 3. An unqualified column belongs to the first table that has it.
    for (TFieldInfoRec& rec : parsed) {
        if (rec.TableIndex >= 0)
            continue;
        for (std::size_t t = 0; t < columns.size(); ++t) {
            if (columns[t].contains(rec.FieldName, Qt::CaseInsensitive)) {
                rec.TableIndex = int(t);
                break;
            }
        }
    }
    // 4. Stars become the columns they stand for.
    fieldInfoRecs.clear();
    const auto addColumns = [&](int table) {
        for (const QString& column : std::as_const(columns[std::size_t(table)])) {
            TFieldInfoRec& rec = fieldInfoRecs[std::size_t(AddFieldInfoRec(fieldInfoRecs))];
            rec.TableIndex = table;
            rec.FieldName = column;
        }
    };
    for (const TFieldInfoRec& rec : parsed) {
        if (rec.FieldName == u"*"_s && rec.TableIndex < 0) {
            for (std::size_t t = 0; t < columns.size(); ++t)
                addColumns(int(t));
        } else if (rec.FieldName == u"*"_s) {
            addColumns(rec.TableIndex);
        } else {
            TFieldInfoRec& copy = fieldInfoRecs[std::size_t(AddFieldInfoRec(fieldInfoRecs))];
            copy.TableIndex = rec.TableIndex;
            copy.FieldName = rec.FieldName;
            copy.FieldAlias = rec.FieldAlias;
        }
    }
    // 5. The engine's column names; expression columns add empty records.
    {
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(sql, stmt);
        const int count = stmt ? Drv().sqlite3_column_count(stmt.get()) : 0;
        const std::size_t before = fieldInfoRecs.size();
        fieldInfoRecs.resize(std::size_t(count));
        for (std::size_t i = before; i < fieldInfoRecs.size(); ++i)
            fieldInfoRecs[i].TableIndex = 0;
        for (int i = 0; i < count; ++i)
            fieldInfoRecs[std::size_t(i)].OriginalFieldName = SQLiteText16(Drv().sqlite3_column_name16(stmt.get(), i));
    }
    // 6. Final names, as the dataset names its fields.
    QStringList finalNames;
    for (TFieldInfoRec& rec : fieldInfoRecs) {
        rec.FinalName = UniqueName(rec.OriginalFieldName, finalNames, &SameTextAscii);
        finalNames.append(rec.FinalName);
    }
    // 7. Only the columns the dataset has.
    const bool hasFields = dataSet && dataSet->FieldCount() > 0;
    if (hasFields) {
        for (std::size_t i = fieldInfoRecs.size(); i-- > 0;) {
            if (!dataSet->FindField(fieldInfoRecs[i].FinalName))
                fieldInfoRecs.erase(fieldInfoRecs.begin() + qsizetype(i));
        }
    }
    if (tableInfoRecs.empty())
        return;
    // Per table, read once: the rowid names and the data column names (lower case).
    std::vector<std::optional<QStringList>> rowidNames(tableInfoRecs.size());
    const auto rowidsOf = [&](int table) -> const QStringList& {
        auto& names = rowidNames[std::size_t(table)];
        if (!names) {
            names.emplace();
            const TTableInfoRec& t = tableInfoRecs[std::size_t(table)];
            const QString qualified = QualifyNameIfNeeded(t.DatabaseName, t.TableName);
            if (!IsWithoutRowID(qualified))
                GetRowIDFields(qualified, *names);
        }
        return *names;
    };
    // 8. Declared types and generated columns through a statement over the origins.
    {
        QStringList items, tables;
        for (const TFieldInfoRec& rec : std::as_const(fieldInfoRecs)) {
            if (rec.TableIndex < 0)
                continue;
            const TTableInfoRec& t = tableInfoRecs[std::size_t(rec.TableIndex)];
            QString item = t.TableAlias.isEmpty() ? QualifySchemaFieldName(t.DatabaseName, t.TableName, rec.FieldName)
                                                  : QualifyFieldName(t.TableAlias, rec.FieldName);
            if (!rec.FieldAlias.isEmpty())
                item += u' ' + QuoteIdentifier(rec.FieldAlias);
            items.append(item);
        }
        for (const TTableInfoRec& t : std::as_const(tableInfoRecs))
            tables.append(QualifyName(t.DatabaseName, t.TableName)
                + (t.TableAlias.isEmpty() ? QString() : u' ' + QuoteIdentifier(t.TableAlias)));
        const QString origins = u"select "_s + items.join(u", "_s) + u" from "_s + tables.join(u", "_s);
        TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
        PrepareSQLChecked(origins, stmt);
        if (!stmt || Drv().sqlite3_column_count(stmt.get()) != int(fieldInfoRecs.size()))
            throw EAssertionFailed(u"The origin of every result column could not be traced"_s, kUnit);
        QHash<QString, QSet<QString>> dataColumns;   // "schema|table" in lower case
        for (std::size_t i = 0; i < fieldInfoRecs.size(); ++i) {
            TFieldInfoRec& rec = fieldInfoRecs[i];
            rec.DeclaredType = SQLiteText16(Drv().sqlite3_column_decltype16(stmt.get(), int(i)));
            QString size, scale;
            SQLStrToDataType(rec.DeclaredType, rec.DataType, size, scale);
            const TTableInfoRec& t = tableInfoRecs[std::size_t(rec.TableIndex)];
            const QString key = (t.DatabaseName + u'|' + t.TableName).toLower();
            auto it = dataColumns.find(key);
            if (it == dataColumns.end()) {
                QStringList names;
                GetDataFieldNamesFromTable(t.DatabaseName, t.TableName, names);
                QSet<QString> set;
                for (const QString& n : std::as_const(names))
                    set.insert(n.toLower());
                it = dataColumns.insert(key, set);
            }
            rec.Generated = !ContainsText(rowidsOf(rec.TableIndex), rec.FieldName, true)
                && !it->contains(rec.FieldName.toLower());
        }
    }
    // 9. Where each table's rowid is.
    for (std::size_t t = 0; t < tableInfoRecs.size(); ++t) {
        TTableInfoRec& table = tableInfoRecs[t];
        if (ViewExists(QualifyName(table.DatabaseName, table.TableName)))
            continue;
        table.RowIDIndex = -1;
        table.RowIDField.clear();
        QStringList names;
        GetRowIDFields(QualifyFieldName(table.DatabaseName, table.TableName), names);
        if (names.isEmpty())
            continue;
        table.RowIDField = names.first();
        for (std::size_t i = 0; i < fieldInfoRecs.size(); ++i) {
            if (fieldInfoRecs[i].TableIndex == int(t) && names.contains(fieldInfoRecs[i].FieldName, Qt::CaseInsensitive)) {
                table.RowIDIndex = int(i);
                table.RowIDField = fieldInfoRecs[i].FieldName;
                break;
            }
        }
    }
    // 10. Keys: one table, a simple select, every key column under its own name.
    for (TTableInfoRec& table : tableInfoRecs)
        table.OriginKeyFieldNames.clear();
    if (tableInfoRecs.size() != 1 || !simpleSelect)
        return;
    TTableInfoRec& table = tableInfoRecs.front();
    for (const TFieldInfoRec& rec : std::as_const(fieldInfoRecs)) {
        if (!rec.FieldAlias.isEmpty() && rec.FieldAlias.compare(rec.FieldName, Qt::CaseInsensitive) != 0)
            return;
    }
    for (std::size_t i = 1; i < fieldInfoRecs.size(); ++i) {
        const QString& name = fieldInfoRecs[i].OriginalFieldName;
        const bool repeated = std::any_of(fieldInfoRecs.begin(), fieldInfoRecs.begin() + qsizetype(i),
            [&](const TFieldInfoRec& e) { return SameTextLocale(e.OriginalFieldName, name); });
        if (repeated && !ContainsText(rowidsOf(0), name, true))
            return;
    }
    if (hasFields) {
        for (std::size_t i = fieldInfoRecs.size(); i-- > 0;) {
            if (!dataSet->FindField(fieldInfoRecs[i].FieldName))
                fieldInfoRecs[i].FieldName.clear();
        }
    }
    const QString qualified = QualifyNameIfNeeded(table.DatabaseName, table.TableName);
    TIndexRecordArray indexes;
    GetIndexes(qualified, indexes);
    const auto selected = [&](const QString& column) {
        return std::any_of(fieldInfoRecs.begin(), fieldInfoRecs.end(),
            [&](const TFieldInfoRec& r) { return r.FieldName.compare(column, Qt::CaseInsensitive) == 0; });
    };
    for (const TIndexRecord& index : indexes) {
        if (!(index.Options & ixPrimary))
            continue;
        QStringList keyColumns;
        GetIndexFields(qualified, index.IndexName, keyColumns);
        if (!std::all_of(keyColumns.begin(), keyColumns.end(), selected))
            continue;
        QString keys, origins;
        for (qsizetype k = 0; k < keyColumns.size(); ++k) {
            if (k > 0) {
                keys += u';';
                origins += u';';
            }
            origins += QuoteIdentifier(keyColumns[k]);
            const auto it = std::find_if(fieldInfoRecs.begin(), fieldInfoRecs.end(), [&](const TFieldInfoRec& r) {
                return r.OriginalFieldName.compare(keyColumns[k], Qt::CaseInsensitive) == 0;
            });
            if (it != fieldInfoRecs.end())
                keys += QuoteIdentifier(it->FieldName);
        }
        table.KeyFieldNames = keys;
        table.OriginKeyFieldNames = origins;
        return;
    }
}

// ---------------------------------------------------------------- catalogue queries and library facilities

namespace {

// Sorted by the names without their quotes, ASCII letters folded, other characters by code unit.
bool LessUnquotedAscii(const QString& a, const QString& b)
{
    const QString x = UnquoteIdentifier(a), y = UnquoteIdentifier(b);
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t p = x[i].unicode(), q = y[i].unicode();
        if (p >= u'A' && p <= u'Z')
            p = char16_t(p + 32);
        if (q >= u'A' && q <= u'Z')
            q = char16_t(q + 32);
        if (p != q)
            return p < q;
    }
    return x.size() < y.size();
}

bool HasColumn(const IRecordSet& rs, const QString& name)
{
    return rs.GetNames().contains(name, Qt::CaseInsensitive);
}

qint64 WholeNumberOr0(const QString& text)
{
    qint64 value = 0;
    return IsWholeNumber(text, value) ? value : 0;
}

// Appends the sorted names of a name list pragma; without duplicates when unique.
QStringList SortedNames(const IRecordSet& rs, bool unique, bool dropPragmaModules)
{
    QStringList names;
    if (!HasColumn(rs, u"name"_s))
        return names;
    // Names met, case-folded: a library with thousands of functions stays linear.
    QSet<QString> seen;
    for (int i = 0; i < rs.GetRecordCount(); ++i) {
        const QString name = rs.GetValueByName(i, u"name"_s);
        if (dropPragmaModules && name.startsWith(u"pragma_"_s, Qt::CaseInsensitive))
            continue;
        if (unique) {
            const QString key = name.toCaseFolded();
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        names.append(name);
    }
    std::sort(names.begin(), names.end(), &LessIgnoringCase);
    return names;
}

QString PragmaListSQL(const QString& pragma, const QString& databaseName)
{
    return databaseName.isEmpty() ? u"pragma "_s + pragma : u"pragma %1.%2"_s.arg(QuoteIdentifier(databaseName), pragma);
}

// Suffixes of the shadow tables that full-text and R*Tree tables keep, with the modules that make them.
struct TShadowSuffix
{
    const char16_t* Suffix;
    std::initializer_list<const char16_t*> Modules;
};

const TShadowSuffix kShadowSuffixes[] = {
    {u"_content", {u"fts3", u"fts4", u"fts5"}},
    {u"_segdir", {u"fts3", u"fts4"}},
    {u"_segments", {u"fts3", u"fts4"}},
    {u"_stat", {u"fts4"}},
    {u"_docsize", {u"fts4", u"fts5"}},
    {u"_config", {u"fts5"}},
    {u"_data", {u"fts5"}},
    {u"_idx", {u"fts5"}},
    {u"_node", {u"rtree", u"rtree_i32"}},
    {u"_rowid", {u"rtree", u"rtree_i32"}},
    {u"_parent", {u"rtree", u"rtree_i32"}},
};
constexpr int kFtsShadowRows = 8;

template <class F>
void ForEachSchema(const TDLSQLiteDatabase& db, F&& call)
{
    QStringList schemas;
    db.GetDatabaseNames(schemas);
    for (const QString& schema : std::as_const(schemas))
        call(schema);
}

// The names a catalogue query of one schema gives, qualified as asked
// (never with main) and in the unquoted ASCII order.
void AppendObjectNames(TDLSQLiteDatabase& db, const QString& sql, const QString& databaseName, QStringList& list,
    bool qualify)
{
    QStringList names;
    db.QueryColumnValues(sql.arg(CatalogueOf(databaseName)), names, 0);
    const QString schema = qualify && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    for (QString& name : names)
        name = QualifyNameIfNeeded(schema, name);
    std::stable_sort(names.begin(), names.end(), &LessUnquotedAscii);
    list.append(names);
}

} // namespace

void TSQLiteRoutine::AddArgCount(int value)
{
    if (std::find(FArgCounts.begin(), FArgCounts.end(), value) == FArgCounts.end())
        FArgCounts.push_back(value);
}

QString TSQLiteRoutine::ArgCountText() const
{
    std::vector<int> counts = FArgCounts;
    std::sort(counts.begin(), counts.end());
    QStringList parts;
    for (const int v : counts) {
        if (v >= 0)
            parts.append(QString::number(v));
        else if (v == -1)
            parts.append(u"any"_s);
        else if (v < -2)
            parts.append(QString::number(-v - 2) + u'+');
    }
    return parts.join(u", "_s);
}

TSQLiteLibraryCapabilities TDLSQLiteDatabase::GetCapabilities()
{
    const quint32 generation = FSQLite3Driver ? FSQLite3Driver->LoadGeneration() : 0;
    // Kept per library load while open; asked while closed, probed again without SQL.
    if (FCapabilitiesKnown && FCapabilitiesGeneration == generation && Connected())
        return FCapabilities;
    FCapabilities = {};
    FCapabilitiesKnown = false;
    if (FSQLite3Driver) {
        if (FSQLite3Driver->sqlite3_set_authorizer)
            FCapabilities.Include(lcAuthorizer);
        if (FSQLite3Driver->sqlite3drv_supports_table_list())
            FCapabilities.Include(lcTableList);
    }
    if (Connected()) {
        const IRecordSetPtr functions = GetRecordSet(u"pragma function_list"_s);
        if (!functions->GetNames().isEmpty()) {
            FCapabilities.Include(lcFunctionList);
            const std::pair<const char16_t*, TSQLiteLibraryCapability> columns[] = {
                {u"builtin", lcFunctionListBuiltin}, {u"type", lcFunctionListKind}, {u"enc", lcFunctionListEncoding},
                {u"narg", lcFunctionListArgCount}, {u"flags", lcFunctionListFlags}};
            for (const auto& [column, capability] : columns) {
                if (HasColumn(*functions, QString::fromUtf16(column)))
                    FCapabilities.Include(capability);
            }
        }
        const std::pair<const char16_t*, TSQLiteLibraryCapability> lists[] = {
            {u"pragma collation_list", lcCollationList}, {u"pragma module_list", lcModuleList},
            {u"pragma pragma_list", lcPragmaList}};
        for (const auto& [sql, capability] : lists) {
            if (!GetRecordSet(QString::fromUtf16(sql))->GetNames().isEmpty())
                FCapabilities.Include(capability);
        }
        FCapabilitiesGeneration = generation;
        FCapabilitiesKnown = true;
    }
    return FCapabilities;
}

bool TDLSQLiteDatabase::SupportsTableList()
{
    if (FSupportsTableList < 0)
        FSupportsTableList = FSQLite3Driver && FSQLite3Driver->sqlite3drv_supports_table_list() ? 1 : 0;
    return FSupportsTableList == 1;
}

void TDLSQLiteDatabase::GetFunctionNames(const QString& databaseName, QStringList& functions)
{
    functions.append(SortedNames(*GetRecordSet(PragmaListSQL(u"function_list"_s, databaseName)), true, false));
}

void TDLSQLiteDatabase::GetModuleNames(const QString& databaseName, QStringList& modules)
{
    modules.append(SortedNames(*GetRecordSet(PragmaListSQL(u"module_list"_s, databaseName)), false, true));
}

void TDLSQLiteDatabase::GetPragmaNames(const QString& databaseName, QStringList& pragmas)
{
    pragmas.append(SortedNames(*GetRecordSet(PragmaListSQL(u"pragma_list"_s, databaseName)), true, false));
}

void TDLSQLiteDatabase::GetRoutines(const QString& databaseName, TSQLiteRoutineList& list)
{
    const TSQLiteLibraryCapabilities caps = GetCapabilities();
    QHash<QString, TSQLiteRoutine*> byKey;   // lower-case name "/" kind ordinal
    const auto routineOf = [&](const QString& name, TSQLiteRoutineKind kind) {
        const QString key = name.toLower() + u'/' + QString::number(int(kind));
        TSQLiteRoutine*& routine = byKey[key];
        if (!routine) {
            auto made = std::make_unique<TSQLiteRoutine>();
            made->Name = name;
            made->Kind = kind;
            routine = made.get();
            list.push_back(std::move(made));
        }
        return routine;
    };
    if (caps.Contains(lcFunctionList)) {
        const IRecordSetPtr rs = GetRecordSet(PragmaListSQL(u"function_list"_s, databaseName));
        for (int i = 0; i < rs->GetRecordCount(); ++i) {
            TSQLiteRoutineKind kind = rkUnknown;
            if (caps.Contains(lcFunctionListKind)) {
                const QString type = rs->GetValueByName(i, u"type"_s).toLower();
                kind = type == u"s"_s ? rkScalar : type == u"a"_s ? rkAggregate : type == u"w"_s ? rkWindow : rkUnknown;
            }
            TSQLiteRoutine* routine = routineOf(rs->GetValueByName(i, u"name"_s), kind);
            if (caps.Contains(lcFunctionListBuiltin))
                routine->BuiltIn = rs->GetValueByName(i, u"builtin"_s) == u"1"_s;
            if (caps.Contains(lcFunctionListEncoding))
                routine->Encoding = rs->GetValueByName(i, u"enc"_s);
            if (caps.Contains(lcFunctionListArgCount))
                routine->AddArgCount(int(WholeNumberOr0(rs->GetValueByName(i, u"narg"_s))));
            if (caps.Contains(lcFunctionListFlags)) {
                routine->Flags |= quint32(WholeNumberOr0(rs->GetValueByName(i, u"flags"_s)));
                routine->FlagsKnown = true;
            }
        }
    }
    if (caps.Contains(lcCollationList)) {
        QStringList names;
        GetCollationNames(databaseName, names);
        for (const QString& name : std::as_const(names))
            routineOf(name, rkCollation)->BuiltIn = true;
    }
    if (caps.Contains(lcModuleList)) {
        QStringList names;
        GetModuleNames(databaseName, names);
        for (const QString& name : std::as_const(names))
            routineOf(name, rkModule)->BuiltIn = true;
    }
}

void TDLSQLiteDatabase::GetTableNames(const QString& databaseName, QStringList& tableNames, bool systemTables,
    bool shadowTables, bool qualifyTableNames, QList<bool>* marks)
{
    const bool temp = SameIdentifier(databaseName, u"temp"_s);
    QStringList shadows;
    const bool shadowListAvailable = GetShadowTableNames(databaseName, shadows);
    const auto isShadow = [&](const QString& entry) {
        if (!shadowListAvailable)
            return IsFtsShadowTable(entry) || IsRtreeShadowTable(entry);
        QString schema, name;
        SplitQualifiedName(entry, schema, name);
        return shadows.contains(name, Qt::CaseInsensitive);
    };
    QString sql = u"select name from %1 where [type] like 'table' "_s.arg(CatalogueOf(databaseName));
    if (!systemTables)
        sql += u" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')"_s;
    QStringList names;
    QueryColumnValues(sql, names, 0);
    if (systemTables && !temp) {
        for (const QString& name : {u"sqlite_master"_s, u"sqlite_temp_master"_s}) {
            tableNames.append(name);
            if (marks)
                marks->append(false);
        }
    }
    if (!shadowTables) {
        for (qsizetype i = names.size(); i-- > 0;) {
            if (isShadow(QualifyNameIfNeeded(databaseName, names[i])))
                names.removeAt(i);
        }
    }
    const QString schema = qualifyTableNames && !SameIdentifier(databaseName, u"main"_s) ? databaseName : QString();
    std::vector<std::pair<QString, bool>> entries;
    for (const QString& name : std::as_const(names)) {
        const QString entry = QualifyNameIfNeeded(schema, name);
        // The tests need the schema even when the entry leaves it out.
        const QString probe = QualifyNameIfNeeded(databaseName, name);
        entries.emplace_back(entry, IsVirtualTable(probe) || (shadowTables && isShadow(probe)));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return !a.second;
        return LessIgnoringCase(a.first, b.first);
    });
    for (const auto& [entry, mark] : entries) {
        tableNames.append(entry);
        if (marks)
            marks->append(mark);
    }
}

void TDLSQLiteDatabase::GetTableNames(QStringList& list, bool systemTables, QList<bool>* marks)
{
    ForEachSchema(*this, [&](const QString& schema) { GetTableNames(schema, list, systemTables, false, true, marks); });
}

void TDLSQLiteDatabase::GetViewNames(const QString& databaseName, QStringList& viewNames, bool qualifyViewNames)
{
    AppendObjectNames(*this, u"select name from %1 where [type] like 'view' "_s, databaseName, viewNames, qualifyViewNames);
}

void TDLSQLiteDatabase::GetViewNames(QStringList& list)
{
    ForEachSchema(*this, [&](const QString& schema) { GetViewNames(schema, list, true); });
}

void TDLSQLiteDatabase::GetTriggerNames(const QString& databaseName, QStringList& triggerNames,
    bool qualifyTriggerNames)
{
    AppendObjectNames(*this, u"select name from %1 where [type] like 'trigger'"_s, databaseName, triggerNames,
        qualifyTriggerNames);
}

void TDLSQLiteDatabase::GetTriggerNames(QStringList& list)
{
    ForEachSchema(*this, [&](const QString& schema) { GetTriggerNames(schema, list, true); });
}

bool TDLSQLiteDatabase::IsKnownSchema(const QString& schema) const
{
    if (schema.isEmpty())
        return true;
    QStringList schemas;
    GetDatabaseNames(schemas);
    return std::any_of(schemas.begin(), schemas.end(), [&](const QString& s) { return SameIdentifier(s, schema); });
}

void TDLSQLiteDatabase::GetTriggerNames(const QString& tableName, QStringList& triggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    if (SameIdentifier(schema, u"temp"_s) || !IsKnownSchema(schema))
        return;
    QueryColumnValues(u"select name from %1 where tbl_name = %2 collate nocase and [type] like 'trigger'"_s.arg(
                          CatalogueOf(schema), SingleQuoted(name)),
        triggerNames, 0);
}

void TDLSQLiteDatabase::GetTemporaryTriggerNames(const QString& tableName, QStringList& triggerNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    const QString sql =
        u"select name from sqlite_temp_master where tbl_name = %1 collate nocase and [type] like 'trigger'"_s.arg(
            SingleQuoted(name));
    if (SameIdentifier(schema, u"temp"_s)) {
        QueryColumnValues(sql, triggerNames, 0);
        return;
    }
    QStringList found;
    QueryColumnValues(sql, found, 0);
    for (const QString& trigger : std::as_const(found)) {
        const QString text = QueryFirstValue(
            u"select sql from sqlite_temp_master where name = %1 collate nocase and [type] like 'trigger'"_s.arg(
                SingleQuoted(trigger)));
        const std::unique_ptr<TSQLStmt> stmt = ParseStatement(text);
        const auto* create = dynamic_cast<const TCreateTriggerStmt*>(stmt.get());
        if (create && SameIdentifier(create->DatabaseName(), schema))
            triggerNames.append(trigger);
    }
}

void TDLSQLiteDatabase::GetIndexNames(const QString& tableName, QStringList& indexNames)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    schema = SchemaOrMain(schema);
    if (!IsKnownSchema(schema))
        return;
    QueryColumnValues(u"select name from %1 where tbl_name = %2 collate nocase and [type] like 'index'"_s.arg(
                          CatalogueOf(schema), SingleQuoted(name)),
        indexNames, 0);
}

bool TDLSQLiteDatabase::GetShadowTableNames(const QString& databaseName, QStringList& list)
{
    if (!SupportsTableList())
        return false;
    // The engine picks the few shadow rows out of a schema of many tables:
    // every schema refresh asks.
    QueryColumnValues(u"select name from pragma_table_list where schema = %1 collate nocase "
                      "and type = 'shadow' collate nocase"_s.arg(SingleQuoted(SchemaOrMain(databaseName))),
                      list, 0);
    return true;
}

bool TDLSQLiteDatabase::ViewExists(const QString& viewName)
{
    if (!Connected())
        return false;
    QString schema, name;
    SplitQualifiedName(viewName, schema, name);
    if (!IsKnownSchema(schema))
        return false;
    return CountQueryRows(u"select name from %1 where [type] like 'view' and name = %2 collate nocase "_s.arg(
               CatalogueOf(SchemaOrMain(schema)), SingleQuoted(name)))
        > 0;
}

bool TDLSQLiteDatabase::ObjectExists(const QString& objectName)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    const QString sql = u"select count(*) from %1 where name = %2 collate nocase"_s;
    if (WholeNumberOr0(QueryFirstValue(sql.arg(CatalogueOf(SchemaOrMain(schema)), SingleQuoted(name)))) > 0)
        return true;
    return schema.isEmpty() && WholeNumberOr0(QueryFirstValue(sql.arg(u"sqlite_temp_master"_s, SingleQuoted(name)))) > 0;
}

bool TDLSQLiteDatabase::IsTemporaryTable(const QString& tableName)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    return SameIdentifier(schema, u"temp"_s);
}

QString TDLSQLiteDatabase::GetObjectDDL(const QString& ownerName, const QString& objectName)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    if (!ownerName.isEmpty()) {
        QString ownerSchema, ownerObject;
        SplitQualifiedName(ownerName, ownerSchema, ownerObject);
        schema = ownerSchema;
    }
    schema = SchemaOrMain(schema);
    const QString key = QuoteIdentifier(schema) + u'|' + QuoteIdentifier(objectName);
    const auto cached = FDDLCache.constFind(key);
    if (cached != FDDLCache.cend())
        return *cached;
    const QString ddl = QueryFirstValue(
        u"select SQL from %1 where name = %2 collate nocase"_s.arg(CatalogueOf(schema), SingleQuoted(name)));
    FDDLCache.insert(key, ddl);
    return ddl;
}

QString TDLSQLiteDatabase::GetTriggerDDL(const QString& ownerName, const QString& objectName, bool isTemporary)
{
    CheckConnected();
    QString schema, name;
    SplitQualifiedName(objectName, schema, name);
    if (!ownerName.isEmpty()) {
        QString ownerObject;
        SplitQualifiedName(ownerName, schema, ownerObject);
    }
    schema = SchemaOrMain(schema);
    const QString catalogue = isTemporary ? u"sqlite_temp_master"_s : CatalogueOf(schema);
    return QueryFirstValue(u"select SQL from %1 where name = %2 collate nocase and [type] like 'trigger'"_s.arg(
        catalogue, SingleQuoted(name)));
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    const QString upper = ddl.toUpper();
    return upper.contains(u"USING"_s) && upper.contains(u"VIRTUAL"_s)
        && TSQLiteParser::GetParser(ddl)->GetSQLCommand() == scCreateVirtualTable;
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString& tableName, QString& moduleName)
{
    moduleName.clear();
    if (!IsVirtualTable(tableName))
        return false;
    const std::unique_ptr<TSQLStmt> stmt = TryParseStatement(GetObjectDDL(QString(), tableName));
    if (const auto* create = dynamic_cast<const TCreateVirtualTableStmt*>(stmt.get()))
        moduleName = create->ModuleName();
    return true;
}

bool TDLSQLiteDatabase::IsFtsVirtualTable(const QString& tableName)
{
    QString module;
    if (!IsVirtualTable(tableName, module))
        return false;
    return module.compare(u"fts3"_s, Qt::CaseInsensitive) == 0 || module.compare(u"fts4"_s, Qt::CaseInsensitive) == 0
        || module.compare(u"fts5"_s, Qt::CaseInsensitive) == 0;
}

bool TDLSQLiteDatabase::IsWithoutRowID(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsWithoutRowID();
}

bool TDLSQLiteDatabase::IsStrict(const QString& tableName)
{
    const QString ddl = GetObjectDDL(QString(), tableName);
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsStrict();
}

bool TDLSQLiteDatabase::IsOrdinaryTable(const QString& tableName)
{
    return TSQLiteParser::GetParser(GetObjectDDL(QString(), tableName))->GetSQLCommand() == scCreateTable;
}

bool TDLSQLiteDatabase::IsShadowTable(const QString& tableName)
{
    if (!SupportsTableList())
        return IsFtsShadowTable(tableName) || IsRtreeShadowTable(tableName);
    const IRecordSetPtr rs = GetRecordSet(PragmaOf(tableName, u"table_list"_s));
    return rs->GetRecordCount() > 0 && rs->GetValueByName(0, u"type"_s).compare(u"shadow"_s, Qt::CaseInsensitive) == 0;
}

TShadowKind ShadowKindBySuffix(const QString& tableName,
    const std::function<bool(const QString& virtualTable, QString& module)>& moduleOf)
{
    for (int row = 0; row < int(std::size(kShadowSuffixes)); ++row) {
        const TShadowSuffix& s = kShadowSuffixes[row];
        const QString suffix = QString::fromUtf16(s.Suffix);
        if (!tableName.endsWith(suffix, Qt::CaseInsensitive))
            continue;
        QString module;
        if (!moduleOf(tableName.left(tableName.size() - suffix.size()), module))
            return skNone;
        const bool kept = std::any_of(s.Modules.begin(), s.Modules.end(),
            [&](const char16_t* m) { return SameIdentifier(module, QString::fromUtf16(m)); });
        if (!kept)
            return skNone;
        return row < kFtsShadowRows ? skFts : skRtree;
    }
    return skNone;
}

namespace {

TShadowKind ShadowKindOf(TDLSQLiteDatabase& db, const QString& tableName)
{
    return ShadowKindBySuffix(tableName,
        [&db](const QString& table, QString& module) { return db.IsVirtualTable(table, module); });
}

} // namespace

bool TDLSQLiteDatabase::IsFtsShadowTable(const QString& tableName)
{
    return ShadowKindOf(*this, tableName) == skFts;
}

bool TDLSQLiteDatabase::IsRtreeShadowTable(const QString& tableName)
{
    return ShadowKindOf(*this, tableName) == skRtree;
}

bool TDLSQLiteDatabase::CanModifyTable(const QString& tableName)
{
    return !IsSystemTable(tableName) && !IsShadowTable(tableName);
}

void TDLSQLiteDatabase::GetFieldNamesFromSQL(const QString& sql, QStringList& list)
{
    list.clear();
    CheckConnected();
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    const int count = stmt ? Drv().sqlite3_column_count(stmt.get()) : 0;
    for (int i = 0; i < count; ++i)
        list.append(SQLiteText16(Drv().sqlite3_column_name16(stmt.get(), i)));
}

void TDLSQLiteDatabase::GetFieldNamesFromTable(const QString& tableName, QStringList& list)
{
    GetFieldNamesFromSQL(u"select * from "_s + QuoteQualifiedName(tableName), list);
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString& databaseName, const QString& tableName,
    QStringList& list)
{
    const QString sql = databaseName.isEmpty()
        ? u"pragma table_info(%1)"_s.arg(QuoteIdentifier(tableName))
        : u"pragma %1.table_info(%2)"_s.arg(QuoteIdentifier(databaseName), QuoteIdentifier(tableName));
    const IRecordSetPtr rs = GetRecordSet(sql);
    for (int i = 0; i < rs->GetRecordCount(); ++i)
        list.append(rs->GetValueByName(i, u"name"_s));
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString& tableName, QStringList& list)
{
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    GetDataFieldNamesFromTable(schema, name, list);
}

void TDLSQLiteDatabase::ReadPrimaryKeyColumns(const IRecordSet& tableInfo, QStringList& list)
{
    list.clear();
    qint64 largest = 0;
    for (int i = 0; i < tableInfo.GetRecordCount(); ++i)
        largest = std::max(largest, WholeNumberOr0(tableInfo.GetValueByName(i, u"pk"_s)));
    for (qint64 i = 0; i < largest; ++i)
        list.append(QString());
    for (int i = 0; i < tableInfo.GetRecordCount(); ++i) {
        const qint64 pk = WholeNumberOr0(tableInfo.GetValueByName(i, u"pk"_s));
        if (pk > 0)
            list[pk - 1] = tableInfo.GetValueByName(i, u"name"_s);
    }
}

bool TDLSQLiteDatabase::IsPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList, int row,
    const QStringList& pkColumns)
{
    if (pkColumns.isEmpty())
        return false;
    if (HasColumn(indexList, u"origin"_s))
        return indexList.GetValueByName(row, u"origin"_s).compare(u"pk"_s, Qt::CaseInsensitive) == 0;
    const IRecordSetPtr info = GetRecordSet(u"pragma "_s + dbPrefix + u"index_info("_s
        + QuoteIdentifier(indexList.GetValueByName(row, u"name"_s)) + u')');
    if (info->GetRecordCount() != pkColumns.size())
        return false;
    for (int i = 0; i < info->GetRecordCount(); ++i) {
        if (info->GetValueByName(i, u"name"_s).compare(pkColumns[i], Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool TDLSQLiteDatabase::HasPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList,
    const QStringList& pkColumns)
{
    for (int i = 0; i < indexList.GetRecordCount(); ++i) {
        if (IsPrimaryKeyIndex(dbPrefix, indexList, i, pkColumns))
            return true;
    }
    return false;
}

QString TDLSQLiteDatabase::GetSelectSQL(const QString& tableName, const QStringList& fields)
{
    QString columns = u"*"_s;
    if (!fields.isEmpty()) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted.append(QuoteIdentifier(field));
        columns = quoted.join(u", "_s);
    }
    if (TableExists(tableName)) {
        const QString rowid = GetRowIDFieldName(tableName);
        if (!rowid.isEmpty())
            columns = u"%1 as %2, "_s.arg(rowid, rowid) + columns;
    }
    const QString text = u"select "_s + columns + u" from "_s + QuoteQualifiedName(tableName);
    if (IsValidSQL(text))
        return text;
    QString schema, name;
    SplitQualifiedName(tableName, schema, name);
    const QString fullText = u"select docid from "_s + QuoteQualifiedName(tableName) + u" where "_s
        + QuoteIdentifier(name) + u" match '%'"_s;
    return IsValidSQL(fullText) ? fullText : text;
}

QString TDLSQLiteDatabase::GetUniqueTableName(const QString& databaseName, const QString& prefix)
{
    for (int i = 1;; ++i) {
        const QString name = prefix + QString::number(i);
        if (!TableExists(QualifyName(databaseName, name)))
            return name;
    }
}

bool TDLSQLiteDatabase::HasOrderBy(const QString& sql) const
{
    return TSQLiteParser::GetParser(sql)->HasOrderBy();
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
                return n > std::numeric_limits<int>::max() ? -1 : int(n);   // never narrowed
        } catch (...) {
        }
    }
    TSQLiteStmt stmt(nullptr, TSQLiteStmtFinalizer{FSQLite3Driver});
    PrepareSQLChecked(sql, stmt);
    if (!stmt)
        return 0;
    qint64 rows = 0;
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            CheckError(rc, sql);
            break;
        }
        ++rows;
    }
    return rows > std::numeric_limits<int>::max() ? -1 : int(rows);
}

// ---------------------------------------------------------------- record reading and writing through SQL

namespace {

// Values above this size (and at least kDeferredValueMinimum bytes) wait for LoadField.
// A deferred memo keeps this many bytes of UTF-8 as its preview.
constexpr int kPreviewBytes = 512;
// sqlite3_column_type's answers.
constexpr int kStorageInteger = 1, kStorageFloat = 2, kStorageText = 3;
// Texts up to this many bytes may be widened from ASCII while loading.
constexpr int kWidenedTextUnits = 256;

// The n bytes as UTF-16 units into out, false (out then undefined) when one
// of them is no ASCII character.
bool WidenAscii(const unsigned char* bytes, int n, char16_t* out)
{
    unsigned char any = 0;
    for (int i = 0; i < n; ++i) {
        any |= bytes[i];
        out[i] = bytes[i];
    }
    return any < 0x80;
}

bool IsMemoType(TFieldType type)
{
    return type == ftMemo || type == ftFmtMemo || type == ftWideMemo;
}

bool IsBlobType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic;
}

TDLSQLDataSet* SQLDataSetOf(TDataSet* dataSet)
{
    return qobject_cast<TDLSQLDataSet*>(dataSet);
}

// The stored value of an SQL dataset's field as a parameter: the type follows the value.
void StoredValueToParam(const QVariant& value, int size, TParam& param)
{
    param.SetSize(size);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        param.SetAsBytes(value.toByteArray());
        break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar: case QMetaType::Long: case QMetaType::ULong:
        param.SetAsLargeInt(value.toLongLong());
        break;
    case QMetaType::Float: case QMetaType::Double:
        param.SetAsFloat(value.toDouble());
        break;
    default:
        if (!value.isValid() || value.isNull()) {
            param.SetDataType(ftWideString);
            param.Clear();
            param.SetBound(true);
        } else {
            param.SetAsString(value.toString());
        }
        break;
    }
}

// A date-time by the storage settings.
void DateTimeToParam(TFieldType type, TDateTime value, TParam& param)
{
    const TSQLiteStorageSettings& settings = *SQLiteStorageSettings();
    const TTimeType timeType = settings.TimeType.load();
    if (timeType == ttTextISO8601 || timeType == ttText) {
        QString text;
        if (type == ftDate)
            text = DateToISOStr(value);
        else if (type == ftTime)
            text = TimeToISOStr(value);
        else
            text = timeType == ttTextISO8601 ? DateTimeToISO8601Str(value) : DateTimeToISOStr(value);
        param.SetDataType(ftString);
        param.SetValue(text);
        return;
    }
    const QVariant number = DateTimeToNumeric(value, settings.NumTimeType.load());
    if (number.typeId() == QMetaType::Double) {
        param.SetDataType(ftFloat);
        param.SetValue(number.toDouble());
    } else {
        param.SetDataType(ftLargeint);
        param.SetValue(std::int64_t(number.toLongLong()));
    }
}

void GuidToParam(const QVariant& value, TParam& param)
{
    const TGUID guid = value.typeId() == QMetaType::QByteArray ? BytesToGUID(value.toByteArray())
                                                                : StringToGUID(value.toString());
    switch (SQLiteStorageSettings()->GuidType.load()) {
    case gtBlob:
        param.SetDataType(ftBlob);
        param.SetValue(GUIDToBytes(guid));
        param.SetSize(16);
        break;
    case gtText:
        param.SetDataType(ftString);
        param.SetValue(GUIDToString(guid).mid(1, 36));
        break;
    case gtTextWithBraces:
        param.SetDataType(ftString);
        param.SetValue(GUIDToString(guid));
        break;
    }
}

// A value of a field of any other dataset, by the field's type.
void PlainValueToParam(TFieldType type, const QVariant& value, int size, TParam& param)
{
    param.SetDataType(type);
    param.SetSize(size);
    param.SetBound(true);
    if (!value.isValid() || value.isNull()) {
        param.Clear();
        return;
    }
    switch (type) {
    case ftGuid:
        GuidToParam(value, param);
        break;
    case ftDate: case ftTime: case ftDateTime:
        DateTimeToParam(type, value.toDouble(), param);
        break;
    case ftSmallint: case ftInteger: case ftWord:
        param.SetValue(std::int32_t(value.toInt()));
        break;
    case ftLargeint: case ftAutoInc:
        param.SetValue(std::int64_t(value.toLongLong()));
        break;
    case ftFloat:
        param.SetValue(value.toDouble());
        break;
    case ftCurrency:
        param.SetValue(TCurrencyValue{std::int64_t(std::llround(value.toDouble() * 10000.0))});
        break;
    case ftBoolean:
        param.SetValue(value.toBool());
        break;
    case ftBlob: case ftGraphic: case ftBytes: case ftVarBytes:
        param.SetValue(value.toByteArray());
        break;
    default:
        param.SetValue(value.toString());
        break;
    }
}

void ValueToParam(TField* field, bool oldValue, TParam& param)
{
    if (TDLSQLDataSet* ds = SQLDataSetOf(field->DataSet())) {
        StoredValueToParam(oldValue ? ds->GetActualOldValue(field) : ds->GetActualValue(field), field->DataSize(),
            param);
        return;
    }
    PlainValueToParam(field->DataType(), oldValue ? field->OldValue() : field->AsVariant(), field->DataSize(), param);
}

void AddParams(TDataSet* dataSet, const QString& names, TParams& params, bool oldValues)
{
    QStringList list;
    SplitIdentifierList(names, list, u';');
    for (const QString& name : std::as_const(list))
        ValueToParam(dataSet->FieldByName(name), oldValues, params.Add());
}

} // namespace

QString SQLStringLiteral(const QString& value)
{
    return SingleQuoted(value);
}

QString FieldOriginName(const TField* field)
{
    return field->Origin().isEmpty() ? field->FieldName() : field->Origin();
}

QString FieldOriginColumn(const TField* field)
{
    const QString origin = FieldOriginName(field);
    // the last dot before a quoted name that ends the origin, right after a
    // closing quote: a reference quoted part by part
    for (qsizetype dot = origin.lastIndexOf(u'.'); dot > 0; dot = origin.lastIndexOf(u'.', dot - 1)) {
        const QStringView tail = QStringView(origin).sliced(dot + 1);
        const QChar before = origin[dot - 1];
        if ((before == u']' || before == u'"' || before == u'`') && IsQuotedIdentifier(tail))
            return tail.toString();
    }
    return QuoteIdentifier(origin);
}

bool IsAliasedField(const TField* field)
{
    return field && SQLDataSetOf(field->DataSet())
        && FieldOriginName(field).compare(field->FieldName(), Qt::CaseInsensitive) != 0;
}

void FieldToParam(TField* field, TParam& param)
{
    ValueToParam(field, false, param);
}

void FieldOldValueToParam(TField* field, TParam& param)
{
    ValueToParam(field, true, param);
}

void AddKeyParams(TDataSet* dataSet, const QString& names, TParams& params)
{
    AddParams(dataSet, names, params, false);
}

void AddOldKeyParams(TDataSet* dataSet, const QString& names, TParams& params)
{
    AddParams(dataSet, names, params, true);
}

TRecDataClass TDLSQLiteDatabase::RecDataClass()
{
    return &MakeRecData<TDLSQLiteRecData>;
}

void TDLSQLiteDatabase::LoadRecords(TDLDataSet* dataSet, TSQLiteSQLHandle& handle, int offset, int limit)
{
    if (dataSet->Recs())
        dataSet->Recs()->Clear();
    const QString sql = handle.CurrentStatement();
    TDLSQLDataSet* sqlDataSet = SQLDataSetOf(dataSet);
    const auto finish = [&] {
        DoAfterExecute(sql);
        FLastLockTime = NowAsDateTime();
    };
    if (!handle.Handle()) {
        finish();
        return;
    }
    try {
        DoBeforeExecute(sql);
        const qint64 end = qint64(offset) + limit;
        int steps = 0;
        for (;;) {
            const int rc = Drv().sqlite3_step(handle.Handle());
            if (rc == SQLITE_DONE) {
                if (sqlDataSet)
                    sqlDataSet->SetEofReached(true);
                break;
            }
            if (++steps >= 100) {
                steps = 0;
                bool doContinue = true;
                DoOnProgress(doContinue);
                if (!doContinue) {
                    if (sqlDataSet)
                        sqlDataSet->MarkAborted();
                    break;
                }
            }
            if (rc == SQLITE_INTERRUPT) {
                if (sqlDataSet)
                    sqlDataSet->MarkAborted();
                break;
            }
            if (rc != SQLITE_ROW) {
                // misuse included: ending quietly would pass fewer rows off as the whole result
                handle.Finalize();
                CheckError(rc, sql);
                break;
            }
            const qint64 row = handle.LastSteppedRecNo();
            if (row >= offset && row < end)
                LoadRecord(dataSet, handle.Handle(), false);
            handle.SetLastSteppedRecNo(row + 1);
            // a count beyond the 32-bit range stays unknown rather than wrap
            if (sqlDataSet && row + 1 <= std::numeric_limits<int>::max() && sqlDataSet->LastRecNo() < row + 1)
                sqlDataSet->SetLastRecNo(int(row + 1));
            if (row + 1 >= end)
                break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TDLSQLiteDatabase::LoadRecord(TDLDataSet* dataSet, sqlite3_stmt* statement, bool loadBlobs)
{
    std::unique_ptr<TDLRecData> item = dataSet->NewRecData();
    auto* sqliteRec = AsSQLiteRecData(item.get());
    if (sqliteRec)
        sqliteRec->SetEncoding(Encoding());
    const TLoadPlan& plan = LoadPlanOf(dataSet);
    const bool mayDefer = !dataSet->OriginKeyFieldNames().isEmpty() && SQLDataSetOf(dataSet);
    const int columns = std::min(Drv().sqlite3_column_count(statement), int(plan.Columns.size()));
    // a field the statement does not deliver is fetched on demand
    for (TField* field : columns == int(plan.Columns.size()) ? plan.MarkedUnloaded : plan.Marked)
        item->SetDataFlags(field, true, false);
    for (int i = 0; i < columns; ++i) {
        if (TField* field = plan.Columns[std::size_t(i)])
            LoadColumnInto(dataSet, item.get(), sqliteRec, field, plan.Slots[std::size_t(i)], statement, i,
                loadBlobs, mayDefer);
    }
    dataSet->AddRecData(item, true);
}

const TDLSQLiteDatabase::TLoadPlan& TDLSQLiteDatabase::LoadPlanOf(TDLDataSet* dataSet)
{
    const TFields& fields = dataSet->Fields();
    const TFieldDefs& defs = dataSet->FieldDefs();
    const TDLDataSetData* store = dataSet->Recs();
    if (store && FLoadPlan.StoreSerial == store->Serial() && FLoadPlan.FieldCount == fields.Count()
        && FLoadPlan.DefCount == defs.Count())
        return FLoadPlan;
    FLoadPlan = TLoadPlan();
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i]->FieldKind() == fkData && !IsRecordIndexField(fields[i]))
            FLoadPlan.Marked.push_back(fields[i]);
    for (int i = 0; i < defs.Count(); ++i) {
        TField* field = dataSet->FindField(defs[i].Name);
        FLoadPlan.Columns.push_back(field);
        // the slot of a field the store does not know stays unknown: the
        // record's own look-up then raises as it always did
        const int slot = store && field ? store->GetFieldIndex(field) : -1;
        FLoadPlan.Slots.push_back(store && slot < store->FieldCount() ? slot : -1);
    }
    for (TField* field : FLoadPlan.Marked)
        if (std::find(FLoadPlan.Columns.begin(), FLoadPlan.Columns.end(), field) == FLoadPlan.Columns.end())
            FLoadPlan.MarkedUnloaded.push_back(field);
    // without a store nothing is kept: the next row looks again
    FLoadPlan.StoreSerial = store ? store->Serial() : 0;
    FLoadPlan.FieldCount = fields.Count();
    FLoadPlan.DefCount = defs.Count();
    return FLoadPlan;
}

void TDLSQLiteDatabase::LoadColumn(TDLDataSet* dataSet, TDLRecData* record, TField* field, sqlite3_stmt* statement,
    int column, bool loadBlobs, bool mayDefer)
{
    LoadColumnInto(dataSet, record, AsSQLiteRecData(record), field, -1, statement, column, loadBlobs,
        mayDefer);
}

void TDLSQLiteDatabase::LoadColumnInto(TDLDataSet* dataSet, TDLRecData* record, TDLSQLiteRecData* sqliteRec,
    TField* field, int slot, sqlite3_stmt* statement, int column, bool loadBlobs, bool mayDefer)
{
    // Each sqlite3_column_* call takes the connection's lock; the value calls
    // on the column's value take none. A statement is stepped and read by one
    // thread at a time, which is all the unprotected value asks for.
    sqlite3_value* value = Drv().sqlite3_column_value(statement, column);
    const int type = Drv().sqlite3_value_type(value);
    // One write per value: the storage class, the bytes and both flags.
    const auto load = [&](const void* buffer, int size, bool hasData, bool deferred) {
        if (sqliteRec && slot >= 0)
            sqliteRec->LoadSlotValue(slot, type, buffer, size, hasData, deferred);
        else if (sqliteRec)
            sqliteRec->LoadValue(field, type, buffer, size, hasData, deferred);
        else
            record->LoadData(field, buffer, size, hasData, deferred);
    };
    if (type == SQLITE_NULL) {
        load(nullptr, 0, false, false);
        return;
    }
    // Key fields are never deferred: a preview as the old key value would match no row.
    const auto deferrable = [&](int bytes) {
        if (loadBlobs || !mayDefer || bytes < kDeferredValueMinimum || bytes <= DefaultMaxBlobSize())
            return false;
        QStringList keys;
        SplitIdentifierList(dataSet->KeyFieldNames(), keys, u';');
        return !keys.contains(field->FieldName(), Qt::CaseInsensitive);
    };
    switch (type) {
    case kStorageInteger: {
        const std::int64_t v = Drv().sqlite3_value_int64(value);
        load(&v, 8, true, false);
        break;
    }
    case kStorageFloat: {
        const double v = Drv().sqlite3_value_double(value);
        load(&v, 8, true, false);
        break;
    }
    case kStorageText: {
        if (IsMemoType(field->DataType()) && deferrable(Drv().sqlite3_value_bytes(value))) {
            const char* utf8 = reinterpret_cast<const char*>(Drv().sqlite3_value_text(value));
            const int size = Drv().sqlite3_value_bytes(value);
            int cut = std::min(size, kPreviewBytes);
            while (cut > 0 && cut < size && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                --cut;
            const QString preview = QString::fromUtf8(utf8, cut);
            load(preview.utf16(), int(preview.size() * 2), true, true);
            break;
        }
        // A short ASCII text of a UTF-8 file is widened here: the engine's
        // UTF-16 conversion would give the same units at several times the cost.
        if (Encoding() == QStringConverter::Utf8) {
            const auto* utf8 = Drv().sqlite3_value_text(value);
            const int size = Drv().sqlite3_value_bytes(value);
            char16_t wide[kWidenedTextUnits];
            if (size <= kWidenedTextUnits && WidenAscii(utf8, size, wide)) {
                load(wide, size * 2, true, false);
                break;
            }
        }
        const void* text = Drv().sqlite3_value_text16(value);
        load(text, Drv().sqlite3_value_bytes16(value), true, false);
        break;
    }
    default: {
        const int bytes = Drv().sqlite3_value_bytes(value);
        if (IsBlobType(field->DataType()) && deferrable(bytes)) {
            load(nullptr, 0, true, true);
            break;
        }
        load(Drv().sqlite3_value_blob(value), bytes, true, false);
        break;
    }
    }
}

void TDLSQLiteDatabase::LoadField(TDLDataSet* dataSet, TField* field)
{
    CheckConnected();
    TDLRecData* record = dataSet->ActiveRecData();
    TDLSQLDataSet* sqlDataSet = SQLDataSetOf(dataSet);
    if (!record || !sqlDataSet)
        return;
    const TFieldInfoRecs& infos = sqlDataSet->FieldInfoRecs();
    const auto info = std::find_if(infos.begin(), infos.end(),
        [&](const TFieldInfoRec& r) { return r.FinalName.compare(field->FieldName(), Qt::CaseInsensitive) == 0; });
    if (info == infos.end() || info->TableIndex < 0 || info->TableIndex >= int(sqlDataSet->TableInfoRecs().size()))
        return;
    const TTableInfoRec& table = sqlDataSet->TableInfoRecs()[std::size_t(info->TableIndex)];
    TParams params;
    const QString clause = GetKeyWhereClause(dataSet, params);
    const QString sql = u"select %1 from %2 %3"_s.arg(QuoteQualifiedFieldName(info->FieldName),
        QualifyName(table.DatabaseName, table.TableName), clause);
    const std::unique_ptr<TSQLiteSQLHandle> handle = CreateSQLHandle(sql);
    Prepare(*handle);
    BindParams(handle.get(), &params);
    const int rc = Drv().sqlite3_step(handle->Handle());
    if (rc == SQLITE_DONE)
        return;
    LoadColumn(dataSet, record, field, handle->Handle(), 0, true, false);
    dataSet->DataEvent(deFieldChange, {field, dataSet->CurrentRow()});
}

QString TDLSQLiteDatabase::GetKeyWhereClause(TDLDataSet* dataSet)
{
    TParams params;
    return GetKeyWhereClause(dataSet, params);
}

QString TDLSQLiteDatabase::GetKeyWhereClause(TDLDataSet* dataSet, TParams& params)
{
    if (!dataSet)
        return {};
    const int first = params.Count();
    AddOldKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    const QString& origin = dataSet->OriginKeyFieldNames();
    QString clause;
    qsizetype index = 1;
    for (int k = 0; index <= origin.size(); ++k) {
        const QString item = ExtractListItem(origin, index, u';');
        clause += (k == 0 ? u"where "_s : u" and "_s) + QuoteIdentifier(item);
        const bool isNull = first + k < params.Count() && params[first + k].IsNull();
        clause += isNull ? u" is ?"_s : u" = ?"_s;
    }
    return clause;
}

QString TDLSQLiteDatabase::FormatFieldsList(const QString& value)
{
    QStringList items;
    qsizetype index = 1;
    while (index <= value.size())
        items.append(QuoteIdentifier(ExtractListItem(value, index, u';')));
    return items.join(u", "_s);
}

namespace {

// One column of an insert: its parameter from the field, the text form when
// the mappings lack the type; the column's name as it is, quoted when the
// statement is written.
void AddInsertColumn(const TDLSQLiteDatabase& db, TField* field, const QString& column, TParams& params,
    QStringList& columns);

// The text form of a parameter whose type the connection's mappings do not take.
void ApplyTextFallback(const TDLSQLiteDatabase& db, TField* field, TParam& param, bool setStringType)
{
    const TFieldType type = param.DataType();
    // The type test last: it looks the type up in the mappings.
    if (param.IsNull() || (type != ftWideString && type != ftWideMemo) || db.SupportsDataType(type))
        return;
    param.SetValue(field->AsWideString());
    if (setStringType)
        param.SetDataType(ftString);
}

void AddInsertColumn(const TDLSQLiteDatabase& db, TField* field, const QString& column, TParams& params,
    QStringList& columns)
{
    TParam& param = params.Add();
    FieldToParam(field, param);
    ApplyTextFallback(db, field, param, true);
    columns.append(column);
}

} // namespace

void TDLSQLiteDatabase::ExecuteInsert(const QString& tableName, const QStringList& columns, const TParams& params,
    TSQLiteSQLHandle* kept)
{
    if (columns.isEmpty())
        throw Exception(LoadResString(u"Could not insert empty record"_s));
    // The kept statement's text, when it was written for this table and these columns.
    if (kept && kept->Prepared() && !kept->FSingleText.isNull() && kept->FInsertTable == tableName
        && kept->FInsertColumns == columns) {
        Execute(kept->FSingleText, &params, *kept);
        return;
    }
    QStringList quoted;
    QStringList values;
    for (const QString& column : columns) {
        quoted.append(QuoteIdentifier(column));
        values.append(u"?"_s);
    }
    const QString sql = u"insert into %1(%2) values(%3)"_s.arg(QuoteQualifiedName(tableName),
        quoted.join(u", "_s), values.join(u", "_s));
    if (!kept) {
        Execute(sql, &params);
        return;
    }
    Execute(sql, &params, *kept);
    kept->FInsertTable = tableName;
    kept->FInsertColumns = columns;
}

void TDLSQLiteDatabase::InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls)
{
    TParams params;
    QStringList columns;
    InsertRecordColumns(dataSet, insertNulls, columns, params);
    ExecuteInsert(tableName, columns, params);
}

void TDLSQLiteDatabase::InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls,
    TSQLiteSQLHandle& kept)
{
    TParams params;
    QStringList columns;
    InsertRecordColumns(dataSet, insertNulls, columns, params);
    ExecuteInsert(tableName, columns, params, &kept);
}

void TDLSQLiteDatabase::InsertRecordColumns(TDLDataSet* dataSet, bool insertNulls, QStringList& columns,
    TParams& params)
{
    const TFields& fields = dataSet->Fields();
    columns.reserve(fields.Count());
    const bool editing = dataSet->State() == dsEdit || dataSet->State() == dsInsert;
    TDLRecData* record = dataSet->ActiveRecData();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        if (!editing)
            dataSet->RequestFullData(field);
        if (field->ReadOnly() || field->FieldKind() != fkData || IsRecordIndexField(field))
            continue;
        const bool hasData = record && record->GetHasData(field);
        // A field never set keeps its column default: an explicit NULL would
        // fail a NOT NULL column that has one.
        const bool setToNull = insertNulls && record && (!editing || record->GetModified(field));
        if (hasData || setToNull)
            AddInsertColumn(*this, field, FieldOriginName(field), params, columns);
    }
}

void TDLSQLiteDatabase::InsertCurrentRecord(TDataSet* dataSet, const QString& tableName, bool /*insertNulls*/,
    const QString& skipField)
{
    TParams params;
    QStringList columns;
    const TFields& fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        if (field->FieldKind() != fkData || IsRecordIndexField(field)
            || field->FieldName().compare(skipField, Qt::CaseInsensitive) == 0)
            continue;
        AddInsertColumn(*this, field, field->FieldName(), params, columns);
    }
    ExecuteInsert(tableName, columns, params);
}

void TDLSQLiteDatabase::InsertCurrentRecord(IZelDataSet* dataSet, const QString& tableName, bool insertNulls,
    TSQLiteSQLHandle& kept)
{
    TParams params;
    QStringList columns;
    const int count = dataSet->GetFieldCount();
    columns.reserve(count);
    for (int i = 0; i < count; ++i) {
        const IZelFieldPtr field = dataSet->GetFields(i);
        const QVariant value = field->GetAsVariant();
        if (value.isNull() && !insertNulls)
            continue;
        TParam& param = params.Add();
        const TFieldType type = field->GetDataType();
        if (value.isNull()) {
            param.SetDataType(type);
            param.Clear();
        } else if (value.typeId() == QMetaType::Bool) {
            param.SetAsBoolean(value.toBool());
        } else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            param.SetAsLargeInt(value.toLongLong());
        } else if (value.typeId() == QMetaType::Double) {
            param.SetAsFloat(value.toDouble());
        } else if (value.typeId() == QMetaType::QByteArray) {
            param.SetAsBytes(value.toByteArray());
            param.SetDataType(ftBytes);   // an empty value stays an empty BLOB
        } else {
            const QString text = value.toString();
            bool ok = false;
            // Exact numbers arrive as their text, in the C locale.
            const double number = (type == ftBCD || type == ftFMTBcd || type == ftFloat) ? text.toDouble(&ok) : 0;
            if (ok)
                param.SetAsFloat(number);
            else
                param.SetAsString(text);
        }
        columns.append(field->GetFieldName());
    }
    ExecuteInsert(tableName, columns, params, &kept);
}

void TDLSQLiteDatabase::InsertDataSet(TDataSet* dataSet, const QString& tableName, bool insertNulls,
    const QString& skipField)
{
    dataSet->First();
    while (!dataSet->Eof()) {
        InsertCurrentRecord(dataSet, tableName, insertNulls, skipField);
        dataSet->Next();
    }
}

void TDLSQLiteDatabase::PerformInsert(TDLDataSet* dataSet, const QString& tableName)
{
    const TDLSQLDataSet* sqlDataSet = SQLDataSetOf(dataSet);
    InsertCurrentRecord(dataSet, tableName, sqlDataSet && sqlDataSet->InsertNulls());
}

namespace {

[[noreturn]] void ThrowRowNotFound()
{
    throw Exception(LoadResString(u"The row was not found: it was changed or deleted by someone else."_s));
}

} // namespace

bool TDLSQLiteDatabase::CheckKeyNamesOneRow(TDLDataSet* dataSet, const QString& tableName, const QString& clause,
    const TParams& keyParams)
{
    if (!ViewExists(tableName))
        return false;
    // Through INSTEAD OF triggers changes() says nothing, so the rows are counted first.
    const std::unique_ptr<TSQLiteSQLHandle> handle =
        CreateSQLHandle(u"select count(*) from (select 1 from %1 %2 limit 2)"_s.arg(QuoteQualifiedName(tableName), clause));
    Prepare(*handle);
    BindParams(handle.get(), &keyParams);
    const int rc = Drv().sqlite3_step(handle->Handle());
    if (rc != SQLITE_ROW)
        CheckError(rc, handle->CurrentStatement(), &keyParams);
    const qint64 rows = rc == SQLITE_ROW ? Drv().sqlite3_column_int64(handle->Handle(), 0) : 0;
    if (rows > 1)
        throw Exception(LoadResString(
            u"The rows cannot be told apart, so there is no way to say which one to update."_s));
    if (rows == 0)
        ThrowRowNotFound();
    (void)dataSet;
    return true;
}

void TDLSQLiteDatabase::PerformUpdate(TDLDataSet* dataSet, const QString& tableName)
{
    TParams keyParams;
    const QString clause = GetKeyWhereClause(dataSet, keyParams);
    if (clause.isEmpty())
        throw Exception(LoadResString(u"Cannot update a read-only dataset"_s));
    TDLRecData* record = dataSet->ActiveRecData();
    TParams params;
    QString sql = u"update %1 set "_s.arg(QuoteQualifiedName(tableName));
    bool any = false;
    const TFields& fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        if (field->FieldKind() != fkData || IsRecordIndexField(field) || !record || !record->GetModified(field))
            continue;
        if (any)
            sql += u", "_s;
        sql += FieldOriginColumn(field) + u" = ?"_s;
        TParam& param = params.Add();
        FieldToParam(field, param);
        ApplyTextFallback(*this, field, param, false);
        any = true;
    }
    if (!any)
        return;
    const bool view = CheckKeyNamesOneRow(dataSet, tableName, clause, keyParams);
    sql += u' ' + clause;
    AddOldKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    Execute(sql, &params);
    // A row changed or deleted meanwhile by another connection is matched by
    // no key: the edit stays open rather than seeming stored.
    if (!view && GetChanges() == 0)
        ThrowRowNotFound();
}

void TDLSQLiteDatabase::PerformDelete(TDLDataSet* dataSet, const QString& tableName)
{
    TParams params;
    const QString clause = GetKeyWhereClause(dataSet, params);
    if (clause.isEmpty())
        throw Exception(LoadResString(u"Cannot update a read-only dataset"_s));
    const bool view = CheckKeyNamesOneRow(dataSet, tableName, clause, params);
    Execute(u"delete from %1 %2"_s.arg(QuoteQualifiedName(tableName), clause), &params);
    if (!view && GetChanges() == 0)
        ThrowRowNotFound();
}

TField* TDLSQLiteDatabase::ModifiedRowIDAlias(TDLDataSet* dataSet, const QString& tableName)
{
    TDLRecData* record = dataSet->ActiveRecData();
    if (!record)
        return nullptr;
    QString alias;
    bool asked = false;
    const TFields& fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        if (field->FieldKind() != fkData || IsRecordIndexField(field) || !record->GetModified(field)
            || field->IsNull())
            continue;
        if (!asked) {
            alias = GetRowIDAliasName(tableName);
            asked = true;
        }
        if (!alias.isEmpty() && UnicodeSameText(UnquoteIdentifier(FieldOriginColumn(field)), alias))
            return field;
    }
    return nullptr;
}

bool TDLSQLiteDatabase::RefreshCurrentRecord(TDLDataSet* dataSet, const QString& tableName)
{
    QStringList columns;
    const TFields& fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TField* field = fields[i];
        if (field->FieldKind() == fkData && !IsRecordIndexField(field))
            columns.append(FieldOriginColumn(field) + u' ' + QuoteIdentifier(field->FieldName()));
    }
    if (columns.isEmpty())
        return true;
    const bool rowidKey = IsRowIDField(tableName, dataSet->KeyFieldNames());
    TParams unused;
    const QString clause = rowidKey ? u"where "_s + QuoteIdentifier(dataSet->KeyFieldNames()) + u" = ?"_s
                                    : GetKeyWhereClause(dataSet, unused);
    if (clause.isEmpty())
        return true;
    TParams params;
    TField* alias = rowidKey && dataSet->State() == dsEdit ? ModifiedRowIDAlias(dataSet, tableName) : nullptr;
    if (dataSet->State() == dsInsert
        && SameQualifiedFieldName(dataSet->OriginKeyFieldNames(), GetRowIDFieldName(tableName))) {
        // the new row's key: the last insert rowid, bound as 64 bits
        params.Add().SetAsLargeInt(GetLastInsertRowID());
    } else if (alias) {
        // The edit gave the row a new rowid through its INTEGER PRIMARY KEY:
        // the row is found, and written back from now on, by that value.
        FieldToParam(alias, params.Add());
    } else {
        AddKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    }
    // The row is read straight into the active record: every value whole,
    // with its storage class, and marked modified as a copied field is.
    TDLRecData* record = dataSet->ActiveRecData();
    const std::unique_ptr<TSQLiteSQLHandle> handle =
        CreateSQLHandle(u"select %1 from %2 "_s.arg(columns.join(u", "_s), QuoteQualifiedName(tableName)) + clause);
    Prepare(*handle);
    BindParams(handle.get(), &params);
    sqlite3_stmt* stmt = handle->Handle();
    const int rc = Drv().sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        CheckError(rc, handle->CurrentStatement(), &params);
        return false;
    }
    if (record) {
        const int count = Drv().sqlite3_column_count(stmt);
        for (int i = 0; i < count; ++i) {
            TField* field = dataSet->FindField(SQLiteText16(Drv().sqlite3_column_name16(stmt, i)));
            if (!field)
                continue;
            LoadColumn(dataSet, record, field, stmt, i, true, false);
            record->SetModified(field, true);
        }
    }
    if (TDLSQLDataSet* sqlDataSet = SQLDataSetOf(dataSet))
        sqlDataSet->NotePostedKeyValues();
    return true;
}

void TDLSQLiteDatabase::UpdateIndexDefs(const QString& tableName, TIndexDefs& indexDefs)
{
    indexDefs.Clear();
    QString schema, table;
    SplitQualifiedName(tableName, schema, table);
    const QString dbPrefix = QuoteIdentifier(SchemaOrMain(schema)) + u'.';
    const IRecordSetPtr tableInfo = GetRecordSet(u"pragma "_s + dbPrefix + u"table_info("_s + QuoteIdentifier(table) + u')');
    QStringList pkColumns;
    ReadPrimaryKeyColumns(*tableInfo, pkColumns);
    const IRecordSetPtr indexList = GetRecordSet(u"pragma "_s + dbPrefix + u"index_list("_s + QuoteIdentifier(table) + u')');
    bool primaryPlaced = false;
    if (pkColumns.size() == 1 && !HasPrimaryKeyIndex(dbPrefix, *indexList, pkColumns)) {
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            if (tableInfo->GetValueByName(i, u"name"_s).compare(pkColumns[0], Qt::CaseInsensitive) != 0)
                continue;
            if (tableInfo->GetValueByName(i, u"type"_s).toUpper() == u"INTEGER"_s) {
                indexDefs.Add(QString(), tableInfo->GetValueByName(i, u"name"_s), ixPrimary | ixUnique);
                primaryPlaced = true;
            }
            break;
        }
    }
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        TIndexOptions options = indexList->GetValueByName(i, u"unique"_s) == u"1"_s ? ixUnique : 0;
        if (!pkColumns.isEmpty() && !primaryPlaced && IsPrimaryKeyIndex(dbPrefix, *indexList, i, pkColumns))
            options |= ixPrimary;
        const QString name = indexList->GetValueByName(i, u"name"_s);
        QStringList fields;
        GetIndexFields(tableName, name, fields);
        indexDefs.Add(name, fields.join(u';'), options);
    }
    indexDefs.SetUpdated(true);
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
