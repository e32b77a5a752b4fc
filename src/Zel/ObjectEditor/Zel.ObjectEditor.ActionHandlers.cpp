/*
 * Registers the adapter that lets apply-changes events be bound as actions.
 */
#include "Zel.ObjectEditor.ActionHandlers.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.ActionHandlers", uoRegistrations, [] {
    RegisterEventHandler<TApplyChangesEventSourceInfo, TApplyChangesEvent>();
});

} // namespace
