#pragma once
// TKorvaneMainViewModel: the root view model of the program, one per process.
// It owns the open databases (TMetadataList), the main window's 146 actions
// and twelve menus, the document tabs, the schema tree adapter and the
// single-instance component; it decides which commands apply
// (UpdateActionStates, one queued run per burst of changes), keeps the status
// texts, writes the process-wide options that framework code reads at every
// use, and runs the commands of the main window. Views never call it: they
// bind to its published properties, methods and events by name.
// Questions only the widget side can answer (focus inside a grid, the
// clipboard, the code editor's lines) go through TMainViewModelHooks; their
// defaults answer "no". Made by the start-up sequence before the main
// window; main thread.

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.FileAssociations.h"
#include "Korvane.MetadataList.h"
#include "Korvane.TreeViewAdapter.SQLiteMetadata.h"
#include "Zel.Data.DB.h"
#include "Zel.DbCommon.TypeMappingExt.h"
#include "Zel.Data.StorageSettings.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Extensions.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.Actions.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.Menus.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class IAsync;
class TDataSearch;
class TDatabaseLifecycle;
class TKorvaneSQLViewModel;
struct TImportRequest;
struct TSelectionCounts;
class TOneInstance;

// The clipboard format of copied schema objects.
inline constexpr const char* kKorvaneObjectsMimeType = "application/x-korvane-objects";

// The product description the version check works from.
struct TUpdateInfo
{
    QString CompanyName;
    QString ProductName;
    QString HomePage;
    QString VersionUrl;
    QString InstallerUrl;
    QString MD5Url;
};

// The version check's last-check time: read from "LastUpdateCheck" at
// construction, written back at destruction; the check sets it when it ends.
QDateTime LastUpdateCheck();
void SetLastUpdateCheck(const QDateTime& Value);
// "LastUpdateCheck" as stored (ISO 8601); text that does not read gives the
// zero date, 30 December 1899.
QDateTime ReadUpdateCheckTime(const QString& Text);
QDateTime ZeroDateTime();
// Strictly more than Days days after Last; never for 0 days.
bool UpdateCheckDue(const QDateTime& Last, const QDateTime& Now, int Days);

// The lines of a range with the line comment "--" toggled: added at the very
// start of every line when the first does not begin with it, else removed
// from every line that begins with it.
QStringList ToggleLineComments(const QStringList& Lines);

// The table a data set shows: a table's name, or the one table a query's SQL
// names (without schema and quotes); empty otherwise.
QString DataSetTableName(TDataSet* DataSet);
// The print title: the table name without "*", "/", "?", "[", "\" and "]".
QString PrintTitle(TDataSet* DataSet);

// "file:///" and the path with back-slashes made "/", then "%", "#", "?" and " "
// escaped, in this order; a path beginning with "/" is joined to "file://".
QString ToFileURL(const QString& Path);
// The desktop opens Target: an address with a scheme as written, anything
// else as a local file. Operation is the verb (empty: the default).
bool ShellOpen(const QString& Target, const QString& Operation);
// The local help file: with a version as its file URL plus "?v=" and the
// version, without one as the path; missing, the home page.
void OpenHelpFile(const QString& FileName, const QString& Version);
// The common data folder's "Korvane/Help/6/index.html".
QString HelpFileName();

struct TDataSetPrintSettings;
struct TEditorPrintSettings;

