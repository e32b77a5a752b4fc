#pragma once
// The main window's popup menu for text editors (the same menu as
// IZelTextPopup's), for the product's own views.

#include "Zel.System.Interfaces.h"

#include <memory>

class IKorvaneTextPopup : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{D7483327-3AC9-4ABC-8550-DE434DA99E50}")
    virtual void ShowPopup() = 0;
};

// Raises "Service factory not found for {D7483327-...}" without the main window.
std::shared_ptr<IKorvaneTextPopup> KorvaneTextPopup();
