#include "Korvane.DbPropertiesView.h"

#include "Korvane.DataPopup.Intf.h"
#include "Korvane.GridTools.Vcl.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.PageControl.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Tools.Vcl.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>

#include <algorithm>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneDbPropertiesView, ZEL_EVENT(TKorvaneDbPropertiesView, OnRoutinePageActivated),
                    ZEL_EVENT(TKorvaneDbPropertiesView, OnEditDbProperties),
                    ZEL_EVENT(TKorvaneDbPropertiesView, OnEditLibProperties))

namespace {

// Both keys are used for writing and for reading back; renaming one loses the value the user has
// stored under it.
const QString kPageKey = u"DatabasePage_TabIndex"_s;
const QString kGridHeightKey = u"DbPropertiesGridHeight"_s;

// Replaces whatever layout the container came with. A QWidget holds one layout at a time and
// refuses a second, so the old one has to be deleted first; deleting null is harmless.
template <class L>
L* OwnLayout(QWidget* container)
{
    delete container->layout();
    return new L(container);
}

// A split button: the arrow at its right edge opens the menu, the rest runs
// the button's command (a button holding the menu itself would only open it).
class TDropDownButton : public TZelButton
{
public:
    using TZelButton::TZelButton;
    // Null means no menu: a press on the arrow then acts like a press anywhere else on the button.
    QMenu* DropDown = nullptr;

    // Shared by the hit test, the painting and the width calculation, so the clickable zone
    // matches the drawn one. With an R 8 pixels wide the zone is 2 * 8 + 4 = 20 pixels.
    int ArrowWidth() const { return 2 * fontMetrics().horizontalAdvance(u'R') + 4; }
    int WidthNeeded() const { return GetOptimalWidth() + ArrowWidth(); }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Tests the rightmost ArrowWidth() pixels. The press is not passed to the base class, so
        // the button doesn't go down and its own command doesn't run when the menu opens.
        if (DropDown && event->button() == Qt::LeftButton && event->position().x() >= width() - ArrowWidth()) {
            DropDown->popup(mapToGlobal(QPoint(0, height())));
            event->accept();
            return;
        }
        TZelButton::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        TZelButton::paintEvent(event);
        QStylePainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        const int w = ArrowWidth();
        // The arrow's rectangle stops 4 pixels short of the right edge; the separator below stands
        // exactly where the menu zone of mousePressEvent begins.
        option.rect = QRect(width() - w, 0, w - 4, height());
        painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, option);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(width() - w, height() / 4, width() - w, height() * 3 / 4);
    }
};

// GetOptimalWidth alone leaves out the arrow zone, so split buttons are recognised here by their
// type and measured with WidthNeeded.
int ButtonWidth(TZelButton* Button)
{
    if (auto* dropDown = dynamic_cast<TDropDownButton*>(Button))
        return dropDown->WidthNeeded();
    return Button->GetOptimalWidth();
}

} // namespace

// ---------------------------------------------------------------- the arrangement

