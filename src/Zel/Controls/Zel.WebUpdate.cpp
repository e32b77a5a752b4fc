/*
 * Shows a modal dialog that downloads an installer, checks it and starts it. A click on the button
 * fetches the file into a temporary folder and compares its MD5 digest; after that the file must
 * prove executable and its signature must verify before it is given run permission. The download
 * is a plain call that pumps events from its progress handler, which is why the same button can
 * act as Cancel and why closing is refused meanwhile. The flags for downloading and aborting and
 * the file name tie these steps together.
 */
#include "Zel.WebUpdate.h"

#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.System.Application.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.MD5.h"
#include "Zel.System.ResourceStrings.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.VersionCheck.h"
#include "Zel.WebUpdate.Consts.h"
#include "Zel.WebUpdate.Signature.h"
#include "Zel.WebUpdate.Tools.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A signature is 64 bytes, its base64 text under a hundred: a longer answer
// is no signature and is not read on.
constexpr qint64 SignatureLimit = 4096;

// The last segment of the address's path as a name that stays inside a
// folder: no separators, never "." or "..".
QString PlainInstallerName(const QString& Address)
{
    QString path;
    if (IsLocalPath(Address) && !Address.startsWith(u"file://"_s, Qt::CaseInsensitive)) {
        path = Address;
    } else {
        QString server;
        SplitUrl(Address, server, path);
        // left() with -1 keeps the whole text, so an address without a query or fragment passes
        // unchanged. "/dl/setup.run?x=1" is cut to "/dl/setup.run", from which the next step takes
        // "setup.run".
        path = path.left(path.indexOf(u'?')).left(path.indexOf(u'#'));
    }
    QString name = path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
    // Null characters go before the test below, so a name that becomes empty, "." or ".." through
    // their removal is caught too.
    name.remove(QChar(0));
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"setup"_s;
    return name;
}

