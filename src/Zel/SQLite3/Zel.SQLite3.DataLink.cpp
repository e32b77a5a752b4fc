/*
 * Runs an open detail query again when its master opens or changes as a whole; a closed detail
 * stays closed.
 */
#include "Zel.SQLite3.DataLink.h"

void TDLDataLink::ActiveChanged()
{
    if (FDataSet && FDataSet->Active())
        RefreshParams();
}

void TDLDataLink::DataEvent(TDataEvent event, const TDataEventInfo& info)
{
    if (!FDataSet || !FDataSet->Active())
        return;
    switch (event) {
    case deCheckBrowseMode:
        FDataSet->CheckBrowseMode();
        break;
    case deRecordChange: case deDataSetChange: case deDataSetScroll:
        // the whole record changed; a single field's edit waits for its post
        if (!info.Field)
            RefreshParams();
        break;
    default:
        break;
    }
}

void TDLDataLink::RefreshParams()
{
    // The destructor enables the controls again even when Close or Open throws, so each disable is
    // matched.
    struct TEnable {
        TDataSet* DataSet;
        ~TEnable() { DataSet->EnableControls(); }
    };
    FDataSet->DisableControls();
    const TEnable enable{FDataSet};
    const TDataSet* master = DataSet();
    // With a closed master, or one in dsSetKey, the detail keeps its rows.
    if (master && master->Active() && master->State() != dsSetKey) {
        FDataSet->Close();
        FDataSet->Open();
    }
}
