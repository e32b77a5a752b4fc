#include "Zel.Data.ExportToCSV.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.Data.Blobs.h"
#include "Zel.Data.FloatField.h"
#include "Zel.DataSet.h"
#include "Zel.SQLite3.DataSetData.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.DataConversion.h"

#include <typeinfo>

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
    FRecordBytes = Utf8Output() && SQLDataSet() && delimiter < 0x80 && !(delimiter >= u'0' && delimiter <= u'9')
        && delimiter != u'-';
    FRecordsAsBytes = 0;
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

void TCSVExporter::AppendTextBytes(QByteArray& Out, QStringView Value) const
{
    if (FAlwaysQuoteTextValues || Value.isEmpty() || NeedsQuotes(Value))
        AppendUtf8QuotedText(Out, Value, '"');
    else
        AppendUtf8Text(Out, Value);
}

void TCSVExporter::AppendPlainBytes(QByteArray& Out, QStringView Value) const
{
    if (NeedsQuotes(Value))
        AppendUtf8QuotedText(Out, Value, '"');
    else
        AppendUtf8Text(Out, Value);
}

bool TCSVExporter::AppendRecordBytes(QByteArray& Out)
{
    TDLSQLDataSet* dataSet = SQLDataSet();
    if (dataSet->State() != dsBrowse)
        return false;
    const TDLSQLiteRecData* record = AsSQLiteRecData(dataSet->GetActiveRecData());
    if (!record)
        return false;
    const char delimiter = char(Delimiter().unicode());
    const int count = int(FieldNames().size());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            Out += delimiter;
        if (!AppendFieldBytes(Out, ColumnField(i), record))
            return false;
    }
    return true;
}

// The values whose text AppendField takes from the field and that need no
// field to tell: NULL; a whole number stored as an integer in a large
// integer field (Int64ToText of the stored value, as the field's text); a
// REAL in a float field (the field's text form of the stored double);
// a stored text in a string field (the field's own text) or in a memo (the
// record's bytes, as AppendField reads them). Anything else answers false:
// suspicious values, a value held back, BLOBs, dates, GUIDs, booleans,
// other field classes, calculated and lookup fields.
bool TCSVExporter::AppendFieldBytes(QByteArray& Out, TField* Field, const TDLSQLiteRecData* Record)
{
    static const TDataTypes exportable = ExportableFieldTypes();
    const TFieldType type = Field->DataType();
    if (!exportable.Contains(type))
        return true;
    if (Field->FieldKind() != fkData)
        return false;
    const int slot = Record->FieldIndex(Field);
    if (slot < 0 || slot >= Record->FieldCount())
        return false;
    const std::uint8_t flags = Record->Flags(slot);
    if (!(flags & rfHasData))
        return true;
    if (!(flags & rfFullData) || SQLDataSet()->RenderFromStorageClass(Field))
        return false;
    const int storage = Record->GetStorageClass(Field);
    switch (type) {
    case ftLargeint:
        if (storage != scInteger || typeid(*Field) != typeid(TLargeintField))
            return false;
        AppendInt64Text(Out, BytesToInt64(Record->GetRawData(Field)));
        return true;
    case ftFloat:
        if (storage != scFloat || typeid(*Field) != typeid(TDLFloatField))
            return false;
        // TNumericField's text of a float
        AppendPlainBytes(Out, QString::number(BytesToDouble(Record->GetRawData(Field)), 'g', 15));
        return true;
    case ftString:
    case ftWideString:
        if (storage != scText)
            return false;
        AppendTextBytes(Out, Field->AsString());
        return true;
    case ftMemo:
    case ftWideMemo:
        if (storage != scText || (typeid(*Field) != typeid(TDLWideMemoField) && typeid(*Field) != typeid(TDLMemoField)))
            return false;
        AppendTextBytes(Out, MemoText(Record->GetBlobData(Field)));
        return true;
    default:
        return false;
    }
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
    if (ExporterSuspiciousValue(Field, SQLDataSet(), bytes, text, isBytes)) {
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
        if (DLDataSet())
            DLDataSet()->RequestFullData(Field);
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
