#pragma once
// Enumerations (bool included) and sets to integers and back, by ordinal (a
// set by its bit pattern). An ordinal that names no member of the target, or
// bits outside the target set, raise EConvertError.

#include "Zel.Binding.Converters.h"

// The ordinal copy: written only when the target's ordinal differs.
void CopyOrdinal(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                 const QMetaProperty& TargetProperty);

template<TBindKind SourceKind, TBindKind TargetKind>
class TPropertyConverterOrdinal : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
    {
        return BindKind(SourceProperty) == SourceKind && BindKind(TargetProperty) == TargetKind;
    }
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty)
    {
        CheckTypes<TPropertyConverterOrdinal>(SourceProperty, TargetProperty);
        CopyOrdinal(Source, SourceProperty, Target, TargetProperty);
    }
};

using TPropertyConverterEnumToOrdinal = TPropertyConverterOrdinal<bkEnumeration, bkInteger>;
using TPropertyConverterOrdinalToEnum = TPropertyConverterOrdinal<bkInteger, bkEnumeration>;
