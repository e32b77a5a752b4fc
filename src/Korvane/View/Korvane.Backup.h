#pragma once
// The modal "Backup database" dialog: copies the main database of an open
// connection into another file while the database stays in use, through the
// connection's online backup, on the UI thread; the progress callback
// processes pending events, so Cancel and painting reach the window. The
// copy goes into a new file beside the target and replaces the target only
// when it is complete (with the target's journals, which SQLite would replay
// into the new copy); a cancel or a failure leaves an existing target as it
// was and removes the partial copy. A target that is a file of an open
// database is refused. The caller sets up odOpenDB, sets the connection and
// the open files, shows the dialog and reads edFileName afterwards. Main
// thread.

#include "Zel.UI.OpenDialog.Intf.h"
#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QStringList>

class TDLSQLiteDatabase;
class TZelButton;
class TZelEdit;
class TZelLabel;
class TZelProgressBar;

class TfrmBackupDatabase : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmBackupDatabase(QWidget* parent = nullptr);
    ~TfrmBackupDatabase() override;

    TDLSQLiteDatabase* FDatabase = nullptr;
    IOpenDialogRef odOpenDB;
    TZelEdit* edFileName = nullptr;
    // The files of every open database: none may be the target.
    void SetOpenFileNames(const QStringList& Value) { FOpenFileNames = Value; }

    Q_INVOKABLE void btnStartClick();
    Q_INVOKABLE void btnFileNameClick();
    void CompleteFileName();
    void UpdateStartButton();
    // The progress procedure of the copy.
    void BackupProgress(int Remaining, int PageCount, bool& Stop);

    bool Running() const { return FRunning; }
    TZelButton* StartButton() const { return btnStart; }
    TZelButton* CloseButton() const { return btnClose; }
    TZelButton* BrowseButton() const { return btnFileName; }
    TZelLabel* ProgressLabel() const { return lblProgress; }
    TZelProgressBar* ProgressBar() const { return pbProgress; }
    // Progress displays shown so far (the 200 ms throttle lets few through).
    int ProgressDisplays() const { return FDisplays; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CloseQuery(QObject* Sender, bool& CanClose);
    void Start();
    void RunBackup(const QString& FileName);
    void SetRunning(bool Value);

    QWidget* pnlMain = nullptr;
    TZelProgressBar* pbProgress = nullptr;
    TZelLabel* lblProgress = nullptr;
    QWidget* pnlBottom = nullptr;
    TZelButton* btnClose = nullptr;
    QWidget* pnlTop = nullptr;
    TZelLabel* lblSaveAs = nullptr;
    TZelButton* btnStart = nullptr;
    TZelButton* btnFileName = nullptr;
    bool FRunning = false;
    bool FAborted = false;
    quint32 FLastProgressTick = 0;
    int FDisplays = 0;
    QStringList FOpenFileNames;
};
