#pragma once
// The modal "Check database" window: four toggles choose the integrity,
// foreign-key, schema-reference and index checks; Start runs them on a
// worker (TDatabaseCheckRun) while a live log, a progress bar with elapsed
// and remaining time and a result grid fill in; Stop asks first. A 200 ms
// timer drains what the worker posted. The window cannot be closed while a
// run is in progress. The caller sets Database (not owned, left as it is),
// shows the window modally and frees it. Main thread.

#include "Zel.SQLite3.Database.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <memory>

class QTimer;
class TDataSource;
class TDatabaseCheckRun;
class TZelButton;
class TZelDBGrid;
class TZelGroupBox;
class TZelLabel;
class TZelMemo;
class TZelPageControl;
class TZelProgressBar;
class TZelTabSheet;
class TZelToggleSwitch;

class TfrmDatabaseCheck : public TViewForm
{
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteDatabase* Database READ Database WRITE SetDatabase)

public:
    explicit TfrmDatabaseCheck(QWidget* parent = nullptr);
    ~TfrmDatabaseCheck() override;

    TDLSQLiteDatabase* Database() const;
    void SetDatabase(TDLSQLiteDatabase* Value);

    // Start, or Stop (after "Stop the check?") while a run is in progress.
    Q_INVOKABLE void btnStartClick();
    Q_INVOKABLE void UpdateControls();
    // The 200 ms tick: drain, progress bar, controls; errors are ignored.
    void TimerTick();
    QSize GetMinimumClientSize() const override;

    TDatabaseCheckRun* Run() const { return FRun.get(); }
    TZelButton* StartButton() const { return btnStart; }
    TZelButton* CloseButton() const { return btnClose; }
    TZelLabel* StatusLabel() const { return lblStatus; }
    QString StatusText() const;
    TZelProgressBar* ProgressBar() const { return barProgress; }
    TZelToggleSwitch* IntegrityToggle() const { return chkIntegrity; }
    TZelToggleSwitch* ForeignKeysToggle() const { return chkForeignKeys; }
    TZelToggleSwitch* SchemaToggle() const { return chkSchema; }
    TZelToggleSwitch* IndexesToggle() const { return chkIndexes; }
    TZelGroupBox* ChecksGroup() const { return gbChecks; }
    TZelPageControl* Pages() const { return pgResults; }
    TZelTabSheet* LogTab() const { return tabLog; }
    TZelTabSheet* ResultTab() const { return tabResult; }
    TZelMemo* LogMemo() const { return memLog; }
    TZelDBGrid* ResultGrid() const { return grdResults; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseClicked();
    void CloseQuery(QObject* Sender, bool& CanClose);
    void RunFinished();
    void ShowDrained();
    void SetStatusText(const QString& Text);

    std::unique_ptr<TDatabaseCheckRun> FRun;
    QWidget* pnlBottom = nullptr;
    TZelButton* btnStart = nullptr;
    TZelButton* btnClose = nullptr;
    TZelLabel* lblStatus = nullptr;
    TZelProgressBar* barProgress = nullptr;
    TZelGroupBox* gbChecks = nullptr;
    TZelToggleSwitch* chkIntegrity = nullptr;
    TZelToggleSwitch* chkForeignKeys = nullptr;
    TZelToggleSwitch* chkSchema = nullptr;
    TZelToggleSwitch* chkIndexes = nullptr;
    TZelGroupBox* gbResults = nullptr;
    TZelPageControl* pgResults = nullptr;
    TZelTabSheet* tabLog = nullptr;
    TZelTabSheet* tabResult = nullptr;
    TZelMemo* memLog = nullptr;
    TZelDBGrid* grdResults = nullptr;
    TDataSource* FDataSource = nullptr;
    QTimer* FTimer = nullptr;
    QString FStatusText;
    bool FShownOnce = false;
};
