#pragma once
// The SQL script writer: a DROP and a CREATE statement for the table, then
// one INSERT per record, keywords in the program's keyword case and names
// quoted by its identifier-quoting mode. UTF-8 without a byte-order mark.
// A column's declared type is copied only when it is a plain type name; any
// other text (a crafted declaration can hold "x); drop table u; --") is
// replaced by the default type of the field type, so a script never carries
// SQL it did not write. One thread, the caller's.

#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

class TDLDataSet;
class TDLRecData;
class TField;

// How a script spells its keywords and names. The engine layer installs
// the program's SQL format options (keyword case, identifier quoting); none
// installed: keywords as written, every name quoted.
using TSQLScriptWord = QString (*)(QStringView Text);
void SetSQLScriptWords(TSQLScriptWord Keyword, TSQLScriptWord Identifier);

class TSQLExporter : public TDataSetExporter
{
public:
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& value) { FTableName = value; }

protected:
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;
    void EndExport(QIODevice& Stream) override;

private:
    void Flush(QIODevice& Stream);

    QString DeclaredType(TField* Field) const;
    void AppendNames(QString& Text) const;

    QString FTableName;
    // Writes the field's literal; false for a type that has none.
    bool AppendLiteral(TField* Field);

    QByteArray FInsertPrefix;   // "INSERT INTO t(names)" CR LF "VALUES(", UTF-8
    QByteArray FOut;            // UTF-8 statements not yet written out: the stream gets them in pieces
    QString FLiteral;           // reused for the literals composed as text
    std::vector<TField*> FFields;
    TDLDataSet* FDLDataSet = nullptr;
    // Columns of an SQL dataset whose stored values of the column's own
    // class are written from the record (the literal the field would give).
    enum TStoredKind : std::uint8_t { skField, skInteger, skFloat, skWideMemo, skBlob };
    std::vector<TStoredKind> FStoredKinds;
    void FindStoredKinds();
    bool AppendStoredLiteral(TStoredKind Kind, TField* Field, const TDLRecData* Record);
};

// Words of letters, digits and "_" (not starting with a digit) separated by
// blanks, then at most one parenthesised pair of signed numbers.
bool IsPlainTypeName(const QString& Text);

void ExportDataSetToSQL(TDataSet* DataSet, const QString& FileName, const QString& TableName);
