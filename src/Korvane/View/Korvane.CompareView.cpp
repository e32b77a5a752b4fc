/*
 * Shows the comparison of two databases: the user picks a database and an object for each side,
 * reads the differences as DDL, rows or single values, and runs a migration script. The view fires
 * events and is answered through its setters, which store a value and refresh the controls;
 * FUpdating keeps most of those answers from firing events again. Refreshes of the detail, the
 * value pane and the layout can go through Post, which gathers several requests into one once the
 * window exists. FRunning, FInterruptible and FScriptStale decide which buttons can be pressed.
 */
#include "Korvane.CompareView.h"

#include "Korvane.CompareViewModel.h"
#include "Korvane.DBGrid.h"
#include "Korvane.DataCompare.h"
#include "Korvane.DataPopup.Intf.h"
#include "Korvane.DiffPanel.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.ViewTools.h"
#include "Zel.Button.h"
#include "Zel.ComboBox.h"
#include "Zel.Data.DB.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ProgressBar.h"
#include "Zel.SynHighlighterSQLite.h"
#include "Zel.SynMemo.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.Fonts.h"
#include "Zel.UI.Graphics.h"
#include "Zel.UI.ImageTools.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneCompareView, ZEL_EVENT(TKorvaneCompareView, OnCompare),
                    ZEL_EVENT(TKorvaneCompareView, OnSwap), ZEL_EVENT(TKorvaneCompareView, OnReport),
                    ZEL_EVENT(TKorvaneCompareView, OnStop), ZEL_EVENT(TKorvaneCompareView, OnLeftAliasChange),
                    ZEL_EVENT(TKorvaneCompareView, OnRightAliasChange),
                    ZEL_EVENT(TKorvaneCompareView, OnLeftObjectChange),
                    ZEL_EVENT(TKorvaneCompareView, OnRightObjectChange),
                    ZEL_EVENT(TKorvaneCompareView, OnShowAllChange),
                    ZEL_EVENT(TKorvaneCompareView, OnIncludeDataChange),
                    ZEL_EVENT(TKorvaneCompareView, OnCheckDepthChange),
                    ZEL_EVENT(TKorvaneCompareView, OnCompareData),
                    ZEL_EVENT(TKorvaneCompareView, OnValueColumnChange),
                    ZEL_EVENT(TKorvaneCompareView, OnValueModeChange), ZEL_EVENT(TKorvaneCompareView, OnGenerate),
                    ZEL_EVENT(TKorvaneCompareView, OnExecute))

namespace {

// Kept untranslated: every use passes it through LoadResString, so the list entry is compared in
// the language the user sees.
const QString kWholeDatabase = u"(whole database)"_s;
// Both in milliseconds. With a tick every 150, the first tick at or after 400 is the one at about
// 450, and that is when the Stop button and the bar appear.
constexpr int kProgressInterval = 150;
constexpr qint64 kProgressDelay = 400;

// The lines of a list text ("a\r\nb\r\n"): a last line break adds no line.
QStringList ListLines(const QString& Text)
{
    QString text = Text;
    // The pairs must go first; replacing a lone CR before them would turn each CR LF into two
    // breaks. One final break is dropped, so "a\r\n\r\n" gives "a" and an empty line. Empty text
    // gives an empty list, where split alone would answer one empty string.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// The counterpart of ListLines: every line, the last one too, ends in CR LF, and an empty list
// gives an empty text.
QString ListText(const QStringList& Lines)
{
    QString text;
    for (const QString& line : Lines)
        text += line + u"\r\n"_s;
    return text;
}

QString Caption(const QString& Text)
{
    return u' ' + LoadResString(Text) + u' ';
}

// A box layout in place of the alignment layout the program's containers
// bring along: this view stacks its controls with box layouts.
template<class L>
L* OwnLayout(QWidget* Container, int Margin = 0)
{
    // A widget holds one layout at a time, and Qt refuses a second while the first is there, so
    // the old one has to go before the new one is made. Deleting a null layout does nothing, and
    // the child widgets stay.
    delete Container->layout();
    auto* layout = new L(Container);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    return layout;
}

// A picture drawn in proportion, as large as its area allows, centred.
class TCenteredImage : public TImage
{
public:
    using TImage::TImage;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (Picture().IsEmpty())
            return;
        const QImage& image = Picture().Image();
        // Small pictures are enlarged as well. A 200 x 100 picture in a 300 x 300 area becomes 300
        // x 150 and starts 75 pixels from the top.
        const QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
};

// Makes one button of an exclusive group. The loaded caption doubles as its key: ModeButton and
// RefreshValuePane find the button by its text.
QPushButton* MakeModeButton(QWidget* Parent, QLayout* Layout, QButtonGroup* Group, const QString& Caption,
                            const QString& Name)
{
    auto* button = new QPushButton(LoadResString(Caption), Parent);
    button->setObjectName(Name);
    button->setCheckable(true);
    // Push buttons inside a dialog are auto-default in Qt, so Enter could press whichever has the
    // focus; this turns that off.
    button->setAutoDefault(false);
    Group->addButton(button);
    Layout->addWidget(button);
    return button;
}

TZelButton* MakeButton(QWidget* Parent, const QString& Caption, const QString& Name)
{
    auto* button = new TZelButton(Parent);
    button->setObjectName(Name);
    button->SetAutoWidth(true);
    button->SetCaption(LoadResString(Caption));
    button->setAutoDefault(false);
    return button;
}

TZelComboBox* MakeList(QWidget* Parent, const QString& Name)
{
    auto* list = new TZelComboBox(Parent);
    list->setObjectName(Name);
    list->SetStyle(csDropDownList);
    return list;
}

TSQLiteDBGrid* MakeGrid(QWidget* Parent, TDataSource* Source, const QString& Name)
{
    auto* grid = new TSQLiteDBGrid(Parent);
    grid->setObjectName(Name);
    SetUpResultListGrid(grid);
    grid->SetCellSelect(false);
    grid->ShowCellHints = true;
    grid->SetShowNullValues(false);
    grid->SetCellAutoHeight(true);
    grid->AdjustColumnByText = true;
    grid->SetDataSource(Source);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid, [grid](const QPoint& at) {
        // The menu is looked up at each request, so the service may be registered after the grid
        // is built. Without a service or a menu the click does nothing.
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(grid->mapToGlobal(at));
    });
    return grid;
}

} // namespace

TKorvaneCompareView::TKorvaneCompareView(QWidget* Owner) : TViewPanel(Owner)
{
    setObjectName(u"CompareView"_s);
    FFont = new TFont(this);
    // The observer is added only if the guide can notify at all. The destructor has to remove the
    // same method again, because the guide can outlive this view.
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneCompareView::UxGuideChanged>(this));
    if (auto* form = qobject_cast<TViewForm*>(Owner)) {
        // The form's own close handler is kept and called first by FormCloseQuery; the destructor
        // puts it back. An owner that is not a view form gets no close check.
        FSavedCloseQuery = form->OnCloseQuery;
        form->OnCloseQuery = TEvent<QObject*, bool&>::Of<&TKorvaneCompareView::FormCloseQuery>(this);
    }
    BuildControls();
    // LayoutControls, UpdateResultState and the refresh methods return early until this is set,
    // since they touch controls that BuildControls is still creating. It must therefore come
    // before the three calls below.
    FBuilt = true;
    RequestDetailRefresh();
    LayoutControls();
    UpdateResultState();
}

