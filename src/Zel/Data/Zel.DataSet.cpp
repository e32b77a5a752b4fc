/*
 * Keeps a dataset's records in a store object and gives the generic dataset its cursor, buffers,
 * field access, editing and client-side filtering on top of it. FCurRec is the shared cursor, a
 * zero-based position in the store FRecs; fetching moves it and copies the stored record into a
 * buffer, and posting copies the active buffer back. Field reads and writes go to whichever record
 * GetActiveRecData picks, so a filter or an outside reader can put another record in front.
 * Opening numbers the records that pass a client filter, and those numbers translate record
 * numbers to store positions.
 */
#include "Zel.DataSet.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DateTime.h"
#include "Zel.Data.Like.h"
#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Application.h"
#include "Zel.System.Interfaces.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QDate>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <cstring>
#include <limits>
#include <utility>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUnit = "Zel.DataSet";

// The step between the stored date-time number and the fields' native
// form: a number that is no calendar day (not finite, before year 1 or
// after 9999) cannot be converted.
constexpr double kFirstDay = -693593.0;   // 1 January 0001
constexpr double kLastDay = 2958466.0;    // 1 January 10000

double DateTimeToNative(double value)
{
    // The upper bound is exclusive: 2958465.75, still on 31 December 9999, passes, while 2958466.0
    // raises. The finite test comes first because a NaN would slip through both comparisons.
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay)
        throw EConvertError(LoadResString(u"Invalid argument to date encode"_s));
    return value;
}

} // namespace

TDLDataSet::TDLDataSet(QObject* owner) : TDataSet(owner)
{
}

// An exception leaving a destructor ends the program, so both attempts to close are wrapped. When
// the first fails, the pending edit is cancelled and the second attempt has nothing left to post.
TDLDataSet::~TDLDataSet()
{
    try {
        Close();
    } catch (...) {
        // Only the kind of failure is written: messages of a failed post can
        // quote the values being written.
        QString kind = u"unknown error"_s;
        // Rethrowing inside the handler is how the type of the caught exception is learnt without
        // repeating the Close.
        try {
            throw;
        } catch (const std::exception& e) {
            int status = 0;
            // The demangled name is allocated with malloc and belongs to the caller, hence
            // std::free, which also accepts null. If demangling fails, the raw type name is logged
            // instead.
            char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
            kind = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
            std::free(name);
        } catch (...) {
        }
        TLogging::Log(this, u"Pending changes cancelled on destruction: the post failed ("_s + kind + u')');
        CancelSilently();
        try {
            Close();
        } catch (...) {
        }
    }
}

// EnsureInitialized runs this only while FInitialized is false. With the key field names cleared,
// posting and refreshing have no key to search by until names are set again.
void TDLDataSet::Initialize()
{
    FInitialized = true;
    FKeyFieldNames.clear();
}

// Hands back the record that was set before, so a caller can restore it when done. The row number
// is dropped, since it belonged to the former record.
TDLRecData* TDLDataSet::SetReadRecord(TDLRecData* record)
{
    FReadRow = -1;
    return std::exchange(FReadRecord, record);
}

// The row is zero-based and is kept only together with a record; a null record resets it to -1, so
// ActiveRow goes back to the cursor.
void TDLDataSet::SetReadRecordAt(TDLRecData* record, qint64 row)
{
    FReadRecord = record;
    FReadRow = record ? row : -1;
}

// Chooses the record that field reads and writes work on. A read record set from outside comes
// first, then the record being filtered, and only then does the dataset's state decide. Null means
// there is no record, and callers must allow for it.
TDLRecData* TDLDataSet::GetActiveRecData() const
{
    if (FReadRecord)
        return FReadRecord;
    if (FFiltering)
        return FFilterBuffer;
    switch (State()) {
    case dsBrowse:
        return HasRecord() ? ActiveBuffer() : nullptr;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
    case dsCurValue:
        return ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter:
        return FFilterBuffer;
    case dsOldValue:
        // The old values are read afresh from the store, which still holds them because an edit
        // changes only the active buffer until InternalPost. The const_cast is needed since
        // GetRecord can move the cursor.
        if (FOldBuffer) {
            auto* self = const_cast<TDLDataSet*>(this);
            self->GetRecord(FOldBuffer.get(), gmCurrent, false);
        }
        return FOldBuffer.get();
    default:
        return nullptr;
    }
}

// Gives the one-based place in the store, or 0 while editing, inserting or without records. A
// cursor before the first record (-1) counts as 1.
int TDLDataSet::GetUnfilteredRecNo()
{
    if (FReadRow >= 0)
        return int(FReadRow + 1);
    if (State() == dsEdit || State() == dsInsert || GetRecordCount() < 1)
        return 0;
    // Calculated fields are worked out in the middle of FetchRecord, when the cursor stands on the
    // record being fetched. Moving it to the active record then would upset the fetch.
    if (State() != dsCalcFields)
        UpdateCursorPos();
    return FCurRec == -1 ? 1 : FCurRec + 1;
}

void TDLDataSet::SetRecNo(int value)
{
    // A negative count means the number of records is not known, so the upper limit is checked
    // only for a count of 0 or more.
    const int count = GetRecordCount();
    if (value < 1 || (count >= 0 && value > count) || value == GetRecNo())
        return;
    // With a client filter the number is the record's Index, not its place in the store.
    const int position = IsClientFiltered() ? PositionOfRecNo(value) : value - 1;
    if (position < 0)
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    // Resync reloads the buffers around the new cursor, so it must come before the scroll event:
    // ActiveRow and the listeners then see the new record.
    FCurRec = position;
    Resync();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
}

// Gives the zero-based row as a view counts it, or -1 when there is none. It may move the cursor,
// because UpdateCursorPos brings it to the active record first.
qint64 TDLDataSet::ActiveRow()
{
    if (FReadRow >= 0)
        return FReadRow;
    if (!HasRecord() || State() == dsInsert || !FRecs)
        return -1;
    UpdateCursorPos();
    // Covers the places a cursor can hold without a record: -1 before the first, and the positions
    // past the end that InternalLast sets.
    if (FCurRec < 0 || FCurRec >= GetUnfilteredCount())
        return -1;
    // Under a client filter the row comes from the record's number, so the record numbered 3 is
    // row 2 wherever it lies in the store. A record without a number has no row.
    if (IsClientFiltered()) {
        const TDLRecData* r = FRecs->GetItems(FCurRec);
        return r && r->Index() > 0 ? r->Index() - 1 : -1;
    }
    return FCurRec;
}

TDLRecData* TDLDataSet::RowRecData(qint64 row) const
{
    // The largest int is refused too, because the filtered branch adds 1 to the row and would
    // overflow.
    if (!FRecs || row < 0 || row >= std::numeric_limits<int>::max())
        return nullptr;
    if (IsClientFiltered()) {
        const int position = PositionOfRecNo(int(row) + 1);
        return position < 0 ? nullptr : FRecs->GetItems(position);
    }
    return FRecs->GetItems(int(row));
}

