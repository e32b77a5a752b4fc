/*
 * Claims text properties for the object editor by matching their meta type against QString and
 * TIdentString, and registers this kind of entry with TObjectEditor through unit registration.
 */
#include "Zel.ObjectEditor.StringProp.h"

#include "Zel.Data.Identifier.h"
#include "Zel.ObjectEditor.Base.h"

namespace {

const TUnitRegistration unitReg("Zel.ObjectEditor.StringProp", uoRegistrations + 21,
                                [] { TObjectEditor::RegisterAttribute(PropertyClass<TStringProperty>()); });

} // namespace

bool TStringProperty::HandlesProperty(const QMetaProperty& PropInfo)
{
    const QMetaType type = PropInfo.metaType();
    return type == QMetaType::fromType<QString>() || type == QMetaType::fromType<TIdentString>();
}

ZEL_REGISTER_CLASS(TStringProperty)
