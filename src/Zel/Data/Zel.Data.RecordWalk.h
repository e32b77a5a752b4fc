#pragma once
// A forward walk over a dataset's records, from the record the cursor stands
// on to the end, as Eof, Next and RecNo give them: for loops that visit
// every record once in order with the dataset's controls disabled (the
// dataset writers, the table and record texts). When nothing can tell where
// the cursor stands while a record is read (CanReadInPlace), the fields read
// each record where its store keeps it and the cursor stays put until the
// walk ends; then it moves to the last record and on to the end, so the
// dataset ends as the cursor walk leaves it (last record shown, Eof, the
// same count), with the same windows loaded on the way. A record that holds
// part of a value still to be fetched is visited with the cursor, so that
// the fetch lands in the active record as with the cursor walk. Meanwhile a
// buffered store recycles the records of the windows it drops, also while
// the walk moves the cursor record by record (a handler watching it): the
// records of a window the walk has left are not read again. A walk left
// before its end (an error, a stop) leaves the cursor on the record being
// read. One thread, the dataset's.

#include <QtCore/QtGlobal>

class TDataSet;
class TDLDataSet;
class TDLRecData;

class TRecordWalk
{
public:
    explicit TRecordWalk(TDataSet* dataSet);
    ~TRecordWalk();
    TRecordWalk(const TRecordWalk&) = delete;
    TRecordWalk& operator=(const TRecordWalk&) = delete;

    bool Eof() const;
    void Next();
    // The number of the record being read, as the cursor's RecNo would be.
    int RecNo() const;
    // Whether records are read where they are stored.
    bool InPlace() const { return FStore != nullptr; }

    // A system dataset in browse mode with its controls disabled, no client
    // filter, no scroll or calculation handler, data fields only, and no
    // record read in place already.
    static bool CanReadInPlace(TDataSet* dataSet);

private:
    void Read(qint64 row, TDLRecData* record);
    void PlaceCursor();
    void Finish();
    void StopRecycling();

    TDataSet* FDataSet;
    TDLDataSet* FStore = nullptr;
    // the store recycling for the cursor's walk, and whether it did before
    TDLDataSet* FCursorStore = nullptr;
    bool FCursorStoreRecycled = false;
    qint64 FRow = 0;
    bool FEof = false;
    // the cursor stands on FRow (else the fields read the stored record)
    bool FCursorHere = true;
};
