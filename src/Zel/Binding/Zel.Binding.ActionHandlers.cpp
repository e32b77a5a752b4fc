/*
 * Registers the adapters for notification, close and close-query events at unit start-up, so that
 * ActionBinding can bind such events.
 */
#include "Zel.Binding.ActionHandlers.h"

#include "Zel.System.Initialization.h"

namespace {

const TUnitRegistration unitReg("Zel.Binding.ActionHandlers", uoRegistrations, [] {
    RegisterEventHandler<TNotifyEventSourceInfo, TNotifyEvent>();
    RegisterEventHandler<TCloseEventSourceInfo, TCloseEvent>();
    RegisterEventHandler<TCloseQueryEventSourceInfo, TCloseQueryEvent>();
});

} // namespace
