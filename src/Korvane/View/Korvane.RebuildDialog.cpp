/*
 * Shows a dialog that rebuilds an SQLite database into a new file or over itself, with a log and a
 * progress bar. The form takes the file name, key and driver from the database, and UpdateControls
 * decides from the form's state which controls may be used. Start runs the engine inside the
 * button's click. While it runs, LogLine lets the event loop turn and passes a stop request back,
 * and Total and Progress feed the bar. FRunning is true until the engine has returned, whereas
 * FProcessing falls as soon as the user confirms the stop. SetDatabase must come before the first
 * show, which derives the proposed file name.
 */
#include "Korvane.RebuildDialog.h"

#include "Korvane.ProgressEstimate.h"
#include "Korvane.Tools.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.GroupBox.h"
#include "Zel.Memo.h"
#include "Zel.ProgressBar.h"
#include "Zel.RadioButton.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Driver.h"
#include "Zel.SQLite3.Rebuild.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.UxGuide.Vcl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTime>
#include <QtCore/QTimer>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A box or grid layout in place of the alignment layout the program's
// containers bring along.
template <class L>
L* OwnLayout(QWidget* container)
{
    // A widget keeps the layout it already has and refuses a second one, so the old one goes
    // first. Deleting a null layout does nothing.
    delete container->layout();
    return new L(container);
}

// A leftover companion counts as much as the database itself: with only "a.db-wal" on disk, "a.db"
// is reported as there.
bool AnyDatabaseFileThere(const QString& name)
{
    return QFileInfo::exists(name) || QFileInfo::exists(name + u"-wal"_s) || QFileInfo::exists(name + u"-journal"_s);
}

} // namespace

