/*
 * Asks for the popup service anew on each call, caching nothing.
 */
#include "Korvane.DataPopup.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneDataPopup> KorvaneDataPopup()
{
    return GetService<IKorvaneDataPopup>();
}