TButtonArrangement ArrangeButtonRows(const QList<int>& Widths, int ApplyWidth, int CancelWidth, int ClientWidth,
                                     int H, int V, int B)
{
    // Pure geometry, touching no widget. Apply and Cancel sit at the top left and the maintenance
    // buttons are right-aligned, sharing the first row with them if there is room, otherwise
    // starting one row lower. Example: six widths of 80, Apply and Cancel 60 each, client width
    // 500, H 8, V 6, B 24 gives two rows of three, the first starting at x 236, and a height of
    // 66.
    TButtonArrangement result;
    const int count = int(Widths.size());
    const int avail = ClientWidth - 2 * H;
    const int w = ApplyWidth + H + CancelWidth;
    using TRows = QList<QList<int>>;
    // Sum of the widths with H between neighbours; no gap is added before the first button.
    const auto rowWidth = [&](const QList<int>& row) {
        int width = 0;
        for (int i : row)
            width += (width ? H : 0) + Widths[i];
        return width;
    };
    // Fills rows greedily in order, ending a row at limit buttons or when the next would pass
    // avail. The first button of a row is taken without a width check, so one wider than avail
    // gets a row to itself and the loop still advances.
    const auto partition = [&](int limit) {
        TRows rows;
        for (int i = 0; i < count;) {
            QList<int> row{i};
            int width = Widths[i];
            for (++i; i < count && row.size() < limit && width + H + Widths[i] <= avail; ++i) {
                width += H + Widths[i];
                row.append(i);
            }
            rows.append(row);
        }
        return rows;
    };
    TRows rows;
    bool fits = count == 0;
    if (count > 0) {
        // r is the row count when only the width limits a row. In the example avail is 484 and
        // five buttons take 432, so the sixth wraps and r is 2.
        const int r = int(partition(count).size());
        // Tries r rows, then one more, with the count divided evenly and rounded up: 6 buttons in
        // 2 rows gives a limit of 3, where the plain greedy split would be 5 and 1.
        for (int n : {r, r + 1}) {
            rows = partition((count + n - 1) / n);
            // Only the first row shares its line with Apply and Cancel, so only it is tested. As
            // avail already excludes both margins, the extra 2 * H keeps at least that much space
            // between the two groups. In the example 16 + 128 + 256 = 400 fits into 484.
            if (2 * H + w + rowWidth(rows.first()) <= avail) {
                fits = true;
                break;
            }
        }
        // Neither attempt left room, so Apply and Cancel take the top line and the maintenance
        // buttons return to the balanced split for r rows. At client width 300 the example ends
        // here, with three lines in total and a height of 96.
        if (!fits)
            rows = partition((count + r - 1) / r);
    }
    result.OwnApplyRow = !fits;
    result.Rows = int(rows.size());
    // Without maintenance buttons Apply and Cancel keep a row of their own.
    const int allRows = std::max(1, result.Rows + (result.OwnApplyRow ? 1 : 0));
    // One V above each line and one below the last: two lines give 2 * 24 + 3 * 6 = 66.
    result.Height = allRows * B + (allRows + 1) * V;
    result.ApplyPos = QPoint(H, V);
    result.CancelPos = QPoint(H + ApplyWidth + H, V);
    result.Positions.resize(count);
    for (int j = 0; j < int(rows.size()); ++j) {
        const int top = result.OwnApplyRow ? V + (j + 1) * (B + V) : V + j * (B + V);
        // Aligns the row's right edge to the right margin: 500 - 8 - 256 = 236. A row too wide for
        // the panel is held at the left margin and runs over on the right instead.
        int left = std::max(H, ClientWidth - H - rowWidth(rows[j]));
        for (int i : std::as_const(rows[j])) {
            result.Positions[i] = QPoint(left, top);
            left += Widths[i] + H;
        }
    }
    return result;
}

// ---------------------------------------------------------------- the view

TKorvaneDbPropertiesView::TKorvaneDbPropertiesView(QWidget* parent) : TViewPanel(parent)
{
    setObjectName(u"DbPropertiesView"_s);
    // The guide is observed only if it supports change notification; the destructor makes the same
    // test before removing the observer.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneDbPropertiesView::UxGuideChanged>(this));
    // ApplyMetrics dereferences the layouts and the splitter, so the controls must exist first.
    CreateControls();
    ApplyMetrics();
}

TKorvaneDbPropertiesView::~TKorvaneDbPropertiesView()
{
    // Runs while the page control still exists, since child widgets are destroyed later by the
    // base class. An exception leaving a destructor would end the program, hence the catch.
    try {
        SaveActivePage();
    } catch (...) {
        // a page index that cannot be stored is only a convenience lost
    }
    // The guide must not keep a callback into a destroyed view.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneDbPropertiesView::UxGuideChanged>(this));
    PropertyBinding().RemoveBindingsForObject(this);
    ActionBinding().RemoveBindingsForObject(this);
}

