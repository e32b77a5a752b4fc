#include "Korvane.StrictWizard.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IStrictWizard> FindStrictWizard()
{
    return FindService<IStrictWizard>();
}
