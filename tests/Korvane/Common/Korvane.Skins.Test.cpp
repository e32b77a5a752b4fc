/*
 * Checks how skins are classed as light or dark, how stored names resolve to skins, and which
 * colours and images the program's own two skins have after correction. Painters are looked up by
 * name rather than created, so a correction made in one test can still be in effect in a later
 * one. For that reason the correction test compares change counts with each other and does not
 * expect a fixed number.
 */
#include "Korvane.Skins.h"

#include "Korvane.Settings.h"
#include "Zel.Test.Support.h"
#include "Zel.UI.Themes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Takes 0xRRGGBB. Shifts bind tighter than the mask, so 0xFF0000 gives (0xFF0000 >> 16) & 0xFF =
// 255 for red and 0 for the others.
constexpr TColor Hex(unsigned rgb)
{
    return RGBColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

// Gives null if there is no such painter of our own. The raw pointer does not keep the painter
// alive, so it relies on the painter being held elsewhere.
TOurSkinPainter* Own(const QString& name)
{
    return OwnSkinPainter(FindSkinPainter(name));
}

} // namespace

TEST(Skins, BrightnessDecidesWhichSkinsAreDark)
{
    // Greys keep their own level, 0x80 giving 128. The channels weigh differently: green 150, red
    // 76, blue 28. These add up to 254 while white gives 255, so the rounding matters if the
    // formula is rewritten.
    const struct { TColor color; int brightness; } colours[] = {
        {Hex(0x000000), 0}, {Hex(0xFFFFFF), 255}, {Hex(0x808080), 128}, {Hex(0x7F7F7F), 127},
        {Hex(0xFF0000), 76}, {Hex(0x00FF00), 150}, {Hex(0x0000FF), 28},
    };
    for (const auto& c : colours) {
        SCOPED_TRACE(c.brightness);
        EXPECT_EQ(ColorBrightness(c.color), c.brightness);
    }
    // Case is ignored, but "Black" within a name is not enough: Office2019Black counts as light,
    // and so does an empty name.
    const struct { QString name; bool dark; } skins[] = {
        {u"DeepBlack"_s, true}, {u"deepblack"_s, true}, {u"DeepWhite"_s, false},
        {u"Office"_s, false}, {u"Office2019Black"_s, false}, {u""_s, false},
    };
    for (const auto& s : skins) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_EQ(IsDarkSkinName(s.name), s.dark);
    }
}

TEST(Skins, LightListStartsWithTheBuiltInLooksAndTheDarkListHoldsNone)
{
    QStringList light, dark;
    // The first argument is the theme mode, 0 for light and 1 for dark.
    FillSkinNames(0, light);
    FillSkinNames(1, dark);
    EXPECT_EQ(light, (QStringList{u"Flat"_s, u"Standard"_s, u"Ultra Flat"_s, u"Office"_s, u"Native"_s,
                                  u"DeepWhite"_s}));
    EXPECT_EQ(dark, QStringList{u"DeepBlack"_s});
}

TEST(Skins, ModeNamesAndSkinNamesResolve)
{
    // The second argument is the fallback: an empty name returns 0 and the unknown "Sepia" returns
    // 1, just as passed in.
    EXPECT_EQ(ThemeModeFromName(u"system"_s, 0), 2);
    EXPECT_EQ(ThemeModeFromName(QString(), 0), 0);
    EXPECT_EQ(ThemeModeFromName(u"Sepia"_s, 1), 1);
    EXPECT_EQ(ThemeSkinName(1, u"DeepWhite"_s, QString()), u"DeepBlack"_s);
    TKorvaneSettings s;
    for (const QString& legacy : {u"UmbrelBlack"_s, u"umbrelblack"_s, u"UMBRELBLACK"_s}) {
        SCOPED_TRACE(legacy.toStdString());
        // Moves away from DeepBlack before each pass; otherwise the result of the previous
        // spelling would hide one that is ignored.
        s.SetDarkTheme(u"DeepWhite"_s);
        s.SetDarkTheme(legacy);
        EXPECT_EQ(s.GetDarkTheme(), u"DeepBlack"_s);
    }
}

