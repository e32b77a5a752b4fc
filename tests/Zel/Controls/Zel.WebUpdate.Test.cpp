/*
 * Drives the update dialog against a loopback server that offers an installer, its MD5 text and
 * its signature. The installer is a small shell script that writes a marker file, so the marker
 * tells whether the dialog started it. Message boxes are recorded instead of shown, and the
 * fixture replaces the trusted key, the message procedure and the main form for the length of a
 * test. The cases cover the good path, the refusals, a cancelled download, the layout and the
 * manual download link.
 */
#include "Zel.WebUpdate.h"

#include "Zel.Button.h"
#include "Zel.Controls.h"
#include "Zel.Labels.h"
#include "Zel.ProgressBar.h"
#include "Zel.System.MD5.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.UI.UxGuide.Intf.h"
#include "Zel.WebUpdate.Signature.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;
using ZelTest::THttpRoute;

namespace {

// An Ed25519 key pair of the test: the dialog trusts its public half.
class TTestSigner
{
public:
    // Each signer makes a fresh pair, so no key has to be stored with the tests. The signer owns
    // it until its destructor.
    TTestSigner() : FKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~TTestSigner() { EVP_PKEY_free(FKey); }

    QByteArray PublicKey() const
    {
        QByteArray raw(32, '\0');
        // The size goes in as the room available and comes back as the length written; a raw
        // Ed25519 public key is 32 bytes.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(FKey, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }

    QByteArray Sign(const QByteArray& data) const
    {
        QByteArray sig(64, '\0');
        size_t size = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 takes the whole message in one call and does its own hashing, so the digest
        // argument stays null and no update step exists. The signature is 64 bytes.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, FKey);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return sig;
    }

private:
    EVP_PKEY* FKey;
};

QString Md5Of(const QByteArray& data)
{
    // Upper case matters: the dialog refuses the same digest in lower case, as the table of
    // failing files shows.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
}

class WebUpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        UxGuide()->SetMainForm(&FMainForm);   // the layout metrics follow its font
        SetUpdatePublicKey(FSigner.PublicKey());
        // Answers OK at once, since a real box would hold the test up. The lambda uses the
        // fixture, so TearDown must put the old procedure back.
        FOldMessage = SetMessageDlgProc([this](const QString& msg, TMsgDlgType, TMsgDlgButtons, int,
                                               std::optional<TMsgDlgBtn>) {
            FMessages.append(msg);
            return int(mrOk);
        });
        FMarker = FDir.path() + u"/installer-ran"_s;
        // The marker's path is written into the script itself; a run leaves exactly "ran" and a
        // line end there.
        FInstaller = "#!/bin/sh\necho ran > '" + FMarker.toUtf8() + "'\n";
    }
    void TearDown() override
    {
        SetMessageDlgProc(FOldMessage);
        SetUpdatePublicKey({});
        UxGuide()->SetMainForm(nullptr);
    }

    // The installer, its MD5 text and its signature on the server.
    void Serve(const QByteArray& installer, const QByteArray& md5Text, const THttpRoute& signature)
    {
        FServer.SetRoute(u"/v6/KorvaneSetup.run"_s, THttpRoute::Ok(installer));
        FServer.SetRoute(u"/v6/KorvaneSetup.md5"_s, THttpRoute::Ok(md5Text));
        // The dialog is given only the installer and MD5 addresses. The signature is served under
        // the installer's address plus ".sig", where the dialog has to look for it by itself.
        FServer.SetRoute(u"/v6/KorvaneSetup.run.sig"_s, signature);
    }
    void ServeGood()
    {
        // The digest must be followed by a blank; a text holding the digest alone is refused.
        Serve(FInstaller, Md5Of(FInstaller).toLatin1() + "  KorvaneSetup.run\n",
              THttpRoute::Ok(FSigner.Sign(FInstaller)));
    }

    std::unique_ptr<TfrmWebUpdate> MakeDialog()
    {
        auto dialog = std::make_unique<TfrmWebUpdate>();
        dialog->SetProductName(u"Korvane (x64)"_s);
        dialog->SetAuthor(u"Korvane Software"_s);
        dialog->SetInstalledVersion(u"6.1.0.10"_s);
        dialog->SetWebVersion(u"6.2.0.1"_s);
        dialog->SetUpdateURL(FServer.Url(u"/v6/KorvaneSetup.run"_s));
        dialog->SetMD5URL(FServer.Url(u"/v6/KorvaneSetup.md5"_s));
        // Shown here because isVisible on a label is true only when its window is visible too.
        dialog->show();
        return dialog;
    }

