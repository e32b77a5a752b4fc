/*
 * Keeps a dataset's records in one vector of owning pointers, so dropping or replacing an entry
 * frees its record. Reads outside the list answer nullptr, while replacing or deleting there
 * throws. Sorting moves the pointers and not the records; the field and direction are remembered,
 * but later appends and inserts do not consult them.
 */
#include "Zel.Data.ListData.h"

#include "Zel.System.ResourceStrings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr char kUnit[] = "Zel.Data.ListData";
} // namespace

TDLListData::TDLListData(TDataSet* dataSet) : TDLDataSetData(dataSet) {}

TDLListData::~TDLListData()
{
    // Records go first, while the layout they read on destruction still exists.
    FList.clear();
}

TDLRecData* TDLListData::GetItems(int index) const
{
    if (index < 0 || std::size_t(index) >= FList.size())
        return nullptr;
    return FList[std::size_t(index)].get();
}

void TDLListData::SetItems(int index, std::unique_ptr<TDLRecData> value)
{
    if (!value)
        throw EAssertionFailed(LoadResString(u"A stored record must be given"_s), kUnit);
    if (index < 0 || std::size_t(index) >= FList.size())
        throw ERangeError();
    FList[std::size_t(index)] = std::move(value);
}

void TDLListData::Delete(int index)
{
    if (index < 0 || std::size_t(index) >= FList.size())
        throw ERangeError();
    FList.erase(FList.begin() + index);
}

int TDLListData::Append(std::unique_ptr<TDLRecData>& item)
{
    FList.push_back(std::move(item));
    return int(FList.size());
}

void TDLListData::Insert(int index, std::unique_ptr<TDLRecData>& item)
{
    // An index outside the list is moved to the nearer end: with 3 records, -1 inserts at 0 and 10
    // at 3.
    index = std::clamp(index, 0, int(FList.size()));
    FList.insert(FList.begin() + index, std::move(item));
}

void TDLListData::Sort(TField* field, bool ascending)
{
    if (!field)
        return;
    SortList(field, ascending);
}

void TDLListData::SortList(TField* field, bool ascending)
{
    FSortField = field;
    FAscending = ascending;
    const int sign = ascending ? 1 : -1;
    std::sort(FList.begin(), FList.end(), [field, sign](const auto& a, const auto& b) {
        // The sign reverses the order without negating the test, so equal records answer false
        // both ways, as std::sort requires.
        return sign * a->CompareTo(b.get(), field) < 0;
    });
}
