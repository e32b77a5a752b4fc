#include "Zel.Data.ExportToCSV.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"

using namespace Qt::StringLiterals;

bool TCSVExporter::NeedsQuotes(const QString& Value) const
{
    const QChar delimiter = Delimiter();
    for (const QChar c : Value)
        if (c == delimiter || c == u'"' || c == u'\r' || c == u'\n' || c.unicode() == 0)
            return true;
    return false;
}

void TCSVExporter::AppendQuoted(QString& Line, const QString& Value) const
{
    Line += u'"';
    for (const QChar c : Value) {
        if (c == u'"')
            Line += u'"';
        Line += c;
    }
    Line += u'"';
}

void TCSVExporter::AppendTextValue(QString& Line, const QString& Value) const
{
    if (FAlwaysQuoteTextValues || Value.isEmpty() || NeedsQuotes(Value))
        AppendQuoted(Line, Value);
    else
        Line += Value;
}

void TCSVExporter::AppendPlainValue(QString& Line, const QString& Value) const
{
    if (NeedsQuotes(Value))
        AppendQuoted(Line, Value);
    else
        Line += Value;
}

void TCSVExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    FDLDataSet = qobject_cast<TDLDataSet*>(DataSet());
    if (WriteEncodingPreamble())
        WritePreamble(Stream);
    QString line;
    for (qsizetype i = 0; i < FieldNames().size(); ++i) {
        if (i > 0)
            line += Delimiter();
        AppendTextValue(line, FieldNames()[i]);
    }
    line += u"\r\n"_s;
    WriteText(Stream, line);
}

void TCSVExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    FLine.clear();
    for (int i = 0; i < int(FieldNames().size()); ++i) {
        if (i > 0)
            FLine += Delimiter();
        AppendField(FLine, ExportField(DataSet(), FFields, FieldNames(), i));
    }
    FLine += u"\r\n"_s;
    WriteText(Stream, FLine);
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
    if (FieldSuspiciousValueAsBytes(Field, bytes)) {
        AppendBlob(Line, Field, bytes);
        return;
    }
    QString text;
    if (FieldSuspiciousValueAsText(Field, text)) {
        AppendPlainValue(Line, text);
        return;
    }
    switch (type) {
    case ftString:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
        AppendTextValue(Line, Field->AsString());
        break;
    case ftBlob:
    case ftGraphic:
        if (FDLDataSet)
            FDLDataSet->RequestFullData(Field);
        if (!Field->IsNull())
            AppendBlob(Line, Field, Field->AsBytes());
        break;
    case ftGuid:
        AppendPlainValue(Line, GUIDFieldAsString(Field, false));
        break;
    default:
        AppendPlainValue(Line, Field->AsString());
        break;
    }
}