// Stretch is the visible field that takes the width the others leave (the
// File Name of the schemas, the pragma values, the names of the routines).
TZelDBGrid* TKorvaneDbPropertiesView::MakeGrid(QWidget* Parent, TDataSource* Source, const QString& Name,
                                               int Stretch)
{
    auto* grid = new TZelDBGrid(Parent);
    grid->setObjectName(Name);
    SetUpResultListGrid(grid);
    grid->SetDataSource(Source);
    grid->StretchColumn = Stretch;
    grid->SetCellAutoHeight(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup service is looked up on each request, so it may be registered after the grid is
    // made; without a service or a menu the right click does nothing.
    connect(grid, &QWidget::customContextMenuRequested, this, [grid](const QPoint& at) {
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(grid->mapToGlobal(at));
    });
    return grid;
}

void TKorvaneDbPropertiesView::WireEditEvents(TZelDBGrid* Grid, TNotifyEvent TKorvaneDbPropertiesView::* Event)
{
    // Takes a pointer to the event member rather than its current value, so a handler assigned
    // after the wiring is still found. An unassigned event is skipped.
    const auto raise = [this, Event] {
        if (this->*Event)
            (this->*Event)(this);
    };
    connect(Grid->View(), &QAbstractItemView::doubleClicked, this, raise);
    // Enter edits the pragma instead of moving to the next row.
    Grid->OnKeyDown = [raise](TZelDBGridDX*, QKeyEvent* event) {
        // Enter combined with a modifier is left unaccepted and raises nothing.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            event->accept();
            raise();
        }
    };
}

TZelButton* TKorvaneDbPropertiesView::MakeButton(const QString& Name, const QString& Caption, int TabOrder,
                                                 bool DropDown)
{
    TZelButton* button = DropDown ? new TDropDownButton(FBottomPanel) : new TZelButton(FBottomPanel);
    button->setObjectName(Name);
    button->SetCommandButton(false);
    button->SetAutoWidth(true);
    button->SetCaption(Caption);
    // Buttons are created in a different order from their tab positions, so the list grows to the
    // highest position seen and holds null in the gaps. Backup, made first with position 7,
    // stretches it to eight entries.
    if (FTabOrder.size() <= TabOrder)
        FTabOrder.resize(TabOrder + 1);
    FTabOrder[TabOrder] = button;
    return button;
}

