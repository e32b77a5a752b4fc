// Records read and written through SQL: loading rows and deferred values
// into a dataset, key clauses and parameters, and the insert, update,
// delete and refresh of the current record.
#include "Zel.SQLite3.Database.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.DbCommon.Intf.h"
#include "Zel.SQLite3.BindValues.h"
#include "Zel.SQLite3.Database.Internal.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.SQLite3.RecordInsert.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- record reading and writing through SQL

namespace {

// Values above this size (and at least kDeferredValueMinimum bytes) wait for LoadField.
// A deferred memo keeps this many bytes of UTF-8 as its preview.
constexpr int kPreviewBytes = 512;
// sqlite3_column_type's answers.
constexpr int kStorageInteger = 1, kStorageFloat = 2, kStorageText = 3;
// Texts up to this many bytes may be widened while loading (they never
// take more units than bytes).
constexpr int kWidenedTextUnits = 256;

// PreviewSelectList shortens these types with substr, and LoadColumnInto may hold them back behind
// a text preview.
bool IsMemoType(TFieldType type)
{
    return type == ftMemo || type == ftFmtMemo || type == ftWideMemo;
}

// The types whose long values may be held back without a preview. ftBytes and ftVarBytes are not
// among them, so LoadColumnInto loads such columns whole whatever their length.
bool IsBlobType(TFieldType type)
{
    return type == ftBlob || type == ftGraphic;
}

// Null for a dataset of another class, and for a null pointer too, since qobject_cast passes null
// through. Callers use the result both as a test and as the typed pointer.
TDLSQLDataSet* SQLDataSetOf(TDataSet* dataSet)
{
    return qobject_cast<TDLSQLDataSet*>(dataSet);
}

// The stored value of an SQL dataset's field as a parameter: the type follows the value.
void StoredValueToParam(const QVariant& value, int size, TParam& param)
{
    param.SetSize(size);
    // The switch looks at the variant and not at the field's declared type, because an SQLite
    // column can hold values of different classes. A number kept in a text column is bound as a
    // number again.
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
        // An invalid variant has none of the type ids listed above, so it ends up here and the
        // null test has to come before toString. The parameter is marked bound by hand, as a NULL
        // that was set on purpose.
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
    // The setting is read once into a local, so the test below and the choice of the text form
    // agree even if another thread changes it in between.
    const TTimeType timeType = settings.TimeType.load();
    // The two text settings differ only for a full date-time. A pure date and a pure time are
    // written the same way under both.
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
    // The numeric form can come back as a fraction or as a whole number, depending on NumTimeType.
    // The parameter's type follows what came back, so an integer form is not bound as a float.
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
    // A byte array is taken as the binary form of the GUID; any other variant is read through its
    // text.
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
        // The text form is 38 characters long with its braces. Taking 36 from position 1 drops the
        // opening and the closing one.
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
        // The date-time travels as its double. DateTimeToParam sets the data type again, so the
        // type given to the parameter above does not last for these fields.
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
        // Currency is a 64-bit count of ten-thousandths: 12.34 becomes 123400. The product is
        // rounded and not truncated, because a decimal fraction is seldom exact in binary and
        // could end just below the whole number.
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

// The one place where the two kinds of dataset part. An SQL dataset gives its stored value, bound
// by the class that value has; any other dataset gives a variant, bound by the field's declared
// type.
void ValueToParam(TField* field, bool oldValue, TParam& param)
{
    if (TDLSQLDataSet* ds = SQLDataSetOf(field->DataSet())) {
        StoredValueToParam(oldValue ? ds->GetActualOldValue(field) : ds->GetActualValue(field), field->DataSize(),
            param);
        return;
    }
    PlainValueToParam(field->DataType(), oldValue ? field->OldValue() : field->AsVariant(), field->DataSize(), param);
}

// Appends one parameter for each name, in the order of the list, and leaves those already there
// alone. PerformUpdate relies on this when it puts the key values behind the new column values.
void AddParams(TDataSet* dataSet, const QString& names, TParams& params, bool oldValues)
{
    QStringList list;
    SplitIdentifierList(names, list, u';');
    for (const QString& name : std::as_const(list))
        ValueToParam(dataSet->FieldByName(name), oldValues, params.Add());
}

} // namespace

// Turns UTF-8 into UTF-16 units and gives up on the first ill-formed byte. Out must have room for
// Size units: sequences of one, two and three bytes give one unit, four bytes give two. On false,
// Units is untouched and Out may be partly written, so the caller must drop the buffer.
bool WidenUtf8(const unsigned char* Bytes, int Size, char16_t* Out, int& Units)
{
    const unsigned char* bytes = Bytes;
    char16_t* out = Out;
    const unsigned char* const end = bytes + Size;
    while (bytes < end) {
        // Runs of ASCII are copied without the decoding below. A zero byte is copied like any
        // other, so the length alone ends the text.
        while (bytes < end && *bytes < 0x80)
            *out++ = *bytes++;
        if (bytes >= end)
            break;
        const unsigned char b0 = *bytes;
        char32_t c;
        int extra;
        // Lead bytes C0 and C1 are left out because they could only begin an overlong form. A
        // stray continuation byte (80 to BF) and anything above F4 match no branch and end in the
        // refusal.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            c = b0 & 0x1F;
            extra = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            c = b0 & 0x0F;
            extra = 2;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            c = b0 & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes. With E2 82 at the very end, extra is 2 and 2 bytes
        // remain, so it is refused. The test must stay ahead of the loop, which reads up to
        // bytes[extra].
        if (end - bytes <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((bytes[i] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For E2 82 AC, c goes from 0x2 to 0x82 to
            // 0x20AC, the euro sign, which is written as one unit.
            c = (c << 6) | (bytes[i] & 0x3F);
        }
        // U+FFFE and U+FFFF are refused below together with the overlong forms and surrogates.
        // LoadColumnInto then leaves the whole text to the engine's own conversion.
        bytes += extra + 1;
        // the shortest form only, no surrogates, nothing beyond U+10FFFF
        if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE))
            || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        // A code point above U+FFFF takes two units: U+1F600 is written as D83D DE00.
        if (c <= 0xFFFF) {
            *out++ = char16_t(c);
        } else {
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        }
    }
    Units = int(out - Out);
    return true;
}

QString SQLStringLiteral(const QString& value)
{
    return SingleQuoted(value);
}

// The name the field has in its table when the dataset knows one, otherwise the field's own name.
// Inserts and the alias test both start from this.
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
        // A dot inside a quoted name does not end the search. For "t"."a.b" the last dot leaves a
        // tail that is no quoted name, and the next dot to the left gives "a.b". The loop's dot >
        // 0 keeps the look at dot - 1 inside the string.
        const QStringView tail = QStringView(origin).sliced(dot + 1);
        const QChar before = origin[dot - 1];
        if ((before == u']' || before == u'"' || before == u'`') && IsQuotedIdentifier(tail))
            return tail.toString();
    }
    return QuoteIdentifier(origin);
}

