#pragma once
// The "Database" tab's view: the pages Databases (the schema grid above the
// database pragmas, with a splitter between), Connection (the library
// pragmas), Functions, Collations and Modules, all read-only grids, and a
// bottom row of buttons: the maintenance buttons right-aligned in balanced
// rows beside Apply and Cancel while they fit. The view never calls its
// view model: the factory binds the datasets, the events and the main
// window's actions. The active page is kept under "DatabasePage_TabIndex"
// and the schema grid's height under "DbPropertiesGridHeight". Main thread;
// owned by the tab's container.

#include "Zel.Data.DB.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QList>
#include <QtCore/QPoint>

class QAction;
class QMenu;
class QSplitter;
class TZelButton;
class TZelDBGrid;
class TZelGroupBox;
class TZelPageControl;
class TZelTabSheet;

// Where the maintenance buttons go: Widths are their optimal widths in
// order; the answer holds each one's left and top, Apply's and Cancel's,
// the panel's height and whether Apply and Cancel have a row of their own.
struct TButtonArrangement
{
    QList<QPoint> Positions;
    QPoint ApplyPos, CancelPos;
    int Height = 0;
    int Rows = 0;   // rows of maintenance buttons
    bool OwnApplyRow = false;
};
TButtonArrangement ArrangeButtonRows(const QList<int>& Widths, int ApplyWidth, int CancelWidth, int ClientWidth,
                                     int H, int V, int B);

class TKorvaneDbPropertiesView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDataSet* DbDataSet READ DbDataSet WRITE SetDbDataSet)
    Q_PROPERTY(TDataSet* DbPropertiesDataSet READ DbPropertiesDataSet WRITE SetDbPropertiesDataSet)
    Q_PROPERTY(TDataSet* LibPropertiesDataSet READ LibPropertiesDataSet WRITE SetLibPropertiesDataSet)
    Q_PROPERTY(TDataSet* FunctionsDataSet READ FunctionsDataSet WRITE SetFunctionsDataSet)
    Q_PROPERTY(TDataSet* CollationsDataSet READ CollationsDataSet WRITE SetCollationsDataSet)
    Q_PROPERTY(TDataSet* ModulesDataSet READ ModulesDataSet WRITE SetModulesDataSet)

