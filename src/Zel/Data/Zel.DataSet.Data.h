#pragma once
// Records of the datasets and the abstract record store they live in.
// TDLRecData holds per field one flag byte (1 has data, 2 full value loaded,
// 4 modified) and one byte array with the value in its byte form; arrays are
// shared by reference between records (Assign copies references) and never
// changed in place. TDLDataSetData is the store every dataset family
// implements; TBookmarkData is the per-record bookmark holder whose class
// the store chooses. TRecordBook and TRecordHandle tell whether a record a
// caller kept still lives. TBlobCache bounds the blob bytes held by all
// records of the process. Records and stores are used on their dataset's
// thread; the blob cache is process-wide and locked.

#include "Zel.Data.DB.h"
#include "Zel.Data.FieldTypes.h"
#include "Zel.System.Exceptions.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

class TDLDataSetData;
class TBookmarkData;
class TDLRecData;

// Where a store's small values live. A value written from a field buffer
// (numbers, dates, GUIDs, texts up to kMaxPacked bytes) is copied into the
// free end of the current block, and the record's QByteArray is a slice of
// that block: it shares the block's reference count, so it is shared,
// copied and released like any other QByteArray, and the block goes when
// the last slice into it goes. Filling a record thus costs no allocation
// per field. Each value is followed by a zero byte, as QByteArray promises,
// and starts at an even address, so a stored UTF-16 text is aligned.
// Larger values get their own array, so a long text or a blob never keeps
// a block alive, and a block kept by one surviving value costs at most
// kBlockSize bytes. Used on the store's thread only.
//
// The current block's count is raised once by as many references as it can
// have slices (kBlockSize / 2: each value takes at least two bytes), and
// each slice takes one of them without an atomic increment; the ones left
// are given back when the block is retired, so the count is always the
// number of slices plus the arena's own.
class TDLValueArena
{
public:
    static constexpr qsizetype kBlockSize = 8192;
    static constexpr qsizetype kMaxPacked = 256;

    TDLValueArena() = default;
    ~TDLValueArena();
    TDLValueArena(const TDLValueArena&) = delete;
    TDLValueArena& operator=(const TDLValueArena&) = delete;

    // A value holding the n bytes at data (empty for n 0).
    QByteArray Value(const void* data, qsizetype n);
    // target becomes what Value(data, n) gives, without a temporary array:
    // inline, as a record is filled through here value by value.
    void Put(QByteArray& target, const void* data, qsizetype n)
    {
        if (n > 0 && n <= kMaxPacked && n < FLeft) {
            char* at = FBase + (kBlockSize - FLeft);
            CopySmall(at, static_cast<const char*>(data), n);
            at[n] = 0;
            // The next value starts on an even offset: texts are kept as
            // UTF-16 and read in place as QChar arrays, which the library's
            // vector code (and the expression engine) expects at an even
            // address.
            FLeft -= (n + 2) & ~qsizetype(1);
            --FCredit;
            target = QByteArray(QByteArray::DataPointer(FHeader, at, n));
            return;
        }
        PutElsewhere(target, data, n);
    }
    // Put for a value of 1 to 16 bytes into a target that holds nothing
    // (null), when the current block has room; false, nothing done, else.
    // Needs no stack frame, so a record's fixed-size fields are filled
    // without the cost of a call's set-up per value.
    bool TryPutSmall(QByteArray& target, const void* data, qsizetype n)
    {
        if (n > 16 || n >= FLeft || target.data_ptr().d_ptr())
            return false;
        char* at = FBase + (kBlockSize - FLeft);
        CopySmall(at, static_cast<const char*>(data), n);
        at[n] = 0;
        FLeft -= (n + 2) & ~qsizetype(1);
        --FCredit;
        // the null array ends without a release to make
        ::new (&target) QByteArray(QByteArray::DataPointer(FHeader, at, n));
        return true;
    }

private:
    using THeader = QTypedArrayData<char>;
    static constexpr int kCredit = int(kBlockSize / 2);

