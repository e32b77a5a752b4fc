/*
 * Keeps the raising of the double-installation error out of the header's hook template.
 */
#include "Zel.System.CodeRedirect.h"

#include "Zel.System.ResourceStrings.h"

using namespace Qt::StringLiterals;

void RaiseHookAlreadyInstalled()
{
    throw EAssertionFailed(LoadResString(u"RedirectCode: Another hook is already installed"_s),
                           "Zel.System.CodeRedirect");
}
