#pragma once
// The field types of the data layer (what a dataset column holds) and the set
// of them; the date-time value type comes from the system's plain types.
// Shared by the type mappings, the record store, the datasets and the grids.
// Plain values: any thread.

#include "Zel.System.Types.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <cstdint>
#include <optional>


// The enumeration lives in a namespace only so that the meta-object system
// knows its member names (published properties store them by name); the
// using-declarations below make type and members global like every other name.
namespace ZelDataFieldTypes {
Q_NAMESPACE

// Members in their fixed order: the order is what name lookups walk and what
// sets of field types (bit numbers) rely on.
enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftSingle,
};
Q_ENUM_NS(TFieldType)

} // namespace ZelDataFieldTypes

using ZelDataFieldTypes::TFieldType;
using enum ZelDataFieldTypes::TFieldType;

constexpr TFieldType kFirstFieldType = ftUnknown;
constexpr TFieldType kLastFieldType = ftSingle;

// The member name, "ftWideString"; empty for a value outside the enumeration.
QString FieldTypeName(TFieldType value);
// The member whose name equals text (exact spelling), or none.
std::optional<TFieldType> FieldTypeFromName(const QString& text);

// A set of field types (members 0 to 63).
class TDataTypes
{
public:
    constexpr TDataTypes() = default;
    constexpr TDataTypes(std::initializer_list<TFieldType> types)
    {
        for (TFieldType t : types)
            Include(t);
    }

    constexpr bool Contains(TFieldType t) const { return (FBits >> Bit(t)) & 1u; }
    constexpr void Include(TFieldType t) { FBits |= std::uint64_t(1) << Bit(t); }
    constexpr void Exclude(TFieldType t) { FBits &= ~(std::uint64_t(1) << Bit(t)); }
    constexpr bool IsEmpty() const { return FBits == 0; }
    constexpr std::uint64_t Bits() const { return FBits; }
    constexpr bool operator==(const TDataTypes&) const = default;

private:
    static constexpr unsigned Bit(TFieldType t) { return unsigned(t) & 63u; }
    std::uint64_t FBits = 0;
};
