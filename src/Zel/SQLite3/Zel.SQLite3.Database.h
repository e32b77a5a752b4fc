#pragma once
// One connection to one SQLite database file (or ":memory:"): open and close,
// keys, attach, backup, statement execution with its bookkeeping (keys,
// savepoints, change tracking), small queries, transactions, the pragma
// table, the schema list and the cursor holders that read through it.
// A connection belongs to the thread that made it (the main thread for user
// databases); Interrupt may be called from any thread.

#include "Zel.DataSet.Data.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.Binding.Events.h"
#include "Zel.DbCommon.TypeMapping.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.InfoRecs.h"
#include "Zel.SQLite3.RecordSet.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.SQLite3.StatementCache.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Interfaces.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QStringConverter>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <unordered_map>
#include <vector>

class IAsync;
class IZelDataSet;
class QIODevice;
class TEncoding;
class TDataSet;
class TDLDataSet;
class TDLSQLDataSet;
class TDLSQLiteRecData;
class TDLSQLiteDatabase;

// ---------------------------------------------------------------- base connection

class TBaseDatabase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
public:
    explicit TBaseDatabase(QObject* parent = nullptr) : QObject(parent) {}

    const QString& AliasName() const { return FAliasName; }
    void SetAliasName(const QString& value);
    std::function<void(QObject* sender)> OnRenameAlias;   // a TDBNotifyEvent

    bool InTransaction() { return GetInTransaction(); }
    virtual bool GetInTransaction() = 0;
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool TableExists(const QString& tableName) = 0;
    virtual void DropTable(const QString& tableName) = 0;
    virtual void DropView(const QString& viewName) = 0;

private:
    QString FAliasName;
};

// ---------------------------------------------------------------- statement handles

class TSQLHandle
{
public:
    virtual ~TSQLHandle() = default;
    virtual bool Complete() const = 0;
    virtual QString CurrentStatement() const = 0;
    virtual bool Prepared() const = 0;
};

// One SQL text split into statements, with at most one prepared engine
// statement at a time. Registered with its connection while both live.
class TSQLiteSQLHandle : public TSQLHandle
{
public:
    TSQLiteSQLHandle(const QString& sql, TDLSQLiteDatabase* database);
    ~TSQLiteSQLHandle() override;

    bool Complete() const override { return FNext >= FItems.size(); }
    QString CurrentStatement() const override;
    bool Prepared() const override { return FSQLHandle != nullptr; }
    sqlite3_stmt* Handle() const { return FSQLHandle.get(); }
    const QStringList& Items() const { return FItems; }
    int Current() const { return FCurrent; }
    qint64 LastSteppedRecNo() const { return FLastSteppedRecNo; }
    void SetLastSteppedRecNo(qint64 value) { FLastSteppedRecNo = value; }

    void Reset();
    void Finalize();
    // Holds the one statement given, split already, in place of its list.
    void Load(const QString& statement);

private:
    friend class TDLSQLiteDatabase;
    friend class TSQLiteInsertStatements;
    TDLSQLiteDatabase* FDatabase;
    QStringList FItems;
    TSQLiteStmt FSQLHandle;
    // A handle the caller keeps for runs of one statement: a run resets it
    // instead of finalising it (see TDLSQLiteDatabase::Execute with a handle).
    bool FKeepPrepared = false;
    // The text of the last run when it was this one statement alone, with
    // the kind Execute found for it: a run of the same text splits nothing.
    QString FSingleText;
    TSQLCommand FSingleCommand = scUnknown;
    // The table and column names (unquoted) that single text inserts into,
    // when InsertCurrentRecord wrote it: a row of the same names reuses it.
    QString FInsertTable;
    QStringList FInsertColumns;
    int FCurrent = -1;
    int FNext = 0;
    qint64 FLastSteppedRecNo = 0;
};

// The statements a run of inserts into one table keeps: one per column list
// the rows name (a row leaves a field it never set out, so rows of one
// reader can name different columns), a few at most, the oldest giving way.
class TSQLiteInsertStatements
{
public:
    explicit TSQLiteInsertStatements(TDLSQLiteDatabase* Database) : FDatabase(Database) {}
    TSQLiteInsertStatements(const TSQLiteInsertStatements&) = delete;
    TSQLiteInsertStatements& operator=(const TSQLiteInsertStatements&) = delete;

private:
    friend class TDLSQLiteDatabase;
    // The statement last written for these names, else a free or the oldest one.
    TSQLiteSQLHandle& For(const QString& tableName, const QStringList& columns);

    static constexpr std::size_t kKept = 8;
    TDLSQLiteDatabase* FDatabase;
    std::vector<std::unique_ptr<TSQLiteSQLHandle>> FHandles;
    std::size_t FOldest = 0;
};

// The names of the savepoints open on the connection, oldest first.
class TSavepointList
{
public:
    int Count() const { return int(FNames.size()); }
    const QString& operator[](int index) const { return FNames.at(index); }
    const QStringList& Names() const { return FNames; }
    void Clear() { FNames.clear(); }
    void Savepoint(const QString& name) { FNames.append(name); }
    // Drops the newest entry of that name and everything newer.
    void Release(const QString& name);
    // Drops everything newer than the newest entry of that name; empty clears.
    void Rollback(const QString& name);

private:
    int LastIndexOf(const QString& name) const;
    QStringList FNames;
};

// ---------------------------------------------------------------- pragma table

enum TPragmaFlag { pfRead = 1, pfWrite = 2 };
using TPragmaFlags = int;
enum TPragmaType { ptBoolean, ptEnum, ptInteger, ptString, ptList };
enum TPragmaCategory { pcLibrary, pcDatabase };

class TSQLitePragmaOptions;

class TSQLitePragmaOption
{
public:
    TSQLitePragmaOption(TSQLitePragmaOptions* owner, const QString& name, TPragmaFlags flags, TPragmaType pragmaType,
        TPragmaCategory category, const QStringList& values);