    // The n bytes (sizeof(T) to 2 * sizeof(T)) as the first and the last
    // sizeof(T) of them, which overlap when n is less than twice that.
    template <class T>
    static void CopyEnds(char* to, const char* from, qsizetype n)
    {
        T head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - qsizetype(sizeof tail), sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - qsizetype(sizeof tail), &tail, sizeof tail);
    }
    struct TSixteen
    {
        std::uint64_t Low, High;
    };
    // Up to 32 bytes move through registers (two overlapping moves); a
    // library call costs more than the copy of a number or a short text.
    static void CopySmall(char* to, const char* from, qsizetype n)
    {
        if (n > 32) {
            std::memmove(to, from, std::size_t(n));
        } else if (n > 16) {
            CopyEnds<TSixteen>(to, from, n);
        } else if (n >= 8) {
            CopyEnds<std::uint64_t>(to, from, n);
        } else if (n >= 4) {
            CopyEnds<std::uint32_t>(to, from, n);
        } else {
            const char a = from[0], b = from[n / 2], c = from[n - 1];
            to[0] = a;
            to[n / 2] = b;
            to[n - 1] = c;
        }
    }
    // Put for an empty or long value, or when the block is full.
    void PutElsewhere(QByteArray& target, const void* data, qsizetype n);
    // Gives back the references of the current block no slice took.
    void Retire();

    QByteArray FBlock;
    THeader* FHeader = nullptr;   // FBlock's header
    char* FBase = nullptr;        // FBlock's bytes, taken while it was unshared
    qsizetype FLeft = 0;          // bytes not yet handed out
    int FCredit = 0;              // references taken that no slice holds yet
};

// The liveness of a store's records. Every record holds a place in its
// store's book while it lives; the place's generation is odd while a record
// holds it and moves on when the record goes or is renewed for another row
// (TDLRecData::Renew), so a handle taken earlier tells that its record is
// gone without reading the record, and a place taken again by a new record
// never makes an old handle live. The book outlives its store while records
// or handles still point at it. Used on the store's thread (not locked).
class TRecordBook
{
public:
    void AddRef() { ++FRefs; }
    void Release()
    {
        if (--FRefs == 0)
            delete this;
    }
    // A place for a new record, its generation made odd (alive). Inline: a
    // record takes one as it is made.
    std::uint32_t Enter()
    {
        if (FFree.empty()) {
            const std::size_t next = FGenerations.size();
            if (next == FGenerations.capacity() || next >= std::numeric_limits<std::uint32_t>::max())
                return EnterNew();
            FGenerations.push_back(1);
            return std::uint32_t(next);
        }
        const std::uint32_t place = FFree.back();
        FFree.pop_back();
        ++FGenerations[place];
        return place;
    }
    // Room for count more places without growing the list (a store that is
    // about to receive that many records): the list is not copied while
    // they come in.
    void Reserve(std::size_t count);
    // The record at place went: the generation moves on, the place is free.
    void Leave(std::uint32_t place)
    {
        ++FGenerations[place];
        FFree.push_back(place);
    }
    // The record at place stands for another row from now on.
    void Renew(std::uint32_t place) { FGenerations[place] += 2; }
    std::uint64_t Generation(std::uint32_t place) const { return FGenerations[place]; }

private:
    // Enter when no freed place is left and the list must grow (or is full):
    // a place of its own, generation 1.
    std::uint32_t EnterNew();

    std::vector<std::uint64_t> FGenerations;
    std::vector<std::uint32_t> FFree;
    int FRefs = 0;
};

// What a caller keeps of a record across events instead of the pointer:
// Record() answers nullptr once the record is gone or renewed for another
// row, Checked() raises "Error 223. Accessing destroyed object." then (and
// "Error 225. Accessing uninitialized object." for a handle of no record).
// Copies share the book. Used on the record's store's thread.
class TRecordHandle
{
public:
    TRecordHandle() = default;
    explicit TRecordHandle(const TDLRecData* record);
    TRecordHandle(const TRecordHandle& other);
    TRecordHandle(TRecordHandle&& other) noexcept;
    TRecordHandle& operator=(TRecordHandle other) noexcept;
    ~TRecordHandle();

    // Taken of no record.
    bool IsEmpty() const { return !FBook; }
    bool Alive() const { return FBook && FBook->Generation(FPlace) == FGeneration; }
    TDLRecData* Record() const { return Alive() ? FRecord : nullptr; }
    TDLRecData* Checked() const;

private:
    TDLRecData* FRecord = nullptr;
    TRecordBook* FBook = nullptr;
    std::uint32_t FPlace = 0;
    std::uint64_t FGeneration = 0;
};

