#pragma once
// The SQL tab's view: the SQL editor on top and, below a splitter, the
// results area with the pages "Results" (the result grid or its text
// rendering) and "Plan" (the query plan and its findings); the navigator,
// Execute, Explain, the progress strip with its Stop and the state and
// file-name labels under the editor. It knows neither its view model nor
// the main view model: the factory (Korvane.SQLViewFactory) binds all of
// it by published names. The results area stays closed until a run leaves
// an open result, ShowSQLResults is called or a plan is shown. Main thread;
// owned by the tab's container.

#include "Korvane.ActionHandlers.h"
#include "Korvane.MetadataList.h"
#include "Zel.Button.h"
#include "Zel.Memo.h"
#include "Zel.SynMemo.h"
#include "Zel.Data.DB.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Grid.Options.h"
#include "Zel.UI.Settings.Intf.h"
#include "Zel.UI.ViewPanel.Vcl.h"

#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTreeWidgetItem;
class TDLSQLDataSet;
class TQueryPlan;
class TZelDBGrid;
class TZelDBNavigator;
class TZelLabel;
class TZelOperationProgress;
class TZelPageControl;
class TZelSynSQLiteSyn;
class TZelTabSheet;
class TZelTreeList;

using TSQLNewTabEvent = std::function<void(QObject* sender, const QString& sql)>;

// "Scanning..." while the count is unknown (negative), else "Reading rows... "
// with the count grouped in thousands.
QString ReadingRowsText(qint64 RowsRead);

// The statement at the caret of a text split there: Before ends at the
// caret, After starts there. The statement the caret is in, or the next
// one when the caret stands between statements; empty when there is none.
QString StatementAroundCaret(QString Before, QString After);

