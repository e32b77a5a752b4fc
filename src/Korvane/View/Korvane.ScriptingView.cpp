/*
 * Lets the user edit a script, pick its language, run it and read its messages, output and data.
 * The view does not run scripts itself: it raises events such as OnStopScript and is told of a run
 * through ExecuteBegin and ExecuteEnd. Between those two calls it holds the engine and hooks the
 * open databases' progress handlers, so that the progress strip's Stop reaches both script and
 * SQL. Runs and row copies share one operation count, which pairs each end with a begin. The
 * language combo's text decides the engine, and with it the highlighter and the way error
 * positions are read.
 */
#include "Korvane.ScriptingView.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Korvane.DBGrid.h"
#include "Korvane.DataTools.Vcl.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Controls.h"
#include "Zel.DBNavigator.h"
#include "Zel.Labels.h"
#include "Zel.ListBox.h"
#include "Zel.OperationProgress.h"
#include "Zel.PageControl.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Metadata.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.SynMemo.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Rtti.h"
#include "Zel.System.Services.h"
#include "Zel.System.Unicode.Tools.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.DX.h"
#include "Zel.UI.DragDrop.h"
#include "Zel.UI.EditorThemes.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.SyntaxHighlighters.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneScriptingView, ZEL_EVENT(TKorvaneScriptingView, OnChange),
                    ZEL_EVENT(TKorvaneScriptingView, OnStopScript), ZEL_EVENT(TKorvaneScriptingView, OnPageChange),
                    ZEL_EVENT(TKorvaneScriptingView, OnPageControlResize),
                    ZEL_EVENT(TKorvaneScriptingView, OnDropFile),
                    ZEL_EVENT(TKorvaneScriptingView, OnOpenRecentScript),
                    ZEL_EVENT(TKorvaneScriptingView, OnGridDblClick))

namespace {

// Sample text for the line-number gutter: ten digits wide, measured again whenever the editor font
// changes.
const QString kGutterDigits(10, u'0');

QWidget* Panel(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(false);
    return w;
}

// Searches the menu tree depth first. Only entries that carry a submenu can match, and the name is
// compared by its ending without regard to case, so a prefixed object name matches too.
bool HasRecentScriptsEntry(const QList<QAction*>& Entries)
{
    for (const QAction* a : Entries) {
        if (!a->menu())
            continue;
        if (a->objectName().endsWith(u"OpenRecentScript"_s, Qt::CaseInsensitive)
            || HasRecentScriptsEntry(a->menu()->actions()))
            return true;
    }
    return false;
}

} // namespace

// The order matters: the controls must exist before the languages, colours and result display are
// applied to them.
TKorvaneScriptingView::TKorvaneScriptingView(QWidget* parent)
    : TKorvaneGridTabView(parent), FMenuFont(new TFont(this))
{
    setObjectName(u"ScriptingView"_s);
    BuildControls();
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneScriptingView::UxGuideChanged>(this));
    FillLanguages();
    ApplyMessageColors();
    ApplyShowResults();
}

// Ending the run first puts back the progress handlers that ExecuteBegin replaced, which capture
// this view. The bindings go while the memo and pages still exist, and the memo lets go of the
// highlighter before it is deleted.
TKorvaneScriptingView::~TKorvaneScriptingView()
{
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneScriptingView::UxGuideChanged>(this));
    ExecuteEnd(this);
    RemoveBindings({FSynMemo, FPages});
    FSynMemo->SetHighlighter(nullptr);
    delete FHighlighter;
}

