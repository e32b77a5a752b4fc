#pragma once
// The Compare window's view model: a left and a right side (an open file
// database and optionally one object of it), the structure compare with row
// counts, the list of differing objects with both definitions, the row
// compare of one table with the value inspector of a row's column, the
// migration script that makes the right database match the left, its run
// against the right file in one savepoint, and a report file.
// Long work runs on one worker thread at a time (std::thread). The worker is
// handed copies of everything it reads from the UI (sides, file names, keys,
// options, script) when it starts; it writes the comparison, the data
// comparer, the log lines and the outcome fields, which the UI thread reads
// only in the completion step (queued to the UI thread by the worker's last
// act). Side, object and ShowAll changes during a blocking operation are
// stored at once; what they would clear or rebuild waits for the completion.
// Main thread, but for ReportProgress and the worker steps.

#include "Korvane.Compare.Model.h"
#include "Korvane.MetadataList.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TDataComparer;
class TDLSQLiteDatabase;
class TProgressEstimate;
class TRowDifference;
struct TRowColumnDifference;

enum TCompareOperation { coNone, coCompare, coGenerate, coExecute, coReport, coData };
enum TCompareCheckDepth { ckNone, ckAffected, ckWhole };

// (out Script, out Edited): the script pane's text and whether it differs
// from the script last generated.
using TCompareScriptRead = std::function<void(QString& Script, bool& Edited)>;
// Whether the first bytes of a value are an image the program can show; the
// view side fills it (the image tools are widget-bound).
using TCompareImageTest = std::function<bool(const QByteArray& Bytes)>;

// "%d:%.2d": minutes and seconds within the minute.
QString CompareFormatElapsed(qint64 Milliseconds);
// "%d KB", "%d MB" or "%.1f GB".
QString CompareFormatSize(qint64 Bytes);
// The lines of an integrity check message worth showing, joined with "; ".
QString DigestIntegrityText(const QString& Text);
// A statement cut to 500 characters, its length then in brackets.
QString CutStatementText(const QString& Statement);
// "compare-<left>-<right>" without the characters a file name cannot hold.
QString CompareReportBaseName(const QString& LeftAlias, const QString& RightAlias);
// The index (from 0) of the first statement that would begin, end or leave
// the transaction the script runs in, or -1: BEGIN, COMMIT, END, ROLLBACK
// without TO, and RELEASE or ROLLBACK TO of a savepoint the script did not
// open before.
int FirstTransactionBreaker(const QStringList& Statements);
// The statements of a script as it runs: blank pieces are no statements.
QStringList CompareScriptStatements(const QString& Script);

class TKorvaneCompareViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QString Databases READ Databases)
    Q_PROPERTY(QString LeftObjects READ LeftObjects)
    Q_PROPERTY(QString RightObjects READ RightObjects)
    Q_PROPERTY(QString LeftAlias READ LeftAlias WRITE SetLeftAlias)
    Q_PROPERTY(QString RightAlias READ RightAlias WRITE SetRightAlias)
    Q_PROPERTY(QString LeftObject READ LeftObject WRITE SetLeftObject)
    Q_PROPERTY(QString RightObject READ RightObject WRITE SetRightObject)
    Q_PROPERTY(bool ShowAll READ ShowAll WRITE SetShowAll)
    Q_PROPERTY(bool IncludeData READ IncludeData WRITE SetIncludeData)
    Q_PROPERTY(QString CheckDepths READ CheckDepths)
    Q_PROPERTY(QString CheckDepth READ CheckDepth WRITE SetCheckDepth)
    Q_PROPERTY(QString Status READ Status WRITE SetStatus)
    Q_PROPERTY(QString LeftDDL READ LeftDDL)
    Q_PROPERTY(QString RightDDL READ RightDDL)
    Q_PROPERTY(QString LeftRow READ LeftRow)
    Q_PROPERTY(QString RightRow READ RightRow)
    Q_PROPERTY(QString ValueColumns READ ValueColumns)
    Q_PROPERTY(QString ValueColumn READ ValueColumn WRITE SetValueColumn)
    Q_PROPERTY(QString ValueMode READ ValueMode WRITE SetValueMode)
    Q_PROPERTY(QString ValueModes READ ValueModes)
    Q_PROPERTY(QString LeftValue READ LeftValue)
    Q_PROPERTY(QString RightValue READ RightValue)
    Q_PROPERTY(QString LeftImage READ LeftImage)
    Q_PROPERTY(QString RightImage READ RightImage)
    Q_PROPERTY(QString Detail READ Detail)
    Q_PROPERTY(QString ScriptText READ ScriptText WRITE SetScriptText)
    Q_PROPERTY(QString ScriptLog READ ScriptLog)
    Q_PROPERTY(bool ScriptStale READ ScriptStale)
    Q_PROPERTY(bool CanCompare READ CanCompare)
    Q_PROPERTY(bool CanScript READ CanScript)
    Q_PROPERTY(bool CanReport READ CanReport)
    Q_PROPERTY(bool Running READ Running)
    Q_PROPERTY(bool Interruptible READ Interruptible)
    Q_PROPERTY(bool HasResult READ HasResult)
    Q_PROPERTY(TDLMemDataSet* ObjectsDataSet READ ObjectsDataSet)
    Q_PROPERTY(TDLMemDataSet* RowsDataSet READ RowsDataSet)

