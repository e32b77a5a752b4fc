/*
 * Builds a panel of three read-only grids in code and keeps its spacing in step with the UX guide.
 * The constructor observes the guide, creates the controls and then applies the metrics, which
 * needs the controls and their layouts to exist. Each later change notice from the guide runs the
 * same metrics step again. The event filter installed on the boxes and the main panel moves focus
 * on a click and restores the saved splitter position the first time the panel is shown.
 */
#include "Korvane.ExtensionsView.h"

#include "Korvane.GridTools.Vcl.h"
#include "Zel.Binding.Action.h"
#include "Zel.Binding.Properties.h"
#include "Zel.Controls.h"
#include "Zel.DBGrid.h"
#include "Zel.GroupBox.h"
#include "Zel.KeyValueSettings.Intf.h"
#include "Zel.System.NotifyProperty.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kGridHeightKey = u"ExtensionsGridHeight"_s;

} // namespace

TKorvaneExtensionsView::TKorvaneExtensionsView(QWidget* parent) : TViewPanel(parent)
{
    setObjectName(u"ExtensionsView"_s);
    // A guide that does not implement the notification interface is simply not observed; the
    // metrics then stay as set at construction.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->AddObserver(TPropertyChangedEvent::Of<&TKorvaneExtensionsView::UxGuideChanged>(this));
    CreateControls();
    ApplyMetrics();
}

TKorvaneExtensionsView::~TKorvaneExtensionsView()
{
    // The observer is bound to this object, so it must go before the view does, or the next change
    // of the guide would call into a destroyed view. The two binding registries are cleared of
    // this view for the same reason.
    if (auto* notify = dynamic_cast<INotifyPropertyChanged*>(UxGuide().get()))
        notify->RemoveObserver(TPropertyChangedEvent::Of<&TKorvaneExtensionsView::UxGuideChanged>(this));
    PropertyBinding().RemoveBindingsForObject(this);
    ActionBinding().RemoveBindingsForObject(this);
}

TZelGroupBox* TKorvaneExtensionsView::MakeBox(QWidget* Parent, const QString& Name, const QString& Title)
{
    auto* box = new TZelGroupBox(Parent);
    box->setObjectName(Name);
    box->setTitle(Title);
    // Its own layout replaces the one the group box starts with.
    delete box->layout();
    // A widget holds one layout at a time, so this one is installed only because the earlier
    // layout was deleted first. MakeGrid and ApplyMetrics rely on it being there.
    new QVBoxLayout(box);
    box->installEventFilter(this);
    return box;
}

TZelDBGrid* TKorvaneExtensionsView::MakeGrid(TZelGroupBox* Box, TDataSource* Source, const QString& Name)
{
    auto* grid = new TZelDBGrid(Box);
    grid->setObjectName(Name);
    SetUpResultListGrid(grid);
    grid->SetDataSource(Source);
    grid->StretchColumn = 1;
    Box->layout()->addWidget(grid);
    return grid;
}

