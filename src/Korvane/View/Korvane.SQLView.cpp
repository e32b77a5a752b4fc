/*
 * Joins the SQL editor, the button row and the result and plan pages of a query tab. Text and
 * caret changes renew the selected SQL and the caret line and fire OnChange; the statement at the
 * caret, or the selection, feeds the query plan. QueryStarted takes over the database's progress
 * handler and QueryStopped gives it back, so the two belong together, and the destructor calls the
 * second for a run still open. The rows of the findings tree point into FPlan, so the page is
 * cleared before the plan is replaced.
 */
#include "Korvane.SQLView.h"

#include "Korvane.DBGrid.h"
#include "Korvane.SQLEditorPanel.h"

#include "Korvane.AutoComplete.Vcl.h"
#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.CompletionContext.h"
#include "Korvane.CompletionProposal.Vcl.h"
#include "Korvane.DataTools.Vcl.h"
#include "Korvane.MainDataPopup.Intf.h"
#include "Korvane.QueryPlan.h"
#include "Korvane.TextPopup.Intf.h"
#include "Korvane.Tools.h"
#include "Korvane.ViewTools.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.DBNavigator.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.TreeList.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.DragDrop.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <Qsci/qscilexer.h>

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneSQLView, ZEL_EVENT(TKorvaneSQLView, OnChange), ZEL_EVENT(TKorvaneSQLView, OnDropFile),
                    ZEL_EVENT(TKorvaneSQLView, OnGridDblClick), ZEL_EVENT(TKorvaneSQLView, OnQueryAborted),
                    ZEL_EVENT(TKorvaneSQLView, OnOpenRecentSQLScript), ZEL_EVENT(TKorvaneSQLView, OnNewSQLTab))

namespace {

// Limits how many places SQLErrorPosition tries; if none of the first 64 occurrences surrounds the
// caret, nothing is highlighted.
constexpr int kMaxHighlightOccurrences = 64;

QWidget* Panel(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(false);
    return w;
}

// Byte offsets of Scintilla's UTF-8 buffer and character positions of the text.
int CharToByte(const QString& Text, int CharPos)
{
    // In "é = 1" character position 2 is byte 3, since "é" takes two bytes. Characters are UTF-16
    // units here, as in QString.
    return int(Text.left(CharPos).toUtf8().size());
}

// The position must lie on a character boundary; a cut inside a multi-byte sequence would be
// counted as a replacement character.
int ByteToChar(const QByteArray& Utf8, int BytePos)
{
    return int(QString::fromUtf8(Utf8.left(BytePos)).size());
}

QString LineText(const QsciScintilla* Editor, int Line)
{
    // QScintilla returns a line with its line end, "\n" or "\r\n"; both are cut, so callers get
    // the bare text.
    QString s = Editor->text(Line);
    while (s.endsWith(u'\n') || s.endsWith(u'\r'))
        s.chop(1);
    return s;
}

bool HasRecentScriptsEntry(const QList<QAction*>& Entries)
{
    for (const QAction* a : Entries) {
        if (!a->menu())
            continue;
        // Looks only at actions that carry a submenu, and goes down into each of them. The name
        // needs to match at its end alone, so a prefixed name is found too.
        if (a->objectName().endsWith(u"OpenRecentSQLScript"_s, Qt::CaseInsensitive)
            || HasRecentScriptsEntry(a->menu()->actions()))
            return true;
    }
    return false;
}

void SetupTreeList(TZelTreeList* Tree)
{
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    Tree->setRootIsDecorated(true);
    Tree->setWordWrap(true);
    // Wrapped texts make rows of different heights; with uniform heights the tree would give each
    // row the height of the first.
    Tree->setUniformRowHeights(false);
    Tree->header()->setSectionsMovable(false);
    Tree->header()->setStretchLastSection(true);
}

// TrimToCurrentStatement; but where only blanks follow the caret, which
// stands after the text's last statement (people press the key right after
// its ";"), that statement. Skipped counts the line breaks between its end
// and the caret.
void TrimToStatementAtCaret(QString& Before, QString& After, int& Skipped)
{
    Skipped = 0;
    // The trim works on copies because the split below needs the untrimmed text before the caret.
    QString before = Before, after = After;
    TrimToCurrentStatement(before, after);
    if (!(before + after).trimmed().isEmpty()) {
        Before = before;
        After = after;
        return;
    }
    // Walks back from the caret over blank pieces. If the split yields "SELECT 1;" and "\n\n", the
    // blank piece adds 2 to Skipped and the first one becomes the result.
    QStringList statements;
    SplitSQLStatements(Before, statements);
    for (qsizetype i = statements.size() - 1; i >= 0; --i) {
        if (statements[i].trimmed().isEmpty()) {
            Skipped += int(statements[i].count(u'\n'));
            continue;
        }
        Before = statements[i];
        // The statement found lies wholly before the caret, so nothing after it belongs to the
        // result.
        After.clear();
        return;
    }
    // No statement stands before the caret either: the blank trim goes out, and the breaks counted
    // on the way are dropped.
    Before = before;
    After = after;
    Skipped = 0;
}

} // namespace

// Takes both halves by value because the trim rewrites them. The joined text no longer tells where
// the caret was; PlanTextAndLine keeps the halves apart for that reason.
QString StatementAroundCaret(QString Before, QString After)
{
    int skipped = 0;
    TrimToStatementAtCaret(Before, After, skipped);
    return Before + After;
}

