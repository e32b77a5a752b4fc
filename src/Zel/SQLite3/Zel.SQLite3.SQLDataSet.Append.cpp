// TDLSQLDataSet: the record appender of importers and copies, which stores
// each filled record with an INSERT kept prepared instead of posting it.
#include "Zel.SQLite3.SQLDataSet.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.BufferedData.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DataSet.Data.h"
#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.BlockInsert.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.System.DataConversion.h"

#include <QtCore/QStringList>
#include <QtCore/QSysInfo>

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
        if (!WriteBound())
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

    // A statement the record's stored values are bound to directly: the
    // fields it writes, in its parameters' order.
    struct TBoundInsert
    {
        std::vector<const TField*> Fields;
        std::unique_ptr<TSQLiteSQLHandle> Handle;
    };
    static constexpr std::size_t kBoundKept = 8;
    bool WriteBound();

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
    std::vector<TBoundInsert> FBound;
    std::size_t FBoundLast = 0;
    std::size_t FBoundOldest = 0;
    // -1 not asked yet; 0 when a text goes through its field's text form
    // (the mappings lack the wide string type), which the parameter list gives
    int FBoundUsable = -1;
    std::vector<const TField*> FChosen;   // the fields of the record being written
    std::vector<TDLRecData::TStoredValue> FValues;
    bool FStarted = false;
    bool FOwnTransaction = false;
    bool FNotificationsHeld = false;
    qint64 FWritten = 0;
};