// The test ignores case, so a field that differs from its column by case alone is not aliased. A
// null field, or one of another kind of dataset, gives false.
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

// Takes the values from before the edit. While an edit is pending these are what the row still
// holds in the file, so a clause that must find the row is bound with them.
void AddOldKeyParams(TDataSet* dataSet, const QString& names, TParams& params)
{
    AddParams(dataSet, names, params, true);
}

TRecDataClass TDLSQLiteDatabase::RecDataClass()
{
    return &MakeRecData<TDLSQLiteRecData>;
}

// Steps the statement on from where the handle stands and keeps the rows from offset up to, but
// not including, offset + limit. With offset 200 and limit 100 on a fresh handle, rows 0 to 199
// are stepped over unread and 200 to 299 are loaded. The position stays in the handle, so a later
// call can go on from there.
void TDLSQLiteDatabase::LoadRecords(TDLDataSet* dataSet, TSQLiteSQLHandle& handle, int offset, int limit)
{
    if (dataSet->Recs())
        dataSet->Recs()->Clear();
    // Copied up front, since finish and CheckError use the text after the handle may have been
    // finalized.
    const QString sql = handle.CurrentStatement();
    TDLSQLDataSet* sqlDataSet = SQLDataSetOf(dataSet);
    // Runs on each way out, the exception path included, so that DoAfterExecute is called and the
    // lock time is noted even when loading fails.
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
        MarkUnserializedUse(FSerialized, FDB.get());
        // Widened to 64 bits before adding: a limit near the largest int, used to ask for
        // everything, would overflow with any offset above zero.
        const qint64 end = qint64(offset) + limit;
        int steps = 0;
        for (;;) {
            const int rc = Drv().sqlite3_step(handle.Handle());
            // The end of the result is known only when a step says so. A window that stops at its
            // limit leaves it open, even if the row just loaded was the last one.
            if (rc == SQLITE_DONE) {
                if (sqlDataSet)
                    sqlDataSet->SetEofReached(true);
                break;
            }
            // Rows stepped over before the offset count as well, so a long skip can still be
            // cancelled through the progress event.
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
            // An interrupt is a request to stop and not an error: the rows loaded so far stay, and
            // the dataset is marked as aborted.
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
            // LastSteppedRecNo is the zero-based number of the row just stepped to. It is raised
            // only after the row has been dealt with, so it always counts the rows already passed.
            const qint64 row = handle.LastSteppedRecNo();
            if (row >= offset && row < end)
                LoadRecord(dataSet, handle.Handle(), false);
            handle.SetLastSteppedRecNo(row + 1);
            // a count beyond the 32-bit range stays unknown rather than wrap
            if (sqlDataSet && row + 1 <= std::numeric_limits<int>::max() && sqlDataSet->LastRecNo() < row + 1)
                sqlDataSet->SetLastRecNo(int(row + 1));
            // Leaves before stepping again, so no row beyond the window is fetched and lost. The
            // next call begins with the row after this one.
            if (row + 1 >= end)
                break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Builds the column list of a window query that does not carry long memos and BLOBs in full. An
// empty result with cut at 0 means the plain columns should be read. That happens without origin
// keys, since a shortened value could not be fetched whole afterwards, and when there is no memo
// or BLOB field to shorten.
QString TDLSQLiteDatabase::PreviewSelectList(TDLDataSet* dataSet, int& cut) const
{
    cut = 0;
    if (!dataSet || dataSet->OriginKeyFieldNames().isEmpty() || !SQLDataSetOf(dataSet))
        return {};
    const TFieldDefs& defs = dataSet->FieldDefs();
    QStringList keys;
    SplitIdentifierList(dataSet->KeyFieldNames(), keys, u';');
    QStringList names;
    QStringList columns;
    bool any = false;
    const int maxBlob = DefaultMaxBlobSize();
    const QString size = QString::number(qint64(maxBlob) + 1);
    for (int i = 0; i < defs.Count(); ++i) {
        // The columns are referred to by name, so a name that is empty or occurs twice, ignoring
        // case, makes the whole list unusable.
        const QString& name = defs[i].Name;
        if (name.isEmpty() || names.contains(name, Qt::CaseInsensitive))
            return {};
        names.append(name);
        const QString column = QuoteIdentifier(name);
        TField* field = dataSet->FindField(name);
        // Key fields come whole, because their values go into the where clauses that find the row
        // again. A column without a field is passed through as it is.
        const bool held = field && !keys.contains(field->FieldName(), Qt::CaseInsensitive);
        if (held && IsMemoType(field->DataType())) {
            // The cut is one character longer than the limit, which makes a cut text recognisable.
            // With a limit of 1000, a text of 5000 characters arrives with 1001, at least 1001
            // bytes, while an ASCII text of exactly 1000 stays below the cut. The typeof test
            // leaves numbers and BLOBs in a memo column as they are.
            columns.append(u"case when typeof(%1) = 'text' then substr(%1, 1, %2) else %1 end as %1"_s.arg(column, size));
            any = true;
        } else if (held && IsBlobType(field->DataType())) {
            // A long BLOB is replaced by zeros of the same length. LoadColumnInto still sees the
            // true size and holds the value back, and the zeros never reach the record as data.
            columns.append(u"case when typeof(%1) = 'blob' and length(%1) > %2 then zeroblob(length(%1)) else %1 end as %1"_s
                               .arg(column, QString::number(maxBlob)));
            any = true;
        } else {
            columns.append(column);
        }
    }
    if (!any)
        return {};
    // Handed out for LoadColumnInto, which treats a memo or BLOB of at least this many bytes as
    // possibly not the real value.
    cut = maxBlob + 1;
    return columns.join(u", "_s);
}

// Builds one record from the row the statement stands on and adds it to the dataset. The decisions
// that are the same for each row come from the load plan, so the work per row is little more than
// copying values.
void TDLSQLiteDatabase::LoadRecord(TDLDataSet* dataSet, sqlite3_stmt* statement, bool loadBlobs)
{
    std::unique_ptr<TDLRecData> item = dataSet->NewRecData();
    auto* sqliteRec = AsSQLiteRecData(item.get());
    const QStringConverter::Encoding encoding = Encoding();
    if (sqliteRec)
        sqliteRec->SetEncoding(encoding);
    const TLoadPlan& plan = LoadPlanOf(dataSet);
    const TDLSQLDataSet* sqlDataSet = plan.SQLDataSet;
    // Holding a value back makes sense only if LoadField can find the row again, which needs the
    // key's column names in the table.
    const bool mayDefer = sqlDataSet && !dataSet->OriginKeyFieldNames().isEmpty();
    const int previewCut = sqlDataSet ? sqlDataSet->PreviewCut() : 0;
    // The statement may deliver fewer columns than the dataset defines. Then the flags of all data
    // fields are set first, and loading a column replaces its own; with a full row, only fields
    // that match no column need the mark.
    const int columns = std::min(Drv().sqlite3_column_count(statement), int(plan.Columns.size()));
    // a field the statement does not deliver is fetched on demand
    for (TField* field : columns == int(plan.Columns.size()) ? plan.MarkedUnloaded : plan.Marked)
        item->SetDataFlags(field, true, false);
    for (int i = 0; i < columns; ++i) {
        if (TField* field = plan.Columns[std::size_t(i)])
            LoadColumnInto(dataSet, item.get(), sqliteRec, field, plan.Slots[std::size_t(i)], statement, i,
                loadBlobs, mayDefer, previewCut, encoding == QStringConverter::Utf8);
    }
    dataSet->AddRecData(item, true);
}

// Works out once which field and which record slot belong to each statement column, and keeps that
// for the rows that follow. There is one plan for the whole database object: loading from another
// dataset replaces it, so the reference must not be held across such a call.
const TDLSQLiteDatabase::TLoadPlan& TDLSQLiteDatabase::LoadPlanOf(TDLDataSet* dataSet)
{
    const TFields& fields = dataSet->Fields();
    const TFieldDefs& defs = dataSet->FieldDefs();
    const TDLDataSetData* store = dataSet->Recs();
    if (store && FLoadPlan.StoreSerial == store->Serial() && FLoadPlan.FieldCount == fields.Count()
        && FLoadPlan.DefCount == defs.Count())
        return FLoadPlan;
    // Started afresh, because the lists below are only appended to.
    FLoadPlan = TLoadPlan();
    FLoadPlan.SQLDataSet = SQLDataSetOf(dataSet);
    for (int i = 0; i < fields.Count(); ++i)
        if (fields[i]->FieldKind() == fkData && !IsRecordIndexField(fields[i]))
            FLoadPlan.Marked.push_back(fields[i]);
    for (int i = 0; i < defs.Count(); ++i) {
        // A column without a field is stored as null and not left out: Columns and Slots are
        // indexed by the statement's column number and must keep its positions.
        TField* field = dataSet->FindField(defs[i].Name);
        FLoadPlan.Columns.push_back(field);
        // the slot of a field the store does not know stays unknown: the
        // record's own look-up then raises as it always did
        const int slot = store && field ? store->GetFieldIndex(field) : -1;
        FLoadPlan.Slots.push_back(store && slot < store->FieldCount() ? slot : -1);
    }
    // A search through the columns for each field, affordable because it runs when the plan is
    // made and not for each row.
    for (TField* field : FLoadPlan.Marked)
        if (std::find(FLoadPlan.Columns.begin(), FLoadPlan.Columns.end(), field) == FLoadPlan.Columns.end())
            FLoadPlan.MarkedUnloaded.push_back(field);
    // without a store nothing is kept: the next row looks again
    FLoadPlan.StoreSerial = store ? store->Serial() : 0;
    FLoadPlan.FieldCount = fields.Count();
    FLoadPlan.DefCount = defs.Count();
    return FLoadPlan;
}

// The form for a single value read by a query of its own, as LoadField and RefreshCurrentRecord
// do. Slot -1 makes the record look the field up, and a preview cut of 0 says that the query
// shortened nothing.
void TDLSQLiteDatabase::LoadColumn(TDLDataSet* dataSet, TDLRecData* record, TField* field, sqlite3_stmt* statement,
    int column, bool loadBlobs, bool mayDefer)
{
    LoadColumnInto(dataSet, record, AsSQLiteRecData(record), field, -1, statement, column, loadBlobs,
        mayDefer, 0, Encoding() == QStringConverter::Utf8);
}

// Stores one column by the storage class the value has in the file, not by the field's type. The
// field's type decides only whether a long text or BLOB may be held back for LoadField.
void TDLSQLiteDatabase::LoadColumnInto(TDLDataSet* dataSet, TDLRecData* record, TDLSQLiteRecData* sqliteRec,
    TField* field, int slot, sqlite3_stmt* statement, int column, bool loadBlobs, bool mayDefer, int previewCut,
    bool utf8Encoding)
{
    // Each sqlite3_column_* call takes the connection's lock; the value calls
    // on the column's value take none. A statement is stepped and read by one
    // thread at a time, which is all the unprotected value asks for.
    sqlite3_value* value = Drv().sqlite3_column_value(statement, column);
    // Asked before any call that reads the value as text, since SQLite leaves the type undefined
    // once a value has been converted.
    const int type = Drv().sqlite3_value_type(value);
    // One write per value: the storage class, the bytes and both flags.
    const auto load = [&](const void* buffer, int size, bool hasData, bool deferred) {
        // Three ways to the same end: straight into a known slot, through the record's own
        // look-up, or into a record of another class, which is not told the storage class.
        if (sqliteRec && slot >= 0)
            sqliteRec->LoadSlotValue(slot, type, buffer, size, hasData, deferred);
        else if (sqliteRec)
            sqliteRec->LoadValue(field, type, buffer, size, hasData, deferred);
        else
            record->LoadData(field, buffer, size, hasData, deferred);
    };
    // A NULL is stored as having no data, in contrast to an empty text or BLOB, which has data of
    // length zero.
    if (type == SQLITE_NULL) {
        load(nullptr, 0, false, false);
        return;
    }
    // Key fields are never deferred: a preview as the old key value would match no row.
    // A value at the preview cut may have come cut (a text) or as a stand-in
    // (a BLOB) out of the window query: it is held back whatever the size
    // setting says now.
    const auto deferrable = [&](int bytes) {
        if (loadBlobs || !mayDefer || bytes < kDeferredValueMinimum)
            return false;
        // Say the query ran with a limit of 1000 and cut at 1001, and the limit was then raised to
        // 5000. A text that arrives with 1001 bytes is within the new limit, but it has reached
        // the cut and may be a fragment, so it is not let through as whole.
        if (bytes <= DefaultMaxBlobSize() && !(previewCut > 0 && bytes >= previewCut))
            return false;
        // The key list is split only for values long enough to be held back, so short ones do not
        // pay for it.
        QStringList keys;
        SplitIdentifierList(dataSet->KeyFieldNames(), keys, u';');
        return !keys.contains(field->FieldName(), Qt::CaseInsensitive);
    };
    switch (type) {
    case kStorageInteger: {
        // Integers are kept in 64 bits whatever the field's declared type, so a value wider than
        // the declaration is not cut down here.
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
            // The length is asked after the text pointer was fetched, so it is the length of the
            // UTF-8 form that the pointer leads to.
            const int size = Drv().sqlite3_value_bytes(value);
            int cut = std::min(size, kPreviewBytes);
            // Moves the cut back to the start of a character. If a three-byte character lies at
            // bytes 511 to 513, byte 512 is a continuation byte, the cut goes to 511 and the
            // character is left out whole. When the text is no longer than the cut, nothing is
            // tested.
            while (cut > 0 && cut < size && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
                --cut;
            const QString preview = QString::fromUtf8(utf8, cut);
            // The preview is marked both as having data and as deferred: it can be shown now, and
            // the full text is still to come. The size is in bytes, two for each unit.
            load(preview.utf16(), int(preview.size() * 2), true, true);
            break;
        }
        // A short well-formed text of a UTF-8 file is widened here: the
        // engine's UTF-16 conversion would give the same units at several
        // times the cost (a copy it allocates and frees).
        if (utf8Encoding) {
            const auto* text = Drv().sqlite3_value_text(value);
            const int size = Drv().sqlite3_value_bytes(value);
            char16_t wide[kWidenedTextUnits];
            int units = 0;
            // The size test comes first, as it is what guarantees that the buffer is large enough.
            // A text that is too long or ill-formed falls through to the engine's conversion.
            if (size <= kWidenedTextUnits && WidenUtf8(text, size, wide, units)) {
                load(wide, units * 2, true, false);
                break;
            }
        }
        // Fetched in a statement of its own: the length must be asked after the conversion to
        // UTF-16, and the order in which a call's arguments are evaluated is not fixed.
        const void* text = Drv().sqlite3_value_text16(value);
        load(text, Drv().sqlite3_value_bytes16(value), true, false);
        break;
    }
    default: {
        const int bytes = Drv().sqlite3_value_bytes(value);
        if (IsBlobType(field->DataType()) && deferrable(bytes)) {
            // A BLOB has no preview, so the record only learns that there is data and that it is
            // still to be loaded.
            load(nullptr, 0, true, true);
            break;
        }
        // For an empty BLOB SQLite returns a null pointer. The size of 0 with the data flag set
        // keeps it apart from a NULL.
        load(Drv().sqlite3_value_blob(value), bytes, true, false);
        break;
    }
    }
}

// Fetches one field of the active record whole, with a query on the table the column comes from
// and the row's key. Without a record, with another kind of dataset or for a column of no known
// table it returns without doing anything.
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
    // A result column that belongs to no table, such as an expression, has nothing to be read
    // from.
    if (info == infos.end() || info->TableIndex < 0 || info->TableIndex >= int(sqlDataSet->TableInfoRecs().size()))
        return;
    const TTableInfoRec& table = sqlDataSet->TableInfoRecs()[std::size_t(info->TableIndex)];
    TParams params;
    // The key values are bound and not written into the text. Fetching the same field for row
    // after row therefore gives the same SQL, which the statement cache can find again.
    const QString clause = GetKeyWhereClause(dataSet, params);
    const QString sql = u"select %1 from %2 %3"_s.arg(QuoteQualifiedFieldName(info->FieldName),
        QualifyName(table.DatabaseName, table.TableName), clause);
    TCachedStatement stmt(FStatementCache, sql);
    PrepareCached(stmt, sql);
    BindParamsToStatement(stmt.get(), &params, sql);
    const int rc = Drv().sqlite3_step(stmt.get());
    // The row is no longer there. The field keeps what it had, and no error is raised.
    if (rc == SQLITE_DONE)
        return;
    if (rc != SQLITE_ROW) {
        CheckError(rc, sql, &params);
        return;
    }
    // With loadBlobs set and deferring off, the value is taken in full whatever its size,
    // replacing the preview.
    LoadColumn(dataSet, record, field, stmt.get(), 0, true, false);
    // Sent after the value is in the record, so that whoever reacts reads the full one.
    dataSet->DataEvent(deFieldChange, {field, dataSet->CurrentRow()});
}

QString TDLSQLiteDatabase::GetKeyWhereClause(TDLDataSet* dataSet)
{
    TParams params;
    return GetKeyWhereClause(dataSet, params);
}

// Builds the clause that finds the current row and appends its parameters, using the key values
// from before the edit. Two lists are paired by position: KeyFieldNames names the dataset's fields
// that give the values, OriginKeyFieldNames the table's columns that are compared. Without origin
// names the clause is empty, which the update and the delete take as read-only.
QString TDLSQLiteDatabase::GetKeyWhereClause(TDLDataSet* dataSet, TParams& params)
{
    if (!dataSet)
        return {};
    // The caller may pass parameters it already has, so the null test below counts from where this
    // key begins.
    const int first = params.Count();
    AddOldKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    const QString& origin = dataSet->OriginKeyFieldNames();
    QString clause;
    qsizetype index = 1;
    for (int k = 0; index <= origin.size(); ++k) {
        const QString item = ExtractListItem(origin, index, u';');
        clause += (k == 0 ? u"where "_s : u" and "_s) + QuoteIdentifier(item);
        // In SQL "= NULL" matches no row, so a key part that is NULL is compared with "is". For
        // the key a;b with b NULL, the clause reads: where a = ? and b is ?, with the names
        // quoted.
        const bool isNull = first + k < params.Count() && params[first + k].IsNull();
        clause += isNull ? u" is ?"_s : u" = ?"_s;
    }
    return clause;
}

// Turns a list like a;b into the quoted names separated by commas. An empty list gives an empty
// string.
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
    QStringList& columns)
{
    // The parameter and the column name are added together, which keeps the two lists in step: the
    // nth question mark of the statement belongs to the nth column.
    FieldToWriteParam(db, field, params.Add(), true);
    columns.append(column);
}

} // namespace