    const QString& Name() const { return FName; }
    TPragmaFlags Flags() const { return FFlags; }
    TPragmaType PragmaType() const { return FPragmaType; }
    TPragmaCategory PragmaCategory() const { return FPragmaCategory; }
    const QStringList& Values() const { return FValues; }

    // The value for a schema (empty: unqualified); empty while closed.
    QString GetValue(const QString& database) const;
    void SetValue(const QString& database, const QString& value) const;

private:
    QString QualifiedName(const QString& database) const;

    TSQLitePragmaOptions* FOwner;
    QString FName;
    TPragmaType FPragmaType;
    QStringList FValues;
    TPragmaFlags FFlags;
    TPragmaCategory FPragmaCategory;
};

class TSQLitePragmaOptions
{
public:
    explicit TSQLitePragmaOptions(TDLSQLiteDatabase* database);
    int Count() const { return int(FItems.size()); }
    // Raises std::out_of_range outside the list.
    TSQLitePragmaOption* Items(int index) const { return FItems.at(std::size_t(index)).get(); }
    TSQLitePragmaOption* GetByName(const QString& name) const;
    TDLSQLiteDatabase* Database() const { return FDatabase; }

private:
    TDLSQLiteDatabase* FDatabase;
    std::vector<std::unique_ptr<TSQLitePragmaOption>> FItems;
};

// ---------------------------------------------------------------- cursor holders

// An object that keeps a prepared statement open between calls (an SQL
// dataset's pager). Registered with the connection, which never owns it.
class IDLCursorHolder : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{5E1B0F5C-7A2E-4C1D-9C3B-6D0A2F7E4B11}")
    // Finalises the held statement unless a read is in progress.
    virtual void ReleaseCursor() = 0;
    virtual bool IsReading() = 0;
    virtual sqlite3_stmt* CursorStatement() = 0;
};

struct TOpenStatement
{
    QString SQL;
    sqlite3_stmt* Statement = nullptr;
};

// Raised by the outermost hold of any connection on the main thread.
extern std::function<void(TDLSQLiteDatabase* database)> HoldStartedEvent;

// ---------------------------------------------------------------- connection

// Published by the schema model, so the meta-object system knows its member
// names; the members are lifted into the global namespace.
namespace ZelSQLite3Database {
Q_NAMESPACE
enum TDatabaseStatus { dsConnected, dsDisconnected, dsUnavailable, dsAccessError };
Q_ENUM_NS(TDatabaseStatus)
} // namespace ZelSQLite3Database
using ZelSQLite3Database::TDatabaseStatus;
using enum ZelSQLite3Database::TDatabaseStatus;

enum TStringOption { soUseMemo = 1, soUseDefaultSize = 2 };
using TStringOptions = int;

// Handlers are closures here: a connection's events are set by its owner, one each.
using TDBNotifyEvent = std::function<void(QObject* sender)>;
using TSQLEvent = std::function<void(QObject* sender, const QString& sql)>;
using TSQLAfterEvent = std::function<void(QObject* sender, const QString& sql, int errorCode)>;
using TProgressEvent = std::function<void(QObject* sender, bool& doContinue)>;
using TProfileEvent = std::function<void(QObject* sender, const QString& sql, quint64 time)>;
using TProgressProc = std::function<void(int remaining, int pageCount, bool& cancel)>;
// The bindable events of both connection classes are listed in their event tables.
ZEL_EVENT_TYPE(TDBNotifyEvent)
ZEL_EVENT_TYPE(TSQLEvent)
ZEL_EVENT_TYPE(TSQLAfterEvent)
ZEL_EVENT_TYPE(TProgressEvent)
ZEL_EVENT_TYPE(TProfileEvent)

// Shadow tables by name suffix: the kind the suffix of a table name gives
// when the rest of the name is a virtual table of a module that keeps such a
// table. ModuleOf answers the module of a virtual table (false: none); the
// first suffix that matches decides.
enum TShadowKind { skNone, skFts, skRtree };
TShadowKind ShadowKindBySuffix(const QString& tableName,
    const std::function<bool(const QString& virtualTable, QString& module)>& moduleOf);

// Backup's answer when the progress callback cancelled it: never success.
constexpr int kBackupCancelled = SQLITE_ABORT;

// A memo or BLOB value of this many bytes or more may be held back while a
// record loads (read whole later by LoadField); smaller ones always load.
constexpr int kDeferredValueMinimum = 256;

// Well-formed UTF-8 (Size bytes) as UTF-16 units into Out (room for Size
// units), their count in Units: exactly what the engine's conversion gives
// for such text. False (Out then undefined) for anything the engine reads
// its own way: malformed, overlong or cut sequences, encoded surrogates,
// code points beyond U+10FFFF, and U+FFFE and U+FFFF (read as U+FFFD).
bool WidenUtf8(const unsigned char* Bytes, int Size, char16_t* Out, int& Units);

class TSQLiteDatabaseParams
{
public:
    explicit TSQLiteDatabaseParams(TDLSQLiteDatabase* owner) : FOwner(owner) {}
    int AutoVacuum() const;
    void SetAutoVacuum(int value);
    int PageSize() const;
    void SetPageSize(int value);
    QString Encoding() const;
    void SetEncoding(const QString& value);

private:
    TDLSQLiteDatabase* FOwner;
};

// A file's identity: its canonical absolute path (compared exactly, file
// names being case-sensitive); a file that does not exist yet is its parent
// folder's canonical path and its name; ":memory:" in any case is itself.
QString SQLiteFileIdentity(const QString& fileName);
// Whether two names reach one database file: for two existing files the same
// device and inode (a hard link is the same file), else the same identity.
// An in-memory name is never the same file as anything.
bool SameSQLiteFile(const QString& fileName1, const QString& fileName2);

