#pragma once
// TDLDataLink: the link of a detail query to its master data source. It
// reopens the query when the master opens, moves to another record as a
// whole, and passes the master's leave-the-record check on. Main thread.

#include "Zel.Data.DB.h"

class TDLDataLink : public TDetailDataLink
{
public:
    explicit TDLDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    TDataSet* GetDetailDataSet() const override { return FDataSet; }

protected:
    void ActiveChanged() override;
    void DataEvent(TDataEvent event, const TDataEventInfo& info) override;

private:
    // Closes and opens the query again with the master's current values.
    void RefreshParams();

    TDataSet* FDataSet;
};
