#pragma once
// The modal "Disk Space Utilization Report": runs sqlite3_analyzer on a
// database file in a pool task (TAnalyzerRun), shows its text on "Report",
// loads its script into a private in-memory database and shows the table
// "space_used" on "Data" and as a pie chart of one chosen column on
// "Chart". At most one exists at a time. Closing while measuring stops the
// program and closes the window once the task has ended. Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <future>
#include <memory>

class QChartView;
class QComboBox;
class QPieSeries;
class QPrinter;
class TDataSource;
class TDLSQLiteDatabase;
class TDLTable;
class TSQLiteDBGrid;
class TZelButton;
class TZelLabel;
class TZelMemo;
class TZelPageControl;
class TZelTabSheet;
class TAnalyzerRun;
struct TAnalyzerMeasurement;

class TfrmAnalyzer : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmAnalyzer(QWidget* parent = nullptr);
    ~TfrmAnalyzer() override;

    // An analyser window exists.
    static bool Exists();

    QString FileName() const { return FFileName; }
    void SetFileName(const QString& Value) { FFileName = Value; }
    void SetChartTitle(const QString& Value);
    // Raises "File not found: " + path for a missing program or file;
    // otherwise the task starts and the busy strip shows.
    void StartMeasurement();
    // The analyser program to run; AnalyzerProgramPath() unless set.
    void SetAnalyzerPath(const QString& Value) { FAnalyzerPath = Value; }
    void StopClicked();
    bool Working() const { return FWorking; }
    void DrawChart(const QString& Column);
    void Preview();
    QSize GetMinimumClientSize() const override;

    QWidget* StatusPanel() const { return FStatusPanel; }
    TZelLabel* StatusLabel() const { return FStatusLabel; }
    TZelButton* StopButton() const { return FStopButton; }
    TZelPageControl* Pages() const { return FPageControl; }
    TZelTabSheet* ReportTab() const { return FTabReport; }
    TZelTabSheet* DataTab() const { return FTabData; }
    TZelTabSheet* ChartTab() const { return FTabChart; }
    TZelMemo* OutputMemo() const { return FOutputMemo; }
    TSQLiteDBGrid* Grid() const { return FGrid; }
    TDLTable* Table() const { return FTable; }
    QChartView* Chart() const { return FChart; }
    QPieSeries* Series() const { return FSeries; }
    QComboBox* ColumnCombo() const { return FColumnCombo; }
    TZelButton* PreviewButton() const { return FPreviewButton; }
    // Pages painted by the print preview so far.
    int PreviewPaints() const { return FPreviewPaints; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CloseQuery(QObject* Sender, bool& CanClose);
    void Finished(const TAnalyzerMeasurement& Result);
    void SetBusy(bool Value);
    void ApplyChartColours();
    void PaintChart(QPrinter* Printer);

    QString FFileName;
    QString FAnalyzerPath;
    QString FChartTitle;
    bool FChartTitleKept = false;
    bool FWorking = false;
    bool FCloseRequested = false;
    int FPreviewPaints = 0;
    std::shared_ptr<TAnalyzerRun> FRun;
    std::shared_ptr<TDLSQLiteDatabase> FDatabase;
    std::future<void> FTask;
    TDataSource* FDataSource = nullptr;
    TDLTable* FTable = nullptr;
    QWidget* FStatusPanel = nullptr;
    TZelLabel* FStatusLabel = nullptr;
    TZelButton* FStopButton = nullptr;
    TZelPageControl* FPageControl = nullptr;
    TZelTabSheet* FTabReport = nullptr;
    TZelMemo* FOutputMemo = nullptr;
    TZelTabSheet* FTabData = nullptr;
    TSQLiteDBGrid* FGrid = nullptr;
    TZelTabSheet* FTabChart = nullptr;
    QChartView* FChart = nullptr;
    QPieSeries* FSeries = nullptr;
    QWidget* FBottomPanel = nullptr;
    QComboBox* FColumnCombo = nullptr;
    TZelLabel* FChartLabel = nullptr;
    TZelButton* FPreviewButton = nullptr;
};

// Does nothing while an analyser window exists; otherwise shows one for
// FileName modally, Title above its chart, and frees it. A missing program
// or file raises before the window shows.
void ShowAnalyzer(const QString& Title, const QString& FileName);
