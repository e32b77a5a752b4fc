#include "Korvane.ProgramMain.h"

#include "Korvane.MainViewModel.h"
#include "Korvane.Settings.HintPolicy.Vcl.h"
#include "Korvane.Settings.MenuFont.Vcl.h"
#include "Korvane.Settings.h"
#include "Korvane.SplashScreen.h"
#include "Korvane.Startup.h"
#include "Zel.System.CrashReporter.h"
#include "Zel.System.DebugSwitches.h"
#include "Zel.System.Application.Vcl.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.HeapProbe.h"
#include "Zel.System.Logging.h"
#include "Zel.System.Watchdog.h"
#include "Zel.UI.Bootstrap.h"
#include "Zel.UI.Fonts.Vcl.h"
#include "Zel.UI.SystemTheme.h"
#include "Zel.UI.ViewModel.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QSessionManager>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The signal handler only writes a byte into this pipe (no Qt in a signal
// handler); the event loop reads it through a socket notifier.
int stopPipe[2] = {-1, -1};

// Cleared when the main window's close frees the view model.
QPointer<TViewModel>& MainViewModelPointer()
{
    static auto* const pointer = new QPointer<TViewModel>;   // lives for the whole run
    return *pointer;
}
QObject* mainView = nullptr;

void StopSignalHandler(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

// A message box (a file on the command line that is no database, say) runs
// an event loop of its own, and what showed it goes on only once it closes:
// a stop closes every such box, also those that follow, until the main event
// loop is the only one left; the window is closed from there, never from
// under a box's loop. A stop during the start waits for the main loop: a
// quit before it runs would be lost and the program would never end.
bool loopRunning = false;
bool stopPending = false;
QTimer* modalCloser = nullptr;

void CloseModals()
{
    for (int i = 0; i < 100; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->close())
            break;
    }
}

bool OnlyTheMainLoopRuns()
{
    return loopRunning && QThread::currentThread()->loopLevel() <= 1 && !QApplication::activeModalWidget();
}

void StartModalCloser();

void CloseMainWindowNow()
{
    if (modalCloser)
        modalCloser->stop();
    auto* window = qobject_cast<QWidget*>(mainView);
    if (!window || !window->isVisible()) {
        QCoreApplication::quit();
        return;
    }
    // An operation that serves the event loop (the open of a file given on
    // the command line, say) swallows the window system's close events while
    // it runs, and QWindow::close() then reports the unseen event as
    // accepted: a window still shown was not closed, so the stop is tried
    // again until the operation has ended. A close the window itself refused
    // (the user kept unsaved work) is the user's answer and stands.
    if (window->close() && window->isVisible())
        StartModalCloser();
}

void StartModalCloser()
{
    if (!modalCloser) {
        modalCloser = new QTimer(QCoreApplication::instance());
        QObject::connect(modalCloser, &QTimer::timeout, [] {
            CloseModals();
            if (OnlyTheMainLoopRuns())
                CloseMainWindowNow();
        });
    }
    modalCloser->start(50);
}

void CloseMainWindow()
{
    stopPending = true;
    CloseModals();
    if (OnlyTheMainLoopRuns()) {
        CloseMainWindowNow();
        return;
    }
    if (!QCoreApplication::instance())
        return;   // before the application: the start's own check carries the stop out
    StartModalCloser();
}

void StopRequested()
{
    char buffer[16];
    while (::read(stopPipe[0], buffer, sizeof buffer) > 0) {
    }
    CloseMainWindow();
}

void ConfigureCrashReporter()
{
    TCrashReporterSettings settings;
    settings.GeneralShowSetting = ssDetailBox;
    settings.BugReportFile = BugReportFileFor(GetRunLogFileName());
    settings.AutoSave = false;
    settings.ListCommandLine = false;
    SetCrashReporterSettings(settings);
}

} // namespace

void InstallStopSignals()
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action{};
    action.sa_handler = &StopSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void InstallEarlyApplication(int& argc, char** argv)
{
    SetFontApplicationMaker([&argc, argv] { new TZelApplication(argc, argv); });
}

void ProgramMain(int& argc, char** argv)
{
    TLogging::Log(u"dpr start"_s);
    // Linux shows no critical-error boxes for a process, so there is no
    // error mode to set.
    ConfigureCrashReporter();
    PurgeDiagnostics();
    StartWatchdog();
    if (const char* selfTest = std::getenv("ZEL_HEAP_PROBE_SELFTEST"); selfTest && *selfTest)
        HeapProbeSelfTest();
    SetUpLanguage();
    ApplyStartupTheme();

    // Qt gives every window its own task-bar entry and lets a dialog name
    // its parent itself; there is nothing to set for either. The settings'
    // font questions have usually made the application object already.
    auto* application = qobject_cast<TZelApplication*>(QCoreApplication::instance());
    if (!application)
        application = new TZelApplication(argc, argv);   // lives until the process ends
    InstallHintPolicy(application);
    // The desktop's colour scheme can be asked only now: "System" is
    // resolved again, so a dark desktop starts dark.
    InstallSystemTheme([] { SystemThemeChanged(); });
    SystemThemeChanged();
    InstallMenuFont(application);
    if (stopPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, application);
        QObject::connect(notifier, &QSocketNotifier::activated, application, &StopRequested);
    }
#if QT_CONFIG(sessionmanager)
    // The end of the desktop session closes the main window like the user would.
    QObject::connect(application, &QGuiApplication::commitDataRequest, application, [](QSessionManager&) { CloseMainWindow(); });
#endif

    ShowSplashScreen(QCoreApplication::arguments().mid(1));
    TViewModel* created = nullptr;
    CreateViewModelAndView(&TKorvaneMainViewModel::staticMetaObject, created, mainView);
    MainViewModelPointer() = created;
    const auto* mainViewModelOfProduct = static_cast<TKorvaneMainViewModel*>(created);
    if (auto* window = qobject_cast<QWidget*>(mainView); window && !mainViewModelOfProduct->HandedOver())
        window->show();

    TLogging::Log(u"before Application.Run"_s);
    QTimer::singleShot(0, application, [] {
        loopRunning = true;
        if (stopPending)
            CloseMainWindow();
    });
    QApplication::exec();
    // The closed main window handed its view model over for freeing; its
    // teardown writes into the settings saved below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TLogging::Log(u"Program stopping normally"_s);
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        // Settings that cannot be written must not keep the process from ending.
        TLogging::Log(u"The settings could not be saved: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
    }
    // No finaliser and no static destructor runs after a normal exit.
    _exit(0);
}

TViewModel* MainViewModel()
{
    return MainViewModelPointer().data();
}

QObject* MainView()
{
    return mainView;
}