// Per row of a run of inserts the parameter list cost more than the
// engine's step: each value went from the record to a variant, a parameter
// and a bind value, and the statement's text was compared and walked again.
// Here the columns are the ones InsertRecordColumns picks, checked per row
// the same way, and each value goes from the record's slot to the kept
// statement of those fields as the list would bind it (the stored value's
// class, StoredValueToParam, then ParamBindValue): an integer and a float
// as they are, a text as UTF-8 made from its UTF-16 units, a BLOB of no
// bytes as NULL. The first row of a field list is written the usual way,
// through the statement kept for the list, which later rows then reuse.
// False where only the usual way gives the values: nothing is written then.
bool TDLSQLRecordAppender::WriteBound()
{
    TDLSQLiteDatabase* db = FSQL->Database();
    const TDLSQLiteRecData* record = AsSQLiteRecData(FSQL->ActiveRecData());
    if (!record || !db->SQLite3Driver() || FSQL->State() != dsInsert)
        return false;
    if (FBoundUsable < 0)
        FBoundUsable = db->SupportsDataType(ftWideString) ? 1 : 0;
    if (FBoundUsable == 0)
        return false;
    const bool insertNulls = FSQL->InsertNulls();
    FChosen.clear();
    const TFields& fields = FSQL->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        if (field->ReadOnly() || field->FieldKind() != fkData || IsRecordIndexField(field))
            continue;
        if (record->GetHasData(field) || (insertNulls && record->GetModified(field)))
            FChosen.push_back(field);
    }
    if (FChosen.empty())
        return false;   // the usual way refuses it
    TBoundInsert* insert = nullptr;
    if (FBoundLast < FBound.size() && FBound[FBoundLast].Fields == FChosen)
        insert = &FBound[FBoundLast];
    for (std::size_t i = 0; !insert && i < FBound.size(); ++i)
        if (FBound[i].Fields == FChosen) {
            insert = &FBound[i];
            FBoundLast = i;
        }
    if (!insert || !insert->Handle->Prepared()) {
        if (!insert) {
            if (FBound.size() < kBoundKept) {
                FBound.push_back({});
                FBoundLast = FBound.size() - 1;
            } else {
                FBoundLast = FBoundOldest;
                FBoundOldest = (FBoundOldest + 1) % kBoundKept;
            }
            insert = &FBound[FBoundLast];
            insert->Fields = FChosen;
            insert->Handle = db->CreateSQLHandle(QString());
        }
        db->InsertCurrentRecord(FSQL, FSQL->FInternalTableName, insertNulls, *insert->Handle);
        return true;
    }
    // Every value is known whole before the first is bound.
    FValues.resize(FChosen.size());
    for (std::size_t i = 0; i < FChosen.size(); ++i) {
        FValues[i] = record->StoredValue(FChosen[i]);
        const TDLRecData::TStoredValue& value = FValues[i];
        if (value.State == TDLRecData::svNotWhole
            || (value.State == TDLRecData::svWhole && (value.Storage < scInteger || value.Storage > scNull)))
            return false;
    }
    TSQLiteSQLHandle& handle = *insert->Handle;
    sqlite3_stmt* stmt = handle.Handle();
    const TSQLite3Driver& drv = *db->SQLite3Driver();
    for (std::size_t i = 0; i < FChosen.size(); ++i) {
        const int index = int(i) + 1;
        const TDLRecData::TStoredValue& value = FValues[i];
        const QByteArray& bytes = value.Bytes();
        int rc = SQLITE_OK;
        switch (value.State == TDLRecData::svWhole ? value.Storage : scNull) {
        case scInteger:
            rc = drv.sqlite3_bind_int64(stmt, index, BytesToInt64(bytes));
            break;
        case scFloat:
            rc = drv.sqlite3_bind_double(stmt, index, BytesToDouble(bytes));
            break;
        case scText: {
            // The slot holds the UTF-16 units in the machine's order; bytes
            // not laid out as units are read as BytesToString reads them.
            const char* data = bytes.constData();
            if (QSysInfo::ByteOrder == QSysInfo::LittleEndian && bytes.size() % 2 == 0
                && reinterpret_cast<quintptr>(data) % alignof(char16_t) == 0)
                rc = BindUtf8Text(drv, stmt, index, QStringView(reinterpret_cast<const char16_t*>(data), bytes.size() / 2));
            else
                rc = BindUtf8Text(drv, stmt, index, BytesToString(bytes));
            break;
        }
        case scBlob:
            rc = bytes.isEmpty() ? drv.sqlite3_bind_null(stmt, index)
                                 : drv.sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        default:
            rc = drv.sqlite3_bind_null(stmt, index);
            break;
        }
        db->CheckError(rc, handle.CurrentStatement());
    }
    db->BeginHold();
    try {
        db->ExecuteNext(handle);
    } catch (ESQLiteException& e) {
        db->EndHold();
        // The error names the values as the parameter list names them: the
        // entries the connection makes of such a list, taken over.
        TParams params;
        for (const TField* field : FChosen)
            FieldToParam(const_cast<TField*>(field), params.Add());
        ESQLiteException named{QString()};
        db->AddErrorDetails(named, QString(), &params);
        for (qsizetype i = 0; i < named.ParamNames().size(); ++i)
            if (e.GetParam(named.ParamNames()[i]).isEmpty())
                e.SetParam(named.ParamNames()[i], named.ParamValues()[i]);
        throw;
    } catch (...) {
        db->EndHold();
        throw;
    }
    db->EndHold();
    return true;
}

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
    // A post binds a BLOB of no bytes as NULL (a BLOB parameter), an empty
    // text as a text of no bytes; texts go as UTF-8, as a post binds them.
    TSQLiteBlockInsert writer(*db, FSQL->FInternalTableName, names, {.EmptyBlobAsNull = true, .Utf16 = false});
    std::vector<sqlite3_value*> values(columns.size());
    // A statement of the source that holds large values back as previews:
    // a text or BLOB as long as the cut may be one, and is left to the
    // caller, which reads it whole.
    const int cut = source->PreviewCut();
    bool stopped = false;
    bool canceled = false;
    // An error is not raised inside the source's window load, which would
    // close the source: it is raised once the load is over.
    std::exception_ptr failure;
    const std::function<void(sqlite3_stmt*)> sink = [&](sqlite3_stmt* row) {
        if (stopped)
            return;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sqlite3_value* value = drv.sqlite3_column_value(row, columns[i].Source);
            values[i] = value;
            if (cut > 0) {
                const int type = drv.sqlite3_value_type(value);
                if (type != SQLITE_NULL && type != SQLITE_INTEGER && type != SQLITE_FLOAT
                    && drv.sqlite3_value_bytes(value) >= cut - 1) {
                    stopped = true;
                    return;
                }
            }
        }
        try {
            writer.Add(values.data());
        } catch (...) {
            failure = std::current_exception();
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
            if (failure)
                std::rethrow_exception(failure);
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
        // the rows held are written before the caller goes on after them
        writer.Flush();
    } catch (...) {
        db->EndHold();
        throw;
    }
    db->EndHold();
    return whole;
}