int TDLDataSet::PositionOfRecNo(int recNo) const
{
    // Numbers rise with the store position (records posted since the
    // numbering have none, -1), so the walk from the last answer goes one
    // way only; a grid asking for neighbouring rows walks a few steps.
    const int count = FRecs ? FRecs->Count() : 0;
    if (recNo < 1 || count == 0)
        return -1;
    // The hint may be older than the last deletions, so it is first brought back inside the store.
    int p = std::clamp(FRecNoHint, 0, count - 1);
    auto indexAt = [this](int position) {
        const TDLRecData* r = FRecs->GetItems(position);
        return r ? r->Index() : -1;
    };
    // Settle on a numbered record near the hint.
    int q = p;
    // The direction of the walk is chosen by comparing numbers, so it has to start on a numbered
    // record. The search goes forward from the hint, then backward, and gives up if no record has
    // a number.
    while (q < count && indexAt(q) < 1)
        ++q;
    if (q == count) {
        q = p;
        while (q >= 0 && indexAt(q) < 1)
            --q;
        if (q < 0)
            return -1;
    }
    p = q;
    // With numbers 1, -1, 2, 3 and the hint at position 1, the start settles on position 2. Asked
    // for 3, the walk goes up and returns position 3; asked for 1, it goes down, passes over the
    // -1 and returns position 0.
    const int step = indexAt(p) < recNo ? 1 : -1;
    for (; p >= 0 && p < count; p += step) {
        const qint64 index = indexAt(p);
        if (index < 1)
            continue;
        if (index == recNo) {
            FRecNoHint = p;
            return p;
        }
        // The walk has gone past the number without meeting it. As numbers rise with the position,
        // no record further on can have it.
        if ((step > 0) != (index < recNo))
            return -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Buffers and fetching

std::unique_ptr<TDLRecData> TDLDataSet::NewRecData()
{
    // Records are made by the store, so none can be had before InternalOpen or after
    // InternalClose.
    if (!FRecs)
        throw EAssertionFailed(LoadResString(u"No record store"_s), kUnit);
    return FRecs->CreateRecData(GetRecDataClass());
}

// Ownership passes to the caller as a raw pointer, which must come back through FreeRecBuf.
TDLRecData* TDLDataSet::AllocRecBuf()
{
    return NewRecData().release();
}

void TDLDataSet::FreeRecBuf(TDLRecData*& buffer)
{
    delete buffer;
    buffer = nullptr;
}

// Moves the cursor one step as the mode asks, then copies the record found there into the buffer.
// No filter is applied here; GetRecord repeats the call until a record passes.
TGetResult TDLDataSet::FetchRecord(TDLRecData* buffer, TGetMode mode, bool doCheck)
{
    if (!FRecs)
        return grError;
    FRecs->UpdateBufferCount();
    const int unfiltered = GetUnfilteredCount();
    TGetResult result = grOK;
    // An empty store answers grEOF for every mode, gmPrior and gmCurrent included.
    if (unfiltered == 0) {
        result = grEOF;
    } else {
        switch (mode) {
        case gmNext:
            // Only the sign of the count matters here: when it is negative the end is not known,
            // so the cursor steps on and a missing record below tells that the end was reached.
            // With 3 records known, a cursor at 1 moves to 2, and at 2 it stays and gives grEOF.
            if (GetRecordCount() >= 0) {
                if (FCurRec >= unfiltered - 1)
                    result = grEOF;
                else
                    ++FCurRec;
            } else {
                ++FCurRec;
            }
            break;
        case gmPrior:
            if (FCurRec > 0)
                --FCurRec;
            else
                result = grBOF;
            break;
        case gmCurrent:
            if (FCurRec < 0 || (unfiltered >= 0 && FCurRec >= unfiltered))
                result = grError;
            break;
        }
    }
    const TDLRecData* record = nullptr;
    if (result == grOK) {
        // Reading can make the store call CursorRenumbered, which changes FCurRec during GetItems.
        // The counter is noted beforehand so that a null record can be told apart from a true end,
        // and the read is tried again at the new position.
        const std::uint64_t numbering = FRenumberings;
        record = FRecs->GetItems(FCurRec);
        // The read learnt the true numbering: the record under its new
        // number; one stepped back to before the first record is the start.
        if (!record && numbering != FRenumberings && FCurRec >= 0)
            record = FRecs->GetItems(FCurRec);
        // A step back that ends before the first record once the positions are corrected is the
        // beginning, not an error. The cursor is left on the first record.
        if (!record && numbering != FRenumberings && FCurRec < 0 && mode == gmPrior) {
            FCurRec = 0;
            result = grBOF;
        }
    }
    if (result == grOK) {
        if (record) {
            // The order matters: the record's values and bookmark are in place before calculated
            // fields are worked out from them.
            buffer->Assign(record);
            buffer->SetBookmarkFlag(bfCurrent);
            buffer->UpdateBookmark(FCurRec);
            GetCalcFields(buffer);
        } else {
            result = grEOF;
            // The cursor goes one past the last record, where a following gmPrior finds that last
            // record.
            FCurRec = GetUnfilteredCount();
        }
    }
    // Only grError raises. Reaching either end is a normal answer that the caller reads from the
    // result.
    if (result == grError && doCheck)
        throw EDatabaseError(LoadResString(u"Record not found"_s), this);
    return result;
}

// For a store that finds out during a read that its positions were off by delta. FetchRecord
// compares the counter before and after a read to notice it.
void TDLDataSet::CursorRenumbered(int delta)
{
    ++FRenumberings;
    // The two special places, -1 before the start and the largest int for an unknown end, are not
    // positions and stay as they are. The sum is made in 64 bits and stops at -1: position 2 with
    // a delta of -5 gives -1, not -3.
    if (FCurRec >= 0 && FCurRec < std::numeric_limits<std::int32_t>::max())
        FCurRec = int(std::max<qint64>(-1, qint64(FCurRec) + delta));
}

// Fetches until a record passes the filter or an end is met. Filtering is held on for the whole
// loop, and both ways out must release it or later field reads would stay on the filter buffer.
TGetResult TDLDataSet::GetRecord(TDLRecData* buffer, TGetMode mode, bool doCheck)
{
    BeginFiltering();
    try {
        TGetResult result;
        for (;;) {
            result = FetchRecord(buffer, mode, doCheck);
            if (result != grOK || FilterRecord(buffer))
                break;
            // Asking for the same rejected record again would never end, so the search turns back:
            // from a rejected position 4 it tries 3, then 2, until one passes or the start gives
            // grBOF.
            if (mode == gmCurrent)
                mode = gmPrior;
        }
        EndFiltering();
        return result;
    } catch (...) {
        EndFiltering();
        throw;
    }
}

void TDLDataSet::BeginFiltering()
{
    if (!IsClientFiltered())
        return;
    // Calls nest, as GetRecord and CountFilteredRecords call FilterRecord inside their own
    // bracket. The count keeps FFiltering up until the outermost one ends.
    if (++FFilteringCount == 1)
        FFiltering = true;
}

void TDLDataSet::EndFiltering()
{
    if (!IsClientFiltered() || FFilteringCount == 0)
        return;
    if (--FFilteringCount == 0)
        FFiltering = false;
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDLDataSet::InternalOpen()
{
    // Definitions come first, fields are made from them, and the store is created last. NewRecData
    // needs the store, so the buffer for old values can only follow it.
    InternalInitFieldDefs();
    if (DefaultFields())
        CreateFields();
    CreateMissingFields();
    FRecs = CreateDataSetData();
    FCurRec = -1;
    if (FRecs)
        FOldBuffer = NewRecData();
}

void TDLDataSet::InternalClose()
{
    // The buffer was created by the store, so it is released while the store still exists.
    FOldBuffer.reset();
    FRecs.reset();
    FCurRec = -1;
}

void TDLDataSet::InternalInitFieldDefs()
{
    // Persistent fields define the layout; without any, the definitions given stand.
    if (FieldCount() == 0)
        return;
    FieldDefs().Clear();
    for (int i = 0; i < FieldCount(); ++i) {
        const TField* f = Fields()[i];
        FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    }
}

TFieldClass TDLDataSet::GetFieldClass(TFieldType fieldType)
{
    // While the fields are being created in InternalOpen there is no store yet, so the static list
    // of types answers instead. A type outside the list gets a null class.
    const TDataTypes supported = FRecs ? FRecs->GetSupportedTypes() : TDLDataSetData::SupportedTypes();
    return supported.Contains(fieldType) ? DefaultFieldClass(fieldType) : nullptr;
}

// ---------------------------------------------------------------------------
// Navigation and bookmarks

void TDLDataSet::InternalLast()
{
    // The cursor is a store position: with a client filter the filtered
    // count would stop short of the last records.
    FCurRec = ValidRecordCount() ? GetUnfilteredCount() : std::numeric_limits<std::int32_t>::max();
}

// The cursor left by InternalLast is one past the last record, so the first step back lands on it:
// with 3 records, 3 becomes 2.
void TDLDataSet::InternalInitRecord(TDLRecData* buffer)
{
    buffer->Init();
}

TBookmarkFlag TDLDataSet::GetBookmarkFlag(const TDLRecData* buffer) const
{
    return buffer ? buffer->BookmarkFlag() : bfCurrent;
}

void TDLDataSet::SetBookmarkFlag(TDLRecData* buffer, TBookmarkFlag value)
{
    buffer->SetBookmarkFlag(value);
}

TBookmark TDLDataSet::GetBufferBookmark(const TDLRecData* buffer) const
{
    return buffer->BookmarkData()->GetBookmark();
}

// Sets the cursor only after the record has been found and has passed the filter, so a failed call
// leaves it where it was. A record the filter rejects counts as not found.
bool TDLDataSet::GotoBookmarkCore(const void* bookmark)
{
    if (!FRecs)
        throw EAssertionFailed(LoadResString(u"No record store"_s), kUnit);
    const int position = FRecs->GetBookmarkIndex(bookmark);
    if (position == -1)
        return false;
    TDLRecData* record = FRecs->GetItems(position);
    if (!record || !FilterRecord(record))
        return false;
    FCurRec = position;
    return true;
}

bool TDLDataSet::GotoBookmarkBytes(const TBookmark& bookmark)
{
    // The store reads a bookmark's whole size from its address: bytes of
    // another length name no record (and must not be read past their end).
    if (FRecs && !FRecs->BookmarkValid(bookmark))
        return false;
    return GotoBookmarkCore(bookmark.constData());
}

void TDLDataSet::InternalGotoBookmark(const TBookmark& bookmark)
{
    if (!GotoBookmarkBytes(bookmark))
        throw EBookmarkError(LoadResString(u"Bookmark not found"_s), this);
}

void TDLDataSet::InternalSetToRecord(TDLRecData* buffer)
{
    // Most often the cursor still stands on that record (the end was met
    // without passing over rejected records): no search of the store.
    if (FRecs) {
        const TDLRecData* atCursor = FRecs->GetItems(FCurRec);
        if (atCursor && atCursor->BookmarkData()->GetBookmark() == buffer->BookmarkData()->GetBookmark())
            return;
    }
    // This bookmark comes from one of the dataset's own records and so has the store's size; the
    // length test in GotoBookmarkBytes is not needed.
    if (!GotoBookmarkCore(buffer->BookmarkData()->GetBookmarkPtr()))
        throw EBookmarkError(LoadResString(u"Bookmark not found"_s), this);
}

// Answers without moving the cursor or raising for a bookmark that is not found. A bookmark whose
// record the current filter rejects is not valid.
bool TDLDataSet::BookmarkValid(const TBookmark& bookmark)
{
    if (!FRecs || bookmark.isEmpty() || !FRecs->BookmarkValid(bookmark))
        return false;
    const int position = FRecs->GetBookmarkIndex(bookmark.constData());
    if (position < 0)
        return false;
    TDLRecData* record = FRecs->GetItems(position);
    return record && FilterRecord(record);
}

int TDLDataSet::CompareBookmarks(const TBookmark& b1, const TBookmark& b2)
{
    return FRecs ? FRecs->CompareBookmarks(b1, b2) : 0;
}

bool TDLDataSet::TryGotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.isEmpty())
        return false;
    // A pending edit has to be settled before the cursor may leave its record.
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = GotoBookmarkBytes(bookmark);
    // Buffers are reloaded and the scroll events sent even when the bookmark was not found; only
    // the returned value tells the two cases apart.
    Resync();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
    return found;
}

// The number is taken as a place in the store, one-based, without translating it through a client
// filter. A place without a record gives an empty bookmark.
TBookmark TDLDataSet::GetBookmarkForRecNo(int recNo)
{
    const TDLRecData* record = FRecs ? FRecs->GetItems(recNo - 1) : nullptr;
    return record ? record->BookmarkData()->GetBookmark() : TBookmark();
}

// ---------------------------------------------------------------------------
// Field data

bool TDLDataSet::GetFieldData(TField* field, void* buffer)
{
    const TDLRecData* record = GetActiveRecData();
    if (!record)
        return false;
    // The store's form and the field's form differ for some types and are converted here. A null
    // buffer asks only whether there is a value, so nothing is copied then.
    switch (field->DataType()) {
    case ftBoolean: {
        std::uint8_t b = 0;
        const bool result = record->GetField(field, &b);
        if (result && buffer) {
            // Stored as one byte, but handed to the field as two.
            const std::uint16_t v = b;
            std::memcpy(buffer, &v, sizeof v);
        }
        return result;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        TDateTime d = 0;
        const bool result = record->GetField(field, &d);
        if (result && buffer) {
            double native;
            try {
                native = DateTimeToNative(d);
            } catch (const EConvertError&) {
                // A stored number that is no calendar day is read as day 0 instead of raising, so
                // one bad value does not stop the reading of a record. Writing is stricter, see
                // SetFieldData.
                native = DateTimeToNative(0);
            }
            std::memcpy(buffer, &native, sizeof native);
        }
        return result;
    }
    case ftGuid: {
        TGUID g;
        const bool result = record->GetField(field, &g);
        if (result && buffer) {
            const QByteArray text = GUIDToString(g).toLatin1();
            // The extra byte is the terminating zero, so the caller's buffer must have room for
            // the text and one more.
            std::memcpy(buffer, text.constData(), std::size_t(text.size()) + 1);
        }
        return result;
    }
    default:
        return record->GetField(field, buffer);
    }
}

void TDLDataSet::SetFieldData(TField* field, const void* buffer)
{
    if (TDLRecData* record = GetActiveRecData()) {
        // A null buffer sets the field to null.
        if (!buffer) {
            record->SetField(field, nullptr);
        } else {
            switch (field->DataType()) {
            case ftBoolean: {
                std::uint16_t v;
                std::memcpy(&v, buffer, sizeof v);
                // Any nonzero value is stored as 1, so stored booleans compare equal byte for
                // byte.
                const std::uint8_t b = v != 0 ? 1 : 0;
                record->SetField(field, &b);
                break;
            }
            case ftDate:
            case ftTime:
            case ftDateTime: {
                double v;
                std::memcpy(&v, buffer, sizeof v);
                // A date out of range raises here, before the record is touched, and no change
                // event is sent.
                const TDateTime d = DateTimeToNative(v);
                record->SetField(field, &d);
                break;
            }
            case ftGuid: {
                // StringToGUID raises EConvertError for a malformed text
                const TGUID g = StringToGUID(QString::fromLatin1(static_cast<const char*>(buffer)));
                record->SetField(field, &g);
                break;
            }
            default:
                record->SetField(field, buffer);
            }
        }
    }
    // Sent even when no record was there to take the value.
    DataEvent(deFieldChange, {field, ActiveRow()});
}

bool TDLDataSet::FieldIsNull(TField* field)
{
    const TDLRecData* record = GetActiveRecData();
    // Without an active record the answer is false, the same as for a field that has a value.
    return record && !record->GetHasData(field);
}

bool TDLDataSet::HasFullData(TField* field)
{
    const TDLRecData* record = GetActiveRecData();
    return record && record->GetFullData(field);
}

namespace {

// Whether the field is a TBlobField. The cast walks the class hierarchy; a
// text result or an export asks it of every memo value, of a few field
// classes, so the answer for the last class asked is kept.
bool IsBlobFieldClass(const TField* field)
{
    // Kept per thread, so no lock is needed. The comparison is by the address of the type
    // information; should one class have two addresses, the cost is only a repeated cast, not a
    // wrong answer.
    thread_local const std::type_info* tLastClass __attribute__((tls_model("initial-exec"))) = nullptr;
    thread_local bool tLastAnswer __attribute__((tls_model("initial-exec"))) = false;
    const std::type_info& type = typeid(*field);
    if (&type != tLastClass) {
        tLastAnswer = dynamic_cast<const TBlobField*>(field) != nullptr;
        tLastClass = &type;
    }
    return tLastAnswer;
}

} // namespace

std::unique_ptr<TStream> TDLDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    // A read or a change in place needs the whole value, so its deferred part is loaded first. A
    // pure write replaces the value and skips this.
    if (mode != bmWrite && field && Active())
        RequestFullData(field);
    if (!field || !IsBlobFieldClass(field))
        throw Exception(LoadResString(u"Not a blob field"_s));
    return std::make_unique<TDLBlobStream>(field, mode);
}