TEST(Skins, TheCorrectionsApplyOnceAndTheSecondRunChangesNothing)
{
    for (const QString& name : {u"DeepWhite"_s, u"DeepBlack"_s}) {
        SCOPED_TRACE(name.toStdString());
        TOurSkinPainter* painter = Own(name);
        ASSERT_NE(painter, nullptr);
        ApplyOwnSkinFixes(name);
        // Taken after the first run, so it is the baseline for both repeats: the direct call must
        // report no change, and the run with the lower-case name must leave the count as it is.
        const int changes = painter->Changes();
        EXPECT_GE(changes, 1);
        EXPECT_FALSE(FixSkinColors(FindSkinPainter(name), name == u"DeepWhite"_s ? DeepWhiteColorFix()
                                                                               : DeepBlackColorFix()));
        ApplyOwnSkinFixes(name.toLower());
        EXPECT_EQ(painter->Changes(), changes);
        EXPECT_FALSE(painter->ElementHasImage(u"Common.ScrollContentVert"_s));
    }
    TOurSkinPainter* white = Own(u"DeepWhite"_s);
    EXPECT_EQ(white->DefaultContentTextColor(), Hex(0x0E0E0E));
    EXPECT_EQ(white->SkinColor(u"PageControl.TabHeader.TextColorHot"_s), Hex(0x0E0E0E));
    EXPECT_EQ(white->SkinColor(u"Common.ScrollContentHorz.Color"_s), Hex(0xE8E8E8));
    EXPECT_EQ(white->DefaultContentColor(), Hex(0xFFFFFF));   // no content correction for white
    EXPECT_TRUE(white->ElementHasImage(u"Form.FormContent"_s));
    TOurSkinPainter* black = Own(u"DeepBlack"_s);
    EXPECT_EQ(black->DefaultContentColor(), Hex(0x000000));
    EXPECT_EQ(black->SkinColor(u"GridLikeControlContentEvenColor"_s), Hex(0x202020));
    EXPECT_EQ(black->SkinColor(u"ContentOddColor"_s), Hex(0x000000));
    EXPECT_EQ(black->DefaultControlColor(), Hex(0x000000));
    EXPECT_FALSE(black->ElementHasImage(u"Common.GroupPanelNoBorder"_s));
    EXPECT_EQ(black->DefaultContentTextColor(), Hex(0xE6E6E6));   // no text correction for black
}

TEST(Skins, AFixOfASkinWithoutSkinDataOrAnUnknownNameDoesNothing)
{
    // Implements the painter interface but carries no skin data, so there is nothing a fix could
    // change. The fix must report false for it, and likewise for a null painter.
    class TPlain : public ISkinPainter
    {
    public:
        QString SkinName() const override { return u"Plain"_s; }
        TColor DefaultContentColor() const override { return clWhite; }
        TColor DefaultContentTextColor() const override { return clBlack; }
        TColor DefaultHeaderColor() const override { return clSilver; }
        TColor DefaultGridLineColor() const override { return clSilver; }
    };
    EXPECT_FALSE(FixSkinColors(std::make_shared<TPlain>(), DeepBlackColorFix()));
    EXPECT_FALSE(FixSkinColors(nullptr, DeepBlackColorFix()));
    EXPECT_EQ(FindSkinDataPainter(u"Unknown"_s), nullptr);
    EXPECT_NO_THROW(ApplyOwnSkinFixes(u"Unknown"_s));
}

TEST(Skins, PalettesFollowTheTablesAndOnlyDeepBlackRoundsCheckBoxes)
{
    const TSkinPalette& black = Own(u"DeepBlack"_s)->Palette();
    const TSkinPalette& white = Own(u"DeepWhite"_s)->Palette();
    // The palette is one flat array. A state such as sbsHot is added to the start of its block, so
    // 15 + sbsHot and 20 + sbsNormal read different blocks. DeepBlack has clNone where DeepWhite
    // has a real colour at 20 + sbsNormal.
    EXPECT_EQ(black[0], Hex(0x4A4A4A));
    EXPECT_EQ(black[15 + sbsHot], Hex(0x444444));
    EXPECT_EQ(black[20 + sbsNormal], clNone);
    EXPECT_EQ(black[20 + sbsDisabled], clNone);
    EXPECT_EQ(white[20 + sbsNormal], Hex(0xABABAB));
    EXPECT_EQ(white[10 + sbsPressed], Hex(0x141414));
    EXPECT_TRUE(Own(u"DeepBlack"_s)->RoundCheckButtons());
    EXPECT_FALSE(Own(u"DeepWhite"_s)->RoundCheckButtons());
}
