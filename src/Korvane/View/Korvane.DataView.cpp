/*
 * Lays out a data tab as a row of navigator, refresh button, progress strip and state label above
 * a grid, and swaps that panel out when results are shown as text. Sizes come from the UX guide
 * and are applied again when it reports a change. Whatever can alter the room in the top row ends
 * in a refit of the state label. Blob cells can be shown as JSON through a verdict cache, and the
 * scroll position is carried over a refresh by a save, then a delayed restore.
 */
#include "Korvane.DataView.h"

#include "Korvane.DBGrid.h"
#include "Korvane.ViewTools.h"
#include "Zel.Controls.h"
#include "Zel.DBNavigator.h"
#include "Zel.Labels.h"
#include "Zel.OperationProgress.h"
#include "Zel.SQLite3.Json.h"
#include "Zel.SQLite3.SQLDataSet.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

TKorvaneDataView::TKorvaneDataView(QWidget* parent)
    : TKorvaneGridTabView(parent), FVerdicts(std::make_unique<TJsonbVerdictCache>())
{
    setObjectName(u"DataView"_s);
    FGridResultsPanel = new QWidget(this);
    SetControlAlign(FGridResultsPanel, alClient);
    auto* panel = new QVBoxLayout(FGridResultsPanel);
    panel->setSpacing(0);
    FTopPanel = new QWidget(FGridResultsPanel);
    auto* top = new QHBoxLayout(FTopPanel);
    FNavigator = new TZelDBNavigator(FTopPanel);
    FNavigator->SetDataSource(DataSource());
    FNavigator->SetButtonVisible(nbFilter, false);
    FNavigator->SetButtonHint(nbDelete, LoadResString(u"Delete selected records"_s));
    FNavigator->OnButtonClick = TNavigatorButtonClickEvent::Of<&TKorvaneDataView::NavigatorClick>(this);
    FRefreshButton = new TZelButton(FTopPanel);
    FRefreshButton->setObjectName(u"RefreshButton"_s);
    FRefreshButton->SetAutoWidth(true);
    FRefreshButton->SetCaption(LoadResString(u"Refresh"_s));
    FProgressGap = new QWidget(FTopPanel);   // the strip starts 100 pixels after Refresh
    FProgressGap->setFixedWidth(100);
    // Fixed policies keep these four at their own size, so the stretch added below takes the spare
    // width and pushes the state label to the right edge.
    for (QWidget* w : {static_cast<QWidget*>(FNavigator), static_cast<QWidget*>(FRefreshButton),
                       static_cast<QWidget*>(FProgress), static_cast<QWidget*>(FStateLabel)})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    top->addWidget(FNavigator);
    top->addWidget(FRefreshButton);
    top->addWidget(FProgressGap);
    top->addWidget(FProgress);
    top->addStretch(1);
    top->addWidget(FStateLabel);
    panel->addWidget(FTopPanel);
    panel->addWidget(FGrid, 1);
    SetControlAlign(FTextResults, alClient);
    FGrid->AdjustColumnByText = true;
    FGrid->OnGetBlobDisplayText = [this](TZelDBGridDX*, TField* field, bool needText, QString& text, bool& handled) {
        BlobDisplayText(field, needText, text, handled);
    };
    // The cast yields null when the guide does not offer notifications; the view then keeps the
    // sizes from its first layout.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneDataView::UxGuideChanged>(this));
    // The row's own width is known only once its layout has placed it: on a
    // tab first shown after its rows came, that is after the last fit.
    FTopPanel->installEventFilter(this);
    // Must follow the creation of the row's widgets, which it dereferences, and the hiding of the
    // filter button, which changes the navigator's width.
    LayoutControls();
    ApplyShowResults();
}

TKorvaneDataView::~TKorvaneDataView()
{
    // Uses the same object and method pair as the constructor's registration, so the guide does
    // not call into a destroyed view.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneDataView::UxGuideChanged>(this));
    RemoveBindings({FRefreshButton, FNavigator});
}

void TKorvaneDataView::LayoutControls()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int b = ux->GetCommandButtonHeight();
    // Button height plus a margin above and below: with b = 25 and v = 7 the row is 39 high,
    // leaving exactly 25 for the controls.
    FTopPanel->setFixedHeight(b + 2 * v);
    auto* top = static_cast<QHBoxLayout*>(FTopPanel->layout());
    top->setContentsMargins(h, v, h, v);
    top->setSpacing(h);
    // One square per visible button, so 9 buttons at b = 25 give 225 by 25. Showing or hiding a
    // button later needs another layout pass.
    FNavigator->setFixedSize(FNavigator->VisibleButtonCount() * b, b);
    FRefreshButton->setFixedHeight(b);
    FProgress->setFixedHeight(b);
    FStateLabel->setContentsMargins(h, 0, 0, 0);
    FGridResultsPanel->layout()->setContentsMargins(0, 0, 0, 0);
    FGrid->setContentsMargins(h, 0, h, v);
    static_cast<QVBoxLayout*>(FGridResultsPanel->layout())->setContentsMargins(h, 0, h, v);
    FTopPanel->setContentsMargins(-h, 0, -h, 0);
    FitStateLabel();
}

