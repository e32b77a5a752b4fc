/*
 * Builds the log tab's panel in code, a grid above a row with one button, and keeps its spacing in
 * step with the UX guide. Rows reach the grid through the data source, which the constructor
 * connects first, so a dataset set later needs no work on the grid. LayoutControls uses the grid,
 * the button and the bottom row, so the constructor calls it last; it runs again at each change
 * the guide reports. The destructor takes back the observer and the bindings.
 */
#include "Korvane.LogView.h"

#include "Korvane.DBGrid.h"
#include "Korvane.DataPopup.Intf.h"
#include "Korvane.ViewTools.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

ZEL_REGISTER_EVENTS(TKorvaneLogView, ZEL_EVENT(TKorvaneLogView, OnClear))

TKorvaneLogView::TKorvaneLogView(QWidget* parent) : TViewPanel(parent), FDataSource(new TDataSource(this))
{
    setObjectName(u"LogView"_s);
    auto* host = new QWidget(this);
    SetControlAlign(host, alClient);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FGrid = new TSQLiteDBGrid(host);
    FGrid->setObjectName(u"Grid"_s);
    FGrid->SetDataSource(FDataSource);
    FGrid->SetReadOnly(true);
    FGrid->SetSorting(true);
    FGrid->SetShowFilter(false);
    FGrid->SetCellSelect(false);
    FGrid->SetShowHyperlinks(false);
    FGrid->SetShowNullValues(false);
    FGrid->SetShowImages(false);
    FGrid->SetHighlightSuspiciousValues(false);
    FGrid->SetCellAutoHeight(true);
    FGrid->SetShowEditButtons(true);
    // the sort becomes an ORDER BY clause, which leaves the in-memory log as it is
    FGrid->OnSortingChanged = [](TZelDBGridDX* grid) { ApplyGridSorting(grid); };
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The service is looked up at each request and not kept, so a missing service or menu only
    // means that no popup opens.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(FGrid->mapToGlobal(at));
    });
    layout->addWidget(FGrid, 1);
    FBottomPanel = new QWidget(host);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    FClearButton = new TZelButton(FBottomPanel);
    FClearButton->setObjectName(u"ClearButton"_s);
    FClearButton->SetAutoWidth(true);
    FClearButton->SetCaption(LoadResString(u"Clear"_s));
    connect(FClearButton, &QPushButton::clicked, this, [this] {
        if (OnClear)
            OnClear(this);
    });
    bottom->addWidget(FClearButton);
    bottom->addStretch(1);
    layout->addWidget(FBottomPanel);
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneLogView::UxGuideChanged>(this));
    LayoutControls();
}

TKorvaneLogView::~TKorvaneLogView()
{
    // The observer names this object, so it must go first; a later change of the guide would
    // otherwise call a destroyed view.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneLogView::UxGuideChanged>(this));
    // Bindings can name either object, so both are cleared while they exist; the data source is a
    // child and goes only after this body.
    for (QObject* part : {static_cast<QObject*>(this), static_cast<QObject*>(FDataSource)}) {
        PropertyBinding().RemoveBindingsForObject(part);
        ActionBinding().RemoveBindingsForObject(part);
    }
}

void TKorvaneLogView::LayoutControls()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    const int b = ux->GetCommandButtonHeight();
    // One button and the same gap above and below: a height of 23 and a gap of 7 give 23 + 2 * 7 =
    // 37.
    FBottomPanel->setFixedHeight(b + 2 * v);
    FBottomPanel->layout()->setContentsMargins(h, v, h, v);
    FClearButton->setFixedHeight(b);
    // The grid's parent is the host widget, so these margins go round the grid and the bottom row
    // together.
    static_cast<QWidget*>(FGrid->parent())->layout()->setContentsMargins(h, 0, h, v);
}

void TKorvaneLogView::UxGuideChanged(QObject*, const QString&)
{
    LayoutControls();
}

bool TKorvaneLogView::ShowCellHints() const
{
    return FGrid->ShowCellHints;
}

void TKorvaneLogView::SetShowCellHints(bool Value)
{
    FGrid->ShowCellHints = Value;
}
