#pragma once
// A variant that holds a GUID: QVariant of the meta-type TGUID (the value is
// held by the variant and copied with it). The type converts to and from the
// registry text form and compares byte-wise in memory order. Its unit
// initialisation registers the type and its conversion to text, so
// QVariant::toString() and QVariant::convert() give the registry text too.
// Thread-safe after initialisation.

#include "Zel.System.Interfaces.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

enum TVarCompareResult { crLessThan, crEqual, crGreaterThan };

class TGUIDVariantType
{
public:
    // The one instance, registered at unit initialisation.
    static const TGUIDVariantType& Instance();

    // The type's code (its meta-type id).
    int VarType() const;

    // A GUID variant from any variant: text is read as the registry form
    // with braces; another variant is first converted to text. Anything else
    // raises EConvertError "'<text>' is not a valid GUID value".
    QVariant Cast(const QVariant& Source) const;
    // From a GUID variant: the registry text (braces, upper-case digits) as
    // a string, or that text converted to the target type by the variant
    // system. Other variants are converted by the variant system's own rules.
    QVariant CastTo(const QVariant& Source, QMetaType Target) const;
    // Both must be GUID variants (else EVariantInvalidOpError); the 16 bytes
    // compare as unsigned bytes in memory order.
    TVarCompareResult Compare(const QVariant& Left, const QVariant& Right) const;
};

QVariant VarGUIDCreate(const TGUID& guid);
bool VarIsGUID(const QVariant& v);
// The GUID of a GUID variant, or of a variant that Cast accepts.
TGUID VarToGUID(const QVariant& v);
