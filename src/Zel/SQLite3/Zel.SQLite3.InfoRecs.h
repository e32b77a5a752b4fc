#pragma once
// What a query reads and returns, column by column: the parser facade fills
// the names it can see in the text, the engine layer completes the rest from
// the prepared statement. Plain values, copied freely.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QString>

#include <vector>

struct TFieldInfoRec
{
    int TableIndex = -1;   // index into the table infos, -1 when unknown
    QString FieldName;
    QString OriginalFieldName;
    QString FieldAlias;
    QString FinalName;
    QString DeclaredType;
    TFieldType DataType = ftUnknown;
    bool Hidden = false;
    bool Generated = false;
};

using TFieldInfoRecs = std::vector<TFieldInfoRec>;

struct TTableInfoRec
{
    QString DatabaseName;
    QString TableName;
    QString TableAlias;
    int RowIDIndex = 0;
    QString RowIDField;
    QString KeyFieldNames;
    QString OriginKeyFieldNames;
};

using TTableInfoRecs = std::vector<TTableInfoRec>;
