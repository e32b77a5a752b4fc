/*
 * Serves records by absolute index from a list that covers just one stretch of the result.
 * GetItems, SetItems, Insert and Delete go through EnsureLoaded, which picks a new offset, empties
 * the list and raises OnLoadRecords; the handler is expected to add rows through Append before it
 * returns. List slots are relative to FOffset, while indexes are absolute and record numbers are
 * the index plus one. The two derived stores add bookmarks on top of this: one turns a number
 * straight into an index, the other falls back to comparing key values once its update count has
 * moved on.
 */
#include "Zel.Data.BufferedData.h"

#include "Zel.DataSet.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr char kUnit[] = "Zel.Data.BufferedData";

// The cast is unchecked, so these stores work only when the dataset given to the constructor is a
// TDLDataSet.
TDLDataSet* Owner(const TDLDataSetData* store)
{
    return static_cast<TDLDataSet*>(store->DataSet());
}

std::uint32_t ReadU32(const void* p)
{
    return qFromLittleEndian<std::uint32_t>(p);
}

// Low byte first on every platform, so 258 is appended as 02 01 00 00 and ReadU32 gives 258 back.
void AppendU32(QByteArray& out, std::uint32_t v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

// The 1-based number of a read-only bookmark; 0 when it is not one.
std::uint32_t ReadOnlyNumber(const TBookmark& bookmark)
{
    return bookmark.size() == 4 ? ReadU32(bookmark.constData()) : 0;
}

// A bookmark compared with another: 0 for the same array (two empty ones
// included), an empty one before any other; nullopt when both hold bytes.
std::optional<int> CompareBookmarkArrays(const TBookmark& a, const TBookmark& b)
{
    if (a.constData() == b.constData() || (a.isEmpty() && b.isEmpty()))
        return 0;
    if (a.isEmpty())
        return -1;
    if (b.isEmpty())
        return 1;
    return std::nullopt;
}

// Compares instead of subtracting, since the difference of two unsigned numbers need not fit an
// int: 3000000000 against 1 must give 1, not a wrapped negative.
int CompareUnsigned(std::uint32_t a, std::uint32_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Checks the length only. It guarantees that the fields at bytes 4, 8 and 12 can be read, and says
// nothing about the magic or the key length.
bool WellFormedEditable(const TBookmark& b)
{
    return b.size() >= kBufferedBookmarkHeader;
}

} // namespace

TDLBufferedData::TDLBufferedData(TDataSet* dataSet) : TDLListData(dataSet) {}

TDataTypes TDLBufferedData::SupportedTypes()
{
    TDataTypes types = TDLDataSetData::SupportedTypes();
    types.Exclude(ftInteger);
    return types;
}

int TDLBufferedData::GetCount() const
{
    // The dataset's base count asks the store again: one that does not
    // answer for itself would recurse without end.
    if (FCounting)
        throw EAssertionFailed(LoadResString(u"A dataset over a buffered store answers its own count"_s), kUnit);
    // The flag has to be lowered on the throwing path too; left set after a failed count, it would
    // make each later GetCount throw the assertion.
    FCounting = true;
    try {
        const int count = Owner(this)->GetUnfilteredCount();
        FCounting = false;
        return count;
    } catch (...) {
        FCounting = false;
        throw;
    }
}

// Compares the result's size with the list's: 300 rows all held give true, 512 held out of 5000
// give false. Each call asks the owner for its count.
bool TDLBufferedData::AllRecordsLoaded() const
{
    return GetCount() == StoredCount();
}

void TDLBufferedData::SetRecycleRecords(bool value)
{
    FRecycle = value;
    if (!value)
        FSpare.clear();
}

void TDLBufferedData::Clear()
{
    // Moving the records out leaves null pointers in FList, so nothing may read the list between
    // this loop and the base Clear.
    if (FRecycle)
        for (std::unique_ptr<TDLRecData>& record : FList)
            FSpare.push_back(std::move(record));
    TDLListData::Clear();
}

// Only the last spare is looked at. It is reused when the same factory is asked for again and its
// dynamic type equals that of the last record the factory made; otherwise a new record is built
// and the spares stay where they are.
std::unique_ptr<TDLRecData> TDLBufferedData::MakeRecord(TRecDataClass recDataClass,
    TBookmarkDataClass bookmarkClass)
{
    // a kept record serves only for a record of its own class
    if (FRecycle && !FSpare.empty() && FMadeClass == recDataClass && FMadeType
        && typeid(*FSpare.back()) == *FMadeType) {
        std::unique_ptr<TDLRecData> record = std::move(FSpare.back());
        FSpare.pop_back();
        record->Renew(bookmarkClass);
        return record;
    }
    std::unique_ptr<TDLRecData> record = recDataClass(this, bookmarkClass);
    FMadeClass = recDataClass;
    FMadeType = &typeid(*record);
    return record;
}

void TDLBufferedData::SetOffset(int value)
{
    if (value < 0)
        throw Exception(LoadResString(u"Invalid offset"_s));
    if (value != FOffset)
        Clear();
    FOffset = value;
}

void TDLBufferedData::MoveWindow(int value)
{
    if (value < 0)
        throw Exception(LoadResString(u"Invalid offset"_s));
    FOffset = value;
    // SetIndex takes the 1-based number and UpdateBookmark the 0-based index: with value 100 the
    // first record gets number 101 and its bookmark holder is passed 100, which it stores as 101.
    for (int i = 0; i < StoredCount(); ++i) {
        Stored(i)->SetIndex(qint64(value) + i + 1);
        Stored(i)->UpdateBookmark(value + i);
    }
    // In the editable store this raises the update count, which stops older bookmarks from being
    // resolved by a number that now belongs to another row.
    RecordUpdated();
}

void TDLBufferedData::SetLimit(int value)
{
    if (value != FLimit)
        Clear();
    FLimit = value;
}

bool TDLBufferedData::EnsureLoaded(int index)
{
    // A record asked for while the window is being read (a repaint the read's
    // progress lets through) waits: moving the window now would drop the rows
    // being stored and file the rest under the other offset.
    if (!IsStored(index) && !FLoading) {
        qint64 offset;
        if (!FSmartBuffering) {
            // Centres the window on the index: with a limit of 512, index 1000 gives offset 744
            // and a window of 744 to 1255.
            offset = qint64(index) - FLimit / 2;
        } else if (FOffset < index) {
            FBackSteps = 0;
            const qint64 end = qint64(FOffset) + StoredCount();
            // Going forward, the next window starts where the stored one ends, so no row is read
            // twice: with 0 to 511 stored, index 600 gives offset 512. From index 1024 on, that
            // window would not reach the index, so it starts at the index itself.
            offset = StoredCount() == 0 || index >= end + FLimit ? index : end;
        } else {
            // half a window back first, whole windows once scrolling up goes on
            if (FBackSteps < 2)
                ++FBackSteps;
            // With a limit of 512 and offset 2000, index 1999 gives 1743. If index 1742 is asked
            // for next, the second step gives 1230, which the bound below raises to 1231 so that
            // the window still ends on 1742.
            offset = qint64(index) - qint64(FLimit) * FBackSteps / 2;
        }
        // These bounds apply in this order: the window must reach the index, must not start below
        // zero, and its end must still fit an int.
        offset = std::max(offset, qint64(index) - FLimit + 1);
        offset = std::max<qint64>(offset, 0);
        offset = std::min<qint64>(offset, qint64(INT_MAX) - FLimit);
        SetOffset(int(offset));
        if (OnLoadRecords) {
            FLoading = true;
            // The guard lowers the flag even if the handler throws; otherwise no later request
            // could move the window.
            const auto done = qScopeGuard([this] { FLoading = false; });
            OnLoadRecords(this, FOffset, FLimit);
        }
    }
    // A high-water mark: 512 rows stored from offset 512 raise it to 1024, and moving back to an
    // earlier window does not lower it here.
    if (StoredCount() > 0)
        FLastRecNo = std::max(FLastRecNo, qint64(FOffset) + StoredCount());
    return IsStored(index);
}

TDLRecData* TDLBufferedData::GetItems(int index) const
{
    // The window is the store's view of the result: reading a record outside
    // it moves the window, which is no change of the store's content.
    auto* self = const_cast<TDLBufferedData*>(this);
    if (!self->EnsureLoaded(index))
        return nullptr;
    if (Owner(this)->GetRecordCount() == 0 && OnLoadRecords)
        self->OnLoadRecords(self, 0, INT_MAX);
    // The absolute index becomes a list slot here: with offset 744, index 1000 is slot 256.
    return IsStored(index) ? Stored(index - FOffset) : nullptr;
}

void TDLBufferedData::CheckStored(int index) const
{
    if (!IsStored(index))
        throw ERangeError();
}

void TDLBufferedData::SetItems(int index, std::unique_ptr<TDLRecData> value)
{
    if (!value)
        throw EAssertionFailed(LoadResString(u"A stored record must be given"_s), kUnit);
    // Loading comes first because the index may lie outside the window; the check then catches an
    // index the load did not bring in, before it is turned into a list slot.
    EnsureLoaded(index);
    CheckStored(index);
    TDLListData::SetItems(index - FOffset, std::move(value));
}

int TDLBufferedData::Append(std::unique_ptr<TDLRecData>& item)
{
    if (StoredCount() >= 2 * FLimit)
        Clear();
    // The plain pointer is kept because the base call may take the record out of item, and the
    // record is still needed for numbering afterwards.
    TDLRecData* record = item.get();
    TDLListData::Append(item);
    // Counted after the append, so the number is 1-based: the fourth record of a window at offset
    // 100 gets 104 and has index 103.
    const int number = FOffset + StoredCount();
    record->SetIndex(number);
    return number;
}

void TDLBufferedData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    if (StoredCount() >= 2 * FLimit)
        Clear();
    EnsureLoaded(index);
    // The clamp lets an index just past the window add at its end. The rows behind the new one
    // move up by one, hence the renumbering.
    TDLListData::Insert(std::clamp(index - FOffset, 0, StoredCount()), item);
    Renumber();
}

