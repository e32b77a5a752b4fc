/*
 * Runs the version check against a loopback HTTP server, with the message box and the update
 * dialog replaced by recorders. A missing version file must stay silent in an automatic check and
 * give one message in an explicit one. A newer version must open the update dialog, marked silent
 * for an automatic check. The replaced procedures refer to local lists and are restored at the
 * end.
 */
#include "Korvane.MainViewModel.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"
#include "Zel.VersionCheck.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using ZelTest::THttpRoute;

// The main view model's check command and its automatic check reach the
// version check through the hook; the update dialog is the program's own.
TEST(MainViewVersionCheck, ExplicitChecksSpeakAutomaticOnesStaySilentBothRecordTheTime)
{
    ASSERT_TRUE(MainViewModelHooks().StartVersionCheck);
    QStringList messages;
    const TMessageDlgProc oldMessage = SetMessageDlgProc(
        [&](const QString& msg, TMsgDlgType, TMsgDlgButtons, int, std::optional<TMsgDlgBtn>) {
            messages.append(msg);
            return int(mrOk);
        });
    QStringList dialogs;
    const TShowUpdateDialogProc programDialog = SetShowUpdateDialogProc(
        [&](bool silent, const QString& installed, const QString& latest, const TVersionCheckInfo& info) {
            dialogs.append(installed + u" -> "_s + latest + u" "_s + info.MD5Url + (silent ? u" silent"_s : u""_s));
        });
    EXPECT_TRUE(programDialog);

    ZelTest::TLoopbackHttpServer server;
    TUpdateInfo info;
    info.CompanyName = u"Korvane Software"_s;
    info.ProductName = u"Korvane (x64)"_s;
    info.HomePage = u"https://korvane.example.org/"_s;
    info.VersionUrl = server.Url(u"/v6/version.txt"_s);
    info.InstallerUrl = server.Url(u"/v6/KorvaneSetup.run"_s);
    info.MD5Url = server.Url(u"/v6/KorvaneSetup.md5"_s);
    // Clears the recorded time first, then waits for a finished check and a new time together.
    // Each run therefore proves that the time is stored, even after a 404.
    const auto run = [&](bool automatic) {
        SetLastUpdateCheck(ZeroDateTime());
        MainViewModelHooks().StartVersionCheck(info, automatic);
        EXPECT_TRUE(ZelTest::PumpUntil([] { return !VersionCheckRunning() && LastUpdateCheck() != ZeroDateTime(); }));
        EXPECT_LE(LastUpdateCheck().secsTo(QDateTime::currentDateTime()), 60);
    };

    server.SetRoute(u"/v6/version.txt"_s, THttpRoute::WithStatus(404, "none"));
    run(true);
    EXPECT_TRUE(messages.isEmpty());
    run(false);
    // Exactly one entry, naming the home page rather than the version address that failed.
    EXPECT_EQ(messages, QStringList{u"Could not connect to https://korvane.example.org/. Please check your Internet connection."_s});

    server.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("99.0.0.0\n"));
    run(true);
    // Stops here on a mismatch because the next lines index the list; a size of 1 also shows that
    // the two failed checks opened no dialog.
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].contains(u" -> 99.0.0.0 "_s)) << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].endsWith(u"/v6/KorvaneSetup.md5 silent"_s)) << dialogs[0].toStdString();

    SetShowUpdateDialogProc(programDialog);
    SetMessageDlgProc(oldMessage);
}
