/*
 * Asks the service registry for the data transfer wizard by its interface.
 */
#include "Korvane.DataTransferWizard.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IDataTransferWizard> FindDataTransferWizard()
{
    return FindService<IDataTransferWizard>();
}