void TDLBufferedData::Delete(int index)
{
    EnsureLoaded(index);
    CheckStored(index);
    TDLListData::Delete(index - FOffset);
    Renumber();
}

void TDLBufferedData::Renumber()
{
    for (int i = 0; i < StoredCount(); ++i)
        Stored(i)->SetIndex(qint64(FOffset) + i + 1);
}

void TDLBufferedData::Sort(TField* field, bool ascending)
{
    // Sorting a part would order the rows within the window only, and their numbers would no
    // longer match their place in the whole result.
    if (!AllRecordsLoaded())
        throw EAssertionFailed(LoadResString(u"Only a store holding every record can sort"_s), kUnit);
    TDLListData::Sort(field, ascending);
}

// ---------------------------------------------------------------------------

void TBufferedBookmarkData::GetBookmarkData(void*) const
{
    throw EAssertionFailed(LoadResString(u"A buffered bookmark is not copied out raw"_s), kUnit);
}

// Reads four bytes without a null or length check, so data must point to at least that many.
void TBufferedReadOnlyBookmarkData::SetBookmarkData(const void* data)
{
    FBookmarkData = ReadU32(data);
}

TBookmark TBufferedReadOnlyBookmarkData::GetBookmark() const
{
    QByteArray out;
    AppendU32(out, FBookmarkData);
    return out;
}

