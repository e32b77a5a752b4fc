/*
 * Builds the window and drives a TDatabaseCheckRun through its life. A click on Start hands the
 * four toggle states to the run; each timer tick then drains it and copies its status, log and
 * progress into the controls, and RunFinished puts the window back into its idle state. The run
 * holds the state that counts: Running locks the toggles and keeps the window open, while
 * Processing tells a run still at work from one that has been stopped and is winding down.
 */
#include "Korvane.DatabaseCheck.h"

#include "Korvane.DataPopup.Intf.h"
#include "Korvane.DatabaseCheckRun.h"
#include "Korvane.GridTools.Vcl.h"
#include "Korvane.ProgressEstimate.h"
#include "Zel.Button.h"
#include "Zel.DBGrid.h"
#include "Zel.Data.DB.h"
#include "Zel.Data.MemDataSet.h"
#include "Zel.GroupBox.h"
#include "Zel.ElidedLabel.h"
#include "Zel.Labels.h"
#include "Zel.Memo.h"
#include "Zel.PageControl.h"
#include "Zel.ProgressBar.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.ToggleSwitch.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"

#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The caption doubles as the key for LoadResString. Each toggle starts checked, so a fresh window
// has every check chosen.
TZelToggleSwitch* AddToggle(QWidget* parent, QLayout* layout, const QString& caption, const QString& name)
{
    auto* toggle = new TZelToggleSwitch(parent);
    toggle->setObjectName(name);
    toggle->setText(LoadResString(caption));
    toggle->setChecked(true);
    toggle->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(toggle);
    return toggle;
}

// A box layout in place of the alignment layout the program's containers
// bring along: this window stacks its controls with box layouts.
template<class L>
L* OwnLayout(QWidget* container)
{
    // A widget holds one layout, and Qt will not install a second while the first is there, so the
    // old one has to go before the new one is built.
    delete container->layout();
    return new L(container);
}

} // namespace

