/*
 * Declares a Qt panel that works as a two-way surface: setters carry state in, getters hand it
 * back, and public event members report what the user did. Some values are kept in members, so
 * their getters return references or stored flags, while others have no member of their own and
 * are worked out on each read. Texts that need heavier display work pass through a Request method,
 * a dirty flag and a matching refresh, with Post choosing between an immediate and a queued run.
 * The public control accessors exist beside this surface and bypass it, so ordinary callers should
 * stay with the properties and events.
 */
#pragma once
// The content of the Compare window: the two sides with their options and
// commands, the "Differences" page (the objects list, a structure diff of
// the selected object or its differing rows with a value pane of text, hex
// or pictures) and the "Migration Script" page (editor, Generate, Execute,
// the log), and a status bar with progress and Stop. It holds no comparison
// logic: it shows the view model's state through published properties and
// turns the user's actions into events; the factory binds both by name.
// While FUpdating is set, changes the view makes itself fire no events.
// Refreshes that need a shown window (detail, value pane, layout) are queued
// once and run at once while the view was never shown. Main thread; owned
// by its parent (the window's form).

#include "Zel.Data.DB.h"
#include "Zel.System.Classes.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QElapsedTimer>

#include <functional>

// Pointers to these classes are all the header needs, so forward declarations keep their headers
// out of every file that includes this one. Code that calls a method on a returned control must
// include that control's own header. Types missing from this list, such as TDataSource, TDataSet
// and TFont, have to come from the headers included above.
class QButtonGroup;
class QPushButton;
class QSplitter;
class QTimer;
class TImage;
class TKorvaneDiffPanel;
class TSQLiteDBGrid;
class TZelButton;
class TZelComboBox;
class TZelGroupBox;
class TZelLabel;
class TZelMemo;
class TZelPageControl;
class TZelProgressBar;
class TZelSynMemo;
class TZelSynSQLiteSyn;
class TZelTabSheet;
class TZelToggleSwitch;

// (out Text, out Done, out Total): the running operation's progress.
using TCompareProgressQuery = std::function<void(QString& Text, int& Done, int& Total)>;

