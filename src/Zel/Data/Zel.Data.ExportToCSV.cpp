#include "Zel.Data.ExportToCSV.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"
#include "Zel.DataSet.Data.h"
#include "Zel.System.DataConversion.h"

#include <cstring>

using namespace Qt::StringLiterals;

bool TCSVExporter::NeedsQuotes(QStringView Value) const
{
    const char16_t delimiter = Delimiter().unicode();
    for (const QChar ch : Value) {
        const char16_t c = ch.unicode();
        // every character that asks for quotes is below the first letter, the delimiter aside
        if (c > u'"' && c != delimiter)
            continue;
        if (c == delimiter || c == u'"' || c == u'\r' || c == u'\n' || c == 0)
            return true;
    }
    return false;
}

void TCSVExporter::AppendQuoted(QString& Line, QStringView Value) const
{
    AppendQuotedText(Line, Value, u'"');
}

void TCSVExporter::AppendTextValue(QString& Line, QStringView Value) const
{
    if (FAlwaysQuoteTextValues || Value.isEmpty() || NeedsQuotes(Value))
        AppendQuoted(Line, Value);
    else
        Line += Value;
}

void TCSVExporter::AppendPlainValue(QString& Line, QStringView Value) const
{
    if (NeedsQuotes(Value))
        AppendQuoted(Line, Value);
    else
        Line += Value;
}

void TCSVExporter::WriteHeader(QIODevice& Stream)
{
    BeginText(Stream);
    const char16_t delimiter = Delimiter().unicode();
    // digits and "-" would ask the numbers' quotes
    FRecordBytes = Utf8Output() && StoredClassDataSet() && delimiter < 0x80 && !(delimiter >= u'0' && delimiter <= u'9')
        && delimiter != u'-';
    FRecordsAsBytes = 0;
    FByteColumns.clear();
    WriteLine(Stream, Delimiter(), int(FieldNames().size()),
        [this](QString& line, int i) { AppendTextValue(line, FieldNames()[i]); });
}

void TCSVExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    if (FRecordBytes && WriteBytesLine(Stream, [this](QByteArray& out) { return AppendRecordBytes(out); })) {
        ++FRecordsAsBytes;
        return;
    }
    WriteLine(Stream, Delimiter(), int(FieldNames().size()),
        [this](QString& line, int i) { AppendField(line, ColumnField(i)); });
}

// NeedsQuotes and the copy in one pass over the units: written without
// quotes until a unit asks for them, then moved on by one for the opening
// quote. A value beyond ASCII is taken back and encoded as UTF-8.
void TCSVExporter::AppendValueBytes(QByteArray& Out, QStringView Value, bool Quote) const
{
    const char16_t* units = Value.utf16();
    const qsizetype n = Value.size();
    char* const start = ExtendBytes(Out, 2 * n + 2);   // every unit a doubled quote, and the two quotes
    char* p = start;
    if (Quote)
        *p++ = '"';
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = units[i];
        if (c >= 0x80)
            break;
        if (FQuotedUnits[c]) {
            if (!Quote) {
                std::memmove(start + 1, start, std::size_t(p - start));
                *start = '"';
                ++p;
                Quote = true;
            }
            if (c == u'"')
                *p++ = '"';
        }
        *p++ = char(c);
    }
    if (i == n) {
        if (Quote)
            *p++ = '"';
        CutBytes(Out, p);
        return;
    }
    CutBytes(Out, start);
    if (Quote || NeedsQuotes(Value))
        AppendUtf8QuotedText(Out, Value, '"', lsReplacementCharacter);
    else
        AppendUtf8Text(Out, Value, lsReplacementCharacter);
}

void TCSVExporter::AppendTextBytes(QByteArray& Out, QStringView Value) const
{
    AppendValueBytes(Out, Value, FAlwaysQuoteTextValues || Value.isEmpty());
}

void TCSVExporter::AppendPlainBytes(QByteArray& Out, QStringView Value) const
{
    AppendValueBytes(Out, Value, false);
}

void TCSVExporter::AppendBlob(QString& Line, TField* Field, const QByteArray& Bytes)
{
    if (IncludeBlobs()) {
        Line += BytesToBlobLiteral(Bytes);
        return;
    }
    QString json;
    AppendPlainValue(Line, ExporterBytesJsonbText(Field, Bytes, json) ? json : u"(BLOB)"_s);
}

