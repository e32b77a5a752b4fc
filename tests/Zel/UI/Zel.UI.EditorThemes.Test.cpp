/*
 * Checks the nine values an editor theme hands out, first without a skin and then with a fake dark
 * and a fake light one, and also the registry that finds skin painters by name. NineOf flattens a
 * theme into an array so that one comparison covers all of it. The skin theme asks for the root
 * painter at each call, so changing the painter changes the answers of a theme that already
 * exists. The root painter is global, and the test sets it back to null.
 */
#include "Zel.UI.EditorThemes.DX.h"

#include "Zel.Test.Support.h"
#include "Zel.UI.SkinPainters.h"

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A skin reduced to its name and four colours, so that expected theme values can be worked out by
// hand.
class TFakePainter : public ISkinPainter
{
public:
    TFakePainter(QString name, TColor content, TColor text, TColor header, TColor grid)
        : FName(std::move(name)), FContent(content), FText(text), FHeader(header), FGrid(grid) {}
    QString SkinName() const override { return FName; }
    TColor DefaultContentColor() const override { return FContent; }
    TColor DefaultContentTextColor() const override { return FText; }
    TColor DefaultHeaderColor() const override { return FHeader; }
    TColor DefaultGridLineColor() const override { return FGrid; }

private:
    QString FName;
    TColor FContent, FText, FHeader, FGrid;
};

using TNine = std::array<TColor, 9>;

// The order here is the order of the expected arrays. The gradient flag is turned into 0 or 1 to
// fit among the colours.
TNine NineOf(const IEditorTheme& t)
{
    return {t.GetColor(), t.GetFontColor(), t.GetGutterColor(), t.GetGutterFontColor(), t.GetGutterBorderColor(),
            t.GetRightEdgeColor(), TColor(t.GetGutterGradient()), t.GetGutterGradientEndColor(),
            t.GetGutterGradientStartColor()};
}

} // namespace

TEST(EditorThemes, TheFixedThemeAnswersSystemColoursAndTheCurrentOneFollowsTheSkin)
{
    const TNine fixed {clWindow, SystemColor(COLOR_WINDOWTEXT), clBtnFace, SystemColor(COLOR_WINDOWTEXT), clSilver,
                       clSilver, 1, clBtnFace, clWindow};
    EXPECT_EQ(NineOf(TEditorTheme()), fixed);
    ASSERT_NE(EditorTheme(), nullptr);
    // The current theme is the skin-aware kind even when no skin is set.
    EXPECT_NE(dynamic_cast<TEditorThemeDX*>(EditorTheme().get()), nullptr);
}

TEST(EditorThemes, TheSkinThemeMovesTheSkinsColoursTowardsItsOwnEnd)
{
    // The plain values below hold only while no root painter is set, so a leftover one stops the
    // test here.
    ASSERT_EQ(RootSkinPainter(), nullptr);   // no skin until the skin side sets one
    TEditorThemeDX theme;
    // Same as the fixed theme except for the seventh value: the gradient is off.
    TNine plain {clWindow, SystemColor(COLOR_WINDOWTEXT), clBtnFace, SystemColor(COLOR_WINDOWTEXT), clSilver, clSilver,
                 0, clBtnFace, clWindow};
    EXPECT_EQ(NineOf(theme), plain);

    // The dark skin's content and header are halved towards black, 0x20 to 0x10 and 0x40 to 0x20.
    // The light skin's go halfway to white: 0xE0 becomes 224 x 128 / 255 + 127, about 239 or 0xEF,
    // and white stays white. Font and grid colours pass through unchanged, and the two gradient
    // colours stay the system ones.
    const struct { const char* what; TFakePainter painter; TNine expected; } cases[] = {
        {"dark skin", TFakePainter(u"Night"_s, RGBColor(0x20, 0x20, 0x20), RGBColor(0xEE, 0xEE, 0xEE), RGBColor(0x40, 0x40, 0x40), RGBColor(0x55, 0x55, 0x55)),
         {RGBColor(0x10, 0x10, 0x10), RGBColor(0xEE, 0xEE, 0xEE), RGBColor(0x20, 0x20, 0x20), RGBColor(0xC0, 0xC0, 0xC0),
          RGBColor(0x55, 0x55, 0x55), RGBColor(0x55, 0x55, 0x55), 0, clBtnFace, clWindow}},
        {"light skin", TFakePainter(u"Day"_s, clWhite, RGBColor(0x11, 0x11, 0x11), RGBColor(0xE0, 0xE0, 0xE0), RGBColor(0xAA, 0xAA, 0xAA)),
         {clWhite, RGBColor(0x11, 0x11, 0x11), RGBColor(0xEF, 0xEF, 0xEF), RGBColor(0x3F, 0x3F, 0x3F),
          RGBColor(0xAA, 0xAA, 0xAA), RGBColor(0xAA, 0xAA, 0xAA), 0, clBtnFace, clWindow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The theme object is not made anew; it has to notice the new painter by itself.
        SetRootSkinPainter(std::make_shared<TFakePainter>(c.painter));
        EXPECT_EQ(NineOf(theme), c.expected);
    }
    SetRootSkinPainter(nullptr);
    // With the painter gone the same theme falls back to the system colours.
    EXPECT_EQ(NineOf(theme), plain);
}

TEST(SkinPainters, PaintersAreFoundByNameInAnyCaseAndReplacedByName)
{
    // The names differ in case alone, so the second registration replaces the first. The lookups
    // compare pointers and therefore tell which of the two objects came back.
    auto first = std::make_shared<TFakePainter>(u"DeepBlack"_s, clBlack, clWhite, clBlack, clBlack);
    auto second = std::make_shared<TFakePainter>(u"deepblack"_s, clBlack, clWhite, clBlack, clWhite);
    RegisterSkinPainter(first);
    EXPECT_EQ(FindSkinPainter(u"DEEPBLACK"_s), first);
    RegisterSkinPainter(second);
    EXPECT_EQ(FindSkinPainter(u"DeepBlack"_s), second);
    EXPECT_EQ(FindSkinPainter(u"DeepWhite"_s), nullptr);
}
