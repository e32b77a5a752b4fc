#pragma once
// The SQL log tab's view: the read-only log grid (header sorting, no filter
// row, the cell editors' buttons: a long statement opens in the text
// editor) above a "Clear" button. Main thread; owned by the tab's container.

#include "Zel.Data.DB.h"
#include "Zel.UI.ViewPanel.Vcl.h"

class TZelButton;
class TSQLiteDBGrid;

class TKorvaneLogView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource)
    // The data source's dataset: the binding target of the log.
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)

public:
    explicit TKorvaneLogView(QWidget* parent = nullptr);
    ~TKorvaneLogView() override;

    TDataSource* DataSource() const { return FDataSource; }
    TDataSet* DataSet() const { return FDataSource->DataSet(); }
    void SetDataSet(TDataSet* Value) { FDataSource->SetDataSet(Value); }
    bool ShowCellHints() const;
    void SetShowCellHints(bool Value);
    TSQLiteDBGrid* Grid() const { return FGrid; }
    TZelButton* ClearButton() const { return FClearButton; }

    TNotifyEvent OnClear;

private:
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);

    TDataSource* FDataSource;
    QWidget* FBottomPanel;
    TSQLiteDBGrid* FGrid;
    TZelButton* FClearButton;
};
