/*
 * Resolves colour values to RGB and computes with them. IsDarkColor and BlendColors first pass
 * their input through ColorToRGB, which asks the installed question and falls back on
 * DefaultSystemColor when there is none or it answers false. The question is the only state here,
 * so one system colour can resolve differently before and after it is set.
 */
#include "Zel.UI.ColorTools.h"

#include <cmath>

namespace {

// Made on first use, so other units can reach it even during static initialisation.
std::function<bool(int, TColor&)>& Question()
{
    static auto* question = new std::function<bool(int, TColor&)>();   // lives for the whole run
    return *question;
}

int BlendChannel(double w, int c1, int c2)
{
    return int(std::nearbyint(w * c1 + (1.0 - w) * c2));   // the default rounding: halves to even
}

} // namespace

TColor DefaultSystemColor(int Index)
{
    switch (Index) {
    case COLOR_SCROLLBAR: return RGBColor(0xC8, 0xC8, 0xC8);
    case COLOR_BACKGROUND: return RGBColor(0x00, 0x00, 0x00);
    case COLOR_ACTIVECAPTION: return RGBColor(0x99, 0xB4, 0xD1);
    case COLOR_INACTIVECAPTION: return RGBColor(0xBF, 0xCD, 0xDB);
    case COLOR_MENU: return RGBColor(0xF0, 0xF0, 0xF0);
    case COLOR_WINDOW: return clWhite;
    case COLOR_WINDOWFRAME: return RGBColor(0x64, 0x64, 0x64);
    case COLOR_MENUTEXT: case COLOR_WINDOWTEXT: case COLOR_CAPTIONTEXT: case COLOR_BTNTEXT:
    case COLOR_INFOTEXT:
        return clBlack;
    case COLOR_ACTIVEBORDER: return RGBColor(0xB4, 0xB4, 0xB4);
    case COLOR_INACTIVEBORDER: return RGBColor(0xF4, 0xF7, 0xFC);
    case COLOR_APPWORKSPACE: return RGBColor(0xAB, 0xAB, 0xAB);
    case COLOR_HIGHLIGHT: return RGBColor(0x00, 0x78, 0xD7);
    case COLOR_HIGHLIGHTTEXT: case COLOR_BTNHIGHLIGHT: return clWhite;
    case COLOR_BTNFACE: return RGBColor(0xF0, 0xF0, 0xF0);
    case COLOR_BTNSHADOW: return RGBColor(0xA0, 0xA0, 0xA0);
    case COLOR_GRAYTEXT: return RGBColor(0x6D, 0x6D, 0x6D);
    case COLOR_INACTIVECAPTIONTEXT: return RGBColor(0x00, 0x00, 0x00);
    case COLOR_3DDKSHADOW: return RGBColor(0x69, 0x69, 0x69);
    case COLOR_3DLIGHT: return RGBColor(0xE3, 0xE3, 0xE3);
    case COLOR_INFOBK: return RGBColor(0xFF, 0xFF, 0xE1);
    case COLOR_HOTLIGHT: return RGBColor(0x00, 0x66, 0xCC);
    case COLOR_GRADIENTACTIVECAPTION: return RGBColor(0xB9, 0xD1, 0xEA);
    case COLOR_GRADIENTINACTIVECAPTION: return RGBColor(0xD7, 0xE4, 0xF2);
    case COLOR_MENUHILIGHT: return RGBColor(0x33, 0x99, 0xFF);
    case COLOR_MENUBAR: return RGBColor(0xF0, 0xF0, 0xF0);
    default: return clBlack;
    }
}

TColor ColorToRGB(TColor Color)
{
    // System colours have FF in the high byte and are therefore negative: clWindow is 0xFF000005
    // and goes on with index 5.
    if (Color >= 0)
        return Color;
    const int index = Color & 0xFF;
    TColor rgb = 0;
    // The mask clears the high byte, so an answer cannot be taken for a system colour again.
    if (Question() && Question()(index, rgb))
        return rgb & 0xFFFFFF;
    return DefaultSystemColor(index);
}

void SetSystemColorQuestion(std::function<bool(int, TColor&)> question)
{
    Question() = std::move(question);
}

bool IsDarkColor(TColor Color)
{
    const TColor c = ColorToRGB(Color);
    // The weights add up to 100: a grey of 164 gives 16400 and is dark, 165 gives 16500 and is
    // not. Pure green, 255 * 59 = 15045, counts as dark.
    return GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11 < 16500;
}

TColor BlendColors(TColor Color1, TColor Color2, int Alpha)
{
    const TColor c1 = ColorToRGB(Color1);
    const TColor c2 = ColorToRGB(Color2);
    // Alpha 128 gives a weight of about 0.502, so channels 240 and 255 blend to 247.47, rounded to
    // 247.
    const double w = float(Alpha / 255.0f);
    return RGBColor(BlendChannel(w, GetRValue(c1), GetRValue(c2)), BlendChannel(w, GetGValue(c1), GetGValue(c2)),
                    BlendChannel(w, GetBValue(c1), GetBValue(c2)));
}