TKorvaneCompareView::~TKorvaneCompareView()
{
    FProgressTimer->stop();
    if (auto notify = std::dynamic_pointer_cast<INotifyPropertyChanged>(UxGuide()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneCompareView::UxGuideChanged>(this));
    // While the form itself is being destroyed it no longer casts to a view
    // form, and its handler dies with it.
    if (auto* form = qobject_cast<TViewForm*>(parentWidget()))
        if (form->OnCloseQuery == TEvent<QObject*, bool&>::Of<&TKorvaneCompareView::FormCloseQuery>(this))
            form->OnCloseQuery = FSavedCloseQuery;
    // The grids and sources are children and are deleted after this body has run. Taking them
    // apart here, grids first and then data sets, happens while all of them still exist.
    FGrid->SetDataSource(nullptr);
    FRowsGrid->SetDataSource(nullptr);
    FDataSource->SetDataSet(nullptr);
    FRowsSource->SetDataSet(nullptr);
}

// ---------------------------------------------------------------- building

void TKorvaneCompareView::BuildControls()
{
    auto* main = OwnLayout<QVBoxLayout>(this);
    main->setSpacing(0);

    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(u"TopPanel"_s);
    auto* top = OwnLayout<QVBoxLayout>(FTopPanel, 3);
    FSidesGroupBox = new TZelGroupBox(FTopPanel);
    FSidesGroupBox->setObjectName(u"SidesGroupBox"_s);
    FSidesGroupBox->setTitle(Caption(u"Databases"_s));
    FSidesGroupBox->setFocusPolicy(Qt::NoFocus);
    auto* sides = OwnLayout<QHBoxLayout>(FSidesGroupBox, 3);
    FRowsHost = new QWidget(FSidesGroupBox);
    FRowsHost->setObjectName(u"RowsHost"_s);
    auto* rows = OwnLayout<QVBoxLayout>(FRowsHost);
    rows->setSpacing(0);
    // Builds one side's line and hands its label and two lists back through the reference
    // parameters. The object names derive from the side, for example "LeftDatabase" and
    // "LeftObject".
    const auto makeRow = [&](const QString& caption, const QString& side, TZelLabel*& label, TZelComboBox*& database,
                             TZelComboBox*& object) {
        auto* row = new QWidget(FRowsHost);
        row->setObjectName(side + u"Row"_s);
        auto* layout = OwnLayout<QHBoxLayout>(row);
        label = new TZelLabel(row);
        label->setObjectName(side + u"Label"_s);
        label->setText(LoadResString(caption));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        database = MakeList(row, side + u"Database"_s);
        object = MakeList(row, side + u"Object"_s);
        layout->addWidget(label);
        layout->addWidget(database);
        layout->addWidget(object);
        layout->addStretch(1);
        rows->addWidget(row);
        return row;
    };
    FLeftRow = makeRow(u"Left"_s, u"Left"_s, FLeftLabel, FLeftDatabase, FLeftObject);
    FRightRow = makeRow(u"Right"_s, u"Right"_s, FRightLabel, FRightDatabase, FRightObject);
    sides->addWidget(FRowsHost, 1);

    FActionRow = new QWidget(FSidesGroupBox);
    FActionRow->setObjectName(u"ActionRow"_s);
    auto* actions = OwnLayout<QVBoxLayout>(FActionRow);
    actions->setSpacing(0);
    auto* line1 = new QHBoxLayout();
    auto* line2 = new QHBoxLayout();
    actions->addLayout(line1);
    actions->addLayout(line2);
    FIncludeDataCheck = new TZelToggleSwitch(FActionRow);
    FIncludeDataCheck->setObjectName(u"IncludeDataCheck"_s);
    FIncludeDataCheck->setText(LoadResString(u"Compare data"_s));
    FIncludeDataCheck->setChecked(true);
    FIncludeDataCheck->setFocusPolicy(Qt::StrongFocus);
    // The filter lets eventFilter close the window on Escape while this switch has the focus.
    FIncludeDataCheck->installEventFilter(this);
    SetHintParts(FIncludeDataCheck, FIncludeDataCheck->text(),
                 LoadResString(u"Read the rows as well as the schema. Slower:"_s) + u'\n'
                     + LoadResString(u"every row of every table is read on both sides."_s));
    FCheckLabel = new TZelLabel(FActionRow);
    FCheckLabel->setObjectName(u"CheckLabel"_s);
    FCheckLabel->setText(LoadResString(u"Integrity check:"_s));
    FCheckLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FCheckDepthCombo = MakeList(FActionRow, u"CheckDepthCombo"_s);
    SetHintParts(FCheckDepthCombo, FCheckLabel->text(),
                 LoadResString(u"Rebuilding a table in a damaged database makes the damage"_s) + u'\n'
                     + LoadResString(u"worse. Checking the whole of a large one reads every page."_s));
    line1->addWidget(FIncludeDataCheck);
    line1->addSpacing(UxGuide()->GetSpacingUnrelatedControlsHorz());
    line1->addWidget(FCheckLabel);
    line1->addWidget(FCheckDepthCombo);
    line1->addStretch(1);
    FCompareButton = MakeButton(FActionRow, u"Compare"_s, u"CompareButton"_s);
    FSwapButton = MakeButton(FActionRow, u"Swap"_s, u"SwapButton"_s);
    FReportButton = MakeButton(FActionRow, u"Report..."_s, u"ReportButton"_s);
    // Stays disabled until SetCanReport(true).
    FReportButton->setEnabled(false);
    SetHintParts(FReportButton, FReportButton->text(),
                 LoadResString(u"Write what the comparison found to a file:"_s) + u'\n'
                     + LoadResString(u"HTML to read, Markdown to paste, JSON to"_s) + u'\n'
                     + LoadResString(u"feed to something else."_s));
    line2->addStretch(1);
    line2->addWidget(FCompareButton);
    line2->addWidget(FSwapButton);
    line2->addWidget(FReportButton);
    sides->addWidget(FActionRow);
    top->addWidget(FSidesGroupBox);
    main->addWidget(FTopPanel);

    FEmptyLabel = new TZelLabel(this);
    FEmptyLabel->setObjectName(u"EmptyLabel"_s);
    FEmptyLabel->setText(LoadResString(u"Nothing has been compared yet."_s));
    FEmptyLabel->setWordWrap(true);
    FEmptyLabel->setContentsMargins(6, 0, 6, 0);
    main->addWidget(FEmptyLabel);

    FPages = new TZelPageControl(this);
    FPages->setObjectName(u"Pages"_s);
    FDifferencesTab = FPages->AddTab(LoadResString(u"Differences"_s));
    FDifferencesTab->setObjectName(u"DifferencesTab"_s);
    FScriptTab = FPages->AddTab(LoadResString(u"Migration Script"_s));
    FScriptTab->setObjectName(u"ScriptTab"_s);
    // The page builders must run before the connections further down: FShowCombo, which
    // guardedChange connects, is created in BuildDifferencesPage.
    BuildDifferencesPage();
    BuildScriptPage();
    FPages->SetActivePage(FDifferencesTab);
    auto* pagesHost = new QWidget(this);
    auto* pagesLayout = OwnLayout<QVBoxLayout>(pagesHost, 3);
    pagesLayout->addWidget(FPages);
    main->addWidget(pagesHost, 1);

    FBottomPanel = new QWidget(this);
    FBottomPanel->setObjectName(u"BottomPanel"_s);
    auto* bottom = OwnLayout<QHBoxLayout>(FBottomPanel);
    bottom->setContentsMargins(3, 0, 3, 0);
    FStatusLabel = new TZelLabel(FBottomPanel);
    FStatusLabel->setObjectName(u"StatusLabel"_s);
    FStatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignoring the text's width keeps a long status from widening the window or pushing the Stop
    // button and the bar out; the label takes whatever is left over.
    FStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FStopButton = MakeButton(FBottomPanel, u"Stop"_s, u"StopButton"_s);
    FStopButton->setVisible(false);
    FProgressBar = new TZelProgressBar(FBottomPanel);
    FProgressBar->setObjectName(u"ProgressBar"_s);
    FProgressBar->SetPercentText(true);
    FProgressBar->setFocusPolicy(Qt::NoFocus);
    FProgressBar->setFixedWidth(23 * UxGuide()->GetHorzBaseUnits());
    FProgressBar->setVisible(false);
    bottom->addWidget(FStatusLabel, 1);
    bottom->addWidget(FStopButton);
    bottom->addWidget(FProgressBar);
    main->addWidget(FBottomPanel);

    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(kProgressInterval);
    connect(FProgressTimer, &QTimer::timeout, this, &TKorvaneCompareView::ProgressTick);

    connect(FCompareButton, &QPushButton::clicked, this, [this] {
        Fire(OnCompare);
        UpdateResultState();
    });
    connect(FSwapButton, &QPushButton::clicked, this, [this] { Fire(OnSwap); });
    connect(FReportButton, &QPushButton::clicked, this, [this] { Fire(OnReport); });
    connect(FStopButton, &QPushButton::clicked, this, [this] {
        // Disabled at once so that one run is not asked to stop twice. SetRunning(true) enables it
        // again for the next run.
        FStopButton->setEnabled(false);
        Fire(OnStop);
    });
    // Takes a pointer to the event member, not the event itself, so the handler is read when the
    // list changes and may be assigned after building. Changes made by the setters run under
    // FUpdating and fire nothing.
    const auto guardedChange = [this](TZelComboBox* list, TNotifyEvent TKorvaneCompareView::*event) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, event] {
            if (!FUpdating)
                Fire(this->*event);
        });
    };
    guardedChange(FLeftDatabase, &TKorvaneCompareView::OnLeftAliasChange);
    guardedChange(FRightDatabase, &TKorvaneCompareView::OnRightAliasChange);
    guardedChange(FLeftObject, &TKorvaneCompareView::OnLeftObjectChange);
    guardedChange(FRightObject, &TKorvaneCompareView::OnRightObjectChange);
    guardedChange(FShowCombo, &TKorvaneCompareView::OnShowAllChange);
    connect(FIncludeDataCheck, &QAbstractButton::toggled, this, [this] {
        if (!FUpdating)
            Fire(OnIncludeDataChange);
    });
    // Also while guarded: the view model keeps only a depth it knows.
    connect(FCheckDepthCombo, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // The text is empty when nothing is selected, for instance after SelectText has not found
        // its value. That is no choice of a depth, so it is not reported.
        if (!text.isEmpty())
            Fire(OnCheckDepthChange);
    });
}

