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
    return static_cast<const TMemBookmarkData*>(record->BookmarkData())->Value();
}

std::uint32_t SerialOf(const TBookmark& bookmark)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bookmark.constData(), std::min<std::size_t>(sizeof value, std::size_t(bookmark.size())));
    return value;
}

} // namespace

void TMemBookmarkData::UpdateBookmark(int curRec)
{
    const TDLDataSetData* store = RecData()->DataSetData();
    const TDLRecData* stored = store ? store->GetItems(curRec) : nullptr;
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

TDLMemDataSetData::~TDLMemDataSetData()
{
    // Records go first, while the layout they read on destruction still exists.
    FList.clear();
}

std::unique_ptr<TDLRecData> TDLMemDataSetData::CreateRecData(TRecDataClass recDataClass)
{
    if (FLastBookmark == std::numeric_limits<std::uint32_t>::max())
        throw EIntOverflow();
    std::unique_ptr<TDLRecData> record = recDataClass(this, &MakeBookmarkData<TMemBookmarkData>);
    static_cast<TMemBookmarkData*>(record->BookmarkData())->SetValue(++FLastBookmark);
    return record;
}

int TDLMemDataSetData::GetBookmarkIndex(const void* bookmark) const
{
    if (!bookmark)
        return -1;
    std::uint32_t value;
    std::memcpy(&value, bookmark, sizeof value);
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (SerialOf(FList[i].get()) == value)
            return int(i);
    return -1;
}

bool TDLMemDataSetData::BookmarkValid(const TBookmark& bookmark) const
{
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
    return a < b ? -1 : (a > b ? 1 : 0);
}

TDLRecData* TDLMemDataSetData::GetItems(int index) const
{
    if (index < 0 || std::size_t(index) >= FList.size())
        return nullptr;
    return FList[std::size_t(index)].get();
}

void TDLMemDataSetData::SetItems(int index, std::unique_ptr<TDLRecData> value)
{
    if (index < 0 || std::size_t(index) >= FList.size() || !value)
        throw ERangeError();
    FList[std::size_t(index)] = std::move(value);
}

void TDLMemDataSetData::Delete(int index)
{
    if (index < 0 || std::size_t(index) >= FList.size())
        throw ERangeError();
    FList.erase(FList.begin() + index);
}

int TDLMemDataSetData::Append(std::unique_ptr<TDLRecData>& item)
{
    FList.push_back(std::move(item));
    return int(FList.size());
}

void TDLMemDataSetData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    index = std::clamp(index, 0, int(FList.size()));
    FList.insert(FList.begin() + index, std::move(item));
}

void TDLMemDataSetData::Sort(const TField* field, bool ascending)
{
    if (!field)
        return;
    std::stable_sort(FList.begin(), FList.end(), [&](const auto& a, const auto& b) {
        const int order = a->CompareTo(b.get(), field);
        return ascending ? order < 0 : order > 0;
    });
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
    if (FieldDefs().Count() == 0)
        CreateDataSet();
}

std::unique_ptr<TDLDataSetData> TDLMemDataSet::CreateDataSetData()
{
    return std::make_unique<TDLMemDataSetData>(this);
}