// Creates the button row, the splitter with the editor above and the pages below, and the contents
// of the three pages. FProgress, FTextResults, FGrid and FStateLabel must already exist: they are
// only moved to their places here. Sizes are left to LayoutControls, called last.
void TKorvaneScriptingView::BuildControls()
{
    FButtonPanel = Panel(this);
    SetControlAlign(FButtonPanel, alTop);
    auto* buttons = new QHBoxLayout(FButtonPanel);
    FLanguageLabel = new TZelLabel(FButtonPanel);
    FLanguageLabel->setText(LoadResString(u"Language:"_s));
    FLanguageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLanguageComboBox = new TZelComboBox(FButtonPanel);
    FLanguageComboBox->setObjectName(u"LanguageComboBox"_s);
    FLanguageComboBox->setEditable(false);
    // Runs for a choice by the user and for one made by SetScriptLanguage; FillLanguages blocks it
    // while it fills the list.
    connect(FLanguageComboBox, &QComboBox::currentTextChanged, this, [this] {
        UpdateHighlighter();
        if (OnChange)
            OnChange(this);
    });
    FExecuteButton = new TZelButton(FButtonPanel);
    FExecuteButton->setObjectName(u"ExecuteButton"_s);
    FExecuteButton->SetAutoWidth(true);
    FExecuteButton->SetCaption(LoadResString(u"Execute"_s));
    FProgress->OnCancelled = TNotifyEvent::Of<&TKorvaneScriptingView::ProgressCancelled>(this);
    FFileNameLabel = new TZelLabel(FButtonPanel);
    FFileNameLabel->setObjectName(u"FileNameLabel"_s);
    FFileNameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With its width hint ignored, a long file name is cut off instead of widening the window; the
    // label takes whatever the row has left.
    FFileNameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetControlShowHint(FFileNameLabel, true);
    for (QWidget* w : {static_cast<QWidget*>(FLanguageLabel), static_cast<QWidget*>(FLanguageComboBox),
                       static_cast<QWidget*>(FExecuteButton), static_cast<QWidget*>(FProgress)})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addWidget(FLanguageLabel);
    buttons->addWidget(FLanguageComboBox);
    buttons->addWidget(FExecuteButton);
    buttons->addWidget(FFileNameLabel, 1);
    buttons->addWidget(FProgress);

    FSplitter = new QSplitter(Qt::Vertical, this);
    SetControlAlign(FSplitter, alClient);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setOpaqueResize(false);   // the line resize style

    FSynMemo = new TZelSynMemo(FSplitter);
    FSynMemo->setObjectName(u"ScriptEditor"_s);
    FSynMemo->setMarginLineNumbers(0, true);
    FSynMemo->setMarginWidth(0, kGutterDigits);
    FSynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    // Fires for typing and for SetScript alike, so OnChange does not tell the two apart.
    connect(FSynMemo, &QsciScintilla::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    FScriptingPopupMenu = new QMenu(this);
    FScriptingPopupMenu->setObjectName(u"ScriptingPopupMenu"_s);
    connect(FSynMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FScriptingPopupMenu->popup(FSynMemo->mapToGlobal(at)); });
    auto* drop = new TDragDrop(this);
    drop->SetDropTarget(FSynMemo);
    // When several files are dropped, only the first is passed on.
    drop->SetOnDrop([this](QObject*, const QPoint&, TStringList* files) {
        if (files->Count() > 0 && OnDropFile)
            OnDropFile(this, files->Lines().first());
    });
    drop->SetAcceptDrag(true);

    FPages = new TZelPageControl(FSplitter);
    FPages->setObjectName(u"ScriptPages"_s);
    FMessagesTab = FPages->AddTab(LoadResString(u"Messages"_s));
    FOutputTab = FPages->AddTab(LoadResString(u"Output"_s));
    FDataTab = FPages->AddTab(LoadResString(u"Data"_s));
    // A widget accepts only one layout, so a page's existing one has to go before the box layouts
    // below can be installed.
    for (TZelTabSheet* page : {FMessagesTab, FOutputTab, FDataTab})
        delete page->layout();
    // Connected after the tabs are added, so that adding them is not reported as a page change.
    connect(FPages, &QTabWidget::currentChanged, this, [this] {
        if (OnPageChange)
            OnPageChange(this);
    });
    // Extra height goes to the editor, while the pages keep theirs.
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    // only a drag: the window's own resizing leaves the pages' height alone
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] {
        if (OnPageControlResize)
            OnPageControlResize(this);
    });

    auto* messages = new QVBoxLayout(FMessagesTab);
    messages->setContentsMargins(0, 0, 0, 0);
    FMessagesListBox = new TZelListBox(FMessagesTab);
    FMessagesListBox->setObjectName(u"MessagesListBox"_s);
    messages->addWidget(FMessagesListBox);
    connect(FMessagesListBox, &QListWidget::itemDoubleClicked, this, [this] { GoToMessagePosition(); });

    auto* output = new QVBoxLayout(FOutputTab);
    output->setContentsMargins(0, 0, 0, 0);
    FOutputSynMemo = new TZelSynMemo(FOutputTab);
    FOutputSynMemo->setObjectName(u"OutputEditor"_s);
    // Margins 0 and 1 are closed, so the output shows neither line numbers nor a symbol column.
    FOutputSynMemo->setMarginWidth(0, 0);
    FOutputSynMemo->setMarginWidth(1, 0);
    FOutputSynMemo->setReadOnly(true);
    FOutputSynMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    FScriptingOutputPopupMenu = new QMenu(this);
    FScriptingOutputPopupMenu->setObjectName(u"ScriptingOutputPopupMenu"_s);
    connect(FOutputSynMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        FScriptingOutputPopupMenu->popup(FOutputSynMemo->mapToGlobal(at));
    });
    output->addWidget(FOutputSynMemo);

    auto* data = new QVBoxLayout(FDataTab);
    data->setContentsMargins(0, 0, 0, 0);
    data->setSpacing(0);
    FTextResults->setParent(FDataTab);
    FGrid->setParent(FDataTab);
    FGrid->SetReadOnly(true);
    data->addWidget(FTextResults, 1);
    data->addWidget(FGrid, 1);
    FNavigatorPanel = Panel(FDataTab);
    auto* nav = new QHBoxLayout(FNavigatorPanel);
    FNavigator = new TZelDBNavigator(FNavigatorPanel);
    FNavigator->SetDataSource(DataSource());
    FNavigator->SetButtonHint(nbDelete, LoadResString(u"Delete selected records"_s));
    FNavigator->OnButtonClick = TNavigatorButtonClickEvent::Of<&TKorvaneScriptingView::NavigatorClick>(this);
    FNavigator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FStateLabel->setParent(FNavigatorPanel);
    nav->addWidget(FNavigator);
    nav->addStretch(1);
    nav->addWidget(FStateLabel);
    data->addWidget(FNavigatorPanel);
    LayoutControls();
}