TKorvaneSQLView::TKorvaneSQLView(QWidget* parent) : TKorvaneGridTabView(parent)
{
    setObjectName(u"SQLView"_s);
    // Has to come before the rest: the layout and the fitting of the button row use the controls
    // without testing for null.
    CreateControls();
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneSQLView::UxGuideChanged>(this));
    LayoutControls();
    ApplyShowResults();
}

TKorvaneSQLView::~TKorvaneSQLView()
{
    // The guide is shared and can outlive this view, so the observer must go or a later change
    // would call a destroyed object.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneSQLView::UxGuideChanged>(this));
    // A run still open has put a handler on the database that captures this view; stopping puts
    // the former handler back.
    QueryStopped(this);
    FPlan.reset();
    // The editor must be signed off while it still exists; the child widgets are deleted by
    // QWidget's destructor, after this body.
    RemoveBindings({FEditorPanel, FSynMemo});
    RemoveAutoCompleteEditor(FSynMemo);
    RemoveCompletionEditor(FSynMemo);
}

void TKorvaneSQLView::CreateControls()
{
    FSQLPopupMenu = new QMenu(this);
    FSQLPopupMenu->setObjectName(u"SQLPopupMenu"_s);

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setChildrenCollapsible(true);
    FSplitter->setOpaqueResize(false);   // the line resize style
    SetControlAlign(FSplitter, alClient);

    FTopPanel = Panel(FSplitter);
    auto* topLayout = new QVBoxLayout(FTopPanel);
    topLayout->setSpacing(0);
    FEditorPanel = new TKorvaneSQLEditorPanel(FTopPanel);
    FSynMemo = FEditorPanel->SynMemo();
    FSynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    topLayout->addWidget(FEditorPanel, 1);
    AddAutoCompleteEditor(FSynMemo);
    AddCompletionEditor(FSynMemo);
    connect(FSynMemo, &QsciScintilla::textChanged, this, &TKorvaneSQLView::EditorTextChanged);
    connect(FSynMemo, &QsciScintilla::selectionChanged, this, &TKorvaneSQLView::EditorCaretMoved);
    connect(FSynMemo, &QsciScintilla::cursorPositionChanged, this, &TKorvaneSQLView::EditorCaretMoved);
    connect(FSynMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The line is renewed before the menu opens, and it is the caret's line, not the one under
        // the mouse pointer.
        SetCurrentSQLLine(EditorCaretLine());
        FSQLPopupMenu->popup(FSynMemo->mapToGlobal(at));
    });

    FButtonsPanel = Panel(FTopPanel);
    auto* buttons = new QHBoxLayout(FButtonsPanel);
    FNavigator = new TZelDBNavigator(FButtonsPanel);
    FNavigator->SetDataSource(DataSource());
    FNavigator->SetButtonHint(nbDelete, LoadResString(u"Delete selected records"_s));
    FNavigator->SetButtonVisible(nbFilter, false);
    FNavigator->OnButtonClick = TNavigatorButtonClickEvent::Of<&TKorvaneSQLView::NavigatorClick>(this);
    FExecuteButton = new TZelButton(FButtonsPanel);
    FExecuteButton->setObjectName(u"ExecuteButton"_s);
    FExecuteButton->SetAutoWidth(true);
    FExecuteButton->SetCaption(LoadResString(u"Execute"_s));
    FExplainButton = new TZelButton(FButtonsPanel);
    FExplainButton->setObjectName(u"ExplainButton"_s);
    FExplainButton->SetAutoWidth(true);
    FExplainButton->SetCaption(LoadResString(u"Explain"_s));
    FProgress->OnCancelled = TNotifyEvent::Of<&TKorvaneSQLView::StripStopped>(this);
    FFileNameLabel = new TZelLabel(FButtonsPanel);
    FFileNameLabel->setObjectName(u"FileNameLabel"_s);
    FFileNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long script name must not widen the row: the label asks for no width and, with its stretch
    // of 1, takes what the fixed controls leave.
    FFileNameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetControlShowHint(FFileNameLabel, true);
    for (QWidget* w : {static_cast<QWidget*>(FNavigator), static_cast<QWidget*>(FExecuteButton),
                       static_cast<QWidget*>(FExplainButton), static_cast<QWidget*>(FProgress),
                       static_cast<QWidget*>(FStateLabel)})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(FNavigator);
    buttons->addWidget(FExecuteButton);
    buttons->addWidget(FExplainButton);
    buttons->addWidget(FProgress);
    buttons->addWidget(FFileNameLabel, 1);
    buttons->addWidget(FStateLabel);
    topLayout->addWidget(FButtonsPanel);
    FButtonsPanel->installEventFilter(this);
    FProgress->installEventFilter(this);

    FBottomPanel = Panel(FSplitter);
    auto* bottomLayout = new QVBoxLayout(FBottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    FPageControl = new TZelPageControl(FBottomPanel);
    bottomLayout->addWidget(FPageControl);
    FResultsPage = FPageControl->AddTab(LoadResString(u"Results"_s));
    FPlanPage = FPageControl->AddTab(LoadResString(u"Plan"_s));
    FPageControl->SetActivePage(FResultsPage);
    // Connected after the first page is chosen, so that building the pages does not run
    // PageChanged.
    connect(FPageControl, &QTabWidget::currentChanged, this, &TKorvaneSQLView::PageChanged);

    // the pages are our own boxes, not aligned containers
    delete FResultsPage->layout();
    delete FPlanPage->layout();
    // The text and the grid result share one page; adding them to its layout also makes the page
    // their parent.
    auto* resultsLayout = new QVBoxLayout(FResultsPage);
    resultsLayout->addWidget(FTextResults);
    resultsLayout->addWidget(FGrid);

    auto* planLayout = new QVBoxLayout(FPlanPage);
    planLayout->setContentsMargins(0, 0, 0, 0);
    planLayout->setSpacing(0);
    FPlanHeaderPanel = Panel(FPlanPage);
    auto* header = new QHBoxLayout(FPlanHeaderPanel);
    FPlanHeader = new TZelLabel(FPlanHeaderPanel);
    FPlanHeader->setObjectName(u"PlanHeader"_s);
    FPlanHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetControlShowHint(FPlanHeader, true);
    FCopyButton = new TZelButton(FPlanHeaderPanel);
    FCopyButton->setObjectName(u"CopyPlanButton"_s);
    FCopyButton->SetAutoWidth(true);
    FCopyButton->SetCaption(LoadResString(u"Copy"_s));
    connect(FCopyButton, &QPushButton::clicked, this, &TKorvaneSQLView::CopyPlan);
    header->addWidget(FPlanHeader, 1);
    header->addWidget(FCopyButton);
    planLayout->addWidget(FPlanHeaderPanel);

    FPlanEmptyPanel = Panel(FPlanPage);
    auto* empty = new QVBoxLayout(FPlanEmptyPanel);
    FPlanEmptyLabel = new TZelLabel(FPlanEmptyPanel);
    FPlanEmptyLabel->setObjectName(u"PlanEmptyLabel"_s);
    FPlanEmptyLabel->setWordWrap(true);
    FPlanEmptyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FPlanEmptyLabel->setText(LoadResString(u"No plan yet. Explain the statement the cursor is in, or the selected text."_s));
    FExplainPanel = Panel(FPlanEmptyPanel);
    auto* explain = new QHBoxLayout(FExplainPanel);
    FPlanExplainButton = new TZelButton(FExplainPanel);
    FPlanExplainButton->setObjectName(u"PlanExplainButton"_s);
    FPlanExplainButton->SetAutoWidth(true);
    FPlanExplainButton->SetCaption(LoadResString(u"Explain"_s));
    connect(FPlanExplainButton, &QPushButton::clicked, this, [this] { ExplainQueryPlan(this); });
    explain->addWidget(FPlanExplainButton);
    explain->addStretch(1);
    empty->addWidget(FPlanEmptyLabel);
    empty->addWidget(FExplainPanel);
    empty->addStretch(1);
    planLayout->addWidget(FPlanEmptyPanel, 1);

    FPlanTree = new TZelTreeList(FPlanPage);
    FPlanTree->setObjectName(u"PlanTree"_s);
    SetupTreeList(FPlanTree);
    FPlanTree->setHeaderLabels({LoadResString(u"Operation"_s), LoadResString(u"Object"_s), LoadResString(u"Notes"_s)});
    FPlanTree->setColumnWidth(0, 500);
    FPlanTree->setColumnWidth(1, 160);
    FPlanTree->setColumnWidth(2, 120);
    // The columns fit the tree's width: the operation takes what the others leave,
    // so no column hides behind a horizontal scroll bar in a narrow window.
    FPlanTree->header()->setStretchLastSection(false);
    FPlanTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The plan page starts with the empty panel showing; ShowPlan swaps the two according to
    // whether there is a plan.
    FPlanTree->hide();
    planLayout->addWidget(FPlanTree, 1);

    FFindingsPanel = Panel(FPlanPage);
    auto* findings = new QVBoxLayout(FFindingsPanel);
    findings->setSpacing(0);
    FFindingsTree = new TZelTreeList(FFindingsPanel);
    FFindingsTree->setObjectName(u"FindingsTree"_s);
    SetupTreeList(FFindingsTree);
    FFindingsTree->setHeaderHidden(true);
    FFindingsTree->setRootIsDecorated(false);
    FFindingsTree->setColumnCount(1);
    FFindingsTree->setColumnWidth(0, 600);
    connect(FFindingsTree, &QTreeWidget::currentItemChanged, this, &TKorvaneSQLView::FindingFocusChanged);
    // The slot drops the signal's arguments and reads the tree's current item, which the first
    // press of the double click has already set.
    connect(FFindingsTree, &QTreeWidget::itemDoubleClicked, this, &TKorvaneSQLView::CreateIndexFromFinding);
    FFindingsButtonPanel = Panel(FFindingsPanel);
    auto* findingButtons = new QHBoxLayout(FFindingsButtonPanel);
    FCreateIndexButton = new TZelButton(FFindingsButtonPanel);
    FCreateIndexButton->setObjectName(u"CreateIndexButton"_s);
    FCreateIndexButton->SetAutoWidth(true);
    FCreateIndexButton->SetCaption(LoadResString(u"Create Index..."_s));
    FCreateIndexButton->setEnabled(false);
    connect(FCreateIndexButton, &QPushButton::clicked, this, &TKorvaneSQLView::CreateIndexFromFinding);
    findingButtons->addWidget(FCreateIndexButton);
    findingButtons->addStretch(1);
    findings->addWidget(FFindingsTree, 1);
    findings->addWidget(FFindingsButtonPanel);
    FFindingsPanel->hide();
    planLayout->addWidget(FFindingsPanel);

    FSplitter->addWidget(FTopPanel);
    FSplitter->addWidget(FBottomPanel);
    // When the view grows, the editor takes the added height and the lower pane keeps its own.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    // The lower pane starts closed; OpenResults gives it height once there is a result or a plan
    // to show.
    FSplitter->setSizes({1, 0});

    auto* drop = new TDragDrop(this);
    drop->SetDropTarget(FSynMemo);
    drop->SetOnDrop([this](QObject*, const QPoint&, TStringList* files) { FilesDropped(files->Lines()); });
    drop->SetAcceptDrag(true);
    FDragDrop = drop;
}