public:
    explicit TKorvaneDbPropertiesView(QWidget* parent = nullptr);
    ~TKorvaneDbPropertiesView() override;

    TDataSet* DbDataSet() const { return FDbDataSource->DataSet(); }
    void SetDbDataSet(TDataSet* Value) { FDbDataSource->SetDataSet(Value); }
    TDataSet* DbPropertiesDataSet() const { return FDbPropertiesDataSource->DataSet(); }
    void SetDbPropertiesDataSet(TDataSet* Value) { FDbPropertiesDataSource->SetDataSet(Value); }
    TDataSet* LibPropertiesDataSet() const { return FLibPropertiesDataSource->DataSet(); }
    void SetLibPropertiesDataSet(TDataSet* Value) { FLibPropertiesDataSource->SetDataSet(Value); }
    TDataSet* FunctionsDataSet() const { return FFunctionsDataSource->DataSet(); }
    void SetFunctionsDataSet(TDataSet* Value) { FFunctionsDataSource->SetDataSet(Value); }
    TDataSet* CollationsDataSet() const { return FCollationsDataSource->DataSet(); }
    void SetCollationsDataSet(TDataSet* Value) { FCollationsDataSource->SetDataSet(Value); }
    TDataSet* ModulesDataSet() const { return FModulesDataSource->DataSet(); }
    void SetModulesDataSet(TDataSet* Value) { FModulesDataSource->SetDataSet(Value); }

    TNotifyEvent OnRoutinePageActivated;
    TNotifyEvent OnEditDbProperties;
    TNotifyEvent OnEditLibProperties;

    TZelButton* IntegrityCheckButton() const { return FIntegrityCheckButton; }
    TZelButton* VacuumButton() const { return FVacuumButton; }
    TZelButton* ReindexButton() const { return FReindexButton; }
    TZelButton* RepairButton() const { return FRepairButton; }
    TZelButton* BackupButton() const { return FBackupButton; }
    TZelButton* RefreshButton() const { return FRefreshButton; }
    TZelButton* ApplyButton() const { return FApplyButton; }
    TZelButton* CancelButton() const { return FCancelButton; }
    QAction* VacuumIntoItem() const { return FVacuumIntoItem; }
    QAction* RecoverItem() const { return FRecoverItem; }
    TZelPageControl* PageControl() const { return FPageControl; }
    TZelDBGrid* DbGrid() const { return FDbGrid; }
    TZelDBGrid* DbPropertiesGrid() const { return FDbPropertiesGrid; }
    TZelDBGrid* LibPropertiesGrid() const { return FLibPropertiesGrid; }
    TZelDBGrid* FunctionsGrid() const { return FFunctionsGrid; }
    TZelDBGrid* CollationsGrid() const { return FCollationsGrid; }
    TZelDBGrid* ModulesGrid() const { return FModulesGrid; }
    QWidget* BottomPanel() const { return FBottomPanel; }
    QSplitter* HorzSplitter() const { return FHorzSplitter; }

    // "Check" and "Reindex" with their actions' two-part hints, no pictures, then ArrangeButtons.
    void UpdateButtonAppearance();
    // Raises OnRoutinePageActivated while a routine page is active.
    void NotifyActivePage();
    void ArrangeButtons();
    void RestoreActivePage();
    void SaveActivePage();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void CreateControls();
    void ApplyMetrics();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    TZelDBGrid* MakeGrid(QWidget* Parent, TDataSource* Source, const QString& Name, int Stretch);
    void WireEditEvents(TZelDBGrid* Grid, TNotifyEvent TKorvaneDbPropertiesView::* Event);
    TZelButton* MakeButton(const QString& Name, const QString& Caption, int TabOrder, bool DropDown = false);

    QWidget* FMainPanel = nullptr;
    TZelPageControl* FPageControl = nullptr;
    TZelTabSheet* FDatabasesTab = nullptr;
    TZelTabSheet* FConnectionTab = nullptr;
    TZelTabSheet* FFunctionsTab = nullptr;
    TZelTabSheet* FCollationsTab = nullptr;
    TZelTabSheet* FModulesTab = nullptr;
    TZelDBGrid* FFunctionsGrid = nullptr;
    TDataSource* FFunctionsDataSource = nullptr;
    TZelDBGrid* FCollationsGrid = nullptr;
    TDataSource* FCollationsDataSource = nullptr;
    TZelDBGrid* FModulesGrid = nullptr;
    TDataSource* FModulesDataSource = nullptr;
    TZelDBGrid* FDbGrid = nullptr;
    TDataSource* FDbDataSource = nullptr;
    QSplitter* FHorzSplitter = nullptr;
    TZelGroupBox* FDbPropertiesGroupBox = nullptr;
    TZelDBGrid* FDbPropertiesGrid = nullptr;
    TDataSource* FDbPropertiesDataSource = nullptr;
    TZelGroupBox* FLibPropertiesGroupBox = nullptr;
    TZelDBGrid* FLibPropertiesGrid = nullptr;
    TDataSource* FLibPropertiesDataSource = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelButton* FIntegrityCheckButton = nullptr;
    TZelButton* FVacuumButton = nullptr;
    QMenu* FVacuumMenu = nullptr;
    QAction* FVacuumIntoItem = nullptr;
    TZelButton* FReindexButton = nullptr;
    TZelButton* FRepairButton = nullptr;
    QMenu* FRepairMenu = nullptr;
    QAction* FRecoverItem = nullptr;
    TZelButton* FBackupButton = nullptr;
    TZelButton* FRefreshButton = nullptr;
    TZelButton* FApplyButton = nullptr;
    TZelButton* FCancelButton = nullptr;
    QList<TZelButton*> FTabOrder;
    bool FGridHeightRestored = false;
};
