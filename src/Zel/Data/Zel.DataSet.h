#pragma once
// TDLDataSet: the dataset every dataset of the system derives from (the SQL
// datasets, the memory dataset, the object dataset). It fills the
// record-buffer contract of TDataSet with a record store (TDLDataSetData):
// every buffer is a TDLRecData, the cursor FCurRec is a position in the
// store, and fields read and write the active record's byte values.
// Descendants create their store in CreateDataSetData.
// A dataset, its store, buffers and fields are used on the thread that opened it.

#include "Zel.Data.DB.h"
#include "Zel.Data.Expr.h"
#include "Zel.Data.Tools.h"
#include "Zel.DataSet.Data.h"

#include <QtCore/QFlags>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <vector>

enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
Q_DECLARE_FLAGS(TFilterOptions, TFilterOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFilterOptions)
enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TDLCopyProgressEvent = std::function<void(TDataSet* Sender, qint64 ACopied, bool& ACancel)>;

class TDataSearchMatcher;

// A searched field, with what its stored text can be told from its source's
// value: a number field whose finite values cannot match, another number
// field, a wide memo read from the record, any other field.
struct TDLScannedField
{
    TField* Field = nullptr;
    enum TKind { ckFiniteSkipped, ckNumber, ckWideMemo, ckOther } Kind = ckOther;
};

