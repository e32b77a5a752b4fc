#include "Zel.DataSet.h"

#include "Zel.Data.Blobs.h"
#include "Zel.System.Interfaces.h"
#include "Zel.System.Logging.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QDate>

#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <cstring>
#include <limits>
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
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay)
        throw EConvertError(LoadResString(u"Invalid argument to date encode"_s));
    return value;
}

} // namespace

TDLDataSet::TDLDataSet(QObject* owner) : TDataSet(owner)
{
}

TDLDataSet::~TDLDataSet()
{
    try {
        Close();
    } catch (...) {
        // Only the kind of failure is written: messages of a failed post can
        // quote the values being written.
        QString kind = u"unknown error"_s;
        try {
            throw;
        } catch (const std::exception& e) {
            int status = 0;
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

void TDLDataSet::Initialize()
{
    FInitialized = true;
    FKeyFieldNames.clear();
}

TDLRecData* TDLDataSet::GetActiveRecData() const
{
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
        if (FOldBuffer) {
            auto* self = const_cast<TDLDataSet*>(this);
            self->GetRecord(FOldBuffer.get(), gmCurrent, false);
        }
        return FOldBuffer.get();
    default:
        return nullptr;
    }
}

int TDLDataSet::GetUnfilteredRecNo()
{
    if (State() == dsEdit || State() == dsInsert || GetRecordCount() < 1)
        return 0;
    if (State() != dsCalcFields)
        UpdateCursorPos();
    return FCurRec == -1 ? 1 : FCurRec + 1;
}

void TDLDataSet::SetRecNo(int value)
{
    const int count = GetRecordCount();
    if (value < 1 || (count >= 0 && value > count) || value == GetRecNo())
        return;
    CheckBrowseMode();
    DoBeforeScroll();
    FCurRec = value - 1;
    Resync();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
}

qint64 TDLDataSet::ActiveRow()
{
    if (!HasRecord() || State() == dsInsert || !FRecs)
        return -1;
    UpdateCursorPos();
    if (FCurRec < 0 || FCurRec >= GetUnfilteredCount())
        return -1;
    if (IsClientFiltered()) {
        const TDLRecData* r = FRecs->GetItems(FCurRec);
        return r && r->Index() > 0 ? r->Index() - 1 : -1;
    }
    return FCurRec;
}

TDLRecData* TDLDataSet::RowRecData(qint64 row) const
{
    if (!FRecs || row < 0 || row > std::numeric_limits<int>::max())
        return nullptr;
    return FRecs->GetItems(int(row));
}

// ---------------------------------------------------------------------------
// Buffers and fetching

std::unique_ptr<TDLRecData> TDLDataSet::NewRecData()
{
    if (!FRecs)
        throw EAssertionFailed(LoadResString(u"No record store"_s), kUnit);
    return FRecs->CreateRecData(GetRecDataClass());
}

TDLRecData* TDLDataSet::AllocRecBuf()
{
    return NewRecData().release();
}

void TDLDataSet::FreeRecBuf(TDLRecData*& buffer)
{
    delete buffer;
    buffer = nullptr;
}

TGetResult TDLDataSet::FetchRecord(TDLRecData* buffer, TGetMode mode, bool doCheck)
{
    if (!FRecs)
        return grError;
    FRecs->UpdateBufferCount();
    const int unfiltered = GetUnfilteredCount();
    TGetResult result = grOK;
    if (unfiltered == 0) {
        result = grEOF;
    } else {
        switch (mode) {
        case gmNext:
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
    if (result == grOK) {
        if (const TDLRecData* record = FRecs->GetItems(FCurRec)) {
            buffer->Assign(record);
            buffer->SetBookmarkFlag(bfCurrent);
            buffer->UpdateBookmark(FCurRec);
            GetCalcFields(buffer);
        } else {
            result = grEOF;
            FCurRec = GetUnfilteredCount();
        }
    }
    if (result == grError && doCheck)
        throw EDatabaseError(LoadResString(u"Record not found"_s), this);
    return result;
}

TGetResult TDLDataSet::GetRecord(TDLRecData* buffer, TGetMode mode, bool doCheck)
{
    BeginFiltering();
    try {
        TGetResult result;
        for (;;) {
            result = FetchRecord(buffer, mode, doCheck);
            if (result != grOK || FilterRecord(buffer))
                break;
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
    const TDataTypes supported = FRecs ? FRecs->GetSupportedTypes() : TDLDataSetData::SupportedTypes();
    return supported.Contains(fieldType) ? DefaultFieldClass(fieldType) : nullptr;
}

// ---------------------------------------------------------------------------
// Navigation and bookmarks

void TDLDataSet::InternalLast()
{
    FCurRec = ValidRecordCount() ? GetRecordCount() : std::numeric_limits<std::int32_t>::max();
}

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

void TDLDataSet::InternalGotoBookmark(const TBookmark& bookmark)
{
    if (!GotoBookmarkCore(bookmark.constData()))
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
    if (!GotoBookmarkCore(buffer->BookmarkData()->GetBookmarkPtr()))
        throw EBookmarkError(LoadResString(u"Bookmark not found"_s), this);
}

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
    CheckBrowseMode();
    DoBeforeScroll();
    const bool found = GotoBookmarkCore(bookmark.constData());
    Resync();
    DataEvent(deDataSetScroll, {nullptr, ActiveRow()});
    DoAfterScroll();
    return found;
}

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
    switch (field->DataType()) {
    case ftBoolean: {
        std::uint8_t b = 0;
        const bool result = record->GetField(field, &b);
        if (result && buffer) {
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
        if (!buffer) {
            record->SetField(field, nullptr);
        } else {
            switch (field->DataType()) {
            case ftBoolean: {
                std::uint16_t v;
                std::memcpy(&v, buffer, sizeof v);
                const std::uint8_t b = v != 0 ? 1 : 0;
                record->SetField(field, &b);
                break;
            }
            case ftDate:
            case ftTime:
            case ftDateTime: {
                double v;
                std::memcpy(&v, buffer, sizeof v);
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
    DataEvent(deFieldChange, {field, ActiveRow()});
}

bool TDLDataSet::FieldIsNull(TField* field)
{
    const TDLRecData* record = GetActiveRecData();
    return record && !record->GetHasData(field);
}

bool TDLDataSet::HasFullData(TField* field)
{
    const TDLRecData* record = GetActiveRecData();
    return record && record->GetFullData(field);
}

std::unique_ptr<TStream> TDLDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode)
{
    if (!dynamic_cast<TBlobField*>(field))
        throw Exception(LoadResString(u"Not a blob field"_s));
    return std::make_unique<TDLBlobStream>(field, mode);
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
    case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue: case dsInternalCalc:
        break;
    default:
        throw Exception(LoadResString(u"Not editing"_s));
    }
}

void TDLDataSet::InternalEdit()
{
    ActiveBuffer()->ClearModifiedFlag();
}

void TDLDataSet::InternalPost()
{
    if (!Active() || !FRecs)
        throw EAssertionFailed(LoadResString(u"Posting on a closed dataset"_s), kUnit);
    TDLRecData* active = GetActiveRecData();
    if (!active)
        throw EAssertionFailed(LoadResString(u"Posting without an active record"_s), kUnit);
    SavePostedKeyValues();
    if (State() == dsEdit) {
        TDLRecData* stored = FRecs->GetItems(FCurRec);
        if (!stored)
            throw EAssertionFailed(LoadResString(u"Posting to a record that is not there"_s), kUnit);
        stored->Assign(active);
    } else {
        std::unique_ptr<TDLRecData> item = NewRecData();
        item->Assign(active);
        if (active->BookmarkFlag() == bfEOF) {
            FRecs->Append(item);
            FCurRec = ValidRecordCount() ? GetRecordCount() - 1 : std::numeric_limits<std::int32_t>::max() - 1;
        } else {
            FRecs->Insert(FCurRec < 1 ? 0 : FCurRec, item);
        }
    }
    FRecs->RecordUpdated();
}

void TDLDataSet::InternalAddRecord(const TDLRecData* buffer, bool append)
{
    ActiveBuffer()->Assign(buffer);
    ActiveBuffer()->SetBookmarkFlag(append ? bfEOF : bfInserted);
    InternalPost();
}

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
    FRecs->Delete(FCurRec);
    FRecs->RecordUpdated();
    const int count = GetRecordCount();
    if (count >= 0 && FCurRec >= count)
        --FCurRec;
    if (GetRecordCount() == 0)
        InternalInitRecord(ActiveBuffer());
}
