/*
 * Derives editor colours from the root skin painter and falls back on TEditorTheme when there is
 * none. The getters fetch the painter anew at each call, so no colour is cached across a skin
 * change. Init must run after the unit that sets the plain theme, which would otherwise overwrite
 * this one.
 */
#include "Zel.UI.EditorThemes.DX.h"

#include "Zel.System.Initialization.h"
#include "Zel.UI.SkinPainters.h"

namespace {

// Black for a dark colour, white for a light one: the end the skin's colours
// are moved towards.
TColor FarEnd(TColor color)
{
    return IsDarkColor(color) ? clBlack : clWhite;
}

void Init()
{
    SetEditorTheme(std::make_shared<TEditorThemeDX>());
}

// after Zel.UI.EditorThemes, whose theme it replaces
const TUnitRegistration unitReg("Zel.UI.EditorThemes.DX", uoRegistrations + 1, &Init);

} // namespace

TColor TEditorThemeDX::GetColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    if (!p)
        return TEditorTheme::GetColor();
    // A content grey of 240 moves towards 255 and becomes 247; one of 48 moves towards 0 and
    // becomes 24.
    return BlendColors(p->DefaultContentColor(), FarEnd(p->DefaultContentColor()), 128);
}

TColor TEditorThemeDX::GetFontColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    return p ? p->DefaultContentTextColor() : TEditorTheme::GetFontColor();
}

TColor TEditorThemeDX::GetGutterColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    if (!p)
        return TEditorTheme::GetGutterColor();
    // The direction comes from the content colour, not the header colour, so gutter and background
    // always move the same way.
    return BlendColors(p->DefaultHeaderColor(), FarEnd(p->DefaultContentColor()), 128);
}

TColor TEditorThemeDX::GetGutterFontColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    if (!p)
        return TEditorTheme::GetGutterFontColor();
    // Gives a light grey of 192 per channel on dark skins and a dark grey of 63 on light ones.
    return IsDarkColor(p->DefaultContentColor()) ? BlendColors(clWhite, clBlack, 192)
                                                 : BlendColors(clBlack, clWhite, 192);
}

TColor TEditorThemeDX::GetGutterBorderColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    return p ? p->DefaultGridLineColor() : TEditorTheme::GetGutterBorderColor();
}

TColor TEditorThemeDX::GetRightEdgeColor() const
{
    const ISkinPainterRef p = RootSkinPainter();
    return p ? p->DefaultGridLineColor() : TEditorTheme::GetRightEdgeColor();
}
