#include "Zel.Binding.Converters.SetToInteger.h"

#include "Zel.Binding.Converters.EnumToOrdinal.h"
#include "Zel.System.Initialization.h"

bool TPropertyConverterSetToInteger::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkSet && BindKind(TargetProperty) == bkInteger;
}

void TPropertyConverterSetToInteger::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                    QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterSetToInteger>(SourceProperty, TargetProperty);
    CopyOrdinal(Source, SourceProperty, Target, TargetProperty);
}

bool TPropertyConverterIntegerToSet::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkInteger && BindKind(TargetProperty) == bkSet;
}

void TPropertyConverterIntegerToSet::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                    QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterIntegerToSet>(SourceProperty, TargetProperty);
    CopyOrdinal(Source, SourceProperty, Target, TargetProperty);
}

namespace {

const TUnitRegistration unitReg("Zel.Binding.Converters.SetToInteger", uoRegistrations + 2, [] {
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterSetToInteger));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterIntegerToSet));
});

} // namespace