// Sets every size afresh from the UxGuide's metrics, so it can be repeated at will: after
// building, after the languages are filled in and at each change of the guide.
void TKorvaneScriptingView::LayoutControls()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int b = ux->GetCommandButtonHeight();
    setContentsMargins(h, v, h, v);
    auto* buttons = static_cast<QHBoxLayout*>(FButtonPanel->layout());
    buttons->setContentsMargins(0, v, 0, v);
    buttons->setSpacing(0);
    FButtonPanel->setFixedHeight(ux->GetComboBoxHeight() + 2 * v);
    // Makes the combo fit its longest language name. Each name is measured with an extra W as
    // slack, then room for a scroll bar and 24 pixels are added: a widest measure of 80 with a 16
    // pixel scroll bar gives 80 + 16 + 24 = 120.
    int widest = 0;
    for (const QString& item : FLanguageComboBox->Items())
        widest = std::max(widest, fontMetrics().horizontalAdvance(item + u'W'));
    FLanguageComboBox->setFixedWidth(widest + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24);
    FLanguageComboBox->setFixedHeight(ux->GetComboBoxHeight());
    FLanguageComboBox->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(ux->GetSpacingRelatedControlsHorz());
    FExecuteButton->setFixedHeight(b);
    FProgress->setFixedHeight(b);
    FFileNameLabel->setContentsMargins(ux->GetSpacingUnrelatedControlsHorz(), 0, h, 0);
    FSplitter->setHandleWidth(std::max(6, ux->GetDefaultSplitterHeight()));
    auto* nav = static_cast<QHBoxLayout*>(FNavigatorPanel->layout());
    nav->setContentsMargins(ux->GetSpacingDialogBoxMarginHorz(), v, ux->GetSpacingUnrelatedControlsHorz(), 2 * v);
    // Gives each visible button a square of the command button height.
    FNavigator->setFixedSize(FNavigator->VisibleButtonCount() * b, b);
    // One button height plus the layout's margins, v above and 2 * v below: with b = 23 and v = 4
    // that is 35.
    FNavigatorPanel->setFixedHeight(b + 3 * v);
}

