/*
 * Passes Qt's own delivery as a callback into the hooked dispatch, and answers false for an event
 * whose delivery threw.
 */
#include "Zel.System.Application.Vcl.h"

#include "Zel.System.Application.h"
#include "Zel.WndProcHook.h"

TZelApplication::TZelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TZelApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return DispatchHookedEvent(receiver, event, [&] { return QApplication::notify(receiver, event); });
    } catch (...) {
        HandleApplicationException();
        return false;
    }
}
