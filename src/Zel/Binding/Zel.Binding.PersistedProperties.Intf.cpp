/*
 * Asks for the service on each call and keeps no pointer itself.
 */
#include "Zel.Binding.PersistedProperties.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IPersistedProperties> PersistedProperties()
{
    return FindService<IPersistedProperties>();
}
