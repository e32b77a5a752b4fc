#pragma once
// What the start of the program needs besides the units' own initialisation:
// the language set-up, the "-ns" switch and the splash-screen hooks through
// which the main view model (no widgets) shows and closes the splash window
// that the view side made. Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class IKorvaneBaseSettings;
class TLocalizer;

// Loads every language file of the program folder into the process's
// dictionary, stores "English" into the Language setting when it is empty
// and makes the setting's language the dictionary's language and current
// language. A language file that fails to load raises (a text defined twice:
// "Text already exists in dictionary: ...") and ends the start.
void SetUpLanguage();
void SetUpLanguage(TLocalizer& localizer, IKorvaneBaseSettings& settings, const QString& languageFolder);

// True when any argument is "-ns" in any letter case.
bool NoSplashRequested(const QStringList& arguments);

// The view side installs these when it made a splash window.
struct TSplashScreenHooks
{
    std::function<void()> Display;   // show it (shown, messages processed, redrawn)
    std::function<void()> Close;     // free it
};
void SetSplashScreenHooks(TSplashScreenHooks hooks);
// Shows the prepared splash window; nothing when none was prepared.
void DisplaySplashScreen();
// Frees the splash window; only when one existed, a start-up longer than
// 14 seconds is logged ("Slow startup detected: ...").
void CloseSplashScreen();
