#pragma once
// The main window's popup menu for its main data view.

#include "Zel.System.Interfaces.h"

#include <memory>

class QMenu;

class IKorvaneMainDataPopup : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{EF9CF393-6C7B-4C70-9D7D-A2799AE7A704}")
    virtual void ShowPopup() = 0;
    virtual QMenu* GetPopupMenu() = 0;
};

// Raises "Service factory not found for {EF9CF393-...}" without the main window.
std::shared_ptr<IKorvaneMainDataPopup> KorvaneMainDataPopup();
