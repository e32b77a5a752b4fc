#pragma once
// The program's main routine after the units' initialisation: it prepares
// the application object, the splash screen and the main window, runs the
// event loop until the main window closes, saves the settings and ends the
// process at once with exit code 0 (no finaliser, no static destructor runs:
// the run log gets "Program stopping normally" and no "Program stopped").
// SIGTERM, SIGINT and the end of the desktop session close the main window,
// so they end the program the same way. Main thread.

class TViewModel;
class QObject;

// Installed first thing in main: a stop request that arrives during the
// start waits until the event loop runs.
void InstallStopSignals();

// Called before the units initialise: the settings ask the font database
// while they are made, and that question then makes the program's
// application object (with main's arguments, which must outlive it), which
// ProgramMain uses. Without it ProgramMain makes the application object.
void InstallEarlyApplication(int& argc, char** argv);

// An error that escapes it reaches the caller (main), which reports it.
[[noreturn]] void ProgramMain(int& argc, char** argv);

// The main view model and its view, made by ProgramMain and never freed.
TViewModel* MainViewModel();
QObject* MainView();