void TKorvaneExtensionsView::CreateControls()
{
    FExtensionsDataSource = new TDataSource(this);
    FFunctionsDataSource = new TDataSource(this);
    FCollationsDataSource = new TDataSource(this);

    FMainPanel = new QWidget(this);
    FMainPanel->setObjectName(u"MainPanel"_s);
    SetControlAlign(FMainPanel, alClient);
    auto* main = new QVBoxLayout(FMainPanel);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    FExtensionPopupMenu = new QMenu(this);
    FExtensionPopupMenu->setObjectName(u"ExtensionGridPopupMenu"_s);

    FHorzSplitter = new QSplitter(Qt::Vertical, FMainPanel);
    FHorzSplitter->setObjectName(u"HorzSplitter"_s);
    FHorzSplitter->setChildrenCollapsible(false);
    main->addWidget(FHorzSplitter);

    FExtensionsGroupBox = MakeBox(FHorzSplitter, u"ExtensionsGroupBox"_s, u"Extensions"_s);
    FExtensionsGrid = MakeGrid(FExtensionsGroupBox, FExtensionsDataSource, u"ExtensionsGrid"_s);
    FExtensionsGrid->SetCellAutoHeight(true);
    FExtensionsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FExtensionsGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FExtensionPopupMenu->popup(FExtensionsGrid->mapToGlobal(at)); });

    // Functions and collations share the width equally.
    FBottomPanel = new QWidget(FHorzSplitter);
    FBottomPanel->setObjectName(u"BottomPanel"_s);
    auto* bottom = new QHBoxLayout(FBottomPanel);
    FFunctionsGroupBox = MakeBox(FBottomPanel, u"FunctionsGroupBox"_s, u"Functions"_s);
    FFunctionsGrid = MakeGrid(FFunctionsGroupBox, FFunctionsDataSource, u"FunctionsGrid"_s);
    FCollationsGroupBox = MakeBox(FBottomPanel, u"CollationsGroupBox"_s, u"Collations"_s);
    FCollationsGrid = MakeGrid(FCollationsGroupBox, FCollationsDataSource, u"CollationsGrid"_s);
    bottom->addWidget(FFunctionsGroupBox, 1);
    bottom->addWidget(FCollationsGroupBox, 1);

    // The order of these two calls fixes the indexes used below and in setSizes: 0 is the
    // extensions box, 1 the lower panel.
    FHorzSplitter->addWidget(FExtensionsGroupBox);
    FHorzSplitter->addWidget(FBottomPanel);
    // With factors 0 and 1, extra height from a resize goes to the lower panel and the extensions
    // box keeps its height.
    FHorzSplitter->setStretchFactor(0, 0);
    FHorzSplitter->setStretchFactor(1, 1);
    // The signal comes from moving the handle, not from setSizes, so restoring the height in
    // eventFilter does not write it back.
    connect(FHorzSplitter, &QSplitter::splitterMoved, this, [this] {
        if (const auto values = KeyValueSettings())
            values->SetValues(kGridHeightKey, QString::number(FExtensionsGroupBox->height()));
    });
    FMainPanel->installEventFilter(this);
}

void TKorvaneExtensionsView::ApplyMetrics()
{
    const auto ux = UxGuide();
    const int h = ux->GetSpacingSmallestSpaceBetweenControlsHorz();
    const int v = ux->GetSpacingSmallestSpaceBetweenControlsVert();
    // The bottom margin is 0 here because the lower panel's own layout adds it below its two
    // boxes.
    FMainPanel->layout()->setContentsMargins(h, v, h, 0);
    FHorzSplitter->setHandleWidth(std::max(ux->GetDefaultSplitterHeight(), 3));
    // The two lower boxes with H between them and equal widths.
    auto* bottom = static_cast<QBoxLayout*>(FBottomPanel->layout());
    bottom->setContentsMargins(0, 0, 0, v);
    bottom->setSpacing(h);
    for (TZelGroupBox* box : {FExtensionsGroupBox, FFunctionsGroupBox, FCollationsGroupBox})
        box->layout()->setContentsMargins(h, v, h, v);
}

// The property name is ignored: whichever one changed, all the metrics are applied again.
void TKorvaneExtensionsView::UxGuideChanged(QObject*, const QString&)
{
    ApplyMetrics();
}

bool TKorvaneExtensionsView::eventFilter(QObject* Watched, QEvent* Event)
{
    if ((Watched == FExtensionsGroupBox || Watched == FFunctionsGroupBox || Watched == FCollationsGroupBox)
        && Event->type() == QEvent::MouseButtonPress)
        FocusFirstGrid(static_cast<QWidget*>(Watched));
    // Runs once, on the first show; later shows keep the height the user has set. The default is
    // ten text lines, and a stored value that is missing, not a number or not positive leaves it
    // in place.
    if (Watched == FMainPanel && Event->type() == QEvent::Show && !FHeightRestored) {
        FHeightRestored = true;
        int height = 10 * QFontMetrics(font()).height();
        if (const auto values = KeyValueSettings()) {
            bool ok = false;
            const int stored = values->GetValues(kGridHeightKey).toInt(&ok);
            if (ok && stored > 0)
                height = stored;
        }
        // Leaves at least 100 pixels for the lower panel. A stored 200 in a splitter 600 high
        // gives 200 and 400; in one 150 high the total becomes 300, giving 200 and 100, which
        // QSplitter then fits to the real height.
        const int total = std::max(FHorzSplitter->height(), height + 100);
        FHorzSplitter->setSizes({height, total - height});
    }
    return TViewPanel::eventFilter(Watched, Event);
}
