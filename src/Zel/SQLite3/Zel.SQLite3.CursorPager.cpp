/*
 * Serves the rows of a select in windows of a fixed size, addressed by row offset. The base pager
 * owns the window, the stepping, the cancel flag and the progress hook, and LoadWindow passes the
 * offset to a descendant's DoLoadWindow. The stepping pager keeps one statement and restarts it
 * unless the request continues the last one. The keyset pager tries its cache, the kept statement,
 * a seek from a known row and a key worked out for the row, and scans from the start last. Open
 * comes first; after a change of the data, Invalidate or NoteRowWritten must run, because row
 * numbers and keys are remembered between loads.
 */
#include "Zel.SQLite3.CursorPager.h"

#include "Zel.Data.DateTime.h"
#include "Zel.DbCommon.Params.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLClasses.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <optional>

using namespace Qt::StringLiterals;

// The pager's handler in the connection's OnProgress; recognised by its
// type, so the pager knows whether the event still points at it.
struct TPagerProgressHook
{
    TCursorPager* Pager;
    void operator()(QObject* sender, bool& doContinue) const { Pager->EngineProgress(sender, doContinue); }
};

namespace {

// The key in brackets. The engine ends a bracketed name at the first "]"
// (no doubling is read), so a name holding one goes in double quotes.
QString BracketQuoteIdentifier(const QString& name)
{
    if (!name.contains(u']'))
        return u'[' + name + u']';
    // Inside double quotes just the double quote needs doubling: a]"b becomes "a]""b".
    QString inner = name;
    inner.replace(u"\""_s, u"\"\""_s);
    return u'"' + inner + u'"';
}

QString EngineMessage(const TSQLite3Driver& driver, sqlite3* db)
{
    return SQLiteText16(driver.sqlite3_errmsg16(db));
}

// The index of the first of the last n placeholders of a keyed query.
int TrailingParamIndex(const TSQLite3Driver& driver, sqlite3_stmt* stmt, int n)
{
    // The pager's own placeholders stand behind the wrapped statement's. If that has 3 parameters
    // and the seek adds 2, the count is 5 and n = 2 gives index 4 for the key and 5 for the limit.
    return driver.sqlite3_bind_parameter_count(stmt) - n + 1;
}

} // namespace

QString PagerRouteText(TPagerRoute route)
{
    switch (route) {
    case prNone: return u"-"_s;
    case prCacheHit: return u"cache"_s;
    case prStepForward: return u"step-forward"_s;
    case prRewindAndScan: return u"REWIND+SCAN"_s;
    case prKeysetSeek: return u"keyset-seek"_s;
    case prKeysetLast: return u"keyset-last"_s;
    case prKeysetAnchor: return u"keyset-anchor"_s;
    case prKeysetRowExact: return u"keyset-row"_s;
    case prKeysetRowNear: return u"keyset-row (approx)"_s;
    }
    return u"-"_s;
}

// ---------------------------------------------------------------- window

void TCursorWindow::NoteKey(qint64 key)
{
    // First and last follow the order of delivery, not of size: with a descending key FFirstKey is
    // the larger one.
    if (!FHasKeys) {
        FFirstKey = key;
        FHasKeys = true;
    }
    FLastKey = key;
}

void TCursorWindow::Clear()
{
    // The offset is left as it is, so whoever clears the window also sets the offset that fits.
    // Moving by key relies on this: an unplaced window stays at -1 through a refill.
    FRows.clear();
    FBumped = 0;
    FHasKeys = false;
    FFirstKey = FLastKey = 0;
}

void TCursorWindow::Reverse()
{
    std::reverse(FRows.begin(), FRows.end());
}

QString TCursorWindow::Signature() const
{
    // Rows (1,a), (2,b), (3,c) give "3|1|a .. |3|c". Rows between the first and the last are not
    // looked at, so equal signatures do not prove equal windows.
    QString out = QString::number(FRows.size());
    if (FRows.empty())
        return out;
    for (const QString& v : FRows.front())
        out += u'|' + v;
    out += u" .. "_s;
    for (const QString& v : FRows.back())
        out += u'|' + v;
    return out;
}

// ---------------------------------------------------------------- base

TCursorPager::TCursorPager(TDLSQLiteDatabase* database, const QString& sql, int windowSize)
    : FDatabase(database), FSQL(sql), FWindowSize(windowSize)
{
    if (!database)
        throw ECursorPager(LoadResString(u"A pager needs a database"_s));
}

bool TCursorPager::EngineProgressHooked() const
{
    // target() gives null when the event holds a handler of another type. The Pager comparison
    // then tells this pager's hook from that of another pager on the same connection.
    const auto* hook = FDatabase ? FDatabase->OnProgress.target<TPagerProgressHook>() : nullptr;
    return hook && hook->Pager == this;
}

TCursorPager::~TCursorPager()
{
    // Put back only while the event still points here; a handler set by someone else in the
    // meantime would be overwritten.
    if (EngineProgressHooked())
        FDatabase->OnProgress = std::move(FSavedEngineProgress);
    // Descendants close in their own destructors, while their state exists.
    FOpen = false;
}

void TCursorPager::Open()
{
    if (FOpen)
        return;
    if (!FDatabase || !FDatabase->Connected())
        throw ECursorPager(LoadResString(u"The database is not connected"_s));
    // Driver and counters are set before DoOpen, which may already prepare statements and count
    // them. FOpen is set last, so an exception from DoOpen leaves the pager closed.
    FDriver = FDatabase->SQLite3Driver();
    FStats = TPagerStats();
    FCancelled = false;
    FEofRow = -1;
    DoOpen();
    FOpen = true;
}

void TCursorPager::Close()
{
    if (!FOpen)
        return;
    // The descendant lets go of its statements first, then the texts noted by AcquireStatement are
    // taken out of the connection's cache if they are not to be reused.
    DoClose();
    FWindow.Clear();
    FOpen = false;
    if (!FStatementsReusable && FDatabase)
        for (const QString& sql : std::as_const(FCachedTexts))
            FDatabase->StatementCache().Remove(sql);
    FCachedTexts.clear();
}

void TCursorPager::Invalidate(bool)
{
    FWindow.Clear();
    // An offset of -1 means the window has no place; LoadNextWindow then starts at row 0.
    FWindow.SetOffset(-1);
    FEofRow = -1;
    FCancelled = false;
    FLastRoute = prNone;
}

TSQLiteStmt TCursorPager::PrepareStatement(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = FDriver->sqlite3_prepare_v2(FDatabase->Handle(), utf8.constData(), -1, &raw, &tail);
    // Owned before the checks, so an exception from here on, also one from binding, still
    // finalizes the statement. The engine answers SQLITE_OK with a null statement for text that is
    // empty or holds just comments.
    TSQLiteStmt stmt(raw, TSQLiteStmtFinalizer{FDriver});
    if (rc != SQLITE_OK || !raw)
        throw ECursorPager(LoadResString(u"Could not prepare: %s\r\n%s"_s,
                                         {EngineMessage(*FDriver, FDatabase->Handle()), sql}));
    if (FParams && FParams->Count() > 0)
        FDatabase->BindParamsToStatement(raw, FParams, sql);
    ++FStats.StatementsPrepared;
    return stmt;
}

TSQLiteStatementCache& TCursorPager::StatementCache() const
{
    return FDatabase->StatementCache();
}

void TCursorPager::AcquireStatement(TCachedStatement& stmt, const QString& sql)
{
    // A statement found in the cache carries the values of an earlier use, so the parameters are
    // bound again; a new one got them in PrepareStatement. The pager's own trailing placeholders
    // are bound by the caller after this returns.
    if (!stmt) {
        stmt.Adopt(PrepareStatement(sql));
        if (!FCachedTexts.contains(sql))
            FCachedTexts.append(sql);
    } else if (FParams && FParams->Count() > 0) {
        FDatabase->BindParamsToStatement(stmt.get(), FParams, sql);
    }
}

QStringList TCursorPager::ReadRowValues(sqlite3_stmt* stmt) const
{
    QStringList row;
    row.reserve(FColumnCount);
    for (int i = 0; i < FColumnCount; ++i) {
        // The text is fetched before its length: the call converts the value to UTF-16, and the
        // byte count asked for afterwards belongs to that form. A NULL value has no text and is
        // read with length 0.
        const void* text = FDriver->sqlite3_column_text16(stmt, i);
        row.append(SQLiteText16(text, text ? FDriver->sqlite3_column_bytes16(stmt, i) : 0));
    }
    return row;
}

