/*
 * Tests the comparison of version numbers and the background check that fetches a version text,
 * compares it with the installed version and reports the outcome. A loopback server supplies the
 * text, while the message box and the update dialog are replaced by handlers that record what
 * would have been shown. The check ends through the event loop, so a test starts it, pumps until
 * it is no longer running and then reads the records. The time callback comes after the report,
 * which makes it the sign that the report went through.
 */
#include "Zel.VersionCheck.h"

#include "Zel.System.Exceptions.h"
#include "Zel.Test.Events.h"
#include "Zel.Test.HttpServer.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Dialogs.Intf.h"

#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ZelTest::THttpRoute;

TEST(CompareVersions, PartsCompareAsNumbers)
{
    // Parts compare as numbers, so 10 beats 9 although "1" sorts before "9". Missing parts count
    // as 0, a part that is no number reads as 0, blanks and control characters around the text are
    // dropped, and a fifth part is ignored: 1.2.3.4.9 equals 1.2.3.4.
    const struct { QString a, b; int sign; } cases[] = {
        {u"6.1.0.10"_s, u"6.1.0.9"_s, 1},
        {u"6.1"_s, u"6.1.0.0"_s, 0},
        {u"6.1.0.10"_s, u"6.2.0.1\r\n"_s, -1},
        {u"abc"_s, u"0.0.0.0"_s, 0},
        {u"abc"_s, u"0.0.0.1"_s, -1},
        {u"6.x.1"_s, u"6.0.1"_s, 0},
        {u"1.2.3.4.9"_s, u"1.2.3.4"_s, 0},
        {u"\t 7 \x01"_s, u"7.0"_s, 0},
        {u"10.0"_s, u"9.99.99.99"_s, 1},
        {u""_s, u"0"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + u" vs "_s + c.b).toStdString());
        const int r = CompareVersions(c.a, c.b);
        // Only the sign of the result is promised; this turns, say, 5 into 1 and -3 into -1 before
        // comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // The difference of these two, 2147483648, is one more than a 32-bit int holds, and that is
    // raised instead of wrapping round to a wrong sign.
    EXPECT_THROW(CompareVersions(u"2147483647"_s, u"-1"_s), EIntOverflow);
}

namespace {

struct TMessage
{
    QString Text;
    TMsgDlgType Type;
};

class VersionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both handlers capture this object and are installed for the whole process, so the former
        // ones are kept to be put back.
        FOldMessage = SetMessageDlgProc([this](const QString& msg, TMsgDlgType type, TMsgDlgButtons, int,
                                               std::optional<TMsgDlgBtn>) {
            FMessages.append({msg, type});
            return int(mrOk);
        });
        FOldDialog = SetShowUpdateDialogProc([this](bool silent, const QString& installed, const QString& latest,
                                                    const TVersionCheckInfo& info) {
            FDialogs.append(installed + u" -> "_s + latest + u" for "_s + info.ProductName + u" by "_s
                            + info.CompanyName + u" from "_s + info.InstallerUrl + u" | "_s + info.MD5Url
                            + (silent ? u" silent"_s : u""_s));
            // The hook runs inside the report, while the check still counts as running; tests use
            // it to start a second check or to throw.
            if (FDuringDialog)
                FDuringDialog();
        });
        FInfo.CompanyName = u"Korvane Software"_s;
        FInfo.ProductName = u"Korvane (x64)"_s;
        FInfo.HomePage = u"https://korvane.example.org/"_s;
        FInfo.VersionUrl = FServer.Url(u"/v6/version.txt"_s);
        FInfo.InstallerUrl = FServer.Url(u"/v6/KorvaneSetup.bin"_s);
        FInfo.MD5Url = FServer.Url(u"/v6/KorvaneSetup.md5"_s);
    }
    void TearDown() override
    {
        // A check still under way would call handlers that point into this object, so it has to
        // end before they are exchanged and the object goes.
        ZelTest::PumpUntil([] { return !VersionCheckRunning(); });
        SetMessageDlgProc(FOldMessage);
        SetShowUpdateDialogProc(FOldDialog);
    }

    // Runs one check to its end; answers whether it started.
    bool Check(const QString& installed, bool silent)
    {
        // Cleared first, so that an invalid time afterwards means this run never called back.
        FDone = QDateTime();
        const bool started = StartVersionCheck(installed, FInfo, silent, [this](const QDateTime& when) { FDone = when; });
        EXPECT_TRUE(ZelTest::PumpUntil([] { return !VersionCheckRunning(); }));
        return started;
    }

    ZelTest::TLoopbackHttpServer FServer;
    TVersionCheckInfo FInfo;
    QList<TMessage> FMessages;
    QStringList FDialogs;
    std::function<void()> FDuringDialog;
    QDateTime FDone;
    TMessageDlgProc FOldMessage;
    TShowUpdateDialogProc FOldDialog;
};

} // namespace