QByteArray TDLDataSet::ReadBlobValue(TField* field)
{
    if (!field || !IsBlobFieldClass(field))
        throw Exception(LoadResString(u"Not a blob field"_s));
    // as a read stream does: the deferred part of a value is loaded first
    if (Active())
        RequestFullData(field);
    // The record is picked after the deferred part has been asked for, so the value read is the
    // completed one. Without a record the result is empty.
    const TDLRecData* record = GetActiveRecData();
    return record ? record->GetBlobData(field) : QByteArray();
}

void TDLDataSet::WriteBlobValue(TField* field, const QByteArray& value)
{
    if (!field || !IsBlobFieldClass(field))
        throw Exception(LoadResString(u"Not a blob field"_s));
    TDLRecData* record = GetActiveRecData();
    if (!record)
        return;   // a stream without a record keeps what it is given
    if (field->ReadOnly())
        throw Exception(LoadResString(u"Field is ReadOnly "_s) + field->DisplayName());
    // The tests up to here raise to the caller. Failures from the try block on go to the
    // application's handler, so a return from this method does not prove that the value was
    // stored.
    if (State() != dsEdit && State() != dsInsert)
        throw Exception(LoadResString(u"Not editing"_s) + u' ');
    // The old value is dropped and the field marked as not null before the new one is written. If
    // storing the new value fails, the old one is not brought back.
    record->SetBlobData(field, QByteArray());
    record->SetHasData(field, true);
    // the stream's write back, whose failure is reported, not raised
    try {
        field->SetModified(true);
        record->SetBlobData(field, value);
        // An empty array is thereby kept as an empty value and not as null.
        record->SetHasData(field, true);
        record->SetModified(field, true);
        DataEvent(deFieldChange, {field, CurrentRow()});
    } catch (...) {
        HandleApplicationException();
    }
}