// Sets the sizes that depend on the guide or the font. It runs again on each resize and guide
// change, so it sets absolute values and never adds to earlier ones.
void TKorvaneSQLView::LayoutControls()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int b = ux->GetCommandButtonHeight();
    const int w = fontMetrics().height();
    FTopPanel->layout()->setContentsMargins(h, v, h, 0);
    // The handle stays at least 8 pixels high to be easy to grab: a guide value of 5 gives 8, one
    // of 10 gives 10.
    FSplitter->setHandleWidth(std::max(8, ux->GetDefaultSplitterHeight()));
    FButtonsPanel->setFixedHeight(b + 2 * v);
    auto* buttons = static_cast<QHBoxLayout*>(FButtonsPanel->layout());
    buttons->setContentsMargins(0, v, 0, v);
    buttons->setSpacing(h);
    // One square per visible button: 10 buttons at a height of 25 make 250 by 25. Hiding or
    // showing a button therefore needs a new layout pass.
    FNavigator->setFixedSize(FNavigator->VisibleButtonCount() * b, b);
    FFileNameLabel->setContentsMargins(h, 0, h, 0);
    // two texts side by side need a gap a reader sees
    FStateLabel->setContentsMargins(ux->GetSpacingUnrelatedControlsHorz(), 0, h, 0);
    for (TZelButton* button : {FExecuteButton, FExplainButton, FCopyButton, FCreateIndexButton, FPlanExplainButton})
        button->setFixedHeight(b);
    FProgress->setFixedHeight(b);
    FResultsPage->layout()->setContentsMargins(h, v, h, v);
    // The explain panel's layout has a bottom margin of v, so the panel is that much higher;
    // otherwise its button would not fit at full height.
    for (QWidget* panel : {FPlanHeaderPanel, FFindingsButtonPanel, FExplainPanel})
        panel->setFixedHeight(b + (panel == FExplainPanel ? v : 0));
    FPlanHeaderPanel->layout()->setContentsMargins(h, 0, h, 0);
    FFindingsButtonPanel->layout()->setContentsMargins(h, 0, h, 0);
    FExplainPanel->layout()->setContentsMargins(0, 0, h, v);
    FPlanEmptyPanel->layout()->setContentsMargins(h, v, h, v);
    // Leaves room for two lines of wrapped text and 4 pixels: a font height of 16 gives 36.
    FPlanEmptyLabel->setMinimumHeight(2 * w + 4);
    FFindingsPanel->layout()->setContentsMargins(h, v, h, 0);
    static_cast<QVBoxLayout*>(FPlanPage->layout())->setContentsMargins(0, 0, 0, 0);
    FPlanTree->setContentsMargins(h, v, h, v);
}

