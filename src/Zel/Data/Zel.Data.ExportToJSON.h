#pragma once
// The JSON dataset document: one object with "columns" (name, type, size per
// written column) and "rows" (one object per record, NULLs left out). Rows
// are written as they come, so a long export keeps a few rows in memory.
// Indented: two blanks per level, CR LF, letters as they are; compact: one
// line of pure ASCII. UTF-8 without a byte-order mark. One thread, the
// caller's.

#include "Zel.Data.DataSetExporter.h"

#include "Zel.System.JSON.h"

#include <QtCore/QString>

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
    void Write(QIODevice& Stream);
    bool IsWritten(TField* Field) const;
    void AppendMember(const QString& Name, int Level);
    void AppendFieldValue(TField* Field);
    void AppendBlobValue(TField* Field, const QByteArray& Bytes);
    void AppendText(const QString& Text);

    TJSONValue FValue;   // the value of the field being rendered

    bool FIndented = true;
    TZelJsonValueFormat FJsonValues = jvfEmbedded;
    std::vector<TField*> FFields;
    std::vector<bool> FWritten;   // per column: its type is written (IsWritten)
    TDLDataSet* FDLDataSet = nullptr;
    QString FOut;   // written out in pieces, not per row
    bool FStarted = false;
    bool FHeaderDone = false;
    qint64 FRows = 0;
};

// The JSON text of a value in the document's two forms (the compact one
// pure ASCII); Level is the nesting level the value starts at.
void AppendJsonText(QString& Out, const TJSONValue& Value, bool Indented, int Level = 0);
void AppendJsonString(QString& Out, QStringView Text, bool Indented);
// The type name a column of the field type gets, empty when it is not
// written (BLOB and graphic only with IncludeBlobs).
QString JsonTypeName(TFieldType Type, bool IncludeBlobs);

// All records and visible data fields of the dataset into the file.
void ExportDataSetToJSON(TDataSet* DataSet, const QString& FileName, bool IncludeBlobs,
    TZelJsonValueFormat JsonValues, bool Indented);
