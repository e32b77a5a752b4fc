/*
 * Fetches the start-up options from the service registry.
 */
#include "Korvane.StartupSettings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneStartupSettings> KorvaneStartupSettings()
{
    return GetService<IKorvaneStartupSettings>();
}
