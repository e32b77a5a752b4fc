/*
 * Looks the settings service up at each call and keeps no copy here.
 */
#include "Zel.UI.Settings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IUISettings> UISettings()
{
    return GetService<IUISettings>();
}