// The run is created in the initializer list because the body already needs it: the data source
// takes the run's data set and UpdateControls asks whether it is running.
TfrmDatabaseCheck::TfrmDatabaseCheck(QWidget* parent) : TViewForm(parent), FRun(std::make_unique<TDatabaseCheckRun>())
{
    setObjectName(u"frmDatabaseCheck"_s);
    setWindowTitle(LoadResString(u"Check database"_s));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    resize(110 * ux->GetHorzBaseUnits(), 36 * ux->GetVertBaseUnits());
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(mh, mv, mh, mv);
    main->setSpacing(ux->GetSpacingRelatedControlsVert());

    gbChecks = new TZelGroupBox(this);
    gbChecks->setObjectName(u"gbChecks"_s);
    gbChecks->setTitle(LoadResString(u"Checks"_s));
    auto* checks = OwnLayout<QVBoxLayout>(gbChecks);
    checks->setSpacing(ux->GetSpacingBetweenControlsInGroupBoxVert());
    chkIntegrity = AddToggle(gbChecks, checks, u"Integrity check"_s, u"chkIntegrity"_s);
    chkForeignKeys = AddToggle(gbChecks, checks, u"Foreign key check"_s, u"chkForeignKeys"_s);
    chkSchema = AddToggle(gbChecks, checks, u"Schema references (views and triggers)"_s, u"chkSchema"_s);
    chkIndexes = AddToggle(gbChecks, checks, u"Index consistency"_s, u"chkIndexes"_s);
    main->addWidget(gbChecks);

    gbResults = new TZelGroupBox(this);
    gbResults->setObjectName(u"gbResults"_s);
    gbResults->setTitle(u' ' + LoadResString(u"Results"_s) + u' ');
    auto* results = OwnLayout<QVBoxLayout>(gbResults);
    pgResults = new TZelPageControl(gbResults);
    pgResults->setObjectName(u"pgResults"_s);
    tabLog = pgResults->AddTab(LoadResString(u"Log"_s));
    tabLog->setObjectName(u"tabLog"_s);
    tabResult = pgResults->AddTab(LoadResString(u"Result"_s));
    tabResult->setObjectName(u"tabResult"_s);
    memLog = new TZelMemo(tabLog);
    memLog->setObjectName(u"memLog"_s);
    memLog->setReadOnly(true);
    memLog->SetWordWrap(false);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* logLayout = OwnLayout<QVBoxLayout>(tabLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(memLog);
    FDataSource = new TDataSource(this);
    FDataSource->setObjectName(u"ResultsDataSource"_s);
    FDataSource->SetDataSet(FRun->DataSet());
    grdResults = new TZelDBGrid(tabResult);
    grdResults->setObjectName(u"grdResults"_s);
    SetUpResultListGrid(grdResults);
    // Columns count from the first field (no indicator column): Detail
    // takes what Check and Object leave, and both are measured on the rows
    // that arrive while the run goes on.
    grdResults->StretchColumn = 2;
    grdResults->AdjustColumnByText = true;
    grdResults->ShowCellHints = true;
    grdResults->SetCellSelect(false);
    grdResults->SetDataSource(FDataSource);
    grdResults->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is looked up at each request, so a missing service or a service without a menu
    // shows nothing. popup() returns at once, without waiting for a choice.
    connect(grdResults, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const auto popup = FindService<IKorvaneDataPopup>())
            if (QMenu* menu = popup->GetPopupMenu())
                menu->popup(grdResults->mapToGlobal(at));
    });
    auto* resultLayout = OwnLayout<QVBoxLayout>(tabResult);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->addWidget(grdResults);
    pgResults->SetActivePage(tabLog);
    results->addWidget(pgResults);
    main->addWidget(gbResults, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(ux->GetSpacingRelatedControlsHorz());
    btnStart = new TZelButton(pnlBottom);
    btnStart->setObjectName(u"btnStart"_s);
    btnStart->SetAutoWidth(true);
    btnStart->SetCaption(LoadResString(u"Start"_s));
    btnStart->setFixedHeight(ux->GetCommandButtonHeight());
    lblStatus = new TZelElidedLabel(pnlBottom);
    lblStatus->setObjectName(u"lblStatus"_s);
    // The Ignored policy keeps a long status text from widening the window. The label takes the
    // width the row has left, through its stretch of 1.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    barProgress = new TZelProgressBar(pnlBottom);
    barProgress->setObjectName(u"barProgress"_s);
    barProgress->setFixedWidth(23 * ux->GetHorzBaseUnits());
    barProgress->SetPercentText(true);
    barProgress->setFocusPolicy(Qt::NoFocus);
    barProgress->setVisible(false);
    btnClose = new TZelButton(pnlBottom);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->SetAutoWidth(true);
    btnClose->SetCaption(LoadResString(u"Close"_s));
    btnClose->setFixedHeight(ux->GetCommandButtonHeight());
    btnClose->setDefault(true);
    btnClose->SetCancel(true);
    bottom->addWidget(btnStart);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(barProgress);
    bottom->addWidget(btnClose);
    main->addWidget(pnlBottom);

    connect(btnStart, &QPushButton::clicked, this, &TfrmDatabaseCheck::btnStartClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmDatabaseCheck::CloseClicked);
    for (TZelToggleSwitch* toggle : {chkIntegrity, chkForeignKeys, chkSchema, chkIndexes})
        connect(toggle, &QAbstractButton::toggled, this, &TfrmDatabaseCheck::UpdateControls);
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmDatabaseCheck::CloseQuery>(this);
    // The callback captures this window, so the destructor clears it before the run is destroyed.
    FRun->OnFinished = [this] { RunFinished(); };

    FTimer = new QTimer(this);
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, &TfrmDatabaseCheck::TimerTick);
    // The timer runs for the window's whole life, not just during a check, so a tick must cope
    // with an idle run that has no estimate.
    FTimer->start();
    PersistPlacementAs(u"IntegrityCheck"_s);
    setFocusProxy(btnStart);
    // Brings the Start button and the toggles into line with the idle run once everything exists.
    UpdateControls();
}