// The main command of one executed statement, as the connection's own
// bookkeeping tells it (plain data statements by their first word, no parse).
TSQLCommand ExecutedSQLCommand(const QString& sql);

// The process-wide default type mappings that new connections copy and the
// settings start from: the 50 SQLite defaults, filled when the unit
// initialises (before the settings unit). Main thread.
TDLTypeMappings* DefaultTypeMappings();

// The largest BLOB, in bytes, the datasets load into a grid: 100000 until the
// main view model copies the setting into it. Read on worker threads too.
int DefaultMaxBlobSize();
void SetDefaultMaxBlobSize(int Value);

// ---------------------------------------------------------------- library capabilities and routines

// What the loaded library can tell about itself; bit n of the set is the member of ordinal n.
enum TSQLiteLibraryCapability {
    lcFunctionList,
    lcFunctionListBuiltin,
    lcFunctionListKind,
    lcFunctionListEncoding,
    lcFunctionListArgCount,
    lcFunctionListFlags,
    lcCollationList,
    lcModuleList,
    lcPragmaList,
    lcTableList,
    lcAuthorizer,
};

class TSQLiteLibraryCapabilities
{
public:
    constexpr TSQLiteLibraryCapabilities() = default;
    constexpr explicit TSQLiteLibraryCapabilities(quint16 bits) : FBits(bits) {}
    constexpr bool Contains(int capability) const { return capability >= 0 && capability < 16 && (FBits >> capability) & 1; }
    constexpr void Include(TSQLiteLibraryCapability capability) { FBits = quint16(FBits | (1u << capability)); }
    constexpr quint16 Bits() const { return FBits; }
    constexpr bool operator==(const TSQLiteLibraryCapabilities&) const = default;

private:
    quint16 FBits = 0;
};

enum TSQLiteRoutineKind { rkScalar, rkAggregate, rkWindow, rkCollation, rkModule, rkUnknown };

// One function, collation or module the library offers.
class TSQLiteRoutine
{
public:
    // -1: any number of arguments; v below -2: at least -v - 2.
    std::vector<int> FArgCounts;
    QString Name;
    TSQLiteRoutineKind Kind = rkUnknown;
    bool BuiltIn = false;
    QString Encoding;
    quint32 Flags = 0;
    bool FlagsKnown = false;

    void AddArgCount(int value);
    // The counts in ascending order: "any, 1, 2", "3+".
    QString ArgCountText() const;
    bool Deterministic() const { return FlagsKnown && (Flags & 0x800u) != 0; }
    bool DirectOnly() const { return FlagsKnown && (Flags & 0x80000u) != 0; }
};

using TSQLiteRoutineList = std::vector<std::unique_ptr<TSQLiteRoutine>>;

class TDLSQLiteDatabase : public TBaseDatabase
{
    Q_OBJECT
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)
    Q_PROPERTY(int DefaultFieldSize READ DefaultFieldSize WRITE SetDefaultFieldSize)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool KeepConnection READ KeepConnection WRITE SetKeepConnection)
    Q_PROPERTY(int StringOptions READ StringOptions WRITE SetStringOptions)
    Q_PROPERTY(bool LoadExtensionEnabled READ LoadExtensionEnabled WRITE SetLoadExtensionEnabled)
    Q_PROPERTY(bool OpenReadOnly READ OpenReadOnly WRITE SetOpenReadOnly)
    Q_PROPERTY(bool ShowWaitCursor READ ShowWaitCursor WRITE SetShowWaitCursor)
    Q_PROPERTY(QString SchemaVersion READ SchemaVersion)
    Q_PROPERTY(QString DataVersion READ DataVersion)
    Q_PROPERTY(qint64 TotalChanges READ TotalChanges)
    Q_PROPERTY(bool AutoInstallGenericCollations READ AutoInstallGenericCollations WRITE SetAutoInstallGenericCollations)