// ---------------------------------------------------------------------------
// Editing

void TDLDataSet::CheckEditState()
{
    switch (State()) {
    case dsEdit:
        if (!GetCanModify())
            throw Exception(LoadResString(u"Can not edit"_s));
        break;
    case dsInsert:
        if (!GetCanModify())
            throw Exception(LoadResString(u"Can not insert"_s));
        break;
    // These states pass without asking GetCanModify, which is asked only for a real edit or
    // insert.
    case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue: case dsInternalCalc:
        break;
    default:
        throw Exception(LoadResString(u"Not editing"_s));
    }
}

void TDLDataSet::InternalEdit()
{
    // Flags left from earlier work are cleared, so that after the edit they show only the fields
    // changed during it.
    ActiveBuffer()->ClearModifiedFlag();
}

void TDLDataSet::InternalPost()
{
    if (!Active() || !FRecs)
        throw EAssertionFailed(LoadResString(u"Posting on a closed dataset"_s), kUnit);
    TDLRecData* active = GetActiveRecData();
    if (!active)
        throw EAssertionFailed(LoadResString(u"Posting without an active record"_s), kUnit);
    // Key values are read from the active record before the store changes. DoAfterPost uses them
    // to find the record again, since it may then lie elsewhere.
    SavePostedKeyValues();
    if (State() == dsEdit) {
        TDLRecData* stored = FRecs->GetItems(FCurRec);
        if (!stored)
            throw EAssertionFailed(LoadResString(u"Posting to a record that is not there"_s), kUnit);
        // The stored record is overwritten in place and keeps its position, so the cursor stays
        // right.
        stored->Assign(active);
    } else {
        // The active buffer stays with the dataset, so the store is given a new record holding a
        // copy of it.
        std::unique_ptr<TDLRecData> item = NewRecData();
        item->Assign(active);
        // The bookmark flag tells an append from an insert. After an append to 3 records the count
        // is 4 and the cursor goes to 3; with an unknown count it goes one short of the place
        // InternalLast uses.
        if (active->BookmarkFlag() == bfEOF) {
            FRecs->Append(item);
            FCurRec = ValidRecordCount() ? GetUnfilteredCount() - 1 : std::numeric_limits<std::int32_t>::max() - 1;
        } else {
            // A cursor before the first record (-1) inserts at the front.
            FRecs->Insert(FCurRec < 1 ? 0 : FCurRec, item);
        }
    }
    FRecs->RecordUpdated();
}