bool TCursorPager::StepRow(sqlite3_stmt* stmt, bool discarded)
{
    // True means a row is there to be read. False means the end or a cancel, and callers must look
    // at FCancelled before they take it for the end of the rows.
    if (!stmt || FCancelled)
        return false;
    const int rc = FDriver->sqlite3_step(stmt);
    switch (rc) {
    case SQLITE_ROW: {
        ++FStats.EngineSteps;
        if (discarded)
            ++FStats.RowsDiscarded;
        // With an interval of 1000 the callback runs at steps 1000, 2000 and so on, counted since
        // Open over all statements, discarded rows included. A row on which it cancels is not
        // delivered.
        if (OnProgress && FProgressInterval > 0 && FStats.EngineSteps % FProgressInterval == 0) {
            bool cancel = false;
            OnProgress(this, FStats.EngineSteps, cancel);
            if (cancel)
                FCancelled = true;
        }
        return !FCancelled;
    }
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
        // An interrupted step counts as a cancel, not as an error, so the load ends without an
        // exception.
        FCancelled = true;
        return false;
    case SQLITE_DONE:
        return false;
    default:
        throw ECursorPager(LoadResString(u"Step failed: %s"_s, {EngineMessage(*FDriver, FDatabase->Handle())}));
    }
}

void TCursorPager::DeliverRow(sqlite3_stmt* stmt, TCursorWindow& window)
{
    // With OnRow set the row goes straight to the listener and the window merely counts it.
    // Nothing is stored then, which is why CacheUsable rules the window cache out.
    if (OnRow) {
        OnRow(this, stmt);
        window.Bump();
        ++FRowsSinceProgress;
    } else {
        window.Add(ReadRowValues(stmt));
    }
}

void TCursorPager::HookEngineProgress()
{
    // Scopes nest, as when LoadWindow reaches BuildLadder. Only the outermost one saves the event;
    // an inner one would save the pager's own hook, and EngineProgress would then call itself
    // without end.
    if (++FEngineProgressDepth == 1) {
        FRowsSinceProgress = 0;
        FSavedEngineProgress = FDatabase->OnProgress;
        FDatabase->OnProgress = TPagerProgressHook{this};
    }
}

void TCursorPager::UnhookEngineProgress()
{
    if (--FEngineProgressDepth == 0) {
        if (FDatabase)
            FDatabase->OnProgress = std::move(FSavedEngineProgress);
        FSavedEngineProgress = nullptr;
    }
}

void TCursorPager::EngineProgress(QObject* sender, bool& doContinue)
{
    // The handler that was there before is asked first. If it stops the statement, the pager is
    // marked cancelled and its own listener is not asked.
    if (FSavedEngineProgress) {
        FSavedEngineProgress(sender, doContinue);
        if (!doContinue) {
            FCancelled = true;
            return;
        }
    }
    if (OnProgress) {
        bool cancel = false;
        // The count starts at the outermost hook and grows with rows given to OnRow; -1 says that
        // none has been delivered yet, as in a long skip or count.
        OnProgress(this, FRowsSinceProgress < 1 ? -1 : FRowsSinceProgress, cancel);
        if (cancel)
            FCancelled = true;
    }
    // a Cancel from a callback stops the running step here
    if (FCancelled)
        doContinue = false;
}

int TCursorPager::LoadWindow(qint64 offset)
{
    EnsureOpen();
    if (offset < 0)
        throw ECursorPager(LoadResString(u"Negative offset"_s));
    // Cleared per load, as StepRow refuses to step while the flag of an earlier cancel stands.
    FCancelled = false;
    FLastRoute = prNone;
    {
        THookScope hook(*this);
        DoLoadWindow(offset);
    }
    ++FStats.Windows;
    return FWindow.Count();
}

int TCursorPager::LoadNextWindow()
{
    // Moves by the window size, not by the rows read: offset 40 with size 20 asks for 60 even when
    // the window was short.
    return LoadWindow(FWindow.Offset() >= 0 ? FWindow.Offset() + FWindowSize : 0);
}

int TCursorPager::LoadPrevWindow()
{
    return LoadWindow(std::max<qint64>(0, FWindow.Offset() - FWindowSize));
}

int TCursorPager::LoadLastWindow()
{
    EnsureOpen();
    FCancelled = false;
    FLastRoute = prRewindAndScan;
    THookScope hook(*this);
    TSQLiteStmt stmt = PrepareStatement(FSQL);
    FColumnCount = FDriver->sqlite3_column_count(stmt.get());
    // Reads the whole result and keeps the last FWindowSize rows: of 45 rows with a size of 20,
    // rows 25 to 44 remain and the offset becomes 45 - 20 = 25.
    std::deque<QStringList> kept;
    qint64 count = 0;
    while (StepRow(stmt.get(), false)) {
        kept.push_back(ReadRowValues(stmt.get()));
        if (qint64(kept.size()) > FWindowSize)
            kept.pop_front();
        ++count;
    }
    // On a cancel the window still holds what it held before, since it is cleared after this
    // check.
    if (FCancelled)
        return 0;
    FEofRow = count;
    FWindow.Clear();
    FWindow.SetOffset(count - qint64(kept.size()));
    for (QStringList& row : kept)
        FWindow.Add(std::move(row));
    ++FStats.Windows;
    ++FStats.Rewinds;
    return FWindow.Count();
}

void TCursorPager::PrepareKept(TKeptStatement& kept, const QString& sql)
{
    kept.Stmt = PrepareStatement(sql);
    kept.SQL = sql;
    FColumnCount = FDriver->sqlite3_column_count(kept.Stmt.get());
    // SteppedRow is the number of rows taken from the statement, hence also the number of the row
    // the next step returns. Each place that steps a kept statement has to keep it in line.
    kept.SteppedRow = 0;
    kept.Done = false;
}

bool TCursorPager::SkipTo(TKeptStatement& kept, qint64 offset)
{
    // False leaves an empty window at offset. With 45 rows and an offset of 60 the steps stop at
    // SteppedRow 45, which becomes FEofRow. Done then bars further steps, because stepping a
    // finished statement starts it over from its first row.
    while (kept.SteppedRow < offset) {
        if (!StepRow(kept.Stmt.get(), true)) {
            FWindow.Clear();
            FWindow.SetOffset(offset);
            if (!FCancelled) {
                kept.Done = true;
                FEofRow = kept.SteppedRow;
            }
            return false;
        }
        ++kept.SteppedRow;
    }
    return true;
}

void TCursorPager::NoteFilled(TKeptStatement& kept, int count)
{
    kept.SteppedRow += count;
    // A short window marks the end: 40 rows stepped plus 5 of 20 give an end of 45. A full one
    // proves nothing, so a result of exactly 40 rows shows its end at the next load. A cancel also
    // cuts a window short and must not be taken for the end.
    if (count < FWindowSize && !FCancelled) {
        kept.Done = true;
        FEofRow = kept.SteppedRow;
    }
}

// ---------------------------------------------------------------- stepping

TSteppingCursorPager::~TSteppingCursorPager()
{
    // Close calls the virtual DoClose, which would no longer reach this class from the base
    // destructor.
    Close();
}

QString TSteppingCursorPager::ClassDisplayName()
{
    return u"stepping (6.0.1 behaviour)"_s;
}

QString TSteppingCursorPager::StrategyDescription() const
{
    return DisplayName() + u" -- one statement, kept only when the request continues where the last stopped"_s;
}

void TSteppingCursorPager::DoOpen()
{
    FKept.Reset();
    FLastRecordLoaded = -1;
}

void TSteppingCursorPager::Invalidate(bool keepFacts)
{
    TCursorPager::Invalidate(keepFacts);
    FKept.Reset();
    FLastRecordLoaded = -1;
}

