/*
 * Finds a search target for a control by asking the registered factories in turn.
 */
#include "Korvane.FindTarget.h"

#include <vector>

namespace {

// Only grows; never freed (the process ends without static destructors).
std::vector<TFindTargetFactory>& Factories()
{
    static auto* factories = new std::vector<TFindTargetFactory>;
    return *factories;
}

} // namespace

void RegisterFindTargetFactory(TFindTargetFactory Factory)
{
    if (Factory)
        Factories().push_back(Factory);
}

std::shared_ptr<IFindTarget> GetFindTarget(QObject* AControl)
{
    if (!AControl)
        return nullptr;
    // The first factory that returns a target wins, so the order of registration decides when
    // several accept the same control.
    for (const TFindTargetFactory factory : Factories())
        if (std::shared_ptr<IFindTarget> target = factory(AControl))
            return target;
    return nullptr;
}