void TDLDataSet::InternalAddRecord(const TDLRecData* buffer, bool append)
{
    ActiveBuffer()->Assign(buffer);
    // The flag is how the choice reaches InternalPost, which reads it to append or insert.
    ActiveBuffer()->SetBookmarkFlag(append ? bfEOF : bfInserted);
    InternalPost();
}

// Passes a finished record straight to the store, without the active buffer, the post events or
// the RecordUpdated call that InternalPost makes. The reference lets the store take the record
// over.
void TDLDataSet::AddRecData(std::unique_ptr<TDLRecData>& item, bool append)
{
    if (!FRecs)
        throw EAssertionFailed(LoadResString(u"No record store"_s), kUnit);
    if (append)
        FRecs->Append(item);
    else
        FRecs->Insert(FCurRec < 1 ? 0 : FCurRec, item);
}

void TDLDataSet::InternalDelete()
{
    // Records after the deleted one move up, so the cursor already stands on the next. Only when
    // the last was deleted must it step back: with 3 records and the cursor at 2, the count
    // becomes 2 and the cursor 1.
    FRecs->Delete(FCurRec);
    FRecs->RecordUpdated();
    // The cursor is a store position: with a client filter the filtered
    // count would step back from a record that still has one after it.
    if (GetRecordCount() >= 0 && FCurRec >= GetUnfilteredCount())
        --FCurRec;
    // With no record left, the active buffer is blanked so that it does not go on showing the
    // deleted values.
    if (GetRecordCount() == 0)
        InternalInitRecord(ActiveBuffer());
}

// ---------------------------------------------------------------------------
// Client-side filtering

namespace {

bool IsDateField(const TField* field)
{
    switch (field->DataType()) {
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
        return true;
    default:
        return false;
    }
}

QString QuotedSQLText(const QString& text)
{
    QString t = text;
    // Quotes inside the text are doubled before the outer ones are added: it's becomes 'it''s'.
    t.replace(u'\'', u"''"_s);
    return u'\'' + t + u'\'';
}

} // namespace

std::unique_ptr<TDLExpr> TDLDataSet::CreateFilterExpression()
{
    auto expr = std::make_unique<TDLExpr>();
    // Both callbacks hold a plain pointer to this dataset, so the expression must not outlive it.
    expr->OnGetIdentifier = [this](const QString& ident, QVariant& value) {
        GetFilterIdentifierValue(ident, value);
    };
    expr->OnCustomLike = [this](const QVariant& source, const QVariant& pattern, bool& result) {
        result = false;
        DoCustomLike(source, pattern, result);
    };
    expr->SetCaseInsensitive(false);
    // Date, time and number forms are fixed, so a filter text means the same whatever the user's
    // regional settings.
    expr->SetDateFormat(u"yyyy-mm-dd"_s);
    expr->SetTimeFormat(u"hh:mm:ss.zzz"_s);
    expr->SetDecimalSeparator(u'.');
    return expr;
}

void TDLDataSet::GetFilterIdentifierValue(const QString& Ident, QVariant& Value)
{
    QString name = Ident;
    // A name may be written in brackets or double quotes, as is needed for one with blanks: [Order
    // Date] becomes Order Date. At least two characters are required, so a lone quote is not taken
    // for a pair.
    if (name.size() >= 2
        && ((name.startsWith(u'[') && name.endsWith(u']'))
            || (name.startsWith(u'"') && name.endsWith(u'"'))))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return;
    // FilterRecord catches whatever is raised here while it evaluates the text, and the record
    // then does not pass.
    TField* field = FieldByName(name);
    // Dates travel as date variants so that a date text on the other side of
    // a comparison is read as a date.
    if (IsDateField(field) && !field->IsNull())
        Value = VarFromDateTime(field->AsDateTime());
    else
        Value = field->AsVariant();
}

void TDLDataSet::DoCustomLike(const QVariant& Source, const QVariant& Pattern, bool& Result)
{
    // Both sides are turned into text, and the wildcards are those of SQL: 'a%' matches any text
    // starting with a, 'a_' only two characters.
    Result = MatchesLike(ExprVarToStr(Source), ExprVarToStr(Pattern), u'%', u'_');
}

// True when records must be tested here: filtering is on, and there is either a handler or a
// filter text that the server does not apply. This decides whether record numbers are places in
// the store or the numbers given by CountFilteredRecords.
bool TDLDataSet::IsClientFiltered() const
{
    return FFiltered && (OnFilterRecord || (!FFilterText.isEmpty() && !GetServerFilter()));
}

bool TDLDataSet::FilterRecord(TDLRecData* Record)
{
    if (!FFiltered || (!OnFilterRecord && FFilterText.isEmpty()))
        return true;
    BeginFiltering();
    // Field reads made by the expression or the handler reach this record through
    // GetActiveRecData. The caller's record is only borrowed, not copied.
    FFilterBuffer = Record;
    bool accept = true;
    try {
        if (!FFilterText.isEmpty() && !GetServerFilter()) {
            try {
                FExpr->SetExpression(FFilterText);
                FExpr->Execute();
                const QVariant value = FExpr->Value();
                // The expression must give a value equal to true. A null result, as from comparing
                // a null field, rejects the record.
                accept = !value.isNull() && ExprCompare(value, true) == 0;
            } catch (...) {
                // A record the text cannot be evaluated for does not pass.
                accept = false;
            }
        }
        // The handler gets the verdict of the text by reference and has the last word: it can
        // reject a record that passed or admit one that failed. Unlike errors of the text, its
        // exceptions go on to the caller.
        if (OnFilterRecord)
            OnFilterRecord(this, accept);
    } catch (...) {
        EndFiltering();
        throw;
    }
    EndFiltering();
    return accept;
}

void TDLDataSet::CountFilteredRecords()
{
    if (!IsClientFiltered() || !FRecs)
        return;
    CalcRecordCount();
    BeginFiltering();
    int passed = 0;
    try {
        // Walks the whole store once and numbers the passing records from 1. If the first, third
        // and fourth of five pass, the numbers are 1, -1, 2, 3, -1 and the count is 3.
        // PositionOfRecNo relies on these numbers rising with the position.
        const int count = GetUnfilteredCount();
        for (int i = 0; i < count; ++i) {
            TDLRecData* record = FRecs->GetItems(i);
            if (!record)
                continue;
            if (FilterRecord(record))
                record->SetIndex(++passed);
            else
                record->SetIndex(-1);
        }
    } catch (...) {
        EndFiltering();
        throw;
    }
    EndFiltering();
    // Set only after a full walk, so an exception from a handler leaves the former count.
    FFilteredCount = passed;
}

int TDLDataSet::FilteredCount()
{
    return Active() && IsClientFiltered() ? FFilteredCount : GetUnfilteredCount();
}