// The name of the record-index pseudo-field; a dataset shows each record's
// number through a read-only calculated large-integer field of this name
// labelled "RecNo".
inline constexpr char16_t kRecordIndexFieldName[] = u"{57B7525E-9944-428E-A7B5-2C932F2035E7}";
bool IsRecordIndexField(const TField* field);
bool IsRecordIndexFieldName(const QString& name);
// Adds that field to a closed dataset (read-only, calculated, large integer).
TField* AddRecordIndexField(TDataSet& dataSet);

// The length of utf8 cut to at most maxBytes without splitting a character
// (the 8-bit text buffer of a field).
qsizetype Utf8Cut(const QByteArray& utf8, qsizetype maxBytes);

// Makes owner's bookmark holder in room (kBookmarkRoom bytes inside the
// record) when it fits, else on the heap; the record destroys it either way.
using TBookmarkDataClass = TBookmarkData* (*)(TDLRecData* owner, void* room);
using TRecDataClass = std::unique_ptr<TDLRecData> (*)(TDLDataSetData* store, TBookmarkDataClass bookmarkClass);

inline constexpr std::size_t kBookmarkRoom = 24;
// A holder of a wider alignment than this is made on the heap.
inline constexpr std::size_t kBookmarkRoomAlign = alignof(void*);

// The room that MakeRecData made behind the record it constructs at At, for
// the record's slots; TDLRecData's constructor takes it and clears it.
struct TRecordRoom
{
    void* At = nullptr;
    std::byte* Slots = nullptr;
    std::size_t Size = 0;
};
TRecordRoom& PendingRecordRoom();
// The bytes of the slots of a record of store with extraPerSlot bytes per field.
inline std::size_t RecordSlotBytes(const TDLDataSetData* store, int extraPerSlot);

// A record and its slots in one allocation (T::kExtraPerSlot bytes per field
// beside the values). The slots start at the first address behind the record
// that suits a QByteArray: the allocation's size decides its share of the
// heap, so no byte of padding is added beyond that.
template <class T>
std::unique_ptr<TDLRecData> MakeRecData(TDLDataSetData* store, TBookmarkDataClass bookmarkClass)
{
    constexpr std::size_t align = alignof(QByteArray);
    constexpr std::size_t head = (sizeof(T) + align - 1) & ~(align - 1);
    const std::size_t room = store ? RecordSlotBytes(store, T::kExtraPerSlot) : 0;
    void* p = T::operator new(head + room);
    TRecordRoom& pending = PendingRecordRoom();
    pending = {p, static_cast<std::byte*>(p) + head, room};
    try {
        return std::unique_ptr<TDLRecData>(::new (p) T(store, bookmarkClass));
    } catch (...) {
        pending = {};
        T::operator delete(p);
        throw;
    }
}
template <class T>
TBookmarkData* MakeBookmarkData(TDLRecData* owner, void* room)
{
    if constexpr (sizeof(T) <= kBookmarkRoom && alignof(T) <= kBookmarkRoomAlign)
        return ::new (room) T(owner);
    else
        return new T(owner);
}

enum : std::uint8_t { rfHasData = 1, rfFullData = 2, rfModified = 4 };

// Storage classes of a stored value, as the SQL engine reports a column's
// value (1 integer, 2 float, 3 text, 4 blob, 5 NULL; 0 not recorded). A
// store that keeps them answers TDLRecData::SlotStorageClass; the others
// record none.
enum TSQLiteStorageClass : std::uint8_t {
    scNotRecorded = 0, scInteger = 1, scFloat = 2, scText = 3, scBlob = 4, scNull = 5,
};

class TDLRecData
{
public:
    // The extraPerSlot a class passes to this constructor (MakeRecData sizes
    // the allocation by it).
    static constexpr int kExtraPerSlot = 0;
    // extraPerSlot: bytes per field a descendant keeps beside each value, in
    // the same allocation (SlotExtra); their content is the descendant's.
    TDLRecData(TDLDataSetData* store, TBookmarkDataClass bookmarkClass, int extraPerSlot = 0);
    virtual ~TDLRecData();
    TDLRecData(const TDLRecData&) = delete;
    TDLRecData& operator=(const TDLRecData&) = delete;
    // Unsized, so that a record made with its slots behind it (MakeRecData)
    // is freed whole.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    TDLDataSetData* DataSetData() const { return FDataSetData; }
    TBookmarkFlag BookmarkFlag() const { return TBookmarkFlag(FBookmarkFlag); }
    void SetBookmarkFlag(TBookmarkFlag value) { FBookmarkFlag = std::uint8_t(value); }
    TBookmarkData* BookmarkData() const { return FBookmarkData; }
    // This record's place in its store's book (see TRecordHandle).
    TRecordBook* Book() const { return FBook; }
    std::uint32_t BookPlace() const { return FBookPlace; }
    qint64 Index() const { return FIndex; }
    int FieldCount() const { return FFieldCount; }