void TKorvaneCompareView::BuildDifferencesPage()
{
    const auto ux = UxGuide();
    const int hbu = ux->GetHorzBaseUnits();
    const int vbu = ux->GetVertBaseUnits();
    auto* page = OwnLayout<QVBoxLayout>(FDifferencesTab, 3);
    FSplitter = new QSplitter(Qt::Horizontal, FDifferencesTab);
    FSplitter->setObjectName(u"ObjectsSplitter"_s);
    // No pane can be dragged shut, so a saved size does not bring the view up with one of its
    // halves gone.
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setOpaqueResize(true);
    page->addWidget(FSplitter);

    FObjectsBox = new TZelGroupBox(FSplitter);
    FObjectsBox->setObjectName(u"ObjectsBox"_s);
    FObjectsBox->setTitle(Caption(u"Objects"_s));
    FObjectsBox->setFocusPolicy(Qt::NoFocus);
    FObjectsBox->setMinimumWidth(16 * hbu);
    auto* objects = OwnLayout<QVBoxLayout>(FObjectsBox, 3);
    FShowRow = new QWidget(FObjectsBox);
    FShowRow->setObjectName(u"ShowRow"_s);
    auto* show = OwnLayout<QHBoxLayout>(FShowRow);
    FShowCombo = MakeList(FShowRow, u"ShowCombo"_s);
    // The order matters: ShowAll and SetShowAll take index 1 as "Show all objects" and index 0 as
    // the differences.
    FShowCombo->SetItems({LoadResString(u"Show differences"_s), LoadResString(u"Show all objects"_s)});
    FShowCombo->setCurrentIndex(0);
    show->addWidget(FShowCombo, 1);
    objects->addWidget(FShowRow);
    FDataSource = new TDataSource(this);
    FDataSource->setObjectName(u"DataSource"_s);
    FGrid = MakeGrid(FObjectsBox, FDataSource, u"ObjectsGrid"_s);
    objects->addWidget(FGrid, 1);
    FSplitter->addWidget(FObjectsBox);

    FDetailBox = new TZelGroupBox(FSplitter);
    FDetailBox->setObjectName(u"DetailBox"_s);
    FDetailBox->setTitle(Caption(u"Selected object"_s));
    FDetailBox->setFocusPolicy(Qt::NoFocus);
    auto* detail = OwnLayout<QVBoxLayout>(FDetailBox, 3);
    FModeRow = new QWidget(FDetailBox);
    FModeRow->setObjectName(u"ModeRow"_s);
    auto* mode = OwnLayout<QHBoxLayout>(FModeRow);
    mode->setSpacing(0);
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);
    FStructureButton = MakeModeButton(FModeRow, mode, modeGroup, u"Structure"_s, u"StructureButton"_s);
    FDataButton = MakeModeButton(FModeRow, mode, modeGroup, u"Data"_s, u"DataButton"_s);
    FStructureButton->setChecked(true);
    mode->addStretch(1);
    // The group's click signal comes from the user and not from setChecked, so no FUpdating test
    // is needed. It also comes when the checked button is clicked again, which refreshes the
    // detail once more.
    connect(modeGroup, &QButtonGroup::buttonClicked, this, [this] { ModeClicked(); });
    detail->addWidget(FModeRow);
    FDetailLabel = new TZelLabel(FDetailBox);
    FDetailLabel->setObjectName(u"DetailLabel"_s);
    FDetailLabel->setWordWrap(true);
    FDetailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The width is ignored so that a long text wraps instead of widening the pane; LayoutControls
    // sets the fixed height of two lines.
    FDetailLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detail->addWidget(FDetailLabel);
    FDiffPanel = new TKorvaneDiffPanel(FDetailBox);
    FDiffPanel->setObjectName(u"DiffPanel"_s);
    FDiffPanel->SetLeftCaption(LoadResString(u"Left"_s));
    FDiffPanel->SetRightCaption(LoadResString(u"Right"_s));
    FDiffPanel->OnStatisticsChange = [this](QObject*) { DiffStatisticsChanged(); };
    detail->addWidget(FDiffPanel, 1);

    FRowsHostPanel = new QWidget(FDetailBox);
    FRowsHostPanel->setObjectName(u"RowsHostPanel"_s);
    auto* rowsLayout = OwnLayout<QVBoxLayout>(FRowsHostPanel);
    FRowsSplitter = new QSplitter(Qt::Vertical, FRowsHostPanel);
    FRowsSplitter->setObjectName(u"RowsSplitter"_s);
    FRowsSplitter->setChildrenCollapsible(false);
    FRowsSplitter->setOpaqueResize(true);
    rowsLayout->addWidget(FRowsSplitter);
    FRowsSource = new TDataSource(this);
    FRowsSource->setObjectName(u"RowsSource"_s);
    FRowsGrid = MakeGrid(FRowsSplitter, FRowsSource, u"RowsGrid"_s);
    FRowsGrid->setMinimumHeight(6 * vbu);
    FRowsSplitter->addWidget(FRowsGrid);
    FValueHost = new QWidget(FRowsSplitter);
    FValueHost->setObjectName(u"ValueHost"_s);
    auto* value = OwnLayout<QVBoxLayout>(FValueHost);
    FValueRow = new QWidget(FValueHost);
    FValueRow->setObjectName(u"ValueRow"_s);
    auto* valueRow = OwnLayout<QHBoxLayout>(FValueRow);
    FValueLabel = new TZelLabel(FValueRow);
    FValueLabel->setObjectName(u"ValueLabel"_s);
    FValueLabel->setText(LoadResString(u"Column:"_s));
    FValueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FValueCombo = MakeList(FValueRow, u"ValueCombo"_s);
    // This signal reports picks by the user, whereas currentIndexChanged would also report the
    // selection that RefreshValuePane makes.
    connect(FValueCombo, &QComboBox::activated, this, &TKorvaneCompareView::ValueComboChanged);
    valueRow->addWidget(FValueLabel);
    valueRow->addWidget(FValueCombo);
    valueRow->addSpacing(ux->GetSpacingUnrelatedControlsHorz());
    auto* valueGroup = new QButtonGroup(this);
    valueGroup->setExclusive(true);
    auto* modes = new QHBoxLayout();
    modes->setSpacing(0);
    FTextButton = MakeModeButton(FValueRow, modes, valueGroup, u"Text"_s, u"TextButton"_s);
    FHexButton = MakeModeButton(FValueRow, modes, valueGroup, u"Hex"_s, u"HexButton"_s);
    FImageButton = MakeModeButton(FValueRow, modes, valueGroup, u"Image"_s, u"ImageButton"_s);
    FTextButton->setChecked(true);
    // Starts out equal to the checked button's caption, so the first refresh finds a mode that
    // matches the buttons even if SetValueMode has not been called.
    FValueModeText = FTextButton->text();
    valueRow->addLayout(modes);
    valueRow->addStretch(1);
    connect(valueGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { ValueModeClicked(static_cast<QPushButton*>(button)); });
    value->addWidget(FValueRow);

    FImageHost = new QWidget(FValueHost);
    FImageHost->setObjectName(u"ImageHost"_s);
    auto* images = OwnLayout<QHBoxLayout>(FImageHost);
    const auto makeHalf = [&](const QString& side, QWidget*& panel, TZelLabel*& label, TImage*& image) {
        panel = new QWidget(FImageHost);
        panel->setObjectName(side + u"ImagePanel"_s);
        auto* layout = OwnLayout<QVBoxLayout>(panel, 3);
        label = new TZelLabel(panel);
        label->setObjectName(side + u"ImageLabel"_s);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        image = new TCenteredImage(panel);
        image->setObjectName(side + u"Image"_s);
        // The picture's size has no say in the layout; both halves share the width equally and
        // TCenteredImage scales the picture to fit.
        image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        layout->addWidget(label);
        layout->addWidget(image, 1);
        images->addWidget(panel, 1);
    };
    makeHalf(u"Left"_s, FLeftImagePanel, FLeftImageLabel, FLeftImage);
    makeHalf(u"Right"_s, FRightImagePanel, FRightImageLabel, FRightImage);
    FImageHost->setVisible(false);
    value->addWidget(FImageHost, 1);
    FRowDiffPanel = new TKorvaneDiffPanel(FValueHost);
    FRowDiffPanel->setObjectName(u"RowDiffPanel"_s);
    FRowDiffPanel->SetExactValues(true);
    FRowDiffPanel->SetLeftCaption(LoadResString(u"Left"_s));
    FRowDiffPanel->SetRightCaption(LoadResString(u"Right"_s));
    value->addWidget(FRowDiffPanel, 1);
    FValueRow->setVisible(false);
    FRowsSplitter->addWidget(FValueHost);
    FRowsSplitter->setStretchFactor(1, 1);
    // Hidden to match the Structure button, which starts checked; RefreshDetail swaps this panel
    // with the diff panel.
    FRowsHostPanel->setVisible(false);
    detail->addWidget(FRowsHostPanel, 1);
    // The detail box has to be the second pane: the stretch factor, the sizes below and handle(1)
    // in UpdateResultState all go by that position.
    FSplitter->addWidget(FDetailBox);
    FSplitter->setStretchFactor(1, 1);

    // The 1000 is just a large share for the second pane; QSplitter fits both numbers to the room
    // it really has.
    FSplitter->setSizes({ReadSplitterSize(u"Compare_ObjectsWidth"_s, 60 * hbu), 1000});
    // 0 stands for no saved height. The sizes are then left alone, and LayoutControls gives the
    // rows grid a first height once the panel is visible.
    if (const int rowsHeight = ReadSplitterSize(u"Compare_RowsHeight"_s, 0); rowsHeight > 0)
        FRowsSplitter->setSizes({rowsHeight, 1000});
    // splitterMoved comes from dragging the handle, not from setSizes, so the sizes set by code
    // here and in LayoutControls do not overwrite the user's choice.
    connect(FSplitter, &QSplitter::splitterMoved, this,
            [this] { SaveSplitterSize(u"Compare_ObjectsWidth"_s, FObjectsBox->width()); });
    connect(FRowsSplitter, &QSplitter::splitterMoved, this,
            [this] { SaveSplitterSize(u"Compare_RowsHeight"_s, FRowsGrid->height()); });
}

