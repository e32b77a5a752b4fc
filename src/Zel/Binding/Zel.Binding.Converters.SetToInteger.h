#pragma once
// Sets to integers and back, by their bit pattern. Bits that name no member
// of the target set raise EConvertError.

#include "Zel.Binding.Converters.h"

class TPropertyConverterSetToInteger : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};

class TPropertyConverterIntegerToSet : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};