QString TDLSQLiteDatabase::InsertStatementText(const QString& tableName, const QStringList& columns)
{
    QStringList quoted;
    QStringList values;
    for (const QString& column : columns) {
        quoted.append(QuoteIdentifier(column));
        values.append(u"?"_s);
    }
    // For table t with columns a and b this gives: insert into t(a, b) values(?, ?), with the
    // names quoted. The values never enter the text, so rows with the same columns share one
    // statement.
    return u"insert into %1(%2) values(%3)"_s.arg(QuoteQualifiedName(tableName), quoted.join(u", "_s),
        values.join(u", "_s));
}

// Runs an insert, reusing the kept statement when it was written for the same table and the same
// columns in the same order. The values may differ from row to row; a row with another set of
// columns needs a new text.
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
    const QString sql = InsertStatementText(tableName, columns);
    if (!kept) {
        Execute(sql, &params);
        return;
    }
    Execute(sql, &params, *kept);
    // Noted only after Execute has returned, so an insert that throws does not get its table and
    // columns recorded here.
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

void TDLSQLiteDatabase::InsertCurrentRecord(TDLDataSet* dataSet, const QString& tableName, bool insertNulls,
    TSQLiteInsertStatements& kept)
{
    TParams params;
    QStringList columns;
    InsertRecordColumns(dataSet, insertNulls, columns, params);
    // Tested here as well as in ExecuteInsert, because For may create a handle or give up a kept
    // one, which an empty record should not cause.
    if (columns.isEmpty())
        throw Exception(LoadResString(u"Could not insert empty record"_s));
    ExecuteInsert(tableName, columns, params, &kept.For(tableName, columns));
}