void TBufferedReadOnlyBookmarkData::SetBookmark(const TBookmark& value)
{
    if (value.size() != 4)
        throw EAssertionFailed(LoadResString(u"A read-only bookmark has 4 bytes"_s), kUnit);
    FBookmarkData = ReadU32(value.constData());
}

std::unique_ptr<TDLRecData> TDLBufferedReadOnlyData::CreateRecData(TRecDataClass recDataClass)
{
    return MakeRecord(recDataClass, &MakeBookmarkData<TBufferedReadOnlyBookmarkData>);
}

int TDLBufferedReadOnlyData::GetBookmarkIndex(const void* bookmark) const
{
    // Number 1 gives index 0; a null pointer and a stored number of 0 both give -1. The upper end
    // is not checked here but in BookmarkValid.
    return bookmark ? int(ReadU32(bookmark)) - 1 : -1;
}

void TDLBufferedReadOnlyData::Delete(int)
{
    throw Exception(LoadResString(u"Dataset is read-only"_s));
}

int TDLBufferedReadOnlyData::Append(std::unique_ptr<TDLRecData>& item)
{
    TDLRecData* record = item.get();
    const int number = TDLBufferedData::Append(item);
    // The cast relies on the record coming from this store's CreateRecData, which is what gives it
    // this kind of bookmark holder.
    static_cast<TBufferedReadOnlyBookmarkData*>(record->BookmarkData())->SetNumber(std::uint32_t(number));
    return number;
}

