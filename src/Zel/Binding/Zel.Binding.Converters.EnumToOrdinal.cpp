/*
 * Carries a value between two properties as a 64-bit ordinal and registers the converters for both
 * directions, enumeration to integer and integer to enumeration.
 */
#include "Zel.Binding.Converters.EnumToOrdinal.h"

#include "Zel.System.Initialization.h"

void CopyOrdinal(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                 const QMetaProperty& TargetProperty)
{
    const qint64 value = GetOrdinalValue(Source, SourceProperty);
    // Both sides are compared as qint64, so a bool that is true matches an integer 1.
    if (value != GetOrdinalValue(Target, TargetProperty))
        SetOrdinalValue(Target, TargetProperty, value);
}

namespace {

// The order of the converter units is the order of precedence (newest wins).
const TUnitRegistration unitReg("Zel.Binding.Converters.EnumToOrdinal", uoRegistrations + 1, [] {
    RegisterPropertyConverter(PropertyConverterClass<TPropertyConverterEnumToOrdinal>("TPropertyConverterEnumToOrdinal"));
    RegisterPropertyConverter(PropertyConverterClass<TPropertyConverterOrdinalToEnum>("TPropertyConverterOrdinalToEnum"));
});

} // namespace