// Chooses the handle for an insert: one already prepared for this table and these columns, else
// one not prepared, else a new one while there are fewer than kKept, else the next in turn. The
// object keeps ownership, and since the handles are held by pointer, a returned reference outlives
// growth of the list.
TSQLiteSQLHandle& TSQLiteInsertStatements::For(const QString& tableName, const QStringList& columns)
{
    for (const std::unique_ptr<TSQLiteSQLHandle>& handle : FHandles)
        if (handle->Prepared() && handle->FInsertTable == tableName && handle->FInsertColumns == columns)
            return *handle;
    for (const std::unique_ptr<TSQLiteSQLHandle>& handle : FHandles)
        if (!handle->Prepared())
            return *handle;
    if (FHandles.size() < kKept) {
        FHandles.push_back(FDatabase->CreateSQLHandle(QString()));
        return *FHandles.back();
    }
    // The handles are given up in rotation, without regard to how recently they were used. The one
    // returned still carries its former insert; ExecuteInsert sees that the columns or the table
    // differ and writes a new text.
    TSQLiteSQLHandle& oldest = *FHandles[FOldest];
    FOldest = (FOldest + 1) % kKept;
    return oldest;
}

void TDLSQLiteDatabase::InsertRecordColumns(TDLDataSet* dataSet, bool insertNulls, QStringList& columns,
    TParams& params)
{
    const TFields& fields = dataSet->Fields();
    columns.reserve(fields.Count());
    // Tells a row being entered from one that is only copied out of the dataset. The two cases
    // treat held-back values and NULLs differently.
    const bool editing = dataSet->State() == dsEdit || dataSet->State() == dsInsert;
    TDLRecData* record = dataSet->ActiveRecData();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* field = fields[i];
        // A row copied from the dataset may hold a preview in place of a long value. The full data
        // is asked for first, or the preview would be inserted as if it were the value.
        if (!editing)
            dataSet->RequestFullData(field);
        if (!IsInsertableField(field))
            continue;
        const bool hasData = record && record->GetHasData(field);
        // A field never set keeps its column default: an explicit NULL would
        // fail a NOT NULL column that has one.
        const bool setToNull = insertNulls && record && (!editing || record->GetModified(field));
        // Example while entering a row with insertNulls on: a was given a value, b was never
        // touched and c was set to NULL. The statement names a and c, and b gets its default. With
        // insertNulls off it names a alone.
        if (hasData || setToNull)
            AddInsertColumn(*this, field, FieldOriginName(field), params, columns);
    }
}