int TDLDataSet::FilteredRecNo()
{
    if (!Active() || !IsClientFiltered())
        return GetUnfilteredRecNo();
    // During a calculation or a filter test the cursor belongs to the fetch in progress and must
    // not be moved to the active record.
    if (State() != dsCalcFields && !FFiltering)
        UpdateCursorPos();
    if (!FRecs || FCurRec < 0 || FCurRec >= FRecs->Count())
        return -1;
    const TDLRecData* record = FRecs->GetItems(FCurRec);
    return record ? int(record->Index()) : -1;
}

void TDLDataSet::Reopen(const std::function<void()>& restoreSetting)
{
    // Controls are held off so that bound views do not show the closed state in between.
    TControlsDisabled disabled(this);
    try {
        Close();
    } catch (...) {
        // Still open in its edit: its count and numbers are those of the old setting.
        if (Active())
            restoreSetting();
        throw;
    }
    Open();
    First();
}

void TDLDataSet::SetFiltered(bool value)
{
    if (FFiltered == value)
        return;
    FFiltered = value;
    Uninitialize();
    if (Active())
        Reopen([this, value] { FFiltered = !value; });
}

void TDLDataSet::SetFilter(const QString& value)
{
    if (FFilterText == value)
        return;
    // The old text is copied because the function that restores it may run after FFilterText has
    // changed.
    const QString old = FFilterText;
    FFilterText = value;
    Uninitialize();
    // A text that is not in use changes no record's visibility, so it is only stored until
    // filtering is switched on.
    if (Active() && FFiltered)
        Reopen([this, old] { FFilterText = old; });
}

void TDLDataSet::SetFilterOptions(TFilterOptions value)
{
    FFilterOptions = value;
    FExpr->SetCaseInsensitive(value.testFlag(foCaseInsensitive));
}

void TDLDataSet::DoAfterOpen()
{
    // Counting comes before the inherited call, so the code run by that call already finds valid
    // record numbers.
    CountFilteredRecords();
    // Links were told of the opening before the count existed: a view that
    // sized itself then learns the filtered count now.
    if (IsClientFiltered())
        DataEvent(deDataSetChange);
    TDataSet::DoAfterOpen();
}

// ---------------------------------------------------------------------------
// Locate, lookup and key relocation

namespace {

// Finding a record again after a post or a refresh walks row by row; this limit keeps that from
// running through a large result.
constexpr int kRelocateMaxRows = 5000;

bool IsSmallNumberType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Short: case QMetaType::Int: case QMetaType::Float: case QMetaType::SChar:
    case QMetaType::Char: case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}

QString WithoutTrailingBlanks(const QString& text)
{
    qsizetype n = text.size();
    // Only blanks at the end go, so ' ab  ' becomes ' ab'.
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.left(n);
}

bool SameBlobValue(const QVariant& key, const QVariant& value)
{
    // Values of different types are never equal here, even where a conversion would make them so.
    // Lists are compared element by element, going down into nested lists.
    if (key.metaType() != value.metaType())
        return false;
    if (key.typeId() == QMetaType::QVariantList) {
        const QVariantList a = key.toList();
        const QVariantList b = value.toList();
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!SameBlobValue(a[i], b[i]))
                return false;
        return true;
    }
    return key == value;
}

bool FieldMatches(TField* field, const QVariant& key, TLocateOptions options)
{
    const QVariant value = field->AsVariant();
    // A null key matches a null field and nothing else.
    if (value.isNull())
        return key.isNull();
    if (key.isNull())
        return false;
    QVariant converted = value;
    // The field's value is brought to the key's type, not the reverse, and a value that cannot be
    // converted is no match.
    if (!converted.convert(key.metaType()))
        return false;
    switch (field->DataType()) {
    case ftString: {
        // LocateRecord has already trimmed the key and set its case, so only the field's side is
        // treated here. With both options set, the key 'ab' arrives as 'AB' and matches the field
        // 'Abc  ' as the start of 'ABC'.
        QString s = WithoutTrailingBlanks(field->AsString());
        if (options.testFlag(loCaseInsensitive))
            s = s.toUpper();
        const QString k = key.toString();
        return options.testFlag(loPartialKey) ? s.startsWith(k) : s == k;
    }
    case ftBlob:
    case ftGraphic:
        return SameBlobValue(key, value);
    default:
        return converted == key;
    }
}

} // namespace

bool TDLDataSet::LocateRecord(const QString& KeyFields, TVariantDynArray KeyValues,
                              TLocateOptions Options, int MaxRows)
{
    TControlsDisabled disabled(this);
    std::vector<TField*> fields;
    GetFieldList(&fields, KeyFields);
    // One value is needed for each key field; a mismatch finds nothing and does not move the
    // cursor.
    if (fields.size() != KeyValues.size())
        return false;
    const TBookmark saved = GetBookmark();
    for (std::size_t i = 0; i < KeyValues.size(); ++i) {
        QVariant& key = KeyValues[i];
        if (fields[i]->DataType() == ftString && !key.isNull()) {
            QString text = key.toString();
            if (Options.testFlag(loCaseInsensitive))
                text = text.toUpper();
            // Keys are prepared once before the walk, not for every row.
            key = WithoutTrailingBlanks(text);
        }
        // Short numeric types are widened to 64 bits so that one comparison form serves them. A
        // float is rounded, with halves going to the even number: 2.5 becomes 2 and 3.5 becomes 4.
        // A double is not in this group and keeps its fraction.
        if (IsSmallNumberType(key))
            key = key.typeId() == QMetaType::Float ? qint64(RoundHalfEven(key.toDouble()))
                                                   : key.toLongLong();
    }
    if (Eof())
        First();
    bool found = false;
    int moves = 0;
    for (;;) {
        // The current record is tested first, which makes a repeated search for the same key
        // cheap. Only then does the walk start at the first record.
        found = true;
        for (std::size_t i = 0; i < fields.size() && found; ++i)
            found = FieldMatches(fields[i], KeyValues[i], Options);
        if (found)
            break;
        if (moves == 0)
            First();
        else
            Next();
        ++moves;
        // The limit counts moves, not tests. With MaxRows 2 the current record and the first two
        // rows are tested, and the third move ends the search.
        if (Eof() || (MaxRows > 0 && moves > MaxRows))
            break;
    }
    // On failure the cursor has wandered, so the former record is sought again, provided its
    // bookmark is still valid.
    if (found)
        CursorPosChanged();
    else if (!saved.isEmpty() && BookmarkValid(saved))
        GotoBookmark(saved);
    return found;
}

bool TDLDataSet::Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options)
{
    return LocateWithin(KeyFields, KeyValues, Options, 0);
}

bool TDLDataSet::LocateWithin(const QString& KeyFields, const QVariant& KeyValues,
                              TLocateOptions Options, int MaxRows)
{
    // The event before scrolling is sent even if nothing is found; the one after it only when the
    // record was found.
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, VarToVariantArray(KeyValues), Options, MaxRows);
    if (found)
        DoAfterScroll();
    return found;
}

QVariant TDLDataSet::Lookup(const QString& KeyFields, const QVariant& KeyValues,
                            const QString& ResultFields)
{
    // The search really moves the dataset, so after a successful lookup it stands on the record
    // found. No scroll events are sent from here, unlike in LocateWithin.
    if (!LocateRecord(KeyFields, VarToVariantArray(KeyValues), {}, 0) || ResultFields.isEmpty())
        return {};
    const TVariantDynArray values = GetFieldValues(this, ResultFields);
    // One result field gives its plain value, several give a list in the order of the names.
    if (values.size() == 1)
        return values.front();
    return QVariantList(values.begin(), values.end());
}