// The Q_PROPERTY entries name no NOTIFY signal, so Qt itself announces no change of a value; a
// listener has to use the event members instead. Because binding goes by name, renaming a property
// or an event here means changing the factory's binding too, and the compiler may not point that
// out.
class TKorvaneCompareView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(QString Databases READ Databases WRITE SetDatabases)
    Q_PROPERTY(QString LeftObjects READ LeftObjects WRITE SetLeftObjects)
    Q_PROPERTY(QString RightObjects READ RightObjects WRITE SetRightObjects)
    Q_PROPERTY(QString LeftAlias READ LeftAlias WRITE SetLeftAlias)
    Q_PROPERTY(QString RightAlias READ RightAlias WRITE SetRightAlias)
    Q_PROPERTY(QString LeftObject READ LeftObject WRITE SetLeftObject)
    Q_PROPERTY(QString RightObject READ RightObject WRITE SetRightObject)
    Q_PROPERTY(bool IncludeData READ IncludeData WRITE SetIncludeData)
    Q_PROPERTY(QString CheckDepths READ CheckDepths WRITE SetCheckDepths)
    Q_PROPERTY(QString CheckDepth READ CheckDepth WRITE SetCheckDepth)
    Q_PROPERTY(QString Status READ Status WRITE SetStatus)
    Q_PROPERTY(bool HasResult READ HasResult WRITE SetHasResult)
    Q_PROPERTY(bool CanCompare READ CanCompare WRITE SetCanCompare)
    Q_PROPERTY(bool CanReport READ CanReport WRITE SetCanReport)
    Q_PROPERTY(bool Running READ Running WRITE SetRunning)
    Q_PROPERTY(bool Interruptible READ Interruptible WRITE SetInterruptible)
    Q_PROPERTY(TDataSource* DataSource READ DataSource)
    Q_PROPERTY(TDataSource* RowsSource READ RowsSource)
    Q_PROPERTY(TDataSet* ObjectsDataSet READ ObjectsDataSet WRITE SetObjectsDataSet)
    Q_PROPERTY(TDataSet* RowsDataSet READ RowsDataSet WRITE SetRowsDataSet)
    Q_PROPERTY(bool ShowAll READ ShowAll WRITE SetShowAll)
    Q_PROPERTY(QString Detail READ Detail WRITE SetDetail)
    Q_PROPERTY(QString LeftDDL READ LeftDDL WRITE SetLeftDDL)
    Q_PROPERTY(QString RightDDL READ RightDDL WRITE SetRightDDL)
    Q_PROPERTY(QString LeftRow READ LeftRow WRITE SetLeftRow)
    Q_PROPERTY(QString RightRow READ RightRow WRITE SetRightRow)
    Q_PROPERTY(QString ValueColumns READ ValueColumns WRITE SetValueColumns)
    Q_PROPERTY(QString ValueColumn READ ValueColumn WRITE SetValueColumn)
    Q_PROPERTY(QString ValueModes READ ValueModes WRITE SetValueModes)
    Q_PROPERTY(QString ValueMode READ ValueMode WRITE SetValueMode)
    Q_PROPERTY(QString LeftValue READ LeftValue WRITE SetLeftValue)
    Q_PROPERTY(QString RightValue READ RightValue WRITE SetRightValue)
    Q_PROPERTY(QString LeftImage READ LeftImage WRITE SetLeftImage)
    Q_PROPERTY(QString RightImage READ RightImage WRITE SetRightImage)
    Q_PROPERTY(QString ScriptText READ ScriptText WRITE SetScriptText)
    Q_PROPERTY(bool ScriptStale READ ScriptStale WRITE SetScriptStale)
    Q_PROPERTY(QString ScriptLog READ ScriptLog WRITE SetScriptLog)
    Q_PROPERTY(bool CanScript READ CanScript WRITE SetCanScript)
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(TFont* Font READ Font WRITE SetFont)

