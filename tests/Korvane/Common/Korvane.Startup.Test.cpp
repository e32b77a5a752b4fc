/*
 * Tests three start-up helpers: the command-line check that suppresses the splash screen, the
 * choice of interface language from a folder of .lng files, and the hooks that show and close the
 * splash. The first two are plain in-process tests. The third depends on the order of its steps
 * and on process-wide state, so it runs in a child process whose exit code is its only report to
 * the parent.
 */
#include "Korvane.Startup.h"

#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.h"
#include "Zel.Localization.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Logging.h"
#include "Zel.Test.Support.h"

#include <QtCore/QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// The splash hooks count their calls here. Being globals, the counters need no capture in the
// lambdas.
int displayed = 0;
int closed = 0;

class TStartupTimeLogger : public ILogger
{
public:
    void Log(const QString&, const QString&) override {}
    // Records the limit instead of measuring anything, so the test can see both how often the
    // check came and with which limit.
    void CheckStartupTime(std::chrono::milliseconds maxTime) override { FChecks.push_back(maxTime); }
    std::vector<std::chrono::milliseconds> FChecks;
};

} // namespace

TEST(NoSplashRequested, OnlyDashNsInAnyLetterCase)
{
    const struct { QStringList args; bool none; } cases[] = {
        {{u"-ns"_s}, true}, {{u"-NS"_s}, true}, {{u"a.db"_s, u"-nS"_s}, true}, {{u"-Ns"_s}, true},
        {{}, false}, {{u"-n"_s}, false}, {{u"ns"_s}, false}, {{u"-ns2"_s}, false}, {{u"/ns"_s}, false}, {{u"--ns"_s}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        EXPECT_EQ(NoSplashRequested(c.args), c.none);
    }
}

TEST(SetUpLanguage, EmptySettingBecomesEnglishAndTheSettingsLanguageIsCurrent)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/lng-XXXXXX"_s);
    // The bytes C3 9F are the UTF-8 form of the sharp s. The literal is split after them because
    // the e that follows is a hex digit and would otherwise be read as part of the escape.
    ZelTest::WriteFile(dir.filePath(u"German.lng"_s), "Language=German\r\nTextID=Close\r\nText=Schlie\xC3\x9F" "en\r\n");
    const struct { QString stored; QString expected; } cases[] = {
        {QString(), u"English"_s}, {u"German"_s, u"German"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // Each case gets its own settings and localizer, so a language chosen in one pass cannot
        // satisfy the next.
        TKorvaneSettings settings;
        settings.SetLanguage(c.stored);
        TLocalizer localizer;
        SetUpLanguage(localizer, settings, dir.path());
        EXPECT_EQ(settings.GetLanguage(), c.expected);
        EXPECT_EQ(localizer.CurrentLanguage(), c.expected);
        EXPECT_EQ(localizer.Language(), c.expected);
        EXPECT_EQ(localizer.Languages(), (QStringList{u"English"_s, u"German"_s}));
    }
}

TEST(SetUpLanguage, TextDefinedTwiceEndsIt)
{
    QTemporaryDir dir(ZelTest::ProcessTempFolder() + u"/lng-XXXXXX"_s);
    // "Close" and "close" are the same text ID, since IDs are compared without letter case; the
    // error names the second spelling and the language.
    ZelTest::WriteFile(dir.filePath(u"German.lng"_s), "Language=German\r\nTextID=Close\r\nText=a\r\nTextID=close\r\nText=b\r\n");
    TKorvaneSettings settings;
    TLocalizer localizer;
    try {
        SetUpLanguage(localizer, settings, dir.path());
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Text already exists in dictionary: close German"_s);
    }
}

TEST(SplashScreenHooks, MainViewModelShowsTheSplashAndOnlyAClosedSplashChecksTheStartupTime)
{
    // The logging facade is process-wide and inactive in tests: switched on
    // in a child only.
    const ZelTest::TChildResult r = ZelTest::RunInChild([] {
        auto logger = std::make_shared<TStartupTimeLogger>();
        TLogging::Activate();
        TLogging::RegisterLogger(logger);
        CloseSplashScreen();   // no splash was prepared
        // Exit codes 2 to 5 tell which step failed.
        if (!logger->FChecks.empty())
            _exit(2);

        SetSplashScreenHooks({[] { ++displayed; }, [] { ++closed; }});
        SettingsObject()->SetSingleInstance(false);
        // Constructing the view model is what calls the display hook.
        TKorvaneMainViewModel viewModel;
        if (displayed != 1 || viewModel.HandedOver())
            _exit(3);
        CloseSplashScreen();
        CloseSplashScreen();   // the hooks went with the first close
        if (closed != 1 || logger->FChecks.size() != 1 || logger->FChecks[0] != std::chrono::seconds(14))
            _exit(4);
        DisplaySplashScreen();
        if (displayed != 1)
            _exit(5);
    });
    EXPECT_TRUE(r.Exited);
    EXPECT_EQ(r.ExitCode, 0);
}
