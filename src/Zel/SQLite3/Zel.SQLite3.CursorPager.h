#pragma once
// Cursor pagers: read the result of one SELECT window by window, from any
// zero-based row offset, straight through the connection's driver and
// database handle (never through its statement list). TSteppingCursorPager
// keeps one statement and steps it, reusing it only for a request that
// continues where the last window ended. TKeysetCursorPager finds out at
// open whether the statement can be repositioned by an integer key (the
// rowid, an INTEGER PRIMARY KEY, or a key column the caller names) and then
// reads a far window by a keyed query from a known key instead of stepping
// through every row before it; it remembers keys of rows it has seen, can
// learn the key range, the row count and a ladder of every 4096th key,
// keeps copies of recent windows, and can place the last window from the
// keys alone, numbering rows from the end until the count is known.
// While a load runs, the connection's OnProgress points at the pager, which
// chains to the handler that was there before. A pager belongs to one
// dataset and runs on its connection's thread; it must not be freed while
// one of its loads is on the stack.

#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.StatementCache.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TParams;
class TCursorPager;

class ECursorPager : public Exception
{
public:
    using Exception::Exception;
};

enum TPagerRoute {
    prNone, prCacheHit, prStepForward, prRewindAndScan, prKeysetSeek, prKeysetLast, prKeysetAnchor,
    prKeysetRowExact, prKeysetRowNear,
};
// "-", "cache", "step-forward", "REWIND+SCAN", "keyset-seek", ...
QString PagerRouteText(TPagerRoute route);

// Counters since the pager was last opened.
struct TPagerStats
{
    std::int32_t Windows = 0;
    std::int64_t EngineSteps = 0;      // rows the engine returned
    std::int64_t RowsDiscarded = 0;    // rows stepped over without being delivered
    std::int32_t StatementsPrepared = 0;
    std::int32_t Rewinds = 0;          // statements started again from their first row
    std::int32_t CacheHits = 0;
    std::int32_t KeysetSeeks = 0;      // keyed queries run
};

// One window of rows: their texts, or only their count when a row sink
// took them; with the keys of its first and last row when known.
class TCursorWindow
{
public:
    qint64 Offset() const { return FOffset; }   // -1: not known
    void SetOffset(qint64 value) { FOffset = value; }
    int Count() const { return int(FRows.size()) + FBumped; }
    qint64 FirstKey() const { return FFirstKey; }
    qint64 LastKey() const { return FLastKey; }
    bool HasKeys() const { return FHasKeys; }
    // The key of the row about to be added.
    void NoteKey(qint64 key);

    // Drops the rows and keys; the offset stays.
    void Clear();
    void Add(QStringList row) { FRows.push_back(std::move(row)); }
    void Bump() { ++FBumped; }
    const QStringList& GetRow(int index) const { return FRows.at(std::size_t(index)); }
    int StoredRows() const { return int(FRows.size()); }
    void Reverse();
    // "<stored rows>|a|b .. |y|z": the count, the first and the last row.
    QString Signature() const;

private:
    qint64 FOffset = -1;
    std::vector<QStringList> FRows;
    int FBumped = 0;
    qint64 FFirstKey = 0;
    qint64 FLastKey = 0;
    bool FHasKeys = false;
};

// RowsRead: see TCursorPager::OnProgress. Cancel true stops the load.
using TCursorProgressEvent = std::function<void(TCursorPager* sender, qint64 rowsRead, bool& cancel)>;
// Called while the statement is positioned on a row of the window.
using TCursorRowSink = std::function<void(TCursorPager* sender, sqlite3_stmt* stmt)>;

class TCursorPager
{
public:
    // "A pager needs a database" without a connection.
    TCursorPager(TDLSQLiteDatabase* database, const QString& sql, int windowSize);
    virtual ~TCursorPager();
    TCursorPager(const TCursorPager&) = delete;
    TCursorPager& operator=(const TCursorPager&) = delete;

