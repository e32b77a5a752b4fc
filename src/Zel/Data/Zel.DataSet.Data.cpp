/*
 * Holds dataset records in memory: each record keeps one byte array and one flag byte per field,
 * and its store maps field names to slot numbers. Values arrive through typed buffers, raw bytes
 * or a stream and end in a slot, small ones packed into blocks of the store's arena. Blob slots
 * also pass through a process-wide cache that drops the blobs of the oldest records when a byte
 * budget is exceeded, perhaps from another thread, so they are read and replaced under its lock.
 * Handles detect a destroyed or renewed record through a generation number in a shared book that
 * outlives store and records.
 */
#include "Zel.DataSet.Data.h"

#include "Zel.System.DataCompare.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Interfaces.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Unicode.Tools.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// Tested only when a record asks to enter the cache: switching it off keeps new records out but
// does not remove those already in.
std::atomic<bool> BlobCacheEnabled{true};
// The budget in bytes, read at the start of each trim, so a new value acts from the next trim on
// and not at once.
std::atomic<std::int64_t> BlobCacheLimit{268435456};

namespace {

constexpr const char* kUnit = "Zel.DataSet.Data";

// The room MakeRecData made for the record being constructed on this
// thread. Initial-exec: this library is linked, never loaded later.
thread_local TRecordRoom tPendingRoom __attribute__((tls_model("initial-exec")));

// Null until InitBlobCache has run and again after FiniBlobCache. Users test for null and then
// store blobs directly, without lock or budget.
std::atomic<TBlobCache*> GBlobCache{nullptr};
// Counts the stores made, starting at 1 for the first. A serial is not reused, while the address
// of a deleted store may be, so a field can tell by it which store its remembered slot belongs to.
std::atomic<std::uint64_t> GStoreSerial{0};

[[noreturn]] void Unsupported(TFieldType type)
{
    throw EAssertionFailed(LoadResString(u"Field type %s not supported"_s, {FieldTypeName(type)}), kUnit);
}

} // namespace

