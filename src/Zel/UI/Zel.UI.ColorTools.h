#pragma once
// Colour values and the two colour routines the editor themes and the
// highlighter schemes rely on. A colour is a signed 32-bit value: RGB with red
// in the low byte, or a system colour (high byte FF, low byte the system
// colour index) that is resolved to RGB before any computation. System
// colours come from a question the widget side installs (the application
// palette); without it they are the light defaults. Main thread.

#include <QtCore/QtGlobal>

#include <functional>

using TColor = int;

constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(unsigned(r & 0xFF) | unsigned(g & 0xFF) << 8 | unsigned(b & 0xFF) << 16);
}
constexpr int GetRValue(TColor c) { return int(unsigned(c) & 0xFF); }
constexpr int GetGValue(TColor c) { return int(unsigned(c) >> 8 & 0xFF); }
constexpr int GetBValue(TColor c) { return int(unsigned(c) >> 16 & 0xFF); }

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clSilver = RGBColor(0xC0, 0xC0, 0xC0);
constexpr TColor clFuchsia = RGBColor(255, 0, 255);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colour indices (the low byte of a system colour).
enum TSystemColorIndex {
    COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30,
};

constexpr TColor SystemColor(int index) { return TColor(0xFF000000u | unsigned(index & 0xFF)); }
constexpr TColor clWindow = SystemColor(COLOR_WINDOW);
constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
// The window-text colour is also the fonts' clWindowText (Zel.UI.Fonts).

// A system colour's RGB value; any other colour unchanged.
TColor ColorToRGB(TColor Color);
// The light default of a system colour index (black for an unknown index).
TColor DefaultSystemColor(int Index);
// The widget side answers a system colour index with its RGB value, or false
// to leave it to the light defaults; nullptr removes the question.
void SetSystemColorQuestion(std::function<bool(int Index, TColor& Rgb)> question);

// 30 R + 59 G + 11 B below 16500 (a brightness of 165 on 0 to 255).
bool IsDarkColor(TColor Color);
// Alpha / 255 of Color1 and the rest of Color2, each channel rounded to the
// nearest integer (halves to even); the weight is held in single precision.
TColor BlendColors(TColor Color1, TColor Color2, int Alpha);
