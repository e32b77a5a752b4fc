#pragma once
// Enumerations (bool included) to integers and back, by ordinal. An ordinal
// that names no member of the target enumeration raises EConvertError.

#include "Zel.Binding.Converters.h"

class TPropertyConverterEnumToOrdinal : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};

class TPropertyConverterOrdinalToEnum : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};

// The ordinal copy every ordinal converter makes: written only when the
// target's ordinal differs.
void CopyOrdinal(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                 const QMetaProperty& TargetProperty);
