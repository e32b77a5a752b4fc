// The program's main routine.
#include "Zel.System.Initialization.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <unistd.h>

int main(int argc, char** argv)
{
    InitializeUnits();
    QApplication app(argc, argv);
    QMainWindow mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Korvane"));
    mainWindow.resize(1024, 700);
    mainWindow.show();
    app.exec();
    // The process ends at once: no static destructor or unit finaliser runs
    // after a normal exit, so nothing may depend on one.
    _exit(0);
}
