/*
 * Writes a grid's dataset to an HTML, XML, spreadsheet or SQL file. The exported functions only
 * choose a route: either the plain data writers, which get the dataset, or the styled writers
 * here, which get the grid. A styled writer first takes a list of the visible columns, then steps
 * the dataset's cursor from the first record to the last and asks the grid for the text of each
 * cell at that record. Cell text therefore depends on where the cursor stands, and the walks run
 * inside WithRecordKept. Output files are committed as the last step, after all writing has gone
 * through.
 */
#include "Zel.DBGrid.Export.h"

#include "Zel.Data.DB.h"
#include "Zel.Data.ExportToHTML.h"
#include "Zel.Data.ExportToSQL.h"
#include "Zel.Data.ExportToXML.h"
#include "Zel.DBGrid.DX.h"
#include "Zel.ExportToSpreadsheet.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.FileTools.h"

#include <QtCore/QFileInfo>
#include <QtCore/QXmlStreamWriter>
#include <QtGui/QImage>
#include <QtWidgets/QTableView>

using namespace Qt::StringLiterals;

namespace {

// One visible column as it was when the export began. Field is borrowed, so the grid's field list
// must not be rebuilt while an export runs.
struct TShownColumn
{
    TField* Field;
    QString Caption;
    int Width;
    bool Right;
};

// Decides only the alignment of a column: the types listed go right, all others left.
bool IsNumberType(TFieldType type)
{
    switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftShortint: case ftByte: case ftLargeint: case ftAutoInc:
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
        return true;
    default:
        return false;
    }
}

// Raises the same exception for a null grid and for a grid without a dataset. Callers evaluate it
// before they open a file or start the walk, so later uses of Grid->DataSet() can rely on it.
TDataSet* GridDataSet(TZelDBGridDX* Grid)
{
    TDataSet* ds = Grid ? Grid->DataSet() : nullptr;
    if (!ds)
        throw Exception(u"The grid has no dataset"_s);
    return ds;
}

// Column c of the view stands for entry c of the field list, so one index serves the hidden test,
// the width and the field. Hidden columns drop out and the rest keep the field list's order: A, B,
// C with B hidden gives A, C.
std::vector<TShownColumn> ShownColumns(TZelDBGridDX* Grid)
{
    std::vector<TShownColumn> columns;
    const std::vector<TField*>& fields = Grid->DataController()->Fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (Grid->View()->isColumnHidden(int(c)))
            continue;
        TField* field = fields[c];
        columns.push_back({field, field->DisplayName(), Grid->View()->columnWidth(int(c)), IsNumberType(field->DataType())});
    }
    return columns;
}

// The text the grid shows in the cursor's record; NULL is empty whatever the grid writes for it.
QString ShownText(TZelDBGridDX* Grid, TField* Field)
{
    // RecNo counts from 1 and grid rows from 0, so record 1 is row 0.
    const qint64 row = Grid->DataSet()->RecNo() - 1;
    // Both the field and the grid's cell must be null for the text to be empty; if only one of
    // them is, the grid's display text is written.
    if (Field->IsNull() && Grid->CellValueIsNull(row, Field))
        return {};
    return Grid->CellDisplayText(row, Field);
}

// Escaped, each line break as the XHTML element.
QString XhtmlLines(const QString& text)
{
    // Escaping comes first, as it would otherwise turn the br tags added below into visible text.
    QString escaped = HtmlEscape(text);
    // The pair CR LF is replaced before the lone CR, so it gives one break and not two:
    // "a\r\nb\rc" becomes a, b and c with two breaks between them.
    escaped.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    return escaped.replace(u"\n"_s, u"<br />"_s);
}