void TKorvaneSQLView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

void TKorvaneSQLView::resizeEvent(QResizeEvent* Event)
{
    TViewPanel::resizeEvent(Event);
    LayoutControls();
    FitButtonRow();
}

// Only watches and never consumes an event, so the base class sees them all. The strip's
// ShowToParent and HideToParent are used because they also arrive while the tab itself is not on
// screen, when plain show events do not.
bool TKorvaneSQLView::eventFilter(QObject* Watched, QEvent* Event)
{
    // The row's own width is known only once its layout has placed it; the
    // progress strip takes its room when it shows.
    if ((Watched == FButtonsPanel && Event->type() == QEvent::Resize)
        || (Watched == FProgress && (Event->type() == QEvent::ShowToParent || Event->type() == QEvent::HideToParent)))
        FitButtonRow();
    return TKorvaneGridTabView::eventFilter(Watched, Event);
}

void TKorvaneSQLView::FitButtonRow()
{
    // A running statement's strip, with its Stop, comes before the navigator,
    // whose buttons wait for the result anyway: in a row too narrow for both
    // the navigator steps aside while the strip shows.
    bool navigator = ShowResults() == srGrid && FPageControl->ActivePage() == FResultsPage;
    // Asks for the strip's own hidden flag, as isVisible would also be false whenever the whole
    // tab is in the background.
    if (navigator && !FProgress->isHidden()) {
        const auto* row = FButtonsPanel->layout();
        // Adds up the four controls with a gap after each. Widths of 250, 80, 80 and 200 with gaps
        // of 5 and no margins need 630 pixels, so a row of 600 hides the navigator and one of 630
        // keeps it.
        int needed = row->contentsMargins().left() + row->contentsMargins().right();
        for (const QWidget* w : {static_cast<QWidget*>(FNavigator), static_cast<QWidget*>(FExecuteButton),
                                 static_cast<QWidget*>(FExplainButton), static_cast<QWidget*>(FProgress)})
            needed += std::max(w->minimumWidth(), w->sizeHint().width()) + row->spacing();
        navigator = needed <= FButtonsPanel->width();
    }
    FNavigator->setVisible(navigator);
    // The script's name comes before the state: the state label shows only
    // where the whole name fits beside it, never leaving the name's tail.
    FitStateLabel(FButtonsPanel, {FNavigator, FExecuteButton, FExplainButton, FProgress, FFileNameLabel});
}

