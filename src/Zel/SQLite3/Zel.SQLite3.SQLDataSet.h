#pragma once
// TDLSQLDataSet: the dataset over the result of one SQL statement on one
// connection. Rows come window by window through a cursor pager into a
// buffered record store; a simple one-table SELECT carries its table's rowid
// in a hidden column so the rows can be written back through the
// connection's generated statements; the row count comes from the last
// window, a background count on a read-only connection of its own
// (TRecordCountThread, handed back through a TRecordCountMailbox), or a
// synchronous count; a jump to the end of a keyset-paged result reads the
// last rows by key without waiting for one (EndProvisional). Stored values
// (storage class, raw bytes) are answered for the grid and the exporters.
// The dataset runs on the thread of its connection (the main thread); only
// the count thread runs elsewhere, and meets it through the mailbox.

#include "Zel.DataSet.h"
#include "Zel.SQLite3.Api.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.InfoRecs.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TCursorPager;
class TDLBufferedData;
class TDLSQLDataSet;
class TDLSQLiteDatabase;
class TKeysetCursorPager;
class TParams;
class TSQLite3Driver;
class TSQLiteSQLHandle;

using TDataSetLoadProgressEvent = std::function<void(QObject* Sender, qint64 RowsRead, bool& Cancel)>;
using TLoadNotifyEvent = std::function<void(QObject* Sender)>;

enum TDLScrollStrategy { ssUnknown, ssSequential, ssKeyset };

// A count that failed (the background count answers it for any failure).
inline constexpr qint64 kCountFailed = -1;

// Where a background count and its dataset meet. The dataset, the count
// thread and a queued delivery each hold a reference; the last one frees it.
// The lock guards the dataset, the abandoned flag and the thread's handle;
// delivery runs under it, so a detach never lands in the middle of one.
class TRecordCountMailbox
{
public:
    explicit TRecordCountMailbox(TDLSQLDataSet* dataSet) : FDataSet(dataSet) {}

    // The connection the thread counts on (null, null when it closes it).
    void SetConnection(TSQLite3Driver* driver, sqlite3* db);
    // Main thread: the dataset lets go; the count is interrupted and awaited
    // for at most 5000 ms.
    void Detach();
    bool Abandoned() const;
    // Main thread: hands the count to the dataset while it is attached.
    void Deliver(const QString& sql, qint64 count);
    // The thread is done with the mailbox; count is its answer (negative
    // when it failed).
    void Finished(qint64 count);
    // Whether the thread finished within timeoutMs.
    bool WaitFinished(int timeoutMs);
    // The thread's answer once finished (negative when it failed).
    qint64 Result() const;

private:
    mutable std::recursive_mutex FLock;
    TDLSQLDataSet* FDataSet;
    bool FAbandoned = false;
    TSQLite3Driver* FDriver = nullptr;
    sqlite3* FDB = nullptr;
    std::mutex FFinishedLock;
    std::condition_variable FFinishedSignal;
    bool FFinished = false;
    qint64 FResult = -1;
};

using TRecordCountMailboxPtr = std::shared_ptr<TRecordCountMailbox>;

// Counts "select count(*) from (<sql>)" on its own read-only connection to
// the file, with the same attachments (name=file lines, "main" the main
// file), and queues the answer to the main thread: the count, kCountFailed,
// or a count above 2147483647 as it is (the dataset then leaves the count
// unknown). Holds "counting rows" in LockWatch() meanwhile and its own
// reference to the library. Starts at once and frees itself when done.
class TRecordCountThread
{
public:
    static void Start(TRecordCountMailboxPtr mailbox, TSQLite3Driver* driver, const QString& fileName,
        const QString& sql, const QStringList& databases);

    // The counting itself, on the calling thread (the thread's body; tests).
    static qint64 Count(TRecordCountMailbox& mailbox, TSQLite3Driver& driver, const QString& fileName,
        const QString& sql, const QStringList& databases);
};