// A search's look at rows straight from a store's source, window by window,
// where the search would otherwise store every window to read its records
// (TDLDataSet::MakeRowScan). On the dataset's thread.
class TDLRowScan
{
public:
    virtual ~TDLRowScan() = default;
    // Whether the scan may read the window Row lies in.
    virtual bool Applies(qint64 Row, bool Backwards) const = 0;
    // The first row from Row on (backwards: down from it) that the scan
    // cannot rule out, with its window stored; -1 when the rows end first;
    // Row itself when the dataset is reading already.
    virtual qint64 NextCandidate(qint64 Row, bool Backwards) = 0;
};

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
    // While set, the fields (and every test of the active record) read this
    // record instead: a view reads a row it got from RowRecData without
    // moving the cursor. Returns the record set before; nullptr ends it.
    TDLRecData* SetReadRecord(TDLRecData* record);
    // The same for the stored record of row, which RecNo and the active row
    // then answer as if the cursor stood there (a forward walk that reads
    // every record in place); nullptr ends it.
    void SetReadRecordAt(TDLRecData* record, qint64 row);
    TDLRecData* ReadRecord() const { return FReadRecord; }
    int CurRec() const { return FCurRec; }

    int RecordCount() override { return GetRecordCount(); }
    int RecNo() override { return GetRecNo(); }
    void SetRecNo(int value) override;
    int GetRecordCount() { return FilteredCount(); }
    int GetRecNo() { return FilteredRecNo(); }
    // Without a client filter these are the unfiltered figures; with one,
    // the count and numbers made when the dataset opened (posts and deletes
    // change them only at the next open or refresh).
    int FilteredCount();
    int FilteredRecNo();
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
    // "Not a blob field" for a field that is not a TBlobField. A reading
    // stream first asks for a deferred value whole (RequestFullData).
    std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
    // The active record's value once its complete value is there (a read
    // stream's content, without the stream: a memo's text is read per cell
    // and per searched record).
    QByteArray ReadBlobValue(TField* field) override;
    // What a write stream's making, writing and going store, without the
    // stream (an import sets a memo per cell).
    void WriteBlobValue(TField* field, const QByteArray& value) override;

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

    // --- Client-side filtering. The filter text is an expression of
    // TDLExpr, tested record by record unless ServerFilter says the
    // descendant applies it in its own query. Changing Filtered or the text
    // of an open dataset reopens it.
    const QString& Filter() const { return FFilterText; }
    void SetFilter(const QString& value);
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptions(TFilterOptions value);
    QString FilterDateFormat() const { return FExpr->DateFormat(); }
    void SetFilterDateFormat(const QString& value) { FExpr->SetDateFormat(value); }
    bool ServerFilter() const { return GetServerFilter(); }
    int UnfilteredCount() { return GetUnfilteredCount(); }
    int UnfilteredRecNo() { return GetUnfilteredRecNo(); }
    TFilterRecordEvent OnFilterRecord;
    // Whether record passes; an expression that cannot be evaluated for it
    // rejects it silently, an error of OnFilterRecord passes on.
    bool FilterRecord(TDLRecData* Record);
    // Numbers the records that pass 1..n and the others -1 (after opening).
    void CountFilteredRecords();
    TDLExpr& FilterExpression() const { return *FExpr; }

    // --- Locate, lookup and key relocation: one sequential search through
    // the dataset's own navigation, from the current record first.
    bool LocateRecord(const QString& KeyFields, TVariantDynArray KeyValues, TLocateOptions Options,
                      int MaxRows);
    bool Locate(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options);
    bool LocateWithin(const QString& KeyFields, const QVariant& KeyValues, TLocateOptions Options,
                      int MaxRows);
    QVariant Lookup(const QString& KeyFields, const QVariant& KeyValues, const QString& ResultFields);
    void RestoreCursor(const QString& KeyFields, const TVariantDynArray& KeyValues, int ARecNo,
                       bool ACounted);
    virtual bool PrepareForRecNo(int ARecNo);
    virtual bool RelocatePostedRecord();
    const TVariantDynArray& PostedKeyValues() const { return FPostedKeyValues; }

    // --- Services for descendants and for every user of a dataset.
    virtual void DoCustomLike(const QVariant& Source, const QVariant& Pattern, bool& Result);
    void EnsureInitialized();
    virtual bool GetServerFilter() const { return false; }
    virtual void BeginBulkCopy() {}
    virtual void EndBulkCopy() {}
    virtual TFieldType DataTypeToSupportedDataType(TFieldType DataType);
    virtual bool Sortable() { return false; }
    virtual void DiscardData(TField* Field);
    virtual void DiscardData(const TDataTypes& FieldTypes);
    virtual QString GetGUIDFieldAsString(TField* Field, bool Quote);
    virtual bool SuspiciousValueAsText(TField* Field, QString& Text);
    virtual bool SuspiciousValueAsSQL(TField* Field, QString& Literal);
    virtual bool SuspiciousValueAsVariant(TField* Field, QVariant& Value);
    virtual bool SuspiciousValueAsBytes(TField* Field, QByteArray& Bytes);
    // SuspiciousValueAsBytes, else SuspiciousValueAsText; a store answers
    // both with one look at the record (a text writer asks both of every value).
    enum TSuspiciousForm { sfNone, sfBytes, sfText };
    virtual TSuspiciousForm SuspiciousValueAsBytesOrText(TField* Field, QByteArray& Bytes, QString& Text);
    virtual void CalcRecordCount() {}

    // --- Stored values, for the writers that render values from the record
    // themselves. A store that keeps each value's storage class
    // (TDLRecData::StoredValue) and its column's declared type answers
    // these; the others keep neither.
    virtual bool KeepsStorageClasses() const { return false; }
    // The column's type as the source declares it; empty when it declares none.
    virtual QString GetDeclaredType(TField* /*Field*/) const { return {}; }
    // !GetDeclaredType(Field).isEmpty(), asked for every value a writer renders.
    virtual bool HasDeclaredType(TField* /*Field*/) const { return false; }
    // A scan of the rows for a search of Fields (the tested ones that may
    // match) by Matcher, for a store that can read its source window by
    // window without storing it; nullptr for the others, and when a field
    // is not one of the source's columns.
    virtual std::unique_ptr<TDLRowScan> MakeRowScan(const std::vector<TDLScannedField>& Fields,
        const TDataSearchMatcher& Matcher);

    bool GetRawFieldData(TField* Field, QByteArray& Data);
    void SetRawFieldData(TField* Field, const QByteArray& Data, bool NotNull);
    bool GetNativeFieldData(TField* Field, QByteArray& Data);
    void SetNativeFieldData(TField* Field, const QByteArray& Data, bool NotNull);
    // Every ";"-separated name looked up (an unknown one raises); nothing without a list.
    void GetFieldList(std::vector<TField*>* List, const QString& FieldNames);
    using TDataSet::GetFieldList;
    // Closes and replaces fields and definitions by one definition per
    // visible field of Fields.
    void AssignFields(const std::vector<TField*>& Fields);
    // Appends and posts a copy of ADataSet's current record (same-named fields).
    void CopyRecord(TDataSet* ADataSet);
    // The values of the source's current record into this one's fields of the same names (editing).
    void CopyFieldsFrom(TDataSet* ADataSet);
    // Copies every record of ADataSet; AProgress every 500 records may cancel.
    void CopyRecs(TDataSet* ADataSet, const TDLCopyProgressEvent& AProgress);

