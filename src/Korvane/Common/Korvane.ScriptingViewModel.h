#pragma once
// The Scripting tab's view model: the script text with its language, file
// and encoding, the messages and output of the last run, the result table
// (table "data" of a private ":memory:" connection) that scripts display
// data in, and the table data set that answers a script's request for the
// current data set. It runs scripts through the registered engine of its
// language on the UI thread and answers the engines' host requests from the
// program's list of open databases. UI thread.

#include "Korvane.MetadataList.h"
#include "Zel.DataSet.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.Scripting.Intf.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class IAsync;
class TEncoding;
class TDLSQLiteDatabase;
class TDLTable;

class TKorvaneScriptingViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(QString Script READ Script WRITE SetScript)
    Q_PROPERTY(QString ScriptLanguage READ ScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(QString Messages READ Messages WRITE SetMessages)
    Q_PROPERTY(QString Output READ Output WRITE SetOutput)
    Q_PROPERTY(TDLTable* DataSet READ ResultsDataSet)
    Q_PROPERTY(TDLTable* ResultsDataSet READ ResultsDataSet)
    Q_PROPERTY(TDLTable* ObjectDataSet READ ObjectDataSet)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(ZelDataStorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString BooleanValues READ BooleanValues WRITE SetBooleanValues)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(int ActivePageIndex READ ActivePageIndex WRITE SetActivePageIndex)
    Q_PROPERTY(bool Running READ Running)

public:
    Q_INVOKABLE explicit TKorvaneScriptingViewModel(QObject* parent = nullptr);
    ~TKorvaneScriptingViewModel() override;

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    const QString& FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString& value);
    const QString& FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString& value);
    bool Saved() const { return FSaved; }
    void SetSaved(bool value);
    const QString& Script() const { return FScript; }
    void SetScript(const QString& value);
    const QString& ScriptLanguage() const { return FScriptLanguage; }
    // Selects the first registered engine of that language (letters A to Z
    // in any case); none when no engine has it.
    void SetScriptLanguage(const QString& value);
    const IScriptEnginePtr& ScriptEngine() const { return FScriptEngine; }
    const QString& Messages() const { return FMessages; }
    void SetMessages(const QString& value);
    // The latest printed piece; every set notifies, also an unchanged one.
    const QString& Output() const { return FOutput; }
    void SetOutput(const QString& value);
    TDLTable* ResultsDataSet() const { return FTable.get(); }
    TDLTable* ObjectDataSet() const { return FCurrentDataSet.get(); }
    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* value) { FMetadataList = value; }
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool value);
    TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(TNumTimeType value);
    const QString& BooleanValues() const { return FBooleanValues; }
    void SetBooleanValues(const QString& value);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int value);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool value);
    // The result table's own switch, read and written directly, without notice.
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool value);
    // 0 messages, 1 output, 2 data.
    int ActivePageIndex() const { return FActivePageIndex; }
    void SetActivePageIndex(int value);
    bool Running() const { return FRunning; }
    const TEncoding* Encoding() const { return FEncoding.get(); }
    void SetEncoding(std::unique_ptr<TEncoding> value);

    Q_INVOKABLE void Execute();
    Q_INVOKABLE void CancelScript(QObject* Sender);
    // An empty name asks with the script file dialog; a cancel changes nothing.
    Q_INVOKABLE void Open(const QString& FileName);
    Q_INVOKABLE void New();
    Q_INVOKABLE bool Save() { return SaveAs(FFileName); }
    Q_INVOKABLE bool SaveAs(const QString& FileName);
    // An unsaved script asks "Save script?" first (Yes saves it); false on
    // Cancel or a failed save. The commands that replace the script ask it.
    Q_INVOKABLE bool CanReplace();
    // Opens the file once CanReplace agrees.
    Q_INVOKABLE void DropFile(QObject* Sender, const QString& FileName);
    void DoBeforeExecute();
    bool RefreshPending() const { return FRefreshPending; }

    std::function<void(QObject* sender)> BeforeExecute, OnClearOutput, OnExecuteBegin, OnExecuteEnd, OnCopyBegin, OnCopyEnd;
    TDLCopyProgressEvent OnCopyProgress;
    TScriptObjectEvent OnScriptObjectCreated;

private:
    void SelectEngine();
    void DetachEngine();
    void Callback(const std::shared_ptr<IInterface>& Data);
    TDataSet* OpenCurrentDataSet();
    void ShowResultData(TDataSet* Source);
    void ScheduleRefresh();
    void RefreshResults();
    bool SelectScriptFile(QString& FileName, bool IsSave);
    void UpdateCaption();

    QString FScript, FScriptLanguage;
    IScriptEnginePtr FScriptEngine;
    QString FMessages, FOutput;
    QString FFileName, FFileNameHint, FFileNameCaption;
    std::unique_ptr<TEncoding> FEncoding;
    bool FSaved = true;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::unique_ptr<TDLTable> FTable;
    QPointer<TMetadataList> FMetadataList;
    std::unique_ptr<TDLTable> FCurrentDataSet;
    bool FShowRecordNumbers = false, FShowImages = false;
    int FActivePageIndex = 0;
    int FMaxBlobSize = 0;
    TNumTimeType FNumTimeType = ntJulianDay;
    QString FBooleanValues;
    std::shared_ptr<IAsync> FAsync;
    bool FRefreshPending = false, FRefreshing = false, FRunning = false;
};
