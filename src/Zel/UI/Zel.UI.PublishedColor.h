#pragma once
// The type of published colour properties. TColor is an int, which the
// meta-type system cannot tell from any other integer, so a colour
// property is declared with this type of its own: the colour editor claims
// it, and the settings file writes it as a number. It converts to and from
// int and qlonglong (registered at unit initialisation).

#include "Zel.UI.ColorTools.h"

#include <QtCore/QMetaType>

struct TPublishedColor
{
    TColor Value = clBlack;

    constexpr TPublishedColor() = default;
    constexpr TPublishedColor(TColor value) : Value(value) {}
    constexpr operator TColor() const { return Value; }
    friend constexpr bool operator==(TPublishedColor a, TPublishedColor b) { return a.Value == b.Value; }
};
Q_DECLARE_METATYPE(TPublishedColor)
