#pragma once
// The data-only HTML page: an XHTML 1.0 Transitional head and one bordered
// table per page of records (a header row of the columns' display names,
// odd records on a light grey), pictures in BLOB columns inline as data
// URLs. UTF-8 without a mark, CR LF after every line; the tags keep the
// letter case browsers have always been given, so the page is HTML, not
// well-formed XML. One thread, the caller's.

#include "Zel.Data.DataSetExporter.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <vector>

class TDLDataSet;
class TDLRecData;
class TField;

class THTMLExporter : public TDataSetExporter
{
public:
    // Page title and caption above each table; empty: no caption line.
    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& value) { FTitle = value; }
    // 0: one table; above 0: a new table after a page break every that many records.
    int RowsPerPage() const { return FRowsPerPage; }
    void SetRowsPerPage(int value) { FRowsPerPage = value; }
    // 0: every page; above 0 (with RowsPerPage): only that page, from 1.
    int Page() const { return FPage; }
    void SetPage(int value) { FPage = value; }
    // Off: every cell asks its field, as over a dataset that keeps no storage
    // classes (tests compare both routes).
    bool StoredValues() const { return FStoredValues; }
    void SetStoredValues(bool value) { FStoredValues = value; }
    // How many cells of the last export were rendered from their stored value.
    qint64 StoredCells() const { return FStoredCells; }

protected:
    void WriteHeader(QIODevice& Stream) override;
    void WriteRecord(QIODevice& Stream, qint64 RecordIndex) override;
    void EndExport(QIODevice& Stream) override;

private:
    void Line(QStringView Text);
    void OpenTable();
    void CloseTable();
    // The field's route: the cell's text into FCell.
    void AppendCell(TField* Field);
    void AppendBlob(TField* Field);
    void AppendBlobBytes(TField* Field, const QByteArray& Bytes);
    // The stored value's route straight into the output; false for a value
    // the field's route renders (another storage class, held back).
    bool AppendStoredCell(int Column, const TDLRecData* Record);
    void Flush(QIODevice& Stream);

    QString FTitle;
    int FRowsPerPage = 0;
    int FPage = 0;
    bool FStoredValues = true;
    qint64 FStoredCells = 0;

    std::vector<TField*> FFields;
    // per column, how its stored values may be rendered (StoredColumnKind)
    std::vector<TStoredColumnKind> FKinds;
    TDLDataSet* FDLDataSet = nullptr;
    // the dataset when its records keep storage classes and StoredValues is on
    TDLDataSet* FStoredDataSet = nullptr;
    // the UTF-8 output not yet written, and one cell's text on the field's route
    QByteArray FBytes;
    QString FCell;
    bool FHeaderWritten = false;
    bool FTableOpen = false;
};

// " & < > as entities; nothing else changes.
QString HtmlEscape(QStringView Text);
// HtmlEscape, then every LF as <br> and every CR as a blank.
QString HtmlEscapeLines(QStringView Text);

// Every record and visible data field, no title, no paging, BLOBs included.
void ExportDataSetToHTML(TDataSet* DataSet, const QString& FileName);
