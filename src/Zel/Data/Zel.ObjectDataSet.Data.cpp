/*
 * Gives the fixed set of field types the object store supports.
 */
#include "Zel.ObjectDataSet.Data.h"

TDataTypes TDLObjectDataSetData::SupportedTypes()
{
    return {ftString, ftInteger, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime,
            ftMemo, ftWideString, ftLargeint, ftGuid, ftWideMemo};
}