void TKorvaneCompareView::BuildScriptPage()
{
    const auto ux = UxGuide();
    auto* page = OwnLayout<QVBoxLayout>(FScriptTab, 3);
    FScriptRow = new QWidget(FScriptTab);
    FScriptRow->setObjectName(u"ScriptRow"_s);
    auto* row = OwnLayout<QHBoxLayout>(FScriptRow);
    FGenerateButton = MakeButton(FScriptRow, u"Generate"_s, u"GenerateButton"_s);
    FExecuteButton = MakeButton(FScriptRow, u"Execute"_s, u"ExecuteButton"_s);
    FGenerateButton->setMinimumWidth(18 * ux->GetHorzBaseUnits());
    FExecuteButton->setMinimumWidth(18 * ux->GetHorzBaseUnits());
    FGenerateButton->setEnabled(false);
    FExecuteButton->setEnabled(false);
    row->addWidget(FGenerateButton);
    row->addWidget(FExecuteButton);
    row->addStretch(1);
    page->addWidget(FScriptRow);
    connect(FGenerateButton, &QPushButton::clicked, this, [this] { Fire(OnGenerate); });
    connect(FExecuteButton, &QPushButton::clicked, this, &TKorvaneCompareView::ExecuteClicked);

    FScriptSplitter = new QSplitter(Qt::Vertical, FScriptTab);
    FScriptSplitter->setObjectName(u"LogSplitter"_s);
    FScriptSplitter->setChildrenCollapsible(false);
    FScriptSplitter->setOpaqueResize(true);
    FScriptMemo = new TZelSynMemo(FScriptSplitter);
    FScriptMemo->setObjectName(u"ScriptMemo"_s);
    FScriptMemo->setFrameStyle(QFrame::NoFrame);
    FScriptMemo->setMarginType(0, QsciScintilla::NumberMargin);
    FScriptMemo->setMarginLineNumbers(0, true);
    // The margin is measured as five digits in the current font, enough for line numbers up to
    // 99999. SetEditorFont has to measure it again.
    FScriptMemo->setMarginWidth(0, u"00000"_s);
    FScriptHighlighter = new TZelSynSQLiteSyn(this);
    FScriptHighlighter->ApplyEditorTheme();
    FScriptMemo->SetHighlighter(FScriptHighlighter);
    FScriptMemo->ApplyTheme();
    // The signal also comes when SetScriptText replaces the text, so ScriptEdited runs for
    // generated scripts as well as for typing.
    connect(FScriptMemo, &QsciScintilla::textChanged, this, &TKorvaneCompareView::ScriptEdited);
    FScriptSplitter->addWidget(FScriptMemo);
    FLogBox = new TZelGroupBox(FScriptSplitter);
    FLogBox->setObjectName(u"LogBox"_s);
    FLogBox->setTitle(u" Log "_s);
    FLogBox->setFocusPolicy(Qt::NoFocus);
    FLogBox->setMinimumHeight(8 * ux->GetVertBaseUnits());
    auto* log = OwnLayout<QVBoxLayout>(FLogBox, 3);
    FLogMemo = new TZelMemo(FLogBox);
    FLogMemo->setObjectName(u"LogMemo"_s);
    FLogMemo->setReadOnly(true);
    FLogMemo->SetWordWrap(false);
    FLogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->addWidget(FLogMemo);
    FScriptSplitter->addWidget(FLogBox);
    // The script takes the extra height when the window grows; the log keeps its own.
    FScriptSplitter->setStretchFactor(0, 1);
    FScriptSplitter->setSizes({1000, ReadSplitterSize(u"Compare_LogHeight"_s, 12 * ux->GetVertBaseUnits())});
    page->addWidget(FScriptSplitter, 1);
    connect(FScriptSplitter, &QSplitter::splitterMoved, this,
            [this] { SaveSplitterSize(u"Compare_LogHeight"_s, FLogBox->height()); });
    connect(FPages, &QTabWidget::currentChanged, this, &TKorvaneCompareView::PageChanged);
}

int TKorvaneCompareView::ReadSplitterSize(const QString& Key, int Default) const
{
    bool ok = false;
    // Text that is missing or not a whole number gives the default: " 240 " reads as 240, "240px"
    // falls back. A stored 0 counts as a number and is returned as 0.
    const int value = KeyValueSettings()->GetValues(Key).trimmed().toInt(&ok);
    return ok ? value : Default;
}

void TKorvaneCompareView::SaveSplitterSize(const QString& Key, int Pixels) const
{
    KeyValueSettings()->SetValues(Key, QString::number(Pixels));
}

// ---------------------------------------------------------------- layout

bool TKorvaneCompareView::HasWindow() const
{
    // Asks whether the top-level window has its native window yet. Reading the attribute does not
    // create one, as a call to winId would.
    return window()->testAttribute(Qt::WA_WState_Created);
}


