#pragma once
// The Extensions tab's view: the extensions grid on top, and below it, side
// by side with equal widths, the functions and collations of the selected
// extension; all read-only. A splitter sets the top box's height, kept
// under "ExtensionsGridHeight". The extensions grid's pop-up menu is filled
// by the factory from the main window's commands. Main thread; owned by the
// tab's container.

#include "Zel.Data.DB.h"
#include "Zel.UI.ViewPanel.Vcl.h"

class QMenu;
class QSplitter;
class TZelDBGrid;
class TZelGroupBox;

class TKorvaneExtensionsView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDataSet* ExtensionsDataSet READ ExtensionsDataSet WRITE SetExtensionsDataSet)
    Q_PROPERTY(TDataSet* FunctionsDataSet READ FunctionsDataSet WRITE SetFunctionsDataSet)
    Q_PROPERTY(TDataSet* CollationsDataSet READ CollationsDataSet WRITE SetCollationsDataSet)

public:
    explicit TKorvaneExtensionsView(QWidget* parent = nullptr);
    ~TKorvaneExtensionsView() override;

    TDataSet* ExtensionsDataSet() const { return FExtensionsDataSource->DataSet(); }
    void SetExtensionsDataSet(TDataSet* Value) { FExtensionsDataSource->SetDataSet(Value); }
    TDataSet* FunctionsDataSet() const { return FFunctionsDataSource->DataSet(); }
    void SetFunctionsDataSet(TDataSet* Value) { FFunctionsDataSource->SetDataSet(Value); }
    TDataSet* CollationsDataSet() const { return FCollationsDataSource->DataSet(); }
    void SetCollationsDataSet(TDataSet* Value) { FCollationsDataSource->SetDataSet(Value); }

    QMenu* ExtensionPopupMenu() const { return FExtensionPopupMenu; }
    TZelDBGrid* ExtensionsGrid() const { return FExtensionsGrid; }
    TZelDBGrid* FunctionsGrid() const { return FFunctionsGrid; }
    TZelDBGrid* CollationsGrid() const { return FCollationsGrid; }
    TZelGroupBox* ExtensionsGroupBox() const { return FExtensionsGroupBox; }
    TZelGroupBox* FunctionsGroupBox() const { return FFunctionsGroupBox; }
    QSplitter* HorzSplitter() const { return FHorzSplitter; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateControls();
    void ApplyMetrics();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    TZelDBGrid* MakeGrid(TZelGroupBox* Box, TDataSource* Source, const QString& Name);
    TZelGroupBox* MakeBox(QWidget* Parent, const QString& Name, const QString& Title);

    TDataSource* FExtensionsDataSource = nullptr;
    TDataSource* FFunctionsDataSource = nullptr;
    TDataSource* FCollationsDataSource = nullptr;
    QWidget* FMainPanel = nullptr;
    QMenu* FExtensionPopupMenu = nullptr;
    TZelGroupBox* FExtensionsGroupBox = nullptr;
    TZelDBGrid* FExtensionsGrid = nullptr;
    QSplitter* FHorzSplitter = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelGroupBox* FFunctionsGroupBox = nullptr;
    TZelDBGrid* FFunctionsGrid = nullptr;
    TZelGroupBox* FCollationsGroupBox = nullptr;
    TZelDBGrid* FCollationsGrid = nullptr;
    bool FHeightRestored = false;
};