class TDLSQLDataSet : public TDLDataSet, public IDLCursorHolder
{
    Q_OBJECT
    Q_PROPERTY(QString OrderClause READ OrderClause WRITE SetOrderClause)
    Q_PROPERTY(bool SmartBuffering READ SmartBuffering WRITE SetSmartBuffering)
    Q_PROPERTY(bool RefreshAfterPost READ RefreshAfterPost WRITE SetRefreshAfterPost)
    Q_PROPERTY(bool AllowPreprocess READ AllowPreprocess WRITE SetAllowPreprocess)
    Q_PROPERTY(bool RecordCounting READ RecordCounting WRITE SetRecordCounting)
    Q_PROPERTY(bool BackgroundRecordCounting READ BackgroundRecordCounting WRITE SetBackgroundRecordCounting)
    Q_PROPERTY(bool InsertNulls READ InsertNulls WRITE SetInsertNulls)
    Q_PROPERTY(bool KeepOrderClause READ KeepOrderClause WRITE SetKeepOrderClause)
    Q_PROPERTY(bool KeysetPaging READ KeysetPaging WRITE SetKeysetPaging)

public:
    explicit TDLSQLDataSet(QObject* owner = nullptr);
    ~TDLSQLDataSet() override;

    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* value);
    const QString& OrderClause() const { return FOrderClause; }
    void SetOrderClause(const QString& value);
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool value);
    bool RefreshAfterPost() const { return FRefreshAfterPost; }
    void SetRefreshAfterPost(bool value) { FRefreshAfterPost = value; }
    bool AllowPreprocess() const { return FAllowPreprocess; }
    void SetAllowPreprocess(bool value) { FAllowPreprocess = value; }
    bool RecordCounting() const { return FRecordCounting; }
    void SetRecordCounting(bool value) { FRecordCounting = value; }
    bool BackgroundRecordCounting() const { return FBackgroundRecordCounting; }
    void SetBackgroundRecordCounting(bool value) { FBackgroundRecordCounting = value; }
    // On: an insert names only the fields set since Insert or Append (a field
    // set to null is written NULL), so a field never set keeps its column default.
    bool InsertNulls() const { return FInsertNulls; }
    void SetInsertNulls(bool value) { FInsertNulls = value; }
    bool KeepOrderClause() const { return FKeepOrderClause; }
    void SetKeepOrderClause(bool value) { FKeepOrderClause = value; }
    bool KeysetPaging() const { return FKeysetPaging; }
    void SetKeysetPaging(bool value);

    TDataSetNotifyEvent OnRecordCountChanged;
    TDataSetLoadProgressEvent OnLoadProgress;
    TLoadNotifyEvent OnLoadBegin, OnLoadEnd;

    bool Aborted() const { return FAborted; }
    void MarkAborted() { FAborted = true; }
    // Rows known to exist; the total once the count is known. 0 without a store.
    int LastRecNo() const;
    void SetLastRecNo(int value);
    bool EofReached() const { return FEofReached; }
    void SetEofReached(bool value) { FEofReached = value; }
    // After a jump to the end of a keyset-paged result: the last rows stand
    // at the numbers the pager gave them from the key range (LastRecNo is
    // that end), exact relative to each other, while the count is not yet
    // known. The count, once it comes, renumbers every record at once.
    bool EndProvisional() const { return FEndProvisional; }
    const QString& SQLStr() const { return FSQLStr; }
    virtual void SetSQLStr(const QString& value);
    TCursorPager* Pager() const { return FPager.get(); }
    // The byte size from which the pager's windows bring memo and blob values
    // as previews (TDLSQLiteDatabase::PreviewSelectList); 0: whole values.
    int PreviewCut() const { return FPreviewCut; }
    const QString& CannotModifyReason() const { return FCannotModifyReason; }
    bool LoadCancelled() const { return FLoadCancelled; }
    bool Reading() const { return FInLoad; }
    const QString& CurrentSQL() const { return FCurrentSQL; }
    const QString& InternalTableName() const { return FInternalTableName; }
    const TFieldInfoRecs& FieldInfoRecs() const { return FFieldInfoRecs; }
    const TTableInfoRecs& TableInfoRecs() const { return FTableInfoRecs; }
    // Whether a background count is running for this dataset.
    bool Counting() const { return FCountMailbox != nullptr; }

    // The store's request for the rows from offset on (Limit: its window).
    void LoadRecords(qint64 Offset, qint64 Limit);
    // The same read, each row handed to Sink while the pager's statement
    // stands on it instead of being stored: the store keeps its window, and
    // the dataset learns what the load would have (rows seen, the end, the
    // count started, a cancel). Answers the rows read; -1 while another read
    // runs (nothing was read).
    int ScanRecords(qint64 Offset, qint64 Limit, const std::function<void(sqlite3_stmt*)>& Sink);
    // The data search's scan over ScanRecords (Zel.SQLite3.SQLDataSet.Scan.cpp).
    std::unique_ptr<TDLRowScan> MakeRowScan(const std::vector<TDLScannedField>& Fields,
        const TDataSearchMatcher& Matcher) override;
    bool CanSeekToRow();
    bool EnsureRandomAccess();
    // Waits for the background count of the current statement, asking the
    // connection's progress and the load progress between waits; takes its
    // answer as the record count.
    // False when the progress cancelled the wait.
    bool AwaitBackgroundCount();
    bool PrepareForRecNo(int ARecNo) override;
    // While numbered from the end with a count on its way, a row far from
    // the window (a grid measuring its first rows) is not read: reading it
    // would wait for the count. It shows once the count renumbers.
    TDLRecData* RowRecData(qint64 row) const override;
    void SetRecNo(int Value) override;
    bool ValidRecordCount() override { return FEofReached; }
    void CalcRecordCount() override;
    int GetUnfilteredCount() override;
    TDLScrollStrategy ScrollStrategy() const;
    QString ScrollStrategyDescription() const;
    bool RefreshCurrentRow();
    void RowsMayHaveMoved() { FRowsMayHaveMoved = true; }
    void BeginBulkCopy() override;
    void EndBulkCopy() override;
    // Stores each record with a kept INSERT instead of posting it
    // (Zel.SQLite3.SQLDataSet.Append.cpp); the posting one where insert or
    // post handlers are set.
    std::unique_ptr<TRecordAppender> MakeRecordAppender() override;
    bool Sortable() override;
    TFieldType DataTypeToSupportedDataType(TFieldType DataType) override;
    // A deferred value is fetched whole (blob streams and reads ask before they read).
    bool RequestFullData(TField* Field) override;
    void SetFiltered(bool value) override;
    void DoCustomLike(const QVariant& Source, const QVariant& Pattern, bool& Result) override;

    // --- Stored values: the value of a field as SQLite stored it.
    QVariant GetActualValue(TField* Field);
    QVariant GetActualOldValue(TField* Field);
    QString GetActualDisplayValue(TField* Field);
    bool TryGetFieldAsStoredText(TField* Field, QString& Text);
    void SetFieldAsStoredText(TField* Field, const QString& Value);
    bool KeepsStorageClasses() const override { return true; }
    QString GetDeclaredType(TField* Field) const override;
    // Without copying the text: answered by the field's slot in the store.
    bool HasDeclaredType(TField* Field) const override;
    bool IsSuspiciousValue(TField* Field);
    bool HasWholeValue(TField* Field);
    bool RenderFromStorageClass(TField* Field);
    QString GetGUIDFieldAsString(TField* Field, bool Quote) override;
    bool SuspiciousValueAsText(TField* Field, QString& Text) override;
    bool SuspiciousValueAsSQL(TField* Field, QString& Literal) override;
    bool SuspiciousValueAsVariant(TField* Field, QVariant& Value) override;
    bool SuspiciousValueAsBytes(TField* Field, QByteArray& Bytes) override;
    TSuspiciousForm SuspiciousValueAsBytesOrText(TField* Field, QByteArray& Bytes, QString& Text) override;

    // Keeps the current key values to find the record again after the post.
    void NotePostedKeyValues() { SavePostedKeyValues(); }

    // Main thread, from the mailbox: a background count's answer.
    void CountArrived(const QString& SQL, qint64 Count);

    // --- IDLCursorHolder: the pager's kept statement.
    void ReleaseCursor() override;
    bool IsReading() override;
    sqlite3_stmt* CursorStatement() override;