void TKorvaneScriptingView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

// At least one engine must be registered before the view is created, otherwise this throws.
void TKorvaneScriptingView::FillLanguages()
{
    const auto& engines = ScriptEngines();
    if (engines.empty())
        throw EAssertionFailed(u"No registered scripting engines"_s, "Korvane.ScriptingView");
    QStringList names;
    for (const IScriptEnginePtr& engine : engines)
        names << engine->GetLanguage();
    {
        // Filling the combo would otherwise raise OnChange before the user has changed anything.
        // The blocked signal also skips UpdateHighlighter, hence the direct call below.
        const QSignalBlocker quiet(FLanguageComboBox);
        FLanguageComboBox->SetItems(names);
        FLanguageComboBox->setCurrentIndex(names.isEmpty() ? -1 : 0);
    }
    // The combo's width depends on the names just added.
    LayoutControls();
    UpdateHighlighter();
}

// Looks the engine up by the combo's text at each call, so the result follows the current choice.
// The first engine with a matching name wins; null means that none matched.
IScriptEnginePtr TKorvaneScriptingView::FindEngine() const
{
    const QString language = FLanguageComboBox->currentText();
    for (const IScriptEnginePtr& engine : ScriptEngines())
        if (CompareTextAZ(engine->GetLanguage(), language) == 0)
            return engine;
    return nullptr;
}

void TKorvaneScriptingView::UpdateHighlighter()
{
    // The memo is detached first, so it does not keep a pointer to the deleted highlighter. If the
    // language has no engine, or the engine no highlighter class, the editor stays without one.
    FSynMemo->SetHighlighter(nullptr);
    delete FHighlighter;
    FHighlighter = nullptr;
    const IScriptEnginePtr engine = FindEngine();
    if (!engine || !engine->GetHighlighterClass())
        return;
    // The unique_ptr keeps ownership until the cast succeeds, so an object of another class is
    // destroyed on return. A real highlighter is released and becomes a child of this view.
    std::unique_ptr<QObject> made = CreateInstance(engine->GetHighlighterClass());
    if (auto* highlighter = qobject_cast<TSynCustomHighlighter*>(made.get())) {
        made.release();
        highlighter->setParent(this);
        FHighlighter = highlighter;
        FHighlighter->ApplyEditorTheme();
        FSynMemo->SetHighlighter(FHighlighter);
        FSynMemo->ApplyTheme();
    }
}

// The message list takes its colours straight from the editor theme, so it is recoloured even when
// the language has no highlighter.
void TKorvaneScriptingView::HighlightersChange(QObject*)
{
    ApplyMessageColors();
    if (!FHighlighter)
        return;
    FHighlighter->ApplyEditorTheme();
    FSynMemo->ApplyTheme();
}

void TKorvaneScriptingView::ApplyMessageColors()
{
    const IEditorThemeRef theme = EditorTheme();
    // Works on a copy of the list's palette, so the roles other than background and text keep
    // their colours.
    QPalette palette = FMessagesListBox->palette();
    palette.setColor(QPalette::Base, ColorToQColor(theme->GetColor()));
    palette.setColor(QPalette::Text, ColorToQColor(theme->GetFontColor()));
    FMessagesListBox->setPalette(palette);
}

