/*
 * Fetches the popup from the service registry at every call.
 */
#include "Korvane.MainDataPopup.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneMainDataPopup> KorvaneMainDataPopup()
{
    return GetService<IKorvaneMainDataPopup>();
}
