/*
 * Writes a dataset as TAB-separated lines, using the line gathering of TTextExporter. WriteHeader
 * clears two flags and writes the names; WriteRecord sends each column through AppendField, which
 * takes the text or the BLOB path. The flags add up over the whole export, and EndExport turns
 * them into error log lines.
 */
#include "Zel.Data.ExportToTSV.h"

#include "Zel.DataSet.h"
#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void TTSVExporter::AppendValue(QString& Line, QStringView Value)
{
    // The whole value is checked before any of it is appended, so a value with a TAB in its middle
    // leaves the marker alone and no first half.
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
    // Cleared before the names are written, because a field name holding a TAB also passes through
    // AppendValue and sets the flag.
    FInvalidData = false;
    FBlobData = false;
    BeginText(Stream);
    WriteLine(Stream, u'\t', int(FieldNames().size()),
        [this](QString& line, int i) { AppendValue(line, FieldNames()[i]); });
}

void TTSVExporter::WriteRecord(QIODevice& Stream, qint64 /*RecordIndex*/)
{
    WriteLine(Stream, u'\t', int(FieldNames().size()),
        [this](QString& line, int i) { AppendField(line, ColumnField(i)); });
}

void TTSVExporter::AppendBlob(QString& Line, TField* Field, const QByteArray& Bytes)
{
    QString json;
    // The JSON text goes through AppendValue too, so one holding line breaks becomes the
    // invalid-data marker.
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
        bool isBytes = false;
        // Asked before the memo and Null branches, so a value reported here is written as
        // reported, whatever the field's type would give.
        if (ExporterSuspiciousValue(Field, DLDataSet(), bytes, text, isBytes)) {
            if (isBytes)
                AppendBlob(Line, Field, bytes);
            else
                AppendValue(Line, text);
        } else if (Field->DataType() == ftMemo || Field->DataType() == ftWideMemo) {
            AppendValue(Line, Field->IsNull() ? QStringView() : MemoText(ExportBlobBytes(Field, DLDataSet())));
        } else if (!Field->IsNull()) {
            AppendValue(Line, Field->AsString());
        }
        return;
    }
    if (Field->IsNull())
        return;
    AppendBlob(Line, Field, ExportBlobBytes(Field, DLDataSet()));
}

void TTSVExporter::EndExport(QIODevice& Stream)
{
    TTextExporter::EndExport(Stream);
    if (!ErrorLog())
        return;
    if (FInvalidData)
        ErrorLog()->append(
            LoadResString(u"Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"_s));
    if (FBlobData)
        ErrorLog()->append(LoadResString(u"Columns containing BLOB data have been saved as [BLOB_DATA]"_s));
}
