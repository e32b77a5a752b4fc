/*
 * Keeps factories in registration order and asks them one by one, so an earlier factory takes
 * precedence.
 */
#include "Korvane.EditTarget.h"

#include <vector>

namespace {

// Only grows; never freed (the process ends without static destructors).
std::vector<TEditTargetFactory>& Factories()
{
    // Created on first use, so factories can register during static initialisation whatever the
    // order of units.
    static auto* factories = new std::vector<TEditTargetFactory>;
    return *factories;
}

} // namespace

void RegisterEditTargetFactory(TEditTargetFactory Factory)
{
    if (Factory)
        Factories().push_back(Factory);
}

std::shared_ptr<IEditTarget> GetEditTarget(QObject* AControl)
{
    if (!AControl)
        return nullptr;
    for (const TEditTargetFactory factory : Factories())
        if (std::shared_ptr<IEditTarget> target = factory(AControl))
            return target;
    return nullptr;
}