    QWidget FMainForm;
    QTemporaryDir FDir{ZelTest::ProcessTempFolder() + u"/webupdate-XXXXXX"_s};
    ZelTest::TLoopbackHttpServer FServer;
    TTestSigner FSigner;
    QStringList FMessages;
    TMessageDlgProc FOldMessage;
    QString FMarker;
    QByteArray FInstaller;
};

} // namespace

TEST_F(WebUpdateDialogTest, AVerifiedInstallerIsStartedAndTheMainWindowCloses)
{
    ServeGood();
    QWidget main;
    main.show();
    QWidget* oldMain = ApplicationMainForm();
    // A successful update closes the application's main form, so a throwaway window takes that
    // place during the click.
    SetApplicationMainForm(&main);
    auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->FManualDownloadLabel->isVisible());
    // The click returns only when the download and the checks are over; the events in between are
    // handled inside it. The old main form can therefore be put back on the next line.
    dialog->FUpdateButton->click();
    SetApplicationMainForm(oldMain);

    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(u'\n').toStdString();
    // The installer runs on its own: its line arrives when it gets to it.
    EXPECT_TRUE(ZelTest::WaitFor([&] { return ZelTest::ReadFile(FMarker) == "ran\n"; }));
    EXPECT_EQ(dialog->ModalResult(), int(mrOk));
    EXPECT_FALSE(main.isVisible());
    // In the dialog's own folder, never loose in the shared temporary one,
    // made runnable for the user only.
    const QFileInfo file(dialog->FileName());
    EXPECT_EQ(file.fileName(), u"KorvaneSetup.run"_s);
    EXPECT_NE(file.absolutePath(), QDir(QDir::tempPath()).absolutePath());
    // Only the two read bits are compared: neither the group nor others may list the folder.
    EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    EXPECT_TRUE(file.permissions() & QFile::ExeOwner);
    EXPECT_FALSE(file.permissions() & QFile::ExeOther);
    QDir(file.absolutePath()).removeRecursively();   // the installer's folder outlives the dialog
}

