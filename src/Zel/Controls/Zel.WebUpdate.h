#pragma once
// The update dialog the version check opens when the server has a newer
// version: the product, its publisher, the installed and the latest version,
// and "Download and Install", which downloads the installer into a private
// temporary folder (with progress and Cancel), checks it against its MD5
// text and its publisher's signature, starts it and closes the main window.
// When anything goes wrong the "Manual download" link opens the installer's
// address in the browser. Installs itself as the version check's dialog.
// Main thread; the download runs on it, kept responsive by its progress.

#include "Zel.UI.ViewForm.Vcl.h"

#include <QtCore/QString>

#include <memory>

class QAction;
class QFrame;
class QTemporaryDir;
class TZelButton;
class QGroupBox;
class TZelLabel;
class TZelProgressBar;

// Result of one download attempt.
enum TWebUpdateResult
{
    wuAborted = 0,       // stopped by the user
    wuVerified = 1,      // downloaded, digest correct
    wuMD5Failed = 2,     // the MD5 text is missing, malformed or differs
    wuDownloadFailed = 3,
};

class TfrmWebUpdate : public TViewForm
{
    Q_OBJECT

public:
    explicit TfrmWebUpdate(QWidget* AOwner = nullptr);
    ~TfrmWebUpdate() override;

    void SetProductName(const QString& Value);
    void SetAuthor(const QString& Value);
    void SetInstalledVersion(const QString& Value);
    void SetWebVersion(const QString& Value);
    void SetUpdateURL(const QString& Value) { FUpdateURL = Value; }
    void SetMD5URL(const QString& Value) { FMD5URL = Value; }

    bool Downloading() const { return FDownloading; }
    // Where the installer goes: the last segment of the installer's address,
    // as a plain name, in the dialog's own temporary folder.
    QString TempFileName();
    QString FileName() const { return FFileName; }

    void FUpdateButtonClick();
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void WebUpdateDownload(qint64 Total, qint64 Downloaded);
    // Opens the installer's address in the browser: only an http or https
    // address; false for anything else.
    bool OpenManualDownload();

    QGroupBox* FGroupBox = nullptr;
    TZelLabel* FProductNameLabel = nullptr;
    TZelLabel* FAuthorLabel = nullptr;
    TZelLabel* FInstalledVersionLabel = nullptr;
    TZelLabel* FWebVersionLabel = nullptr;
    TZelLabel* FProductNameTextLabel = nullptr;
    TZelLabel* FAuthorTextLabel = nullptr;
    TZelLabel* FInstalledVersionTextLabel = nullptr;
    TZelLabel* FWebVersionTextLabel = nullptr;
    QFrame* FBevel = nullptr;
    TZelLabel* FFileTextLabel = nullptr;
    TZelLabel* FManualDownloadLabel = nullptr;
    TZelProgressBar* FProgressBar = nullptr;
    TZelButton* FUpdateButton = nullptr;
    QAction* FEscapeAction = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TWebUpdateResult DownloadAndVerify();
    bool DownloadInstaller();
    bool GetMD5Text(QString& Digest);
    bool CheckMD5(const QString& Digest) const;
    bool VerifySignature();
    void RunInstaller();
    void SetDownloading(bool Value);
    void ShowManualDownloadLink();
    void HideManualDownloadLink();
    void DeleteDownload();

    bool FDownloading = false;
    bool FAborting = false;
    bool FShown = false;
    QString FFileName;
    QString FUpdateURL;
    QString FMD5URL;
    std::unique_ptr<QTemporaryDir> FTempDir;
};

// The dialog filled from the version check's findings, shown modally and freed.
void ShowWebUpdateDialog(const QString& ProductName, const QString& Author, const QString& InstalledVersion,
                         const QString& WebVersion, const QString& UpdateURL, const QString& MD5URL);