public:
    Q_INVOKABLE explicit TKorvaneCompareViewModel(QObject* parent = nullptr);
    ~TKorvaneCompareViewModel() override;

    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* Value);
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    QString Databases() const { return ListText(FDatabases); }
    QString LeftObjects() const { return ListText(FLeftObjects); }
    QString RightObjects() const { return ListText(FRightObjects); }
    const QString& LeftAlias() const { return FLeftAlias; }
    void SetLeftAlias(const QString& Value);
    const QString& RightAlias() const { return FRightAlias; }
    void SetRightAlias(const QString& Value);
    const QString& LeftObject() const { return FLeftObject; }
    void SetLeftObject(const QString& Value);
    const QString& RightObject() const { return FRightObject; }
    void SetRightObject(const QString& Value);
    bool ShowAll() const { return FShowAll; }
    void SetShowAll(bool Value);
    bool IncludeData() const { return FIncludeData; }
    void SetIncludeData(bool Value);
    QString CheckDepths() const;
    QString CheckDepth() const;
    void SetCheckDepth(const QString& Value);
    TCompareCheckDepth CheckDepthValue() const { return FCheckDepth; }
    const QString& Status() const { return FStatus; }
    void SetStatus(const QString& Value);
    const QString& LeftDDL() const { return FLeftDDL; }
    const QString& RightDDL() const { return FRightDDL; }
    const QString& LeftRow() const { return FLeftRow; }
    const QString& RightRow() const { return FRightRow; }
    QString ValueColumns() const { return ListText(FValueColumns); }
    const QString& ValueColumn() const { return FValueColumn; }
    void SetValueColumn(const QString& Value);
    const QString& ValueMode() const { return FValueMode; }
    void SetValueMode(const QString& Value);
    const QString& ValueModes() const { return FValueModes; }
    const QString& LeftValue() const { return FLeftValue; }
    const QString& RightValue() const { return FRightValue; }
    const QString& LeftImage() const { return FLeftImage; }
    const QString& RightImage() const { return FRightImage; }
    const QString& Detail() const { return FDetail; }
    const QString& ScriptText() const { return FScriptText; }
    void SetScriptText(const QString& Value);
    QString ScriptLog();
    bool ScriptStale() const { return FScriptStale; }
    bool CanCompare() const;
    bool CanScript() const;
    bool CanReport() const;
    bool Running() const { return FOperation != coNone; }
    bool Interruptible() const { return FOperation == coData; }
    bool HasResult() const;
    TDLMemDataSet* ObjectsDataSet() const { return FObjectsDataSet.get(); }
    TDLMemDataSet* RowsDataSet() const { return FRowsDataSet.get(); }

    // Read only after an operation ended.
    const TComparison& Comparison() const { return *FComparison; }
    const TDataComparer* DataComparison() const { return FDataComparison.get(); }
    TCompareScriptRead OnReadScript;
    // Shared by every window; the view side sets it once.
    static TCompareImageTest& ImageTest();

    Q_INVOKABLE void GenerateScript(QObject* Sender);
    Q_INVOKABLE void ExecuteScript(QObject* Sender);
    Q_INVOKABLE void Compare(QObject* Sender);
    Q_INVOKABLE void Swap(QObject* Sender);
    Q_INVOKABLE void CompareData(QObject* Sender);
    Q_INVOKABLE void WriteReport(QObject* Sender);
    Q_INVOKABLE void StopOperation(QObject* Sender);
    Q_INVOKABLE int ScriptStatementCount();

    // The report operation for a chosen file (what the save dialog leads to).
    void WriteReportTo(const QString& FileName);
    // Any thread.
    void TakeProgress(QString& Text, int& Done, int& Total);
    void ReportProgress(const QString& Text, int Done, int Total);
    // Delivers queued calls until no operation runs.
    void WaitForIdle();

