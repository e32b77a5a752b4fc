#include "Zel.SQLite3.SQLGen.Vcl.h"

#include "Zel.SQLite3.SQLGen.h"
#include "Zel.System.Initialization.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

namespace {

// Whether this side set an override cursor, so a restore never pops one it did not push.
bool Shown = false;

void Init()
{
    SetWaitCursorDisplay({&ShowWaitCursor, &RestoreWaitCursor});
}

const TUnitRegistration unitReg("Zel.SQLite3.SQLGen.Vcl", uoRegistrations, &Init);

} // namespace

void ShowWaitCursor()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Shown = true;
}

void RestoreWaitCursor()
{
    if (!Shown || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::restoreOverrideCursor();
    Shown = false;
}
