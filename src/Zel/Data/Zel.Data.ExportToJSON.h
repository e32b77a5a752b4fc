#pragma once
// The JSON dataset document: one object with "columns" (name, type, size per
// written column) and "rows" (one object per record, NULLs left out). Rows
// are written as they come, so a long export keeps a few rows in memory.
// Indented: two blanks per level, CR LF, letters as they are; compact: one
// line of pure ASCII. UTF-8 without a byte-order mark. One thread, the
// caller's.

#include "Zel.Data.DataSetExporter.h"

#include "Zel.System.JSON.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class TDLDataSet;
class TField;

// How values that are themselves JSON are written.
enum TZelJsonValueFormat {
    jvfEmbedded,   // JSONB and JSON-looking texts as the JSON they hold
    jvfText,       // JSONB as its JSON text, a string
    jvfSource,     // as stored: BLOBs as Base64, texts as strings
};

class TJSONExporter : public TDataSetExporter
{
public:
    bool Indented() const { return FIndented; }
    void SetIndented(bool value) { FIndented = value; }
    TZelJsonValueFormat JsonValues() const { return FJsonValues; }
    void SetJsonValues(TZelJsonValueFormat value) { FJsonValues = value; }

protected:
    void BeginExport(QIODevice& Stream) override;
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;
    void EndExport(QIODevice& Stream) override;

private:
    // What WriteRecord needs of a column, looked up once per export.
    struct TColumn
    {
        bool Written = false;   // its type is written (IsWritten)
        TFieldType Type = ftUnknown;
        QByteArray Name;        // the member's start: line break, indent, name, colon
        // which values may be rendered from the stored value (StoredColumnKind),
        // and whether AppendStoredValue renders that kind
        TStoredColumnKind Stored = skField;
        bool FromStored = false;
    };

    void Write(QIODevice& Stream);
    bool IsWritten(TField* Field) const;
    void AppendMember(QByteArray& Out, const QString& Name, int Level) const;
    // Each writes the value after the member's name; false when it has none
    // (a NaN, a BLOB the dataset could not load) and the member is taken back.
    bool AppendFieldValue(TField* Field, const TColumn& Column);
    bool AppendVariantValue(TField* Field, const QVariant& Value);
    // The value as AppendFieldValue writes it, from a whole stored value
    // (its storage class and bytes) of the column's own class; nullopt for
    // any other class.
    std::optional<bool> AppendStoredValue(TField* Field, const TColumn& Column, int Storage, const QByteArray& Bytes);
    bool AppendBlobValue(TField* Field, const QByteArray& Bytes);
    bool AppendFloat(double Value);
    void AppendInteger(std::int64_t Value);
    void AppendBase64(const QByteArray& Bytes);
    void AppendText(QStringView Text);

    QVariant FSuspicious;   // reused: asked of every value

    bool FIndented = true;
    TZelJsonValueFormat FJsonValues = jvfEmbedded;
    std::vector<TField*> FFields;
    std::vector<TColumn> FColumns;
    TDLDataSet* FDLDataSet = nullptr;
    QByteArray FOut;   // UTF-8, written out in pieces, not per row
    bool FStarted = false;
    bool FHeaderDone = false;
    qint64 FRows = 0;
};

// The UTF-8 JSON text of a value in the document's two forms (the compact
// one pure ASCII); Level is the nesting level the value starts at.
void AppendJsonText(QByteArray& Out, const TJSONValue& Value, bool Indented, int Level = 0);
void AppendJsonString(QByteArray& Out, QStringView Text, bool Indented);
// The document's text of a float: the C form with 17 significant digits, as
// QString::number(Value, 'g', 17) writes it (a zero without its sign, a tie
// at the seventeenth digit rounded away from zero); 9e999 and -9e999 for the
// infinities. Writes at most 32 bytes from Out and returns their end;
// nullptr for NaN, which the document leaves out.
char* FloatToJsonChars(double Value, char* Out);
// The type name a column of the field type gets, empty when it is not
// written (BLOB and graphic only with IncludeBlobs).
QString JsonTypeName(TFieldType Type, bool IncludeBlobs);

// All records and visible data fields of the dataset into the file.
void ExportDataSetToJSON(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs,
    TZelJsonValueFormat JsonValues, bool Indented);
