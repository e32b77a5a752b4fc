/*
 * Runs an SQL text as a dataset whose rows are read window by window from a cursor pager into a
 * buffered store. Opening rewrites a simple select where it can, finds the table and key to write
 * by, and loads the first window; the store asks for later ones through LoadRecords, and the pager
 * hands each row to PagerRow. The end is unknown, provisional (rows numbered from the end by key)
 * or final, and a count, here or on a thread, settles it through EndRenumbered. FInLoad and
 * FLoadDepth mark a read in progress, during which a dropped pager is parked rather than freed.
 */
#include "Zel.SQLite3.SQLDataSet.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.FloatField.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.SQLite3.CursorPager.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.RecordCount.h"
#include "Zel.System.Async.h"
#include "Zel.System.Classes.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QScopeGuard>

#include <chrono>
#include <limits>

using namespace Qt::StringLiterals;

ZEL_REGISTER_CLASS(TDLSQLDataSet, IDLCursorHolder)

namespace {

constexpr const char* kUnit = "Zel.SQLite3.SQLDataSet";
// A load request this many rows from the last window prepares random access first.
constexpr qint64 kRandomAccessJump = 4 * kRecordsPerWindow;
// After a cancelled load, window loads wait this long.
constexpr std::uint64_t kCancelBlockMs = 500;
// Upper limit on Detach's wait for the counting thread. Detach goes on after it even if the thread
// has not finished; by then the mailbox has no dataset, so a late count reaches nobody.
constexpr int kDetachWaitMs = 5000;
constexpr int kCountWaitSliceMs = 20;   // the load progress is asked between slices

// A buffer's record number moved with its store's numbering.
void ShiftBookmark(TDLRecData* buffer, qint64 delta)
{
    TBookmarkData* data = buffer ? buffer->BookmarkData() : nullptr;
    qint64 number = 0;
    if (const auto* readOnly = dynamic_cast<const TBufferedReadOnlyBookmarkData*>(data))
        number = readOnly->Number();
    else if (const auto* editable = dynamic_cast<const TBufferedEditableBookmarkData*>(data))
        number = editable->RecNo();
    // The number counts from 1 while UpdateBookmark is given a row from 0, hence the minus one:
    // number 120 with a delta of -20 passes 99. A number of 0 or less names no record and is left
    // alone; the result is held between 0 and the largest 32-bit row.
    if (number > 0)
        data->UpdateBookmark(int(std::clamp<qint64>(number - 1 + delta, 0, std::numeric_limits<int>::max() - 1)));
}

// Taken from the steady clock because LoadRecords compares differences of it: a change of the
// system time cannot lengthen or cut short the block after a cancelled load.
std::uint64_t TickCount()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The field types whose value can serve as the pager's 64-bit key. CurrentKeyValue treats a key of
// any other type as unknown.
bool IsIntegerType(TFieldType type)
{
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc || type == ftLargeint;
}

// Schema and table names reduced to what a field name may hold.
QString RowIDNamePart(const QString& name)
{
    QString result;
    for (QChar c : name) {
        // Keeps ASCII letters, digits, the underscore and everything from 0x80 up, so "order
        // items" becomes "orderitems". Different names can come out the same; the number
        // RewriteSimpleSelect puts at the end of its alias does not depend on them.
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_')
            result += c;
    }
    return result;
}

// Recognises the alias RewriteSimpleSelect builds, such as korvane.main_orders_rowid_0, so the
// prefix and the middle part here must change together with the format there. A field that was
// made visible no longer counts as the dataset's own and survives the next open.
bool IsOwnRowIDField(const TField* field)
{
    return !field->Visible() && field->FieldName().startsWith(u"korvane."_s)
        && field->FieldName().contains(u"_rowid_"_s);
}

TDLSQLiteRecData* SQLiteRec(TDLRecData* record)
{
    return AsSQLiteRecData(record);
}

// Restores a saved progress event when the scope ends, also by an error.
class TProgressHook
{
public:
    // The previous handler is kept in a member of the dataset, not in this object, because the new
    // handler calls it while it is installed. One slot serves one hook at a time: a second hook on
    // the same slot would overwrite the handler the first still has to restore. Windows and counts
    // therefore use separate slots.
    TProgressHook(TDLSQLiteDatabase* db, std::function<void(QObject*, bool&)>& saved,
        std::function<void(QObject*, bool&)> handler)
        : FDb(db), FSaved(saved)
    {
        FSaved = std::move(db->OnProgress);
        db->OnProgress = std::move(handler);
    }
    // The connection may be destroyed by something the handler calls, so it is held by a QPointer
    // and the event is given back only if the connection still exists.
    ~TProgressHook()
    {
        if (FDb)
            FDb->OnProgress = std::move(FSaved);
        FSaved = nullptr;
    }
    // A copy would restore twice, and the second time from an emptied slot, which would wipe out
    // the connection's handler.
    TProgressHook(const TProgressHook&) = delete;
    TProgressHook& operator=(const TProgressHook&) = delete;

private:
    QPointer<TDLSQLiteDatabase> FDb;
    std::function<void(QObject*, bool&)>& FSaved;
};

// The parameter values a count binds; false when one has no engine form.
bool CaptureParams(const TParams* params, TBoundParams& out)
{
    out.clear();
    // A dataset without a parameter list succeeds with nothing to bind. On false the callers do
    // not count at all, since a count with other values would be of other rows.
    return !params || CaptureBoundParams(*params, out);
}

} // namespace

// Trims again after each semicolon, so "select 1 ; ;" becomes "select 1". The callers append an
// order clause to the result, which a semicolon left at the end would cut off from the statement.
QString StripTrailingSemicolons(const QString& sql)
{
    QString s = sql.trimmed();
    while (s.endsWith(u';'))
        s = s.chopped(1).trimmed();
    return s;
}

// True only for an order by with a single column that is the key. For the clause ORDER BY "Id"
// DESC and the key id, nine characters are cut off the front and five off the end, the quotes are
// removed, and Id equals id without regard to case, with descending set. A comma anywhere in the
// clause makes it false. The descending flag means something only when the result is true.
bool OrderByMatchesKey(const QString& clause, const QString& key, bool& descending)
{
    descending = false;
    const QString c = clause.trimmed();
    if (c.size() < 9 || c.left(9).compare(u"order by "_s, Qt::CaseInsensitive) != 0)
        return false;
    QString rest = c.mid(9).trimmed();
    if (rest.contains(u','))
        return false;
    if (rest.endsWith(u" desc"_s, Qt::CaseInsensitive)) {
        rest.chop(5);
        descending = true;
    } else if (rest.endsWith(u" asc"_s, Qt::CaseInsensitive)) {
        rest.chop(4);
    }
    rest = UnquoteIdentifier(rest.trimmed());
    return !rest.isEmpty() && rest.compare(key, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- background row count

void TRecordCountMailbox::SetConnection(TSQLite3Driver* driver, sqlite3* db)
{
    // Detach interrupts whatever handle stands here, so the counting thread must replace it with
    // null before it closes its connection. Both sides take FLock for this.
    std::scoped_lock lock(FLock);
    FDriver = driver;
    FDB = db;
}

void TRecordCountMailbox::Detach()
{
    {
        std::scoped_lock lock(FLock);
        // With the dataset cleared under the lock, a Deliver that comes later finds nobody to
        // tell, and one already running on another thread finishes first.
        FDataSet = nullptr;
        FAbandoned = true;
        // under the lock the thread cannot close the handle meanwhile
        if (FDriver && FDB && FDriver->sqlite3_interrupt)
            FDriver->sqlite3_interrupt(FDB);
    }
    // Waits outside the lock: the thread needs FLock itself for Abandoned, Deliver and
    // SetConnection, and could not finish while this one held it.
    WaitFinished(kDetachWaitMs);
}

bool TRecordCountMailbox::Abandoned() const
{
    std::scoped_lock lock(FLock);
    return FAbandoned;
}

void TRecordCountMailbox::Deliver(const QString& sql, qint64 count)
{
    // The dataset is called with the lock held, so that it cannot be detached and destroyed by
    // another thread in the middle of CountArrived.
    std::scoped_lock lock(FLock);
    if (FDataSet)
        FDataSet->CountArrived(sql, count);
}

void TRecordCountMailbox::Finished(qint64 count)
{
    {
        // The result and the flag are set under one lock, so a waiter that sees the flag also sees
        // the count. This lock is separate from FLock, which leaves Detach and Deliver free while
        // someone waits.
        std::scoped_lock lock(FFinishedLock);
        FFinished = true;
        FResult = count;
    }
    FFinishedSignal.notify_all();
}

// Gives -1 while the count is still running. AwaitBackgroundCount handles this like a failed
// count: any negative value leaves the end as it was.
qint64 TRecordCountMailbox::Result() const
{
    std::scoped_lock lock(const_cast<std::mutex&>(FFinishedLock));
    return FFinished ? FResult : -1;
}

bool TRecordCountMailbox::WaitFinished(int timeoutMs)
{
    std::unique_lock lock(FFinishedLock);
    // The condition is tested before waiting too, so a count that finished earlier is seen at once
    // and a wake-up without cause is ignored. False means that the time ran out.
    return FFinishedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FFinished; });
}

qint64 TRecordCountThread::Count(TRecordCountMailbox& mailbox, TSQLite3Driver& driver, const QString& fileName,
    const QString& sql, const QStringList& databases)
{
    return CountOnOwnConnection(mailbox, driver, fileName, sql, databases, {});
}

// For statements without parameters: the last argument is an empty list of values. The dataset
// calls StartRecordCount itself, because it has captured values to pass.
void TRecordCountThread::Start(TRecordCountMailboxPtr mailbox, TSQLite3Driver* driver, const QString& fileName,
    const QString& sql, const QStringList& databases)
{
    StartRecordCount(std::move(mailbox), driver, fileName, sql, databases, {});
}

// ---------------------------------------------------------------- the dataset

TDLSQLDataSet::TDLSQLDataSet(QObject* owner) : TDLDataSet(owner)
{
    // Stays false until OpenStatement has found a table and a key to write by; CreateDataSetData
    // picks the kind of store from it.
    FCanModify = false;
    SetCacheBlobs(true);
}

TDLSQLDataSet::~TDLSQLDataSet()
{
    // The order matters. The flag comes first so that a count or a renumbering on the way out
    // raises no events, then the count is stopped so that no thread delivers into a half-destroyed
    // dataset. The pagers go before the connection is let go, because their destructor still reads
    // from it.
    FDestroying = true;
    StopCount();
    CloseForDestruction();
    FreePager();
    FDoomedPager.reset();
    SetDatabase(nullptr);
}

void TDLSQLDataSet::CloseForDestruction()
{
    // Runs from the destructor, where an exception that got out would end the program. An error on
    // closing is therefore logged and dropped.
    try {
        if (Active()) {
            CancelSilently();
            Close();
        }
    } catch (...) {
        TLogging::Log(this, u"Closing an SQL dataset on destruction failed"_s);
    }
}

