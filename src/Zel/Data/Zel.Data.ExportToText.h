#pragma once
// The base of the delimited-text writers: the delimiter, the text encoding
// (not owned) and whether its byte-order mark starts the output. Nothing is
// preset: every creator sets the encoding (and, for CSV, the delimiter)
// before exporting. One thread, the caller's.

#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QChar>
#include <QtCore/QString>

#include <vector>

class TDLDataSet;
class TEncoding;
class TField;

class TTextExporter : public TDataSetExporter
{
public:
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
    // One line of Count values, appendValue(Line, index) rendering each,
    // separated by Separator and ended by CR LF.
    template <class F>
    void WriteLine(QIODevice& Stream, QString& Line, QChar Separator, int Count, F&& appendValue)
    {
        Line.clear();
        for (int i = 0; i < Count; ++i) {
            if (i > 0)
                Line += Separator;
            appendValue(Line, i);
        }
        Line += u'\r';
        Line += u'\n';
        WriteText(Stream, Line);
    }

    // The line being written, kept for its room.
    QString FLine;

private:
    std::vector<TField*> FFields;
    TDLDataSet* FDLDataSet = nullptr;
    bool FWriteEncodingPreamble = false;
    QChar FDelimiter = QChar(0);
    const TEncoding* FEncoding = nullptr;
};
