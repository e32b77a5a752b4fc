#include "Zel.UI.ImageTools.Intf.h"

QSet<TImageFormat>& SupportedImageFormats()
{
    static auto* formats = new QSet<TImageFormat> {ifJPG, ifPNG, ifGIF, ifBMP, ifICO};   // lives for the whole run
    return *formats;
}
