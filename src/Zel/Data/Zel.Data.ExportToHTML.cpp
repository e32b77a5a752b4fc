/*
 * Renders a dataset as an HTML page with one table, or one table per page of rows. WriteHeader
 * resolves the columns and decides how each may be read, WriteRecord adds a row per call, and
 * EndExport closes what is open; they must run in that order. All markup is gathered as UTF-8 in
 * FBytes and reaches the stream through Flush. A cell is first tried from the value the record
 * stores (AppendStoredCell) and otherwise rendered from the field through the UTF-16 scratch text
 * FCell (AppendCell). Both routes have to give the same text, so a change to one needs its match
 * in the other.
 */
#include "Zel.Data.ExportToHTML.h"

#include "Zel.Data.BinaryTools.h"
#include "Zel.DataSet.h"
#include "Zel.DataSet.Data.h"
#include "Zel.System.DataConversion.h"
#include "Zel.System.FileTools.h"
#include "Zel.UI.ImageFormat.h"

#include <QtCore/QIODevice>

using namespace Qt::StringLiterals;

namespace {

// Rows are gathered into pieces of about this many bytes before they are written.
constexpr qsizetype kFlushAt = 32 * 1024;

// Runs that need nothing are copied whole.
void AppendEscaped(QString& out, QStringView text, bool lines)
{
    // Start of the text not yet copied. For "a<b" the "<" at 1 copies "a", adds its replacement
    // and moves run to 2; the last line of the function copies "b".
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // ">" is the highest character that is ever replaced, so letters leave here at once.
        if (c > u'>')
            continue;
        QStringView replacement;
        switch (c) {
        case u'"': replacement = u"&quot;"; break;
        case u'&': replacement = u"&amp;"; break;
        case u'<': replacement = u"&lt;"; break;
        case u'>': replacement = u"&gt;"; break;
        // Without lines the replacement stays null and the break is copied as it is. With lines CR
        // LF becomes a space and one <br>, not two breaks.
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

// AppendEscaped straight into UTF-8 (a lone surrogate as U+FFFD, as the
// page's encoder writes it). Every replaced character is ASCII, so no run
// between them splits a surrogate pair.
void AppendEscapedUtf8(QByteArray& out, QStringView text, bool lines)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    // Counts every unit up to ">", digits and spaces too, so it is an upper bound that needs no
    // second switch. For a"b it is 1 and the room 3 * 3 + 1 * 3 = 12 bytes, of which 1 + 6 + 1 = 8
    // are used.
    qsizetype replaced = 0;
    for (const char16_t* q = p; q < end; ++q)
        replaced += *q <= u'>' ? 1 : 0;
    // three bytes a unit at most, six for a replacement ("&quot;")
    char* at = ExtendBytes(out, text.size() * 3 + replaced * 3);
    while (p < end) {
        const char16_t c = *p;
        if (c >= 0x80) {
            // The whole run beyond ASCII is converted in one call, which keeps both halves of a
            // surrogate pair together.
            const char16_t* run = p;
            while (p < end && *p >= 0x80)
                ++p;
            at = Utf16ToUtf8Chars(QStringView(run, p), at, lsReplacementCharacter);
            continue;
        }
        ++p;
        const char* replacement = nullptr;
        if (c <= u'>') {
            switch (c) {
            case u'"': replacement = "&quot;"; break;
            case u'&': replacement = "&amp;"; break;
            case u'<': replacement = "&lt;"; break;
            case u'>': replacement = "&gt;"; break;
            case u'\n': if (lines) replacement = "<br>"; break;
            case u'\r': if (lines) replacement = " "; break;
            default: break;
            }
        }
        if (!replacement) {
            *at++ = char(c);
            continue;
        }
        while (*replacement)
            *at++ = *replacement++;
    }
    // Gives back the room that the estimate left over.
    CutBytes(out, at);
}

} // namespace

// Line breaks stay as they are. The apostrophe is not replaced either, so an attribute that takes
// this text has to stand in double quotes.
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

// Adds to FBytes only; nothing reaches the stream before Flush. The text goes in as markup, so
// values must be escaped by the caller.
void THTMLExporter::Line(QStringView Text)
{
    AppendUtf8Text(FBytes, Text, lsReplacementCharacter);
    AppendBytes(FBytes, "\r\n");
}

void THTMLExporter::Flush(QIODevice& Stream)
{
    if (FBytes.isEmpty())
        return;
    WriteAllBytes(Stream, FBytes);
    // the buffer keeps its room: freeing and taking back 32K per piece
    // costs the allocator more than the rendering
    FBytes.resize(0);
}

void THTMLExporter::WriteHeader(QIODevice& Stream)
{
    // Later steps use the entries of FFields without a null test, so the columns have to be
    // resolved here.
    FFields = FindExportFields(DataSet(), FieldNames());
    for (int i = 0; i < FieldNames().size(); ++i)
        FFields[std::size_t(i)] = ExportField(DataSet(), FFields, FieldNames(), i);
    FDLDataSet = dynamic_cast<TDLDataSet*>(DataSet());
    // Null sends every cell through AppendCell: when stored values are switched off, the dataset
    // is no TDLDataSet, or it keeps no storage classes.
    FStoredDataSet = FStoredValues && FDLDataSet && FDLDataSet->KeepsStorageClasses() ? FDLDataSet : nullptr;
    // FKinds runs parallel to FFields by index, and needs FStoredDataSet to be set already.
    FKinds.clear();
    for (TField* field : FFields)
        FKinds.push_back(StoredColumnKind(FStoredDataSet, field));
    // State of an earlier export is dropped here, so that one exporter can serve several exports.
    FStoredCells = 0;
    FTableOpen = false;
    FBytes.clear();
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

// Called for the first row of a table, never by WriteHeader, so an export without records gives a
// page with an empty body.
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

// Does nothing when no table is open, which lets WriteRecord call it before the very first table.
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
    // FPage counts from 1 and RecordIndex from 0: with 10 rows per page, page 2 takes the indexes
    // 10 to 19, as 10 / 10 + 1 = 2. FPage 0 writes all pages.
    if (FRowsPerPage > 0 && FPage > 0 && RecordIndex / FRowsPerPage + 1 != FPage)
        return;
    // Without paging only index 0 opens a table; with 10 rows per page the indexes 0, 10, 20 and
    // so on do, each closing the table before it.
    if (RecordIndex == 0 || (FRowsPerPage > 0 && RecordIndex % FRowsPerPage == 0)) {
        CloseTable();
        OpenTable();
    }
    // a row that fails half way is taken back
    const qsizetype start = FBytes.size();
    try {
        AppendBytes(FBytes, "<tr>\r\n");
        // The shading follows the index over the whole export, so with 5 rows per page the second
        // table starts with a shaded row (index 5).
        const QByteArrayView open = RecordIndex % 2 == 1 ? "<td BgColor=#F8F8F8>" : "<td>";
        const TDLRecData* record =
            FStoredDataSet && FStoredDataSet->State() == dsBrowse ? FStoredDataSet->GetActiveRecData() : nullptr;
        for (int i = 0; i < int(FFields.size()); ++i) {
            AppendBytes(FBytes, open);
            // A false answer must leave FBytes untouched, because AppendCell then writes into the
            // same open cell. Cells left empty for NULL count as stored cells too.
            if (record && AppendStoredCell(i, record)) {
                ++FStoredCells;
            } else {
                FCell.resize(0);
                AppendCell(FFields[std::size_t(i)]);
                AppendUtf8Text(FBytes, FCell, lsReplacementCharacter);
            }
            AppendBytes(FBytes, "</td>\r\n");
        }
        AppendBytes(FBytes, "</tr>\r\n");
    } catch (...) {
        // The start was taken after OpenTable, so a table opened for this row stays in the buffer,
        // in step with FTableOpen, and can still be closed properly.
        FBytes.truncate(start);
        throw;
    }
    // Tested only after a complete row: the taking back above works on bytes that have not been
    // written yet.
    if (FBytes.size() >= kFlushAt)
        Flush(Stream);
}

// What AppendCell writes for the value, from the value as the record keeps it.
bool THTMLExporter::AppendStoredCell(int Column, const TDLRecData* Record)
{
    const TStoredColumnKind kind = FKinds[std::size_t(Column)];
    if (kind == skNothing)
        return true;
    if (kind == skField)
        return false;
    TField* field = FFields[std::size_t(Column)];
    const TDLRecData::TStoredValue stored = Record->StoredValue(field);
    // NULL is done, as an empty cell; a value in another state that is not whole is left to
    // AppendCell.
    if (stored.State != TDLRecData::svWhole)
        return stored.State == TDLRecData::svNull;
    // The kind belongs to the column, the storage class to the single value: text stored in an
    // skInteger column fails the test below and takes the field route.
    const int storage = stored.Storage;
    switch (kind) {
    case skInteger:
        if (storage != scInteger)
            return false;
        AppendInt64Text(FBytes, BytesToInt64(stored.Bytes()));
        return true;
    case skFloat:
        // digits, sign, point, exponent, "inf" or "nan": nothing to escape
        if (storage != scFloat)
            return false;
        AppendFloatText(FBytes, BytesToDouble(stored.Bytes()));
        return true;
    case skString:
        if (storage != scText)
            return false;
        AppendEscapedUtf8(FBytes, field->AsString(), false);
        return true;
    case skMemo:
        if (storage != scText)
            return false;
        AppendEscapedUtf8(FBytes, MemoText(stored.Bytes()), true);
        return true;
    case skBlob:
        if (storage != scBlob)
            return false;
        // AppendBlobBytes writes to FCell, so this case goes through the scratch text like the
        // field route.
        FCell.resize(0);
        AppendBlobBytes(field, stored.Bytes());
        AppendUtf8Text(FBytes, FCell, lsReplacementCharacter);
        return true;
    default:
        return false;
    }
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
    // A value reported here never reaches the switch, so its bytes show as JSON text or "(BLOB)"
    // even when IncludeBlobs is set.
    if (ExporterSuspiciousValue(Field, FDLDataSet, bytes, text, isBytes)) {
        if (!isBytes)
            AppendEscaped(FCell, text, false);
        else if (ExporterBytesJsonbText(Field, bytes, text))
            AppendEscaped(FCell, text, false);
        else
            FCell += u"(BLOB)";
        return;
    }
    switch (type) {
    case ftBlob:
    case ftGraphic:
        AppendBlob(Field);
        break;
    // Memos turn their line breaks into <br>; the other text types keep theirs as plain white
    // space.
    case ftMemo:
    case ftWideMemo:
        if (!Field->IsNull())
            AppendEscaped(FCell, MemoText(ExportBlobBytes(Field, FDLDataSet)), true);
        break;
    case ftGuid:
        if (!Field->IsNull())
            AppendEscaped(FCell, GUIDFieldAsString(Field, false), false);
        break;
    default:
        if (!Field->IsNull())
            AppendEscaped(FCell, Field->AsString(), false);
        break;
    }
}

void THTMLExporter::AppendBlob(TField* Field)
{
    const QByteArray bytes = ExportBlobBytes(Field, FDLDataSet);
    if (!Field->IsNull())
        AppendBlobBytes(Field, bytes);
}

void THTMLExporter::AppendBlobBytes(TField* Field, const QByteArray& Bytes)
{
    if (IncludeBlobs()) {
        TImageFormat format = ifUnknown;
        int offset = 0;
        // An empty BLOB skips the detection, keeps ifUnknown and so shows "(BLOB)", unlike NULL,
        // which leaves the cell empty.
        if (!Bytes.isEmpty())
            DetectImageFormat(Bytes, format, offset);
        if (format == ifUnknown) {
            FCell += u"(BLOB)";
            return;
        }
        FCell += u"<img src=\"data:image/";
        FCell += ImageFormatExtension(format);
        FCell += u";base64,";
        // The image may begin after some leading bytes: with an offset of 4 the encoding starts at
        // the fifth byte.
        FCell += BytesToMimeBase64(Bytes.sliced(offset));
        FCell += u"\" alt=\"(BLOB)\" />";
        return;
    }
    QString json;
    if (ExporterBytesJsonbText(Field, Bytes, json))
        AppendEscaped(FCell, json, true);
    else
        FCell += u"(BLOB)";
}

void THTMLExporter::EndExport(QIODevice& Stream)
{
    // Cleared at once below, so a second call, or one without a header before it, writes nothing.
    if (!FHeaderWritten)
        return;
    FHeaderWritten = false;
    CloseTable();
    Line(u"</body>");
    Line(u"</html>");
    Flush(Stream);
    // The field pointers belong to this export; the next WriteHeader looks them up again.
    FFields.clear();
}

// Uses the exporter's default settings; a caller who wants a title, pages or images sets up a
// THTMLExporter itself.
void ExportDataSetToHTML(TDataSet* DataSet, const QString& FileName)
{
    THTMLExporter exporter;
    exporter.SetDataSet(DataSet);
    exporter.Export(FileName);
}
