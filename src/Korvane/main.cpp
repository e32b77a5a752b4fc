// The program's main routine.
#include "Korvane.Settings.HintPolicy.Vcl.h"
#include "Korvane.Settings.h"
#include "Zel.System.DiagnosticsPurge.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.Logging.h"
#include "Zel.System.Watchdog.h"

#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM and SIGINT close the main window like the user would: the handler
// only writes a byte into this pipe (no Qt in a signal handler), and the
// event loop reads it through a socket notifier.
int stopPipe[2] = {-1, -1};

void StopSignalHandler(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

// Installed before anything else, so a stop request that arrives during the
// start waits in the pipe until the event loop runs.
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

} // namespace

int main(int argc, char** argv)
{
    InstallStopSignals();
    InitializeUnits();
    PurgeDiagnostics();
    StartWatchdog();
    ApplyStartupTheme();
    QApplication app(argc, argv);
    InstallHintPolicy(&app);
    QMainWindow mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Korvane"));
    mainWindow.resize(1024, 700);
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (stopPipe[0] >= 0) {
        stopNotifier = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &mainWindow, [&mainWindow] {
            char buffer[16];
            while (::read(stopPipe[0], buffer, sizeof buffer) > 0) {
            }
            mainWindow.close();
        });
    }
    mainWindow.show();
    app.exec();
    try {
        SaveSettings();
    } catch (const std::exception& e) {
        // a failed save must not keep the program from ending
        TLogging::Log(QStringLiteral("The settings could not be saved: ") + QString::fromUtf8(e.what()));
    }
    // The process ends at once: no static destructor or unit finaliser runs
    // after a normal exit, so nothing may depend on one.
    _exit(0);
}
