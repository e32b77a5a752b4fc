/*
 * Lists statements still open in a grid that is refilled again and again. RefreshStatements has
 * CollectOpenStatements make one pass, writes its rows into an in-memory dataset, from which the
 * data source feeds the grid, and puts the summary into the label. The first showing, the button,
 * the toggle and the timer all end in that method. FFirstSeen is handed to each pass, so hold
 * times can run on from one pass to the next.
 */
#include "Korvane.OpenStatements.h"

#include "Korvane.DBGrid.h"
#include "Korvane.DataPopup.Intf.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.HoldTimes.h"
#include "Korvane.MetadataList.h"
#include "Korvane.OpenStatementList.h"
#include "Zel.Button.h"
#include "Zel.Data.Blobs.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.ElidedLabel.h"
#include "Zel.Labels.h"
#include "Zel.SQLite3.LockWatch.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>

using namespace Qt::StringLiterals;

namespace {

// Name is the key RefreshStatements looks the field up by, while the caption is only displayed:
// "Held" appears under "For". The order of the calls sets the column numbers, on which
// StretchColumn depends.
template<class F>
void AddColumn(TDataSet* DataSet, const QString& Name, int Size, const QString& Caption)
{
    TField* field = DataSet->AddField(std::make_unique<F>(), Name, Size);
    field->SetDisplayLabel(LoadResString(Caption));
}

} // namespace

TfrmOpenStatements::TfrmOpenStatements(QWidget* parent)
    : TViewForm(parent), FFirstSeen(std::make_unique<TStatementHoldTimes>()),
      FDataSet(std::make_unique<TDLMemDataSet>())
{
    setObjectName(u"OpenStatements"_s);
    setWindowTitle(LoadResString(u"Open Statements"_s));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    resize(120 * ux->GetHorzBaseUnits(), 30 * ux->GetVertBaseUnits());
    setFont(ux->GetMainFont());
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();

    FDataSet->setObjectName(u"StatementsDataSet"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Database"_s, 80, u"Database"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Holding"_s, 20, u"Holding"_s);
    AddColumn<TWideStringField>(FDataSet.get(), u"Held"_s, 20, u"For"_s);
    AddColumn<TDLWideMemoField>(FDataSet.get(), u"SQL"_s, 0, u"Statement"_s);
    FDataSet->Open();
    FDataSource = new TDataSource(this);
    FDataSource->setObjectName(u"StatementsDataSource"_s);
    FDataSource->SetDataSet(FDataSet.get());

    auto* main = new QVBoxLayout(this);
    // No bottom margin, because the button panel brings its own space above and below.
    main->setContentsMargins(mh, mv, mh, 0);
    main->setSpacing(ux->GetSpacingRelatedControlsVert());
    FSummary = new TZelElidedLabel(this);
    FSummary->setObjectName(u"lblSummary"_s);
    main->addWidget(FSummary);

    FGrid = new TSQLiteDBGrid(this);
    FGrid->setObjectName(u"grdStatements"_s);
    SetUpResultListGrid(FGrid);
    FGrid->StretchColumn = 3;   // counted from the first field: the statement text
    FGrid->AdjustColumnByText = true;
    FGrid->ShowCellHints = true;
    FGrid->SetCellSelect(false);
    FGrid->SetDataSource(FDataSource);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup service is looked up at each click; without it, or without a menu, the click does
    // nothing.
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(FGrid->mapToGlobal(at));
    });
    main->addWidget(FGrid, 1);

    FButtonPanel = new QWidget(this);
    FButtonPanel->setObjectName(u"pnlBottom"_s);
    const int bv = ux->GetSpacingUnrelatedControlsVert();
    // With a button height of 23 and a spacing of 11 the panel is 23 + 2 * 11 = 45 high.
    FButtonPanel->setFixedHeight(ux->GetCommandButtonHeight() + 2 * bv);
    auto* bottom = new QHBoxLayout(FButtonPanel);
    bottom->setContentsMargins(0, bv, 0, bv);
    bottom->setSpacing(ux->GetSpacingRelatedControlsHorz());
    FShowAll = new TZelToggleSwitch(FButtonPanel);
    FShowAll->setObjectName(u"chkShowAll"_s);
    FShowAll->setText(LoadResString(u"Show all statements"_s));
    // Set before toggled is connected, so restoring the choice neither writes it back nor starts a
    // refresh.
    FShowAll->setChecked(ReadShowAllStatements());
    FRefreshButton = new TZelButton(FButtonPanel);
    FRefreshButton->setObjectName(u"btnRefresh"_s);
    FRefreshButton->SetAutoWidth(true);
    FRefreshButton->SetCaption(LoadResString(u"Refresh"_s));
    FRefreshButton->setFixedHeight(ux->GetCommandButtonHeight());
    FCloseButton = new TZelButton(FButtonPanel);
    FCloseButton->setObjectName(u"btnClose"_s);
    FCloseButton->SetAutoWidth(true);
    FCloseButton->SetCaption(LoadResString(u"Close"_s));
    FCloseButton->setFixedHeight(ux->GetCommandButtonHeight());
    FCloseButton->setDefault(true);
    FCloseButton->SetCancel(true);
    bottom->addWidget(FShowAll);
    bottom->addStretch(1);
    bottom->addWidget(FRefreshButton);
    bottom->addWidget(FCloseButton);
    main->addWidget(FButtonPanel);

    connect(FRefreshButton, &QPushButton::clicked, this, &TfrmOpenStatements::RefreshStatements);
    connect(FCloseButton, &QPushButton::clicked, this, &QWidget::close);
    connect(FShowAll, &QAbstractButton::toggled, this, [this](bool on) {
        WriteShowAllStatements(on);
        RefreshStatements();
    });
    // Only prepared here; showEvent starts it.
    FTimer = new QTimer(this);
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TfrmOpenStatements::TimerTick);
    PersistPlacementAs(u"OpenStatements"_s);
}