int TSteppingCursorPager::DoLoadWindow(qint64 offset)
{
    // FLastRecordLoaded is the offset that would follow the last window. With a size of 20, a load
    // at 0 sets it to 20 and a load at 20 goes on with the same statement; any other offset, also
    // 0 again, restarts and discards the rows before it.
    if (offset != FLastRecordLoaded) {
        FKept.Reset();
        ++MutableStats().Rewinds;
    }
    if (!FKept.Stmt)
        PrepareKept(FKept, Statement());
    TCursorWindow& window = Window();
    window.Clear();
    window.SetOffset(offset);
    while (!FKept.Done && FKept.SteppedRow < offset + WindowSize()) {
        if (!StepRow(FKept.Stmt.get(), FKept.SteppedRow < offset)) {
            if (!Cancelled()) {
                FKept.Done = true;
                SetEofRow(FKept.SteppedRow);
            }
            break;
        }
        if (FKept.SteppedRow >= offset)
            DeliverRow(FKept.Stmt.get(), window);
        ++FKept.SteppedRow;
    }
    FLastRecordLoaded = offset + WindowSize();
    SetRoute(prRewindAndScan);
    return window.Count();
}

// ---------------------------------------------------------------- keyset

TKeysetCursorPager::TKeysetCursorPager(TDLSQLiteDatabase* database, const QString& sql, int windowSize)
    : TCursorPager(database, sql, windowSize), FMaxWalk(8 * qint64(windowSize)), FEndProbeRows(64 * windowSize)
{
}

TKeysetCursorPager::~TKeysetCursorPager()
{
    Close();
}

QString TKeysetCursorPager::ClassDisplayName()
{
    return u"keyset + cache (proposed)"_s;
}

void TKeysetCursorPager::SetKeyColumn(const QString& columnName, bool descending)
{
    // Must be set before Open: the keyed queries are built there from the column and direction
    // stored here.
    FKeyColumn = columnName;
    FKeyDescending = descending;
    FExplicitKey = !columnName.isEmpty();
}

QString TKeysetCursorPager::BaseSQL() const
{
    // The text is put in parentheses later, where a semicolon would end it early. "select a from t
    // ; ;" loses both, one per round.
    QString s = Statement().trimmed();
    while (s.endsWith(u';'))
        s = s.chopped(1).trimmed();
    return s;
}

QString TKeysetCursorPager::QuotedKey() const
{
    return BracketQuoteIdentifier(FKeyColumn);
}

void TKeysetCursorPager::DoOpen()
{
    FKept.Reset();
    FCache.clear();
    FAnchors.clear();
    DetectKeyset();
}

void TKeysetCursorPager::DoClose()
{
    FKept.Reset();
    FCache.clear();
    FAnchors.clear();
}

QString TKeysetCursorPager::CheckEligible() const
{
    // The result is the reason against a keyset, or an empty string if the statement qualifies.
    const ISQLiteParserRef parser = TSQLiteParser::GetParser(BaseSQL());
    if (!parser->GetSuccessful())
        return u"the statement is not one the parser recognises"_s;
    if (!parser->IsSimpleSelect())
        return u"not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"_s;
    const auto* select = dynamic_cast<const TSelectStmt*>(parser->GetMainStmt());
    if (!select)
        return u"not a select"_s;
    if (!select->CompoundSelectCores().IsEmpty())
        return u"the statement is a compound select"_s;
    const TJoinSource* from = select->SelectCore() ? select->SelectCore()->JoinSource() : nullptr;
    // A key of one table can come back on several rows of a join, and a seek to it would not name
    // one row. The second test finds a join written in parentheses.
    if (from && (!from->Joins().IsEmpty() || dynamic_cast<const TSingleSourceJoin*>(from->SingleSource())))
        return u"the statement joins more than one table"_s;
    // A key condition outside a limited select cannot move inside without changing which rows the
    // limit picks.
    if (!select->Limit().trimmed().isEmpty())
        return u"the statement carries its own LIMIT"_s;
    // With an explicit key the pager sorts by that key itself, and the statement's own ORDER BY is
    // not compared with it.
    if (!select->OrderingTerms().IsEmpty() && !FExplicitKey)
        return u"the statement has an ORDER BY the pager was not told about"_s;
    return QString();
}

void TKeysetCursorPager::DetectKeyset()
{
    FKeysetAvailable = false;
    FKeysetReason.clear();
    FKeyIndex = -1;
    FSeekSQL.clear();
    FSeekPreviewSQL.clear();
    FKeyBeforeSQL.clear();
    FKeyLastSQL.clear();
    // A detected key is looked for anew at each open, while one given through SetKeyColumn stays.
    if (!FExplicitKey) {
        FKeyColumn.clear();
        FKeyDescending = false;
    }
    FKeysetReason = CheckEligible();
    if (!FKeysetReason.isEmpty())
        return;
    {
        TCachedStatement stmt(StatementCache(), Statement());
        AcquireStatement(stmt, Statement());
        // Set before the plan is checked, since CheckPreviewQuery compares its own column count
        // with this one.
        SetColumnCount(Driver().sqlite3_column_count(stmt.get()));
        if (!FExplicitKey)
            FKeysetReason = FindRowidColumn(stmt.get());
        if (FKeysetReason.isEmpty())
            FKeysetReason = FindResultColumn(stmt.get());
    }
    if (!FKeysetReason.isEmpty())
        return;
    BuildQueries();
    CheckPlan();
}

QString TKeysetCursorPager::FindRowidColumn(sqlite3_stmt* stmt)
{
    const TSQLite3Driver& drv = Driver();
    if (!drv.sqlite3drv_supports_column_metadata())
        return u"the library exports no column metadata"_s;
    const int n = drv.sqlite3_column_count(stmt);
    if (n == 0)
        return u"the statement returns no columns"_s;
    QString table;
    for (int i = 0; i < n; ++i) {
        const QString t = SQLiteText16(drv.sqlite3_column_table_name16(stmt, i));
        // A computed column traces back to no table and does not count against the single table
        // rule.
        if (t.isEmpty())
            continue;
        if (table.isEmpty())
            table = t;
        else if (!UnicodeSameText(table, t))
            return u"the statement draws on more than one table"_s;
    }
    if (table.isEmpty())
        return u"no column traces back to a table"_s;
    int key = -1;
    // A column that is the rowid by its origin wins; the second pass, for an INTEGER PRIMARY KEY,
    // runs if there is none.
    for (int i = 0; i < n && key < 0; ++i) {
        const QString origin = SQLiteText16(drv.sqlite3_column_origin_name16(stmt, i));
        if (UnicodeSameText(origin, u"rowid"_s) || UnicodeSameText(origin, u"_rowid_"_s)
            || UnicodeSameText(origin, u"oid"_s))
            key = i;
    }
    for (int i = 0; i < n && key < 0; ++i) {
        const QString origin = SQLiteText16(drv.sqlite3_column_origin_name16(stmt, i));
        if (!origin.isEmpty() && IsIntegerPrimaryKey(table, origin))
            key = i;
    }
    if (key < 0)
        return u"no rowid or INTEGER PRIMARY KEY column in the result"_s;
    // The keyed queries wrap the statement and see just its result names. For "select id as n from
    // t" the origin is id, but the key has to be called n.
    const QString name = SQLiteText16(drv.sqlite3_column_name16(stmt, key));
    if (name.isEmpty())
        return u"the key column has no name to refer to it by"_s;
    FKeyColumn = name;
    FKeyDescending = false;
    return QString();
}

QString TKeysetCursorPager::FindResultColumn(sqlite3_stmt* stmt)
{
    const TSQLite3Driver& drv = Driver();
    const bool metadata = drv.sqlite3drv_supports_column_metadata();
    const int n = drv.sqlite3_column_count(stmt);
    int first = -1;
    QString origin, table;
    for (int i = 0; i < n; ++i) {
        if (!UnicodeSameText(SQLiteText16(drv.sqlite3_column_name16(stmt, i)), FKeyColumn))
            continue;
        const QString o = metadata ? SQLiteText16(drv.sqlite3_column_origin_name16(stmt, i)) : QString();
        const QString t = metadata ? SQLiteText16(drv.sqlite3_column_table_name16(stmt, i)) : QString();
        if (first < 0) {
            first = i;
            origin = o;
            // The same name twice is accepted if both columns come from the same table column, as
            // either then gives the same key. Otherwise the name would be ambiguous in the wrapped
            // query.
            table = t;
        } else if (!UnicodeSameText(o, origin) || !UnicodeSameText(t, table)) {
            return LoadResString(u"the name [%s] appears more than once in the result and refers to different columns"_s,
                                 {FKeyColumn});
        }
    }
    if (first < 0)
        return LoadResString(u"[%s] is not one of the result columns"_s, {FKeyColumn});
    FKeyIndex = first;
    return QString();
}

