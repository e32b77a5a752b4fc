// TDLSQLDataSet: the record appender of importers and copies, which stores
// each filled record with an INSERT kept prepared instead of posting it.
#include "Zel.SQLite3.SQLDataSet.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"

#include <QtCore/QStringList>

#include <exception>
#include <vector>

using namespace Qt::StringLiterals;

// The dataset stays in the insert state from the first record to Finish;
// every record is filled in the one pending buffer, started again as Append
// starts one, and written by the insert Post writes (the same columns and
// values: InsertRecordColumns), so only what a post does besides the write
// is left out: reading the row back, placing the cursor on it and the
// pager's note of it. Finish then tells the dataset its rows changed.
// Outside a transaction the rows are written in one of the appender's own,
// committed at Finish whatever happened before: each row stays written, as
// a post outside a transaction leaves it, without a commit per row.
class TDLSQLRecordAppender final : public TRecordAppender
{
public:
    explicit TDLSQLRecordAppender(TDLSQLDataSet* DataSet)
        : TRecordAppender(DataSet), FSQL(DataSet), FStatements(DataSet->Database())
    {
    }

    ~TDLSQLRecordAppender() override
    {
        try {
            Finish();
        } catch (...) {
            // Finish raises to its caller; here the dataset is left as it is
        }
    }

    void BeginRecord() override
    {
        if (FSQL->State() == dsInsert && FStarted) {
            FSQL->RestartInsert();
            return;
        }
        FSQL->Append();
        FStarted = true;
    }

    void WriteRecord() override
    {
        FSQL->DataEvent(deUpdateRecord);
        FSQL->CheckRequiredFields();
        BeginWriting();
        FSQL->Database()->InsertCurrentRecord(FSQL, FSQL->FInternalTableName, FSQL->InsertNulls(), FStatements);
        ++FWritten;
    }

    // The next record starts the pending one again.
    void CancelRecord() override {}

    void Finish() override
    {
        if (FStarted && FSQL->State() == dsInsert)
            FSQL->Cancel();
        FStarted = false;
        if (FOwnTransaction) {
            FOwnTransaction = false;
            FSQL->Database()->Commit();
        }
        if (FNotificationsHeld) {
            FNotificationsHeld = false;
            FSQL->Database()->EnableChangeNotifications();
        }
        if (FWritten == 0 || !FSQL->Active())
            return;
        FWritten = 0;
        // Written past the dataset: its rows, their count and the pager's
        // keys are read again as after an outside change.
        FSQL->CheckExternalChanges();
        FSQL->Refresh();
    }

    bool CopyRecords(TDataSet* Source, qint64& Copied, const std::function<bool(qint64)>& Cancel) override;

private:
    struct TCopyColumn
    {
        QString Name;   // the destination column
        int Source;     // the source statement's column
    };
    // The destination's columns from the source's statement columns, when
    // the values a post would store are exactly the statement's values;
    // empty otherwise.
    std::vector<TCopyColumn> CopyColumns(TDLSQLDataSet& Source);

    // The connection's change check after every statement (two queries)
    // cost as much as a row's insert: it runs once, at Finish.
    void BeginWriting()
    {
        TDLSQLiteDatabase* db = FSQL->Database();
        if (!FNotificationsHeld) {
            db->DisableChangeNotifications();
            FNotificationsHeld = true;
        }
        if (!FOwnTransaction && !db->InTransaction()) {
            db->BeginTransaction();
            FOwnTransaction = true;
        }
    }

    TDLSQLDataSet* FSQL;
    TSQLiteInsertStatements FStatements;
    bool FStarted = false;
    bool FOwnTransaction = false;
    bool FNotificationsHeld = false;
    qint64 FWritten = 0;
};

std::unique_ptr<TRecordAppender> TDLSQLDataSet::MakeRecordAppender()
{
    // Handlers of the insert and post would see the dataset in other states
    // than a post shows them: those records are posted.
    if (!Active() || !FDatabase || FInternalTableName.isEmpty() || !GetCanModify() || BeforeInsert || AfterInsert
        || BeforePost || AfterPost || BeforeCancel || AfterCancel)
        return TDLDataSet::MakeRecordAppender();
    return std::make_unique<TDLSQLRecordAppender>(this);
}

// A post stores what the source's record holds: each value in its storage
// class (CopyField), written back as a parameter of that class. Straight
// from the source's statement to the destination's INSERT the values stay
// the same (both connections run on one library), as long as the post
// would have written the same columns of each row: every field it writes
// has its value in the source's statement, none is required (a post
// refuses a NULL before the engine does), no column has a default (a post
// leaves out a NULL that was never set), and the source shows every row of
// its statement (no filter of its own) with whole values.
std::vector<TDLSQLRecordAppender::TCopyColumn> TDLSQLRecordAppender::CopyColumns(TDLSQLDataSet& Source)
{
    TDLSQLiteDatabase* db = FSQL->Database();
    TDLSQLiteDatabase* sourceDb = Source.Database();
    if (!db || !sourceDb || !db->SQLite3Driver() || !sourceDb->SQLite3Driver() || !db->Connected()
        || !sourceDb->Connected() || db->SQLite3Driver()->DLLHandle() == 0
        || db->SQLite3Driver()->DLLHandle() != sourceDb->SQLite3Driver()->DLLHandle())
        return {};
    if (!Source.Active() || Source.State() != dsBrowse || Source.Filtered() || Source.IsClientFiltered()
        || !dynamic_cast<TDLBufferedData*>(Source.Recs()) || FSQL->InsertNulls())
        return {};
    QString schema, table;
    SplitQualifiedName(FSQL->FInternalTableName, schema, table);
    const QString defaults = db->QueryFirstValue(u"select count(*) from pragma_table_xinfo(%1, %2) "
                                                 "where dflt_value is not null or hidden <> 0"_s
                                                     .arg(SQLStringLiteral(table), SQLStringLiteral(SchemaOrMain(schema))));
    if (defaults != u"0"_s)
        return {};
    const TFieldDefs& defs = Source.FieldDefs();
    std::vector<TCopyColumn> columns;
    const TFields& fields = FSQL->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        // what a post never writes (InsertRecordColumns)
        if (field->FieldKind() != fkData || field->ReadOnly() || IsRecordIndexField(field))
            continue;
        if (field->Required())
            return {};
        const TField* from = Source.FindField(field->FieldName());
        if (!from || from->FieldKind() != fkData)
            return {};
        int column = -1;
        for (int d = 0; d < defs.Count() && column < 0; ++d)
            if (Source.FindField(defs[d].Name) == from)
                column = d;
        if (column < 0)
            return {};
        columns.push_back({FieldOriginName(field), column});
    }
    return columns;
}

