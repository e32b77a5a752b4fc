#pragma once
// The base of the delimited-text writers: the delimiter, the text encoding
// (not owned) and whether its byte-order mark starts the output. Nothing is
// preset: every creator sets the encoding (and, for CSV, the delimiter)
// before exporting. One thread, the caller's.

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QByteArray>
#include <QtCore/QChar>
#include <QtCore/QString>

#include <vector>

class TDLDataSet;
class TEncoding;
class TField;

class TTextExporter : public TDataSetExporter
{
public:
    static constexpr qsizetype kWriteChunk = 32768;

    bool WriteEncodingPreamble() const { return FWriteEncodingPreamble; }
    void SetWriteEncodingPreamble(bool value) { FWriteEncodingPreamble = value; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar value) { FDelimiter = value; }
    const TEncoding* Encoding() const { return FEncoding; }
    void SetEncoding(const TEncoding* value) { FEncoding = value; }

protected:
    // The encoding's byte-order mark; nothing for an encoding without one.
    void WritePreamble(QIODevice& Stream);
    // The encoding's bytes of the text; nothing for an empty text.
    void WriteText(QIODevice& Stream, const QString& Text);
    // Starts the output: finds the fields of FieldNames once and writes the
    // encoding's mark when asked.
    void BeginText(QIODevice& Stream);
    // The field of FieldNames[Index] (the dataset's error for a name it lacks).
    TField* ColumnField(int Index) const;
    // The dataset when it is one of the system's, else nullptr.
    TDLDataSet* DLDataSet() const { return FDLDataSet; }
    // The dataset when its records keep each value's storage class (an SQL
    // dataset), else nullptr.
    TDLDataSet* StoredClassDataSet() const { return FStoredClassDataSet; }
    // One line of Count values, appendValue(Line, index) rendering each,
    // separated by Separator and ended by CR LF. Lines gather into pieces of
    // about kWriteChunk characters before they are encoded and written; a
    // line that fails halfway is taken back, so the bytes are those of
    // writing line by line.
    template <class F>
    void WriteLine(QIODevice& Stream, QChar Separator, int Count, F&& appendValue)
    {
        const qsizetype start = FOut.size();
        try {
            for (int i = 0; i < Count; ++i) {
                if (i > 0)
                    FOut += Separator;
                appendValue(FOut, i);
            }
            FOut += u"\r\n";
        } catch (...) {
            FOut.truncate(start);
            throw;
        }
        if (FOut.size() >= kWriteChunk)
            FlushText(Stream);
    }
    // Whether the output is UTF-8 (the mark aside), so that a writer may
    // render a line straight into its bytes (WriteBytesLine). Set by BeginText.
    bool Utf8Output() const { return FUtf8Output; }
    // One line rendered by appendValues(Bytes) straight into the UTF-8
    // output, ended by CR LF, in order with the lines WriteLine gathered
    // before it. appendValues answers false for a line it cannot render
    // exactly as WriteLine would; the line is then taken back and false
    // answered, so the caller writes it through WriteLine. Only while
    // Utf8Output.
    template <class F>
    bool WriteBytesLine(QIODevice& Stream, F&& appendValues)
    {
        MoveTextToBytes();
        const qsizetype start = FBytes.size();
        bool done = false;
        try {
            done = appendValues(FBytes);
        } catch (...) {
            FBytes.truncate(start);
            throw;
        }
        if (!done) {
            FBytes.truncate(start);
            return false;
        }
        AppendBytes(FBytes, "\r\n");
        if (FBytes.size() >= kWriteChunk)
            FlushText(Stream);
        return true;
    }
    // Writes the lines gathered so far.
    void FlushText(QIODevice& Stream);
    // A descendant's EndExport calls this first.
    void EndExport(QIODevice& Stream) override;

private:
    std::vector<TField*> FFields;
    // Encodes the text lines gathered so far after the bytes gathered so
    // far (lines end in CR LF, so encoding line by line or all at once
    // gives the same bytes).
    void MoveTextToBytes();

    // The lines not yet written: text lines after the byte lines.
    QString FOut;
    QByteArray FBytes;
    bool FUtf8Output = false;
    TDLDataSet* FDLDataSet = nullptr;
    TDLDataSet* FStoredClassDataSet = nullptr;
    bool FWriteEncodingPreamble = false;
    QChar FDelimiter = QChar(0);
    const TEncoding* FEncoding = nullptr;
};
