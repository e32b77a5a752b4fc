/*
 * Registers, through the unit's initialisation entry, the conversions that let the meta-type
 * system turn a TPublishedColor into an int or qlonglong and back, and makes the type a JSON
 * number.
 */
#include "Zel.UI.PublishedColor.h"

#include "Zel.System.Initialization.h"
#include "Zel.System.JSON.Serialization.h"

namespace {

void Init()
{
    QMetaType::registerConverter<TPublishedColor, int>([](const TPublishedColor& c) { return c.Value; });
    QMetaType::registerConverter<int, TPublishedColor>([](const int& v) { return TPublishedColor(v); });
    QMetaType::registerConverter<TPublishedColor, qlonglong>([](const TPublishedColor& c) { return qlonglong(c.Value); });
    // TColor is an int, so the wider value is narrowed here.
    QMetaType::registerConverter<qlonglong, TPublishedColor>(
        [](const qlonglong& v) { return TPublishedColor(TColor(v)); });
    RegisterJSONNumberType(QMetaType::fromType<TPublishedColor>());
}

const TUnitRegistration unitReg("Zel.UI.PublishedColor", uoRegistrations, &Init);

} // namespace
