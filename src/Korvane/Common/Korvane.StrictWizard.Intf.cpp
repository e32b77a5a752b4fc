/*
 * Reaches the wizard through the service registry: one function fetches it, the other only
 * compares the factories' class types.
 */
#include "Korvane.StrictWizard.Intf.h"

#include "Zel.System.Services.h"

std::shared_ptr<IStrictWizard> FindStrictWizard()
{
    return FindService<IStrictWizard>();
}

bool StrictWizardRegistered()
{
    for (const TServiceFactoryRef factory : RegisteredServiceFactories())
        if (ClassSupports(factory->ClassType(), IStrictWizard::IID))
            return true;
    return false;
}