    virtual void SetIndex(qint64 value);
    virtual void CopyField(const TDLRecData* source, const TField* destField, const TField* sourceField);
    virtual QByteArray GetNativeData(const TField* field) const;
    virtual void SetNativeData(const TField* field, const QByteArray& value);
    virtual void Init();
    // Makes the record what a new one of its store is (values, flags, number,
    // bookmark, out of the blob cache), for a store that hands a record out
    // again instead of freeing it. A descendant with state of its own adds it.
    virtual void Renew(TBookmarkDataClass bookmarkClass);
    virtual void Assign(const TDLRecData* buffer);
    virtual void CopyFrom(const TDLRecData* buffer);
    // The has-data flag; with a buffer, the value in the field's buffer form
    // (see TField). An unsupported type is an assertion.
    virtual bool GetField(const TField* field, void* buffer) const;
    // buffer nullptr stores null.
    virtual void SetField(const TField* field, const void* buffer);
    virtual QByteArray GetBlobData(const TField* field) const;
    virtual void SetBlobData(const TField* field, const QByteArray& value);
    virtual void UpdateBookmark(int curRec);

    // The slot of a field; -1 (then the access fails with ERangeError) for a
    // field the store does not know.
    // Inline (below the store): every value read or written asks it.
    int FieldIndex(const TField* field) const;

    bool GetHasData(const TField* field) const;
    void SetHasData(const TField* field, bool value);
    bool GetFullData(const TField* field) const;
    void SetFullData(const TField* field, bool value);
    bool GetModified(const TField* field) const;
    void SetModified(const TField* field, bool value);
    std::uint8_t Flags(int slot) const { return FlagBytes()[slot].load(std::memory_order_relaxed); }

    QByteArray GetRawData(const TField* field) const;
    void SetRawData(const TField* field, const QByteArray& value);
    void SetData(const TField* field, const void* buffer, int size);
    // What loading a value from a statement writes, with one slot look-up:
    // SetData, then full-data cleared for a value left to fetch later
    // (deferred), then has-data. Answers the slot.
    int LoadData(const TField* field, const void* buffer, int size, bool hasData, bool deferred);
    // Both flags of a field at once (a load marks every field first).
    void SetDataFlags(const TField* field, bool hasData, bool fullData);
    void DiscardData(const TField* field);
    void DiscardBlobs();
    qint64 TotalBlobSize() const;
    void ClearModifiedFlag();
    int CompareTo(const TDLRecData* dest, const TField* field) const;
    QString GetAsString(const TField* field) const;
    void SetAsString(const TField* field, const QString& value);
    bool GetAsBoolean(const TField* field) const;
    void SetAsBoolean(const TField* field, bool value);

    void SaveToStream(TStream& stream) const;
    void LoadFromStream(TStream& stream);

    // The storage class a slot's value came in (TSQLiteStorageClass);
    // scNotRecorded for a store that keeps none.
    virtual int SlotStorageClass(int /*slot*/) const { return scNotRecorded; }
    // For writers that render a stored value themselves: svNull without data,
    // svNotWhole when only part of it is here (or the field has no slot),
    // else svWhole with its storage class and its bytes: the stored value
    // itself, valid until the record changes, or for a BLOB field (which the
    // blob cache's trim reaches) a copy.
    enum TStoredState { svNull, svNotWhole, svWhole };
    class TStoredValue
    {
    public:
        TStoredState State = svNotWhole;
        int Storage = scNotRecorded;
        const QByteArray& Bytes() const { return FInPlace ? *FInPlace : FCopy; }

