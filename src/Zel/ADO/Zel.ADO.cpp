/*
 * Presents an ODBC statement's result as a data set whose field objects read from it. The data set
 * and its fields share one statement, so moving the cursor changes what a field handed out earlier
 * returns, and a field keeps the statement alive after its data set is gone. A field's type is
 * worked out on request from the column's SQL type, by way of an ADO type number, precision and
 * scale.
 */
#include "Zel.ADO.h"

#include <limits>

using namespace Qt::StringLiterals;

TFieldType MapAdoDataType(int AdoType, int Precision, int Scale, bool UseBCD)
{
    switch (AdoType) {
    case 0: return ftUnknown;
    case 2:
    case 16: return ftSmallint;
    case 3:
    case 10:
    case 19: return ftInteger;
    case 4:
    case 5: return ftFloat;
    // Unlike the exact numbers further down, this one ignores UseBCD.
    case 6: return ftBCD;
    case 7:
    case 64:
    case 135:
    case 137: return ftDateTime;
    case 8:
    case 202: return ftWideString;
    case 9: return ftIDispatch;
    case 11: return ftBoolean;
    case 12:
    case 138: return ftVariant;
    case 13: return ftInterface;
    case 14:
    case 131:
    case 139:
        if (!UseBCD)
            return ftFloat;
        // Precision 18 with scale 2 gives ftBCD; scale 6, or precision 20, gives ftFMTBcd.
        // GetPrecision reports 0 for type 139, so for such a field the scale alone decides.
        return (Scale > 4 || Precision > 19) ? ftFMTBcd : ftBCD;
    case 17:
    case 18: return ftWord;
    case 20:
    case 21: return ftLargeint;
    case 72: return ftGuid;
    case 128: return ftBytes;
    case 129: return ftFixedChar;
    case 130: return ftFixedWideChar;
    case 133: return ftDate;
    case 134: return ftTime;
    case 136: return ftDataSet;
    case 200: return ftString;
    case 201: return ftMemo;
    case 203: return ftWideMemo;
    case 204: return ftVarBytes;
    case 205: return ftBlob;
    default: return ftUnknown;
    }
}

int AdoFieldIndex(const TOdbcStatement& RecordSet, const QString& Name)
{
    return RecordSet.ColumnIndex(Name);
}

// ---------------------------------------------------------------- data set

TZelAdoDataSet::TZelAdoDataSet(std::shared_ptr<TOdbcStatement> RecordSet,
                               std::function<void(TOdbcStatement&)> Rerun)
    : FRecordSet(std::move(RecordSet)), FRerun(std::move(Rerun))
{
}

IZelFieldPtr TZelAdoDataSet::FieldByName(const QString& FieldName)
{
    return GetFields(AdoFieldIndex(*FRecordSet, FieldName));
}

IZelFieldPtr TZelAdoDataSet::GetFields(int Index)
{
    // Also catches the -1 that FieldByName passes on for an unknown name, so that call returns
    // nullptr too.
    if (Index < 0 || Index >= GetFieldCount())
        return nullptr;
    return std::make_shared<TZelAdoField>(FRecordSet, Index);
}

int TZelAdoDataSet::GetFieldCount()
{
    return int(FRecordSet->ResultColumns().size());
}

// Does nothing on row 1, and leaves the cursor where it is when no Rerun was given.
void TZelAdoDataSet::First()
{
    // A forward-only result cannot go back: the statement runs again.
    if (FRecordSet->RowNumber() != 1 && FRerun) {
        FRerun(*FRecordSet);
        FRecordSet->MoveNext();
    }
}

void TZelAdoDataSet::Next()
{
    FRecordSet->MoveNext();
}

bool TZelAdoDataSet::Bof()
{
    return FRecordSet->Bof();
}

bool TZelAdoDataSet::Eof()
{
    return FRecordSet->Eof();
}

// ---------------------------------------------------------------- field

TZelAdoField::TZelAdoField(std::shared_ptr<TOdbcStatement> RecordSet, int Index)
    : FRecordSet(std::move(RecordSet)), FIndex(Index)
{
}

const TOdbcColumn& TZelAdoField::Column() const
{
    // Looked up on every call, so a field describes the statement's present result, also after
    // First has run it again.
    return FRecordSet->ResultColumns().at(std::size_t(FIndex));
}

int TZelAdoField::AdoType() const
{
    return OdbcTypeToAdoType(Column().SqlType);
}

TFieldType TZelAdoField::GetDataType()
{
    return MapAdoDataType(AdoType(), GetPrecision(), GetScale(), true);
}

QString TZelAdoField::GetFieldName()
{
    return Column().Name;
}

int TZelAdoField::GetSize()
{
    // The limit is applied before the cast: a size of 4294967295 becomes 2147483647 instead of a
    // negative number.
    return int(qMin<qulonglong>(Column().Size, qulonglong(std::numeric_limits<int>::max())));
}

int TZelAdoField::GetPrecision()
{
    // The column size of an exact number is its precision.
    switch (AdoType()) {
    case 14:
    case 131: return GetSize();
    default: return 0;
    }
}

int TZelAdoField::GetScale()
{
    return Column().DecimalDigits;
}

QVariant TZelAdoField::GetAsVariant()
{
    return FRecordSet->Value(FIndex);
}