public:
    explicit TDLSQLiteDatabase(QObject* parent = nullptr);
    ~TDLSQLiteDatabase() override;

    // --- platform connection
    bool Connected() const { return GetConnected(); }
    void SetConnected(bool value);
    bool GetConnected() const { return FDB != nullptr; }
    TDBNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

    // --- properties
    TSQLite3Driver* SQLite3Driver() const { return FSQLite3Driver; }
    void SetSQLite3Driver(TSQLite3Driver* value);
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool value);
    // Whether the engine's own mutex guards every call on the handle (the
    // default). Off (SQLITE_OPEN_NOMUTEX) only for a connection that a single
    // thread owns, such as a worker's own: every call then comes from one
    // thread at a time, the interrupt excepted, which takes no lock. The
    // connections of the user interface stay serialized: a database check or
    // task runs on the caller's connection from its worker for an in-memory
    // database while the window may read it. Only while closed.
    bool Serialized() const { return FSerialized; }
    void SetSerialized(bool value);
    int DefaultFieldSize() const { return FDefaultFieldSize; }
    void SetDefaultFieldSize(int value) { FDefaultFieldSize = value; }
    TStringOptions StringOptions() const { return FStringOptions; }
    void SetStringOptions(TStringOptions value);
    bool KeepConnection() const { return true; }
    void SetKeepConnection(bool) {}
    bool ShowWaitCursor() const { return FShowWaitCursor; }
    void SetShowWaitCursor(bool value) { FShowWaitCursor = value; }
    const TDLTypeMappings& TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings& value) { FTypeMappings.Assign(value); }
    TSQLiteDatabaseParams& DatabaseParams() { return FDatabaseParams; }
    bool LoadExtensionEnabled() const { return FLoadExtensionEnabled; }
    void SetLoadExtensionEnabled(bool value);
    bool AutoInstallGenericCollations() const { return FAutoInstallGenericCollations; }
    void SetAutoInstallGenericCollations(bool value) { FAutoInstallGenericCollations = value; }
    const QString& SchemaVersion() const { return FSchemaVersion; }
    const QString& DataVersion() const { return FDataVersion; }
    qint64 TotalChanges() const { return FTotalChanges; }
    sqlite3* Handle() const { return FDB.get(); }
    TDatabaseStatus Status() const { return GetStatus(); }
    bool CorruptedFile() const { return FCorruptedFile; }

    TSQLEvent BeforeExecute, AfterExecute, BeforePrepare;
    TSQLAfterEvent AfterPrepare;
    TProgressEvent OnProgress;
    // Raises OnProgress as the engine's progress handler does, for work
    // between statements that handler never sees (a script of many short
    // ones); false when the answer is to stop.
    bool ReportProgress();
    // Heard on the main thread after each statement, with its time in
    // nanoseconds. The engine times statements (a clock read before and after
    // each) only once a handler has been set on the connection: one nobody
    // listens to runs without. Setting a handler on an open connection takes
    // the engine's lock on it for a moment.
    const TProfileEvent& OnProfile() const { return FOnProfile; }
    void SetOnProfile(TProfileEvent value);
    TDBNotifyEvent OnChange, OnLoadExtension;

    // --- lifecycle, keys, attach, backup
    void CreateDatabase(int autoVacuum, int pageSize, const QString& encoding, const QByteArray& encryptionKey);
    QByteArray GetEncryptionKeys(const QString& databaseName) const;
    virtual void SetEncryptionKeys(const QString& databaseName, const QByteArray& value);
    void Attach(const QString& fileName, const QString& alias, const QByteArray& encryptionKey);
    void Detach(const QString& alias);
    int Backup(const QString& fileName, const TProgressProc& progress);
    void Interrupt();
    TDatabaseStatus GetStatus() const;
    qint64 GetLastInsertRowID() const;
    TDateTime GetLastLockTime() const { return FLastLockTime; }
    void DisableChangeNotifications();
    void EnableChangeNotifications();
    void CheckForChanges();
    void CheckConnected() const;
    static int GetSQLiteFileVersion(const QString& fileName);

    // --- errors
    int CheckError(int errorCode, const QString& sql, const TParams* params = nullptr);
    void AddErrorDetails(std::exception& e, const QString& sql, const TParams* params);
    ESQLiteException CreateDatabaseError(const QString& message, bool isFatal);

    // --- statements
    std::unique_ptr<TSQLiteSQLHandle> CreateSQLHandle(const QString& sql);
    void Prepare(TSQLiteSQLHandle& handle);
    void ExecuteNext(TSQLiteSQLHandle& handle);
    void BindParams(TSQLiteSQLHandle* handle, const TParams* params);
    void BindParamsToStatement(sqlite3_stmt* stmt, const TParams* params, const QString& statementText);
    void ResetHandles();
    void Execute(const QString& sql, const TParams* params = nullptr);
    // Execute through a handle the caller keeps for runs of one statement
    // text with new parameters: prepared on the first run (and again when
    // the text differs or the connection closed meanwhile), then only
    // rebound and reset, so a run of many rows prepares once. Each run has
    // what Execute has: events, change check, errors decorated with the
    // parameters; a parameter not given is NULL, as in a fresh statement.
    void Execute(const QString& sql, const TParams* params, TSQLiteSQLHandle& kept);
    // Runs the script read from Stream (from its current position to its
    // end) in Encoding as Execute runs its text, while holding only the text
    // from the unfinished statement on, so a script of any size runs in
    // memory that does not grow with it.
    void Execute(QIODevice& Stream, const TEncoding& Encoding);
    // The same with a say after each statement run: AfterStatement gets the
    // bytes of the stream read so far and the statements run, and answers
    // false to stop the script there. With StrictDecoding a byte that the
    // encoding cannot decode ends the script like a failing statement ("The
    // script is not valid %s text at byte %d"): the statements before it
    // stay run, the one it stands in never runs.
    struct TScriptRun
    {
        std::function<bool(qint64 bytesRead, qint64 statementsRun)> AfterStatement;
        bool StrictDecoding = false;
    };
    void Execute(QIODevice& Stream, const TEncoding& Encoding, const TScriptRun& Run);
    // One unnamed parameter per value: integers as 64-bit, booleans, floats,
    // texts, bytes as a BLOB; any other kind binds NULL.
    void Execute(const QString& sql, const QVariantList& values);
    void GetParamNames(const QString& sql, QStringList& paramNames);
    void CreateParams(const QString& sql, TParams& params);
    IRecordSetPtr GetRecordSet(const QString& sql);
    QString GetStringValue(const QString& sql) { return QueryFirstValue(sql); }
    QString QueryFirstValue(const QString& sql);
    void QueryColumnValues(const QString& sql, QStringList& list, int column);
    void DropTable(const QString& tableName) override;
    void DropView(const QString& viewName) override;
    int PrepareSQL(const QString& sql, TSQLiteStmt& stmt);
    // Statements of texts the program itself runs again and again, never a
    // user's own SQL (see TSQLiteStatementCache); emptied at close, at every
    // read of the schema list and when the schema version moves.
    TSQLiteStatementCache& StatementCache() { return FStatementCache; }
    // Prepares (with PrepareSQLChecked's events and errors) when the cache held none.
    void PrepareCached(TCachedStatement& stmt, const QString& sql);
    void PrepareSQLChecked(const QString& sql, TSQLiteStmt& stmt);
    bool IsPreparableSQL(const QString& sql);
    bool IsValidSQL(const QString& sql);
    void CheckValidSQL(const QString& sql);
    QString SyntaxErrorMessage(const QString& sql);
    bool IsUnsupportedSyntax(const QString& sql) { return !SyntaxErrorMessage(sql).isEmpty(); }
    QString IntegrityCheck();
    // The dataset's filter as an SQL condition for the server to apply; empty
    // when it names a field whose stored form the filter cannot compare (the
    // dataset then filters in memory).
    QString FixFilterExpression(const QString& filterExpression, const TDataSet& dataSet) const;
    bool SupportsDataType(TFieldType dataType) const { return FTypeMappings.SupportsDataType(dataType); }

    // --- transactions and savepoints
    bool GetInTransaction() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    int SavepointCount() const { return FSavepoints.Count(); }
    QString GetSavepoint(int index) const { return FSavepoints[index]; }
    QString Savepoints(int index) const { return FSavepoints[index]; }

    // --- pragma table
    TSQLitePragmaOption* GetPragma(int index) const { return FPragmas.Items(index); }
    TSQLitePragmaOption* GetPragmaByName(const QString& name) const { return FPragmas.GetByName(name); }
    int PragmaCount() const { return FPragmas.Count(); }

    // --- schema list and lookups
    void RefreshDatabases();
    void GetDatabases(QStringList& list) const { list = FDatabases; }
    void GetDatabaseNames(QStringList& list) const;
    QString GetDataVersion();
    bool GetDatabaseReadOnly(const QString& database) const;
    bool Exists() const;
    void GetValues(const QString& sql, QStringList& values);
    QStringConverter::Encoding Encoding();
    bool IsTempTrigger(const QString& triggerName);
    void GetIndexNames(const QString& databaseName, QStringList& indexNames, bool systemIndexes,
        bool qualifyIndexNames);
    void GetIndexNames(QStringList& list, bool systemIndexes);
    void GetCollationNames(const QString& databaseName, QStringList& collations);

    // --- connection state
    qint64 GetChanges() const;
    qint64 GetTotalChanges() const;
    QString CurrentSchemaVersion();
    bool HasPendingChanges();
    bool HasSQLCursor(const QString& sql);
    bool TableExists(const QString& tableName) override;

    // --- column information of statements and tables
    void GetFieldRecs(TDataSet* dataSet, TSQLHandle* sqlHandle, TFieldRecordArray& fields);
    void GetFieldsFromSQL(const QString& sql, TFieldRecordArray& fields);
    // Replaces the dataset's definitions by TSQLiteFieldDef items.
    void InitializeFieldDefs(TSQLHandle* sqlHandle, TDataSet* dataSet);
    // The columns of a stored table (the name may carry its schema).
    void GetFields(const QString& tableName, TFieldRecordArray& fieldRecs);
    // Where each result column of a SELECT comes from, with the tables'
    // rowids and keys. DataSet holds the fields made from the same text.
    void GetFieldInfoFromSQL(const QString& sql, TFieldInfoRecs& fieldInfoRecs, TTableInfoRecs& tableInfoRecs,
        TDataSet* dataSet);
    // Appends the rowid names the table accepts ("rowid", "_rowid_", "oid"
    // unless a column bears the name); none for views, virtual and WITHOUT ROWID tables.
    void GetRowIDFields(const QString& tableName, QStringList& list);
    QString GetRowIDFieldName(const QString& tableName);
    bool IsRowIDField(const QString& tableName, const QString& fieldName);
    // The column that is the table's rowid under another name (its single
    // INTEGER PRIMARY KEY column); empty when there is none.
    QString GetRowIDAliasName(const QString& databaseName, const QString& tableName);
    QString GetRowIDAliasName(const QString& tableName);
    QString GetKeyFieldNames(const QString& tableName);
    // Appends the explicitly created indexes of the table.
    void GetIndexes(const QString& tableName, QStringList& indexes);
    // The primary key first (an empty name when it has no index of its own), then the indexes by name.
    void GetIndexes(const QString& tableName, TIndexRecordArray& indexRecs);
    // An index's columns; the primary-key columns for an empty index name.
    void GetIndexFields(const QString& tableName, const QString& indexName, QStringList& fields);
    // The connection's type mappings; out texts are cleared first.
    void SQLStrToDataType(const QString& declaredType, TFieldType& dataType, int& size, int& scale) const;
    void SQLStrToDataType(const QString& declaredType, TFieldType& dataType, QString& size, QString& scale) const;
    void SQLStrToDataType(const QString& declaredType, QString& dataType, QString& size, QString& scale) const;
    QString DataTypeToSQLStr(TFieldType dataType) const { return FTypeMappings.DataTypeToSQLStr(dataType); }
    QString DataTypeToSQLStr(TFieldType dataType, int size, int scale) const
    {
        return FTypeMappings.DataTypeToSQLStr(dataType, size, scale);
    }
    bool IsSelectSQL(const QString& sql) const;
    bool IsSimpleSelect(const QString& sql) const;
    // The name starts with "sqlite_" (any letter case); a schema-qualified name never does.
    static bool IsSystemTable(const QString& tableName);

    // --- catalogue queries and library facilities
    TSQLiteLibraryCapabilities Capabilities() { return GetCapabilities(); }
    TSQLiteLibraryCapabilities GetCapabilities();
    bool HasCapability(int capability) { return GetCapabilities().Contains(capability); }
    bool SupportsTableList();
    void SetSupportsTableList(bool value) { FSupportsTableList = value ? 1 : 0; }
    void GetFunctionNames(const QString& databaseName, QStringList& functions);
    void GetFunctionNames(QStringList& functions) { GetFunctionNames(QString(), functions); }
    void GetCollationNames(QStringList& collations) { GetCollationNames(QString(), collations); }
    void GetModuleNames(const QString& databaseName, QStringList& modules);
    void GetModuleNames(QStringList& modules) { GetModuleNames(QString(), modules); }
    void GetPragmaNames(const QString& databaseName, QStringList& pragmas);
    void GetPragmaNames(QStringList& pragmas) { GetPragmaNames(QString(), pragmas); }
    void GetRoutines(const QString& databaseName, TSQLiteRoutineList& list);
    void GetRoutines(TSQLiteRoutineList& list) { GetRoutines(QString(), list); }

    // Marks, when asked for, are appended beside the names: true for a
    // virtual table, or for a shadow table when those are listed.
    void GetTableNames(const QString& databaseName, QStringList& tableNames, bool systemTables, bool shadowTables,
        bool qualifyTableNames, QList<bool>* marks = nullptr);
    void GetTableNames(QStringList& list, bool systemTables, QList<bool>* marks = nullptr);
    void GetViewNames(const QString& databaseName, QStringList& viewNames, bool qualifyViewNames);
    void GetViewNames(QStringList& list);
    void GetTriggerNames(const QString& databaseName, QStringList& triggerNames, bool qualifyTriggerNames);
    void GetTriggerNames(QStringList& list);
    // The triggers of one table, in the table's own schema.
    void GetTriggerNames(const QString& tableName, QStringList& triggerNames);
    void GetTemporaryTriggerNames(const QString& tableName, QStringList& triggerNames);
    // The indexes of one table, automatic ones included.
    void GetIndexNames(const QString& tableName, QStringList& indexNames);
    // False when the library has no table_list pragma (nothing appended).
    bool GetShadowTableNames(const QString& databaseName, QStringList& list);

    bool ViewExists(const QString& viewName);
    // A name without schema is looked for in main, then in temp.
    bool ObjectExists(const QString& objectName);
    static bool IsTemporaryTable(const QString& tableName);
    static bool IsTemporaryView(const QString& viewName) { return IsTemporaryTable(viewName); }
    bool IsVirtualTable(const QString& tableName);
    bool IsVirtualTable(const QString& tableName, QString& moduleName);
    bool IsFtsVirtualTable(const QString& tableName);
    bool IsWithoutRowID(const QString& tableName);
    bool IsStrict(const QString& tableName);
    bool IsOrdinaryTable(const QString& tableName);
    bool IsShadowTable(const QString& tableName);
    bool IsFtsShadowTable(const QString& tableName);
    bool IsRtreeShadowTable(const QString& tableName);
    bool CanModifyTable(const QString& tableName);

    // The stored CREATE statement; answers, empty ones too, are cached until
    // the connection opens again or the schema version changes.
    QString GetObjectDDL(const QString& ownerName, const QString& objectName);
    QString GetTriggerDDL(const QString& ownerName, const QString& objectName, bool isTemporary);
    void GetFieldNamesFromSQL(const QString& sql, QStringList& list);
    void GetFieldNamesFromTable(const QString& tableName, QStringList& list);
    void GetDataFieldNamesFromTable(const QString& databaseName, const QString& tableName, QStringList& list);
    void GetDataFieldNamesFromTable(const QString& tableName, QStringList& list);
    // The key columns of a table_info result, in key order.
    static void ReadPrimaryKeyColumns(const IRecordSet& tableInfo, QStringList& list);
    bool IsPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList, int row, const QStringList& pkColumns);
    bool HasPrimaryKeyIndex(const QString& dbPrefix, const IRecordSet& indexList, const QStringList& pkColumns);

    // A SELECT over the table, its rowid in front when it has one.
    QString GetSelectSQL(const QString& tableName, const QStringList& fields = {});
    // Prefix followed by the first number that names no table of the schema.
    QString GetUniqueTableName(const QString& databaseName, const QString& prefix);
    bool HasOrderBy(const QString& sql) const;
    static TFieldClass GetFieldClass(TFieldType fieldType) { return DefaultFieldClass(fieldType); }

    // --- cursor holders and holds
    void RegisterCursorHolder(IDLCursorHolder* holder);
    void UnregisterCursorHolder(IDLCursorHolder* holder);
    void ReleaseCursors();
    // Lets every holder go as before a statement that writes, for writes
    // the caller steps on a statement of its own (a row copy's kept INSERT).
    void ReleaseForWrite();
    // True while the holders are asked to let go because a statement that
    // writes is about to run (not for the release of an idle result): a
    // holder then also ends reads of its own on other connections, which
    // would keep the write waiting for the file's lock.
    bool ReleasingForWrite() const { return FReleasingForWrite; }
    bool AnyCursorReading() const;
    void BeginHold();
    void EndHold();
    int HoldDepth() const { return FHoldDepth.load(); }
    void NoteRead();
    bool Busy();
    void GetOpenStatements(std::vector<TOpenStatement>& list) const;
    int OpenStatementCount() const;
    bool IsOwnStatement(sqlite3_stmt* statement) const;
    bool StatementIsBusy(sqlite3_stmt* statement) const;
    int PageCount();
    int PageSize();
    int GetRecordCount(const QString& sql);
    int CountQueryRows(const QString& sql);

    // --- record reading and writing through SQL (the SQL datasets)
    // Records keep each value in the engine's storage class; a text or blob
    // of at least 256 bytes above MaxBlobSize is deferred when the dataset
    // has origin keys, and fetched by one key query when asked for.
    static TRecDataClass RecDataClass();
    // Empties the store and loads the rows offset .. offset + limit - 1 of
    // the handle's statement (rows before offset are stepped over; the
    // handle keeps counting across calls).
    void LoadRecords(TDLDataSet* dataSet, TSQLiteSQLHandle& handle, int offset, int limit);
    // Appends one record made from the row the statement stands on.
    void LoadRecord(TDLDataSet* dataSet, sqlite3_stmt* statement, bool loadBlobs = false);
    // The select list, over the dataset's result columns by name, that reads
    // the values LoadRecord would hold back as previews only: a text of a
    // memo field cut to MaxBlobSize + 1 characters, a larger BLOB of a blob
    // field as a zero-filled stand-in of its size that the engine never
    // reads (length() of a BLOB needs only its header). cut is then the
    // byte size from which a loaded value of such a field is always held
    // back. Empty (cut 0) when nothing would be held back or the column
    // names do not name their columns one to one.
    QString PreviewSelectList(TDLDataSet* dataSet, int& cut) const;
    // The complete value of one field of the active record, by a key query.
    void LoadField(TDLDataSet* dataSet, TField* field);
    // Re-reads the active record from the table; false when the row is not found.
    bool RefreshCurrentRecord(TDLDataSet* dataSet, const QString& tableName);
    // "insert into" the table the fields of the current record that have data
    // (with insertNulls, the fields set since Insert/Append too).
    void InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls);
    // The same insert through a statement the caller keeps for a run of
    // rows into one table (prepared anew only when the column list differs).
    void InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls, TSQLiteSQLHandle& kept);
    // Every data field but skipField, nulls included, under its own name.
    void InsertCurrentRecord(TDataSet* dataSet, const QString& tableName, bool insertNulls, const QString& skipField);
    // "insert into <table>(<columns>) values(?, ...)", the names quoted.
    static QString InsertStatementText(const QString& tableName, const QStringList& columns);
    // The same insert through the caller's statements for a run of rows.
    void InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls,
        TSQLiteInsertStatements& kept);
    // The current row of a row source: every field under its own name, NULL
    // included with insertNulls, through the statement the caller keeps.
    void InsertCurrentRecord(IZelDataSet* dataSet, const QString& tableName, bool insertNulls, TSQLiteSQLHandle& kept);
    void InsertDataSet(TDataSet* dataSet, const QString& tableName, bool insertNulls, const QString& skipField);
    void PerformInsert(TDLDataSet* dataSet, const QString& tableName);
    // Writes the modified fields only, nothing when none is.
    void PerformUpdate(TDLDataSet* dataSet, const QString& tableName);
    void PerformDelete(TDLDataSet* dataSet, const QString& tableName);
    // "where [k] = ? and [j] is ?" over OriginKeyFieldNames; the old key
    // values are appended to params. Empty without origin keys.
    QString GetKeyWhereClause(TDLDataSet* dataSet);
    QString GetKeyWhereClause(TDLDataSet* dataSet, TParams& params);
    // "a;b c" gives "[a], [b c]".
    static QString FormatFieldsList(const QString& value);
    // The table's indexes: a rowid alias key as an unnamed primary index,
    // then every index of the table, the primary key's marked.
    void UpdateIndexDefs(const QString& tableName, TIndexDefs& indexDefs);

