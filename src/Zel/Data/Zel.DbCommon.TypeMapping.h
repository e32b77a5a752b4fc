#pragma once
// Declared SQL types and field types, both ways: a column's free-text
// declared type (VARCHAR(50), DOUBLE PRECISION, MY_DATE) gives a field type
// with size and scale, and a field type gives the declared type to write in
// generated DDL. Each connection owns one list, filled from the process-wide
// default list or from the user's mappings. One thread at a time.

#include "Zel.Data.FieldTypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <memory>
#include <vector>

class TDLTypeMapping
{
public:
    TDLTypeMapping() = default;
    TDLTypeMapping(const QString& declaredType, TFieldType dataType)
        : FDeclaredType(declaredType), FDataType(dataType)
    {
    }

    const QString& DeclaredType() const { return FDeclaredType; }
    void SetDeclaredType(const QString& value) { FDeclaredType = value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType value) { FDataType = value; }

private:
    QString FDeclaredType;
    TFieldType FDataType = ftUnknown;
};

// Owns its mappings. The order matters only where several mappings are
// compatible with one field type (DataTypeToSQLStr takes the first).
class TDLTypeMappings
{
public:
    TDLTypeMappings() = default;
    TDLTypeMappings(const TDLTypeMappings&) = delete;
    TDLTypeMappings& operator=(const TDLTypeMappings&) = delete;

    qsizetype Count() const { return qsizetype(FItems.size()); }
    TDLTypeMapping* Items(qsizetype index) const { return FItems.at(std::size_t(index)).get(); }
    TDLTypeMapping* operator[](qsizetype index) const { return Items(index); }
    void Clear() { FItems.clear(); }
    void Delete(qsizetype index) { FItems.erase(FItems.begin() + index); }

    // First mapping whose declared type equals the text, A to Z folded; nullptr when none.
    TDLTypeMapping* FindDeclaredType(QStringView declaredType) const;
    // First mapping of exactly that field type; nullptr when none.
    TDLTypeMapping* FindDataType(TFieldType dataType) const;
    // Appends a mapping as given: no case change, no check for duplicates
    // (for copies of lists the user edited).
    TDLTypeMapping* Add(const QString& declaredType, TFieldType dataType);
    // Appends a mapping, the declared type upper-cased (A to Z). A declared
    // type already present is a programming error (EAssertionFailed).
    TDLTypeMapping* AddTypeMapping(const QString& declaredType, TFieldType dataType);
    // Clears the list and appends a copy of every mapping of source, in order.
    void Assign(const TDLTypeMappings& source);

    // TEXT, INTEGER, BOOLEAN, FLOAT, CURRENCY, DATE, TIME, DATETIME, BLOB,
    // GRAPHIC or GUID by the type's family; TEXT for any other type.
    static QString DefaultDataTypeToSQLStr(TFieldType dataType);
    // The default name while this list maps it to a compatible type, else the
    // first compatible mapping's declared type, else the default name.
    QString DataTypeToSQLStr(TFieldType dataType) const;
    // The same followed by "(size)" or "(size,scale)" when size > 0.
    QString DataTypeToSQLStr(TFieldType dataType, int size, int scale) const;

    // The type name and the texts of size and scale as written. Text after
    // the closing parenthesis raises Exception "Error reading field size".
    static void SQLStrToDataType(const QString& declaredType, QString& name, QString& size,
                                 QString& scale);
    // The field type of the declared type (kept as passed when nothing maps),
    // with size and scale as texts. Never an 8-bit string type; a string type
    // above 8000 characters becomes a memo type without size.
    void SQLStrToDataType(const QString& declaredType, TFieldType& dataType, QString& size,
                          QString& scale) const;
    // The same with numbers: size 0 and scale -1 when absent or not numbers.
    void SQLStrToDataType(const QString& declaredType, TFieldType& dataType, int& size,
                          int& scale) const;

    // Appends every declared type, in list order.
    void GetDeclaredTypes(QStringList& strings) const;
    TDataTypes GetDataTypes() const;
    // Some mapping has exactly this type; a memo type is also served by its
    // string type (memo by string, wide memo by wide string).
    bool SupportsDataType(TFieldType dataType) const;

private:
    std::vector<std::unique_ptr<TDLTypeMapping>> FItems;
};

// Two field types are compatible when equal or of one family: the text types
// (string, memo, wide string, wide memo) or the integer types (small
// integer, integer, word, auto-increment, 64-bit integer).
bool CompatibleDataTypes(TFieldType a, TFieldType b);

// Clears list and adds the 50 default mappings of SQLite declared types, in
// their fixed order; the connection layer fills its process-wide default list so.
void AddDefaultTypeMappings(TDLTypeMappings& list);
