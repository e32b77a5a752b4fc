/*
 * Builds the backup dialog and runs the copy inside the click on its start button. Start refuses
 * or confirms the target, RunBackup makes the copy and puts it in place, and BackupProgress is
 * called back during it to show progress and process events. FRunning ties them together: a second
 * click clears it, the callback then stops the copy and sets FAborted, and closing is refused
 * while it is set. RunBackup undoes the busy state before it reports a result, so its messages
 * appear over a usable dialog.
 */
#include "Korvane.Backup.h"

#include "Korvane.DbPropertiesViewModel.h"
#include "Zel.Button.h"
#include "Zel.Edit.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.SQLite3.Database.h"
#include "Zel.SQLite3.Types.h"
#include "Zel.System.Application.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Services.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Vcl.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds of a monotonic clock cut to 32 bits. The count wraps after about 49.7 days, but an
// unsigned difference of two counts stays right across the wrap.
quint32 TickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RemoveCopy(const QString& FileName)
{
    QFile::remove(FileName);
    RemoveDatabaseJournals(FileName);
}

} // namespace

TfrmBackupDatabase::TfrmBackupDatabase(QWidget* parent) : TViewForm(parent)
{
    setWindowTitle(u"Backup database"_s);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const auto ux = UxGuide();
    const int mh = ux->GetSpacingDialogBoxMarginHorz(), mv = ux->GetSpacingDialogBoxMarginVert();
    const int rh = ux->GetSpacingRelatedControlsHorz(), rv = ux->GetSpacingRelatedControlsVert();
    const int b = ux->GetCommandButtonHeight();

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSizeConstraint(QLayout::SetMinimumSize);
    pnlMain = new QWidget(this);
    pnlMain->setObjectName(u"pnlMain"_s);
    auto* main = new QVBoxLayout(pnlMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    form->addWidget(pnlMain);

    pnlTop = new QWidget(pnlMain);
    pnlTop->setObjectName(u"pnlTop"_s);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(mh, mv, mh, rv);
    top->setSpacing(rh);
    lblSaveAs = new TZelLabel(u"Save to:"_s, pnlTop);
    lblSaveAs->setObjectName(u"lblSaveAs"_s);
    edFileName = new TZelEdit(pnlTop);
    edFileName->setObjectName(u"edFileName"_s);
    edFileName->setMinimumWidth(60 * ux->GetHorzBaseUnits());
    lblSaveAs->setBuddy(edFileName);
    btnFileName = new TZelButton(u"..."_s, pnlTop);
    btnFileName->setObjectName(u"btnFileName"_s);
    btnFileName->setFixedSize(b, edFileName->sizeHint().height());
    top->addWidget(lblSaveAs);
    top->addWidget(edFileName, 1);
    top->addWidget(btnFileName);
    main->addWidget(pnlTop);

    pbProgress = new TZelProgressBar(pnlMain);
    pbProgress->setObjectName(u"pbProgress"_s);
    pbProgress->SetPercentText(true);
    pbProgress->setFocusPolicy(Qt::NoFocus);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(mh, 0, mh, rv);
    barRow->addWidget(pbProgress);
    main->addLayout(barRow);
    lblProgress = new TZelLabel(pnlMain);
    lblProgress->setObjectName(u"lblProgress"_s);
    lblProgress->setMinimumHeight(ux->GetTextLabelHeight());
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(mh, 0, mh, 0);
    labelRow->addWidget(lblProgress);
    main->addLayout(labelRow);

    pnlBottom = new QWidget(pnlMain);
    pnlBottom->setObjectName(u"pnlBottom"_s);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(mh, rv, mh, mv);
    btnStart = new TZelButton(u"Start"_s, pnlBottom);
    btnStart->setObjectName(u"btnStart"_s);
    btnStart->SetAutoWidth(true);
    btnStart->setFixedHeight(b);
    btnClose = new TZelButton(u"Close"_s, pnlBottom);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->SetAutoWidth(true);
    btnClose->setFixedHeight(b);
    btnClose->SetModalResult(mrOk);
    btnClose->SetCancel(true);
    bottom->addWidget(btnStart);
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    main->addWidget(pnlBottom);
    setTabOrder(edFileName, btnFileName);
    setTabOrder(btnFileName, btnStart);
    setTabOrder(btnStart, btnClose);

    // The service may be absent, so the methods that use the dialog test it first.
    odOpenDB = FindService<IOpenDialog>();
    if (odOpenDB)
        odOpenDB->SetIsSaveDialog(true);

    connect(btnStart, &QPushButton::clicked, this, &TfrmBackupDatabase::btnStartClick);
    connect(btnFileName, &QPushButton::clicked, this, &TfrmBackupDatabase::btnFileNameClick);
    // The modal result is set before close, and neither happens during a copy.
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (FRunning)
            return;
        SetModalResult(mrOk);
        close();
    });
    connect(edFileName, &QLineEdit::editingFinished, this, &TfrmBackupDatabase::CompleteFileName);
    connect(edFileName, &QLineEdit::textChanged, this, &TfrmBackupDatabase::UpdateStartButton);
    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmBackupDatabase::CloseQuery>(this);
    setFocusProxy(edFileName);
}

