/*
 * Runs one SQL statement on a worker thread behind a modal window with a progress bar and a Stop
 * button. Run sets the window up and shows it; showEvent starts the thread, Worker executes the
 * statement, and Finish is queued back to the main thread to show the outcome, which Result then
 * reports. FStopping carries the wish to stop to the worker, and FLock guards FWorking, the
 * connection that Stop may interrupt. The window refuses to close until Finish has run.
 */
#include "Korvane.DatabaseTask.h"

#include "Korvane.ProgressEstimate.h"
#include "Zel.Button.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.System.Application.h"
#include "Zel.System.Async.h"
#include "Zel.System.CrashGuard.h"
#include "Zel.System.Exceptions.h"
#include "Zel.UI.UxGuide.Vcl.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>

#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A steady clock does not jump when the system time is set. The value has no meaning by itself; it
// serves for differences.
qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A database with an empty name or in memory belongs to the connection that opened it. A second
// connection would get a new, empty one, so the statement has to run on the caller's.
bool RunsOnCallersConnection(const TDLSQLiteDatabase* Database)
{
    return Database->FileName().isEmpty() || Database->FileName().compare(u":memory:"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

TfrmDatabaseTask::TfrmDatabaseTask(QWidget* parent) : TViewForm(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    const auto ux = UxGuide();
    auto* main = new QVBoxLayout(this);
    main->setSpacing(0);
    lblStatus = new TZelLabel(this);
    lblStatus->setObjectName(u"lblStatus"_s);
    main->addWidget(lblStatus);
    barProgress = new TZelProgressBar(this);
    barProgress->setObjectName(u"barProgress"_s);
    barProgress->setFocusPolicy(Qt::NoFocus);
    barProgress->SetPercentText(true);
    barProgress->SetMarquee(true);
    main->addWidget(barProgress);
    main->addStretch(1);
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    btnStop = new TZelButton(pnlBottom);
    btnStop->setObjectName(u"btnStop"_s);
    btnStop->SetAutoWidth(true);
    btnStop->SetCaption(u"Stop"_s);
    btnStop->setDefault(true);
    btnStop->SetCancel(true);
    bottom->addWidget(btnStop);
    main->addWidget(pnlBottom);
    connect(btnStop, &QPushButton::clicked, this, &TfrmDatabaseTask::btnStopClick);
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmDatabaseTask::CloseQuery>(this);
    resize(70 * ux->GetHorzBaseUnits(), 12 * ux->GetVertBaseUnits());
    ApplyLayout();

    FTimer = new QTimer(this);
    FTimer->setInterval(200);
    // An exception must not leave a slot called by Qt's event loop, so it ends here.
    connect(FTimer, &QTimer::timeout, this, [this] {
        try {
            TimerTick();
        } catch (...) {
            // the next tick shows it again
        }
    });
    FTimer->start();
}

TfrmDatabaseTask::~TfrmDatabaseTask()
{
    FTimer->stop();
    if (FThread.joinable()) {
        // A window torn down early still waits for its statement.
        FStopping = true;
        {
            std::scoped_lock lock(FLock);
            if (FWorking)
                FWorking->Interrupt();
        }
        // The lock is released before the join: Worker takes FLock to clear FWorking, and joining
        // while holding it would leave both threads waiting for each other.
        FThread.join();
    }
}

void TfrmDatabaseTask::ApplyLayout()
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    const int b = ux->GetCommandButtonHeight();
    layout()->setContentsMargins(mh, mv, mh, 0);
    static_cast<QBoxLayout*>(layout())->setSpacing(0);
    lblStatus->setMinimumHeight(ux->GetTextLabelHeight());
    lblStatus->setContentsMargins(0, 0, 0, ux->GetSpacingTextLabelVert());
    barProgress->setFixedHeight(b);
    pnlBottom->layout()->setContentsMargins(0, ux->GetSpacingUnrelatedControlsVert(), 0, mv);
    btnStop->setFixedHeight(b);
    // The fixed height is the button plus the panel's own top and bottom margins, so 26 with 11
    // and 11 makes 48.
    pnlBottom->setFixedHeight(b + ux->GetSpacingUnrelatedControlsVert() + mv);
}

QSize TfrmDatabaseTask::GetMinimumClientSize() const
{
    const auto ux = UxGuide();
    // The button height counts twice, once for the progress bar and once for the Stop button.
    return {40 * ux->GetHorzBaseUnits(),
            ux->GetSpacingDialogBoxMarginVert() + ux->GetTextLabelHeight() + ux->GetSpacingTextLabelVert()
                + 2 * ux->GetCommandButtonHeight() + ux->GetSpacingUnrelatedControlsVert()
                + ux->GetSpacingDialogBoxMarginVert()};
}

void TfrmDatabaseTask::Setup(TDLSQLiteDatabase* ADatabase, const QString& AStatus, const QString& ADone,
                             const QString& AOperation, const QString& ASQL)
{
    FDatabase = ADatabase;
    FStatus = AStatus;
    FDone = ADone;
    FOperation = AOperation;
    FSQL = ASQL;
}

TTaskResult TfrmDatabaseTask::Run(TDLSQLiteDatabase* ADatabase, const QString& ACaption, const QString& AStatus,
                                  const QString& ADone, const QString& AOperation, const QString& ASQL)
{
    TfrmDatabaseTask form;
    form.setFont(UxGuide()->GetMainFont());
    form.setWindowTitle(ACaption);
    form.Setup(ADatabase, AStatus, ADone, AOperation, ASQL);
    // Returns once the window is closed, which CloseQuery allows only with no statement in
    // progress, so Result reads fields the worker no longer writes.
    form.ShowModal();
    return form.Result();
}

TTaskResult TfrmDatabaseTask::Result() const
{
    TTaskResult result;
    result.Elapsed = FEstimate ? FEstimate->ElapsedText() : QString();
    // The order matters. An error text means failure; a failed statement without one was stopped
    // by the user; a window that started nothing also counts as stopped. A statement that
    // completes despite a late Stop is reported as done.
    if (!FError.isEmpty()) {
        result.Outcome = toFailed;
        result.ErrorMessage = FError;
    } else if (FStatementFailed) {
        result.Outcome = toStopped;
    } else {
        result.Outcome = FStarted ? toDone : toStopped;
    }
    return result;
}

void TfrmDatabaseTask::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // A second show does not start the statement again, and without a database nothing starts.
    if (FStarted || !FDatabase)
        return;
    FStarted = true;
    const QSize minimum = GetMinimumClientSize();
    resize(std::max(width(), minimum.width()), minimum.height());
    lblStatus->setText(FStatus);
    // The estimate must exist before the thread does, because the worker ticks it from the
    // engine's progress callback.
    FEstimate = std::make_unique<TProgressEstimate>(FDatabase->PageCount());
    FEstimate->AddStep(FOperation);
    FEstimate->BeginStep(FOperation);
    FRunning = true;
    FOnCaller = RunsOnCallersConnection(FDatabase);
    // A half-read grid on the caller's connection holds the file, and VACUUM
    // on another connection then fails with "database is locked".
    if (!FOnCaller)
        FDatabase->ReleaseCursors();
    FLastYield = SteadyMs();
    FThread = std::thread([this] {
        SetThreadStackGuarantee64K();
        Worker();
        // The destructor joins the thread, so the window outlives this lambda, but the queued call
        // may arrive after it has gone. The QPointer is then null and Finish is skipped.
        QueueOnMainThread([self = QPointer<TfrmDatabaseTask>(this)] {
            if (self)
                self->Finish();
        });
    });
}