void TDLSQLDataSet::SetDatabase(TDLSQLiteDatabase* value)
{
    if (FDatabase == value)
        return;
    if (FDatabase) {
        FDatabase->UnregisterCursorHolder(this);
        QObject::disconnect(FDatabaseGone);
    }
    if (State() == dsEdit || State() == dsInsert)
        Cancel();
    // All of this runs while FDatabase is still the old connection: the LIKE statement must be
    // finalized by the driver that prepared it, and the pager belongs to that connection.
    Close();
    FinalizeLikeStmt();
    FreePager();
    FDatabase = value;
    if (FDatabase) {
        FDatabaseGone = connect(FDatabase, &QObject::destroyed, this, [this] {
            // The connection's members are gone already: nothing may touch
            // it, so the pager (whose destructor would read the connection's
            // progress event) is let go without running its destructor, and
            // the LIKE statement went with the connection's handle.
            (void)FPager.release();
            (void)FDoomedPager.release();
            FLikeStmt = nullptr;
            FLikeStmtDB = nullptr;
            FDatabase = nullptr;
            // Runs while the connection is being destroyed, so an exception must not escape from
            // here. FDatabase is null by now, which makes every check for a connection on the way
            // fail as it should.
            try {
                Close();
            } catch (...) {
            }
        });
        FDatabase->RegisterCursorHolder(this);
    }
}

void TDLSQLDataSet::CheckDatabase()
{
    if (!FDatabase)
        throw Exception(LoadResString(u"Database not assigned."_s));
    FDatabase->SetConnected(true);
}

// Every store of this class comes from CreateDataSetData, a buffered one, so
// a store at the address of the last one cast is that store or another
// buffered store, and the remembered cast holds.
TDLBufferedData* TDLSQLDataSet::Store() const
{
    const TDLDataSetData* recs = Recs();
    if (recs != FCastStore) {
        FCastStore = recs;
        FBufferedStore = dynamic_cast<TDLBufferedData*>(Recs());
    }
    return FBufferedStore;
}

int TDLSQLDataSet::LastRecNo() const
{
    const TDLBufferedData* store = Store();
    return store ? int(std::min<qint64>(store->LastRecNo(), std::numeric_limits<int>::max())) : 0;
}

void TDLSQLDataSet::SetLastRecNo(int value)
{
    if (TDLBufferedData* store = Store())
        store->SetLastRecNo(value);
}

int TDLSQLDataSet::GetUnfilteredCount()
{
    // With a known or provisional end this is the last record number itself. Otherwise it is a
    // guess: 100 rows seen give 200, and if LeaveEndPlacement left an estimate of 5000, then 5000,
    // so that a scroll bar does not shrink.
    const qint64 last = LastRecNo();
    if (FEofReached || FEndProvisional)
        return int(last);
    // twice the rows seen, so a grid can scroll on; never past the 32-bit range,
    // nor short of an end placed before
    return int(std::max<qint64>(std::min<qint64>(last * 2, std::numeric_limits<int>::max()), FEndEstimate));
}

void TDLSQLDataSet::SetSQLStr(const QString& value)
{
    // Setting the same text again does nothing at all: an open dataset stays open with its rows.
    if (value == FSQLStr)
        return;
    Close();
    FSQLStr = value;
    // Everything derived from the old text goes with it. The statement really run and the table to
    // update are found anew by the next open.
    FCurrentSQL.clear();
    FInternalTableName.clear();
    Uninitialize();
}

void TDLSQLDataSet::SetSmartBuffering(bool value)
{
    FSmartBuffering = value;
    if (TDLBufferedData* store = Store())
        store->SetSmartBuffering(value);
}

void TDLSQLDataSet::SetKeysetPaging(bool value)
{
    if (FKeysetPaging == value)
        return;
    FKeysetPaging = value;
    // The kind of pager depends on this setting. The rows in the store stay, and the next
    // LoadRecords makes a pager of the right kind through EnsurePager.
    DiscardPager();
}

TKeysetCursorPager* TDLSQLDataSet::KeysetPager() const
{
    // Null both when there is no pager and when the pager steps through the rows, so callers have
    // to test the result.
    return dynamic_cast<TKeysetCursorPager*>(FPager.get());
}

// A keyset pager alone is not enough: it must also have found a key it can seek by. Jumps, reads
// from the end and notes about written rows all depend on this.
bool TDLSQLDataSet::KeysetReady() const
{
    const TKeysetCursorPager* pager = KeysetPager();
    return pager && pager->KeysetAvailable();
}

// ---------------------------------------------------------------- cursor holder

void TDLSQLDataSet::ReleaseCursor()
{
    // A read in progress keeps its statement, because the pager is in the middle of stepping it.
    // The argument has the same sense as in InternalClose: the rows are taken not to have moved.
    if (FPager && !IsReading())
        FPager->Invalidate(true);
    // A count running on its own connection holds a read lock on the file
    // that a write on this connection would wait for (and, past the busy
    // timeout, fail on): the count gives way and starts again once the
    // statement has run.
    if (FCountMailbox && FDatabase && FDatabase->ReleasingForWrite()) {
        // Copied first, since StopCount clears FCountingSQL.
        const QString sql = FCountingSQL;
        StopCount();
        // Once a transaction is open the next window's load counts, on this
        // connection: a count here would be a synchronous one out of a load.
        QueueOnMainThread([self = QPointer(this), sql] {
            // By the time this runs the dataset may be gone, closed, opened on another statement
            // or told its end by a load. In each of these cases a new count would be wasted or of
            // the wrong rows.
            if (self && self->Active() && !self->FEofReached && self->FCurrentSQL == sql && self->FDatabase
                && !self->FDatabase->InTransaction())
                self->StartBackgroundCount(sql);
        });
    }
}

// Two marks, because reads nest: FInLoad covers one window read or preparation, FLoadDepth the
// brackets of BeginLoad and EndLoad, which InternalLast holds around several of them. While this
// is true the current pager may be on the call stack and must not be freed.
bool TDLSQLDataSet::IsReading()
{
    return FLoadDepth > 0 || FInLoad;
}

sqlite3_stmt* TDLSQLDataSet::CursorStatement()
{
    return FPager ? static_cast<sqlite3_stmt*>(FPager->StatementHandle()) : nullptr;
}

// ---------------------------------------------------------------- opening

void TDLSQLDataSet::InternalOpen()
{
    ForgetDeclaredTypes();
    // Backwards, because removing a field shifts the indexes of those after it. The row id fields
    // of the last open go before the statement is analysed again and may get a different one.
    for (int i = FieldCount() - 1; i >= 0; --i) {
        TField* field = Fields()[i];
        if (IsOwnRowIDField(field))
            RemoveField(field);
    }
    EnsureInitialized();
    if (!FKeepOrderClause)
        FOrderClause.clear();
    CheckDatabase();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(FSQLStr);
    // The text may hold several statements. Each is opened in turn, the one before it being closed
    // first, so the rows shown at the end are those of the last one that could be prepared.
    while (!handle->Complete()) {
        FDatabase->Prepare(*handle);
        if (!handle->Prepared())
            continue;
        // an earlier statement of the text was opened (and run) already
        if (FRecs)
            TDLDataSet::InternalClose();
        OpenStatement(handle->CurrentStatement());
    }
    FCurRec = -1;
    // The wish to keep the order clause is good for one open only; the next open clears the clause
    // unless it is asked for again.
    FKeepOrderClause = false;
}

void TDLSQLDataSet::OpenStatement(const QString& statement)
{
    FFieldInfoRecs.clear();
    FTableInfoRecs.clear();
    QString sql = statement;
    // For anything but a simple select both lists stay empty. FindUpdateTable then finds no table,
    // and the result is read-only.
    if (FDatabase->IsSimpleSelect(sql)) {
        try {
            if (FAllowPreprocess)
                sql = RewriteSimpleSelect(sql);
            else
                FDatabase->GetFieldInfoFromSQL(sql.trimmed(), FFieldInfoRecs, FTableInfoRecs, this);
        } catch (...) {
            // A failed analysis must not stop the query from opening. Both lists are emptied, in
            // case one was filled halfway, and the result opens as read-only.
            FFieldInfoRecs.clear();
            FTableInfoRecs.clear();
        }
    }
    // A table without a single column means the analysis contradicts itself, and keys derived from
    // it would be meaningless, so the open fails here.
    if (!FTableInfoRecs.empty() && FFieldInfoRecs.empty())
        throw EAssertionFailed(sql, kUnit);
    FCurrentSQL = sql;
    FindUpdateTable();
    if (FInternalTableName.isEmpty())
        FCannotModifyReason = LoadResString(
            u"The result draws on more than one table, so there is no single row to update."_s);
    else if (KeyFieldNames().isEmpty())
        FCannotModifyReason = LoadResString(u"The rows cannot be told apart, so there is no way to say which one to update."_s);
    else if (!FDatabase->CanModifyTable(FInternalTableName))
        FCannotModifyReason = LoadResString(u"This is a table SQLite maintains itself."_s);
    else
        FCannotModifyReason.clear();
    // Must be settled before the base class opens the dataset, since CreateDataSetData chooses an
    // editable or a read-only store by it.
    FCanModify = FCannotModifyReason.isEmpty();
    FEofReached = false;
    FEndProvisional = false;
    FEndEstimate = 0;
    FLastRecordLoaded = -1;
    // Kept in a member while the base class opens, because InternalInitFieldDefs takes the field
    // definitions from this prepared statement. The guard below clears it on every way out, also
    // by an exception, so that a later call does not find a stale handle.
    FSQLHandle = FDatabase->CreateSQLHandle(FCurrentSQL);
    struct TClear {
        std::unique_ptr<TSQLiteSQLHandle>& Handle;
        ~TClear() { Handle.reset(); }
    } clearHandle{FSQLHandle};
    FDatabase->Prepare(*FSQLHandle);
    TDLDataSet::InternalOpen();
    // A refresh keeps the count it knew, but only for the same statement:
    // a detail's new master or a new filter has rows of its own.
    if (FRefreshingInPlace && FCurrentSQL == FRefreshSQL) {
        SetLastRecNo(int(FRefreshLastRecNo));
        FEofReached = FRefreshEof;
    }
    // Noted before the first window, because LoadRecords compares the connection's change total
    // with it and would otherwise take earlier writes for changes made behind the dataset's back.
    SaveChangeCount();
    LoadRecords(0, kRecordsPerWindow);
}

