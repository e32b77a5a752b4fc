/*
 * Fetches the settings store from the service registry on each call.
 */
#include "Zel.KeyValueSettings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKeyValueSettings> KeyValueSettings()
{
    return GetService<IKeyValueSettings>();
}
