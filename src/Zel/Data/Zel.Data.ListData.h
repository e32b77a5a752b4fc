#pragma once
// TDLListData: a record store that owns its records in one list and can
// sort them in memory by one field. It is the base of the stores that keep
// a window of a larger result (Zel.Data.BufferedData) and of the memory
// dataset's store; the bookmark operations are left to those descendants.
// Removing a record or freeing the store frees the record. Used on the
// dataset's thread.

#include "Zel.DataSet.Data.h"

#include <memory>
#include <vector>

class TDLListData : public TDLDataSetData
{
public:
    explicit TDLListData(TDataSet* dataSet);
    ~TDLListData() override;

    // nullptr outside the list.
    TDLRecData* GetItems(int index) const override;
    // A record must be given; the index must be in the list.
    void SetItems(int index, std::unique_ptr<TDLRecData> value) override;
    int GetCount() const override { return int(FList.size()); }
    void Clear() override { FList.clear(); }
    void Delete(int index) override;
    // Adds at the end and answers the number of records after adding.
    int Append(std::unique_ptr<TDLRecData>& item) override;
    void Insert(int index, std::unique_ptr<TDLRecData>& item) override;
    bool Sortable() const override { return false; }

    // Orders the list by field through TDLRecData::CompareTo (records
    // without a value first), reversed when not ascending; the order of
    // records that compare equal is not kept. Nothing without a field.
    virtual void Sort(TField* field, bool ascending);
    TField* SortField() const { return FSortField; }
    bool SortAscending() const { return FAscending; }

protected:
    // The records held, for descendants that number or search them.
    int StoredCount() const { return int(FList.size()); }
    TDLRecData* Stored(int position) const { return FList[std::size_t(position)].get(); }
    void SortList(TField* field, bool ascending);

    std::vector<std::unique_ptr<TDLRecData>> FList;

private:
    TField* FSortField = nullptr;
    bool FAscending = true;
};