class TKorvaneSQLView : public TViewPanel
{
    Q_OBJECT
    Q_PROPERTY(TDataSource* DataSource READ DataSource)
    // The data source's dataset: the binding target of the result.
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(TZelSynMemo* SynMemo READ SynMemo)
    Q_PROPERTY(TZelButton* ExecuteButton READ ExecuteButton)
    Q_PROPERTY(TZelButton* ExplainButton READ ExplainButton)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(ZelUISettingsIntf::TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(TFont* EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(ZelUIGridOptions::TZelHorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(ZelUIGridOptions::TZelVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(TMetadataList* MetadataList READ MetadataList WRITE SetMetadataList)

public:
    explicit TKorvaneSQLView(QWidget* parent = nullptr);
    ~TKorvaneSQLView() override;

    TDataSource* DataSource() const { return FDataSource; }
    TDataSet* DataSet() const { return FDataSource->DataSet(); }
    void SetDataSet(TDataSet* Value);
    QString SQL() const;
    // A text that differs replaces the editor's as one undoable step.
    void SetSQL(const QString& Value);
    const QString& SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString& Value);
    const QString& CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString& Value);
    TZelSynMemo* SynMemo() const { return FSynMemo; }
    TZelButton* ExecuteButton() const { return FExecuteButton; }
    TZelButton* ExplainButton() const { return FExplainButton; }
    QMenu* SQLPopupMenu() const { return FSQLPopupMenu; }
    bool ShowFilter() const;
    void SetShowFilter(bool Value);
    bool CellSelect() const;
    void SetCellSelect(bool Value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool Value);
    bool CellAutoHeight() const;
    void SetCellAutoHeight(bool Value);
    bool ImmediateEditor() const { return FImmediateEditor; }
    void SetImmediateEditor(bool Value);
    bool ShowImages() const;
    void SetShowImages(bool Value);
    // Kept for the product grid's cell-editor buttons.
    bool ShowEditButtons() const { return FShowEditButtons; }
    void SetShowEditButtons(bool Value) { FShowEditButtons = Value; }
    bool ShowNullValues() const;
    void SetShowNullValues(bool Value);
    bool ShowHyperlinks() const;
    void SetShowHyperlinks(bool Value);
    const QString& FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString& Value);
    const QString& FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString& Value);
    TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(TShowResults Value);
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int Value);
    TFont* EditorFont() const { return FEditorFont; }
    void SetEditorFont(TFont* Value);
    bool HighlightSuspiciousValues() const;
    void SetHighlightSuspiciousValues(bool Value);
    ZelUIGridOptions::TZelHorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(ZelUIGridOptions::TZelHorzAlignment Value) { FHorzAlignment = Value; }
    ZelUIGridOptions::TZelVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(ZelUIGridOptions::TZelVertAlignment Value) { FVertAlignment = Value; }
    TMetadataList* MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList* Value) { FMetadataList = Value; }

    TNotifyEvent OnChange;
    TFileEvent OnDropFile;
    TNotifyEvent OnGridDblClick;
    // Raised by the progress strip's Stop, so a stopped run reads as aborted.
    TNotifyEvent OnQueryAborted;
    TFileEvent OnOpenRecentSQLScript;
    TSQLNewTabEvent OnNewSQLTab;

    Q_INVOKABLE void GetCurrentSQLStatement(QObject* Sender, QString& SQL);
    Q_INVOKABLE void SQLErrorPosition(QObject* Sender, const QString& ExecutedSQL, int APosition, int ALength);
    Q_INVOKABLE void ShowSQLResults(QObject* Sender);
    Q_INVOKABLE void ExplainQueryPlan(QObject* Sender);
    Q_INVOKABLE void QueryStarted(QObject* Sender);
    Q_INVOKABLE void QueryStopped(QObject* Sender);
    Q_INVOKABLE void HighlightersChange(QObject* Sender);
    void ShowProgressFor(TDLSQLDataSet* DataSet);
    // The recent scripts at every popup entry of "OpenRecentSQLScript".
    void AfterBinding();

    QWidget* GetFocusControl() const override;
    void DisplayChanged() override { LayoutControls(); }

    // The statement at the caret; the plan's text and first line (1-based).
    QString StatementAtCaret() const;
    void PlanTextAndLine(QString& Text, int& Line) const;
    // The selection, or the whole text when nothing is selected.
    QString EditorSelectedSQL() const;
    QString EditorCaretLine() const;
    // Files dropped on the editor: only a drop of exactly one raises OnDropFile.
    void FilesDropped(const QStringList& Files);

    // Parts the tests and the main window read.
    TZelDBGrid* Grid() const { return FGrid; }
    TZelDBNavigator* Navigator() const { return FNavigator; }
    QPlainTextEdit* TextResults() const { return FTextResults; }
    TZelPageControl* PageControl() const { return FPageControl; }
    TZelTabSheet* ResultsPage() const { return FResultsPage; }
    TZelTabSheet* PlanPage() const { return FPlanPage; }
    TZelTreeList* PlanTree() const { return FPlanTree; }
    TZelTreeList* FindingsTree() const { return FFindingsTree; }
    QWidget* FindingsPanel() const { return FFindingsPanel; }
    TZelButton* CreateIndexButton() const { return FCreateIndexButton; }
    TZelButton* CopyPlanButton() const { return FCopyButton; }
    TZelLabel* PlanHeader() const { return FPlanHeader; }
    TZelLabel* PlanEmptyLabel() const { return FPlanEmptyLabel; }
    QWidget* PlanEmptyPanel() const { return FPlanEmptyPanel; }
    TZelOperationProgress* Progress() const { return FProgress; }
    TZelLabel* StateLabel() const { return FStateLabel; }
    TZelLabel* FileNameLabel() const { return FFileNameLabel; }
    int ResultsHeight() const;
    const TQueryPlan* Plan() const { return FPlan.get(); }
    void CopyPlan();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    class TStateLink;

    void CreateControls();
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void EditorTextChanged();
    void EditorCaretMoved();
    void ApplyShowResults();
    void RenderText();
    void DataStateChanged();
    void OpenResults(bool OnlyWhenLow);
    void ProgressHandler(QObject* Sender, bool& Continue);
    void LoadBegin();
    void LoadEnd();
    void LoadProgress(qint64 RowsRead, bool& Cancel);
    void StripStopped(QObject* Sender);
    void ApplyErrorHighlight();
    void ClearPlanPage();
    void ShowPlan(bool IsSelection, int Line);
    void FindingFocusChanged();
    void CreateIndexFromFinding();
    void PageChanged();
    void NavigatorClick(QObject* Sender, int Index, bool& Handled);

    TDataSource* FDataSource;
    std::unique_ptr<TStateLink> FStateLink;
    QMenu* FSQLPopupMenu = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FTopPanel = nullptr;
    QWidget* FEditorPanel = nullptr;
    TZelSynMemo* FSynMemo = nullptr;
    TZelSynSQLiteSyn* FHighlighter = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelPageControl* FPageControl = nullptr;
    TZelTabSheet* FResultsPage = nullptr;
    TZelTabSheet* FPlanPage = nullptr;
    TZelMemo* FTextResults = nullptr;
    TZelDBGrid* FGrid = nullptr;
    QWidget* FPlanHeaderPanel = nullptr;
    TZelButton* FCopyButton = nullptr;
    TZelLabel* FPlanHeader = nullptr;
    QWidget* FFindingsPanel = nullptr;
    QWidget* FFindingsButtonPanel = nullptr;
    TZelButton* FCreateIndexButton = nullptr;
    TZelTreeList* FFindingsTree = nullptr;
    QWidget* FPlanEmptyPanel = nullptr;
    TZelLabel* FPlanEmptyLabel = nullptr;
    QWidget* FExplainPanel = nullptr;
    TZelButton* FPlanExplainButton = nullptr;
    TZelTreeList* FPlanTree = nullptr;
    QWidget* FButtonsPanel = nullptr;
    TZelDBNavigator* FNavigator = nullptr;
    TZelButton* FExecuteButton = nullptr;
    TZelButton* FExplainButton = nullptr;
    TZelOperationProgress* FProgress = nullptr;
    TZelLabel* FStateLabel = nullptr;
    TZelLabel* FFileNameLabel = nullptr;
    QObject* FDragDrop = nullptr;

    QString FSelectedSQL, FCurrentSQLLine;
    QString FFileNameCaption, FFileNameHint;
    TShowResults FShowResults = srGrid;
    int FMaxTextSize = 16;
    TFont* FEditorFont;
    bool FImmediateEditor = false;
    bool FShowEditButtons = false;
    ZelUIGridOptions::TZelHorzAlignment FHorzAlignment = ZelUIGridOptions::taDefault;
    ZelUIGridOptions::TZelVertAlignment FVertAlignment = ZelUIGridOptions::taVDefault;
    QPointer<TMetadataList> FMetadataList;
    QPointer<QObject> FProgressConnection;   // the connection whose OnProgress the run took over
    std::function<void(QObject*, bool&)> FSavedProgress;
    QPointer<TDLSQLDataSet> FProgressDataSet;

    int FHighlightStart = -1;
    int FHighlightEnd = 0;
    bool FQueryInProgress = false;
    bool FQueryOperation = false;
    int FReadsRunning = 0;
    std::unique_ptr<TQueryPlan> FPlan;
    bool FExplainedOnce = false;
    bool FSettingText = false;
};
