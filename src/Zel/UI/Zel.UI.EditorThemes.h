#pragma once
// The editor theme: the background, text, gutter and right-margin colours
// every code and text editor takes, so that editors match the look in force
// without knowing about skins. TEditorTheme answers fixed system colours; the
// skin-derived theme (Zel.UI.EditorThemes.DX) replaces it as the current
// theme at start. The themes hold no state: each call reads the look in
// force. Main thread.

#include "Zel.System.Interfaces.h"
#include "Zel.UI.ColorTools.h"

#include <memory>

class IEditorTheme : public virtual IInterface
{
public:
    ZEL_INTERFACE_ID("{9FC1A6E4-FBC4-4E89-809E-24E85BFFC3C9}")
    virtual TColor GetColor() const = 0;
    virtual TColor GetFontColor() const = 0;
    virtual TColor GetGutterColor() const = 0;
    virtual TColor GetGutterFontColor() const = 0;
    virtual TColor GetGutterBorderColor() const = 0;
    virtual TColor GetRightEdgeColor() const = 0;
    virtual bool GetGutterGradient() const = 0;
    virtual TColor GetGutterGradientEndColor() const = 0;
    virtual TColor GetGutterGradientStartColor() const = 0;
};

using IEditorThemeRef = std::shared_ptr<IEditorTheme>;

class TEditorTheme : public IEditorTheme
{
public:
    TColor GetColor() const override { return clWindow; }
    TColor GetFontColor() const override { return SystemColor(COLOR_WINDOWTEXT); }
    TColor GetGutterColor() const override { return clBtnFace; }
    TColor GetGutterFontColor() const override { return SystemColor(COLOR_WINDOWTEXT); }
    TColor GetGutterBorderColor() const override { return clSilver; }
    TColor GetRightEdgeColor() const override { return clSilver; }
    bool GetGutterGradient() const override { return true; }
    TColor GetGutterGradientEndColor() const override { return clBtnFace; }
    TColor GetGutterGradientStartColor() const override { return clWindow; }
};

// The current theme; set when the unit initialises, never nullptr after.
IEditorThemeRef EditorTheme();
void SetEditorTheme(IEditorThemeRef Theme);
