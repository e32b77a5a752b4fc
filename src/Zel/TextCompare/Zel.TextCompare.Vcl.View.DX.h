#pragma once
// The diff view's colours from the look in force: the skin painter's content,
// header and grid-line colours when a skin is active, else the system's
// window and button colours. Stateless; main thread.

#include "Zel.TextCompare.Vcl.View.h"

TDiffPalette SkinDiffPalette();
// The view stops following the style, takes SkinDiffPalette and its font
// colour becomes the palette's text colour.
void ApplySkinColors(TTextDiffView* View);