void TKorvaneDataView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

void TKorvaneDataView::resizeEvent(QResizeEvent* Event)
{
    TKorvaneGridTabView::resizeEvent(Event);
    FitStateLabel();
}

bool TKorvaneDataView::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FTopPanel && Event->type() == QEvent::Resize)
        FitStateLabel();
    // The resize is only observed; passing it on lets the panel still handle it.
    return TKorvaneGridTabView::eventFilter(Watched, Event);
}

void TKorvaneDataView::FitStateLabel()
{
    // The base class name is required: this class's own FitStateLabel without parameters hides the
    // base one and would otherwise be the only candidate. The list names the widgets that share
    // the row with the label.
    TKorvaneGridTabView::FitStateLabel(FTopPanel, {FNavigator, FRefreshButton, FProgressGap, FProgress});
}

void TKorvaneDataView::ApplyShowResults()
{
    TKorvaneGridTabView::ApplyShowResults();
    const bool grid = ShowResults() == srGrid;
    FGridResultsPanel->setVisible(grid);
    FNavigator->setVisible(grid);
    if (!grid)
        FGrid->resize(0, 0);   // out of the layout while the text shows
}

void TKorvaneDataView::DataStateChanged()
{
    // The base goes first so that the fit measures the state it leaves behind.
    TKorvaneGridTabView::DataStateChanged();
    FitStateLabel();
}

void TKorvaneDataView::SetShowJsonbAsText(bool Value)
{
    if (FShowJsonbAsText == Value)
        return;
    FShowJsonbAsText = Value;
    FGrid->RelayoutForDisplayLimits();
}

void TKorvaneDataView::SetFormatJsonbText(bool Value)
{
    if (FFormatJsonbText == Value)
        return;
    FFormatJsonbText = Value;
    FGrid->RelayoutForDisplayLimits();
}

// Each early return leaves Handled and Text as the caller set them. A value that is not a byte
// array, such as NULL, reaches the lookup as an empty array, and the cell is taken over only when
// the lookup succeeds.
void TKorvaneDataView::BlobDisplayText(TField* Field, bool NeedText, QString& Text, bool& Handled)
{
    if (!FShowJsonbAsText || !Field)
        return;
    auto* ds = qobject_cast<TDLSQLDataSet*>(Field->DataSet());
    if (!ds || !ds->Database())
        return;
    const QVariant value = Field->AsVariant();
    const QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
    QString json;
    if (FVerdicts->Lookup(ds->Database(), bytes, NeedText, FFormatJsonbText, json)) {
        Handled = true;
        Text = json;
    }
}

void TKorvaneDataView::NavigatorClick(QObject*, int Index, bool& Handled)
{
    if (Index != nbDelete)
        return;
    Handled = false;   // the grid asks and deletes the selected rows instead
    FGrid->PromptDeleteSelectedRows();
}

void TKorvaneDataView::RefreshBegins(QObject*)
{
    FSavedScroll = int(FGrid->TopRow());
}

void TKorvaneDataView::RefreshEnds(QObject* Sender)
{
    // A negative value means no position is waiting; 0 is a real one, the first row.
    if (FSavedScroll < 0)
        return;
    RestoreScrollLater(Sender);
}

void TKorvaneDataView::RestoreScrollLater(QObject*)
{
    // Created on first use and owned by the view. Starting it again while it runs restarts the
    // wait, so several calls in quick succession end in one restore, made once control is back in
    // the event loop.
    if (!FRestoreTimer) {
        FRestoreTimer = new QTimer(this);
        FRestoreTimer->setSingleShot(true);
        connect(FRestoreTimer, &QTimer::timeout, this, [this] {
            FRestoreTimer->stop();
            if (FSavedScroll >= 0)
                FGrid->SetTopRow(FSavedScroll);
            // Marks the position as used: after a save of 40 the grid returns to row 40 once, and
            // an end of refresh without a new begin then does nothing.
            FSavedScroll = -1;
        });
    }
    FRestoreTimer->start(1);
}
