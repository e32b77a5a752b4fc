#pragma once
// A record store that keeps every record in memory in one list, and the
// dataset over it. Records carry a stable identity number as their
// bookmark, so a bookmark still names its record after inserts and deletes
// before it. Closing the dataset releases its records, as every store does.
// Used on the dataset's thread.

#include "Zel.DataSet.h"
#include "Zel.DataSet.Data.h"

#include <cstdint>
#include <memory>
#include <vector>

// The bookmark: the record's identity, 8 bytes.
class TDLListBookmarkData : public TBookmarkData
{
public:
    using TBookmarkData::TBookmarkData;

    std::int64_t Identity() const { return FIdentity; }
    void SetIdentity(std::int64_t value) { FIdentity = value; }

    void UpdateBookmark(int curRec) override;
    const void* GetBookmarkPtr() const override { return &FIdentity; }
    void GetBookmarkData(void* data) const override;
    void SetBookmarkData(const void* data) override;
    TBookmark GetBookmark() const override;
    void SetBookmark(const TBookmark& value) override;
    int GetBookmarkSize() const override { return int(sizeof FIdentity); }

private:
    std::int64_t FIdentity = 0;   // 0: no record
};

class TDLListDataSetData : public TDLDataSetData
{
public:
    using TDLDataSetData::TDLDataSetData;
    ~TDLListDataSetData() override;

    TDLRecData* GetItems(int index) const override;
    void SetItems(int index, std::unique_ptr<TDLRecData> value) override;
    int GetCount() const override { return int(FItems.size()); }
    void Clear() override { FItems.clear(); }
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    int GetBookmarkIndex(const void* bookmark) const override;
    void Delete(int index) override;
    int Append(std::unique_ptr<TDLRecData>& item) override;
    void Insert(int index, std::unique_ptr<TDLRecData>& item) override;
    bool Sortable() const override { return false; }
    bool AllRecordsLoaded() const override { return true; }
    int GetBookmarkSize() const override { return 8; }
    bool BookmarkValid(const TBookmark& bookmark) const override { return bookmark.size() == 8; }
    int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;

    // Room for count more records without reallocating the list, nor the
    // store's book of their places.
    void Reserve(int count)
    {
        FItems.reserve(FItems.size() + std::size_t(count));
        Book()->Reserve(std::size_t(count));
    }

private:
    // Gives a record entering the list its identity, once. Inline: every
    // appended record asks it.
    void Identify(TDLRecData* item)
    {
        auto* bookmark = static_cast<TDLListBookmarkData*>(item->BookmarkData());
        if (bookmark->Identity() == 0)
            bookmark->SetIdentity(++FLastIdentity);
    }

    std::vector<std::unique_ptr<TDLRecData>> FItems;
    std::int64_t FLastIdentity = 0;
};

// A dataset whose fields come from its FieldDefs (or persistent fields) and
// whose records live in a TDLListDataSetData while it is open.
class TDLListDataSet : public TDLDataSet
{
    Q_OBJECT

public:
    using TDLDataSet::TDLDataSet;

    TDLListDataSetData* Store() const { return static_cast<TDLListDataSetData*>(Recs()); }

protected:
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override;
};
