#pragma once
// The splash window of the start: the about box's window, prepared by the
// main routine before the main view model exists (hidden, on top of other
// windows, centred on the monitor the main window was last on), shown by
// the main view model once it knows this process stays
// (DisplaySplashScreen), and closed for good by whichever comes first: the
// main window's one-second timer, a key prompt of opening or attaching, or
// the first modal dialog of the process (CloseSplashScreen). Main thread.

#include <QtCore/QStringList>

class QWidget;

// Does nothing when any argument is "-ns" in any letter case; otherwise
// makes the (hidden) splash window and installs the splash hooks.
void ShowSplashScreen(const QStringList& arguments);
// The prepared splash window; nullptr when there is none (not prepared, or
// closed).
QWidget* SplashScreenWindow();