void TKorvaneScriptingView::changeEvent(QEvent* Event)
{
    TKorvaneGridTabView::changeEvent(Event);
    // the list's own palette change does not come here, so this never repeats itself
    switch (Event->type()) {
    case QEvent::PaletteChange: case QEvent::ApplicationPaletteChange: case QEvent::StyleChange:
        // Such an event can arrive before the list has been built.
        if (FMessagesListBox)
            ApplyMessageColors();
        break;
    default:
        break;
    }
}

void TKorvaneScriptingView::NavigatorClick(QObject*, int Index, bool& Handled)
{
    if (Index != nbDelete)
        return;
    Handled = false;   // the grid asks and deletes the selected rows instead
    FGrid->PromptDeleteSelectedRows();
}

void TKorvaneScriptingView::ProgressCancelled(QObject*)
{
    // Marked before the event is raised, so that a KeepResponsive call made during the handler
    // does not send a second Stop. ExecuteBegin clears the mark for the next run.
    FStopSent = true;
    if (OnStopScript)
        OnStopScript(this);
}

// Moves the editor's caret to the place named in the current message. The engine of the chosen
// language reads the position out of the text, and an engine without a highlighter class gets no
// jump.
void TKorvaneScriptingView::GoToMessagePosition()
{
    const IScriptEnginePtr engine = FindEngine();
    QListWidgetItem* item = FMessagesListBox->currentItem();
    if (!engine || !engine->GetHighlighterClass() || !item)
        return;
    const TBufferCoord at = engine->GetErrorRowCol(item->text());
    FSynMemo->setCursorPosition(std::max(0, at.Line - 1), std::max(0, at.Char - 1));
    FSynMemo->setFocus();
}

QString TKorvaneScriptingView::Script() const
{
    return FSynMemo->text();
}

void TKorvaneScriptingView::SetScript(const QString& Value)
{
    // Setting equal text again would raise OnChange for nothing, which matters when a binding
    // hands back the value it has just read.
    if (Value == FSynMemo->text())
        return;
    FSynMemo->setText(Value);
}

QString TKorvaneScriptingView::ScriptLanguage() const
{
    return FLanguageComboBox->currentText();
}

void TKorvaneScriptingView::SetScriptLanguage(const QString& Value)
{
    // The name matches without regard to case. An unknown one gives index -1, which clears the
    // choice and, through the combo's signal, drops the highlighter.
    FLanguageComboBox->setCurrentIndex(FLanguageComboBox->findText(Value, Qt::MatchFixedString));
}

void TKorvaneScriptingView::SetMessages(const QString& Value)
{
    if (FMessages == Value)
        return;
    FMessages = Value;
    FMessagesListBox->clear();
    // The pair \r\n comes first in the pattern so that it counts as one break: "a\r\nb" gives two
    // rows, not three. Empty text is kept out because splitting it would still add one blank row.
    if (!Value.isEmpty())
        FMessagesListBox->addItems(Value.split(QRegularExpression(u"\r\n|\r|\n"_s)));
}