// Runs Refresh at once while there is no native window, so a caller that sets up the view
// beforehand sees the result directly. Later it raises the flag and runs Refresh from the event
// loop, so several requests in one turn cost one refresh: a new left and right DDL lead to a
// single comparison of both. Dirty must be a member, because the lambda keeps a reference to it
// after this method has returned.
void TKorvaneCompareView::Post(bool& Dirty, void (TKorvaneCompareView::*Refresh)())
{
    if (!HasWindow()) {
        (this->*Refresh)();
        return;
    }
    if (Dirty)
        return;
    Dirty = true;
    // Passing this as the context drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this, &Dirty, Refresh] {
        // FlushPendingRefreshes may have done the work already and lowered the flag; this late
        // call then has nothing to do.
        if (!Dirty)
            return;
        // Lowered before the refresh, so that a request made during it is posted again instead of
        // being swallowed.
        Dirty = false;
        (this->*Refresh)();
    });
}

void TKorvaneCompareView::RequestLayout()
{
    Post(FLayoutDirty, &TKorvaneCompareView::LayoutControls);
}

void TKorvaneCompareView::RequestDetailRefresh()
{
    Post(FDetailModeDirty, &TKorvaneCompareView::RefreshDetail);
}

void TKorvaneCompareView::RequestValuePaneRefresh()
{
    Post(FValuePaneDirty, &TKorvaneCompareView::RefreshValuePane);
}

// Derives all fixed sizes from the control height and the guide's base units. It can be repeated
// freely: it runs on each resize, on a guide change and on a font change.
void TKorvaneCompareView::LayoutControls()
{
    if (!FBuilt)
        return;
    const auto ux = UxGuide();
    const int hbu = ux->GetHorzBaseUnits();
    const int h = MaxButtonComboHeight();
    // A row is one control high plus the list's own vertical margins and the smallest gap above
    // and below.
    const int r = h + VertMarginsHeight(FLeftDatabase) + 2 * ux->GetSpacingSmallestSpaceBetweenControlsVert();
    for (QWidget* row : {FLeftRow, FRightRow, FModeRow, FShowRow, FValueRow, FScriptRow})
        row->setFixedHeight(r);
    FBottomPanel->setFixedHeight(h + 2 * ux->GetSpacingSmallestSpaceBetweenControlsVert());
    for (QWidget* control : std::initializer_list<QWidget*> {FLeftDatabase, FRightDatabase, FLeftObject,
                                                             FRightObject, FCheckDepthCombo, FValueCombo,
                                                             FShowCombo, FStopButton, FCompareButton, FSwapButton,
                                                             FReportButton, FGenerateButton, FExecuteButton})
        control->setFixedHeight(h);
    // Two text lines are reserved whatever the text, so the controls below do not jump when the
    // detail changes from one line to two.
    const int twoLines = 2 * fontMetrics().height() + 4;
    FEmptyLabel->setFixedHeight(twoLines);
    FDetailLabel->setFixedHeight(twoLines);
    FValueLabel->setFixedWidth(8 * hbu);
    FValueCombo->setFixedWidth(26 * hbu);
    const int splitter = std::max(8, ux->GetDefaultSplitterHeight());
    for (QSplitter* s : {FSplitter, FRowsSplitter, FScriptSplitter})
        s->setHandleWidth(splitter);
    // Acts when the rows grid is no higher than one control, as on its first showing without a
    // saved size; a larger height is left alone. With h = 24 and a panel of 600 the grid gets
    // min(144, 200) = 144 and the value part 456; in a panel of 300 it gets 100 and 200.
    if (FRowsHostPanel->isVisible() && FRowsGrid->height() <= h) {
        const int height = std::min(6 * h, FRowsHostPanel->height() / 3);
        FRowsSplitter->setSizes({height, std::max(1, FRowsHostPanel->height() - height)});
    }
    // Both side labels as wide as the wider; all four lists as wide as the
    // widest of the minimum and "(whole database)" with its button.
    const QFontMetrics rowFont(FLeftRow->font());
    const int labelWidth = std::max(rowFont.horizontalAdvance(FLeftLabel->text()),
                                    rowFont.horizontalAdvance(FRightLabel->text()));
    for (TZelLabel* label : {FLeftLabel, FRightLabel}) {
        label->setContentsMargins(0, 0, ux->GetSpacingTextLabelHorz(), 0);
        label->setFixedWidth(labelWidth + ux->GetSpacingTextLabelHorz());
    }
    // h stands for the drop-down button, which is about as wide as the control is high.
    const int listWidth = std::max(24 * hbu, rowFont.horizontalAdvance(LoadResString(kWholeDatabase)) + h + 2 * hbu);
    for (TZelComboBox* list : {FLeftDatabase, FRightDatabase, FLeftObject, FRightObject})
        list->setFixedWidth(listWidth);
    PlaceActionRow();
}

void TKorvaneCompareView::PlaceActionRow()
{
    const auto ux = UxGuide();
    const int h = MaxButtonComboHeight();
    const int hbu = ux->GetHorzBaseUnits();
    FIncludeDataCheck->setFont(FActionRow->font());
    FCheckLabel->setFont(FActionRow->font());
    int widest = 0;
    const QFontMetrics metrics(FCheckDepthCombo->font());
    // Measured over all items, not the selected one, so the list keeps its width when the
    // selection changes. This is why SetCheckDepths calls this method after filling it.
    for (const QString& item : FCheckDepthCombo->Items())
        widest = std::max(widest, metrics.horizontalAdvance(item));
    FCheckDepthCombo->setFixedWidth(widest + h + hbu);
    int switchWidth = FIncludeDataCheck->sizeHint().width();
    // A size hint of 1 or less says nothing usable, so the width is worked out from the text plus
    // four base units for the switch itself.
    if (switchWidth <= 1)
        switchWidth = FIncludeDataCheck->fontMetrics().horizontalAdvance(FIncludeDataCheck->text()) + 4 * hbu;
    FIncludeDataCheck->setMinimumWidth(switchWidth);
    const int spacing = ux->GetSpacingBetweenButtonsHorz();
    // Item 1 is the line with Compare, Swap and Report, the second layout that BuildControls adds
    // to the action row. Another item added before it would shift this index.
    if (auto* line2 = qobject_cast<QBoxLayout*>(FActionRow->layout()->itemAt(1)->layout()))
        line2->setSpacing(spacing);
    for (TZelButton* button : {FCompareButton, FSwapButton, FReportButton})
        button->setFixedWidth(button->GetOptimalWidth());
    FActionRow->setContentsMargins(0, 0, ux->GetSpacingSmallestSpaceBetweenControlsHorz(), 0);
}

void TKorvaneCompareView::resizeEvent(QResizeEvent* event)
{
    TViewPanel::resizeEvent(event);
    LayoutControls();
}

void TKorvaneCompareView::changeEvent(QEvent* event)
{
    TViewPanel::changeEvent(event);
    // Posted, not run directly: a font set on the window, as SetFont does, reaches the view as
    // this event, and several such changes then end in one layout.
    if (event->type() == QEvent::FontChange)
        RequestLayout();
}

void TKorvaneCompareView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

bool TKorvaneCompareView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FIncludeDataCheck && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // Escape closes the whole window, but only without modifiers. Returning true uses the key
        // up, so the switch does not see it.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            window()->close();
            return true;
        }
    }
    return TViewPanel::eventFilter(Watched, Event);
}

void TKorvaneCompareView::Fire(const TNotifyEvent& Event)
{
    if (Event)
        Event(this);
}

// Does now what Post has put off, for a caller that needs the controls up to date. Lowering each
// flag first makes the timers already started do nothing. RefreshDetail can ask for the value pane
// again; that request goes through Post like any other.
void TKorvaneCompareView::FlushPendingRefreshes()
{
    if (FValuePaneDirty) {
        FValuePaneDirty = false;
        RefreshValuePane();
    }
    if (FDetailModeDirty) {
        FDetailModeDirty = false;
        RefreshDetail();
    }
    if (FLayoutDirty) {
        FLayoutDirty = false;
        LayoutControls();
    }
}

// ---------------------------------------------------------------- sides and options

void TKorvaneCompareView::ReplaceItems(TZelComboBox* List, const QStringList& Items)
{
    List->SetItems(Items);
}

