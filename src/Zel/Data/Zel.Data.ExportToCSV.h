#pragma once
// The CSV writer: one line per record and a header line of the column
// names, every line ending in CR LF. NULL writes nothing and an empty string
// two double quotes, so NULL and empty read back apart; a value holding the
// delimiter, a double quote, CR, LF or the character 0 is quoted with its
// quotes doubled. BLOBs are x'..' literals with IncludeBlobs, else "(BLOB)"
// (a JSONB value as its JSON text). With UTF-8 output, the records of an SQL
// dataset whose values allow it are rendered straight from the stored values
// into the output's bytes, the same bytes the text line gives. One thread,
// the caller's.

#include "Zel.Data.ExportToText.h"

#include <array>
#include <cstdint>
#include <vector>

class TDLRecData;
class TField;

class TCSVExporter : public TTextExporter
{
public:
    // Quote every text value and header name, never other values.
    bool AlwaysQuoteTextValues() const { return FAlwaysQuoteTextValues; }
    void SetAlwaysQuoteTextValues(bool value) { FAlwaysQuoteTextValues = value; }
    // How many records of the last export were rendered straight from the
    // stored values into UTF-8 bytes (the rest went through the text line).
    qint64 RecordsAsBytes() const { return FRecordsAsBytes; }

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
    struct TByteColumn
    {
        TField* Field;
        // bcNothing: a type never written; bcTextLine: the column's values
        // take the text line
        enum TKind { bcNothing, bcTextLine, bcInteger, bcFloat, bcString, bcMemo, bcBlob } Kind;
    };
    // The record's line straight into UTF-8 bytes; false when a value is
    // one the text line renders otherwise (see AppendFieldBytes).
    bool AppendRecordBytes(QByteArray& Out);
    void FindByteColumns();
    bool AppendFieldBytes(QByteArray& Out, const TByteColumn& Column, const TDLRecData* Record);
    void AppendValueBytes(QByteArray& Out, QStringView Value, bool Quote) const;
    void AppendTextBytes(QByteArray& Out, QStringView Value) const;
    void AppendPlainBytes(QByteArray& Out, QStringView Value) const;

    bool FAlwaysQuoteTextValues = false;
    // lines go straight into bytes (UTF-8 output of an SQL dataset, ASCII delimiter)
    bool FRecordBytes = false;
    qint64 FRecordsAsBytes = 0;
    std::vector<TByteColumn> FByteColumns;
    bool FFloatTextNeedsNoQuotes = false;
    // 1 for the ASCII units that ask for quotes (the delimiter among them),
    // set with the byte columns
    std::array<std::uint8_t, 128> FQuotedUnits{};
};