TfrmOpenStatements::~TfrmOpenStatements()
{
    FTimer->stop();
    // The dataset is a member and dies before the child widgets, which the base class deletes
    // later, so the grid must let go of it first.
    FGrid->SetDataSource(nullptr);
}

void TfrmOpenStatements::RefreshStatements()
{
    if (!FFirstSeen)
        return;
    ++FRefreshCount;
    const bool showAll = FShowAll->isChecked();
    const TOpenStatementPass pass = CollectOpenStatements(OpenStatementSources(FMetadataList), LockWatch().Snapshot(),
                                                          *FFirstSeen, showAll, NowAsDateTime());
    const int row = FDataSet->RecNo();
    // Keeps the grid from following every appended row. Both ways out enable the controls again,
    // or the grid would stay frozen.
    FDataSet->DisableControls();
    try {
        FDataSet->Close();
        FDataSet->Open();
        for (const TOpenStatementRow& r : pass.Rows) {
            FDataSet->Append();
            FDataSet->FieldByName(u"Database"_s)->SetAsString(r.Database);
            FDataSet->FieldByName(u"Holding"_s)->SetAsString(r.Holding);
            FDataSet->FieldByName(u"Held"_s)->SetAsString(r.Held);
            FDataSet->FieldByName(u"SQL"_s)->SetAsString(r.SQL);
            FDataSet->Post();
        }
        // The position is kept by number, not by statement: from row 3 the cursor returns to row
        // 3, but from row 5 it goes to the first row when only 4 are left.
        if (row > 0 && row <= FDataSet->RecordCount())
            FDataSet->SetRecNo(row);
        else
            FDataSet->First();
    } catch (...) {
        FDataSet->EnableControls();
        throw;
    }
    FDataSet->EnableControls();
    FSummaryText = pass.Summary;
    FSummary->SetFullText(FSummaryText);
}

void TfrmOpenStatements::TimerTick()
{
    // The timer keeps running behind a minimised window; its ticks just do no work.
    if (isVisible() && !isMinimized())
        RefreshStatements();
}

QSize TfrmOpenStatements::GetMinimumClientSize() const
{
    const auto ux = UxGuide();
    const int width = FShowAll->sizeHint().width() + fontMetrics().horizontalAdvance(u'R')
                      + ux->GetSpacingUnrelatedControlsHorz() + FRefreshButton->sizeHint().width()
                      + FCloseButton->sizeHint().width() + 2 * ux->GetSpacingDialogBoxMarginHorz()
                      + ux->GetSpacingRelatedControlsHorz();
    // The four text box heights are the least room left to the grid. With a summary of 15, spacing
    // 4, text box 21, panel 45 and margin 11 this gives 15 + 8 + 84 + 45 + 11 = 163.
    const int height = FSummary->sizeHint().height() + 2 * ux->GetSpacingRelatedControlsVert()
                       + 4 * ux->GetTextBoxHeight() + FButtonPanel->height() + ux->GetSpacingDialogBoxMarginVert();
    return {width, height};
}

void TfrmOpenStatements::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // Fills the list at once instead of leaving it empty until the first tick.
    RefreshStatements();
    FTimer->start();
}

void TfrmOpenStatements::closeEvent(QCloseEvent* event)
{
    TViewForm::closeEvent(event);
    // Asked after the base class has had its say: if the close is refused, the window stays and
    // must go on refreshing.
    if (event->isAccepted())
        FTimer->stop();
}

// Without an active window the form has no parent and is not centred.
TfrmOpenStatements* ShowOpenStatements(TMetadataList* List)
{
    QWidget* main = QApplication::activeWindow();
    auto* form = new TfrmOpenStatements(main);
    form->setAttribute(Qt::WA_DeleteOnClose);
    // Must come before show(), whose showEvent already reads the list. The form keeps a plain
    // pointer and uses it at every refresh, so the list has to outlive the window.
    form->SetMetadataList(List);
    // Centre minus half the form: for a centre of (960, 540) and a form of 800 by 400, whose rect
    // centre is (399, 199), the corner goes to (561, 341).
    if (main)
        form->move(main->geometry().center() - form->rect().center());
    form->show();
    return form;
}
