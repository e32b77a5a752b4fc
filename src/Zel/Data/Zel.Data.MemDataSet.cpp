/*
 * Gives the list store bookmarks that are serial numbers and builds the dataset's store and field
 * definitions around it. A record is created with number 0 and gets its serial on its way into the
 * list, by whichever of the three entry routes it takes. Bookmark look-ups then scan the list for
 * that number, so they still find a record after it has moved.
 */
#include "Zel.Data.MemDataSet.h"

#include "Zel.Data.DateTime.h"
#include "Zel.System.Exceptions.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

std::uint32_t SerialOf(const TDLRecData* record)
{
    // The cast is unchecked: the record must carry the bookmark holder that CreateRecData of this
    // store gives it.
    return static_cast<const TMemBookmarkData*>(record->BookmarkData())->Value();
}

std::uint32_t SerialOf(const TBookmark& bookmark)
{
    // A bookmark shorter than 4 bytes leaves the other bytes zero; a longer one is cut.
    std::uint32_t value = 0;
    std::memcpy(&value, bookmark.constData(), std::min<std::size_t>(sizeof value, std::size_t(bookmark.size())));
    return value;
}

} // namespace

void TMemBookmarkData::UpdateBookmark(int curRec)
{
    const TDLDataSetData* store = RecData()->DataSetData();
    const TDLRecData* stored = store ? store->GetItems(curRec) : nullptr;
    // Without a store or a record at curRec the value becomes 0, which Number takes as not yet
    // numbered.
    FBookmarkData = stored ? SerialOf(stored) : 0;
}

void TMemBookmarkData::GetBookmarkData(void* data) const
{
    std::memcpy(data, &FBookmarkData, sizeof FBookmarkData);
}

void TMemBookmarkData::SetBookmarkData(const void* data)
{
    std::memcpy(&FBookmarkData, data, sizeof FBookmarkData);
}

TBookmark TMemBookmarkData::GetBookmark() const
{
    return TBookmark(reinterpret_cast<const char*>(&FBookmarkData), sizeof FBookmarkData);
}

void TMemBookmarkData::SetBookmark(const TBookmark& value)
{
    if (value.size() != sizeof FBookmarkData)
        throw EAssertionFailed(u"a bookmark of this store has 4 bytes"_s, "Zel.Data.MemDataSet");
    std::memcpy(&FBookmarkData, value.constData(), sizeof FBookmarkData);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TDLRecData> TDLMemDataSetData::CreateRecData(TRecDataClass recDataClass)
{
    return recDataClass(this, &MakeBookmarkData<TMemBookmarkData>);
}

void TDLMemDataSetData::Number(TDLRecData* item)
{
    // A record that already has a number keeps it, so entering the list again does not change its
    // bookmark.
    auto* bookmark = static_cast<TMemBookmarkData*>(item->BookmarkData());
    if (bookmark->Value() != 0)
        return;
    // Checked before the increment: wrapping round would hand out 0 and then repeat numbers
    // already given.
    if (FLastBookmark == std::numeric_limits<std::uint32_t>::max())
        throw EIntOverflow();
    bookmark->SetValue(++FLastBookmark);
}

void TDLMemDataSetData::SetItems(int index, std::unique_ptr<TDLRecData> value)
{
    // A null record is left for the inherited method, which rejects it.
    if (value)
        Number(value.get());
    TDLListData::SetItems(index, std::move(value));
}

int TDLMemDataSetData::Append(std::unique_ptr<TDLRecData>& item)
{
    // Numbering comes first, because the inherited call moves the record out of item.
    Number(item.get());
    return TDLListData::Append(item);
}

void TDLMemDataSetData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    Number(item.get());
    TDLListData::Insert(index, item);
}

int TDLMemDataSetData::GetBookmarkIndex(const void* bookmark) const
{
    if (!bookmark)
        return -1;
    // Copied bytewise, since the caller's pointer need not be aligned; 4 bytes must be readable
    // there.
    std::uint32_t value;
    std::memcpy(&value, bookmark, sizeof value);
    for (int i = 0; i < StoredCount(); ++i)
        if (SerialOf(Stored(i)) == value)
            return i;
    return -1;
}

bool TDLMemDataSetData::BookmarkValid(const TBookmark& bookmark) const
{
    // The length is tested first because GetBookmarkIndex reads 4 bytes whatever the bookmark
    // holds.
    return bookmark.size() == 4 && GetBookmarkIndex(bookmark.constData()) >= 0;
}

int TDLMemDataSetData::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const
{
    if (bookmark1.isEmpty() && bookmark2.isEmpty())
        return 0;
    if (bookmark1.isEmpty())
        return -1;
    if (bookmark2.isEmpty())
        return 1;
    const std::uint32_t a = SerialOf(bookmark1);
    const std::uint32_t b = SerialOf(bookmark2);
    // Compared and not subtracted: 1 minus 4294967295 would wrap to 2 and give the wrong sign.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------

void TDLMemDataSet::CreateDataSet()
{
    for (int i = 0; i < FieldCount(); ++i) {
        const TField* field = Fields()[i];
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
}

void TDLMemDataSet::InternalInitFieldDefs()
{
    // CreateDataSet adds without clearing, so this test keeps existing definitions from being
    // doubled.
    if (FieldDefs().Count() == 0)
        CreateDataSet();
}

std::unique_ptr<TDLDataSetData> TDLMemDataSet::CreateDataSetData()
{
    return std::make_unique<TDLMemDataSetData>(this);
}
