#pragma once
// Record stores that hold one window of a result of any size. The store
// keeps the records from Offset on (at most twice Limit of them); a record
// asked for outside the window moves the window around it and has the
// owner load that range through OnLoadRecords. The read-only store names a
// record by its number, the editable store by its number and the values of
// its key fields, so that its bookmarks find their record again after rows
// were inserted or deleted. The count is the owning TDLDataSet's
// GetUnfilteredCount, which a dataset over these stores must answer itself.
// Used on the dataset's thread; the load event is raised synchronously from
// inside record access.

#include "Zel.Data.ListData.h"

#include <cstdint>
#include <functional>
#include <typeinfo>

class TDLBufferedData;

// Records per window of the SQL datasets and their cursor pagers.
inline constexpr int kRecordsPerWindow = 512;

using TLoadRecordsEvent = std::function<void(TDLBufferedData* sender, qint64 offset, qint64 limit)>;

class TDLBufferedData : public TDLListData
{
public:
    explicit TDLBufferedData(TDataSet* dataSet);

    // Loads the window holding index when needed; nullptr when it is still
    // not stored after that.
    TDLRecData* GetItems(int index) const override;
    void SetItems(int index, std::unique_ptr<TDLRecData> value) override;
    int GetCount() const override;
    // Empties a window already holding twice Limit first; the record is
    // numbered Offset + stored count (1-based), which is also the answer.
    int Append(std::unique_ptr<TDLRecData>& item) override;
    void Insert(int index, std::unique_ptr<TDLRecData>& item) override;
    void Delete(int index) override;
    bool Sortable() const override { return AllRecordsLoaded(); }
    bool AllRecordsLoaded() const override;
    // Only a store that holds every record of the result sorts; any other
    // is an assertion.
    void Sort(TField* field, bool ascending) override;
    TDataTypes GetSupportedTypes() const override { return SupportedTypes(); }
    // The base set without ftInteger: integer columns become ftLargeint fields.
    static TDataTypes SupportedTypes();

    // Whether index is stored, after moving the window there when it was not.
    bool EnsureLoaded(int index);
    bool IsStored(int index) const { return index >= FOffset && index < FOffset + StoredCount(); }

    int Offset() const { return FOffset; }
    // "Invalid offset" when negative; another offset empties the store.
    void SetOffset(int value);
    // The stored records keep their order and take the numbers from value
    // on: the owner learnt that its window stands elsewhere in the result.
    // Bookmarks taken before are then found by key, not by number.
    // "Invalid offset" when negative.
    void MoveWindow(int value);
    // A window the owner reads without a record request (a jump to the
    // end): requests meanwhile do not move the window, as during a load.
    class TLoadScope
    {
    public:
        explicit TLoadScope(TDLBufferedData& store) : FStore(store), FWas(store.FLoading) { store.FLoading = true; }
        ~TLoadScope() { FStore.FLoading = FWas; }
        TLoadScope(const TLoadScope&) = delete;
        TLoadScope& operator=(const TLoadScope&) = delete;

    private:
        TDLBufferedData& FStore;
        bool FWas;
    };
    int Limit() const { return FLimit; }
    // Another limit empties the store.
    void SetLimit(int value);
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool value) { FSmartBuffering = value; }
    qint64 LastRecNo() const { return FLastRecNo; }
    // The owner's count of rows known to exist (the SQL datasets keep their total here).
    void SetLastRecNo(qint64 value) { FLastRecNo = value; }
    int StoredRecords() const { return StoredCount(); }

    TLoadRecordsEvent OnLoadRecords;

    // While on, the records a window move drops are kept and handed out
    // again by CreateRecData, renewed (TDLRecData::Renew), instead of being
    // freed and made anew. Only for a walk that keeps no stored record past
    // the next window; off drops the kept ones.
    void SetRecycleRecords(bool value);
    bool RecycleRecords() const { return FRecycle; }
    void Clear() override;

protected:
    // A new record of the class, or a kept one renewed while recycling.
    std::unique_ptr<TDLRecData> MakeRecord(TRecDataClass recDataClass, TBookmarkDataClass bookmarkClass);
    // Gives every stored record its absolute number (index + 1).
    void Renumber();
    void CheckStored(int index) const;

