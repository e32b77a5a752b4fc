/*
 * Registers the kind for directory names and decides which published properties it claims.
 */
#include "Zel.ObjectEditor.DirectoryNameProp.h"

#include "Zel.ObjectEditor.Base.h"
#include "Zel.System.FileNameTypes.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.DirectoryNameProp", uoRegistrations + 26,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TDirectoryNameProperty>()); });

} // namespace

bool TDirectoryNameProperty::HandlesProperty(const QMetaProperty& PropInfo)
{
    // The declared type alone decides; the property's name plays no part.
    return PropInfo.metaType() == QMetaType::fromType<TDirectoryName>();
}

ZEL_REGISTER_CLASS(TDirectoryNameProperty)
