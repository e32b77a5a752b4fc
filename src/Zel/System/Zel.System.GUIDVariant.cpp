/*
 * Makes GUID variants, reads them from text, turns them back into text and compares them. Cast
 * sends a variant that is not a GUID through StringToGUID and VarGUIDCreate, and VarToGUID is Cast
 * followed by unpacking the result. VarIsGUID, an exact match of the meta-type, is the test on
 * which Cast, CastTo and Compare take a value as it is, convert it or refuse it.
 */
#include "Zel.System.GUIDVariant.h"

#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"

namespace {

void InitGUIDVariant()
{
    QMetaType::registerConverter<TGUID, QString>(&GUIDToString);
    (void)TGUIDVariantType::Instance();
}

const TUnitRegistration unitReg("Zel.System.GUIDVariant", uoServices, &InitGUIDVariant);

} // namespace

const TGUIDVariantType& TGUIDVariantType::Instance()
{
    static const TGUIDVariantType* instance = new TGUIDVariantType();   // lives for the whole run
    return *instance;
}

int TGUIDVariantType::VarType() const
{
    return QMetaType::fromType<TGUID>().id();
}

QVariant TGUIDVariantType::Cast(const QVariant& Source) const
{
    if (VarIsGUID(Source))
        return Source;
    // Text is read as it stands; any other variant goes through its text form.
    return VarGUIDCreate(StringToGUID(Source.toString()));
}

QVariant TGUIDVariantType::CastTo(const QVariant& Source, QMetaType Target) const
{
    if (!VarIsGUID(Source)) {
        // QVariant::convert changes the variant in place, so a copy is converted and Source keeps
        // its value.
        QVariant v = Source;
        if (!v.convert(Target))
            throw EVariantInvalidOpError();
        return v;
    }
    QVariant text(GUIDToString(Source.value<TGUID>()));
    if (Target == QMetaType::fromType<QString>())
        return text;
    if (!text.convert(Target))
        throw EVariantInvalidOpError();
    return text;
}

TVarCompareResult TGUIDVariantType::Compare(const QVariant& Left, const QVariant& Right) const
{
    if (!VarIsGUID(Left) || !VarIsGUID(Right))
        throw EVariantInvalidOpError();
    const auto a = Left.value<TGUID>().Bytes();
    const auto b = Right.value<TGUID>().Bytes();
    // The first differing byte decides: 01 00 against 00 FF gives crGreaterThan, whatever follows.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? crLessThan : crGreaterThan;
    return crEqual;
}

QVariant VarGUIDCreate(const TGUID& guid)
{
    return QVariant::fromValue(guid);
}

bool VarIsGUID(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<TGUID>();
}

TGUID VarToGUID(const QVariant& v)
{
    return TGUIDVariantType::Instance().Cast(v).value<TGUID>();
}
