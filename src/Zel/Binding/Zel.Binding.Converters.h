#pragma once
// Converters copy the value of a source property into a target property when
// a property binding updates. A converter is a class, never an object: two
// static operations, Handles (does it serve this pair of properties) and
// UpdateProperty (copy the value, writing the target only when its value
// differs, so that two opposite bindings come to rest). The registry is a
// list in registration order, searched from its newest entry: the newest
// registration wins, and TPropertyConverter, registered first, serves every
// pair. Registered at unit initialisation, read on the main thread.
//
// Property kinds: integer = int and smaller; enumeration = Q_ENUM and bool;
// set = Q_FLAG; string = QString; object = pointers to QObject descendants;
// interface = a registered interface-reference type (std::shared_ptr of an
// interface); anything else goes through QVariant in the C locale.

#include "Zel.System.Classes.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QVariant>

enum TBindKind { bkOther, bkInteger, bkEnumeration, bkSet, bkString, bkObject, bkInterface };

TBindKind BindKind(const QMetaProperty& Prop);
// The declared class of an object property, else nullptr.
TClass DeclaredClass(const QMetaProperty& Prop);
// A property type that holds an interface reference.
void RegisterInterfaceReferenceType(QMetaType Type);
template<class T>
void RegisterInterfaceReferenceType()
{
    RegisterInterfaceReferenceType(QMetaType::fromType<T>());
}

// --- values as the converters read and write them ---------------------------------

// Enumerations (bool: "True"/"False") and sets as their member names, the
// rest as read.
QVariant GetBindingValue(const QObject* Obj, const QMetaProperty& Prop);
// Writes Value converted to the property's kind: numbers from text in the C
// locale ("'x' is not a valid integer value"), members from names
// (EPropertyConvertError "Invalid property element: x") or ordinals.
void SetBindingValue(QObject* Obj, const QMetaProperty& Prop, const QVariant& Value);
bool SameBindingValue(const QVariant& A, const QVariant& B);
QObject* GetObjectValue(const QObject* Obj, const QMetaProperty& Prop);
void SetObjectValue(QObject* Obj, const QMetaProperty& Prop, QObject* Value);
// The ordinal of an enumeration (bool 0 or 1), a set's bits, an integer.
qint64 GetOrdinalValue(const QObject* Obj, const QMetaProperty& Prop);
// Raises EConvertError for a value that is no member (no bits outside the set).
void SetOrdinalValue(QObject* Obj, const QMetaProperty& Prop, qint64 Value);

// --- converter classes --------------------------------------------------------------

struct TPropertyConverterClass
{
    const char* Name;
    bool (*Handles)(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
    void (*UpdateProperty)(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                           const QMetaProperty& TargetProperty);
};
using TPropertyConverterRef = const TPropertyConverterClass*;

// The fallback. A descendant hides both operations and starts its
// UpdateProperty with CheckTypes<Itself>(...).
class TPropertyConverter
{
public:
    static bool Handles(const QMetaProperty&, const QMetaProperty&) { return true; }
    static void UpdateProperty(QObject* Source, const QMetaProperty& SourceProperty, QObject* Target,
                               const QMetaProperty& TargetProperty);

protected:
    // Raises EBindingException "Unhandled conversion from %s to %s" (the two
    // property types) when C's Handles refuses the pair.
    template<class C>
    static void CheckTypes(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty)
    {
        if (!C::Handles(SourceProperty, TargetProperty))
            RaiseUnhandledConversion(SourceProperty, TargetProperty);
    }
    [[noreturn]] static void RaiseUnhandledConversion(const QMetaProperty& SourceProperty,
                                                      const QMetaProperty& TargetProperty);
};

template<class C>
TPropertyConverterRef PropertyConverterClass(const char* name)
{
    static const TPropertyConverterClass cls {name, &C::Handles, &C::UpdateProperty};
    return &cls;
}

void RegisterPropertyConverter(TPropertyConverterRef ConverterClass);
#define ZEL_PROPERTY_CONVERTER(C) PropertyConverterClass<C>(#C)

// The newest registered converter that handles the pair.
TPropertyConverterRef FindPropertyConverter(const QMetaProperty& SourceProperty, const QMetaProperty& TargetProperty);
QList<TPropertyConverterRef> RegisteredPropertyConverters();
