#include "Zel.Data.ExportToCSV.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"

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
    WriteLine(Stream, Delimiter(), int(FieldNames().size()),
        [this](QString& line, int i) { AppendTextValue(line, FieldNames()[i]); });
}

void TCSVExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    WriteLine(Stream, Delimiter(), int(FieldNames().size()),
        [this](QString& line, int i) { AppendField(line, ColumnField(i)); });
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