bool TKeysetCursorPager::IsIntegerPrimaryKey(const QString& table, const QString& column)
{
    return UnicodeSameText(Database()->GetRowIDAliasName(QString(), table), column);
}

void TKeysetCursorPager::BuildQueries()
{
    const QString key = QuotedKey();
    const QString base = BaseSQL();
    const QString dir = FKeyDescending ? u"desc"_s : u"asc"_s;
    const QString reverse = FKeyDescending ? u"asc"_s : u"desc"_s;
    // The seek includes the given key, so a skip counts from that key's own row. The query for the
    // keys before it is strict and runs in reverse order, nearest key first.
    const QString seekOp = FKeyDescending ? u"<="_s : u">="_s;
    const QString beforeOp = FKeyDescending ? u">"_s : u"<"_s;
    // For "select id from t", ascending, this gives: select * from (select id from t) where [id]
    // >= ? order by [id] asc limit ?. All parts go in with one arg call, so a %2 in the
    // statement's own text stays as it is; chained calls would replace it.
    FSeekSQL = u"select * from (%1) where %2 order by %3 limit ?"_s.arg(base, key + u' ' + seekOp + u" ?"_s,
                                                                        key + u' ' + dir);
    if (!FPreviewColumns.isEmpty())
        FSeekPreviewSQL = u"select %1 from (%2) where %3 order by %4 limit ?"_s.arg(
            FPreviewColumns, base, key + u' ' + seekOp + u" ?"_s, key + u' ' + dir);
    FKeyBeforeSQL = u"select %1 from (%2) where %3 %4 ? order by %5 %6 limit ?"_s.arg(key, base, key, beforeOp, key,
                                                                                     reverse);
    FKeyLastSQL = u"select %1 from (%2) order by %3 %4 limit ?"_s.arg(key, base, key, reverse);
}

void TKeysetCursorPager::CheckPlan()
{
    QStringList details;
    try {
        const QString explain = u"explain query plan "_s + FSeekSQL;
        TCachedStatement stmt(StatementCache(), explain);
        AcquireStatement(stmt, explain);
        // Steps the engine directly, so the plan's rows do not enter the step count. Column 3 of
        // the answer is the readable detail.
        while (Driver().sqlite3_step(stmt.get()) == SQLITE_ROW)
            details.append(SQLiteText16(Driver().sqlite3_column_text16(stmt.get(), 3)));
    } catch (const ECursorPager&) {
        // a keyed query the engine refuses leaves the pager without a keyset, not failing
        details.clear();
    }
    const QString plan = details.join(u" | "_s);
    bool search = false;
    bool refused = false;
    for (const QString& d : std::as_const(details)) {
        const QString upper = d.toUpper();
        // A scan, a sort or an intermediate table would make each window cost about as much as
        // reading the result from its start. One such line refuses the keyset even if another line
        // has a SEARCH.
        if (upper.contains(u"SCAN "_s) || upper.contains(u"CO-ROUTINE"_s) || upper.contains(u"TEMP B-TREE"_s)
            || upper.contains(u"MATERIALIZE"_s)) {
            refused = true;
            break;
        }
        if (upper.contains(u"SEARCH"_s))
            search = true;
    }
    if (!refused && search) {
        FKeysetAvailable = true;
        FKeysetReason = u"plan: "_s + plan;
        CheckPreviewQuery();
    } else if (!details.isEmpty()) {
        FKeysetReason = u"the planner will not seek on the key ("_s + plan + u')';
    } else {
        FKeysetReason = u"the key predicate will not attach to this statement"_s;
    }
}

void TKeysetCursorPager::CheckPreviewQuery()
{
    if (FSeekPreviewSQL.isEmpty())
        return;
    // A select list that does not read the statement's columns one to one
    // (a name the statement does not give) reads every value whole.
    try {
        TCachedStatement stmt(StatementCache(), FSeekPreviewSQL);
        AcquireStatement(stmt, FSeekPreviewSQL);
        // FillRows reads the key at FKeyIndex from preview rows too, so a list with a different
        // number of columns cannot be used.
        if (Driver().sqlite3_column_count(stmt.get()) != ColumnCount())
            FSeekPreviewSQL.clear();
    } catch (const ECursorPager&) {
        FSeekPreviewSQL.clear();
    }
}

QString TKeysetCursorPager::OrderedSQL() const
{
    // DoLoadWindow compares this text with the kept statement's, so switching previews on or off
    // stops the old statement from being continued.
    const bool previews = FKeysetAvailable && FPreviewsWanted && !FSeekPreviewSQL.isEmpty();
    const QString columns = previews ? FPreviewColumns : u"*"_s;
    // An explicit key needs its order spelled out here, or the rows scanned would be numbered
    // differently from those the seeks find.
    if (FKeysetAvailable && FExplicitKey)
        return u"select %1 from (%2) order by %3 %4"_s.arg(columns, BaseSQL(), QuotedKey(),
                                                           FKeyDescending ? u"desc"_s : u"asc"_s);
    // without an ORDER BY of its own the statement reads in the order of its one table, wrapped or not
    if (previews)
        return u"select %1 from (%2)"_s.arg(columns, BaseSQL());
    return Statement();
}

const QString& TKeysetCursorPager::WindowSeekSQL() const
{
    return FPreviewsWanted && !FSeekPreviewSQL.isEmpty() ? FSeekPreviewSQL : FSeekSQL;
}

// ---- reading primitives

void TKeysetCursorPager::FillRows(sqlite3_stmt* stmt, TCursorWindow& window, int maxRows)
{
    // The count is tested before the step. The other way round, a full window would take one row
    // too many from a kept statement, and the next window would lack it.
    while (window.Count() < maxRows && StepRow(stmt, false)) {
        if (FKeyIndex >= 0)
            window.NoteKey(Driver().sqlite3_column_int64(stmt, FKeyIndex));
        DeliverRow(stmt, window);
    }
}

void TKeysetCursorPager::FillWindow(sqlite3_stmt* stmt, qint64 offset, TCursorWindow& window)
{
    window.Clear();
    window.SetOffset(offset);
    FillRows(stmt, window, WindowSize());
}

int TKeysetCursorPager::SeekFill(qint64 key, qint64 skip, int count, TCursorWindow& window)
{
    // One keyed query serves every window: prepared once, rebound per window
    // and back in the connection's cache (reset) as soon as the window is
    // read, so that between loads it holds no read lock on the file.
    const QString& sql = WindowSeekSQL();
    TCachedStatement seek(StatementCache(), sql);
    AcquireStatement(seek, sql);
    sqlite3_stmt* stmt = seek.get();
    const int at = TrailingParamIndex(Driver(), stmt, 2);
    Driver().sqlite3_bind_int64(stmt, at, key);
    // The limit covers the rows skipped as well. For a key at row 100 and a window of 20 at row
    // 130, skip is 30 and the limit 50: 30 rows are discarded and 20 delivered.
    Driver().sqlite3_bind_int64(stmt, at + 1, skip + count);
    ++MutableStats().KeysetSeeks;
    for (qint64 i = 0; i < skip; ++i)
        if (!StepRow(stmt, true))
            break;
    // Cleared after the skip; the offset is the caller's to set. After a cancel the window stays
    // empty.
    window.Clear();
    if (!Cancelled())
        FillRows(stmt, window, count);
    return window.Count();
}

bool TKeysetCursorPager::StepKeys(sqlite3_stmt* stmt, qint64 count, qint64& key)
{
    bool found = false;
    // The key ends up as the last one stepped. With 5 rows there and a count of 20 it is the fifth
    // and the result is still true, so callers land on the first row instead of failing. Without a
    // row the key is left untouched.
    for (qint64 i = 0; i < count && StepRow(stmt, true); ++i) {
        key = Driver().sqlite3_column_int64(stmt, 0);
        found = true;
    }
    return found;
}

