/*
 * Registers the shared ordinal converter for sets to integers and for integers to sets, which adds
 * no copying code here.
 */
#include "Zel.Binding.Converters.SetToInteger.h"

#include "Zel.System.Initialization.h"

namespace {

const TUnitRegistration unitReg("Zel.Binding.Converters.SetToInteger", uoRegistrations + 2, [] {
    RegisterPropertyConverter(PropertyConverterClass<TPropertyConverterSetToInteger>("TPropertyConverterSetToInteger"));
    RegisterPropertyConverter(PropertyConverterClass<TPropertyConverterIntegerToSet>("TPropertyConverterIntegerToSet"));
});

} // namespace