// XML 1.0 carries no other control character.
QString XmlText(QString text)
{
    // Works on UTF-16 units. The halves of a surrogate pair lie below 0xFFFD and pass, so
    // characters outside the basic plane stay whole.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        // Below 0x20 only tab, LF and CR pass; above 0xFFFD nothing does. A vertical tab (0x0B)
        // becomes U+FFFD, one unit for one, so the length does not change.
        if (u < 0x20 ? (u != u'\t' && u != u'\n' && u != u'\r') : u > 0xFFFD)
            c = QChar(u'\uFFFD');
    }
    return text;
}

// Builds the page as text in out and hands it to the file in pieces, so a large dataset is not
// held in memory as one string.
void WriteStyledHtml(const QString& FileName, TZelDBGridDX* Grid)
{
    TDataSet* ds = GridDataSet(Grid);
    const std::vector<TShownColumn> columns = ShownColumns(Grid);
    TFileWriter file(FileName);
    QString out;
    const auto flush = [&] {
        file.Write(out.toUtf8());
        out.clear();
    };
    out += u"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
           "<title>"_s + HtmlEscape(QFileInfo(FileName).completeBaseName()) + u"</title>\r\n"
           "<style type=\"text/css\">\r\n"
           "table { border-collapse: collapse; table-layout: fixed; font-family: sans-serif; font-size: 10pt; }\r\n"
           "th { background: #606060; color: #ffffff; text-align: left; }\r\n"
           "th, td { border: 1px solid #c0c0c0; padding: 2px 4px; overflow: hidden; vertical-align: top; }\r\n"
           "tr.even td { background: #f0f0f0; }\r\n"
           "td.n { text-align: right; }\r\n"
           "</style>\r\n</head>\r\n<body>\r\n<table>\r\n<colgroup>\r\n"_s;
    // The fixed table layout takes its widths from these col elements, so they must follow the
    // same order as the cells.
    for (const TShownColumn& column : columns)
        out += u"<col style=\"width: "_s + QString::number(column.Width) + u"px\" />\r\n"_s;
    out += u"</colgroup>\r\n<tr>"_s;
    for (const TShownColumn& column : columns)
        out += u"<th>"_s + HtmlEscape(column.Caption) + u"</th>"_s;
    out += u"</tr>\r\n"_s;
    qint64 row = 0;
    WithRecordKept(ds, [&] {
        for (ds->First(); !ds->Eof(); ds->Next(), ++row) {
            // row counts from 0, so the second record (row 1) is the first to get the "even"
            // class.
            out += row % 2 ? u"<tr class=\"even\">"_s : u"<tr>"_s;
            for (const TShownColumn& column : columns) {
                out += column.Right ? u"<td class=\"n\">"_s : u"<td>"_s;
                out += XhtmlLines(ShownText(Grid, column.Field));
                out += u"</td>"_s;
            }
            out += u"</tr>\r\n"_s;
            // Checked only after a complete row, so the buffer can exceed 32768 characters by up
            // to one row and a piece never ends inside a character.
            if (out.size() > 32 * 1024)
                flush();
        }
    });
    out += u"</table>\r\n</body>\r\n</html>\r\n"_s;
    flush();
    // Reached only when no write and no step of the walk has raised.
    file.Commit();
}

