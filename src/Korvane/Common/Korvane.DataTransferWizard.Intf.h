#pragma once
// The data transfer wizard as a service: the main window's transfer command
// asks the registry for it, hands it the open databases and shows it; each
// request makes a new wizard, and releasing it frees the window (which saves
// the wizard's remembered choices). Main thread.

#include "Zel.System.Interfaces.h"

#include <memory>

class TMetadataList;

class IDataTransferWizard : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{D0B31B99-9541-4550-8962-D9705C91F4A5}")
    virtual TMetadataList* GetMetadataList() = 0;
    virtual void SetMetadataList(TMetadataList* Value) = 0;
    // Shows the wizard modally; returns when it closes.
    virtual void Execute() = 0;
};

// Null in a program built without the wizard.
std::shared_ptr<IDataTransferWizard> FindDataTransferWizard();