QString TDLSQLDataSet::RewriteSimpleSelect(const QString& statement)
{
    const QString sql = statement.trimmed();
    FDatabase->GetFieldInfoFromSQL(sql, FFieldInfoRecs, FTableInfoRecs, this);
    // Only a result drawn from exactly one table can get a row id that stands for one row. Joins
    // and the like keep their own text.
    if (FTableInfoRecs.size() != 1)
        return statement;
    const TTableInfoRec& only = FTableInfoRecs[0];
    // A view keeps its text as well; FindUpdateTable looks for a key among its columns instead.
    if (FDatabase->ViewExists(QualifyName(only.DatabaseName, only.TableName)))
        return statement;
    QString selectClause, tail;
    TSQLiteParser::GetParser(sql)->SplitSelectStatement(selectClause, tail);
    int counter = 0;
    for (std::size_t t = 0; t < FTableInfoRecs.size(); ++t) {
        TTableInfoRec& table = FTableInfoRecs[t];
        // Nothing to add where the select already returns the row id or the table has none.
        if (table.RowIDIndex >= 0 || table.RowIDField.isEmpty())
            continue;
        // For the table orders in main this gives korvane.main_orders_rowid_0. IsOwnRowIDField
        // looks for exactly this shape when the dataset is opened again.
        const QString alias = u"korvane.%1_%2_rowid_%3"_s.arg(RowIDNamePart(table.DatabaseName),
            RowIDNamePart(table.TableName)).arg(counter++);
        TFieldInfoRec info;
        info.TableIndex = int(t);
        info.FieldName = table.RowIDField;
        info.FieldAlias = alias;
        info.FinalName = alias;
        info.DeclaredType = u"INTEGER"_s;
        info.DataType = ftLargeint;
        info.Hidden = true;
        // Taken before the entry is added, so it is the index the new entry will have.
        // FindUpdateTable reads the key's names through it.
        table.RowIDIndex = int(FFieldInfoRecs.size());
        FFieldInfoRecs.push_back(info);
        // Where the fields were set up beforehand, the row id gets a field here, last in the list,
        // hidden and read-only. Being hidden is also what lets InternalOpen remove it at the next
        // open.
        if (!DefaultFields() && FieldCount() > 0 && !FindField(alias)) {
            TField* field = InsertField(std::make_unique<TLargeintField>(), alias, FieldCount());
            field->SetOrigin(QuoteQualifiedFieldName(QualifyName(table.DatabaseName, table.TableName)) + u'.'
                + QuoteIdentifier(table.RowIDField));
            field->SetReadOnly(true);
            field->SetVisible(false);
        }
    }
    QStringList columns;
    for (const TFieldInfoRec& info : FFieldInfoRecs) {
        QString schema, table;
        if (info.TableIndex >= 0 && info.TableIndex < int(FTableInfoRecs.size())) {
            const TTableInfoRec& t = FTableInfoRecs[std::size_t(info.TableIndex)];
            // Once a table has an alias in the from clause, SQL no longer accepts its own name as
            // a qualifier, so the alias replaces both schema and table name.
            if (!t.TableAlias.isEmpty()) {
                table = t.TableAlias;
            } else {
                schema = t.DatabaseName;
                table = t.TableName;
            }
        }
        columns.append(QualifySchemaFieldName(schema, table, info.FieldName) + u' ' + QuoteIdentifier(info.FinalName));
    }
    const QString rewritten = u"select "_s + columns.join(u", "_s) + u' ' + tail;
    // The new column list is joined to the rest of the statement as text, so the engine is asked
    // whether the outcome is valid. If not, the statement runs as it was written.
    return FDatabase->IsValidSQL(rewritten) ? rewritten : statement;
}

void TDLSQLDataSet::FindUpdateTable()
{
    // Cleared first, so that every early return below leaves a dataset without a key, which
    // OpenStatement reports as not updatable.
    SetKeyFieldNames(QString());
    SetOriginKeyFieldNames(QString());
    FInternalTableName.clear();
    if (FTableInfoRecs.size() != 1 || FFieldInfoRecs.empty())
        return;
    const TTableInfoRec& table = FTableInfoRecs[0];
    FInternalTableName = QualifyNameIfNeeded(table.DatabaseName, table.TableName);
    if (FDatabase->TableExists(FInternalTableName)) {
        // Without a row id among the columns the table's own key fields tell the rows apart. With
        // one, it alone is the key: its final name is how the result calls it, its field name how
        // the table does, and the two differ whenever the select gives it an alias.
        if (table.RowIDIndex < 0 || table.RowIDIndex >= int(FFieldInfoRecs.size())) {
            SetKeyFieldNames(table.KeyFieldNames);
            SetOriginKeyFieldNames(table.OriginKeyFieldNames);
        } else {
            const TFieldInfoRec& rowid = FFieldInfoRecs[std::size_t(table.RowIDIndex)];
            SetKeyFieldNames(rowid.FinalName);
            SetOriginKeyFieldNames(rowid.FieldName);
        }
        return;
    }
    if (!FDatabase->ViewExists(FInternalTableName))
        return;
    QStringList names;
    for (const TFieldInfoRec& info : FFieldInfoRecs) {
        // A view has no row id, so all its columns together have to identify a row. One column
        // without an alias whose name is not its original one, or carries a schema part, makes
        // that impossible, and the key stays empty.
        if (info.FieldAlias.isEmpty() && (info.FieldName != info.OriginalFieldName || HasSchemaPart(info.FieldName)))
            return;
        names.append(QuoteIdentifier(info.FinalName));
    }
    SetKeyFieldNames(names.join(u';'));
    SetOriginKeyFieldNames(names.join(u';'));
}

void TDLSQLDataSet::InternalInitFieldDefs()
{
    ForgetDeclaredTypes();
    // During an open the statement is already prepared and its definitions are taken from there.
    // When the definitions are asked for at another time, the whole text is walked instead and
    // only statements that return rows contribute.
    if (FSQLHandle) {
        FDatabase->InitializeFieldDefs(FSQLHandle.get(), this);
        return;
    }
    EnsureInitialized();
    CheckDatabase();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(FSQLStr);
    while (!handle->Complete()) {
        FDatabase->Prepare(*handle);
        if (handle->Prepared() && FDatabase->HasSQLCursor(handle->CurrentStatement()))
            FDatabase->InitializeFieldDefs(handle.get(), this);
    }
}

void TDLSQLDataSet::CreateMissingFields()
{
    for (const TFieldInfoRec& info : FFieldInfoRecs) {
        // Fields that exist already keep an origin they were given; only an empty one is filled
        // in.
        if (TField* field = FindField(info.FinalName); field && field->Origin().isEmpty())
            field->SetOrigin(info.FieldName);
    }
    for (int i = 0; i < int(FFieldInfoRecs.size()); ++i) {
        const TFieldInfoRec& info = FFieldInfoRecs[std::size_t(i)];
        TField* field = FindField(info.FinalName);
        if (!field) {
            // A column of unknown type becomes a wide memo, which can show any value as text. The
            // same class steps in when the type has no field class of its own.
            TFieldClass fieldClass = DefaultFieldClass(info.DataType == ftUnknown ? ftWideMemo : info.DataType);
            if (!fieldClass)
                fieldClass = DefaultFieldClass(ftWideMemo);
            // The starting values mean "not declared": a size of 0 is not passed on to the field,
            // and a scale of -1 lets DisplayText use two digits for currency.
            int size = 0, scale = -1;
            TFieldType type = info.DataType;
            FDatabase->SQLStrToDataType(info.DeclaredType, type, size, scale);
            std::unique_ptr<TField> made = fieldClass();
            if (size > 0)
                made->SetSize(size);
            if (auto* f = dynamic_cast<TFloatField*>(made.get()); f && size > 0)
                f->SetPrecision(size);
            if (auto* f = dynamic_cast<TDLFloatField*>(made.get()))
                f->SetScale(scale);
            else if (auto* c = dynamic_cast<TDLCurrencyField*>(made.get()))
                c->SetScale(scale);
            made->SetReadOnly(info.Generated);
            made->SetOrigin(info.FieldName);
            // Inserted at its place in the select, so the fields keep the order of the columns.
            // The limit matters when fewer fields than that exist so far.
            field = InsertField(std::move(made), info.FinalName, std::min(i, FieldCount()));
        }
        int d = FieldDefs().IndexOf(info.FinalName);
        if (d < 0) {
            // The definition is built from the field here, the other way round from usual. The
            // cast relies on the dataset's definitions being of the SQLite kind, and FullSQLType
            // filled below is what GetDeclaredType later reads.
            auto& def = static_cast<TSQLiteFieldDef&>(FieldDefs().Add(info.FinalName, field->DataType(), field->Size()));
            if (const auto* f = dynamic_cast<const TFloatField*>(field))
                def.Precision = f->Precision();
            if (const auto* f = dynamic_cast<const TDLFloatField*>(field))
                def.SetScale(f->Scale());
            else if (const auto* c = dynamic_cast<const TDLCurrencyField*>(field))
                def.SetScale(c->Scale());
            def.FullSQLType = info.DeclaredType;
            QString sqlType, sizeText, scaleText;
            FDatabase->SQLStrToDataType(info.DeclaredType, sqlType, sizeText, scaleText);
            def.SQLType = sqlType;
            d = FieldDefs().IndexOf(info.FinalName);
        }
        TFieldDef& def = FieldDefs()[d];
        if (info.Hidden) {
            field->SetVisible(false);
            field->SetReadOnly(true);   // the engine gives the rowid
            def.Attributes |= faHiddenCol | faRequired;
        }
        // a table's NOT NULL stays required too
        field->SetRequired(def.Required || (def.Attributes & faRequired) != 0);
    }
}

TRecDataClass TDLSQLDataSet::GetRecDataClass() const
{
    return TDLSQLiteDatabase::RecDataClass();
}

std::unique_ptr<TDLDataSetData> TDLSQLDataSet::CreateDataSetData()
{
    std::unique_ptr<TDLBufferedData> store;
    // The choice holds for the life of the store, so FCanModify must not change without a new
    // open.
    if (FCanModify)
        store = std::make_unique<TDLBufferedEditableData>(this);
    else
        store = std::make_unique<TDLBufferedReadOnlyData>(this);
    store->SetLimit(kRecordsPerWindow);
    store->SetSmartBuffering(FSmartBuffering);
    // This is how reading on works: the store finds a row outside its window, asks here, and
    // LoadRecords fills it through the pager and PagerRow.
    store->OnLoadRecords = [this](TDLBufferedData*, qint64 offset, qint64 limit) { LoadRecords(offset, limit); };
    return store;
}

TFieldType TDLSQLDataSet::DataTypeToSupportedDataType(TFieldType DataType)
{
    const TFieldType type = TDLDataSet::DataTypeToSupportedDataType(DataType);
    // Wide text the connection does not support falls back to plain text; any other unsupported
    // type becomes unknown, which CreateMissingFields in turn makes a wide memo. Without a
    // connection the base class's answer stands.
    if (FDatabase && !FDatabase->SupportsDataType(type))
        return type == ftWideString || type == ftWideMemo ? ftString : ftUnknown;
    return type;
}

bool TDLSQLDataSet::RequestFullData(TField* Field)
{
    // A large value may be in the store only as a preview. If the base class cannot confirm the
    // whole value, the database is asked for the field, but only in browse state, where the record
    // holds no unsaved edits, and then the base class is asked once more.
    if (TDLDataSet::RequestFullData(Field))
        return true;
    if (State() != dsBrowse || !FDatabase)
        return false;
    FDatabase->LoadField(this, Field);
    return TDLDataSet::RequestFullData(Field);
}

// ---------------------------------------------------------------- pager and windows

QString TDLSQLDataSet::PreparableWithOrder(const QString& clause)
{
    if (!FDatabase || clause.isEmpty())
        return {};
    // An empty result means that the statement cannot be ordered this way, for example because it
    // already ends in an order by of its own or the clause names a column that does not exist. The
    // engine decides by preparing the text.
    const QString sql = StripTrailingSemicolons(FCurrentSQL) + u' ' + clause;
    return FDatabase->IsPreparableSQL(sql) ? sql : QString();
}

