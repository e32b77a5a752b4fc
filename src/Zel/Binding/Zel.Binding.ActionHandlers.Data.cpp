/*
 * Registers, at unit start-up, the adapter through which SQL events can be bound to methods.
 */
#include "Zel.Binding.ActionHandlers.Data.h"

#include "Zel.SQLite3.Database.h"
#include "Zel.System.Initialization.h"

namespace {

const TUnitRegistration unitReg("Zel.Binding.ActionHandlers.Data", uoRegistrations, [] {
    RegisterEventHandler<TSQLEventSourceInfo, TSQLEvent>();
});

} // namespace