public:
    // Owner must be a widget; a form's close-query handler is kept and
    // called before the view's own.
    explicit TKorvaneCompareView(QWidget* Owner);
    ~TKorvaneCompareView() override;

    // Returned by value because no member keeps this text, in contrast to ValueColumns, which has
    // FValueColumnsText behind it. The same holds for the object lists, aliases, check depths and
    // status below.
    QString Databases() const;
    void SetDatabases(const QString& Value);
    QString LeftObjects() const;
    void SetLeftObjects(const QString& Value);
    QString RightObjects() const;
    void SetRightObjects(const QString& Value);
    QString LeftAlias() const;
    void SetLeftAlias(const QString& Value);
    QString RightAlias() const;
    void SetRightAlias(const QString& Value);
    // Empty while the list shows "(whole database)".
    QString LeftObject() const;
    void SetLeftObject(const QString& Value);
    QString RightObject() const;
    void SetRightObject(const QString& Value);
    bool IncludeData() const;
    void SetIncludeData(bool Value);
    QString CheckDepths() const;
    void SetCheckDepths(const QString& Value);
    QString CheckDepth() const;
    void SetCheckDepth(const QString& Value);
    QString Status() const;
    void SetStatus(const QString& Value);
    bool HasResult() const { return FHasResult; }
    void SetHasResult(bool Value);
    // CanCompare, CanReport and CanScript have no bool member of their own, so their getters
    // derive the answer from other state, unlike HasResult and Running, which return a stored
    // flag.
    bool CanCompare() const;
    void SetCanCompare(bool Value);
    bool CanReport() const;
    void SetCanReport(bool Value);
    bool Running() const { return FRunning; }
    void SetRunning(bool Value);
    bool Interruptible() const { return FInterruptible; }
    // Only stores the flag and refreshes no control. The value matters when it is next read, for
    // example when the window asks whether it may close during a run.
    void SetInterruptible(bool Value) { FInterruptible = Value; }

    // Both sources can be read but not replaced from outside. To show other data, pass a data set
    // to SetObjectsDataSet or SetRowsDataSet and leave the source objects as they are.
    TDataSource* DataSource() const { return FDataSource; }
    TDataSource* RowsSource() const { return FRowsSource; }
    TDataSet* ObjectsDataSet() const;
    void SetObjectsDataSet(TDataSet* Value);
    TDataSet* RowsDataSet() const;
    void SetRowsDataSet(TDataSet* Value);
    bool ShowAll() const;
    void SetShowAll(bool Value);
    // The getters from here on that return const QString& refer to the member itself. A caller
    // that needs the earlier text after a setter call must copy it first, and no such reference
    // may outlive the view.
    const QString& Detail() const { return FDetail; }
    void SetDetail(const QString& Value);
    const QString& LeftDDL() const { return FLeftDDL; }
    void SetLeftDDL(const QString& Value);
    const QString& RightDDL() const { return FRightDDL; }
    void SetRightDDL(const QString& Value);
    // The row's text is in FLeftRowText. FLeftRow, despite the matching name, is a widget, so take
    // care not to mix them up when editing either; the right side has the same pair.
    const QString& LeftRow() const { return FLeftRowText; }
    void SetLeftRow(const QString& Value);
    const QString& RightRow() const { return FRightRowText; }
    void SetRightRow(const QString& Value);
    const QString& ValueColumns() const { return FValueColumnsText; }
    void SetValueColumns(const QString& Value);
    const QString& ValueColumn() const { return FValueColumnText; }
    void SetValueColumn(const QString& Value);
    const QString& ValueModes() const { return FValueModesText; }
    void SetValueModes(const QString& Value);
    const QString& ValueMode() const { return FValueModeText; }
    void SetValueMode(const QString& Value);
    const QString& LeftValue() const { return FLeftValueText; }
    void SetLeftValue(const QString& Value);
    const QString& RightValue() const { return FRightValueText; }
    void SetRightValue(const QString& Value);
    // The picture travels as a string, held in FLeftImageHex. FLeftImage is the control that
    // displays it and is reached through Image(true).
    const QString& LeftImage() const { return FLeftImageHex; }
    void SetLeftImage(const QString& Value);
    const QString& RightImage() const { return FRightImageHex; }
    void SetRightImage(const QString& Value);
    // Returned by value, while ScriptLog below returns a reference to its stored text. Use
    // ReadScript when it also matters whether the text was edited.
    QString ScriptText() const;
    void SetScriptText(const QString& Value);
    bool ScriptStale() const { return FScriptStale; }
    void SetScriptStale(bool Value);
    const QString& ScriptLog() const { return FLogText; }
    void SetScriptLog(const QString& Value);
    bool CanScript() const;
    void SetCanScript(bool Value);
    // There is no member for the editor's font; FFont belongs to the Font property alone, so the
    // two must be set separately.
    TFont* EditorFont() const;
    void SetEditorFont(TFont* Value);
    // The window's font (the application font).
    TFont* Font() const { return FFont; }
    void SetFont(TFont* Value);

    // The editor's text, and whether it differs from the script last set.
    void ReadScript(QString& Script, bool& Edited);
    // Keeps the saved handler's answer, then refuses while an operation
    // that cannot be interrupted runs.
    void FormCloseQuery(QObject* Sender, bool& CanClose);

    // Progress is pulled, not pushed: the view asks for text, done and total in one call, so the
    // three values belong together. Calling an empty std::function throws std::bad_function_call,
    // so test it before any call.
    TCompareProgressQuery OnTakeProgress;

    // These are plain public members, not Qt signals, so connect() cannot attach to them.
    TNotifyEvent OnCompare;
    TNotifyEvent OnSwap;
    TNotifyEvent OnReport;
    TNotifyEvent OnStop;
    // The change events share one type with the command events and so have no parameter for the
    // new value. A handler reads it from the matching property, for example LeftAlias() after
    // OnLeftAliasChange.
    TNotifyEvent OnLeftAliasChange;
    TNotifyEvent OnRightAliasChange;
    TNotifyEvent OnLeftObjectChange;
    TNotifyEvent OnRightObjectChange;
    TNotifyEvent OnShowAllChange;
    TNotifyEvent OnIncludeDataChange;
    TNotifyEvent OnCheckDepthChange;
    TNotifyEvent OnCompareData;
    TNotifyEvent OnValueColumnChange;
    TNotifyEvent OnValueModeChange;
    TNotifyEvent OnGenerate;
    TNotifyEvent OnExecute;

    // For tests and the window's own wiring.
    TZelComboBox* LeftDatabaseList() const { return FLeftDatabase; }
    // These accessors hand out the live controls, or null before they are created. FUpdating is
    // private, so a change made through a returned control is not marked as the view's own and can
    // fire events as a user's action would.
    TZelComboBox* RightDatabaseList() const { return FRightDatabase; }
    TZelComboBox* LeftObjectList() const { return FLeftObject; }
    TZelComboBox* RightObjectList() const { return FRightObject; }
    TZelComboBox* ShowList() const { return FShowCombo; }
    TZelComboBox* ValueList() const { return FValueCombo; }
    TZelComboBox* CheckDepthList() const { return FCheckDepthCombo; }
    TZelToggleSwitch* IncludeDataSwitch() const { return FIncludeDataCheck; }
    TZelButton* CompareButton() const { return FCompareButton; }
    TZelButton* SwapButton() const { return FSwapButton; }
    TZelButton* ReportButton() const { return FReportButton; }
    TZelButton* StopButton() const { return FStopButton; }
    TZelButton* GenerateButton() const { return FGenerateButton; }
    TZelButton* ExecuteButton() const { return FExecuteButton; }
    QPushButton* StructureButton() const { return FStructureButton; }
    QPushButton* DataButton() const { return FDataButton; }
    // Finds the button by its caption instead of through a fixed member, so changing a button's
    // caption also changes the argument callers have to pass.
    QPushButton* ModeButton(const QString& Caption) const;
    TZelProgressBar* ProgressBar() const { return FProgressBar; }
    TZelLabel* StatusLabel() const { return FStatusLabel; }
    TZelLabel* EmptyLabel() const { return FEmptyLabel; }
    TZelLabel* DetailLabel() const { return FDetailLabel; }
    // True picks the left side and false the right: ImageCaption(false) returns FRightImageLabel.
    // Image below follows the same rule.
    TZelLabel* ImageCaption(bool Left) const { return Left ? FLeftImageLabel : FRightImageLabel; }
    TImage* Image(bool Left) const { return Left ? FLeftImage : FRightImage; }
    TZelPageControl* Pages() const { return FPages; }
    TZelTabSheet* DifferencesPage() const { return FDifferencesTab; }
    TZelTabSheet* ScriptPage() const { return FScriptTab; }
    TZelGroupBox* ObjectsBox() const { return FObjectsBox; }
    TZelGroupBox* DetailBox() const { return FDetailBox; }
    TZelGroupBox* LogBox() const { return FLogBox; }
    QWidget* ValueRow() const { return FValueRow; }
    // Returns FRowsHostPanel, not the similarly named FRowsHost, which is a different widget
    // declared with the sides' controls.
    QWidget* RowsArea() const { return FRowsHostPanel; }
    QWidget* ImageArea() const { return FImageHost; }
    TSQLiteDBGrid* ObjectsGrid() const { return FGrid; }
    TSQLiteDBGrid* RowsGrid() const { return FRowsGrid; }
    TKorvaneDiffPanel* StructurePanel() const { return FDiffPanel; }
    TKorvaneDiffPanel* RowDiffPanel() const { return FRowDiffPanel; }
    TZelSynMemo* ScriptEditor() const { return FScriptMemo; }
    TZelMemo* LogMemo() const { return FLogMemo; }
    QSplitter* ObjectsSplitter() const { return FSplitter; }
    QSplitter* RowsSplitter() const { return FRowsSplitter; }
    QSplitter* LogSplitter() const { return FScriptSplitter; }
    // Runs the refreshes and the layout that wait in the event queue.
    void FlushPendingRefreshes();