    virtual QString DisplayName() const = 0;
    virtual void Invalidate(bool keepFacts);
    // The statement the pager keeps open between loads, or nullptr.
    virtual sqlite3_stmt* StatementHandle() const { return nullptr; }
    virtual int LoadNextWindow();
    virtual int LoadPrevWindow();
    // Steps through the whole result keeping the last window.
    virtual int LoadLastWindow();
    virtual QString StrategyDescription() const { return DisplayName(); }

    // "The database is not connected".
    void Open();
    void Close();
    // Stops the running load at its next row or engine progress call.
    void Cancel() { FCancelled = true; }
    // The rows from offset on, at most one window; answers the window's count.
    // "Negative offset".
    int LoadWindow(qint64 offset);
    int LoadFirstWindow() { return LoadWindow(0); }
    QString RouteDescription() const { return PagerRouteText(FLastRoute); }
    TPagerRoute LastRoute() const { return FLastRoute; }

    const TParams* Params() const { return FParams; }
    // Whether the statement is the program's own text (a table's SELECT):
    // the queries made from it then stay prepared on the connection after
    // the pager closes, for the next open. Otherwise they are reused within
    // one open only, so a user's SQL is prepared afresh for each run.
    bool StatementsReusable() const { return FStatementsReusable; }
    void SetStatementsReusable(bool value) { FStatementsReusable = value; }
    // Bound to every statement the pager prepares (not owned).
    void SetParams(const TParams* value) { FParams = value; }
    const TCursorWindow& Rows() const { return FWindow; }
    int WindowSize() const { return FWindowSize; }
    const TPagerStats& Stats() const { return FStats; }
    const QString& Statement() const { return FSQL; }
    bool Cancelled() const { return FCancelled; }
    bool IsOpen() const { return FOpen; }
    // The number of rows once the end was seen; -1 while unknown.
    qint64 EofRow() const { return FEofRow; }
    void SetEofRow(qint64 value) { FEofRow = value; }
    int ProgressInterval() const { return FProgressInterval; }
    void SetProgressInterval(int value) { FProgressInterval = value; }
    int ColumnCount() const { return FColumnCount; }
    // Whether the connection's OnProgress is this pager's handler now.
    bool EngineProgressHooked() const;

    // Called by the engine's progress calls during a load with the rows
    // handed to the row sink since the load began (-1 when below 1), and
    // every ProgressInterval engine steps with the step count.
    TCursorProgressEvent OnProgress;
    // When set, rows are handed to it and the window only counts them.
    TCursorRowSink OnRow;

protected:
    virtual void DoOpen() {}
    virtual void DoClose() {}
    virtual int DoLoadWindow(qint64 offset) = 0;

    // "Could not prepare: %s\r\n%s"; binds the parameters when there are any.
    TSQLiteStmt PrepareStatement(const QString& sql);
    // The same from the connection's statement cache when it holds the text
    // (parameters bound again), else prepared; it goes back when stmt ends.
    void AcquireStatement(TCachedStatement& stmt, const QString& sql);
    TSQLiteStatementCache& StatementCache() const;
    QStringList ReadRowValues(sqlite3_stmt* stmt) const;
    // One step: whether it gave a row and the pager is not cancelled.
    // Interrupted and aborted steps cancel; other failures raise "Step failed: %s".
    bool StepRow(sqlite3_stmt* stmt, bool discarded);
    void DeliverRow(sqlite3_stmt* stmt, TCursorWindow& window);
    const TSQLite3Driver& Driver() const { return *FDriver; }
    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetRoute(TPagerRoute value) { FLastRoute = value; }
    void ClearCancelled() { FCancelled = false; }
    TCursorWindow& Window() { return FWindow; }
    TPagerStats& MutableStats() { return FStats; }
    void SetColumnCount(int value) { FColumnCount = value; }
    void EnsureOpen() { if (!FOpen) Open(); }

    // The engine progress hook for the scope of one load or scan (nested ones count).
    class THookScope
    {
    public:
        explicit THookScope(TCursorPager& pager) : FPager(pager) { FPager.HookEngineProgress(); }
        ~THookScope() { FPager.UnhookEngineProgress(); }
        THookScope(const THookScope&) = delete;
        THookScope& operator=(const THookScope&) = delete;