protected:
    virtual void DoConnect();
    virtual void DoDisconnect();
    virtual void OpenDatabase(bool create);
    virtual void DoBeforePrepare(const QString& sql);
    virtual void DoAfterPrepare(const QString& sql, int errorCode);
    virtual void DoLoadExtension();
    virtual void DoAfterExecute(const QString& sql);
    virtual void DoBeforeExecute(const QString& sql);
    virtual void DoChange();
    virtual void DoOnProgress(bool& doContinue);

private:
    friend class TSQLiteSQLHandle;
    friend class TSQLitePragmaOption;
    friend class TSQLiteDatabaseParams;

    const TSQLite3Driver& Drv() const { return *FSQLite3Driver; }
    // The field of the active record that changed the row's INTEGER PRIMARY
    // KEY in this edit, if any.
    TField* ModifiedRowIDAlias(TDLDataSet* dataSet, const QString& tableName);
    void CloseHandle();
    void ApplyKey(const QByteArray& key);
    void CheckWritableSchema(const QString& sql);
    void EnableLoadExtensionSafely();
    void StaleLockCheck();
    // The first value of a statement the connection itself runs again and
    // again (the change check's pragma reads): prepared once, reset after use.
    QString QueryFirstValueReused(const QString& sql);
    static int ProgressCallback(void* context);
    static void ProfileCallback(void* context, const char* sql, sqlite3_uint64 time);
    void StartProfiling();
    static void CollationNeeded(void* context, sqlite3* db, int encoding, const char* name);

    TSQLite3Driver* FSQLite3Driver = nullptr;
    bool FCorruptedFile = false;
    TSQLiteDatabaseParams FDatabaseParams;
    int FDefaultFieldSize = 50;
    QString FFileName;
    TStringOptions FStringOptions = soUseMemo;
    TDLTypeMappings FTypeMappings;
    bool FLoadExtensionEnabled = false;
    TSavepointList FSavepoints;
    TSQLitePragmaOptions FPragmas;
    std::vector<TSQLiteSQLHandle*> FSQLHandles;
    std::vector<IDLCursorHolder*> FCursorHolders;
    bool FReleasingForWrite = false;
    TDateTime FLastLockTime = 0;
    std::atomic<int> FHoldDepth{0};
    bool FOpenReadOnly = false;
    bool FSerialized = true;
    TProfileEvent FOnProfile;
    bool FProfiling = false;     // the engine's profile callback is set on the open handle
    bool FProfileReady = false;  // the open handle's statements are timed once someone listens
    bool FShowWaitCursor = true;
    bool FOpening = false;
    bool FDefensiveSuspended = false;
    bool FDestroying = false;
    std::optional<QStringConverter::Encoding> FEncoding;
    std::shared_ptr<IAsync> FAsync;
    bool FAutoInstallGenericCollations = false;
    QString FSchemaVersion;
    QString FDataVersion;
    qint64 FTotalChanges = 0;
    qint64 FCommittedChanges = 0;
    QString FCommittedSchemaVersion;
    int FChangeLockCount = 0;
    // While Execute walks a script, statements only mark that the change
    // check is due; it runs once after the script.
    bool FRunningScript = false;
    bool FScriptChangeDue = false;
    QMap<QString, QByteArray> FEncryptionKeys;
    int FLastErrorByteOffset = -1;
    TSQLiteStatementCache FStatementCache;
    const TParams* FExecuteParams = nullptr;
    // Runs the statements Walk hands to its visitor (which answers whether
    // to go on), FirstCommand being the main kind of the first one.
    using TStatementWalk = std::function<void(const std::function<bool(QStringView)>&)>;
    // kept: the handle the statements run through, else one of its own.
    void ExecuteStatements(TSQLCommand FirstCommand, const TParams* params, const TStatementWalk& Walk,
        TSQLiteSQLHandle* kept = nullptr);
    void ExecuteText(const QString& sql, const TParams* params, TSQLiteSQLHandle* kept);
    QStringList FSchemaVersionSQL;
    QStringList FDataVersionSQL;
    // Catalogue answers: the DDL cache (key: quoted schema "|" quoted name),
    // the capability set of one driver load, whether table_list works (-1 unknown).
    QHash<QString, QString> FDDLCache;
    TSQLiteLibraryCapabilities FCapabilities;
    quint32 FCapabilitiesGeneration = 0;
    bool FCapabilitiesKnown = false;
    int FSupportsTableList = -1;
    // Empty, or a schema of the schema list.
    bool IsKnownSchema(const QString& schema) const;
    void LoadColumn(TDLDataSet* dataSet, TDLRecData* record, TField* field, sqlite3_stmt* statement, int column,
        bool loadBlobs, bool mayDefer);
    // The same for a record whose SQLite form is known (sqliteRec nullptr: not
    // one); slot is the field's slot in the record's store when the caller
    // knows it, else -1; utf8Encoding: the connection's encoding is UTF-8
    // (asked once per row by the caller).
    void LoadColumnInto(TDLDataSet* dataSet, TDLRecData* record, TDLSQLiteRecData* sqliteRec, TField* field,
        int slot, sqlite3_stmt* statement, int column, bool loadBlobs, bool mayDefer, int previewCut,
        bool utf8Encoding);
    // What LoadRecord finds by name for every row of one store: the data
    // fields it marks first and the field of each result column (nullptr:
    // none). A store's fields and field definitions stay as they were while
    // it exists, so the plan holds as long as the store's serial matches.
    struct TLoadPlan
    {
        std::uint64_t StoreSerial = 0;
        int FieldCount = -1;
        int DefCount = -1;
        std::vector<TField*> Marked;
        std::vector<TField*> Columns;
        // The store's slot of each column's field (-1: none, or not known).
        std::vector<int> Slots;
        // Marked less the fields of Columns: what a row delivering every
        // column still has to mark (a loaded value writes both flags).
        std::vector<TField*> MarkedUnloaded;
        // The dataset as an SQL dataset (nullptr: not one); a store's dataset
        // is the one it was made for as long as it exists.
        TDLSQLDataSet* SQLDataSet = nullptr;
    };
    const TLoadPlan& LoadPlanOf(TDLDataSet* dataSet);
    TLoadPlan FLoadPlan;
    // A key that matches several rows (a view keyed by all its columns) would
    // write them all: raises before anything is written.
    // "Could not insert empty record" without columns.
    void ExecuteInsert(const QString& tableName, const QStringList& columns, const TParams& params,
        TSQLiteSQLHandle* kept = nullptr);
    void InsertRecordColumns(TDLDataSet* dataSet, bool insertNulls, QStringList& columns, TParams& params);
    // Through a view (INSTEAD OF triggers leave changes() at 0) the key's
    // rows are counted before the write: several raise as above, none
    // raises "The row was not found ..."; answers whether tableName is a
    // view (a table's write is checked by changes() afterwards).
    bool CheckKeyNamesOneRow(TDLDataSet* dataSet, const QString& tableName, const QString& clause,
        const TParams& keyParams);