protected:
    // Qt calls these overrides itself, and they can be reached before the constructor has
    // finished, so they must not assume that every control exists.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Sees only events of objects on which this view was installed as a filter. Returning true
    // stops an event from reaching its object, so events that are merely watched must get the base
    // class's answer.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The control pointers start as null, so code that uses a control must run after the build
    // step that creates it.
    void BuildControls();
    void BuildDifferencesPage();
    void BuildScriptPage();
    void LayoutControls();
    void PlaceActionRow();
    // Asking for a layout costs less than calling LayoutControls after each change. In a shown
    // window, three requests in a row lead to one layout: the first sets the dirty flag and queues
    // the run, and the other two find the flag already set.
    void RequestLayout();
    void UpdateResultState();
    void ProgressTick();
    void UpdateSwapEnabling();
    void UpdateExecuteEnabling();
    bool EditorBlank() const;
    void ExecuteClicked();
    // Receives no button, so it has to find the chosen page from the buttons' state, whereas
    // ValueModeClicked is told which button was pressed.
    void ModeClicked();
    void ValueModeClicked(QPushButton* Button);
    void ValueComboChanged(int Index);
    void RequestDetailRefresh();
    void RefreshDetail();
    void ShowWholeRows();
    void ShowValues();
    // Once the view has been shown, the pane may still display old content after this returns.
    // Code that needs the result at once, such as a test, calls FlushPendingRefreshes first.
    void RequestValuePaneRefresh();
    void RefreshValuePane();
    void LoadImages();
    void LoadImage(bool Left);
    void DiffStatisticsChanged();
    void ScriptEdited();
    void PageChanged();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void Fire(const TNotifyEvent& Event);
    bool HasWindow() const;
    // Runs Refresh at once while the view was never shown; else queues it
    // once, Dirty set until it ran.
    void Post(bool& Dirty, void (TKorvaneCompareView::*Refresh)());
    // Sizes are stored in pixels, not as a share of the window. Saving and reading must use the
    // same Key, or the stored size is not found again.
    void SaveSplitterSize(const QString& Key, int Pixels) const;
    int ReadSplitterSize(const QString& Key, int Default) const;
    // Being static, this and SelectText cannot reach FUpdating. A caller that wants no events from
    // the list change must set the flag around the call.
    static void ReplaceItems(TZelComboBox* List, const QStringList& Items);
    static void SelectText(TZelComboBox* List, const QString& Text);

    QWidget* FTopPanel = nullptr;
    TZelGroupBox* FSidesGroupBox = nullptr;
    QWidget* FLeftRow = nullptr;
    QWidget* FRightRow = nullptr;
    QWidget* FActionRow = nullptr;
    QWidget* FRowsHost = nullptr;
    TZelLabel* FLeftLabel = nullptr;
    TZelLabel* FRightLabel = nullptr;
    TZelComboBox* FLeftDatabase = nullptr;
    TZelComboBox* FRightDatabase = nullptr;
    TZelComboBox* FLeftObject = nullptr;
    TZelComboBox* FRightObject = nullptr;
    TZelToggleSwitch* FIncludeDataCheck = nullptr;
    TZelLabel* FCheckLabel = nullptr;
    TZelComboBox* FCheckDepthCombo = nullptr;
    TZelButton* FCompareButton = nullptr;
    TZelButton* FSwapButton = nullptr;
    TZelButton* FReportButton = nullptr;
    TZelProgressBar* FProgressBar = nullptr;
    TZelButton* FStopButton = nullptr;
    QTimer* FProgressTimer = nullptr;
    bool FRunning = false;
    // Holds the form's earlier close handler so that taking over the event does not lose it. If
    // that handler answers false, the window stays open even when nothing runs; if it answers
    // true, a run that cannot be interrupted still turns the answer to false.
    TEvent<QObject*, bool&> FSavedCloseQuery;
    TZelPageControl* FPages = nullptr;
    TZelTabSheet* FDifferencesTab = nullptr;
    TZelTabSheet* FScriptTab = nullptr;

    QWidget* FScriptRow = nullptr;
    TZelButton* FGenerateButton = nullptr;
    TZelButton* FExecuteButton = nullptr;
    TZelSynMemo* FScriptMemo = nullptr;
    TZelSynSQLiteSyn* FScriptHighlighter = nullptr;
    QSplitter* FScriptSplitter = nullptr;
    TZelGroupBox* FLogBox = nullptr;
    TZelMemo* FLogMemo = nullptr;
    // The editor holds only the current text, so the script last set has to be kept apart for
    // ReadScript to tell whether the user edited it.
    QString FGeneratedScript;
    // Independent of user edits: this flag is set from outside through SetScriptStale, while
    // ReadScript reports edits by comparing texts.
    bool FScriptStale = false;
    QString FLogText;

    TZelGroupBox* FObjectsBox = nullptr;
    QWidget* FShowRow = nullptr;
    TZelComboBox* FShowCombo = nullptr;
    TSQLiteDBGrid* FGrid = nullptr;
    TDataSource* FDataSource = nullptr;
    QSplitter* FSplitter = nullptr;
    TZelGroupBox* FDetailBox = nullptr;
    TZelLabel* FDetailLabel = nullptr;
    QString FDetail;
    QWidget* FModeRow = nullptr;
    QPushButton* FStructureButton = nullptr;
    QPushButton* FDataButton = nullptr;
    QWidget* FRowsHostPanel = nullptr;
    TSQLiteDBGrid* FRowsGrid = nullptr;
    QSplitter* FRowsSplitter = nullptr;
    TKorvaneDiffPanel* FRowDiffPanel = nullptr;
    QString FLeftRowText, FRightRowText;
    QWidget* FValueHost = nullptr;
    QWidget* FValueRow = nullptr;
    TZelLabel* FValueLabel = nullptr;
    TZelComboBox* FValueCombo = nullptr;
    QPushButton* FTextButton = nullptr;
    QPushButton* FHexButton = nullptr;
    QPushButton* FImageButton = nullptr;
    QWidget* FImageHost = nullptr;
    QWidget* FLeftImagePanel = nullptr;
    QWidget* FRightImagePanel = nullptr;
    TImage* FLeftImage = nullptr;
    TImage* FRightImage = nullptr;
    TZelLabel* FLeftImageLabel = nullptr;
    TZelLabel* FRightImageLabel = nullptr;
    // Kept apart from the controls so that the getters can answer while the refresh that displays
    // these texts is still waiting in the queue.
    QString FValueColumnsText, FValueColumnText, FValueModeText, FValueModesText;
    QString FLeftValueText, FRightValueText, FLeftImageHex, FRightImageHex;
    TDataSource* FRowsSource = nullptr;
    TKorvaneDiffPanel* FDiffPanel = nullptr;
    QString FLeftDDL, FRightDDL;

    QWidget* FBottomPanel = nullptr;
    TZelLabel* FStatusLabel = nullptr;
    TZelLabel* FEmptyLabel = nullptr;

    bool FHasResult = false;
    // A plain flag, not a counter. If guarded code calls other code that sets it and then clears
    // it to false, the outer guard ends early and later changes fire events; nested code must
    // restore the previous value instead.
    bool FUpdating = false;
    bool FBuilt = false;
    // A dirty flag has to be a member: Post takes it by reference and it stays set until the
    // queued refresh has run, which can be after the caller returned. A local variable would be
    // gone by then.
    bool FValuePaneDirty = false;
    bool FDetailModeDirty = false;
    bool FLayoutDirty = false;
    bool FInterruptible = false;
    // QElapsedTimer uses a monotonic clock where the platform has one, so changes of the system
    // time do not distort the measured run. Its elapsed time is meaningful only after start().
    QElapsedTimer FRunningSince;
    bool FStatusHeld = false;
    QString FShownValueColumns;
    bool FValuePaneShowsRow = false;
    TFont* FFont = nullptr;
};