std::unique_ptr<TCursorPager> TDLSQLDataSet::MakePager(const QString& sql, bool keyset, const QString& keyColumn,
    bool descending)
{
    std::unique_ptr<TCursorPager> pager;
    if (keyset) {
        auto k = std::make_unique<TKeysetCursorPager>(FDatabase, sql, kRecordsPerWindow);
        // With no key column given, the pager is left to find one itself.
        if (!keyColumn.isEmpty())
            k->SetKeyColumn(keyColumn, descending);
        // large values arrive as previews: a page of a grid never reads them whole
        k->SetPreviewColumns(FDatabase->PreviewSelectList(this, FPreviewCut));
        k->OnRenumber = [this](qint64 delta) { EndRenumbered(delta); };
        pager = std::move(k);
    } else {
        // A stepping pager is given no preview columns, so no value is cut short.
        FPreviewCut = 0;
        pager = std::make_unique<TSteppingCursorPager>(FDatabase, sql, kRecordsPerWindow);
    }
    // The same parameters CountNow and StartBackgroundCount capture, so the rows read and the rows
    // counted belong together.
    pager->SetParams(GetPagerParams());
    pager->SetStatementsReusable(WritesOwnSQL());
    pager->OnRow = [this](TCursorPager*, sqlite3_stmt* stmt) { PagerRow(stmt); };
    pager->OnProgress = [this](TCursorPager* sender, qint64 rows, bool& cancel) {
        cancel = false;
        if (OnLoadProgress)
            OnLoadProgress(this, rows, cancel);
        if (cancel) {
            // Three effects: the flag tells InternalLast that a load was cut short, the tick makes
            // LoadRecords turn down requests for the next 500 ms, and the pager stops at its
            // current row.
            FLoadCancelled = true;
            FCancelledTick = TickCount();
            sender->Cancel();
        }
    };
    return pager;
}

void TDLSQLDataSet::EnsurePager()
{
    QString sql = FCurrentSQL;
    if (!FOrderClause.isEmpty()) {
        // A clause the statement cannot take is ignored here, and the rows come in the statement's
        // own order.
        const QString ordered = PreparableWithOrder(FOrderClause);
        if (!ordered.isEmpty())
            sql = ordered;
    }
    const QString key = UnquoteIdentifier(KeyFieldNames());
    bool descending = false;
    // When the clause only orders by the single key, as in "order by id desc", the pager gets the
    // bare statement and does the ordering by seeking along the key. Any other clause has to be
    // part of the statement's text. A key of several fields, recognised by the semicolon, never
    // qualifies.
    const bool useKeyOrder = FKeysetPaging && !FOrderClause.isEmpty() && !key.isEmpty()
        && !KeyFieldNames().contains(u';') && OrderByMatchesKey(FOrderClause, key, descending);
    const QString pagerSQL = useKeyOrder ? FCurrentSQL : sql;
    // A changed statement or order makes the old pager useless, since its rows and positions
    // belong to the old text.
    if (FPager && FPager->Statement() != pagerSQL)
        DiscardPager();
    if (FPager)
        return;
    FPager = MakePager(pagerSQL, FKeysetPaging, useKeyOrder ? key : QString(), descending);
    FPager->Open();
    // The pager could not use the key after all. The bare statement would come unsorted, so a new
    // pager is made from the text that carries the order clause.
    if (useKeyOrder && !KeysetReady()) {
        FPager = MakePager(sql, true, QString(), false);
        FPager->Open();
    }
}

void TDLSQLDataSet::FreePager()
{
    FPager.reset();
    FPagerDoomed = false;
}

void TDLSQLDataSet::DiscardPager()
{
    if (!FPager)
        return;
    // During a read the pager itself is further up the call stack, so freeing it here would pull
    // the ground from under it. It is cancelled and parked; PagerRow ignores rows it still sends,
    // and it is freed once IsReading turns false.
    if (IsReading()) {
        FPager->Cancel();
        FPagerDoomed = true;
        FDoomedPager = std::move(FPager);
    } else {
        FreePager();
    }
}

void TDLSQLDataSet::BeginLoad()
{
    // Only the outermost bracket clears the cancel flag and raises the event. InternalLast relies
    // on this: it sees a cancel that happened in any of the loads inside its own bracket.
    if (FLoadDepth++ == 0) {
        FLoadCancelled = false;
        if (OnLoadBegin)
            OnLoadBegin(this);
    }
}

void TDLSQLDataSet::EndLoad()
{
    if (FLoadDepth == 0)
        return;
    --FLoadDepth;
    // Inside LoadRecords FInLoad is normally still set at this point, so the parked pager stays
    // until LoadRecords has cleared the mark and frees it itself.
    if (!IsReading()) {
        FDoomedPager.reset();
        FPagerDoomed = false;
    }
    if (FLoadDepth == 0 && OnLoadEnd)
        OnLoadEnd(this);
}

void TDLSQLDataSet::PagerRow(sqlite3_stmt* stmt)
{
    // A row from a parked pager, with no new pager made yet, belongs to a statement the dataset
    // has given up.
    if (FPagerDoomed && !FPager)
        return;
    ++FRowsThisWindow;
    // Set by LoadEndWindow. The old window is dropped only when the first row from the end really
    // arrives, so a read that brings nothing leaves the store as it was. The new rows are filed
    // from 0 until their numbers are known.
    if (FClearStoreOnRow) {
        FClearStoreOnRow = false;
        if (TDLBufferedData* store = Store()) {
            store->Clear();
            store->SetOffset(0);
        }
    }
    // During a scan the row goes to the scan's function instead of the store, which then keeps the
    // window it has.
    if (FScanSink)
        (*FScanSink)(stmt);
    else
        FDatabase->LoadRecord(this, stmt, false);
}

int TDLSQLDataSet::ScanRecords(qint64 Offset, qint64 Limit, const std::function<void(sqlite3_stmt*)>& Sink)
{
    // A read is under way and cannot be nested. The scan takes the negative result as "not tested"
    // and leaves the row to the stored record.
    if (FInLoad)
        return -1;
    // Points to the caller's function and is valid for this call only. The guard clears it on an
    // exception too, since the next ordinary load would otherwise send its rows there.
    FScanSink = &Sink;
    const auto done = qScopeGuard([this] { FScanSink = nullptr; });
    FRowsThisWindow = 0;
    LoadRecords(Offset, Limit);
    return int(FRowsThisWindow);
}

// The connection's handler that was there first may stop the statement;
// then OnLoadProgress may cancel (with no row count to tell).
void TDLSQLDataSet::ChainedProgress(const std::function<void(QObject*, bool&)>& saved, bool ask, bool& doContinue)
{
    doContinue = true;
    if (saved) {
        saved(FDatabase, doContinue);
        if (!doContinue) {
            FLoadCancelled = true;
            return;
        }
    }
    // A window load asks only while no row has come, for instance during a long sort in the
    // engine; after that the pager's own progress event reports, with a row count. The synchronous
    // counts always ask. The -1 stands for that missing row count.
    if (ask && OnLoadProgress) {
        bool cancel = false;
        OnLoadProgress(this, -1, cancel);
        if (cancel) {
            FLoadCancelled = true;
            doContinue = false;
        }
    }
}

void TDLSQLDataSet::LoadRecords(qint64 Offset, qint64 Limit)
{
    // Requests that follow a cancel closely come back at once, marked as cancelled. A tick of 0
    // means that nothing blocks; SetOrderClause and SetFiltered set it so that their own reload
    // goes through.
    if (FCancelledTick != 0 && TickCount() - FCancelledTick < kCancelBlockMs) {
        FLoadCancelled = true;
        return;
    }
    if (FInLoad || !FDatabase)
        return;
    FAborted = false;
    // Has to come before FInLoad is set, because the check does nothing while a read is in
    // progress.
    CheckExternalChanges();
    // a write from elsewhere made the pager forget the rows it placed from the end
    if (FEndProvisional && !(KeysetPager() && KeysetPager()->EndProvisional()))
        LeaveEndPlacement();
    FInLoad = true;
    // Paired with an EndHold on both ways out below, the normal one and the one by exception.
    FDatabase->BeginHold();
    bool endKnown = false;
    // EndRenumbered adds to FEndShift. Comparing it with this value shows whether the numbers
    // moved while the load was being prepared, and by how much: for a requested offset of 4900 and
    // a shift of -800 the window is read at 4100.
    const qint64 shiftBefore = FEndShift;
    try {
        EnsurePager();
        BeginLoad();
        try {
            if (!CanSeekToRow() && KeysetReady()) {
                // The distance is measured from the end of the last window read, or from 0 if
                // there was none. Nearby windows are reached by reading on or back; a farther one
                // needs the pager prepared for jumps, which may involve a count.
                const qint64 from = FLastRecordLoaded < 1 ? 0 : FLastRecordLoaded;
                if (std::abs(Offset - from) > kRandomAccessJump)
                    EnsureRandomAccess();
                // a count taken there renumbered the records placed from the end
                Offset = std::max<qint64>(0, Offset + FEndShift - shiftBefore);
            }
            try {
                // A scan leaves the stored window alone, as its rows never get there.
                if (Recs() && !FScanSink)
                    Recs()->Clear();
                FRowsThisWindow = 0;
                int rows = 0;
                {
                    TProgressHook hook(FDatabase, FWindowProgressSaved,
                        [this](QObject*, bool& doContinue) { ChainedProgress(FWindowProgressSaved, FRowsThisWindow < 1, doContinue); });
                    // a scan reads the statement's columns itself: whole values
                    if (TKeysetCursorPager* keyset = KeysetPager())
                        keyset->SetPreviewsWanted(!FScanSink);
                    const qint64 shiftAtLoad = FEndShift;
                    rows = FPager->LoadWindow(Offset);
                    // a walk back that met the first row renumbered everything
                    Offset = std::max<qint64>(0, Offset + FEndShift - shiftAtLoad);
                }
                FLastRecordLoaded = Offset + Limit;
                FDatabase->NoteRead();
                const qint64 eof = FPager->EofRow();
                // A provisional end is passed on as the last number but not marked as reached, so
                // the count is still wanted and may still renumber.
                if (FEndProvisional) {
                    if (eof >= 0 && eof <= std::numeric_limits<int>::max() && !FInBulkCopy)
                        SetLastRecNo(int(eof));
                } else if (eof < 0) {
                    // While the end is unknown the count only grows: a window at 200 that brought
                    // 100 rows raises it to 300, and reading an earlier window again does not
                    // lower it.
                    const qint64 seen = Offset + rows;
                    if (LastRecNo() < seen && !FInBulkCopy && seen <= std::numeric_limits<int>::max())
                        SetLastRecNo(int(seen));
                } else {
                    // The pager has met the end, so the number is final. During a bulk copy it is
                    // not written to the store.
                    FEofReached = true;
                    endKnown = true;
                    if (!FInBulkCopy && eof <= std::numeric_limits<int>::max())
                        SetLastRecNo(int(eof));
                    else if (eof > std::numeric_limits<int>::max())
                        FEofReached = false;   // beyond the 32-bit count: stays unknown
                }
                FAborted = FPager->Cancelled();
                FLoadCancelled = FLoadCancelled || FPager->Cancelled();
                if (FPager->Cancelled())
                    FCancelledTick = TickCount();
            } catch (...) {
                // A failed read closes the dataset, since the window may be half filled. The pager
                // is discarded while FInLoad is still set, so it is parked and not freed during
                // its own call, and the mark is cleared before Close.
                Uninitialize();
                DiscardPager();
                FInLoad = false;
                Close();
                throw;
            }
            // An end found by an earlier window or by the jump's preparation counts as well, so no
            // needless count is started.
            endKnown = endKnown || FEofReached;
            if (!endKnown && !FAborted) {
                // Counting here makes the load wait for the result; the background count lets the
                // window show at once and reports later through CountArrived.
                if (FRecordCounting)
                    CountNow(FCurrentSQL);
                else
                    StartBackgroundCount(FCurrentSQL);
            }
        } catch (...) {
            EndLoad();
            throw;
        }
        EndLoad();
    } catch (...) {
        if (FDatabase)
            FDatabase->EndHold();
        FInLoad = false;
        if (!IsReading())
            FDoomedPager.reset();
        throw;
    }
    FDatabase->EndHold();
    FInLoad = false;
    if (!IsReading())
        FDoomedPager.reset();
}