TfrmDatabaseCheck::~TfrmDatabaseCheck()
{
    // The timer and the callback go first, so neither a tick nor RunFinished can work on the
    // window while the run is being stopped and waited for.
    FTimer->stop();
    FRun->OnFinished = nullptr;
    FRun.reset();   // stops a running check and waits for its worker
    grdResults->SetDataSource(nullptr);
    FDataSource->SetDataSet(nullptr);
}

TDLSQLiteDatabase* TfrmDatabaseCheck::Database() const
{
    return FRun->Database();
}

void TfrmDatabaseCheck::SetDatabase(TDLSQLiteDatabase* Value)
{
    FRun->SetDatabase(Value);
}

QString TfrmDatabaseCheck::StatusText() const
{
    return FStatusText;
}

void TfrmDatabaseCheck::SetStatusText(const QString& Text)
{
    // The timer comes here five times a second; returning on unchanged text spares the label
    // needless updates.
    if (Text == FStatusText)
        return;
    FStatusText = Text;
    // lblStatus is declared as a plain label, but the constructor makes it a TZelElidedLabel, so
    // the cast holds. FStatusText keeps the full text for StatusText() however much the label
    // shows.
    static_cast<TZelElidedLabel*>(lblStatus)->SetFullText(Text);
}

void TfrmDatabaseCheck::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    grdResults->SetCellAutoHeight(true);
    // What follows belongs to the first show; a later one keeps the size the window has by then.
    if (FShownOnce)
        return;
    FShownOnce = true;
    // A restored placement wins over the default height. Otherwise the window changes by what the
    // results area lacks: with text boxes 24 high, 240 is wanted, and pages 180 high make the
    // window 60 taller. A negative difference shrinks it, down to the minimum height at most. The
    // layout is activated first because the page height is not up to date before that.
    if (!PlacementApplied()) {
        // the results area ten text boxes tall
        layout()->activate();
        const int wanted = 10 * UxGuide()->GetTextBoxHeight();
        const int delta = wanted - pgResults->height();
        if (delta != 0)
            resize(width(), std::max(height() + delta, minimumHeight()));
    }
    btnStart->setFocus();
}

// The width is that of the wider of the toggles and the bottom row, and the height leaves four
// text boxes for the results, each with the dialog margins added. Texts are measured rather than
// assumed, so translated captions count too.
QSize TfrmDatabaseCheck::GetMinimumClientSize() const
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    int toggles = 0;
    for (const TZelToggleSwitch* toggle : {chkIntegrity, chkForeignKeys, chkSchema, chkIndexes})
        toggles = std::max(toggles, toggle->NaturalWidth());
    const QMargins frame = gbChecks->contentsMargins();
    toggles += frame.left() + frame.right() + gbChecks->layout()->contentsMargins().left()
               + gbChecks->layout()->contentsMargins().right();
    // the widest status the bottom row can show
    int status = 0;
    const QFontMetrics metrics = lblStatus->fontMetrics();
    // Tries each step's status with each remaining-time text and keeps the widest. The loop counts
    // through the enum values, so a new step has to lie between dcsIntegrity and dcsIndexes to be
    // measured.
    for (int step = dcsIntegrity; step <= dcsIndexes; ++step)
        for (const QString& remaining : TProgressEstimate::RemainingTextCandidates())
            status = std::max(status, metrics.horizontalAdvance(TDatabaseCheckRun::StatusText(TDatabaseCheckStep(step))
                                                                + u"  "_s + TProgressEstimate::WidestTimeText()
                                                                + u"  --  "_s + remaining));
    const int spacing = pnlBottom->layout()->spacing();
    // Four controls in a row have three gaps. The progress bar counts even while hidden, so its
    // appearance at the start of a run does not squeeze the status.
    const int row = btnStart->sizeHint().width() + btnClose->sizeHint().width() + barProgress->width() + status
                    + 3 * spacing;
    // The two spacings are the gaps between the checks, the results and the bottom row.
    const int height = gbChecks->sizeHint().height() + 4 * ux->GetTextBoxHeight()
                       + pgResults->tabBar()->sizeHint().height() + gbResults->contentsMargins().top()
                       + gbResults->contentsMargins().bottom() + pnlBottom->sizeHint().height()
                       + 2 * layout()->spacing();
    return {std::max(toggles, row) + 2 * mh, height + 2 * mv};
}