TfrmRebuild::TfrmRebuild(const TTexts& Texts, QWidget* parent) : TViewForm(parent), FTexts(Texts)
{
    setWindowTitle(FTexts.Caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    resize(90 * ux->GetHorzBaseUnits(), FTexts.HeightUnits * ux->GetVertBaseUnits());
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(mh, mv, mh, mv);
    main->setSpacing(ux->GetSpacingUnrelatedControlsVert());

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(u"pnlTop"_s);
    FTopLayout = new QVBoxLayout(pnlTop);
    FTopLayout->setContentsMargins(0, 0, 0, 0);
    FTopLayout->setSpacing(ux->GetSpacingRelatedControlsVert());

    gbDestination = new TZelGroupBox(pnlTop);
    gbDestination->setObjectName(u"gbDestination"_s);
    gbDestination->setTitle(LoadResString(u"Destination"_s));
    auto* destination = OwnLayout<QGridLayout>(gbDestination);
    destination->setHorizontalSpacing(ux->GetSpacingRelatedControlsHorz());
    destination->setVerticalSpacing(ux->GetSpacingBetweenControlsInGroupBoxVert());
    rbSameDatabase = new TZelRadioButton(LoadResString(u"Same file"_s), gbDestination);
    rbSameDatabase->setObjectName(u"rbSameDatabase"_s);
    rbNewDatabase = new TZelRadioButton(LoadResString(u"New file"_s) + u':', gbDestination);
    rbNewDatabase->setObjectName(u"rbNewDatabase"_s);
    rbNewDatabase->setChecked(true);
    edFileName = new TZelEdit(gbDestination);
    edFileName->setObjectName(u"edFileName"_s);
    btnFileName = new TZelButton(gbDestination);
    btnFileName->setObjectName(u"btnFileName"_s);
    btnFileName->SetCaption(u"..."_s);
    const int square = edFileName->sizeHint().height();
    btnFileName->setFixedSize(square, square);
    destination->addWidget(rbSameDatabase, 0, 0, 1, 3);
    destination->addWidget(rbNewDatabase, 1, 0);
    destination->addWidget(edFileName, 1, 1);
    destination->addWidget(btnFileName, 1, 2);
    // The name column takes the spare width, while the radio button and the browse button keep
    // theirs.
    destination->setColumnStretch(1, 1);
    FTopLayout->addWidget(gbDestination);

    gbLog = new TZelGroupBox(pnlTop);
    gbLog->setObjectName(u"gbLog"_s);
    gbLog->setTitle(u' ' + LoadResString(u"Log"_s) + u' ');
    auto* log = OwnLayout<QVBoxLayout>(gbLog);
    mmoLog = new TZelMemo(gbLog);
    mmoLog->setObjectName(u"mmoLog"_s);
    mmoLog->setReadOnly(true);
    // Long lines (the explanation, a CREATE statement) wrap rather than hide behind a scroll bar.
    mmoLog->SetWordWrap(true);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->addWidget(mmoLog);
    // Both this group and pnlTop carry the stretch, so extra height of the form goes to the log.
    // The sizing at the first show relies on it.
    FTopLayout->addWidget(gbLog, 1);
    main->addWidget(pnlTop, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(ux->GetSpacingUnrelatedControlsHorz());
    btnStart = new TZelButton(pnlBottom);
    btnStart->setObjectName(u"btnStart"_s);
    btnStart->SetAutoWidth(true);
    btnStart->SetCaption(LoadResString(u"Start"_s));
    btnStart->setFixedHeight(ux->GetCommandButtonHeight());
    barProgress = new TZelProgressBar(pnlBottom);
    barProgress->setObjectName(u"barProgress"_s);
    barProgress->SetPercentText(true);
    barProgress->setFocusPolicy(Qt::NoFocus);
    barProgress->setVisible(false);
    // The bar's place stays reserved while it is hidden, so the buttons keep theirs.
    QSizePolicy keep = barProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    barProgress->setSizePolicy(keep);
    btnClose = new TZelButton(pnlBottom);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->SetAutoWidth(true);
    btnClose->SetCaption(LoadResString(u"Close"_s));
    btnClose->setFixedHeight(ux->GetCommandButtonHeight());
    btnClose->setDefault(true);
    btnClose->SetCancel(true);
    bottom->addWidget(btnStart);
    bottom->addWidget(barProgress, 1);
    bottom->addWidget(btnClose);
    main->addWidget(pnlBottom);

    // Connected only now that the controls exist: checking "New file" above would otherwise run
    // UpdateControls on a half-built form.
    connect(btnStart, &QPushButton::clicked, this, &TfrmRebuild::btnStartClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmRebuild::CloseClicked);
    connect(btnFileName, &QPushButton::clicked, this, &TfrmRebuild::btnSaveDialogClick);
    // One radio button is enough to watch: the two exclude each other within the group, so this
    // one toggles whenever the choice changes.
    connect(rbSameDatabase, &QAbstractButton::toggled, this, &TfrmRebuild::UpdateControls);
    connect(edFileName, &QLineEdit::textChanged, this, &TfrmRebuild::UpdateControls);
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmRebuild::CloseQuery>(this);

    FTimer = new QTimer(this);
    // The tick picks up changes that send no signal here, such as another result of CanStart. An
    // exception must not leave a slot called from Qt's event loop, hence the catch.
    FTimer->setInterval(200);
    connect(FTimer, &QTimer::timeout, this, [this] {
        try {
            UpdateControls();
        } catch (...) {
            // the next tick tries again
        }
    });
    FTimer->start();
    PersistPlacementAs(FTexts.Placement);
    setFocusProxy(btnStart);
}

TfrmRebuild::~TfrmRebuild()
{
    FTimer->stop();
}

// A null database clears only the pointer; the file name, key and driver keep their last values. A
// database without a driver of its own gets the shared default one.
void TfrmRebuild::SetDatabase(TDLSQLiteDatabase* Value)
{
    FDatabase = Value;
    if (!Value)
        return;
    FFileName = Value->FileName();
    FKey = Value->GetEncryptionKeys(u"main"_s);
    FDriver = Value->SQLite3Driver() ? Value->SQLite3Driver() : SQLite3Drivers().SQLite3Driver();
}

void TfrmRebuild::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // Later shows must not overwrite a file name the user has typed or reset the height.
    if (FShownOnce)
        return;
    FShownOnce = true;
    const QFileInfo file(FFileName);
    // With a suffix text of "_new", "/data/shop.v2.db" splits into "shop.v2" and "db" and becomes
    // "/data/shop.v2_new.db". A name without an extension gets no trailing dot.
    const QString extension = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    edFileName->setText(file.path() + u'/' + file.completeBaseName() + FTexts.Suffix + extension);
    FirstShown();
    UpdateControls();
    if (!PlacementApplied()) {
        // a log ten lines tall
        layout()->activate();
        // The layout had to be activated first, or the memo's height read below would not be its
        // real one.
        const int wanted = 10 * mmoLog->fontMetrics().lineSpacing() + 2 * mmoLog->frameWidth()
                           + int(mmoLog->document()->documentMargin() * 2);
        // The form changes by the log's shortfall or excess: if 180 pixels are wanted and the memo
        // has 120, the form grows by 60, which the stretch hands to the log. A restored placement
        // skips this.
        const int delta = wanted - mmoLog->height();
        if (delta != 0)
            resize(width(), std::max(height() + delta, minimumHeight()));
    }
    btnStart->setFocus();
}

QSize TfrmRebuild::GetMinimumClientSize() const
{
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    // The bottom row needs both buttons, the gaps on either side of the bar and ten base units for
    // the bar itself.
    const int buttons = btnStart->sizeHint().width() + btnClose->sizeHint().width()
                        + 2 * pnlBottom->layout()->spacing() + 10 * ux->GetHorzBaseUnits();
    const int width = std::max({gbDestination->sizeHint().width(), buttons, OwnMinimumWidth()});
    // Four lines of log are the least that stays readable, against the ten of the first show.
    const int logLines = 4 * mmoLog->fontMetrics().lineSpacing() + 2 * mmoLog->frameWidth()
                         + int(mmoLog->document()->documentMargin() * 2);
    const QMargins logFrame = gbLog->contentsMargins() + gbLog->layout()->contentsMargins();
    const int height = gbDestination->sizeHint().height() + OwnMinimumHeight() + logLines + logFrame.top()
                       + logFrame.bottom() + pnlBottom->sizeHint().height() + 2 * FTopLayout->spacing()
                       + layout()->spacing();
    return {width + 2 * mh, height + 2 * mv};
}

// Refuses the source database and any file listed as open, also when the path is written
// differently. Start deletes an existing destination, so this check is what keeps it from removing
// a database in use.
bool TfrmRebuild::NewFileAllowed(const QString& Name) const
{
    if (Name == FFileName || SameSQLiteFile(Name, FFileName))
        return false;
    for (const QString& open : FOpenFileNames)
        if (SameSQLiteFile(Name, open))
            return false;
    return true;
}

void TfrmRebuild::UpdateControls()
{
    // Called on edits, on toggles, from the timer and at both ends of a run, so it must depend on
    // the current state alone and be harmless to repeat.
    const bool sameFile = rbSameDatabase->isChecked();
    if (FRunning) {
        // Only Stop while a rebuild runs.
        btnStart->setEnabled(true);
        gbDestination->setEnabled(false);
        btnClose->setEnabled(false);
        UpdateOwnControls(true);
        return;
    }
    const QString name = edFileName->text();
    // The file name matters only for a new file; an empty one is turned down before it is
    // compared.
    btnStart->setEnabled(CanStart() && (sameFile || (!name.isEmpty() && NewFileAllowed(name))));
    gbDestination->setEnabled(true);
    edFileName->setEnabled(!sameFile);
    btnFileName->setEnabled(!sameFile);
    btnClose->setEnabled(true);
    UpdateOwnControls(false);
}

void TfrmRebuild::btnSaveDialogClick()
{
    const auto dialog = GetService<IOpenDialog>();
    dialog->SetIsSaveDialog(true);
    dialog->SetFileName(edFileName->text());
    dialog->SetInitialDir(QFileInfo(FFileName).path());
    dialog->SetFilter(GetDatabaseFileFilter());
    // Setting the text triggers UpdateControls, which checks the chosen name. A cancelled dialog
    // leaves the old name.
    if (dialog->Execute())
        edFileName->setText(dialog->GetFileName());
}

void TfrmRebuild::AddLine(const QString& Line)
{
    mmoLog->appendPlainText(Line);
}

// Adds a line, or with an empty text only lets the event loop turn, and reports through Continue
// whether the run may go on.
void TfrmRebuild::LogLine(const QString& Text, bool& Continue)
{
    if (!Text.isEmpty()) {
        // A leading backspace means "replace the last line": "\b50 %" after "40 %" leaves just "50
        // %". In an empty log there is nothing to replace, so the text is added without the
        // backspace.
        const bool replaces = Text.startsWith(u'\b');
        const QString line = replaces ? Text.mid(1) : Text;
        QTextDocument* document = mmoLog->document();
        const bool empty = document->isEmpty();
        // A last line of one blank is a placeholder, which the next text overwrites even without a
        // backspace.
        const bool placeholder = !empty && document->lastBlock().text() == u" "_s;
        if (!empty && (replaces || placeholder)) {
            QTextCursor cursor(document);
            cursor.movePosition(QTextCursor::End);
            // Selects the last line from its end back to its start, so that insertText replaces
            // it.
            cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            cursor.insertText(line);
            mmoLog->moveCursor(QTextCursor::End);
        } else {
            AddLine(line);
        }
        mmoLog->viewport()->update();
    }
    // Repaints, timer ticks and the click on Stop are handled here. Without it the window would
    // freeze and FProcessing could not change during a run. The stop question opens inside this
    // call, which returns only after the answer.
    QCoreApplication::processEvents();
    Continue = FProcessing;
}

void TfrmRebuild::Total(qint64 Units)
{
    // Replaces the estimate of zero units that Start set up, now that the amount of work is known.
    FEstimate = std::make_unique<TProgressEstimate>(Units);
    FEstimate->AddStep(FTexts.Step);
    FEstimate->BeginStep(FTexts.Step);
}

void TfrmRebuild::Progress()
{
    if (!FEstimate)
        return;
    FEstimate->Tick();
    const double fraction = FEstimate->Fraction();
    // A negative fraction means there is no estimate yet, so the bar only shows activity.
    // Otherwise 0.376 becomes position 38.
    if (fraction < 0) {
        barProgress->SetMarquee(true);
    } else {
        barProgress->SetMarquee(false);
        barProgress->SetPosition(std::nearbyint(fraction * 100));
    }
}

void TfrmRebuild::btnStartClick()
{
    // The same button starts and stops. Once a stop is confirmed FProcessing is false, so further
    // clicks are ignored until the engine returns.
    if (FRunning) {
        if (FProcessing && MessageDlg(FTexts.StopQuestion, mtWarning, {mbYes, mbNo}) == mrYes)
            FProcessing = false;   // the next log line stops the engine
        return;
    }
    if (!btnStart->isEnabled())
        return;
    try {
        Start();
    } catch (...) {
        HandleApplicationException();
    }
}

void TfrmRebuild::Start()
{
    const bool inPlace = rbSameDatabase->isChecked();
    const QString destination = inPlace ? FFileName : edFileName->text();
    // Runs before any state changes: a "No" or a failed deletion leaves the dialog idle, with
    // nothing to restore.
    if (!inPlace && AnyDatabaseFileThere(destination)) {
        if (MessageDlg(LoadResString(u"Overwrite existing file?"_s), mtWarning, {mbYes, mbNo}) != mrYes)
            return;
        // A journal left beside it would be replayed into the new file.
        QFile::remove(destination);
        DeleteDatabaseCompanions(destination);
        // The results of the deletions are not looked at; what counts is whether the file or a
        // journal is still there.
        if (AnyDatabaseFileThere(destination))
            throw Exception(LoadResString(u"Could not delete file"_s) + u' ' + destination);
    }
    // Both flags must be set before UpdateControls, which then leaves only the Stop button usable,
    // and before the engine's first log line, which would otherwise report a stop.
    FProcessing = true;
    FRunning = true;
    FEstimate = std::make_unique<TProgressEstimate>(0);
    barProgress->SetPosition(0);
    barProgress->SetMarquee(true);
    barProgress->setVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    btnStart->SetCaption(LoadResString(u"Stop"_s));
    UpdateControls();
    std::exception_ptr error;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        RunEngine(destination, inPlace);
        bool doContinue = true;
        // A run of 83456 ms is logged as 00:01:23.456. The work is done, so the continue flag is
        // not used.
        LogLine(LoadResString(u"Total time"_s) + u": "_s
                    + QTime(0, 0).addMSecs(int(elapsed.elapsed())).toString(u"hh:mm:ss.zzz"_s),
                doContinue);
    } catch (const Exception& e) {
        AddLine(e.Message());
        // Kept until the controls are back to normal, then thrown again so that btnStartClick
        // reports it; the log already has its message.
        error = std::current_exception();
    }
    btnStart->SetCaption(LoadResString(u"Start"_s));
    // Must come before FProcessing is cleared below, because only that flag tells a stopped run
    // from a completed one.
    if (FProcessing && FEstimate && !error)
        FEstimate->Finish();   // measures the step; a stopped run is not measured
    barProgress->setVisible(false);
    barProgress->SetMarquee(false);
    QApplication::restoreOverrideCursor();
    FProcessing = false;
    FRunning = false;
    // With FRunning still set this would take the branch for a running rebuild and leave Close
    // disabled.
    UpdateControls();
    if (error)
        std::rethrow_exception(error);
}

void TfrmRebuild::CloseClicked()
{
    if (FRunning)
        return;
    SetModalResult(mrOk);
    // In a modal loop the result ends the dialog; shown otherwise, the form has to be closed
    // directly.
    if (!InModalLoop())
        close();
}

void TfrmRebuild::CloseQuery(QObject*, bool& CanClose)
{
    // Also covers the title bar's close button: the form must outlive Start, which is still on the
    // stack while events are handled.
    CanClose = !FRunning;
}