bool TDLSQLDataSet::CanSeekToRow()
{
    const TKeysetCursorPager* pager = KeysetPager();
    return pager && pager->RandomAccessReady();
}

bool TDLSQLDataSet::EnsureRandomAccess()
{
    // Counting and preparing run handlers that may come back here. The inner call only reports the
    // present state and does not start a second count.
    if (FInRandomAccess)
        return CanSeekToRow();
    FInRandomAccess = true;
    BeginLoad();
    bool result = false;
    try {
        TKeysetCursorPager* pager = KeysetPager();
        // A pager that steps through the rows has no key to jump by; knowing the number of records
        // is then all that can be prepared.
        if (!pager || !pager->KeysetAvailable()) {
            CalcRecordCount();
            result = ValidRecordCount();
        } else {
            // A false from the wait means that the user cancelled it, so no second, slower count
            // is begun. The marks are taken back by hand, as on every other way out.
            if (!FInBulkCopy && !FEofReached && pager->TotalRows() < 0 && !AwaitBackgroundCount()) {
                FInRandomAccess = false;
                EndLoad();
                return false;
            }
            // The dataset knows the end already, perhaps from the background count. Telling the
            // pager saves it from counting the rows again.
            if (!FInBulkCopy && FEofReached && pager->TotalRows() < 0)
                pager->NoteTotalRows(LastRecNo());
            qint64 total = -1;
            pager->PrepareRandomAccess(total);
            // Still -1 if the pager could not tell a total, in which case the jump was not
            // prepared. A total beyond 32 bits does allow jumps, but the record count stays
            // unknown.
            if (total >= 0) {
                if (total <= std::numeric_limits<int>::max()) {
                    FEofReached = true;
                    if (!FInBulkCopy)
                        SetLastRecNo(int(total));
                }
                result = true;
            }
            FLoadCancelled = FLoadCancelled || pager->Cancelled();
        }
    } catch (...) {
        FInRandomAccess = false;
        EndLoad();
        throw;
    }
    FInRandomAccess = false;
    EndLoad();
    return result;
}

bool TDLSQLDataSet::PrepareForRecNo(int ARecNo)
{
    // A record of the window just read is there already: counting the whole
    // result (or seeking) first would cost a scan of every row.
    if (const TDLBufferedData* store = Store(); store && ARecNo > 0 && !IsClientFiltered() && store->IsStored(ARecNo - 1))
        return true;
    // numbered from the end: every number up to the end is reached by key
    if (FEndProvisional)
        return ARecNo > 0 && ARecNo <= LastRecNo();
    // Otherwise access by number has to be ready or be made ready first, and only then is the
    // count compared, as preparing may be what makes it known. Record numbers count from 1, so 0
    // and below are refused.
    return ARecNo > 0 && (CanSeekToRow() || EnsureRandomAccess()) && RecordCount() >= ARecNo;
}

TDLRecData* TDLSQLDataSet::RowRecData(qint64 row) const
{
    // A far row would send LoadRecords into EnsureRandomAccess, which waits for the running count.
    // While the end is provisional such a row is answered with null instead, so that painting a
    // grid does not stall. The distance test is the same as in LoadRecords.
    if (FEndProvisional && FCountMailbox && row >= 0 && row < std::numeric_limits<int>::max()) {
        const TDLBufferedData* store = Store();
        const qint64 from = FLastRecordLoaded < 1 ? 0 : FLastRecordLoaded;
        if (store && !store->IsStored(int(row)) && std::abs(row - from) > kRandomAccessJump)
            return nullptr;
    }
    return TDLDataSet::RowRecData(row);
}

void TDLSQLDataSet::SetRecNo(int Value)
{
    if (Value > 0 && Active() && LastRecNo() < Value && !FEofReached && !IsReading() && !FInBulkCopy
        && KeysetReady()) {
        // Set by hand so that a LoadRecords called meanwhile returns at once and no window is read
        // before the count is known. The base class then moves to the number with the mark
        // cleared.
        FInLoad = true;
        try {
            EnsureRandomAccess();
        } catch (...) {
            FInLoad = false;
            throw;
        }
        FInLoad = false;
    }
    TDLDataSet::SetRecNo(Value);
}

void TDLSQLDataSet::InternalFirst()
{
    // the first row's number is not known from the end: numbers start again from it
    if (FEndProvisional)
        LeaveEndPlacement();
    TDLDataSet::InternalFirst();
}

void TDLSQLDataSet::InternalLast()
{
    // The outer bracket clears the cancel flag once at the start, so the tests below cover the end
    // window and the preparation together.
    BeginLoad();
    try {
        // The attempt from the end is made only where the pager has a key but cannot jump yet, and
        // not when the rows are already numbered from the end.
        if (!CanSeekToRow() && !FInBulkCopy && KeysetReady() && !FEndProvisional) {
            // The last rows by key from the end: no count first (it comes in the background).
            const bool placed = !FEofReached && LoadEndWindow();
            if (!placed && !FLoadCancelled)
                EnsureRandomAccess();
        }
        // One past the last row, since rows count from 0: with 500 records it is 500. After a
        // cancel the last row seen so far stands in for the end, as finding the true one would
        // start the work the user has just stopped.
        if (FEndProvisional)
            FCurRec = LastRecNo();
        else if (FLoadCancelled && LastRecNo() > 0)
            FCurRec = LastRecNo();
        else
            TDLDataSet::InternalLast();
    } catch (...) {
        EndLoad();
        throw;
    }
    EndLoad();
}

TDLScrollStrategy TDLSQLDataSet::ScrollStrategy() const
{
    if (!FPager)
        return ssUnknown;
    return KeysetReady() ? ssKeyset : ssSequential;
}

QString TDLSQLDataSet::ScrollStrategyDescription() const
{
    return FPager ? FPager->StrategyDescription() : QString();
}

bool TDLSQLDataSet::Sortable()
{
    if (Recs() && Recs()->Sortable())
        return true;
    // If the store cannot sort by itself, the statement must be able to take an order clause: it
    // may have none of its own, and together with the present clause it must still prepare.
    return Active() && FDatabase && !FDatabase->HasOrderBy(FCurrentSQL) && FieldCount() > 0
        && FDatabase->IsPreparableSQL(StripTrailingSemicolons(FCurrentSQL) + u' ' + FOrderClause);
}

void TDLSQLDataSet::SetOrderClause(const QString& value)
{
    FOrderClause = value;
    // The clause is remembered even if it cannot be applied now; in that case the rows already
    // shown stay as they are.
    if (!FDatabase || !Active() || PreparableWithOrder(value).isEmpty())
        return;
    DiscardPager();
    StopCount();
    FLastRecordLoaded = -1;
    // Without this a cancel less than 500 ms ago would make the reload below return with no rows.
    FCancelledTick = 0;
    LoadRecords(0, kRecordsPerWindow);
    First();
}

void TDLSQLDataSet::SetFiltered(bool value)
{
    // A change of the filter has to read rows even straight after a cancelled load.
    FCancelledTick = 0;
    TDLDataSet::SetFiltered(value);
}

// ---------------------------------------------------------------- counting

void TDLSQLDataSet::CountNow(const QString& SQL)
{
    if (!FDatabase)
        return;
    // the values the pager binds, or the count would be of other rows
    TBoundParams params;
    if (!CaptureParams(GetPagerParams(), params))
        return;
    int count = -1;
    {
        TProgressHook hook(FDatabase, FCountProgressSaved,
            [this](QObject*, bool& doContinue) { ChainedProgress(FCountProgressSaved, true, doContinue); });
        count = CountRowsWithParams(*FDatabase, SQL, params);
    }
    // A count that was cancelled is dropped. With a provisional end the number goes to the pager,
    // which renumbers the records and sets the end itself; only otherwise is it stored directly.
    if (!FLoadCancelled && count >= 0 && !CountSettlesEnd(count)) {
        FEofReached = true;
        SetLastRecNo(count);
    }
}

bool TDLSQLDataSet::AwaitBackgroundCount()
{
    // The count running since the open is nearer its end than a new one
    // would be, and counting twice at once slows both.
    // Inside a transaction the count's own connection does not see this
    // connection's uncommitted rows.
    if (!FCountMailbox || FCountingSQL != FCurrentSQL || !FDatabase || FDatabase->InTransaction())
        return true;
    // The shared pointer is copied because a handler called in the loop may stop the count and
    // empty the member while this wait still uses the mailbox.
    const TRecordCountMailboxPtr mailbox = FCountMailbox;
    while (!mailbox->WaitFinished(kCountWaitSliceMs)) {
        // What the engine's progress hook would ask while counting here:
        // the connection's handler (a Stop of the caller), then the load progress.
        const std::function<void(QObject*, bool&)> connection = FDatabase->OnProgress;
        bool doContinue = true;
        ChainedProgress(connection, true, doContinue);
        if (!doContinue)
            return false;
    }
    // Negative when the count failed. The result is true all the same: it says that the wait was
    // not cancelled, not that the end is known.
    const qint64 count = mailbox->Result();
    if (count >= 0 && count <= std::numeric_limits<int>::max() && CountSettlesEnd(count))
        return true;
    // A count below the rows already seen cannot be right for what the dataset shows: with 300
    // rows read, a count of 250 is ignored.
    if (count >= 0 && count <= std::numeric_limits<int>::max() && count >= LastRecNo()) {
        FEofReached = true;
        SetLastRecNo(int(count));
    }
    return true;
}

void TDLSQLDataSet::CalcRecordCount()
{
    if (!FEofReached)
        CountNow(FCurrentSQL);
}

