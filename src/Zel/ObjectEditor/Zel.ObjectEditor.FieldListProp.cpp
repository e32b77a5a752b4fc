/*
 * Adds the field-list kind to the registry of property kinds, which is searched from its newest
 * entry.
 */
#include "Zel.ObjectEditor.FieldListProp.h"

#include "Zel.ObjectEditor.Base.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.FieldListProp", uoRegistrations + 27,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TFieldListProperty>()); });

} // namespace

ZEL_REGISTER_CLASS(TFieldListProperty)
