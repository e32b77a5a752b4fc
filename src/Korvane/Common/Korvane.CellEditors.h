#pragma once
// What every cell editor window shares: the field-type sets of the editor
// choice, whether a field may be changed, and the write of an edited value
// (the dataset put into edit state unless it is editing or inserting,
// nothing posted). Main thread.

#include "Zel.Data.FieldTypes.h"

class TField;

constexpr TDataTypes kTextFieldTypes{ftString, ftMemo, ftWideString, ftWideMemo};
constexpr TDataTypes kBlobFieldTypes{ftBytes, ftVarBytes, ftBlob, ftGraphic};
constexpr TDataTypes kNumericFieldTypes{ftSmallint, ftInteger, ftWord, ftFloat, ftCurrency, ftBCD, ftLargeint,
                                        ftFMTBcd, ftLongWord, ftShortint, ftByte, ftExtended, ftSingle};
constexpr TDataTypes kIntegerFieldTypes{ftSmallint, ftInteger, ftWord, ftLargeint, ftLongWord, ftShortint, ftByte};
constexpr TDataTypes kEditButtonFieldTypes{ftString, ftBlob, ftMemo, ftGraphic, ftWideString, ftWideMemo};

// The field is read-only or its dataset cannot be modified.
bool CellEditorReadOnly(TField* field);
// Puts the field's dataset into edit state unless it already is editing or
// inserting.
void BeginCellEdit(TField* field);
