/*
 * Hands Korvane.OpenExportedFile a desktop opener by way of a static registration object that
 * enrols Init under the unit's name.
 */
#include "Korvane.OpenExportedFile.Vcl.h"

#include "Korvane.OpenExportedFile.h"
#include "Zel.System.Initialization.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace {

void Init()
{
    SetDesktopUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

const TUnitRegistration unitReg("Korvane.OpenExportedFile.Vcl", uoRegistrations, &Init);

} // namespace