    private:
        friend class TDLRecData;
        const QByteArray* FInPlace = nullptr;
        QByteArray FCopy;
    };
    // Inline (below the store): asked per value a writer renders.
    TStoredValue StoredValue(const TField* field) const;

protected:
    // Slot access for descendants (no liveness check, no range check).
    QByteArray SlotValue(int slot) const;
    void StoreSlot(int slot, const QByteArray& value);
    // The same, taking the value over (a new value need not be shared first).
    void StoreSlot(int slot, QByteArray&& value);
    void SetFlag(int slot, std::uint8_t bit, bool value);
    // The flag bits of mask set to those of bits, in one write.
    void SetFlags(int slot, std::uint8_t mask, std::uint8_t bits);
    // The extraPerSlot bytes of every field, field after field.
    std::uint8_t* SlotExtra() const
    {
        return reinterpret_cast<std::uint8_t*>(FSlots + FFlagsAt + std::size_t(FFieldCount));
    }
    bool SlotIsRecordIndex(int slot) const;
    // n bytes as a value of this record's store (packed with its other
    // small values).
    QByteArray PackedValue(const void* data, qsizetype n) const;
    // The slot's value in place where no other thread can replace it; nullptr
    // for a BLOB slot, whose value the blob cache's trim may drop meanwhile
    // (read it with SlotValue).
    const QByteArray* UnsharedSlotValue(int slot) const;
    // LoadData once the slot is known: for a loader that found the slots of
    // its columns once per store and holds a record it has just made.
    void LoadSlot(int slot, const void* buffer, int size, bool hasData, bool deferred);

private:
    friend class TBlobCache;
    void MakeBookmark(TBookmarkDataClass bookmarkClass);
    void DropBookmark();
    // The trim's step: drops the blob values that can be loaded again; one
    // written since the record was read (modified) is a pending change.
    void DiscardReloadableBlobs();
    int CheckedIndex(const TField* field) const;
    bool SlotIsBlob(int slot) const;
    // SetData's work once the slot is known.
    void StoreData(int slot, const void* buffer, int size);
    // SetField for every case its inline path leaves: what SetField does
    // whatever the field, the slot or the buffer.
    void StoreField(const TField* field, const void* buffer);
    // SetField's work for a wide text into a slot of no blob and no record
    // number.
    void StoreWideText(int slot, const void* buffer);
    // SetField's work for the buffers that are not their byte form (8-bit
    // texts, GUIDs; any other type is an assertion).
    void StoreFieldBuffer(int slot, const TField* field, const void* buffer);
    // What SetField stores once the value is made: a blob slot's through
    // SetRawData (the blob cache hears of it), any other's in place.
    void StoreFieldValue(int slot, const TField* field, QByteArray&& value);
    void MarkBufferWritten(int slot);
    // The value part of it (no flags); a non-empty blob joins the cache.
    void StoreValueBytes(int slot, const void* buffer, int size);

    // The value arrays and the flag bytes in FSlots (see below).
    QByteArray* Values() const { return std::launder(reinterpret_cast<QByteArray*>(FSlots)); }
    std::atomic<std::uint8_t>* FlagBytes() const
    {
        return std::launder(reinterpret_cast<std::atomic<std::uint8_t>*>(FSlots + FFlagsAt));
    }

    // A million records are a million of these: members are ordered so that
    // none needs padding, and the flags' place in FSlots is kept as an
    // offset rather than a pointer.
    TDLDataSetData* FDataSetData;
    // Values, flags and a descendant's bytes share one allocation (FSlots):
    // FFieldCount arrays, then FFieldCount flag bytes, then the extra bytes.
    // Flags are atomic bytes: a blob trim on another thread clears the
    // full-data bit of a blob field while this record's thread reads flags.
    // Behind the record itself when MakeRecData made it (FOwnsSlots false).
    std::byte* FSlots = nullptr;
    // In FBookmarkRoom when its class fits there.
    TBookmarkData* FBookmarkData = nullptr;
    int FFieldCount = 0;
    std::uint32_t FBookPlace = 0;
    alignas(kBookmarkRoomAlign) std::byte FBookmarkRoom[kBookmarkRoom];
    qint64 FIndex = -1;
    TRecordBook* FBook = nullptr;