void TKorvaneDbPropertiesView::CreateControls()
{
    // The dataset properties in the header dereference these sources without a check, so they must
    // exist before anything is bound.
    FFunctionsDataSource = new TDataSource(this);
    FCollationsDataSource = new TDataSource(this);
    FModulesDataSource = new TDataSource(this);
    FDbDataSource = new TDataSource(this);
    FDbPropertiesDataSource = new TDataSource(this);
    FLibPropertiesDataSource = new TDataSource(this);

    FMainPanel = new QWidget(this);
    FMainPanel->setObjectName(u"MainPanel"_s);
    SetControlAlign(FMainPanel, alClient);
    auto* main = new QVBoxLayout(FMainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    FPageControl = new TZelPageControl(FMainPanel);
    FPageControl->setObjectName(u"PageControl"_s);
    FPageControl->tabBar()->setExpanding(false);
    FDatabasesTab = FPageControl->AddTab(u"Databases"_s);
    FConnectionTab = FPageControl->AddTab(u"Connection"_s);
    FFunctionsTab = FPageControl->AddTab(u"Functions"_s);
    FCollationsTab = FPageControl->AddTab(u"Collations"_s);
    FModulesTab = FPageControl->AddTab(u"Modules"_s);
    main->addWidget(FPageControl, 1);

    // Databases: the schema grid over the database pragmas.
    auto* databases = OwnLayout<QVBoxLayout>(FDatabasesTab);
    FHorzSplitter = new QSplitter(Qt::Vertical, FDatabasesTab);
    FHorzSplitter->setObjectName(u"HorzSplitter"_s);
    FHorzSplitter->setChildrenCollapsible(false);
    FDbGrid = MakeGrid(FHorzSplitter, FDbDataSource, u"DbGrid"_s, 2);
    FDbPropertiesGroupBox = new TZelGroupBox(FHorzSplitter);
    FDbPropertiesGroupBox->setObjectName(u"DbPropertiesGroupBox"_s);
    FDbPropertiesGroupBox->setTitle(u"Database properties"_s);
    auto* dbProps = OwnLayout<QVBoxLayout>(FDbPropertiesGroupBox);
    FDbPropertiesGrid = MakeGrid(FDbPropertiesGroupBox, FDbPropertiesDataSource, u"DbPropertiesGrid"_s, 1);
    dbProps->addWidget(FDbPropertiesGrid);
    // The schema grid has to be index 0 and the group box index 1: the stretch factors below and
    // the sizes set in eventFilter rely on it. Extra height goes to the properties.
    FHorzSplitter->addWidget(FDbGrid);
    FHorzSplitter->addWidget(FDbPropertiesGroupBox);
    FHorzSplitter->setStretchFactor(0, 0);
    FHorzSplitter->setStretchFactor(1, 1);
    databases->addWidget(FHorzSplitter);
    // Stores the height as the user drags the handle; eventFilter reads it back when the button
    // panel is first shown.
    connect(FHorzSplitter, &QSplitter::splitterMoved, this, [this] {
        if (const auto values = KeyValueSettings())
            values->SetValues(kGridHeightKey, QString::number(FDbGrid->height()));
    });
    WireEditEvents(FDbPropertiesGrid, &TKorvaneDbPropertiesView::OnEditDbProperties);

    // Connection: the library pragmas, their values whole.
    auto* connection = OwnLayout<QVBoxLayout>(FConnectionTab);
    FLibPropertiesGroupBox = new TZelGroupBox(FConnectionTab);
    FLibPropertiesGroupBox->setObjectName(u"LibPropertiesGroupBox"_s);
    FLibPropertiesGroupBox->setTitle(u"Library/Session/Connection properties"_s);
    auto* libProps = OwnLayout<QVBoxLayout>(FLibPropertiesGroupBox);
    FLibPropertiesGrid = MakeGrid(FLibPropertiesGroupBox, FLibPropertiesDataSource, u"LibPropertiesGrid"_s, 1);
    FLibPropertiesGrid->SetMaxDisplayTextLength(0);
    FLibPropertiesGrid->SetMaxCellLines(0);
    libProps->addWidget(FLibPropertiesGrid);
    connection->addWidget(FLibPropertiesGroupBox);
    WireEditEvents(FLibPropertiesGrid, &TKorvaneDbPropertiesView::OnEditLibProperties);
    for (TZelGroupBox* box : {FDbPropertiesGroupBox, FLibPropertiesGroupBox})
        box->installEventFilter(this);

    FFunctionsGrid = MakeGrid(FFunctionsTab, FFunctionsDataSource, u"FunctionsGrid"_s, 1);
    FFunctionsGrid->AdjustColumnByText = true;
    OwnLayout<QVBoxLayout>(FFunctionsTab)->addWidget(FFunctionsGrid);
    FCollationsGrid = MakeGrid(FCollationsTab, FCollationsDataSource, u"CollationsGrid"_s, 0);
    OwnLayout<QVBoxLayout>(FCollationsTab)->addWidget(FCollationsGrid);
    FModulesGrid = MakeGrid(FModulesTab, FModulesDataSource, u"ModulesGrid"_s, 0);
    OwnLayout<QVBoxLayout>(FModulesTab)->addWidget(FModulesGrid);

    // The buttons are placed by ArrangeButtons, not by a layout.
    FBottomPanel = new QWidget(FMainPanel);
    FBottomPanel->setObjectName(u"BottomPanel"_s);
    FBottomPanel->installEventFilter(this);
    main->addWidget(FBottomPanel);
    // Cancel must stay the last button made, because ArrangeButtons takes a non-null FCancelButton
    // to mean that the others exist too. The positions must run from 0 without gaps, or the
    // setTabOrder loop would meet a null entry.
    FBackupButton = MakeButton(u"BackupButton"_s, u"Backup"_s, 7);
    FRepairButton = MakeButton(u"RepairButton"_s, u"Repair"_s, 6, true);
    FReindexButton = MakeButton(u"ReindexButton"_s, u"Reindex"_s, 5);
    FVacuumButton = MakeButton(u"VacuumButton"_s, u"Vacuum"_s, 4, true);
    FIntegrityCheckButton = MakeButton(u"IntegrityCheckButton"_s, u"Check"_s, 3);
    FRefreshButton = MakeButton(u"RefreshButton"_s, u"Refresh"_s, 2);
    FApplyButton = MakeButton(u"ApplyButton"_s, u"Apply"_s, 0);
    FCancelButton = MakeButton(u"CancelButton"_s, u"Cancel"_s, 1);
    for (int i = 1; i < FTabOrder.size(); ++i)
        setTabOrder(FTabOrder[i - 1], FTabOrder[i]);
    FRepairMenu = new QMenu(FRepairButton);
    FRepairMenu->setObjectName(u"RepairMenu"_s);
    FRecoverItem = FRepairMenu->addAction(u"Recover"_s);
    FRecoverItem->setObjectName(u"RecoverItem"_s);
    static_cast<TDropDownButton*>(FRepairButton)->DropDown = FRepairMenu;
    FVacuumMenu = new QMenu(FVacuumButton);
    FVacuumMenu->setObjectName(u"VacuumMenu"_s);
    FVacuumIntoItem = FVacuumMenu->addAction(u"Vacuum Into..."_s);
    FVacuumIntoItem->setObjectName(u"VacuumIntoItem"_s);
    static_cast<TDropDownButton*>(FVacuumButton)->DropDown = FVacuumMenu;

    // Restored before the signal is connected, so choosing the stored page raises no event.
    // NotifyActivePage is public and can be called once a handler is bound.
    RestoreActivePage();
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { NotifyActivePage(); });
}