TEST_F(WebUpdateDialogTest, AFileFailingACheckIsDeletedAndNeverStarted)
{
    const QByteArray html = "<html><body>Service unavailable</body></html>";
    // The correct digest. Rows that append " x" to it pass the MD5 check, so what refuses them is
    // a later check.
    const QByteArray digest = Md5Of(FInstaller).toLatin1();
    const QString md5Failed = u"Setup file failed MD5 check!"_s;
    const QString notSigned = u"The setup file is not signed by a trusted publisher and will not be run."_s;
    const QString cannotDownload = u"Cannot download data!"_s;
    THttpRoute chunked = THttpRoute::Ok(FInstaller, ZelTest::hbChunked);
    // An MD5 failure shows in the status line, the other refusals in a message box, so each row
    // fills just one of status and message. The HTML row carries a matching digest and a valid
    // signature, which leaves its content as the only reason to refuse it. The base64 row signs
    // other bytes, so the text form is readable but the signature is wrong.
    const struct { const char* name; QByteArray installer; QByteArray md5; THttpRoute signature; bool noMd5Url;
                   bool noKey; QString status; QString message; } cases[] = {
        {"digest in lower case", FInstaller, digest.toLower() + "  KorvaneSetup.run", THttpRoute::Ok(FSigner.Sign(FInstaller)),
         false, false, md5Failed, {}},
        {"digest alone, no blank", FInstaller, digest, THttpRoute::Ok(FSigner.Sign(FInstaller)), false, false,
         md5Failed, {}},
        {"another digest", FInstaller, Md5Of("other").toLatin1() + " x", THttpRoute::Ok(FSigner.Sign(FInstaller)),
         false, false, md5Failed, {}},
        {"no MD5 address", FInstaller, digest + " x", THttpRoute::Ok(FSigner.Sign(FInstaller)), true, false,
         md5Failed, {}},
        {"an HTML page with its own digest", html, Md5Of(html).toLatin1() + " x", THttpRoute::Ok(FSigner.Sign(html)),
         false, false, {}, u"Error downloading file!"_s},
        {"no signature", FInstaller, digest + " x", THttpRoute::WithStatus(404, "none"), false, false, {}, notSigned},
        {"signature of other bytes", FInstaller, digest + " x", THttpRoute::Ok(FSigner.Sign(FInstaller + "#")),
         false, false, {}, notSigned},
        {"signature as base64 text, wrong", FInstaller, digest + " x",
         THttpRoute::Ok(FSigner.Sign("x").toBase64() + "\n"), false, false, {}, notSigned},
        {"a build without a key", FInstaller, digest + " x", THttpRoute::Ok(FSigner.Sign(FInstaller)), false, true,
         {}, notSigned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.installer, c.md5, c.signature);
        // The key is shared by the whole process, so it is set anew for each row.
        SetUpdatePublicKey(c.noKey ? QByteArray() : FSigner.PublicKey());
        FMessages.clear();
        auto dialog = MakeDialog();
        // MakeDialog has already set an address, so this row has to clear it afterwards.
        if (c.noMd5Url)
            dialog->SetMD5URL(QString());
        dialog->FUpdateButton->click();
        if (!c.status.isEmpty()) {
            EXPECT_EQ(dialog->FFileTextLabel->text(), c.status);
            EXPECT_TRUE(dialog->FManualDownloadLabel->isVisible());
        }
        // Compared as a whole list, so an MD5 failure must open no box and the others exactly one.
        EXPECT_EQ(FMessages, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_FALSE(QFile::exists(dialog->FileName()));
        // The folder must be empty, which also rules out partial files and a left-over signature.
        EXPECT_TRUE(ZelTest::FolderEntries(QFileInfo(dialog->FileName()).absolutePath()).isEmpty());
        EXPECT_EQ(dialog->FUpdateButton->text(), u"Download and Install"_s);
        EXPECT_FALSE(dialog->Downloading());
        EXPECT_NE(dialog->ModalResult(), int(mrOk));
    }
    EXPECT_FALSE(QFile::exists(FMarker));

    // The installer without a length, or missing: the download itself failed.
    for (const THttpRoute& installer : {chunked, THttpRoute::WithStatus(404, "gone")}) {
        FServer.SetRoute(u"/v6/KorvaneSetup.run"_s, installer);
        FMessages.clear();
        auto dialog = MakeDialog();
        dialog->FUpdateButton->click();
        // Both failures end in the same message, before any MD5 or signature check could speak.
        EXPECT_EQ(FMessages, QStringList{cannotDownload});
        EXPECT_FALSE(QFile::exists(dialog->FileName()));
    }
    EXPECT_FALSE(QFile::exists(FMarker));
}

TEST_F(WebUpdateDialogTest, CancelStopsTheDownloadAndLeavesNothing)
{
    ServeGood();
    // The padding makes more than 40 slices of 10000 bytes with 20 ms between them, about 0.8
    // seconds in all, so the timer at 150 ms falls into the middle of the download.
    THttpRoute slow = THttpRoute::Ok(FInstaller + QByteArray(400000, '#'));
    slow.SliceSize = 10000;
    slow.SliceDelayMs = 20;
    FServer.SetRoute(u"/v6/KorvaneSetup.run"_s, slow);
    auto dialog = MakeDialog();
    // Starts as true, so the check below also fails when the timer never ran.
    bool closed = true;
    QString captionWhileDownloading;
    int progressMax = 0;
    // Set up before the click, which does not return until the download ends; the timer fires from
    // the events handled inside it.
    QTimer::singleShot(150, dialog.get(), [&] {
        captionWhileDownloading = dialog->FUpdateButton->text();
        progressMax = dialog->FProgressBar->Max();
        closed = dialog->close();   // refused while the download runs
        // While the download runs the same button cancels it.
        dialog->FUpdateButton->click();
    });
    dialog->FUpdateButton->click();

    EXPECT_EQ(captionWhileDownloading, u"Cancel"_s);
    // The bar's maximum is the full size in bytes, script and padding together.
    EXPECT_EQ(progressMax, FInstaller.size() + 400000);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->FFileTextLabel->text(), u"Download aborted."_s);
    EXPECT_TRUE(dialog->FManualDownloadLabel->isVisible());
    EXPECT_EQ(dialog->FUpdateButton->text(), u"Download and Install"_s);
    EXPECT_EQ(dialog->FProgressBar->Position(), 0);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_TRUE(ZelTest::FolderEntries(QFileInfo(dialog->FileName()).absolutePath()).isEmpty());
    // An aborted download must not go on to ask for the MD5 text.
    EXPECT_LT(FServer.RequestCount(u"/v6/KorvaneSetup.md5"_s), 1);
    // Idle again: the dialog closes.
    EXPECT_TRUE(dialog->close());
}

