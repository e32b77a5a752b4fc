/*
 * Copies the object pointer of one property into another, after checking that both are declared as
 * object properties and that the value is not a text list.
 */
#include "Zel.Binding.Converters.Objects.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

using namespace Qt::StringLiterals;

bool TPropertyConverterObject::Handles(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
{
    return BindKind(SourceProperty) == bkObject && BindKind(TargetProperty) == bkObject;
}

void TPropertyConverterObject::UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                                              const QMetaProperty& TargetProperty)
{
    CheckTypes<TPropertyConverterObject>(SourceProperty, TargetProperty);
    QObject* value = GetObjectValue(Source, SourceProperty);
    // The object itself is tested, since a property declared with a more general class can still
    // hold a text list. A null value passes the test and can clear the target.
    if (qobject_cast<TStringList*>(value))
        throw EAssertionFailed(u"A text list reached the object converter"_s, "Zel.Binding.Converters.Objects");
    if (value != GetObjectValue(Target, TargetProperty))
        SetObjectValue(Target, TargetProperty, value);
}

namespace {

const TUnitRegistration unitReg("Zel.Binding.Converters.Objects", uoRegistrations + 3, [] {
    RegisterPropertyConverter(ZEL_PROPERTY_CONVERTER(TPropertyConverterObject));
});

} // namespace
