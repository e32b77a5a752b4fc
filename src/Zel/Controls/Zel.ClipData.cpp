/*
 * Exports one selection of rows in several formats and puts them all into a single clipboard
 * session. CopyRowsToClipboard wraps CopyRows so that the current record is restored; CopyRows
 * sets up each exporter through Select, runs it through Bytes and stores the result under its
 * format.
 */
#include "Zel.ClipData.h"

#include "Zel.ClipTools.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.ExportToCSV.h"
#include "Zel.Data.ExportToJSON.h"
#include "Zel.Data.ExportToTSV.h"
#include "Zel.ExportToSpreadsheet.h"
#include "Zel.System.TextEncoding.h"
#include "Zel.UI.Tools.Vcl.h"

#include <QtGui/QGuiApplication>

namespace {

void Select(TDataSetExporter& Exporter, TDataSet* DataSet, const TBookmarkArray& Bookmarks,
    const QStringList& FieldNames)
{
    Exporter.SetDataSet(DataSet);
    Exporter.SetBookmarks(Bookmarks);
    Exporter.SetFieldNames(FieldNames);
}

QByteArray Bytes(TDataSetExporter& Exporter)
{
    QByteArray bytes;
    Exporter.Export(bytes);
    return bytes;
}

void CopyRows(TDataSet* DataSet, const TBookmarkArray& Bookmarks, const QStringList& FieldNames,
    const QString& ExtraFormat)
{
    TWaitCursor cursor;
    // The session publishes in its destructor, so when an exporter throws, the formats stored
    // before it still reach the clipboard.
    TClipboardSession session;

    // The exporters get a bare pointer to the encoding, so this holder has to live until the last
    // export that uses it.
    const auto utf8 = TEncoding::Default();
    TTSVExporter tsv;
    Select(tsv, DataSet, Bookmarks, FieldNames);
    tsv.SetWriteEncodingPreamble(false);
    tsv.SetIncludeBlobs(false);
    tsv.SetEncoding(utf8.get());
    SetClipboardBytes(CF_TEXT, Bytes(tsv));

    const auto utf16 = TEncoding::Unicode();
    TCSVExporter csv;
    Select(csv, DataSet, Bookmarks, FieldNames);
    csv.SetWriteEncodingPreamble(true);
    csv.SetEncoding(utf16.get());
    csv.SetDelimiter(u',');
    csv.SetIncludeBlobs(false);
    SetClipboardBytes(CF_CSV, Bytes(csv));
    // The same exporter is reused and its settings add up: the quoted format below also includes
    // the BLOBs, so the order of these steps matters.
    csv.SetIncludeBlobs(true);
    SetClipboardBytes(CF_CSV_BINARY, Bytes(csv));
    csv.SetAlwaysQuoteTextValues(true);
    SetClipboardBytes(CF_CSV_BINARY_QUOTED, Bytes(csv));

    // The marker tells by its presence alone; its single byte carries no row data.
    if (!ExtraFormat.isEmpty())
        SetClipboardBytes(ExtraFormat, QByteArray(1, '\0'));

    TJSONExporter json;
    Select(json, DataSet, Bookmarks, FieldNames);
    json.SetIndented(false);
    json.SetJsonValues(jvfSource);
    json.SetIncludeBlobs(true);
    SetClipboardBytes(CF_JSON_DATASET, Bytes(json));
}

} // namespace

void CopyRowsToClipboard(TDataSet* DataSet, const TBookmarkArray& Bookmarks, const QStringList& FieldNames,
    const QString& ExtraFormat)
{
    // The writers walk to every selected record: the user's record is the
    // current one again afterwards, so a copy never moves the cursor.
    WithRecordKept(DataSet, [&] { CopyRows(DataSet, Bookmarks, FieldNames, ExtraFormat); });
}

