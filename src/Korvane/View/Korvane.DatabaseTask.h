#pragma once
// The small modal window that runs one long maintenance statement (VACUUM,
// VACUUM INTO, REINDEX) on a worker thread with a progress bar, the elapsed
// and remaining time and Stop, then shows how it ended until the user
// closes it. The statement runs on a connection of its own to the same file
// (opened on the worker, with the caller's library, flags and key), or on
// the caller's connection for an in-memory or unnamed database or when a
// connection of its own cannot be opened; the caller's progress handler is
// put back afterwards. Stop sets a flag the progress handler reads and
// interrupts the engine. Run returns after the worker has finished and the
// user has closed the window. Main thread (the worker only executes).

#include "Korvane.DbPropertiesViewModel.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class QTimer;
class TDLSQLiteDatabase;
class TProgressEstimate;
class TZelButton;
class TZelLabel;
class TZelProgressBar;

class TfrmDatabaseTask : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmDatabaseTask(QWidget* parent = nullptr);
    ~TfrmDatabaseTask() override;

    static TTaskResult Run(TDLSQLiteDatabase* ADatabase, const QString& ACaption, const QString& AStatus,
                           const QString& ADone, const QString& AOperation, const QString& ASQL);

    // What Run hands over before showing the window.
    void Setup(TDLSQLiteDatabase* ADatabase, const QString& AStatus, const QString& ADone, const QString& AOperation,
               const QString& ASQL);
    // How the run ended (once the worker finished).
    TTaskResult Result() const;

    Q_INVOKABLE void btnStopClick();
    QSize GetMinimumClientSize() const override;

    TZelButton* StopButton() const { return btnStop; }
    TZelLabel* StatusLabel() const { return lblStatus; }
    TZelProgressBar* ProgressBar() const { return barProgress; }
    bool Running() const { return FRunning; }
    // The outcome text as it was composed (line breaks as CR LF); empty while running.
    const QString& OutcomeText() const { return FOutcome; }
    // The worker has left the statement (Finish may still be on its way).
    bool StatementEnded() const { return FStatementEnded.load(); }
    // Whether the statement ran on the caller's own connection.
    bool OnCallersConnection() const { return FOnCaller; }
    // The 200 ms display tick.
    void TimerTick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseQuery(QObject* Sender, bool& CanClose);
    void Worker();
    void Finish();
    void ShowOutcome(const QString& Text);
    void EngineProgress(bool& Continue);
    void ApplyLayout();

    QWidget* pnlBottom = nullptr;
    TZelButton* btnStop = nullptr;
    TZelLabel* lblStatus = nullptr;
    TZelProgressBar* barProgress = nullptr;
    QTimer* FTimer = nullptr;

    TDLSQLiteDatabase* FDatabase = nullptr;
    QString FSQL, FStatus, FDone, FOperation;
    std::unique_ptr<TProgressEstimate> FEstimate;
    std::thread FThread;
    bool FRunning = false;
    bool FStarted = false;
    bool FOnCaller = false;
    std::atomic<bool> FStopping {false};
    // Set by the worker, read after it finished.
    bool FStatementFailed = false;
    QString FError;
    QString FOutcome;
    std::atomic<qint64> FLastYield {0};
    std::atomic<bool> FStatementEnded {false};
    // Guards FWorking, which the worker publishes and withdraws and Stop interrupts.
    std::mutex FLock;
    TDLSQLiteDatabase* FWorking = nullptr;
};