protected:
    TSQLiteDB FDB;
    QStringList FDatabases;
};

// The text in single quotes, embedded quotes doubled: an SQL string literal.
QString SQLStringLiteral(const QString& value);
// The table column a field stands for: its Origin, else its name.
QString FieldOriginName(const TField* field);
// The column a field is written and read back by in SQL on its one table:
// its origin quoted as one name, or the last part of an origin that is a
// reference quoted part by part already (the hidden rowid fields keep
// "t"."rowid"; quoted again as one name it would name no column, and the
// engine reads an unknown double-quoted name as a text).
QString FieldOriginColumn(const TField* field);
// A field of an SQL dataset whose column has another name (a column selected under an alias).
bool IsAliasedField(const TField* field);
// A parameter from the field's current or old value: an SQL dataset's value
// as stored; any other dataset's by its type and the storage settings.
void FieldToParam(TField* field, TParam& param);
void FieldOldValueToParam(TField* field, TParam& param);
// One parameter per ";"-separated field name, in order.
void AddKeyParams(TDataSet* dataSet, const QString& names, TParams& params);
void AddOldKeyParams(TDataSet* dataSet, const QString& names, TParams& params);

// Rolls back unless committed: the transaction of one piece of work.
class TTransactionScope
{
public:
    explicit TTransactionScope(TDLSQLiteDatabase& db);
    ~TTransactionScope();
    TTransactionScope(const TTransactionScope&) = delete;
    TTransactionScope& operator=(const TTransactionScope&) = delete;
    void Commit();

private:
    TDLSQLiteDatabase& FDb;
    bool FDone = false;
};

// A savepoint that is rolled back to and released unless released first.
class TSavepointScope
{
public:
    TSavepointScope(TDLSQLiteDatabase& db, const QString& name);
    ~TSavepointScope();
    TSavepointScope(const TSavepointScope&) = delete;
    TSavepointScope& operator=(const TSavepointScope&) = delete;
    void Release();

private:
    TDLSQLiteDatabase& FDb;
    QString FName;
    bool FDone = false;
};