void TDLSQLDataSet::StartBackgroundCount(const QString& SQL)
{
    // The mailbox stays in place after its count has arrived, so further windows of the same
    // statement start no second one. StopCount empties it and so permits a new count.
    if (!FBackgroundRecordCounting || SQL.isEmpty() || !FDatabase || (FCountMailbox && FCountingSQL == SQL))
        return;
    const QString file = FDatabase->FileName();
    // Inside a transaction another connection sees neither the rows this
    // one added nor those it deleted: the count runs here, under the same
    // progress rule as a synchronous one.
    if (file.isEmpty() || file.compare(u":memory:"_s, Qt::CaseInsensitive) == 0 || FDatabase->InTransaction()) {
        // A database in memory or without a file name cannot be opened by a second connection
        // either, so it is counted here as well.
        CountNow(SQL);
        return;
    }
    // The thread gets a copy of the values, taken now: a later change of a
    // parameter reopens the dataset, which stops this count.
    TBoundParams params;
    if (!CaptureParams(GetPagerParams(), params))
        return;   // counted with other values it would count other rows: unknown until the walk ends
    StopCount();
    FCountMailbox = std::make_shared<TRecordCountMailbox>(this);
    FCountingSQL = SQL;
    FDatabase->GetDatabases(FCountDatabases);
    StartRecordCount(FCountMailbox, FDatabase->SQLite3Driver(), file, SQL, FCountDatabases, std::move(params));
}

void TDLSQLDataSet::StopCount()
{
    if (FCountMailbox) {
        // Taken out of the member before the wait, which can last several seconds, so that
        // anything looking at the dataset meanwhile sees no count running.
        const TRecordCountMailboxPtr mailbox = std::move(FCountMailbox);
        mailbox->Detach();
    }
    FCountingSQL.clear();
}

void TDLSQLDataSet::CountArrived(const QString& SQL, qint64 Count)
{
    // A count for a statement that was replaced or stopped, or one that came after the end was
    // found by reading, has nothing left to tell.
    if (SQL != FCountingSQL || !Active() || FEofReached)
        return;
    // Counted on another connection from before a transaction of this one
    // began: not the rows the dataset shows. The next window's load counts
    // again, on this connection while the transaction lasts.
    if (FDatabase && FDatabase->InTransaction()) {
        // Emptied so that StartBackgroundCount does not take this count for one still valid.
        FCountMailbox.reset();
        FCountingSQL.clear();
        return;
    }
    if (Count > std::numeric_limits<int>::max())
        return;   // too many to tell by number: the count stays unknown
    // The count failed on its own connection. It is tried once more here, on the dataset's
    // connection.
    if (Count < 0) {
        CountNow(SQL);
        return;
    }
    if (FEndProvisional && IsReading()) {
        // renumbered between two reads, not under one
        QueueOnMainThread([self = QPointer(this), SQL, Count] {
            if (self)
                self->CountArrived(SQL, Count);
        });
        return;
    }
    if (CountSettlesEnd(Count))
        return;   // told by the renumbering
    // More rows have been read than were counted, so the count is out of date and the end stays
    // unknown.
    if (Count < LastRecNo())
        return;
    FEofReached = true;
    SetLastRecNo(int(Count));
    if (FDestroying)
        return;
    DataEvent(deDataSetChange);
    if (OnRecordCountChanged)
        OnRecordCountChanged(this);
}

// ---------------------------------------------------------------- the end without a count

bool TDLSQLDataSet::LoadEndWindow()
{
    // On false InternalLast falls back to EnsureRandomAccess, so each refusal here only costs
    // speed, not the result.
    if (FInLoad || !FDatabase || FInBulkCopy || IsClientFiltered())
        return false;
    FAborted = false;
    CheckExternalChanges();
    TKeysetCursorPager* pager = KeysetPager();
    TDLBufferedData* store = Store();
    if (!pager || !pager->KeysetAvailable() || !store || FEofReached || FEndProvisional)
        return false;
    // The count as it was with numbers from the first row. LeaveEndPlacement goes back to it if
    // the placement is given up.
    const int rowsBefore = LastRecNo();
    FInLoad = true;
    FDatabase->BeginHold();
    int rows = -1;
    try {
        const TDLBufferedData::TLoadScope loading(*store);
        // the store keeps its window until the first row from the end comes
        FClearStoreOnRow = true;
        FRowsThisWindow = 0;
        {
            TProgressHook hook(FDatabase, FWindowProgressSaved,
                [this](QObject*, bool& doContinue) { ChainedProgress(FWindowProgressSaved, FRowsThisWindow < 1, doContinue); });
            pager->SetPreviewsWanted(true);
            rows = pager->LoadEndWindow(std::numeric_limits<int>::max());
        }
        FClearStoreOnRow = false;
        FDatabase->NoteRead();
    } catch (...) {
        FClearStoreOnRow = false;
        Uninitialize();
        DiscardPager();
        FInLoad = false;
        FDatabase->EndHold();
        Close();
        throw;
    }
    FDatabase->EndHold();
    FInLoad = false;
    const bool cancelled = pager->Cancelled();
    FAborted = cancelled;
    FLoadCancelled = FLoadCancelled || cancelled;
    if (cancelled)
        FCancelledTick = TickCount();
    const qint64 offset = pager->Rows().Offset();
    const qint64 eof = pager->EofRow();
    // Covers a read that failed, was cancelled or ended outside the 32-bit range. The store is
    // emptied only if rows have come in, because until then it still holds the old window with
    // correct numbers.
    if (rows < 0 || cancelled || offset < 0 || eof < 0 || eof > std::numeric_limits<int>::max()) {
        // rows from the end in a store numbered from the first row would be wrong
        if (FRowsThisWindow > 0)
            store->Clear();
        pager->ForgetEndPlacement();
        return false;
    }
    // The rows were filed from 0 by PagerRow and now get their places: 100 rows before an end of
    // 5000 move to offset 4900.
    store->MoveWindow(int(offset));
    FLastRecordLoaded = offset + kRecordsPerWindow;
    // If the pager says that its numbers are not provisional, they are final and the end counts as
    // reached, with no count needed.
    if (pager->EndProvisional()) {
        FEndProvisional = true;
        FRowsBeforeEnd = rowsBefore;
    } else {
        FEofReached = true;
    }
    SetLastRecNo(int(eof));
    return true;
}

