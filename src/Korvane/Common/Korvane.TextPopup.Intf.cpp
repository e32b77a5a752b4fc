/*
 * Finds the text popup menu by asking the service registry for its interface.
 */
#include "Korvane.TextPopup.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IKorvaneTextPopup> KorvaneTextPopup()
{
    return GetService<IKorvaneTextPopup>();
}