protected:
    // Before each statement ExecuteStatements runs (queries bind their parameters).
    virtual void BindStatementParams(TSQLiteSQLHandle& handle);
    // The parameters the pager binds to every statement it prepares.
    virtual TParams* GetPagerParams() { return nullptr; }
    // Whether the dataset writes its SELECT itself (a table): the pager's
    // queries over a text of the program's own stay prepared between opens;
    // a user's SQL is prepared afresh for every run.
    virtual bool WritesOwnSQL() const { return false; }

    // A descendant's destructor closes while its own state exists; a pending
    // edit is dropped, a failure logged.
    void CloseForDestruction();
    // Stores the statement text without closing (a descendant building it while opening).
    void AssignSQLStr(const QString& value) { FSQLStr = value; }
    // "Database not assigned." without a connection; opens a closed one.
    void CheckDatabase();
    void ExecuteStatements();
    void StopCount();
    void DiscardPager();
    void CountNow(const QString& SQL);

    std::unique_ptr<TDLDataSetData> CreateDataSetData() override;
    TRecDataClass GetRecDataClass() const override;
    void CreateMissingFields() override;
    bool RelocatePostedRecord() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void InternalRefresh() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalPost() override;
    void InternalDelete() override;

    QString FInternalTableName;
    QString FCurrentSQL;
    // Declared column type per field, asked for every value read; the field
    // definitions do not change while the dataset is open, so it is filled
    // while open and emptied on open, close and field definition load.
    // Store() casts once per store: it is asked several times for every row read.
    mutable const TDLDataSetData* FCastStore = nullptr;
    mutable TDLBufferedData* FBufferedStore = nullptr;
    void ForgetDeclaredTypes();
    mutable QHash<const TField*, QString> FDeclaredTypes;
    // Whether a store slot's field has a declared type (-1 not asked yet),
    // for the store of serial FDeclaredStore.
    mutable std::vector<std::int8_t> FDeclaredBySlot;
    mutable std::uint64_t FDeclaredStore = 0;
    bool FEofReached = false;
    bool FEndProvisional = false;
    int FRowsBeforeEnd = 0;   // rows known from the first one when the end was placed
    qint64 FEndEstimate = 0;  // the end once placed, while the count is still unknown
    qint64 FEndShift = 0;     // every renumbering's delta added up
    bool FClearStoreOnRow = false;   // the window read from the end replaces the store's at its first row
    TTableInfoRecs FTableInfoRecs;
    TFieldInfoRecs FFieldInfoRecs;
    qint64 FLastRecordLoaded = -1;

