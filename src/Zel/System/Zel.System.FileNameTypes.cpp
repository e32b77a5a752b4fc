/*
 * Registers both path types with Qt's meta-type system and the JSON serialiser.
 */
#include "Zel.System.FileNameTypes.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.JSON.Serialization.h"

namespace {

template<class T>
void RegisterTextType()
{
    // Both directions are needed: one lets a QVariant holding a path be read as text, the other
    // turns text back into the path type.
    QMetaType::registerConverter<T, QString>([](const T& s) { return QString(s); });
    QMetaType::registerConverter<QString, T>([](const QString& s) { return T(s); });
    RegisterJSONTextType(QMetaType::fromType<T>());
}

const TUnitRegistration unitReg("Zel.System.FileNameTypes", uoRegistrations, [] {
    RegisterTextType<TFileName>();
    RegisterTextType<TDirectoryName>();
});

} // namespace