void TCSVExporter::AppendField(QString& Line, TField* Field)
{
    static const TDataTypes exportable = ExportableFieldTypes();
    const TFieldType type = Field->DataType();
    if (!exportable.Contains(type) || Field->IsNull())
        return;
    QByteArray bytes;
    QString text;
    bool isBytes = false;
    if (ExporterSuspiciousValue(Field, DLDataSet(), bytes, text, isBytes)) {
        if (isBytes)
            AppendBlob(Line, Field, bytes);
        else
            AppendPlainValue(Line, text);
        return;
    }
    switch (type) {
    case ftString:
    case ftWideString:
        AppendTextValue(Line, Field->AsString());
        break;
    case ftMemo:
    case ftWideMemo: {
        const QByteArray bytes = ExportBlobBytes(Field, DLDataSet());
        AppendTextValue(Line, MemoText(bytes));
        break;
    }
    case ftBlob:
    case ftGraphic:
        if (!Field->IsNull())
            AppendBlob(Line, Field, ExportBlobBytes(Field, DLDataSet()));
        break;
    case ftGuid:
        AppendPlainValue(Line, GUIDFieldAsString(Field, false));
        break;
    default:
        AppendPlainValue(Line, Field->AsString());
        break;
    }
}

bool TCSVExporter::AppendRecordBytes(QByteArray& Out)
{
    TDLDataSet* dataSet = StoredClassDataSet();
    if (dataSet->State() != dsBrowse)
        return false;
    const TDLRecData* record = dataSet->GetActiveRecData();
    if (!record)
        return false;
    const int count = int(FieldNames().size());
    if (FByteColumns.size() != std::size_t(count))
        FindByteColumns();
    const char delimiter = char(Delimiter().unicode());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            AppendByte(Out, delimiter);
        if (!AppendFieldBytes(Out, FByteColumns[std::size_t(i)], record))
            return false;
    }
    return true;
}

// How each column's values may go straight into bytes, decided once
// (StoredColumnKind); BLOBs only when they are written.
void TCSVExporter::FindByteColumns()
{
    const int count = int(FieldNames().size());
    FByteColumns.clear();
    for (int i = 0; i < count; ++i) {
        TField* field = ColumnField(i);
        TByteColumn::TKind kind = TByteColumn::bcTextLine;
        switch (StoredColumnKind(StoredClassDataSet(), field)) {
        case skNothing: kind = TByteColumn::bcNothing; break;
        case skField: kind = TByteColumn::bcTextLine; break;
        case skInteger: kind = TByteColumn::bcInteger; break;
        case skFloat: kind = TByteColumn::bcFloat; break;
        case skString: kind = TByteColumn::bcString; break;
        case skMemo: kind = TByteColumn::bcMemo; break;
        case skBlob: kind = IncludeBlobs() ? TByteColumn::bcBlob : TByteColumn::bcTextLine; break;
        }
        FByteColumns.push_back({field, kind});
    }
    // the characters of a float text that a delimiter would ask quotes for
    const char16_t delimiter = Delimiter().unicode();
    // as NeedsQuotes tells them; a delimiter beyond ASCII takes the general route with every such unit
    FQuotedUnits.fill(0);
    for (const char16_t c : {u'"', u'\r', u'\n', char16_t(0)})
        FQuotedUnits[c] = 1;
    if (delimiter < 0x80)
        FQuotedUnits[delimiter] = 1;
    FFloatTextNeedsNoQuotes = QStringView(u".e+-0123456789infa").indexOf(QChar(delimiter)) < 0;
}

// NULL; a whole number stored as an integer (Int64ToText of it, the field's
// text); a REAL (the field's float text of it); a stored text (a string
// field's own text, a memo's record bytes as AppendField reads them); with
// IncludeBlobs, a stored BLOB in a BLOB column (the literal of the record's
// bytes).
// Anything else answers false: a value held back, another storage class,
// a column of the text line.
bool TCSVExporter::AppendFieldBytes(QByteArray& Out, const TByteColumn& Column, const TDLRecData* Record)
{
    if (Column.Kind == TByteColumn::bcNothing)
        return true;
    if (Column.Kind == TByteColumn::bcTextLine)
        return false;
    TField* field = Column.Field;
    const TDLRecData::TStoredValue stored = Record->StoredValue(field);
    if (stored.State != TDLRecData::svWhole)
        return stored.State == TDLRecData::svNull;
    const int storage = stored.Storage;
    switch (Column.Kind) {
    case TByteColumn::bcInteger:
        if (storage != scInteger)
            return false;
        AppendInt64Text(Out, BytesToInt64(stored.Bytes()));
        return true;
    case TByteColumn::bcFloat: {
        if (storage != scFloat)
            return false;
        const double value = BytesToDouble(stored.Bytes());
        if (FFloatTextNeedsNoQuotes)
            AppendFloatText(Out, value);
        else
            AppendPlainBytes(Out, QString::number(value, 'g', 15));
        return true;
    }
    case TByteColumn::bcString:
        if (storage != scText)
            return false;
        AppendTextBytes(Out, field->AsString());
        return true;
    case TByteColumn::bcMemo:
        if (storage != scText)
            return false;
        // a stored text's or BLOB's blob data is its raw value (GetBlobData)
        AppendTextBytes(Out, MemoText(stored.Bytes()));
        return true;
    case TByteColumn::bcBlob:
        // whole already, so RequestFullData would ask nothing
        if (storage != scBlob)
            return false;
        AppendBlobLiteral(Out, stored.Bytes());
        return true;
    default:
        return false;
    }
}
