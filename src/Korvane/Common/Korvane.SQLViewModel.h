#pragma once
// The SQL tab's view model: its text and file state, the statement runner
// (statements and extended commands, parameter prompts, timing and rows
// affected), the result dataset and its refresh when the database changes
// underneath. Questions to the user (prompts, message boxes, which form is
// active) go through the hooks of TSQLTabDialogs, which the window layer
// fills; their plain defaults cancel, answer OK and see no active form.
// UI thread.

#include "Zel.Binding.Action.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.Query.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Timers.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class IAsync;
class TEncoding;

// The tab's own bindable events: asking the view for the statement at the
// caret (every bound target gets the same string, so the last answer wins)
// and handing it the position of a failed statement's error token.
using TGetSQLEvent = std::function<void(QObject* sender, QString& sql)>;
using TSQLErrorPositionEvent =
    std::function<void(QObject* sender, const QString& executedSQL, int position, int length)>;
ZEL_EVENT_TYPE(TGetSQLEvent)
ZEL_EVENT_TYPE(TSQLErrorPositionEvent)

class TGetSQLEventSourceInfo : public TActionSourceInfoOf<TGetSQLEventSourceInfo, QObject*, QString&>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, QString& SQL) { Deliver(Sender, SQL); }
};

class TSQLErrorPositionEventSourceInfo
    : public TActionSourceInfoOf<TSQLErrorPositionEventSourceInfo, QObject*, const QString&, int, int>
{
    Q_OBJECT
public:
    using TActionSourceInfoOf::TActionSourceInfoOf;
    Q_INVOKABLE void EventHandler(QObject* Sender, const QString& ExecutedSQL, int Position, int Length)
    {
        Deliver(Sender, ExecutedSQL, Position, Length);
    }
};

// A malformed extended command: "Extended syntax error".
class ESQLUserError : public Exception
{
public:
    using Exception::Exception;
};

enum TSQLTabDialogResult { sdrOK, sdrCancel, sdrYes, sdrNo };

struct TSQLTabDialogs
{
    // Caption, prompt, value in and out; false on Cancel.
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> InputQuery;
    // An error box with OK, or a warning question with Yes, No and Cancel.
    std::function<TSQLTabDialogResult(const QString& text, bool question)> MessageDlg;
    // Whether the main form or the form "Settings_Editor" is the active one.
    std::function<bool(const QString& formName)> IsFormActive;
    // The file dialog: FileName in and out, false when cancelled.
    std::function<bool(QString& fileName, bool isSave, const QString& initialFolder, const QString& filter)> SelectFile;
};
TSQLTabDialogs& SQLTabDialogs();

// The file dialog for SQL scripts: initial folder from FileName when it
// exists, else LastSQLScriptFolder, which the chosen file's folder updates.
bool SelectSQLScriptFile(QString& FileName, bool IsSave);
// Whether the file lies in a "Settings/" data folder (canonical paths, exact).
bool IsSQLSettingsFile(const QString& FileName);
// Writes an editor's text, its folder made first ("Failed to create folder: "
// and the folder when that fails). The file's encoding stays only when it
// holds the whole text; otherwise Encoding is dropped and the text is
// written in UTF-8. True when the encoding was dropped.
bool WriteEditorFile(const QString& Text, const QString& FileName, const TEncoding* Encoding);
// A tab's file texts: the name (or "<Untitled>") and the path, both with
// "*" in front while not saved (the hint only when there is a path).
void EditorFileCaption(const QString& FileName, bool Saved, QString& Caption, QString& Hint);

// Where an item of a text stands in it (0-based, in characters).
struct TSQLTextRange
{
    qsizetype From = 0;
    qsizetype Size = 0;
};

// The items of a text in order: statement texts and extended-command lines.
// A line is an extended command when, trimmed, it begins with "." and it
// starts outside a literal, quoted name or block comment of the text before.
std::vector<TSQLTextRange> SplitSQLRanges(const QString& Text);
// The same items as texts.
QStringList SplitSQLText(const QString& Text);
// Whether an item is SQL (not an extended command).
bool IsSQLText(const QString& Item);
// Whether a statement holds a parameter the light tokenizer finds, looked
// for only once one of its first characters stands outside literals, quoted
// names and comments: the runner asks the engine for names only then.
bool HoldsParameter(const QString& sql);
// The typed text of a prompt or a ".SET PARAM" value into the parameter;
// numbers are read in the C form whatever the locale.
void SetParamFromText(const QString& Text, TParam& Param);

class TKorvaneSQLViewModel : public TViewModel
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(TDLSQLiteMetadata* Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(TDLQuery* DataSet READ DataSet)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(ZelDataStorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString BooleanValues READ BooleanValues WRITE SetBooleanValues)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)