bool TDLBufferedReadOnlyData::BookmarkValid(const TBookmark& bookmark) const
{
    // A bookmark of the wrong size reads as 0, so the single test against 0 rejects both that and
    // a stored zero.
    const std::uint32_t number = ReadOnlyNumber(bookmark);
    return number != 0 && qint64(number) <= Owner(this)->GetRecordCount();
}

int TDLBufferedReadOnlyData::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const
{
    if (const auto r = CompareBookmarkArrays(bookmark1, bookmark2))
        return *r;
    return CompareUnsigned(ReadOnlyNumber(bookmark1), ReadOnlyNumber(bookmark2));
}

bool TBufferedReadOnlyBookmarkData::Restart(TBookmarkDataClass bookmarkClass)
{
    // a descendant's state is its own: it is made anew
    if (bookmarkClass != &MakeBookmarkData<TBufferedReadOnlyBookmarkData>
        || typeid(*this) != typeid(TBufferedReadOnlyBookmarkData))
        return false;
    FBookmarkData = 1;
    return true;
}

// ---------------------------------------------------------------------------

bool TBufferedEditableBookmarkData::Restart(TBookmarkDataClass bookmarkClass)
{
    if (bookmarkClass != &MakeBookmarkData<TBufferedEditableBookmarkData>
        || typeid(*this) != typeid(TBufferedEditableBookmarkData))
        return false;
    FRecNo = 0;
    FBookmarkData = QByteArray();
    return true;
}

// The flag byte tells an empty field from one with data. A single key field with 4 raw bytes gives
// 4 + 1 + 4 = 9 bytes, and 5 bytes when it has no data. The leading magic keeps the length above
// zero even without key fields, as BookmarkValid and SetBookmarkData require.
QByteArray TBufferedEditableBookmarkData::GetKeyValue() const
{
    TDLDataSet* dataSet = Owner(RecData()->DataSetData());
    std::vector<TField*> keys;
    dataSet->GetFieldList(&keys, dataSet->KeyFieldNames());
    QByteArray out;
    AppendU32(out, kBufferedBookmarkMagic);
    for (const TField* key : keys) {
        if (RecData()->GetHasData(key)) {
            out.append(char(1));
            out.append(RecData()->GetRawData(key));
        } else {
            out.append(char(0));
        }
    }
    return out;
}

void TBufferedEditableBookmarkData::Rebuild() const
{
    const auto* store = static_cast<const TDLBufferedEditableData*>(RecData()->DataSetData());
    const QByteArray key = GetKeyValue();
    QByteArray built;
    built.reserve(kBufferedBookmarkHeader + key.size());
    AppendU32(built, kBufferedBookmarkMagic);
    AppendU32(built, store->UpdateCount());
    AppendU32(built, FRecNo);
    AppendU32(built, std::uint32_t(key.size()));
    built.append(key);
    // An unchanged bookmark keeps its old array, so pointers from GetBookmarkPtr stay good and
    // copies handed out earlier still share its bytes. Once the number, key or update count
    // differs, the array is replaced and such a pointer must not be used any more.
    if (built != FBookmarkData)
        FBookmarkData = built;
}

const void* TBufferedEditableBookmarkData::GetBookmarkPtr() const
{
    Rebuild();
    return FBookmarkData.constData();
}

TBookmark TBufferedEditableBookmarkData::GetBookmark() const
{
    Rebuild();
    return FBookmarkData;
}

void TBufferedEditableBookmarkData::SetBookmark(const TBookmark& value)
{
    if (WellFormedEditable(value)) {
        FBookmarkData = value;
        FRecNo = ReadU32(value.constData() + 8);
    } else {
        FRecNo = 0;
    }
}

// There is no size argument: the length at byte 12 decides how much is copied, so data must hold
// the 16-byte header and that many key bytes behind it.
void TBufferedEditableBookmarkData::SetBookmarkData(const void* data)
{
    const char* p = static_cast<const char*>(data);
    if (!p || ReadU32(p) != kBufferedBookmarkMagic || ReadU32(p + 12) < 1) {
        FRecNo = 0;
        return;
    }
    FBookmarkData = QByteArray(p, kBufferedBookmarkHeader + qsizetype(ReadU32(p + 12)));
    FRecNo = ReadU32(p + 8);
}