private:
    friend class TDLSQLRecordAppender;
    TDLBufferedData* Store() const;
    TKeysetCursorPager* KeysetPager() const;
    bool KeysetReady() const;
    void OpenStatement(const QString& statement);
    QString RewriteSimpleSelect(const QString& sql);
    void FindUpdateTable();
    void EnsurePager();
    std::unique_ptr<TCursorPager> MakePager(const QString& sql, bool keyset, const QString& keyColumn,
        bool descending);
    void FreePager();
    void BeginLoad();
    void EndLoad();
    void PagerRow(sqlite3_stmt* stmt);
    void ChainedProgress(const std::function<void(QObject*, bool&)>& saved, bool ask, bool& doContinue);
    void StartBackgroundCount(const QString& SQL);
    // Reads the last window from the end by key, without a count; false when
    // the pager cannot place it (nothing then changed but a cancel).
    bool LoadEndWindow();
    // The pager learnt the true numbering of records placed from the end.
    void EndRenumbered(qint64 delta);
    // Back to numbers from the first row, the end not known.
    void LeaveEndPlacement();
    // The count now (the running one, else one of its own), so that a write
    // or a refresh starts from true numbers.
    void SettleEnd();
    // Takes a count while the numbers are provisional; false when not provisional.
    bool CountSettlesEnd(qint64 count);
    void NoteWrittenRow(int ADelta);
    bool CurrentKeyValue(qint64& key);
    bool KeyColumnModified();
    void SaveChangeCount();
    void CheckExternalChanges();
    void FinalizeLikeStmt();
    QString PreparableWithOrder(const QString& clause);
    QString DisplayText(TField* Field, const QVariant& value);

    TDLSQLiteDatabase* FDatabase = nullptr;
    QMetaObject::Connection FDatabaseGone;
    std::unique_ptr<TSQLiteSQLHandle> FSQLHandle;
    QString FSQLStr;
    bool FAborted = false;
    QString FOrderClause;
    bool FSmartBuffering = true;
    bool FRefreshAfterPost = true;
    bool FAllowPreprocess = true;
    bool FRecordCounting = false;
    bool FBackgroundRecordCounting = true;
    TRecordCountMailboxPtr FCountMailbox;
    QString FCountingSQL;
    QStringList FCountDatabases;
    bool FInsertNulls = false;
    bool FKeepOrderClause = false;
    sqlite3_stmt* FLikeStmt = nullptr;
    sqlite3* FLikeStmtDB = nullptr;
    bool FKeysetPaging = false;
    int FPreviewCut = 0;
    QString FCannotModifyReason;
    bool FInRandomAccess = false;
    bool FKeysetPagingBeforeBulk = false;
    bool FRefreshAfterPostBeforeBulk = false;
    bool FInBulkCopy = false;
    std::unique_ptr<TCursorPager> FPager;
    bool FLoadCancelled = false;
    std::uint64_t FCancelledTick = 0;
    std::function<void(QObject*, bool&)> FCountProgressSaved;
    std::function<void(QObject*, bool&)> FWindowProgressSaved;
    bool FInLoad = false;
    bool FPagerDoomed = false;
    std::unique_ptr<TCursorPager> FDoomedPager;
    bool FRefreshingInPlace = false;
    bool FRefreshEof = false;
    qint64 FRefreshLastRecNo = 0;
    QString FRefreshSQL;
    bool FRowsMayHaveMoved = false;
    qint64 FWrittenRowKey = 0;
    bool FWrittenRowKeyKnown = false;
    qint64 FChangesSeen = 0;
    qint64 FRowsThisWindow = 0;
    // set while ScanRecords reads: where the rows go instead of the store
    const std::function<void(sqlite3_stmt*)>* FScanSink = nullptr;
    int FLoadDepth = 0;
    bool FDestroying = false;
};

// The ";" and blanks at the end of a statement removed.
QString StripTrailingSemicolons(const QString& sql);
// Whether an ORDER BY clause orders by key alone; Descending tells the direction.
bool OrderByMatchesKey(const QString& clause, const QString& key, bool& descending);