    private:
        TCursorPager& FPager;
    };

    // A statement kept between loads and the rows stepped on it.
    struct TKeptStatement
    {
        TSQLiteStmt Stmt;
        QString SQL;   // the text it was prepared from
        qint64 SteppedRow = 0;
        bool Done = false;
        void Reset() { Stmt.reset(); SQL.clear(); SteppedRow = 0; Done = false; }
    };
    // Prepares sql into kept (a rewind: Rewinds +1 unless counted by the caller).
    void PrepareKept(TKeptStatement& kept, const QString& sql);
    // Steps kept (as discarded) until it stands before row offset; false
    // when the result ended or the load was cancelled first, the window
    // then being empty at offset (and the end recorded unless cancelled).
    bool SkipTo(TKeptStatement& kept, qint64 offset);
    // After a window was filled from kept: a short window records the end.
    void NoteFilled(TKeptStatement& kept, int count);

private:
    friend struct TPagerProgressHook;
    void HookEngineProgress();
    void UnhookEngineProgress();
    void EngineProgress(QObject* sender, bool& doContinue);

    QPointer<TDLSQLiteDatabase> FDatabase;
    const TParams* FParams = nullptr;
    QString FSQL;
    int FWindowSize;
    int FProgressInterval = 100;
    TPagerStats FStats;
    TCursorWindow FWindow;
    TPagerRoute FLastRoute = prNone;
    bool FCancelled = false;
    qint64 FEofRow = -1;
    bool FOpen = false;
    const TSQLite3Driver* FDriver = nullptr;
    int FColumnCount = 0;
    std::function<void(QObject*, bool&)> FSavedEngineProgress;
    bool FStatementsReusable = false;
    // the texts this open put into the connection's cache
    QStringList FCachedTexts;
    int FEngineProgressDepth = 0;
    qint64 FRowsSinceProgress = 0;
};

using TCursorPagerClass = std::unique_ptr<TCursorPager> (*)(TDLSQLiteDatabase* database, const QString& sql, int windowSize);
template <class T>
std::unique_ptr<TCursorPager> MakeCursorPager(TDLSQLiteDatabase* database, const QString& sql, int windowSize)
{
    return std::make_unique<T>(database, sql, windowSize);
}

class TSteppingCursorPager : public TCursorPager
{
public:
    using TCursorPager::TCursorPager;
    ~TSteppingCursorPager() override;

    static QString ClassDisplayName();   // "stepping (6.0.1 behaviour)"
    QString DisplayName() const override { return ClassDisplayName(); }
    void Invalidate(bool keepFacts) override;
    sqlite3_stmt* StatementHandle() const override { return FKept.Stmt.get(); }
    QString StrategyDescription() const override;

protected:
    void DoOpen() override;
    void DoClose() override { FKept.Reset(); }
    int DoLoadWindow(qint64 offset) override;

private:
    TKeptStatement FKept;
    qint64 FLastRecordLoaded = -1;   // the offset just past the last window served
};

struct TKeyAnchor
{
    qint64 Row = 0;   // zero-based row number in the result
    qint64 Key = 0;
    bool operator==(const TKeyAnchor&) const = default;
};

class TKeysetCursorPager : public TCursorPager
{
public:
    TKeysetCursorPager(TDLSQLiteDatabase* database, const QString& sql, int windowSize);
    ~TKeysetCursorPager() override;

    static QString ClassDisplayName();   // "keyset + cache (proposed)"
    QString DisplayName() const override { return ClassDisplayName(); }
    void Invalidate(bool keepFacts) override;
    sqlite3_stmt* StatementHandle() const override { return FKept.Stmt.get(); }
    int LoadNextWindow() override;
    int LoadPrevWindow() override;
    int LoadLastWindow() override;
    QString StrategyDescription() const override;