// Appends to the output rather than replacing it, and ignores an empty value; only ClearOutput
// empties the memo. Events other than user input are processed before it returns, so other
// handlers of the program may run in the middle of this call.
void TKorvaneScriptingView::SetOutput(const QString& Value)
{
    if (Value.isEmpty())
        return;
    const int lines = FOutputSynMemo->lines();
    const int last = std::max(0, lines - 1);
    FOutputSynMemo->setCursorPosition(last, FOutputSynMemo->text(last).size());
    FOutputSynMemo->append(Value);
    FOutputSynMemo->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // the text shows while the script still runs
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TKorvaneScriptingView::ClearOutput(QObject*)
{
    FOutputSynMemo->clear();
}

void TKorvaneScriptingView::SetFileNameCaption(const QString& Value)
{
    FFileNameCaption = Value;
    FFileNameLabel->setText(Value);
}

void TKorvaneScriptingView::SetFileNameHint(const QString& Value)
{
    FFileNameHint = Value;
    FFileNameLabel->setToolTip(Value);
}

int TKorvaneScriptingView::ActivePageIndex() const
{
    return FPages->currentIndex();
}

void TKorvaneScriptingView::SetActivePageIndex(int Value)
{
    // An index outside the pages is ignored and the current page stays.
    if (Value >= 0 && Value < FPages->count())
        FPages->setCurrentIndex(Value);
}

void TKorvaneScriptingView::SetRunning(bool Value)
{
    FRunning = Value;
    // The engine is looked up by this combo's text, so the choice is locked during a run.
    FLanguageComboBox->setEnabled(!Value);
}

int TKorvaneScriptingView::PageControlHeight() const
{
    const QList<int> sizes = FSplitter->sizes();
    // The second pane holds the pages.
    return sizes.size() == 2 ? sizes[1] : 0;
}

void TKorvaneScriptingView::SetPageControlHeight(int Value)
{
    if (Value <= 0)
        return;
    // Leaves the editor at least 100 in the requested split, even before the splitter has its real
    // height. A height of 600 with Value 200 gives 400 and 200; a height of 30 gives 100 and 200,
    // which the splitter then scales to fit.
    const int total = std::max(FSplitter->height(), Value + 100);
    FSplitter->setSizes({total - Value, Value});
}

void TKorvaneScriptingView::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    // The base class takes the font first; the lines below read it back through EditorFont().
    TKorvaneGridTabView::SetEditorFont(Value);
    const QFont font = FontToQFont(*EditorFont());
    FSynMemo->SetFont(EditorFont());
    FSynMemo->setMarginsFont(font);
    // Has to follow the margin font, since the ten digits are measured in it.
    FSynMemo->setMarginWidth(0, kGutterDigits);
    FOutputSynMemo->SetFont(EditorFont());
    FMessagesListBox->setFont(font);
}

void TKorvaneScriptingView::SetMenuFont(TFont* Value)
{
    if (!Value)
        return;
    FMenuFont->Assign(Value);
    const QFont font = FontToQFont(*FMenuFont);
    for (QMenu* menu : {FScriptingPopupMenu, FScriptingOutputPopupMenu}) {
        menu->setFont(font);
        // The search covers submenus at every depth, but only those present now: one added later
        // keeps its own font until the next call.
        for (QMenu* sub : menu->findChildren<QMenu*>())
            sub->setFont(font);
    }
}

// --- progress -----------------------------------------------------------------------

void TKorvaneScriptingView::ExecuteBegin(QObject*)
{
    // A begin while an engine is held changes nothing. Going on would save this view's own
    // progress handlers as the ones to restore.
    if (FRunEngine)
        return;
    FRunEngine = FindEngine();
    FStopSent = false;
    // Counted even when no engine was found, so ExecuteEnd still has an operation to close.
    ++FOperations;
    FProgress->BeginOperation();
    // a loop that runs no SQL still lets the strip take a click on Stop
    if (FRunEngine)
        FRunEngine->SetOnKeepResponsive([this](QObject*) { KeepResponsive(); });
    // Stop also ends SQL on the host's connections handed to the script
    if (TMetadataList* list = MetadataList())
        for (TDLSQLiteMetadata* metadata : *list)
            if (TDLSQLiteDatabase* db = metadata->Database()) {
                // The former handler is kept beside its connection, so that RestoreConnections can
                // hand it back after the run.
                FWatched.append({db, db->OnProgress});
                db->OnProgress = [this](QObject*, bool& go) { DatabaseProgress(go); };
            }
}

