#pragma once
// One run of the database checks behind the "Check database" window: the
// databases of the source connection (temp left out), a check connection of
// its own with every attached database and the source's loaded extensions
// (the source connection itself for in-memory or unnamed databases), one
// worker thread that runs the chosen checks one after another, and the
// pending queue through which the worker hands its results, log lines and
// status to the main thread. The owner (the window) drains the queue from a
// timer; the results land in a memory dataset, the log in a list of lines.
// Made, drained, stopped and destroyed on the main thread; the worker never
// touches the dataset or the log. The source connection must stay open
// while a run lasts.

#include "Korvane.ProgressEstimate.h"
#include "Zel.SQLite3.Database.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDLMemDataSet;

enum TCheckMessageKind { cmkResult, cmkLog };

struct TCheckMessage
{
    TCheckMessageKind Kind = cmkLog;
    QString Check;
    QString ObjectName;
    QString Detail;
};

struct TCheckSchema
{
    QString Alias;
    QString FileName;
    QByteArray Key;
};

// The four checks in the order they run.
enum TDatabaseCheckStep { dcsIntegrity, dcsForeignKeys, dcsSchema, dcsIndexes };

class TDatabaseCheckRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxLogLines = 5000;
    // Draining stops once this much time went by (asked before each message)
    // and leaves the rest for the next tick.
    static constexpr int kDrainBudgetMs = 60;

    explicit TDatabaseCheckRun(QObject* parent = nullptr);
    // Stops a running check and waits for its worker.
    ~TDatabaseCheckRun() override;

    TDLSQLiteDatabase* Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase* Value) { FDatabase = Value; }

    // The check names ("Integrity", ...), status texts ("Checking integrity",
    // ...) and progress-estimate step names ("IntegrityCheck", ...).
    static QString CheckName(TDatabaseCheckStep Step);
    static QString StatusText(TDatabaseCheckStep Step);
    static QString EstimateStep(TDatabaseCheckStep Step);

    // Waits for the previous worker, empties results and log, collects the
    // databases and starts the worker on the wanted checks.
    void Start(bool Integrity, bool ForeignKeys, bool Schema, bool Indexes);
    // Stops a run still in progress: the checks end at their next look at
    // the flag, a running statement is interrupted.
    void Stop();
    // A run is in progress and has not been stopped.
    bool Processing() const { return FProcessing.load(); }
    // Between Start and the end of Finish.
    bool Running() const { return FRunning; }

    // Moves pending messages into the dataset and the log, at most about
    // kDrainBudgetMs of work; true when messages are left. Also renews StatusShown.
    bool Drain();

    TDLMemDataSet* DataSet() const { return FDataSet.get(); }
    const QStringList& LogLines() const { return FLogLines; }
    // Whether the log changed since the last call.
    bool TakeLogChanged();
    // The posted status with the elapsed and remaining time while a run is in progress.
    const QString& StatusShown() const { return FStatusShown; }
    TProgressEstimate* Estimate() const { return FEstimate.get(); }
    const std::vector<TCheckSchema>& Schemas() const { return FSchemas; }
    // Result rows when the last run finished.
    int ProblemCount() const { return FProblemCount; }
    bool LastRunStopped() const { return FLastRunStopped; }

    // After Finish, on the main thread.
    std::function<void()> OnFinished;

private:
    void Worker();
    void OpenCheckConnection(std::unique_ptr<TDLSQLiteDatabase>& Own);
    void ReleaseCheckConnection(std::unique_ptr<TDLSQLiteDatabase>& Own);
    void RunStep(TDatabaseCheckStep Step, TDLSQLiteDatabase* Db);
    void CheckIntegrity(TDLSQLiteDatabase* Db);
    void CheckForeignKeys(TDLSQLiteDatabase* Db);
    void CheckSchemaReferences(TDLSQLiteDatabase* Db);
    void CheckIndexes(TDLSQLiteDatabase* Db);
    QStringList Aliases() const;
    void EngineProgress(bool OnSource, bool& Continue);
    void PostResult(const QString& Check, const QString& ObjectName, const QString& Detail);
    void PostLog(const QString& Text);
    void PostStatus(const QString& Text);
    void AddLogLine(const QString& Line);
    void Finish();
    void WaitForWorker();

    TDLSQLiteDatabase* FDatabase = nullptr;
    std::unique_ptr<TDLMemDataSet> FDataSet;
    std::atomic<bool> FProcessing{false};
    std::atomic<bool> FStopping{false};
    bool FRunning = false;
    std::thread FThread;
    TDLSQLiteDatabase* FCheckDatabase = nullptr;   // guarded by FLock
    bool FOwnsCheckDatabase = false;
    TProgressEvent FSavedOnProgress;
    std::vector<TCheckSchema> FSchemas;
    // The extensions the source connection loaded itself (file, entry point).
    std::vector<QPair<QString, QString>> FExtensions;
    bool FSourceReadOnly = false;
    bool FSourceCollations = false;
    std::mutex FLock;
    std::deque<TCheckMessage> FPending;   // guarded by FLock
    // Taken from FPending and not shown yet; main thread only. What a drain
    // leaves waits here, so the next drain costs what it shows, not a copy
    // of everything still waiting. Each batch is a whole FPending swapped out
    // under the lock: moving fifty thousand waiting messages one by one would
    // spend a tick's budget (and hold the worker back) before the first is shown.
    std::deque<std::deque<TCheckMessage>> FBacklog;
    QString FStatusText;                  // guarded by FLock
    QString FStatusShown;
    qint64 FLastYield = 0;   // worker only
    QStringList FLogLines;
    bool FLogChanged = false;
    std::unique_ptr<TProgressEstimate> FEstimate;
    bool FWant[4] = {};
    int FProblemCount = 0;
    bool FLastRunStopped = false;
};
