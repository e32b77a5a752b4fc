// The program's main routine.
#include "Korvane.ProgramMain.h"
#include "Zel.System.Application.h"
#include "Zel.System.Initialization.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    InstallStopSignals();
    InstallEarlyApplication(argc, argv);
    InitializeUnits();
    try {
        ProgramMain(argc, argv);
    } catch (...) {
        // An error that ends the start (a language file with a text defined
        // twice, say) is written to stderr and the run log.
        HandleApplicationException();
        _exit(1);
    }
}