    // Blob cache membership, guarded by the cache's lock.
    TDLRecData* FCachePrev = nullptr;
    TDLRecData* FCacheNext = nullptr;
    // Where the flag bytes start in FSlots: FFieldCount * sizeof(QByteArray).
    std::uint32_t FFlagsAt = 0;
    std::uint8_t FBookmarkFlag = bfCurrent;   // a TBookmarkFlag
    bool FOwnsSlots = false;
    // Set (on this record's thread) once the record enters the blob cache:
    // only from then on can another thread change its flags, so until then
    // a flag change is a plain store instead of a locked read-modify-write.
    bool FShared = false;
    bool FInBlobCache = false;
};

class TBookmarkData
{
public:
    explicit TBookmarkData(TDLRecData* recData) : FRecData(recData) {}
    virtual ~TBookmarkData() = default;
    TBookmarkData(const TBookmarkData&) = delete;
    TBookmarkData& operator=(const TBookmarkData&) = delete;

    TDLRecData* RecData() const { return FRecData; }
    // The bookmark must afterwards name the store record at curRec.
    virtual void UpdateBookmark(int /*curRec*/) {}
    virtual const void* GetBookmarkPtr() const;
    virtual void GetBookmarkData(void* data) const;
    virtual void SetBookmarkData(const void* data);
    virtual TBookmark GetBookmark() const;
    virtual void SetBookmark(const TBookmark& value);
    virtual int GetBookmarkSize() const;
    // For a record renewed for another row: when this holder is what
    // bookmarkClass makes, it becomes what a new one of that class is and
    // answers true; false (the default) has the record make a new holder.
    virtual bool Restart(TBookmarkDataClass /*bookmarkClass*/) { return false; }

private:
    TDLRecData* FRecData;
};

// The abstract store of a dataset's records. Built when the dataset opens,
// from its field list at that moment: the name index and every record's
// layout follow that list.
class TDLDataSetData
{
public:
    explicit TDLDataSetData(TDataSet* dataSet);
    virtual ~TDLDataSetData();
    TDLDataSetData(const TDLDataSetData&) = delete;
    TDLDataSetData& operator=(const TDLDataSetData&) = delete;

    TDataSet* DataSet() const { return FDataSet; }
    int Count() const { return GetCount(); }

    // Operations every concrete store supplies (the base raises EAbstractError).
    virtual TDLRecData* GetItems(int index) const;
    virtual void SetItems(int index, std::unique_ptr<TDLRecData> value);
    virtual int GetCount() const;
    virtual void UpdateBufferCount() {}
    virtual void Clear();
    virtual std::unique_ptr<TDLRecData> CreateRecData(TRecDataClass recDataClass);
    virtual int GetBookmarkIndex(const void* bookmark) const;
    virtual void Delete(int index);
    // Takes ownership and returns the position; the base adds nothing and
    // returns -1 (the item stays with the caller).
    virtual int Append(std::unique_ptr<TDLRecData>& item);
    // Inserts before index and takes ownership; the base does nothing.
    virtual void Insert(int index, std::unique_ptr<TDLRecData>& item);
    virtual bool Sortable() const;
    virtual bool AllRecordsLoaded() const;
    virtual int GetBookmarkSize() const;
    virtual bool BookmarkValid(const TBookmark& bookmark) const;
    virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) const;
    virtual void RecordUpdated() {}
    // SupportedTypes of this store's class.
    virtual TDataTypes GetSupportedTypes() const { return SupportedTypes(); }

    // What a store of this class can hold; ask before a store exists.
    static TDataTypes SupportedTypes();
    static TFieldType DataTypeToSupportedDataType(TFieldType dataType, const TDataTypes& supported = SupportedTypes());

    // The slot of the field's name, -1 when the name is unknown (exact case).
    // Asked for every value read or written: the slot the field remembers
    // for this store is answered inline.
    int GetFieldIndex(const TField* field) const
    {
        if (field && field->FStoreSerial == FSerial)
            return field->FStoreIndex;
        return FindFieldIndex(field);
    }
    // The slot the field remembers for this store, -1 when it remembers
    // none (ask GetFieldIndex then): a look-up that never calls out.
    int RememberedFieldIndex(const TField* field) const
    {
        return field && field->FStoreSerial == FSerial ? field->FStoreIndex : -1;
    }
    int FieldCount() const { return FFieldCount; }
    TFieldType SlotType(int slot) const { return FSlotTypes[std::size_t(slot)]; }
    bool SlotIsBlob(int slot) const { return FSlotTypes[std::size_t(slot)] == ftBlob || FSlotTypes[std::size_t(slot)] == ftGraphic; }
    // The small values of this store's records (see TDLValueArena).
    TDLValueArena& Arena() { return FArena; }
    int RecordIndexSlot() const { return FRecordIndexSlot; }
    // Unique to this store among all stores of the run (never 0).
    std::uint64_t Serial() const { return FSerial; }
    // Where this store's records are known alive (see TRecordHandle).
    TRecordBook* Book() const { return FBook; }
    const std::vector<int>& BlobSlots() const { return FBlobSlots; }