TEST_F(WebUpdateDialogTest, ShowsTheVersionsAndTheStatusLine)
{
    // The text has the right form but a wrong digest. The failure keeps the dialog open with its
    // status line filled, which is the state to be pictured.
    Serve(FInstaller, "0123 KorvaneSetup.run", THttpRoute::Ok(FSigner.Sign(FInstaller)));
    auto dialog = MakeDialog();
    EXPECT_EQ(dialog->windowTitle(), u"Check for update"_s);
    dialog->FUpdateButton->click();
    ASSERT_EQ(dialog->FFileTextLabel->text(), u"Setup file failed MD5 check!"_s);
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    dialog->grab().save(ZelTest::ScreenshotPath(u"UpdateDialog"_s));
    // Every row and the link are inside the dialog, none cut off.
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->FProductNameTextLabel, dialog->FWebVersionTextLabel,
                                                      dialog->FManualDownloadLabel, dialog->FUpdateButton}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // Mapped to the dialog, because a widget's own position is relative to its parent, which
        // may be a panel inside it.
        const QRect r(w->mapTo(dialog.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog->rect().contains(r));
        EXPECT_GE(w->width(), w->sizeHint().width());
    }
    EXPECT_EQ(dialog->FProductNameTextLabel->text(), u"Korvane (x64)"_s);
    EXPECT_EQ(dialog->FAuthorTextLabel->text(), u"Korvane Software"_s);
    EXPECT_EQ(dialog->FInstalledVersionLabel->width(), dialog->FProductNameLabel->width());
    // Idle, Escape closes it.
    dialog->activateWindow();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

namespace {

// The desktop services call the handler by its name, so Open has to be a slot of a class with its
// own meta-object.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls.append(url); }
};

} // namespace

TEST_F(WebUpdateDialogTest, ManualDownloadOpensOnlyWebAddressesAndNamesStayPlain)
{
    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "Open");
    // Files get a handler too: if a file address were opened against the rule, it would be
    // recorded here instead of reaching the desktop.
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "Open");
    // The file name is the last part of the path. A path ending in a slash has none and falls back
    // to "setup", the query is left out ("get"), and backslashes separate as well ("Setup.run").
    const struct { QString url; bool opens; QString name; } cases[] = {
        {u"https://korvane.example.org/v6/KorvaneSetup.run"_s, true, u"KorvaneSetup.run"_s},
        {u"file:///etc/passwd"_s, false, u"passwd"_s},
        {u"javascript:alert(1)"_s, false, u"javascript:alert(1)"_s},
        {u"https://korvane.example.org/v6/../../"_s, true, u"setup"_s},
        {u"https://korvane.example.org/get?file=../../x"_s, true, u"get"_s},
        {u"\\\\server\\share\\Setup.run"_s, false, u"Setup.run"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        TfrmWebUpdate dialog;
        dialog.SetUpdateURL(c.url);
        recorder.Urls.clear();
        EXPECT_EQ(dialog.OpenManualDownload(), c.opens);
        EXPECT_EQ(recorder.Urls.size(), c.opens ? 1 : 0);
        const QFileInfo file(dialog.TempFileName());
        EXPECT_EQ(file.fileName(), c.name);
        EXPECT_NE(file.absolutePath(), QDir(QDir::tempPath()).absolutePath());
    }
    // The recorder is a local object, so the handlers must be gone before it is.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QDesktopServices::unsetUrlHandler(u"file"_s);
}

#include "Zel.WebUpdate.Test.moc"
