#pragma once
// The importer for workbooks (.ods, .xlsx, .xls): every worksheet is a table
// of the file, the first row holding a cell gives the column names, every
// row below it is a record. Cells arrive as SQL texts: numbers in C notation
// without grouping, booleans 1 and 0, dates yyyy-mm-dd, date-times
// yyyy-mm-dd hh:nn:ss, times hh:nn:ss, formulas by their stored result.
// No cell texts of the workbook are kept: loading counts each sheet's rows,
// the chosen sheet is read for its heading and kinds, and again to import.

#include "Zel.Data.DataImporter.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>

enum TSpreadsheetFormat { sfNone, sfODS, sfXLSX, sfXLS };

// One row of a sheet: its 0-based index and its cells' texts (empty: no value).
using TSpreadsheetRowHandler = std::function<bool(int Row, const QStringList& Cells)>;

class TSpreadsheetImporter : public TZelDataImporter
{
public:
    TSpreadsheetImporter();
    ~TSpreadsheetImporter() override;

    // By the lower-cased extension: .ods, .xlsx, .xls; else sfNone.
    static TSpreadsheetFormat ExporterFor(const QString& FileName);

    int GetCount() const override;
    void AnalyzeTable() override;
    void LoadFromFile(const QString& FileName) override;
    void LoadFromStream(QIODevice& Stream) override;

    // The sheets' titles as the file gives them, and their row counts.
    struct TSheet
    {
        QString Title;
        int Rows = 0;
        QString Part;   // .xlsx: the worksheet's entry
    };
    const QList<TSheet>& Sheets() const { return FSheets; }
    int HeadingRow() const { return FHeadingRow; }
    // Calls Handler for each row holding a value of a loaded sheet, in
    // order; stops when it answers false.
    void ReadSheet(int Index, const TSpreadsheetRowHandler& Handler);
    // Reads the .xlsx worksheets and shared strings of later loads through
    // QXmlStreamReader alone, without the sheet scanner: the reading the
    // scanner must agree with.
    void SetPlainXmlReading(bool Value) { FPlainXml = Value; }
    // The .xlsx parts the sheet scanner left to QXmlStreamReader since the
    // last load began (also when it failed).
    int XmlFallbacks() const { return FXmlFallbacks; }
    // One workbook format's reader (in the unit).
    class TWorkbook;

protected:
    void ImportRecords(TDataSet* DataSet) override;

private:
    void Reset();

    std::unique_ptr<TWorkbook> FBook;
    QList<TSheet> FSheets;
    int FSheet = -1;
    int FHeadingRow = 0;
    bool FPlainXml = false;
    int FXmlFallbacks = 0;
};