private:
    // GetFieldIndex by name; the field remembers the answer.
    int FindFieldIndex(const TField* field) const;

    TDataSet* FDataSet;
    QHash<QString, int> FFields;
    std::vector<TFieldType> FSlotTypes;
    std::vector<int> FBlobSlots;
    int FFieldCount = 0;
    int FRecordIndexSlot = -1;
    TDLValueArena FArena;
    // Fields remember the slot they found in the store of this serial.
    std::uint64_t FSerial;
    TRecordBook* FBook;
};

inline std::size_t RecordSlotBytes(const TDLDataSetData* store, int extraPerSlot)
{
    return std::size_t(store->FieldCount())
           * (sizeof(QByteArray) + sizeof(std::atomic<std::uint8_t>) + std::size_t(std::max(extraPerSlot, 0)));
}

inline int TDLRecData::FieldIndex(const TField* field) const
{
    return FDataSetData->GetFieldIndex(field);
}

// Inline: asked per value read or written.
inline bool TDLRecData::SlotIsBlob(int slot) const
{
    return FDataSetData->SlotIsBlob(slot);
}

inline bool TDLRecData::SlotIsRecordIndex(int slot) const
{
    return slot == FDataSetData->RecordIndexSlot();
}

inline const QByteArray* TDLRecData::UnsharedSlotValue(int slot) const
{
    return FDataSetData->SlotIsBlob(slot) ? nullptr : &Values()[std::size_t(slot)];
}

inline TDLRecData::TStoredValue TDLRecData::StoredValue(const TField* field) const
{
    TStoredValue result;
    const int slot = FieldIndex(field);
    if (slot < 0 || slot >= FieldCount())
        return result;
    const std::uint8_t flags = Flags(slot);
    if (!(flags & rfHasData)) {
        result.State = svNull;
        return result;
    }
    if (!(flags & rfFullData))
        return result;
    result.State = svWhole;
    result.Storage = SlotStorageClass(slot);
    result.FInPlace = UnsharedSlotValue(slot);
    if (!result.FInPlace)
        result.FCopy = SlotValue(slot);
    return result;
}

inline int TDLRecData::CheckedIndex(const TField* field) const
{
    const int i = FieldIndex(field);
    if (i < 0 || i >= FFieldCount)
        throw ERangeError();
    return i;
}

// Process-wide budget of blob bytes (fields of type ftBlob and ftGraphic)
// held by records. Records register when they receive non-empty blob bytes;
// when the registered bytes exceed the budget, the oldest registered records
// lose their blob values (has-data stays, full-data clears) and leave the
// cache until they receive blob bytes again.
class TBlobCache
{
public:
    // nullptr before unit initialisation and after finalisation.
    static TBlobCache* Instance();

    void Add(TDLRecData* data);
    void Remove(TDLRecData* data);
    void DiscardOldBlobs();

    // Inspection (tests, diagnostics).
    int Count() const;
    qint64 TotalBytes() const;
    bool Contains(const TDLRecData* data) const;

    std::recursive_mutex& Lock() const { return FLock; }

private:
    friend class TDLRecData;
    friend void InitBlobCache();
    friend void FiniBlobCache();
    // Adjusts the running total when a registered record's blob bytes change.
    void SizeChanged(const TDLRecData* data, qint64 delta);
    void DetachAll();

    mutable std::recursive_mutex FLock;
    TDLRecData* FHead = nullptr;   // oldest
    TDLRecData* FTail = nullptr;   // newest
    int FCount = 0;
    qint64 FTotal = 0;
    bool FModified = false;
};

// Process-wide switches of the cache; nothing in the program changes them
// (tests lower the budget to see it work).
extern std::atomic<bool> BlobCacheEnabled;
extern std::atomic<std::int64_t> BlobCacheLimit;   // 268,435,456 bytes