    // The last window read by the key from the end, without counting the
    // rows. When few rows come before it (EndProbeRows or fewer) their keys
    // are counted and its place is exact. Otherwise it is placed at the
    // highest row numbers its keys allow (exact when the keys have no gaps):
    // the place is provisional (EndProvisional) until the true count comes
    // (NoteTotalRows, PrepareRandomAccess) or a walk back meets the first row;
    // every window is then renumbered at once (OnRenumber). Row numbers from
    // the end are exact meanwhile: windows are read by walking keys back
    // from the windows placed so, never from the first row. Answers the
    // window's count, or -1 (nothing read) when the place would be above
    // maxRows.
    int LoadEndWindow(qint64 maxRows);
    bool EndProvisional() const { return FEndProvisional; }
    // Drops the windows placed from the end with their provisional numbers
    // (the next loads count from the first row again).
    void ForgetEndPlacement();
    int EndProbeRows() const { return FEndProbeRows; }
    void SetEndProbeRows(int value) { FEndProbeRows = value; }
    // Called with the rows every provisional number moved by, as soon as the
    // true numbering is known and before any row of the window that learnt it
    // is delivered; EofRow and TotalRows are then the exact count.
    std::function<void(qint64 delta)> OnRenumber;

    // Before Open: the key column and its order; a name marks it explicit.
    void SetKeyColumn(const QString& columnName, bool descending);
    // Before Open: the select list (over the statement's own column names)
    // the window queries read rows through in place of "*", so that large
    // values arrive as previews; empty reads every column whole. Used only
    // while previews are wanted: a scan that reads the statement's columns
    // itself wants them whole.
    void SetPreviewColumns(const QString& selectList) { FPreviewColumns = selectList; }
    const QString& PreviewColumns() const { return FPreviewColumns; }
    void SetPreviewsWanted(bool value) { FPreviewsWanted = value; }
    // Learns the key range and the row count; total is the count, -1 when
    // not known (also after a cancelled count).
    bool PrepareRandomAccess(qint64& total);
    bool RandomAccessReady() const;
    // Steps the key of the whole result and keeps every LadderSpacing-th one.
    bool BuildLadder();
    void NoteTotalRows(qint64 total);
    // After a row was written: delta +1 insert, -1 delete, 0 other change.
    void NoteRowWritten(qint64 key, bool keyKnown, int delta);
    bool RowOfKey(qint64 key, qint64& row);
    // The key to seek for row and the rows to skip after it.
    bool KeyForRow(qint64 row, qint64& key, qint64& skip, bool& exact) const;

    bool KeysetAvailable() const { return FKeysetAvailable; }
    const QString& KeysetReason() const { return FKeysetReason; }
    const QString& KeyColumn() const { return FKeyColumn; }
    int KeyIndex() const { return FKeyIndex; }
    bool KeyDescending() const { return FKeyDescending; }
    bool KeyDense() const { return FKeyDense; }
    bool LastWindowExact() const { return FLastWindowExact; }
    qint64 TotalRows() const { return FTotalRows; }
    bool RangeKnown() const { return FRangeKnown; }
    qint64 MinKey() const { return FMinKey; }
    qint64 MaxKey() const { return FMaxKey; }
    bool LadderBuilt() const { return FLadderBuilt; }
    const std::vector<TKeyAnchor>& Ladder() const { return FLadder; }
    const std::vector<TKeyAnchor>& Anchors() const { return FAnchors; }
    int CachedWindows() const { return int(FCache.size()); }
    const QString& SeekSQL() const { return FSeekSQL; }
    // The keyed window query the next window reads (the previews' while wanted).
    const QString& WindowSeekSQL() const;
    const QString& KeyBeforeSQL() const { return FKeyBeforeSQL; }
    const QString& KeyLastSQL() const { return FKeyLastSQL; }
    bool AllowEstimatedJumps() const { return FAllowEstimatedJumps; }
    void SetAllowEstimatedJumps(bool value) { FAllowEstimatedJumps = value; }
    int LadderSpacing() const { return FLadderSpacing; }
    void SetLadderSpacing(int value) { FLadderSpacing = value; }
    int CacheDepth() const { return FCacheDepth; }
    void SetCacheDepth(int value) { FCacheDepth = value; }
    qint64 MaxWalk() const { return FMaxWalk; }
    void SetMaxWalk(qint64 value) { FMaxWalk = value; }
    int MaxAnchors() const { return FMaxAnchors; }

protected:
    void DoOpen() override;
    void DoClose() override;
    int DoLoadWindow(qint64 offset) override;

private:
    QString BaseSQL() const;
    QString QuotedKey() const;
    QString CheckEligible() const;
    void DetectKeyset();
    QString FindRowidColumn(sqlite3_stmt* stmt);
    QString FindResultColumn(sqlite3_stmt* stmt);
    bool IsIntegerPrimaryKey(const QString& table, const QString& column);
    void BuildQueries();
    void CheckPlan();
    void CheckPreviewQuery();
    QString OrderedSQL() const;