void TKorvaneSQLView::DataStateChanged()
{
    // The base class handles the change first, so the row is fitted to the controls as they are
    // afterwards.
    TKorvaneGridTabView::DataStateChanged();
    FitButtonRow();
}

QWidget* TKorvaneSQLView::GetFocusControl() const
{
    return FSynMemo;
}

QString TKorvaneSQLView::SQL() const
{
    return FSynMemo->text();
}

void TKorvaneSQLView::SetSQL(const QString& Value)
{
    // An unchanged text returns here, which keeps the caret and the undo history and fires no
    // change.
    if (Value == FSynMemo->text())
        return;
    // one undoable replacement: QScintilla's setText would clear the undo history
    const QByteArray bytes = Value.toUtf8();
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_TARGETWHOLEDOCUMENT);
    // The length is that of the UTF-8 bytes, not of the characters; a character count would cut
    // off text with any non-ASCII character in it.
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    // Replacing the target does not place the caret by itself, so it is sent to the start of the
    // new text.
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
}

void TKorvaneSQLView::SetSelectedSQL(const QString& Value)
{
    // OnChange fires on a real change only, so the editor's signals may call this as often as they
    // like.
    if (FSelectedSQL == Value)
        return;
    FSelectedSQL = Value;
    if (OnChange)
        OnChange(this);
}

void TKorvaneSQLView::SetCurrentSQLLine(const QString& Value)
{
    if (FCurrentSQLLine == Value)
        return;
    FCurrentSQLLine = Value;
    if (OnChange)
        OnChange(this);
}

// Writes the two fields directly because their setters would each fire OnChange. An edit gives one
// notice here, with both values already renewed, and the caret signals that find the same values
// stay silent.
void TKorvaneSQLView::EditorTextChanged()
{
    const QString selected = EditorSelectedSQL();
    if (FSelectedSQL != selected)
        FSelectedSQL = selected;
    FCurrentSQLLine = EditorCaretLine();
    if (OnChange)
        OnChange(this);
}

// Serves both the selection and the caret signal; when one move raises both, the second call finds
// nothing new and fires nothing.
void TKorvaneSQLView::EditorCaretMoved()
{
    SetSelectedSQL(EditorSelectedSQL());
    SetCurrentSQLLine(EditorCaretLine());
}

bool TKorvaneSQLView::HasSelection() const
{
    // Asked of the editor itself: QScintilla's own flag is only renewed when the
    // selection is claimed, so it still says "selected" after typing replaced a selection.
    return FSynMemo->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEMPTY) == 0;
}

QString TKorvaneSQLView::EditorSelectedSQL() const
{
    // Without a selection the whole text counts as the selected SQL.
    return HasSelection() ? FSynMemo->selectedText() : FSynMemo->text();
}

QString TKorvaneSQLView::EditorCaretLine() const
{
    int line = 0, index = 0;
    FSynMemo->getCursorPosition(&line, &index);
    return LineText(FSynMemo, line);
}

QString TKorvaneSQLView::StatementAtCaret() const
{
    int line = 0, index = 0;
    FSynMemo->getCursorPosition(&line, &index);
    QStringList lines;
    for (int i = 0; i < FSynMemo->lines(); ++i)
        lines.append(LineText(FSynMemo, i));
    QString before, after;
    // The editor counts lines and columns from 0, GetTextAroundCaret is given them from 1: a caret
    // at the very start goes in as 1, 1.
    GetTextAroundCaret(lines, line + 1, index + 1, before, after);
    return StatementAroundCaret(before, after);
}

void TKorvaneSQLView::PlanTextAndLine(QString& Text, int& Line) const
{
    int line = 0, index = 0;
    // A selection is taken exactly as it stands, without trimming to a statement, and its line is
    // the one where it begins, counted from 1.
    if (HasSelection()) {
        int lineTo = 0, indexTo = 0;
        FSynMemo->getSelection(&line, &index, &lineTo, &indexTo);
        Text = FSynMemo->selectedText();
        Line = line + 1;
        return;
    }
    FSynMemo->getCursorPosition(&line, &index);
    QStringList lines;
    for (int i = 0; i < FSynMemo->lines(); ++i)
        lines.append(LineText(FSynMemo, i));
    QString before, after;
    GetTextAroundCaret(lines, line + 1, index + 1, before, after);
    int skipped = 0;
    TrimToStatementAtCaret(before, after, skipped);
    Text = before + after;
    Line = line + 1 - int(before.count(u'\n')) - skipped;
}

void TKorvaneSQLView::GetCurrentSQLStatement(QObject*, QString& SQL)
{
    SQL = StatementAtCaret();
}

