#include "Zel.Data.RecordWalk.h"

#include "Zel.Data.BufferedData.h"
#include "Zel.Data.DB.h"
#include "Zel.DataSet.h"
#include "Zel.DataSet.Data.h"

namespace {

// A value loaded only in part waits for RequestFullData, which fetches it
// into the record the fields read.
bool HoldsPartOfAValue(const TDLRecData* record)
{
    for (int i = 0; i < record->FieldCount(); ++i)
        if ((record->Flags(i) & (rfHasData | rfFullData)) == rfHasData)
            return true;
    return false;
}

} // namespace

bool TRecordWalk::CanReadInPlace(TDataSet* dataSet)
{
    auto* store = qobject_cast<TDLDataSet*>(dataSet);
    if (!store || !store->Recs() || store->State() != dsBrowse || !store->ControlsDisabled() || store->Filtered()
        || store->WatchesEveryScroll() || store->OnCalcFields)
        return false;
    for (int i = 0; i < store->FieldCount(); ++i)
        if (store->Fields()[i]->FieldKind() != fkData)
            return false;
    return store->ReadRecord() == nullptr;
}

TRecordWalk::TRecordWalk(TDataSet* dataSet) : FDataSet(dataSet)
{
    FEof = dataSet->Eof();
    if (!FEof && CanReadInPlace(dataSet)) {
        FStore = static_cast<TDLDataSet*>(dataSet);
        FRow = FStore->CurrentRow();
        if (FRow < 0)
            FStore = nullptr;
    }
    // Reading in place, the walk keeps no stored record past its window.
    if (FStore)
        if (auto* buffered = dynamic_cast<TDLBufferedData*>(FStore->Recs()))
            buffered->SetRecycleRecords(true);
    // Walking the cursor, neither: the cursor's own buffers are copies.
    if (!FStore && !FEof)
        if (auto* store = qobject_cast<TDLDataSet*>(dataSet))
            if (auto* buffered = dynamic_cast<TDLBufferedData*>(store->Recs())) {
                FCursorStore = store;
                FCursorStoreRecycled = buffered->RecycleRecords();
                buffered->SetRecycleRecords(true);
            }
}

void TRecordWalk::StopRecycling()
{
    if (auto* buffered = dynamic_cast<TDLBufferedData*>(FStore->Recs()))
        buffered->SetRecycleRecords(false);
}

TRecordWalk::~TRecordWalk()
{
    // found again: a handler may have closed or reopened the dataset
    if (FCursorStore && !FCursorStoreRecycled)
        if (auto* buffered = dynamic_cast<TDLBufferedData*>(FCursorStore->Recs()))
            buffered->SetRecycleRecords(false);
    if (!FStore)
        return;
    try {
        if (FStore->Recs())
            StopRecycling();
        if (!FEof)
            PlaceCursor();
    } catch (...) {
        // the error that ended the walk is the one that propagates
    }
}

bool TRecordWalk::Eof() const
{
    return FStore ? FEof : FDataSet->Eof();
}

int TRecordWalk::RecNo() const
{
    return FStore ? int(FRow + 1) : FDataSet->RecNo();
}

void TRecordWalk::Next()
{
    if (!FStore) {
        FDataSet->Next();
        return;
    }
    if (FEof)
        return;
    // The record read so far may leave with its window: from here until the
    // next one is found the fields read the cursor's record.
    FStore->SetReadRecordAt(nullptr, -1);
    // the tests the cursor's step makes, in its order: the count, then the record
    const int count = FStore->RecordCount();
    TDLRecData* record = FRow >= count - 1 ? nullptr : FStore->RowRecData(FRow + 1);
    if (!record) {
        Finish();
        return;
    }
    Read(FRow + 1, record);
}

void TRecordWalk::Read(qint64 row, TDLRecData* record)
{
    FRow = row;
    if (HoldsPartOfAValue(record)) {
        FStore->SetReadRecordAt(nullptr, -1);
        FStore->SetRecNo(int(row + 1));
        FCursorHere = true;
    } else {
        FStore->SetReadRecordAt(record, row);
        FCursorHere = false;
    }
}

void TRecordWalk::PlaceCursor()
{
    FStore->SetReadRecordAt(nullptr, -1);
    if (!FCursorHere)
        FStore->SetRecNo(int(FRow + 1));
    FCursorHere = true;
}

// The cursor's own step from the last record finds the end as the cursor
// walk's did; should it find a record after all (a window that failed to
// load a moment ago), the walk goes on from there.
void TRecordWalk::Finish()
{
    StopRecycling();
    PlaceCursor();
    FStore->Next();
    FEof = FStore->Eof();
    if (!FEof)
        FRow = FStore->CurrentRow();
}
