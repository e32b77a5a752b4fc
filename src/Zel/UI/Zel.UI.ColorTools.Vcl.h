#pragma once
// The widget side of the colour values: system colours answered from the
// application palette (installed when the unit initialises; the palette is
// read at each question, so a palette change shows at once), and colour
// values as Qt colours. Main thread.

#include "Zel.UI.ColorTools.h"

#include <QtGui/QColor>

// The RGB of Color (system colours resolved); invalid for clNone and
// clDefault, which name no colour.
QColor ColorToQColor(TColor Color);
TColor QColorToColor(const QColor& Color);
