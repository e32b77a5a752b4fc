/*
 * Reads the named property of two objects as text and hands both texts to SameObjectName; the
 * registrations made in Init let such a property be read as a string.
 */
#include "Zel.Data.Identifier.h"

#include "Zel.Data.QuoteTools.h"
#include "Zel.System.Exceptions.h"
#include "Zel.System.Initialization.h"
#include "Zel.System.JSON.Serialization.h"
#include "Zel.System.ResourceStrings.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QObject>

using namespace Qt::StringLiterals;

namespace {

QString PropertyText(const QObject* obj, const QString& name)
{
    const QMetaProperty p = FindPublishedProperty(obj->metaObject(), name);
    if (!p.isValid())
        throw Exception(LoadResString(u"Property %s does not exist in class %s"_s, {name, ClassName(obj)}));
    return p.read(obj).toString();
}

void Init()
{
    // QVariant::toString in PropertyText needs this conversion, as the meta-type system does not
    // know by itself that TIdentString derives from QString.
    QMetaType::registerConverter<TIdentString, QString>([](const TIdentString& s) { return QString(s); });
    QMetaType::registerConverter<QString, TIdentString>([](const QString& s) { return TIdentString(s); });
    RegisterComparer<TIdentifierPropertyComparer>();
    RegisterJSONTextType(QMetaType::fromType<TIdentString>());
}

const TUnitRegistration unitReg("Zel.Data.Identifier", uoRegistrations, &Init);

} // namespace

bool TIdentifierPropertyComparer::SameProperty(const QObject* Source, const QObject* Target,
                                               const QString& PropertyName)
{
    // Two missing objects count as the same, one missing object as a difference.
    if (!Source || !Target)
        return Source == Target;
    return SameObjectName(PropertyText(Source, PropertyName), PropertyText(Target, PropertyName), true);
}