void TDLSQLDataSet::EndRenumbered(qint64 delta)
{
    if (!FEndProvisional)
        return;
    // Cleared first, so that a renumbering set off from below returns at once. The shift is added
    // up for LoadRecords, which may be waiting with an offset in the old numbers.
    FEndProvisional = false;
    FEndShift += delta;
    if (TDLBufferedData* store = Store()) {
        // If the provisional end was 5000 and the real count is 4200, delta is -800: a window at
        // 4900 moves to 4100 and the cursor with it. The rows stay in memory, only their numbers
        // change.
        const qint64 offset = qint64(store->Offset()) + delta;
        // A window that would start before the first row cannot be numbered. It is emptied and
        // read again when needed.
        if (offset < 0) {
            store->Clear();
            store->MoveWindow(0);
        } else {
            store->MoveWindow(int(offset));
        }
    }
    CursorRenumbered(int(delta));
    // Only a buffer that stands on a record has a number to move; one before the first, after the
    // last or newly inserted has none.
    if (GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
        ShiftBookmark(ActiveBuffer(), delta);
    if (FLastRecordLoaded >= 0)
        FLastRecordLoaded = std::max<qint64>(0, FLastRecordLoaded + delta);
    const TKeysetCursorPager* pager = KeysetPager();
    const qint64 total = pager ? pager->EofRow() : -1;
    if (total >= 0 && total <= std::numeric_limits<int>::max() && !FInBulkCopy) {
        FEofReached = true;
        SetLastRecNo(int(total));
    }
    if (FDestroying)
        return;
    // The grid takes the new count and numbers between reads and edits,
    // never inside one (a write renumbers before it posts).
    const auto tell = [](TDLSQLDataSet* self) {
        self->DataEvent(deDataSetChange);
        if (self->OnRecordCountChanged)
            self->OnRecordCountChanged(self);
    };
    if (!IsReading() && FLoadDepth == 0 && State() == dsBrowse) {
        tell(this);
        return;
    }
    // Tested again when it runs, because the dataset may have been destroyed, closed or put into
    // an edit since it was queued.
    QueueOnMainThread([self = QPointer(this), tell] {
        if (self && self->Active() && !self->IsReading() && self->State() == dsBrowse)
            tell(self);
    });
}

void TDLSQLDataSet::LeaveEndPlacement()
{
    if (!FEndProvisional)
        return;
    FEndProvisional = false;
    if (TKeysetCursorPager* pager = KeysetPager())
        pager->ForgetEndPlacement();
    if (TDLBufferedData* store = Store())
        store->Clear();
    // the grid keeps its extent until the count comes
    FEndEstimate = LastRecNo();
    // Back to numbers from the first row: 100 rows seen before the jump and a provisional end of
    // 5000 leave a last record of 100, while the estimate above keeps the extent at 5000. The end
    // counts as unknown again.
    SetLastRecNo(FRowsBeforeEnd);
    FLastRecordLoaded = -1;
}

bool TDLSQLDataSet::CountSettlesEnd(qint64 count)
{
    TKeysetCursorPager* pager = KeysetPager();
    // False tells the caller that the end is not provisional and that it has to record the count
    // itself.
    if (!FEndProvisional || !pager || !pager->EndProvisional() || count < 0)
        return false;
    pager->NoteTotalRows(count);   // renumbers through EndRenumbered
    return true;
}

void TDLSQLDataSet::SettleEnd()
{
    // Called before a write or a refresh, which need final numbers: InternalPost and
    // InternalDelete add or take away one from the last record number. The running count is used
    // first, then one made here, and failing both the placement is given up.
    if (!FEndProvisional)
        return;
    AwaitBackgroundCount();
    if (FEndProvisional)
        CountNow(FCurrentSQL);
    // no count (cancelled, or too many to tell): numbers from the first row again
    if (FEndProvisional)
        LeaveEndPlacement();
}

// ---------------------------------------------------------------- writing

void TDLSQLDataSet::SaveChangeCount()
{
    // Called after each write the dataset makes itself, so that CheckExternalChanges does not take
    // it for somebody else's.
    if (FDatabase && FDatabase->Connected())
        FChangesSeen = FDatabase->GetTotalChanges();
}

void TDLSQLDataSet::CheckExternalChanges()
{
    // Any difference from the noted total means rows were written past this dataset. The check
    // waits while a read is in progress, since the pager's state must not change under it.
    if (!FDatabase || !FDatabase->Connected() || IsReading() || FDatabase->GetTotalChanges() == FChangesSeen)
        return;
    SaveChangeCount();
    RowsMayHaveMoved();
    // Neither the key nor the effect on the number of rows is known here, which the false and the
    // two zeros say.
    if (TKeysetCursorPager* pager = KeysetPager())
        pager->NoteRowWritten(0, false, 0);
}

bool TDLSQLDataSet::CurrentKeyValue(qint64& key)
{
    const TKeysetCursorPager* pager = KeysetPager();
    // False unless the pager's key column can be read as a whole number from the current record.
    // With a client filter in force the key is not offered either.
    if (!pager || !pager->KeysetAvailable() || pager->KeyColumn().isEmpty() || (Filtered() && !Filter().isEmpty()))
        return false;
    const TField* field = FindField(pager->KeyColumn());
    if (!field || field->IsNull() || !IsIntegerType(field->DataType()))
        return false;
    key = field->AsLargeInt();
    return true;
}

bool TDLSQLDataSet::KeyColumnModified()
{
    const TKeysetCursorPager* pager = KeysetPager();
    if (!pager || !pager->KeysetAvailable())
        return false;
    // A key column without a field cannot be checked, so it counts as modified; that costs the
    // pager some remembered positions but never leaves a wrong one.
    const TField* field = FindField(pager->KeyColumn());
    const TDLRecData* record = ActiveRecData();
    return !field || (record && record->GetModified(field));
}

void TDLSQLDataSet::NoteWrittenRow(int ADelta)
{
    FWrittenRowKeyKnown = false;
    TKeysetCursorPager* pager = KeysetPager();
    if (!pager || !pager->KeysetAvailable())
        return;
    // The pager must not be altered during its own read. The change is only marked, and
    // InternalRefresh takes the mark into account.
    if (IsReading()) {
        RowsMayHaveMoved();
        return;
    }
    qint64 key = 0;
    bool known = CurrentKeyValue(key);
    // After an insert the record may not hold the key the engine gave out. For a table with a row
    // id it is the connection's last inserted one, so this has to run before any other insert on
    // the connection.
    if (!known && ADelta > 0 && !(Filtered() && !Filter().isEmpty())
        && !FDatabase->GetRowIDFieldName(FInternalTableName).isEmpty()) {
        key = FDatabase->GetLastInsertRowID();
        known = true;
    }
    // Only an insert is remembered; RelocatePostedRecord uses the key to find the new row.
    if (ADelta > 0) {
        FWrittenRowKey = key;
        FWrittenRowKeyKnown = known;
    }
    pager->NoteRowWritten(key, known, ADelta);
}

void TDLSQLDataSet::InternalPost()
{
    FWrittenRowKeyKnown = false;
    CheckEditState();
    // Before the write, because settling may renumber the records and the position must be right
    // when the row is posted.
    SettleEnd();
    if (!FDatabase)
        throw EAssertionFailed(LoadResString(u"Posting without a connection"_s), kUnit);
    SavePostedKeyValues();
    if (State() == dsEdit) {
        // Asked while the record still carries its modified marks, before the base class posts it.
        // An update that leaves the key alone moves no row in the key's order, and the pager then
        // need not be told.
        const bool keyModified = KeyColumnModified();
        FDatabase->PerformUpdate(this, FInternalTableName);
        if (FRefreshAfterPost)
            FDatabase->RefreshCurrentRecord(this, FInternalTableName);
        TDLDataSet::InternalPost();
        if (keyModified)
            NoteWrittenRow(0);
        SaveChangeCount();
    } else {
        FDatabase->PerformInsert(this, FInternalTableName);
        if (FRefreshAfterPost)
            FDatabase->RefreshCurrentRecord(this, FInternalTableName);
        if (LastRecNo() < std::numeric_limits<int>::max())
            SetLastRecNo(LastRecNo() + 1);
        NoteWrittenRow(+1);
        SaveChangeCount();
        // the new row is read again with its window, where the table puts it
        if (Recs())
            Recs()->Clear();
        if (Recs())
            Recs()->RecordUpdated();
    }
}

void TDLSQLDataSet::InternalDelete()
{
    if (!FDatabase)
        throw EAssertionFailed(LoadResString(u"Deleting without a connection"_s), kUnit);
    SettleEnd();
    FDatabase->PerformDelete(this, FInternalTableName);
    // Comes before the base class deletes the record, since the key is read from the current
    // record, and after the engine's delete, so that a failed delete changes nothing here.
    NoteWrittenRow(-1);
    SaveChangeCount();
    TDLDataSet::InternalDelete();
    if (LastRecNo() > 0)
        SetLastRecNo(LastRecNo() - 1);
}

bool TDLSQLDataSet::RelocatePostedRecord()
{
    // A bulk copy appends the next record wherever the cursor stands:
    // finding each posted one again walked the table once per row.
    if (FInBulkCopy)
        return false;
    if (FWrittenRowKeyKnown) {
        qint64 row = -1;
        TKeysetCursorPager* pager = KeysetPager();
        // The key's row is told only against the pager's row count: a count
        // that came from the background thread, or one forgotten by the
        // write, reaches the pager as for any jump by record number.
        if (pager && (CanSeekToRow() || EnsureRandomAccess()) && pager->RowOfKey(FWrittenRowKey, row) && row >= 0
            && row < std::numeric_limits<int>::max()) {
            // The pager's row counts from 0, the record number from 1. The key at the new position
            // is then compared, and if it is not the written one, the base class does the search.
            SetRecNo(int(row + 1));
            qint64 key = 0;
            if (CurrentKeyValue(key) && key == FWrittenRowKey)
                return true;
        }
    }
    return TDLDataSet::RelocatePostedRecord();
}

bool TDLSQLDataSet::RefreshCurrentRow()
{
    if (!Active() || State() != dsBrowse || !ActiveRecData() || FInternalTableName.isEmpty() || !FDatabase)
        return false;
    if (!FDatabase->RefreshCurrentRecord(this, FInternalTableName))
        return false;
    // The edited buffer and the stored record are separate. Without this copy the Resync below
    // would bring back the old values from the store.
    if (Recs() && FCurRec >= 0 && FCurRec < Recs()->Count())
        if (TDLRecData* stored = Recs()->GetItems(FCurRec))
            stored->Assign(ActiveRecData());
    if (Recs())
        Recs()->RecordUpdated();
    Resync();
    return true;
}

// ---------------------------------------------------------------- refresh, close, bulk copy

void TDLSQLDataSet::InternalRefresh()
{
    SettleEnd();
    // Has to come before the end is saved, because it may find that rows were written elsewhere.
    CheckExternalChanges();
    FRefreshLastRecNo = LastRecNo();
    // A known end is carried over only if no rows can have moved. OpenStatement uses these values
    // only if the statement is still the same after reopening.
    FRefreshEof = FEofReached && !FRowsMayHaveMoved;
    FRefreshSQL = FCurrentSQL;
    FRefreshingInPlace = true;
    try {
        TDLDataSet::InternalRefresh();
    } catch (...) {
        // Also reset on an error: a later ordinary close would otherwise keep the pager as if a
        // refresh were going on.
        FRefreshingInPlace = false;
        FRowsMayHaveMoved = false;
        throw;
    }
    FRefreshingInPlace = false;
    FRowsMayHaveMoved = false;
}

void TDLSQLDataSet::InternalClose()
{
    ForgetDeclaredTypes();
    StopCount();
    TDLDataSet::InternalClose();
    // Three cases: during a read the pager is parked, in a refresh it is kept and only told
    // whether its positions still hold, and otherwise it is freed.
    if (IsReading()) {
        DiscardPager();
    } else if (FRefreshingInPlace && FPager) {
        FPager->Invalidate(!FRowsMayHaveMoved);
    } else {
        FreePager();
    }
    FEofReached = false;
    FEndProvisional = false;
    FEndEstimate = 0;
    FLastRecordLoaded = -1;
    if (!FKeepOrderClause)
        FOrderClause.clear();
    FinalizeLikeStmt();
}

void TDLSQLDataSet::BeginBulkCopy()
{
    if (FInBulkCopy)
        return;
    // The two settings are saved for EndBulkCopy. Reading each row back after its post is turned
    // off, which would cost one query per row. While the mark is set, loads do not record counts
    // and posted rows are not looked up again.
    FInBulkCopy = true;
    FKeysetPagingBeforeBulk = FKeysetPaging;
    FRefreshAfterPostBeforeBulk = FRefreshAfterPost;
    SetKeysetPaging(true);
    FRefreshAfterPost = false;
}

void TDLSQLDataSet::EndBulkCopy()
{
    if (!FInBulkCopy)
        return;
    FInBulkCopy = false;
    // Restoring this setting drops the pager if it differs, so the next load builds one of the
    // earlier kind.
    SetKeysetPaging(FKeysetPagingBeforeBulk);
    FRefreshAfterPost = FRefreshAfterPostBeforeBulk;
}

// ---------------------------------------------------------------- executing and LIKE

void TDLSQLDataSet::BindStatementParams(TSQLiteSQLHandle&)
{
}

void TDLSQLDataSet::ExecuteStatements()
{
    CheckDatabase();
    FAborted = false;
    FSQLHandle = FDatabase->CreateSQLHandle(FSQLStr);
    struct TClear {
        std::unique_ptr<TSQLiteSQLHandle>& Handle;
        ~TClear() { Handle.reset(); }
    } clearHandle{FSQLHandle};
    // FAborted is cleared above and tested between statements: an abort leaves the rest of the
    // text unrun, but does not undo the statements already executed.
    while (!FSQLHandle->Complete() && !FAborted) {
        FDatabase->Prepare(*FSQLHandle);
        if (!FSQLHandle->Prepared())
            continue;
        // Does nothing in this class; it is called for each prepared statement just before it is
        // executed.
        BindStatementParams(*FSQLHandle);
        FDatabase->ExecuteNext(*FSQLHandle);
    }
}

void TDLSQLDataSet::FinalizeLikeStmt()
{
    if (FLikeStmt && FDatabase && FDatabase->SQLite3Driver())
        FDatabase->SQLite3Driver()->sqlite3_finalize(FLikeStmt);
    FLikeStmt = nullptr;
    FLikeStmtDB = nullptr;
}

void TDLSQLDataSet::DoCustomLike(const QVariant& Source, const QVariant& Pattern, bool& Result)
{
    Result = false;
    if (!FDatabase || !FDatabase->SQLite3Driver() || !FDatabase->Handle())
        return;
    const TSQLite3Driver& drv = *FDatabase->SQLite3Driver();
    // The comparison is done by the engine itself, so a filter in the client agrees with LIKE in a
    // query. The statement is kept for the next row, but belongs to one connection handle and is
    // prepared again when that changes.
    if (!FLikeStmt || FLikeStmtDB != FDatabase->Handle()) {
        FinalizeLikeStmt();
        const QString sql = u"select ?1 like ?2"_s;
        sqlite3_stmt* stmt = nullptr;
        if (drv.sqlite3_prepare16_v2(FDatabase->Handle(), sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
            if (stmt)
                drv.sqlite3_finalize(stmt);
            return;
        }
        FLikeStmt = stmt;
        FLikeStmtDB = FDatabase->Handle();
    }
    const QString value = Source.toString();
    const QString pattern = Pattern.toString();
    // The engine makes its own copy of the text, because the binding outlives the two local
    // strings: the statement is kept after this call.
    drv.sqlite3_bind_text16(FLikeStmt, 1, value.utf16(), -1, SQLITE_TRANSIENT);
    drv.sqlite3_bind_text16(FLikeStmt, 2, pattern.utf16(), -1, SQLITE_TRANSIENT);
    // A null from LIKE reads as 0 and so counts as no match.
    if (drv.sqlite3_step(FLikeStmt) == SQLITE_ROW)
        Result = drv.sqlite3_column_int(FLikeStmt, 0) == 1;
    // A statement must be reset before new values can be bound to it, so leaving this out would
    // break the next comparison.
    drv.sqlite3_reset(FLikeStmt);
}

// ---------------------------------------------------------------- stored values

QVariant TDLSQLDataSet::GetActualValue(TField* Field)
{
    if (const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData()))
        return rec->GetActualValue(Field);
    return Field->AsVariant();
}

QVariant TDLSQLDataSet::GetActualOldValue(TField* Field)
{
    // The old value is in the store's record at the cursor while the edit goes on in a separate
    // buffer. An inserted row has no stored record, and its present value is returned.
    if (!Recs() || !ActiveRecData() || State() == dsInsert)
        return GetActualValue(Field);
    if (FCurRec < 0 || FCurRec >= Recs()->Count())
        return GetActualValue(Field);
    if (const TDLSQLiteRecData* stored = SQLiteRec(Recs()->GetItems(FCurRec)))
        return stored->GetActualValue(Field);
    return GetActualValue(Field);
}

QString TDLSQLDataSet::DisplayText(TField* Field, const QVariant& value)
{
    // Null and binary values have no text form here, with one exception: bytes in a GUID field are
    // written as a GUID.
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QByteArray) {
        if (Field->DataType() == ftGuid && value.typeId() == QMetaType::QByteArray)
            return GUIDToString(BytesToGUID(value.toByteArray()));
        return {};
    }
    const bool isInteger = value.typeId() == QMetaType::LongLong;
    const bool isNumber = isInteger || value.typeId() == QMetaType::Double;
    const auto* floatField = dynamic_cast<const TFloatField*>(Field);
    // Going through a double would change large integers: 9007199254740993 would come out as
    // 9007199254740992. Such a value keeps its own digits, as does any integer in a float field
    // without a display format.
    const bool keepsIntegerText = isInteger
        && (!IsSafeInteger(value.toLongLong()) || (floatField && floatField->DisplayFormat().isEmpty()));
    QString text = isInteger ? QString::number(value.toLongLong()) : value.toString();
    // The plain text is ready before any formatting is tried, so a value that cannot be converted,
    // such as a number outside the range of dates, is shown as it is stored.
    try {
        switch (Field->DataType()) {
        case ftDate: case ftTime: case ftDateTime:
            if (isNumber) {
                const TNumTimeType kind = SQLiteStorageSettings()->NumTimeType.load();
                const TDateTime dt = isInteger ? Int64ToDateTime(value.toLongLong(), kind)
                                               : NumericToDateTime(value.toDouble(), kind);
                text = Field->DataType() == ftDate ? DateToISOStr(dt)
                    : Field->DataType() == ftTime  ? TimeToISOStr(dt)
                                                   : DateTimeToISOStr(dt);
            }
            break;
        case ftCurrency:
            if (isNumber && !keepsIntegerText) {
                const auto* currency = dynamic_cast<const TDLCurrencyField*>(Field);
                // A negative scale means none was declared; two digits are used then.
                const int digits = currency && currency->Scale() >= 0 ? currency->Scale() : 2;
                text = QLocale().toCurrencyString(value.toDouble(), QString(), digits);
            }
            break;
        case ftFloat:
            if (isNumber && !keepsIntegerText && floatField && floatField->Precision() > 0
                && !floatField->DisplayFormat().isEmpty())
                text = FormatFloat(floatField->DisplayFormat(), value.toDouble(), QLocale());
            break;
        default:
            break;
        }
    } catch (...) {
    }
    return text;
}

