#pragma once
// What a query reads and returns, column by column: the parser facade fills
// the names it can see in the text, the engine layer completes the rest from
// the prepared statement. Plain values, copied freely.

#include "Zel.Data.DB.h"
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

// Appends one empty record and answers its index.
inline int AddFieldInfoRec(TFieldInfoRecs& recs)
{
    recs.emplace_back();
    return int(recs.size()) - 1;
}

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

// One column of a prepared statement or of a stored table, as the
// connection describes it before a field definition is made from it.
struct TFieldRecord
{
    QString FieldName;           // unique within its array
    QString OriginalFieldName;   // the engine's column name; empty for table columns
    QString FullSQLType;         // the declared type as written: VARCHAR(20)
    QString SQLType;             // the type name alone: VARCHAR
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    int Scale = -1;              // -1: none declared
    bool Required = false;
    QString DefaultValue;        // the default expression as stored (table columns)
    bool Generated = false;      // not an ordinary column of the table: read-only
};

using TFieldRecordArray = std::vector<TFieldRecord>;

// One index of a table; an empty name is a primary key without an index of its own.
struct TIndexRecord
{
    QString IndexName;
    TIndexOptions Options = 0;
};

using TIndexRecordArray = std::vector<TIndexRecord>;
