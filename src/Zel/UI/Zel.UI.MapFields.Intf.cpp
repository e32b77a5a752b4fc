/*
 * Fetches the field mapping service by its interface type.
 */
#include "Zel.UI.MapFields.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IMapFields> MapFields()
{
    return GetService<IMapFields>();
}
