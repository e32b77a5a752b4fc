// The readers of a connection: registered cursor holders, holds, open
// statements, and the page and row counts asked of the file.
#include "Zel.SQLite3.Database.h"

#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.Parser.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.SafePoint.h"
#include "Zel.System.Logging.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- cursor holders and holds

void TDLSQLiteDatabase::RegisterCursorHolder(IDLCursorHolder* holder)
{
    if (!holder || std::find(FCursorHolders.begin(), FCursorHolders.end(), holder) != FCursorHolders.end())
        return;
    FCursorHolders.push_back(holder);
}

// A holder must unregister before it is destroyed: the list keeps bare pointers, and
// ReleaseCursors, AnyCursorReading and IsOwnStatement call through them.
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
        // With three holders the walk starts at index 2; if that one removes itself and another,
        // the size is 1, so index 1 is skipped and index 0 is still released.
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
    // Only the step from depth 0 to 1 raises the event. If another thread made that step, a nested
    // hold on the main thread stays silent too.
    if (before == 0 && HoldStartedEvent && IsMainThread()) {
        // The depth is already raised here, and ExecuteStatements sets up its EndHold guard only
        // after this call returns: a listener's exception let through would leave the hold in
        // place.
        try {
            HoldStartedEvent(this);
        } catch (...) {
        }
    }
}

void TDLSQLiteDatabase::EndHold()
{
    int depth = FHoldDepth.load();
    // A failed exchange loads the current depth into the variable, so the next try works from a
    // fresh count. At 0 the loop ends, and an unmatched call cannot make the depth negative.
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
    if (ServedWorkRuns(this))
        return true;   // the engine reads the schema for the connect elsewhere
    // Without a schema name the engine gives the highest state among all attached databases. The
    // checks below serve libraries that lack this call.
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
        // The engine's own text of this statement has a "?" for each long literal, so the text as
        // written is listed instead.
        if (s == tBoundStatement.Statement) {
            list.push_back(TOpenStatement{RedactEncryptionKeys(EngineReadingOf(tBoundStatement.Kept)), s});
            continue;
        }
        const char* text = Drv().sqlite3_sql ? Drv().sqlite3_sql(s) : nullptr;
        // A statement without text is still listed, with an empty string.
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
    // A statement prepared straight into a TSQLiteStmt, as CountQueryRows does, is in neither list
    // and so is not found here.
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
        // 0 stands for "not known": no connection, no row, no whole number or an error.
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
        // A caller must widen before multiplying by the page count: 1,000,000 pages of 4096 bytes
        // exceed an int.
        return rs->GetRecordCount() > 0 && IsWholeNumber(rs->GetValue(0, 0), n) ? int(n) : 0;
    } catch (...) {
        return 0;
    }
}

int TDLSQLiteDatabase::GetRecordCount(const QString& sql)
{
    // CountQueryRows does not ask this itself, and would step such a statement to its end, with
    // its effects.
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
            // A semicolon inside the parentheses would be a syntax error. "select 1; ;" keeps its
            // inner one, fails there, and is counted by stepping instead.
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
    // Text of only blanks or comments prepares without error to no statement.
    if (!stmt)
        return 0;
    qint64 rows = 0;
    for (;;) {
        const int rc = Drv().sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW) {
            // SQLITE_DONE passes this check and ends the loop; an error raises, so a partial count
            // is not returned.
            CheckError(rc, sql);
            break;
        }
        ++rows;
    }
    return rows > std::numeric_limits<int>::max() ? -1 : int(rows);
}
