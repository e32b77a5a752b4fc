/*
 * Asks the service lookup for the settings on each call.
 */
#include "Korvane.UISettings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneUISettings> KorvaneUISettings()
{
    return GetService<IKorvaneUISettings>();
}