qint64 TKeysetCursorPager::StepKeysProbing(sqlite3_stmt* stmt, qint64 probe, qint64 want, qint64& key)
{
    qint64 stepped = 0;
    // Keeps the key at step want but goes on to probe rows, to learn how many there are. With want
    // 20, probe 40 and 25 rows before, the key is the 20th back and the result 25. Less than probe
    // means the first row was reached, or a cancel.
    while (stepped < probe && StepRow(stmt, true)) {
        ++stepped;
        if (stepped <= want)
            key = Driver().sqlite3_column_int64(stmt, 0);
    }
    return stepped;
}

qint64 TKeysetCursorPager::ProbeKeysBefore(bool fromEnd, qint64 key, qint64 probe, qint64 want, qint64& found)
{
    const QString& sql = fromEnd ? FKeyLastSQL : FKeyBeforeSQL;
    TCachedStatement stmt(StatementCache(), sql);
    AcquireStatement(stmt, sql);
    // The query from the end has no key condition, so its one placeholder is the limit and key is
    // ignored.
    if (fromEnd) {
        Driver().sqlite3_bind_int64(stmt.get(), TrailingParamIndex(Driver(), stmt.get(), 1), probe);
    } else {
        const int at = TrailingParamIndex(Driver(), stmt.get(), 2);
        Driver().sqlite3_bind_int64(stmt.get(), at, key);
        Driver().sqlite3_bind_int64(stmt.get(), at + 1, probe);
    }
    ++MutableStats().KeysetSeeks;
    return StepKeysProbing(stmt.get(), probe, want, found);
}

bool TKeysetCursorPager::KeyBefore(qint64 key, qint64 count, qint64& foundKey)
{
    TCachedStatement stmt(StatementCache(), FKeyBeforeSQL);
    AcquireStatement(stmt, FKeyBeforeSQL);
    const int at = TrailingParamIndex(Driver(), stmt.get(), 2);
    Driver().sqlite3_bind_int64(stmt.get(), at, key);
    Driver().sqlite3_bind_int64(stmt.get(), at + 1, count);
    ++MutableStats().KeysetSeeks;
    return StepKeys(stmt.get(), count, foundKey);
}

bool TKeysetCursorPager::KeyFromEnd(qint64 count, qint64& key)
{
    TCachedStatement stmt(StatementCache(), FKeyLastSQL);
    AcquireStatement(stmt, FKeyLastSQL);
    Driver().sqlite3_bind_int64(stmt.get(), TrailingParamIndex(Driver(), stmt.get(), 1), count);
    ++MutableStats().KeysetSeeks;
    return StepKeys(stmt.get(), count, key);
}

bool TKeysetCursorPager::QueryInt64(const QString& sql, qint64& value, const qint64* bindKey)
{
    TCachedStatement stmt(StatementCache(), sql);
    AcquireStatement(stmt, sql);
    if (bindKey)
        Driver().sqlite3_bind_int64(stmt.get(), TrailingParamIndex(Driver(), stmt.get(), 1), *bindKey);
    const int rc = Driver().sqlite3_step(stmt.get());
    if (rc == SQLITE_INTERRUPT || rc == SQLITE_ABORT)
        Cancel();
    // min() and max() over no rows answer with NULL, which counts as no value. Other failures
    // return false as well, without an exception, so callers must not read value then.
    if (rc != SQLITE_ROW || Driver().sqlite3_column_type(stmt.get(), 0) == SQLITE_NULL)
        return false;
    value = Driver().sqlite3_column_int64(stmt.get(), 0);
    return true;
}

void TKeysetCursorPager::LoadKeyRange()
{
    if (FRangeKnown || !FKeysetAvailable)
        return;
    const QString key = QuotedKey();
    const QString base = BaseSQL();
    qint64 lo = 0, hi = 0;
    // Asked one at a time: SQLite can answer a lone min() or max() from one end of the key's tree,
    // while both in one select read all rows. An empty result leaves the range unknown.
    if (QueryInt64(u"select min(%1) from (%2)"_s.arg(key, base), lo)
        && QueryInt64(u"select max(%1) from (%2)"_s.arg(key, base), hi)) {
        FMinKey = lo;
        FMaxKey = hi;
        FRangeKnown = true;
    }
}

// ---- anchors and the window cache

void TKeysetCursorPager::AddAnchor(qint64 row, qint64 key)
{
    // A row has one anchor and the first one noted stays. Over the limit the oldest goes.
    for (const TKeyAnchor& a : std::as_const(FAnchors))
        if (a.Row == row)
            return;
    FAnchors.push_back({row, key});
    if (int(FAnchors.size()) > FMaxAnchors)
        FAnchors.erase(FAnchors.begin());
}

void TKeysetCursorPager::NoteWindowAnchors(const TCursorWindow& window)
{
    if (!window.HasKeys() || window.Count() == 0 || window.Offset() < 0)
        return;
    // A window of 20 rows at offset 40 gives anchors for rows 40 and 59. An unplaced window gives
    // none, as its row numbers are unknown.
    AddAnchor(window.Offset(), window.FirstKey());
    AddAnchor(window.Offset() + window.Count() - 1, window.LastKey());
}

const TKeyAnchor* TKeysetCursorPager::NearestAnchor(qint64 row) const
{
    const TKeyAnchor* best = nullptr;
    qint64 bestDistance = 0;
    for (const TKeyAnchor& a : FAnchors) {
        const qint64 d = std::llabs(a.Row - row);
        if (!best || d < bestDistance) {
            best = &a;
            bestDistance = d;
        }
    }
    // Beyond FMaxWalk, which starts at 8 windows, stepping from the anchor is not worth it and
    // another route is tried.
    return best && bestDistance <= FMaxWalk ? best : nullptr;
}

bool TKeysetCursorPager::CacheUsable() const
{
    return !OnRow && FCacheDepth > 0;
}

void TKeysetCursorPager::CacheWindow(const TCursorWindow& window)
{
    if (!CacheUsable() || window.Offset() < 0 || CachedWindow(window.Offset()))
        return;
    FCache.push_back(std::make_unique<TCursorWindow>(window));
    // The window stored first is dropped first; a cache hit does not move a window back in line.
    while (int(FCache.size()) > FCacheDepth)
        FCache.erase(FCache.begin());
}

const TCursorWindow* TKeysetCursorPager::CachedWindow(qint64 offset) const
{
    if (!CacheUsable() || offset < 0)
        return nullptr;
    for (const auto& w : FCache)
        if (w->Offset() == offset)
            return w.get();
    return nullptr;
}

// ---- loading

int TKeysetCursorPager::DoLoadWindow(qint64 offset)
{
    TCursorWindow& window = Window();
    // Answered without the engine: from a known end on there are no rows.
    if (EofRow() >= 0 && offset >= EofRow()) {
        window.Clear();
        window.SetOffset(offset);
        SetRoute(prCacheHit);
        return 0;
    }
    if (const TCursorWindow* cached = CachedWindow(offset)) {
        window = *cached;
        ++MutableStats().CacheHits;
        SetRoute(prCacheHit);
        FLastWindowExact = true;
        return window.Count();
    }
    // numbers counted from the end: no route from the first row applies
    if (FEndProvisional)
        return LoadProvisional(offset);
    // Going on with the open statement is possible forwards only, over at most FMaxWalk discarded
    // rows, and while the wanted text is still the one it was prepared from.
    if (FKept.Stmt && !FKept.Done && offset >= FKept.SteppedRow && offset - FKept.SteppedRow <= FMaxWalk
        && FKept.SQL == OrderedSQL())
        return ContinueForward(offset);
    if (FKeysetAvailable && LoadViaAnchor(offset))
        return window.Count();
    if (FKeysetAvailable && LoadByRow(offset))
        return window.Count();
    return RewindAndScan(offset);
}

int TKeysetCursorPager::ContinueForward(qint64 offset)
{
    TCursorWindow& window = Window();
    // If the offset lies past the end, SkipTo has already set an empty window there and noted the
    // end.
    if (SkipTo(FKept, offset)) {
        FillWindow(FKept.Stmt.get(), offset, window);
        NoteFilled(FKept, window.Count());
    }
    SetRoute(prStepForward);
    FLastWindowExact = true;
    NoteWindowAnchors(window);
    CacheWindow(window);
    return window.Count();
}

