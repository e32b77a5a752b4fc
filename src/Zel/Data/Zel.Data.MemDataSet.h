#pragma once
// A dataset whose records live only in memory: the landing place of pasted
// and imported rows and the result table of tool windows. Its store keeps
// every record in one list; each record's bookmark is its creation serial
// number (4 bytes, from 1, never given twice in the store's life, unchanged
// by inserts and sorts), so bookmark order is creation order. Closing frees
// the records; the next open numbers from 1 again. The dataset's thread.

#include "Zel.Data.ListData.h"
#include "Zel.DataSet.h"

#include <cstdint>
#include <memory>

class TMemBookmarkData : public TBookmarkData
{
public:
    using TBookmarkData::TBookmarkData;

    std::uint32_t Value() const { return FBookmarkData; }
    void SetValue(std::uint32_t value) { FBookmarkData = value; }

    // Takes the bookmark of the store's record at curRec.
    void UpdateBookmark(int curRec) override;
    const void* GetBookmarkPtr() const override { return &FBookmarkData; }
    void GetBookmarkData(void* data) const override;
    void SetBookmarkData(const void* data) override;
    TBookmark GetBookmark() const override;
    // Exactly 4 bytes; any other length is an assertion failure.
    void SetBookmark(const TBookmark& value) override;
    int GetBookmarkSize() const override { return int(sizeof FBookmarkData); }

private:
    std::uint32_t FBookmarkData = 0;
};

// The list store (item access, append, insert, delete, clear, sort) with
// the bookmarks of this dataset.
class TDLMemDataSetData : public TDLListData
{
public:
    explicit TDLMemDataSetData(TDataSet* dataSet) : TDLListData(dataSet) {}

    // A record with this store's bookmark holder, not yet numbered: the
    // dataset makes its record buffers here too, so a record gets its
    // serial number when it enters the list (EIntOverflow once 4294967295
    // records have been numbered).
    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    void SetItems(int index, std::unique_ptr<TDLRecData> value) override;
    int Append(std::unique_ptr<TDLRecData>& item) override;
    void Insert(int index, std::unique_ptr<TDLRecData>& item) override;
    // A linear scan: the first record whose bookmark equals the 4 bytes, -1 for none.
    int GetBookmarkIndex(const void* bookmark) const override;
    bool AllRecordsLoaded() const override { return true; }
    int GetBookmarkSize() const override { return 4; }
    bool BookmarkValid(const TBookmark& bookmark) const override;
    // Empty bookmarks first, then the serial numbers unsigned.
    int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;

protected:
    // The last serial number handed out; 0 when the store is made.
    std::uint32_t FLastBookmark = 0;

private:
    void Number(TDLRecData* item);
};

class TDLMemDataSet : public TDLDataSet
{
    Q_OBJECT

public:
    using TDLDataSet::TDLDataSet;

    // One definition per field (name, type, size, required), added to those
    // there are; neither clears them nor opens the dataset.
    void CreateDataSet();
    bool Sortable() override { return true; }
    TDLMemDataSetData* Store() const { return static_cast<TDLMemDataSetData*>(Recs()); }

protected:
    // Definitions from the fields only when there are none.
    void InternalInitFieldDefs() override;
    std::unique_ptr<TDLDataSetData> CreateDataSetData() override;
};