TfrmBackupDatabase::~TfrmBackupDatabase() = default;

void TfrmBackupDatabase::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    FRunning = false;
    CompleteFileName();
    UpdateStartButton();
    edFileName->setFocus();
}

// Puts the dialog's initial folder before a bare name: "a.db" with "/data" becomes "/data/a.db". A
// name that holds a slash, even a relative "sub/a.db", stays as typed, as does a bare name when no
// folder is known.
void TfrmBackupDatabase::CompleteFileName()
{
    const QString name = edFileName->text();
    if (name.isEmpty() || name.contains(u'/') || !odOpenDB)
        return;
    QString folder = odOpenDB->GetInitialDir();
    if (folder.isEmpty())
        return;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    edFileName->setText(folder + name);
}

void TfrmBackupDatabase::UpdateStartButton()
{
    btnStart->setEnabled(!edFileName->text().isEmpty() && !FRunning);
}

void TfrmBackupDatabase::btnFileNameClick()
{
    if (!odOpenDB)
        return;
    // Reopens the dialog in the folder of the file chosen last.
    if (!odOpenDB->GetFileName().isEmpty())
        odOpenDB->SetInitialDir(QFileInfo(odOpenDB->GetFileName()).absolutePath());
    if (odOpenDB->Execute())
        edFileName->setText(odOpenDB->GetFileName());
    UpdateStartButton();
}

void TfrmBackupDatabase::btnStartClick()
{
    // The button reads "Cancel" during a copy. This click arrives through processEvents in
    // BackupProgress, nested inside the first click, so it just clears the flag and returns to let
    // the copy unwind.
    if (FRunning) {
        FRunning = false;   // the next progress callback stops the copy
        return;
    }
    // Errors from Start are shown here, so that no exception leaves a slot called by Qt.
    try {
        Start();
    } catch (...) {
        HandleApplicationException();
    }
}

void TfrmBackupDatabase::Start()
{
    if (!FDatabase)
        return;
    const QString fileName = edFileName->text();
    // Nothing is asked and no file is touched for a copy that cannot be made.
    if (!FDatabase->GetEncryptionKeys(u"main"_s).isEmpty()) {
        MessageDlg(u"Cannot backup encrypted database."_s, mtWarning, {mbOK});
        return;
    }
    for (const QString& open : std::as_const(FOpenFileNames))
        if (SameSQLiteFile(open, fileName)) {
            MessageDlg(u"This file is a database that is open here: %1"_s.arg(fileName), mtError, {mbOK});
            return;
        }
    const QFileInfo target(fileName);
    // exists() follows links and is false for a link whose target is gone, so isSymLink is asked
    // as well. Such a link would also be replaced and needs the same confirmation.
    if (target.exists() || target.isSymLink()) {
        if (MessageDlg(u"Overwrite existing file?"_s, mtWarning, {mbYes, mbNo}) != mrYes)
            return;
        // A file cannot be renamed over a folder, so this stops before any copying.
        if (target.isDir())
            throw Exception(u"Could not delete file "_s + fileName);
    }
    RunBackup(fileName);
}