struct TMainViewModelHooks
{
    // The grid's filter row has the focus.
    std::function<bool(QObject* grid)> FilterRowFocused;
    // The grid handles the clipboard keys itself and control is the grid or inside it.
    std::function<bool(QObject* grid, QObject* control)> GridOwnsClipboardKeys;
    // control is the grid or one of its parts (the rows, the header).
    std::function<bool(QObject* grid, QObject* control)> ControlInGrid;
    std::function<bool(QObject* control)> IsTreeList;
    // The dataset of the grid's data source and its selected field.
    std::function<TDataSet*(QObject* grid)> GridDataSet;
    std::function<TField*(QObject* grid)> GridSelectedField;
    std::function<bool(QObject* grid)> GridHasActiveView;
    std::function<void(QObject* grid)> PromptDeleteSelectedRows;
    // Copies the selected records, without the private list format.
    std::function<void(QObject* grid)> CopySelection;
    // Clears the whole text when control is a code editor; false otherwise.
    std::function<bool(QObject* control)> ClearCodeEditor;
    // When control is an SQL editor: hands the lines from the selection's
    // first to its last (the caret's line without one) to Change and puts
    // the result in their place as one undo step; false otherwise.
    std::function<bool(QObject* control, const std::function<QStringList(const QStringList&)>& Change)>
        ChangeSelectedLines;
    std::function<bool()> ClipboardHasObjects;
    // Puts the copied schema objects on the clipboard in one go: the
    // streamed list under the objects' format and their DDL as text.
    std::function<void(const QByteArray& Objects, const QString& Text)> PutObjectsOnClipboard;
    // The calculator edits the field.
    std::function<bool(TField* field)> IsNumericEditorField;
    // A modal dialog of the application is open.
    std::function<bool()> ModalDialogOpen;
    // Starts the version check (one at a time).
    std::function<void(const TUpdateInfo& info, bool automatic)> StartVersionCheck;
    // Called once the settings are bound during the construction (step 23 of
    // its order); what it raises fails the construction there, which lets the
    // tests check what a failing step leaves behind.
    std::function<void(int Step)> ConstructionStepDone;
    // The modal disk-space report of a database file (one at a time).
    std::function<void(const QString& Title, const QString& FileName)> ShowAnalyzer;
    // A new modeless open-statements window over the open databases.
    std::function<void(TMetadataList* List)> ShowOpenStatements;
    // The modal compare window around the view model (the caller frees it
    // afterwards).
    std::function<void(TViewModel* ViewModel)> ShowCompare;
    // The object editor's form for the settings dialog, kept for the whole
    // run; MetricsChanged is called after each change of the layout metrics
    // for as long as the form lives. Without it there is no settings dialog.
    std::function<QObject*(std::function<void()> MetricsChanged)> CreateSettingsForm;
    // Printing: the printer check, the focused grid's data set printed or
    // previewed, the page set-up of grid printing, the printer set-up dialog.
    std::function<bool()> PrintersAvailable;
    std::function<void(QObject* grid, TDataSet* dataSet, const QString& Title, bool Preview,
                       const TDataSetPrintSettings& Settings)>
        PrintGrid;
    std::function<void(TDataSetPrintSettings& Settings)> PageSetupGrid;
    std::function<void()> PrinterSetup;
    // When control is a code editor: prints or previews its text; false otherwise.
    std::function<bool(QObject* control, const QString& Title, bool Preview, const TEditorPrintSettings& Settings)>
        PrintCodeEditor;
    // When control is a code editor: the editor page set-up over Settings; false otherwise.
    std::function<bool(QObject* control, TEditorPrintSettings& Settings)> PageSetupCodeEditor;
    // Schema object, grid and record commands.
    // The streamed schema objects on the clipboard; empty when there are none.
    std::function<QByteArray()> ClipboardObjects;
    std::function<void(const QString& Text)> PutTextOnClipboard;
    // The one-line prompt: the edited text, or Default when cancelled.
    std::function<QString(const QString& Caption, const QString& Prompt, const QString& Default)> InputBox;
    // The multi-line prompt without gutter, an unchanged value accepted;
    // Value comes in as the default. True on OK.
    std::function<bool(const QString& Caption, const QString& Prompt, QString& Value)> InputQuery;
    // The cell value editors, modal, on the field.
    std::function<void(TField* Field)> EditText, EditNumber, EditBlob, EditImage;
    std::function<void(TField* Field, TDLSQLiteDatabase* Database)> InspectValue;
    // The JSON editor when it accepts the field; false, showing nothing, otherwise.
    std::function<bool(TField* Field, TDLSQLiteDatabase* Database)> EditJson;
    std::function<void(TDataSet* DataSet)> RunRecordEditor;
    std::function<void(QObject* Grid, TDLSQLiteDatabase* Database, const QVariant& Value)> SetSelectedCellsValue;
    // The grid pastes the clipboard's rows (any format it reads); MapFields
    // says whether the field-mapping dialog pairs the fields, else by name.
    std::function<void(QObject* Grid, bool MapFields)> PasteRecords;
    std::function<bool(const QStringList& Names, const QStringList& DisplayNames, QStringList& Selected,
                       const QString& Caption)>
        SelectFields;
    // The grid view's filter saved, loaded back (raises when it cannot) and cleared.
    std::function<QByteArray(QObject* Grid)> SaveGridFilter;
    std::function<void(QObject* Grid, const QByteArray& Filter)> LoadGridFilter;
    std::function<void(QObject* Grid)> ClearGridFilter;
    // The random-data dialog, modal; Count goes in and comes back as the
    // dialog left it. True when rows were added.
    std::function<bool(const QString& TableName, TDLSQLiteDatabase* Database, int& Count)> GenerateRandomData;
};
TMainViewModelHooks& MainViewModelHooks();