void TKorvaneDbPropertiesView::ApplyMetrics()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    // No bottom margin here: the height computed for the button panel already includes a V below
    // its last row.
    static_cast<QBoxLayout*>(FMainPanel->layout())->setContentsMargins(h, v, h, 0);
    FDatabasesTab->layout()->setContentsMargins(h, v, h, v);
    FHorzSplitter->setHandleWidth(std::max(ux->GetDefaultSplitterHeight(), 3));
    for (QWidget* page : {static_cast<QWidget*>(FConnectionTab), static_cast<QWidget*>(FFunctionsTab),
                          static_cast<QWidget*>(FCollationsTab), static_cast<QWidget*>(FModulesTab),
                          static_cast<QWidget*>(FDbPropertiesGroupBox),
                          static_cast<QWidget*>(FLibPropertiesGroupBox)})
        page->layout()->setContentsMargins(h, v, h, v);
    ArrangeButtons();
}

void TKorvaneDbPropertiesView::UxGuideChanged(QObject*, const QString&)
{
    ApplyMetrics();
}

void TKorvaneDbPropertiesView::changeEvent(QEvent* Event)
{
    TViewPanel::changeEvent(Event);
    // Without a page control there is nothing to measure yet. A new font changes the buttons'
    // optimal widths, so the rows may break differently.
    if (Event->type() == QEvent::FontChange && FPageControl)
        ApplyMetrics();
}

bool TKorvaneDbPropertiesView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FBottomPanel && Event->type() == QEvent::Resize)
        ArrangeButtons();
    else if (Watched == FMainPanel && Event->type() == QEvent::Show)
        ArrangeButtons();
    else if ((Watched == FDbPropertiesGroupBox || Watched == FLibPropertiesGroupBox)
             && Event->type() == QEvent::MouseButtonPress)
        FocusFirstGrid(static_cast<QWidget*>(Watched));
    // Done once, at the panel's first show, so that later shows keep the split the user has
    // chosen. Without a positive stored number the schema grid gets eight text lines.
    if (Watched == FBottomPanel && Event->type() == QEvent::Show && !FGridHeightRestored) {
        FGridHeightRestored = true;
        int height = 8 * QFontMetrics(font()).height();
        if (const auto values = KeyValueSettings()) {
            bool ok = false;
            const int stored = values->GetValues(kGridHeightKey).toInt(&ok);
            if (ok && stored > 0)
                height = stored;
        }
        // Leaves the properties at least 100 in the requested sizes. A splitter 600 high with 200
        // stored gives 200 and 400; one only 250 high gives 200 and 100, which QSplitter scales
        // down to the space it has.
        const int total = std::max(FHorzSplitter->height(), height + 100);
        FHorzSplitter->setSizes({height, total - height});
    }
    // The watched events are only observed; the base class decides whether they go on to their
    // widget.
    return TViewPanel::eventFilter(Watched, Event);
}