// Finds how many bytes may be kept without splitting a UTF-8 character. It steps back while the
// first byte to be cut off is a continuation byte (10xxxxxx). For "aé", bytes 61 C3 A9, and
// maxBytes 2, byte 2 is A9, so n drops to 1; byte 1 is C3, a lead byte, and the result is 1. A
// negative maxBytes counts as 0.
qsizetype Utf8Cut(const QByteArray& utf8, qsizetype maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8.size();
    qsizetype n = std::max<qsizetype>(maxBytes, 0);
    while (n > 0 && (std::uint8_t(utf8[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void InitBlobCache()
{
    GBlobCache.store(new TBlobCache());
}

void FiniBlobCache()
{
    // The pointer is taken out first, so that from here on Instance answers null, and records
    // destroyed later do not call into a deleted cache.
    TBlobCache* cache = GBlobCache.exchange(nullptr);
    if (!cache)
        return;
    // Records may outlive the cache, so their list links and in-cache marks are cleared while the
    // cache still exists. Their values stay.
    cache->DetachAll();
    delete cache;
}

namespace {
const TUnitRegistration unitReg("Zel.DataSet.Data", uoRegistrations, &InitBlobCache, &FiniBlobCache);
}

// ---------------------------------------------------------------------------
// TRecordBook, TRecordHandle

std::uint32_t TRecordBook::EnterNew()
{
    // Places are 32-bit numbers, so the book stops growing before a place could no longer be
    // expressed in one.
    if (FGenerations.size() >= std::numeric_limits<std::uint32_t>::max())
        throw EAssertionFailed(LoadResString(u"Too many records"_s), kUnit);
    FGenerations.push_back(1);
    return std::uint32_t(FGenerations.size() - 1);
}

void TRecordBook::Reserve(std::size_t count)
{
    // Grows to at least twice the capacity, so that many small reservations do not each copy the
    // whole vector. With 1000 entries in a capacity of 1000, reserving 10 more gives 2000, not
    // 1010.
    const std::size_t wanted = FGenerations.size() + count;
    if (wanted > FGenerations.capacity())
        FGenerations.reserve(std::max(wanted, 2 * FGenerations.capacity()));
}

// Remembers the record's place in the book and the generation found there now. The handle holds a
// reference on the book, not on the record: the record may go at any time, and the generation can
// still be compared afterwards. A null record leaves an empty handle without a book.
TRecordHandle::TRecordHandle(const TDLRecData* record)
{
    if (!record)
        return;
    FRecord = const_cast<TDLRecData*>(record);
    FBook = record->Book();
    FPlace = record->BookPlace();
    FGeneration = FBook->Generation(FPlace);
    FBook->AddRef();
}

TRecordHandle::TRecordHandle(const TRecordHandle& other)
    : FRecord(other.FRecord), FBook(other.FBook), FPlace(other.FPlace), FGeneration(other.FGeneration)
{
    if (FBook)
        FBook->AddRef();
}

// The reference on the book moves along: the source is left with a null book, so its destructor
// releases nothing and the count stays right.
TRecordHandle::TRecordHandle(TRecordHandle&& other) noexcept
    : FRecord(std::exchange(other.FRecord, nullptr)), FBook(std::exchange(other.FBook, nullptr)),
      FPlace(other.FPlace), FGeneration(other.FGeneration)
{
}

// The parameter is already a copy, or a moved handle, so swapping is enough. The old book
// reference leaves with the parameter's destructor, and assigning a handle to itself needs no
// special case.
TRecordHandle& TRecordHandle::operator=(TRecordHandle other) noexcept
{
    std::swap(FRecord, other.FRecord);
    std::swap(FBook, other.FBook);
    std::swap(FPlace, other.FPlace);
    std::swap(FGeneration, other.FGeneration);
    return *this;
}

TRecordHandle::~TRecordHandle()
{
    if (FBook)
        FBook->Release();
}

// Two different errors: a handle that never had a record, and one whose record has since been
// destroyed or renewed. The pointer is handed out only after both tests, as it may dangle.
TDLRecData* TRecordHandle::Checked() const
{
    if (!FBook)
        throw Exception(LoadResString(u"Error 225. Accessing uninitialized object."_s));
    if (!Alive())
        throw Exception(LoadResString(u"Error 223. Accessing destroyed object."_s));
    return FRecord;
}

TRecordRoom& PendingRecordRoom()
{
    return tPendingRoom;
}

bool IsRecordIndexFieldName(const QString& name)
{
    // asked of every field of every loaded row: the length tells most names apart at once
    constexpr QStringView recordIndexName(kRecordIndexFieldName, std::size(kRecordIndexFieldName) - 1);
    return name.size() == recordIndexName.size() && UnicodeSameText(name, recordIndexName);
}

bool IsRecordIndexField(const TField* field)
{
    return field && IsRecordIndexFieldName(field->FieldName());
}

// The field is a 64-bit integer because SetIndex writes the record's index into its slot as 8
// bytes. It is calculated and read-only, as the number comes from the record's position and not
// from the user.
TField* AddRecordIndexField(TDataSet& dataSet)
{
    TField* f = dataSet.AddField(std::make_unique<TLargeintField>(), QString::fromUtf16(kRecordIndexFieldName), 0,
                                 fkCalculated);
    f->SetReadOnly(true);
    f->SetDisplayLabel(u"RecNo"_s);
    return f;
}

// ---------------------------------------------------------------------------
// TDLValueArena

TDLValueArena::~TDLValueArena()
{
    Retire();
}

// Gives back the references that PutElsewhere counted in advance and that no value has taken.
// Without this the block's count would never reach 0 and its memory would stay. FHeader must still
// belong to a live block here, so this has to run before FBlock is replaced.
void TDLValueArena::Retire()
{
    if (FHeader && FCredit > 0)
        FHeader->ref_.fetchAndSubOrdered(FCredit);   // FBlock's own reference keeps it above 0
    FCredit = 0;
}

QByteArray TDLValueArena::Value(const void* data, qsizetype n)
{
    QByteArray value;
    Put(value, data, n);
    return value;
}

// The slow path of Put. No bytes give a null array, a value above kMaxPacked gets an allocation of
// its own, and anything else starts a new block and goes back to Put, which now finds room. That
// ends only as long as a value of kMaxPacked bytes fits an empty block.
void TDLValueArena::PutElsewhere(QByteArray& target, const void* data, qsizetype n)
{
    if (n <= 0) {
        target = QByteArray();
        return;
    }
    if (n > kMaxPacked) {
        target = QByteArray(static_cast<const char*>(data), n);
        return;
    }
    Retire();
    // Replacing FBlock drops only the arena's own reference: the old block lives on until the last
    // value packed into it is gone.
    FBlock = QByteArray(kBlockSize, Qt::Uninitialized);
    FBase = FBlock.data();
    FHeader = FBlock.data_ptr().d_ptr();
    // One atomic addition pays for kCredit values at once, so handing out a single value needs no
    // atomic operation on the count. FCredit is what remains to be handed out.
    FHeader->ref_.fetchAndAddOrdered(kCredit);
    FCredit = kCredit;
    FLeft = kBlockSize;
    Put(target, data, n);
}

// ---------------------------------------------------------------------------
// TDLRecData

TDLRecData::TDLRecData(TDLDataSetData* store, TBookmarkDataClass bookmarkClass, int extraPerSlot)
    : FDataSetData(store)
{
    // Tested before the book is entered and memory is taken, so a throw here leaves nothing to
    // undo.
    if (!store || !bookmarkClass || extraPerSlot < 0)
        throw EAssertionFailed(LoadResString(u"Record without store or bookmark class"_s), kUnit);
    FFieldCount = store->FieldCount();
    const std::size_t n = std::size_t(FFieldCount);
    // The room holds the n arrays first and the n flag bytes right behind them. With arrays of 24
    // bytes and 10 fields the flags start at byte 240. The two assertions below make sure that no
    // padding is needed between them.
    FFlagsAt = std::uint32_t(n * sizeof(QByteArray));
    static_assert(alignof(QByteArray) >= alignof(std::atomic<std::uint8_t>));
    static_assert(sizeof(std::atomic<std::uint8_t>) == 1);
    const std::size_t bytes = RecordSlotBytes(store, extraPerSlot);
    FBook = store->Book();
    FBookPlace = FBook->Enter();
    FBook->AddRef();
    TRecordRoom& room = tPendingRoom;
    // The prepared room counts only if it was made for this very address and is large enough. A
    // record constructed any other way allocates its slots and remembers to free them.
    if (room.At == static_cast<void*>(this) && room.Size >= bytes) {
        FSlots = room.Slots;
    } else {
        FSlots = new std::byte[bytes];
        FOwnsSlots = true;
    }
    // The offer is used up, or was not meant for this record: clearing it keeps the next record on
    // this thread from taking the same memory.
    room = {};
    new (FSlots) QByteArray[n];
    // value-initialised: every flag starts 0
    new (FSlots + n * sizeof(QByteArray)) std::atomic<std::uint8_t>[n];
    // The maker gets room inside the record and may build the bookmark there or on the heap.
    // DropBookmark tells the two apart by the address.
    FBookmarkData = bookmarkClass(this, FBookmarkRoom);
}

// The order matters. The cache goes first, because Remove adds up the blob sizes from the slots
// and a trim on another thread could still reach them. The slot memory is freed after its arrays
// are destroyed, and the book is told last, after which handles to this record answer dead.
TDLRecData::~TDLRecData()
{
    // a record that never entered the cache is not in it: no lock to take
    if (FShared)
        if (TBlobCache* cache = TBlobCache::Instance())
            cache->Remove(this);
    DropBookmark();
    QByteArray* const values = Values();
    for (int i = 0; i < FFieldCount; ++i)
        values[i].~QByteArray();
    if (FOwnsSlots)
        delete[] FSlots;
    FBook->Leave(FBookPlace);
    FBook->Release();
}

void TDLRecData::MakeBookmark(TBookmarkDataClass bookmarkClass)
{
    FBookmarkData = bookmarkClass(this, FBookmarkRoom);
}

void TDLRecData::DropBookmark()
{
    // A bookmark built inside the record is only destructed, as its memory belongs to the record;
    // deleting it would free an address that was never allocated.
    if (FBookmarkData == static_cast<void*>(FBookmarkRoom))
        FBookmarkData->~TBookmarkData();
    else
        delete FBookmarkData;
    FBookmarkData = nullptr;
}

QByteArray TDLRecData::PackedValue(const void* data, qsizetype n) const
{
    return FDataSetData->Arena().Value(data, n);
}


QByteArray TDLRecData::SlotValue(int slot) const
{
    if (SlotIsBlob(slot))
        if (TBlobCache* cache = TBlobCache::Instance()) {
            // A trim on another thread may replace the value right now; the
            // copy taken under the lock keeps the old bytes alive for us.
            std::scoped_lock lock(cache->FLock);
            return Values()[std::size_t(slot)];
        }
    return Values()[std::size_t(slot)];
}

// Replaces a slot's bytes and leaves its flags alone. A blob is replaced under the cache lock, and
// the cache is told the difference if it counts this record: going from 100 to 250 bytes reports
// +150.
void TDLRecData::StoreSlot(int slot, const QByteArray& value)
{
    if (SlotIsBlob(slot))
        if (TBlobCache* cache = TBlobCache::Instance()) {
            std::scoped_lock lock(cache->FLock);
            QByteArray& v = Values()[std::size_t(slot)];
            // Taken before the assignment, which overwrites the old size.
            const qint64 delta = qint64(value.size()) - qint64(v.size());
            v = value;
            if (FInBlobCache)
                cache->SizeChanged(this, delta);
            return;
        }
    Values()[std::size_t(slot)] = value;
}

void TDLRecData::StoreSlot(int slot, QByteArray&& value)
{
    if (SlotIsBlob(slot)) {
        // The const form picks the copying overload, which does the locking; passing an rvalue
        // here would call this same function again without end.
        StoreSlot(slot, std::as_const(value));
        return;
    }
    Values()[std::size_t(slot)] = std::move(value);
}

void TDLRecData::SetFlag(int slot, std::uint8_t bit, bool value)
{
    SetFlags(slot, bit, value ? bit : 0);
}

// Replaces the bits named in mask by those in bits and keeps the others. With old 101, mask 011
// and bits 010 the result is 110.
void TDLRecData::SetFlags(int slot, std::uint8_t mask, std::uint8_t bits)
{
    auto& f = FlagBytes()[std::size_t(slot)];
    std::uint8_t old = f.load(std::memory_order_relaxed);
    // Until the record has been in the cache no other thread reaches its flags, so a plain load
    // and store will do.
    if (!FShared) {
        f.store(std::uint8_t((old & ~mask) | (bits & mask)), std::memory_order_relaxed);
        return;
    }
    // A trim may clear a flag between the load and the write. The failed exchange then puts the
    // current byte into old and the new byte is worked out again, so neither change is lost.
    while (!f.compare_exchange_weak(old, std::uint8_t((old & ~mask) | (bits & mask)), std::memory_order_relaxed))
        ;
}

// Keeps the index twice: as a number, and as bytes in the record-number slot, if the store has
// one, so that ordinary field reads find it there.
void TDLRecData::SetIndex(qint64 value)
{
    FIndex = value;
    const int slot = FDataSetData->RecordIndexSlot();
    if (slot >= 0) {
        const std::int64_t v = value;
        StoreSlot(slot, PackedValue(&v, sizeof v));
        SetFlag(slot, rfHasData, true);
    }
}

void TDLRecData::CopyField(const TDLRecData* source, const TField* destField, const TField* sourceField)
{
    const int d = CheckedIndex(destField);
    const int s = source->CheckedIndex(sourceField);
    // Written before the bytes: storing a blob can start a trim that reaches this very record, and
    // the trim spares values marked modified.
    FlagBytes()[std::size_t(d)].store(source->Flags(s) | rfModified, std::memory_order_relaxed);
    SetRawData(destField, source->SlotValue(s));
}

QByteArray TDLRecData::GetNativeData(const TField* field) const
{
    return GetRawData(field);
}

void TDLRecData::SetNativeData(const TField* field, const QByteArray& value)
{
    const int i = CheckedIndex(field);
    // The record number follows from SetIndex, so a write to its field is passed over without an
    // error.
    if (SlotIsRecordIndex(i))
        return;
    SetRawData(field, value);
    SetFlag(i, rfModified, true);
}

void TDLRecData::Init()
{
    for (int i = 0; i < FFieldCount; ++i) {
        FlagBytes()[std::size_t(i)].store(0, std::memory_order_relaxed);
        // Null slots are skipped, which for a blob also saves taking the cache lock.
        if (!Values()[std::size_t(i)].isNull())
            StoreSlot(i, QByteArray());
    }
}

void TDLRecData::Renew(TBookmarkDataClass bookmarkClass)
{
    if (!bookmarkClass)
        throw EAssertionFailed(LoadResString(u"Record without store or bookmark class"_s), kUnit);
    // Out of the cache no other thread reaches the record again, so its
    // values and flags are cleared with plain stores, as the constructor's
    // Init leaves them.
    if (FShared)
        if (TBlobCache* cache = TBlobCache::Instance())
            cache->Remove(this);
    FShared = false;
    QByteArray* const values = Values();
    std::atomic<std::uint8_t>* const flags = FlagBytes();
    for (int i = 0; i < FFieldCount; ++i) {
        flags[i].store(0, std::memory_order_relaxed);
        if (!values[i].isNull())
            values[i] = QByteArray();
    }
    // a holder of the class asked for starts again in place: no free and
    // no allocation per renewed record
    const bool restarted = FBookmarkData && FBookmarkData->Restart(bookmarkClass);
    if (!restarted)
        DropBookmark();
    FBookmarkFlag = bfCurrent;
    FIndex = -1;
    // handles taken for the row this record held answer dead from here on
    FBook->Renew(FBookPlace);
    // Made last, so that the maker is given a record whose values, flags, index and generation
    // already stand for the new row.
    if (!restarted)
        MakeBookmark(bookmarkClass);
}

// Not a checked operation: it runs for every fetched row, and a liveness
// look-up of the stored record (a million of them in a large table) would
// cost more than the copy of references.
void TDLRecData::Assign(const TDLRecData* buffer)
{
    // Slots are paired by position, not by name as in CopyFrom. If this record has 5 fields and
    // the other 3, the last two here keep their values and flags.
    const int n = std::min(FFieldCount, buffer->FFieldCount);
    QByteArray* const values = Values();
    const QByteArray* const from = buffer->Values();
    std::atomic<std::uint8_t>* const flags = FlagBytes();
    const std::atomic<std::uint8_t>* const fromFlags = buffer->FlagBytes();
    for (int i = 0; i < n; ++i) {
        flags[i].store(fromFlags[i].load(std::memory_order_relaxed) | rfModified, std::memory_order_relaxed);
        if (SlotIsBlob(i))
            StoreSlot(i, buffer->SlotValue(i));
        else
            values[i] = from[i];
    }
}

// Pairs fields by name, so the two datasets may differ in order and number of fields; one without
// a counterpart here is skipped. Nothing at all is copied when the source dataset is missing or
// not active.
void TDLRecData::CopyFrom(const TDLRecData* buffer)
{
    if (!buffer || !buffer->FDataSetData)
        return;
    TDataSet* source = buffer->FDataSetData->DataSet();
    if (!source || !source->Active())
        return;
    TDataSet* target = FDataSetData->DataSet();
    const TFields& fields = source->Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        TField* own = target ? target->FindField(fields[i]->FieldName()) : nullptr;
        if (own)
            CopyField(buffer, own, fields[i]);
    }
}

// Returns whether the field has data. A null buffer asks just that, and a field without data
// leaves the buffer untouched. Otherwise the stored bytes are converted to the buffer form of the
// field's type, and the buffer must have room for it.
bool TDLRecData::GetField(const TField* field, void* buffer) const
{
    const int slot = CheckedIndex(field);   // one liveness check for the whole read
    const bool result = SlotIsRecordIndex(slot) || (Flags(slot) & rfHasData);
    if (!result || !buffer)
        return result;
    const QByteArray bytes = SlotValue(slot);
    switch (field->DataType()) {
    case ftString:
    case ftMemo: {
        // Texts are stored as UTF-16; the 8-bit buffer form is UTF-8.
        const QByteArray utf8 = BytesToString(bytes).toUtf8();
        // DataSize counts the closing NUL: a size of 11 leaves 10 bytes of text, fewer if the
        // tenth would split a character. The NUL is written even for an empty text, so the buffer
        // needs at least one byte.
        const qsizetype n = Utf8Cut(utf8, std::max(field->DataSize() - 1, 0));
        std::memcpy(buffer, utf8.constData(), std::size_t(n));
        static_cast<char*>(buffer)[n] = 0;
        break;
    }
    case ftInteger: {
        const std::int32_t v = BytesToInteger(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    case ftBoolean:
        *static_cast<std::uint8_t*>(buffer) = BytesToByte(bytes);
        break;
    case ftFloat: {
        const double v = BytesToDouble(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    case ftCurrency: {
        const std::int64_t v = BytesToCurrency(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        const TDateTime v = BytesToDateTime(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    case ftWideString:
    case ftWideMemo: {
        auto* out = static_cast<char16_t*>(buffer);
        // DataSize is in bytes here too and includes the NUL: 22 bytes hold 10 units and the
        // terminator. A size of 0 gives -1, the loop does not run, and only the NUL is written.
        const qsizetype n = std::min<qsizetype>(bytes.size() / 2, field->DataSize() / 2 - 1);
        qsizetype i = 0;
        for (; i < n; ++i) {
            char16_t c;
            // Packed bytes may start at an odd address, so each unit is copied out and not read
            // through a char16_t pointer.
            std::memcpy(&c, bytes.constData() + 2 * i, 2);
            if (c == 0)
                break;
            out[i] = c;
        }
        out[std::max<qsizetype>(i, 0)] = 0;
        break;
    }
    case ftLargeint: {
        const std::int64_t v = BytesToInt64(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    case ftGuid: {
        const TGUID v = BytesToGUID(bytes);
        std::memcpy(buffer, &v, sizeof v);
        break;
    }
    default:
        // Reached only for a field that has data and a caller that gave a buffer; a blob, for one,
        // has no buffer form and is read with GetBlobData.
        Unsupported(field->DataType());
    }
    return result;
}

// The byte forms of the fixed-size types are the values' own little-endian
// memory, so a buffer is packed as it is, without a temporary array.
static_assert(std::endian::native == std::endian::little, "byte forms are little-endian");

// No other thread reaches a value outside the blob cache, nor its flag byte
// (a trim writes only the flags of blob fields): a value written from a
// buffer sets its three flags at once, without SetFlags' exchange.
inline void TDLRecData::MarkBufferWritten(int slot)
{
    auto& flags = FlagBytes()[std::size_t(slot)];
    flags.store(std::uint8_t(flags.load(std::memory_order_relaxed) | rfHasData | rfModified | rfFullData),
        std::memory_order_relaxed);
}

namespace {
// 0 and 1, the only bytes a boolean is stored as
constexpr std::uint8_t kBooleanBytes[2] = {0, 1};

// The size of a field buffer that is its value's byte form as it stands: the
// numbers, dates and booleans. A boolean is one byte, 0 or 1, whatever
// non-zero byte the buffer holds, so two true values compare equal (the
// dataset does the same for the 16-bit field buffer): buffer then points to
// that byte. 0 for every other type.
inline qsizetype FixedSizeBuffer(TFieldType type, const void*& buffer)
{
    switch (type) {
    case ftInteger:
        return sizeof(std::int32_t);
    case ftBoolean:
        buffer = &kBooleanBytes[*static_cast<const std::uint8_t*>(buffer) != 0 ? 1 : 0];
        return 1;
    case ftFloat:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftCurrency:
    case ftLargeint:
        return 8;
    default:
        return 0;
    }
}

// The bytes of a wide text buffer up to its NUL, stored unit by unit: a
// decoder would drop a leading byte-order mark.
inline qsizetype WideTextBytes(const void* buffer)
{
    // The NUL itself is not counted, so "ab" gives 4. The buffer must be terminated.
    return 2 * QtPrivate::qustrlen(static_cast<const char16_t*>(buffer));
}
} // namespace

// A record is filled field by field through here. The common case, a
// number, date or boolean from its buffer into a slot of a record just made
// whose field remembers its slot, is packed here with no call and no stack
// frame; a wide text goes to StoreWideText, everything else to StoreField,
// which does the whole work again from the start.
void TDLRecData::SetField(const TField* field, const void* buffer)
{
    TDLDataSetData* const store = FDataSetData;
    const int i = store->RememberedFieldIndex(field);
    // The unsigned comparison tests both ends at once: -1 becomes 4294967295 and fails like a slot
    // past the last one. The record-number slot and blobs are left to StoreField, the first
    // because it is not written, the second because of their lock.
    if (buffer && std::uint32_t(i) < std::uint32_t(FFieldCount) && i != store->RecordIndexSlot()
        && !store->SlotIsBlob(i)) {
        const TFieldType type = field->DataType();
        if (type == ftWideString || type == ftWideMemo) {
            StoreWideText(i, buffer);
            return;
        }
        // For a boolean this turns buffer to a constant byte, 0 or 1. If the arena then refuses
        // the value, StoreField gets that pointer, which still means the same value.
        const qsizetype n = FixedSizeBuffer(type, buffer);
        if (n > 0 && store->Arena().TryPutSmall(Values()[std::size_t(i)], buffer, n)) {
            MarkBufferWritten(i);
            return;
        }
    }
    StoreField(field, buffer);
}

void TDLRecData::StoreWideText(int i, const void* buffer)
{
    FDataSetData->Arena().Put(Values()[std::size_t(i)], buffer, WideTextBytes(buffer));
    MarkBufferWritten(i);
}

// The types whose buffer is their byte form (numbers, dates, wide texts,
// booleans) are packed straight into their slot; 8-bit texts and GUIDs take
// StoreFieldBuffer.
void TDLRecData::StoreField(const TField* field, const void* buffer)
{
    const int i = CheckedIndex(field);
    TDLDataSetData* const store = FDataSetData;
    if (i == store->RecordIndexSlot())
        return;
    if (!buffer) {
        // A null buffer makes the field null: has-data goes, modified stays as the mark that this
        // was a change.
        SetFlags(i, rfHasData | rfModified, rfModified);
        SetRawData(field, QByteArray());
        return;
    }
    qsizetype n;
    const TFieldType type = field->DataType();
    if (type == ftWideString || type == ftWideMemo) {
        n = WideTextBytes(buffer);
    } else {
        n = FixedSizeBuffer(type, buffer);
        // Zero means that the type needs converting or is not supported. An empty wide text also
        // has length 0, but it took the other branch and is stored as a value.
        if (n == 0) {
            StoreFieldBuffer(i, field, buffer);
            return;
        }
    }
    if (store->SlotIsBlob(i)) {
        StoreFieldValue(i, field, store->Arena().Value(buffer, n));
        return;
    }
    // An empty text ends as an empty array like a null field, but with has-data set: the flag, not
    // the bytes, tells the two apart.
    store->Arena().Put(Values()[std::size_t(i)], buffer, n);
    MarkBufferWritten(i);
}

void TDLRecData::StoreFieldBuffer(int i, const TField* field, const void* buffer)
{
    switch (field->DataType()) {
    case ftString:
    case ftMemo: {
        const char* text = static_cast<const char*>(buffer);
        // The buffer holds UTF-8 up to its NUL, while texts are stored as UTF-16; GetField
        // converts back the other way.
        StoreFieldValue(i, field, StringToBytes(QString::fromUtf8(text, qsizetype(std::strlen(text)))));
        return;
    }
    case ftGuid: {
        TGUID v;
        std::memcpy(&v, buffer, sizeof v);
        const std::array<std::uint8_t, 16> bytes = v.Bytes();
        StoreFieldValue(i, field, FDataSetData->Arena().Value(bytes.data(), 16));
        return;
    }
    default:
        Unsupported(field->DataType());
    }
}

void TDLRecData::StoreFieldValue(int i, const TField* field, QByteArray&& value)
{
    if (FDataSetData->SlotIsBlob(i)) {
        // The flags come before the bytes. SetRawData enters the record into the cache, which may
        // trim at once; a value already marked modified is kept, while an unmarked one could be
        // dropped right after it was written.
        SetFlags(i, rfHasData | rfModified, rfHasData | rfModified);
        SetRawData(field, value);
        return;
    }
    Values()[std::size_t(i)] = std::move(value);
    MarkBufferWritten(i);
}

QByteArray TDLRecData::GetBlobData(const TField* field) const
{
    return GetRawData(field);
}

void TDLRecData::SetBlobData(const TField* field, const QByteArray& value)
{
    // Otherwise only the bytes and the full-data flag change here; has-data and modified stay as
    // they were, for the caller to set.
    if (SlotIsRecordIndex(CheckedIndex(field)))
        return;
    SetRawData(field, value);
}

void TDLRecData::UpdateBookmark(int curRec)
{
    FBookmarkData->UpdateBookmark(curRec);
}

bool TDLRecData::GetHasData(const TField* field) const
{
    const int i = CheckedIndex(field);
    // A record always has a number, so this field never counts as null, whatever its flag says.
    return SlotIsRecordIndex(i) || (Flags(i) & rfHasData);
}

void TDLRecData::SetHasData(const TField* field, bool value)
{
    SetFlag(CheckedIndex(field), rfHasData, value);
}

bool TDLRecData::GetFullData(const TField* field) const
{
    return Flags(CheckedIndex(field)) & rfFullData;
}

void TDLRecData::SetFullData(const TField* field, bool value)
{
    SetFlag(CheckedIndex(field), rfFullData, value);
}

bool TDLRecData::GetModified(const TField* field) const
{
    return Flags(CheckedIndex(field)) & rfModified;
}

void TDLRecData::SetModified(const TField* field, bool value)
{
    const int i = CheckedIndex(field);
    if (!SlotIsRecordIndex(i))
        SetFlag(i, rfModified, value);
}

QByteArray TDLRecData::GetRawData(const TField* field) const
{
    return SlotValue(CheckedIndex(field));
}

// Stores bytes as they are, for any field type, and marks them complete. Has-data and modified are
// left to the caller. An empty blob does not enter the record into the cache, as it has no bytes
// to count.
void TDLRecData::SetRawData(const TField* field, const QByteArray& value)
{
    const int i = CheckedIndex(field);
    StoreSlot(i, value);
    // Set before Add: if the trim started there drops this value, it clears the flag again. Set
    // afterwards, the flag would claim bytes that are gone.
    SetFlag(i, rfFullData, true);
    if (SlotIsBlob(i) && !value.isEmpty())
        if (TBlobCache* cache = TBlobCache::Instance())
            cache->Add(this);
}

void TDLRecData::SetData(const TField* field, const void* buffer, int size)
{
    StoreData(CheckedIndex(field), buffer, size);
}

// Returns the slot, with which a caller that fills the same field of many rows can go straight to
// LoadSlot.
int TDLRecData::LoadData(const TField* field, const void* buffer, int size, bool hasData, bool deferred)
{
    const int i = CheckedIndex(field);
    LoadSlot(i, buffer, size, hasData, deferred);
    return i;
}

// Takes a value as fetched, without touching the modified flag. With hasData and deferred both
// true the field is not null but its bytes count as incomplete: has-data is set and full-data
// cleared.
void TDLRecData::LoadSlot(int i, const void* buffer, int size, bool hasData, bool deferred)
{
    if (SlotIsRecordIndex(i)) {
        SetFlag(i, rfHasData, hasData);
        return;
    }
    // full-data is set by the store, cleared again for a deferred value: the
    // flag write comes before the cache hears of the bytes, as in StoreData
    SetFlags(i, rfFullData | rfHasData, std::uint8_t((deferred ? 0 : rfFullData) | (hasData ? rfHasData : 0)));
    StoreValueBytes(i, buffer, size);
}

void TDLRecData::SetDataFlags(const TField* field, bool hasData, bool fullData)
{
    SetFlags(CheckedIndex(field), rfHasData | rfFullData,
             std::uint8_t((hasData ? rfHasData : 0) | (fullData ? rfFullData : 0)));
}

void TDLRecData::StoreData(int i, const void* buffer, int size)
{
    if (SlotIsRecordIndex(i))
        return;
    // Unlike LoadSlot this says nothing about has-data, which keeps its state.
    SetFlag(i, rfFullData, true);
    StoreValueBytes(i, buffer, size);
}

void TDLRecData::StoreValueBytes(int i, const void* buffer, int size)
{
    // A null buffer, or a size of 0 or less, stores an empty value.
    const bool some = size > 0 && buffer;
    if (!SlotIsBlob(i)) {
        // no other thread reaches a value outside the blob cache
        FDataSetData->Arena().Put(Values()[std::size_t(i)], buffer, some ? size : 0);
    } else if (!some) {
        StoreSlot(i, QByteArray());
    } else {
        // The copy has its own allocation and is not packed into an arena block, where
        // neighbouring values would keep its memory alive after a discard.
        QByteArray bytes(static_cast<const char*>(buffer), size);
        // a record the cache never heard of is reached by no trim (a record
        // being loaded): the value needs no lock until the cache has it
        if (!FShared)
            Values()[std::size_t(i)] = std::move(bytes);
        else
            StoreSlot(i, bytes);
        if (TBlobCache* cache = TBlobCache::Instance())
            cache->Add(this);
    }
}

// Drops the bytes but leaves has-data as it is: the field keeps its null state, and the cleared
// full-data flag says that the bytes are not here.
void TDLRecData::DiscardData(const TField* field)
{
    const int i = CheckedIndex(field);
    StoreSlot(i, QByteArray());
    SetFlag(i, rfFullData, false);
}

// Drops modified blobs as well, which DiscardReloadableBlobs spares.
void TDLRecData::DiscardBlobs()
{
    for (int slot : FDataSetData->BlobSlots()) {
        StoreSlot(slot, QByteArray());
        SetFlag(slot, rfFullData, false);
    }
}

// What a trim applies to a record, possibly on another thread than the record's own. A modified
// blob is kept, since dropping it would lose the change.
void TDLRecData::DiscardReloadableBlobs()
{
    for (int slot : FDataSetData->BlobSlots()) {
        if (Flags(slot) & rfModified)
            continue;
        StoreSlot(slot, QByteArray());
        SetFlag(slot, rfFullData, false);
    }
}

qint64 TDLRecData::TotalBlobSize() const
{
    qint64 total = 0;
    for (int slot : FDataSetData->BlobSlots())
        total += SlotValue(slot).size();
    return total;
}

void TDLRecData::ClearModifiedFlag()
{
    std::atomic<std::uint8_t>* const flags = FlagBytes();
    // A single atomic step, so that a full-data flag cleared by a trim at the same moment is not
    // written back.
    for (int i = 0; i < FFieldCount; ++i)
        flags[i].fetch_and(std::uint8_t(~rfModified), std::memory_order_relaxed);
}

int TDLRecData::CompareTo(const TDLRecData* dest, const TField* field) const
{
    if (!dest || !field)
        throw EAssertionFailed(LoadResString(u"CompareTo without record or field"_s), kUnit);
    // Having data is compared before the values, as 0 or 1, so fields without data sort together
    // on one side. When neither record has data they are equal and no value is read.
    const bool mine = GetHasData(field);
    const int r = CompareByteValues(mine ? 1 : 0, dest->GetHasData(field) ? 1 : 0);
    if (r != 0 || !mine)
        return r;
    switch (field->DataType()) {
    case ftInteger: {
        std::int32_t a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        return CompareInteger(a, b);
    }
    case ftBoolean: {
        std::uint8_t a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        // by truth, as GetAsBoolean reads them (bytes stored raw may be any non-zero)
        return CompareByteValues(a != 0 ? 1 : 0, b != 0 ? 1 : 0);
    }
    case ftFloat: {
        double a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        return CompareDouble(a, b);
    }
    case ftCurrency: {
        std::int64_t a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        return CompareCurrency(a, b);
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
        TDateTime a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        return CompareDateTime(a, b);
    }
    case ftLargeint: {
        std::int64_t a = 0, b = 0;
        GetField(field, &a);
        dest->GetField(field, &b);
        return CompareInt64(a, b);
    }
    default:
        // strings and GUIDs, and every other type: the stored bytes
        return CompareBytes(GetRawData(field), dest->GetRawData(field));
    }
}

QString TDLRecData::GetAsString(const TField* field) const
{
    return BytesToString(GetRawData(field));
}

void TDLRecData::SetAsString(const TField* field, const QString& value)
{
    if (SlotIsRecordIndex(CheckedIndex(field)))
        return;
    // Two bytes per unit without a terminator: "abc" takes 6 bytes.
    SetRawData(field, PackedValue(value.utf16(), 2 * value.size()));
}

bool TDLRecData::GetAsBoolean(const TField* field) const
{
    return BytesToByte(GetRawData(field)) != 0;
}

void TDLRecData::SetAsBoolean(const TField* field, bool value)
{
    if (SlotIsRecordIndex(CheckedIndex(field)))
        return;
    const std::uint8_t b = value ? 1 : 0;
    SetRawData(field, PackedValue(&b, 1));
}

// Writes for each slot one flag byte, the length as four bytes with the lowest first, and the
// value. A length of 300 is 2C 01 00 00. Neither field names nor their number are written, so the
// record that loads this must have the same fields in the same order.
void TDLRecData::SaveToStream(TStream& stream) const
{
    for (int i = 0; i < FFieldCount; ++i) {
        const QByteArray v = SlotValue(i);
        // LoadFromStream reads the length as a signed 32-bit number, so a longer value is refused
        // before any of it is written.
        if (v.size() > std::numeric_limits<std::int32_t>::max())
            throw ERangeError();
        char head[5];
        head[0] = char(Flags(i));
        const std::uint32_t n = std::uint32_t(v.size());
        for (int b = 0; b < 4; ++b)
            head[1 + b] = char((n >> (8 * b)) & 0xFF);
        if (stream.write(head, 5) != 5 || (n > 0 && stream.write(v) != v.size()))
            throw Exception(LoadResString(u"Stream write error"_s));
    }
}

// Reads slot by slot what SaveToStream wrote. If the stream ends early it throws, and the slots
// read before then keep their new values.
void TDLRecData::LoadFromStream(TStream& stream)
{
    for (int i = 0; i < FFieldCount; ++i) {
        char head[5];
        if (stream.read(head, 5) != 5)
            throw Exception(LoadResString(u"Stream read error"_s));
        std::uint32_t n = 0;
        for (int b = 0; b < 4; ++b)
            n |= std::uint32_t(std::uint8_t(head[1 + b])) << (8 * b);
        const std::int32_t length = std::int32_t(n);
        QByteArray v;
        if (length > 0) {
            v = stream.read(length);
            if (v.size() != length)
                throw Exception(LoadResString(u"Stream read error"_s));
        }
        FlagBytes()[std::size_t(i)].store(std::uint8_t(head[0]), std::memory_order_relaxed);
        // StoreSlot leaves the flags as just read; SetRawData would set full-data even where the
        // saved record did not have it.
        StoreSlot(i, v);
    }
}

// ---------------------------------------------------------------------------
// TBookmarkData

const void* TBookmarkData::GetBookmarkPtr() const { throw EAbstractError(); }
// The base offers no bookmark of its own: a bookmark class overrides what it supports, and calling
// anything else throws.
void TBookmarkData::GetBookmarkData(void*) const { throw EAbstractError(); }
void TBookmarkData::SetBookmarkData(const void*) { throw EAbstractError(); }
TBookmark TBookmarkData::GetBookmark() const { throw EAbstractError(); }
void TBookmarkData::SetBookmark(const TBookmark&) { throw EAbstractError(); }
int TBookmarkData::GetBookmarkSize() const { throw EAbstractError(); }

// ---------------------------------------------------------------------------
// TDLDataSetData

TDLDataSetData::TDLDataSetData(TDataSet* dataSet)
    : FDataSet(dataSet), FSerial(++GStoreSerial)
{
    // Slots are the positions of the dataset's fields at this moment. Type, blob and record-number
    // look-ups are worked out once here, so a field added later has no slot in this store.
    const TFields& fields = dataSet->Fields();
    FFieldCount = fields.Count();
    FSlotTypes.reserve(std::size_t(FFieldCount));
    for (int i = 0; i < FFieldCount; ++i) {
        const TField* f = fields[i];
        // Names are the key from a field to its slot, so a second field of the same name could not
        // be told from the first.
        if (FFields.contains(f->FieldName()))
            throw Exception(LoadResString(u"Duplicates not allowed"_s));
        FFields.insert(f->FieldName(), i);
        FSlotTypes.push_back(f->DataType());
        if (f->DataType() == ftBlob || f->DataType() == ftGraphic)
            FBlobSlots.push_back(i);
        if (FRecordIndexSlot < 0 && IsRecordIndexField(f))
            FRecordIndexSlot = i;
    }
    // Shared by count among the store, its records and their handles. The store releases its
    // reference and does not delete the book, so a handle can still ask after the store is gone.
    FBook = new TRecordBook();
    FBook->AddRef();
}

TDLDataSetData::~TDLDataSetData()
{
    FBook->Release();
}

TDLRecData* TDLDataSetData::GetItems(int) const { throw EAbstractError(); }
void TDLDataSetData::SetItems(int, std::unique_ptr<TDLRecData>) { throw EAbstractError(); }
int TDLDataSetData::GetCount() const { throw EAbstractError(); }
void TDLDataSetData::Clear() { throw EAbstractError(); }
std::unique_ptr<TDLRecData> TDLDataSetData::CreateRecData(TRecDataClass) { throw EAbstractError(); }
int TDLDataSetData::GetBookmarkIndex(const void*) const { throw EAbstractError(); }
void TDLDataSetData::Delete(int) { throw EAbstractError(); }
// Append and Insert do not throw in the base: they refuse the record. It is passed by reference
// and not moved from, so the caller still owns it.
int TDLDataSetData::Append(std::unique_ptr<TDLRecData>&) { return -1; }
void TDLDataSetData::Insert(int, std::unique_ptr<TDLRecData>&) {}
bool TDLDataSetData::Sortable() const { throw EAbstractError(); }
bool TDLDataSetData::AllRecordsLoaded() const { throw EAbstractError(); }
int TDLDataSetData::GetBookmarkSize() const { throw EAbstractError(); }
bool TDLDataSetData::BookmarkValid(const TBookmark&) const { throw EAbstractError(); }
int TDLDataSetData::CompareBookmarks(const TBookmark&, const TBookmark&) const { throw EAbstractError(); }

TDataTypes TDLDataSetData::SupportedTypes()
{
    return {ftString, ftInteger, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime,
            ftBlob, ftMemo, ftGraphic, ftWideString, ftLargeint, ftGuid, ftWideMemo};
}

// Finds a type the store can hold, and keeps the given one if it is supported. With
// SupportedTypes, ftInteger stays as it is and ftWord becomes ftLargeint. The replacement itself
// is not checked against the supported set. Types without a storage form give ftUnknown, and those
// not listed are held as text.
TFieldType TDLDataSetData::DataTypeToSupportedDataType(TFieldType dataType, const TDataTypes& supported)
{
    if (supported.Contains(dataType))
        return dataType;
    switch (dataType) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc:
        return ftLargeint;
    case ftBCD: case ftFMTBcd:
        return ftFloat;
    case ftBytes: case ftVarBytes: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftVariant:
        return ftBlob;
    case ftDataSet: case ftInterface: case ftIDispatch:
        return ftUnknown;
    case ftOraClob:
        return ftMemo;
    default:
        return ftWideString;
    }
}

int TDLDataSetData::FindFieldIndex(const TField* field) const
{
    if (!field)
        return -1;
    const auto it = FFields.constFind(field->FieldName());
    const int index = it == FFields.cend() ? -1 : it.value();
    // The answer is noted in the field together with this store's serial, even when it is -1, to
    // spare later look-ups by name. A field holds one such note, so a look-up in another store
    // overwrites it.
    field->FStoreSerial = FSerial;
    field->FStoreIndex = index;
    return index;
}

// ---------------------------------------------------------------------------
// TBlobCache

TBlobCache* TBlobCache::Instance()
{
    return GBlobCache.load(std::memory_order_acquire);
}

void TBlobCache::Add(TDLRecData* data)
{
    if (!BlobCacheEnabled.load())
        return;
    std::scoped_lock lock(FLock);
    // Add runs on the record's own thread: from here on a trim on another
    // thread may change the record's flags
    data->FShared = true;
    // A record already in the list keeps its place: the order is that of entry, not of last use.
    // Its size changes have been reported by StoreSlot, so only a new entry adds its whole blob
    // size to the total.
    if (!data->FInBlobCache) {
        data->FCachePrev = FTail;
        data->FCacheNext = nullptr;
        if (FTail)
            FTail->FCacheNext = data;
        else
            FHead = data;
        FTail = data;
        data->FInBlobCache = true;
        ++FCount;
        FTotal += data->TotalBlobSize();
        FModified = true;
    }
    // The lock is still held and is taken again inside, there and in the calls below it, so FLock
    // has to be a mutex that one thread may lock repeatedly.
    DiscardOldBlobs();
}

// Harmless for a record that is not in the list. The blobs must still be in their slots, because
// their sizes are taken off the total here.
void TBlobCache::Remove(TDLRecData* data)
{
    std::scoped_lock lock(FLock);
    if (!data->FInBlobCache)
        return;
    FTotal -= data->TotalBlobSize();
    (data->FCachePrev ? data->FCachePrev->FCacheNext : FHead) = data->FCacheNext;
    (data->FCacheNext ? data->FCacheNext->FCachePrev : FTail) = data->FCachePrev;
    data->FCachePrev = data->FCacheNext = nullptr;
    data->FInBlobCache = false;
    --FCount;
}

// Keeps the newest records whose blob bytes together stay within the
// budget: dropping from the oldest end while the running total is above it
// drops exactly the record whose bytes cross the budget and all older ones.
void TBlobCache::DiscardOldBlobs()
{
    std::scoped_lock lock(FLock);
    if (!FModified)
        return;
    const std::int64_t limit = BlobCacheLimit.load();
    // With a limit of 100 and records of 60, 30 and 50 bytes, oldest first, the total of 140 loses
    // the 60 and the loop stops at 80. A single record of 120 bytes is dropped itself, even if it
    // has only just entered.
    while (FHead && FTotal > limit) {
        TDLRecData* oldest = FHead;
        // Removed before its blobs are dropped: StoreSlot then no longer sees the record as cached
        // and does not report the same bytes as freed a second time.
        Remove(oldest);
        oldest->DiscardReloadableBlobs();
    }
    FModified = false;
}

void TBlobCache::DetachAll()
{
    std::scoped_lock lock(FLock);
    for (TDLRecData* r = FHead; r;) {
        // Read before the links are cleared, or the walk would end at the first record.
        TDLRecData* next = r->FCacheNext;
        r->FCachePrev = r->FCacheNext = nullptr;
        r->FInBlobCache = false;
        r = next;
    }
    FHead = FTail = nullptr;
    FCount = 0;
    FTotal = 0;
}

// Takes no lock of its own: StoreSlot calls it while holding FLock. It keeps the total equal to
// the blob sizes of the listed records, which Remove relies on: 300 bytes on entry, +200 here, 500
// taken off at the end.
void TBlobCache::SizeChanged(const TDLRecData*, qint64 delta)
{
    FTotal += delta;
}

int TBlobCache::Count() const
{
    std::scoped_lock lock(FLock);
    return FCount;
}

qint64 TBlobCache::TotalBytes() const
{
    std::scoped_lock lock(FLock);
    return FTotal;
}

bool TBlobCache::Contains(const TDLRecData* data) const
{
    std::scoped_lock lock(FLock);
    return data->FInBlobCache;
}
