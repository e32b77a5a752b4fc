#pragma once
// The brightness of a colour, whether a skin is dark, and the corrections
// the program makes to a loaded skin's colours: each skin is corrected once
// per run (the fixed-skins list). Main thread.

#include "Zel.UI.SkinPainters.h"

#include <cstdint>

namespace ZelUISkinFixer {
enum TSkinFixPart : std::uint8_t { sfContent, sfGridRows, sfScrollBars, sfForm, sfText };
} // namespace ZelUISkinFixer
using ZelUISkinFixer::TSkinFixPart;
using enum ZelUISkinFixer::TSkinFixPart;

struct TSkinColorFix
{
    std::uint8_t Parts;   // bit n: TSkinFixPart n applies
    TColor ContentColor;  // content background, also the odd grid rows
    TColor EvenRowColor;
    TColor ScrollBarColor;
    TColor FormColor;     // forms and borderless group panels
    TColor TextColor;     // content, headers, editors, tabs, buttons, bars

    bool Has(TSkinFixPart Part) const { return (Parts >> Part) & 1u; }
};

constexpr std::uint8_t SkinFixParts(std::initializer_list<TSkinFixPart> parts)
{
    std::uint8_t bits = 0;
    for (TSkinFixPart p : parts)
        bits |= std::uint8_t(1u << p);
    return bits;
}

// (R * 30 + G * 59 + B * 11) / 100 of the colour, system colours resolved.
int ColorBrightness(TColor Color);
// A painter whose default content colour has a brightness below 128.
bool IsDarkSkin(const ISkinPainterRef& Painter);
// The painter registered under Name when it has skin data, else nullptr.
ISkinPainterRef FindSkinDataPainter(const QString& Name);
// Writes the corrections of Fix into the painter's skin data, once per
// painter name and run; false when nothing was done (no painter, no skin
// data, already corrected).
bool FixSkinColors(const ISkinPainterRef& Painter, const TSkinColorFix& Fix);
