/*
 * Builds a diff palette from the root skin painter, or from system colours when there is none, and
 * applies it to a view.
 */
#include "Zel.TextCompare.Vcl.View.DX.h"

#include "Zel.UI.ColorTools.Vcl.h"
#include "Zel.UI.SkinPainters.h"

TDiffPalette SkinDiffPalette()
{
    if (const ISkinPainterRef skin = RootSkinPainter()) {
        TDiffPalette p = TDiffPalette::From(skin->DefaultContentColor(), skin->DefaultContentTextColor());
        p.Header = skin->DefaultHeaderColor();
        p.HeaderText = skin->DefaultHeaderTextColor();
        p.Divider = skin->DefaultGridLineColor();
        return p;
    }
    TDiffPalette p = TDiffPalette::From(ColorToRGB(clWindow), ColorToRGB(SystemColor(COLOR_WINDOWTEXT)));
    p.Header = ColorToRGB(clBtnFace);
    p.HeaderText = ColorToRGB(SystemColor(COLOR_BTNTEXT));
    p.Divider = ColorToRGB(SystemColor(COLOR_BTNSHADOW));
    return p;
}

void ApplySkinColors(TTextDiffView* View)
{
    // Comes first: the switch can run RefreshTheme, which sets a palette of its own.
    View->SetUseStyleColors(false);
    const TDiffPalette p = SkinDiffPalette();
    View->SetPalette(p);
    // Read after SetPalette, so the window and base colours set there are kept.
    QPalette pal = View->palette();
    pal.setColor(QPalette::WindowText, ColorToQColor(p.Text));
    pal.setColor(QPalette::Text, ColorToQColor(p.Text));
    View->setPalette(pal);
}
