#pragma once
// The splash window of the start: prepared by the main routine before the
// main view model exists, shown by the main view model once it knows this
// process stays (DisplaySplashScreen), closed when the start is complete
// (CloseSplashScreen). It stays on top of other windows and hides while a
// modal dialog is open. Main thread.

#include <QtCore/QStringList>

class QWidget;

// Does nothing when any argument is "-ns" in any letter case; otherwise
// makes the (hidden) splash window and installs the splash hooks.
void ShowSplashScreen(const QStringList& arguments);
// The prepared splash window; nullptr when there is none (not prepared, or
// closed).
QWidget* SplashScreenWindow();
