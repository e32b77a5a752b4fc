#pragma once
// The export commands' routes for the grid that has the focus: the data
// writers over the grid's dataset, or the grid "as shown" (its columns
// under their captions and widths, every record of its dataset in its
// filter and order, the cell texts it shows, NULL empty): an XHTML page
// with a styled table, an XML file of those rows with a stylesheet beside
// it that renders the table, or a workbook with the data route's looks.
// XLS and XLSX with BLOBs always take the data route, ODS and SQL never
// the styled one. Expand and save-all have nothing to choose here (no
// grouping; every record is written). One thread, the UI's.

#include <QtCore/QString>
#include <QtCore/QStringList>

class TZelDBGridDX;

void ExportDBGridToHTML(const QString& FileName, TZelDBGridDX* Grid, bool Styled, bool Expand, bool SaveAll,
    const QString& FileExtension);
void ExportDBGridToXML(const QString& FileName, TZelDBGridDX* Grid, bool Styled, bool Expand, bool SaveAll,
    const QString& FileExtension);
// NativeFormat: typed cells as the data route writes them; off, every cell
// is the text the grid shows.
void ExportDBGridToXLS(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool Styled,
    bool Expand, bool SaveAll, bool NativeFormat, const QString& FileExtension, bool IncludeBlobs,
    QStringList* ErrorLog);
void ExportDBGridToXLSX(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool Styled,
    bool Expand, bool SaveAll, bool NativeFormat, const QString& FileExtension, bool IncludeBlobs,
    QStringList* ErrorLog);
void ExportDBGridToODS(const QString& FileName, const QString& SheetName, TZelDBGridDX* Grid, bool Expand,
    bool SaveAll, bool NativeFormat, const QString& FileExtension, bool IncludeBlobs, QStringList* ErrorLog);
void ExportDBGridToSQL(const QString& FileName, const QString& TableName, TZelDBGridDX* Grid);

// The stylesheet's file for an XML file: the same name with ".xsl".
QString GridXmlStylesheetName(const QString& FileName);