void TDLDataSet::SavePostedKeyValues()
{
    // Without key names nothing is saved, and RelocatePostedRecord then does nothing.
    if (GetActiveRecData() && !FKeyFieldNames.isEmpty())
        FPostedKeyValues = GetFieldValues(this, FKeyFieldNames);
}

bool TDLDataSet::RelocatePostedRecord()
{
    if (FKeyFieldNames.isEmpty() || FPostedKeyValues.empty())
        return false;
    return LocateRecord(FKeyFieldNames, FPostedKeyValues, {}, kRelocateMaxRows);
}

void TDLDataSet::DoAfterPost()
{
    try {
        RelocatePostedRecord();
    } catch (...) {
        // The values serve one post only. They are cleared on failure too, or a later post could
        // search with them.
        FPostedKeyValues.clear();
        throw;
    }
    FPostedKeyValues.clear();
    TDataSet::DoAfterPost();
}

bool TDLDataSet::PrepareForRecNo(int ARecNo)
{
    return ARecNo >= 1 && ARecNo <= GetRecordCount();
}

void TDLDataSet::InternalRefresh()
{
    CheckActive();
    // Everything needed to find the place again is taken before Close, which releases the records.
    const QString keys = FKeyFieldNames;
    TVariantDynArray values;
    if (HasRecord() && !keys.isEmpty()) {
        try {
            values = GetFieldValues(this, keys);
        } catch (const EDatabaseError&) {
            // If a key field cannot be read, the refresh goes on and relies on the record number
            // alone.
            values.clear();
        }
    }
    const int recNo = GetRecNo();
    const bool counted = ValidRecordCount();
    TControlsDisabled disabled(this);
    Close();
    Open();
    RestoreCursor(keys, values, recNo, counted);
}

void TDLDataSet::RestoreCursor(const QString& KeyFields, const TVariantDynArray& KeyValues, int ARecNo,
                               bool ACounted)
{
    // The record number is tried first and gives a fallback place; the key search below then
    // overrides it if the record is found. Number 1 needs no move, and a number taken while the
    // count was unknown is not used.
    if (ACounted && ARecNo > 1 && PrepareForRecNo(ARecNo)) {
        SetRecNo(ARecNo);
        UpdateCursorPos();
    }
    if (KeyFields.isEmpty() || KeyValues.empty())
        return;
    QStringList names;
    TVariantDynArray values;
    qsizetype index = 1;
    // ExtractListItem moves index past each name, and i advances with it even for a name that no
    // longer exists. That keeps each value with its own name: if A is gone from 'A;B', B is still
    // paired with the second value.
    for (std::size_t i = 0; index <= KeyFields.size() && i < KeyValues.size(); ++i) {
        const QString name = ExtractListItem(KeyFields, index, u';');
        if (FindField(name)) {
            names.append(name);
            values.push_back(KeyValues[i]);
        }
    }
    if (names.isEmpty())
        return;
    try {
        LocateRecord(names.join(u';'), values, {}, kRelocateMaxRows);
    } catch (const EDatabaseError&) {
        // The place after the refresh stays where the record number left it.
    }
}

// ---------------------------------------------------------------------------
// Services for descendants

void TDLDataSet::EnsureInitialized()
{
    if (!FInitialized)
        Initialize();
}

TFieldType TDLDataSet::DataTypeToSupportedDataType(TFieldType DataType)
{
    return TDLDataSetData::DataTypeToSupportedDataType(DataType);
}

void TDLDataSet::DiscardData(TField* Field)
{
    if (TDLRecData* record = GetActiveRecData())
        record->DiscardData(Field);
}

void TDLDataSet::DiscardData(const TDataTypes& FieldTypes)
{
    // Applies to the active record only, one field at a time.
    for (int i = 0; i < FieldCount(); ++i)
        if (FieldTypes.Contains(Fields()[i]->DataType()))
            DiscardData(Fields()[i]);
}

QString TDLDataSet::GetGUIDFieldAsString(TField* Field, bool Quote)
{
    const QString text = Field->AsString();
    return Quote ? QuotedSQLText(text) : text;
}

// The base answer of this group is false with the output emptied, so a caller reusing one variable
// for many fields does not read the value of the field before.
bool TDLDataSet::SuspiciousValueAsText(TField* /*Field*/, QString& Text)
{
    Text.clear();
    return false;
}

bool TDLDataSet::SuspiciousValueAsSQL(TField* /*Field*/, QString& Literal)
{
    Literal.clear();
    return false;
}

bool TDLDataSet::SuspiciousValueAsVariant(TField* /*Field*/, QVariant& Value)
{
    Value = QVariant();
    return false;
}

bool TDLDataSet::SuspiciousValueAsBytes(TField* /*Field*/, QByteArray& Bytes)
{
    Bytes.clear();
    return false;
}

std::unique_ptr<TDLRowScan> TDLDataSet::MakeRowScan(const std::vector<TDLScannedField>& /*Fields*/,
    const TDataSearchMatcher& /*Matcher*/)
{
    // Null tells the caller that no scan is on offer and that it has to read the rows in the usual
    // way.
    return nullptr;
}

TDLDataSet::TSuspiciousForm TDLDataSet::SuspiciousValueAsBytesOrText(TField* Field, QByteArray& Bytes,
    QString& Text)
{
    // Bytes are preferred, and text is asked for only when there are none. Bytes has then been
    // emptied by the base answer.
    if (SuspiciousValueAsBytes(Field, Bytes))
        return sfBytes;
    return SuspiciousValueAsText(Field, Text) ? sfText : sfNone;
}

bool TDLDataSet::GetRawFieldData(TField* Field, QByteArray& Data)
{
    const TDLRecData* record = GetActiveRecData();
    if (!record)
        return false;
    Data = record->GetRawData(Field);
    // The bytes are filled in even for a null field; the returned flag is what tells null from a
    // value. Without an active record, Data is left as it was.
    return record->GetHasData(Field);
}

void TDLDataSet::SetRawFieldData(TField* Field, const QByteArray& Data, bool NotNull)
{
    if (TDLRecData* record = GetActiveRecData()) {
        record->SetRawData(Field, Data);
        // The null flag is set after the data, so the caller's NotNull decides whatever the data
        // looks like.
        record->SetHasData(Field, NotNull);
    }
    DataEvent(deFieldChange, {Field, ActiveRow()});
}

bool TDLDataSet::GetNativeFieldData(TField* Field, QByteArray& Data)
{
    const TDLRecData* record = GetActiveRecData();
    if (!record)
        return false;
    Data = record->GetNativeData(Field);
    return record->GetHasData(Field);
}

void TDLDataSet::SetNativeFieldData(TField* Field, const QByteArray& Data, bool NotNull)
{
    // Follows SetRawFieldData but takes the data in the record's native form, with the same order
    // of data before flag.
    if (TDLRecData* record = GetActiveRecData()) {
        record->SetNativeData(Field, Data);
        record->SetHasData(Field, NotNull);
    }
    DataEvent(deFieldChange, {Field, ActiveRow()});
}