protected:
    virtual std::unique_ptr<TDLDataSetData> CreateDataSetData() { return nullptr; }
    virtual TRecDataClass GetRecDataClass() const { return &MakeRecData<TDLRecData>; }
    virtual void CreateMissingFields() {}
    // Filtered, and either OnFilterRecord or a filter text the dataset does
    // not apply in its own query.
    bool IsClientFiltered() const;
    // Keeps the key values of the record being posted, to find it again after the post.
    void SavePostedKeyValues();
    void DoAfterOpen() override;
    void DoAfterPost() override;
    // Close and open again, then back to the same key values or record number.
    void InternalRefresh() override;
    void BeginFiltering();
    void EndFiltering();
    // The store position of the record a filter test reads.
    TDLRecData* FilterBuffer() const { return FFilterBuffer; }
    void SetFilterBuffer(TDLRecData* value) { FFilterBuffer = value; }

    TGetResult FetchRecord(TDLRecData* buffer, TGetMode mode, bool doCheck);
    // The store's numbering moved by delta while the cursor stood at FCurRec
    // (a dataset that placed records by a provisional number learnt the true
    // one): the cursor moves with it, and a record being fetched meanwhile is
    // asked for again under its new number.
    void CursorRenumbered(int delta);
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
    std::uint64_t FRenumberings = 0;   // CursorRenumbered calls, for FetchRecord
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
    TDLRecData* FReadRecord = nullptr;
    qint64 FReadRow = -1;   // the row FReadRecord stands for, -1 when it is not told

    std::unique_ptr<TDLExpr> CreateFilterExpression();
    // The store position of the record numbered recNo by the client filter, -1 for none.
    int PositionOfRecNo(int recNo) const;
    void GetFilterIdentifierValue(const QString& Ident, QVariant& Value);
    // GotoBookmarkCore for bytes the store accepts as one of its bookmarks.
    bool GotoBookmarkBytes(const TBookmark& bookmark);
    // Closes, opens and goes first; when the close cannot post a pending
    // edit, restoreSetting puts the changed setting back before the error
    // passes on, so the dataset stays open as it was.
    void Reopen(const std::function<void()>& restoreSetting);

    QString FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions;
    int FFilteredCount = 0;
    TVariantDynArray FPostedKeyValues;
    mutable int FRecNoHint = 0;   // where PositionOfRecNo found its last record
    std::unique_ptr<TDLExpr> FExpr = CreateFilterExpression();
};

// Reads a row's record through the fields for a scope (SetReadRecord).
class TReadRecordScope
{
public:
    TReadRecordScope(TDLDataSet* dataSet, TDLRecData* record)
        : FDataSet(dataSet), FPrevious(dataSet->SetReadRecord(record)) {}
    ~TReadRecordScope() { FDataSet->SetReadRecord(FPrevious); }
    TReadRecordScope(const TReadRecordScope&) = delete;
    TReadRecordScope& operator=(const TReadRecordScope&) = delete;

private:
    TDLDataSet* FDataSet;
    TDLRecData* FPrevious;
};

// A field of any dataset asks its TDLDataSet; other datasets get the
// field's text (quoted when asked) or no suspicious value.
QString GUIDFieldAsString(TField* Field, bool Quote);
bool FieldSuspiciousValueAsText(TField* Field, QString& Text);
bool FieldSuspiciousValueAsSQL(TField* Field, QString& Literal);
bool FieldSuspiciousValueAsVariant(TField* Field, QVariant& Value);
bool FieldSuspiciousValueAsBytes(TField* Field, QByteArray& Bytes);
