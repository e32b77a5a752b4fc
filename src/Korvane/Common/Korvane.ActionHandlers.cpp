/*
 * Registers, at unit initialization, the adapters through which copied schema objects and file
 * events become bindable.
 */
#include "Korvane.ActionHandlers.h"

#include "Zel.System.Initialization.h"

namespace {

const TUnitRegistration unitReg("Korvane.ActionHandlers", uoRegistrations, [] {
    RegisterEventHandler<TCopyObjectsEventSourceInfo, TCopyObjectsEvent>();
    RegisterEventHandler<TFileEventSourceInfo, TFileEvent>();
});

} // namespace
