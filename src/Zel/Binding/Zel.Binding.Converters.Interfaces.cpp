/*
 * Copies an interface reference between two properties whose types are both registered as
 * interface references.
 */
#include "Zel.Binding.Converters.Interfaces.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.Services.h"

bool TPropertyConverterInterface::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkInterface && BindKind(TargetProperty) == bkInterface;
}

void TPropertyConverterInterface::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                                                 const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterInterface>(SourceProperty, TargetProperty);
    const QVariant value = SourceProperty.read(Source);
    if (!(value == TargetProperty.read(Target)))
        TargetProperty.write(Target, value);
}

namespace {

const TUnitRegistration unitReg("Zel.Binding.Converters.Interfaces", uoRegistrations + 5, [] {
    // BindKind recognises an interface property only by its type id in the registered set, so
    // without this entry the converter below would refuse every pair of IInterfacePtr properties.
    RegisterInterfaceReferenceType<IInterfacePtr>();
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterInterface));
});

} // namespace