// Works on the document WriteStyledXml produces, so its element and attribute names must change
// together with that function. Cells carry no alignment of their own: the third c of a row takes
// the align of the third column element as its class. Line breaks in a cell show through
// white-space: pre-wrap, where the HTML page uses br elements.
const char* const kGridStylesheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"html\" encoding=\"UTF-8\"/>\n"
    "<xsl:template match=\"/grid\">\n"
    "<html><head><title><xsl:value-of select=\"@title\"/></title>\n"
    "<style type=\"text/css\">\n"
    "table { border-collapse: collapse; table-layout: fixed; font-family: sans-serif; font-size: 10pt; }\n"
    "th { background: #606060; color: #ffffff; text-align: left; }\n"
    "th, td { border: 1px solid #c0c0c0; padding: 2px 4px; vertical-align: top; white-space: pre-wrap; }\n"
    "tr.even td { background: #f0f0f0; }\n"
    "td.right { text-align: right; }\n"
    "</style></head><body><table>\n"
    "<colgroup><xsl:for-each select=\"columns/column\">"
    "<col style=\"width: {@width}px\"/></xsl:for-each></colgroup>\n"
    "<tr><xsl:for-each select=\"columns/column\"><th><xsl:value-of select=\"@caption\"/></th></xsl:for-each></tr>\n"
    "<xsl:for-each select=\"rows/row\">\n"
    "<tr><xsl:if test=\"position() mod 2 = 0\"><xsl:attribute name=\"class\">even</xsl:attribute></xsl:if>\n"
    "<xsl:for-each select=\"c\"><xsl:variable name=\"i\" select=\"position()\"/>\n"
    "<td class=\"{/grid/columns/column[$i]/@align}\"><xsl:value-of select=\".\"/></td></xsl:for-each></tr>\n"
    "</xsl:for-each>\n"
    "</table></body></html>\n"
    "</xsl:template>\n"
    "</xsl:stylesheet>\n";

void WriteStyledXml(const QString& FileName, TZelDBGridDX* Grid)
{
    TDataSet* ds = GridDataSet(Grid);
    const std::vector<TShownColumn> columns = ShownColumns(Grid);
    const QString sheetName = GridXmlStylesheetName(FileName);
    TFileWriter sheet(sheetName);
    sheet.Write(kGridStylesheet);
    TFileWriter file(FileName);
    QXmlStreamWriter xml(&file.Stream());
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // The href is the bare file name, so the two files can be moved together. The stream writer
    // escapes attributes and element text itself but puts out instruction data as given, hence the
    // explicit escape: "a&b.xsl" is written as "a&amp;b.xsl".
    xml.writeProcessingInstruction(u"xml-stylesheet"_s,
        u"type=\"text/xsl\" href=\""_s + HtmlEscape(QFileInfo(sheetName).fileName()) + u'"');
    xml.writeStartElement(u"grid"_s);
    xml.writeAttribute(u"title"_s, XmlText(QFileInfo(FileName).completeBaseName()));
    xml.writeStartElement(u"columns"_s);
    for (const TShownColumn& column : columns) {
        // An empty element takes the attributes written after it and needs no writeEndElement of
        // its own.
        xml.writeEmptyElement(u"column"_s);
        xml.writeAttribute(u"name"_s, XmlText(column.Field->FieldName()));
        xml.writeAttribute(u"caption"_s, XmlText(column.Caption));
        xml.writeAttribute(u"width"_s, QString::number(column.Width));
        // The stylesheet uses this value directly as the class of the cell.
        xml.writeAttribute(u"align"_s, column.Right ? u"right"_s : u"left"_s);
    }
    xml.writeEndElement();
    xml.writeStartElement(u"rows"_s);
    WithRecordKept(ds, [&] {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            xml.writeStartElement(u"row"_s);
            for (const TShownColumn& column : columns)
                xml.writeTextElement(u"c"_s, XmlText(ShownText(Grid, column.Field)));
            xml.writeEndElement();
            // The stream writer records a failed write instead of raising it. Testing after each
            // row ends the walk at once rather than running through the remaining records.
            if (xml.hasError())
                ThrowWriteError(file.Stream());
        }
    });
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // Catches a failure in the closing tags, which come after the last test in the loop.
    if (xml.hasError())
        ThrowWriteError(file.Stream());
    // The XML file is committed before its stylesheet; if this raises, the stylesheet's commit is
    // not reached.
    file.Commit();
    sheet.Commit();
}