private:
    // What the worker reads, copied on the UI thread when it starts.
    struct TSideCopy
    {
        QString Alias, Object, FileName;
        QByteArray Key;
        TDLSQLiteMetadata* Model = nullptr;
    };

    static QString ListText(const QStringList& List);
    bool IsBusy() const { return FOperation != coNone && FOperation != coData; }
    void NotifyEnabling();
    void SetOperation(TCompareOperation Value);
    void StartOperation(TCompareOperation Operation, std::function<void()> Procedure);
    void OperationTerminated();
    void FinishWorker();
    void CancelRowCompare();

    void MetadataListChanged(QObject* Sender, QObject* Item, TZelCollectionNotification Action);
    void RefreshDatabaseChoices();
    void FillObjectList(bool Left);
    void RefreshObjectLists();
    void InvalidateResult();
    void MarkScriptStale();
    void RebuildObjectsDataSet();
    void ObjectsAfterScroll();
    void ShowObjectDetails();
    const TComparedObject* CurrentComparedObject() const;
    QString ObjectDetail(const TComparedObject& Entry) const;
    void FillRowsDataSet();
    void RowsAfterScroll();
    const TRowDifference* CurrentRowDifference() const;
    void SelectRowDifference(const TRowDifference* Row);
    const TRowColumnDifference* CurrentColumnDifference() const;
    QString ReadBlobHex(const QString& Alias, const QString& Column, qint64 ByteCount, qint64& Length) const;
    QString ListValueModes(const TRowColumnDifference& Column) const;
    void RefreshValuePanes();
    void SetValues(const QString& Left, const QString& Right);
    void SetImages(const QString& Left, const QString& Right);
    void SetDefinitions(const QString& Left, const QString& Right, const QString& Detail);
    void AddScriptLogLine(const QString& Line);
    void ClearLog();
    void BeginLogBatch() { ++FLogBatch; }
    void EndLogBatch();
    void ReadScript(QString& Script, bool& Edited);
    TDLSQLiteDatabaseExt* DatabaseOfAlias(const QString& Alias) const;
    TSideCopy CopySide(bool Left) const;
    std::unique_ptr<TDataComparer> CreateDataComparer(const TSideCopy& Left, const TSideCopy& Right) const;
    void ReadSettings();
    void WriteSetting(const QString& Key, const QString& Value) const;

    // worker steps
    void RunCompare(TSideCopy Left, TSideCopy Right, bool IncludeData);
    void SweepRowCounts(const TSideCopy& Left, const TSideCopy& Right, const QStringList& Names);
    void RunRowCompare(QString TableName);
    void RunGenerateScript(TSideCopy Left, TSideCopy Right, bool IncludeData, TCompareCheckDepth Depth);
    bool BuildMigrationScript(const TSideCopy& Left, const TSideCopy& Right, bool IncludeData,
                              TCompareCheckDepth Depth, QStringList& List);
    void AddDataScript(const TSideCopy& Left, const TSideCopy& Right, const QString& TableName, QStringList& List);
    QString CheckDatabase(const TSideCopy& Side, bool IsLeft, TCompareCheckDepth Depth);
    QString CheckIntegrity(const TSideCopy& Side, bool IsLeft, TCompareCheckDepth Depth);
    void ExecuteMigrationScript(TSideCopy Right, QString Script, bool Edited);
    void WriteReportFile(TSideCopy Left, TSideCopy Right, bool IncludeData, QString FileName);
    void ConnectionProgress(bool& Continue);
    void SweepProgress(const QString& TableName, int Position, int Total, bool& Cancel);

    QPointer<TMetadataList> FMetadataList;
    QMetaObject::Connection FListDestroyed;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    std::unique_ptr<TComparison> FComparison;
    std::unique_ptr<TDLMemDataSet> FObjectsDataSet;
    std::unique_ptr<TDLMemDataSet> FRowsDataSet;
    QStringList FValueColumns;
    QString FValueColumn;
    std::unique_ptr<TDataComparer> FDataComparison;
    QString FValueMode, FValueModes;
    QString FLeftValue, FRightValue, FLeftImage, FRightImage;
    QString FSelectedTable, FSelectedPredicate;
    QString FDataTableName;
    QElapsedTimer FDataWatch;
    QString FWantedLeftAlias, FWantedRightAlias, FWantedLeftObject, FWantedRightObject;
    QString FScriptText;
    QStringList FLogLines;
    QString FScriptLog;
    bool FScriptLogStale = false;
    bool FLogChanged = false;
    int FLogBatch = 0;
    bool FScriptStale = false;
    QString FDetail;
    QStringList FDatabases, FLeftObjects, FRightObjects;
    QString FStatus, FLeftDDL, FRightDDL, FLeftRow, FRightRow;
    QString FLeftAlias, FRightAlias, FLeftObject, FRightObject;
    QPointer<TDLSQLiteMetadata> FExecuteLocked;
    bool FShowAll = false;
    bool FLeftFollowsTree = false;
    bool FForgettingClosed = false;
    bool FFollowingTree = false;
    // A side, object or ShowAll change came while a blocking operation ran.
    bool FInvalidatePending = false;
    bool FRebuildPending = false;
    TCompareOperation FOperation = coNone;
    std::unique_ptr<std::thread> FWorker;
    std::atomic<bool> FWorkerEnded {false};
    bool FCompletionPending = false;
    bool FDestroying = false;
    std::shared_ptr<std::atomic<bool>> FAlive;
    std::atomic<bool> FCancelled {false};
    mutable std::mutex FProgressLock;
    QString FProgressText;
    int FProgressDone = 0, FProgressTotal = 0;
    QString FOutcome, FRowDataFailure, FGeneratedSQL, FSweepNote;
    bool FExecuteCommitted = false;
    QElapsedTimer FLastYield;
    QString FCheckAlias, FCheckSize;
    TProgressEstimate* FCheckEstimate = nullptr;
    std::vector<std::unique_ptr<TProgressEstimate>> FFinishedEstimates;
    QElapsedTimer FCheckWatch;
    std::atomic<int> FCheckDone {0}, FCheckTotal {0};
    bool FIncludeData = true;
    TCompareCheckDepth FCheckDepth = ckAffected;
};
