#pragma once
// TDLDataSet: the dataset every dataset of the system derives from (the SQL
// datasets, the memory dataset, the object dataset). It fills the
// record-buffer contract of TDataSet with a record store (TDLDataSetData):
// every buffer is a TDLRecData, the cursor FCurRec is a position in the
// store, and fields read and write the active record's byte values.
// Descendants create their store in CreateDataSetData.
// A dataset, its store, buffers and fields are used on the thread that opened it.

#include "Zel.Data.DB.h"
#include "Zel.DataSet.Data.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class TDLDataSet : public TDataSet
{
    Q_OBJECT
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TDLDataSet(QObject* owner = nullptr);
    // Closes; a pending edit that cannot be posted is cancelled and the
    // failure logged (never the values).
    ~TDLDataSet() override;

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int value) { FMaxBlobSize = value; }
    const QString& KeyFieldNames() const { return FKeyFieldNames; }
    void SetKeyFieldNames(const QString& value) { FKeyFieldNames = value; }
    const QString& OriginKeyFieldNames() const { return FOriginKeyFieldNames; }
    void SetOriginKeyFieldNames(const QString& value) { FOriginKeyFieldNames = value; }
    bool CacheBlobs() const { return FCacheBlobs; }
    void SetCacheBlobs(bool value) { FCacheBlobs = value; }

    // The record the fields read and write in the current state, or nullptr.
    TDLRecData* GetActiveRecData() const;
    TDLRecData* ActiveRecData() const { return GetActiveRecData(); }
    TDLDataSetData* Recs() const { return FRecs.get(); }
    // The stored record shown at row (RecNo - 1) without moving the cursor,
    // for views that read many rows; nullptr outside the records.
    virtual TDLRecData* RowRecData(qint64 row) const;
    int CurRec() const { return FCurRec; }

    int RecordCount() override { return GetRecordCount(); }
    int RecNo() override { return GetRecNo(); }
    void SetRecNo(int value) override;
    int GetRecordCount() { return FilteredCount(); }
    int GetRecNo() { return FilteredRecNo(); }
    // Without a client filter these are the unfiltered figures.
    virtual int FilteredCount() { return GetUnfilteredCount(); }
    virtual int FilteredRecNo() { return GetUnfilteredRecNo(); }
    virtual int GetUnfilteredCount() { return FRecs ? FRecs->Count() : 0; }
    virtual int GetUnfilteredRecNo();
    // True when GetRecordCount is exact.
    virtual bool ValidRecordCount() { return true; }

    // The current bookmark's bytes as 8-bit text; empty when there is none.
    QByteArray GetBookmarkStr() { return GetBookmark(); }
    bool BookmarkValid(const TBookmark& bookmark) override;
    int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
    // Moves to the bookmark when its record is there and visible; no error.
    bool TryGotoBookmark(const TBookmark& bookmark);
    TBookmark GetBookmarkForRecNo(int recNo);

    bool GetFieldData(TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool FieldIsNull(TField* field) override;
    // "Not a blob field" for a field that is not a TBlobField.
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

    // For descendants' own post operations: "Not editing", "Can not edit",
    // "Can not insert".
    void CheckEditState();
    // Adds a record to the store (append or insert at the cursor) without
    // moving the cursor; the store takes ownership.
    void AddRecData(std::unique_ptr<TDLRecData>& item, bool append);
    // A new empty record of this dataset's record class for the open store.
    std::unique_ptr<TDLRecData> NewRecData();
    // Posts buffer's values as a new record (appended, or inserted at the
    // cursor) through the active buffer; for descendants that add records
    // they built themselves while inserting.
    void InternalAddRecord(const TDLRecData* buffer, bool append);

    // Whether the active record holds the complete value of field.
    virtual bool HasFullData(TField* field);
    // Loads the complete value when the store held back part of it.
    virtual bool RequestFullData(TField* field) { return HasFullData(field); }

    virtual void Initialize();
    virtual void Uninitialize() { FInitialized = false; }
    bool Initialized() const { return FInitialized; }

protected:
    virtual std::unique_ptr<TDLDataSetData> CreateDataSetData() { return nullptr; }
    virtual TRecDataClass GetRecDataClass() const { return &MakeRecData<TDLRecData>; }
    virtual void CreateMissingFields() {}
    // Client filtering hooks: the base shows every record.
    virtual bool IsClientFiltered() const { return false; }
    virtual bool FilterRecord(TDLRecData* /*record*/) { return true; }
    virtual void SavePostedKeyValues() {}
    void BeginFiltering();
    void EndFiltering();
    // The store position of the record a filter test reads.
    TDLRecData* FilterBuffer() const { return FFilterBuffer; }
    void SetFilterBuffer(TDLRecData* value) { FFilterBuffer = value; }

    TGetResult FetchRecord(TDLRecData* buffer, TGetMode mode, bool doCheck);
    bool GotoBookmarkCore(const void* bookmark);

    TDLRecData* AllocRecBuf() override;
    void FreeRecBuf(TDLRecData*& buffer) override;
    TGetResult GetRecord(TDLRecData* buffer, TGetMode mode, bool doCheck) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FRecs != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override { FCurRec = -1; }
    void InternalLast() override;
    void InternalInitRecord(TDLRecData* buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalGotoBookmark(const TBookmark& bookmark) override;
    void InternalSetToRecord(TDLRecData* buffer) override;
    TBookmarkFlag GetBookmarkFlag(const TDLRecData* buffer) const override;
    void SetBookmarkFlag(TDLRecData* buffer, TBookmarkFlag value) override;
    TBookmark GetBufferBookmark(const TDLRecData* buffer) const override;
    bool GetCanModify() override { return FCanModify && !FReadOnly; }
    TFieldClass GetFieldClass(TFieldType fieldType) override;
    qint64 ActiveRow() override;

    int FCurRec = -1;
    std::unique_ptr<TDLDataSetData> FRecs;
    bool FCanModify = true;

private:
    bool FInitialized = false;
    bool FReadOnly = false;
    QString FKeyFieldNames;
    std::unique_ptr<TDLRecData> FOldBuffer;
    TDLRecData* FFilterBuffer = nullptr;
    bool FFiltering = false;
    int FFilteringCount = 0;
    int FMaxBlobSize = 0;
    QString FOriginKeyFieldNames;
    bool FCacheBlobs = false;
};
