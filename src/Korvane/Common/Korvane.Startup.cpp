/*
 * Prepares the language and passes splash-screen calls on to hooks that the view side installs.
 * The hooks live in one shared slot: SetSplashScreenHooks fills it, DisplaySplashScreen uses it
 * and CloseSplashScreen empties it.
 */
#include "Korvane.Startup.h"

#include "Korvane.BaseSettings.Intf.h"
#include "Zel.Localization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.Unicode.Tools.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

TSplashScreenHooks& Hooks()
{
    // Allocated on first use and never deleted, so the slot outlasts static destruction.
    static auto* const hooks = new TSplashScreenHooks;
    return *hooks;
}

} // namespace

void SetUpLanguage()
{
    TLocalizer* localizer = Localizer();
    const std::shared_ptr<IKorvaneBaseSettings> settings = KorvaneBaseSettings();
    if (localizer && settings)
        SetUpLanguage(*localizer, *settings, QString());
}

void SetUpLanguage(TLocalizer& localizer, IKorvaneBaseSettings& settings, const QString& languageFolder)
{
    localizer.LoadLanguages(languageFolder);
    if (settings.GetLanguage().isEmpty())
        settings.SetLanguage(u"English"_s);
    // Read back after the default is stored, so an empty setting yields "English" here.
    const QString language = settings.GetLanguage();
    localizer.SetCurrentLanguage(language);
    localizer.SetLanguage(language);
}

bool NoSplashRequested(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (UnicodeSameText(argument, u"-ns"_s))
            return true;
    }
    return false;
}

void SetSplashScreenHooks(TSplashScreenHooks hooks)
{
    Hooks() = std::move(hooks);
}

void DisplaySplashScreen()
{
    if (Hooks().Display)
        Hooks().Display();
}

void CloseSplashScreen()
{
    // The slot is emptied before Close runs, so a second or nested call finds no hook and returns.
    const TSplashScreenHooks hooks = std::exchange(Hooks(), TSplashScreenHooks());
    if (!hooks.Close)
        return;
    hooks.Close();
    TLogging::CheckStartupTime(std::chrono::seconds(14));
}