public:
    Q_INVOKABLE explicit TKorvaneSQLViewModel(QObject* parent = nullptr);
    ~TKorvaneSQLViewModel() override;

    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value);
    const QString& SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString& value);
    const QString& CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString& value);
    TDLSQLiteMetadata* Metadata() const { return FMetadata; }
    void SetMetadata(TDLSQLiteMetadata* value);
    TDLQuery* DataSet() const { return FDataSet.get(); }
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool value);
    // Change triggers only: the conventions are process-wide; a change reads
    // the open result again so its cells follow.
    TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(TNumTimeType value);
    const QString& BooleanValues() const { return FBooleanValues; }
    void SetBooleanValues(const QString& value);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int value);
    // The dataset's own switch, read and written directly, without notice.
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool value);
    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& value);
    const QString& FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString& value);
    const QString& FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString& value);
    bool Saved() const { return FSaved; }
    void SetSaved(bool value);
    const QString& QueryStatus() const { return FQueryStatus; }
    void SetQueryStatus(const QString& value);
    const QString& RecordNumberStatus() const { return FRecordNumberStatus; }
    void SetRecordNumberStatus(const QString& value);
    const QString& RowsAffectedStatus() const { return FRowsAffectedStatus; }
    void SetRowsAffectedStatus(const QString& value);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool value);
    void SetSelected(bool Value) override;

    TGetSQLEvent OnGetCurrentSQLStatement;
    std::function<void(QObject* sender)> OnQueryStarted, OnQueryStopped, OnShowSQLResults, OnExplainQueryPlan;
    TSQLErrorPositionEvent OnSQLErrorPosition;

    Q_INVOKABLE void ExecuteSQL();
    Q_INVOKABLE void ExecuteSQLCurrentLine();
    Q_INVOKABLE void ExecuteSQLCurrentStatement();
    QString GetCurrentSQLStatement();
    Q_INVOKABLE void ExplainQueryPlan();
    Q_INVOKABLE void ShowSQLResults();
    Q_INVOKABLE void FormatSQL();
    Q_INVOKABLE void QueryAborted(QObject* Sender) { Q_UNUSED(Sender) FAborted = true; }
    // Bound to the open-database list's change event: a change of the
    // result's own connection checks at once.
    Q_INVOKABLE void MetadataChange(QObject* Sender);
    Q_INVOKABLE void TypeMappingsChanged(QObject* Sender);
    // An empty name asks with the file dialog first; a cancel does nothing.
    void Open(const QString& FileName);
    bool Save() { return SaveAs(FFileName); }
    bool SaveAs(const QString& FileName);
    bool CanClose();
    // An unsaved tab asks first as CanClose does; Cancel keeps it.
    Q_INVOKABLE void DropFile(QObject* Sender, const QString& FileName);
    // The encoding of the file last opened (none: UTF-8 on save).
    const TEncoding* Encoding() const { return FEncoding.get(); }
    void SetEncoding(std::unique_ptr<TEncoding> value);
    void ExecuteSQLText(const QString& Text);

    // The periodic check's body; also run by a change of the database list.
    void CheckRefresh();
    void RefreshQuery();
    bool RefreshPending() const { return FRefreshPending; }

private:
    void ExecuteStatement(const QString& sql, TParams& runParams, bool openResult, bool& cancelled);
    void ExecuteExtendedCommand(const QString& line, TParams& runParams);
    void ReportErrorPosition(const std::exception& e, const QString& executed, qsizetype itemStart);
    void ScheduleRefresh();
    bool ResultOpenInBrowse() const;
    bool IsSingleRowStatement(TDLSQLiteDatabase* db) const;
    void RememberVersions();
    void UpdateCaption();
    void ClearStatuses();

    QString FSQL, FSelectedSQL, FCurrentSQLLine;
    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<TDLSQLiteMetadata> FStatusMetadata;   // the database the statuses are of
    std::unique_ptr<TDLQuery> FDataSet;
    bool FShowImages = false;
    TNumTimeType FNumTimeType = ntJulianDay;
    QString FBooleanValues;
    int FMaxBlobSize = 0;
    QString FFileName, FFileNameCaption, FFileNameHint;
    bool FSaved = true;
    QString FQueryStatus, FRecordNumberStatus, FRowsAffectedStatus;
    bool FShowRecordNumbers = false;

    bool FRefreshPending = false;
    bool FRefreshing = false;
    THiresTimer FTimer;
    QStringList FParamCache;   // name=value pairs of the typed prompts
    bool FAborted = false;
    QString FSchemaVersion, FDataVersion;
    qint64 FTotalChanges = 0;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TEncoding> FEncoding;
};