void TfrmDatabaseTask::EngineProgress(bool& Continue)
{
    // A second way to stop besides Interrupt: the engine gives the statement up when told not to
    // continue.
    Continue = !FStopping.load();
    if (FEstimate)
        FEstimate->Tick();
    // On the caller's connection the user interface shares the engine: a
    // short pause now and then lets it in. A connection of our own needs none.
    if (!FOnCaller)
        return;
    const qint64 now = SteadyMs();
    // Pauses at most once in 20 ms: after a pause at 1000, a call at 1015 goes straight on and one
    // at 1020 sleeps for 1 ms.
    if (now - FLastYield.load() >= 20) {
        FLastYield = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TfrmDatabaseTask::Worker()
{
    std::unique_ptr<TDLSQLiteDatabase> own;
    if (!FOnCaller) {
        try {
            own = std::make_unique<TDLSQLiteDatabase>();
            // this thread alone uses it; Stop only interrupts it, under FLock
            own->SetSerialized(false);
            own->SetSQLite3Driver(FDatabase->SQLite3Driver());
            own->SetAutoInstallGenericCollations(FDatabase->AutoInstallGenericCollations());
            own->SetOpenReadOnly(FDatabase->OpenReadOnly());
            own->SetFileName(FDatabase->FileName());
            const QByteArray key = FDatabase->GetEncryptionKeys(u"main"_s);
            if (!key.isEmpty())
                own->SetEncryptionKeys(u"main"_s, key);
            // Connecting comes last, as driver, file name and key have to be in place before the
            // file is opened.
            own->SetConnected(true);
        } catch (...) {
            // the caller's connection serves instead
            own.reset();
            FOnCaller = true;
        }
    }
    TDLSQLiteDatabase* db = own ? own.get() : FDatabase;
    TProgressEvent saved;
    if (own) {
        own->OnProgress = [this](QObject*, bool& doContinue) { EngineProgress(doContinue); };
    } else {
        // The caller's own handler is set aside and put back after the statement.
        saved = FDatabase->OnProgress;
        FDatabase->OnProgress = [this](QObject*, bool& doContinue) { EngineProgress(doContinue); };
    }
    {
        // The lock covers the pointer, not the statement, so Stop need not wait for it. A Stop
        // that comes before this point finds no connection to interrupt, but FStopping ends the
        // statement at its first progress callback.
        std::scoped_lock lock(FLock);
        FWorking = db;
    }
    try {
        db->Execute(FSQL);
    } catch (...) {
        // An interrupted statement throws as well. Leaving FError empty in that case is how Finish
        // and Result tell a stop from a failure.
        FStatementFailed = true;
        if (!FStopping.load())
            FError = ExceptionMessage(std::current_exception());
    }
    {
        // Cleared before the connection is closed, so Stop cannot interrupt one that no longer
        // exists.
        std::scoped_lock lock(FLock);
        FWorking = nullptr;
    }
    FStatementEnded = true;
    if (own) {
        try {
            own.reset();
        } catch (...) {
            // closing after the statement leaves nothing to report
        }
    } else {
        FDatabase->OnProgress = std::move(saved);
    }
}

void TfrmDatabaseTask::Finish()
{
    // The wait is short, since queuing this call was the worker's last act. After it the worker's
    // fields can be read without a lock.
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
    if (FStatementFailed || !FError.isEmpty()) {
        ShowOutcome(FError.isEmpty() ? u"Stopped. Nothing was changed."_s : FError);
        return;
    }
    // Ends the estimate before its elapsed time is read for the text.
    FEstimate->Finish();
    ShowOutcome(FDone + u"\r\n"_s + u"Total time: %1"_s.arg(FEstimate->ElapsedText()));
}

void TfrmDatabaseTask::ShowOutcome(const QString& Text)
{
    FOutcome = Text;
    barProgress->SetMarquee(false);
    barProgress->setVisible(false);
    btnStop->SetCaption(u"Close"_s);
    btnStop->setEnabled(true);
    lblStatus->setWordWrap(true);
    // The label gets plain line feeds, while FOutcome keeps the text as given.
    lblStatus->setText(QString(Text).replace(u"\r\n"_s, u"\n"_s));
    // A long text grows the window until all of it shows.
    layout()->activate();
    // The height is worked out for the present width, with the bar hidden and the text wrapped.
    // The window grows to it but does not shrink.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void TfrmDatabaseTask::TimerTick()
{
    // The timer keeps ticking after the end, and without this check it would write over the
    // outcome text.
    if (!FRunning || !FEstimate)
        return;
    const double fraction = FEstimate->Fraction();
    if (fraction < 0) {
        barProgress->SetMarquee(true);
    } else {
        barProgress->SetMarquee(false);
        barProgress->SetPosition(std::round(fraction * 100));
    }
    QString text;
    if (FStopping.load()) {
        text = u"Stopping..."_s;
    } else {
        text = FStatus + u"  "_s + FEstimate->ElapsedText();
        const QString remaining = FEstimate->RemainingText();
        if (!remaining.isEmpty())
            text += u"  --  "_s + remaining;
    }
    if (lblStatus->text() != text)
        lblStatus->setText(text);
}

void TfrmDatabaseTask::btnStopClick()
{
    // Once the statement has ended the same button reads Close, and a click ends the window.
    if (!FRunning) {
        SetModalResult(mrOk);
        close();
        return;
    }
    if (FStopping.load())
        return;
    // Set before the interrupt, so that Worker's handler already sees a stop when the statement
    // throws.
    FStopping = true;
    btnStop->setEnabled(false);
    lblStatus->setText(u"Stopping..."_s);
    std::scoped_lock lock(FLock);
    if (FWorking)
        FWorking->Interrupt();
}

void TfrmDatabaseTask::CloseQuery(QObject*, bool& CanClose)
{
    CanClose = !FRunning;
}