// The form for any dataset, used by InsertDataSet. Each data field except skipField is inserted
// under its own field name, and NULLs go in too: insertNulls has no effect here.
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
        // A column left out here takes the table's default. The set of columns can thus change
        // from row to row, and the kept statement is then written anew.
        if (value.isNull() && !insertNulls)
            continue;
        TParam& param = params.Add();
        // The declared type matters only for a NULL and for values that arrive as text. Otherwise
        // the variant's own type decides how the value is bound.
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
            // Stays false for the other field types, which keeps their text as text. "12.50" from
            // a BCD field is bound as the number 12.5, from a text field as the five characters.
            // Text in a numeric field that is no number is bound as text too.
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

// Copies the whole dataset with one insert for each row. It moves the dataset's own position and
// leaves it at the end, and it opens no transaction itself, so rows inserted before a failure are
// not taken back here.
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

// Makes sure, for a view, that the key finds exactly one row, and throws otherwise. The result
// tells the caller whether tableName is a view: after true it must not judge by the change count,
// after false it has to.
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

// Writes the modified fields of the current record to its row. For a and b changed under the key
// id, the statement is: update t set a = ?, b = ? where id = ?, bound with the new a, the new b
// and the old id.
void TDLSQLiteDatabase::PerformUpdate(TDLDataSet* dataSet, const QString& tableName)
{
    TParams keyParams;
    // The key goes into a parameter list of its own, because the row check on a view uses the
    // clause without the set part.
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
        FieldToWriteParam(*this, field, params.Add(), false);
        any = true;
    }
    // With no field modified there is nothing to store, and an update without assignments would
    // not be valid SQL.
    if (!any)
        return;
    // Has to run before the update: afterwards the row may no longer match its old key.
    const bool view = CheckKeyNamesOneRow(dataSet, tableName, clause, keyParams);
    sql += u' ' + clause;
    // Parameters are bound by position, and the where clause stands behind the set part, so the
    // key values are added last. They are the same old values the clause was built from.
    AddOldKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    Execute(sql, &params);
    // A row changed or deleted meanwhile by another connection is matched by
    // no key: the edit stays open rather than seeming stored.
    if (!view && GetChanges() == 0)
        ThrowRowNotFound();
}