bool IsWebAddress(const QString& Address)
{
    const QUrl url(Address.trimmed());
    const QString scheme = url.scheme().toLower();
    // A scheme alone is not enough: the address must also name a host, so a local path, a file
    // address or "http:" without a server is refused.
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace

TfrmWebUpdate::TfrmWebUpdate(QWidget* AOwner) : TViewForm(AOwner)
{
    const auto guide = UxGuide();
    setFont(guide->GetMainFont());
    SetPosition(poOwnerFormCenter);
    setWindowTitle(LoadResString(SCheckForUpdate));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const int h = guide->GetSpacingDialogBoxMarginHorz();
    const int v = guide->GetSpacingDialogBoxMarginVert();
    const int s = guide->GetSpacingSmallestSpaceBetweenControlsVert();

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(h, v, h, 0);
    form->setSpacing(0);

    // A plain group box: the house's aligns its children itself, and the
    // rows here are a layout.
    FGroupBox = new QGroupBox(this);
    FGroupBox->setObjectName(u"FGroupBox"_s);
    FGroupBox->setTitle(LoadResString(SNewVersionAvailable));
    QWidget* body = FGroupBox;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(h, guide->GetSpacingFirstControlInGroupBoxVert(), h, v);
    box->setSpacing(0);
    auto* rows = new QGridLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setHorizontalSpacing(guide->GetSpacingTextLabelHorz());
    rows->setVerticalSpacing(s);
    // Builds one caption and value pair. label and text are references to the dialog's fields, so
    // the call also fills those in; the setters rely on the value labels being there.
    const auto row = [&](int index, const QString& caption, TZelLabel*& label, TZelLabel*& text, const char* name) {
        label = new TZelLabel(LoadResString(caption), body);
        label->setObjectName(QString::fromLatin1(name));
        label->SetLayout(tlTop);
        text = new TZelLabel(u" "_s, body);
        text->setObjectName(QString::fromLatin1(name) + u"Text"_s);
        text->SetLayout(tlTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(label, index, 0);
        rows->addWidget(text, index, 1);
    };
    // Index 2 is left out on purpose in these calls: that row has no labels and only serves as the
    // gap set below.
    row(0, SProductName, FProductNameLabel, FProductNameTextLabel, "FProductNameLabel");
    row(1, SPublisher, FAuthorLabel, FAuthorTextLabel, "FAuthorLabel");
    row(3, SInstalledVersion, FInstalledVersionLabel, FInstalledVersionTextLabel, "FInstalledVersionLabel");
    row(4, SLatestVersion, FWebVersionLabel, FWebVersionTextLabel, "FWebVersionLabel");
    // the versions stand apart from the product
    rows->setRowMinimumHeight(2, 2 * guide->GetSpacingUnrelatedControlsVert() - s);
    rows->setColumnStretch(1, 1);
    box->addLayout(rows);

    FBevel = new QFrame(body);
    FBevel->setObjectName(u"FBevel"_s);
    FBevel->setFrameShape(QFrame::HLine);
    FBevel->setFrameShadow(QFrame::Sunken);
    FBevel->setLineWidth(1);
    FBevel->setFixedHeight(2);
    box->addSpacing(s);
    box->addWidget(FBevel);

    // The link stands over the status line's place, right-aligned.
    auto* status = new QGridLayout;
    status->setContentsMargins(0, 0, 0, 0);
    FFileTextLabel = new TZelLabel(u" "_s, body);
    FFileTextLabel->setObjectName(u"FFileTextLabel"_s);
    // The line shows a path, whose characters must not be read as markup.
    FFileTextLabel->setTextFormat(Qt::PlainText);
    FManualDownloadLabel = new TZelLabel(body);
    FManualDownloadLabel->setObjectName(u"FManualDownloadLabel"_s);
    FManualDownloadLabel->setTextFormat(Qt::RichText);
    // The caption is escaped because it is placed inside rich text. "update" is not an address:
    // the handler ignores the link's target and opens the update address instead.
    FManualDownloadLabel->setText(u"<a href=\"update\">"_s + LoadResString(SManualDownload).toHtmlEscaped()
                                  + u"</a>"_s);
    FManualDownloadLabel->SetAlignment(Qt::AlignRight);
    FManualDownloadLabel->setCursor(Qt::PointingHandCursor);
    FManualDownloadLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    FManualDownloadLabel->hide();
    connect(FManualDownloadLabel, &QLabel::linkActivated, this, [this] { OpenManualDownload(); });
    // Both labels share cell 0,0, so showing or hiding the link does not move the rows below.
    status->addWidget(FFileTextLabel, 0, 0);
    status->addWidget(FManualDownloadLabel, 0, 0, Qt::AlignRight);
    box->addSpacing(s);
    box->addLayout(status);

    FProgressBar = new TZelProgressBar(body);
    FProgressBar->setObjectName(u"FProgressBar"_s);
    FProgressBar->setFont(font());
    FProgressBar->setFixedHeight(guide->GetProgressBarHeight());
    box->addSpacing(s);
    box->addWidget(FProgressBar);
    form->addWidget(FGroupBox);

    FUpdateButton = new TZelButton(this);
    FUpdateButton->setObjectName(u"FUpdateButton"_s);
    FUpdateButton->SetCaption(LoadResString(SDownloadAndInstall));
    FUpdateButton->setFixedHeight(2 * guide->GetCommandButtonHeight());
    FUpdateButton->setDefault(true);
    connect(FUpdateButton, &QPushButton::clicked, this, [this] {
        // An exception must not travel through Qt's signal delivery. The click method cleans up
        // and rethrows, and relies on this handler to report the error.
        try {
            FUpdateButtonClick();
        } catch (...) {
            HandleApplicationException();
        }
    });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(h, v, h, v);
    buttonRow->addWidget(FUpdateButton);
    form->addLayout(buttonRow);

    FEscapeAction = new QAction(LoadResString(SEscape), this);
    FEscapeAction->setObjectName(u"FEscapeAction"_s);
    FEscapeAction->setShortcut(QKeySequence(Qt::Key_Escape));
    FEscapeAction->setShortcutContext(Qt::WindowShortcut);
    // Goes through close() and so through the close query: Escape has no effect while a download
    // runs.
    connect(FEscapeAction, &QAction::triggered, this, [this] { close(); });
    addAction(FEscapeAction);

    OnCloseQuery = decltype(OnCloseQuery)::Of<&TfrmWebUpdate::FormCloseQuery>(this);
}

TfrmWebUpdate::~TfrmWebUpdate() = default;

void TfrmWebUpdate::SetProductName(const QString& Value)
{
    FProductNameTextLabel->setText(Value);
}

void TfrmWebUpdate::SetAuthor(const QString& Value)
{
    FAuthorTextLabel->setText(Value);
}

void TfrmWebUpdate::SetInstalledVersion(const QString& Value)
{
    FInstalledVersionTextLabel->setText(Value);
}

void TfrmWebUpdate::SetWebVersion(const QString& Value)
{
    FWebVersionTextLabel->setText(Value);
}

QString TfrmWebUpdate::TempFileName()
{
    // The folder is made on the first call and reused, so every call for one address gives the
    // same path. The first call normally comes from showEvent, which measures the status line. The
    // folder is removed together with the dialog unless auto-removal is switched off.
    if (!FTempDir) {
        const QString app = QCoreApplication::applicationName().isEmpty() ? u"zel"_s
                                                                          : QCoreApplication::applicationName();
        FTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + app + u"-update-XXXXXX"_s);
    }
    // An empty name tells DownloadInstaller that there is no folder to write to, and it then fails
    // without downloading.
    if (!FTempDir->isValid())
        return {};
    return FTempDir->filePath(PlainInstallerName(FUpdateURL));
}

void TfrmWebUpdate::showEvent(QShowEvent* event)
{
    TViewForm::showEvent(event);
    // The measuring below is done for the first showing only; it needs the texts and the update
    // address to be set by then.
    if (FShown)
        return;
    FShown = true;
    const auto guide = UxGuide();
    // One width for the four captions: the widest followed by "Z".
    int captionWidth = 0;
    for (TZelLabel* label : {FProductNameLabel, FAuthorLabel, FInstalledVersionLabel, FWebVersionLabel})
        captionWidth = std::max(captionWidth, label->fontMetrics().horizontalAdvance(label->text() + u'Z'));
    for (TZelLabel* label : {FProductNameLabel, FAuthorLabel, FInstalledVersionLabel, FWebVersionLabel})
        label->setFixedWidth(captionWidth);
    // Wide enough for the status line of the download.
    const int statusWidth = FFileTextLabel->fontMetrics().horizontalAdvance(
        LoadResString(SDownloadingFile, {TempFileName()}));
    adjustSize();
    resize(std::max(sizeHint().width(), statusWidth + 6 * guide->GetSpacingDialogBoxMarginHorz()),
           sizeHint().height());
    ShowManualDownloadLink();
}

void TfrmWebUpdate::FUpdateButtonClick()
{
    HideManualDownloadLink();
    // A click during a download arrives from the event pump inside WebUpdateDownload, so this call
    // is nested in the first one. It only sets the flag and returns; the outer call then sees the
    // abort and restores the button.
    if (FDownloading) {
        FAborting = true;   // the button is Cancel now
        return;
    }
    // Cleared before each start, otherwise an earlier cancel would end the new download at once.
    FAborting = false;
    SetDownloading(true);
    try {
        switch (DownloadAndVerify()) {
        case wuAborted:
            FFileTextLabel->setText(LoadResString(SDownloadAborted));
            ShowManualDownloadLink();
            break;
        case wuVerified:
            RunInstaller();
            break;
        case wuMD5Failed:
            // The file is deleted as soon as its digest does not match, so no unverified installer
            // is left in the folder.
            DeleteDownload();
            FFileTextLabel->setText(LoadResString(SSetupFailedMD5));
            ShowManualDownloadLink();
            break;
        case wuDownloadFailed:
            MessageDlg(LoadResString(SCannotDownloadData), mtError, {mbOK});
            break;
        }
    } catch (...) {
        DeleteDownload();
        FFileTextLabel->setText(LoadResString(SErrorDownloadingNewVersion));
        // Needed before the rethrow: with the flag still set the button would stay Cancel and the
        // dialog would refuse to close.
        SetDownloading(false);
        throw;
    }
    SetDownloading(false);
}

void TfrmWebUpdate::FormCloseQuery(QObject*, bool& CanClose)
{
    // While the download runs, its call is still on the stack and uses this dialog's fields, so
    // the dialog must not go away.
    CanClose = !FDownloading;
}

void TfrmWebUpdate::WebUpdateDownload(qint64 Total, qint64 Downloaded)
{
    // The bar counts in int: sizes past its range are shown in KiB.
    const int shift = Total > std::numeric_limits<int>::max() ? 10 : 0;
    FProgressBar->SetMax(double(Total >> shift));
    FProgressBar->SetPosition(double(Downloaded >> shift));
    // Repaints, and lets a click on Cancel set the abort flag.
    QCoreApplication::processEvents();
}

TWebUpdateResult TfrmWebUpdate::DownloadAndVerify()
{
    // The download answers only yes or no; the abort flag tells a cancel from a failure.
    if (!DownloadInstaller())
        return FAborting ? wuAborted : wuDownloadFailed;
    QString digest;
    // A missing digest address, a failed fetch and a malformed answer count the same as a wrong
    // digest: without a match nothing is run.
    if (!GetMD5Text(digest) || !CheckMD5(digest))
        return wuMD5Failed;
    return wuVerified;
}

bool TfrmWebUpdate::DownloadInstaller()
{
    // Kept in the field before the download starts, so that DeleteDownload finds the file even
    // when the transfer throws halfway.
    FFileName = TempFileName();
    FFileTextLabel->setText(LoadResString(SDownloadingFile, {FFileName}));
    if (FFileName.isEmpty())
        return false;
    qint64 total = 0, lastRead = 0, done = 0;
    // The flag is the dialog's own: a click on Cancel sets it from inside
    // the progress handler's event pump.
    const bool ok = DownloadToFile(FUpdateURL, true, FFileName, FAborting, 80, total, lastRead, done,
                                   [this](qint64 t, qint64 d) { WebUpdateDownload(t, d); });
    // A cancel that comes with the last progress call, when the transfer itself has succeeded,
    // still counts as an abort.
    return ok && !FAborting;
}

bool TfrmWebUpdate::GetMD5Text(QString& Digest)
{
    if (FMD5URL.isEmpty())
        return false;
    QString text;
    // This flag is local and stays false, and no progress handler is passed, so Cancel does not
    // reach this fetch.
    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    if (!DownloadToString(FMD5URL, false, text, abort, 80, total, lastRead, done, {}))
        return false;
    // "digest file-name": the digest is the text before the first blank.
    const qsizetype blank = text.indexOf(u' ');
    // "0123ABCD setup.run" yields "0123ABCD". Text without a blank, or starting with one, is
    // refused, so an empty digest never reaches the comparison.
    if (blank <= 0)
        return false;
    Digest = text.left(blank);
    return true;
}

bool TfrmWebUpdate::CheckMD5(const QString& Digest) const
{
    return FileMD5(FFileName) == Digest;   // letter case included: the digest is upper case
}

bool TfrmWebUpdate::VerifySignature()
{
    QByteArray signature;
    QBuffer buffer(&signature);
    buffer.open(QIODevice::WriteOnly);
    bool abort = false;
    qint64 total = 0, lastRead = 0, done = 0;
    // The signature is expected beside the installer, as in "setup.run.sig" for "setup.run". It is
    // collected in memory and not written to the folder.
    const bool ok = DownloadToStream(FUpdateURL + u".sig"_s, true, buffer, abort, 80, total, lastRead, done,
                                     [&abort](qint64 t, qint64 d) {
                                         // Looks at the announced size and at the bytes received,
                                         // so an answer that announces too little is caught as
                                         // well. 4096 bytes pass, 4097 set the flag.
                                         if (t > SignatureLimit || d > SignatureLimit)
                                             abort = true;
                                     });
    // The signature is checked against the file on disk, and only after a complete fetch.
    return ok && VerifyFileSignature(FFileName, signature);
}

void TfrmWebUpdate::RunInstaller()
{
    // The local test comes first because it needs no network; the signature is fetched only for a
    // file that passes it. Both refusals delete the file before the message appears.
    if (!IsExecutableFile(FFileName)) {
        DeleteDownload();
        MessageDlg(LoadResString(SErrorDownloadingFile), mtError, {mbOK});
        return;
    }
    if (!VerifySignature()) {
        DeleteDownload();
        MessageDlg(LoadResString(SSetupNotSigned), mtError, {mbOK});
        return;
    }
    // Run permission is given only now, after both checks, and to the owner alone. It has to
    // precede the start, which would fail without it.
    QFile::setPermissions(FFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Started as a program of its own, without a shell; it outlives this
    // process, so its folder stays.
    if (!QProcess::startDetached(FFileName, {}, QFileInfo(FFileName).absolutePath())) {
        MessageDlg(LoadResString(SCannotExecuteSetup), mtError, {mbOK});
        return;
    }
    // Switched off only after a successful start; otherwise the dialog's end would delete the
    // folder under the running installer. After a failed start the folder still goes with the
    // dialog.
    FTempDir->setAutoRemove(false);
    SetModalResult(mrOk);
    if (QWidget* main = ApplicationMainForm())
        main->close();
}

bool TfrmWebUpdate::OpenManualDownload()
{
    // Keeps the desktop from being handed a local path or another scheme. The link's handler
    // ignores the result, so a refused address simply does nothing.
    if (!IsWebAddress(FUpdateURL))
        return false;
    return QDesktopServices::openUrl(QUrl(FUpdateURL.trimmed()));
}

void TfrmWebUpdate::SetDownloading(bool Value)
{
    if (FDownloading == Value)
        return;
    FDownloading = Value;
    if (Value) {
        FUpdateButton->SetCaption(LoadResString(SCancelDownload));
    } else {
        FUpdateButton->SetCaption(LoadResString(SDownloadAndInstall));
        // The bar is reset when a download ends, whatever its outcome, so the next one starts from
        // an empty bar.
        FProgressBar->SetPosition(0);
    }
    // Painted at once, because the download that follows keeps control from the event loop until
    // its first progress call.
    FUpdateButton->repaint();
}

void TfrmWebUpdate::ShowManualDownloadLink()
{
    FManualDownloadLabel->show();
}

void TfrmWebUpdate::HideManualDownloadLink()
{
    FManualDownloadLabel->hide();
}

void TfrmWebUpdate::DeleteDownload()
{
    // The name is empty until the first download has begun; removing a file that is not there does
    // no harm.
    if (!FFileName.isEmpty())
        QFile::remove(FFileName);
}

void ShowWebUpdateDialog(const QString& ProductName, const QString& Author, const QString& InstalledVersion,
                         const QString& WebVersion, const QString& UpdateURL, const QString& MD5URL)
{
    // The dialog lives for this call only. Everything is set before ShowModal because the first
    // showing measures the labels and derives the temporary file name from the update address.
    const auto form = std::make_unique<TfrmWebUpdate>();
    form->SetProductName(ProductName);
    form->SetAuthor(Author);
    form->SetInstalledVersion(InstalledVersion);
    form->SetWebVersion(WebVersion);
    form->SetUpdateURL(UpdateURL);
    form->SetMD5URL(MD5URL);
    form->ShowModal();
}

namespace {

const TUnitRegistration unitReg("Zel.WebUpdate", uoRegistrations, [] {
    // Hands the version check a function to call, so it can open this dialog without naming its
    // class. The first argument is not used.
    SetShowUpdateDialogProc([](bool, const QString& installed, const QString& latest, const TVersionCheckInfo& info) {
        ShowWebUpdateDialog(info.ProductName, info.CompanyName, installed, latest, info.InstallerUrl, info.MD5Url);
    });
});

} // namespace
