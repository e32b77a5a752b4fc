#pragma once
// Data-set printing: the rows of a data set as a generated report of one
// cross-tab (a column per visible field, a row per record), printed after the
// print dialog or shown in the preview window, and the page set-up that edits
// its paper and margins. Pages are made while the rows are read: per page only
// its first record and column band are kept, and drawing a page reads its
// records again by record number, so memory stays flat in the row count.

#include "Zel.Printing.CellText.Vcl.h"
#include "Zel.Printing.FastReports.h"
#include "Zel.Printing.Report.Vcl.h"

#include <QtCore/QString>
#include <QtGui/QFont>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QPainter;
class TDataSet;
class TField;

// The text printed for a BLOB-like field of the current record.
using TZelBlobPrintTextEvent = std::function<QString(TField*)>;

void PrintDataSet(TDataSet* DataSet, const QString& Title, TPrintOperation Operation,
                  const TDataSetPrintSettings& Settings, const TZelBlobPrintTextEvent& BlobText);
// Shows "Page Settings" without "Other"; on OK the record is read back from the page.
void PageSetupDataSet(TDataSetPrintSettings& Settings);

void ApplyToReportPage(const TDataSetPrintSettings& Settings, TfrxReportPage& Page);
void ReadFromReportPage(const TfrxReportPage& Page, TDataSetPrintSettings& Settings);
void CopyPageSettings(const TfrxReportPage& Source, TfrxReportPage& Target);
// Copies the application-wide printer into the engine and the page: the printer
// (when the engine knows it), copies, orientation, paper size and source.
void ApplyCurrentPrinter(TfrxReport& Report, TfrxReportPage& Page);

class TZelPrintTask
{
public:
    virtual ~TZelPrintTask() = default;
    void ProcessReport(QObject* Source, TPrintOperation Operation);

    QObject* FSource = nullptr;
    QString FTitle;
    const TfrxReportPage* FSettingsPage = nullptr;
    // Called with the built report before it is printed or shown (a job into a file, a test).
    std::function<void(TfrxReport&)> OnReportBuilt;

protected:
    virtual void DoProcessReport(TPrintOperation Operation) = 0;
    void BuildReport(TfrxReport& Report);
};

class TZelDataSetPrintTask : public TZelPrintTask
{
public:
    TDataSet* FDataSet = nullptr;
    TZelBlobPrintTextEvent FBlobText;
    // Every cell measured and drawn by Qt's text layout, for comparing pages.
    bool FCellsByQtLayout = false;

    // Layout in report pixels (96 per inch).
    static constexpr double CellPadding = 3;
    static constexpr double MaxCellWidth = 300;
    static constexpr double PictureRowHeight = 64;
    static constexpr int MeasuredRecords = 1000;
    static constexpr double TitleHeight = 20;

    // The report's pages onto Target, on its paper and margins, without dialogs.
    void PrintInto(TDataSet* DataSet, QPrinter& Target);

    QString FieldPrintText(TField* Field) const;
    int VisibleFieldIndex(int ColumnIndex) const;
    static bool RightAligned(TField* Field);
    // The column bands and rows of each page made so far; for tests and the preview.
    struct TPageRows
    {
        int FirstRecNo = 1;   // 1-based
        int RowCount = 0;
    };
    const std::vector<TPageRows>& RowPages() const { return FRowPages; }
    const std::vector<std::pair<int, int>>& Bands() const { return FBands; }

protected:
    void DoProcessReport(TPrintOperation Operation) override;

private:
    // Builds the report around the data set (controls disabled, the record
    // kept) and hands it to Output.
    void RunReport(const std::function<void(TfrxReport&)>& Output);
    void Prepare(TfrxReport& Report);
    void DrawPage(qint32 Source, QPainter& Painter, const TfrxReportPage& Page);
    double RowHeight(const std::vector<TField*>& Fields) const;
    double CellTextHeight(const QString& Text, double Width) const;
    double HeaderTextHeight(const QString& Text, double Width) const;
    bool CellHoldsPicture(TField* Field) const;
    QRectF Area(const TfrxReportPage& Page) const;
    void GoToRecNo(int RecNo);

    QFont FFont;
    QFont FHeaderFont;
    std::unique_ptr<TZelCellTextLayout> FCellText;   // the cells' lines, for measuring and drawing
    std::vector<TField*> FVisible;
    std::vector<double> FWidths;
    std::vector<std::pair<int, int>> FBands;   // first column, column count
    double FHeaderHeight = 0;
    std::vector<TPageRows> FRowPages;
};

// The editor and the printing-system print managers share the class name;
// each lives in its unit's namespace.
namespace ZelDataSetPrint {

class TZelPrintManager
{
public:
    TZelPrintManager();
    ~TZelPrintManager();
    bool PageSetup();
    void Print(TDataSet* DataSet, const QString& Title, TPrintOperation Operation);
    std::unique_ptr<TZelPrintTask> CreatePrintTask();

    std::unique_ptr<TfrxReport> FReport;
    TfrxReportPage* FPage = nullptr;
    TZelBlobPrintTextEvent FBlobText;
};

} // namespace ZelDataSetPrint
