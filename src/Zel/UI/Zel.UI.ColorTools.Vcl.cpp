/*
 * Connects system colours to the application palette and converts between TColor and QColor. At
 * unit initialisation Init installs PaletteColor as the question ColorToRGB asks; from then on
 * ColorToQColor reaches the palette through ColorToRGB, and QColorToColor packs the palette's
 * answer into a TColor.
 */
#include "Zel.UI.ColorTools.Vcl.h"

#include "Zel.System.Initialization.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace {

bool PaletteColor(int index, TColor& rgb)
{
    // The palette belongs to the GUI application; under a plain QCoreApplication, or before one
    // exists, false sends ColorToRGB to its light defaults.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette p = QGuiApplication::palette();
    QPalette::ColorGroup group = QPalette::Active;
    QPalette::ColorRole role;
    switch (index) {
    case COLOR_WINDOW: role = QPalette::Base; break;
    case COLOR_WINDOWTEXT: role = QPalette::Text; break;
    case COLOR_BTNFACE: case COLOR_MENU: case COLOR_MENUBAR: role = QPalette::Button; break;
    case COLOR_BTNTEXT: role = QPalette::ButtonText; break;
    case COLOR_MENUTEXT: role = QPalette::WindowText; break;
    case COLOR_APPWORKSPACE: case COLOR_BACKGROUND: role = QPalette::Window; break;
    case COLOR_HIGHLIGHT: case COLOR_MENUHILIGHT: role = QPalette::Highlight; break;
    case COLOR_HIGHLIGHTTEXT: role = QPalette::HighlightedText; break;
    case COLOR_GRAYTEXT: group = QPalette::Disabled; role = QPalette::Text; break;
    case COLOR_BTNSHADOW: role = QPalette::Mid; break;
    case COLOR_BTNHIGHLIGHT: role = QPalette::Light; break;
    case COLOR_3DDKSHADOW: case COLOR_WINDOWFRAME: role = QPalette::Shadow; break;
    case COLOR_3DLIGHT: role = QPalette::Midlight; break;
    case COLOR_INFOBK: role = QPalette::ToolTipBase; break;
    case COLOR_INFOTEXT: role = QPalette::ToolTipText; break;
    case COLOR_HOTLIGHT: role = QPalette::Link; break;
    default: return false;   // captions and borders keep their defaults
    }
    rgb = QColorToColor(p.color(group, role));
    return true;
}

void Init()
{
    SetSystemColorQuestion(&PaletteColor);
}

const TUnitRegistration unitReg("Zel.UI.ColorTools.Vcl", uoRegistrations, &Init);

} // namespace

QColor ColorToQColor(TColor Color)
{
    // Both constants are positive, so ColorToRGB would return them unchanged and their low bytes
    // would pass as real colours: clNone as white, clDefault as black.
    if (Color == clNone || Color == clDefault)
        return {};
    const TColor c = ColorToRGB(Color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor QColorToColor(const QColor& Color)
{
    return RGBColor(Color.red(), Color.green(), Color.blue());
}
