#pragma once
// The TSV writer: TAB between values, CR LF after every line, no quoting.
// A value holding TAB, CR or LF is written as "[INVALID_DATA]" and a BLOB
// as "[BLOB_DATA]" (a JSONB value as its JSON text); the error log gets one
// line for each kind at the end. NULL and the empty string both write
// nothing. Delimiter and IncludeBlobs are ignored. One thread, the caller's.

#include "Zel.Data.ExportToText.h"


class TField;

class TTSVExporter : public TTextExporter
{
protected:
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;
    void EndExport(QIODevice& Stream) override;

private:
    void AppendValue(QString& Line, QStringView Value);
    void AppendField(QString& Line, TField* Field);
    void AppendBlob(QString& Line, TField* Field, const QByteArray& Bytes);

    bool FInvalidData = false;
    bool FBlobData = false;
};
