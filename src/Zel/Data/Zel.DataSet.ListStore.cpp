/*
 * Holds records in a vector and names each by a number given when it enters the list, so a
 * bookmark survives shifts in position. Adding or replacing a record passes through Identify,
 * which numbers it from a rising counter unless it already has a number. Going to a bookmark runs
 * the other way: the number is read from the bytes and the list is searched for its current index.
 */
#include "Zel.DataSet.ListStore.h"

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

std::int64_t IdentityOf(const TDLRecData* record)
{
    return static_cast<const TDLListBookmarkData*>(record->BookmarkData())->Identity();
}

} // namespace

void TDLListBookmarkData::UpdateBookmark(int curRec)
{
    const TDLDataSetData* store = RecData()->DataSetData();
    const TDLRecData* stored = store ? store->GetItems(curRec) : nullptr;
    FIdentity = stored ? IdentityOf(stored) : 0;
}

void TDLListBookmarkData::GetBookmarkData(void* data) const
{
    std::memcpy(data, &FIdentity, sizeof FIdentity);
}

void TDLListBookmarkData::SetBookmarkData(const void* data)
{
    std::memcpy(&FIdentity, data, sizeof FIdentity);
}

TBookmark TDLListBookmarkData::GetBookmark() const
{
    return TBookmark(reinterpret_cast<const char*>(&FIdentity), sizeof FIdentity);
}

void TDLListBookmarkData::SetBookmark(const TBookmark& value)
{
    // Bytes of any other length leave identity 0, which GetBookmarkIndex answers with -1.
    FIdentity = 0;
    if (value.size() == sizeof FIdentity)
        std::memcpy(&FIdentity, value.constData(), sizeof FIdentity);
}

// ---------------------------------------------------------------------------

TDLListDataSetData::~TDLListDataSetData()
{
    // Records go first, while the layout they read on destruction still exists.
    FItems.clear();
}

TDLRecData* TDLListDataSetData::GetItems(int index) const
{
    if (index < 0 || std::size_t(index) >= FItems.size())
        return nullptr;
    return FItems[std::size_t(index)].get();
}

void TDLListDataSetData::SetItems(int index, std::unique_ptr<TDLRecData> value)
{
    if (index < 0 || std::size_t(index) >= FItems.size())
        throw ERangeError();
    // A replacement without a number gets a fresh one, so bookmarks of the record it displaces no
    // longer resolve.
    Identify(value.get());
    FItems[std::size_t(index)] = std::move(value);
}

std::unique_ptr<TDLRecData> TDLListDataSetData::CreateRecData(TRecDataClass recDataClass)
{
    return recDataClass(this, &MakeBookmarkData<TDLListBookmarkData>);
}

// A search of the list: bookmarks are resolved when going to one and when
// the cursor returns to the record shown, not per fetched row.
int TDLListDataSetData::GetBookmarkIndex(const void* bookmark) const
{
    if (!bookmark)
        return -1;
    std::int64_t identity;
    std::memcpy(&identity, bookmark, sizeof identity);
    if (identity == 0)
        return -1;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (IdentityOf(FItems[i].get()) == identity)
            return int(i);
    return -1;
}

void TDLListDataSetData::Delete(int index)
{
    if (index < 0 || std::size_t(index) >= FItems.size())
        throw ERangeError();
    FItems.erase(FItems.begin() + index);
}

int TDLListDataSetData::Append(std::unique_ptr<TDLRecData>& item)
{
    // Numbering comes before the move, because the move leaves the caller's pointer null.
    Identify(item.get());
    FItems.push_back(std::move(item));
    return int(FItems.size()) - 1;
}

void TDLListDataSetData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    Identify(item.get());
    // Positions outside the list are pulled to its ends: with 3 records, -1 inserts at 0 and 9
    // appends at 3.
    index = std::clamp(index, 0, int(FItems.size()));
    FItems.insert(FItems.begin() + index, std::move(item));
}

int TDLListDataSetData::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const
{
    // An empty bookmark sorts before a filled one, and two empty ones are equal.
    if (bookmark1.isEmpty() || bookmark2.isEmpty())
        return bookmark1.isEmpty() == bookmark2.isEmpty() ? 0 : (bookmark1.isEmpty() ? -1 : 1);
    // Order is the current place in the list, not the identity. A bookmark whose record is gone
    // has index -1 and sorts before those still present.
    const int a = GetBookmarkIndex(bookmark1.constData());
    const int b = GetBookmarkIndex(bookmark2.constData());
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------

std::unique_ptr<TDLDataSetData> TDLListDataSet::CreateDataSetData()
{
    return std::make_unique<TDLListDataSetData>(this);
}