void TKorvaneCompareView::SelectText(TZelComboBox* List, const QString& Text)
{
    // The match is exact and case-sensitive: "Main" does not select "main". A text that is not in
    // the list gives -1, which clears the selection.
    List->setCurrentIndex(List->findText(Text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString TKorvaneCompareView::Databases() const
{
    // SetDatabases fills both lists with the same items, so the left one answers for both.
    return ListText(FLeftDatabase->Items());
}

void TKorvaneCompareView::SetDatabases(const QString& Value)
{
    const QStringList items = ListLines(Value);
    const QScopedValueRollback guard(FUpdating, true);
    for (TZelComboBox* list : {FLeftDatabase, FRightDatabase}) {
        // The shown text is read before the items are replaced and is looked up again afterwards,
        // because its index may have moved. A database that is gone from the new list leaves that
        // side without a selection. The guard keeps all of this from being reported as a choice of
        // the user.
        const QString shown = list->currentText();
        ReplaceItems(list, items);
        SelectText(list, shown);
    }
}

QString TKorvaneCompareView::LeftObjects() const
{
    return ListText(FLeftObject->Items());
}

void TKorvaneCompareView::SetLeftObjects(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    ReplaceItems(FLeftObject, ListLines(Value));
    // Unlike the databases, a new object list does not keep the old selection but starts at its
    // first entry, or at none when empty. SetLeftObject must therefore come after this call.
    FLeftObject->setCurrentIndex(FLeftObject->count() > 0 ? 0 : -1);
}

QString TKorvaneCompareView::RightObjects() const
{
    return ListText(FRightObject->Items());
}

void TKorvaneCompareView::SetRightObjects(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    ReplaceItems(FRightObject, ListLines(Value));
    // As on the left, the selection restarts at the first entry, so SetRightObject has to follow.
    FRightObject->setCurrentIndex(FRightObject->count() > 0 ? 0 : -1);
}

QString TKorvaneCompareView::LeftAlias() const
{
    return FLeftDatabase->currentText();
}

void TKorvaneCompareView::SetLeftAlias(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    // Selects from the items already there, so SetDatabases must have supplied the name; otherwise
    // the selection is cleared.
    SelectText(FLeftDatabase, Value);
}

QString TKorvaneCompareView::RightAlias() const
{
    return FRightDatabase->currentText();
}

void TKorvaneCompareView::SetRightAlias(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    SelectText(FRightDatabase, Value);
}

QString TKorvaneCompareView::LeftObject() const
{
    const QString text = FLeftObject->currentText();
    // Outside the view the whole database is an empty name; the translated entry exists only in
    // the list. SetLeftObject turns the empty name back into the entry. No selection reads as
    // empty too.
    return text == LoadResString(kWholeDatabase) ? QString() : text;
}

void TKorvaneCompareView::SetLeftObject(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    SelectText(FLeftObject, Value.isEmpty() ? LoadResString(kWholeDatabase) : Value);
}

QString TKorvaneCompareView::RightObject() const
{
    const QString text = FRightObject->currentText();
    return text == LoadResString(kWholeDatabase) ? QString() : text;
}

void TKorvaneCompareView::SetRightObject(const QString& Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    SelectText(FRightObject, Value.isEmpty() ? LoadResString(kWholeDatabase) : Value);
}

bool TKorvaneCompareView::IncludeData() const
{
    return FIncludeDataCheck->isChecked();
}

void TKorvaneCompareView::SetIncludeData(bool Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    FIncludeDataCheck->setChecked(Value);
}

QString TKorvaneCompareView::CheckDepths() const
{
    return ListText(FCheckDepthCombo->Items());
}

void TKorvaneCompareView::SetCheckDepths(const QString& Value)
{
    const QStringList items = ListLines(Value);
    // An unchanged list is left alone, which spares the refill and the new layout of the action
    // row.
    if (items == FCheckDepthCombo->Items())
        return;
    const QString shown = FCheckDepthCombo->currentText();
    {
        const QScopedValueRollback guard(FUpdating, true);
        // FUpdating is not enough here, because the depth handler fires even while guarded.
        // Blocking the signals keeps the passing selections of the refill from being reported as
        // new depths.
        const QSignalBlocker quiet(FCheckDepthCombo);
        ReplaceItems(FCheckDepthCombo, items);
        SelectText(FCheckDepthCombo, shown);
    }
    // Outside the block, once signals flow again: the list's width depends on its widest item.
    PlaceActionRow();
}

QString TKorvaneCompareView::CheckDepth() const
{
    return FCheckDepthCombo->currentText();
}

void TKorvaneCompareView::SetCheckDepth(const QString& Value)
{
    // The depth handler ignores FUpdating, so selecting another listed value below does fire
    // OnCheckDepthChange. This test ends the exchange when the handler sets the same depth back.
    if (FCheckDepthCombo->currentText() == Value)
        return;
    const QScopedValueRollback guard(FUpdating, true);
    SelectText(FCheckDepthCombo, Value);
}

QString TKorvaneCompareView::Status() const
{
    return FStatusLabel->text();
}

void TKorvaneCompareView::SetStatus(const QString& Value)
{
    FStatusLabel->setText(Value);
    // Holds the text against the diff panel: the next statistics message is dropped by
    // DiffStatisticsChanged instead of replacing it. ProgressTick writes to the label directly and
    // neither sets nor respects the hold.
    FStatusHeld = true;
    UpdateResultState();
}

void TKorvaneCompareView::SetHasResult(bool Value)
{
    FHasResult = Value;
    UpdateResultState();
}

// Swaps the hint for the two boxes of the differences page. The page control itself stays visible,
// so the script page can be reached without a result.
void TKorvaneCompareView::UpdateResultState()
{
    if (!FBuilt)
        return;
    FEmptyLabel->setVisible(!FHasResult);
    FObjectsBox->setVisible(FHasResult);
    FDetailBox->setVisible(FHasResult);
    // Handle 1 lies between the two panes; QSplitter keeps handle 0, before the first pane,
    // hidden.
    FSplitter->handle(1)->setVisible(FHasResult);
}

bool TKorvaneCompareView::CanCompare() const
{
    return FCompareButton->isEnabled();
}

void TKorvaneCompareView::SetCanCompare(bool Value)
{
    FCompareButton->setEnabled(Value);
}

bool TKorvaneCompareView::CanReport() const
{
    return FReportButton->isEnabled();
}

void TKorvaneCompareView::SetCanReport(bool Value)
{
    FReportButton->setEnabled(Value);
}

// ---------------------------------------------------------------- running state

void TKorvaneCompareView::SetRunning(bool Value)
{
    // Setting the same state twice must not restart the clock that decides when the progress bar
    // appears.
    if (FRunning == Value)
        return;
    FRunning = Value;
    if (Value)
        FProgressTimer->start();
    else
        FProgressTimer->stop();
    FStopButton->setEnabled(Value);
    if (Value) {
        // Starts the time that ProgressTick compares with kProgressDelay. Bar and Stop button are
        // not shown here, so a run that ends before the delay does not make them flicker.
        FRunningSince.start();
        FProgressBar->SetMarquee(true);
    } else {
        FStopButton->setVisible(false);
        FProgressBar->setVisible(false);
        FProgressBar->SetMarquee(false);
        FProgressBar->SetPosition(0);
    }
    // Both depend on FRunning, so they are worked out after it has changed.
    UpdateSwapEnabling();
    UpdateExecuteEnabling();
}

void TKorvaneCompareView::UpdateSwapEnabling()
{
    // Swapping is blocked during a run that cannot be interrupted; an interruptible run leaves the
    // button enabled, as does no run at all. UpdateExecuteEnabling tests the same condition,
    // written the other way round.
    FSwapButton->setEnabled(!(FRunning && !FInterruptible));
}

void TKorvaneCompareView::ProgressTick()
{
    // The bar's visibility tells whether this was done already, so it happens once per run.
    if (!FProgressBar->isVisible() && FRunningSince.isValid() && FRunningSince.elapsed() >= kProgressDelay) {
        FStopButton->setVisible(true);
        FProgressBar->setVisible(true);
    }
    if (!OnTakeProgress)
        return;
    QString text;
    int done = 0, total = 0;
    // The handler fills in the three variables. Left as they are, they mean no news: the empty
    // text keeps the current status, and a total of 0 shows the moving bar without a percentage.
    OnTakeProgress(text, done, total);
    if (!text.isEmpty())
        FStatusLabel->setText(text);
    if (total < 1) {
        FProgressBar->SetMarquee(true);
    } else {
        FProgressBar->SetMarquee(false);
        FProgressBar->SetMin(0);
        // The total is set on every tick because it can change during a run. With done 30 and
        // total 120 the bar stands at a quarter.
        FProgressBar->SetMax(total);
        FProgressBar->SetPosition(done);
    }
}

void TKorvaneCompareView::FormCloseQuery(QObject* Sender, bool& CanClose)
{
    // The form's earlier handler is asked first. This view can add a refusal afterwards but does
    // not lift one, so an earlier "no" stands.
    if (FSavedCloseQuery)
        FSavedCloseQuery(Sender, CanClose);
    // Closing is refused while a run that cannot be interrupted is going on, the same state in
    // which Swap and Execute are disabled.
    if (FRunning && !FInterruptible)
        CanClose = false;
}

// ---------------------------------------------------------------- differences page

TDataSet* TKorvaneCompareView::ObjectsDataSet() const
{
    return FDataSource->DataSet();
}

void TKorvaneCompareView::SetObjectsDataSet(TDataSet* Value)
{
    FDataSource->SetDataSet(Value);
}

TDataSet* TKorvaneCompareView::RowsDataSet() const
{
    return FRowsSource->DataSet();
}

void TKorvaneCompareView::SetRowsDataSet(TDataSet* Value)
{
    FRowsSource->SetDataSet(Value);
}

bool TKorvaneCompareView::ShowAll() const
{
    return FShowCombo->currentIndex() == 1;
}

void TKorvaneCompareView::SetShowAll(bool Value)
{
    const QScopedValueRollback guard(FUpdating, true);
    FShowCombo->setCurrentIndex(Value ? 1 : 0);
}

void TKorvaneCompareView::SetDetail(const QString& Value)
{
    FDetail = Value;
    if (FBuilt)
        FDetailLabel->setText(Value);
}

void TKorvaneCompareView::SetLeftDDL(const QString& Value)
{
    FLeftDDL = Value;
    // A new object ends the hold on the status, so the statistics of its comparison may take the
    // label.
    FStatusHeld = false;
    RequestDetailRefresh();
}

void TKorvaneCompareView::SetRightDDL(const QString& Value)
{
    FRightDDL = Value;
    RequestDetailRefresh();
}

void TKorvaneCompareView::ModeClicked()
{
    // The user has asked for another view of the object, so a held status may now give way to the
    // statistics.
    FStatusHeld = false;
    RequestDetailRefresh();
}


// Brings the lower part in line with the checked mode button. Structure compares the two DDL texts
// here; Data asks the handler of OnCompareData for the rows and then refreshes the value pane.
void TKorvaneCompareView::RefreshDetail()
{
    if (!FBuilt)
        return;
    const bool structure = FStructureButton->isChecked();
    // Visibility is set before anything else because later steps test it: DiffStatisticsChanged
    // ignores a hidden diff panel, and ShowWholeRows does nothing while the rows panel is hidden.
    FDiffPanel->setVisible(structure);
    FRowsHostPanel->setVisible(!structure);
    if (!structure) {
        if (OnCompareData) {
            Fire(OnCompareData);
            // Both calls set FValuePaneShowsRow and the last one wins, so after a data comparison
            // the pane compares the two values, not the whole rows.
            ShowWholeRows();
            ShowValues();
        }
        return;
    }
    FDiffPanel->Compare(FLeftDDL, FRightDDL);
}

void TKorvaneCompareView::DiffStatisticsChanged()
{
    // The hold covers one message: it is used up here, and the statistics after it are shown
    // again.
    if (FStatusHeld) {
        FStatusHeld = false;
        return;
    }
    // The panel counts as hidden in Data mode, without a result and while the script page is in
    // front, so its figures do not replace a status that belongs to something else.
    if (FDiffPanel->isVisibleTo(this))
        FStatusLabel->setText(FDiffPanel->Statistics());
}

void TKorvaneCompareView::SetLeftRow(const QString& Value)
{
    if (FLeftRowText == Value)
        return;
    FLeftRowText = Value;
    ShowWholeRows();
}

void TKorvaneCompareView::SetRightRow(const QString& Value)
{
    if (FRightRowText == Value)
        return;
    FRightRowText = Value;
    ShowWholeRows();
}

void TKorvaneCompareView::SetValueColumns(const QString& Value)
{
    if (FValueColumnsText == Value)
        return;
    FValueColumnsText = Value;
    RequestValuePaneRefresh();
}

void TKorvaneCompareView::SetValueColumn(const QString& Value)
{
    if (FValueColumnText == Value)
        return;
    FValueColumnText = Value;
    RequestValuePaneRefresh();
}

void TKorvaneCompareView::SetValueModes(const QString& Value)
{
    if (FValueModesText == Value)
        return;
    FValueModesText = Value;
    ShowValues();
}

void TKorvaneCompareView::SetValueMode(const QString& Value)
{
    if (FValueModeText == Value)
        return;
    FValueModeText = Value;
    ShowValues();
}

void TKorvaneCompareView::SetLeftValue(const QString& Value)
{
    if (FLeftValueText == Value)
        return;
    FLeftValueText = Value;
    ShowValues();
}

void TKorvaneCompareView::SetRightValue(const QString& Value)
{
    if (FRightValueText == Value)
        return;
    FRightValueText = Value;
    ShowValues();
}

void TKorvaneCompareView::SetLeftImage(const QString& Value)
{
    if (FLeftImageHex == Value)
        return;
    FLeftImageHex = Value;
    // The hex text is decoded only while the image area is shown. Otherwise it just stays in the
    // field, and RefreshValuePane loads it on switching to image mode. isVisibleTo gives the right
    // answer even before the window is shown.
    if (FBuilt && FImageHost->isVisibleTo(FValueHost))
        LoadImages();
}

void TKorvaneCompareView::SetRightImage(const QString& Value)
{
    if (FRightImageHex == Value)
        return;
    FRightImageHex = Value;
    if (FBuilt && FImageHost->isVisibleTo(FValueHost))
        LoadImages();
}

void TKorvaneCompareView::ShowWholeRows()
{
    // Whole rows are compared only in Data mode and only while there are no value columns to
    // choose from; with columns the pane belongs to the single values. FBuilt is tested first
    // because the panels may not exist yet.
    if (!FBuilt || !FRowsHostPanel->isVisibleTo(FDetailBox) || !FValueColumnsText.isEmpty())
        return;
    FValuePaneShowsRow = true;
    RequestValuePaneRefresh();
}

void TKorvaneCompareView::ShowValues()
{
    // The refresh may run later, so whichever of ShowWholeRows and ShowValues was called last
    // before it decides what it compares.
    FValuePaneShowsRow = false;
    RequestValuePaneRefresh();
}


// Redraws the value part from the stored texts: first the column list, then the mode buttons, then
// either the pictures or the text comparison. The setters just store and request, so it does not
// matter in which order columns, modes and values arrive.
void TKorvaneCompareView::RefreshValuePane()
{
    if (!FBuilt)
        return;
    {
        const QScopedValueRollback guard(FUpdating, true);
        // The list is refilled only when its text differs from the one shown last. The selection
        // is renewed every time, since the column can change on its own.
        if (FValueColumnsText != FShownValueColumns) {
            ReplaceItems(FValueCombo, ListLines(FValueColumnsText));
            FShownValueColumns = FValueColumnsText;
        }
        SelectText(FValueCombo, FValueColumnText);
    }
    FValueRow->setVisible(FValueCombo->count() > 0);
    const QStringList modes = ListLines(FValueModesText);
    for (QPushButton* button : {FTextButton, FHexButton, FImageButton}) {
        // Modes are matched with the captions as shown, ignoring case: "text" and "hex" in the
        // list enable those two and disable Image. The current mode below must match exactly; if
        // it fits no button, the checked one stays as it was.
        button->setEnabled(modes.contains(button->text(), Qt::CaseInsensitive));
        if (button->text() == FValueModeText)
            button->setChecked(true);
    }
    const bool imageMode = FValueModeText == FImageButton->text();
    FImageHost->setVisible(imageMode);
    FRowDiffPanel->setVisible(!imageMode);
    if (imageMode) {
        LoadImages();
        // Image mode ends here; the diff panel is hidden and keeps its last contents.
        return;
    }
    if (FValuePaneShowsRow)
        FRowDiffPanel->Compare(FLeftRowText, FRightRowText);
    else
        FRowDiffPanel->Compare(FLeftValueText, FRightValueText);
}

void TKorvaneCompareView::LoadImages()
{
    LoadImage(true);
    LoadImage(false);
}

void TKorvaneCompareView::LoadImage(bool Left)
{
    TImage* image = Left ? FLeftImage : FRightImage;
    TZelLabel* caption = Left ? FLeftImageLabel : FRightImageLabel;
    // Cleared first, so that no path below leaves the previous value's picture standing under a
    // new caption.
    image->Picture().Clear();
    const QByteArray bytes = LenientHexToBytes(Left ? FLeftImageHex : FRightImageHex);
    if (bytes.isEmpty()) {
        caption->setText(LoadResString(u"Nothing on this side"_s));
        image->update();
        return;
    }
    bool loaded = false;
    // A value need not be a picture, so a failed load is an ordinary outcome. An exception and a
    // picture that stays empty are treated alike and end in the caption that names the size.
    try {
        ImageTools()->LoadImageFromBytes(image, bytes);
        loaded = !image->Picture().IsEmpty();
    } catch (const std::exception&) {
        loaded = false;
    }
    if (loaded) {
        // A picture of 640 x 480 from 1200 bytes reads "640 x 480, 1200 bytes". The byte count is
        // that of the decoded value, not of its hex text.
        caption->setText(LoadResString(u"%d x %d, %d bytes"_s,
                                       {QString::number(image->Picture().Width()),
                                        QString::number(image->Picture().Height()), QString::number(bytes.size())}));
    } else {
        image->Picture().Clear();
        caption->setText(LoadResString(u"%d bytes, not a picture this can draw"_s, {QString::number(bytes.size())}));
    }
    // The picture was changed in place, so the repaint is asked for here.
    image->update();
}

void TKorvaneCompareView::ValueComboChanged(int Index)
{
    if (FUpdating || Index < 0)
        return;
    const QString text = FValueCombo->itemText(Index);
    if (text == FValueColumnText)
        return;
    // Stored before the event, so a handler that reads the column gets the new one, and setting
    // the same column back returns early in SetValueColumn. The values are not touched here; they
    // arrive through SetLeftValue and SetRightValue.
    FValueColumnText = text;
    Fire(OnValueColumnChange);
}

void TKorvaneCompareView::ValueModeClicked(QPushButton* Button)
{
    if (FUpdating || Button->text() == FValueModeText)
        return;
    // Stored first for the same reason as the column: a handler that sets this mode back meets the
    // early return in SetValueMode.
    FValueModeText = Button->text();
    Fire(OnValueModeChange);
}

// Looks through both groups of mode buttons by their loaded caption and answers null if none has
// it.
QPushButton* TKorvaneCompareView::ModeButton(const QString& Caption) const
{
    for (QPushButton* button : {FStructureButton, FDataButton, FTextButton, FHexButton, FImageButton})
        if (button->text() == Caption)
            return button;
    return nullptr;
}

// ---------------------------------------------------------------- migration script page

QString TKorvaneCompareView::ScriptText() const
{
    return FScriptMemo->Text();
}

void TKorvaneCompareView::SetScriptText(const QString& Value)
{
    // An equal text is not set again, which would needlessly rebuild the editor's contents. A
    // different one raises textChanged, and ScriptEdited then clears FScriptStale; a caller that
    // wants the script marked stale must do so after this call.
    if (FScriptMemo->Text() != Value)
        FScriptMemo->SetText(Value);
    // Read back from the editor instead of taken from Value: should the editor hold the text in a
    // slightly different form, an untouched script still compares equal in ReadScript.
    FGeneratedScript = FScriptMemo->Text();
    UpdateExecuteEnabling();
}

void TKorvaneCompareView::SetScriptStale(bool Value)
{
    // A stale script cannot be executed. The mark goes when it is cleared here or when the text
    // changes.
    FScriptStale = Value;
    UpdateExecuteEnabling();
}

void TKorvaneCompareView::SetScriptLog(const QString& Value)
{
    // The log arrives as the whole text each time; an equal one is skipped so that the reader's
    // scroll position is not lost.
    if (FLogText == Value)
        return;
    FLogText = Value;
    FLogMemo->setPlainText(Value);
    // Moves to the end so that the newest lines are in view.
    FLogMemo->moveCursor(QTextCursor::End);
}

bool TKorvaneCompareView::CanScript() const
{
    return FGenerateButton->isEnabled();
}

void TKorvaneCompareView::SetCanScript(bool Value)
{
    FGenerateButton->setEnabled(Value);
}

TFont* TKorvaneCompareView::EditorFont() const
{
    return FDiffPanel->EditorFont();
}

void TKorvaneCompareView::SetEditorFont(TFont* Value)
{
    if (!Value)
        return;
    FDiffPanel->SetEditorFont(Value);
    FRowDiffPanel->SetEditorFont(Value);
    FScriptMemo->SetFont(Value);
    // The five-digit margin is measured in the editor's font, so it has to be set again after a
    // font change.
    FScriptMemo->setMarginWidth(0, u"00000"_s);
    FLogMemo->setFont(FontToQFont(*Value));
    FScriptHighlighter->ApplyEditorTheme();
    FScriptMemo->ApplyTheme();
}

void TKorvaneCompareView::SetFont(TFont* Value)
{
    if (!Value)
        return;
    FFont->Assign(Value);
    // Goes to the whole window, not just to this view. The resulting font change comes back
    // through changeEvent, which requests a new layout.
    window()->setFont(FontToQFont(*FFont));
}

void TKorvaneCompareView::ReadScript(QString& Script, bool& Edited)
{
    Script = FScriptMemo->Text();
    // Compares texts and does not track typing: a change that is taken back by hand counts as not
    // edited.
    Edited = Script != FGeneratedScript;
}

void TKorvaneCompareView::ScriptEdited()
{
    // Any change of the text lifts the stale mark, so a script the user has altered can be
    // executed again.
    FScriptStale = false;
    UpdateExecuteEnabling();
}

bool TKorvaneCompareView::EditorBlank() const
{
    // A cheap test for use on every keystroke, without fetching the whole text. An empty editor
    // still has one line, so a single line of spaces counts as blank. Several empty lines do not;
    // ExecuteClicked catches those when it finds no statements.
    const int lines = FScriptMemo->lines();
    return lines == 0 || (lines == 1 && FScriptMemo->text(0).trimmed().isEmpty());
}

void TKorvaneCompareView::UpdateExecuteEnabling()
{
    // Needs a moment without an uninterruptible run, a script that is not stale and some text.
    // Every place that changes one of these, such as SetRunning, SetScriptStale and ScriptEdited,
    // calls this afterwards.
    FExecuteButton->setEnabled((!FRunning || FInterruptible) && !FScriptStale && !EditorBlank());
}

void TKorvaneCompareView::ExecuteClicked()
{
    QString script;
    bool edited = false;
    // Takes the text as it is now, not as generated; edited decides whether the question carries
    // the extra warning.
    ReadScript(script, edited);
    const QStringList statements = CompareScriptStatements(script);
    if (statements.isEmpty())
        return;
    // The count comes from the parsed statements, and the database named is the one on the right,
    // whose current selection is read at this moment.
    QString question = LoadResString(u"Apply %d statement(s) to database \"%s\"?"_s,
                                     {QString::number(statements.size()), FRightDatabase->currentText()})
                       + u"\n\n"_s
                       + LoadResString(u"The script runs as one transaction: if any statement fails, none of it is "
                                       u"applied. This cannot be undone."_s);
    if (edited)
        question += u"\n\n"_s
                    + LoadResString(u"The script has been edited since it was generated. What runs is what the pane "
                                    u"holds now."_s);
    // Nothing but an explicit Yes fires the event.
    if (MessageDlg(question, mtConfirmation, {mbYes, mbNo}) == mrYes)
        Fire(OnExecute);
}

void TKorvaneCompareView::PageChanged()
{
    // The buttons start 18 base units wide; once the page shows they take
    // the width their captions need.
    if (FPages->currentWidget() == FScriptTab && HasWindow())
        for (TZelButton* button : {FGenerateButton, FExecuteButton}) {
            // The minimum set in BuildScriptPage has to go first, or it would keep the button from
            // becoming narrower than 18 base units.
            button->setMinimumWidth(0);
            button->AdjustWidth();
        }
}