// The same steps as the update, with one parameter list serving both the check and the delete,
// since the statement has no values besides the key.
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

// Finds the edited field that stands for the table's rowid, so that RefreshCurrentRecord can look
// for the row under its new number. Returns null when no such field was changed.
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
        // A field that is NULL is passed over, as it holds no number by which the row could be
        // found.
        if (field->FieldKind() != fkData || IsRecordIndexField(field) || !record->GetModified(field)
            || field->IsNull())
            continue;
        // The alias is asked for at most once, and not at all when no field was modified.
        if (!asked) {
            alias = GetRowIDAliasName(tableName);
            asked = true;
        }
        // Both names are compared without quotes, since FieldOriginColumn returns its name quoted.
        if (!alias.isEmpty() && UnicodeSameText(UnquoteIdentifier(FieldOriginColumn(field)), alias))
            return field;
    }
    return nullptr;
}

// Reads the current row back from the table, which brings in defaults and whatever triggers
// changed. False means that the row was not found; true is also the answer when there are no
// columns or no key to read by.
bool TDLSQLiteDatabase::RefreshCurrentRecord(TDLDataSet* dataSet, const QString& tableName)
{
    QStringList columns;
    const TFields& fields = dataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TField* field = fields[i];
        // Each column is selected under its field's name. The loop below finds the fields by the
        // result's column names, which would fail for an aliased field otherwise.
        if (field->FieldKind() == fkData && !IsRecordIndexField(field))
            columns.append(FieldOriginColumn(field) + u' ' + QuoteIdentifier(field->FieldName()));
    }
    if (columns.isEmpty())
        return true;
    const bool rowidKey = IsRowIDField(tableName, dataSet->KeyFieldNames());
    TParams unused;
    // Only the text of the clause is wanted here. GetKeyWhereClause would bind the old key, but
    // after a stored edit the row carries the new one, so the parameters are made separately
    // below.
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
        // The current key values: if the edit changed the key, the row is now stored under these.
        AddKeyParams(dataSet, dataSet->KeyFieldNames(), params);
    }
    // The row is read straight into the active record: every value whole,
    // with its storage class, and marked modified as a copied field is.
    TDLRecData* record = dataSet->ActiveRecData();
    const QString sql = u"select %1 from %2 "_s.arg(columns.join(u", "_s), QuoteQualifiedName(tableName)) + clause;
    TCachedStatement cached(FStatementCache, sql);
    PrepareCached(cached, sql);
    BindParamsToStatement(cached.get(), &params, sql);
    sqlite3_stmt* stmt = cached.get();
    const int rc = Drv().sqlite3_step(stmt);
    // A step that simply finds no row is told to the caller by the result; CheckError is there for
    // a real failure.
    if (rc != SQLITE_ROW) {
        CheckError(rc, sql, &params);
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
    // Comes after the values were loaded, so that the key the dataset notes is the one just read
    // from the table.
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
    // An INTEGER PRIMARY KEY is the rowid itself, for which SQLite keeps no separate index. That
    // can be true only of a key of one column.
    if (pkColumns.size() == 1 && !HasPrimaryKeyIndex(dbPrefix, *indexList, pkColumns)) {
        for (int i = 0; i < tableInfo->GetRecordCount(); ++i) {
            if (tableInfo->GetValueByName(i, u"name"_s).compare(pkColumns[0], Qt::CaseInsensitive) != 0)
                continue;
            // The type must be exactly INTEGER, in any case of letters. A column declared INT is
            // an ordinary one even as primary key, so it gets no entry here.
            if (tableInfo->GetValueByName(i, u"type"_s).toUpper() == u"INTEGER"_s) {
                indexDefs.Add(QString(), tableInfo->GetValueByName(i, u"name"_s), ixPrimary | ixUnique);
                primaryPlaced = true;
            }
            break;
        }
    }
    for (int i = 0; i < indexList->GetRecordCount(); ++i) {
        TIndexOptions options = indexList->GetValueByName(i, u"unique"_s) == u"1"_s ? ixUnique : 0;
        // Once the rowid key has been entered, no index is marked as primary, so the list does not
        // name two primary keys.
        if (!pkColumns.isEmpty() && !primaryPlaced && IsPrimaryKeyIndex(dbPrefix, *indexList, i, pkColumns))
            options |= ixPrimary;
        const QString name = indexList->GetValueByName(i, u"name"_s);
        QStringList fields;
        GetIndexFields(tableName, name, fields);
        indexDefs.Add(name, fields.join(u';'), options);
    }
    // Set last, so that an exception from one of the queries does not leave a half-filled list
    // marked here as up to date.
    indexDefs.SetUpdated(true);
}