bool TDLSQLRecordAppender::CopyRecords(TDataSet* Source, qint64& Copied, const std::function<bool(qint64)>& Cancel)
{
    Copied = 0;
    auto* source = qobject_cast<TDLSQLDataSet*>(Source);
    if (!source || source == FSQL || FStarted || !FSQL->Active() || FSQL->State() != dsBrowse)
        return false;
    const std::vector<TCopyColumn> columns = CopyColumns(*source);
    if (columns.empty())
        return false;
    auto* buffered = dynamic_cast<TDLBufferedData*>(source->Recs());
    TDLSQLiteDatabase* db = FSQL->Database();
    const TSQLite3Driver& drv = *db->SQLite3Driver();
    QStringList names;
    for (const TCopyColumn& column : columns)
        names << column.Name;
    const QString sql = TDLSQLiteDatabase::InsertStatementText(FSQL->FInternalTableName, names);
    const std::unique_ptr<TSQLiteSQLHandle> insert = db->CreateSQLHandle(sql);
    db->Prepare(*insert);
    sqlite3_stmt* target = insert->Handle();
    if (!target)
        return false;
    // A statement of the source that holds large values back as previews:
    // a text or BLOB as long as the cut may be one, and is left to the
    // caller, which reads it whole.
    const int cut = source->PreviewCut();
    bool stopped = false;
    bool canceled = false;
    int failure = SQLITE_OK;
    const std::function<void(sqlite3_stmt*)> sink = [&](sqlite3_stmt* row) {
        if (stopped)
            return;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sqlite3_value* value = drv.sqlite3_column_value(row, columns[i].Source);
            const int type = drv.sqlite3_value_type(value);
            const int index = int(i) + 1;
            int rc = SQLITE_OK;
            // Texts and BLOBs are bound where the source's statement holds
            // them (the row is written before that statement steps on): a
            // copy of each made the bind the largest cost of a row.
            switch (type) {
            case SQLITE_NULL:
                rc = drv.sqlite3_bind_null(target, index);
                break;
            case SQLITE_INTEGER:
                rc = drv.sqlite3_bind_int64(target, index, drv.sqlite3_value_int64(value));
                break;
            case SQLITE_FLOAT:
                rc = drv.sqlite3_bind_double(target, index, drv.sqlite3_value_double(value));
                break;
            default: {
                const bool text = type == SQLITE_TEXT;
                const void* bytes = text ? static_cast<const void*>(drv.sqlite3_value_text(value)) : drv.sqlite3_value_blob(value);
                const int size = drv.sqlite3_value_bytes(value);
                if (cut > 0 && size >= cut - 1) {
                    stopped = true;
                    return;
                }
                // A post binds a BLOB of no bytes as NULL (a BLOB parameter),
                // an empty text as a text of no bytes.
                static const char none = 0;
                if (!bytes)
                    bytes = &none;
                if (text)
                    rc = drv.sqlite3_bind_text(target, index, static_cast<const char*>(bytes), size, SQLITE_STATIC);
                else if (size == 0)
                    rc = drv.sqlite3_bind_null(target, index);
                else
                    rc = drv.sqlite3_bind_blob(target, index, bytes, size, SQLITE_STATIC);
                break;
            }
            }
            if (rc != SQLITE_OK) {
                failure = rc;
                stopped = true;
                return;
            }
        }
        const int rc = drv.sqlite3_step(target);
        drv.sqlite3_reset(target);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            failure = rc;
            stopped = true;
            return;
        }
        ++FWritten;
        ++Copied;
        if (Copied % kCopyProgressStep == 0 && Cancel(Copied)) {
            canceled = true;
            stopped = true;
        }
    };
    bool whole = false;
    BeginWriting();
    db->BeginHold();
    try {
        const int window = std::max(1, buffered->Limit());
        for (qint64 offset = 0;;) {
            const int rows = source->ScanRecords(offset, window, sink);
            if (failure != SQLITE_OK) {
                // the engine's message of the failed step, as a post raises it
                db->CheckError(failure, sql);
                break;
            }
            if (canceled || source->LoadCancelled() || source->Aborted()) {
                whole = true;
                break;
            }
            if (rows < 0 || stopped)
                break;
            offset += rows;
            if (rows < window) {
                whole = true;
                break;
            }
        }
    } catch (...) {
        db->EndHold();
        throw;
    }
    db->EndHold();
    return whole;
}