int TKeysetCursorPager::LoadProvisional(qint64 offset)
{
    TCursorWindow& window = Window();
    // Back from the nearest anchor at or after offset, or from the end.
    const TKeyAnchor* from = nullptr;
    for (const TKeyAnchor& a : FAnchors)
        if (a.Row >= offset && (!from || a.Row < from->Row))
            from = &a;
    // Without an anchor the walk starts at the end. The distance is then at least 1, because
    // DoLoadWindow has answered offsets from the end on.
    const TKeyAnchor start = from ? *from : TKeyAnchor{FEndRow, 0};
    const qint64 back = start.Row - offset;
    qint64 key = start.Key;
    if (back > 0) {
        // A window further on tells whether the first row comes before this one.
        const qint64 probe = back + WindowSize();
        const qint64 stepped = ProbeKeysBefore(!from, start.Key, probe, back, key);
        if (Cancelled()) {
            window.Clear();
            window.SetOffset(offset);
            SetRoute(prKeysetAnchor);
            return 0;
        }
        if (stepped < probe) {
            // the first row is near: the true number of every row is known now
            const qint64 delta = stepped - start.Row;
            Renumber(delta);
            // Renumber has ended the provisional numbering, so this call takes the ordinary routes
            // and cannot come back here.
            return DoLoadWindow(std::max<qint64>(0, offset + delta));
        }
    }
    SeekFill(key, 0, WindowSize(), window);
    window.SetOffset(offset);
    SetRoute(from ? prKeysetAnchor : prKeysetLast);
    FLastWindowExact = true;
    NoteWindowAnchors(window);
    CacheWindow(window);
    return window.Count();
}

void TKeysetCursorPager::Renumber(qint64 delta)
{
    // Runs backwards so that an erase does not shift entries still to be visited. A number below 0
    // belongs to no row and its entry goes.
    for (auto i = qsizetype(FAnchors.size()) - 1; i >= 0; --i) {
        TKeyAnchor& a = FAnchors[std::size_t(i)];
        a.Row += delta;
        if (a.Row < 0)
            FAnchors.erase(FAnchors.begin() + i);
    }
    for (auto i = qsizetype(FCache.size()) - 1; i >= 0; --i) {
        TCursorWindow& w = *FCache[std::size_t(i)];
        w.SetOffset(w.Offset() + delta);
        if (w.Offset() < 0)
            FCache.erase(FCache.begin() + i);
    }
    if (Window().Offset() >= 0)
        Window().SetOffset(std::max<qint64>(0, Window().Offset() + delta));
    // Worked out before FEndRow is reset.
    const qint64 total = std::max<qint64>(0, FEndRow + delta);
    FEndProvisional = false;
    FEndRow = -1;
    FTotalRows = total;
    SetEofRow(total);
    LoadKeyRange();
    // Keys are distinct whole numbers, so as many rows as the span has numbers means there is no
    // gap.
    FKeyDense = FRangeKnown && KeySpan() == total;
    // Called last, so the listener finds the new numbers in place and can shift its own by the
    // same delta.
    if (OnRenumber)
        OnRenumber(delta);
}

int TKeysetCursorPager::LoadEndWindow(qint64 maxRows)
{
    EnsureOpen();
    // -1 tells the caller that no end window was placed: there is no keyset, or the possible row
    // count exceeds maxRows. 0 stands for an empty result or a cancel.
    if (!FKeysetAvailable)
        return -1;
    // an end known already, or placed already: its window by its number
    if (EofRow() >= 0)
        return LoadWindow(std::max<qint64>(0, EofRow() - WindowSize()));
    ClearCancelled();
    SetRoute(prKeysetLast);
    THookScope hook(*this);
    TCursorWindow& window = Window();
    // the furthest row the windows read from the first row reached
    std::optional<TKeyAnchor> ahead;
    // Copied, not pointed at, as FAnchors may be cleared below.
    if (!FEndProvisional)
        for (const TKeyAnchor& a : std::as_const(FAnchors))
            if (!ahead || a.Row > ahead->Row)
                ahead = a;
    const qint64 n = WindowSize();
    qint64 key = 0;
    const qint64 inWindow = ProbeKeysBefore(true, 0, n, n, key);
    if (Cancelled())
        return 0;
    if (inWindow == 0) {
        window.Clear();
        window.SetOffset(0);
        FTotalRows = 0;
        SetEofRow(0);
        return 0;
    }
    qint64 unused = 0;
    // Fewer rows than a window means it starts at row 0 and nothing comes before it. Otherwise the
    // rows before its first key are counted, up to FEndProbeRows; with want 0 no key is taken.
    const qint64 probed = inWindow < n ? 0 : ProbeKeysBefore(false, key, FEndProbeRows, 0, unused);
    if (Cancelled())
        return 0;
    // A probe that ran out before its limit has counted all rows before the window. With a limit
    // of 6400, 2900 rows before give an exact 2900, while 9900 stop at 6400 and need the bound
    // below.
    const bool exact = probed < FEndProbeRows;
    qint64 offset = probed;
    if (!exact) {
        // Keys are distinct whole numbers: no more rows come before the
        // window than there are numbers between its first key and the lowest
        // one (or the furthest row read from the first).
        LoadKeyRange();
        std::optional<__int128> bound;
        if (FRangeKnown)
            bound = FKeyDescending ? __int128(FMaxKey) - key : __int128(key) - FMinKey;
        if (ahead && (FKeyDescending ? ahead->Key > key : ahead->Key < key)) {
            // In 128 bits, since the distance between two 64-bit keys can exceed 64 bits. With
            // FMinKey 1 and key 50001 at most 50000 rows come before; an anchor at row 999 with
            // key 1200 lowers that to 1000 + 48800 = 49800.
            const __int128 between = FKeyDescending ? __int128(ahead->Key) - key - 1 : __int128(key) - ahead->Key - 1;
            const __int128 viaAhead = __int128(ahead->Row) + 1 + between;
            bound = bound ? std::min(*bound, viaAhead) : viaAhead;
        }
        // Returns before anything is cleared, so the anchors and windows known so far remain
        // usable.
        if (!bound || *bound + n > maxRows)
            return -1;
        offset = qint64(std::max<__int128>(*bound, probed));
        // These were numbered from the first row and must not mix with numbers counted from a
        // provisional end.
        FKept.Reset();
        FCache.clear();
        FAnchors.clear();
    }
    const int count = SeekFill(key, 0, WindowSize(), window);
    ++MutableStats().Windows;
    if (Cancelled()) {
        window.SetOffset(-1);
        return count;
    }
    if (exact) {
        // counted by the probe: the end's own window needs no key from the end again
        FTotalRows = offset + count;
        SetEofRow(FTotalRows);
        LoadKeyRange();
        FKeyDense = FRangeKnown && KeySpan() == FTotalRows;
    } else {
        FEndProvisional = true;
        // An upper limit, not the true count: numbers may be too high but leave room for all rows
        // before the window. Renumber corrects them once the count is known.
        FEndRow = offset + count;
        SetEofRow(FEndRow);
    }
    window.SetOffset(offset);
    FLastWindowExact = true;
    NoteWindowAnchors(window);
    CacheWindow(window);
    return count;
}

void TKeysetCursorPager::ForgetEndPlacement()
{
    if (!FEndProvisional)
        return;
    // Row numbers taken from the provisional end have no meaning without it, so all that carries
    // one goes too.
    FEndProvisional = false;
    FEndRow = -1;
    FAnchors.clear();
    FCache.clear();
    FKept.Reset();
    Window().Clear();
    Window().SetOffset(-1);
    SetEofRow(-1);
}