TEST_F(VersionCheckTest, ReportsEachOutcomeAndRecordsTheTimeAfterIt)
{
    const QString mostRecent = u"You are running the most recent version of Korvane (x64): "_s;
    const QString noConnection =
        u"Could not connect to https://korvane.example.org/. Please check your Internet connection."_s;
    const struct { const char* name; THttpRoute route; QString installed; bool silent; QString dialog; QString message; } cases[] = {
        {"older build number", THttpRoute::Ok("6.1.0.9"), u"6.1.0.10"_s, false, {}, mostRecent + u"6.1.0.10."_s},
        {"equal with fewer parts", THttpRoute::Ok("6.1.0.0"), u"6.1"_s, false, {}, mostRecent + u"6.1."_s},
        {"newer, with a line break", THttpRoute::Ok(" 6.2.0.1\r\n"), u"6.1.0.10"_s, false,
         u"6.1.0.10 -> 6.2.0.1"_s, {}},
        {"newer, silent", THttpRoute::Ok("6.2.0.1"), u"6.1.0.10"_s, true, u"6.1.0.10 -> 6.2.0.1"_s, {}},
        {"letters read 0.0.0.0", THttpRoute::Ok("latest"), u"6.1.0.10"_s, false, {}, mostRecent + u"6.1.0.10."_s},
        {"letters, silent", THttpRoute::Ok("latest"), u"6.1.0.10"_s, true, {}, {}},
        {"not found", THttpRoute::WithStatus(404, "6.9.0.0"), u"6.1"_s, false, {}, noConnection},
        {"not found, silent", THttpRoute::WithStatus(404, "6.9.0.0"), u"6.1"_s, true, {}, {}},
        {"empty text", THttpRoute::Ok(" \r\n"), u"6.1"_s, false, {}, noConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FServer.SetRoute(u"/v6/version.txt"_s, c.route);
        FMessages.clear();
        FDialogs.clear();
        const QDateTime before = QDateTime::currentDateTime();
        EXPECT_TRUE(Check(c.installed, c.silent));
        if (c.dialog.isEmpty()) {
            EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(FDialogs.size(), 1);
            EXPECT_TRUE(FDialogs[0].startsWith(c.dialog + u" for Korvane (x64) by Korvane Software from "_s))
                << FDialogs[0].toStdString();
            EXPECT_TRUE(FDialogs[0].contains(u"/v6/KorvaneSetup.bin | "_s)) << FDialogs[0].toStdString();
        }
        if (c.message.isEmpty()) {
            EXPECT_TRUE(FMessages.isEmpty());
        } else {
            ASSERT_EQ(FMessages.size(), 1);
            EXPECT_EQ(FMessages[0].Text, c.message);
            // A failed connection is a warning; being up to date is plain information.
            EXPECT_EQ(FMessages[0].Type, c.message == noConnection ? mtWarning : mtInformation);
        }
        EXPECT_TRUE(FDone.isValid());
        EXPECT_GE(FDone, before);
    }
}

TEST_F(VersionCheckTest, OneCheckAtATime)
{
    // The dialog holds the check's thread: a second request meanwhile is ignored.
    FServer.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("7.0"));
    // -1 means the dialog never ran, 0 that the second check was refused, 1 that it started.
    int secondStarted = -1;
    FDuringDialog = [&] {
        EXPECT_TRUE(VersionCheckRunning());
        secondStarted = StartVersionCheck(u"6.0"_s, FInfo, false) ? 1 : 0;
    };
    EXPECT_TRUE(Check(u"6.0"_s, false));
    EXPECT_EQ(secondStarted, 0);
    EXPECT_EQ(FDialogs.size(), 1);
    EXPECT_EQ(FServer.RequestCount(u"/v6/version.txt"_s), 1);

    // And while the text is still on its way.
    THttpRoute slow = THttpRoute::Ok(QByteArray("6.0").leftJustified(30, ' '));
    // The 30 bytes leave in six slices of 5 with pauses of 20 ms, so the first check is still
    // reading when the second is asked for. The padding blanks are trimmed and the text compares
    // as 6.0.
    slow.SliceSize = 5;
    slow.SliceDelayMs = 20;
    FServer.SetRoute(u"/v6/version.txt"_s, slow);
    FDuringDialog = {};
    ASSERT_TRUE(StartVersionCheck(u"6.0"_s, FInfo, true));
    EXPECT_FALSE(StartVersionCheck(u"6.0"_s, FInfo, false));
    EXPECT_TRUE(ZelTest::PumpUntil([] { return !VersionCheckRunning(); }));
    // The first check is silent and finds an equal version, so a message here could only come from
    // the second one, which is not silent.
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(VersionCheckTest, AnErrorDuringTheReportEndsTheCheckQuietly)
{
    FServer.SetRoute(u"/v6/version.txt"_s, THttpRoute::Ok("7.0"));
    FDuringDialog = [] { throw Exception(u"dialog failed"_s); };
    EXPECT_TRUE(Check(u"6.0"_s, false));
    // The exception leaves the report before the time is recorded, so a failed report does not
    // count as a check done.
    EXPECT_FALSE(FDone.isValid());
    EXPECT_TRUE(FMessages.isEmpty());
    // The next check runs as usual.
    FDuringDialog = {};
    EXPECT_TRUE(Check(u"6.0"_s, false));
    // The handler records the dialog before it runs the hook, so the failed one counts as well.
    EXPECT_EQ(FDialogs.size(), 2);
    EXPECT_TRUE(FDone.isValid());
}

TEST(VersionCheck, SilentCheckUnderADebuggerDoesNothing)
{
    // This holds only when the tests themselves run without a debugger.
    EXPECT_FALSE(DebuggerAttached());
    // A child that asks to be traced has the test process as its tracer.
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        if (!DebuggerAttached())
            _exit(3);
        TVersionCheckInfo info;
        info.VersionUrl = u"http://127.0.0.1:9/v6/version.txt"_s;
        if (StartVersionCheck(u"6.0"_s, info, true) || VersionCheckRunning())
            _exit(4);
        _exit(0);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}