void TKorvaneSQLView::FilesDropped(const QStringList& Files)
{
    // Takes a single file; a drop of several is ignored.
    if (Files.size() == 1 && OnDropFile)
        OnDropFile(this, Files.first());
}

void TKorvaneSQLView::NavigatorClick(QObject*, int Index, bool& Handled)
{
    // Other buttons return with Handled untouched.
    if (Index != nbDelete)
        return;
    Handled = false;   // the grid asks and deletes the selected rows instead
    FGrid->PromptDeleteSelectedRows();
}

// --- error highlight ---------------------------------------------------------------

void TKorvaneSQLView::SQLErrorPosition(QObject*, const QString& ExecutedSQL, int APosition, int ALength)
{
    // Positions count from 1, so 0 or less means there is no place to show.
    if (ExecutedSQL.isEmpty() || APosition <= 0)
        return;
    const QString text = FSynMemo->text();
    const QByteArray utf8 = text.toUtf8();
    // The start of the selection stands for the caret, so a run of selected text is found at its
    // own beginning.
    int selStart = int(FSynMemo->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const int caret = ByteToChar(utf8, selStart) + 1;
    int from = 1;
    // The same statement may stand in the text several times. Each occurrence is tried in turn
    // until one encloses the caret, as that is the one that was run.
    for (int n = 0; n < kMaxHighlightOccurrences; ++n) {
        int start = 0, end = 0, mapped = 0;
        if (!FindIgnoringBlanks(text, ExecutedSQL, from, APosition, start, end, mapped))
            break;
        // The blanks around the run text are its own: the caret rests on the
        // empty line after a script as often as inside it.
        int first = start, last = end;
        while (first > 1 && IsBlankChar(text.at(first - 2)))
            --first;
        while (last < int(text.size()) && IsBlankChar(text.at(last)))
            ++last;
        // first and last count from 1 and both belong to the match; a caret right behind the last
        // character still counts. A match from 1 to 8 accepts caret positions 1 to 9.
        if (first <= caret && last + 1 >= caret) {
            // mapped is the error's place in the editor's text, whose blanks may differ from the
            // executed SQL. It becomes a 0-based start with an exclusive end: 8 with a length of 3
            // gives 7 and 10.
            FHighlightStart = mapped - 1;
            FHighlightEnd = FHighlightStart + ALength;
            // after the run and its error box
            QTimer::singleShot(0, this, &TKorvaneSQLView::ApplyErrorHighlight);
            return;
        }
        // Moves on by one character from the match's start, so the search always advances and
        // overlapping matches are not missed.
        from = start + 1;
    }
}

void TKorvaneSQLView::ApplyErrorHighlight()
{
    // A negative start means nothing is pending. It is reset below, so a second queued call does
    // nothing.
    if (FHighlightStart < 0)
        return;
    const QString text = FSynMemo->text();
    const int start = CharToByte(text, FHighlightStart);
    // Keeps the end from falling before the start if the length is negative.
    const int end = CharToByte(text, std::max(FHighlightStart, FHighlightEnd));
    FHighlightStart = -1;
    // Selects twice because the editor scrolls to the caret's end of a selection: first with the
    // caret at the start, then at the end, where it stays.
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_SETSEL, long(end), long(start));
    FSynMemo->SendScintilla(QsciScintillaBase::SCI_SETSEL, long(start), long(end));
    FSynMemo->ensureCursorVisible();
    // The focus is taken only when the editor is on screen, so a tab in the background does not
    // pull it over.
    if (FSynMemo->isVisible() && FSynMemo->isEnabled())
        FSynMemo->setFocus();
}

// --- results ----------------------------------------------------------------------

int TKorvaneSQLView::ResultsHeight() const
{
    const QList<int> sizes = FSplitter->sizes();
    return sizes.size() > 1 ? sizes[1] : 0;
}

// With OnlyWhenLow a pane of useful height keeps the size the user gave it; below three text boxes
// it is opened to half. At a box height of 24, 71 pixels are enlarged and 72 stay. An odd total
// leaves the extra pixel to the editor: 601 becomes 301 and 300.
void TKorvaneSQLView::OpenResults(bool OnlyWhenLow)
{
    const int total = std::max(height(), FSplitter->height());
    if (!OnlyWhenLow || ResultsHeight() < 3 * UxGuide()->GetTextBoxHeight())
        FSplitter->setSizes({total - total / 2, total / 2});
}

void TKorvaneSQLView::ShowSQLResults(QObject*)
{
    OpenResults(false);
    FPageControl->SetActivePage(FResultsPage);
}

void TKorvaneSQLView::PageChanged()
{
    ApplyShowResults();
}

void TKorvaneSQLView::ApplyShowResults()
{
    TKorvaneGridTabView::ApplyShowResults();
    FitButtonRow();   // which shows the navigator for a grid result
}

void TKorvaneSQLView::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    // The base class goes first because the font passed on is the one it holds, not Value itself.
    TKorvaneGridTabView::SetEditorFont(Value);
    FEditorPanel->SetEditorFont(*EditorFont());
}

void TKorvaneSQLView::SetFileNameCaption(const QString& Value)
{
    FFileNameCaption = Value;
    FFileNameLabel->setText(Value);
    FitButtonRow();   // a longer name may leave no room for the state
}

void TKorvaneSQLView::SetFileNameHint(const QString& Value)
{
    FFileNameHint = Value;
    SetControlHint(FFileNameLabel, Value);
}