bool TKeysetCursorPager::LoadViaAnchor(qint64 offset)
{
    const TKeyAnchor* anchor = NearestAnchor(offset);
    if (!anchor)
        return false;
    // A copy, because NoteWindowAnchors may grow or shift FAnchors and leave the pointer dangling.
    const TKeyAnchor from = *anchor;
    const qint64 d = offset - from.Row;
    // Going back from an anchor first steps the keys before it; with keys
    // without gaps the row's own key is known (a walk backwards reads every
    // window so).
    if (d < 0 && FKeyDense && FRangeKnown && FTotalRows >= 0)
        return false;
    TCursorWindow& window = Window();
    if (d >= 0) {
        SeekFill(from.Key, d, WindowSize(), window);
        SetRoute(prKeysetSeek);
    } else {
        qint64 key = 0;
        // From an anchor at row 100 an offset of 80 makes d = -20, and the 20th key back is the
        // window's first.
        if (!KeyBefore(from.Key, -d, key))
            return false;
        SeekFill(key, 0, WindowSize(), window);
        SetRoute(prKeysetAnchor);
    }
    window.SetOffset(offset);
    FLastWindowExact = true;
    NoteWindowAnchors(window);
    CacheWindow(window);
    return true;
}

bool TKeysetCursorPager::LoadByRow(qint64 offset)
{
    // The ladder costs a pass over all keys, so it is built once, when the total is known and gaps
    // rule out computing the key.
    if (!FKeyDense && !FLadderBuilt && FTotalRows >= 0)
        BuildLadder();
    qint64 key = 0, skip = 0;
    bool exact = false;
    if (!KeyForRow(offset, key, skip, exact) || (!exact && !FAllowEstimatedJumps))
        return false;
    TCursorWindow& window = Window();
    SeekFill(key, skip, WindowSize(), window);
    window.SetOffset(offset);
    // An estimated window may start at another row than offset says. It is neither cached nor used
    // for anchors, or later loads would take its numbers as true.
    FLastWindowExact = exact;
    if (exact) {
        SetRoute(prKeysetRowExact);
        NoteWindowAnchors(window);
        CacheWindow(window);
    } else {
        SetRoute(prKeysetRowNear);
    }
    return true;
}

int TKeysetCursorPager::RewindAndScan(qint64 offset)
{
    FLastWindowExact = true;
    FKept.Reset();
    ++MutableStats().Rewinds;
    // The statement stays in FKept, so the windows that follow can be read by ContinueForward.
    PrepareKept(FKept, OrderedSQL());
    TCursorWindow& window = Window();
    if (SkipTo(FKept, offset)) {
        FillWindow(FKept.Stmt.get(), offset, window);
        NoteFilled(FKept, window.Count());
    }
    SetRoute(prRewindAndScan);
    NoteWindowAnchors(window);
    CacheWindow(window);
    return window.Count();
}

bool TKeysetCursorPager::KeyForRow(qint64 row, qint64& key, qint64& skip, bool& exact) const
{
    if (!FRangeKnown || FTotalRows < 1 || row < 0 || row >= FTotalRows)
        return false;
    skip = 0;
    if (FKeyDense) {
        // Lowest key 1 and row 250 give key 251; descending from 1000, row 250 is key 750.
        key = FKeyDescending ? FMaxKey - row : FMinKey + row;
        exact = true;
        return true;
    }
    if (FLadderBuilt) {
        // upper_bound finds the first rung past the row, and the one before it is the nearest at
        // or below. With rungs every 1000 rows, row 2500 starts at the rung for 2000 with a skip
        // of 500.
        const auto after = std::upper_bound(FLadder.begin(), FLadder.end(), row,
                                            [](qint64 r, const TKeyAnchor& a) { return r < a.Row; });
        if (after == FLadder.begin())
            return false;
        const TKeyAnchor& rung = *(after - 1);
        key = rung.Key;
        skip = row - rung.Row;
        exact = true;
        return true;
    }
    // The estimate starts from the two ends of the range and narrows to the closest anchors on
    // either side of the row.
    TKeyAnchor low{0, FKeyDescending ? FMaxKey : FMinKey};
    TKeyAnchor high{FTotalRows - 1, FKeyDescending ? FMinKey : FMaxKey};
    for (const TKeyAnchor& a : FAnchors) {
        if (a.Row <= row && a.Row >= low.Row)
            low = a;
        if (a.Row >= row && a.Row <= high.Row)
            high = a;
    }
    if (high.Row == low.Row) {
        key = low.Key;
    } else {
        // Spreads the keys evenly between the two: from row 0 with key 1 to row 999 with key 9991,
        // row 100 gives 9990 * 100 / 999 = 1000 and so key 1001.
        const double step = (double(high.Key) - double(low.Key)) * double(row - low.Row) / double(high.Row - low.Row);
        key = low.Key + qint64(RoundHalfEven(step));
    }
    // Very large keys lose digits as doubles, so the result is held within the range.
    key = std::clamp(key, FMinKey, FMaxKey);
    exact = false;
    return true;
}

// ---- random access

bool TKeysetCursorPager::PrepareRandomAccess(qint64& total)
{
    total = FTotalRows;
    if (FTotalRows >= 0 || !FKeysetAvailable)
        return FTotalRows >= 0;
    LoadKeyRange();
    ClearCancelled();
    if (FRangeKnown) {
        const QString base = BaseSQL();
        // SQLite can answer a bare count(*) in one instruction, during which the progress handler
        // is not reached. A condition makes it loop over the rows, so a long count can be
        // cancelled; a rowid is not null, so the count stays the same.
        const QString sql = KeySpan() > 1000000
            ? u"select count(*) from (%1) where %2 is not null"_s.arg(base, QuotedKey())
            : u"select count(*) from (%1)"_s.arg(base);
        qint64 count = 0;
        bool answered;
        {
            THookScope hook(*this);
            answered = QueryInt64(sql, count);
        }
        if (Cancelled()) {
            FTotalRows = -1;
            SetEofRow(-1);
            total = -1;
            return false;
        }
        if (answered && FEndProvisional) {
            // With a provisional end of 50100 and a count of 40000 all numbers move down by 10100.
            Renumber(count - FEndRow);
            total = count;
        } else if (answered) {
            FTotalRows = count;
            total = count;
            SetEofRow(count);
            FKeyDense = KeySpan() == count;
        }
    }
    return FTotalRows >= 0;
}

bool TKeysetCursorPager::RandomAccessReady() const
{
    return FKeysetAvailable && FTotalRows >= 0 && (FLadderBuilt || FKeyDense);
}

bool TKeysetCursorPager::BuildLadder()
{
    // Without gaps KeyForRow computes the key, so a ladder would add nothing.
    if (FLadderBuilt || FKeyDense)
        return true;
    if (!FKeysetAvailable)
        return false;
    ClearCancelled();
    FLadder.clear();
    THookScope hook(*this);
    const QString key = QuotedKey();
    TSQLiteStmt stmt = PrepareStatement(u"select %1 from (%2) order by %3 %4"_s.arg(
        key, BaseSQL(), key, FKeyDescending ? u"desc"_s : u"asc"_s));
    qint64 rows = 0;
    qint64 last = 0;
    while (StepRow(stmt.get(), true)) {
        last = Driver().sqlite3_column_int64(stmt.get(), 0);
        // A spacing of 1000 keeps the keys of rows 0, 1000, 2000 and so on; the rest are read just
        // to count them.
        if (rows % FLadderSpacing == 0)
            FLadder.push_back({rows, last});
        ++rows;
    }
    if (Cancelled()) {
        // A partial ladder would send rows past its last rung on a long skip, so it is dropped
        // whole.
        FLadder.clear();
        return false;
    }
    if (FEndProvisional) {
        // The pass has counted all rows, so the total is settled too. The rungs carry true numbers
        // already and Renumber leaves them alone.
        Renumber(rows - FEndRow);
    } else if (FTotalRows < 0) {
        FTotalRows = rows;
        SetEofRow(rows);
    }
    if (rows >= 1) {
        const qint64 first = FLadder.front().Key;
        // The first row has the highest key when descending, the lowest when ascending.
        FMinKey = FKeyDescending ? last : first;
        FMaxKey = FKeyDescending ? first : last;
        FRangeKnown = true;
        FKeyDense = KeySpan() == rows;
    }
    FLadderBuilt = true;
    return true;
}

