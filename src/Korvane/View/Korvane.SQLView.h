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
#include "Korvane.GridTabView.h"
#include "Zel.Button.h"
#include "Zel.SynMemo.h"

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
class TKorvaneSQLEditorPanel;
class TZelTabSheet;
class TZelTreeList;

using TSQLNewTabEvent = std::function<void(QObject* sender, const QString& sql)>;

// The statement at the caret of a text split there: Before ends at the
// caret, After starts there. The statement the caret is in, or the next
// one when the caret stands between statements, or the last one when only
// blanks follow the caret; empty when there is none.
QString StatementAroundCaret(QString Before, QString After);

class TKorvaneSQLView : public TKorvaneGridTabView
{
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(TZelSynMemo* SynMemo READ SynMemo)
    Q_PROPERTY(TZelButton* ExecuteButton READ ExecuteButton)
    Q_PROPERTY(TZelButton* ExplainButton READ ExplainButton)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)

public:
    explicit TKorvaneSQLView(QWidget* parent = nullptr);
    ~TKorvaneSQLView() override;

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
    const QString& FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString& Value);
    const QString& FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString& Value);
    // The text results', the editor's and its gutter's font.
    void SetEditorFont(TFont* Value) override;

    TNotifyEvent OnChange;
    TFileEvent OnDropFile;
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
    // The recent scripts at every popup entry of "OpenRecentSQLScript".
    void AfterBinding();

    QWidget* GetFocusControl() const override;
    void DisplayChanged() override { LayoutControls(); }

    // The statement at the caret; the plan's text and first line (1-based).
    QString StatementAtCaret() const;
    void PlanTextAndLine(QString& Text, int& Line) const;
    bool HasSelection() const;
    // The selection, or the whole text when nothing is selected.
    QString EditorSelectedSQL() const;
    QString EditorCaretLine() const;
    // Files dropped on the editor: only a drop of exactly one raises OnDropFile.
    void FilesDropped(const QStringList& Files);

    // Parts the tests and the main window read.
    TZelDBNavigator* Navigator() const { return FNavigator; }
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
    TZelLabel* FileNameLabel() const { return FFileNameLabel; }
    int ResultsHeight() const;
    const TQueryPlan* Plan() const { return FPlan.get(); }
    void CopyPlan();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void DataStateChanged() override;
    void LoadEnded() override { FitButtonRow(); }
    // The state label shows only where it leaves the buttons uncovered.
    void FitButtonRow();

private:
    void CreateControls();
    void LayoutControls();
    void UxGuideChanged(QObject* Sender, const QString& PropertyName);
    void EditorTextChanged();
    void EditorCaretMoved();
    void ApplyShowResults() override;
    void OpenResults(bool OnlyWhenLow);
    void ProgressHandler(QObject* Sender, bool& Continue);
    void StripStopped(QObject* Sender);
    void ApplyErrorHighlight();
    void ClearPlanPage();
    void ShowPlan(bool IsSelection, int Line);
    void FindingFocusChanged();
    void CreateIndexFromFinding();
    void PageChanged();
    void NavigatorClick(QObject* Sender, int Index, bool& Handled);

    QMenu* FSQLPopupMenu = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FTopPanel = nullptr;
    TKorvaneSQLEditorPanel* FEditorPanel = nullptr;
    TZelSynMemo* FSynMemo = nullptr;
    QWidget* FBottomPanel = nullptr;
    TZelPageControl* FPageControl = nullptr;
    TZelTabSheet* FResultsPage = nullptr;
    TZelTabSheet* FPlanPage = nullptr;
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
    TZelLabel* FFileNameLabel = nullptr;
    QObject* FDragDrop = nullptr;

    QString FSelectedSQL, FCurrentSQLLine;
    QString FFileNameCaption, FFileNameHint;
    QPointer<QObject> FProgressConnection;   // the connection whose OnProgress the run took over
    std::function<void(QObject*, bool&)> FSavedProgress;

    int FHighlightStart = -1;
    int FHighlightEnd = 0;
    bool FQueryInProgress = false;
    bool FQueryOperation = false;
    std::unique_ptr<TQueryPlan> FPlan;
    bool FExplainedOnce = false;
    bool FSettingText = false;
};