class TKorvaneMainViewModel : public TViewModel
{
    Q_OBJECT
    Q_CLASSINFO("IsMainViewModel", "true")
    // Read-only objects
    Q_PROPERTY(TZelActionList* Actions READ Actions)
    Q_PROPERTY(TZelMenu* MainMenu READ MainMenu)
    Q_PROPERTY(TZelMenu* ToolbarMenu READ ToolbarMenu)
    Q_PROPERTY(TZelMenu* TreePopupMenu READ TreePopupMenu)
    Q_PROPERTY(TZelMenu* DataPopupMenu READ DataPopupMenu)
    Q_PROPERTY(TZelMenu* MainDataPopupMenu READ MainDataPopupMenu)
    Q_PROPERTY(TZelMenu* SQLPopupMenu READ SQLPopupMenu)
    Q_PROPERTY(TZelMenu* SQLTabPopupMenu READ SQLTabPopupMenu)
    Q_PROPERTY(TZelMenu* LogTabPopupMenu READ LogTabPopupMenu)
    Q_PROPERTY(TZelMenu* ScriptingPopupMenu READ ScriptingPopupMenu)
    Q_PROPERTY(TZelMenu* ScriptingOutputPopupMenu READ ScriptingOutputPopupMenu)
    Q_PROPERTY(TZelMenu* TextPopupMenu READ TextPopupMenu)
    Q_PROPERTY(TZelMenu* ExtensionPopupMenu READ ExtensionPopupMenu)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList)
    Q_PROPERTY(TViewModelList* ViewModels READ ViewModels)
    Q_PROPERTY(TTreeViewAdapterSQLiteMetadata* TreeViewAdapter READ TreeViewAdapter)
    Q_PROPERTY(bool CanCloseTabFromTab READ CanCloseTabFromTab)
    // Status texts
    Q_PROPERTY(QString DatabaseDescription READ DatabaseDescription WRITE SetDatabaseDescription)
    Q_PROPERTY(QString ItemDescription READ ItemDescription WRITE SetItemDescription)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(QString DriverDescription READ DriverDescription WRITE SetDriverDescription)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    // Current state
    Q_PROPERTY(TZelObjectListBase* Selection READ Selection WRITE SetSelection)
    Q_PROPERTY(TDLSQLiteMetadata* CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject* CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QObject* CurrentGrid READ CurrentGrid WRITE SetCurrentGrid)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(TViewModel* SelectedViewModel READ SelectedViewModel WRITE SetSelectedViewModel)
    Q_PROPERTY(TDataSet* CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(TField* CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(TSQLiteExtension* CurrentExtension READ CurrentExtension WRITE SetCurrentExtension)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(bool DesignModified READ DesignModified WRITE SetDesignModified)
    Q_PROPERTY(QObject* ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(QObject* LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)
    Q_PROPERTY(bool SupportsEncryption READ SupportsEncryption WRITE SetSupportsEncryption)
    Q_PROPERTY(bool SupportsEncryptionV2 READ SupportsEncryptionV2 WRITE SetSupportsEncryptionV2)
    Q_PROPERTY(bool CanSetEncryptionKey READ CanSetEncryptionKey WRITE SetCanSetEncryptionKey)
    Q_PROPERTY(QString Script READ Script WRITE SetScript)
    Q_PROPERTY(QString ScriptLanguage READ ScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(bool ScriptRunning READ ScriptRunning WRITE SetScriptRunning)
    // Settings-backed
    Q_PROPERTY(bool DblClickOpensRecordEditor READ DblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(QString SQLiteLibrary READ SQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(bool SortDatabases READ SortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool RestoreQuotingStyle READ RestoreQuotingStyle WRITE SetRestoreQuotingStyle)
    Q_PROPERTY(KorvaneBaseSettingsIntf::TTableRestructureMode TableRestructureMode READ TableRestructureMode
                   WRITE SetTableRestructureMode)
    Q_PROPERTY(ZelDataStorageSettings::TTimeType TimeType READ TimeType WRITE SetTimeType)
    Q_PROPERTY(ZelDataStorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(ZelDataStorageSettings::TGuidType GuidType READ GuidType WRITE SetGuidType)
    Q_PROPERTY(QString BooleanTrueValues READ BooleanTrueValues WRITE SetBooleanTrueValues)
    Q_PROPERTY(QString BooleanFalseValues READ BooleanFalseValues WRITE SetBooleanFalseValues)
    Q_PROPERTY(ZelUIGridOptions::TZelHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(ZelUIGridOptions::TZelVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TDLTypeMappingsExt* TypeMappings READ TypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(TFileAssociationList* FileAssociations READ FileAssociations WRITE SetFileAssociations)

public:
    // Builds the whole object; an error in a step destroys what was built
    // and passes on.
    Q_INVOKABLE explicit TKorvaneMainViewModel(QObject* parent = nullptr);
    ~TKorvaneMainViewModel() override;

    // Events (bindable by name)
    TNotifyEvent OnClose, OnExecute, OnTypeMappingsChanged, OnViewTreePanel;
    TSQLEvent OnLoadIntoSQLBuilder;

    // Whether this process handed its arguments to a running instance and
    // must not show its main window.
    bool HandedOver() const;
    // The command lines handed over by later starts, in order.
    const QList<QStringList>& HandedOverArguments() const { return FHandedOverArguments; }

    TZelActionList* Actions() const { return FActions; }
    TZelMenu* MainMenu() const { return FMainMenu; }
    TZelMenu* ToolbarMenu() const { return FToolbarMenu; }
    TZelMenu* TreePopupMenu() const { return FTreePopupMenu; }
    TZelMenu* DataPopupMenu() const { return FDataPopupMenu; }
    TZelMenu* MainDataPopupMenu() const { return FMainDataPopupMenu; }
    TZelMenu* SQLPopupMenu() const { return FSQLPopupMenu; }
    TZelMenu* SQLTabPopupMenu() const { return FSQLTabPopupMenu; }
    TZelMenu* LogTabPopupMenu() const { return FLogTabPopupMenu; }
    TZelMenu* ScriptingPopupMenu() const { return FScriptingPopupMenu; }
    TZelMenu* ScriptingOutputPopupMenu() const { return FScriptingOutputPopupMenu; }
    TZelMenu* TextPopupMenu() const { return FTextPopupMenu; }
    TZelMenu* ExtensionPopupMenu() const { return FExtensionPopupMenu; }
    TMetadataList* MetadataList() const { return FMetadataList; }
    TViewModelList* ViewModels() const { return FViewModels; }
    TTreeViewAdapterSQLiteMetadata* TreeViewAdapter() const { return FTreeViewAdapter; }
    // Nothing here sets it: the main view factory binds it.
    bool CanCloseTabFromTab() const { return FCanCloseTabFromTab; }

    const QString& DatabaseDescription() const { return FDatabaseDescription; }
    void SetDatabaseDescription(const QString& Value);
    const QString& ItemDescription() const { return FItemDescription; }
    void SetItemDescription(const QString& Value);
    const QString& FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString& Value);
    const QString& DriverDescription() const { return FDriverDescription; }
    void SetDriverDescription(const QString& Value);
    const QString& QueryStatus() const { return FQueryStatus; }
    void SetQueryStatus(const QString& Value);
    const QString& RecordNumberStatus() const { return FRecordNumberStatus; }
    void SetRecordNumberStatus(const QString& Value);
    const QString& RowsAffectedStatus() const { return FRowsAffectedStatus; }
    void SetRowsAffectedStatus(const QString& Value);

    TZelObjectListBase* Selection() const { return FSelection; }
    // Requests an update; no notification.
    void SetSelection(TZelObjectListBase* Value);
    TDLSQLiteMetadata* CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata* Value);
    QObject* CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject* Value);
    QObject* CurrentGrid() const { return FCurrentGrid; }
    void SetCurrentGrid(QObject* Value);
    // The data grid's search, kept for the view model's lifetime: options,
    // texts and the place of the last match stay between searches.
    TDataSearch* DataSearch() const { return FDataSearch; }
    // The settings dialog's form and the helper binding the settings to it
    // (nullptr without the widget host).
    QObject* SettingsForm() const { return FSettingsForm; }
    QObject* SettingsEditorHelper() const { return FSettingsEditorHelper; }
    // Builds the settings editor into its form again (nothing without one).
    void BuildSettingsView();
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool Value);
    TViewModel* SelectedViewModel() const { return FSelectedViewModel; }
    void SetSelectedViewModel(TViewModel* Value);
    TDataSet* CurrentDataSet() const { return FCurrentDataSet; }
    void SetCurrentDataSet(TDataSet* Value);
    TField* CurrentField() const { return FCurrentField; }
    void SetCurrentField(TField* Value);
    TSQLiteExtension* CurrentExtension() const { return FCurrentExtension; }
    void SetCurrentExtension(TSQLiteExtension* Value);
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& Value);
    const QString& SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString& Value);
    const QString& CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString& Value);
    bool DesignModified() const { return FDesignModified; }
    void SetDesignModified(bool Value);
    QObject* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(QObject* Value);
    QObject* LastPopupTab() const { return FLastPopupTab; }
    // Runs UpdateActionStates at once.
    void SetLastPopupTab(QObject* Value);
    bool SupportsEncryption() const { return FSupportsEncryption; }
    void SetSupportsEncryption(bool Value);
    bool SupportsEncryptionV2() const { return FSupportsEncryptionV2; }
    void SetSupportsEncryptionV2(bool Value);
    bool CanSetEncryptionKey() const { return FCanSetEncryptionKey; }
    void SetCanSetEncryptionKey(bool Value);
    const QString& Script() const { return FScript; }
    void SetScript(const QString& Value);
    const QString& ScriptLanguage() const { return FScriptLanguage; }
    void SetScriptLanguage(const QString& Value);
    // While the Scripting tab runs a script: no second run, no closing.
    bool ScriptRunning() const { return FScriptRunning; }
    void SetScriptRunning(bool Value);

    bool DblClickOpensRecordEditor() const { return FDblClickOpensRecordEditor; }
    void SetDblClickOpensRecordEditor(bool Value);
    const QString& SQLiteLibrary() const { return FSQLiteLibrary; }
    // Stores a differing name of a library file that exists; closing and
    // reopening the databases around a library change belongs to the
    // database lifecycle.
    void SetSQLiteLibrary(const QString& Value);
    bool SortDatabases() const { return FSortDatabases; }
    void SetSortDatabases(bool Value);
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool Value);
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool Value);
    int MaxBlobSize() const;
    void SetMaxBlobSize(int Value);
    int TabWidth() const;
    void SetTabWidth(int Value);
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization Value);
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars Value);
    bool RestoreQuotingStyle() const;
    void SetRestoreQuotingStyle(bool Value);
    TTableRestructureMode TableRestructureMode() const;
    void SetTableRestructureMode(TTableRestructureMode Value);
    TTimeType TimeType() const;
    void SetTimeType(TTimeType Value);
    TNumTimeType NumTimeType() const;
    void SetNumTimeType(TNumTimeType Value);
    TGuidType GuidType() const;
    void SetGuidType(TGuidType Value);
    QString BooleanTrueValues() const;
    void SetBooleanTrueValues(const QString& Value);
    QString BooleanFalseValues() const;
    void SetBooleanFalseValues(const QString& Value);
    TZelHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(TZelHorzAlignment Value);
    TZelVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TZelVertAlignment Value);
    TDLTypeMappingsExt* TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(TDLTypeMappingsExt* Value);
    TFileAssociationList* FileAssociations() const { return FFileAssociations; }
    void SetFileAssociations(TFileAssociationList* Value);

    // Queues one run of UpdateActionStates; calls before it runs add nothing.
    void RequestActionUpdate();
    void UpdateActionStates();
    bool ActionUpdatePending() const { return FAsyncEnableActionsPending; }
    // How many times UpdateActionStates ran.
    qint64 ActionUpdateCount() const { return FActionUpdateCount; }
    void EnsureValidMetadata();
    void UpdateEncryptionSupport();
    void UpdateActionCaptions();
    void UpdateSaveShortcuts();
    void UpdateDatabaseDescription();
    void UpdateItemDescription();
    void UpdateDescriptions();
    void UpdateRecordNumberStatus();
    void UpdateDriverDescription();
    QString DriverDescriptionText() const;
    void CheckForUpdatesIfDue();
    void StartVersionCheck(bool Automatic);
    // Schemas of the connection other than "main" and "temp".
    static int AttachedDatabaseCount(TDLSQLiteDatabase* Database);
    // The first table of the statement, unquoted, without its schema.
    static QString FirstTableName(const QString& SQL);
    // False for an empty name; with a folder whether the file exists; a bare
    // name is looked for in the program's folder.
    static bool LibraryFileExists(const QString& FileName);
    void RefreshDesignChangeScript();

    // Tabs
    TViewModel* FindViewModel(TClass Cls) const;
    TViewModel* GetViewModel(TClass Cls);
    TViewModel* CreateTabViewModel(TClass Cls);
    TViewModel* ShowViewModel(TClass Cls);
    // By registered class name; nothing for a class not built into the program.
    TViewModel* ShowViewModel(const QString& ClassName);
    TViewModel* FindViewModel(const QString& ClassName) const;
    TKorvaneSQLViewModel* NewSQLTab();
    TKorvaneSQLViewModel* GetEmptySQLTab();
    // The SQL tab whose view is LastPopupTab (the last match), or nullptr.
    TKorvaneSQLViewModel* PopupSQLTab() const;
    bool HasOtherSQLTabs() const;
    void CloseSelectedSQLTab();
    void ClosePopupSQLTab();
    void CloseOtherSQLTabs();
    void OpenSQLFile(const QString& FileName);
    void OpenScript(const QString& FileName);
    void ReloadCleanDesign();

    // Fires OnExecute, OnClose.
    void Execute();
    void DoClose();

    // The databases' comings and goings (open, attach, close, keys,
    // extensions, the remembered set); the commands below call it.
    TDatabaseLifecycle* Lifecycle() const { return FLifecycle.get(); }
    // Opens exactly one existing file of a command line or a later start's
    // list (recorded in HandedOverArguments when handed over).
    void OpenFileList(const QStringList& Files);
    void OpenCommandLine();
    bool OpenDatabase(const QString& FileName, const QString& Alias = QString(), bool ReadOnly = false);
    bool OpenDatabaseFile(const QString& FileName, const QString& Alias, bool ReadOnly, const QByteArray& Key);
    void AttachDatabase(const QString& FileName);
    void SaveOpenDatabases();
    void RestoreOpenDatabases();
    void LoadAutoExtensions();
    void StoreAutoExtensions();
    void LoadExtensionWithOptions(const QString& FileName, const QString& EntryPoint);

    // Published methods
    Q_INVOKABLE void MainViewAfterInitialization(QObject* Sender);
    Q_INVOKABLE void MainViewAfterLoadSettings(QObject* Sender);
    Q_INVOKABLE void ViewDestroy(QObject* Sender);
    Q_INVOKABLE void QueryStarted(QObject* Sender);
    Q_INVOKABLE void ScriptingBeforeExecute(QObject* Sender);
    Q_INVOKABLE void GridDblClick(QObject* Sender);
    Q_INVOKABLE void AfterExecuteSQL(QObject* Sender, const QString& SQL);
    Q_INVOKABLE void OpenRecentSQLScript(QObject* Sender, const QString& FileName);
    Q_INVOKABLE void OpenRecentScript(QObject* Sender, const QString& FileName);
    Q_INVOKABLE void NewSQLTabWithSQL(QObject* Sender, const QString& Text);
    Q_INVOKABLE void TreePopupMenuPopup(QObject* Sender);
    Q_INVOKABLE void TreePopupMenuCloseUp(QObject* Sender);
    Q_INVOKABLE void OpenRecentDatabase(QObject* Sender, const QString& FileName);
    // One call per dropped file: SQL and script files to their tabs,
    // delimited text to the import, database files opened (attached with Shift).
    Q_INVOKABLE void DropFile(QObject* Sender, const QString& FileName);
    Q_INVOKABLE void BeforeRepairDatabase(QObject* Sender);
    Q_INVOKABLE void AfterRepairDatabase(QObject* Sender);
    // The designers: the ER diagram's activated object into the Design tab,
    // and a designer's cancelled changes reloaded from the tree.
    Q_INVOKABLE void ShowCurrentObjectInDesigner(QObject* Sender);
    Q_INVOKABLE void EditorCancelChanges(QObject* Sender);
    // Closing the main window: the questions for pending edits, open
    // transactions and unsaved files; refused while a modal dialog is open.
    Q_INVOKABLE void ViewCloseQuery(QObject* Sender, bool& CanClose);
    // The main window closed: the view model goes (later, once the closing
    // has run its course).
    Q_INVOKABLE void ViewClose(QObject* Sender);

    // The tab files: for each SQL tab in order its file, or the settings
    // folder's "Query_<n>.sql" for the n-th tab without one.
    QStringList TabFileList() const;
    // Every unsaved SQL tab saved (a tab without a file into its Query
    // file); true when every one succeeded.
    bool SaveAllSQLTabs();
    void StoreTabFileList();
    // With "Auto-save files" on: unsaved tabs saved and the tab list stored
    // without a question, the settings written when anything was.
    void AutoSaveEditorFiles(bool IgnoreErrors);

    bool HasUnsavedSQLTabs() const;
    bool TabListChanged() const;
    // The Scripting tab's script not saved; saving it (untitled: into the
    // settings folder's "Script.script"); its language and file remembered.
    bool ScriptModified() const;
    bool SaveScript();
    bool ScriptSettingsChanged() const;
    void StoreScriptSettings();
    // The datasets of SQL and Data tabs in the edit or insert state, in tab order.
    QList<TDataSet*> PendingEditDataSets() const;

    // Code-completion name lists of the current connection.
    void GetDatabases(QObject* Sender, QStringList& List);
    void GetSavepoints(QObject* Sender, QStringList& List);
    void GetCollations(QObject* Sender, QStringList& List);
    void GetFunctions(QObject* Sender, QStringList& List);
    void GetPragmas(QObject* Sender, QStringList& List);
    void GetTableNames(QObject* Sender, QStringList& List);
    void GetViewNames(QObject* Sender, QStringList& List);
    void GetFieldNames(QObject* Sender, const QString& Name, QStringList& List);
    void GetIndexNames(QObject* Sender, QStringList& List);
    void GetTriggerNames(QObject* Sender, QStringList& List);

    // Action handlers (public so that the action table names them).
    void acViewTreePanelExecute(QObject* Sender);
    void acViewDatabaseTabExecute(QObject* Sender);
    void acViewExtensionsTabExecute(QObject* Sender);
    void acViewSchemaTabExecute(QObject* Sender);
    void acViewDataTabExecute(QObject* Sender);
    void acHelpAboutExecute(QObject* Sender);
    void acToolsOptionsExecute(QObject* Sender);
    void acRunAnalyzerExecute(QObject* Sender);
    void acDatabaseCompareExecute(QObject* Sender);
    void acShowOpenStatementsExecute(QObject* Sender);
    void acViewDDLTabExecute(QObject* Sender);
    void acViewDesignTabExecute(QObject* Sender);
    void acNewTableExecute(QObject* Sender);
    void acNewViewExecute(QObject* Sender);
    void acNewVirtualTableExecute(QObject* Sender);
    // Import and export commands (Korvane.MainViewModel.ImportExport.cpp).
    void acExportToExcelExecute(QObject* Sender);
    void acExportToODSExecute(QObject* Sender);
    void acExportToHTMLExecute(QObject* Sender);
    void acExportToXMLExecute(QObject* Sender);
    void acExportToJSONExecute(QObject* Sender);
    void acExportToSQLExecute(QObject* Sender);
    void acExportToTextFileExecute(QObject* Sender);
    void acImportTextFileExecute(QObject* Sender);
    void acImportJSONFileExecute(QObject* Sender);
    void acImportXMLFileExecute(QObject* Sender);
    void acImportHTMLFileExecute(QObject* Sender);
    void acImportODSFileExecute(QObject* Sender);
    // The current grid's group box caption and its data set (through the hooks).
    QString CurrentGridCaption() const;
    TDataSet* CurrentGridDataSet() const;
    // The export's title, file base name and sheet name of the current grid.
    QString ExportTitle() const;
    QString ExportBaseName() const;
    QString SheetName() const;
    // An import dialog over the current database, from and back to the
    // remembered folder and file (a remembered file that is gone: none).
    void RunImportDialog(const std::function<void(TImportRequest&)>& Dialog, const QString& FolderKey,
                         const QString& FileKey);
    void RunFileImport(int Format, const QString& FolderKey, const QString& FileKey);
    void acDataTransferWizardExecute(QObject* Sender);
    void acCopyItemExecute(QObject* Sender);
    // An empty designer of that kind on its first page, the tab in front.
    void DesignNewObject(TClass ObjectClass);
    void acViewSQLBuilderTabExecute(QObject* Sender);
    // The query builder commands (Korvane.MainViewModel.QueryBuilder.cpp).
    void acLoadLayoutExecute(QObject* Sender);
    void acSaveLayoutExecute(QObject* Sender);
    void acLoadIntoSQLBuilderExecute(QObject* Sender);
    void acBuildSQLExecute(QObject* Sender);
    void acBuildAndExecuteSQLExecute(QObject* Sender);
    // With the builder tab selected, its SQL into an empty SQL tab.
    void BuildSQL();
    void acViewSQLTabExecute(QObject* Sender);
    void acViewScriptingTabExecute(QObject* Sender);
    void acClearTextExecute(QObject* Sender);
    void acPrintExecute(QObject* Sender);
    void acPreviewExecute(QObject* Sender);
    void acPrintSetupExecute(QObject* Sender);
    void acPageSetupExecute(QObject* Sender);
    // Runs a print command; one that NeedsPrinter runs only when printers
    // exist, else shows why it cannot (preview and page set-up work on the
    // standard papers without one). An error of the printer or the system
    // shows with its details.
    void RunPrintCommand(const std::function<void()>& Command, bool NeedsPrinter = true);
    void ProcessPrint(bool Preview);
    void PageSetupFocused();
    // The grid when the focus is inside it, else nullptr.
    QObject* FocusedGrid() const;
    void acCutTextExecute(QObject* Sender);
    void acCopyTextExecute(QObject* Sender);
    void acPasteTextExecute(QObject* Sender);
    void acSelectAllTextExecute(QObject* Sender);
    void acDeleteTextExecute(QObject* Sender);
    void acDeleteSelectedRowsExecute(QObject* Sender);
    void acCopyRecordsExecute(QObject* Sender);
    void acViewSQLResultsExecute(QObject* Sender);
    void acFormatSQLExecute(QObject* Sender);
    void acExecuteSQLExecute(QObject* Sender);
    void acExecuteCurrentSQLLineExecute(QObject* Sender);
    void acExecuteCurrentSQLStatementExecute(QObject* Sender);
    void acExplainQueryPlanExecute(QObject* Sender);
    void acStopQueryExecute(QObject* Sender);
    void acNewSQLTabExecute(QObject* Sender);
    void acCloseSQLTabExecute(QObject* Sender);
    void acCloseSQLTabFromTabExecute(QObject* Sender);
    void acCloseOtherSQLTabsFromTabExecute(QObject* Sender);
    void acOpenSQLScriptExecute(QObject* Sender);
    void acSaveSQLScriptExecute(QObject* Sender);
    void acSaveSQLScriptAsExecute(QObject* Sender);
    void acFindExecute(QObject* Sender);
    void acFindNextExecute(QObject* Sender);
    void acFindPrevExecute(QObject* Sender);
    void acReplaceExecute(QObject* Sender);
    void acCommentTextExecute(QObject* Sender);
    void acBeginTransactionExecute(QObject* Sender);
    void acSavepointExecute(QObject* Sender);
    void acCommitExecute(QObject* Sender);
    void acReleaseSavepointExecute(QObject* Sender);
    void acRollbackExecute(QObject* Sender);
    void acRollbackToSavepointExecute(QObject* Sender);
    void acNewScriptExecute(QObject* Sender);
    void acExecuteScriptExecute(QObject* Sender);
    void acOpenScriptExecute(QObject* Sender);
    void acSaveScriptExecute(QObject* Sender);
    void acSaveScriptAsExecute(QObject* Sender);
    void acIncreaseFontSizeExecute(QObject* Sender);
    void acDecreaseFontSizeExecute(QObject* Sender);
    void acCheckForNewVersionExecute(QObject* Sender);
    void acFileNewExecute(QObject* Sender);
    void acFileNewMemoryExecute(QObject* Sender);
    void acFileOpenExecute(QObject* Sender);
    void acFileOpenDemoExecute(QObject* Sender);
    void acFileCloseExecute(QObject* Sender);
    void acFileCloseAllExecute(QObject* Sender);
    void acFileRenameAliasExecute(QObject* Sender);
    void acFileAttachExecute(QObject* Sender);
    void acFileDetachExecute(QObject* Sender);
    void acFileSetEncryptionKeyExecute(QObject* Sender);
    void acFileSetDefaultEncryptionKeyExecute(QObject* Sender);
    void acFileExitExecute(QObject* Sender);
    void acLoadExtensionExecute(QObject* Sender);
    void acUnloadExtensionExecute(QObject* Sender);
    void acExtensionForDatabaseExecute(QObject* Sender);
    void acBrowseExtensionsExecute(QObject* Sender);
    // Schema object commands (Korvane.MainViewModel.Objects.cpp).
    void acDeleteItemExecute(QObject* Sender);
    void acDeleteItem_MenuExecute(QObject* Sender);
    void acPasteItemExecute(QObject* Sender);
    void acEmptyTableExecute(QObject* Sender);
    void acRenameTableExecute(QObject* Sender);
    void acReindexTableExecute(QObject* Sender);
    void acConvertToStrictExecute(QObject* Sender);
    // Copies the objects of Source (a schema model) into Target's database
    // after asking; also the tree's drop of objects on another database.
    Q_INVOKABLE void CopyObjects(QObject* Sender, const QList<QObject*>& Selection, QObject* Source, QObject* Target);
    // Grid, cell and record commands (Korvane.MainViewModel.Records.cpp).
    void acTextEditorExecute(QObject* Sender);
    void acNumericEditorExecute(QObject* Sender);
    void acValueInspectorExecute(QObject* Sender);
    void acJsonEditorExecute(QObject* Sender);
    void acHexEditorExecute(QObject* Sender);
    void acImageEditorExecute(QObject* Sender);
    void acRecordEditorExecute(QObject* Sender);
    void acToggleCellSelectExecute(QObject* Sender);
    void acSetCellsToValueExecute(QObject* Sender);
    void acSetCellsToNullExecute(QObject* Sender);
    void acCloneRecordExecute(QObject* Sender);
    void acPasteRecordsExecute(QObject* Sender);
    void acSelectColumnsExecute(QObject* Sender);
    void acGenerateRandomDataExecute(QObject* Sender);
    void acGenerateSelectStatementToClipboardExecute(QObject* Sender);
    void acGenerateInsertStatementToClipboardExecute(QObject* Sender);
    void acGenerateUpdateStatementToClipboardExecute(QObject* Sender);
    void acGenerateDeleteStatementToClipboardExecute(QObject* Sender);
    // Help and links (Korvane.MainViewModel.Help.cpp).
    void acHelpContentsExecute(QObject* Sender);
    void acKorvaneHomepageExecute(QObject* Sender);
    void acSQLiteHomepageExecute(QObject* Sender);
    void acSQLiteOnlineHelpExecute(QObject* Sender);
    void acSendFeedbackExecute(QObject* Sender);

