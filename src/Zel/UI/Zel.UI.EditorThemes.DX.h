#pragma once
// The editor theme that follows the skin in force: the editor background is
// the skin's content colour moved half way towards black (dark skins) or
// white (light skins), the gutter the skin's header colour moved the same
// way. Without a skin (the root painter is none) it answers the fixed system
// colours, except that the gutter gradient stays off. This unit makes it the
// current theme at start. Main thread.

#include "Zel.UI.EditorThemes.h"

class TEditorThemeDX : public TEditorTheme
{
public:
    TColor GetColor() const override;
    TColor GetFontColor() const override;
    TColor GetGutterColor() const override;
    TColor GetGutterFontColor() const override;
    TColor GetGutterBorderColor() const override;
    TColor GetRightEdgeColor() const override;
    bool GetGutterGradient() const override { return false; }
};
