#include "Zel.Binding.Converters.EnumToOrdinal.h"

#include "Zel.System.Initialization.h"

void CopyOrdinal(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                 const QMetaProperty& TargetProperty)
{
    const qint64 value = GetOrdinalValue(Source, SourceProperty);
    if (value != GetOrdinalValue(Target, TargetProperty))
        SetOrdinalValue(Target, TargetProperty, value);
}

bool TPropertyConverterEnumToOrdinal::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkEnumeration && BindKind(TargetProperty) == bkInteger;
}

void TPropertyConverterEnumToOrdinal::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                     QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterEnumToOrdinal>(SourceProperty, TargetProperty);
    CopyOrdinal(Source, SourceProperty, Target, TargetProperty);
}

bool TPropertyConverterOrdinalToEnum::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkInteger && BindKind(TargetProperty) == bkEnumeration;
}

void TPropertyConverterOrdinalToEnum::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty,
                                                     QObject* Target, const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterOrdinalToEnum>(SourceProperty, TargetProperty);
    CopyOrdinal(Source, SourceProperty, Target, TargetProperty);
}

namespace {

// The order of the converter units is the order of precedence (newest wins).
const TUnitRegistration unitReg("Zel.Binding.Converters.EnumToOrdinal", uoRegistrations + 1, [] {
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterEnumToOrdinal));
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterOrdinalToEnum));
});

} // namespace
