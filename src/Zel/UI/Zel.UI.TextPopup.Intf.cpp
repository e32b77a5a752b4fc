/*
 * Finds the shared text popup by its interface id.
 */
#include "Zel.UI.TextPopup.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IZelTextPopup> ZelTextPopup()
{
    return std::dynamic_pointer_cast<IZelTextPopup>(FindService(IZelTextPopup::IID));
}