private:
    void Construct();
    void TearDown();
    void UpdateActionCaptions(const TSelectionCounts& Counts);
    void BuildActions();
    void BuildMainMenu();
    void BuildToolbarMenu();
    void BuildTreePopupMenu();
    void BuildMainDataPopupMenu();
    void BuildDataPopupMenu();
    void BuildSQLPopupMenu();
    void BuildSQLTabPopupMenu();
    void BuildLogTabPopupMenu();
    void BuildScriptingPopupMenu();
    void BuildScriptingOutputPopupMenu();
    void BuildTextPopupMenu();
    void BuildExtensionPopupMenu();
    void CreateTabViewModels();
    void WireCodeCompletion();
    void UnwireCodeCompletion();
    void ChooseSQLiteLibrary();
    void HandleInstanceStarted(QObject* Sender, const QStringList& Arguments);
    void ComponentDestroyed(QObject* Obj);
    void HookDataSet(TDataSet* DataSet, bool Hook);
    void DataSetChanged();
    void ViewModelsChanged(QObject* Sender, const QString& PropertyName);
    void SavepointCommand(const QString& Keyword);
    TDLSQLiteDatabase* CurrentDatabase() const;
    TKorvaneSQLViewModel* SelectedSQLTab() const;
    void QueueOnce(void (TKorvaneMainViewModel::*Method)());
    // The selected tab's routine, when it is an SQL tab.
    void ForSelectedSQLTab(void (TKorvaneSQLViewModel::*Method)());
    bool DataSearchPossible() const;
    // The focused column's field of the current grid, nullptr without one.
    TField* CurrentGridField() const;
    // Calls a published method of the tab of that class when it exists.
    void InvokeTab(const QString& ClassName, const char* Method, bool Select = false);

    TZelActionList* FActions = nullptr;
    TZelMenu* FMainMenu = nullptr;
    TZelMenu* FToolbarMenu = nullptr;
    TZelMenu* FTreePopupMenu = nullptr;
    QString FQueryStatus, FDatabaseDescription;
    TMetadataList* FMetadataList = nullptr;
    QString FItemDescription, FFileDescription, FDriverDescription;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QPointer<QObject> FCurrentObject;
    TZelMenu* FExtensionPopupMenu = nullptr;
    TZelMenu* FDataPopupMenu = nullptr;
    TZelMenu* FMainDataPopupMenu = nullptr;
    TZelMenu* FSQLPopupMenu = nullptr;
    TZelMenu* FSQLTabPopupMenu = nullptr;
    TZelMenu* FLogTabPopupMenu = nullptr;
    bool FCanCloseTabFromTab = false;
    TZelMenu* FTextPopupMenu = nullptr;
    TDataSet* FCurrentDataSet = nullptr;
    QString FSQL;
    TViewModelList* FViewModels = nullptr;
    QPointer<TZelObjectListBase> FSelection;
    TField* FCurrentField = nullptr;
    TDataSet* FCurrentFieldDataSet = nullptr;   // the dataset owning FCurrentField
    QObject* FCurrentGrid = nullptr;
    TDataSearch* FDataSearch = nullptr;
    bool FCellSelect = false;
    bool FShowImages = false;
    QPointer<TViewModel> FSelectedViewModel;
    QString FSelectedSQL, FCurrentSQLLine;
    QPointer<TSQLiteExtension> FCurrentExtension;
    QString FSQLiteLibrary;
    TCapitalization FCapitalization = cpUpperCase;
    TQuoteChars FQuoteChars = qcBrackets;
    bool FSupportsEncryption = false;
    bool FSupportsEncryptionV2 = false;
    TDLTypeMappingsExt* FTypeMappings = nullptr;
    TFileAssociationList* FFileAssociations = nullptr;
    bool FDesignModified = false;
    QPointer<QObject> FActiveControl;
    bool FDblClickOpensRecordEditor = false;
    QString FRowsAffectedStatus, FRecordNumberStatus;
    TTreeViewAdapterSQLiteMetadata* FTreeViewAdapter = nullptr;
    bool FIsGridEditing = false;
    QPointer<QObject> FLastPopupTab;
    std::unique_ptr<TOneInstance> FOneInstance;
    std::shared_ptr<IAsync> FAsync;
    bool FAsyncEnableActionsPending = false;
    bool FTreePopupMenuVisible = false;
    bool FSortDatabases = false;
    TZelHorzAlignment FHorzAlignment = taDefault;
    TZelVertAlignment FVertAlignment = taVDefault;
    bool FCanSetEncryptionKey = false;
    QString FScript, FScriptLanguage;
    bool FScriptRunning = false;
    TZelMenu* FScriptingPopupMenu = nullptr;
    TZelMenu* FScriptingOutputPopupMenu = nullptr;
    QString FSavedAliasName, FSavedItemName;
    std::unique_ptr<TDatabaseLifecycle> FLifecycle;

    QList<QStringList> FHandedOverArguments;
    // The actions in table order, for the rules (the list owns them).
    std::vector<TZelAction*> FActionByIndex;
    qint64 FActionUpdateCount = 0;
    bool FCodeCompletionWired = false;
    void SettingsMetricsChanged();
    QPointer<QObject> FSettingsForm;
    QPointer<QObject> FSettingsEditorHelper;   // a TObjectEditorHelper, owned by the form
    bool FSettingsShowing = false;
    bool FSettingsRebuildPending = false;
};
