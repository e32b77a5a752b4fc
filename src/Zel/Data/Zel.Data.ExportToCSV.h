#pragma once
// The CSV writer: one line per record and a header line of the column
// names, every line ending in CR LF. NULL writes nothing and an empty string
// two double quotes, so NULL and empty read back apart; a value holding the
// delimiter, a double quote, CR, LF or the character 0 is quoted with its
// quotes doubled. BLOBs are x'..' literals with IncludeBlobs, else "(BLOB)"
// (a JSONB value as its JSON text). One thread, the caller's.

#include "Zel.Data.ExportToText.h"


class TField;

class TCSVExporter : public TTextExporter
{
public:
    // Quote every text value and header name, never other values.
    bool AlwaysQuoteTextValues() const { return FAlwaysQuoteTextValues; }
    void SetAlwaysQuoteTextValues(bool value) { FAlwaysQuoteTextValues = value; }

protected:
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;

private:
    void AppendTextValue(QString& Line, QStringView Value) const;
    void AppendPlainValue(QString& Line, QStringView Value) const;
    void AppendQuoted(QString& Line, QStringView Value) const;
    bool NeedsQuotes(QStringView Value) const;
    void AppendField(QString& Line, TField* Field);
    void AppendBlob(QString& Line, TField* Field, const QByteArray& Bytes);

    bool FAlwaysQuoteTextValues = false;
};