void TDLDataSet::GetFieldList(std::vector<TField*>* List, const QString& FieldNames)
{
    if (List)
        TDataSet::GetFieldList(*List, FieldNames);
}

void TDLDataSet::AssignFields(const std::vector<TField*>& Fields)
{
    Close();
    // The dataset's own fields are destroyed before the list is read, so the fields passed in must
    // belong to another dataset.
    DestroyFields();
    FieldDefs().Clear();
    for (const TField* field : Fields) {
        if (!field->Visible())
            continue;
        int size = 0;
        // A size is carried over only for these types; the rest get 0. Hidden fields are left out,
        // and none of the new definitions is required.
        switch (field->DataType()) {
        case ftString: case ftWideString: case ftGuid: case ftWideMemo:
            size = field->Size();
            break;
        default:
            break;
        }
        FieldDefs().Add(field->FieldName(), DataTypeToSupportedDataType(field->DataType()), size, false);
    }
}

void TDLDataSet::CopyRecord(TDataSet* ADataSet)
{
    if (!ADataSet->Active())
        throw Exception(u"Source dataset closed"_s);
    // The new record passes through the normal append and post, with their events and checks.
    // CopyRecs takes the bulk way instead.
    Append();
    CopyFieldsFrom(ADataSet);
    Post();
}

void TDLDataSet::CopyFieldsFrom(TDataSet* ADataSet)
{
    auto* source = qobject_cast<TDLDataSet*>(ADataSet);
    const TFields& fields = ADataSet->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* other = fields[i];
        TField* own = FindField(other->FieldName());
        if (!own)
            continue;
        if (source) {
            // A value of which only a part has been loaded would be copied cut short, so the rest
            // is fetched first, and failure to do so stops the copy.
            if (!source->RequestFullData(other))
                throw Exception(u"Could not load data for field ["_s + other->FieldName() + u']');
            TDLRecData* target = GetActiveRecData();
            const TDLRecData* from = source->GetActiveRecData();
            if (!target || !from)
                throw EAssertionFailed(u"Copying without an active record"_s, kUnit);
            // Between two datasets of this kind the value goes from record to record without
            // passing through a variant. Both records are looked up after the load above.
            target->CopyField(from, own, other);
        } else if ((own->DataType() == ftString || own->DataType() == ftMemo)
                   && (other->DataType() == ftWideString || other->DataType() == ftWideMemo)) {
            // Wide text going into a narrow field takes the text route; other pairs go through a
            // variant.
            own->SetAsString(other->AsWideString());
        } else {
            own->SetAsVariant(other->AsVariant());
        }
    }
}

void TDLDataSet::CopyRecs(TDataSet* ADataSet, const TDLCopyProgressEvent& AProgress)
{
    if (!ADataSet->Active())
        throw Exception(u"Source dataset closed"_s);
    // Bulk mode is switched on before opening, so every way out from here has to call EndBulkCopy.
    BeginBulkCopy();
    try {
        Open();
    } catch (...) {
        EndBulkCopy();
        throw;
    }
    ADataSet->DisableControls();
    std::unique_ptr<TRecordAppender> appender;
    try {
        const TBookmark saved = ADataSet->GetBookmark();
        ADataSet->First();
        qint64 copied = 0;
        bool cancel = false;
        appender = MakeRecordAppender();
        // The appender first tries to copy the records by itself. It returns false if it did not
        // do them all, with copied telling how many are done; the callback returns true to stop
        // it.
        const bool whole = appender->CopyRecords(ADataSet, copied, [&](qint64 count) {
            if (AProgress)
                AProgress(this, count, cancel);
            return cancel;
        });
        // The source is still at its first record, so moving by the number already copied reaches
        // the next one due: after 200 rows, the 201st. MoveBy takes an int, hence the cap.
        if (!whole && copied > 0)
            ADataSet->MoveBy(int(std::min<qint64>(copied, std::numeric_limits<int>::max())));
        while (!whole && !cancel && !ADataSet->Eof()) {
            appender->BeginRecord();
            CopyFieldsFrom(ADataSet);
            appender->WriteRecord();
            ADataSet->Next();
            ++copied;
            // Progress is reported once every kCopyProgressStep rows. Cancelling is not an error:
            // the loop ends, the source returns to its place and the appender is finished as
            // usual.
            if (AProgress && copied % TRecordAppender::kCopyProgressStep == 0) {
                AProgress(this, copied, cancel);
                if (cancel)
                    break;
            }
        }
        // The source goes back to the record it showed before the copy, while its controls are
        // still disabled.
        if (!saved.isEmpty() && ADataSet->BookmarkValid(saved))
            ADataSet->GotoBookmark(saved);
    } catch (...) {
        if (appender)
            try {
                appender->Finish();
            } catch (...) {
                // the copy's own error is the one to pass on
            }
        EndBulkCopy();
        ADataSet->EnableControls();
        throw;
    }
    EndBulkCopy();
    ADataSet->EnableControls();
    // the dataset learns of the stored rows as it browses again
    appender->Finish();
    if (Active())
        First();
}

// ---------------------------------------------------------------------------
// Routines for a field of any dataset

QString GUIDFieldAsString(TField* Field, bool Quote)
{
    // Serves fields of any dataset: one of this kind answers by its own rule, others by the
    // field's plain text. The cast gives null for a dataset of another kind.
    if (auto* dataSet = qobject_cast<TDLDataSet*>(Field->DataSet()))
        return dataSet->GetGUIDFieldAsString(Field, Quote);
    const QString text = Field->AsString();
    return Quote ? QuotedSQLText(text) : text;
}

bool FieldSuspiciousValueAsText(TField* Field, QString& Text)
{
    // A null field is allowed and gets the same answer as a field of a foreign dataset: false with
    // the output emptied. The three functions below follow the same pattern.
    if (auto* dataSet = Field ? qobject_cast<TDLDataSet*>(Field->DataSet()) : nullptr)
        return dataSet->SuspiciousValueAsText(Field, Text);
    Text.clear();
    return false;
}

bool FieldSuspiciousValueAsSQL(TField* Field, QString& Literal)
{
    if (auto* dataSet = Field ? qobject_cast<TDLDataSet*>(Field->DataSet()) : nullptr)
        return dataSet->SuspiciousValueAsSQL(Field, Literal);
    Literal.clear();
    return false;
}

bool FieldSuspiciousValueAsVariant(TField* Field, QVariant& Value)
{
    if (auto* dataSet = Field ? qobject_cast<TDLDataSet*>(Field->DataSet()) : nullptr)
        return dataSet->SuspiciousValueAsVariant(Field, Value);
    Value = QVariant();
    return false;
}

bool FieldSuspiciousValueAsBytes(TField* Field, QByteArray& Bytes)
{
    if (auto* dataSet = Field ? qobject_cast<TDLDataSet*>(Field->DataSet()) : nullptr)
        return dataSet->SuspiciousValueAsBytes(Field, Bytes);
    Bytes.clear();
    return false;
}