    void FillRows(sqlite3_stmt* stmt, TCursorWindow& window, int maxRows);
    void FillWindow(sqlite3_stmt* stmt, qint64 offset, TCursorWindow& window);
    int SeekFill(qint64 key, qint64 skip, int count, TCursorWindow& window);
    bool KeyBefore(qint64 key, qint64 count, qint64& foundKey);
    bool KeyFromEnd(qint64 count, qint64& key);
    bool StepKeys(sqlite3_stmt* stmt, qint64 count, qint64& key);
    // Steps up to probe keys, keeping the one at step want (1-based); answers the keys stepped.
    qint64 StepKeysProbing(sqlite3_stmt* stmt, qint64 probe, qint64 want, qint64& key);
    // The keys before key (from the end when fromEnd) up to probe of them.
    qint64 ProbeKeysBefore(bool fromEnd, qint64 key, qint64 probe, qint64 want, qint64& found);
    int LoadProvisional(qint64 offset);
    // The provisional numbers are off by delta: every window, anchor and the end move.
    void Renumber(qint64 delta);
    // A single whole number from the first row of sql (bindKey: the key as its last parameter).
    bool QueryInt64(const QString& sql, qint64& value, const qint64* bindKey = nullptr);
    void LoadKeyRange();
    __int128 KeySpan() const { return __int128(FMaxKey) - FMinKey + 1; }
    void ForgetFacts();

    void AddAnchor(qint64 row, qint64 key);
    void NoteWindowAnchors(const TCursorWindow& window);
    const TKeyAnchor* NearestAnchor(qint64 row) const;
    void CacheWindow(const TCursorWindow& window);
    const TCursorWindow* CachedWindow(qint64 offset) const;
    bool CacheUsable() const;

    int ContinueForward(qint64 offset);
    bool LoadViaAnchor(qint64 offset);
    bool LoadByRow(qint64 offset);
    int RewindAndScan(qint64 offset);

    TKeptStatement FKept;
    std::vector<std::unique_ptr<TCursorWindow>> FCache;
    int FCacheDepth = 4;
    std::vector<TKeyAnchor> FAnchors;
    int FMaxAnchors = 512;
    QString FKeyColumn;
    int FKeyIndex = -1;
    bool FKeysetAvailable = false;
    QString FKeysetReason;
    qint64 FMaxWalk;
    QString FSeekSQL, FKeyBeforeSQL, FKeyLastSQL;
    QString FPreviewColumns;
    QString FSeekPreviewSQL;
    bool FPreviewsWanted = true;
    bool FKeyDescending = false;
    bool FExplicitKey = false;
    qint64 FTotalRows = -1;
    qint64 FMinKey = 0;
    qint64 FMaxKey = 0;
    bool FRangeKnown = false;
    bool FKeyDense = false;
    bool FAllowEstimatedJumps = true;
    bool FLastWindowExact = true;
    std::vector<TKeyAnchor> FLadder;
    int FLadderSpacing = 4096;
    bool FLadderBuilt = false;
    bool FEndProvisional = false;
    qint64 FEndRow = -1;   // the provisional end while FEndProvisional
    int FEndProbeRows;
};