void TfrmDatabaseCheck::UpdateControls()
{
    const bool running = FRun->Running();
    const bool any = chkIntegrity->isChecked() || chkForeignKeys->isChecked() || chkSchema->isChecked()
                     || chkIndexes->isChecked();
    // During a run this button means Stop, so it stays enabled whatever the toggles say. When idle
    // it needs at least one check chosen.
    btnStart->setEnabled(running || any);
    gbChecks->setEnabled(!running);
}

void TfrmDatabaseCheck::btnStartClick()
{
    if (FRun->Running()) {
        if (!FRun->Processing())
            return;   // stopped already, the worker is on its way out
        // Processing is asked again after the question, because the run can come to its end while
        // the message box is open. The caption and controls are not touched here; RunFinished
        // resets them once the run has ended.
        if (MessageDlg(LoadResString(u"Stop the check?"_s), mtWarning, {mbYes, mbNo}) == mrYes && FRun->Processing())
            FRun->Stop();
        return;
    }
    if (!FRun->Database())
        return;
    memLog->clear();
    pgResults->SetActivePage(tabLog);
    FRun->Start(chkIntegrity->isChecked(), chkForeignKeys->isChecked(), chkSchema->isChecked(),
                chkIndexes->isChecked());
    // Shows the first status at once instead of waiting up to 200 ms for the next tick.
    ShowDrained();
    btnStart->SetCaption(LoadResString(u"Stop"_s));
    barProgress->SetPosition(0);
    // The bar runs as a marquee until a tick gets a fraction of zero or more from the estimate.
    barProgress->SetMarquee(true);
    barProgress->setVisible(true);
    UpdateControls();
}

void TfrmDatabaseCheck::ShowDrained()
{
    SetStatusText(FRun->StatusShown());
    // The log is replaced as a whole, so this happens only when it has changed. Moving the cursor
    // to the end then keeps the newest line in view.
    if (FRun->TakeLogChanged()) {
        memLog->setPlainText(FRun->LogLines().join(u'\n'));
        memLog->moveCursor(QTextCursor::End);
    }
}

void TfrmDatabaseCheck::TimerTick()
{
    try {
        // Draining comes before showing, so this tick already displays what it has just fetched.
        FRun->Drain();
        ShowDrained();
        if (FRun->Processing() && FRun->Estimate()) {
            const double fraction = FRun->Estimate()->Fraction();
            // A negative fraction means no share of the work can be given yet. Otherwise it
            // becomes a percentage: 0.427 gives 43, and an exact half goes to the even number, so
            // 0.125 gives 12.
            if (fraction < 0) {
                barProgress->SetMarquee(true);
            } else {
                barProgress->SetMarquee(false);
                barProgress->SetPosition(std::nearbyint(fraction * 100));
            }
        }
        UpdateControls();
    } catch (...) {
        // the next tick tries again
    }
}

void TfrmDatabaseCheck::RunFinished()
{
    // Shows what was drained last before the page may change. The Result page comes forward only
    // when problems were found; otherwise the user stays on the current page.
    ShowDrained();
    if (FRun->ProblemCount() > 0)
        pgResults->SetActivePage(tabResult);
    btnStart->SetCaption(LoadResString(u"Start"_s));
    barProgress->setVisible(false);
    barProgress->SetMarquee(false);
    UpdateControls();
}

void TfrmDatabaseCheck::CloseClicked()
{
    if (FRun->Running())
        return;
    SetModalResult(mrOk);
    // In a modal loop the modal result is enough to end the window; shown any other way, it has to
    // be closed here.
    if (!InModalLoop())
        close();
}

void TfrmDatabaseCheck::CloseQuery(QObject*, bool& CanClose)
{
    // Covers closing by other routes, such as the title bar, under the same rule as the Close
    // button.
    CanClose = !FRun->Running();
}