void TKorvaneSQLView::HighlightersChange(QObject*)
{
    FEditorPanel->ApplyScheme();
}

// --- progress -----------------------------------------------------------------------

void TKorvaneSQLView::QueryStarted(QObject*)
{
    TDLSQLiteMetadata* current = MetadataList() ? MetadataList()->CurrentMetadata() : nullptr;
    TDLSQLiteDatabase* db = current ? current->Database() : nullptr;
    // A second start during a run must not get through: it would save this view's own handler as
    // the former one, and QueryStopped would then put that back for good.
    if (!db || FQueryInProgress)
        return;
    FSavedProgress = db->OnProgress;
    db->OnProgress = [this](QObject* sender, bool& go) { ProgressHandler(sender, go); };
    // Remembered so that the stop restores the handler on this same database, even if another one
    // is current by then.
    FProgressConnection = db;
    FQueryInProgress = true;
    FQueryOperation = true;
    FProgress->BeginOperation();
}

void TKorvaneSQLView::ProgressHandler(QObject*, bool& Continue)
{
    if (!FQueryInProgress)
        return;
    if (ReadsRunning() == 0)
        FProgress->Report(LoadResString(u"Executing..."_s));
    // The strip's Stop is only polled here, so it takes effect at the database's next progress
    // call. Continue is left as it came otherwise.
    if (FProgress->Cancelled())
        Continue = false;
}

void TKorvaneSQLView::StripStopped(QObject*)
{
    // A cancel while no statement runs is not passed on as an aborted query.
    if (FQueryInProgress && OnQueryAborted)
        OnQueryAborted(this);
}

void TKorvaneSQLView::QueryStopped(QObject*)
{
    // Closes the strip's operation once for each begin; a call without a run, as from the
    // destructor, leaves it alone.
    if (FQueryOperation) {
        FQueryOperation = false;
        FProgress->EndOperation();
    }
    FQueryInProgress = false;
    // the handler that was there before the run goes back (as a rule none)
    if (auto* db = qobject_cast<TDLSQLiteDatabase*>(FProgressConnection.data()))
        db->OnProgress = std::move(FSavedProgress);
    // Emptied explicitly because a moved-from handler has no defined content, and because a
    // database that is gone never took it.
    FSavedProgress = nullptr;
    FProgressConnection = nullptr;
    TDataSet* ds = DataSet();
    // Without an open dataset there are no rows to show, so the pane and the page stay as they
    // are.
    if (!ds || !ds->Active())
        return;
    OpenResults(true);
    FPageControl->SetActivePage(FResultsPage);
    try {
        if (FSynMemo->isVisible() && FSynMemo->isEnabled())
            FSynMemo->setFocus();
    } catch (...) {   // the focus is a courtesy; a failure there changes nothing
    }
}
// --- plan ---------------------------------------------------------------------------

void TKorvaneSQLView::ClearPlanPage()
{
    FCreateIndexButton->setEnabled(false);
    FFindingsTree->clear();
    FFindingsPanel->hide();
    FPlanTree->clear();
}

void TKorvaneSQLView::ExplainQueryPlan(QObject*)
{
    TDLSQLiteMetadata* current = MetadataList() ? MetadataList()->CurrentMetadata() : nullptr;
    TDLSQLiteDatabase* db = current ? current->Database() : nullptr;
    if (!db)
        return;
    QString text;
    int line = 1;
    PlanTextAndLine(text, line);
    // Blank text returns before anything is cleared, so an earlier plan stays on the page.
    if (text.trimmed().isEmpty())
        return;
    const bool isSelection = HasSelection();
    // Comes before the plan is freed: the rows of the findings tree hold plain pointers into it,
    // and FindingFocusChanged would follow them.
    ClearPlanPage();
    FPlan.reset();
    FPlan = TQueryPlanBuilder::Build(db, text, line);
    // Set before ShowPlan, which hides the empty page's Explain button from the first plan on.
    FExplainedOnce = true;
    // A single statement brings its own line, which replaces the line where the explained text
    // begins.
    if (FPlan->Statements.size() == 1)
        line = FPlan->Statements.front()->Line;
    ShowPlan(isSelection, line);
    OpenResults(true);
    FPageControl->SetActivePage(FPlanPage);
}