QString TDLSQLDataSet::GetActualDisplayValue(TField* Field)
{
    return DisplayText(Field, GetActualValue(Field));
}

bool TDLSQLDataSet::TryGetFieldAsStoredText(TField* Field, QString& Text)
{
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    // Binary data cannot be given as text, so the caller has to treat it in another way. A null
    // succeeds with an empty text.
    if (!rec || rec->GetStorageClass(Field) == scBlob)
        return false;
    const QVariant value = rec->GetActualValue(Field);
    Text = !value.isValid() || value.isNull() ? QString()
        : value.typeId() == QMetaType::Double ? FloatToSQLLiteral(value.toDouble())
                                              : value.toString();
    return true;
}

void TDLSQLDataSet::SetFieldAsStoredText(TField* Field, const QString& Value)
{
    TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    if (!rec) {
        Field->SetAsString(Value);
        return;
    }
    // Stores the text as it is, whatever the field's type, so that "abc" can go into a number
    // column. The size is in bytes, two for each UTF-16 unit: 6 for "abc". The marks and the event
    // that assigning through the field would bring are set by hand.
    rec->SetStorageClass(Field, scText);
    rec->SetData(Field, Value.utf16(), int(Value.size() * 2));
    rec->SetHasData(Field, true);
    rec->SetModified(Field, true);
    DataEvent(deFieldChange, {Field, ActiveRow()});
}

QString TDLSQLDataSet::GetDeclaredType(TField* Field) const
{
    auto cached = FDeclaredTypes.constFind(Field);
    if (cached != FDeclaredTypes.constEnd())
        return *cached;
    auto& defs = const_cast<TDLSQLDataSet*>(this)->FieldDefs();
    const int i = defs.IndexOf(Field->FieldName());
    const auto* def = i >= 0 ? dynamic_cast<const TSQLiteFieldDef*>(&defs[i]) : nullptr;
    const QString declared = def ? def->FullSQLType : QString();
    // Remembered only while the dataset is open, as the definitions may still change before that.
    // ForgetDeclaredTypes empties the cache on every open and close.
    if (Active())
        FDeclaredTypes.insert(Field, declared);
    return declared;
}

void TDLSQLDataSet::ForgetDeclaredTypes()
{
    FDeclaredTypes.clear();
    FDeclaredBySlot.clear();
    FDeclaredStore = 0;
}

bool TDLSQLDataSet::HasDeclaredType(TField* Field) const
{
    // Asked for every value written: answered by the field's slot in the
    // store, which GetFieldIndex finds without hashing.
    const TDLDataSetData* store = Recs();
    const int slot = store && Active() ? store->GetFieldIndex(Field) : -1;
    if (slot < 0 || slot >= store->FieldCount())
        return !GetDeclaredType(Field).isEmpty();
    // The slots belong to one store. Another serial number means another store, whose fields may
    // lie in other slots, so all answers are set back to unknown.
    if (FDeclaredStore != store->Serial()) {
        FDeclaredBySlot.assign(std::size_t(store->FieldCount()), -1);
        FDeclaredStore = store->Serial();
    }
    std::int8_t& known = FDeclaredBySlot[std::size_t(slot)];
    // Three states: -1 not asked yet, 0 no declared type, 1 declared. The lookup by field is made
    // once per slot.
    if (known < 0)
        known = GetDeclaredType(Field).isEmpty() ? 0 : 1;
    return known == 1;
}

bool TDLSQLDataSet::IsSuspiciousValue(TField* Field)
{
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    return rec && HasDeclaredType(Field) && rec->IsSuspicious(Field);
}

bool TDLSQLDataSet::HasWholeValue(TField* Field)
{
    const TDLRecData* rec = ActiveRecData();
    if (rec && rec->GetFullData(Field))
        return true;
    // A preview is completed by reading the value again, which needs a key to find the row by.
    // Without one the answer is no, so a shortened value is not passed off as the whole.
    return !OriginKeyFieldNames().isEmpty() && RequestFullData(Field);
}

bool TDLSQLDataSet::RenderFromStorageClass(TField* Field)
{
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    if (!rec)
        return false;
    // asked for every value written: the declared type is looked up once
    if (HasDeclaredType(Field))
        return rec->IsSuspicious(Field) && HasWholeValue(Field);
    const int storage = rec->GetStorageClass(Field);
    if (storage == scInteger || storage == scFloat || storage == scBlob)
        return HasWholeValue(Field);
    return false;
}

QString TDLSQLDataSet::GetGUIDFieldAsString(TField* Field, bool Quote)
{
    QString text = TDLDataSet::GetGUIDFieldAsString(Field, Quote);
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    if (Field->DataType() != ftGuid || !rec)
        return text;
    const int storage = rec->GetStorageClass(Field);
    // A GUID stored as text is returned exactly as it was written and not in a normalised form, so
    // it still compares equal in SQL. Stored as bytes, it becomes a blob literal whether or not
    // quotes were asked for.
    if (storage == scText) {
        const QString stored = rec->GetActualValue(Field).toString();
        return Quote ? SQLStringLiteral(stored) : stored;
    }
    if (storage == scBlob)
        return GUIDToBlobLiteral(BytesToGUID(rec->GetActualValue(Field).toByteArray()));
    return text;
}

bool TDLSQLDataSet::SuspiciousValueAsText(TField* Field, QString& Text)
{
    // False means that the value needs no special treatment and the caller should use the field as
    // usual. The methods below answer in the same way.
    if (!RenderFromStorageClass(Field))
        return false;
    Text = GetActualDisplayValue(Field);
    return true;
}

bool TDLSQLDataSet::SuspiciousValueAsVariant(TField* Field, QVariant& Value)
{
    // Cleared first, so the caller finds an invalid value and not an old one when the result is
    // false.
    Value = QVariant();
    if (!RenderFromStorageClass(Field))
        return false;
    Value = GetActualValue(Field);
    return true;
}

bool TDLSQLDataSet::SuspiciousValueAsBytes(TField* Field, QByteArray& Bytes)
{
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    if (!rec || !RenderFromStorageClass(Field) || rec->GetStorageClass(Field) != scBlob)
        return false;
    Bytes = rec->GetRawData(Field);
    return true;
}

TDLSQLDataSet::TSuspiciousForm TDLSQLDataSet::SuspiciousValueAsBytesOrText(TField* Field, QByteArray& Bytes,
    QString& Text)
{
    if (!RenderFromStorageClass(Field))
        return sfNone;
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    // Binary data is handed over as raw bytes; everything else is given as the text the user would
    // see.
    if (rec->GetStorageClass(Field) == scBlob) {
        Bytes = rec->GetRawData(Field);
        return sfBytes;
    }
    Text = GetActualDisplayValue(Field);
    return sfText;
}

bool TDLSQLDataSet::SuspiciousValueAsSQL(TField* Field, QString& Literal)
{
    const TDLSQLiteRecData* rec = SQLiteRec(ActiveRecData());
    if (!rec || !RenderFromStorageClass(Field))
        return false;
    const QByteArray raw = rec->GetRawData(Field);
    // Builds the literal from the raw bytes according to the storage class and not the field's
    // type, so that running it stores the same kind of value again. A class outside these four
    // gives false, and the ordinary rendering applies.
    switch (rec->GetStorageClass(Field)) {
    case scInteger:
        Literal = QString::number(BytesToInt64(raw));
        return true;
    case scFloat:
        Literal = FloatToSQLLiteral(BytesToDouble(raw));
        return true;
    case scText:
        Literal = SQLStringLiteral(BytesToString(raw));
        return true;
    case scBlob:
        Literal = BytesToBlobLiteral(raw);
        return true;
    default:
        return false;
    }
}
