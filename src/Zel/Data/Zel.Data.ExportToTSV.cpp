#include "Zel.Data.ExportToTSV.h"

#include "Zel.DataSet.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void TTSVExporter::AppendValue(QString& Line, const QString& Value)
{
    for (const QChar c : Value) {
        if (c == u'\t' || c == u'\r' || c == u'\n') {
            FInvalidData = true;
            Line += u"[INVALID_DATA]"_s;
            return;
        }
    }
    Line += Value;
}

void TTSVExporter::WriteHeader(QIODevice& Stream)
{
    FInvalidData = false;
    FBlobData = false;
    FFields = FindExportFields(DataSet(), FieldNames());
    FDLDataSet = qobject_cast<TDLDataSet*>(DataSet());
    if (WriteEncodingPreamble())
        WritePreamble(Stream);
    QString line;
    for (qsizetype i = 0; i < FieldNames().size(); ++i) {
        if (i > 0)
            line += u'\t';
        AppendValue(line, FieldNames()[i]);
    }
    line += u"\r\n"_s;
    WriteText(Stream, line);
}

void TTSVExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    FLine.clear();
    for (int i = 0; i < int(FieldNames().size()); ++i) {
        if (i > 0)
            FLine += u'\t';
        AppendField(FLine, ExportField(DataSet(), FFields, FieldNames(), i));
    }
    FLine += u"\r\n"_s;
    WriteText(Stream, FLine);
}

void TTSVExporter::AppendBlob(QString& Line, TField* Field, const QByteArray& Bytes)
{
    QString json;
    if (ExporterBytesJsonbText(Field, Bytes, json)) {
        AppendValue(Line, json);
        return;
    }
    FBlobData = true;
    Line += u"[BLOB_DATA]"_s;
}

void TTSVExporter::AppendField(QString& Line, TField* Field)
{
    static const TDataTypes textTypes = [] {
        TDataTypes types = ExportableFieldTypes();
        types.Exclude(ftBlob);
        types.Exclude(ftGraphic);
        return types;
    }();
    if (textTypes.Contains(Field->DataType())) {
        QByteArray bytes;
        QString text;
        if (FieldSuspiciousValueAsBytes(Field, bytes))
            AppendBlob(Line, Field, bytes);
        else if (FieldSuspiciousValueAsText(Field, text))
            AppendValue(Line, text);
        else if (!Field->IsNull())
            AppendValue(Line, Field->AsString());
        return;
    }
    if (Field->IsNull())
        return;
    if (FDLDataSet)
        FDLDataSet->RequestFullData(Field);
    AppendBlob(Line, Field, Field->AsBytes());
}

void TTSVExporter::EndExport(QIODevice& /*Stream*/)
{
    if (!ErrorLog())
        return;
    if (FInvalidData)
        ErrorLog()->append(
            LoadResString(u"Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"_s));
    if (FBlobData)
        ErrorLog()->append(LoadResString(u"Columns containing BLOB data have been saved as [BLOB_DATA]"_s));
}