// Appends to the trees without emptying them, so ClearPlanPage must have run and FPlan must be
// set.
void TKorvaneSQLView::ShowPlan(bool IsSelection, int Line)
{
    const int count = int(FPlan->Statements.size());
    QString caption;
    if (count >= 2)
        caption = LoadResString(u"Plan for %1 statements, from line %2"_s).arg(count).arg(Line);
    else if (IsSelection)
        caption = LoadResString(u"Plan for the selection, from line %1"_s).arg(Line);
    else
        caption = LoadResString(u"Plan for the statement at line %1"_s).arg(Line);
    FPlanHeader->setText(caption);
    SetControlHint(FPlanHeader, caption);

    const bool hasPlan = FPlan->HasPlan();
    if (hasPlan) {
        // A std::function because the lambda calls itself by name to add the children of a node at
        // any depth.
        const std::function<void(QTreeWidgetItem*, const TQueryPlanNode&)> addNode =
            [&](QTreeWidgetItem* parent, const TQueryPlanNode& node) {
                auto* item = new QTreeWidgetItem(parent, {node.Detail, node.TableName, node.Note});
                for (const auto& child : node.Children)
                    addNode(item, *child);
            };
        for (const auto& statement : FPlan->Statements) {
            // With two or more statements each gets a heading row over its plan; a single one puts
            // its roots at the top level, and top stays null.
            QTreeWidgetItem* top = nullptr;
            if (count >= 2) {
                top = new QTreeWidgetItem(FPlanTree, {statement->Caption()});
                top->setFirstColumnSpanned(true);
            }
            // A statement that failed shows its message in place of a plan, and the loop goes on
            // with the next.
            if (!statement->ErrorMessage.isEmpty()) {
                auto* error = top ? new QTreeWidgetItem(top, {statement->ErrorMessage})
                                  : new QTreeWidgetItem(FPlanTree, {statement->ErrorMessage});
                error->setFirstColumnSpanned(true);
                continue;
            }
            for (const auto& root : statement->Roots) {
                if (top)
                    addNode(top, *root);
                else {
                    auto* item = new QTreeWidgetItem(FPlanTree, {root->Detail, root->TableName, root->Note});
                    for (const auto& child : root->Children)
                        addNode(item, *child);
                }
            }
        }
        // Expanding affects only rows that exist, so it follows the last insertion.
        FPlanTree->expandAll();
    } else {
        const QString error = FPlan->ErrorMessage();
        FPlanEmptyLabel->setText(error.isEmpty()
            ? LoadResString(u"This statement has no query plan -- it does not scan or search any table."_s)
            : error);
    }
    FPlanTree->setVisible(hasPlan);
    FPlanEmptyPanel->setVisible(!hasPlan);
    FExplainPanel->setVisible(!FExplainedOnce);

    if (FPlan->Findings.empty()) {
        FFindingsPanel->hide();
        return;
    }
    for (const auto& finding : FPlan->Findings) {
        auto* item = new QTreeWidgetItem(FFindingsTree, {finding->Text});
        // The row borrows the finding; FPlan owns it and must outlive the row.
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(finding.get())));
    }
    // Shows three findings at most without scrolling, each reckoned as two lines because the text
    // wraps. With a font height of 16 a line is 20, so two findings take 2 * 2 * 20 = 80 pixels
    // plus the button panel and a gap.
    const int rows = std::min(int(FPlan->Findings.size()), 3);
    const int lineHeight = fontMetrics().height() + 4;
    FFindingsPanel->setFixedHeight(rows * 2 * lineHeight + FFindingsButtonPanel->height()
                                   + UxGuide()->GetSpacingSmallestSpaceBetweenControlsVert());
    FFindingsPanel->show();
    // The first finding is the fallback; the loop then prefers the first one that has SQL, so that
    // the Create Index button is ready at once. Row i matches finding i because the rows were
    // added in that order to an empty tree.
    FFindingsTree->setCurrentItem(FFindingsTree->topLevelItem(0));
    for (int i = 0; i < FFindingsTree->topLevelItemCount(); ++i)
        if (!FPlan->Findings[size_t(i)]->SQL.isEmpty()) {
            FFindingsTree->setCurrentItem(FFindingsTree->topLevelItem(i));
            break;
        }
}

void TKorvaneSQLView::FindingFocusChanged()
{
    const QTreeWidgetItem* item = FFindingsTree->currentItem();
    const auto* finding = item ? static_cast<const TQueryPlanFinding*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
    // Also covers an empty tree, where there is no current item and the button goes off.
    FCreateIndexButton->setEnabled(finding && !finding->SQL.isEmpty());
}

void TKorvaneSQLView::CreateIndexFromFinding()
{
    const QTreeWidgetItem* item = FFindingsTree->currentItem();
    const auto* finding = item ? static_cast<const TQueryPlanFinding*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
    // Tests the SQL again because a double click arrives here without passing the button's enabled
    // state.
    if (finding && !finding->SQL.isEmpty() && OnNewSQLTab)
        OnNewSQLTab(this, finding->SQL);
}

void TKorvaneSQLView::CopyPlan()
{
    // There is nothing to copy before the first plan is built.
    if (!FPlan)
        return;
    QStringList lines;
    FPlan->GetText(lines);
    // The caption goes on top with a blank line below it, so the copied plan still says which
    // lines it is for.
    QString text = FPlanHeader->text() + u"\n\n"_s;
    for (const QString& line : std::as_const(lines))
        text += line + u'\n';
    QGuiApplication::clipboard()->setText(text);
}

// --- recent scripts -------------------------------------------------------------------

void TKorvaneSQLView::AfterBinding()
{
    const auto base = FindService<IKorvaneBaseSettings>();
    // The recent list is tied to a property of the settings object, which must be a QObject for
    // that; without such a service the menu stays as it is.
    QObject* settings = base ? dynamic_cast<QObject*>(base.get()) : nullptr;
    if (!settings)
        return;
    // Checked here and not in the constructor, where the popup menu has just been created and is
    // still empty.
    if (!HasRecentScriptsEntry(FSQLPopupMenu->actions()))
        return;   // the menu offers no recent scripts
    AddRecentFilesList(FSQLPopupMenu, u"OpenRecentSQLScript"_s, [this](const QString& fileName) {
        if (OnOpenRecentSQLScript)
            OnOpenRecentSQLScript(this, fileName);
    }, settings, u"RecentSQLScripts"_s);
}
