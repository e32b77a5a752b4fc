/*
 * Adds the command kind to the registry of property kinds when the unit's registrations run.
 */
#include "Zel.ObjectEditor.CommandProp.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.Initialization.h"

namespace {
const TUnitRegistration unitReg("Zel.ObjectEditor.CommandProp", uoRegistrations + 28,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TCommandProperty>()); });
} // namespace
