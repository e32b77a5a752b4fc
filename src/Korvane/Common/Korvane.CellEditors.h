#pragma once
// What every cell editor window shares: the field-type sets of the editor
// choice, whether a field may be changed, and the write of an edited value
// (the dataset put into edit state unless it is editing or inserting,
// nothing posted). Main thread.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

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

// Reads the field's complete value; raises "Could not load data for field
// %s" (the display name) when it stays incomplete, since a preview written
// back would cut the value.
void RequireFullData(TField* field);

// A link found in a text: where it starts and how many characters it has.
struct TTextLink
{
    qsizetype Start = 0;
    qsizetype Length = 0;
};
// Runs starting with "http://", "https://", "mailto:" or "www." up to the
// next blank, control character or quote; a closing ".", ",", ";", ":", "!",
// "?" or ")" is not part of it.
QList<TTextLink> FindTextLinks(QStringView text);
// The URL a click on the link text opens: only http, https and mailto ("www."
// as http), so a value in a database never chooses which program runs.
std::optional<QUrl> OpenableLinkUrl(const QString& linkText);
