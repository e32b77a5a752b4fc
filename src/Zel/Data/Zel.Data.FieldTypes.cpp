/*
 * Converts field types to member names and back through Qt's enum metadata, with no separate name
 * table.
 */
#include "Zel.Data.FieldTypes.h"

#include <QtCore/QMetaEnum>

// Bit() masks with 63, so a member 64 would share the bit of ftUnknown.
static_assert(int(kLastFieldType) < 64, "TDataTypes holds members 0 to 63");

QString FieldTypeName(TFieldType value)
{
    const char* key = QMetaEnum::fromType<TFieldType>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString();
}

std::optional<TFieldType> FieldTypeFromName(const QString& text)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<TFieldType>().keyToValue(text.toLatin1().constData(), &ok);
    if (!ok)
        return std::nullopt;
    return TFieldType(value);
}
