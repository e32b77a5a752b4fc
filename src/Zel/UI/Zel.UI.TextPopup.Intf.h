#pragma once
// The shared popup menu of text editors, offered by the main window. The
// object editor runs without a main window too: its editors then simply get
// no shared popup menu.

#include "Zel.System.Interfaces.h"

#include <memory>

class IZelTextPopup : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{684F671C-B0E8-4751-9787-B1EC573C0EE5}")
    // Opens the menu at the mouse position.
    virtual void ShowPopup() = 0;
};

// nullptr without the service, or when the service found does not offer it.
std::shared_ptr<IZelTextPopup> ZelTextPopup();
