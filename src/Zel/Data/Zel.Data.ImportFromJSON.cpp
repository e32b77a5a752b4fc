#include "Zel.Data.ImportFromJSON.h"

#include "Zel.Data.Blobs.h"
#include "Zel.Data.DB.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace {

bool IsOneOf(const QString& name, std::initializer_list<QStringView> names)
{
    for (const QStringView n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::unique_ptr<TField> DefaultField(TFieldType type)
{
    const TFieldClass fieldClass = DefaultFieldClass(type);
    return fieldClass ? fieldClass() : nullptr;
}

} // namespace

std::unique_ptr<TField> CreateFieldByTypeName(const QString& TypeName, int Size)
{
    if (IsOneOf(TypeName, {u"String", u"WideString", u"Memo", u"WideMemo", u"FixedChar", u"FixedWideChar", u"text"}))
        return Size != 0 ? DefaultField(ftWideString) : std::make_unique<TDLWideMemoField>();
    if (IsOneOf(TypeName, {u"Currency"}))
        return DefaultField(ftCurrency);
    if (IsOneOf(TypeName, {u"Float", u"Single"}))
        return DefaultField(ftFloat);
    if (IsOneOf(TypeName,
            {u"Integer", u"Smallint", u"Word", u"AutoInc", u"LongWord", u"ShortInt", u"Byte", u"Largeint", u"Int64"}))
        return DefaultField(ftLargeint);
    if (IsOneOf(TypeName, {u"Time"}))
        return DefaultField(ftTime);
    if (IsOneOf(TypeName, {u"Date"}))
        return DefaultField(ftDate);
    if (IsOneOf(TypeName, {u"DateTime"}))
        return DefaultField(ftDateTime);
    if (IsOneOf(TypeName, {u"Boolean"}))
        return DefaultField(ftBoolean);
    if (IsOneOf(TypeName, {u"Blob"}))
        return std::make_unique<TDLBlobField>();
    if (IsOneOf(TypeName, {u"Graphic"}))
        return std::make_unique<TDLGraphicField>();
    if (IsOneOf(TypeName, {u"GUID"}))
        return DefaultField(ftGuid);
    return nullptr;
}