void TKorvaneDbPropertiesView::UpdateButtonAppearance()
{
    FIntegrityCheckButton->SetCaption(u"Check"_s);
    SetHintParts(FIntegrityCheckButton, u"Integrity Check"_s,
                 u"Look for damage: pages, indexes, orphaned foreign keys,\r\nand views and triggers naming things that are gone."_s);
    FReindexButton->SetCaption(u"Reindex"_s);
    SetHintParts(FReindexButton, u"Reindex All Tables"_s,
                 u"Rebuild every index from the table data. The repair for\r\nan index out of step with its table."_s);
    // FTabOrder doubles as the list of the panel's buttons. Captions and icons affect the widths,
    // so the rows are computed again afterwards.
    for (TZelButton* button : std::as_const(FTabOrder))
        button->setIcon(QIcon());
    ArrangeButtons();
}

void TKorvaneDbPropertiesView::NotifyActivePage()
{
    QWidget* page = FPageControl->currentWidget();
    if ((page == FFunctionsTab || page == FCollationsTab || page == FModulesTab) && OnRoutinePageActivated)
        OnRoutinePageActivated(this);
}

void TKorvaneDbPropertiesView::ArrangeButtons()
{
    // Events can arrive while CreateControls is still making the buttons.
    if (!FCancelButton)
        return;
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int b = ux->GetCommandButtonHeight();
    QList<TZelButton*> shown;
    QList<int> widths;
    // Same sequence as tab positions 2 to 7, so the Tab key follows the buttons as they are laid
    // out.
    for (TZelButton* button : {FRefreshButton, FIntegrityCheckButton, FVacuumButton, FReindexButton, FRepairButton,
                               FBackupButton}) {
        button->resize(ButtonWidth(button), b);
        // isVisibleTo ignores whether the view itself is on screen yet and leaves out only buttons
        // hidden within it, which then take no space. Hiding or showing a button doesn't start a
        // new arrangement by itself; call ArrangeButtons afterwards.
        if (button->isVisibleTo(this)) {
            shown.append(button);
            widths.append(button->width());
        }
    }
    FApplyButton->resize(FApplyButton->GetOptimalWidth(), b);
    FCancelButton->resize(FCancelButton->GetOptimalWidth(), b);
    const TButtonArrangement a =
        ArrangeButtonRows(widths, FApplyButton->width(), FCancelButton->width(), FBottomPanel->width(), h, v, b);
    // A new height sends a resize through eventFilter back into this method. The height follows
    // from the panel's width, not from its current height, so the next pass finds it equal and the
    // recursion ends.
    if (FBottomPanel->height() != a.Height)
        FBottomPanel->setFixedHeight(a.Height);
    FApplyButton->move(a.ApplyPos);
    FCancelButton->move(a.CancelPos);
    for (int i = 0; i < shown.size(); ++i)
        shown[i]->move(a.Positions[i]);
}

void TKorvaneDbPropertiesView::RestoreActivePage()
{
    const auto values = KeyValueSettings();
    if (!values)
        return;
    bool ok = false;
    const int index = values->GetValues(kPageKey).toInt(&ok);
    // Text that is not a number, or an index beyond the present pages, leaves the current page as
    // it is.
    if (ok && index >= 0 && index < FPageControl->count())
        FPageControl->setCurrentIndex(index);
}

void TKorvaneDbPropertiesView::SaveActivePage()
{
    if (const auto values = KeyValueSettings())
        values->SetValues(kPageKey, QString::number(FPageControl->currentIndex()));
}