void TKeysetCursorPager::NoteTotalRows(qint64 total)
{
    if (total < 0)
        return;
    if (FEndProvisional) {
        Renumber(total - FEndRow);
        return;
    }
    SetEofRow(total);
    FTotalRows = total;
    if (!FKeysetAvailable || total == 0)
        return;
    LoadKeyRange();
    FKeyDense = FRangeKnown && KeySpan() == total;
    qint64 key = 0;
    // Places the last window ahead of its load: with 1000 rows and a size of 100 the 100th key
    // from the end belongs to row 900. With fewer rows than a window it is the first row's key,
    // hence the lower limit of 0.
    if (KeyFromEnd(WindowSize(), key))
        AddAnchor(std::max<qint64>(0, total - WindowSize()), key);
}

bool TKeysetCursorPager::RowOfKey(qint64 key, qint64& row)
{
    // numbers counted from a provisional end tell no row by its key
    if (!FKeysetAvailable || FEndProvisional)
        return false;
    LoadKeyRange();
    if (FKeyDense && FTotalRows >= 0) {
        row = FKeyDescending ? FMaxKey - key : key - FMinKey;
        return row >= 0 && row < FTotalRows;
    }
    bool found = false;
    // A key at or beyond either end of the range is answered with the first or last row, without a
    // query.
    if (FRangeKnown && (FKeyDescending ? key >= FMaxKey : key <= FMinKey)) {
        row = 0;
        found = true;
    } else if (FRangeKnown && FTotalRows > 0 && (FKeyDescending ? key <= FMinKey : key >= FMaxKey)) {
        row = FTotalRows - 1;
        found = true;
    } else if (FTotalRows >= 0) {
        // The row number is the number of rows ordered before the key, so three smaller keys make
        // it row 3. The engine has to pass over those rows, which makes this the costly branch.
        const QString sql = u"select count(*) from (%1) where %2 %3 ?"_s.arg(BaseSQL(), QuotedKey(),
                                                                           FKeyDescending ? u">"_s : u"<"_s);
        qint64 count = 0;
        found = QueryInt64(sql, count, &key) && count >= 0 && count < FTotalRows;
        if (found)
            row = count;
    }
    if (found && !FKeyDense)
        AddAnchor(row, key);
    return found;
}

// ---- moving by key and edits

int TKeysetCursorPager::LoadNextWindow()
{
    TCursorWindow& window = Window();
    // Moves by key when the window has no row number, as after LoadLastWindow without a known
    // total; otherwise the offset decides.
    if (!(FKeysetAvailable && window.HasKeys() && window.Offset() < 0))
        return TCursorPager::LoadNextWindow();
    ClearCancelled();
    {
        THookScope hook(*this);
        // The seek begins at the last key itself, so one row is skipped. The key is passed by
        // value and outlives the clearing of the window. The offset stays -1.
        SeekFill(window.LastKey(), 1, WindowSize(), window);
    }
    SetRoute(prKeysetSeek);
    ++MutableStats().Windows;
    return window.Count();
}

int TKeysetCursorPager::LoadPrevWindow()
{
    TCursorWindow& window = Window();
    if (!(FKeysetAvailable && window.HasKeys() && window.Offset() < 0))
        return TCursorPager::LoadPrevWindow();
    ClearCancelled();
    THookScope hook(*this);
    qint64 key = 0;
    // With no row before it the present window stays. With 5 rows before and a size of 20, the new
    // window starts at the first row and repeats 15 rows.
    if (!KeyBefore(window.FirstKey(), WindowSize(), key))
        return window.Count();
    SeekFill(key, 0, WindowSize(), window);
    SetRoute(prKeysetSeek);
    ++MutableStats().Windows;
    return window.Count();
}

int TKeysetCursorPager::LoadLastWindow()
{
    EnsureOpen();
    if (!FKeysetAvailable)
        return TCursorPager::LoadLastWindow();
    ClearCancelled();
    TCursorWindow& window = Window();
    window.Clear();
    THookScope hook(*this);
    SetRoute(prKeysetLast);
    qint64 key = 0;
    if (!KeyFromEnd(WindowSize(), key)) {
        window.SetOffset(0);
        if (!Cancelled())
            SetEofRow(0);
        return 0;
    }
    const int count = SeekFill(key, 0, WindowSize(), window);
    ++MutableStats().Windows;
    // With a known end of 1000 and 100 rows read, the offset is 900. Without one the window stays
    // unplaced and can be left by key only.
    if (EofRow() >= 0) {
        window.SetOffset(EofRow() - count);
        NoteWindowAnchors(window);
        CacheWindow(window);
    } else {
        window.SetOffset(-1);
    }
    return count;
}

void TKeysetCursorPager::ForgetFacts()
{
    // Leaves the end row, the kept statement and the cached windows to the callers.
    FTotalRows = -1;
    FRangeKnown = false;
    FKeyDense = false;
    FLastWindowExact = true;
    FLadder.clear();
    FLadderBuilt = false;
    FAnchors.clear();
    FEndProvisional = false;
    FEndRow = -1;
}

void TKeysetCursorPager::Invalidate(bool keepFacts)
{
    TCursorPager::Invalidate(keepFacts);
    FKept.Reset();
    // The base call has cleared the end row. A provisional end is put back, because the loads tell
    // by it where the numbered rows stop. Anchors survive keepFacts, so the caller vouches that
    // row numbers still hold.
    if (!keepFacts)
        ForgetFacts();
    else if (FEndProvisional)
        SetEofRow(FEndRow);
    FCache.clear();
}

void TKeysetCursorPager::NoteRowWritten(qint64 key, bool keyKnown, int delta)
{
    Invalidate(true);
    // Without the key, or with no change in the number of rows, it cannot be told which numbers
    // hold, so all are forgotten.
    if (!keyKnown || delta == 0) {
        ForgetFacts();
        SetEofRow(-1);
        return;
    }
    // Shifts the rows ordered after the written key. Ascending, an insert of key 50 turns row 10
    // with key 60 into row 11 and leaves row 5 with key 40; a delete of key 50 makes it row 9 and
    // drops an entry for 50 itself.
    const auto adjust = [&](std::vector<TKeyAnchor>& entries) {
        for (auto i = qsizetype(entries.size()) - 1; i >= 0; --i) {
            TKeyAnchor& e = entries[std::size_t(i)];
            if (delta < 0 && e.Key == key) {
                entries.erase(entries.begin() + i);
            } else if (FKeyDescending ? e.Key <= key : e.Key >= key) {
                e.Row += delta;
                if (e.Row < 0)
                    entries.erase(entries.begin() + i);
            }
        }
    };
    adjust(FAnchors);
    adjust(FLadder);
    if (FLadder.empty())
        FLadderBuilt = false;
    if (FTotalRows >= 0) {
        FTotalRows = std::max<qint64>(0, FTotalRows + delta);
        SetEofRow(FTotalRows);
    }
    if (FEndProvisional) {
        FEndRow = std::max<qint64>(0, FEndRow + delta);
        SetEofRow(FEndRow);
    }
    if (FRangeKnown) {
        // An insert can only widen the range. A delete at either end leaves the new end unknown,
        // so LoadKeyRange has to ask again.
        if (delta > 0) {
            FMinKey = std::min(FMinKey, key);
            FMaxKey = std::max(FMaxKey, key);
        } else if (key == FMinKey || key == FMaxKey) {
            FRangeKnown = false;
        }
    }
    // Judged anew, as an insert can close the last gap and a delete can open one.
    FKeyDense = FRangeKnown && FTotalRows >= 0 && KeySpan() == FTotalRows;
}

QString TKeysetCursorPager::StrategyDescription() const
{
    if (!FKeysetAvailable)
        return u"%1 -- NO KEYSET (%2); cache %3 windows + forward reuse only"_s.arg(
            DisplayName(), FKeysetReason, QString::number(FCacheDepth));
    QString suffix;
    // Tested in the order KeyForRow prefers its sources, so the text names the one a jump would
    // use.
    if (FKeyDense)
        suffix = u", no gaps so row jumps are exact"_s;
    else if (FLadderBuilt)
        suffix = u", %1 ladder rungs so row jumps are exact"_s.arg(FLadder.size());
    else if (FTotalRows >= 0)
        suffix = u", row jumps land near"_s;
    else if (FEndProvisional)
        suffix = u", rows numbered from the end until counted"_s;
    return u"%1 -- key [%2]%3, cache %4 windows, walk limit %5 rows"_s.arg(
        DisplayName(), FKeyColumn, suffix, QString::number(FCacheDepth), QString::number(FMaxWalk));
}
