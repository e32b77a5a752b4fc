#pragma once
// Sets to integers and back, by their bit pattern (the ordinal converters of
// Zel.Binding.Converters.EnumToOrdinal).

#include "Zel.Binding.Converters.EnumToOrdinal.h"

using TPropertyConverterSetToInteger = TPropertyConverterOrdinal<bkSet, bkInteger>;
using TPropertyConverterIntegerToSet = TPropertyConverterOrdinal<bkInteger, bkSet>;
