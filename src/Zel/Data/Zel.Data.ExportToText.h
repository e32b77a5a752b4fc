#pragma once
// The base of the delimited-text writers: the delimiter, the text encoding
// (not owned) and whether its byte-order mark starts the output. Nothing is
// preset: every creator sets the encoding (and, for CSV, the delimiter)
// before exporting. One thread, the caller's.

#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QChar>
#include <QtCore/QString>

class TEncoding;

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

private:
    bool FWriteEncodingPreamble = false;
    QChar FDelimiter = QChar(0);
    const TEncoding* FEncoding = nullptr;
};
