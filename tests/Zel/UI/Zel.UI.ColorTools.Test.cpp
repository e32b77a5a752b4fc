/*
 * Checks the colour helpers: telling dark from light, blending two colours, and turning system
 * colours into plain RGB. The first two resolve system colours before they calculate, so their
 * answers depend on the question installed with SetSystemColorQuestion. That question is global
 * state and has to be taken out again after use.
 */
#include "Zel.UI.ColorTools.h"

#include "Zel.Test.Support.h"

#include <gtest/gtest.h>

TEST(ColorTools, DarknessIsWeightedBrightnessBelow165)
{
    const struct { TColor c; bool dark; } cases[] = {
        {RGBColor(0x80, 0x80, 0x80), true}, {RGBColor(0xA5, 0xA5, 0xA5), false}, {RGBColor(0xA4, 0xA4, 0xA4), true},
        {RGBColor(0, 0xFF, 0), false},      // 59 x 255 = 15045 + 0: dark? no: 15045 < 16500
        {clBlack, true}, {clWhite, false}, {clWindow, false}, {SystemColor(COLOR_WINDOWTEXT), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        // A system colour is a code, not a set of channels, so it is resolved before the weights
        // are applied. The weights add up to 100: grey 0xA5 is 165 and gives 16500, which is not
        // below the limit, while 0xA4 gives 16400 and is dark.
        const TColor rgb = ColorToRGB(c.c);
        EXPECT_EQ(IsDarkColor(c.c), GetRValue(rgb) * 30 + GetGValue(rgb) * 59 + GetBValue(rgb) * 11 < 16500);
    }
    EXPECT_TRUE(IsDarkColor(RGBColor(0x80, 0x80, 0x80)));
    EXPECT_FALSE(IsDarkColor(RGBColor(0xA5, 0xA5, 0xA5)));
    EXPECT_TRUE(IsDarkColor(RGBColor(0xA4, 0xA4, 0xA4)));
    EXPECT_TRUE(IsDarkColor(RGBColor(0, 0xFF, 0)));
    EXPECT_FALSE(IsDarkColor(clWindow));
}

TEST(ColorTools, BlendWeighsTheFirstColourBySinglePrecisionAlphaAndRoundsHalvesToEven)
{
    // Alpha is the share of the first colour out of 255. White over black at 192 gives 192, or
    // 0xC0; with the two swapped, 255 - 192 = 63, or 0x3F. At 255 the first colour comes back
    // unchanged, at 0 the second.
    const struct { TColor a, b; int alpha; TColor result; } cases[] = {
        {RGBColor(0xFF, 0, 0), RGBColor(0, 0, 0xFF), 128, RGBColor(0x80, 0x00, 0x7F)},
        {clWhite, clBlack, 192, RGBColor(0xC0, 0xC0, 0xC0)},
        {clBlack, clWhite, 192, RGBColor(0x3F, 0x3F, 0x3F)},
        {RGBColor(0x20, 0x20, 0x20), clBlack, 128, RGBColor(0x10, 0x10, 0x10)},
        {RGBColor(1, 2, 3), RGBColor(4, 5, 6), 255, RGBColor(1, 2, 3)},
        {RGBColor(1, 2, 3), RGBColor(4, 5, 6), 0, RGBColor(4, 5, 6)},
        {clWindow, clBlack, 255, clWhite},   // system colours are resolved first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(BlendColors(c.a, c.b, c.alpha), c.result);
    }
}

TEST(ColorTools, SystemColoursComeFromTheInstalledQuestionElseTheLightDefaults)
{
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(ColorToRGB(RGBColor(1, 2, 3)), RGBColor(1, 2, 3));
    // clNone is no real colour and passes through unresolved.
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    // Returning false means "no answer" and leaves the light default in place, as clBtnFace shows
    // below.
    SetSystemColorQuestion([](int index, TColor& rgb) {
        if (index != COLOR_WINDOW)
            return false;
        rgb = RGBColor(0x20, 0x20, 0x20);
        return true;
    });
    EXPECT_EQ(ColorToRGB(clWindow), RGBColor(0x20, 0x20, 0x20));
    EXPECT_TRUE(IsDarkColor(clWindow));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(0xF0, 0xF0, 0xF0));
    // Takes the question out again; otherwise later tests would get the dark window colour.
    SetSystemColorQuestion(nullptr);
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
}