void TKorvaneScriptingView::ExecuteEnd(QObject*)
{
    // The destructor calls this too, so a call with nothing open simply returns. The count is
    // tested as well because a run without an engine still opened an operation.
    if (!FRunEngine && FWatched.isEmpty() && FOperations == 0)
        return;
    if (FRunEngine) {
        // The engine belongs to the shared list and can outlive this view, so the callback that
        // captures the view is cleared before the engine is let go.
        FRunEngine->SetOnKeepResponsive({});
        FRunEngine.reset();
    }
    RestoreConnections();
    if (FOperations > 0) {
        --FOperations;
        FProgress->EndOperation();
    }
}

void TKorvaneScriptingView::RestoreConnections()
{
    for (TWatched& w : FWatched)
        if (w.Connection)
            w.Connection->OnProgress = std::move(w.Saved);
    // Emptying the list makes a repeated call harmless: saved handlers are handed back only once.
    FWatched.clear();
}

void TKorvaneScriptingView::KeepResponsive()
{
    FProgress->Report(LoadResString(u"Executing..."_s));
    // The strip also starts out cancelled (a run that begins right after a
    // stopped one) and then ignores its Stop button: the run reads the state
    // as the SQL progress handler does, so no Stop is ever lost.
    if (FProgress->Cancelled() && !FStopSent)
        ProgressCancelled(this);
}

// Only ever turns Continue off: when nothing was cancelled, the value the caller passed in stands.
void TKorvaneScriptingView::DatabaseProgress(bool& Continue)
{
    FProgress->Report(LoadResString(u"Executing..."_s));
    if (FProgress->Cancelled())
        Continue = false;
}

void TKorvaneScriptingView::CopyBegin(QObject*)
{
    // Shares the count with script runs, so a copy can begin and end inside a run while the strip
    // gets matching calls.
    ++FOperations;
    FProgress->BeginOperation();
}

void TKorvaneScriptingView::CopyEnd(QObject*)
{
    // An end without a begin is ignored, which keeps the count from going below zero.
    if (FOperations > 0) {
        --FOperations;
        FProgress->EndOperation();
    }
}

void TKorvaneScriptingView::CopyProgress(TDataSet*, qint64 Copied, bool& Cancel)
{
    // The number is written in the default locale's style, so 12500 reads "12,500" in US English.
    FProgress->Report(LoadResString(u"Copying rows... "_s) + QLocale().toString(Copied));
    Cancel = FProgress->Cancelled();
}

void TKorvaneScriptingView::ScriptObjectCreated(QObject*, QObject* Object)
{
    // Objects the script creates during a run join the same progress strip: data sets through
    // ShowProgressFor, connections through their progress handler. Objects of other types are
    // ignored.
    if (auto* ds = qobject_cast<TDLSQLDataSet*>(Object))
        ShowProgressFor(ds);
    else if (auto* db = qobject_cast<TDLSQLiteDatabase*>(Object))
        db->OnProgress = [this](QObject*, bool& go) { DatabaseProgress(go); };
}

// --- recent scripts -----------------------------------------------------------------

void TKorvaneScriptingView::AfterBinding()
{
    const auto base = FindService<IKorvaneBaseSettings>();
    QObject* settings = base ? dynamic_cast<QObject*>(base.get()) : nullptr;
    // The list of recent scripts needs an OpenRecentScript submenu already in the popup menu, so
    // the menu has to be filled before this is called. It also needs settings that are a QObject;
    // without either, no list is added.
    if (!settings || !HasRecentScriptsEntry(FScriptingPopupMenu->actions()))
        return;
    AddRecentFilesList(FScriptingPopupMenu, u"OpenRecentScript"_s, [this](const QString& fileName) {
        if (OnOpenRecentScript)
            OnOpenRecentScript(this, fileName);
    }, settings, u"RecentScripts"_s);
}

QWidget* TKorvaneScriptingView::GetFocusControl() const
{
    return FSynMemo;
}
