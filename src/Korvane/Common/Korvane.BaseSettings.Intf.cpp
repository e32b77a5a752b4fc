/*
 * Looks the program's settings object up by interface, through GetService.
 */
#include "Korvane.BaseSettings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneBaseSettings> KorvaneBaseSettings()
{
    return GetService<IKorvaneBaseSettings>();
}
