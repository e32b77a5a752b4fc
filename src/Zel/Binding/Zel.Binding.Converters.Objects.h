#pragma once
// Two object properties: the target gets the source's reference when it
// holds another one (an object property's setter decides whether it keeps
// the reference or copies the content). Text lists are the business of the
// string-list converters; one reaching this converter is an assertion.

#include "Zel.Binding.Converters.h"

class TPropertyConverterObject : public TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);
};