// Switches the controls between idle and copying. The start button stays enabled here because it
// serves as Cancel; UpdateStartButton settles its idle state afterwards.
void TfrmBackupDatabase::SetRunning(bool Value)
{
    FRunning = Value;
    btnStart->SetCaption(Value ? u"Cancel"_s : u"Start"_s);
    btnClose->setEnabled(!Value);
    // Read-only rather than locked to its changes: an edit would disable Cancel.
    edFileName->setReadOnly(Value);
    btnFileName->setEnabled(!Value);
}

void TfrmBackupDatabase::RunBackup(const QString& FileName)
{
    FAborted = false;
    // Being in the target's folder lets the later rename stay within one file system. An empty
    // result means that no file could be created.
    const QString copy = NewEmptyFileBeside(FileName);
    if (copy.isEmpty())
        throw Exception(u"Cannot create file \"%1\"."_s.arg(FileName));
    SetRunning(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set 200 ms back so that the first callback already passes the throttle and shows progress.
    FLastProgressTick = TickCount() - 200;
    int rc = SQLITE_OK;
    // A failure is held here until the cursor, the partial copy and the buttons are dealt with,
    // and is then thrown again.
    std::exception_ptr failure;
    try {
        rc = FDatabase->Backup(copy, [this](int remaining, int pageCount, bool& stop) {
            BackupProgress(remaining, pageCount, stop);
        });
    } catch (...) {
        failure = std::current_exception();
    }
    QApplication::restoreOverrideCursor();
    // A cancel outweighs the result code: a click handled in the very last callback discards the
    // copy even if the backup itself finished.
    const bool succeeded = !failure && !FAborted && (rc == SQLITE_OK || rc == SQLITE_DONE);
    bool replaced = false;
    if (succeeded)
        replaced = std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(FileName).constData()) == 0;
    if (replaced) {
        // Done after the rename, so a rename that fails leaves the old target together with its
        // own journals.
        RemoveDatabaseJournals(FileName);
    } else {
        RemoveCopy(copy);
    }
    SetRunning(false);
    UpdateStartButton();
    // Tested before the failure, so an exception raised in a cancelled copy is reported as a
    // cancel.
    if (FAborted) {
        pbProgress->SetPosition(0);
        lblProgress->clear();
        MessageDlg(u"Backup operation was canceled."_s, mtInformation, {mbOK});
        return;
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!succeeded) {
        MessageDlg(u"Backup failed: %1"_s.arg(ResultCodeText(rc)), mtError, {mbOK});
        return;
    }
    // The copy was complete but could not take the target's place; it has been removed above.
    if (!replaced)
        throw Exception(u"Could not delete file "_s + FileName);
}

void TfrmBackupDatabase::BackupProgress(int Remaining, int PageCount, bool& Stop)
{
    const quint32 now = TickCount();
    // The last call, with nothing remaining, passes the throttle so that the bar reaches its end.
    // With 100 pages and 25 remaining, the position is 75 and the label reads "Copying 75/100
    // pages...".
    if (Remaining == 0 || now - FLastProgressTick >= 200) {
        FLastProgressTick = now;
        ++FDisplays;
        pbProgress->SetMin(0);
        pbProgress->SetMax(PageCount);
        pbProgress->SetPosition(PageCount - Remaining);
        lblProgress->setText(Remaining > 0 ? u"Copying %1/%2 pages..."_s.arg(PageCount - Remaining).arg(PageCount)
                                           : u"Backup complete!"_s);
    }
    // Where a Cancel click and repainting happen.
    QCoreApplication::processEvents();
    if (!FRunning) {
        // FAborted is kept apart from FRunning because FRunning also becomes false at the end of a
        // normal run, and RunBackup must tell the two apart.
        Stop = true;
        FAborted = true;
    }
}

// Closing is refused while the backup call is still on the stack and using this form.
void TfrmBackupDatabase::CloseQuery(QObject*, bool& CanClose)
{
    CanClose = !FRunning;
}
