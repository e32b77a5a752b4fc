#pragma once
// The main window's popup menu for data grids. The menu object is handed out
// as a QMenu pointer for callers that attach it to a control; this side only
// names the type.

#include "Zel.System.Interfaces.h"

#include <memory>

class QMenu;

class IKorvaneDataPopup : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{2C3A88CB-7084-4ABC-8733-599D9D6A84B8}")
    virtual void ShowPopup() = 0;
    virtual QMenu* GetPopupMenu() = 0;
};

// Raises "Service factory not found for {2C3A88CB-...}" without the main window.
std::shared_ptr<IKorvaneDataPopup> KorvaneDataPopup();