std::unique_ptr<TDLRecData> TDLBufferedEditableData::CreateRecData(TRecDataClass recDataClass)
{
    return MakeRecord(recDataClass, &MakeBookmarkData<TBufferedEditableBookmarkData>);
}

int TDLBufferedEditableData::Append(std::unique_ptr<TDLRecData>& item)
{
    TDLRecData* record = item.get();
    const int number = TDLBufferedData::Append(item);
    static_cast<TBufferedEditableBookmarkData*>(record->BookmarkData())->SetRecNo(std::uint32_t(number));
    return number;
}

void TDLBufferedEditableData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    TDLRecData* record = item.get();
    TDLBufferedData::Insert(index, item);
    static_cast<TBufferedEditableBookmarkData*>(record->BookmarkData())->SetRecNo(std::uint32_t(index + 1));
}

// Goes through GetItems, so testing an index outside the window moves the window and raises a
// load. Sizes are compared first, which keeps memcmp within both buffers.
bool TDLBufferedEditableData::KeyMatches(int index, const char* key, int length) const
{
    const TDLRecData* record = GetItems(index);
    if (!record)
        return false;
    const QByteArray own =
        static_cast<const TBufferedEditableBookmarkData*>(record->BookmarkData())->GetKeyValue();
    return own.size() == length && std::memcmp(own.constData(), key, std::size_t(length)) == 0;
}

int TDLBufferedEditableData::GetBookmarkIndex(const void* bookmark) const
{
    if (!bookmark)
        return -1;
    const char* p = static_cast<const char*>(bookmark);
    if (ReadU32(p) != kBufferedBookmarkMagic)
        return FLastBookmarkIndex = -1;
    const std::uint32_t built = ReadU32(p + 4);
    const std::uint32_t number = ReadU32(p + 8);
    const int length = int(ReadU32(p + 12));
    // A bookmark built at update count 7 with number 42 gives index 41 at once while the count is
    // still 7. The number is not checked against the record count, and 0 goes on to the key
    // search.
    if (built == FUpdateCount && number > 0)
        return FLastBookmarkIndex = int(number) - 1;

    const char* key = p + kBufferedBookmarkHeader;
    const int last = FLastBookmarkIndex;
    // Tried first because an insert or delete near the last hit shifts a row by one. After a
    // failed search last is -1, which leaves only index 0 to try.
    for (const int candidate : {last, last + 1, last - 1})
        if (candidate >= 0 && IsStored(candidate) && KeyMatches(candidate, key, length))
            return FLastBookmarkIndex = candidate;
    const int offset = Offset();
    const int stored = StoredRecords();
    for (int i = offset; i < offset + stored; ++i)
        if (KeyMatches(i, key, length))
            return FLastBookmarkIndex = i;
    // The costly last resort: rows outside the window are loaded window by window, and the window
    // stays where the search ended.
    const int count = Owner(this)->GetRecordCount();
    for (int i = 0; i < count; ++i)
        if (KeyMatches(i, key, length))
            return FLastBookmarkIndex = i;
    return FLastBookmarkIndex = -1;
}

bool TDLBufferedEditableData::BookmarkValid(const TBookmark& bookmark) const
{
    // Judges the form only; whether a record still matches is known after GetBookmarkIndex has
    // searched.
    return WellFormedEditable(bookmark) && ReadU32(bookmark.constData()) == kBufferedBookmarkMagic
        && ReadU32(bookmark.constData() + 12) >= 1;
}

int TDLBufferedEditableData::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const
{
    if (const auto r = CompareBookmarkArrays(bookmark1, bookmark2))
        return *r;
    // Numbers can be compared only when both bookmarks were built at the same update count;
    // otherwise the same number may mean different rows, and the key bytes decide.
    if (WellFormedEditable(bookmark1) && WellFormedEditable(bookmark2)
        && ReadU32(bookmark1.constData() + 4) == ReadU32(bookmark2.constData() + 4))
        return CompareUnsigned(ReadU32(bookmark1.constData() + 8), ReadU32(bookmark2.constData() + 8));
    const auto key1 = bookmark1.mid(kBufferedBookmarkHeader);
    const auto key2 = bookmark2.mid(kBufferedBookmarkHeader);
    const qsizetype n = std::min(key1.size(), key2.size());
    for (qsizetype i = 0; i < n; ++i)
        if (key1[i] != key2[i])
            return quint8(key1[i]) < quint8(key2[i]) ? -1 : 1;
    return 0;
}
