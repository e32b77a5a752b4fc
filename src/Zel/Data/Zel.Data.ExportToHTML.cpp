#include "Zel.Data.ExportToHTML.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"
#include "Zel.System.FileTools.h"
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

// Rows are gathered into pieces of about this many characters before they
// are encoded and written.
constexpr qsizetype kFlushAt = 32 * 1024;

// Runs that need nothing are copied whole.
void AppendEscaped(QString& out, QStringView text, bool lines)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > u'>')
            continue;
        QStringView replacement;
        switch (c) {
        case u'"': replacement = u"&quot;"; break;
        case u'&': replacement = u"&amp;"; break;
        case u'<': replacement = u"&lt;"; break;
        case u'>': replacement = u"&gt;"; break;
        case u'\n': if (lines) replacement = u"<br>"; break;
        case u'\r': if (lines) replacement = u" "; break;
        default: break;
        }
        if (replacement.isNull())
            continue;
        out += text.sliced(run, i - run);
        out += replacement;
        run = i + 1;
    }
    out += text.sliced(run);
}

} // namespace

QString HtmlEscape(QStringView Text)
{
    QString out;
    out.reserve(Text.size());
    AppendEscaped(out, Text, false);
    return out;
}

QString HtmlEscapeLines(QStringView Text)
{
    QString out;
    out.reserve(Text.size());
    AppendEscaped(out, Text, true);
    return out;
}

void THTMLExporter::Line(QStringView Text)
{
    FOut += Text;
    FOut += u"\r\n";
}

void THTMLExporter::Flush(QIODevice& Stream)
{
    if (FOut.isEmpty())
        return;
    // both buffers keep their room: freeing and taking back 64K per piece
    // costs the allocator more than the rendering
    FBytes.resize(0);
    AppendUtf8Text(FBytes, FOut, lsReplacementCharacter);
    FOut.resize(0);
    WriteAllBytes(Stream, FBytes);
}

void THTMLExporter::WriteHeader(QIODevice& Stream)
{
    FFields = FindExportFields(DataSet(), FieldNames());
    for (int i = 0; i < FieldNames().size(); ++i)
        FFields[std::size_t(i)] = ExportField(DataSet(), FFields, FieldNames(), i);
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
    FTableOpen = false;
    FOut.clear();
    Line(u"<!doctype html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">");
    Line(u"<html>");
    Line(u"<head xmlns=\"http://www.w3.org/1999/xhtml\">");
    Line(u"<title>"_s + HtmlEscape(FTitle) + u"</title>"_s);
    Line(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />");
    Line(u"</head>");
    Line(u"<body>");
    FHeaderWritten = true;
    Flush(Stream);
}

void THTMLExporter::OpenTable()
{
    Line(u"<div style=\"page-break-after: always\">");
    if (!FTitle.isEmpty())
        Line(HtmlEscape(FTitle));
    Line(u"<Table Width=\"100%\" CellSpacing=0 CellPadding=2 Border=1 BgColor=\"White\">");
    Line(u"<tr>");
    for (TField* field : FFields)
        Line(u"<th>"_s + HtmlEscape(field->DisplayName()) + u"</th>"_s);
    Line(u"</TR>");
    FTableOpen = true;
}

void THTMLExporter::CloseTable()
{
    if (!FTableOpen)
        return;
    Line(u"</table>");
    Line(u"</div>");
    FTableOpen = false;
}

void THTMLExporter::WriteRecord(QIODevice& Stream, qint64 RecordIndex)
{
    if (FRowsPerPage > 0 && FPage > 0 && RecordIndex / FRowsPerPage + 1 != FPage)
        return;
    if (RecordIndex == 0 || (FRowsPerPage > 0 && RecordIndex % FRowsPerPage == 0)) {
        CloseTable();
        OpenTable();
    }
    // a row that fails half way is taken back
    const qsizetype start = FOut.size();
    try {
        Line(u"<tr>");
        const QStringView open = RecordIndex % 2 == 1 ? u"<td BgColor=#F8F8F8>" : u"<td>";
        for (TField* field : FFields) {
            FOut += open;
            AppendCell(field);
            FOut += u"</td>\r\n";
        }
        Line(u"</tr>");
    } catch (...) {
        FOut.truncate(start);
        throw;
    }
    if (FOut.size() >= kFlushAt)
        Flush(Stream);
}

void THTMLExporter::AppendCell(TField* Field)
{
    static const TDataTypes exportable = ExportableFieldTypes();
    const TFieldType type = Field->DataType();
    if (!exportable.Contains(type))
        return;
    QByteArray bytes;
    QString text;
    bool isBytes = false;
    if (ExporterSuspiciousValue(Field, FDLDataSet, bytes, text, isBytes)) {
        if (!isBytes)
            AppendEscaped(FOut, text, false);
        else if (ExporterBytesJsonbText(Field, bytes, text))
            AppendEscaped(FOut, text, false);
        else
            FOut += u"(BLOB)";
        return;
    }
    switch (type) {
    case ftBlob:
    case ftGraphic:
        AppendBlob(Field);
        break;
    case ftMemo:
    case ftWideMemo:
        if (!Field->IsNull())
            AppendEscaped(FOut, MemoText(ExportBlobBytes(Field, FDLDataSet)), true);
        break;
    case ftGuid:
        if (!Field->IsNull())
            AppendEscaped(FOut, GUIDFieldAsString(Field, false), false);
        break;
    default:
        if (!Field->IsNull())
            AppendEscaped(FOut, Field->AsString(), false);
        break;
    }
}

void THTMLExporter::AppendBlob(TField* Field)
{
    const QByteArray bytes = ExportBlobBytes(Field, FDLDataSet);
    if (Field->IsNull())
        return;
    if (IncludeBlobs()) {
        TImageFormat format = ifUnknown;
        int offset = 0;
        if (!bytes.isEmpty())
            DetectImageFormat(bytes, format, offset);
        if (format == ifUnknown) {
            FOut += u"(BLOB)";
            return;
        }
        FOut += u"<img src=\"data:image/";
        FOut += ImageFormatExtension(format);
        FOut += u";base64,";
        FOut += BytesToMimeBase64(bytes.sliced(offset));
        FOut += u"\" alt=\"(BLOB)\" />";
        return;
    }
    QString json;
    if (ExporterBytesJsonbText(Field, bytes, json))
        AppendEscaped(FOut, json, true);
    else
        FOut += u"(BLOB)";
}

void THTMLExporter::EndExport(QIODevice& Stream)
{
    if (!FHeaderWritten)
        return;
    FHeaderWritten = false;
    CloseTable();
    Line(u"</body>");
    Line(u"</html>");
    Flush(Stream);
    FFields.clear();
}

void ExportDataSetToHTML(TDataSet* DataSet, const QString& FileName)
{
    THTMLExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.Export(FileName);
}
