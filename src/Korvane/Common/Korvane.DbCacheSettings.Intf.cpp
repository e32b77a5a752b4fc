/*
 * Looks the shared settings object up in the service registry on each call.
 */
#include "Korvane.DbCacheSettings.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneDbCacheSettings> DbCacheSettings()
{
    return GetService<IKorvaneDbCacheSettings>();
}
