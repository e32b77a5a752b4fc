#pragma once
// Two interface-reference properties: the source's reference is written when
// the target holds another.

#include "Zel.Binding.Converters.h"

class TPropertyConverterInterface : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};
