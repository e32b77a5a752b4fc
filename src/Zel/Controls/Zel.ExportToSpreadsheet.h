#pragma once
// A dataset as one worksheet of an .xlsx, .ods or .xls workbook: a header
// row of display names, then one row per record, typed cells (integers with
// 0 decimals, floats with 2, currency, booleans, dates and times), BLOBs as
// pictures, literals or "(blob)". Rows are written as the forward walk
// reads them; the dataset comes back on its record with its controls
// enabled whatever happens, and a failure leaves no new file. Picture sizes
// need QtGui, hence a widget-side unit. One thread, the caller's (UI).

#include "Zel.Data.SpreadsheetWriter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDataSet;
class TDLDataSet;
class TDLSQLDataSet;
class TField;

class TExportToSpreadsheet
{
public:
    // BLOB values of this many bytes or more are "(blob)": their literal
    // would not fit a cell.
    static constexpr int kMaxBlobLiteralBytes = 16383;

    struct TColumn
    {
        TField* Field = nullptr;
        QString Caption;
    };
    // A column's text as a grid shows it in the current record, for the
    // "as shown" form; Picture tells whether the grid shows a picture there.
    using TShownText = std::function<QString(TField* Field, bool& Picture)>;

    TExportToSpreadsheet(bool IncludeBlobs, QStringList* ErrorLog);

    // The visible data fields under their display names.
    void DoExport(TDataSet* DataSet, const QString& SheetName, const QString& FileName, const QString& Extension);
    // Given columns; with Shown, texts and BLOBs as the grid shows them,
    // and with ShownAsText every other cell too (no typed cells).
    void DoExport(TDataSet* DataSet, const std::vector<TColumn>& Columns, const QString& SheetName,
        const QString& FileName, const QString& Extension, const TShownText& Shown = {}, bool ShownAsText = false);

    int ImageCount() const { return FImageCounter; }

private:
    void Cell(TField* Field, TSheetCell& Cell);
    void BlobCell(TField* Field, const QByteArray& Bytes, TSheetCell& Cell);
    void BlobTextCell(TField* Field, const QByteArray& Bytes, TSheetCell& Cell);
    bool PictureCell(const QByteArray& Bytes, TSheetCell& Cell);
    void Text(TSheetCell& Cell, const QString& Text);
    void WriteLog();

    bool FIncludeBlobs;
    QStringList* FErrorLog;
    TSpreadsheetWriter* FWriter = nullptr;
    TDLDataSet* FDLDataSet = nullptr;
    TDLSQLDataSet* FSQLDataSet = nullptr;
    const TShownText* FShown = nullptr;
    bool FShownAsText = false;
    int FImageCounter = 0;
    bool FOversizeBlobs = false;
    bool FBlobCaptions = false;
    bool FTextsCut = false;
};

// Runs Body with the dataset's controls disabled and comes back to the
// record it stood on, whatever happens (an error of Body is the one passed on).
void WithRecordKept(TDataSet* DataSet, const std::function<void()>& Body);

// Disables the controls, remembers the record, writes, and restores both
// whatever happens. An unknown extension raises "Unknown spreadsheet
// format: %s"; more rows or columns than the format holds raise "Too many
// rows for this spreadsheet format: %d (at most %d)" (or columns).
void ExportDataSetToSpreadsheet(TDataSet* DataSet, const QString& SheetName, const QString& FileName,
    const QString& Extension, bool IncludeBlobs, QStringList* ErrorLog);
