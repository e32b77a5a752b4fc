#pragma once
// Statement texts for the current table of a grid, copied to the clipboard
// for the user to finish in an SQL tab: SELECT, INSERT, UPDATE and DELETE
// naming the table and every one of its data columns, each column with a
// placeholder value of its kind. Only builds text; runs nothing and reads no
// schema. Lines are joined with CR LF, the last one ends with CR LF too.
// Calculated and lookup fields never take part. Any thread.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class TField;
class TFields;

// What the generators read of a field.
struct TGenerateField
{
    QString FieldName;
    TFieldType DataType = ftUnknown;
};

// The data fields of a dataset's field list, in their order, without the
// hidden rowid an SQL dataset adds for editing.
std::vector<TGenerateField> DataFieldsOf(const TFields& Fields);

QString PlaceholderValue(TFieldType DataType);

// TableName may be schema-qualified; each part is quoted as needed.
QString GenerateSelectStatement(const QString& TableName, const std::vector<TGenerateField>& Fields);
QString GenerateInsertStatement(const QString& TableName, const std::vector<TGenerateField>& Fields);
QString GenerateUpdateStatement(const QString& TableName, const std::vector<TGenerateField>& Fields);
QString GenerateDeleteStatement(const QString& TableName, const std::vector<TGenerateField>& Fields);
// Appends "WHERE" and one condition line per field, the last ending with ";".
void GenerateWhereClause(const std::vector<TGenerateField>& Fields, QStringList& Lines);