private:
    int FOffset = 0;
    int FLimit = kRecordsPerWindow;
    bool FSmartBuffering = false;
    int FSmartForward = 2;   // kept for the settings' shape; nothing reads it
    int FBackSteps = 0;
    bool FLoading = false;   // a window is being read: requests meanwhile do not move it
    qint64 FLastRecNo = 0;
    mutable bool FCounting = false;   // re-entry guard of GetCount
    bool FRecycle = false;
    std::vector<std::unique_ptr<TDLRecData>> FSpare;
    // the class and type of the last record made anew
    TRecDataClass FMadeClass = nullptr;
    const std::type_info* FMadeType = nullptr;
};

// The bookmark holder of both buffered stores; the raw copy-out of a
// bookmark is not part of their contract.
class TBufferedBookmarkData : public TBookmarkData
{
public:
    using TBookmarkData::TBookmarkData;
    void GetBookmarkData(void* data) const override;
    int GetBookmarkSize() const override { return 4; }
};

// 4 bytes: the record's 1-based number.
class TBufferedReadOnlyBookmarkData : public TBufferedBookmarkData
{
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    std::uint32_t Number() const { return FBookmarkData; }
    void SetNumber(std::uint32_t value) { FBookmarkData = value; }

    void UpdateBookmark(int curRec) override { FBookmarkData = std::uint32_t(curRec + 1); }
    const void* GetBookmarkPtr() const override { return &FBookmarkData; }
    void SetBookmarkData(const void* data) override;
    TBookmark GetBookmark() const override;
    // Exactly 4 bytes (assertion).
    void SetBookmark(const TBookmark& value) override;
    bool Restart(TBookmarkDataClass bookmarkClass) override;

private:
    std::uint32_t FBookmarkData = 1;
};

class TDLBufferedReadOnlyData : public TDLBufferedData
{
public:
    using TDLBufferedData::TDLBufferedData;

    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    int GetBookmarkIndex(const void* bookmark) const override;
    // "Dataset is read-only".
    void Delete(int index) override;
    int Append(std::unique_ptr<TDLRecData>& item) override;
    int GetBookmarkSize() const override { return 4; }
    // 4 bytes holding a number from 1 to the dataset's record count.
    bool BookmarkValid(const TBookmark& bookmark) const override;
    int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;
};

// Editable bookmark bytes (little-endian): magic, the store's update count
// when built, the 1-based record number, the key value's length, then the
// key value: the magic again and per key field 1 and its raw bytes, or 0
// when it has no data.
inline constexpr std::uint32_t kBufferedBookmarkMagic = 0x083DA4E6;
inline constexpr int kBufferedBookmarkHeader = 16;

class TBufferedEditableBookmarkData : public TBufferedBookmarkData
{
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    std::uint32_t RecNo() const { return FRecNo; }
    void SetRecNo(std::uint32_t value) { FRecNo = value; }
    // The key value of this record by the dataset's KeyFieldNames.
    QByteArray GetKeyValue() const;

    void UpdateBookmark(int curRec) override { FRecNo = std::uint32_t(curRec + 1); }
    const void* GetBookmarkPtr() const override;
    // Taken only when it starts with the magic and a key length of at least 1.
    void SetBookmarkData(const void* data) override;
    TBookmark GetBookmark() const override;
    void SetBookmark(const TBookmark& value) override;
    bool Restart(TBookmarkDataClass bookmarkClass) override;

private:
    // Rebuilt from the current number and key whenever it is asked for.
    void Rebuild() const;

    std::uint32_t FRecNo = 0;
    mutable QByteArray FBookmarkData;   // the last bookmark built
};

class TDLBufferedEditableData : public TDLBufferedData
{
public:
    using TDLBufferedData::TDLBufferedData;

    std::uint32_t UpdateCount() const { return FUpdateCount; }
    int LastBookmarkIndex() const { return FLastBookmarkIndex; }

    std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass) override;
    // By number when built since the last change; else by key value: the
    // neighbours of the last index found, the window, then every record.
    // -1 when no record matches.
    int GetBookmarkIndex(const void* bookmark) const override;
    int Append(std::unique_ptr<TDLRecData>& item) override;
    void Insert(int index, std::unique_ptr<TDLRecData>& item) override;
    int GetBookmarkSize() const override { return 4; }
    bool BookmarkValid(const TBookmark& bookmark) const override;
    int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const override;
    void RecordUpdated() override { ++FUpdateCount; }

private:
    bool KeyMatches(int index, const char* key, int length) const;

    std::uint32_t FUpdateCount = 0;
    mutable int FLastBookmarkIndex = -1;   // where the last search ended
};
