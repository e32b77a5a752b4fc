/*
 * Lets the object editor recognise file-name properties by comparing the property's meta type with
 * that of TFileName, and registers this kind of entry with TObjectEditor through unit
 * registration.
 */
#include "Zel.ObjectEditor.FileNameProp.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.FileNameTypes.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.FileNameProp", uoRegistrations + 22,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TFileNameProperty>()); });

} // namespace

bool TFileNameProperty::HandlesProperty(const QMetaProperty& PropInfo)
{
    return PropInfo.metaType() == QMetaType::fromType<TFileName>();
}

ZEL_REGISTER_CLASS(TFileNameProperty)