// Leaves the walk and the file to TExportToSpreadsheet and supplies the columns and a callback for
// the shown text. Widths and alignment from ShownColumns are not passed on.
void WriteStyledWorkbook(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool NativeFormat,
    const QString& Extension, QStringList* ErrorLog)
{
    TDataSet* ds = GridDataSet(Grid);
    std::vector<TExportToSpreadsheet::TColumn> columns;
    for (const TShownColumn& column : ShownColumns(Grid))
        columns.push_back({column.Field, column.Caption});
    // Answers for the dataset's current record, so it must be called while the cursor stands on
    // the row being written. picture becomes true only if the grid shows images, the field is not
    // null and the grid has an image for the cell; the text is returned in either case.
    const TExportToSpreadsheet::TShownText shown = [Grid](TField* field, bool& picture) {
        const qint64 row = Grid->DataSet()->RecNo() - 1;
        picture = Grid->ShowImages() && !field->IsNull() && !Grid->CellImage(row, field).isNull();
        return ShownText(Grid, field);
    };
    TExportToSpreadsheet writer(false, ErrorLog);
    WithRecordKept(ds, [&] { writer.DoExport(ds, columns, SheetName, FileName, Extension, shown, !NativeFormat); });
}

} // namespace

// Only the last suffix is replaced: "out/a.b.xml" gives "out/a.b.xsl". A name without a directory
// gets "./" in front.
QString GridXmlStylesheetName(const QString& FileName)
{
    const QFileInfo info(FileName);
    return info.path() + u'/' + info.completeBaseName() + u".xsl"_s;
}

void ExportDBGridToHTML(const QString& FileName, TZelDBGridDX* Grid, bool Styled, bool /*Expand*/,
    bool /*SaveAll*/, const QString& /*FileExtension*/)
{
    if (Styled)
        WriteStyledHtml(FileName, Grid);
    else
        WithRecordKept(GridDataSet(Grid), [&] { ExportDataSetToHTML(Grid->DataSet(), FileName); });
}

void ExportDBGridToXML(const QString& FileName, TZelDBGridDX* Grid, bool Styled, bool /*Expand*/,
    bool /*SaveAll*/, const QString& /*FileExtension*/)
{
    if (Styled)
        WriteStyledXml(FileName, Grid);
    else
        WithRecordKept(GridDataSet(Grid), [&] { ExportDataSetToXML(Grid->DataSet(), FileName, true); });
}

void ExportDBGridToXLS(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool Styled,
    bool /*Expand*/, bool /*SaveAll*/, bool NativeFormat, const QString& FileExtension, bool IncludeBlobs,
    QStringList* ErrorLog)
{
    // IncludeBlobs outweighs Styled: with both set the data route runs, and NativeFormat then has
    // no effect.
    if (Styled && !IncludeBlobs)
        WriteStyledWorkbook(FileName, SheetName, Grid, NativeFormat, FileExtension, ErrorLog);
    else
        ExportDataSetToSpreadsheet(GridDataSet(Grid), SheetName, FileName, FileExtension, IncludeBlobs, ErrorLog);
}

// Shares the XLS route entirely; the only thing here that can tell the two formats apart is the
// FileExtension the caller passes.
void ExportDBGridToXLSX(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool Styled,
    bool Expand, bool SaveAll, bool NativeFormat, const QString& FileExtension, bool IncludeBlobs,
    QStringList* ErrorLog)
{
    ExportDBGridToXLS(FileName, SheetName, Grid, Styled, Expand, SaveAll, NativeFormat, FileExtension, IncludeBlobs,
        ErrorLog);
}

void ExportDBGridToODS(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool /*Expand*/,
    bool /*SaveAll*/, bool /*NativeFormat*/, const QString& FileExtension, bool IncludeBlobs, QStringList* ErrorLog)
{
    ExportDataSetToSpreadsheet(GridDataSet(Grid), SheetName, FileName, FileExtension, IncludeBlobs, ErrorLog);
}

// GridDataSet is evaluated before the lambda runs, so a grid without a dataset raises before the
// SQL writer is called.
void ExportDBGridToSQL(const QString& FileName, const QString& TableName, TZelDBGridDX* Grid)
{
    WithRecordKept(GridDataSet(Grid), [&] { ExportDataSetToSQL(Grid->DataSet(), FileName, TableName); });
}
