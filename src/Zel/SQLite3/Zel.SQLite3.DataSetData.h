#pragma once
// TDLSQLiteRecData: the record of the SQL datasets. Besides the bytes of
// each value it keeps the SQLite storage class the value came in (1
// integer, 2 float, 3 text, 4 blob, 5 NULL; 0 not recorded), reads the
// value into the field's buffer whatever the class (never raising: what
// does not convert reads as 0, false, an empty text or the empty GUID),
// writes values by the storage settings, and tells whether a value is
// suspicious: stored in a class that does not fit the field's type.
// Numbers in texts are C notation, never the user's locale. Used on the
// dataset's thread.

#include "Zel.DataSet.Data.h"

#include <QtCore/QStringConverter>
#include <QtCore/QVariant>

#include <cstdint>
#include <memory>
#include <optional>

// The class a value written through a field of type gets.
TSQLiteStorageClass DefaultStorageClass(TFieldType type);

// Copies UTF-16 units from source until a zero unit or count units, then a
// terminating zero (dest holds count + 1 units).
void StrLCopyW(char16_t* dest, const char16_t* source, qsizetype count);

class TDLSQLiteRecData;

// The record as an SQL dataset's record, nullptr when it is not one. Asked
// per value read or written: a record of exactly this class is told by one
// type compare, a descendant by the full cast.
TDLSQLiteRecData* AsSQLiteRecData(TDLRecData* record);
const TDLSQLiteRecData* AsSQLiteRecData(const TDLRecData* record);

class TDLSQLiteRecData : public TDLRecData
{
public:
    // the storage class of each value
    static constexpr int kExtraPerSlot = 1;
    TDLSQLiteRecData(TDLDataSetData* store, TBookmarkDataClass bookmarkClass);

    void SetIndex(qint64 value) override;
    void CopyField(const TDLRecData* source, const TField* destField, const TField* sourceField) override;
    QByteArray GetNativeData(const TField* field) const override;
    void SetNativeData(const TField* field, const QByteArray& value) override;
    void Init() override;
    void Renew(TBookmarkDataClass bookmarkClass) override;
    void Assign(const TDLRecData* buffer) override;
    // Memo fields raise EDatabaseError: their data is read through a blob stream.
    bool GetField(const TField* field, void* buffer) const override;
    void SetField(const TField* field, const void* buffer) override;
    QByteArray GetBlobData(const TField* field) const override;
    void SetBlobData(const TField* field, const QByteArray& value) override;

    int GetStorageClass(const TField* field) const;
    int SlotStorageClass(int slot) const override { return ClassOf(slot); }
    void SetStorageClass(const TField* field, int value);
    // A value as a statement delivered it: its storage class and what
    // TDLRecData::LoadData writes, with one slot look-up.
    void LoadValue(const TField* field, int storageClass, const void* buffer, int size, bool hasData, bool deferred);
    // The same for a loader that knows the field's slot in this record's
    // store and has just made the record (see TDLRecData::LoadSlot).
    void LoadSlotValue(int slot, int storageClass, const void* buffer, int size, bool hasData, bool deferred)
    {
        LoadSlot(slot, buffer, size, hasData, deferred);
        FStorageClass[std::size_t(slot)] = std::uint8_t(storageClass);
    }
    // The value as stored: qint64, double, QString, QByteArray, else null.
    QVariant GetActualValue(const TField* field) const;
    bool IsSuspicious(const TField* field) const;

    // When set, the native form of a text value is in this encoding (the
    // connection's) instead of UTF-16.
    const std::optional<QStringConverter::Encoding>& Encoding() const { return FEncoding; }
    void SetEncoding(std::optional<QStringConverter::Encoding> value) { FEncoding = value; }

private:
    int Slot(const TField* field) const;
    TSQLiteStorageClass ClassOf(int slot) const { return TSQLiteStorageClass(FStorageClass[std::size_t(slot)]); }
    // Stores bytes as the field's value of class storageClass.
    void StoreValue(const TField* field, const QByteArray& bytes, TSQLiteStorageClass storageClass);

    // One byte per field, kept in the base's value allocation.
    std::uint8_t* FStorageClass = nullptr;
    std::optional<QStringConverter::Encoding> FEncoding;
};
