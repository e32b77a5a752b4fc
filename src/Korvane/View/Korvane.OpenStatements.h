#pragma once
// The modeless "Open Statements" window: for every open database of the
// list, the statements not finalised, which of them hold their database and
// for how long, and the program's own lock holds, refreshed every 500 ms
// while shown and not minimised. Each window keeps its own hold clocks.
// Main thread.

#include "Zel.UI.ViewForm.Vcl.h"

#include <memory>

class QTimer;
class TDataSource;
class TDLMemDataSet;
class TMetadataList;
class TSQLiteDBGrid;
class TStatementHoldTimes;
class TZelButton;
class TZelElidedLabel;
class TZelToggleSwitch;

class TfrmOpenStatements : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmOpenStatements(QWidget* parent = nullptr);
    ~TfrmOpenStatements() override;

    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* Value) { FMetadataList = Value; }

    void RefreshStatements();
    // The timer's tick: a refresh while the window shows and is not minimised.
    void TimerTick();
    QSize GetMinimumClientSize() const override;

    QString SummaryText() const { return FSummaryText; }
    TDLMemDataSet* DataSet() const { return FDataSet.get(); }
    TSQLiteDBGrid* Grid() const { return FGrid; }
    TZelToggleSwitch* ShowAllToggle() const { return FShowAll; }
    TZelButton* RefreshButton() const { return FRefreshButton; }
    TZelButton* CloseButton() const { return FCloseButton; }
    QTimer* Timer() const { return FTimer; }
    int RefreshCount() const { return FRefreshCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TMetadataList* FMetadataList = nullptr;
    std::unique_ptr<TStatementHoldTimes> FFirstSeen;
    std::unique_ptr<TDLMemDataSet> FDataSet;
    TDataSource* FDataSource = nullptr;
    TSQLiteDBGrid* FGrid = nullptr;
    TZelElidedLabel* FSummary = nullptr;
    TZelButton* FRefreshButton = nullptr;
    TZelButton* FCloseButton = nullptr;
    QWidget* FButtonPanel = nullptr;
    TZelToggleSwitch* FShowAll = nullptr;
    QTimer* FTimer = nullptr;
    QString FSummaryText;
    int FRefreshCount = 0;
};

// A new window over List, centred on the main window, shown modeless; it
// frees itself when closed.
TfrmOpenStatements* ShowOpenStatements(TMetadataList* List);
